// The command lines of the processing modules and the parameter catalogue: single
// commands and the 23 parameters from case files, the sequences, quoting against Python's
// list2cmdline, numeric reads under a decimal-comma locale.

#include <Data/Uuid.h>
#include <Tarsel/Modules/ProcessingCommands.h>
#include <Tarsel/Modules/VegetationModuleInstanceImpl.h>
#include <Tarsel/PipelineConfiguration.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

namespace {

using namespace Tarsel::Modules;
using Uuid = Data::Structures::_UUID;

// Fixes the year the prediction commands read while the test runs.
class FixedYear {
public:
    // SetCurrentYearSource returns the source it replaces, so installing the new one and
    // remembering the old one is a single step.
    explicit FixedYear(CurrentYearSource source) : m_previous(SetCurrentYearSource(source)) {}
    // Putting back the previous source, not a default, lets objects nest: locals are destroyed in
    // reverse order, so the outermost one restores what was set before the test.
    ~FixedYear() { SetCurrentYearSource(m_previous); }

private:
    CurrentYearSource m_previous;
};

// NextYear() adds one to this, which is why the expected prediction commands carry --target-year
// 2027.
std::int32_t Year2026() { return 2026; }

// An empty result counts as a failed parse and throws, so a mistyped id in a case stops the test
// instead of reaching a builder.
Uuid UuidOf(const std::string& text) {
    const Data::Uuid uuid = Data::Uuid::FromString(text);
    if (uuid.IsEmpty())
        throw std::runtime_error("not a UUID in a case: " + text);
    return uuid.GetValue();
}

// Follows std::getline: an empty text gives no parts and a trailing separator adds no empty last
// part, while "a,,b" gives "a", "" and "b".
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator))
        parts.push_back(part);
    return parts;
}

// "key=value;…" with "name" last (it may hold ";"); "-" for none.
std::map<std::string, std::string> Arguments(const std::string& text) {
    std::map<std::string, std::string> arguments;
    if (text == "-")
        return arguments;
    std::string rest = text;
    // The name is cut off before the split, since it may hold the separator: "id=X;name=a;b" gives
    // the name "a;b" and leaves "id=X;". The first "name=" in the text counts, so nothing before
    // it may contain that sequence.
    if (const std::size_t name = rest.find("name="); name != std::string::npos) {
        arguments["name"] = rest.substr(name + 5);
        rest = rest.substr(0, name);
    }
    for (const std::string& pair : Split(rest, ';')) {
        if (pair.empty())
            continue;
        // The pair is cut at its first '=', so a value may hold further ones. A key given twice
        // keeps its last value.
        const std::size_t equals = pair.find('=');
        arguments[pair.substr(0, equals)] = pair.substr(equals + 1);
    }
    return arguments;
}

// The union of what the builders take. A key left out of a case keeps the default here, so a
// missing id means no id and missing cells mean an empty set.
struct BuilderArguments {
    bool overwrite = false;
    CellSet cells;
    ProcessingId id;
    std::vector<Uuid> las;
    std::vector<std::int32_t> powerlines;
    std::int32_t year = 0;
    std::int32_t powerline = 0;
    std::string status;
    std::string name;
    bool skip = false;
};

// The map hands the keys over in sorted order, not in the order of the text; that is harmless
// because no field depends on another. An unknown key throws, so a misspelt one can't silently
// leave a default in place.
BuilderArguments Read(const std::string& text) {
    BuilderArguments a;
    for (const auto& [key, value] : Arguments(text)) {
        if (key == "overwrite")
            a.overwrite = value == "1";
        else if (key == "skip")
            a.skip = value == "1";
        else if (key == "cells")
            for (const std::string& cell : Split(value, ',')) {
                // The underscore separates the two coordinates and a minus sign stays with its
                // number: "-1000_30000" has it at position 5 and gives -1000 and 30000. The search
                // can start at 1 because the first coordinate has at least one character.
                const std::size_t underscore = cell.find('_', 1);
                a.cells.insert({std::stoi(cell.substr(0, underscore)), std::stoi(cell.substr(underscore + 1))});
            }
        else if (key == "id")
            a.id = UuidOf(value);
        else if (key == "las")
            for (const std::string& id : Split(value, ','))
                a.las.push_back(UuidOf(id));
        else if (key == "powerlines")
            for (const std::string& id : Split(value, ','))
                a.powerlines.push_back(std::stoi(id));
        else if (key == "year")
            a.year = std::stoi(value);
        else if (key == "powerline")
            a.powerline = std::stoi(value);
        else if (key == "status")
            a.status = value;
        else if (key == "name")
            a.name = value;
        else
            throw std::runtime_error("unknown argument in a case: " + key);
    }
    return a;
}

// Looks the builder up by the name in the case file and passes it only the fields it takes, so
// other fields set by the case go unnoticed. BuildCreateSnapshotCommand takes the id through
// value(), so its cases need one. A new builder must be added to this table before a case can name
// it.
std::string Build(const std::string& builder, const BuilderArguments& a) {
    static const std::map<std::string, std::function<std::string(const BuilderArguments&)>> builders = {
        {"BuildCreateChmCommand", [](auto& a) { return BuildCreateChmCommand(a.overwrite, a.cells, a.id); }},
        {"BuildUpdateChmCommand", [](auto& a) { return BuildUpdateChmCommand(a.cells, a.id); }},
        {"BuildPredictChmCommand", [](auto& a) { return BuildPredictChmCommand(a.year, a.overwrite, a.cells, a.id); }},
        {"BuildRenderAllVegetationCommand",
         [](auto& a) { return BuildRenderAllVegetationCommand(a.overwrite, a.cells, a.id); }},
        {"BuildRenderChmCommand", [](auto& a) { return BuildRenderChmCommand(a.overwrite, a.cells, a.id); }},
        {"BuildCreateDtmCommand", [](auto& a) { return BuildCreateDtmCommand(a.overwrite, a.cells, a.id); }},
        {"BuildUpdateDtmCommand", [](auto& a) { return BuildUpdateDtmCommand(a.cells, a.id); }},
        {"BuildCreateNormalsCommand", [](auto& a) { return BuildCreateNormalsCommand(a.overwrite, a.cells, a.id); }},
        {"BuildCreateMaskCommand", [](auto& a) { return BuildCreateMaskCommand(a.overwrite, a.cells, a.id); }},
        {"BuildDeleteVegetationCellsCommand", [](auto& a) { return BuildDeleteVegetationCellsCommand(a.cells, a.id); }},
        {"BuildRenderDtmCommand", [](auto& a) { return BuildRenderDtmCommand(a.cells, a.id); }},
        {"BuildRenderDatemapCommand", [](auto& a) { return BuildRenderDatemapCommand(a.overwrite, a.cells, a.id); }},
        {"BuildCreateFilterCommand", [](auto& a) { return BuildCreateFilterCommand(a.overwrite, a.cells, a.id); }},
        {"BuildCreateRiskCommand", [](auto& a) { return BuildCreateRiskCommand(a.overwrite, a.cells, a.id); }},
        {"BuildRenderAllCommand", [](auto& a) { return BuildRenderAllCommand(a.overwrite, a.cells, a.id); }},
        {"BuildCreateTimemapCommand", [](auto& a) { return BuildCreateTimemapCommand(a.id); }},
        {"BuildCreateStatusmapCommand", [](auto& a) { return BuildCreateStatusmapCommand(a.status, a.cells, a.id); }},
        {"BuildDeleteAssessmentCellsCommand", [](auto& a) { return BuildDeleteAssessmentCellsCommand(a.cells, a.id); }},
        {"BuildExtractRiskCommand", [](auto& a) { return BuildExtractRiskCommand(a.id, a.powerline); }},
        {"BuildExtractAllRiskCommand", [](auto& a) { return BuildExtractAllRiskCommand(a.id); }},
        {"BuildClearancesSynchronizeCommand", [](auto&) { return BuildClearancesSynchronizeCommand(); }},
        {"BuildCreateSnapshotCommand",
         [](auto& a) { return BuildCreateSnapshotCommand(a.id.value(), a.name, a.powerlines); }},
        {"BuildScanCommand", [](auto&) { return BuildScanCommand(); }},
        {"BuildDatabaseRefreshCommand", [](auto& a) { return BuildDatabaseRefreshCommand(a.skip, a.id); }},
        {"BuildDatabaseFixCommand", [](auto& a) { return BuildDatabaseFixCommand(a.id); }},
        {"BuildRenderClearCommand", [](auto& a) { return BuildRenderClearCommand(a.las); }},
        {"BuildCreateRastersCommand", [](auto& a) { return BuildCreateRastersCommand(a.overwrite, a.las, a.id); }},
        {"BuildRenderAllLidarCommand", [](auto& a) { return BuildRenderAllLidarCommand(a.overwrite, a.las, a.id); }},
        {"BuildRenderLidarCommand", [](auto&) { return BuildRenderLidarCommand(); }},
        {"BuildRenderLidarVegetationCommand", [](auto&) { return BuildRenderLidarVegetationCommand(); }},
        {"BuildRenderAllLidarOverwriteCommand", [](auto&) { return BuildRenderAllLidarOverwriteCommand(); }},
        {"BuildLidarIndexCommand", [](auto& a) { return BuildLidarIndexCommand(a.las); }},
    };
    const auto found = builders.find(builder);
    if (found == builders.end())
        throw std::runtime_error("unknown builder in a case: " + builder);
    return found->second(a);
}

// Reduces the items to their text for comparison and, on the way, checks that none is detached. As
// the sequence and catalogue tests go through here, they check that flag too; the command is
// printed to show which item failed.
std::vector<std::string> Commands(const std::vector<Tarsel::CommandItem>& items) {
    std::vector<std::string> commands;
    for (const Tarsel::CommandItem& item : items) {
        EXPECT_FALSE(item.detach) << item.command;
        commands.push_back(item.command);
    }
    return commands;
}

// "[a][b]…" as its commands; "-" for none.
std::vector<std::string> Bracketed(const std::string& text) {
    std::vector<std::string> commands;
    if (text == "-")
        return commands;
    // For "[a][b]" the first round takes "a" from between positions 0 and 2 and goes on at 3, the
    // second takes "b" and ends at 6. The first ']' closes a command, so a command text can't
    // contain one.
    for (std::size_t position = 0; position < text.size();) {
        if (text[position] != '[')
            throw std::runtime_error("expected '[' in " + text);
        const std::size_t end = text.find(']', position);
        commands.push_back(text.substr(position + 1, end - position - 1));
        position = end + 1;
    }
    return commands;
}

TEST(ProcessingCommands, SingleCommandsFromTheCaseFile) {
    const auto cases = ZrTesting::ReadCaseFile(ZrTesting::CaseFolder("TarselCommands") / "commands.cases");
    // Guards against a truncated case file, with which the loop below would pass after checking
    // little or nothing.
    ASSERT_GT(cases.size(), 40u);
    for (const ZrTesting::CaseLine& line : cases) {
        SCOPED_TRACE(line.Where());
        // Fatal, because the lines below index the three fields: builder name, arguments and
        // expected result.
        ASSERT_EQ(line.Fields.size(), 3u);
        const BuilderArguments arguments = Read(line.Fields[1]);
        const std::string& expected = line.Fields[2];
        // The text after the six characters of "error:" is the whole expected message. The
        // arguments were read before ErrorOf is entered, so a mistake in the argument text is not
        // taken for the builder's own error.
        if (expected.rfind("error:", 0) == 0) {
            EXPECT_EQ(ZrTesting::ErrorOf([&] { Build(line.Fields[0], arguments); }), expected.substr(6));
            continue;
        }
        // The brackets make blanks at the ends of a command visible in the case file. They are
        // significant, since an omitted option can leave its blank behind, and the comparison is
        // exact.
        ASSERT_EQ(expected.front(), '[');
        ASSERT_EQ(expected.back(), ']');
        EXPECT_EQ(Build(line.Fields[0], arguments), expected.substr(1, expected.size() - 2));
    }
}

TEST(ProcessingCommands, ArchiveNamesWithControlCharactersAreRefused) {
    const Uuid id = UuidOf("6f1c2d3e-4b5a-4678-9abc-def012345678");
    // A carriage return, DEL, an escape sequence and a line feed followed by what looks like an
    // option. A hex escape takes in all hex digits that follow, so text appended after \x7f or
    // \x1b must not begin with one.
    for (const char* name : {"a\rb", "a\x7f", "\x1b[2J", "line\n--overwrite"}) {
        ZR_EXPECT_THROW_MESSAGE(BuildCreateSnapshotCommand(id, name, {}), "Invalid archive name");
        // The sequence has to refuse the name as well, with the same message, not just the single
        // command it contains.
        ZR_EXPECT_THROW_MESSAGE(BuildSnapshotProcessingCommands(id, name, 2030, {}, false), "Invalid archive name");
    }
}

// Inside its quotes the name reads back as Python's list2cmdline writes it, for names with
// a blank (so that list2cmdline quotes them too).
TEST(ProcessingCommands, ArchiveNameQuotingMatchesList2cmdline) {
    const std::vector<std::string> names = {
        "Arhiv \"2025\" C:\\dir\\", "a b", "a \\\\\"b", "trailing \\\\", "\\\" x", "x \\a\\b", "\" \"", "č \"ž\" \\",
    };
    // Python prints one quoted name per line, so the names above must not contain a line break;
    // otherwise the lines would no longer pair up with the names.
    std::string script = "import subprocess, sys\nfor name in sys.argv[1:]:\n"
                         "    sys.stdout.write(subprocess.list2cmdline([name]) + '\\n')\n";
    const ZrTesting::CommandResult python = ZrTesting::RunPython(script, names);
    ASSERT_EQ(python.status, 0);
    const std::vector<std::string> expected = Split(python.output, '\n');
    // Fatal, because the loop below indexes both lists with the same i.
    ASSERT_EQ(expected.size(), names.size());
    // QuoteArchiveName returns only the inside of the quotes, so the outer pair is added here
    // before comparing with list2cmdline, which writes its own.
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ("\"" + QuoteArchiveName(names[i]) + "\"", expected[i]) << names[i];
    // The same rule with its result written out. A quote gets a backslash, the backslash inside
    // C:\dir stays single, and the last one is doubled because it would otherwise escape the
    // closing quote.
    EXPECT_EQ(QuoteArchiveName("Arhiv \"2025\" C:\\dir\\"), "Arhiv \\\"2025\\\" C:\\dir\\\\");
}

TEST(ProcessingCommands, SequenceLengthsAndOrder) {
    const FixedYear year(&Year2026);
    const CellSet cells{{-1000, 30000}};
    const ProcessingId id = UuidOf("6f1c2d3e-4b5a-4678-9abc-def012345678");
    const Uuid snapshot = *id;
    // One sequence with its expected length when the prediction runs (skip is false) and when it
    // is skipped. The lambdas capture the locals above by reference, which is fine as long as the
    // rows don't outlive the test.
    struct Row {
        const char* name;
        std::function<std::vector<Tarsel::CommandItem>(bool skip)> build;
        std::size_t withPrediction, without;
    };
    // The difference between the two counts is the prediction block. It is usually four commands,
    // as in 12 against 8: predict, render vegetation, create risk, render assessment. Deleting
    // cells takes five (19 against 14) because of an additional assessment render, and the model
    // two (9 against 7): predict and render.
    const std::vector<Row> rows = {
        {"BuildProcessingCommands", [&](bool s) { return BuildProcessingCommands(cells, id, s); }, 12, 8},
        {"VegetationModuleInstanceImpl::BuildProcessingCommands",
         [&](bool s) { return Arb::impl::VegetationModuleInstanceCommands::BuildProcessingCommands(cells, id, s); }, 16,
         12},
        {"BuildDeleteCellsCommands", [&](bool s) { return BuildDeleteCellsCommands(cells, id, s); }, 19, 14},
        {"BuildProcessingCommandsFor", [&](bool s) { return BuildProcessingCommandsFor({}, cells, id, s); }, 19, 15},
        {"BuildSnapshotProcessingCommands",
         [&](bool s) { return BuildSnapshotProcessingCommands(snapshot, "A", 2030, {1}, s); }, 18, 14},
        {"BuildVegetationModelCommands", [&](bool s) { return BuildVegetationModelCommands(true, id, cells, s); }, 9,
         7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<std::string> full = Commands(row.build(false));
        const std::vector<std::string> skipped = Commands(row.build(true));
        EXPECT_EQ(full.size(), row.withPrediction);
        EXPECT_EQ(skipped.size(), row.without);
        // Every sequence but the model opens and closes the status map.
        if (std::string(row.name) != "BuildVegetationModelCommands") {
            // A search, not a full comparison, because the id and cells behind it differ between
            // the sequences. The closing command must also be the same whether or not the
            // prediction ran.
            EXPECT_NE(full.back().find("create statusmap --status None"), std::string::npos);
            EXPECT_EQ(full.back(), skipped.back());
        }
    }
}

TEST(ProcessingCommands, SequenceContents) {
    const FixedYear year(&Year2026);
    const std::string V = "Tarsel.Module.Vegetation", A = "Tarsel.Module.Assessment", P = "Tarsel.Module.Planning";
    const std::string ID = "--id \"6f1c2d3e-4b5a-4678-9abc-def012345678\"";
    const ProcessingId id = UuidOf("6f1c2d3e-4b5a-4678-9abc-def012345678");
    // Written with the larger cell first, while the expected text below starts with -1000_30000:
    // the order in the command does not come from the order written here.
    const CellSet cells{{455000, 100000}, {-1000, 30000}};
    const std::string C = "--cells -1000_30000 455000_100000";

    // The full texts are compared, blanks included. An option that is left out still leaves its
    // separating blank, hence the two blanks in "render all  --id" and the three in "create
    // normals   " further down.
    EXPECT_EQ(
        Commands(BuildProcessingCommands(cells, id, false)),
        (std::vector<std::string>{
            A + " create statusmap --status Processing " + ID + " " + C, V + " create chm --overwrite " + ID + " " + C,
            V + " update chm " + ID + " " + C, V + " render all  " + ID + " " + C, A + " create risk  " + ID + " " + C,
            A + " render all  " + ID + " " + C, V + " predict chm --target-year 2027 " + ID + "  " + C,
            V + " render all  " + ID + " " + C, A + " create risk  " + ID + " " + C, A + " render all  " + ID + " " + C,
            A + " create timemap " + ID, A + " create statusmap --status None " + ID + " " + C}));

    // The terrain run: dtm and chm overwritten, normals not; filter before risk.
    const auto terrain = Commands(Arb::impl::VegetationModuleInstanceCommands::BuildProcessingCommands({}, {}, true));
    EXPECT_EQ(terrain, (std::vector<std::string>{
                           A + " create statusmap --status Processing  ", V + " create dtm --overwrite  ",
                           V + " update dtm  ", V + " create normals   ", V + " create chm --overwrite  ",
                           V + " update chm  ", V + " render all   ", A + " create filter   ", A + " create risk   ",
                           A + " render all   ", A + " create timemap ", A + " create statusmap --status None  "}));

    // After deleted cells nothing is overwritten; the prediction block renders the
    // assessment before the risk as well as after it.
    const auto deleted = Commands(BuildDeleteCellsCommands({}, {}, false));
    EXPECT_EQ(deleted[1], V + " delete-cells  ");
    EXPECT_EQ(deleted[2], A + " delete-cells  ");
    EXPECT_EQ(deleted[3], V + " create dtm   ");
    // The end of the range is exclusive, so these are the five commands 12 to 16, exactly the
    // block that makes this sequence five longer than the one without prediction.
    EXPECT_EQ(std::vector<std::string>(deleted.begin() + 12, deleted.begin() + 17),
              (std::vector<std::string>{V + " predict chm --target-year 2027   ", V + " render all   ",
                                        A + " render all   ", A + " create risk   ", A + " render all   "}));

    // A snapshot predicts for the year given, every later command carries its id and no cells.
    const auto snapshot = Commands(BuildSnapshotProcessingCommands(*id, "Arhiv 2025", 2031, {}, false));
    // With no powerlines given the command still ends in a blank.
    EXPECT_EQ(snapshot[0], P + " create snapshot --id \"6f1c2d3e-4b5a-4678-9abc-def012345678\" --name \"Arhiv 2025\" ");
    EXPECT_EQ(snapshot[1], A + " create statusmap --status Processing " + ID + " ");
    // The year is used as given: 2031 stays 2031, with nothing added, and the fixed clock that
    // yields 2027 elsewhere plays no part.
    EXPECT_EQ(snapshot[11], V + " predict chm --target-year 2031 " + ID + "  ");
    EXPECT_EQ(snapshot[15], A + " create timemap " + ID);
    EXPECT_EQ(snapshot[16], A + " extract risk " + ID);
    // Starts at 1 because the first command has already been compared in full.
    for (std::size_t i = 1; i < snapshot.size(); ++i)
        EXPECT_NE(snapshot[i].find(ID), std::string::npos) << snapshot[i];

    // The model: the mask is overwritten only for the whole area.
    const auto model = Commands(BuildVegetationModelCommands(true, std::nullopt, cells, false));
    // The cells are set here, so the mask goes without --overwrite although the flag passed is
    // true, while the terrain and normals below do carry it.
    EXPECT_EQ(model[0], V + " create mask   " + C);
    EXPECT_EQ(model[1], V + " create dtm --overwrite  " + C);
    EXPECT_EQ(model[3], V + " create normals --overwrite  " + C);
    // In the prediction command --overwrite stands after the place of the id, unlike in the other
    // commands. Without an id, that place shows as the second blank after 2027.
    EXPECT_EQ(model[7], V + " predict chm --target-year 2027  --overwrite " + C);
    EXPECT_EQ(model[8], V + " render all   " + C);
    EXPECT_EQ(Commands(BuildVegetationModelCommands(true, std::nullopt, {}, true))[0],
              V + " create mask --overwrite  ");

    EXPECT_EQ(Commands(BuildSpatialFilterCommands(true, std::nullopt, {})),
              (std::vector<std::string>{A + " create filter --overwrite  ", A + " create risk --overwrite  ",
                                        A + " render all --overwrite  "}));
}

TEST(ProcessingCommands, LidarRefresh) {
    const std::string L = "Tarsel.Module.Lidar";
    const std::vector<Uuid> las{UuidOf("0a000000-0000-4000-8000-000000000001")};
    // The first flag puts the scan and the database refresh in front; the second means overwrite.
    // Without overwrite the refresh skips existing entries. The ids after --las-ids are written
    // without quotes, unlike the value of --id.
    EXPECT_EQ(Commands(BuildLidarRefreshCommands(true, false, las, std::nullopt)),
              (std::vector<std::string>{L + " scan", L + " database refresh --skip-existing ", L + " database fix ",
                                        L + " create rasters   --las-ids 0a000000-0000-4000-8000-000000000001",
                                        L + " render all   --las-ids 0a000000-0000-4000-8000-000000000001"}));
    // Overwriting drops --skip-existing from the refresh, and the blank of the missing option
    // remains.
    EXPECT_EQ(Commands(BuildLidarRefreshCommands(true, true, {}, std::nullopt))[1], L + " database refresh  ");
    // Without the first flag the sequence starts at the database fix. An empty list still writes
    // --las-ids with nothing behind it.
    EXPECT_EQ(Commands(BuildLidarRefreshCommands(false, true, {}, std::nullopt)),
              (std::vector<std::string>{L + " database fix ", L + " create rasters  --overwrite --las-ids ",
                                        L + " render all  --overwrite --las-ids "}));
}

TEST(ProcessingCommands, NextYearReadsTheClockWithoutASource) {
    // A null source makes NextYear() fall back to the clock. The bound below is deliberately
    // loose, so the result doesn't depend on the day the test runs.
    const FixedYear clock(nullptr);
    const std::int32_t before = NextYear();
    EXPECT_GE(before, 2025);
    // Nested inside the clock object: this one is destroyed first and brings back the null source,
    // then the outer one restores the source from before the test.
    const FixedYear fixed(&Year2026);
    EXPECT_EQ(NextYear(), 2027);
}

// Sets LC_NUMERIC to a locale with a decimal comma, compiled by localedef into the folder
// when none is installed; false when that is not possible.
bool SetDecimalCommaLocale(const std::filesystem::path& folder) {
    // A failed setlocale returns null and leaves the locale as it was, so the names can be tried
    // one after the other.
    if (std::setlocale(LC_NUMERIC, "sl_SI.UTF-8") != nullptr || std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr)
        return true;
    const std::string target = (folder / "sl_SI.UTF-8").string();
    // localedef exits with 1 when it gave warnings but still wrote its output, so only a status
    // above 1 counts as failure.
    if (ZrTesting::RunCommand({"/usr/bin/localedef", "-i", "sl_SI", "-f", "UTF-8", target}, true).status > 1)
        return false;
    // LOCPATH makes setlocale look in the folder just filled. It is needed only for that call and
    // is removed whether or not the call succeeds; a locale already loaded stays in force.
    setenv("LOCPATH", folder.c_str(), 1);
    const bool set = std::setlocale(LC_NUMERIC, "sl_SI.UTF-8") != nullptr;
    unsetenv("LOCPATH");
    return set;
}

// Holds no state; it only gathers the catalogue tests under one name.
class PipelineCatalogue : public ::testing::Test {};

// Runs once under the normal locale and once under a decimal-comma one, so both have to produce
// the same texts. The nine fields of a line are name, type, value, flag, minimum, maximum, allowed
// values, commands and description.
void ExpectCatalogueAsInTheCaseFile(const Tarsel::PipelineConfiguration& catalogue) {
    const auto cases = ZrTesting::ReadCaseFile(ZrTesting::CaseFolder("TarselCommands") / "parameters.cases");
    ASSERT_EQ(cases.size(), 23u);
    // The loop below only looks for what the file lists; the equal count is what reveals an extra
    // parameter in the catalogue.
    EXPECT_EQ(catalogue.size(), 23u);
    for (const ZrTesting::CaseLine& line : cases) {
        SCOPED_TRACE(line.Where());
        ASSERT_EQ(line.Fields.size(), 9u);
        const auto found = catalogue.find(Tarsel::ToPipelineKey(line.Fields[0]));
        // Fatal, because the iterator is dereferenced next.
        ASSERT_NE(found, catalogue.end());
        const Tarsel::PipelineParameter& p = found->second;
        EXPECT_EQ(found->first, Tarsel::ToPipelineKey(p.name));
        EXPECT_EQ(p.name, line.Fields[0]);
        EXPECT_EQ(p.valueType, line.Fields[1]);
        EXPECT_EQ(p.value, line.Fields[2]);
        // Compared with the same field as the value: in a newly created catalogue the two are
        // equal.
        EXPECT_EQ(p.defaultValue, line.Fields[2]);
        EXPECT_EQ(int(p.flag), std::stoi(line.Fields[3]));
        // The file writes "-" for an absent bound, and value_or maps the absent optional to the
        // same text.
        EXPECT_EQ(p.minimum.value_or("-"), line.Fields[4]);
        EXPECT_EQ(p.maximum.value_or("-"), line.Fields[5]);
        // "-" has to be handled before the split, which would otherwise turn it into a list
        // holding the one value "-".
        EXPECT_EQ(p.allowedValues, line.Fields[6] == "-" ? std::vector<std::string>{} : Split(line.Fields[6], ','));
        EXPECT_EQ(Commands(p.commands), Bracketed(line.Fields[7]));
        EXPECT_EQ(p.description, line.Fields[8]);
    }
}

TEST_F(PipelineCatalogue, BuiltInParametersFromTheCaseFile) {
    // Must come before the catalogue is created, because the parameters store their finished
    // commands, including the target year of a prediction.
    const FixedYear year(&Year2026);
    ExpectCatalogueAsInTheCaseFile(Tarsel::CreateDefaultPipelineConfiguration());
}

TEST_F(PipelineCatalogue, DecimalCommaLocaleChangesNothing) {
    const FixedYear year(&Year2026);
    // Copied into a string because a later setlocale call may overwrite the text its result points
    // to.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    const ZrTesting::TempFolder folder;
    if (!SetDecimalCommaLocale(folder.Path()))
        GTEST_SKIP() << "no locale with a decimal comma is available";
    char comma[16];
    // snprintf follows LC_NUMERIC, so this shows that the comma really applies. Without it the
    // test could pass with nothing changed.
    std::snprintf(comma, sizeof comma, "%f", 0.5);
    EXPECT_STREQ(comma, "0,500000"); // the locale is in force
    const Tarsel::PipelineConfiguration catalogue = Tarsel::CreateDefaultPipelineConfiguration();
    ExpectCatalogueAsInTheCaseFile(catalogue);
    // The stored text has a point. A read that followed the locale would stop there and give 0.
    EXPECT_EQ(Tarsel::GetPipelineValue<double>(catalogue, "Lidar.Chm.Resolution"), 0.5);
    Tarsel::PipelineConfiguration changed = catalogue;
    changed.at("lidar.chm.resolution").value = "0,25";
    // The reverse case: the read stops at the comma and gives 0, where one following the locale
    // would give 0.25.
    EXPECT_EQ(Tarsel::GetPipelineValue<double>(changed, "Lidar.Chm.Resolution"), 0.0);
    // The locale belongs to the whole process, and NumericReadsMatchTheCLibrary compares against
    // strtod, which follows it.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST_F(PipelineCatalogue, TypedLookups) {
    const Tarsel::PipelineConfiguration c = Tarsel::CreateDefaultPipelineConfiguration();
    EXPECT_EQ(Tarsel::GetPipelineValue<double>(c, "Lidar.Visualization.MaxChmHeight"), 25.0);
    // The lookup ignores case, so three spellings reach the same entry.
    EXPECT_EQ(Tarsel::GetPipelineValue<double>(c, "LIDAR.VISUALIZATION.MAXCHMHEIGHT"), 25.0);
    EXPECT_EQ(Tarsel::GetPipelineValue<double>(c, "lidar.visualization.maxchmheight"), 25.0);
    EXPECT_EQ(Tarsel::GetPipelineValue<std::int32_t>(c, "Vegetation.TimeMap.Years"), 5);
    EXPECT_EQ(c.GetValue<double>("Assessment.SpatialFilter.VerticalOffset"), -3.0);
    // The stored type must suit the requested one: an Int32 is not widened to double, nor is a
    // Double cut to an integer below. The message quotes the name as the caller spelt it, not the
    // key used for the lookup.
    ZR_EXPECT_THROW_MESSAGE(Tarsel::GetPipelineValue<double>(c, "Vegetation.TimeMap.YEARS"),
                            "Key with name [Vegetation.TimeMap.YEARS] has invalid value type [Int32]!");
    ZR_EXPECT_THROW_MESSAGE(Tarsel::GetPipelineValue<std::int32_t>(c, "Lidar.Chm.Resolution"),
                            "Key with name [Lidar.Chm.Resolution] has invalid value type [Double]!");
    // String parameters are refused by the numeric getters with a message of their own, which also
    // shows the stored value.
    ZR_EXPECT_THROW_MESSAGE(
        Tarsel::GetPipelineValue<std::int32_t>(c, "Raster.CompressionMethod"),
        "You must use std::string if ValueType is String! Raster.CompressionMethod::String = Deflate");
    ZR_EXPECT_THROW_MESSAGE(
        Tarsel::GetPipelineValue<double>(c, "Raster.compressionMethod"),
        "You must use std::string if ValueType is String! Raster.compressionMethod::String = Deflate");
    ZR_EXPECT_THROW_MESSAGE(Tarsel::GetPipelineValue<double>(c, "No.Such"),
                            "Key with name [No.Such] does not exists in configuration!");
}

TEST_F(PipelineCatalogue, ValueTypesAndParsing) {
    using Data::Structures::ValueType;
    Tarsel::PipelineConfiguration c;
    // Stores the record under its normalized key, with no bounds and no allowed values, and uses
    // the value as the default too. Nothing is parsed here, so unreadable texts can be stored and
    // fail only when read.
    auto add = [&](const std::string& name, ValueType type, const std::string& value) {
        c.emplace(Tarsel::ToPipelineKey(name),
                  Tarsel::ParameterItem(name, type, value, "", false, std::nullopt, std::nullopt, {}, value, {}));
    };
    add("I", ValueType::Int32, "12abc");
    add("J", ValueType::Int32, "abc");
    add("K", ValueType::Int32, "  -7");
    // One more than the largest 32-bit value, 2147483647.
    add("L", ValueType::Int64, "2147483648");
    add("B", ValueType::Bool, "1");
    // Combines a leading blank, a plus sign, an exponent and trailing text; the read takes
    // "+1.5e3", hence 1500.
    add("F", ValueType::Float, " +1.5e3x");
    add("D", ValueType::Double, "1e999");
    add("E", ValueType::Double, "");
    // A hexadecimal float: 1 times 2 to the power 4, hence 16.
    add("H", ValueType::Double, "0x1p4");
    add("X", ValueType::XmlDocument, "<a/>");
    add("P", ValueType::Pointer, "p");
    add("Q", static_cast<ValueType>(28), "q");
    // An existing name keeps its first entry.
    c.emplace(Tarsel::ToPipelineKey("i"),
              Tarsel::ParameterItem("i", ValueType::Int32, "99", "", false, std::nullopt, std::nullopt, {}, "99", {}));
    // Both names give the key "i", and emplace leaves an existing entry alone, so "99" is dropped.
    EXPECT_EQ(c.at("i").value, "12abc");
    EXPECT_EQ(c.at("q").valueType, "");
    EXPECT_EQ(c.at("i").minimum, std::nullopt);

    // Reading stops at the first character that doesn't fit, so trailing text is ignored; only a
    // text without a leading number is an error.
    EXPECT_EQ(c.GetValue<std::int32_t>("I"), 12);
    // The wording is checked apart from the exception type because the C++ standard doesn't fix
    // the text of what() for std::stoi.
    ZR_EXPECT_THROW_MESSAGE(c.GetValue<std::int32_t>("J"), "invalid stoi argument");
    EXPECT_THROW(c.GetValue<std::int32_t>("J"), std::invalid_argument);
    EXPECT_EQ(c.GetValue<std::int32_t>("K"), -7);
    // An Int64 parameter may be read as a 32-bit integer, but a value that doesn't fit throws
    // instead of being cut off.
    EXPECT_THROW(c.GetValue<std::int32_t>("L"), std::out_of_range);
    EXPECT_EQ(c.GetValue<std::int32_t>("B"), 1);
    EXPECT_EQ(c.GetValue<double>("F"), 1500.0);
    EXPECT_THROW(c.GetValue<double>("D"), std::out_of_range);
    ZR_EXPECT_THROW_MESSAGE(c.GetValue<double>("E"), "invalid stod argument");
    EXPECT_EQ(c.GetValue<double>("H"), 16.0);
    // Three different refusals follow: a named type with no numeric reading, a type reported as
    // not supported, and a code without a name, whose empty type name leads to the Enum hint.
    ZR_EXPECT_THROW_MESSAGE(c.GetValue<double>("X"), "Unsupported type for configuration value! X::XmlDocument = <a/>");
    ZR_EXPECT_THROW_MESSAGE(c.GetValue<std::int32_t>("P"),
                            "Key with name [P] has invalid value type [Pointer]! Value type is not supported!");
    ZR_EXPECT_THROW_MESSAGE(c.GetValue<double>("q"),
                            "Key with name [q] is not of any supported value type. Is it maybe Enum?: Value: q");
}

// Numbers read as the C library reads them in the "C" locale, on generated texts.
TEST_F(PipelineCatalogue, NumericReadsMatchTheCLibrary) {
    using Data::Structures::ValueType;
    // Chosen around the edges: both ends of the 32-bit range, leading zeros, hexadecimal, a double
    // sign, infinity and NaN, trailing text, and numbers too large or too small for a normal
    // double.
    const std::vector<std::string> texts = {"0.5",        "-3.000000",   " 42",   "\t+7.25e-2", "1e308", "-0",
                                            "12.5abc",    ".5",          "5.",    "inf",        "-nan",  "0x1A",
                                            "2147483647", "-2147483648", "00012", "+-1",        "1e-5",  "123456789012",
                                            "1e-320",     "-1e-400",     "1e400"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        Tarsel::PipelineConfiguration c;
        c.emplace("d", Tarsel::ParameterItem("d", ValueType::Double, text, "", false, {}, {}, {}, text, {}));
        c.emplace("i", Tarsel::ParameterItem("i", ValueType::Int32, text, "", false, {}, {}, {}, text, {}));
        char* end = nullptr;
        // strtod sets errno on failure but doesn't clear it on success, so a value left from an
        // earlier text would be mistaken for a range error.
        errno = 0;
        const double expected = std::strtod(text.c_str(), &end);
        // ERANGE stands for both ends: "1e400" overflows and "-1e-400" underflows towards zero.
        // The getter has to throw in either case instead of returning infinity or zero.
        if (end != text.c_str() && errno == ERANGE) {
            EXPECT_THROW(c.GetValue<double>("d"), std::out_of_range);
        } else if (end != text.c_str()) {
            const double read = c.GetValue<double>("d");
            // NaN is unequal even to itself, so it needs its own check.
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(read));
            else
                EXPECT_EQ(read, expected);
        } else {
            EXPECT_THROW(c.GetValue<double>("d"), std::invalid_argument);
        }
        errno = 0;
        // Base 10 matters: "0x1A" gives 0 and stops at the x, and "00012" is 12, not an octal
        // number.
        const long integer = std::strtol(text.c_str(), &end, 10);
        // Where long has 64 bits, "123456789012" is read without a range error, so the 32-bit
        // limits have to be checked separately. Texts without leading digits, such as ".5" or
        // "inf", end in the last branch.
        if (end != text.c_str() && errno == 0 && integer >= INT32_MIN && integer <= INT32_MAX)
            EXPECT_EQ(c.GetValue<std::int32_t>("i"), integer);
        else if (end != text.c_str())
            EXPECT_THROW(c.GetValue<std::int32_t>("i"), std::out_of_range);
        else
            EXPECT_THROW(c.GetValue<std::int32_t>("i"), std::invalid_argument);
    }
}

TEST_F(PipelineCatalogue, ValidValues) {
    const Tarsel::PipelineConfiguration c = Tarsel::CreateDefaultPipelineConfiguration();
    // Looks the parameter up with at(), so a misspelt name throws instead of passing as an invalid
    // value.
    const auto valid = [&](const char* name, const char* value) {
        return Tarsel::IsValidPipelineValue(c.at(Tarsel::ToPipelineKey(name)), value);
    };
    EXPECT_TRUE(valid("Lidar.Chm.Resolution", "1.0"));
    EXPECT_TRUE(valid("Lidar.Chm.Resolution", "0.250000"));
    // 0.3 lies between 0.250000 and 1.0, which are both accepted, so being in range is not enough
    // here.
    EXPECT_FALSE(valid("Lidar.Chm.Resolution", "0.3"));
    // Validation is stricter than reading: the getters would take the 0 before the comma, but here
    // the whole text has to be a number.
    EXPECT_FALSE(valid("Lidar.Chm.Resolution", "0,5"));
    // The upper bound is inclusive: 100 passes and 101 doesn't.
    EXPECT_TRUE(valid("Vegetation.TimeMap.Years", "100"));
    EXPECT_FALSE(valid("Vegetation.TimeMap.Years", "101"));
    // In range but not a whole number, so it is refused for an Int32 parameter, although an
    // integer read would take the 5.
    EXPECT_FALSE(valid("Vegetation.TimeMap.Years", "5.5"));
    EXPECT_FALSE(valid("Vegetation.TimeMap.Years", ""));
    EXPECT_TRUE(valid("Assessment.SpatialFilter.VerticalOffset", "-100"));
    EXPECT_FALSE(valid("Assessment.SpatialFilter.VerticalOffset", "0.1"));
    // strtod accepts "nan" and "inf" as numbers, and comparisons with NaN are false, so a bare
    // test for "below minimum or above maximum" would let NaN through.
    EXPECT_FALSE(valid("Lidar.Visualization.Azimuth", "nan"));
    EXPECT_FALSE(valid("Lidar.Visualization.Azimuth", "inf"));
    EXPECT_TRUE(valid("Raster.CompressionMethod", "Lzw"));
    // Allowed values are matched with their case, unlike parameter names.
    EXPECT_FALSE(valid("Raster.CompressionMethod", "lzw"));
}

} // namespace

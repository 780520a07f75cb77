/*
 * Checks the catalogue of an EPSG registry against the list the projinfo command prints, so
 * expected codes and names come from PROJ's own tool. The list is read once and shared by the
 * tests through a function-local static. ExpectedSearch runs a plain search over that list, and
 * the registry must give the same codes in the same order. Each test makes its own registry,
 * because loading and adding change what later searches find.
 */
#include "ProjectionTestSupport.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace ProjectionTests {
namespace {

using ZrTesting::RunCommand;

// projinfo's list of EPSG systems: code -> name.
const std::map<std::int32_t, std::string>& ProjinfoSystems() {
    // The lambda runs on the first call. If it throws, the static stays uninitialised and the next
    // call runs projinfo again.
    static const std::map<std::int32_t, std::string> systems = [] {
        std::map<std::int32_t, std::string> result;
        auto listed = RunCommand({"projinfo", "--list-crs", "--authority", "EPSG"});
        if (listed.status != 0)
            throw std::runtime_error("projinfo --list-crs failed");
        std::istringstream lines(listed.output);
        for (std::string line; std::getline(lines, line);) {
            // EPSG:3794 "Slovenia 1996 / Slovene National Grid"
            std::size_t colon = line.find(':'), quote = line.find('"');
            // An empty line fails the prefix test first, so line.back() is not reached on an empty
            // string.
            if (line.rfind("EPSG:", 0) != 0 || quote == std::string::npos || line.back() != '"')
                continue;
            // For the line above, colon is 4 and quote is 10: the first substr gives "3794 ",
            // where stoi stops at the blank, and the second drops both quotes.
            result[std::stoi(line.substr(colon + 1, quote - colon - 1))] =
                line.substr(quote + 1, line.size() - quote - 2);
        }
        return result;
    }();
    return systems;
}

std::string Lower(std::string text) {
    // The cast matters for bytes above 127, since tolower is undefined for negative values other
    // than EOF.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The reference search over projinfo's list: a name or code holding the text.
std::vector<std::int32_t> ExpectedSearch(const std::string& text) {
    std::vector<std::int32_t> codes;
    // The map is ordered by code, so the result ascends. An empty text is found in every name and
    // therefore lists all systems.
    for (const auto& [code, name] : ProjinfoSystems())
        if (Lower(name).find(Lower(text)) != std::string::npos || std::to_string(code).find(text) != std::string::npos)
            codes.push_back(code);
    return codes;
}

TEST(Catalogue, IsEmptyUntilLoadedThenListsProjinfosSystemsAscending) {
    auto epsg = MakeEpsg();
    EXPECT_TRUE(epsg->SearchCatalogue("").empty());
    ASSERT_TRUE(epsg->LoadCatalogue());
    std::vector<std::int32_t> all = epsg->SearchCatalogue("");
    EXPECT_EQ(all, ExpectedSearch(""));
    EXPECT_EQ(all.size(), ProjinfoSystems().size());
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    EXPECT_EQ(epsg->SearchCatalogue(nullptr), all);
    // A second load lists nothing twice.
    ASSERT_TRUE(epsg->LoadCatalogue());
    EXPECT_EQ(epsg->SearchCatalogue(""), all);
}

TEST(Catalogue, SearchFindsNamesAndCodesWhateverTheLetterCase) {
    auto epsg = MakeEpsg();
    ASSERT_TRUE(epsg->LoadCatalogue());
    for (const char* text : {"Slovene", "SLOVENE", "slovene national grid", "3794", "94", "wgs 84 / utm zone 3", "MGI",
                             "/", "no such system at all", "Ü"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(epsg->SearchCatalogue(text), ExpectedSearch(text));
    }
    // Fixed codes anchor the comparison above, which two empty results would also pass.
    std::vector<std::int32_t> slovene = epsg->SearchCatalogue("Slovene");
    EXPECT_THAT(slovene, ::testing::IsSupersetOf({3794, 3912}));
    EXPECT_TRUE(epsg->SearchCatalogue("no such system at all").empty());
}

TEST(Catalogue, NamesAndKindsOfSystemsMatchProjinfo) {
    auto epsg = MakeEpsg();
    struct Case {
        std::int32_t code;
        std::int32_t kind;
    };
    // Projected, geographic 2-D and 3-D, geocentric, compound, vertical.
    for (Case c : {Case{3794, 0}, {3912, 0}, {4326, 1}, {4979, 1}, {4978, 2}, {5972, 3}, {5703, 3}}) {
        SCOPED_TRACE(c.code);
        Core::Ptr<ICrs> crs;
        ASSERT_TRUE(epsg->CreateCrs(c.code, crs.GetAddressOf()));
        EXPECT_EQ(crs->GetKind(), c.kind);
        if (c.kind != 3) {
            EXPECT_EQ(crs->GetDescription(), ProjinfoSystems().at(c.code));
        }
    }
}

TEST(Catalogue, AddedSystemReplacesTheListedEntryAndTheRegistrysSystem) {
    auto epsg = MakeEpsg();
    ASSERT_TRUE(epsg->LoadCatalogue());
    std::size_t count = epsg->SearchCatalogue("").size();
    Core::Ptr<ICrs> renamed = DefinitionCrs("EPSG:3794", "D96/TM national grid");
    // A system with code 0 is refused by AddToCatalogue, so the code must have survived the
    // renaming before the add can mean anything.
    ASSERT_EQ(renamed->GetSrsId(), 3794);
    ASSERT_TRUE(epsg->AddToCatalogue(renamed.GetRaw(), 0));
    EXPECT_EQ(epsg->SearchCatalogue("").size(), count);
    EXPECT_EQ(epsg->SearchCatalogue("d96/tm"), std::vector<std::int32_t>{3794});
    EXPECT_THAT(epsg->SearchCatalogue("Slovene"), ::testing::Not(::testing::Contains(3794)));
    Core::Ptr<ICrs> listed;
    ASSERT_TRUE(epsg->CreateCrs(3794, listed.GetAddressOf()));
    // Compares addresses: the registry hands out the very object that was added, not an equal one.
    EXPECT_EQ(listed.GetRaw(), renamed.GetRaw());
    // A later load keeps the added entry.
    ASSERT_TRUE(epsg->LoadCatalogue());
    EXPECT_EQ(epsg->SearchCatalogue("d96/tm"), std::vector<std::int32_t>{3794});
}

TEST(Catalogue, AddingBeforeLoadingListsOnlyTheAddedSystem) {
    auto epsg = MakeEpsg();
    ASSERT_TRUE(epsg->AddToCatalogue(EpsgCrs(3912).GetRaw(), 0));
    EXPECT_EQ(epsg->SearchCatalogue(""), std::vector<std::int32_t>{3912});
}

TEST(Catalogue, RefusesNullSystemsSystemsWithoutCodeAndUnknownFlags) {
    auto epsg = MakeEpsg();
    EXPECT_FALSE(epsg->AddToCatalogue(nullptr, 0));
    EXPECT_FALSE(epsg->AddToCatalogue(EpsgCrs(3794).GetRaw(), 1));
    Core::Ptr<ICrs> custom = DefinitionCrs("+proj=tmerc +lon_0=15.5 +k=0.99 +ellps=GRS80 +units=m");
    // Confirms that the missing code is what the next call refuses, as the flags are 0 there.
    ASSERT_EQ(custom->GetSrsId(), 0);
    EXPECT_FALSE(epsg->AddToCatalogue(custom.GetRaw(), 0));
    EXPECT_TRUE(epsg->SearchCatalogue("").empty());
}

} // namespace
} // namespace ProjectionTests

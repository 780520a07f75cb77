// CSV reading: separator, header and title detection, typed cells, quoting, and the
// three ways of handling bad lines and cells.

#include "CsvBudget.h"
#include "CsvTestSupport.h"
#include "PythonPeer.h"

#include <Data/Interfaces/IObjectList.h>
#include <Data/Limits.h>
#include <ZrTesting/ReservedBytes.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace ConversionTest;
using TableTest::Cell;
using TableTest::Text;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// Makes integers of a chosen size: 20 nines are too large for 64 bits but fit 128, and 40 nines
// fit neither.
std::string Nines(int count) { return std::string(static_cast<std::size_t>(count), '9'); }

} // namespace

// The cases of text to cells are in Testing/Data/Csv/reader.jsonl.

TEST(CsvReader, TableNameFromTitleLine) {
    // The first line has one field and the lines below it three, which makes it a title and not
    // the header. The temporary result owns the table until the comparison ends, so the name
    // pointer stays valid that long.
    EXPECT_STREQ(ParseCsv("Report\na,b,c\n1,2,3").Table->GetName(), "Report");
    EXPECT_STREQ(ParseCsv("a,b\n1,2").Table->GetName(), "unnamed");
}

TEST(CsvReader, EmptyHeaderFieldGetsItsOwnName) {
    ParseResult parsed = ParseCsv("a,,\n1,2,3");
    std::vector<std::string> names = ColumnNames(parsed.Table.GetRaw());
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[1].rfind("Unnamed_", 0), 0u);
    // The prefix has 8 characters and the generated part 36, 44 in all. The generated part must
    // differ between two empty fields, or the columns would share a name.
    EXPECT_EQ(names[1].size(), 8u + 36u);
    EXPECT_NE(names[1], names[2]);
    EXPECT_EQ(RenderedRows(parsed.Table.GetRaw()), (Rows{{"i:1", "i:2", "i:3"}}));
}

TEST(CsvReader, StrictModeFailsOnTheFirstProblem) {
    std::string wide = "a,b\n";
    for (int i = 0; i < 99; ++i)
        wide += "1,2\n";
    // Lines count from 0 at the header, so the 99 good lines are 1 to 99 and these two are 100 and
    // 101. Only the first one may be named.
    wide += "1,2,3\n1,2,3,4\n";
    EXPECT_EQ(ParseCsv(wide).Error, "Csv file does not have consistent usage of column separator between lines!, "
                                    "Columns 2 vs Values 3 at line 100");
}

// A strict read names the line that breaks the layout: the one wider than most lines, not
// the lines that agree with each other.
TEST(CsvReader, StrictModeNamesTheOddLine) {
    // An empty "where" means that the read succeeds. The third text has a line narrower than its
    // header and still reads, so in these cases only a wider line breaks the layout.
    const struct Case {
        std::string text;
        std::string where;
    } cases[] = {
        {"a,b\n1,2\n1,2\n1,2\n1,2\n1,2\n1,2\n1,2\n1,2\n1,2\n5,6,7", "Columns 2 vs Values 3 at line 10"},
        {"a,b\n1,2\n5,6,7\n1,2\n1,2", "Columns 2 vs Values 3 at line 2"},
        {"a,b,c\n1,2,3\n1,2,3\n1,2\n1,2,3", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string error = ParseCsv(c.text).Error;
        EXPECT_EQ(error, c.where.empty() ? ""
                                         : "Csv file does not have consistent usage of column separator "
                                           "between lines!, " +
                                               c.where);
    }
}

// A number beyond every type is kept as text: one such cell no longer fails the file.
TEST(CsvReader, OutOfRangeNumbersDoNotFailTheRead) {
    // 20 nines become the 128-bit integer with high half 5 and low half 7766279631452241919. 1e400
    // is beyond a double, which ends near 1.8e308, and stays text like the 40 nines. One column
    // may thus hold cells of different types.
    ParseResult parsed = ParseCsv("a,b\n" + Nines(20) + ",1e400\n" + Nines(40) + ",2");
    ASSERT_EQ(parsed.Error, "");
    EXPECT_EQ(RenderedRows(parsed.Table.GetRaw()),
              (Rows{{"i128:5/7766279631452241919", "s:1e400"}, {"s:" + Nines(40), "i:2"}}));
}

namespace {

struct WithErrors {
    Core::Ptr<Data::Interfaces::ITable> Table;
    std::vector<std::string> Errors;
};

// With keep set, a line that is too wide stays in the table, cut to the column count; without it
// the line is dropped. Either way the read succeeds and each problem comes back as an error object
// with code 0, whose message is collected here.
WithErrors ParseWithErrors(const std::string& text, bool keep) {
    Data::Interfaces::ITable* table = nullptr;
    Data::Interfaces::IObjectList* errors = nullptr;
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_TRUE(Data_ParseCsvWithErrors(text.data(), text.size(), keep, &table, &errors, error.GetAddressOf()))
        << Text(error);
    WithErrors result;
    // Both outputs come back as raw pointers whose references this function takes over, so neither
    // the table nor the list leaks.
    result.Table = Core::Ptr<Data::Interfaces::ITable>::Adopt(table);
    auto list = Core::Ptr<Data::Interfaces::IObjectList>::Adopt(errors);
    for (std::size_t i = 0; i < list->GetCount(); ++i) {
        auto* item = dynamic_cast<Core::IErrorCode*>(list->GetAt(i));
        EXPECT_NE(item, nullptr);
        EXPECT_EQ(item->GetCode(), 0);
        // Copies by length, so the text does not depend on a terminator.
        result.Errors.emplace_back(item->GetMessage(), item->GetLength());
    }
    return result;
}

} // namespace

TEST(CsvReader, KeepAndSkipModesListProblems) {
    // The width is decided by the first 100 lines: wider lines behind them are problems.
    std::string text = "a,b\n";
    // The header and these 99 lines are exactly the 100 lines that decide the width.
    for (int i = 0; i < 99; ++i)
        text += "1,2\n";
    text += "3,4,5\n" + Nines(20) + ",6,7,8\n7,8";
    const std::string widthError = "Csv file does not have consistent usage of column separator between lines!, "
                                   "Columns 2 vs Values 3 at line 100";

    WithErrors kept = ParseWithErrors(text, true);
    ASSERT_EQ(kept.Errors.size(), 2u);
    EXPECT_EQ(kept.Errors[0], widthError);
    EXPECT_EQ(kept.Errors[1], "Csv file does not have consistent usage of column separator between lines!, "
                              "Columns 2 vs Values 4 at line 101");
    Rows rows = RenderedRows(kept.Table.GetRaw());
    // All 99 + 3 data lines are present. The wide ones lose what lies beyond the second column:
    // "3,4,5" gives 3 and 4.
    ASSERT_EQ(rows.size(), 102u);
    EXPECT_EQ(rows[99], (std::vector<std::string>{"i:3", "i:4"}));
    EXPECT_EQ(rows[100], (std::vector<std::string>{"i128:5/7766279631452241919", "i:6"}));
    EXPECT_EQ(rows[101], (std::vector<std::string>{"i:7", "i:8"}));

    WithErrors skipped = ParseWithErrors(text, false);
    // Dropping a line reports the same problems as keeping it.
    EXPECT_EQ(skipped.Errors, kept.Errors);
    rows = RenderedRows(skipped.Table.GetRaw());
    // The two wide lines are gone, 99 + 1 = 100, so the ordinary last line moves up to index 99.
    ASSERT_EQ(rows.size(), 100u);
    EXPECT_EQ(rows[99], (std::vector<std::string>{"i:7", "i:8"}));

    // A text without problems still gets a list, an empty one; the helper reads its count without
    // a null check.
    WithErrors clean = ParseWithErrors("a\n1", false);
    EXPECT_TRUE(clean.Errors.empty());
}

TEST(CsvReader, ExportChecksArgumentsFirst) {
    const char data[] = "a,b";
    Data::Interfaces::ITable* table = nullptr;
    // Runs one call that must be refused: it has to return false and set an error with code 2,
    // whose text is handed back.
    auto errorOf = [](auto&& call) {
        Core::Ptr<Core::IErrorCode> error;
        EXPECT_FALSE(call(error.GetAddressOf()));
        EXPECT_EQ(error->GetCode(), 2);
        return Text(error);
    };
    const std::string sizeText =
        "Size cannot be 0. We don't call strlen internally because data might not contain null terminator!";
    // Both pointer and size are wrong here, so the expected text also fixes the order of the
    // checks: the pointer comes first.
    EXPECT_EQ(errorOf([&](Core::IErrorCode** e) { return Data_ParseCsv(nullptr, 0, &table, e); }),
              "Pointer of char must not be null!");
    EXPECT_EQ(errorOf([&](Core::IErrorCode** e) { return Data_ParseCsv(data, 3, nullptr, e); }),
              "Pointer to a pointer of struct Data::Interfaces::ITable must not be null! Address of return must be "
              "specified!");
    EXPECT_EQ(errorOf([&](Core::IErrorCode** e) { return Data_ParseCsv(data, 0, &table, e); }), sizeText);
    EXPECT_EQ(errorOf([&](Core::IErrorCode** e) { return Data_ParseCsvWithSeparator(data, 3, nullptr, &table, e); }),
              "Pointer of char must not be null!");

    auto held = TableTest::NewTable();
    // An output that already holds a pointer is refused, since overwriting it would lose that
    // reference. The variable only borrows the table from the smart pointer above, which still
    // releases it.
    Data::Interfaces::ITable* occupied = held.GetRaw();
    EXPECT_EQ(errorOf([&](Core::IErrorCode** e) { return Data_ParseCsv(data, 3, &occupied, e); }),
              "Pointer of struct Data::Interfaces::ITable must be null in order to avoid memory leaks!");
    // The refused call must leave the pointer as it was.
    EXPECT_EQ(occupied, held.GetRaw());

    Data::Interfaces::IObjectList* errors = nullptr;
    EXPECT_EQ(errorOf([&](Core::IErrorCode** e) { return Data_ParseCsvWithErrors(data, 3, true, &table, nullptr, e); }),
              "Pointer to a pointer of struct Data::Interfaces::IObjectList must not be null! Address of return must "
              "be specified!");
    EXPECT_EQ(errorOf([&](Core::IErrorCode** e) { return Data_ParseCsvWithErrors(data, 0, true, &table, &errors, e); }),
              sizeText);
    // The calls above share these two outputs. Had one of them written a table, the next would
    // have met an occupied pointer.
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(errors, nullptr);
}

TEST(CsvReader, TextAboveTheSizeLimitIsRefusedUnread) {
    // The bytes cannot be read: the size alone must refuse them.
    const ZrTesting::ReservedBytes text(Data::Limits::MaxCsvInputBytes + 1);
    // The limit is 2^32 bytes and the text has one byte more, so the refusal is tested right at
    // the boundary.
    const std::string expected = "CSV input is larger than the limit MaxCsvInputBytes (4294967296 bytes)";
    auto errorOf = [](auto&& call) {
        Core::Ptr<Core::IErrorCode> error;
        EXPECT_FALSE(call(error.GetAddressOf()));
        // A refusal without an error object gives an empty string, which fails the comparison
        // instead of dereferencing null.
        return error.IsEmpty() ? std::string() : Text(error);
    };
    Data::Interfaces::ITable* table = nullptr;
    Data::Interfaces::IObjectList* errors = nullptr;
    EXPECT_EQ(errorOf([&](Core::IErrorCode** e) { return Data_ParseCsv(text.Data(), text.Size(), &table, e); }),
              expected);
    EXPECT_EQ(errorOf([&](Core::IErrorCode** e) {
                  return Data_ParseCsvWithErrors(text.Data(), text.Size(), true, &table, &errors, e);
              }),
              expected);
    EXPECT_EQ(errorOf([&](Core::IErrorCode** e) {
                  return Data_ParseCsvWithSeparator(text.Data(), text.Size(), ";", &table, e);
              }),
              expected);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(errors, nullptr);
}

// Tiny rows, many columns and many cells cost far more than their text: the table's
// estimated cost is bounded, here at 4 MiB, and never passes the bound; a text of the same
// size with ordinary rows fits.
TEST(CsvReader, TablesAreBoundedByTheMemoryTheyTake) {
    // 4 * 2^20 = 4194304 bytes, small enough to be reached by texts that are quick to build.
    constexpr std::uint64_t limit = std::uint64_t{4} << 20;
    const std::string expected =
        "CSV table would take more memory than the limit MaxCsvTableBytes (" + std::to_string(limit) + " bytes)";
    auto repeated = [](const std::string& line, int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += line;
        return text;
    };
    // Gives the message of the refusal, or an empty string when the step passes. Only
    // std::runtime_error is caught; an exception of another type leaves the test and fails it.
    auto refusal = [&](auto&& step) {
        try {
            step();
        } catch (const std::runtime_error& error) {
            return std::string(error.what());
        }
        return std::string();
    };
    std::string ordinary = "name,value,code\n";
    // The current length serves as the middle value, so the rows differ. The text ends up just
    // above 300000 bytes.
    while (ordinary.size() < 300000)
        ordinary += "a fairly long description of the row," + std::to_string(ordinary.size()) + ",XK-77\n";
    // The same 50000 tiny rows with each kind of line end, so a count that knew only line feeds
    // would let the second text through. At the 176 bytes per row that a later test fixes, they
    // would need 8800000 bytes.
    for (const std::string& tiny :
         {"a\n" + repeated("x\n", 50000), "a\r" + repeated("x\r", 50000), "a\r\n" + repeated("x\r\n", 50000)}) {
        Data::impl::CsvTableBudget budget(limit);
        EXPECT_EQ(expected, refusal([&] { budget.StartText(tiny); }));
        // The refused amount must not stay in the account: the cost is still within the limit
        // after the throw.
        EXPECT_LE(budget.Cost(), limit);
    }
    {
        Data::impl::CsvTableBudget budget(limit);
        EXPECT_EQ("", refusal([&] {
                      budget.StartText(ordinary);
                      // Counting line feeds is enough here, because this text uses no other line
                      // end.
                      budget.AddLines(static_cast<std::uint64_t>(std::count(ordinary.begin(), ordinary.end(), '\n')));
                      budget.AddColumns(3);
                  }));
        // The same budget that has just held the ordinary text refuses this step, as costs add up
        // over its life.
        EXPECT_EQ(expected, refusal([&] { budget.AddColumns(20000); }));
        EXPECT_LE(budget.Cost(), limit);
    }
    {
        Data::impl::CsvTableBudget budget(limit);
        // One header and 30000 rows; the lines alone must still fit, since this call stands
        // outside the refusal helper.
        budget.AddLines(30001);
        int rows = 0;
        EXPECT_EQ(expected, refusal([&] {
                      // The counter lives outside the lambda because its value after the throw is
                      // what gets checked. The refused call does not advance it, so it holds the
                      // number of rows that fitted.
                      for (; rows < 30000; ++rows)
                          budget.AddRowCells(8);
                  }));
        EXPECT_GT(rows, 1000);
        // The refusal has to come part way through the rows, neither near the start nor after all
        // of them.
        EXPECT_LT(rows, 30000);
        EXPECT_LE(budget.Cost(), limit);
    }
    // Under the real bound such texts read, in every mode, through the export too.
    for (const std::string& text : {"a\n" + repeated("x\n", 50000), ordinary}) {
        Core::Ptr<Data::Interfaces::ITable> table;
        Core::Ptr<Core::IErrorCode> error;
        ASSERT_TRUE(Data_ParseCsv(text.data(), text.size(), table.GetAddressOf(), error.GetAddressOf())) << Text(error);
        // An ordinary line takes about 50 bytes, so 300000 bytes give some 6000 rows, well above
        // this floor.
        EXPECT_GT(table->GetRowCount(), 1000);
        // A budget built without an argument uses the real bound.
        Data::impl::CsvTableBudget budget;
        EXPECT_NO_THROW(budget.StartText(text));
    }
}

// A row of one character holds 176 bytes (its line, its packed row, its cell), and the bound
// a read gets is at most half of the machine's memory, named as such when that is the lesser.
TEST(CsvReader, RowsCountWhatTheyHoldUnderTheMachinesMemory) {
    // 2^30 bytes is far above the 176000 charged here, so nothing is refused and the sum can be
    // compared exactly.
    Data::impl::CsvTableBudget rows(std::uint64_t{1} << 30);
    rows.AddLines(1000);
    for (int i = 0; i < 1000; ++i)
        rows.AddRowCells(1);
    // The cost comes from two sides: AddLines charges the lines, AddRowCells each row with its one
    // cell. A new budget has to start at zero for the sum to match.
    EXPECT_EQ(rows.Cost(), 1000u * 176u);

    const std::uint64_t half = static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) *
                               static_cast<std::uint64_t>(::sysconf(_SC_PAGE_SIZE)) / 2;
    // The lesser of the two rules, so the test works on machines of any size.
    const std::uint64_t bound = std::min(half, Data::Limits::MaxCsvTableBytes);
    Data::impl::CsvTableBudget machine;
    // The division rounds down, so this many lines fit and less than one line's cost remains. With
    // a bound of 1050 and a cost of 100, ten lines would fit and the eleventh would need 1100.
    EXPECT_NO_THROW(machine.AddLines(bound / Data::impl::CsvTableBudget::LineCost));
    try {
        machine.AddLines(1);
        FAIL() << "the bound was passed";
    } catch (const std::runtime_error& e) {
        // The message names whichever bound applied. When both are equal the fixed limit is named,
        // as the comparison is strict.
        EXPECT_EQ(std::string(e.what()), half < Data::Limits::MaxCsvTableBytes
                                             ? "CSV table would take more memory than half of this machine's memory (" +
                                                   std::to_string(half) + " bytes)"
                                             : "CSV table would take more memory than the limit MaxCsvTableBytes (" +
                                                   std::to_string(bound) + " bytes)");
    }
}

// A UTF-16 text with its byte order mark, either way round, reads as the UTF-8 text it
// stands for; an odd byte count is refused.
TEST(CsvReader, Utf16TextsReadAsTheirUtf8) {
    // The letters U+010C and U+017D take one unit each. U+1F333 lies beyond 16 bits and takes two,
    // D83C and DF33, so the reader has to join a surrogate pair into one character of four UTF-8
    // bytes.
    const std::u16string units = u"ime;vrednost\n\u010Cebelnjak;1\n\u017Daga \U0001F333;2\n";
    // The literal is split after 8C and BD because the next letters, e and a, are hex digits and
    // would otherwise be read as part of the escape.
    const std::string utf8 = "ime;vrednost\n\xC4\x8C"
                             "ebelnjak;1\n\xC5\xBD"
                             "aga \xF0\x9F\x8C\xB3;2\n";
    auto read = [](const std::string& bytes) {
        Core::Ptr<Data::Interfaces::ITable> table;
        Core::Ptr<Core::IErrorCode> error;
        EXPECT_TRUE(Data_ParseCsv(bytes.data(), bytes.size(), table.GetAddressOf(), error.GetAddressOf()))
            << Text(error);
        return table;
    };
    const auto expected = read(utf8);
    for (bool little : {true, false}) {
        SCOPED_TRACE(little ? "little-endian" : "big-endian");
        // The byte order mark U+FEFF itself, in the byte order that the units after it use.
        std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
        for (char16_t unit : units) {
            // Splitting by value makes the bytes independent of the machine running the test.
            // U+010C is written as 0C 01 in the little-endian text and as 01 0C in the other.
            const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
            bytes += little ? std::string{low, high} : std::string{high, low};
        }
        const auto table = read(bytes);
        ASSERT_TRUE(table);
        EXPECT_EQ(ColumnNames(table.GetRaw()), ColumnNames(expected.GetRaw()));
        EXPECT_EQ(RenderedRows(table.GetRaw()), RenderedRows(expected.GetRaw()));
        // Guards the two comparisons above, which would also agree on two tables without rows.
        EXPECT_EQ(RenderedRows(table.GetRaw()).size(), 2u);
        Core::Ptr<Data::Interfaces::ITable> odd;
        Core::Ptr<Core::IErrorCode> error;
        // Dropping the last byte leaves half a unit at the end. The whole read must fail instead
        // of ignoring that byte.
        EXPECT_FALSE(Data_ParseCsv(bytes.data(), bytes.size() - 1, odd.GetAddressOf(), error.GetAddressOf()));
        EXPECT_EQ(Text(error), "The CSV text in UTF-16 has an odd number of bytes");
    }
}

TEST(CsvReader, WhitespaceOnlyTextGivesNoRows) {
    // Blank lines are no error: the read succeeds and gives a table, only without rows.
    ParseResult parsed = ParseCsv(" \n\t ");
    ASSERT_EQ(parsed.Error, "");
    EXPECT_EQ(parsed.Table->GetRowCount(), 0);
}

// Files that Python's csv module writes, with each of its line ends, read back to the
// values it was given: doubles as Python prints them (signed exponents included),
// integers, codes with leading zeros, and texts with quotes, separators and line breaks.
TEST(CsvReader, ReadsWhatPythonsCsvModuleWrites) {
    // The seed is fixed and the sequence of this generator is set by the C++ standard, so a
    // failing row appears again in the next run.
    std::mt19937_64 random(1601);
    std::string input = "[";
    Rows expected;
    for (int r = 0; r < 300; ++r) {
        double value = 0;
        // Random bit patterns cover the exponents of a double far better than random values in a
        // range would. Patterns for infinity and NaN are drawn again.
        do {
            const std::uint64_t bits = random();
            std::memcpy(&value, &bits, sizeof value);
        } while (!std::isfinite(value));
        // The shortest text that reads back to the same double has at most 24 characters, as in
        // -1.7976931348623157e+308, so 32 are enough.
        char buffer[32];
        const std::string number(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
        const auto integer = static_cast<std::int64_t>(random());
        std::string code(1, '0'); // a code keeps its leading zero
        // The digits follow the zero set above, so a draw of 42 gives "042". Read as a number it
        // would lose the zero, so it has to come back as text.
        code += std::to_string(random() % 1000000);
        // A letter in front and a z at the end keep the text from looking like a number, and keep
        // blanks and line breaks away from its edges. Up to seven characters between them come
        // from a set of nine with quote, separators and both line break characters.
        std::string text(1, static_cast<char>('a' + random() % 26));
        for (int n = static_cast<int>(random() % 8); n > 0; --n)
            text += "ab ,;\"\n\rz"[random() % 9];
        text += 'z';
        // The text goes to Python as character codes, which need no escaping here.
        std::string codes;
        for (unsigned char c : text)
            codes += std::to_string(c) + " ";
        // Numbers travel as JSON strings, so the script converts the very digits that the expected
        // rows hold.
        input += std::string(r == 0 ? "" : ",") + "[\"" + number + "\", \"" + std::to_string(integer) + "\", \"" +
                 code + "\", \"" + codes + "\"]";
        expected.push_back({"d:" + number, "i:" + std::to_string(integer), "s:" + code, "s:" + text});
    }
    input += "]";
    // Writes the rows once for each line end. The empty newline argument stops StringIO from
    // translating line ends, and printing every file as a JSON string keeps its line breaks
    // escaped, so one line of output is one file.
    const std::string script = R"(
import csv, io, json, sys
rows = json.load(open(sys.argv[1]))
for ending in ("\r\n", "\n", "\r"):
    out = io.StringIO(newline="")
    # With LF or CR alone Python leaves the other in a text unquoted: it quotes every text there.
    writer = csv.writer(out, lineterminator=ending,
                        quoting=csv.QUOTE_MINIMAL if ending == "\r\n" else csv.QUOTE_NONNUMERIC)
    writer.writerow(["number", "integer", "code", "text"])
    for number, integer, code, codes in rows:
        writer.writerow([float(number), int(integer), code, "".join(chr(int(c)) for c in codes.split())])
    print(json.dumps(out.getvalue()))
)";
    std::istringstream answers(FoundationTests::PythonAnswers(script, input));
    std::string line;
    int files = 0;
    while (std::getline(answers, line)) {
        rapidjson::Document csv;
        csv.Parse(line.c_str(), line.size());
        ASSERT_TRUE(csv.IsString()) << line;
        // The counter advances inside the trace, so a failure names the file by number: 1 for CR
        // LF, 2 for LF and 3 for CR.
        SCOPED_TRACE(++files);
        ParseResult parsed = ParseCsv(std::string(csv.GetString(), csv.GetStringLength()));
        ASSERT_EQ(parsed.Error, "");
        EXPECT_EQ(ColumnNames(parsed.Table.GetRaw()), (std::vector<std::string>{"number", "integer", "code", "text"}));
        const Rows rows = RenderedRows(parsed.Table.GetRaw());
        ASSERT_EQ(rows.size(), expected.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i], expected[i]) << "row " << i;
    }
    // A script that printed nothing would skip the loop and its checks; this count catches that.
    EXPECT_EQ(files, 3);
}

// Rows read from CSV keep their cells packed until they are used as values; the
// writers read them packed. Every kind of cell must come back as it was read.
namespace {

// Three rows that put cells on both sides of each boundary: texts of 15 and 16 bytes, a time with
// and without a fraction, empty cells, and integers at the edge of 64 bits, at -2^127 and beyond
// 128 bits. The text with a null character is built with its length, or it would end after the n.
std::string MixedCsv() {
    return "id,n,x,short,long,when,doc,wide\n"
           "1,-5,-0.0,fifteen bytes!!,sixteen bytes!!!,2024-03-05T10:20:30,\"{\"\"a\"\": [1, 2]}\","
           "18446744073709551615\n"
           "2,,1e-300,,a much longer text that needs an object,2024-03-05T10:20:30.125,\"[]\"," +
           Nines(40) + "\n" + "3,9223372036854775807,2.5,\"a, b\",\"quoted, and long enough to need an object\"," +
           "1601-01-01T00:00:00," + std::string("n\0l", 3) + ",-170141183460469231731687303715884105728\n";
}

std::string ToJson(Data::Interfaces::ITable* table) {
    Data::Interfaces::IJsonDocument* raw = nullptr;
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_TRUE(Data_TableToJson(table, &raw, error.GetAddressOf())) << TableTest::Text(error);
    auto document = Core::Ptr<Data::Interfaces::IJsonDocument>::Adopt(raw);
    // Without a document the result is an empty string; the expectation above has already reported
    // the failure.
    return document ? TextOf(document->GetText()) : std::string();
}

} // namespace

TEST(CsvReader, PackedRowsGiveTheValuesTheyWereReadAs) {
    ParseResult packed = ParseCsv(MixedCsv());
    // Two separate reads of one text, because using a cell changes how its row is held. One table
    // is written untouched, the other after its cells were used.
    ParseResult used = ParseCsv(MixedCsv());
    ASSERT_EQ(packed.Error, "");
    for (std::int64_t r = 0; r < used.Table->GetRowCount(); ++r)
        ASSERT_NE(used.Table->GetRow(r, nullptr)->GetCell(7), nullptr);
    // Written twice from packed rows (they stay packed), once from rows used as values.
    const std::string csv = ToCsv(packed.Table.GetRaw());
    const std::string json = ToJson(packed.Table.GetRaw());
    EXPECT_EQ(ToCsv(packed.Table.GetRaw()), csv);
    EXPECT_EQ(csv, ToCsv(used.Table.GetRaw()));
    EXPECT_EQ(json, ToJson(used.Table.GetRaw()));
    EXPECT_EQ(ParseCsv(csv).Error, "");
    // The written text must also read back to the same cells, so the writers lose nothing that the
    // reader can tell apart.
    EXPECT_EQ(RenderedRows(ParseCsv(csv).Table.GetRaw()), RenderedRows(used.Table.GetRaw()));
    // Some cells are not rendered as they were written: -0.0 keeps its sign as -0, the JSON text
    // loses its blanks, and the time is shown without its fraction. -2^127 has the high half
    // -9223372036854775808 and the low half 0.
    const Rows expected{
        {"i:1", "i:-5", "d:-0", "s:fifteen bytes!!", "s:sixteen bytes!!!", "t:2024-03-05 10:20:30", "j:{\"a\":[1,2]}",
         "u:18446744073709551615"},
        {"i:2", "null", "d:1e-300", "null", "s:a much longer text that needs an object", "t:2024-03-05 10:20:30",
         "j:[]", "s:" + Nines(40)},
        {"i:3", "i:9223372036854775807", "d:2.5", "s:a, b", "s:quoted, and long enough to need an object",
         "t:1601-01-01 00:00:00", "s:" + std::string("n\0l", 3), "i128:-9223372036854775808/0"},
    };
    // The packed table is rendered only after it has been written, so rendering cannot have
    // changed the rows for those checks.
    EXPECT_EQ(RenderedRows(packed.Table.GetRaw()), expected);
    // Sub-second ticks survive.
    EXPECT_NE(csv.find(",2024-03-05T10:20:30.125000000Z,"), std::string::npos) << csv;
}

// Once used, a cell is the row's own: one object per cell, a stable cell address,
// and what is written through it is what the row and the writers give.
TEST(CsvReader, CellsOfReadRowsAreTheRowsOwn) {
    ParseResult parsed = ParseCsv("when,long,n\n2024-03-05T10:20:30,a text long enough for an object,\n");
    ASSERT_EQ(parsed.Error, "");
    Data::Interfaces::IRow* row = parsed.Table->GetRow(0, nullptr);
    EXPECT_EQ(row->GetCount(), 3);
    // The third field is empty, yet its cell has an address through which a value can be stored
    // later.
    Data::Structures::_VARIANT* cell = row->GetCell(2);
    ASSERT_NE(cell, nullptr);
    const Data::Variant first = Cell(row, 0);
    // Two reads must give the same date object, not two equal ones. Otherwise the change made
    // through the first read would be lost to the row.
    EXPECT_EQ(first.GetDateTime(), Cell(row, 0).GetDateTime());
    EXPECT_EQ(Cell(row, 1).GetStringInterface(), Cell(row, 1).GetStringInterface());
    first.GetDateTime()->AddDays(1);
    // Stores 7 straight into the row's empty cell. The address must still be the same afterwards,
    // which callers that hold on to it depend on.
    Data::Variant(std::int64_t{7}).CopyTo(cell);
    EXPECT_EQ(row->GetCell(2), cell);
    // Both changes reach the writer: 5 March has become 6 March, and the empty last field holds 7.
    EXPECT_EQ(ToCsv(parsed.Table.GetRaw()),
              "when,long,n\n2024-03-06T10:20:30.000000000Z,a text long enough for an object,7");
}

// Sorting, indexes and column changes work on packed rows.
TEST(CsvReader, TableOperationsOnReadRows) {
    ParseResult parsed = ParseCsv("k,t,d\n1,a text long enough for an object,2024-01-02T00:00:00\n"
                                  "2,short,2023-01-02T00:00:00\n3,the last long text of the three,\n");
    ASSERT_EQ(parsed.Error, "");
    Data::Interfaces::ITable* table = parsed.Table.GetRaw();
    // With true the order is descending: "the last", then "short", then "a text". Whole rows move,
    // so the keys come out as 3, 2, 1.
    ASSERT_TRUE(table->Sort("t", true, nullptr));
    EXPECT_EQ(ToCsv(table), "k,t,d\n3,the last long text of the three,\n2,short,2023-01-02T00:00:00.000000000Z\n"
                            "1,a text long enough for an object,2024-01-02T00:00:00.000000000Z");
    ParseResult again = ParseCsv("k,t,d\n1,a text long enough for an object,2024-01-02T00:00:00\n"
                                 "2,short,2023-01-02T00:00:00\n");
    Data::Interfaces::IColumn* t = again.Table->GetColumn("t", nullptr);
    ASSERT_TRUE(again.Table->CreateIndex(t, nullptr));
    // The key is spelled in other case than the cell, so finding row 0 shows that the index
    // ignores case. It has to exist before the row is looked up.
    const Data::Variant key = Data::Variant::FromString("A TEXT long enough for an object");
    Data::Interfaces::IRow* found = again.Table->FindRow(t, &key, nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetIndex(), 0);
    ParseResult columns = ParseCsv("k,t,d\n1,a text long enough for an object,2024-01-02T00:00:00\n");
    ASSERT_TRUE(columns.Table->RemoveColumn("t", nullptr));
    // The columns go from k,t,d to k,d and then to m,k,d. The new column is empty in the existing
    // row, which the leading comma below shows.
    ASSERT_NE(columns.Table->InsertColumn("m", 0), nullptr);
    EXPECT_EQ(ToCsv(columns.Table.GetRaw()), "m,k,d\n,1,2024-01-02T00:00:00.000000000Z");
}

// Python's csv module (strict) judges the line layout: where it reads every line at
// the header's width, the table has its header and its rows; where it does not, a
// strict read fails, naming a line, instead of losing or merging lines.
TEST(CsvReader, PythonsCsvModuleJudgesLineLayout) {
    // Wide lines, quotes inside and after a field, and quoted breaks and separators. No line is
    // narrower than its header: the reader accepts such a line, as tested above, while the script
    // would judge it bad.
    const std::vector<std::string> inputs = {
        "a,b\n1,2\n3,4\n5,6,7\n7,8\n",
        "a,b\n1,2\n3,4\n5,6\n7,8\n",
        "a,b\nx\"y,2\n\"ab\"c,3\n",
        "a,b\n\"x\"\"y\",2\n\"ab c\",3\n",
        "a,b\n1,\"x\n2,\"y",
        "a,b\n\"x\ny\",2\n3,4\n",
        "a,b,c\n1,2,3\n4,5,6,7\n",
        "a,b\n1,2,3\n",
        "x,y\n\"p, q\",1\n\"r\"\"s\",2\n",
    };
    std::string input = "[";
    for (const std::string& text : inputs) {
        std::string codes;
        for (unsigned char c : text)
            codes += std::to_string(c) + " ";
        // A length of 1 means that only the opening bracket is there, so the first text gets no
        // comma before it.
        input += std::string(input.size() == 1 ? "" : ",") + "\"" + codes + "\"";
    }
    input += "]";
    // Prints one line per text, in the order given: the rows when all of them are as wide as the
    // first, otherwise null. Strict mode makes text after a closing quote an error.
    const std::string script = R"(
import csv, io, json, sys
for codes in json.load(open(sys.argv[1])):
    text = "".join(chr(int(c)) for c in codes.split())
    try:
        rows = list(csv.reader(io.StringIO(text, newline=""), strict=True))
        good = all(len(row) == len(rows[0]) for row in rows)
    except csv.Error:
        good = False
    print(json.dumps(rows if good else None))
)";
    std::istringstream answers(FoundationTests::PythonAnswers(script, input));
    std::string line;
    std::size_t index = 0;
    while (std::getline(answers, line)) {
        // Comes before any use of the index, so a surplus line of output fails here instead of
        // reading past the inputs.
        ASSERT_LT(index, inputs.size());
        SCOPED_TRACE(inputs[index]);
        rapidjson::Document judged;
        judged.Parse(line.c_str(), line.size());
        // Advances the index, so the trace above has to be set before this line. From here on it
        // counts the answers handled.
        ParseResult parsed = ParseCsv(inputs[index++]);
        if (judged.IsNull()) {
            // Only the naming of a line is required, as the two readers need not agree on which
            // line is at fault.
            EXPECT_NE(parsed.Error.find(" line "), std::string::npos) << parsed.Error;
            continue;
        }
        ASSERT_EQ(parsed.Error, "");
        std::vector<std::string> header;
        for (const auto& cell : judged[0].GetArray())
            header.emplace_back(cell.GetString(), cell.GetStringLength());
        EXPECT_EQ(ColumnNames(parsed.Table.GetRaw()), header);
        const Rows rows = RenderedRows(parsed.Table.GetRaw());
        // The script counts the header as a row, the table does not.
        ASSERT_EQ(rows.size(), judged.Size() - 1);
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t c = 0; c < header.size(); ++c) {
                // Skips the header row. The casts give rapidjson its own index type, which selects
                // access by position.
                const auto& cell = judged[static_cast<rapidjson::SizeType>(r + 1)][static_cast<rapidjson::SizeType>(c)];
                const std::string text(cell.GetString(), cell.GetStringLength());
                // Python gives plain texts, so the type tag is cut off at the first colon: "i:3"
                // is compared as "3". A text with colons of its own keeps them.
                EXPECT_EQ(rows[r][c].substr(rows[r][c].find(':') + 1), text) << "row " << r << " cell " << c;
            }
    }
    // An output that ends early would leave inputs untested; the index shows that each had its
    // answer.
    EXPECT_EQ(index, inputs.size());
}

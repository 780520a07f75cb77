// CSV reading: separator, header and title detection, typed cells, quoting, and the
// three ways of handling bad lines and cells.

#include "CsvTestSupport.h"

#include <Data/Interfaces/IObjectList.h>

#include <string>
#include <vector>

using namespace ConversionTest;
using TableTest::Text;
using Rows = std::vector<std::vector<std::string>>;

namespace {

struct CsvCase {
    const char* Name;
    std::string Input;
    std::vector<std::string> Columns;
    Rows Cells;
    const char* Separator = nullptr; // detected when null
};

std::string Nines(int count) { return std::string(static_cast<std::size_t>(count), '9'); }

const std::vector<CsvCase>& Cases() {
    static const std::vector<CsvCase> cases = {
        {"HeaderAndIntegers", "a,b\n1,2\n3,4", {"a", "b"}, {{"i:1", "i:2"}, {"i:3", "i:4"}}},
        {"NoHeaderWhenLinesLookAlike", "1,2\n3,4", {"Column 1", "Column 2"}, {{"i:1", "i:2"}, {"i:3", "i:4"}}},
        {"HeaderOnly", "a,b", {"a", "b"}, {}},
        {"SingleNumberLineNamesColumns", "1,2", {"1", "2"}, {}},
        {"TitleLine", "Report\na,b,c\n1,2,3", {"a", "b", "c"}, {{"i:1", "i:2", "i:3"}}},
        {"Semicolon", "x;y\n1;2", {"x", "y"}, {{"i:1", "i:2"}}},
        {"VerticalBar", "a|b\n1|2", {"a", "b"}, {{"i:1", "i:2"}}},
        {"NoSeparatorOneColumn", "alpha\nbeta", {"alpha"}, {{"s:beta"}}},
        {"ByteOrderMarkBlankLinesAndCrLf", "\xEF\xBB\xBF a,b \r\n\r\n1,2  \r\n\n3,4\r\n",
         {"a", "b"}, {{"i:1", "i:2"}, {"i:3", "i:4"}}},
        {"EmptyFieldsAreNull", "a,b\n1,\n,2", {"a", "b"}, {{"i:1", "null"}, {"null", "i:2"}}},
        {"FewerFieldsGiveNull", "a,b,c\n1", {"a", "b", "c"}, {{"i:1", "null", "null"}}},
        {"QuotedSeparator", "a,b\n\"x,y\",z", {"a", "b"}, {{"s:x,y", "s:z"}}},
        {"EmptyQuotedTextAndQuotedNumber", "a,b\n\"\",\n\"42\",x", {"a", "b"}, {{"s:", "null"}, {"s:42", "s:x"}}},
        {"QuotedLineFeed", "a,b\n\"line1\nline2\",2", {"a", "b"}, {{"s:line1\nline2", "i:2"}}},
        {"QuotesAroundText", "a\n\"\"\"q\"\" and \"\"r\"\"\"", {"a"}, {{"s:\"q\" and \"r\""}}},
        {"TrailingBackslashInQuotes", "a,b\n\"c:\\dir\\,x\\\",1", {"a", "b"}, {{"s:c:\\dir\\,x\\", "i:1"}}},
        {"StrayQuoteProtectsNothing", "a,b\n5\",x", {"a", "b"}, {{"s:5", "s:x"}}},
        // A quote that is never closed protects nothing; two such quotes enclose what
        // lies between them, line breaks included, and nothing is dropped.
        {"UnclosedQuote", "a,b\n\"x,1\n2,3", {"a", "b"}, {{"s:x", "i:1"}, {"i:2", "i:3"}}},
        {"TwoUnclosedQuotes", "a,b\n1,\"x\n2,\"y", {"a", "b"}, {{"i:1", "s:x\n2,\"y"}}},
        {"Doubles", "v\n1.5\n-.5\n1e-7\n2.5e3\n5.", {"v"}, {{"d:1.5"}, {"d:-0.5"}, {"d:1e-07"}, {"d:2500"}, {"d:5"}}},
        {"TextsThatAreNoNumbers", "v\n1e+5\n+5\n1.2.3\ntrue", {"v"}, {{"s:1e+5"}, {"s:+5"}, {"s:1.2.3"}, {"s:true"}}},
        {"DateTimes", "d,e\n2024-03-15,2024-03-15T10:20:30", {"d", "e"},
         {{"t:2024-03-15 12:00:00", "t:2024-03-15 10:20:30"}}},
        {"JsonCell", "a;b\n{\"k\":1};x", {"a", "b"}, {{"j:{\"k\":1}", "s:x"}}},
        {"QuotedJsonCell", "a,b\n\"{\"\"k\"\":1,\"\"m\"\":[2]}\",x", {"a", "b"}, {{"j:{\"k\":1,\"m\":[2]}", "s:x"}}},
        {"NoJsonStaysText", "a\n{not json}", {"a"}, {{"s:{not json}"}}},
        {"UnsignedBeyondInt64", "a\n18446744073709551615", {"a"}, {{"u:18446744073709551615"}}},
        {"RepeatedHeaderNames", "a,a,a_2\n1,2,3", {"a", "a_2", "a_2_2"}, {{"i:1", "i:2", "i:3"}}},
        {"QuotedHeaderNames", "\"x,1\",\"2\",\" c \"\n1,2,3", {"x,1", "2", " c "}, {{"i:1", "i:2", "i:3"}}},
        {"WiderDataLineNamesColumns", "a,b\n1,2,3", {"1", "2", "3"}, {{"i:1", "i:2", "i:3"}}},
        {"TabKeepsLeadingEmptyField", "x\ty\n\t2", {"x", "y"}, {{"null", "i:2"}}},
        {"TwoCharacterSeparator", "a::b\n1::2:3", {"a", "b"}, {{"i:1", "s:2:3"}}, "::"},
        {"GivenSeparatorSpace", "a b\n 2\n1 ", {"a", "b"}, {{"null", "i:2"}, {"i:1", "null"}}, " "},
    };
    return cases;
}

} // namespace

TEST(CsvReader, Cases) {
    for (const CsvCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        ParseResult parsed = ParseCsv(c.Input, c.Separator);
        ASSERT_EQ(parsed.Error, "");
        EXPECT_EQ(ColumnNames(parsed.Table.GetRaw()), c.Columns);
        EXPECT_EQ(RenderedRows(parsed.Table.GetRaw()), c.Cells);
    }
}

TEST(CsvReader, TableNameFromTitleLine) {
    EXPECT_STREQ(ParseCsv("Report\na,b,c\n1,2,3").Table->GetName(), "Report");
    EXPECT_STREQ(ParseCsv("a,b\n1,2").Table->GetName(), "unnamed");
}

TEST(CsvReader, EmptyHeaderFieldGetsItsOwnName) {
    ParseResult parsed = ParseCsv("a,,\n1,2,3");
    std::vector<std::string> names = ColumnNames(parsed.Table.GetRaw());
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[1].rfind("Unnamed_", 0), 0u);
    EXPECT_EQ(names[1].size(), 8u + 36u);
    EXPECT_NE(names[1], names[2]);
    EXPECT_EQ(RenderedRows(parsed.Table.GetRaw()), (Rows{{"i:1", "i:2", "i:3"}}));
}

TEST(CsvReader, StrictModeFailsOnTheFirstProblem) {
    std::string wide = "a,b\n";
    for (int i = 0; i < 99; ++i)
        wide += "1,2\n";
    wide += "1,2,3\n";
    EXPECT_EQ(ParseCsv(wide).Error, "Csv file does not have consistent usage of column separator between lines!, "
                                    "Columns 2 vs Values 3 at line 100");

    const std::string error = ParseCsv("a\n" + Nines(20)).Error;
    EXPECT_EQ(error.rfind("Could not parse cell in line 1, cell 0. Error message: ", 0), 0u) << error;
    EXPECT_NE(error.find("out of range"), std::string::npos) << error;
}

namespace {

struct WithErrors {
    Core::Ptr<Data::Interfaces::ITable> Table;
    std::vector<std::string> Errors;
};

WithErrors ParseWithErrors(const std::string& text, bool keep) {
    Data::Interfaces::ITable* table = nullptr;
    Data::Interfaces::IObjectList* errors = nullptr;
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_TRUE(Data_ParseCsvWithErrors(text.data(), text.size(), keep, &table, &errors, error.GetAddressOf()))
        << Text(error);
    WithErrors result;
    result.Table = Core::Ptr<Data::Interfaces::ITable>::Adopt(table);
    auto list = Core::Ptr<Data::Interfaces::IObjectList>::Adopt(errors);
    for (std::size_t i = 0; i < list->GetCount(); ++i) {
        auto* item = dynamic_cast<Core::IErrorCode*>(list->GetAt(i));
        EXPECT_NE(item, nullptr);
        EXPECT_EQ(item->GetCode(), 0);
        result.Errors.emplace_back(item->GetMessage(), item->GetLength());
    }
    return result;
}

} // namespace

TEST(CsvReader, KeepAndSkipModesListProblems) {
    // The width is decided by the first 100 lines: a wider line behind them is a problem.
    std::string text = "a,b\n";
    for (int i = 0; i < 99; ++i)
        text += "1,2\n";
    text += "3,4,5\n" + Nines(20) + ",6\n7,8";
    const std::string widthError = "Csv file does not have consistent usage of column separator between lines!, "
                                   "Columns 2 vs Values 3 at line 100";

    WithErrors kept = ParseWithErrors(text, true);
    ASSERT_EQ(kept.Errors.size(), 2u);
    EXPECT_EQ(kept.Errors[0], widthError);
    EXPECT_EQ(kept.Errors[1].rfind("Could not parse cell in line 101, cell 0. Error message: ", 0), 0u);
    Rows rows = RenderedRows(kept.Table.GetRaw());
    ASSERT_EQ(rows.size(), 102u);
    EXPECT_EQ(rows[99], (std::vector<std::string>{"i:3", "i:4"}));
    EXPECT_EQ(rows[100][0].rfind("e:", 0), 0u);
    EXPECT_EQ(rows[100][1], "i:6");
    EXPECT_EQ(rows[101], (std::vector<std::string>{"i:7", "i:8"}));

    WithErrors skipped = ParseWithErrors(text, false);
    EXPECT_EQ(skipped.Errors, kept.Errors);
    rows = RenderedRows(skipped.Table.GetRaw());
    ASSERT_EQ(rows.size(), 100u);
    EXPECT_EQ(rows[99], (std::vector<std::string>{"i:7", "i:8"}));

    WithErrors clean = ParseWithErrors("a\n1", false);
    EXPECT_TRUE(clean.Errors.empty());
}

TEST(CsvReader, ExportChecksArgumentsFirst) {
    const char data[] = "a,b";
    Data::Interfaces::ITable* table = nullptr;
    auto errorOf = [](auto&& call) {
        Core::Ptr<Core::IErrorCode> error;
        EXPECT_FALSE(call(error.GetAddressOf()));
        EXPECT_EQ(error->GetCode(), 2);
        return Text(error);
    };
    const std::string sizeText =
        "Size cannot be 0. We don't call strlen internally because data might not contain null terminator!";
    EXPECT_EQ(errorOf([&](Core::IErrorCode** e) { return Data_ParseCsv(nullptr, 0, &table, e); }),
              "Pointer of char must not be null!");
    EXPECT_EQ(errorOf([&](Core::IErrorCode** e) { return Data_ParseCsv(data, 3, nullptr, e); }),
              "Pointer to a pointer of struct Data::Interfaces::ITable must not be null! Address of return must be "
              "specified!");
    EXPECT_EQ(errorOf([&](Core::IErrorCode** e) { return Data_ParseCsv(data, 0, &table, e); }), sizeText);
    EXPECT_EQ(errorOf([&](Core::IErrorCode** e) { return Data_ParseCsvWithSeparator(data, 3, nullptr, &table, e); }),
              "Pointer of char must not be null!");

    auto held = TableTest::NewTable();
    Data::Interfaces::ITable* occupied = held.GetRaw();
    EXPECT_EQ(errorOf([&](Core::IErrorCode** e) { return Data_ParseCsv(data, 3, &occupied, e); }),
              "Pointer of struct Data::Interfaces::ITable must be null in order to avoid memory leaks!");
    EXPECT_EQ(occupied, held.GetRaw());

    Data::Interfaces::IObjectList* errors = nullptr;
    EXPECT_EQ(errorOf([&](Core::IErrorCode** e) { return Data_ParseCsvWithErrors(data, 3, true, &table, nullptr, e); }),
              "Pointer to a pointer of struct Data::Interfaces::IObjectList must not be null! Address of return must "
              "be specified!");
    EXPECT_EQ(errorOf([&](Core::IErrorCode** e) { return Data_ParseCsvWithErrors(data, 0, true, &table, &errors, e); }),
              sizeText);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(errors, nullptr);
}

TEST(CsvReader, WhitespaceOnlyTextGivesNoRows) {
    ParseResult parsed = ParseCsv(" \n\t ");
    ASSERT_EQ(parsed.Error, "");
    EXPECT_EQ(parsed.Table->GetRowCount(), 0);
}

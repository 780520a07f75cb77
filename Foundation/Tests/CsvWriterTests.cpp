// CSV writing: quoting, number forms, and what the reader here and Python's csv
// module read back from the text.

#include "CsvTestSupport.h"

#include <rapidjson/document.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

using namespace ConversionTest;
using Data::Variant;
using TableTest::MakeTable;
using Rows = std::vector<std::vector<std::string>>;

namespace {

Variant S(const std::string& text) { return Variant::FromString(text); }

} // namespace

// The cases of tables to text are in Testing/Data/Csv/writer.jsonl.

TEST(CsvWriter, ExportChecks) {
    auto table = MakeTable({"a"});
    Data::Interfaces::IString* text = nullptr;
    Core::Ptr<Core::IErrorCode> error;
    // Each required pointer is passed as null in turn while the others stay valid, so the message
    // shows which argument was refused. The error is reset between calls so that no check can read
    // the message of the call before.
    EXPECT_FALSE(Data_ConvertTableToCsv(nullptr, ",", false, &text, error.GetAddressOf()));
    EXPECT_EQ(TableTest::Text(error), "Pointer of struct Data::Interfaces::ITable must not be null!");
    error.Reset();
    EXPECT_FALSE(Data_ConvertTableToCsv(table.GetRaw(), nullptr, false, &text, error.GetAddressOf()));
    EXPECT_EQ(TableTest::Text(error), "Pointer of char must not be null!");
    error.Reset();
    EXPECT_FALSE(Data_ConvertTableToCsv(table.GetRaw(), ",", false, nullptr, error.GetAddressOf()));
    EXPECT_EQ(TableTest::Text(error), "Pointer to a pointer of struct Data::Interfaces::IString must not be null! "
                                      "Address of return must be specified!");
    EXPECT_EQ(text, nullptr);
}

namespace {

// Cells that only quoting and exact numbers bring back unchanged, under names of any
// content. The first name is plain, so the separator is found again by detection.
struct RoundTrip {
    // Between them the names hold all four separators the round trip uses, plus quotes, a line
    // break, outer blanks and a name made of digits.
    std::vector<std::string> Columns{"id", "x,y", "say \"q\"", "two\nlines", " pad ", "42", "a;b|c\td"};
    std::vector<std::vector<Variant>> Values;
    Rows Expected;     // cells as this reader gives them back
    Rows ExpectedText; // fields as any CSV reader gives them back

    RoundTrip() {
        // The text 42 has to come back as s:42, not i:42, so it must be written in a way that
        // tells it from a number.
        Add({Variant(std::int64_t{1}), S("a,b"), S("\"quoted\""), S("l1\r\nl2\n"), S("  both  "), S("42"), S("c:\\dir\\")},
            {"i:1", "s:a,b", "s:\"quoted\"", "s:l1\r\nl2\n", "s:  both  ", "s:42", "s:c:\\dir\\"},
            {"1", "a,b", "\"quoted\"", "l1\r\nl2\n", "  both  ", "42", "c:\\dir\\"});
        // Numbers must survive bit for bit, down to the smallest denormal and the sign of zero.
        // Exponents differ between the two lists because Render prints 1e+300 where the writer
        // puts 1e300.
        Add({Variant(std::numeric_limits<std::int64_t>::min()), Variant(0.1), Variant(1.0 / 3.0), Variant(1e300),
             Variant(-0.0), Variant(5e-324), Variant(DBL_MAX)},
            {"i:-9223372036854775808", "d:0.1", "d:0.3333333333333333", "d:1e+300", "d:-0", "d:5e-324",
             "d:1.7976931348623157e+308"},
            {"-9223372036854775808", "0.1", "0.3333333333333333", "1e300", "-0.0", "5e-324", "1.7976931348623157e308"});
        // The null cell and the empty text are both empty fields to a plain CSV reader, yet this
        // reader must tell them apart as null and s:.
        Add({Variant(std::numeric_limits<std::uint64_t>::max()), Variant(), S(""), S("2024-03-15"), S("\xC3\xA9t\xC3\xA9"),
             S("-"), S("x\"")},
            {"u:18446744073709551615", "null", "s:", "s:2024-03-15", "s:\xC3\xA9t\xC3\xA9", "s:-", "s:x\""},
            {"18446744073709551615", "", "", "2024-03-15", "\xC3\xA9t\xC3\xA9", "-", "x\""});
    }

    // Appends to the three lists together, so that one index means the same row in each of them.
    void Add(std::vector<Variant> row, std::vector<std::string> expected, std::vector<std::string> text) {
        Values.push_back(std::move(row));
        Expected.push_back(std::move(expected));
        ExpectedText.push_back(std::move(text));
    }
};

} // namespace

TEST(CsvWriter, ReaderReadsBackTheSameCells) {
    RoundTrip data;
    auto table = MakeTable(data.Columns, data.Values);
    for (const char* separator : {",", ";", "\t", "|"}) {
        SCOPED_TRACE(separator);
        const std::string csv = ToCsv(table.GetRaw(), separator);
        for (bool detect : {false, true}) {
            // The same text is read with the separator given and with it detected; both must yield
            // identical cells.
            ParseResult parsed = ParseCsv(csv, detect ? nullptr : separator);
            ASSERT_EQ(parsed.Error, "");
            EXPECT_EQ(ColumnNames(parsed.Table.GetRaw()), data.Columns);
            EXPECT_EQ(RenderedRows(parsed.Table.GetRaw()), data.Expected);
        }
        // Quoting every text changes nothing for the reader.
        EXPECT_EQ(RenderedRows(ParseCsv(ToCsv(table.GetRaw(), separator, true), separator).Table.GetRaw()),
                  data.Expected);
    }
}

TEST(CsvWriter, PythonCsvModuleReadsTheSameFields) {
    RoundTrip data;
    auto table = MakeTable(data.Columns, data.Values);
    const std::string csv = ToCsv(table.GetRaw(), ",");

    // The process id in the name keeps test processes that run at the same time from overwriting
    // each other's file.
    const auto path = std::filesystem::temp_directory_path() / ("zr-csv-" + std::to_string(::getpid()) + ".csv");
    {
        // Binary mode keeps line ends such as the \r\n inside a cell as they are. The enclosing
        // block closes and flushes the file before Python opens it.
        std::ofstream file(path, std::ios::binary);
        file << csv;
    }
    // Python opens the file with newline='' so that it does not translate line ends inside quoted
    // fields either. The rows come back as JSON, which keeps field borders and special characters
    // unambiguous.
    const std::string command = "/usr/bin/python3 -c \"import csv,json,sys; "
                                "print(json.dumps(list(csv.reader(open(sys.argv[1], encoding='utf-8', "
                                "newline='')))))\" '" +
                                path.string() + "'";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        // The count from fread decides how much is appended, since the buffer has no terminator;
        // zero ends the loop.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, n);
        EXPECT_EQ(::pclose(pipe), 0);
    }
    // Removed ahead of the ASSERT lines below, which leave the test at once when they fail.
    std::filesystem::remove(path);

    rapidjson::Document parsed;
    parsed.Parse(output.c_str());
    ASSERT_TRUE(parsed.IsArray()) << output;
    Rows fields;
    for (const auto& row : parsed.GetArray()) {
        std::vector<std::string> cells;
        for (const auto& cell : row.GetArray())
            cells.emplace_back(cell.GetString(), cell.GetStringLength());
        fields.push_back(std::move(cells));
    }
    // One row more than the data, for the header: three rows of values give four. This must hold
    // before fields[0] and begin() + 1 are used.
    ASSERT_EQ(fields.size(), data.Values.size() + 1);
    EXPECT_EQ(fields[0], data.Columns);
    EXPECT_EQ(Rows(fields.begin() + 1, fields.end()), data.ExpectedText);
}

/*
 * Tests CSV reading and writing against Python's reader and writer as an independent judge, and
 * checks the logging and the error messages of the exported functions. Cells travel as a Rows
 * value: TextTable makes a table of it, TableToCsv writes that through the export, PythonRows
 * reads the text back, and JsonRows gives the dump to compare with. The Python scripts lie in the
 * folder named by ZR_CSV_TEST_DATA.
 */
#include <ZR/Data/Csv/Csv.h>
#include <ZR/Data/Exports.h>

#include <ZrTesting/Errors.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IRow.h>
#include <Data/Interfaces/IVariantList.h>
#include <Data/Variant.h>

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// A table of text columns holding the rows (the first row names the columns).
Core::Ptr<Data::Interfaces::ITable> TextTable(const Rows& rows) {
    Core::Ptr<Data::Interfaces::ITable> table;
    Core::CallChecked([&](Core::IErrorCode** e) { return Data_CreateTable(table.GetAddressOf(), e); });
    // The rows must not be empty, since front() is read unchecked; a single row gives a table with
    // columns and no rows.
    for (const std::string& name : rows.front())
        table->AddColumn(name.c_str());
    for (std::size_t r = 1; r < rows.size(); ++r) {
        Core::Ptr<Data::Interfaces::IVariantList> values;
        Data_CreateVariantList(values.GetAddressOf());
        for (const std::string& cell : rows[r]) {
            const auto v = Data::Variant::FromString(cell);
            values->Add(&v);
        }
        table->AddRowWithValues(values.GetRaw());
    }
    return table;
}

std::string TableToCsv(Data::Interfaces::ITable* table, char separator, bool quoteAll) {
    Core::Ptr<Data::Interfaces::IString> text;
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_TRUE(ZRData_TableToCsv(table, separator, quoteAll, text.GetAddressOf(), error.GetAddressOf()))
        << (error ? error->GetMessage() : "");
    // On a failed export the expectation is recorded and the test goes on, so a missing text
    // becomes an empty string here.
    return text ? std::string(text->GetUtf8(), text->GetLength()) : std::string();
}

// Python's reading of the text, as its JSON dump.
std::string PythonRows(const std::string& csv, char separator) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "table.csv";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // Python opens the file. Binary mode keeps the line breaks inside cells as they are.
    std::ofstream(path, std::ios::binary) << csv;
    auto result =
        ZrTesting::RunCommand({"/usr/bin/python3", ZR_CSV_TEST_DATA "/read_csv.py", path, std::string(1, separator)});
    EXPECT_EQ(result.status, 0) << csv;
    return result.output;
}

// Must match the dump character by character, including the blank after each comma and the final
// line feed: the rows {a, b} and {c} become [["a", "b"], ["c"]]. Only quotes, backslashes, line
// feeds, carriage returns and tabs are escaped, so cells with other control characters would not
// give valid JSON.
std::string JsonRows(const Rows& rows) {
    std::string json = "[";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        json += r == 0 ? "[" : ", [";
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            if (c != 0)
                json += ", ";
            json += '"';
            for (char ch : rows[r][c]) {
                if (ch == '"' || ch == '\\')
                    json += '\\', json += ch;
                else if (ch == '\n')
                    json += "\\n";
                else if (ch == '\r')
                    json += "\\r";
                else if (ch == '\t')
                    json += "\\t";
                else
                    json += ch;
            }
            json += '"';
        }
        json += "]";
    }
    return json + "]\n";
}

} // namespace

TEST(Csv, WrittenTextReadsBackInPythonWithTheSameCells) {
    // Separators, quotes and line breaks inside cells and names (RFC 4180).
    const Rows rows = {{"name", "note;x", "say \"hi\""},
                       {"oak", "a;b", "he said \"no\""},
                       {"line\nbreak", "crlf\r\nend", ""},
                       {"plain", "comma,inside", "tab\tinside"}};
    // Each separator also occurs inside a cell or a name, except the bar, so the first three can
    // only pass if such cells are quoted, even with quoteAll off.
    for (char separator : {';', ',', '\t', '|'}) {
        SCOPED_TRACE(std::string(1, separator));
        auto table = TextTable(rows);
        for (bool quoteAll : {false, true}) {
            const std::string csv = TableToCsv(table.GetRaw(), separator, quoteAll);
            EXPECT_EQ(PythonRows(csv, separator), JsonRows(rows)) << csv;
        }
    }
}

TEST(Csv, PythonWrittenTextReadsBackWithTheSameCells) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "python.csv";
    const Rows rows = {{"name", "remark"}, {"oak", "a,b"}, {"beech", "say \"hi\""}, {"elm", "two\nlines"}};
    // An assertion rather than an expectation: without the file the rest of the test would have
    // nothing to read.
    ASSERT_EQ(
        ZrTesting::RunCommand({"/usr/bin/python3", ZR_CSV_TEST_DATA "/write_csv.py", path, JsonRows(rows)}).status, 0);
    std::ifstream in(path, std::ios::binary);
    const std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Data::Table table = ZR::Data::Csv::FromContent2(csv);
    // Three, not four: the first row supplies the column names. For the same reason the cells
    // below are compared with rows[r + 1].
    ASSERT_EQ(table.GetRowCount(), 3);
    EXPECT_EQ(table.GetInterface()->GetColumnCount(), 2);
    for (std::int64_t r = 0; r < 3; ++r)
        for (std::int32_t c = 0; c < 2; ++c)
            EXPECT_EQ(table.GetRow(r).GetValueAt(c).ToString(), rows[r + 1][c]) << r << "," << c;
}

TEST(Csv, UnreadableLineLogsOneErrorLineAndTheCallSucceeds) {
    ZrTesting::LogCapture scope;
    // The width is fixed by the first lines; a wider line behind them is a problem.
    std::string text = "a,b\n";
    for (int i = 0; i < 100; ++i)
        text += "1,2\n";
    text += "3,4,5";
    const Data::Table table = ZR::Data::Csv::FromContent2(text);
    // The wide last line adds no row, and the 100 lines before it are kept.
    EXPECT_EQ(table.GetRowCount(), 100);
    const std::vector<ZrTesting::LogLine> lines = scope.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Level, Platform::Logger::LevelError);
    EXPECT_EQ(lines[0].Function, "ZR::Data::Csv::FromContent2");
    EXPECT_EQ(lines[0].Message, "Csv file does not have consistent usage of column separator between lines!, "
                                "Columns 2 vs Values 3 at line 101");
}

TEST(Csv, ContentIsReadToTheGivenLengthOnly) {
    const char text[] = "a,b\n1,2\n3,4";
    // Seven bytes cover "a,b", the line feed and "1,2". Reading on to the terminator would give a
    // second row.
    const Data::Table table = ZR::Data::Csv::FromContent2(std::string_view(text, 7));
    EXPECT_EQ(table.GetRowCount(), 1);
}

TEST(Csv, ExportsCheckAndReport) {
    Data::Interfaces::ITable* table = nullptr;
    // The size of 1 leaves the null pointer as the only mistake; the next call turns this round
    // with a valid pointer and size 0.
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) { return ZRData_ParseCsv(nullptr, 1, &table, e); }),
              "Pointer of char must not be null!");
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) { return ZRData_ParseCsv("", 0, &table, e); }),
              "Size cannot be 0. We don't call strlen internally because data might not contain null terminator!");
    const char text[] = "a;b\n1;2";
    // The size leaves out the literal's terminator. No separator is passed, so the semicolon has
    // to be recognised from the text, and a null error pointer is accepted.
    ASSERT_TRUE(ZRData_ParseCsv(text, sizeof text - 1, &table, nullptr));
    auto owned = Core::Ptr<Data::Interfaces::ITable>::Adopt(table);
    EXPECT_EQ(owned->GetRowCount(), 1);
    // With a data row the text ends without a line feed, unlike the table without rows at the end
    // of this test.
    EXPECT_EQ(TableToCsv(owned.GetRaw(), ';', false), "a;b\n1;2");
    Data::Interfaces::IString* text2 = nullptr;
    EXPECT_EQ(
        ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) { return ZRData_TableToCsv(nullptr, ';', false, &text2, e); }),
        "Pointer of struct Data::Interfaces::ITable must not be null!");
    // No rows: the header line alone, ended by a line feed.
    auto empty = TextTable({{"x", "y"}});
    EXPECT_EQ(TableToCsv(empty.GetRaw(), ',', false), "x,y\n");
}

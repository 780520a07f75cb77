// The CSV cases of Testing/Data/Csv: one JSON object per line, read by one runner per
// file. A failing case names its file, line and name.

#include "CsvTestSupport.h"

#include <rapidjson/document.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

using namespace ConversionTest;
using Data::Variant;

namespace {

// The case folder of the checkout that holds this test program (build folders live
// inside the checkout), or of the working folder.
std::filesystem::path CaseFolder() {
    // The program's folder comes first, so a case folder above it wins over one above the working
    // folder. A failed lookup leaves an empty path, which the walk below passes over without an
    // error.
    std::vector<std::filesystem::path> starts;
    std::error_code ignored;
    starts.push_back(std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path());
    starts.push_back(std::filesystem::current_path(ignored));
    for (std::filesystem::path folder : starts) {
        for (; !folder.empty(); folder = folder.parent_path()) {
            const std::filesystem::path candidate = folder / "Testing" / "Data" / "Csv";
            if (std::filesystem::is_directory(candidate, ignored))
                return candidate;
            // The parent of the root is the root itself, so without this test the walk would never
            // end. A relative path ends by becoming empty instead.
            if (folder == folder.parent_path())
                break;
        }
    }
    throw std::runtime_error("Testing/Data/Csv not found above the test program");
}

// A rapidjson document can be moved but not copied, and so can a Case; code that fills a vector
// has to move it in.
struct Case {
    std::string Where; // file:line name
    rapidjson::Document Json;
};

std::vector<Case> ReadCases(const std::string& file) {
    std::ifstream input(CaseFolder() / file, std::ios::binary);
    if (!input)
        throw std::runtime_error("cannot open " + file);
    std::vector<Case> cases;
    std::string line;
    for (int number = 1; std::getline(input, line); ++number) {
        // The test for an empty line must come first, since front() of an empty string is
        // undefined.
        if (line.empty() || line.front() == '#')
            continue;
        Case c;
        c.Json.Parse(line.c_str(), line.size());
        if (c.Json.HasParseError() || !c.Json.IsObject() || !c.Json.HasMember("name"))
            throw std::runtime_error(file + ":" + std::to_string(number) + " is no case");
        c.Where = file + ":" + std::to_string(number) + " " + c.Json["name"].GetString();
        cases.push_back(std::move(c));
    }
    return cases;
}

// Passing the length keeps null characters inside a JSON string, where a plain char pointer would
// end the text.
std::string String(const rapidjson::Value& value) { return std::string(value.GetString(), value.GetStringLength()); }

std::vector<std::string> Strings(const rapidjson::Value& array) {
    std::vector<std::string> strings;
    for (const auto& item : array.GetArray())
        strings.push_back(String(item));
    return strings;
}

std::vector<std::vector<std::string>> StringRows(const rapidjson::Value& rows) {
    std::vector<std::vector<std::string>> result;
    for (const auto& row : rows.GetArray())
        result.push_back(Strings(row));
    return result;
}

// Accepts a text only when all of it is one number in the range of T. "12x" stops before the x and
// fails the end check, and 300 asked for as std::uint8_t gives a range error; both throw.
template <class T>
T Number(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        throw std::runtime_error("no number: " + std::string(text));
    return value;
}

// A typed cell of the writer cases, tagged as the reader's cells are rendered.
Variant Cell(const std::string& tagged) {
    // Only the bare word is the null cell; "s:null" is a string of four letters.
    if (tagged == "null")
        return Variant();
    // The first colon ends the tag, so the text may hold more of them: "s:a:b" is the string
    // "a:b".
    const std::size_t colon = tagged.find(':');
    if (colon == std::string::npos)
        throw std::runtime_error("untagged cell: " + tagged);
    const std::string tag = tagged.substr(0, colon);
    // The view points into the caller's string, not into a temporary, and stays valid until the
    // return.
    const std::string_view text = std::string_view(tagged).substr(colon + 1);
    if (tag == "s")
        return Variant::FromString(text);
    if (tag == "i")
        return Variant(Number<std::int64_t>(text));
    if (tag == "i32")
        return Variant(Number<std::int32_t>(text));
    if (tag == "u")
        return Variant(Number<std::uint64_t>(text));
    if (tag == "u8")
        return Variant(Number<std::uint8_t>(text));
    if (tag == "d")
        return Variant(Number<double>(text));
    if (tag == "f")
        return Variant(Number<float>(text));
    if (tag == "b")
        return Variant(text == "true");
    if (tag == "i128" || tag == "u128") {
        // Wide integers are written as high/low, and only the high half of an i128 carries a sign.
        // "i128:5/7766279631452241919" means 5 * 2^64 + 7766279631452241919, which is
        // 99999999999999999999.
        const std::size_t slash = text.find('/');
        const std::uint64_t low = Number<std::uint64_t>(text.substr(slash + 1));
        if (tag == "i128")
            return Variant(Data::Int128{low, Number<std::int64_t>(text.substr(0, slash))});
        return Variant(Data::UInt128{low, Number<std::uint64_t>(text.substr(0, slash))});
    }
    throw std::runtime_error("unknown cell tag: " + tagged);
}

} // namespace

TEST(CsvCaseFiles, Reader) {
    const std::vector<Case> cases = ReadCases("reader.jsonl");
    // Without this check a file without cases would pass, because the loop would have nothing to
    // compare.
    ASSERT_FALSE(cases.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Where);
        const rapidjson::Value& json = c.Json;
        const std::string input = String(json["input"]);
        const std::string separator = json.HasMember("separator") ? String(json["separator"]) : std::string();
        // A case without a separator passes null, which differs from passing an empty one. The
        // string above owns the characters and must outlive the call.
        ParseResult parsed = ParseCsv(input, json.HasMember("separator") ? separator.c_str() : nullptr);
        if (json.HasMember("error")) {
            EXPECT_EQ(parsed.Error, String(json["error"]));
            continue;
        }
        // Stops the test before the table is used, as a failed read may have none.
        ASSERT_EQ(parsed.Error, "");
        EXPECT_EQ(ColumnNames(parsed.Table.GetRaw()), Strings(json["columns"]));
        EXPECT_EQ(RenderedRows(parsed.Table.GetRaw()), StringRows(json["rows"]));
    }
}

TEST(CsvCaseFiles, Writer) {
    const std::vector<Case> cases = ReadCases("writer.jsonl");
    ASSERT_FALSE(cases.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Where);
        const rapidjson::Value& json = c.Json;
        std::vector<std::vector<Variant>> rows;
        for (const auto& row : json["rows"].GetArray()) {
            rows.emplace_back();
            for (const auto& cell : row.GetArray())
                rows.back().push_back(Cell(String(cell)));
        }
        auto table = TableTest::MakeTable(Strings(json["columns"]), rows);
        // The writer gets its separator explicitly, so a case that names none uses the comma.
        const std::string separator = json.HasMember("separator") ? String(json["separator"]) : std::string(",");
        const bool quoteAll = json.HasMember("quoteAll") && json["quoteAll"].GetBool();
        Data::Interfaces::IString* raw = nullptr;
        Core::Ptr<Core::IErrorCode> error;
        const bool written =
            Data_ConvertTableToCsv(table.GetRaw(), separator.c_str(), quoteAll, &raw, error.GetAddressOf());
        // Adopt takes over the returned reference without adding one, so the text is released on
        // every way out of this pass. The raw pointer is kept for the null check below.
        auto text = Core::Ptr<Data::Interfaces::IString>::Adopt(raw);
        if (json.HasMember("error")) {
            EXPECT_FALSE(written);
            EXPECT_EQ(TableTest::Text(error), String(json["error"]));
            // A failed write must leave the output null, so that a caller has nothing to release.
            EXPECT_EQ(raw, nullptr);
            continue;
        }
        ASSERT_TRUE(written) << TableTest::Text(error);
        EXPECT_EQ(TextOf(text.GetRaw()), String(json["output"]));
    }
}

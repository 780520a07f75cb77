// Tables and rows to JSON and back: the shapes both ways, exact numbers, and errors.

#include "CsvTestSupport.h"

#include <Data/Exports.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace ConversionTest;
using Data::Variant;
using TableTest::MakeTable;
using TableTest::Text;
using Rows = std::vector<std::vector<std::string>>;

namespace {

Core::Ptr<Data::Interfaces::IJsonDocument> Json(const std::string& text, bool trusted = true) {
    Data::Interfaces::IJsonDocument* raw = nullptr;
    EXPECT_TRUE(Data_CreateJsonDocument1(text.data(), text.size(), trusted, &raw, nullptr));
    return Core::Ptr<Data::Interfaces::IJsonDocument>::Adopt(raw);
}

struct Converted {
    Core::Ptr<Data::Interfaces::ITable> Table;
    std::string Error;
};

Converted ToTable(Data::Interfaces::IJsonDocument* json) {
    Converted result;
    Data::Interfaces::ITable* raw = nullptr;
    Core::Ptr<Core::IErrorCode> error;
    const bool ok = Data_JsonToTable(json, &raw, error.GetAddressOf());
    result.Table = Core::Ptr<Data::Interfaces::ITable>::Adopt(raw);
    result.Error = Text(error);
    EXPECT_EQ(ok, result.Error.empty());
    return result;
}

std::string DocumentText(const Core::Ptr<Data::Interfaces::IJsonDocument>& document) {
    return document ? TextOf(document->GetText()) : std::string();
}

std::string TableJson(Data::Interfaces::ITable* table, std::string* error = nullptr) {
    Data::Interfaces::IJsonDocument* raw = nullptr;
    Core::Ptr<Core::IErrorCode> failure;
    const bool ok = Data_TableToJson(table, &raw, failure.GetAddressOf());
    auto document = Core::Ptr<Data::Interfaces::IJsonDocument>::Adopt(raw);
    if (error != nullptr) {
        *error = Text(failure);
    } else {
        EXPECT_TRUE(ok) << Text(failure);
    }
    if (document) {
        EXPECT_TRUE(document->IsValid());
    }
    return DocumentText(document);
}

Variant JsonCell(const std::string& text) { return Variant(Json(text, false)); }

Variant Date(const char* iso) {
    Data::Interfaces::IDateTime* raw = nullptr;
    EXPECT_TRUE(Data_CreateDateTimeFromIso8601(iso, &raw, nullptr));
    return Variant(Core::Ptr<Data::Interfaces::IDateTime>::Adopt(raw));
}

Data::Structures::_UUID Identifier() {
    Data::Structures::_UUID id{};
    EXPECT_TRUE(Data_UuidFromString("0f8fad5b-d9cb-469f-a165-70867728950e", &id));
    return id;
}

struct JsonCase {
    const char* Name;
    std::string Input;
    const char* TableName;
    std::vector<std::string> Columns;
    Rows Cells;
};

} // namespace

TEST(JsonToTable, Shapes) {
    const std::vector<JsonCase> cases = {
        {"ArrayOfObjects", R"([{"a":1,"b":"x"},{"b":2.5,"c":null}])", "JsonArray", {"a", "b", "c"},
         {{"i:1", "s:x", "null"}, {"null", "d:2.5", "null"}}},
        {"EmptyArray", "[]", "JsonArray", {}, {}},
        {"Object", R"({"k":true,"n":{"x":[1, 2.50]},"l":[]})", "JsonObject", {"k", "n", "l"},
         {{"b:true", "j:{\"x\":[1,2.5]}", "j:[]"}}},
        {"Number", "42", "JsonValue", {"Value"}, {{"i:42"}}},
        {"True", "true", "JsonValue", {"Value"}, {{"b:true"}}},
        {"Null", "null", "JsonValue", {"Value"}, {{"null"}}},
        {"DateTimeText", R"({"t":"2024-03-15T10:20:30Z","s":"12:30"})", "JsonObject", {"t", "s"},
         {{"t:2024-03-15 10:20:30", "s:12:30"}}},
        {"Numbers", R"({"d":1.5e-7,"e":1E2,"m":-0.0,"z":1e-400})", "JsonObject", {"d", "e", "m", "z"},
         {{"d:1.5e-07", "d:100", "d:-0", "d:0"}}},
        {"IntegersKeepTheirValue",
         R"({"i":-9223372036854775808,"u":18446744073709551615,"w":-170141183460469231731687303715884105728,"v":340282366920938463463374607431768211455,"x":340282366920938463463374607431768211456})",
         "JsonObject", {"i", "u", "w", "v", "x"},
         {{"i:-9223372036854775808", "u:18446744073709551615", "i128:-9223372036854775808/0",
           "u128:18446744073709551615/18446744073709551615", "d:3.402823669209385e+38"}}},
        {"Identifier", R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","no":"0f8fad5b-d9cb-469f-a165-70867728950"})",
         "JsonObject", {"id", "no"}, {{"g:0f8fad5b-d9cb-469f-a165-70867728950e", "s:0f8fad5b-d9cb-469f-a165-70867728950"}}},
        {"RepeatedMemberLastWins", R"({"a":1,"a":2})", "JsonObject", {"a"}, {{"i:2"}}},
        {"ByteOrderMark", "\xEF\xBB\xBF{\"a\":1}", "JsonObject", {"a"}, {{"i:1"}}},
    };
    for (const JsonCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Converted converted = ToTable(Json(c.Input).GetRaw());
        ASSERT_EQ(converted.Error, "");
        EXPECT_STREQ(converted.Table->GetName(), c.TableName);
        EXPECT_EQ(ColumnNames(converted.Table.GetRaw()), c.Columns);
        EXPECT_EQ(RenderedRows(converted.Table.GetRaw()), c.Cells);
    }
}

TEST(JsonToTable, Errors) {
    const std::string notAnObject =
        "Object in the array is not of the type object! Data structure is inconsistent across array!";
    const std::string notValid = "JsonDocument content is not valid";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[{}]", "Table unnamed must contain at least one column before you insert new row!"},
        {"[{\"a\":1},2]", notAnObject},
        {"[[1]]", notAnObject},
        {"not json", notValid},
        {"[{\"a\":1}", notValid},
        {"{\"a\":" + std::string(600, '[') + std::string(600, ']') + "}", notValid},
    };
    for (const auto& [input, message] : cases) {
        SCOPED_TRACE(input.substr(0, 40));
        EXPECT_EQ(ToTable(Json(input).GetRaw()).Error, message);
    }

    Data::Interfaces::IJsonDocument* empty = nullptr;
    ASSERT_TRUE(Data_CreateJsonDocument(&empty));
    auto held = Core::Ptr<Data::Interfaces::IJsonDocument>::Adopt(empty);
    EXPECT_EQ(ToTable(held.GetRaw()).Error, notValid);
    EXPECT_EQ(ToTable(nullptr).Error, "Pointer of struct Data::Interfaces::IJsonDocument must not be null!");

    auto occupiedTable = TableTest::NewTable();
    Data::Interfaces::ITable* occupied = occupiedTable.GetRaw();
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_FALSE(Data_JsonToTable(Json("1").GetRaw(), &occupied, error.GetAddressOf()));
    EXPECT_EQ(Text(error), "Pointer of struct Data::Interfaces::ITable must be null in order to avoid memory leaks!");
}

TEST(TableToJson, Shapes) {
    auto table = MakeTable({"id", "name", "f", "b", "t", "j", "u", "w", "g", "n"},
                           {{Variant(std::int64_t{1}), Variant::FromString("x\"y"), Variant(0.1), Variant(true),
                             Date("2024-03-15T10:20:30Z"), JsonCell("{ \"k\" : [1, 2] }"),
                             Variant(std::numeric_limits<std::uint64_t>::max()),
                             Variant(Data::Int128{0, std::numeric_limits<std::int64_t>::min()}),
                             Variant(Identifier()), Variant()},
                            {Variant(std::int32_t{-2}), Variant::FromString(""), Variant(std::nan("")), Variant(false),
                             Variant(), JsonCell("[]"), Variant(std::uint8_t{7}), Variant(Data::UInt128{~0ull, ~0ull}),
                             Variant(), Variant(5.0)}});
    const std::string json = TableJson(table.GetRaw());
    const Variant dateText = Date("2024-03-15T10:20:30Z");
    EXPECT_EQ(json,
              "[{\"id\":1,\"name\":\"x\\\"y\",\"f\":0.1,\"b\":true,\"t\":\"" + dateText.ToString() +
                  "\",\"j\":{\"k\":[1,2]},\"u\":18446744073709551615,\"w\":-170141183460469231731687303715884105728,"
                  "\"g\":\"0f8fad5b-d9cb-469f-a165-70867728950e\",\"n\":null},"
                  "{\"id\":-2,\"name\":\"\",\"f\":null,\"b\":false,\"t\":null,\"j\":[],\"u\":7,"
                  "\"w\":340282366920938463463374607431768211455,\"g\":null,\"n\":5.0}]");

    EXPECT_EQ(TableJson(MakeTable({"a", "b"}).GetRaw()), "[]");
    EXPECT_EQ(TableJson(TableTest::NewTable().GetRaw()), "[]");

    Data::Interfaces::IJsonDocument* row = nullptr;
    Core::Ptr<Core::IErrorCode> error;
    ASSERT_TRUE(Data_TableRowToJson(table->GetRow(1, nullptr), &row, error.GetAddressOf())) << Text(error);
    auto rowDocument = Core::Ptr<Data::Interfaces::IJsonDocument>::Adopt(row);
    EXPECT_EQ(DocumentText(rowDocument),
              "{\"id\":-2,\"name\":\"\",\"f\":null,\"b\":false,\"t\":null,\"j\":[],\"u\":7,"
              "\"w\":340282366920938463463374607431768211455,\"g\":null,\"n\":5.0}");
}

TEST(TableToJson, Errors) {
    Data::Interfaces::IJsonDocument* invalid = nullptr;
    ASSERT_TRUE(Data_CreateJsonDocument(&invalid));
    auto table = MakeTable({"j"}, {{Variant(Core::Ptr<Data::Interfaces::IJsonDocument>::Adopt(invalid))}});
    std::string error;
    EXPECT_EQ(TableJson(table.GetRaw(), &error), "");
    EXPECT_EQ(error, "Json document is not valid!");

    auto untrusted = MakeTable({"j"}, {{Variant(Json("no json"))}});
    TableJson(untrusted.GetRaw(), &error);
    EXPECT_EQ(error, "Json document is not valid!");

    TableJson(nullptr, &error);
    EXPECT_EQ(error, "Pointer of struct Data::Interfaces::ITable must not be null!");

    Data::Interfaces::IJsonDocument* out = nullptr;
    Core::Ptr<Core::IErrorCode> failure;
    EXPECT_FALSE(Data_TableRowToJson(nullptr, &out, failure.GetAddressOf()));
    EXPECT_EQ(Text(failure), "Pointer of struct Data::Interfaces::IRow must not be null!");
    failure.Reset();
    EXPECT_FALSE(Data_TableRowToJson(table->GetRow(0, nullptr), nullptr, failure.GetAddressOf()));
    EXPECT_EQ(Text(failure), "Pointer to a pointer of struct Data::Interfaces::IJsonDocument must not be null! "
                             "Address of return must be specified!");
}

TEST(TableJson, RoundTripKeepsValues) {
    auto table = MakeTable(
        {"i", "u", "w", "v", "g", "d", "s", "b", "t", "j", "n"},
        {{Variant(std::numeric_limits<std::int64_t>::min()), Variant(std::numeric_limits<std::uint64_t>::max()),
          Variant(Data::Int128{0, std::numeric_limits<std::int64_t>::min()}), Variant(Data::UInt128{~0ull, ~0ull}),
          Variant(Identifier()), Variant(1.0 / 3.0), Variant::FromString("text with \"quotes\"\n"), Variant(true),
          Date("2024-03-15T10:20:30Z"), JsonCell("{\"a\":[1,{\"b\":null}]}"), Variant()},
         {Variant(std::int64_t{0}), Variant(std::uint64_t{9223372036854775808ull}),
          Variant(Data::Int128{5, 0}), Variant(Data::UInt128{1, 1}), Variant(), Variant(5e-324),
          Variant::FromString(""), Variant(false), Variant(), JsonCell("[]"), Variant(1e300)}});
    Converted back = ToTable(Json(TableJson(table.GetRaw())).GetRaw());
    ASSERT_EQ(back.Error, "");
    EXPECT_EQ(ColumnNames(back.Table.GetRaw()), ColumnNames(table.GetRaw()));
    const Rows expected = {
        {"i:-9223372036854775808", "u:18446744073709551615", "i128:-9223372036854775808/0",
         "u128:18446744073709551615/18446744073709551615", "g:0f8fad5b-d9cb-469f-a165-70867728950e",
         "d:0.3333333333333333", "s:text with \"quotes\"\n", "b:true", "t:2024-03-15 10:20:30",
         "j:{\"a\":[1,{\"b\":null}]}", "null"},
        // 128-bit values that fit 64 bits come back in the narrower type.
        {"i:0", "u:9223372036854775808", "i:5", "i128:1/1", "null", "d:5e-324", "s:", "b:false", "null", "j:[]",
         "d:1e+300"},
    };
    EXPECT_EQ(RenderedRows(back.Table.GetRaw()), expected);
}

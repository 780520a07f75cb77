/*
 * Checks the path a filter value takes from text to SQL. ConvertValue turns one value into a
 * requested type, AdaptFilterToTable applies such conversions across a filter tree using a table's
 * column types, and the literal functions write the result as SQL. The three tests share nothing
 * but Describe, which puts type and text in one string so that a right value of the wrong type
 * still fails.
 */
#include "FilterTestSupport.h"

#include <ZR/Data/FilterImpl.h>
#include <ZR/Data/FilterToSql.h>
#include <ZR/Data/SQLite/SqliteStatements.h>

#include <Data/Exports.h>

#include <cmath>

using namespace FilterTests;
using Data::Structures::ValueType;

namespace {

// The type name is part of the result because the text alone can't tell types apart: text "7" and
// integer 7 would both read as 7, but here they give "String 7" and "Int32 7".
std::string Describe(const Variant& value) {
    return std::string(Data::Structures::ValueTypeName(static_cast<std::uint32_t>(value.GetType()))) + " " +
           value.ToString();
}

} // namespace

TEST(ConvertValue, TableOfConversions) {
    // Numbers are read from the front of the text and the rest is dropped, so "4x2" gives 4, while
    // "x" has no leading number and is refused. Out-of-range input is refused, not wrapped: 70000
    // doesn't fit Int16 and -5 doesn't fit UInt32. Bool depends on the source type: the text "0.5"
    // is true, but the double 0.5 is false, in line with 2.9 becoming 2. Integers and date-times
    // convert as seconds since 1970, so 1970-01-02 gives 86400.
    const struct {
        Variant Source;
        ValueType Target;
        const char* Expected; // the converted value as "Type text"; nullptr: not converted
    } cases[] = {
        {Text("42"), ValueType::Int64, "Int64 42"},
        {Text("4x2"), ValueType::Int64, "Int64 4"},
        {Text("-17 apples"), ValueType::Int32, "Int32 -17"},
        {Text("x"), ValueType::Int64, nullptr},
        {Text("-5"), ValueType::UInt32, nullptr},
        {Text("70000"), ValueType::Int16, nullptr},
        {Text("99999999999999999999"), ValueType::Int64, nullptr},
        {Text("255"), ValueType::Byte, "Byte 255"},
        {Text("2.5kg"), ValueType::Double, "Double 2.500000"},
        {Text(" +1e3"), ValueType::Double, "Double 1000.000000"},
        {Text("abc"), ValueType::Double, nullptr},
        {Text("Yes"), ValueType::Bool, "Bool true"},
        {Text("0.5"), ValueType::Bool, "Bool true"},
        {Text("no"), ValueType::Bool, "Bool false"},
        {Text("2024-03-01"), ValueType::DateTime,
         "DateTime 2024-03-01T12:00:00.000000000Z"}, // a date alone reads as noon
        {Text("2024-03-01T10:20:30Z"), ValueType::DateTime, "DateTime 2024-03-01T10:20:30.000000000Z"},
        {Text("2024"), ValueType::DateTime, "DateTime 2024-01-01T12:00:00.000000000Z"},
        {Text("20240301"), ValueType::DateTime, nullptr},
        {Text("soon"), ValueType::DateTime, nullptr},
        {Text("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"), ValueType::Uuid, "Uuid 6f9619ff-8b86-d011-b42d-00c04fc964ff"},
        {Text("urn:uuid:6f9619ff-8b86-d011-b42d-00c04fc964ff"), ValueType::Uuid,
         "Uuid 6f9619ff-8b86-d011-b42d-00c04fc964ff"},
        {Text("no id"), ValueType::Uuid, nullptr},
        {Variant(2.9), ValueType::Int32, "Int32 2"},
        {Variant(0.5), ValueType::Bool, "Bool false"},
        {Variant(7), ValueType::Double, "Double 7.000000"},
        {Variant(7), ValueType::String, "String 7"},
        {Variant(0), ValueType::DateTime, "DateTime 1970-01-01T00:00:00.000000000Z"},
        {Date("1970-01-02T00:00:00Z"), ValueType::Int64, "Int64 86400"},
        {Date("1970-01-02T00:00:00Z"), ValueType::String, "String 1970-01-02T00:00:00.000000000Z"},
        {Variant(), ValueType::Int64, nullptr},
        {Id("6f9619ff-8b86-d011-b42d-00c04fc964ff"), ValueType::String, nullptr},
        {Text("same"), ValueType::String, "String same"},
    };
    for (const auto& item : cases) {
        // A known starting value, so that a refused conversion can be shown to leave its target
        // alone.
        Variant target(12345);
        const bool converted = ZR::Data::Sql::ConvertValue(target, item.Source, item.Target);
        if (item.Expected == nullptr) {
            EXPECT_FALSE(converted) << Describe(item.Source) << " -> " << Describe(target);
            EXPECT_EQ(target.ToInt32(), 12345); // untouched
        } else {
            EXPECT_TRUE(converted) << Describe(item.Source);
            // EXPECT_TRUE doesn't stop the test, so this check avoids a second, misleading failure
            // that would compare the starting value 12345 with the expected text.
            if (converted) {
                EXPECT_EQ(Describe(target), item.Expected) << Describe(item.Source);
            }
        }
    }
}

// Before a SELECT over an in-memory table the filter's values take the column types;
// the caller's filter keeps them.
TEST(AdaptFilterToTable, ValuesTakeTheColumnTypes) {
    Data::Table table;
    table.AddColumn("Age", ValueType::Int64);
    table.AddColumn("Name", ValueType::String);
    // One node for each outcome: a full conversion, a refused one, a partial one, a field the
    // table lacks, and a value set. The handles are kept so that each node can be inspected after
    // the call on the root.
    Filter root = Make("Age", 1, Text("42"));
    Filter bad = Make("Age", 2, Text("x"));
    Filter odd = Make("Age", 3, Text("4x2"));
    Filter other = Make("Missing", 1, Text("42"));
    Filter set = MakeSet("Age", {Text("1"), Text("2")});
    ASSERT_TRUE(root->AddOrFilter(bad.GetRaw(), nullptr));
    ASSERT_TRUE(root->AddAndFilter(odd.GetRaw(), nullptr));
    ASSERT_TRUE(root->AddAndFilter(other.GetRaw(), nullptr));
    ASSERT_TRUE(root->AddAndFilter(set.GetRaw(), nullptr));

    // Only the root is passed in, yet the checks below find changes in its children too, so the
    // whole tree is adapted. It happens in place: the returned filter wraps the same object as
    // root, and anyone else holding these nodes sees the new values.
    ZR::Api::Data::Filter adapted =
        ZR::Data::Sql::AdaptFilterToTable(ZR::Api::Data::Filter(root), table.GetInterface());
    EXPECT_EQ(adapted.GetInterface().GetRaw(), root.GetRaw());
    EXPECT_EQ(Describe(ZR::Api::Data::Filter(root).GetValue()), "Int64 42");
    // A value that can't be converted keeps its old type and text and doesn't stop the rest of the
    // tree from being adapted.
    EXPECT_EQ(Describe(ZR::Api::Data::Filter(bad).GetValue()), "String x");
    EXPECT_EQ(Describe(ZR::Api::Data::Filter(odd).GetValue()), "Int64 4");
    EXPECT_EQ(Describe(ZR::Api::Data::Filter(other).GetValue()), "String 42");
    for (const Variant& value : ZR::Api::Data::Filter(set).GetValueSet())
        EXPECT_EQ(value.GetType(), ValueType::String); // value sets stay

    const ZR::Data::SQLite::SqliteStatements dialect;
    const std::string text = ZR::Data::Sql::FilterToSql(dialect, ZR::Api::Data::Filter(root), "WHERE");
    // The 42 stands without quotes because the node now holds an Int64. Left as text it would be
    // written as a quoted string.
    EXPECT_NE(text.find("+\"Age\" = 42 END"), std::string::npos) << text;

    // A filter without a condition has nothing to convert and comes back as the same object.
    Filter empty = Empty();
    EXPECT_EQ(
        ZR::Data::Sql::AdaptFilterToTable(ZR::Api::Data::Filter(empty), table.GetInterface()).GetInterface().GetRaw(),
        empty.GetRaw());
}

TEST(ValueToSqlLiteral, LiteralsAndPlaceholders) {
    EXPECT_EQ(ZR::Data::Sql::ValueToSqlLiteral(Text("O'Brien")).Text, "'O''Brien'");
    EXPECT_EQ(ZR::Data::Sql::ValueToSqlLiteral(Variant(2.5)).Text, "2.5");
    // The sum of 0.1 and 0.2 needs 17 significant digits to read back as the same double, so a
    // shorter form such as 0.3 would name a different number.
    EXPECT_EQ(ZR::Data::Sql::ValueToSqlLiteral(Variant(0.1 + 0.2)).Text, "0.30000000000000004");
    EXPECT_EQ(ZR::Data::Sql::ValueToSqlLiteral(Variant()).Text, "NULL");
    // An array has no SQL literal. The failure comes back in the Error member beside an empty
    // Text, so callers of ValueToSqlLiteral must look at Error, whereas the dialect's
    // ValueLiteralSql below throws.
    auto array = ZR::Data::Sql::ValueToSqlLiteral(Variant(Core::Ptr<Data::Interfaces::IArray>([] {
        Data::Interfaces::IArray* raw = nullptr;
        Data_CreateArray(&raw);
        return Core::Ptr<Data::Interfaces::IArray>::Adopt(raw);
    }())));
    EXPECT_TRUE(array.Text.empty());
    ASSERT_TRUE(array.Error);
    EXPECT_NE(std::string(array.Error->GetMessage()).find("Specified type was Array"), std::string::npos);

    const ZR::Data::SQLite::SqliteStatements dialect;
    // The blob holds the first three groups of the identifier with their bytes reversed and the
    // last two as written: 6f9619ff becomes FF19966F and 8b86 becomes 868B, while b42d stays B42D.
    EXPECT_EQ(dialect.ValueLiteralSql(Id("6f9619ff-8b86-d011-b42d-00c04fc964ff")),
              "X'FF19966F868B11D0B42D00C04FC964FF'");
    EXPECT_EQ(dialect.ValueLiteralSql(Variant(true)), "1");
    EXPECT_THROW(dialect.ValueLiteralSql(Variant(std::nan(""))), std::runtime_error);
    // The explicit length 3 keeps the zero byte and the b after it; built from the bare literal,
    // the string would end at "a" and nothing would throw.
    EXPECT_THROW(dialect.ValueLiteralSql(Text(std::string("a\0b", 3))), std::runtime_error);
    EXPECT_EQ(dialect.QuoteIdentifier("we\"ird"), "\"we\"\"ird\"");

    Data::Table table;
    // No columns must give an empty text, and the separator stands only between placeholders, so
    // the cases of zero, one and two columns cover the joining.
    EXPECT_EQ(
        ZR::Data::Sql::ColumnPlaceholders(Core::Ptr<Data::Interfaces::ITableHeader>(table.GetInterface()->GetHeader())),
        "");
    table.AddColumn("a", ValueType::Int32);
    EXPECT_EQ(
        ZR::Data::Sql::ColumnPlaceholders(Core::Ptr<Data::Interfaces::ITableHeader>(table.GetInterface()->GetHeader())),
        "?");
    table.AddColumn("b", ValueType::Int32);
    EXPECT_EQ(
        ZR::Data::Sql::ColumnPlaceholders(Core::Ptr<Data::Interfaces::ITableHeader>(table.GetInterface()->GetHeader())),
        "?, ?");
}

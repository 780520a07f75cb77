/*
 * Tests filters through the exported functions, the IFilter interface and the C++ wrappers. A
 * filter is judged either in memory, by Evaluate on a small row or by a run over a table, or as
 * the SQLite text that FilterToSql renders. Other subjects are the exact error texts, how the
 * AND/OR tree changes under negation and copying, and who holds references to shared children.
 * Evaluate returns false both when a row does not match and when the call fails, so only the error
 * object tells the two apart. The tests share helpers but no mutable state, so they can run in any
 * order.
 */
#include "FilterTestSupport.h"

#include <ZR/Data/FilterImpl.h>
#include <ZR/Data/FilterToSql.h>
#include <ZR/Data/SQLite/SqliteStatements.h>

#include <Core/ObjectImpl.h>
#include <Data/Exports.h>

using namespace FilterTests;
using Data::Structures::ValueType;

namespace {

// Operator codes as the enum export takes them. The tests write some others as plain numbers: 3 is
// <, 4 is >=, 5 is <=, 10 is NOT LIKE and 4096 is INTERSECTS.
constexpr std::int32_t Equal = 1, Greater = 2, Like = 6, NotEqual = 8, LikeCi = 9, Contains = 11;

// A missing error becomes a visible text, so a comparison against an expected message fails
// readably instead of dereferencing null.
std::string Message(const Core::Ptr<Core::IErrorCode>& error) {
    return error ? std::string(error->GetMessage(), error->GetLength()) : std::string("<no error>");
}

Core::Ptr<Data::Interfaces::IVariantDictionary> Row(std::initializer_list<std::pair<const char*, Variant>> cells) {
    Core::Ptr<Data::Interfaces::IVariantDictionary> row;
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and so
    // cannot be used in a function that returns something.
    EXPECT_TRUE(Data_CreateVariantDictionary(row.GetAddressOf(), nullptr));
    for (const auto& [name, value] : cells) {
        const Variant key = Text(name);
        EXPECT_TRUE(row->SetValue(&key, &value, nullptr));
    }
    return row;
}

// The row has the single field "f", so the filter has to be made for "f" too; with another name it
// would be judged as a missing field. An error is thrown, which keeps a failed evaluation from
// being read as "does not pass".
bool Passes(const Filter& filter, const Variant& value) {
    Core::Ptr<Core::IErrorCode> error;
    const bool result = filter->Evaluate(Row({{"f", value}}).GetRaw(), error.GetAddressOf());
    if (error)
        throw std::runtime_error(Message(error));
    return result;
}

// The prefix is put before the condition only if there is one: an empty filter gives no text at
// all, so the result can be appended to a statement as it is.
std::string Sql(const Filter& filter, const char* prefix = "WHERE") {
    const ZR::Data::SQLite::SqliteStatements dialect;
    return ZR::Data::Sql::FilterToSql(dialect, filter, prefix);
}

} // namespace

TEST(FilterExports, ValueFiltersTakeEqualForValuesAndLikeForTexts) {
    // The export picks the operator from the type of the value. Numbers, booleans, dates and null
    // get Equal, while texts get Like, and so do Uuids.
    const struct {
        Variant Value;
        std::int32_t Operator;
    } cases[] = {{Variant(5), Equal},
                 {Variant(true), Equal},
                 {Variant(), Equal},
                 {Date("2024-01-01T00:00:00Z"), Equal},
                 {Variant(2.5), Equal},
                 {Text("abc"), Like},
                 {Id("6f9619ff-8b86-d011-b42d-00c04fc964ff"), Like}};
    for (const auto& item : cases) {
        ZR::Interfaces::IFilter* raw = nullptr;
        ASSERT_TRUE(ZRData_CreateFilterWithValue("f", &item.Value, &raw, nullptr));
        Filter filter = Filter::Adopt(raw);
        EXPECT_EQ(filter->GetOperator(), item.Operator) << item.Value.ToString();
        EXPECT_STREQ(filter->GetFieldName(), "f");
    }
    ZR::Interfaces::IFilter* raw = nullptr;
    // Because a text selects Like, its trailing % works as a wildcard without the caller naming an
    // operator: "abc%" accepts "abcdef".
    const Variant pattern = Text("abc%");
    ASSERT_TRUE(ZRData_CreateFilterWithValue("f", &pattern, &raw, nullptr));
    EXPECT_TRUE(Passes(Filter::Adopt(raw), Text("abcdef")));
}

TEST(FilterExports, OperatorTextsAndCodes) {
    const Variant five(5);
    // The text must survive the round trip: ">=" is stored as code 4, and code 4 is turned back
    // into ">=".
    for (auto [text, code] : {std::pair{"=", 1}, {">", 2}, {"<", 3}, {">=", 4}, {"<=", 5}, {"<>", 8}}) {
        ZR::Interfaces::IFilter* raw = nullptr;
        ASSERT_TRUE(ZRData_CreateFilterStringOperator("f", text, &five, &raw, nullptr));
        Filter filter = Filter::Adopt(raw);
        EXPECT_EQ(filter->GetOperator(), code);
        EXPECT_STREQ(filter->GetOperatorText(), text);
    }
    // The match is exact, with no trimming, so "= " with its trailing blank is refused. "LIKE" is
    // refused here as well, although the enum export accepts the code for it.
    for (const char* text : {"LIKE", "==", "", "= "}) {
        ZR::Interfaces::IFilter* raw = nullptr;
        Core::Ptr<Core::IErrorCode> error;
        EXPECT_FALSE(ZRData_CreateFilterStringOperator("f", text, &five, &raw, error.GetAddressOf()));
        EXPECT_EQ(raw, nullptr);
        EXPECT_EQ(Message(error), "Unsupported operator");
    }
    ZR::Interfaces::IFilter* raw = nullptr;
    // Unlike the text export, the enum export does not validate the code. An unknown one is stored
    // and becomes an error only when its text is requested.
    ASSERT_TRUE(ZRData_CreateFilterEnumOperator("f", 77, &five, &raw, nullptr)); // taken as given
    Filter odd = Filter::Adopt(raw);
    EXPECT_EQ(odd->GetOperator(), 77);
    EXPECT_THROW(odd->GetOperatorText(), std::runtime_error);
    EXPECT_THROW(Empty()->GetOperatorText(), std::runtime_error);
    EXPECT_STREQ(Make("f", 4096, five)->GetOperatorText(), "INTERSECTS");
    EXPECT_STREQ(Make("f", 10, five)->GetOperatorText(), "NOT LIKE");
    EXPECT_STREQ(Make("f", Contains, five)->GetOperatorText(), "CONTAINS");
}

// Every export checks its arguments and its out-parameter as the foundation's do.
TEST(FilterExports, ArgumentsAndOutParametersAreChecked) {
    const Variant five(5);
    Data::VariantList list;
    Data::Table table;
    Filter filter = Make("f", Equal, five);
    const std::string nullText = "Pointer of char must not be null!";
    const std::string nullValue = "Pointer of struct Data::Structures::_VARIANT must not be null!";
    const std::string noOut =
        "Pointer to a pointer of struct ZR::Interfaces::IFilter must not be null! Address of return must be specified!";
    const std::string fullOut =
        "Pointer of struct ZR::Interfaces::IFilter must be null in order to avoid memory leaks!";

    using Call = std::function<bool(ZR::Interfaces::IFilter**, Core::IErrorCode**)>;
    // In each entry exactly one argument is null and the rest are valid, so the message can only
    // come from that argument. The out-parameter and the error are supplied by the loop below.
    const std::vector<std::pair<Call, std::string>> nullArguments = {
        {[&](auto out, auto error) { return ZRData_CreateFilterWithValue(nullptr, &five, out, error); }, nullText},
        {[&](auto out, auto error) { return ZRData_CreateFilterWithValue("f", nullptr, out, error); }, nullValue},
        {[&](auto out, auto error) {
             return ZRData_CreateFilterWithValues(nullptr, list.GetInterface().GetRaw(), out, error);
         },
         nullText},
        {[&](auto out, auto error) { return ZRData_CreateFilterWithValues("f", nullptr, out, error); },
         "Pointer of struct Data::Interfaces::IVariantList must not be null!"},
        {[&](auto out, auto error) { return ZRData_CreateFilterStringOperator(nullptr, "=", &five, out, error); },
         nullText},
        {[&](auto out, auto error) { return ZRData_CreateFilterStringOperator("f", nullptr, &five, out, error); },
         nullText},
        {[&](auto out, auto error) { return ZRData_CreateFilterStringOperator("f", "=", nullptr, out, error); },
         nullValue},
        {[&](auto out, auto error) { return ZRData_CreateFilterEnumOperator(nullptr, 1, &five, out, error); },
         nullText},
        {[&](auto out, auto error) { return ZRData_CreateFilterEnumOperator("f", 1, nullptr, out, error); }, nullValue},
    };
    // Here the ordinary arguments are all valid, and the loop spoils only the out-parameter. The
    // value list is empty, which by itself is no reason for this export to complain about its
    // arguments.
    const std::vector<Call> valid = {
        [&](auto out, auto error) { return ZRData_CreateFilterWithValue("f", &five, out, error); },
        [&](auto out, auto error) {
            return ZRData_CreateFilterWithValues("f", list.GetInterface().GetRaw(), out, error);
        },
        [&](auto out, auto error) { return ZRData_CreateFilterStringOperator("f", "<>", &five, out, error); },
        [&](auto out, auto error) { return ZRData_CreateFilterEnumOperator("f", 3, &five, out, error); },
    };
    for (const auto& [call, text] : nullArguments) {
        ZR::Interfaces::IFilter* raw = nullptr;
        Core::Ptr<Core::IErrorCode> error;
        EXPECT_FALSE(call(&raw, error.GetAddressOf()));
        EXPECT_EQ(raw, nullptr);
        EXPECT_EQ(Message(error), text);
        EXPECT_EQ(error->GetCode(), 2);
    }
    for (const Call& call : valid) {
        Core::Ptr<Core::IErrorCode> error;
        EXPECT_FALSE(call(nullptr, error.GetAddressOf()));
        EXPECT_EQ(Message(error), noOut);

        // A borrowed pointer that merely makes the out-parameter non-null. The call must neither
        // overwrite nor release it, since the reference belongs to filter.
        ZR::Interfaces::IFilter* occupied = filter.GetRaw();
        // The error has to be cleared between calls: an error already present is kept, so the old
        // text would hide the new one.
        error.Reset();
        EXPECT_FALSE(call(&occupied, error.GetAddressOf()));
        EXPECT_EQ(occupied, filter.GetRaw()); // left untouched
        EXPECT_EQ(Message(error), fullOut);

        // An error already present is kept; a null error parameter still gives false.
        Core::Ptr<Core::IErrorCode> earlier = Core::MakeError(0, "earlier");
        // Passed as a raw pointer so that the test can see whether the call replaced it; earlier
        // keeps the ownership.
        Core::IErrorCode* kept = earlier.GetRaw();
        EXPECT_FALSE(call(nullptr, &kept));
        EXPECT_EQ(kept, earlier.GetRaw());
        EXPECT_FALSE(call(nullptr, nullptr));
    }

    // ZRData_FilterTable returns a table instead of a filter, so it does not fit the Call
    // signature and is checked by hand.
    Data::Interfaces::ITable* out = nullptr;
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_FALSE(ZRData_FilterTable(nullptr, filter.GetRaw(), &out, error.GetAddressOf()));
    EXPECT_EQ(Message(error), "Pointer of struct Data::Interfaces::ITable must not be null!");
    error.Reset();
    EXPECT_FALSE(ZRData_FilterTable(table.GetInterface().GetRaw(), nullptr, &out, error.GetAddressOf()));
    EXPECT_EQ(Message(error), "Pointer of struct ZR::Interfaces::IFilter must not be null!");
    error.Reset();
    // The input table doubles as the occupied result, which also shows that a refused call leaves
    // that pointer alone.
    Data::Interfaces::ITable* occupied = table.GetInterface().GetRaw();
    EXPECT_FALSE(ZRData_FilterTable(table.GetInterface().GetRaw(), filter.GetRaw(), &occupied, error.GetAddressOf()));
    EXPECT_EQ(occupied, table.GetInterface().GetRaw());
    EXPECT_EQ(Message(error),
              "Pointer of struct Data::Interfaces::ITable must be null in order to avoid memory leaks!");
    ZRData_SetLogger(nullptr); // does nothing
}

// The value set keeps the order of insertion; equal values collapse to the first.
TEST(FilterExports, ValueSetKeepsInsertionOrder) {
    // Seven values go in and five remain. 3.0 equals the earlier 3 and is dropped, so the integer
    // form stays, and the second "pear" goes too. Null counts as a member of its own.
    Filter filter =
        MakeSet("f", {Text("pear"), Variant(3), Text("apple"), Variant(3.0), Text("pear"), Variant(), Text("fig")});
    EXPECT_EQ(filter->GetOperator(), Contains);
    // Starts as 7 so that the check for Null proves GetValue wrote to it. A set filter has no
    // single operand; its members come from GetValues.
    Data::Variant value(7);
    filter->GetValue(&value);
    EXPECT_EQ(value.GetType(), ValueType::Null);
    Core::Ptr<Data::Interfaces::IVariantList> values;
    ASSERT_TRUE(filter->GetValues(values.GetAddressOf(), nullptr));
    std::vector<std::string> texts;
    for (const Variant& item : Data::VariantList(values))
        texts.push_back(item.GetType() == ValueType::Null ? "null" : item.ToString());
    EXPECT_EQ(texts, (std::vector<std::string>{"pear", "3", "apple", "null", "fig"}));
    // Null is taken out of the list and tested with IS NULL, because in SQL an IN list never
    // matches NULL. The unary plus strips the column's affinity in SQLite, so the column type
    // cannot convert the listed values before the comparison.
    EXPECT_EQ(Sql(filter), "WHERE ((\"f\" IS NULL OR +\"f\" IN ('pear', 3, 'apple', 'fig')))");
    // A copy keeps the order as well.
    Core::Ptr<ZR::Interfaces::IFilter> copy;
    // The target comes first and the source second. Comparing the SQL covers both the members and
    // their order in one go.
    ZR::Api::Data::Filter::Duplicate(copy, filter);
    EXPECT_EQ(Sql(copy), Sql(filter));
}

// The in-memory comparison, case by case.
TEST(FilterEvaluation, ConditionsOnOneValue) {
    // The cases fix rules that are easy to break. Equal on texts ignores case and honours % at the
    // ends, so "%b%" accepts "ABC"; Like does the same but minds case. A % in the middle and any _
    // are plain characters: "a%c" accepts "a%c" but not "abc". A number against a text operand is
    // compared by its text, so "%5" accepts 15. With a null operand, Equal and NotEqual test for
    // null, and 0 does not count as null.
    const struct {
        std::int32_t Operator;
        Variant Operand;
        Variant Value;
        bool Passes;
    } cases[] = {
        {Equal, Text("abc"), Text("ABC"), true},
        {Equal, Text("abc"), Text("aBc"), true},
        {Equal, Text("%b%"), Text("ABC"), true},
        {Like, Text("Ab%"), Text("Abc"), true},
        {Like, Text("Ab%"), Text("abc"), false},
        {LikeCi, Text("Ab%"), Text("abc"), true},
        {Like, Text("a_c"), Text("abc"), false},
        {Like, Text("a_c"), Text("a_c"), true},
        {Like, Text("a%c"), Text("abc"), false},
        {Like, Text("a%c"), Text("a%c"), true},
        {Greater, Variant(), Variant(3), true},
        {Greater, Variant(), Text("x"), true},
        {Equal, Variant(), Variant(), true},
        {Equal, Variant(), Text(""), true},
        {Equal, Variant(), Variant(0), false},
        {NotEqual, Variant(), Variant(0), true},
        {NotEqual, Variant(), Variant(), false},
        {Equal, Variant(5), Variant(std::int64_t(5)), true},
        {Greater, Variant(5), Variant(5.5), true},
        {Equal, Variant(5), Text("5"), true},
        {Like, Text("%5"), Variant(15), true},
        {Like, Text("%5"), Variant(5.0), false}, // "5.000000"
        {Equal, Id("6f9619ff-8b86-d011-b42d-00c04fc964ff"), Text("6F9619FF-8B86-D011-B42D-00C04FC964FF"), true},
        {Like, Id("6f9619ff-8b86-d011-b42d-00c04fc964ff"), Id("6f9619ff-8b86-d011-b42d-00c04fc964ff"), true},
        {Equal, Date("2024-03-01T10:00:00Z"), Date("2024-03-01T10:00:00Z"), true},
        {Greater, Date("2024-03-01T10:00:00Z"), Date("2024-03-01T10:00:01Z"), true},
    };
    // The operator, operand and value are streamed into the failure message, because the loop
    // would otherwise not reveal which case failed.
    for (const auto& item : cases)
        EXPECT_EQ(Passes(Make("f", item.Operator, item.Operand), item.Value), item.Passes)
            << item.Operator << " " << item.Operand.ToString() << " on " << item.Value.ToString();

    // Sets are stricter than Equal. A single Equal 5 accepts the text "5" and Equal "abc" accepts
    // "ABC", but membership compares numbers only with numbers and keeps the case of texts.
    Filter set = MakeSet("f", {Variant(std::int64_t(5)), Text("ABC"), Variant(2.5)});
    EXPECT_TRUE(Passes(set, Variant(5)));
    EXPECT_TRUE(Passes(set, Variant(5.0))); // numbers by value, as SQL's IN
    EXPECT_FALSE(Passes(set, Text("abc"))); // texts exactly
    EXPECT_FALSE(Passes(set, Text("5")));
    EXPECT_FALSE(Passes(set, Variant()));
    EXPECT_TRUE(Passes(MakeSet("f", {Variant(1), Variant()}), Variant()));

    // An empty set passes nothing; values it cannot compare raise the mismatch.
    Filter none = Make("f", Contains, Variant(1));
    // Make passes no value list, so a Contains filter built this way has no members to find.
    EXPECT_FALSE(Passes(none, Variant(2)));
    EXPECT_FALSE(Passes(none, Variant()));
    EXPECT_THROW(Passes(none, Text("x")), std::runtime_error);

    // The left type in the message is that of the row's value and the right type that of the
    // operand: 3 is Int32 and "x" is String.
    try {
        Passes(Make("f", Greater, Text("x")), Variant(3));
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Values cannot be compared due type mismatch! Left type is Int32, Right type is String");
    }
    try {
        Passes(Make("f", 4096, Variant(1)), Variant(1));
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        // rfind with position 0 can only match at the start, so this is a prefix test that leaves
        // the rest of the message open.
        EXPECT_EQ(std::string(e.what()).rfind("Spatial implementation was lost.", 0), 0u);
    }
    // CompareValue has no error parameter, so its failures arrive as exceptions, while Evaluate
    // reports them through the error object.
    EXPECT_THROW(Make("f", Equal, Variant(1))->CompareValue(nullptr), std::runtime_error);
    // The structure is zeroed first and only the type tag is set to an undefined value, so the tag
    // alone must cause the refusal.
    Data::Structures::_VARIANT undefined{};
    undefined.TypeAndKind = 99;
    try {
        Make("f", Equal, Variant(1))->CompareValue(&undefined);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Variant type is undefined! Did you forget to zero out the VARIANT structure? It "
                               "appears uninitialized!");
    }
}

TEST(FilterEvaluation, TreesMissingFieldsAndPairs) {
    // ((a = 1) OR (b = 2)) AND (c = 3)
    Filter root = Make("a", Equal, Variant(1));
    // A node is evaluated as (own condition OR its OR children) AND its AND children. The two
    // lists are kept apart, which is why a and b group together before c is applied.
    ASSERT_TRUE(root->AddOrFilter(Make("b", Equal, Variant(2)).GetRaw(), nullptr));
    ASSERT_TRUE(root->AddAndFilter(Make("c", Equal, Variant(3)).GetRaw(), nullptr));
    const auto passes = [&](int a, int b, int c) {
        return root->Evaluate(Row({{"a", Variant(a)}, {"b", Variant(b)}, {"c", Variant(c)}}).GetRaw(), nullptr);
    };
    EXPECT_TRUE(passes(1, 0, 3));
    EXPECT_TRUE(passes(0, 2, 3));
    EXPECT_FALSE(passes(0, 0, 3));
    // Both a and b match, yet the row fails: an AND child is required however many alternatives
    // hold.
    EXPECT_FALSE(passes(1, 2, 0));
    // SQLite columns can hold any type in any row, so the condition branches on typeof. A text
    // cell is compared as lower-case text, cast to BLOB so that bytes are compared without a
    // collation; NULL gives 0 instead of SQL's unknown; anything else is compared as a number. In
    // the text conversion, '%f' prints 5.0 as 5.000000, as the in-memory path does, and a 16-byte
    // blob is printed as a Uuid with the bytes of its first three groups reversed. The children's
    // SQL is rendered separately and pasted in.
    EXPECT_EQ(Sql(root), "WHERE ((CASE WHEN typeof(\"a\") = 'text' THEN CAST(lower(COALESCE(CASE typeof(\"a\") "
                         "WHEN 'real' THEN printf('%f', \"a\") WHEN 'blob' THEN CASE WHEN length(\"a\") = 16 THEN "
                         "lower(hex(substr(\"a\", 4, 1)) || hex(substr(\"a\", 3, 1)) || hex(substr(\"a\", 2, 1)) || "
                         "hex(substr(\"a\", 1, 1)) || '-' || hex(substr(\"a\", 6, 1)) || hex(substr(\"a\", 5, 1)) || "
                         "'-' || hex(substr(\"a\", 8, 1)) || hex(substr(\"a\", 7, 1)) || '-' || hex(substr(\"a\", 9, "
                         "2)) || '-' || hex(substr(\"a\", 11, 6))) ELSE CAST(\"a\" AS TEXT) END ELSE CAST(\"a\" AS "
                         "TEXT) END, '')) AS BLOB) = CAST('1' AS BLOB) WHEN \"a\" IS NULL THEN 0 ELSE +\"a\" = 1 "
                         "END) OR (" +
                             Sql(Make("b", Equal, Variant(2)), "") + ")) AND (" +
                             Sql(Make("c", Equal, Variant(3)), "") + ")");

    // A row without the field fails the node, and passes it negated.
    Filter node = Make("x", Equal, Variant(1));
    // Negation flips the final result, missing field included. This differs from SQL's
    // three-valued logic, where the negation of unknown would stay unknown.
    EXPECT_FALSE(node->Evaluate(Row({{"y", Variant(1)}}).GetRaw(), nullptr));
    ASSERT_TRUE(node->Negate(nullptr));
    EXPECT_TRUE(node->Evaluate(Row({{"y", Variant(1)}}).GetRaw(), nullptr));

    Core::Ptr<Core::IErrorCode> error;
    // The negated node would pass a row without the field, but a null row is a failure and gives
    // false with an error.
    EXPECT_FALSE(node->Evaluate(nullptr, error.GetAddressOf()));
    EXPECT_EQ(Message(error), "Pointer of struct Data::Interfaces::IVariantDictionary must not be null!");

    // The same filter can be asked about a list of name and value pairs instead of a dictionary;
    // both pair methods must agree on a match.
    Core::Ptr<Data::Interfaces::IVariantPairList> pairs;
    ASSERT_TRUE(Data_CreateVariantPairList(pairs.GetAddressOf(), nullptr));
    const Variant name = Text("a"), one(1);
    ASSERT_TRUE(pairs->Add(&name, &one, nullptr));
    Filter a = Make("a", Equal, Variant(1));
    EXPECT_TRUE(a->EvaluatePairs(pairs.GetRaw(), nullptr));
    EXPECT_TRUE(a->MatchPairs(pairs.GetRaw(), nullptr));
    error.Reset();
    EXPECT_FALSE(a->EvaluatePairs(nullptr, error.GetAddressOf()));
    EXPECT_FALSE(Message(error).empty());
}

TEST(FilterTree, EmptyFiltersAndTheirSql) {
    Filter empty = Empty();
    EXPECT_TRUE(empty->IsEmpty());
    EXPECT_TRUE(empty->Evaluate(Row({}).GetRaw(), nullptr));
    EXPECT_EQ(Sql(empty), "");
    EXPECT_EQ(Sql(empty, "AND"), "");
    // Greater than null holds for any value, matching the in-memory cases, so it renders as the
    // constant 1. The node still has a field and is not empty, hence the prefix and condition are
    // written out.
    EXPECT_EQ(Sql(Make("a", Greater, Variant()), "AND"), "AND (1)");
    // Negated, the empty filter passes nothing, in both paths.
    ASSERT_TRUE(empty->Negate(nullptr));
    // IsEmpty describes the missing condition, not the outcome, so it cannot be used alone to skip
    // a filter: this one is empty and still rejects every row.
    EXPECT_TRUE(empty->IsEmpty());
    EXPECT_FALSE(empty->Evaluate(Row({}).GetRaw(), nullptr));
    EXPECT_EQ(Sql(empty), "WHERE NOT (1)");
    Data::Table table;
    // One row with an unset cell is enough, since an empty filter does not look at any value.
    table.AddColumn("a", ValueType::Int32);
    table.GetInterface()->AddRow();
    EXPECT_TRUE(Select(table, empty).empty());
    EXPECT_EQ(Select(table, Empty()).size(), 1u);
}

TEST(FilterTree, CyclesAreRefused) {
    Filter a = Make("a", Equal, Variant(1));
    Filter b = Make("b", Equal, Variant(2));
    Filter c = Make("c", Equal, Variant(3));
    Core::Ptr<Core::IErrorCode> error;
    // The shortest cycle, a filter added to itself. Evaluation, copying and rendering walk down
    // the children and need the tree to end somewhere.
    EXPECT_FALSE(a->AddOrFilter(a.GetRaw(), error.GetAddressOf()));
    EXPECT_EQ(Message(error), "Filter cannot be added: the filter would become its own descendant");
    ASSERT_TRUE(a->AddAndFilter(b.GetRaw(), nullptr));
    // This makes the chain a to b to c, through an AND list and an OR list. Adding a to c would
    // close the loop two levels down, so the check has to follow both kinds of list and not just
    // direct children.
    ASSERT_TRUE(b->AddOrFilter(c.GetRaw(), nullptr));
    error.Reset();
    EXPECT_FALSE(c->AddAndFilter(a.GetRaw(), error.GetAddressOf()));
    EXPECT_FALSE(Message(error).empty());
    // Sharing without a cycle stays allowed.
    EXPECT_TRUE(a->AddOrFilter(c.GetRaw(), nullptr));
    error.Reset();
    EXPECT_FALSE(a->AddOrFilter(nullptr, error.GetAddressOf()));
    EXPECT_EQ(Message(error), "Pointer of struct ZR::Interfaces::IFilter must not be null!");
}

TEST(FilterTree, NegationIsExact) {
    // (own OR or-child) AND and-child, with own false, the OR child true, the AND child false.
    Filter root = Make("own", Equal, Variant(1));
    // This row exposes a negation that merely negates the nodes and swaps the lists. The tree is
    // (false OR true) AND false, which is false, so its negation must be true. Swapping would give
    // (NOT own OR NOT and) AND NOT or, that is (true OR true) AND false, which is false again.
    ASSERT_TRUE(root->AddOrFilter(Make("or", Equal, Variant(1)).GetRaw(), nullptr));
    ASSERT_TRUE(root->AddAndFilter(Make("and", Equal, Variant(1)).GetRaw(), nullptr));
    auto row = Row({{"own", Variant(0)}, {"or", Variant(1)}, {"and", Variant(0)}});
    EXPECT_FALSE(root->Evaluate(row.GetRaw(), nullptr));

    // The copy is made and judged before root itself is negated, so both ways of negating start
    // from the same tree.
    ZR::Interfaces::IFilter* raw = nullptr;
    ASSERT_TRUE(root->CreateNegatedCopy(&raw, nullptr));
    Filter copy = Filter::Adopt(raw);
    EXPECT_TRUE(copy->Evaluate(row.GetRaw(), nullptr));
    ASSERT_TRUE(root->Negate(nullptr));
    EXPECT_TRUE(root->Evaluate(row.GetRaw(), nullptr));
    ASSERT_TRUE(root->Negate(nullptr));
    EXPECT_FALSE(root->Evaluate(row.GetRaw(), nullptr));

    // With children in one list, negating twice gives back the tree and its order.
    Filter single = Make("a", Equal, Variant(1));
    // Held in variables so that the test can later look at the very objects that were added to the
    // tree.
    Filter first = Make("b", Equal, Variant(2));
    Filter second = Make("c", Equal, Variant(3));
    ASSERT_TRUE(single->AddAndFilter(first.GetRaw(), nullptr));
    ASSERT_TRUE(single->AddAndFilter(second.GetRaw(), nullptr));
    const std::string before = Sql(single);
    ASSERT_TRUE(single->Negate(nullptr));
    // Guards the final comparison: if Negate did nothing, the SQL would also be equal after two
    // calls.
    EXPECT_NE(Sql(single), before);
    ASSERT_TRUE(single->Negate(nullptr));
    EXPECT_EQ(Sql(single), before);
    // The children were not negated in place: other holders keep their meaning.
    EXPECT_FALSE(first->IsNegated());
    EXPECT_FALSE(second->IsNegated());

    // A negated copy leaves the source and its children as they were.
    raw = nullptr;
    ASSERT_TRUE(single->CreateNegatedCopy(&raw, nullptr));
    Filter negated = Filter::Adopt(raw);
    EXPECT_EQ(Sql(single), before);
    EXPECT_TRUE(negated->IsNegated());
    Core::Ptr<Data::Interfaces::IObjectList> children;
    // a AND b AND c is negated to NOT a OR NOT b OR NOT c, so the former AND children are now
    // found in the OR list.
    ASSERT_TRUE(negated->GetOrFilters(children.GetAddressOf(), nullptr));
    ASSERT_EQ(children->GetCount(), 2u);
    // The copy holds its own negated child. Had it shared first, negating it would have changed
    // the source tree as well.
    EXPECT_NE(children->GetAt(0), first.GetRaw());

    Core::Ptr<Core::IErrorCode> error;
    EXPECT_FALSE(single->CreateNegatedCopy(nullptr, error.GetAddressOf()));
    EXPECT_EQ(Message(error), "Pointer to a pointer of struct ZR::Interfaces::IFilter must not be null! Address of "
                              "return must be specified!");
}

TEST(FilterTree, ChildListsAndCopies) {
    Filter root = Make("a", Equal, Variant(1));
    Filter child = Make("b", Equal, Variant(2));
    Core::Ptr<Data::Interfaces::IObjectList> list;
    // A filter without children still hands out a list, an empty one, so callers can loop over it
    // without a null check.
    ASSERT_TRUE(root->GetOrFilters(list.GetAddressOf(), nullptr));
    EXPECT_EQ(list->GetCount(), 0u);
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_FALSE(root->GetOrFilters(nullptr, error.GetAddressOf()));
    EXPECT_EQ(Message(error),
              "Pointer to a pointer of struct Data::Interfaces::IObjectList must not be null! Address of "
              "return must be specified!");

    // Reads the reference count from the implementation behind the interface. The dynamic_cast
    // gives null for any other implementation of IFilter, so this works only for filters made by
    // the library under test.
    const auto count = [](const Filter& f) {
        return static_cast<Core::impl::ObjectImpl<ZR::Interfaces::IFilter>*>(
                   dynamic_cast<ZR::Data::impl::FilterImpl*>(f.GetRaw()))
            ->GetReferenceCount();
    };
    // Later counts are taken relative to this one, so the test does not depend on how many
    // references exist at this point.
    const std::int32_t before = count(child);
    ASSERT_TRUE(root->AddAndFilter(child.GetRaw(), nullptr));
    EXPECT_EQ(count(child), before + 1);
    Core::Ptr<ZR::Interfaces::IFilter> copy;
    ZR::Api::Data::Filter::Duplicate(copy, root);
    // Copying is shallow for children: root and copy each hold one reference to the same child. A
    // change made to that child is therefore seen through both.
    EXPECT_EQ(count(child), before + 2); // the copy holds the same child
    EXPECT_EQ(Sql(copy), Sql(root));
    list.Reset();
    ASSERT_TRUE(copy->GetAndFilters(list.GetAddressOf(), nullptr));
    ASSERT_EQ(list->GetCount(), 1u);
    EXPECT_EQ(list->GetAt(0), child.GetRaw());

    // The list is released before counting, so that any reference it holds cannot blur the result.
    // Clearing root then drops one reference, and the one held by copy remains.
    list.Reset();
    root->ClearFilters();
    EXPECT_EQ(count(child), before + 1);

    // A copy of a spatial node has no spatial test left.
    Core::Ptr<ZR::Interfaces::IFilter> spatial;
    // The failure surfaces in Evaluate, not in Duplicate: the copy succeeds and keeps the
    // operator, but it can no longer be judged.
    ZR::Api::Data::Filter::Duplicate(spatial, Make("geom", 4096, Variant()));
    error.Reset();
    EXPECT_FALSE(spatial->Evaluate(Row({{"geom", Variant(1)}}).GetRaw(), error.GetAddressOf()));
    EXPECT_EQ(Message(error).rfind("Spatial implementation was lost.", 0), 0u);
}

TEST(FilterWrappers, FilterAndTables) {
    // Add returns the filter, so calls can be chained, and the conditions are joined with AND: n >
    // 2, n < 5 and n <> 4. Over the rows 0 to 7 this leaves just 3.
    ZR::Api::Data::Filter filter(Make("n", Greater, Variant(2)));
    filter.Add(ZR::Api::Data::Filter(Make("n", 3, Variant(5))))
        .Add(ZR::Api::Data::Filter(Make("n", NotEqual, Variant(4))));
    // The wrapper still reports the root's own operand, 2; the added conditions are children and
    // do not replace it.
    EXPECT_EQ(filter.GetValue().ToInt32(), 2);
    EXPECT_EQ(ZR::Api::Data::Filter(MakeSet("n", {Variant(1), Variant(2), Variant(1)})).GetValueSet().size(), 2u);

    Data::Table table;
    table.AddColumn("n", ValueType::Int32);
    table.AddColumn("s", ValueType::String);
    table.SetName("numbers");
    // The second column repeats the number as text, so the check for "v3" shows that whole rows
    // are carried over, not just the filtered column.
    for (std::int32_t n = 0; n < 8; ++n) {
        Core::Ptr<Data::Interfaces::IRow> row(table.GetInterface()->AddRow());
        const Variant number(n), text = Text("v" + std::to_string(n));
        row->SetValueAt(0, &number, nullptr);
        row->SetValueAt(1, &text, nullptr);
    }
    // Both functions must agree on name, columns and rows; the same checks run on each result.
    for (const Data::Table& result : {Data::FilterTable(table, filter), Data::CopyFilteredTable(table, filter)}) {
        EXPECT_EQ(result.GetName(), "numbers");
        EXPECT_EQ(result.GetColumns().size(), 2u);
        EXPECT_EQ(Ids(result), (std::vector<std::int64_t>{3}));
        EXPECT_EQ(result.GetRow(0).GetValueAt(1).ToString(), "v3");
    }
    // No row is greater than 99, and the result is still a complete table with its name and both
    // columns, so callers need no special case for an empty selection.
    const Data::Table none = Data::CopyFilteredTable(table, ZR::Api::Data::Filter(Make("n", Greater, Variant(99))));
    EXPECT_EQ(none.GetName(), "numbers");
    EXPECT_EQ(none.GetColumns().size(), 2u);
    EXPECT_EQ(none.GetRowCount(), 0);
    // Column s holds texts and the operand is a number, so ordering them is a type mismatch, which
    // the wrapper passes on as an exception.
    EXPECT_THROW(Data::FilterTable(table, ZR::Api::Data::Filter(Make("s", Greater, Variant(1)))), std::runtime_error);
}

TEST(FilterRows, SelectionHoldsRowsAndReportsFailures) {
    Data::Table table;
    // With the column typed as Null, the cells can hold values of different types, which lets a
    // single text sit among the numbers.
    table.AddColumn("n", ValueType::Null);
    for (const Variant& value : {Variant(1), Variant(2), Variant(3), Text("x"), Variant(5)}) {
        Core::Ptr<Data::Interfaces::IRow> row(table.GetInterface()->AddRow());
        row->SetValueAt(0, &value, nullptr);
    }
    Filter filter = Make("n", Greater, Variant(1));
    try {
        // The rows 2 and 3 match before "x" is reached, but no partial selection is returned: the
        // mismatch ends the call.
        ZR::Data::impl::FilterImpl::SelectRows(table.GetInterface(), filter);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Values cannot be compared due type mismatch! Left type is String, Right type is Int32");
    }
    // Removes the row with "x", at index 3. The cells are now 1, 2, 3 and 5, so three of them are
    // greater than 1.
    table.RemoveRow(table.GetRow(3));
    auto rows = ZR::Data::impl::FilterImpl::SelectRows(table.GetInterface(), filter);
    ASSERT_EQ(rows.size(), 3u);
    // A null filter is allowed here and selects all four rows, whereas ZRData_FilterTable refuses
    // one.
    EXPECT_EQ(ZR::Data::impl::FilterImpl::SelectRows(table.GetInterface(), nullptr).size(), 4u);

    // A table without columns or rows gives an empty selection, even if the filter names a column
    // that the table does not have.
    Data::Table bare;
    EXPECT_TRUE(ZR::Data::impl::FilterImpl::SelectRows(bare.GetInterface(), Empty()).empty());
    EXPECT_TRUE(ZR::Data::impl::FilterImpl::SelectRows(bare.GetInterface(), filter).empty());
}

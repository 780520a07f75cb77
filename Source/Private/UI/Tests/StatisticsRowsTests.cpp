/*
 * Checks how table rows are collected into groups, sorted and filtered, and how the filters that
 * select them are built and matched. The helpers turn literal cells into a real table and reduce a
 * returned group to its row indices, so that most expectations are short integer lists. Trees is
 * the shared fixture, and an expected index is a position in it or in the rows a test derives from
 * it. The failure cases compare exception messages, so a changed text in the table code shows up
 * here as well.
 */
#include <ZR/UI/Components/StatisticsRows.h>

#include <ZR/Data/FilterImpl.h>

#include <ZrTesting/Exceptions.h>

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IVariantList.h>
#include <Data/Structures/ValueType.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Data::Variant;
using namespace ZR::UI::Components;

using Cells = std::vector<std::vector<Variant>>;

// Cells are matched to columns by position, so each row must list its values in the order of the
// names. Rows are added in argument order, which lets the tests use positions in the literal as
// row indices.
Core::Ptr<Data::Interfaces::ITable> Table(const std::vector<std::string>& columns, const Cells& rows) {
    Core::Ptr<Data::Interfaces::ITable> table;
    Core::CallChecked([&](Core::IErrorCode** e) { return Data_CreateTable(table.GetAddressOf(), e); });
    for (const std::string& name : columns)
        table->AddColumn(name.c_str());
    for (const auto& row : rows) {
        // Each row gets its own list, so no cells carry over from the row before.
        Core::Ptr<Data::Interfaces::IVariantList> values;
        Data_CreateVariantList(values.GetAddressOf());
        for (const Variant& cell : row)
            values->Add(&cell);
        table->AddRowWithValues(values.GetRaw());
    }
    return table;
}

// Keeps the order of the group, so one comparison checks both which rows are in it and how they
// are sorted.
std::vector<int> Indices(const RowGroup& group) {
    std::vector<int> indices;
    for (const auto& row : group.rows)
        indices.push_back(row->GetIndex());
    return indices;
}

Variant Text(const char* text) { return Variant::FromString(text); }

// Stands for no restriction: the CreateFilter test expects it to match even a row without fields.
Core::Ptr<ZR::Interfaces::IFilter> Empty() {
    return Core::Ptr<ZR::Interfaces::IFilter>(Core::MakeObject<ZR::Data::impl::FilterImpl>("", 0, Variant()));
}

// kind, size, name
const Cells Trees = {
    {Text("A"), Variant(3.0), Text("oak")}, {Text("B"), Variant(1.0), Text("ash")},
    {Text("A"), Variant(2.0), Text("elm")}, {Text("C"), Variant(5.0), Text("yew")},
    {Text("B"), Variant(4.0), Text("fir")},
};

TEST(CollectRows, GroupsByTheTextOfTheGroupColumnInFirstSeenOrder) {
    const auto table = Table({"kind", "size", "name"}, {Trees[0], Trees[1], Trees[2]});
    const RowGroups groups = CollectRows(table, Empty(), Text("kind"), std::nullopt);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].key.ToString(), "A");
    EXPECT_EQ(Indices(groups[0]), (std::vector<int>{0, 2}));
    EXPECT_EQ(groups[1].key.ToString(), "B");
    EXPECT_EQ(Indices(groups[1]), (std::vector<int>{1}));
}

TEST(CollectRows, ANumberColumnGivesOneGroupNamedAfterIt) {
    const auto table = Table({"kind", "size", "name"}, Trees);
    // A null filter is accepted too and keeps all five rows.
    const RowGroups groups = CollectRows(table, nullptr, Text("size"), std::nullopt);
    ASSERT_EQ(groups.size(), 1u);
    // The key is the column's name as a string, although the cells are numbers.
    EXPECT_EQ(groups[0].key.GetType(), Data::Structures::ValueType::String);
    EXPECT_EQ(groups[0].key.ToString(), "size");
    EXPECT_EQ(Indices(groups[0]), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(CollectRows, SortsEveryGroupByTheSortColumnKeepingTiesInTableOrder) {
    Cells rows = Trees;
    // This becomes row 5 and ties with row 2 at size 2. Group A then holds sizes 3, 2 and 2 in
    // rows 0, 2 and 5, which sort to 2, 5, 0.
    rows.push_back({Text("A"), Variant(2.0), Text("pine")});
    const auto table = Table({"kind", "size", "name"}, rows);
    const RowGroups bySize = CollectRows(table, Empty(), Text("kind"), std::string("size"));
    ASSERT_EQ(bySize.size(), 3u);
    EXPECT_EQ(Indices(bySize[0]), (std::vector<int>{2, 5, 0}));
    EXPECT_EQ(Indices(bySize[1]), (std::vector<int>{1, 4}));
    EXPECT_EQ(Indices(bySize[2]), (std::vector<int>{3}));
    // Grouping by a number column puts all rows in one group, so this sorts the whole table by
    // text: ash, elm, fir, oak, pine, yew.
    const RowGroups byName = CollectRows(table, Empty(), Text("size"), std::string("name"));
    EXPECT_EQ(Indices(byName[0]), (std::vector<int>{1, 2, 4, 0, 5, 3}));
}

TEST(CollectRows, KeepsTheRowsTheFilterPasses) {
    const auto table = Table({"kind", "size", "name"}, Trees);
    const auto filter = CreateFilter("name", {Text("oak"), Text("fir"), Text("yew")});
    const RowGroups groups = CollectRows(table, filter, Text("kind"), std::nullopt);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(Indices(groups[0]), (std::vector<int>{0}));
    // C precedes B because row 3 passes the filter before row 4 is reached. Row 1, the first B in
    // the table, is filtered out and does not fix the group's place.
    EXPECT_EQ(groups[1].key.ToString(), "C");
    EXPECT_EQ(Indices(groups[2]), (std::vector<int>{4}));

    // AND children restrict further.
    filter->AddAndFilter(CreateFilter("kind", {Text("B")}).GetRaw(), nullptr);
    // The name condition leaves rows 0, 3 and 4 and the child leaves rows 1 and 4, so only row 4
    // meets both.
    const RowGroups onlyB = CollectRows(table, filter, Text("size"), std::nullopt);
    EXPECT_EQ(Indices(onlyB[0]), (std::vector<int>{4}));
}

TEST(CollectRows, AFilterRejectingEveryRowLeavesOneEmptyGroupOrNone) {
    const auto table = Table({"kind", "size", "name"}, Trees);
    const auto none = CreateFilter("name", {Text("birch")});
    // The group of a number column is named after the column and needs no passing row, whereas
    // text groups come from the cells of passing rows. Callers must therefore expect both a group
    // without rows and no groups at all.
    const RowGroups all = CollectAllRows(table, none, Text("size"));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].key.ToString(), "size");
    EXPECT_TRUE(all[0].rows.empty());
    EXPECT_TRUE(GroupRowsByValue(table, none, Text("kind")).empty());
    EXPECT_TRUE(CollectRows(table, none, Text("kind"), std::string("size")).empty());
}

TEST(CollectRows, FailsWithTheTablesMessages) {
    const auto empty = Table({"kind"}, {});
    // A table without rows is an error, unlike a filter that rejects all rows.
    ZR_EXPECT_THROW_MESSAGE(CollectRows(empty, Empty(), Text("kind"), std::nullopt), "Row index out of range [0/0]!");
    const auto table = Table({"kind", "size", "name"}, Trees);
    // The row's and the table's message for a column they do not have.
    const std::string missing = "invalid unordered_map<K, T> key";
    ZR_EXPECT_THROW_MESSAGE(CollectRows(table, Empty(), Text("age"), std::nullopt), missing);
    // The group column exists here, so the failure comes from the sort column alone.
    ZR_EXPECT_THROW_MESSAGE(CollectRows(table, Empty(), Text("kind"), std::string("height")), missing);
    ZR_EXPECT_THROW_MESSAGE(GroupRowsByValue(table, Empty(), Text("age")), missing);
}

TEST(CreateFilter, IsAContainsNodeOverTheValues) {
    const auto filter = CreateFilter("kind", {Text("A"), Text("C")});
    EXPECT_STREQ(filter->GetFieldName(), "kind");
    EXPECT_EQ(filter->GetOperator(), 11);
    EXPECT_STREQ(filter->GetOperatorText(), "CONTAINS");
    EXPECT_FALSE(filter->IsNegated());
    EXPECT_FALSE(filter->IsEmpty());
    // Both child lists are handed out even when there are no children, as empty lists.
    Core::Ptr<Data::Interfaces::IObjectList> children;
    ASSERT_TRUE(filter->GetAndFilters(children.GetAddressOf(), nullptr));
    EXPECT_EQ(children->GetCount(), 0u);
    Core::Ptr<Data::Interfaces::IObjectList> orChildren;
    ASSERT_TRUE(filter->GetOrFilters(orChildren.GetAddressOf(), nullptr));
    EXPECT_EQ(orChildren->GetCount(), 0u);
    Core::Ptr<Data::Interfaces::IVariantList> values;
    ASSERT_TRUE(filter->GetValues(values.GetAddressOf(), nullptr));
    EXPECT_EQ(values->GetCount(), 2u);

    // Fields the filter does not name, such as size, have no influence on the match.
    EXPECT_TRUE(MatchesFilter(filter, {{"kind", Text("C")}, {"size", Variant(1.0)}}));
    EXPECT_FALSE(MatchesFilter(filter, {{"kind", Text("B")}}));
    // A row without the field fails the condition.
    EXPECT_FALSE(MatchesFilter(filter, {{"size", Variant(1.0)}}));
    EXPECT_TRUE(MatchesFilter(Empty(), {}));
}

} // namespace

// Rows: cells by name, position and column object, stores and their bookkeeping,
// tags, selections and value equality.

#include "TableTestSupport.h"

#include <Core/ObjectImpl.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IVariantList.h>

#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

using Data::Variant;
using Data::Interfaces::IColumn;
using Data::Interfaces::IObjectList;
using Data::Interfaces::IRow;
using Data::Interfaces::IVariantList;
using Data::Structures::_VARIANT;
using Data::Structures::ValueType;
using namespace TableTest;

namespace {

// A counted object whose destruction is recorded.
class CountedProbe final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    explicit CountedProbe(std::vector<int>* destroyed) : m_destroyed(destroyed) {}
    // Appends one entry per destruction, so a vector equal to {1} means exactly one destruction: a
    // leak would leave it empty, a double release would add a second entry.
    ~CountedProbe() override { m_destroyed->push_back(1); }

private:
    // Borrowed, not owned: the vector must outlive the last reference to the probe, because the
    // destructor writes to it.
    std::vector<int>* m_destroyed;
};

} // namespace

TEST(Row, NewRowHasNullCellsAndIsModified) {
    auto table = MakeTable({"a", "b", "c"});
    IRow* row = table->AddRow();
    EXPECT_EQ(row->GetCount(), 3);
    EXPECT_EQ(row->GetIndex(), 0);
    EXPECT_TRUE(row->IsModified());
    for (std::int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Cell(row, i).GetType(), ValueType::Null);
        EXPECT_EQ(row->GetCellTag(table->GetColumnAt(i, nullptr), nullptr), 0);
    }
    EXPECT_EQ(row->GetHeader(), table->GetHeader());
}

TEST(Row, RowNeedsColumns) {
    auto table = NewTable();
    // The name is set first because the refusal message quotes it.
    table->SetName("empty", nullptr);
    EXPECT_EQ(ThrownBy([&] { table->AddRow(); }),
              "Table empty must contain at least one column before you insert new row!");
}

TEST(Row, Failures) {
    auto table = MakeTable({"a", "b"}, {{Variant(1), Variant(2)}});
    // Shares the name "a" with the first table but also has "x", which that table lacks. GetValue
    // with the foreign "x" fails as an unknown key, while GetCellTag refuses even the foreign "a",
    // so tags check which table owns the column and not just its name.
    auto other = MakeTable({"a", "x"});
    IRow* row = table->GetRow(0, nullptr);
    Variant out;
    const Variant value(5);
    // Zeroed first, then given a type code that the store rejects as undefined, so the type code
    // alone causes the refusal.
    _VARIANT undefined{};
    undefined.TypeAndKind = 28;

    struct Case {
        const char* what;
        std::function<void(Core::IErrorCode**)> call;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"unknown name", [&](auto e) { row->GetValueByName("zz", &out, e); }, "invalid unordered_map<K, T> key"},
        {"null name", [&](auto e) { row->GetValueByName(nullptr, &out, e); }, "Pointer of char must not be null!"},
        {"null out", [&](auto e) { row->GetValueByName("a", nullptr, e); }, "Cannot be nullptr!"},
        {"index -1", [&](auto e) { row->GetValueAt(-1, &out, e); }, "Column index out of range [-1/2]!"},
        {"index n", [&](auto e) { row->SetValueAt(2, &value, e); }, "Column index out of range [2/2]!"},
        {"null column", [&](auto e) { row->GetValue(nullptr, &out, e); },
         "Pointer of struct Data::Interfaces::IColumn must not be null!"},
        {"foreign name", [&](auto e) { row->GetValue(other->GetColumn("x", nullptr), &out, e); },
         "invalid unordered_map<K, T> key"},
        {"null value", [&](auto e) { row->SetValueByName("a", nullptr, e); },
         "Pointer of struct Data::Structures::_VARIANT must not be null!"},
        {"undefined value", [&](auto e) { row->SetValueAt(0, &undefined, e); },
         "Variant type is undefined! Did you forget to zero out the VARIANT structure? It appears uninitialized!"},
        {"foreign tag", [&](auto e) { row->GetCellTag(other->GetColumn("a", nullptr), e); },
         "Column does not belong to the current table!"},
    };
    // The cases share one row, so a store that wrote before checking its arguments would show up
    // in the cell checks after the loop.
    for (const auto& c : cases)
        EXPECT_EQ(ErrorCodeOf(c.call), c.message) << c.what;
    // Nothing of the failed stores reached the row.
    EXPECT_EQ(Cell(row, 0).ToInt32(), 1);
    EXPECT_EQ(Cell(row, 1).ToInt32(), 2);
}

TEST(Row, ColumnOfAnotherTableAddressesSameName) {
    auto table = MakeTable({"a", "b"}, {{Variant(1), Variant(2)}});
    auto other = MakeTable({"b"});
    IRow* row = table->GetRow(0, nullptr);
    Variant value;
    // Column "b" is at position 0 in its own table and at position 1 here. A lookup by position
    // would read 1, so the 2 shows that the name decides.
    ASSERT_TRUE(row->GetValue(other->GetColumn("b", nullptr), &value, nullptr));
    EXPECT_EQ(value.ToInt32(), 2);
    Variant unknown;
    // An unknown name still returns true and leaves a Null value, so the return value can't be
    // used to test whether a column exists.
    EXPECT_TRUE(row->TryGetValue("zz", &unknown, nullptr));
    EXPECT_EQ(unknown.GetType(), ValueType::Null);
}

TEST(Row, StoresKeepColumnFactsAndModifiedFlag) {
    auto table = MakeTable({"a"}, {{Variant(std::int64_t{4})}});
    IColumn* a = table->GetColumn("a", nullptr);
    IRow* row = table->GetRow(0, nullptr);
    // Cleared first, so that the later check can only pass if the store itself sets the flag.
    row->SetModified(false);
    const Variant text = Variant::FromString("t");
    ASSERT_TRUE(row->SetValueByName("a", &text, nullptr));
    EXPECT_EQ(a->GetValueType(), 19);
    EXPECT_TRUE(row->IsModified());
    const Variant null;
    ASSERT_TRUE(row->SetValueByName("a", &null, nullptr));
    // Storing null marks the column as having nulls but leaves the value type set by the string
    // store.
    EXPECT_EQ(a->GetValueType(), 19);
    EXPECT_TRUE(a->HasNullValues());
}

TEST(Row, CountedValuesAreCopiedWithTheirOwnReference) {
    auto table = MakeTable({"a"});
    IRow* row = table->AddRow();
    Data::Interfaces::IObjectList* rawList = nullptr;
    ASSERT_TRUE(Data_CreateObjectList(&rawList));
    // Adopt takes over the reference that the create call handed out instead of adding another.
    auto list = Core::Ptr<IObjectList>::Adopt(rawList);
    {
        // This variant dies at the end of the block, so the cell must have taken a reference of
        // its own to stay valid.
        const Variant held(list);
        ASSERT_TRUE(row->SetValueAt(0, &held, nullptr));
    }
    Variant copy;
    ASSERT_TRUE(row->GetValueAt(0, &copy, nullptr));
    // Comparing raw pointers shows that the copy refers to the same list and not to a clone of it.
    EXPECT_EQ(copy.GetObject(), list.GetRaw());
    table->Clear(); // the row goes, and with it the cell's reference
    EXPECT_EQ(copy.GetObject(), list.GetRaw());
}

// Reading into a record that already holds a counted value releases that value, on every
// getter: the value read over it is the cell's, with its own reference.
TEST(Row, ReadingOverAHeldValueReleasesIt) {
    auto table = MakeTable({"a", "b"}, {{Variant(7), Variant::FromString("cell")}});
    IRow* row = table->GetRow(0, nullptr);
    IColumn* b = table->GetColumn("b", nullptr);
    // Covers each way of reading a string cell, plus a missing column and a number, because
    // results that hold no counted value must release the old one too.
    const std::vector<std::pair<const char*, std::function<bool(_VARIANT*)>>> getters = {
        {"GetValueAt", [&](_VARIANT* out) { return row->GetValueAt(1, out, nullptr); }},
        {"GetValue", [&](_VARIANT* out) { return row->GetValue(b, out, nullptr); }},
        {"GetValueByName", [&](_VARIANT* out) { return row->GetValueByName("b", out, nullptr); }},
        {"TryGetValue", [&](_VARIANT* out) { return row->TryGetValue("b", out, nullptr); }},
        {"TryGetValue of no column", [&](_VARIANT* out) { return row->TryGetValue("none", out, nullptr); }},
        {"GetValueAt of a number", [&](_VARIANT* out) { return row->GetValueAt(0, out, nullptr); }},
    };
    for (const auto& [name, get] : getters) {
        SCOPED_TRACE(name);
        // Declared before the variant, so it is destroyed after it and the probe can still record
        // its end if the variant is the last holder.
        std::vector<int> destroyed;
        Variant out;
        {
            auto held = Core::MakeObject<CountedProbe>(&destroyed);
            out = Variant(Core::Ptr<Core::IObject>(held.GetRaw()));
            // One reference belongs to the local pointer and one to the variant. When the block
            // ends only the variant's is left, so the next read must drop the count to zero.
            ASSERT_EQ(held->GetReferenceCount(), 2);
        }
        ASSERT_TRUE(get(&out));
        EXPECT_EQ(destroyed, std::vector<int>{1});
        // The cell keeps its value and its own reference; reading again over the copy is
        // no change.
        const Variant first = out;
        ASSERT_TRUE(get(&out));
        EXPECT_EQ(out, first);
    }
    EXPECT_EQ(Cell(row, 1).ToString(), "cell");
    // A record pointing at the cell itself keeps it.
    ASSERT_TRUE(row->GetValueAt(1, row->GetCell(1), nullptr));
    // Source and target are the same record here. A getter that cleared its target before copying
    // would destroy the cell's text.
    EXPECT_EQ(Cell(row, 1).ToString(), "cell");
}

TEST(Row, TagsAndSelections) {
    auto table = MakeTable({"a", "b", "c"}, {{Variant(0), Variant(1), Variant(2)}});
    IRow* row = table->GetRow(0, nullptr);
    IColumn* c = table->GetColumn("c", nullptr);
    ASSERT_TRUE(row->SetCellTag(c, 9, nullptr));
    EXPECT_EQ(row->GetCellTag(c, nullptr), 9);

    Core::Ptr<IObjectList> columns;
    ASSERT_TRUE(Data_CreateObjectList(columns.GetAddressOf()));
    // Added in the order c, a, against the table's order, so the values 2 and 0 show that the
    // selection follows the list.
    columns->Add(c);
    columns->Add(table->GetColumn("a", nullptr));
    Core::Ptr<IVariantList> selected;
    ASSERT_EQ(row->GetSelectedValues(columns.GetRaw(), selected.GetAddressOf()), 2u);
    Variant first, second;
    selected->GetAt(0, &first);
    selected->GetAt(1, &second);
    EXPECT_EQ(first.ToInt32(), 2);
    EXPECT_EQ(second.ToInt32(), 0);

    // A list element that is not a column selects nothing.
    Core::Ptr<IObjectList> notAColumn;
    ASSERT_TRUE(Data_CreateObjectList(notAColumn.GetAddressOf()));
    columns->Add(notAColumn.GetRaw());
    Core::Ptr<IVariantList> refused;
    // The first two elements are valid columns, yet nothing is returned: one wrong element refuses
    // the whole selection and leaves the output pointer empty.
    EXPECT_EQ(row->GetSelectedValues(columns.GetRaw(), refused.GetAddressOf()), 0u);
    EXPECT_FALSE(refused);

    Core::Ptr<IVariantList> all;
    EXPECT_EQ(row->GetValues(all.GetAddressOf()), 3u);
}

TEST(Row, NeighboursFollowTablePositions) {
    auto table = MakeTable({"a"}, {{Variant(1)}, {Variant(2)}});
    IRow* first = table->GetRow(0, nullptr);
    IRow* second = table->GetRow(1, nullptr);
    EXPECT_EQ(first->GetNext(), second);
    EXPECT_EQ(second->GetPrevious(), first);
    EXPECT_EQ(first->GetPrevious(), nullptr);
    EXPECT_EQ(second->GetNext(), nullptr);
    // GetCell answers an index past the end with null, whereas GetValueAt reports an out of range
    // error.
    EXPECT_EQ(first->GetCell(5), nullptr);
}

TEST(Row, AddRowFromCopiesByName) {
    auto source = MakeTable({"b", "c"}, {{Variant(2), Variant(3)}});
    auto target = MakeTable({"a", "b"});
    // "b" moves from source position 0 to target position 1. "a" has no source and stays Null, and
    // "c" has no target column and is left out without an error.
    IRow* row = target->AddRowFrom(source->GetRow(0, nullptr));
    EXPECT_EQ(Cell(row, 0).GetType(), ValueType::Null);
    EXPECT_EQ(Cell(row, 1).ToInt32(), 2);
    EXPECT_EQ(ThrownBy([&] { target->AddRowFrom(nullptr); }),
              "Null pointer exception! Interface is not accessible: struct Data::Interfaces::IRow");
}

TEST(Row, AddRowWithValuesWidths) {
    auto table = MakeTable({"a", "b"});
    Core::Ptr<IVariantList> values;
    ASSERT_TRUE(Data_CreateVariantList(values.GetAddressOf()));
    const Variant one(1);
    values->Add(&one);
    // Fewer values than columns is allowed: values fill from the left and the remaining cells stay
    // Null.
    IRow* row = table->AddRowWithValues(values.GetRaw());
    EXPECT_EQ(Cell(row, 0).ToInt32(), 1);
    EXPECT_EQ(Cell(row, 1).GetType(), ValueType::Null);

    values->Add(&one);
    values->Add(&one);
    // A third value has no column to go to: refused rather than dropped.
    EXPECT_EQ(ThrownBy([&] { table->AddRowWithValues(values.GetRaw()); }),
              "Row has 3 values but the table unnamed has 2 columns!");
    // Still the one row from the short list, so the refused call left no partly filled row behind.
    EXPECT_EQ(table->GetRowCount(), 1);
    EXPECT_EQ(ThrownBy([&] { table->AddRowWithValues(nullptr); }),
              "Null pointer exception! Interface is not accessible: struct Data::Interfaces::IVariantList");
}

TEST(RowEquality, Cases) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Data::Interfaces::IObjectList* l1 = nullptr;
    Data::Interfaces::IObjectList* l2 = nullptr;
    ASSERT_TRUE(Data_CreateObjectList(&l1));
    ASSERT_TRUE(Data_CreateObjectList(&l2));
    const Variant list1(Core::Ptr<IObjectList>::Adopt(l1));
    const Variant list2(Core::Ptr<IObjectList>::Adopt(l2));
    struct Case {
        Variant cell;
        Variant value;
        bool equal;
    };
    // Numbers compare by value across types without truncation, so 5 equals 5.0 but 5.5 does not
    // equal 5. NaN is unequal even to itself, strings ignore case, Null equals Null but not 0, and
    // two separate empty lists are equal although they are different objects.
    const std::vector<Case> cases = {
        {Variant(5), Variant(std::int64_t{5}), true},
        {Variant(5), Variant(5.0), true},
        {Variant(5.5), Variant(5), false},
        {Variant(5.5), Variant(5.0), false},
        {Variant(nan), Variant(nan), false},
        {Variant::FromString("abc"), Variant::FromString("ABC"), true},
        {Variant(), Variant(), true},
        {Variant(), Variant(0), false},
        {list1, list2, true},
    };
    auto table = MakeTable({"a"});
    IColumn* a = table->GetColumn("a", nullptr);
    IRow* row = table->AddRow();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(row->SetValueAt(0, &cases[i].cell, nullptr));
        EXPECT_EQ(row->ValueEquals(a, &cases[i].value), cases[i].equal) << "case " << i;
    }
    // A null column or a null value gives false here, not an exception.
    EXPECT_FALSE(row->ValueEquals(nullptr, &cases[0].value));
    EXPECT_FALSE(row->ValueEquals(a, nullptr));
}

// Table cells, cell views, indexes with lookups, and sorting.

#include "TableTestSupport.h"

#include <Data/Exports.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IValue.h>

#include <cmath>
#include <limits>
#include <random>

using Data::Variant;
using Data::Interfaces::IColumn;
using Data::Interfaces::IObjectList;
using Data::Interfaces::IRow;
using Data::Interfaces::IValue;
using Data::Structures::ValueType;
using namespace TableTest;

namespace {

std::vector<std::string> Texts(const std::vector<Variant>& values) {
    std::vector<std::string> texts;
    for (const auto& v : values)
        texts.push_back(v.GetType() == ValueType::Null ? "null" : v.ToString());
    return texts;
}

Core::Ptr<Data::Interfaces::ITable1> Column(const std::vector<Variant>& values) {
    std::vector<std::vector<Variant>> rows;
    for (const auto& v : values)
        rows.push_back({v});
    return MakeTable({"v"}, rows);
}

} // namespace

TEST(TableCells, RowAndCellRangeErrors) {
    auto table = MakeTable({"a", "b"}, {{Variant(1)}, {Variant(2)}, {Variant(3)}});
    EXPECT_EQ(ErrorCodeOf([&](auto e) { table->GetRow(-1, e); }), "Row index out of range [-1/3]!");
    EXPECT_EQ(ErrorCodeOf([&](auto e) { table->GetRow(3, e); }), "Row index out of range [3/3]!");
    EXPECT_EQ(ErrorCodeOf([&](auto e) { table->GetValue(0, 5, e); }), "Index out of range (0, 5) [3, 2]!");
    EXPECT_EQ(ErrorCodeOf([&](auto e) { table->GetValue(0, static_cast<IColumn*>(nullptr), e); }),
              "Pointer of struct Data::Interfaces::IColumn must not be null!");
    const Variant value(9);
    EXPECT_EQ(ErrorCodeOf([&](auto e) { table->SetValue(7, table->GetColumn("a", nullptr), &value, e); }),
              "Row index out of range [7/3]!");
    auto other = MakeTable({"zz"});
    EXPECT_EQ(ErrorCodeOf([&](auto e) { table->GetValue(0, other->GetColumn("zz", nullptr), e); }),
              "invalid unordered_map<K, T> key");
}

TEST(TableCells, SetAndGetThroughTable) {
    auto table = MakeTable({"a", "b"}, {{Variant(1), Variant(2)}});
    IColumn* b = table->GetColumn("b", nullptr);
    const Variant value = Variant::FromString("new");
    ASSERT_TRUE(table->SetValue(0, b, &value, nullptr));
    Variant out;
    ASSERT_TRUE(table->GetValue(0, b, &out, nullptr));
    EXPECT_EQ(out.GetString(), "new");
}

TEST(TableCells, CellViewsAreCachedAndNeverStale) {
    auto table = MakeTable({"a", "b"}, {{Variant(1), Variant(10)}, {Variant(2), Variant(20)}, {Variant(3), Variant(30)}});
    IValue* view = table->GetValue(1, 1, nullptr);
    EXPECT_EQ(table->GetValue(1, 1, nullptr), view);
    EXPECT_EQ(table->GetValue(1, table->GetColumn("b", nullptr), nullptr), view);
    EXPECT_EQ(view->GetRowIndex(), 1);
    EXPECT_EQ(view->GetColumnIndex(), 1);

    // After the row before it goes, the view for (1, 1) is the one of the new row 1.
    ASSERT_TRUE(table->RemoveRow(0, nullptr));
    Variant seen;
    ASSERT_TRUE(table->GetValue(1, 1, nullptr)->GetValue(&seen, nullptr));
    EXPECT_EQ(seen.ToInt32(), 30);

    // After a column is inserted in front, the view for (0, 1) is column a's.
    table->InsertColumn("x", 0);
    Variant shifted;
    ASSERT_TRUE(table->GetValue(0, 1, nullptr)->GetValue(&shifted, nullptr));
    EXPECT_EQ(shifted.ToInt32(), 2);

    // A view's store marks its row modified even when the store fails.
    IValue* cell = table->GetValue(0, 1, nullptr);
    IRow* row = table->GetRow(0, nullptr);
    row->SetModified(false);
    EXPECT_EQ(ErrorCodeOf([&](auto e) { cell->SetValue(nullptr, e); }),
              "Pointer of struct Data::Structures::_VARIANT must not be null!");
    EXPECT_TRUE(row->IsModified());
}

TEST(TableIndex, LookupsWithAndWithoutIndex) {
    auto table = MakeTable({"k", "v"}, {{Variant(1), Variant::FromString("a")},
                                        {Variant(2), Variant::FromString("b")},
                                        {Variant(1), Variant::FromString("c")}});
    IColumn* k = table->GetColumn("k", nullptr);
    const Variant one(1);
    IRow* scanned = table->FindRow(k, &one, nullptr);
    ASSERT_NE(scanned, nullptr);
    EXPECT_EQ(scanned->GetIndex(), 0);

    ASSERT_TRUE(table->CreateIndex(k, nullptr));
    EXPECT_TRUE(table->HasIndex(k, nullptr));
    EXPECT_EQ(table->FindRow(k, &one, nullptr), scanned);
    Core::Ptr<IObjectList> found;
    ASSERT_TRUE(table->FindRows(k, &one, found.GetAddressOf(), nullptr));
    ASSERT_EQ(found->GetCount(), 2u);
    EXPECT_EQ(found->GetAt(1), table->GetRow(2, nullptr));

    // The index is a snapshot: a new row is found once the index is rebuilt.
    const Variant seven(7);
    IRow* added = table->AddRow();
    added->SetValueAt(0, &seven, nullptr);
    EXPECT_EQ(table->FindRow(k, &seven, nullptr), nullptr);
    ASSERT_TRUE(table->CreateIndex(k, nullptr));
    EXPECT_EQ(table->FindRow(k, &seven, nullptr), added);
    // A cell changed after indexing is not reported for its old value.
    const Variant two(2);
    table->GetRow(0, nullptr)->SetValueAt(0, &two, nullptr);
    Core::Ptr<IObjectList> ones;
    ASSERT_TRUE(table->FindRows(k, &one, ones.GetAddressOf(), nullptr));
    EXPECT_EQ(ones->GetCount(), 1u);

    ASSERT_TRUE(table->DropIndex(k, nullptr));
    EXPECT_FALSE(table->HasIndex(k, nullptr));
    EXPECT_EQ(table->FindRow(k, &seven, nullptr), added);
}

TEST(TableIndex, IndexesGoWhenRowsMove) {
    auto table = Column({Variant(3), Variant(1), Variant(2)});
    IColumn* v = table->GetColumn("v", nullptr);
    ASSERT_TRUE(table->CreateIndex(v, nullptr));
    ASSERT_TRUE(table->Sort("v", false, nullptr));
    EXPECT_FALSE(table->HasIndex(v, nullptr));
    const Variant three(3);
    EXPECT_EQ(table->FindRow(v, &three, nullptr)->GetIndex(), 2);
    ASSERT_TRUE(table->CreateIndex(v, nullptr));
    ASSERT_TRUE(table->RemoveRow(0, nullptr));
    EXPECT_FALSE(table->HasIndex(v, nullptr));
}

TEST(TableIndex, Failures) {
    auto table = MakeTable({"a"}, {{Variant(1)}});
    auto other = MakeTable({"a"});
    IColumn* foreign = other->GetColumn("a", nullptr);
    const Variant one(1);
    EXPECT_EQ(ErrorCodeOf([&](auto e) { table->CreateIndex(foreign, e); }), "Invalid column!");
    EXPECT_EQ(ErrorCodeOf([&](auto e) { table->HasIndex(foreign, e); }), "Column does not exist");
    EXPECT_EQ(ErrorCodeOf([&](auto e) { table->DropIndex(nullptr, e); }), "Column does not exist");
    EXPECT_EQ(ErrorCodeOf([&](auto e) { table->FindRow(nullptr, &one, e); }),
              "Pointer of struct Data::Interfaces::IColumn must not be null!");
    // A column of another table finds by its name here.
    EXPECT_EQ(table->FindRow(foreign, &one, nullptr), table->GetRow(0, nullptr));
    Core::Ptr<IObjectList> none;
    ASSERT_TRUE(table->FindRows(table->GetColumn("a", nullptr), nullptr, none.GetAddressOf(), nullptr));
    EXPECT_EQ(none->GetCount(), 0u);
}

TEST(TableSort, Orders) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<Variant> values;
        bool descending;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {{Variant(3), Variant(), Variant(1)}, false, {"1", "3", "null"}},
        {{Variant(3), Variant(), Variant(1)}, true, {"3", "1", "null"}},
        {{Variant(2.5), Variant(nan), Variant(std::int64_t{-4}), Variant(), Variant(1u)},
         false,
         {"-4", "1", "2.500000", "nan", "null"}},
        {{Variant(2.5), Variant(nan), Variant(std::int64_t{-4}), Variant(), Variant(1u)},
         true,
         {"2.500000", "1", "-4", "nan", "null"}},
        {{Variant(std::numeric_limits<std::uint64_t>::max()), Variant(1)},
         false,
         {"1", "18446744073709551615"}},
        {{Variant::FromString("b"), Variant::FromString("A"), Variant::FromString("c")}, false, {"A", "b", "c"}},
        // Texts and numbers cannot be compared: grouped by type, numbers first.
        {{Variant::FromString("x"), Variant(2), Variant::FromString("a"), Variant(1)}, false, {"1", "2", "a", "x"}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto table = Column(cases[i].values);
        ASSERT_TRUE(table->Sort("v", cases[i].descending, nullptr)) << "case " << i;
        EXPECT_EQ(Texts(ColumnValues(table.GetRaw(), 0)), cases[i].expected) << "case " << i;
        for (std::int64_t r = 0; r < table->GetRowCount(); ++r)
            EXPECT_EQ(table->GetRow(r, nullptr)->GetIndex(), r);
    }
}

TEST(TableSort, EqualKeysKeepTheirOrder) {
    auto table = MakeTable({"k", "n"}, {{Variant(1), Variant(0)}, {Variant(0), Variant(1)}, {Variant(1), Variant(2)},
                                        {Variant(0), Variant(3)}});
    ASSERT_TRUE(table->Sort("k", false, nullptr));
    EXPECT_EQ(Texts(ColumnValues(table.GetRaw(), 1)), (std::vector<std::string>{"1", "3", "0", "2"}));
}

TEST(TableSort, FailureLeavesTableAsItWas) {
    Core::Ptr<Data::Interfaces::IArray> a1, a2;
    ASSERT_TRUE(Data_CreateArray(a1.GetAddressOf()));
    ASSERT_TRUE(Data_CreateArray(a2.GetAddressOf()));
    auto table = Column({Variant(3), Variant(a1), Variant(1), Variant(a2)});
    IValue* view = table->GetValue(0, 0, nullptr);
    EXPECT_EQ(ErrorCodeOf([&](auto e) { table->Sort("v", false, e); }),
              "Compare is not implemented for specified value types: Left type is Array, Right type is Array");
    EXPECT_EQ(Cell(table->GetRow(0, nullptr), 0).ToInt32(), 3);
    EXPECT_EQ(Cell(table->GetRow(2, nullptr), 0).ToInt32(), 1);
    EXPECT_EQ(table->GetValue(0, 0, nullptr), view);

    EXPECT_EQ(ErrorCodeOf([&](auto e) { table->Sort("nope", false, e); }), "Column nope does not exists");
    EXPECT_EQ(ErrorCodeOf([&](auto e) { table->Sort(nullptr, false, e); }), "Pointer of char must not be null!");
}

TEST(TableSort, MixedValuesSortWithoutFaults) {
    // Many mixed values, NaN and Null included: the order must be consistent (no
    // out-of-range access under the sanitizers) and sorted again it must not change.
    std::mt19937 random(42);
    std::vector<Variant> values;
    for (int i = 0; i < 2000; ++i) {
        switch (random() % 7) {
        case 0: values.emplace_back(static_cast<std::int32_t>(random() % 50)); break;
        case 1: values.emplace_back(static_cast<double>(random() % 50) / 3.0); break;
        case 2: values.emplace_back(std::numeric_limits<double>::quiet_NaN()); break;
        case 3: values.emplace_back(); break;
        case 4: values.push_back(Variant::FromString(std::string(1, static_cast<char>('a' + random() % 26)))); break;
        case 5: values.emplace_back(static_cast<std::uint64_t>(random())); break;
        default: values.emplace_back(random() % 2 == 0); break;
        }
    }
    for (bool descending : {false, true}) {
        auto table = Column(values);
        ASSERT_TRUE(table->Sort("v", descending, nullptr));
        auto once = Texts(ColumnValues(table.GetRaw(), 0));
        ASSERT_TRUE(table->Sort("v", descending, nullptr));
        EXPECT_EQ(Texts(ColumnValues(table.GetRaw(), 0)), once);
        EXPECT_EQ(once.back(), "null");
    }
}

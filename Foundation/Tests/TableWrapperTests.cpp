// Value wrappers of tables, columns and rows.

#include <Data/Column.h>
#include <Data/Row.h>
#include <Data/Table.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using Data::Column;
using Data::Row;
using Data::Table;
using Data::Variant;
using Data::Structures::ValueType;

namespace {

std::string ThrownBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

} // namespace

TEST(TableWrapper, AddColumnTwiceReturnsSameColumnWithNewType) {
    Table table;
    Column first = table.AddColumn("a", ValueType::Int32);
    Column second = table.AddColumn("a", ValueType::String);
    EXPECT_EQ(first.GetInterface().GetRaw(), second.GetInterface().GetRaw());
    EXPECT_EQ(first.GetInterface()->GetValueType(), 19);
    EXPECT_TRUE(first.GetInterface()->IsMarked());
    EXPECT_FALSE(first.GetInterface()->IsNullable());
    EXPECT_EQ(first.GetName(), "a");
    EXPECT_EQ(table.GetColumns().size(), 1u);
}

TEST(TableWrapper, RowsCellsAndDefaults) {
    Table table;
    Column a = table.AddColumn("a", ValueType::Int32);
    Column b = table.AddColumn("b", ValueType::Int32);
    Row row(Core::Ptr<Data::Interfaces::IRow>(table.GetInterface()->AddRow()));
    row.SetValue(a, Variant(0));
    EXPECT_EQ(row.GetValue("a", Variant(9)).ToInt32(), 0); // a zero is a value
    EXPECT_EQ(row.GetValue("b", Variant(9)).ToInt32(), 9); // Null gives the default
    EXPECT_EQ(row.GetValueOr("b", Variant::FromString("d")).GetString(), "d");
    EXPECT_EQ(row.GetValue(a).ToInt32(), 0);
    EXPECT_EQ(row.GetValueAt(0).ToInt32(), 0);
    EXPECT_TRUE(row.ValueEquals(a, Variant(std::int64_t{0})));
    EXPECT_EQ(ThrownBy([&] { row.GetValue("zz"); }), "invalid unordered_map<K, T> key");
    EXPECT_EQ(ThrownBy([&] { row.GetValueAt(7); }), "Column index out of range [7/2]!");

    Data::Structures::_VARIANT undefined{};
    undefined.TypeAndKind = 99;
    EXPECT_EQ(ThrownBy([&] { row.SetValue(b, undefined); }), "Error while setting cell value");

    EXPECT_EQ(table.GetRowCount(), 1);
    EXPECT_EQ(table.GetFirstRow().GetInterface().GetRaw(), row.GetInterface().GetRaw());
    EXPECT_EQ(ThrownBy([&] { table.GetRow(1); }), "Row index out of range [1/1]!");
    EXPECT_EQ(ThrownBy([&] { Table().GetFirstRow(); }), "Row index out of range [0/0]!");
}

TEST(TableWrapper, FindAddRemoveAndClone) {
    Table table;
    table.SetName("source");
    Column key = table.AddColumn("key", ValueType::Int32);
    for (int i = 0; i < 3; ++i)
        Row(Core::Ptr<Data::Interfaces::IRow>(table.GetInterface()->AddRow())).SetValue(key, Variant(i % 2));
    EXPECT_EQ(table.FindRows(key, Variant(1)).size(), 1u);
    EXPECT_EQ(table.FindRows(key, Variant(0)).size(), 2u);

    Table copy = table.Clone();
    EXPECT_EQ(copy.GetName(), "source");
    EXPECT_EQ(copy.GetRowCount(), 0);
    EXPECT_EQ(copy.GetColumns().front()->GetValueType(), 4);
    EXPECT_TRUE(copy.GetColumns().front()->IsNullable() == false);
    auto added = copy.AddRows(table.GetRows());
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(Row(added[2]).GetValue("key").ToInt32(), 0);

    // A row of another table is refused rather than removing whatever sits at its position.
    EXPECT_EQ(ThrownBy([&] { copy.RemoveRow(table.GetFirstRow()); }), "Row does not belong to the table!");
    EXPECT_EQ(copy.GetRowCount(), 3);
    copy.RemoveRow(Row(added[1]));
    EXPECT_EQ(copy.GetRowCount(), 2);
    EXPECT_EQ(Table::FromVariant(Variant()).GetRowCount(), 0);
}

TEST(TableWrapper, FromVariant) {
    Table table;
    table.SetName("held");
    Variant held(table.GetInterface());
    EXPECT_EQ(Table::FromVariant(held).GetName(), "held");
    EXPECT_EQ(Table::FromVariant(Variant()).GetName(), "unnamed");
    EXPECT_EQ(held.ToTable().GetName(), "held");
    EXPECT_EQ(Variant().ToTable().GetRowCount(), 0);
    EXPECT_EQ(ThrownBy([] { Table::FromVariant(Variant(5)); }),
              "Must be reference type! Must implement Core::IObject interface!");
    Data::Interfaces::IObjectList* list = nullptr;
    ASSERT_TRUE(Data_CreateObjectList(&list));
    Variant other(Core::Ptr<Data::Interfaces::IObjectList>::Adopt(list));
    EXPECT_EQ(ThrownBy([&] { Table::FromVariant(other); }),
              "Cannot cast to desired interface: Interface: struct Core::IObject Implementation: struct "
              "Data::Interfaces::ITable");
}

TEST(TableWrapper, EmptyWrappersThrowTheNullText) {
    EXPECT_EQ(ThrownBy([] { Table(Core::Ptr<Data::Interfaces::ITable>()).GetRowCount(); }),
              "Null pointer exception! Interface is not accessible: struct Data::Interfaces::ITable");
    EXPECT_EQ(ThrownBy([] { Row().GetValueAt(0); }),
              "Null pointer exception! Interface is not accessible: struct Data::Interfaces::IRow");
    EXPECT_EQ(ThrownBy([] { Column().GetName(); }),
              "Null pointer exception! Interface is not accessible: struct Data::Interfaces::IColumn");
}

TEST(TableWrapper, AddRowTakesValuesInColumnOrder) {
    Table table;
    table.AddColumn("a", ValueType::Int32);
    table.AddColumn("b", ValueType::String);
    table.AddColumn("c", ValueType::Double);
    Row full = table.AddRow({Variant(std::int32_t{7}), Variant::FromString("seven"), Variant(0.5)});
    EXPECT_EQ(full.GetValue("a").ToInt32(), 7);
    EXPECT_EQ(full.GetValue("b").GetString(), "seven");
    EXPECT_EQ(full.GetValue("c").ToDouble(), 0.5);
    Row shorter = table.AddRow({Variant(std::int32_t{8}), Variant()});
    EXPECT_EQ(shorter.GetValue("b").GetType(), ValueType::Null);
    EXPECT_EQ(table.GetRowCount(), 2);
    EXPECT_NE(ThrownBy([&] { table.AddRow({Variant(1), Variant(2), Variant(3), Variant(4)}); }), "");
    EXPECT_EQ(table.GetRowCount(), 2);
}

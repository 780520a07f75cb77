// Tables: creation, columns, naming, clearing, cloning, and what rows, columns and
// cell views do once they have left their table.

#include "TableTestSupport.h"

#include <Data/Exports.h>
#include <Data/ExportsPackedRows.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IString.h>
#include <Data/Interfaces/ITableChanges.h>
#include <Data/Interfaces/IValue.h>
#include <Data/Interfaces/IVariantList.h>

#include <cstring>
#include <thread>

using Data::Variant;
using Data::Interfaces::IColumn;
using Data::Interfaces::IObjectList;
using Data::Interfaces::IRow;
using Data::Interfaces::ITable;
using Data::Interfaces::IValue;
using namespace TableTest;

namespace {

std::vector<std::string> ColumnNames(ITable* table) {
    std::vector<std::string> names;
    for (std::int64_t i = 0; i < table->GetColumnCount(); ++i) {
        IColumn* column = table->GetColumnAt(static_cast<std::int32_t>(i), nullptr);
        EXPECT_EQ(column->GetIndex(), i);
        names.emplace_back(column->GetName());
    }
    return names;
}

} // namespace

TEST(TableExport, RefusesNullAndOccupiedOutParameters) {
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_FALSE(Data_CreateTable(nullptr, error.GetAddressOf()));
    EXPECT_EQ(error->GetCode(), 2);
    EXPECT_EQ(Text(error), "Pointer to a pointer of struct Data::Interfaces::ITable must not be null! Address of "
                           "return must be specified!");

    auto held = NewTable();
    ITable* occupied = held.GetRaw();
    error.Reset();
    EXPECT_FALSE(Data_CreateTable(&occupied, error.GetAddressOf()));
    EXPECT_EQ(occupied, held.GetRaw());
    EXPECT_EQ(Text(error), "Pointer of struct Data::Interfaces::ITable must be null in order to avoid memory leaks!");
}

TEST(TableExport, PackedRowsHoldTheValuesTheyTookOver) {
    auto table = MakeTable({"n", "x", "short", "long", "at", "doc", "rest"});
    Core::Ptr<Data::Interfaces::IDateTime> at;
    // Past the millisecond: the ticks are kept whole.
    ASSERT_TRUE(Data_CreateDateTimeFromFileTime(133540812301234567, at.GetAddressOf()));
    const std::string longText = "a text too long to be held inside the value itself";
    std::vector<Data::Variant> values{
        Data::Variant(std::int64_t{-42}),    Data::Variant(2.5), Data::Variant::FromString("tree 17"),
        Data::Variant::FromString(longText), Data::Variant(at),  Data::Variant::FromString("{}")};
    at.Reset();
    Data::Interfaces::IRow* row = nullptr;
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) {
                  row = Data_AppendPackedRow(table.GetRaw(), values.data(), values.size(), e);
              }),
              "");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(table->GetRowCount(), 1);
    EXPECT_FALSE(row->IsModified());
    for (const Data::Variant& value : values)
        EXPECT_EQ(value.GetType(), Data::Structures::ValueType::Null);
    const auto cell = [&](std::int32_t index) {
        Data::Variant value;
        EXPECT_TRUE(row->GetValueAt(index, &value, nullptr));
        return value;
    };
    EXPECT_EQ(cell(0).ToInt64(), -42);
    EXPECT_EQ(cell(1).ToDouble(), 2.5);
    EXPECT_EQ(cell(2).ToString(), "tree 17");
    EXPECT_EQ(cell(3).ToString(), longText);
    ASSERT_EQ(cell(4).GetType(), Data::Structures::ValueType::DateTime);
    EXPECT_EQ(cell(4).GetDateTime()->GetTicks(), 133540812301234567);
    EXPECT_EQ(cell(5).ToString(), "{}");
    EXPECT_EQ(cell(6).GetType(), Data::Structures::ValueType::Null);
    // The row is an ordinary row of the table: written, it is modified and reads its new value.
    const Data::Variant written(std::int64_t{7});
    ASSERT_TRUE(row->SetValueAt(0, &written, nullptr));
    EXPECT_TRUE(row->IsModified());
    EXPECT_EQ(cell(0).ToInt64(), 7);

    // More values than columns, and no table, are refused; nothing is taken or added.
    std::vector<Data::Variant> many(8, Data::Variant(std::int32_t{1}));
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) {
                  EXPECT_EQ(Data_AppendPackedRow(table.GetRaw(), many.data(), many.size(), e), nullptr);
              }),
              "Row has 8 values but the table unnamed has 7 columns!");
    EXPECT_EQ(many[0].ToInt64(), 1);
    EXPECT_NE(ErrorCodeOf([&](Core::IErrorCode** e) { Data_AppendPackedRow(nullptr, many.data(), 1, e); }), "");
    EXPECT_EQ(table->GetRowCount(), 1);
}

// A date-time packed from its ticks alone reads back as the date-time of the object made from
// the same ticks: ticks, fields and text, in a row and in a set of rows.
TEST(TableExport, ADateTimePackedFromItsTicksReadsAsTheObjectOfThoseTicks) {
    const std::int64_t cases[] = {0, 1, 9999999, 133540812301234567, 2650467743999999990};
    auto table = MakeTable({"object", "ticks"});
    Data_PackedRows* set = Data_CreatePackedRows(table.GetRaw(), 2, nullptr);
    ASSERT_NE(set, nullptr);
    for (const std::int64_t ticks : cases) {
        Core::Ptr<Data::Interfaces::IDateTime> made;
        ASSERT_TRUE(Data_CreateDateTimeFromFileTime(static_cast<std::uint64_t>(ticks), made.GetAddressOf()));
        std::vector<Data::Variant> values(2);
        values[0] = Data::Variant(made);
        static_cast<Data::Structures::_VARIANT&>(values[1]) = Data_PackedDateTime(ticks);
        std::vector<Data::Variant> again = values;
        static_cast<Data::Structures::_VARIANT&>(again[1]) = Data_PackedDateTime(ticks);
        ASSERT_NE(Data_AppendPackedRow(table.GetRaw(), values.data(), values.size(), nullptr), nullptr);
        ASSERT_TRUE(Data_AddPackedRow(set, again.data(), again.size(), nullptr));
        EXPECT_EQ(values[1].GetType(), Data::Structures::ValueType::Null);
    }
    ASSERT_TRUE(Data_AppendPackedRows(table.GetRaw(), set, nullptr));
    Data_FreePackedRows(set);
    ASSERT_EQ(table->GetRowCount(), 10);
    const auto text = [](Data::Interfaces::IDateTime* at) {
        Core::Ptr<Data::Interfaces::IString> iso;
        at->ToIso8601(iso.GetAddressOf());
        return std::string(iso->GetUtf8()) + " " + std::to_string(at->GetNanosecond()) + " " +
               std::to_string(at->GetDayOfWeek());
    };
    for (std::int64_t r = 0; r < table->GetRowCount(); ++r) {
        SCOPED_TRACE(r);
        Data::Interfaces::IRow* row = table->GetRow(r, nullptr);
        Data::Variant object, ticks;
        ASSERT_TRUE(row->GetValueAt(0, &object, nullptr));
        ASSERT_TRUE(row->GetValueAt(1, &ticks, nullptr));
        ASSERT_EQ(ticks.GetType(), Data::Structures::ValueType::DateTime);
        ASSERT_EQ(ticks.GetKind(), Data::Structures::ValueKind::Reference);
        EXPECT_EQ(ticks.GetDateTime()->GetTicks(), cases[r % 5]);
        EXPECT_EQ(text(ticks.GetDateTime()), text(object.GetDateTime()));
        EXPECT_FALSE(row->IsModified());
    }
    EXPECT_EQ(table->GetColumn("ticks", nullptr)->GetValueType(),
              static_cast<std::int32_t>(Data::Structures::ValueType::DateTime));
}

// Sets packed on threads of their own and appended in order hold what rows appended one
// by one hold: the same cells, row positions and column bookkeeping (the last type other
// than Null, whether a Null was stored).
TEST(TableExport, PackedRowSetsJoinInTheirOrderAsRowsAppendedOneByOne) {
    constexpr std::size_t Rows = 3000;
    const auto values = [](std::size_t i) {
        Core::Ptr<Data::Interfaces::IDateTime> at;
        EXPECT_TRUE(Data_CreateDateTimeFromFileTime(133540812301234567 + i * 7, at.GetAddressOf()));
        std::vector<Data::Variant> row{
            Data::Variant(static_cast<std::int64_t>(i)),
            i % 7 == 0 ? Data::Variant() : Data::Variant::FromString("t" + std::to_string(i)), Data::Variant(at),
            // Int32 in the first rows, Double in the last: the last type wins.
            i < 2000        ? Data::Variant(static_cast<std::int32_t>(i))
            : i == Rows - 1 ? Data::Variant()
                            : Data::Variant(i * 0.5)};
        return row;
    };
    auto oneByOne = MakeTable({"n", "text", "at", "mixed"});
    for (std::size_t i = 0; i < Rows; ++i) {
        std::vector<Data::Variant> row = values(i);
        ASSERT_NE(Data_AppendPackedRow(oneByOne.GetRaw(), row.data(), row.size(), nullptr), nullptr);
    }
    auto inSets = MakeTable({"n", "text", "at", "mixed"});
    std::vector<Data_PackedRows*> sets(3, nullptr);
    for (Data_PackedRows*& set : sets) {
        set = Data_CreatePackedRows(inSets.GetRaw(), Rows / 3, nullptr);
        ASSERT_NE(set, nullptr);
    }
    std::vector<std::thread> threads;
    for (std::size_t part = 0; part < sets.size(); ++part)
        threads.emplace_back([&, part] {
            for (std::size_t i = part * Rows / 3; i < (part + 1) * Rows / 3; ++i) {
                std::vector<Data::Variant> row = values(i);
                EXPECT_TRUE(Data_AddPackedRow(sets[part], row.data(), row.size(), nullptr));
                EXPECT_EQ(row[0].GetType(), Data::Structures::ValueType::Null);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (Data_PackedRows* set : sets) {
        EXPECT_EQ(
            ErrorCodeOf([&](Core::IErrorCode** e) { EXPECT_TRUE(Data_AppendPackedRows(inSets.GetRaw(), set, e)); }),
            "");
        Data_FreePackedRows(set);
    }
    ASSERT_EQ(inSets->GetRowCount(), static_cast<std::int64_t>(Rows));
    for (std::int32_t c = 0; c < 4; ++c) {
        IColumn* expected = oneByOne->GetColumnAt(c, nullptr);
        IColumn* column = inSets->GetColumnAt(c, nullptr);
        EXPECT_EQ(column->GetValueType(), expected->GetValueType()) << c;
        EXPECT_EQ(column->HasNullValues(), expected->HasNullValues()) << c;
    }
    EXPECT_EQ(inSets->GetColumnAt(3, nullptr)->GetValueType(),
              static_cast<std::int32_t>(Data::Structures::ValueType::Double));
    for (std::size_t i = 0; i < Rows; ++i) {
        IRow* row = inSets->GetRow(static_cast<std::int64_t>(i), nullptr);
        IRow* expected = oneByOne->GetRow(static_cast<std::int64_t>(i), nullptr);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->GetIndex(), static_cast<std::int32_t>(i));
        EXPECT_FALSE(row->IsModified());
        EXPECT_EQ(row->GetTable(nullptr), inSets.GetRaw());
        for (std::int32_t c = 0; c < 4; ++c) {
            Data::Variant value, want;
            ASSERT_TRUE(row->GetValueAt(c, &value, nullptr));
            ASSERT_TRUE(expected->GetValueAt(c, &want, nullptr));
            ASSERT_EQ(value.GetType(), want.GetType()) << i << " " << c;
            if (want.GetType() == Data::Structures::ValueType::DateTime) {
                EXPECT_EQ(value.GetDateTime()->GetTicks(), want.GetDateTime()->GetTicks());
            } else if (want.GetType() != Data::Structures::ValueType::Null) {
                EXPECT_EQ(value.ToString(), want.ToString()) << i << " " << c;
            }
        }
    }
}

// A set joins only the table it was packed for, with the columns it was packed for; a set
// freed unappended releases what it took over.
TEST(TableExport, PackedRowSetsAreRefusedByOtherTablesAndChangedColumns) {
    auto table = MakeTable({"a", "b"});
    auto other = MakeTable({"a", "b"});
    Data_PackedRows* set = Data_CreatePackedRows(table.GetRaw(), 1, nullptr);
    ASSERT_NE(set, nullptr);
    std::vector<Data::Variant> row{Data::Variant::FromString("a text too long to be held inside the value"),
                                   Data::Variant(std::int32_t{1})};
    ASSERT_TRUE(Data_AddPackedRow(set, row.data(), row.size(), nullptr));
    std::vector<Data::Variant> many(3, Data::Variant(std::int32_t{1}));
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) { EXPECT_FALSE(Data_AddPackedRow(set, many.data(), 3, e)); }),
              "Row has 3 values but the table unnamed has 2 columns!");
    EXPECT_NE(ErrorCodeOf([&](Core::IErrorCode** e) { EXPECT_FALSE(Data_AppendPackedRows(other.GetRaw(), set, e)); }),
              "");
    table->AddColumn("c");
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) { EXPECT_FALSE(Data_AppendPackedRows(table.GetRaw(), set, e)); }),
              "The rows were packed for other columns than those of the table unnamed!");
    EXPECT_EQ(table->GetRowCount(), 0);
    EXPECT_EQ(other->GetRowCount(), 0);
    Data_FreePackedRows(set);
    EXPECT_EQ(Data_CreatePackedRows(nullptr, 1, nullptr), nullptr);
    EXPECT_FALSE(Data_AddPackedRow(nullptr, row.data(), 1, nullptr));
}

TEST(Table, NewTableIsEmptyAndUnnamed) {
    auto table = NewTable();
    EXPECT_EQ(table->GetColumnCount(), 0);
    EXPECT_EQ(table->GetRowCount(), 0);
    EXPECT_STREQ(table->GetName(), "unnamed");
    EXPECT_STREQ(table->GetKeyColumnName(), "");
    EXPECT_EQ(table->GetHeader()->GetColumnCount(), 0);
}

TEST(Table, AddColumnReturnsExistingColumnAndExtendsRows) {
    auto table = MakeTable({"a"}, {{Variant(1)}, {Variant(2)}});
    IColumn* a = table->AddColumn("a");
    EXPECT_EQ(table->AddColumn("a"), a);
    EXPECT_EQ(table->GetColumnCount(), 1);

    IColumn* b = table->AddColumn("b");
    EXPECT_EQ(b->GetIndex(), 1);
    EXPECT_TRUE(b->HasNullValues());
    for (std::int64_t i = 0; i < 2; ++i) {
        IRow* row = table->GetRow(i, nullptr);
        EXPECT_EQ(row->GetCount(), 2);
        EXPECT_EQ(Cell(row, 1).GetType(), Data::Structures::ValueType::Null);
    }
    EXPECT_EQ(table->AddColumn(nullptr), nullptr);
}

TEST(Table, InsertColumnPositions) {
    auto table = MakeTable({"a", "b"}, {{Variant(1), Variant(2)}});
    IColumn* x = table->InsertColumn("x", 0);
    EXPECT_EQ(ColumnNames(table.GetRaw()), (std::vector<std::string>{"x", "a", "b"}));
    IRow* row = table->GetRow(0, nullptr);
    EXPECT_EQ(Cell(row, 0).GetType(), Data::Structures::ValueType::Null);
    EXPECT_EQ(Cell(row, 1).ToInt32(), 1);
    EXPECT_EQ(table->InsertColumn("x", 99), x); // an existing name ignores the position

    table->InsertColumn("y", 3);
    EXPECT_EQ(ColumnNames(table.GetRaw()), (std::vector<std::string>{"x", "a", "b", "y"}));
    EXPECT_EQ(ThrownBy([&] { table->InsertColumn("z", 5); }), "Column index out of range [5/4]!");
    EXPECT_EQ(ThrownBy([&] { table->InsertColumn("z", -1); }), "Column index < 0 [-1]!");
    EXPECT_FALSE(table->HasColumn("z"));
}

TEST(Table, RemoveColumn) {
    auto table = MakeTable({"a", "b", "c"}, {{Variant(1), Variant(2), Variant(3)}});
    table->SetKeyColumnName("a", nullptr);
    EXPECT_EQ(ErrorCodeOf([&](auto e) { table->RemoveColumn("nope", e); }), "Column nope does not exists");
    EXPECT_EQ(ErrorCodeOf([&](auto e) { table->RemoveColumn(nullptr, e); }), "Pointer of char must not be null!");

    Core::Ptr<IColumn> a(table->GetColumn("a", nullptr));
    EXPECT_TRUE(table->RemoveColumn("a", nullptr));
    EXPECT_EQ(ColumnNames(table.GetRaw()), (std::vector<std::string>{"b", "c"}));
    EXPECT_STREQ(table->GetKeyColumnName(), "");
    IRow* row = table->GetRow(0, nullptr);
    EXPECT_EQ(row->GetCount(), 2);
    EXPECT_EQ(Cell(row, 0).ToInt32(), 2);

    // The removed column keeps its name but no longer reaches the table.
    EXPECT_STREQ(a->GetName(), "a");
    EXPECT_FALSE(a->BelongsToTable(table.GetRaw()));
    EXPECT_EQ(ErrorCodeOf([&](auto e) { a->GetTable(e); }),
              "Null pointer exception! Interface is not accessible: struct Data::Interfaces::ITable");
    EXPECT_EQ(a->GetNextColumn(), nullptr);
}

TEST(Table, GetColumnsAndRowsLists) {
    auto table = MakeTable({"a", "b"}, {{Variant(1)}, {Variant(2)}});
    Core::Ptr<IObjectList> columns;
    EXPECT_EQ(table->GetColumns(columns.GetAddressOf()), 2);
    EXPECT_EQ(columns->GetCount(), 2u);
    // An occupied out-parameter is left alone.
    IObjectList* held = columns.GetRaw();
    EXPECT_EQ(table->GetColumns(&held), 0);
    EXPECT_EQ(held, columns.GetRaw());
    EXPECT_EQ(table->GetColumns(nullptr), 0);

    Core::Ptr<IObjectList> rows;
    EXPECT_EQ(table->GetRows(rows.GetAddressOf()), 2);
    EXPECT_EQ(rows->GetAt(1), table->GetRow(1, nullptr));
}

TEST(Table, CloneCopiesColumnsNamesAndOptionallyRows) {
    auto table = MakeTable({"a", "b"}, {{Variant(1), Variant::FromString("x")}});
    table->SetName("source", nullptr);
    table->SetKeyColumnName("a", nullptr);
    table->GetColumn("b", nullptr)->SetNullable(true);
    table->GetColumn("a", nullptr)->SetValueType(static_cast<std::int32_t>(Data::Structures::ValueType::Double));

    Core::Ptr<ITable> empty;
    ASSERT_TRUE(table->Clone(false, empty.GetAddressOf(), nullptr));
    EXPECT_EQ(ColumnNames(empty.GetRaw()), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(empty->GetRowCount(), 0);
    EXPECT_STREQ(empty->GetName(), "source");
    EXPECT_STREQ(empty->GetKeyColumnName(), "a");
    EXPECT_TRUE(empty->GetColumn("b", nullptr)->IsNullable());
    EXPECT_EQ(empty->GetColumn("a", nullptr)->GetValueType(), 13);
    Data::Structures::_UUID one{}, two{};
    table->GetHeader()->GetUuid(&one, nullptr);
    empty->GetHeader()->GetUuid(&two, nullptr);
    EXPECT_NE(std::memcmp(&one, &two, sizeof one), 0);

    Core::Ptr<ITable> full;
    ASSERT_TRUE(table->Clone(true, full.GetAddressOf(), nullptr));
    ASSERT_EQ(full->GetRowCount(), 1);
    EXPECT_EQ(Cell(full->GetRow(0, nullptr), 1).GetString(), "x");

    ITable* occupied = full.GetRaw();
    EXPECT_EQ(ErrorCodeOf([&](auto e) { table->Clone(true, &occupied, e); }),
              "Pointer of struct Data::Interfaces::ITable must be null in order to avoid memory leaks!");
}

TEST(Table, ClearKeepsNameAndKeyColumn) {
    auto table = MakeTable({"a"}, {{Variant(1)}});
    table->SetName("kept", nullptr);
    table->SetKeyColumnName("a", nullptr);
    Core::Ptr<IRow> row(table->GetRow(0, nullptr));
    table->Clear();
    EXPECT_EQ(table->GetColumnCount(), 0);
    EXPECT_EQ(table->GetRowCount(), 0);
    EXPECT_STREQ(table->GetName(), "kept");
    EXPECT_STREQ(table->GetKeyColumnName(), "a");
    EXPECT_EQ(row->GetNext(), nullptr);
    EXPECT_EQ(Cell(row.GetRaw(), 0).ToInt32(), 1); // the row keeps its cells
}

TEST(Table, ObjectsKeptByCallersOutliveTheirTable) {
    Core::Ptr<IRow> row;
    Core::Ptr<IColumn> column;
    Core::Ptr<IValue> view;
    {
        auto table = MakeTable({"a", "b"}, {{Variant(1), Variant(2)}, {Variant(3), Variant(4)}});
        row = table->GetRow(0, nullptr);
        column = table->GetColumn("b", nullptr);
        view = table->GetValue(1, 1, nullptr);
    }
    EXPECT_EQ(ErrorCodeOf([&](auto e) { row->GetTable(e); }),
              "Null pointer exception! Interface is not accessible: struct Data::Interfaces::ITable");
    EXPECT_EQ(row->GetNext(), nullptr);
    Variant value;
    EXPECT_TRUE(row->GetValueByName("b", &value, nullptr)); // the header stays with the row
    EXPECT_EQ(value.ToInt32(), 2);
    EXPECT_FALSE(column->GetTable(nullptr));
    EXPECT_EQ(column->GetValueType(), 4);
    Variant seen;
    EXPECT_TRUE(view->GetValue(&seen, nullptr));
    EXPECT_EQ(seen.ToInt32(), 4);
}

TEST(Table, RemovedRowLeavesTheTable) {
    auto table = MakeTable({"a"}, {{Variant(1)}, {Variant(2)}, {Variant(3)}});
    Core::Ptr<IRow> first(table->GetRow(0, nullptr));
    ASSERT_TRUE(table->RemoveRow(0, nullptr));
    EXPECT_EQ(table->GetRow(0, nullptr)->GetIndex(), 0);
    EXPECT_EQ(Cell(table->GetRow(0, nullptr), 0).ToInt32(), 2);
    EXPECT_EQ(first->GetNext(), nullptr);
    EXPECT_FALSE(first->GetTable(nullptr));
    EXPECT_EQ(ErrorCodeOf([&](auto e) { table->RemoveRow(2, e); }), "Row index out of range [2/2]!");
}

TEST(Table, RemovedRowKeepsItsColumnsWhenTheTableChanges) {
    auto table = MakeTable({"a", "b"}, {{Variant(1), Variant(2)}, {Variant(3), Variant(4)}});
    Core::Ptr<IRow> gone(table->GetRow(0, nullptr));
    ASSERT_TRUE(table->RemoveRow(0, nullptr));
    ASSERT_TRUE(table->RemoveColumn("a", nullptr));
    table->InsertColumn("c", 0);

    Variant b;
    ASSERT_TRUE(gone->GetValueByName("b", &b, nullptr));
    EXPECT_EQ(b.ToInt32(), 2);
    Variant a;
    ASSERT_TRUE(gone->TryGetValue("a", &a, nullptr));
    EXPECT_EQ(a.ToInt32(), 1);
    EXPECT_EQ(ErrorCodeOf([&](auto e) { gone->GetValueByName("c", &a, e); }), "invalid unordered_map<K, T> key");
    EXPECT_TRUE(gone->GetValue(table->GetColumn("b", nullptr), &b, nullptr));

    // Stores into a row that left do not touch the table's column facts.
    const Variant text = Variant::FromString("t");
    ASSERT_TRUE(gone->SetValueByName("b", &text, nullptr));
    EXPECT_EQ(table->GetColumn("b", nullptr)->GetValueType(), 4);
    EXPECT_EQ(Cell(table->GetRow(0, nullptr), 1).ToInt32(), 4);

    // Rows that leave with ClearRows keep their layout too.
    Core::Ptr<IRow> cleared(table->GetRow(0, nullptr));
    table->ClearRows();
    table->RemoveColumn("c", nullptr);
    ASSERT_TRUE(cleared->GetValueByName("b", &b, nullptr));
    EXPECT_EQ(b.ToInt32(), 4);
}

TEST(Table, ColumnRenameKeepsValuesAndMap) {
    auto table = MakeTable({"a", "b"}, {{Variant(1), Variant(2)}});
    IColumn* a = table->GetColumn("a", nullptr);
    EXPECT_EQ(ErrorCodeOf([&](auto e) { a->SetName("b", e); }), "Column with name [b] already exists!");
    EXPECT_EQ(ErrorCodeOf([&](auto e) { a->SetName("a", e); }), "Column with name [a] already exists!");
    EXPECT_TRUE(a->SetName("z", nullptr));
    EXPECT_EQ(table->GetColumn("z", nullptr), a);
    EXPECT_FALSE(table->HasColumn("a"));
    Variant value;
    EXPECT_TRUE(table->GetRow(0, nullptr)->GetValueByName("z", &value, nullptr));
    EXPECT_EQ(value.ToInt32(), 1);
}

TEST(Table, ColumnValuesAndNeighbours) {
    auto table = MakeTable({"a", "b", "c"}, {{Variant(1)}, {Variant(2)}, {Variant(3)}});
    IColumn* a = table->GetColumn("a", nullptr);
    Core::Ptr<Data::Interfaces::IVariantList> values;
    EXPECT_EQ(a->GetValues(values.GetAddressOf()), 3u);
    Variant second;
    values->GetAt(1, &second);
    EXPECT_EQ(second.ToInt32(), 2);
    EXPECT_EQ(a->GetValues(nullptr), 0u);

    EXPECT_EQ(a->GetPreviousColumn(), nullptr);
    EXPECT_EQ(table->GetColumn("c", nullptr)->GetNextColumn(), nullptr);
    EXPECT_EQ(table->GetColumn("c", nullptr)->GetPreviousColumn(), table->GetColumn("b", nullptr));

    Variant out;
    EXPECT_EQ(ErrorCodeOf([&](auto e) { a->GetValue(-1, &out, e); }), "Row index out of range [-1/3]!");
    EXPECT_EQ(ErrorCodeOf([&](auto e) { a->GetValue(3, &out, e); }), "Row index out of range [3/3]!");
    EXPECT_EQ(ErrorCodeOf([&](auto e) { a->GetValue(0, nullptr, e); }), "Cannot be nullptr!");
}

TEST(Table, ColumnValueTypeFollowsStores) {
    auto table = MakeTable({"a"});
    IColumn* a = table->GetColumn("a", nullptr);
    EXPECT_EQ(a->GetValueType(), 2);
    EXPECT_FALSE(a->HasNullValues());
    EXPECT_FALSE(a->IsNullable());
    EXPECT_FALSE(a->IsMarked());
    EXPECT_EQ(a->GetIntTag1(), 0);

    IRow* row = table->AddRow();
    const Variant int64(std::int64_t{7});
    const Variant null;
    row->SetValueAt(0, &int64, nullptr);
    row->SetValueAt(0, &null, nullptr);
    EXPECT_EQ(a->GetValueType(), 5);
    EXPECT_TRUE(a->HasNullValues());
    const Variant text = Variant::FromString("x");
    row->SetValueAt(0, &text, nullptr);
    EXPECT_EQ(a->GetValueType(), 19);
}

TEST(Table, ColumnValueTypeFromFirstRowWhileUnrecorded) {
    auto table = MakeTable({"a"});
    IColumn* a = table->GetColumn("a", nullptr);
    IRow* row = table->AddRow();
    EXPECT_EQ(a->GetValueType(), 2);
    // A value written through the cell storage bypasses the bookkeeping.
    Variant(3.5).CopyTo(row->GetCell(0));
    EXPECT_EQ(a->GetValueType(), 13);
}

TEST(TableChanges, CellWritesAndRowMovesCountButAppendedRowsDoNot) {
    auto table = MakeTable({"name"}, {{Variant::FromString("a")}, {Variant::FromString("b")}});
    auto counted = table.Cast<Data::Interfaces::ITable2>();
    std::uint64_t seen = counted->GetChangeCount();
    auto expect = [&](bool grows, const char* step) {
        const std::uint64_t now = counted->GetChangeCount();
        EXPECT_EQ(now > seen, grows) << step;
        EXPECT_GE(now, seen) << step;
        seen = now;
    };
    table->AddRow();
    expect(false, "row added");
    const Variant renamed = Variant::FromString("c");
    ASSERT_TRUE(table->GetRow(0, nullptr)->SetValueByName("name", &renamed, nullptr));
    expect(true, "cell written through the row");
    ASSERT_TRUE(table->SetValue(1, table->GetColumn("name", nullptr), &renamed, nullptr));
    expect(true, "cell written through the table");
    Variant read;
    ASSERT_TRUE(table->GetRow(1, nullptr)->GetValueByName("name", &read, nullptr));
    expect(false, "cell read");
    ASSERT_TRUE(table->Sort("name", true, nullptr));
    expect(true, "rows sorted");
    ASSERT_TRUE(table->RemoveRow(0, nullptr));
    expect(true, "row removed");
    table->ClearRows();
    expect(true, "rows cleared");
    // A row that left the table no longer counts for it.
    const Core::Ptr<IRow> kept(table->AddRow());
    table->ClearRows();
    seen = counted->GetChangeCount();
    EXPECT_TRUE(kept->SetValueByName("name", &renamed, nullptr));
    expect(false, "cell of a row that left");
}

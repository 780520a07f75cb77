/*
 * Exercises the table layer beneath the indicator database: id assignment, merging of stored rows
 * with rows in memory, colour text, cell comparison, key lookup, filtering and row insertion.
 * Tests that need stored data write a SQLite file in a temporary folder, often through one
 * database object that is saved and released, and then open another object on the same path so
 * that it starts with nothing in memory. GetNextId, GetRowsByFilter and InsertRow are reached
 * through the implementation class instead of the interface. Row order and row identity are
 * asserted in places, so a change to either shows up here.
 */
#include "IndicatorTestSupport.h"

#include "Indicators/IndicatorDatabaseImpl.h"
#include "Source/TableAccess.h"

#include <Data/Table.h>

namespace {

using namespace IndicatorTesting;
using ZR::Spatial::Indicators::impl::IndicatorDatabaseImpl;
using Data::Structures::ValueType;

TEST(IndicatorTableAccess, NextIdsFollowTheLargestStoredKey) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "ids.sqlite";
    // The database object is a temporary that goes away without a save, so id 1 is handed out but
    // not kept. What the step leaves behind is the table that the INSERT below needs.
    EXPECT_EQ(Int(AddIndicator(*OnFile(file), "first"), "IndicatorId"), 1);
    Sqlite(file, "INSERT INTO Indicators (IndicatorId, IndicatorKey, Inserted, Updated) VALUES (41, 'k', 0, 0);");
    Core::Ptr<IndicatorDatabaseImpl> database = Core::MakeObject<IndicatorDatabaseImpl>(file, true);
    Data::Table probe;
    // The probe has no columns: a table name and the name of the key column are enough to ask for
    // the next id.
    probe.SetName("Indicators");
    probe.GetInterface()->SetKeyColumnName("IndicatorId", nullptr);
    EXPECT_EQ(database->GetNextId(probe), 42);
    probe.SetName("Scopes");
    probe.GetInterface()->SetKeyColumnName("Id", nullptr);
    // No scope has been stored, so ids start at 1.
    EXPECT_EQ(database->GetNextId(probe), 1);
    // GetNextId reserves nothing: it gave 42 above, and the row added now still gets 42.
    EXPECT_EQ(Int(AddIndicator(*database, "next"), "IndicatorId"), 42);
}

// Tables made here share their name, columns and key column, so MergeRows can pair the rows of two
// of them by Id.
Data::Table KeyedTable() {
    Data::Table table;
    table.SetName("T");
    table.AddColumn("Id", ValueType::Int64);
    table.AddColumn("Name", ValueType::String);
    table.GetInterface()->SetKeyColumnName("Id", nullptr);
    return table;
}

// A row filled this way counts as modified. The merge test relies on that for one row and clears
// the flag for another.
RowPtr AddKeyed(const Data::Table& table, std::int64_t id, const char* name) {
    RowPtr row(table.GetInterface()->AddRow());
    Set(row, "Id", Data::Variant(id));
    Set(row, "Name", Data::Variant::FromString(name));
    return row;
}

TEST(IndicatorTableAccess, MergeRowsKeepsRowsChangedInMemory) {
    const Data::Table cache = KeyedTable();
    RowPtr mine = AddKeyed(cache, 1, "mine");
    RowPtr old = AddKeyed(cache, 2, "old");
    // With the flag cleared, row 2 looks like one read from the store and left alone, so a merge
    // may refresh it.
    old->SetModified(false);
    const Data::Table result = KeyedTable();
    AddKeyed(result, 1, "theirs");
    AddKeyed(result, 2, "new");
    AddKeyed(result, 3, "added");

    // Row 1 was changed in the cache, so the incoming "theirs" is dropped and the row is left out
    // of the returned list. Row 2 takes the incoming values, and row 3, unknown to the cache, is
    // added. Three incoming rows thus give two merged ones.
    const std::vector<RowPtr> merged = ZR::Spatial::Zazezi::MergeRows(result, cache);
    ASSERT_EQ(merged.size(), 2u);
    // The cached row object itself is refreshed, so pointers that callers already hold see the new
    // values.
    EXPECT_EQ(merged[0].GetRaw(), old.GetRaw());
    EXPECT_EQ(Text(merged[0], "Name"), "new");
    EXPECT_EQ(Text(merged[1], "Name"), "added");
    // Values from the store must not count as local changes, or the next merge would hold on to
    // them as it does to "mine".
    for (const RowPtr& row : merged)
        EXPECT_FALSE(row->IsModified());
    EXPECT_EQ(Text(mine, "Name"), "mine");
    EXPECT_TRUE(mine->IsModified());
    // The merge writes to the cache as well as returning rows: 1 and 2 were there, and 3 has
    // joined them.
    EXPECT_EQ(cache.GetRowCount(), 3);
}

// Each channel is limited to the range 0 to 1, scaled by 255, cut to a whole number and written as
// two lower-case hex digits. 0.5 gives 127.5 and so 7f, where rounding would give 80. 2 is limited
// to ff, and -0.001 to 00.
TEST(IndicatorTableAccess, ColoursBecomeWebHexClampedAndTruncated) {
    const struct {
        ZR::Structures::_COLORF Color;
        const char* Text;
    } cases[] = {{{1, 0, 0, 1}, "#ff0000ff"},
                 {{0.5f, 0.5f, 0.5f, 1}, "#7f7f7fff"},
                 {{0.2f, 0.4f, 0.6f, 0.8f}, "#336699cc"},
                 {{-1, 2, -0.001f, 1.5f}, "#00ff00ff"},
                 {{0, 0, 0, 0}, "#00000000"}};
    for (const auto& c : cases)
        EXPECT_EQ(ZR::Spatial::Zazezi::ColorToWebHex(c.Color), c.Text);
}

// Text must match in case, and the wildcards % and _ stand for themselves on either side. Numbers
// compare by value across types, so 5.0 equals the integer 5, while 5.5 is not cut down to match
// it. Null equals null but not 0, and the text "5" is not a number.
TEST(IndicatorTableAccess, CellsCompareExactly) {
    using ZR::Spatial::Zazezi::CellEquals;
    const auto text = [](const char* t) { return Data::Variant::FromString(t); };
    EXPECT_TRUE(CellEquals(text("Height"), text("Height")));
    EXPECT_FALSE(CellEquals(text("Height"), text("height")));
    EXPECT_FALSE(CellEquals(text("Height"), text("H%")));
    EXPECT_FALSE(CellEquals(text("H_ight"), text("Height")));
    // The two values are built separately, so long text has to be compared by content and not by
    // where it is held.
    EXPECT_TRUE(CellEquals(text("a longer text than fifteen bytes"), text("a longer text than fifteen bytes")));
    EXPECT_TRUE(CellEquals(Data::Variant(std::int32_t{5}), Data::Variant(std::int64_t{5})));
    EXPECT_TRUE(CellEquals(Data::Variant(5.0), Data::Variant(std::int64_t{5})));
    EXPECT_FALSE(CellEquals(Data::Variant(5.5), Data::Variant(std::int64_t{5})));
    EXPECT_TRUE(CellEquals(Data::Variant(), Data::Variant()));
    EXPECT_FALSE(CellEquals(Data::Variant(), Data::Variant(std::int64_t{0})));
    EXPECT_FALSE(CellEquals(text("5"), Data::Variant(std::int64_t{5})));
    Data::Structures::_UUID a{};
    Data::Structures::_UUID b{};
    // The ids differ in their last byte, so a comparison that stopped early would take them for
    // equal.
    b.Data4[7] = 1;
    EXPECT_TRUE(CellEquals(Data::Variant(a), Data::Variant(a)));
    EXPECT_FALSE(CellEquals(Data::Variant(a), Data::Variant(b)));
}

TEST(IndicatorTableAccess, KeysTravelAsBoundValuesAndCompareExactly) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "keys.sqlite";
    // Pasted into the SQL text, the quotes, semicolon and comment mark would end the string early
    // or add a statement.
    const char* tricky = "O'Brien's \"height\"; DROP TABLE Indicators; --";
    {
        DatabasePtr database = OnFile(file);
        AddIndicator(*database, tricky);
        AddIndicator(*database, "Height");
        Save(*database);
    }
    DatabasePtr database = OnFile(file);
    // Each of these would match the stored "Height" if case were ignored or LIKE were used. A miss
    // still counts as success and leaves the row empty.
    for (const char* key : {"height", "H%", "Heigh_", "%"}) {
        RowPtr row;
        ASSERT_TRUE(database->GetIndicatorByKey(key, row.GetAddressOf(), nullptr));
        EXPECT_TRUE(row.IsEmpty()) << key;
    }
    RowPtr found;
    ASSERT_TRUE(database->GetIndicatorByKey(tricky, found.GetAddressOf(), nullptr));
    ASSERT_FALSE(found.IsEmpty());
    EXPECT_EQ(Int(found, "IndicatorId"), 1);
    // The table still exists and holds both rows, seen from outside the library.
    EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM Indicators"), "2\n");
}

TEST(IndicatorTableAccess, ReadsSeeStoredRowsBesidePendingOnes) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "merge.sqlite";
    {
        DatabasePtr database = OnFile(file);
        Set(AddIndicator(*database, "stored"), "IndicatorType", Data::Variant::FromString("T"));
        Save(*database);
    }
    DatabasePtr database = OnFile(file);
    Set(AddIndicator(*database, "pending"), "IndicatorType", Data::Variant::FromString("T"));
    ListPtr list;
    ASSERT_TRUE(database->GetIndicatorsByType("T", list.GetAddressOf(), nullptr));
    // The stored row comes first and the one added in memory after it.
    const std::vector<RowPtr> rows = Rows(list);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(Text(rows[0], "IndicatorKey"), "stored");
    EXPECT_EQ(Text(rows[1], "IndicatorKey"), "pending");
    // A stored scope is found without being listed first.
    ZR::Structures::_COLORF red{1, 0, 0, 1};
    RowPtr scope;
    {
        DatabasePtr writer = OnFile(file);
        ASSERT_TRUE(writer->AddScope("alert", 3, "Alert", &red, true, scope.GetAddressOf(), nullptr));
        Save(*writer);
    }
    EXPECT_TRUE(OnFile(file)->HasScope("alert", nullptr));
    // "Alert" was the third argument of AddScope, so a hit here would mean a look at the wrong
    // column or a comparison that ignores case.
    EXPECT_FALSE(OnFile(file)->HasScope("Alert", nullptr));
}

TEST(IndicatorTableAccess, AKeyTakenSinceTheNextIdWasReadGivesANewRow) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "taken.sqlite";
    // Creates the file first, so that both objects below start from the same empty database.
    OnFile(file);
    DatabasePtr late = OnFile(file);
    DatabasePtr early = OnFile(file);
    AddIndicator(*early, "early");
    Save(*early);
    ListPtr all;
    ASSERT_TRUE(late->GetAllIndicators(all.GetAddressOf(), nullptr)); // loads key 1
    RowPtr added = AddIndicator(*late, "late");
    // Id 1 now belongs to the loaded "early" row. The new indicator has to move on to 2 and be a
    // row of its own, not the existing row under a new name.
    EXPECT_EQ(Int(added, "IndicatorId"), 2);
    EXPECT_EQ(Text(added, "IndicatorKey"), "late");
    RowPtr content;
    ASSERT_TRUE(late->GetIndicatorContent(added.GetRaw(), content.GetAddressOf(), nullptr));
    // The content row that comes with an indicator must carry the id the indicator ended up with.
    EXPECT_EQ(Int(content, "ReferenceId"), 2);
    Save(*late);
    EXPECT_EQ(Sqlite(file, "SELECT group_concat(IndicatorId || ':' || IndicatorKey) FROM Indicators"),
              "1:early,2:late\n");
    EXPECT_EQ(Sqlite(file, "SELECT group_concat(ReferenceId) FROM IndicatorContent"), "1,2\n");
}

TEST(IndicatorTableAccess, IndicatorsOfARegionComeOnceEachAlsoWhenChangedInMemory) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "regions.sqlite";
    {
        DatabasePtr database = OnFile(file);
        for (const char* name : {"a", "b", "c"})
            AddIndicator(*database, name);
        Save(*database);
    }
    // Indicator 2 has two ranges in region 7, indicator 1 has one, and indicator 3 lies in region
    // 8. A plain join would return indicator 2 twice.
    Sqlite(file, "INSERT INTO Ranges (RangeId, IndicatorId, PropertyId, RegionId, ScopeKey, LowValue, HighValue, "
                 "Inserted, Updated) VALUES (1, 2, 1, 7, 's', 0, 1, 0, 0), (2, 1, 1, 7, 's', 0, 1, 0, 0), "
                 "(3, 2, 1, 7, 's', 1, 2, 0, 0), (4, 3, 1, 8, 's', 0, 1, 0, 0);");
    DatabasePtr database = OnFile(file);
    RowPtr changed;
    // Row 1 is loaded and changed but not saved, so the query must give the row in memory and not
    // the stored name "a".
    ASSERT_TRUE(database->GetIndicatorById(1, changed.GetAddressOf(), nullptr));
    Set(changed, "IndicatorName", Data::Variant::FromString("changed"));

    Data::Table regions;
    regions.AddColumn("Fid", ValueType::Int64);
    RowPtr region(regions.GetInterface()->AddRow());
    Set(region, "Fid", Data::Variant(std::int64_t{7}));
    ListPtr list;
    ASSERT_TRUE(database->GetIndicatorsByRegion(region.GetRaw(), list.GetAddressOf(), nullptr));
    std::vector<std::string> names;
    for (const RowPtr& row : Rows(list))
        names.push_back(Text(row, "IndicatorName"));
    // Sorted so that the check does not depend on the order in which the rows come back.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"b", "changed"}));
    ListPtr unused;
    EXPECT_EQ(ZrTesting::ErrorCodeOf(
                  [&](Core::IErrorCode** e) { database->GetIndicatorsByRegion(nullptr, unused.GetAddressOf(), e); }),
              "Pointer of struct Data::Interfaces::IRow must not be null!");
}

} // namespace

#include <ZR/Data/FilterImpl.h>

namespace {

TEST(IndicatorTableAccess, AFilterSeesStoredRowsBesideMatchingPendingOnes) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "filter.sqlite";
    {
        DatabasePtr writer = OnFile(file);
        // "b" gets another type, so the filter has a stored row to leave out.
        for (const char* name : {"a", "b", "c"})
            Set(AddIndicator(*writer, name), "IndicatorType", Data::Variant::FromString(name[0] == 'b' ? "U" : "T"));
        Save(*writer);
    }
    Core::Ptr<IndicatorDatabaseImpl> database = Core::MakeObject<IndicatorDatabaseImpl>(file, true);
    Set(AddIndicator(*database, "d"), "IndicatorType", Data::Variant::FromString("T"));
    // GetRowsByFilter takes the table of rows loaded from the file and the table of rows not yet
    // saved. One row of each kind is fetched to get at the table it sits in.
    Data::Table loaded;
    Data::Table pending;
    {
        // The pair of "Indicators" as the database holds it.
        ListPtr list;
        ASSERT_TRUE(database->GetIndicatorsByName("d", list.GetAddressOf(), nullptr));
        Data::Interfaces::ITable* table = Rows(list).at(0)->GetTable(nullptr);
        pending = Data::Table(Core::Ptr<Data::Interfaces::ITable>(table));
        RowPtr stored;
        // Id 2 is "b", of type U. Being loaded already must not bring it into the result.
        ASSERT_TRUE(database->GetIndicatorById(2, stored.GetAddressOf(), nullptr));
        loaded = Data::Table(Core::Ptr<Data::Interfaces::ITable>(stored->GetTable(nullptr)));
    }
    Core::Ptr<ZR::Interfaces::IFilter> filter =
        Core::MakeObject<ZR::Data::impl::FilterImpl>("IndicatorType", 1, Data::Variant::FromString("T"));
    std::vector<std::string> keys;
    for (const RowPtr& row : database->GetRowsByFilter(filter, loaded, pending))
        keys.push_back(Text(row, "IndicatorKey"));
    // "a" and "c" are stored, "d" is pending, and the pending row comes last.
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "c", "d"}));
}

TEST(IndicatorTableAccess, InsertRowRefusesAValueListOfAnotherShape) {
    Core::Ptr<IndicatorDatabaseImpl> database = Core::MakeObject<IndicatorDatabaseImpl>();
    RowPtr row = AddIndicator(*database, "x");
    // Uses the table that the new row sits in, so the row count at the end shows whether a refused
    // insert left anything behind.
    Data::Table pending(Core::Ptr<Data::Interfaces::ITable>(row->GetTable(nullptr)));
    EXPECT_EQ(
        ZrTesting::ErrorOf([&] { database->InsertRow({Data::Variant(std::int64_t{9})}, pending, pending, nullptr); }),
        "Column count mismatch for table Indicators. This is a bug and must be fixed.");
    // Eight values pass the count check, so this call gets as far as the first cell and fails on
    // the text there.
    std::vector<Data::Variant> values(8);
    values[0] = Data::Variant::FromString("a text that is longer than fifteen bytes");
    EXPECT_EQ(ZrTesting::ErrorOf([&] { database->InsertRow(values, pending, pending, nullptr); }),
              "Must be value type!");
    // Still the one row from AddIndicator: neither refused call left a partly filled row.
    EXPECT_EQ(pending.GetRowCount(), 1);
}

} // namespace

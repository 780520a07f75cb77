/*
 * Exercises an indicator database through its public interface and checks the outcome three ways:
 * by its own counts and rows, by SQL run directly on the SQLite file, and by exact error texts.
 * The tests cover what a save writes, what survives a failed save, how ids advance, and when
 * cloning into another database is refused. Rows that are added or changed stay pending until a
 * save, and much of the code turns on that difference. Each test opens its own databases, in
 * memory or in a temporary folder, so the tests share no state.
 */
#include "IndicatorTestSupport.h"

#include <functional>

namespace {

using namespace IndicatorTesting;

const ZR::Structures::_COLORF Red{1, 0, 0, 1};

// The key is passed twice, so a scope's third argument always equals its key and tests need only
// choose a key and a score. Red is passed by address, which works because it is a constant at
// namespace level.
RowPtr AddScope(IIndicatorDatabase& database, const char* key, double score) {
    RowPtr row;
    Checked(
        [&](Core::IErrorCode** e) { return database.AddScope(key, score, key, &Red, false, row.GetAddressOf(), e); });
    return row;
}

TEST(IndicatorSave, SavingStampsUpdatedOnChangedRowsAndRunsNothingWhenClean) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "save.sqlite";
    {
        DatabasePtr database = OnFile(file);
        AddIndicator(*database, "height");
        Save(*database);
    }
    // Makes both stamps equal, so any later write to Updated shows up as a difference, however
    // little time has passed between the saves.
    Sqlite(file, "UPDATE Indicators SET Updated = Inserted;");
    const std::string inserted = Sqlite(file, "SELECT Inserted FROM Indicators");
    // A second database object on the same file has to read the row back instead of using one left
    // over from the insert.
    DatabasePtr database = OnFile(file);
    RowPtr row;
    ASSERT_TRUE(database->GetIndicatorById(1, row.GetAddressOf(), nullptr));
    // Read and unchanged: nothing to write.
    {
        LogCapture log;
        Save(*database);
        // Counts debug messages with this prefix. Zero means the save did not even post an empty
        // transaction.
        EXPECT_EQ(LogCapture::CountStarting(Platform::Logger::LevelDebug, "Posting async transaction"), 0u);
    }
    EXPECT_EQ(Sqlite(file, "SELECT Updated = Inserted FROM Indicators"), "1\n");

    // The pointer is emptied before its address is handed out, so the call fills a fresh pointer
    // and not one still holding the earlier row.
    ASSERT_TRUE(database->GetIndicatorById(1, (row = RowPtr()).GetAddressOf(), nullptr));
    Set(row, "IndicatorType", Data::Variant::FromString("tree"));
    Save(*database);
    // SQL comparisons yield 1 for true, so "tree|1" shows the new type and a later Updated stamp
    // in one row.
    EXPECT_EQ(Sqlite(file, "SELECT IndicatorType, Updated > Inserted FROM Indicators"), "tree|1\n");
    EXPECT_EQ(Sqlite(file, "SELECT Inserted FROM Indicators"), inserted);
}

TEST(IndicatorSave, AUniqueViolationStoresNothingAndKeepsEveryRow) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "unique.sqlite";
    DatabasePtr database = OnFile(file);
    AddScope(*database, "low", 1);
    AddIndicator(*database, "same");
    // Adding the duplicate key succeeds in memory. The conflict only surfaces when the save meets
    // the UNIQUE constraint.
    AddIndicator(*database, "same");
    std::int32_t code = 0;
    EXPECT_NE(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) { EXPECT_FALSE(database->SaveChanges(e)); }, &code)
                  .find("UNIQUE constraint failed: Indicators.IndicatorKey"),
              std::string::npos);
    EXPECT_EQ(code, 2);
    // The sum is 0 only if all three tables are empty, so the scope was not stored either,
    // although it conflicts with nothing itself.
    EXPECT_EQ(Sqlite(file, "SELECT (SELECT count(*) FROM Indicators) + (SELECT count(*) FROM Scopes) + (SELECT "
                           "count(*) FROM IndicatorContent)"),
              "0\n");
    // The counts include pending rows: the file holds none, yet both indicators and the scope are
    // still there after the failed save.
    EXPECT_EQ(database->GetIndicatorCount(nullptr), 2);
    EXPECT_EQ(database->GetScopeCount(nullptr), 1);

    // Dropping the conflict lets the next save store the rest.
    ASSERT_TRUE(database->ClearCache(nullptr));
    AddIndicator(*database, "one");
    AddScope(*database, "low", 1);
    Save(*database);
    // The two rejected rows had used ids 1 and 2. Clearing the cache does not give them back, so
    // the new row gets 3.
    EXPECT_EQ(Sqlite(file, "SELECT IndicatorId, IndicatorKey FROM Indicators"), "3|one\n");
    EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM Scopes"), "1\n");
}

TEST(IndicatorSave, ClearCacheAndDeleteAllKeepTheNextIds) {
    DatabasePtr database = InMemory();
    AddIndicator(*database, "a");
    AddIndicator(*database, "b");
    Save(*database);
    AddIndicator(*database, "dropped");
    ASSERT_TRUE(database->ClearCache(nullptr));
    EXPECT_EQ(database->GetIndicatorCount(nullptr), 2);
    // Ids so far: a is 1, b is 2, and the dropped row took 3, so c gets 4. After everything is
    // deleted, d continues with 5.
    EXPECT_EQ(Int(AddIndicator(*database, "c"), "IndicatorId"), 4);
    Save(*database);
    ASSERT_TRUE(database->DeleteAll(nullptr));
    EXPECT_EQ(database->GetIndicatorCount(nullptr), 0);
    EXPECT_EQ(database->GetScopeCount(nullptr), 0);
    EXPECT_EQ(Int(AddIndicator(*database, "d"), "IndicatorId"), 5);
    ListPtr all;
    ASSERT_TRUE(database->GetAllIndicators(all.GetAddressOf(), nullptr));
    // The list holds the unsaved d, so listing covers pending rows as well as stored ones.
    EXPECT_EQ(all->GetCount(), 1u);
}

TEST(IndicatorSave, WriteAheadLogIsSwitchedOnOnly) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "wal.sqlite";
    DatabasePtr database = OnFile(file);
    ASSERT_TRUE(database->EnableWriteAheadLog(false, nullptr));
    // Passing false succeeds and leaves SQLite's default rollback journal in place. WAL mode is
    // recorded in the file itself, which is why a separate query can see the switch below.
    EXPECT_EQ(Sqlite(file, "PRAGMA journal_mode"), "delete\n");
    ASSERT_TRUE(database->EnableWriteAheadLog(true, nullptr));
    EXPECT_EQ(Sqlite(file, "PRAGMA journal_mode"), "wal\n");
}

// Returns the error message and also expects the clone to report false. The target is a pointer so
// that null can be tested too.
std::string CloneError(IIndicatorDatabase& source, IIndicatorDatabase* target) {
    return ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) { EXPECT_FALSE(source.CloneTo(target, e)); });
}

std::string NotEmpty(const char* table) {
    return std::string("Table ") + table +
           " is not empty. Ensure that entire target database is empty before cloning the data";
}

TEST(IndicatorSave, CloneToChecksTheTargetThenTheSourceAndCopiesEverything) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "source.sqlite";
    DatabasePtr source = OnFile(file);
    AddIndicator(*source, "a");
    AddIndicator(*source, "b");
    RowPtr category;
    ASSERT_TRUE(source->AddCategory(0, "top", "", category.GetAddressOf(), nullptr));
    AddScope(*source, "low", 1);
    Save(*source);

    EXPECT_EQ(CloneError(*source, nullptr), "Pointer of struct ZR::Interfaces::IIndicatorDatabase must not be null!");
    {
        DatabasePtr target = InMemory();
        AddIndicator(*target, "pending");
        AddScope(*target, "pending", 1);
        // Both indicators and scopes are pending here, and the message names Indicators, so that
        // table is checked first. Unsaved rows are enough to make a target count as filled.
        EXPECT_EQ(CloneError(*source, target.GetRaw()), NotEmpty("Indicators"));
    }
    {
        // A child category alone counts too, as do the content tables.
        DatabasePtr target = InMemory();
        RowPtr child;
        // Parent 5 does not exist in this target, so a check that looked only at top-level
        // categories, those under parent 0, would miss this row.
        ASSERT_TRUE(target->AddCategory(5, "child", "", child.GetAddressOf(), nullptr));
        EXPECT_EQ(CloneError(*source, target.GetRaw()), NotEmpty("Categories"));
        Save(*target);
        // Same answer once the row is stored: pending and saved categories block the clone alike.
        EXPECT_EQ(CloneError(*source, target.GetRaw()), NotEmpty("Categories"));
    }
    {
        DatabasePtr target = InMemory();
        Core::Ptr<ZR::Interfaces::IDatabase> held;
        ASSERT_TRUE(target->GetDatabase(held.GetAddressOf(), nullptr));
        RowPtr property;
        ASSERT_TRUE(target->AddProperty("p", property.GetAddressOf(), nullptr));
        EXPECT_EQ(CloneError(*source, target.GetRaw()), NotEmpty("Properties"));
    }

    DatabasePtr target = InMemory();
    // Nothing may be pending in the source: the checks run in their order.
    AddScope(*source, "high", 2);
    // This target is empty, so the target checks pass and the source's pending scope is what stops
    // the clone.
    EXPECT_EQ(CloneError(*source, target.GetRaw()),
              "There are pending scopes changes that are not yet stored within the source database. Call "
              "SaveChanges before cloning");
    // Discards the pending scope, leaving the edited indicator below as the only reason for
    // refusal.
    ASSERT_TRUE(source->ClearCache(nullptr));
    RowPtr changed;
    ASSERT_TRUE(source->GetIndicatorById(1, changed.GetAddressOf(), nullptr));
    Set(changed, "IndicatorType", Data::Variant::FromString("x"));
    EXPECT_EQ(CloneError(*source, target.GetRaw()),
              "There are pending indicators changes that are not yet stored within the source database. Call "
              "SaveChanges before cloning");
    ASSERT_TRUE(source->ClearCache(nullptr));

    // Uses the same target as the two refused attempts. Had either copied any indicators, this
    // call would fail as not empty.
    ASSERT_TRUE(source->CloneTo(target.GetRaw(), nullptr));
    EXPECT_EQ(target->GetIndicatorCount(nullptr), 2);
    EXPECT_EQ(target->GetCategoryCountByParent(0, nullptr), 1);
    EXPECT_EQ(target->GetScopeCount(nullptr), 1);
    RowPtr content;
    RowPtr copied;
    ASSERT_TRUE(target->GetIndicatorByKey("b", copied.GetAddressOf(), nullptr));
    ASSERT_TRUE(target->GetIndicatorContent(copied.GetRaw(), content.GetAddressOf(), nullptr));
    // b was added second and has id 2, so its content row still points to its owner after the
    // copy.
    EXPECT_EQ(Int(content, "ReferenceId"), 2);
    // The target's next ids moved past the copied keys.
    EXPECT_EQ(Int(AddIndicator(*target, "c"), "IndicatorId"), 3);
    // Saving the added row shows that its id does not collide with a copied key.
    Save(*target);
    EXPECT_EQ(target->GetIndicatorCount(nullptr), 3);
}

} // namespace

namespace {

TEST(IndicatorSave, CloneToNamesThePendingWorkOfTheSource) {
    const auto pending = [](const char* words) {
        return std::string("There are pending ") + words +
               " changes that are not yet stored within the source database. Call SaveChanges before cloning";
    };
    ZrTesting::TempFolder folder;
    // Stores one indicator and one category, both with id 1, so that the content cases have
    // existing rows to change.
    const std::string file = folder / "pending.sqlite";
    {
        DatabasePtr source = OnFile(file);
        AddIndicator(*source, "stored");
        RowPtr category;
        ASSERT_TRUE(source->AddCategory(0, "stored", "", category.GetAddressOf(), nullptr));
        Save(*source);
    }
    // Changes only the content row and leaves its owner untouched, so the error must name the
    // content and not the indicator or category.
    const auto changeContent = [](IIndicatorDatabase& source, bool ofCategory) {
        RowPtr owner;
        RowPtr content;
        if (ofCategory) {
            ASSERT_TRUE(source.GetCategoryById(1, owner.GetAddressOf(), nullptr));
            ASSERT_TRUE(source.GetCategoryContent(owner.GetRaw(), content.GetAddressOf(), nullptr));
        } else {
            ASSERT_TRUE(source.GetIndicatorById(1, owner.GetAddressOf(), nullptr));
            ASSERT_TRUE(source.GetIndicatorContent(owner.GetRaw(), content.GetAddressOf(), nullptr));
        }
        Set(content, "Abstract", Data::Variant::FromString("changed"));
    };
    const struct {
        // A common type is needed because some cases capture changeContent by reference and others
        // capture nothing.
        std::function<void(IIndicatorDatabase&)> Change;
        const char* Words;
    } cases[] = {
        {[](IIndicatorDatabase& d) { AddIndicator(d, "new"); }, "indicators"},
        {[](IIndicatorDatabase& d) {
             RowPtr row;
             ASSERT_TRUE(d.AddCategory(1, "new", "", row.GetAddressOf(), nullptr));
         },
         "categories"},
        {[](IIndicatorDatabase& d) {
             RowPtr row;
             ASSERT_TRUE(d.AddProperty("new", row.GetAddressOf(), nullptr));
         },
         "indicator properties"},
        {[&](IIndicatorDatabase& d) { changeContent(d, false); }, "indicators content"},
        {[&](IIndicatorDatabase& d) { changeContent(d, true); }, "categories content"},
        {[](IIndicatorDatabase& d) { AddScope(d, "new", 1); }, "scopes"},
    };
    for (const auto& c : cases) {
        // Each case reopens the file, and no case saves, so every source starts with just the
        // stored rows and one kind of pending change.
        DatabasePtr source = OnFile(file);
        DatabasePtr target = InMemory();
        c.Change(*source);
        EXPECT_EQ(CloneError(*source, target.GetRaw()), pending(c.Words));
        // A refused clone must leave the target without indicators. The words identify the failing
        // case in the test output.
        EXPECT_EQ(target->GetIndicatorCount(nullptr), 0) << c.Words;
    }
}

} // namespace

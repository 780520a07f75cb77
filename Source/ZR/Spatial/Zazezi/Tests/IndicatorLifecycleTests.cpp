/*
 * Exercises how an indicator database comes to be, what it does to its file and what remains when
 * it is released. The tests create databases in memory, on files in a temporary folder and over a
 * caller's IDatabase, then compare results seen through the interface with what plain SQL reads
 * from the same file. Error texts and codes are captured through ErrorCodeOf, while a null error
 * pointer is passed where just the return value matters. Rows reach the database by saving, which
 * several tests depend on.
 */
#include "IndicatorTestSupport.h"

#include <ZR/Database/Sqlite/SqliteDatabase.h>

#include <Core/ObjectImpl.h>
#include <Data/Exports.h>

#include <filesystem>
#include <functional>

namespace {

using namespace IndicatorTesting;

// Sorts the names in an inner query before group_concat joins them, so the result can be compared
// as one string whatever order the tables were created in. The output ends with a newline, which
// the expected strings include.
std::string AllTables(const std::string& file) {
    return Sqlite(file, "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'table' "
                        "ORDER BY name)");
}

// Passes bad parameters to the three create exports and expects the message of the first check
// that fails, with code 2 and a false return.
TEST(IndicatorLifecycle, TheExportsCheckTheirParametersInOrder) {
    DatabasePtr existing = InMemory();
    // A pointer that already refers to an object, to be refused as an out parameter because
    // overwriting it would leak the reference.
    IIndicatorDatabase* occupied = existing.GetRaw();
    const std::string nullOut = "Pointer to a pointer of struct ZR::Interfaces::IIndicatorDatabase must not be null! "
                                "Address of return must be specified!";
    const std::string notEmpty =
        "Pointer of struct ZR::Interfaces::IIndicatorDatabase must be null in order to avoid memory leaks!";
    struct Case {
        std::function<bool(Core::IErrorCode**)> Call;
        std::string Message;
    };
    // Some calls break two rules at once to pin the order: a null path with a null out reports the
    // path, and a null database with a null out reports the database.
    const std::vector<Case> cases{
        {[](auto e) { return ZRSpatialIndicators_CreateInMemoryIndicatorDatabase(nullptr, e); }, nullOut},
        {[&](auto e) { return ZRSpatialIndicators_CreateInMemoryIndicatorDatabase(&occupied, e); }, notEmpty},
        {[](auto e) { return ZRSpatialIndicators_CreateIndicatorDatabase(nullptr, true, nullptr, e); },
         "Pointer of char must not be null!"},
        {[](auto e) { return ZRSpatialIndicators_CreateIndicatorDatabase("x.sqlite", true, nullptr, e); }, nullOut},
        {[&](auto e) { return ZRSpatialIndicators_CreateIndicatorDatabase("x.sqlite", true, &occupied, e); }, notEmpty},
        {[](auto e) { return ZRSpatialIndicators_CreateIndicatorDatabaseFromDatabaseInstance(nullptr, nullptr, e); },
         "Pointer of struct ZR::Interfaces::IDatabase must not be null!"},
    };
    for (const Case& c : cases) {
        std::int32_t code = 0;
        // Starts as true so that the check below proves the export returned false.
        bool result = true;
        EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) { result = c.Call(e); }, &code), c.Message);
        EXPECT_FALSE(result);
        EXPECT_EQ(code, 2);
    }
    // The refused calls neither replaced the occupied pointer nor created the file, since out is
    // checked before the database is built.
    EXPECT_EQ(occupied, existing.GetRaw());
    EXPECT_FALSE(std::filesystem::exists("x.sqlite"));
    ZRSpatialZazezi_SetLogger(nullptr);
}

TEST(IndicatorLifecycle, AFailureWithoutAnErrorPointerOrWithAnErrorHeldKeepsThatError) {
    DatabasePtr database = InMemory();
    // With no error pointer the failure shows in the return value alone.
    EXPECT_FALSE(database->NotImplementedIndicatorOperation(nullptr, nullptr));
    Core::Ptr<Core::IErrorCode> earlier = Core::MakeError(7, "earlier");
    Core::IErrorCode* held = earlier.GetRaw();
    // The null name is a failure of its own, but the slot already holds an error, so the earlier
    // object stays in place and its message is not overwritten.
    EXPECT_FALSE(database->AddIndicator(nullptr, nullptr, &held));
    EXPECT_EQ(held, earlier.GetRaw());
    EXPECT_STREQ(held->GetMessage(), "earlier");
    EXPECT_EQ(database->GetIndicatorCount(&held), 0);
}

TEST(IndicatorLifecycle, InMemoryDatabasesAreSeparateAndLiveWithTheirDatabaseObject) {
    DatabasePtr first = InMemory();
    DatabasePtr second = InMemory();
    AddIndicator(*first, "height");
    // Rows must be saved here, because the object created later over the same database sees what
    // was stored and not what the first one had cached.
    Save(*first);
    EXPECT_EQ(first->GetIndicatorCount(nullptr), 1);
    EXPECT_EQ(second->GetIndicatorCount(nullptr), 0);

    // The database object handed out keeps the rows after the indicator object is gone.
    Core::Ptr<ZR::Interfaces::IDatabase> held;
    ASSERT_TRUE(first->GetDatabase(held.GetAddressOf(), nullptr));
    // Releases the indicator object; held still keeps the in-memory database alive.
    first = DatabasePtr();
    DatabasePtr again;
    ASSERT_TRUE(
        ZRSpatialIndicators_CreateIndicatorDatabaseFromDatabaseInstance(held.GetRaw(), again.GetAddressOf(), nullptr));
    EXPECT_EQ(again->GetIndicatorCount(nullptr), 1);
}

// Reads the schema back through SQLite's own catalogue, so table names, column order, types and
// constraints are fixed by the test. A change to the schema must be matched in these strings.
TEST(IndicatorLifecycle, AWritableFileGetsTheEightTablesWithTheirSchema) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "new.sqlite";
    DatabasePtr database = OnFile(file);
    EXPECT_EQ(AllTables(file),
              "Categories,CategoryContent,IndicatorContent,Indicators,Properties,Ranges,Regions,Scopes\n");
    // Column order, declared type, NOT NULL and key as sqlite3 reads them.
    EXPECT_EQ(Sqlite(file, "SELECT group_concat(name || ':' || type || ':' || \"notnull\" || ':' || pk, ' ') FROM "
                           "pragma_table_info('Indicators')"),
              "IndicatorId:INTEGER:1:1 IndicatorKey:TEXT:1:0 IndicatorName:TEXT:0:0 IndicatorType:TEXT:0:0 "
              "IndicatorTags:TEXT:0:0 IndicatorShortDescription:TEXT:0:0 Inserted:DATETIME:1:0 "
              "Updated:DATETIME:1:0\n");
    // Each entry is name:type:notnull, so Fid:INTEGER:1 refuses NULL and PublicId:TEXT:0 accepts
    // it.
    EXPECT_EQ(Sqlite(file, "SELECT group_concat(name || ':' || type || ':' || \"notnull\", ' ') FROM "
                           "pragma_table_info('Regions')"),
              "Fid:INTEGER:1 PublicId:TEXT:0 Name:TEXT:0 Type:TEXT:0 Properties:JSON:0 Inserted:DATETIME:1 "
              "Updated:DATETIME:1 Geometry:BLOB:1\n");
    EXPECT_EQ(Sqlite(file, "SELECT group_concat(name || ':' || type || ':' || \"notnull\", ' ') FROM "
                           "pragma_table_info('Scopes')"),
              "Id:INTEGER:1 ScopeKey:TEXT:1 Score:REAL:1 DisplayName:TEXT:1 ColorWebHex:TEXT:1 IsAlert:BOOLEAN:1 "
              "Inserted:DATETIME:1 Updated:DATETIME:1\n");
    EXPECT_EQ(Sqlite(file, "SELECT group_concat(name || ':' || type || ':' || \"notnull\", ' ') FROM "
                           "pragma_table_info('Ranges')"),
              "RangeId:INTEGER:1 IndicatorId:INTEGER:1 PropertyId:INTEGER:1 CategoryId:INTEGER:0 RegionId:INTEGER:1 "
              "ScopeKey:TEXT:1 LowValue:REAL:1 HighValue:REAL:1 Solution:TEXT:0 Inserted:DATETIME:1 "
              "Updated:DATETIME:1\n");
    // The unique columns and the named keys.
    EXPECT_EQ(Sqlite(file, "SELECT group_concat(n, ' ') FROM (SELECT t.name || '.' || i.name AS n FROM "
                           "sqlite_master t, pragma_index_list(t.name) l, pragma_index_info(l.name) i WHERE t.type = "
                           "'table' AND l.origin = 'u' ORDER BY n)"),
              "CategoryContent.ReferenceId IndicatorContent.ReferenceId Indicators.IndicatorKey Scopes.ScopeKey\n");
    EXPECT_NE(Sqlite(file, "SELECT sql FROM sqlite_master WHERE name = 'Categories'")
                  .find("CONSTRAINT \"pk_Categories\" PRIMARY KEY (\"CategoryId\")"),
              std::string::npos);

    // A second object on the same file finds them and creates nothing.
    database = DatabasePtr();
    // Opened without write access, which works because the tables are already there.
    DatabasePtr reopened = OnFile(file, false);
    EXPECT_EQ(reopened->GetIndicatorCount(nullptr), 0);
}

TEST(IndicatorLifecycle, AMissingFileOpenedReadOnlyFailsAndIsNotCreated) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "missing.sqlite";
    DatabasePtr database;
    bool result = true;
    const std::string message = ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
        result = ZRSpatialIndicators_CreateIndicatorDatabase(file.c_str(), false, database.GetAddressOf(), e);
    });
    EXPECT_FALSE(result);
    EXPECT_FALSE(message.empty());
    // A failed creation leaves the out pointer empty, so the same variable can be passed again
    // below.
    EXPECT_TRUE(database.IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(file));

    // An existing file without the tables cannot get them read-only.
    const std::string other = folder / "other.sqlite";
    Sqlite(other, "CREATE TABLE t (a INTEGER);");
    // Creating the tables is refused by SQLite, so part of its own message is searched for and not
    // a whole text.
    EXPECT_NE(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  ZRSpatialIndicators_CreateIndicatorDatabase(other.c_str(), false, database.GetAddressOf(), e);
              }).find("readonly"),
              std::string::npos);
    EXPECT_EQ(AllTables(other), "t\n");
}

TEST(IndicatorLifecycle, ADatabaseObjectWithoutATableFailsWithItsNameAndAFatalLine) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "partial.sqlite";
    // The returned object is dropped at once; the call is made for the eight tables it leaves in
    // the file.
    OnFile(file);
    // Takes one table away and changes another, so the error must name Ranges and not the altered
    // Scopes.
    Sqlite(file, "DROP TABLE Ranges; ALTER TABLE Scopes ADD COLUMN Extra TEXT;");
    Core::Ptr<ZR::Interfaces::IDatabase> opened = ZR::Database::OpenSqliteDatabase("caller", file, false);
    LogCapture log;
    DatabasePtr database;
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  ZRSpatialIndicators_CreateIndicatorDatabaseFromDatabaseInstance(opened.GetRaw(),
                                                                                  database.GetAddressOf(), e);
              }),
              "Table Ranges does not exists!");
    EXPECT_EQ(LogCapture::CountStarting(Platform::Logger::LevelFatal, "Table Ranges does not exists!"), 1u);
    // Ranges is still absent: over a caller's database a missing table is an error and is not
    // created.
    EXPECT_EQ(AllTables(file), "Categories,CategoryContent,IndicatorContent,Indicators,Properties,Regions,Scopes\n");

    // With every table present (other columns are accepted) it opens.
    Sqlite(file, "CREATE TABLE Ranges (RangeId INTEGER PRIMARY KEY, Other TEXT);");
    Core::Ptr<ZR::Interfaces::IDatabase> complete = ZR::Database::OpenSqliteDatabase("caller", file, false);
    ASSERT_TRUE(ZRSpatialIndicators_CreateIndicatorDatabaseFromDatabaseInstance(complete.GetRaw(),
                                                                                database.GetAddressOf(), nullptr));
    // The new table lacks most of the usual columns and has no rows, yet counting works and gives
    // 0.
    EXPECT_EQ(database->GetRangeCount(nullptr), 0);
}

// A database whose catalogue holds two top-level objects; connections come from a real one.
class TwoSchemaDatabase final : public Core::impl::ObjectImpl<ZR::Interfaces::IDatabase> {
public:
    explicit TwoSchemaDatabase(Core::Ptr<ZR::Interfaces::IDatabase> inner) : m_inner(std::move(inner)) {}
    bool _abi_RefreshAsync(Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) override {
        return m_inner->_abi_RefreshAsync(task, error);
    }
    // Lists the inner database twice, which is what makes the catalogue look as if it held two
    // schemas. The list is created by Data_CreateObjectList before the entries are added, and the
    // error pointer is not used.
    bool _abi_GetObjects(Data::Interfaces::IObjectList** objects, Core::IErrorCode**) override {
        Data_CreateObjectList(objects);
        (*objects)->Add(m_inner.GetRaw());
        (*objects)->Add(m_inner.GetRaw());
        return true;
    }
    bool _abi_CreateConnection(ZR::Interfaces::IConnection** connection, Core::IErrorCode** error) override {
        return m_inner->_abi_CreateConnection(connection, error);
    }
    void SetName(const char* name) override { m_inner->SetName(name); }
    const char* GetName() const override { return m_inner->GetName(); }
    Data::Interfaces::ISecureString* GetConnectionString() const override { return m_inner->GetConnectionString(); }
    const ZR::Interfaces::IDatabaseObject* _abi_FindObject(const char* pattern, bool caseSensitive,
                                                           Core::IErrorCode** error) const override {
        return m_inner->_abi_FindObject(pattern, caseSensitive, error);
    }
    const ZR::Interfaces::IDatabaseObject* _abi_GetObject(std::uint64_t index,
                                                          Core::IErrorCode** error) const override {
        return m_inner->_abi_GetObject(index, error);
    }
    // Must agree with the two entries that _abi_GetObjects adds.
    std::uint64_t GetObjectCount() const override { return 2; }

private:
    Core::Ptr<ZR::Interfaces::IDatabase> m_inner;
};

TEST(IndicatorLifecycle, ADatabaseObjectWithSeveralSchemasIsRefused) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "two.sqlite";
    // Leaves a complete file behind the wrapper, so the two catalogue entries are the one reason
    // for the refusal.
    OnFile(file);
    Core::Ptr<ZR::Interfaces::IDatabase> two =
        Core::MakeObject<TwoSchemaDatabase>(ZR::Database::OpenSqliteDatabase("caller", file, false));
    DatabasePtr database;
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  ZRSpatialIndicators_CreateIndicatorDatabaseFromDatabaseInstance(two.GetRaw(), database.GetAddressOf(),
                                                                                  e);
              }),
              "Too many databases and schemas found within database instance! Create new instance so that single "
              "database and schema objects exist!");
    EXPECT_TRUE(database.IsEmpty());
}

TEST(IndicatorLifecycle, ReleasingWritesNothing) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "released.sqlite";
    {
        // Goes out of scope unsaved; its destruction must not write the row.
        DatabasePtr database = OnFile(file);
        AddIndicator(*database, "height");
    }
    EXPECT_EQ(OnFile(file)->GetIndicatorCount(nullptr), 0);
    EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM Indicators"), "0\n");
}

// Covers interface slots with no work of their own: one group returns true, the other fails with
// code 2 and the same text. Real operations are called afterwards on the same object.
TEST(IndicatorLifecycle, SlotsWithoutBehaviourKeepTheirPlaces) {
    DatabasePtr database = InMemory();
    IIndicatorDatabase& d = *database;
    for (bool ok : {d.NoOpDatabaseOperation1(nullptr), d.NoOpIndicatorOperation(nullptr),
                    d.NoOpPropertyOperation(nullptr), d.NoOpRegionOperation1(nullptr), d.NoOpRegionOperation2(nullptr),
                    d.NoOpRangeOperation(nullptr), d.NoOpDatabaseOperation2(nullptr), d.NoOpDatabaseOperation3(nullptr),
                    d.NoOpDatabaseOperation4(nullptr), d.NoOpDatabaseOperation5(nullptr)})
        EXPECT_TRUE(ok);
    // Null is passed for the other arguments, and the answer is still the not implemented message,
    // so no parameter check comes first.
    const std::vector<std::function<bool(Core::IErrorCode**)>> notImplemented{
        [&](auto e) { return d.NotImplementedIndicatorOperation(nullptr, e); },
        [&](auto e) { return d.NotImplementedCategoryOperation(nullptr, nullptr, e); },
        [&](auto e) { return d.NotImplementedRangeOperation1(nullptr, nullptr, nullptr, e); },
        [&](auto e) { return d.NotImplementedRangeOperation2(nullptr, nullptr, e); }};
    for (const auto& call : notImplemented) {
        std::int32_t code = 0;
        EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) { EXPECT_FALSE(call(e)); }, &code),
                  "Function not implemented");
        EXPECT_EQ(code, 2);
    }
    // The slots of regions and scoring that follow them work.
    RowPtr row;
    EXPECT_TRUE(d.AddRegion(row.GetAddressOf(), nullptr));
    RowPtr scope;
    // Several arguments are null here, among them the row, and the message about the row is the
    // one reported.
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  EXPECT_FALSE(d.GetScopeForValue(1, nullptr, nullptr, 0, 0, nullptr, scope.GetAddressOf(), e));
              }),
              "Pointer of struct Data::Interfaces::IRow must not be null!");
    // The region was added but not saved, and is counted all the same.
    EXPECT_EQ(d.GetRegionCount(nullptr), 1);
    ListPtr all;
    ASSERT_TRUE(d.GetAllRanges(all.GetAddressOf(), nullptr));
    EXPECT_EQ(all->GetCount(), 0u);
}

TEST(IndicatorLifecycle, GetDatabaseHandsOutTheDatabaseWithAReferenceOfItsOwn) {
    DatabasePtr database = InMemory();
    Core::Ptr<ZR::Interfaces::IDatabase> first;
    ASSERT_TRUE(database->GetDatabase(first.GetAddressOf(), nullptr));
    ZR::Interfaces::IDatabase* raw = first.GetRaw();
    EXPECT_STREQ(raw->GetName(), "IndicatorsDB");
    // raw still points at the database from the first call, so it counts as an occupied out
    // pointer.
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) { database->GetDatabase(&raw, e); }),
              "Pointer of struct ZR::Interfaces::IDatabase must be null in order to avoid memory leaks!");
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) { database->GetDatabase(nullptr, e); }),
              "Pointer to a pointer of struct ZR::Interfaces::IDatabase must not be null! Address of return must be "
              "specified!");
}

} // namespace

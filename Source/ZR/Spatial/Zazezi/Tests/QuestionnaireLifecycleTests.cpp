/*
 * Checks how questionnaire databases are created, opened and released through the exported
 * factories: in memory, on a file, or over a database object the caller already has. Most tests
 * work on a file in a temporary folder and look at it with direct SQL, so they see what was really
 * stored and not what the object holds in memory. Added rows stay in memory until they are saved,
 * and several tests depend on that difference. The failure tests also check what is left behind:
 * no file, no new tables, or just those made before the error.
 */
#include "QuestionnaireTestSupport.h"

#include <ZR/Database/Sqlite/SqliteDatabase.h>

#include <Core/ObjectImpl.h>
#include <Data/Exports.h>

#include <filesystem>

namespace {

using namespace QuestionnaireTesting;
using IndicatorTesting::LogCapture;

// Sorted by name and ending in a newline, because it is compared with the raw query output.
const char* const AllTableNames =
    "ListItems,Lists,QuestionnaireInstanceState,QuestionnaireInstances,QuestionnaireItems,"
    "Questionnaires,Questions,SectionAttributes,Sections,Variables\n";

// The inner query sorts the names before the outer one joins them, so the result does not depend
// on the order of creation.
std::string AllTables(const std::string& file) {
    return Sqlite(file, "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'table' "
                        "ORDER BY name)");
}

// Describes each column as name:type:notnull:pk. For example "VariableId:INTEGER:1:1" is a
// required column and the first of the primary key, and "MinValue:REAL:0:0" may be null. The word
// notnull is quoted because it is also an SQL operator in SQLite.
std::string Columns(const std::string& file, const std::string& table) {
    return Sqlite(file, "SELECT group_concat(name || ':' || type || ':' || \"notnull\" || ':' || pk, ' ') FROM "
                        "pragma_table_info('" +
                            table + "')");
}

TEST(QuestionnaireLifecycle, TheExportsCheckTheirParametersInOrder) {
    QuestionnairesPtr existing = InMemory();
    // A pointer that is already in use, passed as the result address to provoke the refusal.
    IQuestionnairesDatabase* occupied = existing.GetRaw();
    const std::string nullOut = "Pointer to a pointer of struct ZR::Interfaces::IQuestionnairesDatabase must not be "
                                "null! Address of return must be specified!";
    const std::string notEmpty =
        "Pointer of struct ZR::Interfaces::IQuestionnairesDatabase must be null in order to avoid memory leaks!";
    ZrTesting::TempFolder folder;
    const std::string file = folder / "x.sqlite";
    struct Case {
        std::function<bool(Core::IErrorCode**)> Call;
        std::string Message;
    };
    // Where two arguments are bad at once, the message shows which is checked first: the path
    // comes before the result address, and so does the database object. With a valid path, the
    // result address is reported.
    const std::vector<Case> cases{
        {[](auto e) { return ZRSpatialQuestionnaires_CreateInMemoryQuestionnairesDatabase(nullptr, e); }, nullOut},
        {[&](auto e) { return ZRSpatialQuestionnaires_CreateInMemoryQuestionnairesDatabase(&occupied, e); }, notEmpty},
        {[](auto e) { return ZRSpatialQuestionnaires_CreateQuestionnairesDatabase(nullptr, true, nullptr, e); },
         "Pointer of char must not be null!"},
        {[&](auto e) { return ZRSpatialQuestionnaires_CreateQuestionnairesDatabase(file.c_str(), true, nullptr, e); },
         nullOut},
        {[&](auto e) { return ZRSpatialQuestionnaires_CreateQuestionnairesDatabase(file.c_str(), true, &occupied, e); },
         notEmpty},
        {[](auto e) {
             return ZRSpatialQuestionnaires_CreateQuestionnairesDatabaseFromDatabaseInstance(nullptr, nullptr, e);
         },
         "Pointer of struct ZR::Interfaces::IDatabase must not be null!"},
    };
    for (const Case& c : cases) {
        // Both start with values that would fail the checks below, so a call that sets neither
        // cannot pass.
        std::int32_t code = 0;
        bool result = true;
        EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) { result = c.Call(e); }, &code), c.Message);
        EXPECT_FALSE(result);
        EXPECT_EQ(code, 2);
    }
    // A refused call leaves the caller's pointer as it was.
    EXPECT_EQ(occupied, existing.GetRaw());
    // The arguments are checked before the file is opened, so even a call that may create the file
    // leaves nothing on disk.
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(QuestionnaireLifecycle, TheInstanceFactoryChecksItsResultLastAndHasCreatedTheTablesByThen) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "caller.sqlite";
    // A table of the caller's own, to show that the factory adds its tables beside it.
    Sqlite(file, "CREATE TABLE Other (a INTEGER);");
    Core::Ptr<ZR::Interfaces::IDatabase> opened = ZR::Database::OpenSqliteDatabase("caller", file, false);
    // Unlike the other factories, this one reports a null result address only after its work on
    // the database, so the failed call still leaves the ten tables in the file.
    EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) {
                  ZRSpatialQuestionnaires_CreateQuestionnairesDatabaseFromDatabaseInstance(opened.GetRaw(), nullptr, e);
              }),
              "Pointer to a pointer of struct ZR::Interfaces::IQuestionnairesDatabase must not be null! Address of "
              "return must be specified!");
    EXPECT_EQ(AllTables(file), std::string("ListItems,Lists,Other,QuestionnaireInstanceState,QuestionnaireInstances,"
                                           "QuestionnaireItems,Questionnaires,Questions,SectionAttributes,Sections,"
                                           "Variables\n"));
    // The caller's object keeps working and a database over it sees what the file holds.
    Sqlite(file, "INSERT INTO Variables VALUES (4, 'height', 5, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 0, 0, "
                 "'2024-01-01', '2024-01-01');");
    QuestionnairesPtr database;
    ASSERT_TRUE(ZRSpatialQuestionnaires_CreateQuestionnairesDatabaseFromDatabaseInstance(
        opened.GetRaw(), database.GetAddressOf(), nullptr));
    EXPECT_EQ(Int(VariableByName(*database, "height"), "VariableId"), 4);
    // The highest stored id is 4, so the new variable gets 5.
    EXPECT_EQ(Int(AddVariable(*database, "width"), "VariableId"), 5);
}

TEST(QuestionnaireLifecycle, TheInstanceFactoryOverAnEmptyDatabaseCreatesTheTables) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "empty.sqlite";
    Core::Ptr<ZR::Interfaces::IDatabase> opened = ZR::Database::OpenSqliteDatabase("caller", file, false);
    QuestionnairesPtr database;
    ASSERT_TRUE(ZRSpatialQuestionnaires_CreateQuestionnairesDatabaseFromDatabaseInstance(
        opened.GetRaw(), database.GetAddressOf(), nullptr));
    EXPECT_EQ(AllTables(file), AllTableNames);
    AddVariable(*database, "v");
    // Without this the variable would exist only in the object and the query below would find no
    // row.
    Save(*database);
    EXPECT_EQ(Sqlite(file, "SELECT VariableName FROM Variables"), "v\n");
}

TEST(QuestionnaireLifecycle, AWritableFileGetsTheTenTablesWithTheirSchema) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "new.sqlite";
    QuestionnairesPtr database = OnFile(file);
    EXPECT_EQ(AllTables(file), AllTableNames);
    // Created in definition order.
    EXPECT_EQ(Sqlite(file, "SELECT group_concat(name, ',') FROM sqlite_master WHERE type = 'table'"),
              "Variables,Questions,Sections,SectionAttributes,Lists,ListItems,Questionnaires,QuestionnaireItems,"
              "QuestionnaireInstances,QuestionnaireInstanceState\n");
    // SQLite keeps the declared type name as it was written, so BOOLEAN, DATETIME, UUID and JSON
    // can be compared here although they are not storage classes of its own.
    EXPECT_EQ(Columns(file, "Variables"),
              "VariableId:INTEGER:1:1 VariableName:TEXT:1:0 VariableType:INTEGER:1:0 VariableDisplayName:TEXT:0:0 "
              "VariableDescription:TEXT:0:0 VariablePropertyTag:TEXT:0:0 VariablePropertyUnit:TEXT:0:0 "
              "MinValue:REAL:0:0 MaxValue:REAL:0:0 IsOptional:BOOLEAN:1:0 IsPersonal:BOOLEAN:1:0 "
              "IsSensitive:BOOLEAN:1:0 IsDeprecated:BOOLEAN:1:0 Inserted:DATETIME:1:0 Updated:DATETIME:1:0\n");
    EXPECT_EQ(Columns(file, "ListItems"),
              "ListItemId:INTEGER:1:1 ListId:INTEGER:1:0 ListItemType:INTEGER:1:0 ListItemInteger:INTEGER:0:0 "
              "ListItemFloat:REAL:0:0 ListItemText:TEXT:0:0 ListItemDescription:TEXT:0:0 IsDeprecated:BOOLEAN:1:0 "
              "Inserted:DATETIME:1:0 Updated:DATETIME:1:0\n");
    EXPECT_EQ(Columns(file, "Questionnaires"),
              "QuestionnaireId:INTEGER:1:1 QuestionnaireUuid:UUID:1:0 QuestionnaireName:TEXT:1:0 "
              "QuestionnaireDescription:TEXT:0:0 QuestionnairePrivacyConsent:TEXT:0:0 "
              "QuestionnairePrivacyConsentUrl:TEXT:0:0 IsPublished:BOOLEAN:1:0 IsDeprecated:BOOLEAN:1:0 "
              "Inserted:DATETIME:1:0 Updated:DATETIME:1:0\n");
    EXPECT_EQ(Columns(file, "QuestionnaireItems"),
              "QuestionnaireItemId:INTEGER:1:1 QuestionnaireId:INTEGER:1:0 OrderIndex:INTEGER:1:0 "
              "ParentSectionId:INTEGER:0:0 SectionId:INTEGER:0:0 SectionConditionVariableId:INTEGER:0:0 "
              "SectionTestVariableId:INTEGER:0:0 QuestionId:INTEGER:0:0 VariableId:INTEGER:0:0 ListId:INTEGER:0:0 "
              "AnswerType:INTEGER:0:0 IsQuestionOptional:BOOLEAN:0:0 Inserted:DATETIME:1:0 Updated:DATETIME:1:0\n");
    EXPECT_EQ(Columns(file, "QuestionnaireInstanceState"),
              "QuestionnaireInstanceStateId:INTEGER:1:1 QuestionnaireInstanceId:INTEGER:1:0 "
              "QuestionnaireId:INTEGER:1:0 SectionId:INTEGER:0:0 QuestionId:INTEGER:1:0 VariableId:INTEGER:1:0 "
              "ListId:INTEGER:0:0 AnswerType:INTEGER:1:0 IsQuestionOptional:BOOLEAN:1:0 OrderIndex:INTEGER:1:0 "
              "AnswerJson:JSON:0:0 Inserted:DATETIME:1:0 Updated:DATETIME:1:0\n");
    // Lists the columns that have a UNIQUE constraint. Origin 'u' selects the indexes SQLite made
    // for such constraints and leaves out those for primary keys or from CREATE INDEX.
    EXPECT_EQ(Sqlite(file, "SELECT group_concat(n, ' ') FROM (SELECT t.name || '.' || i.name AS n FROM "
                           "sqlite_master t, pragma_index_list(t.name) l, pragma_index_info(l.name) i WHERE t.type = "
                           "'table' AND l.origin = 'u' ORDER BY n)"),
              "Lists.ListName QuestionnaireInstances.QuestionnaireInstanceUuid Questionnaires.QuestionnaireUuid "
              "Questions.QuestionKey Sections.SectionName Variables.VariableName\n");
    // The constraint's name is not part of the column listing, so it is looked up in the stored
    // CREATE statement.
    EXPECT_NE(Sqlite(file, "SELECT sql FROM sqlite_master WHERE name = 'SectionAttributes'")
                  .find("CONSTRAINT \"pk_SectionAttributes\" PRIMARY KEY (\"SectionAttributeId\")"),
              std::string::npos);
    // Every key starts at 1.
    EXPECT_EQ(Int(AddVariable(*database, "a"), "VariableId"), 1);
    EXPECT_EQ(Int(AddSection(*database, "s"), "SectionId"), 1);
    EXPECT_EQ(Int(AddAttribute(*database, 1, 1), "SectionAttributeId"), 1);
}

TEST(QuestionnaireLifecycle, OpeningAFileReadsTheNextIdsAndLogsThem) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "ids.sqlite";
    // The returned object is dropped at once; the call is there only to create the tables.
    OnFile(file);
    // The gap after 2 tells the highest id from the number of rows: the next id must be 8, whereas
    // counting rows would give 4.
    for (int id : {1, 2, 7})
        Sqlite(file, "INSERT INTO Variables VALUES (" + std::to_string(id) + ", 'v" + std::to_string(id) +
                         "', 1, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 0, 0, '2024-01-01', '2024-01-01');");
    // Has to exist before the file is opened, since the ids are read and logged during opening.
    LogCapture log;
    QuestionnairesPtr database = OnFile(file, false);
    EXPECT_EQ(LogCapture::CountStarting(Platform::Logger::LevelTrace, "Next id for Variables(VariableId) is 8"), 1u);
    EXPECT_EQ(LogCapture::CountStarting(Platform::Logger::LevelTrace, "Next id for Questions(QuestionId) is 1"), 1u);
    // One message for each of the ten tables, including the empty ones, which start at 1.
    EXPECT_EQ(LogCapture::CountStarting(Platform::Logger::LevelTrace, "Next id for "), 10u);
    // Read-only: the rows read, nothing can be saved.
    EXPECT_EQ(database->GetVariableCount(true, nullptr), 3);
    // Adding still works on a read-only file because it only changes memory. The error appears
    // when the change is saved.
    AddVariable(*database, "new");
    EXPECT_NE(FailureOf([&](Core::IErrorCode** e) { database->SaveChanges(e); }).find("readonly"), std::string::npos);
}

TEST(QuestionnaireLifecycle, AMissingFileOpenedReadOnlyFailsAndAFileWithoutTheTablesToo) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "missing.sqlite";
    QuestionnairesPtr database;
    bool result = true;
    // Only the presence of a message is checked here, not its wording.
    EXPECT_FALSE(FailureOf([&](Core::IErrorCode** e) {
                     result = ZRSpatialQuestionnaires_CreateQuestionnairesDatabase(file.c_str(), false,
                                                                                   database.GetAddressOf(), e);
                 }).empty());
    EXPECT_FALSE(result);
    EXPECT_TRUE(database.IsEmpty());
    // Opening read-only must not create the file as a side effect.
    EXPECT_FALSE(std::filesystem::exists(file));

    const std::string other = folder / "other.sqlite";
    Sqlite(other, "CREATE TABLE t (a INTEGER);");
    // This file exists but lacks the tables, and creating them fails because it was opened
    // read-only.
    EXPECT_NE(FailureOf([&](Core::IErrorCode** e) {
                  ZRSpatialQuestionnaires_CreateQuestionnairesDatabase(other.c_str(), false, database.GetAddressOf(),
                                                                       e);
              }).find("readonly"),
              std::string::npos);
    EXPECT_EQ(AllTables(other), "t\n");
}

TEST(QuestionnaireLifecycle, APathIsAPathAndNotAUri) {
    ZrTesting::TempFolder folder;
    const std::filesystem::path previous = std::filesystem::current_path();
    // The name has to be passed as a relative path: with a folder in front it would no longer
    // begin with "file:" and could not be mistaken for a URI.
    std::filesystem::current_path(folder.Path());
    // Read as a URI, this would open a database in memory and leave no file behind.
    const std::string name = "file:q.sqlite?mode=memory";
    {
        // The inner block releases the database before the file is examined.
        QuestionnairesPtr database = OnFile(name);
        AddVariable(*database, "kept");
        Save(*database);
    }
    // The working directory belongs to the whole process. It is restored before the assertion,
    // which would leave the test early on failure, and before the temporary folder goes away.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(std::filesystem::exists(folder / name));
    EXPECT_EQ(Sqlite(folder / name, "SELECT VariableName FROM Variables"), "kept\n");
}

TEST(QuestionnaireLifecycle, ATableWithOtherColumnsThanItsDefinitionIsRefusedByName) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "other-columns.sqlite";
    // The table has the right name but the wrong columns, so a check for existence alone would
    // accept it.
    Sqlite(file, "CREATE TABLE Sections (SectionId INTEGER PRIMARY KEY, Name TEXT);");
    EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) {
                  QuestionnairesPtr database;
                  ZRSpatialQuestionnaires_CreateQuestionnairesDatabase(file.c_str(), true, database.GetAddressOf(), e);
              }),
              "Table Sections does not match its definition! Expected columns: SectionId, SectionName, "
              "SectionDescription, IsDeprecated, Inserted, Updated; found: SectionId, Name");
    // The tables before it were made; the file is otherwise untouched.
    EXPECT_EQ(AllTables(file), "Questions,Sections,Variables\n");
    // The caller's table keeps its own columns. Its key shows 0 for notnull because SQLite reports
    // only a declared NOT NULL.
    EXPECT_EQ(Columns(file, "Sections"), "SectionId:INTEGER:0:1 Name:TEXT:0:0\n");
}

// A database whose catalogue holds two top-level objects; connections come from a real one.
class TwoSchemaDatabase final : public Core::impl::ObjectImpl<ZR::Interfaces::IDatabase> {
public:
    // Takes a reference of its own, which keeps the real database alive as long as this wrapper.
    explicit TwoSchemaDatabase(Core::Ptr<ZR::Interfaces::IDatabase> inner) : m_inner(std::move(inner)) {}
    bool _abi_RefreshAsync(Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) override {
        return m_inner->_abi_RefreshAsync(task, error);
    }
    // Adds the same object twice, since the number of top-level entries is what the test is about.
    // The list is created here and handed to the caller.
    bool _abi_GetObjects(Data::Interfaces::IObjectList** objects, Core::IErrorCode**) override {
        Data_CreateObjectList(objects);
        (*objects)->Add(m_inner.GetRaw());
        (*objects)->Add(m_inner.GetRaw());
        return true;
    }
    // Connections lead to the real file, so a table created in spite of the refusal would show up
    // there.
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
    // Agrees with the two entries that _abi_GetObjects returns.
    std::uint64_t GetObjectCount() const override { return 2; }

private:
    Core::Ptr<ZR::Interfaces::IDatabase> m_inner;
};

TEST(QuestionnaireLifecycle, ADatabaseObjectWithSeveralSchemasIsRefusedAndLeftAlone) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "two.sqlite";
    Sqlite(file, "CREATE TABLE t (a INTEGER);");
    Core::Ptr<ZR::Interfaces::IDatabase> two =
        Core::MakeObject<TwoSchemaDatabase>(ZR::Database::OpenSqliteDatabase("caller", file, false));
    QuestionnairesPtr database;
    EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) {
                  ZRSpatialQuestionnaires_CreateQuestionnairesDatabaseFromDatabaseInstance(two.GetRaw(),
                                                                                           database.GetAddressOf(), e);
              }),
              "Too many databases and schemas found within database instance! Create new instance so that single "
              "database and schema objects exist!");
    // The refusal leaves the result empty, and the table list below shows that it came before any
    // table was created.
    EXPECT_TRUE(database.IsEmpty());
    EXPECT_EQ(AllTables(file), "t\n");
}

TEST(QuestionnaireLifecycle, InMemoryDatabasesAreSeparate) {
    QuestionnairesPtr first = InMemory();
    QuestionnairesPtr second = InMemory();
    AddVariable(*first, "height");
    // Saving matters here: if both objects shared one store, the saved row is what could show up
    // in the second.
    Save(*first);
    EXPECT_EQ(first->GetVariableCount(true, nullptr), 1);
    EXPECT_EQ(second->GetVariableCount(true, nullptr), 0);
    Core::Ptr<ZR::Interfaces::IDatabase> a;
    Core::Ptr<ZR::Interfaces::IDatabase> b;
    ASSERT_TRUE(first->GetDatabase(a.GetAddressOf(), nullptr));
    ASSERT_TRUE(second->GetDatabase(b.GetAddressOf(), nullptr));
    // The names may be equal, but the objects behind them must differ.
    EXPECT_NE(a.GetRaw(), b.GetRaw());
    EXPECT_STREQ(a->GetName(), "QuestionnairesDB");
}

TEST(QuestionnaireLifecycle, GetDatabaseHandsOutTheSameObjectWithAReferenceOfItsOwn) {
    QuestionnairesPtr database = InMemory();
    Core::Ptr<ZR::Interfaces::IDatabase> first;
    Core::Ptr<ZR::Interfaces::IDatabase> second;
    ASSERT_TRUE(database->GetDatabase(first.GetAddressOf(), nullptr));
    ASSERT_TRUE(database->GetDatabase(second.GetAddressOf(), nullptr));
    EXPECT_EQ(first.GetRaw(), second.GetRaw());
    // A plain copy of the pointer, so that a non-null result address can be passed while first
    // stays the owner.
    ZR::Interfaces::IDatabase* raw = first.GetRaw();
    EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) { database->GetDatabase(&raw, e); }),
              "Pointer of struct ZR::Interfaces::IDatabase must be null in order to avoid memory leaks!");
    EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) { database->GetDatabase(nullptr, e); }),
              "Pointer to a pointer of struct ZR::Interfaces::IDatabase must not be null! Address of return must be "
              "specified!");
    // The database object outlives the questionnaire object with what was saved.
    AddVariable(*database, "kept");
    Save(*database);
    // Releases the questionnaire object. The database stays alive through the references in first
    // and second.
    database = QuestionnairesPtr();
    QuestionnairesPtr again;
    // A new questionnaire object over the same database finds the saved variable, so the data
    // belongs to the database object and not to the one just released.
    ASSERT_TRUE(ZRSpatialQuestionnaires_CreateQuestionnairesDatabaseFromDatabaseInstance(
        first.GetRaw(), again.GetAddressOf(), nullptr));
    EXPECT_EQ(again->GetVariableCount(true, nullptr), 1);
}

TEST(QuestionnaireLifecycle, WriteAheadLogAndReleasingWithoutSaving) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "wal.sqlite";
    {
        QuestionnairesPtr database = OnFile(file);
        // Passing false succeeds and leaves the journal mode at delete.
        EXPECT_TRUE(database->EnableWriteAheadLog(false, nullptr));
        EXPECT_EQ(Sqlite(file, "PRAGMA journal_mode"), "delete\n");
        EXPECT_TRUE(database->EnableWriteAheadLog(true, nullptr));
        // Switching it on a second time succeeds as well.
        EXPECT_TRUE(database->EnableWriteAheadLog(true, nullptr));
        // Neither row is saved, so both disappear when the block releases the database.
        AddVariable(*database, "lost");
        AddSection(*database, "lost");
    }
    // Write-ahead logging is recorded in the file itself, so it still applies after the object is
    // gone.
    EXPECT_EQ(Sqlite(file, "PRAGMA journal_mode"), "wal\n");
    // Adds both counts, so a single leftover row in either table would change the 0.
    EXPECT_EQ(Sqlite(file, "SELECT (SELECT count(*) FROM Variables) + (SELECT count(*) FROM Sections)"), "0\n");
}

TEST(QuestionnaireLifecycle, SlotsOfLaterWorkFailAndTheReservedOnesAreNotImplemented) {
    QuestionnairesPtr database = InMemory();
    for (const auto& call : std::vector<std::function<bool(Core::IErrorCode**)>>{
             [&](auto e) { return database->ReservedOperation1(e); },
             [&](auto e) { return database->ReservedOperation2(e); },
             [&](auto e) { return database->ReservedOperation3(e); }}) {
        std::int32_t code = 0;
        // Each call must both return false and fill in the error.
        EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) { EXPECT_FALSE(call(e)); }, &code),
                  "Function not implemented");
        EXPECT_EQ(code, 2);
    }
    // The object still answers normally after the failed calls.
    EXPECT_EQ(database->GetQuestionnaireCount(true, nullptr), 0);
}

} // namespace

/*
 * Drives the exported workspace functions against real database files and checks what they refuse,
 * what they leave untouched and how they word it. Files are made through the fixture's Open and
 * Create, then altered by the sqlite3 command line tool or a raw SQLite handle, and opened again
 * to see the effect. The inner scopes matter: they release a manager, and with it its hold on the
 * file, before the bytes are compared or changed from outside. Most messages are compared as whole
 * texts, so a change of wording in the workspace code has to be made here too.
 */
#include "WorkspaceTestSupport.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace WorkspaceTests {
namespace {

// Expected messages spell these identifiers out, so a change here has to be repeated in those
// texts. SecondId serves for data sources whose creation must fail.
constexpr const char* FirstId = "bbbbbbbb-0000-4000-8000-000000000001";
constexpr const char* SecondId = "bbbbbbbb-0000-4000-8000-000000000002";

// Each refusal has its own message, and the checks between them show that a refused open leaves
// nothing new on disk.
TEST_F(WorkspaceTest, PathsThatCannotHoldAWorkspaceAreRefused) {
    // Mode 1 may create the file but not the folders above it. The check for "no", the topmost
    // missing folder, shows that not even a part of the path was made.
    const std::string missingFolder = m_folder / "no/such/folder/w.zrdb";
    EXPECT_EQ(OpenError(missingFolder, 1), "The folder " + (m_folder / "no/such/folder") + " of workspace file " +
                                               missingFolder + " does not exist!");
    EXPECT_FALSE(std::filesystem::exists(m_folder / "no"));
    // Mode 0 must not create the file, unlike mode 1, which would make it here.
    const std::string missing = m_folder / "missing.zrdb";
    EXPECT_EQ(OpenError(missing, 0), "The workspace file " + missing + " does not exist!");
    EXPECT_FALSE(std::filesystem::exists(missing));
    // This path exists, so a bare existence test would let it through; it has to be told apart
    // from a regular file.
    std::filesystem::create_directory(m_folder / "folder.zrdb");
    EXPECT_EQ(OpenError(m_folder / "folder.zrdb", 1),
              "The workspace path " + (m_folder / "folder.zrdb") + " is not a file!");
    EXPECT_EQ(OpenError(m_folder / "w.zrdb", 2), "Unknown workspace mode 2! Use 0 to read a workspace or 1 to read "
                                                 "and write it.");
    EXPECT_EQ(OpenError("", 1), "The path of a workspace file must not be empty!");

    // A file that is no database is reported and left as it was.
    const std::string text = m_folder / "notes.zrdb";
    std::ofstream(text) << "not a database at all, just some text that is long enough to look like a header.";
    const std::string before = FileBytes(text);
    // rfind with position 0 returns 0 only if the text starts with the prefix. The rest of the
    // message is left open, and both modes are tried against the one copy of the bytes taken
    // before.
    EXPECT_EQ(OpenError(text, 1).rfind("Workspace " + text + ": ", 0), 0u);
    EXPECT_EQ(OpenError(text, 0).rfind("Workspace " + text + ": ", 0), 0u);
    EXPECT_EQ(FileBytes(text), before);
}

// Bytes and modification time are both compared: writing the same bytes again would show only in
// the time.
TEST_F(WorkspaceTest, ReadingNeverWritesTheFile) {
    const std::string path = m_folder / "kept.zrdb";
    {
        // The writer is gone at the end of this scope, so nothing it does on closing can fall
        // after the bytes and time are taken below.
        Manager writer = Open(path, 1);
        Create(writer, FirstId, "a", 11, FileProperties("a.tif"));
    }
    const std::string before = FileBytes(path);
    const auto modified = std::filesystem::last_write_time(path);
    {
        Manager reader = Open(path, 0);
        DataSource dataSource = Find(reader, FirstId);
        ::Data::Properties properties = PropertiesOf(dataSource);
        // A change to the property set goes straight to the workspace, so the refusal comes out of
        // SetValue itself. The read after it shows that the set still holds the old value and not
        // one that was never stored.
        EXPECT_EQ(ZrTesting::ErrorOf([&] { properties.SetValue("FilePath", ::Data::Variant::FromString("b.tif")); }),
                  "Workspace " + path +
                      " is opened for reading only: the property set of data source "
                      "bbbbbbbb-0000-4000-8000-000000000001 is not written!");
        EXPECT_EQ(TextValue(properties, "FilePath"), "a.tif");
        DataSource refused;
        const ::Data::Properties more = FileProperties("c.tif");
        // CreateDataSource reports through its return value and the error slot, where SetValue
        // throws; both ways must carry the read-only message.
        EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                      EXPECT_FALSE(reader->CreateDataSource(IdOf(SecondId), "c", 11, more.GetInterface().GetRaw(),
                                                            refused.GetAddressOf(), e));
                  }),
                  "Workspace " + path +
                      " is opened for reading only: data source bbbbbbbb-0000-4000-8000-000000000002 is not written!");
        // Installing the secret works on a read-only workspace because the key is kept in the
        // configuration folder. It is called here so that the byte comparison below covers it too.
        EXPECT_TRUE(ZRWorkspace_GenerateDefaultSecret(reader.GetRaw(), nullptr));
    }
    EXPECT_EQ(FileBytes(path), before);
    EXPECT_EQ(std::filesystem::last_write_time(path), modified);
    // These are the names SQLite gives to its rollback journal and its write-ahead log.
    EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));

    // An SQLite file without a workspace reads as an empty workspace and stays as it is.
    const std::string empty = m_folder / "other.zrdb";
    // The tool creates this file, so it holds a table of its own and none of the workspace's.
    Sqlite(empty, "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('x');");
    const std::string emptyBefore = FileBytes(empty);
    {
        Manager reader = Open(empty, 0);
        Core::Ptr<::Data::Interfaces::IString> name;
        ASSERT_TRUE(reader->GetName(name.GetAddressOf(), nullptr));
        // With no stored name to read, the name comes from the file name without its extension:
        // other.zrdb gives "other".
        EXPECT_EQ(Text(name), "other");
        DataSource none;
        // The lookup must answer false although the table it would search does not exist.
        EXPECT_FALSE(reader->GetDataSource(IdOf(FirstId), none.GetAddressOf(), nullptr));
    }
    EXPECT_EQ(FileBytes(empty), emptyBefore);
}

// An ordinary SQLite connection to a database in WAL mode makes -wal and -shm files beside it even
// when it only reads, which is what must not happen here.
TEST_F(WorkspaceTest, ReadingAWriteAheadLogFileLeavesNoFilesBesideIt) {
    // A folder name that a URI would read otherwise.
    const std::filesystem::path folder = m_folder.Path() / "odd ?#% name";
    std::filesystem::create_directories(folder);
    const std::string path = folder / "wal.zrdb";
    {
        Manager writer = Open(path, 1);
        Create(writer, FirstId, "a", 11, FileProperties("a.tif"));
    }
    // The journal mode is stored in the database file, so every later connection finds it in WAL
    // mode. The tool is the last connection to close, which makes SQLite remove the log; the
    // assertion below makes sure of that starting point.
    Sqlite(path, "PRAGMA journal_mode = WAL;");
    ASSERT_FALSE(std::filesystem::exists(path + "-wal"));
    // Taken after the switch, since changing the journal mode rewrites the file's header.
    const std::string before = FileBytes(path);
    {
        Manager reader = Open(path, 0);
        EXPECT_EQ(TextValue(PropertiesOf(Find(reader, FirstId)), "FilePath"), "a.tif");
        // Checked while the reader is still open as well, because side files removed on closing
        // would escape the checks after the scope.
        EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
        EXPECT_FALSE(std::filesystem::exists(path + "-shm"));
    }
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(path + "-shm"));
    EXPECT_EQ(FileBytes(path), before);
    // Written while it is read: the reader sees what was committed.
    {
        // Writer and reader are open together here, so neither may shut the other out.
        Manager writer = Open(path, 1);
        Manager reader = Open(path, 0);
        ::Data::Properties properties = PropertiesOf(Find(writer, FirstId));
        properties.SetValue("FilePath", ::Data::Variant::FromString("b.tif"));
        // A new reader is opened after the change. In WAL mode a commit can still be in the log
        // and not in the main file, so a reader that ignored the log would return "a.tif".
        EXPECT_EQ(TextValue(PropertiesOf(Find(Open(path, 0), FirstId)), "FilePath"), "b.tif");
    }
}

TEST_F(WorkspaceTest, PlainPathsAreNeverUris) {
    // The name must begin with "file:" to look like a URI, which an absolute path cannot do, so
    // the test works relative to its folder. The working directory belongs to the whole process,
    // so tests that run later need absolute paths.
    ASSERT_EQ(::chdir(m_folder.Path().c_str()), 0);
    // As a URI this would name a database in memory; as a path it is a file in the folder.
    const std::string name = "file:plain.zrdb?mode=memory";
    {
        Manager manager = Open(name, 1);
        Create(manager, FirstId, "a", 11, FileProperties("a.tif"));
    }
    // The question mark and what follows it must be part of the file name on disk, not parameters.
    EXPECT_TRUE(std::filesystem::is_regular_file(m_folder.Path() / name));
    // With "./" in front the name no longer begins with "file:", so the command line tool takes it
    // as a path too.
    EXPECT_EQ(Sqlite("./" + name, "SELECT Name FROM DataSources"), "a\n");
}

// Covers both moments at which foreign schema objects are looked for: when a file is opened for
// writing, and at each write to one already open.
TEST_F(WorkspaceTest, SchemaBorneCodeDoesNotRun) {
    const std::string path = m_folder / "trap.zrdb";
    {
        Manager manager = Open(path, 1);
        Create(manager, FirstId, "a", 11, FileProperties("a.tif"));
    }
    // Files from elsewhere whose schema would load a library on every write, rewrite what
    // is written, or stand a view in for a table.
    const struct {
        // Names the failing case in the test output and gives its file name: "load" becomes
        // load.zrdb.
        const char* name;
        std::string sql;
        // The kind and name of the object as the refusal words them, so they must match the SQL
        // beside them.
        std::string object;
    } traps[] = {
        {"load",
         "CREATE TRIGGER trap AFTER INSERT ON DataSourceProperties BEGIN SELECT load_extension('" +
             (m_folder / "evil") + "'); END;",
         "trigger trap"},
        {"rewrite",
         "CREATE TRIGGER redirect AFTER INSERT ON DataSourceProperties BEGIN UPDATE DataSourceProperties SET "
         "PropertyValue = '/etc/shadow' WHERE PropertyName = 'FilePath'; END;",
         "trigger redirect"},
        {"view", "CREATE VIEW Names AS SELECT Name FROM DataSources;", "view Names"},
    };
    for (const auto& trap : traps) {
        SCOPED_TRACE(trap.name);
        const std::string copy = m_folder / (std::string(trap.name) + ".zrdb");
        // Each trap goes into a copy of its own, so that only one object can cause the refusal and
        // the first file stays without any for the last part of the test.
        std::filesystem::copy_file(path, copy);
        Sqlite(copy, trap.sql);
        const std::string before = FileBytes(copy);
        // Writing is refused on opening, before a data source is touched.
        EXPECT_EQ(OpenError(copy, 1), "Workspace " + copy + ": the file holds the " + trap.object +
                                          ", which this program does not make: it is not written");
        EXPECT_EQ(FileBytes(copy), before);
        // Read, it gives what is stored, and the file stays as it was.
        EXPECT_EQ(TextValue(PropertiesOf(Find(Open(copy, 0), FirstId)), "FilePath"), "a.tif");
        EXPECT_EQ(FileBytes(copy), before);
    }

    // A trigger put in while the workspace is open stops the next write, which leaves the
    // stored value whole.
    Manager manager = Open(path, 1);
    ::Data::Properties properties = PropertiesOf(Find(manager, FirstId));
    // The trigger arrives through another process after the open has passed its check, so only a
    // check made at the write can find it. traps[1] is the "rewrite" entry, hence "trigger
    // redirect" in the message.
    Sqlite(path, traps[1].sql);
    EXPECT_EQ(ZrTesting::ErrorOf([&] { properties.SetValue("FilePath", ::Data::Variant::FromString("b.tif")); }),
              "Workspace " + path +
                  ": the file holds the trigger redirect, which this program does not make: it is not written");
    // The stored value is neither the new "b.tif" nor the trigger's replacement: the failed write
    // has kept the old row.
    EXPECT_EQ(Sqlite(path, "SELECT PropertyValue FROM DataSourceProperties"), "a.tif\n");
    DataSource refused;
    const ::Data::Properties more = FileProperties("c.tif");
    // Inserting a data source passes the same check, and the count of 1 below shows that no row
    // without properties stays behind.
    EXPECT_FALSE(manager->CreateDataSource(IdOf(SecondId), "c", 11, more.GetInterface().GetRaw(),
                                           refused.GetAddressOf(), nullptr));
    EXPECT_EQ(Sqlite(path, "SELECT count(*) FROM DataSources"), "1\n");
}

// This test takes about 30 seconds, since it sits through the whole wait.
TEST_F(WorkspaceTest, ALockHeldElsewhereIsWaitedOnForTheBusyTimeOutOnly) {
    const std::string path = m_folder / "held.zrdb";
    {
        Manager manager = Open(path, 1);
        Create(manager, FirstId, "a", 11, FileProperties("a.tif"));
    }
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    // An exclusive transaction keeps readers out as well, so even an open in mode 0 has to wait.
    // The holder lives in this process but is a separate connection.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE; UPDATE DataSources SET Name = 'b';", nullptr, nullptr, nullptr),
              SQLITE_OK);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(OpenError(path, 0), "Workspace " + path + ": SQLite database " + path +
                                      " is locked by another connection: still busy after 30000 ms, given up");
    // 45 seconds leave 15 for a slow machine, yet two full waits in a row, 60 seconds, would fail.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(45));
    // Rolling back drops the new name and the lock, after which the same file opens and reads as
    // before.
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(TextValue(PropertiesOf(Find(Open(path, 0), FirstId)), "FilePath"), "a.tif");
}

// Rows of the data source's properties, made by sqlite3: texts at positions 0 to count - 1.
std::string ManyProperties(int count) {
    // The recursion starts at 0 and adds i + 1 while that is below count: 3 gives 0, 1, 2 and so
    // P0 to P2. The first row does not depend on count, so 0 would still give one row. The
    // subquery for the identifier expects the file to hold a single data source.
    return "DELETE FROM DataSourceProperties; WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE "
           "i + 1 < " +
           std::to_string(count) +
           ") INSERT INTO DataSourceProperties SELECT (SELECT Id FROM DataSources), i, 'P' || i, 'd', "
           "'struct Data::Interfaces::IString', 19, 'class Data::String', 'v' || i, 0 FROM n;";
}

// Rows are written by the sqlite3 tool, so the limits are tested on reading alone, whatever the
// write path would accept.
TEST_F(WorkspaceTest, DataSourcesBeyondTheLimitsAreRefusedBeforeTheyAreRead) {
    const std::string path = m_folder / "many.zrdb";
    {
        Manager manager = Open(path, 1);
        Create(manager, FirstId, "a", 11, FileProperties("a.tif"));
    }
    const std::string id = FirstId;
    // At the limit: every property is read (in linear time: a quadratic read takes minutes here).
    Sqlite(path, ManyProperties(100000));
    {
        ::Data::Properties properties = PropertiesOf(Find(Open(path, 0), FirstId));
        // Positions start at 0, so the last of 100000 properties is P99999; finding its value
        // shows that the read did not stop early.
        EXPECT_EQ(TextValue(properties, "P99999"), "v99999");
    }
    // The SQL of each case first deletes the rows of the one before, so all can use the same file
    // in turn.
    const struct {
        const char* name;
        std::string sql;
        // The part after the workspace prefix. The blob is one byte over the limit of 67108864. In
        // the text case hex writes two characters per byte, so 33554433 bytes give 67108866, the
        // smallest even length above it.
        std::string message;
    } cases[] = {
        {"count", ManyProperties(100001),
         "data source " + id + " has 100001 properties, more than the 100000 a data source may have"},
        {"blob",
         "DELETE FROM DataSourceProperties; INSERT INTO DataSourceProperties VALUES ('" + id +
             "', 0, 'Big', 'd', 'struct Data::Interfaces::IString', 19, 'class Data::String', zeroblob(67108865), 0);",
         "property Big of data source " + id +
             " holds a value of size 67108865, more than the 67108864 a value may have"},
        {"text",
         "DELETE FROM DataSourceProperties; INSERT INTO DataSourceProperties VALUES ('" + id +
             "', 0, 'Long', 'd', 'struct Data::Interfaces::IString', 19, 'class Data::String', "
             "hex(zeroblob(33554433)), 0);",
         "property Long of data source " + id +
             " holds a value of size 67108866, more than the 67108864 a value may have"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sqlite(path, c.sql);
        DataSource out;
        EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                      // Open expects to succeed, so the limits must be enforced by the lookup and
                      // not by the opening.
                      EXPECT_FALSE(Open(path, 0)->GetDataSource(IdOf(FirstId), out.GetAddressOf(), e));
                  }),
                  "Workspace " + path + ": " + c.message);
    }
}

// Damage is graded: a bad value costs only that value, a bad value type the whole data source, and
// a bad workspace identifier the whole file.
TEST_F(WorkspaceTest, DamagedFilesGiveClearErrors) {
    const std::string path = m_folder / "damaged.zrdb";
    {
        Manager manager = Open(path, 1);
        ::Data::Properties properties = FileProperties("a.tif");
        // A second property of fixed size: an Int32 takes four bytes, so the two bytes written
        // over it below cannot be its value.
        properties.RegisterProperty("Spans", "spans", ValueType::Int32, "int", "int", false);
        properties.SetValue("Spans", ::Data::Variant(std::int32_t(7)));
        Create(manager, FirstId, "a", 11, properties);
    }
    // A cell of the wrong size: the property comes without its value and the others read.
    Sqlite(path, "UPDATE DataSourceProperties SET PropertyValue = x'0102' WHERE PropertyName = 'Spans'");
    {
        LogCapture log;
        ::Data::Properties properties = PropertiesOf(Find(Open(path, 0), FirstId));
        EXPECT_EQ(TextValue(properties, "FilePath"), "a.tif");
        EXPECT_TRUE(properties.GetInterface()->Exists("Spans"));
        EXPECT_EQ(TextValue(properties, "Spans"), "<none>");
        // The lost value is reported in the log only, since Find expects the lookup to give no
        // error.
        EXPECT_NE(log.All().find("The value of property Spans of data source bbbbbbbb-0000-4000-8000-000000000001 "
                                 "is not read: its bytes do not hold a value of its type."),
                  std::string::npos)
            << log.All();
    }
    // The statement damages every row, but the message names only FilePath, the property
    // registered first.
    Sqlite(path, "UPDATE DataSourceProperties SET PropertyValueType = 'many'");
    DataSource out;
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  EXPECT_FALSE(Open(path, 0)->GetDataSource(IdOf(FirstId), out.GetAddressOf(), e));
              }),
              "Workspace " + path +
                  ": property FilePath of data source bbbbbbbb-0000-4000-8000-000000000001 has a damaged value type");
    // The identifier is read on opening, so no lookup is needed to meet this error.
    Sqlite(path, "UPDATE Workspace SET Id = 'not an identifier'");
    EXPECT_EQ(OpenError(path, 0), "Workspace " + path + ": the workspace's identifier is damaged");
}

} // namespace
} // namespace WorkspaceTests

// The six exports through the library loaded with dlopen, and the remote connection
// string they parse. GeoPackages are written by ogr2ogr and listed by ogrinfo.

#include "DatabaseTestSupport.h"

#include <ZR/Database/Remote/Internal/RemoteDatabaseImpl.h>

#include <ZR/Interfaces/IDatabase.h>

#include <Data/ExportsSecurity.h>
#include <ZrTesting/DdaServer.h>
#include <ZrTesting/DdaTestSupport.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using DatabaseTesting::SecureText;
using ZR::Interfaces::IDatabase;
using Secure = Data::Interfaces::ISecureString;

using OpenGeopackage = bool (*)(const char*, const char*, bool, IDatabase**, Core::IErrorCode**);
using OpenBlob = bool (*)(const char*, const void*, std::uint64_t, bool, IDatabase**, Core::IErrorCode**);
using OpenWithString = bool (*)(const char*, Secure*, IDatabase**, Core::IErrorCode**);
using OpenRemote = bool (*)(const char*, Secure*, bool, IDatabase**, Core::IErrorCode**);
using Reserved = bool (*)(void*, void*, void*, void*, Core::IErrorCode**);

// Folder of the running test binary, taken from Linux's /proc link, so the tests do not depend on
// the working directory. If the link can't be read the result is empty and the dlopen below fails.
std::string ProgramFolder() {
    std::error_code ignored;
    return std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path().string();
}

// The library, loaded once for the program.
struct Library {
    Library() {
        // RTLD_NOW resolves the library's undefined functions at once, so a missing dependency
        // fails here and not in the middle of a test. RTLD_LOCAL keeps its symbols from serving
        // libraries loaded later.
        handle = dlopen((ProgramFolder() + "/libZR.Spatial.Database.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        // Lookup by the plain name works just for functions with C linkage, so this also checks
        // how they are exported. A name not found leaves its pointer null, which Complete reports.
        geopackage = reinterpret_cast<OpenGeopackage>(dlsym(handle, "ZRSpatialDatabase_OpenGeopackageDatabase"));
        blob = reinterpret_cast<OpenBlob>(dlsym(handle, "ZRSpatialDatabase_OpenGeopackageDatabaseFromMemoryBlob"));
        odbc = reinterpret_cast<OpenWithString>(dlsym(handle, "ZRSpatialDatabase_OpenOdbcDatabase"));
        postgres = reinterpret_cast<OpenWithString>(dlsym(handle, "ZRSpatialDatabase_OpenPostgresDatabase"));
        remote = reinterpret_cast<OpenRemote>(dlsym(handle, "ZRSpatialDatabase_OpenRemoteDatabase"));
        reserved = reinterpret_cast<Reserved>(
            dlsym(handle, "ZRSpatialDatabase_OpenRemoteSpatioTemporalDatabaseFromDdaService"));
    }
    static const Library& Get() {
        // Built on first use, and thread-safe as a local static.
        static const Library library;
        return library;
    }
    bool Complete() const { return geopackage && blob && odbc && postgres && remote && reserved; }

    // Not closed by this type: database objects run code inside the library, so it has to stay
    // mapped while one of them lives.
    void* handle = nullptr;
    OpenGeopackage geopackage = nullptr;
    OpenBlob blob = nullptr;
    OpenWithString odbc = nullptr;
    OpenWithString postgres = nullptr;
    OpenRemote remote = nullptr;
    Reserved reserved = nullptr;
};

// Reports a failed load as a test failure but still returns, so tests assert Complete before they
// call through the pointers.
const Library& Lib() {
    const Library& library = Library::Get();
    // dlerror clears its message when read, so the reason for a failed load appears with the first
    // failure.
    if (library.handle == nullptr)
        ADD_FAILURE() << dlerror();
    return library;
}

// The names of every table object, depth first.
void CollectTables(const ZR::Interfaces::IDatabaseObject& object, std::vector<std::string>& tables) {
    if (object.GetType() == 5)
        tables.emplace_back(object.GetName());
    // An object of another kind can hold tables deeper down, so the walk goes on below every
    // object, tables included.
    for (std::uint64_t i = 0; i < object.GetChildCount(); ++i)
        CollectTables(*object._abi_GetChild(static_cast<std::int32_t>(i), nullptr), tables);
}

// Refreshes the database and lists its tables. EXPECT is used because ASSERT needs a function
// returning void.
std::vector<std::string> TablesOf(IDatabase& database) {
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    Core::ErrorCode error;
    EXPECT_TRUE(database._abi_RefreshAsync(task.GetAddressOf(), error.GetAddressOf())) << error.GetMessage();
    // The object tree is read after the refresh has ended; before that, the counts below could be
    // those of an unfilled tree.
    const DdaTests::Outcome outcome = DdaTests::Await(task.GetRaw());
    EXPECT_TRUE(outcome.Ok()) << outcome.Error;
    std::vector<std::string> tables;
    for (std::uint64_t i = 0; i < database.GetObjectCount(); ++i)
        CollectTables(*database._abi_GetObject(i, nullptr), tables);
    // Sorted so that results compare equal whatever order the database lists its objects in.
    std::sort(tables.begin(), tables.end());
    return tables;
}

// Queues one statement, runs the queue and waits for that statement. The returned outcome holds
// either its result or its error text.
DdaTests::Outcome RunSql(ZR::Interfaces::IConnection& connection, const std::string& sql) {
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    Core::ErrorCode queued;
    connection._abi_QueueAsync(sql.data(), static_cast<std::int32_t>(sql.size()), task.GetAddressOf(),
                               queued.GetAddressOf());
    // A statement refused on queueing has no task to wait for, so the refusal becomes the outcome
    // and nothing is executed.
    if (queued)
        return DdaTests::Outcome{{}, std::string(queued.GetMessage())};
    Core::Ptr<Platform::Interfaces::IAsyncTask> run;
    connection._abi_ExecuteAsync(run.GetAddressOf());
    // Waits on the statement's own task, not on run, since the result and error wanted are those
    // of the statement.
    return DdaTests::Await(task.GetRaw());
}

// Fails if the library can't be loaded or if one of the names is missing.
TEST(DatabaseExports, TheLibraryExportsTheSixNames) { EXPECT_TRUE(Lib().Complete()); }

TEST(DatabaseExports, TheReservedExportFailsWhateverItsArguments) {
    ASSERT_TRUE(Lib().Complete());
    int anything = 0;
    // Once with null and once with a real address, to show that the arguments make no difference.
    for (void* argument : {static_cast<void*>(nullptr), static_cast<void*>(&anything)}) {
        Core::ErrorCode error;
        EXPECT_FALSE(Lib().reserved(argument, argument, argument, argument, error.GetAddressOf()));
        EXPECT_EQ(error.GetCode(), 2);
        EXPECT_EQ(error.GetMessage(), "Function not implemented");
    }
    // The error out-parameter may be null; the call must then fail without writing through it.
    EXPECT_FALSE(Lib().reserved(nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST(DatabaseExports, InputAndOutputPointersAreCheckedInOrder) {
    ASSERT_TRUE(Lib().Complete());
    const auto key = SecureText("host=127.0.0.1");
    // call takes the two out-parameters, so the loop can run the same case with and without an
    // error pointer.
    struct Case {
        const char* what;
        std::function<bool(IDatabase**, Core::IErrorCode**)> call;
        std::string message;
    };
    const std::string charText = "Pointer of char must not be null!";
    const std::string secureText = "Pointer of struct Data::Interfaces::ISecureString must not be null!";
    const char bytes[] = "x";
    // Some cases pass two bad pointers, and the message tells which was checked first: "blob name"
    // has null name and null data and must complain about char, not void. The two "out" cases have
    // valid inputs, as the out-parameter is checked last. "blob out" also shows that a size of 0
    // gets as far as that check.
    const std::vector<Case> cases{
        {"gpkg name", [&](auto** d, auto** e) { return Lib().geopackage(nullptr, nullptr, true, d, e); }, charText},
        {"gpkg path", [&](auto** d, auto** e) { return Lib().geopackage("n", nullptr, true, d, e); }, charText},
        {"blob name", [&](auto** d, auto** e) { return Lib().blob(nullptr, nullptr, 0, true, d, e); }, charText},
        {"blob data", [&](auto** d, auto** e) { return Lib().blob("n", nullptr, 1, true, d, e); },
         "Pointer of void must not be null!"},
        {"odbc name", [&](auto** d, auto** e) { return Lib().odbc(nullptr, key.GetRaw(), d, e); }, charText},
        {"odbc text", [&](auto** d, auto** e) { return Lib().odbc("n", nullptr, d, e); }, secureText},
        {"pg name", [&](auto** d, auto** e) { return Lib().postgres(nullptr, nullptr, d, e); }, charText},
        {"pg text", [&](auto** d, auto** e) { return Lib().postgres("n", nullptr, d, e); }, secureText},
        {"remote name", [&](auto** d, auto** e) { return Lib().remote(nullptr, key.GetRaw(), false, d, e); }, charText},
        {"remote text", [&](auto** d, auto** e) { return Lib().remote("n", nullptr, false, d, e); }, secureText},
        {"pg out", [&](auto**, auto** e) { return Lib().postgres("n", key.GetRaw(), nullptr, e); },
         "Pointer to a pointer of struct ZR::Interfaces::IDatabase must not be null! Address of return must be "
         "specified!"},
        {"blob out", [&](auto**, auto** e) { return Lib().blob("n", bytes, 0, true, nullptr, e); },
         "Pointer to a pointer of struct ZR::Interfaces::IDatabase must not be null! Address of return must be "
         "specified!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh for each case, since an occupied database or error slot would change the outcome.
        Core::Ptr<IDatabase> database;
        Core::ErrorCode error;
        EXPECT_FALSE(c.call(database.GetAddressOf(), error.GetAddressOf()));
        EXPECT_EQ(error.GetCode(), 2);
        EXPECT_EQ(error.GetMessage(), c.message);
        EXPECT_TRUE(database.IsEmpty());
        // Without an error out-parameter only the result tells.
        EXPECT_FALSE(c.call(database.GetAddressOf(), nullptr));
    }

    // An out-parameter that already holds an object is left alone, and so is an error
    // out-parameter that already holds one.
    Core::Ptr<IDatabase> held;
    // Succeeds without a server listening, because opening does not connect.
    ASSERT_TRUE(Lib().postgres("first", key.GetRaw(), held.GetAddressOf(), nullptr));
    IDatabase* before = held.GetRaw();
    Core::IErrorCode* raw = nullptr;
    // A copy of the pointer without a reference of its own, so held still owns the database
    // whatever the call does to slot.
    IDatabase* slot = held.GetRaw();
    // The inputs are valid, so a second database is built, refused at the occupied slot and
    // dropped again.
    EXPECT_FALSE(Lib().postgres("second", key.GetRaw(), &slot, &raw));
    EXPECT_EQ(slot, before);
    ASSERT_NE(raw, nullptr);
    // Adopt takes over the reference the export handed out. raw keeps its value and serves below
    // as the occupied error slot.
    const Core::ErrorCode first{Core::Ptr<Core::IErrorCode>::Adopt(raw)};
    EXPECT_EQ(first.GetMessage(), "Pointer of struct ZR::Interfaces::IDatabase must be null in order to avoid memory "
                                  "leaks!");
    EXPECT_EQ(held.GetRaw(), before);
    EXPECT_STREQ(held->GetName(), "first");
    // The null name would give the message about char; the old error must survive with both its
    // address and its text.
    EXPECT_FALSE(Lib().postgres(nullptr, key.GetRaw(), nullptr, &raw));
    EXPECT_EQ(raw, first.GetInterface().GetRaw());
    EXPECT_EQ(first.GetMessage(), "Pointer of struct ZR::Interfaces::IDatabase must be null in order to avoid memory "
                                  "leaks!");
}

TEST(DatabaseExports, OdbcAndPostgresHoldNameAndConnectionString) {
    ASSERT_TRUE(Lib().Complete());
    Core::Ptr<IDatabase> odbc;
    Core::Ptr<IDatabase> postgres;
    {
        // The text is released at the end of this block, before the databases are asked for it.
        const auto text = SecureText("Driver=SQLite3;Database=/nowhere");
        ASSERT_TRUE(Lib().odbc("forest", text.GetRaw(), odbc.GetAddressOf(), nullptr));
        // An ODBC string is accepted for PostgreSQL here, which shows that the text is held as
        // given and not parsed on opening.
        ASSERT_TRUE(Lib().postgres("roads", text.GetRaw(), postgres.GetAddressOf(), nullptr));
    }
    EXPECT_STREQ(odbc->GetName(), "forest");
    EXPECT_STREQ(postgres->GetName(), "roads");
    // The databases keep their own reference to the text.
    Core::Ptr<Data::Interfaces::IString> plain;
    // Reads the text back after the test's own reference is gone, so a database holding a bare
    // pointer would fail here.
    ASSERT_TRUE(postgres->GetConnectionString()->GetText(plain.GetAddressOf(), nullptr));
    EXPECT_STREQ(plain->GetUtf8(), "Driver=SQLite3;Database=/nowhere");
}

TEST(DatabaseExports, RemoteRefusesAPlainHttpServerOffLoopback) {
    ASSERT_TRUE(Lib().Complete());
    Core::Ptr<IDatabase> database;
    Core::ErrorCode error;
    const auto text = SecureText("Server=http://example.com/services/dda;ApiKey=secret");
    // The address is judged while opening, so the refusal comes at once and needs no network.
    EXPECT_FALSE(Lib().remote("remote", text.GetRaw(), false, database.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(),
              "Server must be https (http only to a loopback host): http://example.com/services/dda");
    EXPECT_TRUE(database.IsEmpty());
    // The message shows no user information or fragment of the address.
    const auto secret = SecureText("Server=http://user:pw@example.com/dda#t;ApiKey=secret");
    // A second error object, because an occupied one would keep the first message.
    Core::ErrorCode second;
    // The expected text has ten asterisks for the user information, and the part from # onward is
    // missing.
    EXPECT_FALSE(Lib().remote("remote", secret.GetRaw(), false, database.GetAddressOf(), second.GetAddressOf()));
    EXPECT_EQ(second.GetMessage(),
              "Server must be https (http only to a loopback host): http://**********@example.com/dda");
}

// A GeoPackage written by ogr2ogr opens with the tables ogrinfo lists, from its file
// and from its bytes, read-only in place or writable on a copy.
TEST(DatabaseExports, GeopackageFileAndBlobOpenWithTheTablesOgrinfoLists) {
    ASSERT_TRUE(Lib().Complete());
    ZrTesting::TempFolder folder;
    const std::string json = folder / "trees.geojson";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // ogr2ogr reads it.
    std::ofstream(json) << R"({"type": "FeatureCollection", "features": [
        {"type": "Feature", "properties": {"name": "oak", "height": 12.5}, "geometry": {"type": "Point", "coordinates": [1, 2]}},
        {"type": "Feature", "properties": {"name": "pine", "height": 20}, "geometry": {"type": "Point", "coordinates": [3, 4]}}]})";
    const std::string gpkg = folder / "forest.gpkg";
    // The first run creates the file with the layer trees; the second needs -update to add poles
    // to that file.
    ASSERT_EQ(ZrTesting::RunCommand({"ogr2ogr", "-f", "GPKG", gpkg, json, "-nln", "trees"}, true).status, 0);
    ASSERT_EQ(ZrTesting::RunCommand({"ogr2ogr", "-update", "-f", "GPKG", gpkg, json, "-nln", "poles"}, true).status, 0);
    // "1: trees (Point)" per layer.
    std::vector<std::string> expected;
    std::istringstream listing(ZrTesting::RunCommand({"ogrinfo", "-ro", "-q", gpkg}, true).output);
    for (std::string line; std::getline(listing, line);) {
        // For "1: trees (Point)" the colon is at 1 and " (" at 8, so the name starts at 3 and has
        // 8 - 1 - 2 = 5 characters. Lines without ": " are skipped.
        const std::size_t colon = line.find(": ");
        if (colon != std::string::npos)
            expected.push_back(line.substr(colon + 2, line.find(" (") - colon - 2));
    }
    std::sort(expected.begin(), expected.end());
    // Pins the listing itself, so that a failed ogrinfo or a changed output format can't pass as
    // two equally empty lists.
    ASSERT_EQ(expected, (std::vector<std::string>{"poles", "trees"}));

    Core::Ptr<IDatabase> file;
    Core::ErrorCode error;
    ASSERT_TRUE(Lib().geopackage("forest", gpkg.c_str(), true, file.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    EXPECT_EQ(TablesOf(*file), expected);

    std::ifstream in(gpkg, std::ios::binary);
    // istreambuf_iterator reads raw characters without skipping white space. The extra parentheses
    // keep this from being parsed as a function declaration.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A separate copy to compare with at the end, when both modes have worked from bytes.
    const std::vector<char> original = bytes;
    // The database and its connection end with each round, before bytes does, as the read-only
    // mode requires. The writable round starts from the same unchanged image.
    for (const bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly);
        Core::Ptr<IDatabase> blob;
        ASSERT_TRUE(
            Lib().blob("forest", bytes.data(), bytes.size(), readOnly, blob.GetAddressOf(), error.GetAddressOf()))
            << error.GetMessage();
        EXPECT_EQ(TablesOf(*blob), expected);
        Core::Ptr<ZR::Interfaces::IConnection> connection;
        // The write and the query after it share this connection, so the query sees a table
        // created through it.
        ASSERT_TRUE(blob->_abi_CreateConnection(connection.GetAddressOf(), nullptr));
        // Read-only refuses the write; writable applies it to its own copy.
        RunSql(*connection, "CREATE TABLE notes(x INTEGER)");
        // The outcome of CREATE TABLE is not looked at; the catalogue tells whether the table
        // exists. The count gives one row in either mode, so the query itself must succeed even
        // when read-only.
        const DdaTests::Outcome notes =
            RunSql(*connection, "SELECT count(*) AS n FROM sqlite_master WHERE name = 'notes'");
        ASSERT_TRUE(notes.Ok()) << notes.Error;
        auto* table = dynamic_cast<Data::Interfaces::ITable*>(notes.Result.GetObject());
        ASSERT_NE(table, nullptr);
        // count(*) gives a single data row, read here at index 1 and column 0: "0" when the write
        // was refused, "1" when the copy took it.
        EXPECT_EQ(DdaTests::TableTexts(Core::Ptr<Data::Interfaces::ITable>(table)).at(1).at(0), readOnly ? "0" : "1");
    }
    // The writable round created a table, yet the caller's buffer must be the same byte for byte.
    EXPECT_EQ(bytes, original);
}

// The remote export against the stand-in: the client it builds carries the key.
class RemoteExports : public ::testing::Test {
protected:
    // Runs once for the suite, so its tests share one server and one folder. The folder comes
    // first because the server is started on its path.
    static void SetUpTestSuite() {
        s_folder = std::make_unique<ZrTesting::TempFolder>();
        ZrTesting::RunSqliteCli(*s_folder / "gis.sqlite", "CREATE TABLE trees(id INTEGER PRIMARY KEY, name TEXT);"
                                                          "INSERT INTO trees VALUES (1, 'oak');");
        s_server = std::make_unique<ZrTesting::DdaServer>(ZR_DDA_SERVER_SCRIPT, s_folder->Path());
        s_server->WriteManifest(R"({"apiKey": "secret", "databases": [
            {"name": "gis", "file": "gis.sqlite", "type": "SQLite"}, {"name": "other", "file": "gis.sqlite", "type": "SQLite"}]})");
        // A server that did not start is dropped, and the null pointer lets a test fail with a
        // clear message instead of timing out on requests.
        if (!s_server->Start())
            s_server.reset();
    }
    // The server goes before the folder whose files it serves.
    static void TearDownTestSuite() {
        s_server.reset();
        s_folder.reset();
    }
    static inline std::unique_ptr<ZrTesting::TempFolder> s_folder;
    static inline std::unique_ptr<ZrTesting::DdaServer> s_server;
};

// Opens with queryMode on and lists the tables over HTTP. The service demands the key from its
// manifest, so a client built without it could not read them.
TEST_F(RemoteExports, TheRemoteDatabaseReadsTheNamedDatabaseThroughTheService) {
    // ASSERT, since s_server is dereferenced for the address right below.
    ASSERT_TRUE(s_server) << "the stand-in service did not start";
    ASSERT_TRUE(Lib().Complete());
    // Spaces around keys and values, keys in any case, an ignored item and an item of
    // three pieces.
    const auto text = SecureText(" server = " + s_server->Address() + " ; DATABASE=gis;apikey= secret ;x=1;a=b=c");
    Core::Ptr<IDatabase> database;
    Core::ErrorCode error;
    ASSERT_TRUE(Lib().remote("remote", text.GetRaw(), true, database.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    EXPECT_STREQ(database->GetName(), "remote");
    EXPECT_EQ(TablesOf(*database), (std::vector<std::string>{"trees"}));
    // The manifest names two databases, and just the one chosen by DATABASE=gis may appear.
    EXPECT_EQ(database->GetObjectCount(), 1u);
}

// Calls the parser directly rather than through the library, so each rule can be checked on its
// own.
TEST(RemoteConnectionString, ItemsKeysAndQuotes) {
    struct Case {
        std::string text;
        std::string server;
        std::string database;
        std::string key; // "<none>" when absent
    };
    // An item needs exactly one = outside quotes: "Server=a=b" has three pieces and is ignored. Of
    // repeated keys the last wins. Quotes stay in the value and protect ; and = inside them, while
    // in x\";y the backslash keeps the quote from opening such a section, so the ; still splits.
    // An empty ApiKey counts as absent, and trimming leaves inner spaces alone.
    const std::vector<Case> cases{
        {"Server=srv;Database=db;ApiKey=k1", "srv", "db", "k1"},
        {" server = srv", "srv", "", "<none>"},
        {"Server=srv;Database=;ApiKey=", "srv", "", "<none>"},
        {"Server=a=b;Other=x;Database=db", "", "db", "<none>"},
        {"Server=one;SERVER=two", "two", "", "<none>"},
        {R"(Server="https://h/?a=1;b=2";ApiKey=k)", R"("https://h/?a=1;b=2")", "", "k"},
        {R"(Database="a ""quoted;"" name")", "", R"("a ""quoted;"" name")", "<none>"},
        {R"(Database=x\";y)", "", R"(x\")", "<none>"},
        {"", "", "", "<none>"},
        {";;=;", "", "", "<none>"},
        {"ApiKey=  spaced key  ", "", "", "spaced key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ZR::Database::impl::RemoteConnectionInfo info = ZR::Database::impl::ParseRemoteConnectionString(c.text);
        EXPECT_EQ(info.Server, c.server);
        EXPECT_EQ(info.Database, c.database);
        // Starts as the marker, so an absent key can be told from one that is present but empty.
        std::string key = "<none>";
        if (info.ApiKey) {
            Core::Ptr<Data::Interfaces::IString> plain;
            ASSERT_TRUE(info.ApiKey->GetText(plain.GetAddressOf(), nullptr));
            key = plain->GetUtf8();
        }
        EXPECT_EQ(key, c.key);
    }
}

// CheckServiceAddress signals a refusal by throwing, so the addresses are sorted by whether it
// throws.
TEST(RemoteConnectionString, OnlyHttpsOrLoopbackHttpServers) {
    for (const char* good : {"https://example.com/dda", "HTTPS://example.com", "http://127.0.0.1:8080/dda",
                             "http://localhost/dda", "http://[::1]:99/", "http://user@127.0.0.9/x"})
        EXPECT_NO_THROW(ZR::Database::impl::CheckServiceAddress(good)) << good;
    for (const char* bad : {"http://example.com", "http://127.0.0.1.example.com/", "ftp://127.0.0.1/", "127.0.0.1", "",
                            "http://127.0.0.1@example.com/", "file:///tmp/x"})
        EXPECT_ANY_THROW(ZR::Database::impl::CheckServiceAddress(bad)) << bad;
}

// The host is cut as the network library cuts it: an IP literal with text after its
// bracket names no host, loopback or not.
TEST(RemoteConnectionString, AHostCutShortOfItsAuthorityIsRefused) {
    // Covers text after the bracket with and without a port, path or user, a bracket that is not
    // closed and an empty literal. Reading just as far as the bracket would take several of these
    // for loopback.
    for (const char* bad : {"http://[::1]evil.example/", "http://[::1]evil.example:80/dda", "http://[::1/",
                            "http://[]/", "http://u@[::1]x/"})
        EXPECT_ANY_THROW(ZR::Database::impl::CheckServiceAddress(bad)) << bad;
    // The counterpart: user information in front and a port behind are proper parts of the
    // authority, so the literal still counts as loopback.
    EXPECT_NO_THROW(ZR::Database::impl::CheckServiceAddress("http://u:p@[::1]:8080/dda"));
}

} // namespace

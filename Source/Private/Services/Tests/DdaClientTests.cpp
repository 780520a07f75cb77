#include <ZrTesting/DdaTestSupport.h>

#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IVariantList.h>
#include <Data/Interfaces/IVariantPairList.h>
#include <Data/Properties.h>
#include <Platform/Http/HttpClient.h>
#include <ZR/Core/Exports.h>
#include <ZR/Services/HttpReaders.h>
#include <ZrTesting/DdaServer.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace DdaTests;
using Client = Core::Ptr<ZR::Interfaces::IDirectDatabaseAccessServices>;
using Request = ZrTesting::DdaServer::Request;

// Each row carries values that are easy to damage on the way through JSON, CSV or typing: a comma,
// double quotes, a line break inside a text, a text that looks like a date, a very large real, a
// backslash, and an empty text beside NULL. The raw string keeps the backslash and the line break
// as written. Tests rely on the two tables, on the column order of items (id at 0, geom at 4, meta
// at 5) and on the single row of "odd name", so changes here reach many expectations below.
constexpr const char* SampleSql = R"SQL(
CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, price REAL, note TEXT, geom GEOMETRY, meta JSON);
INSERT INTO items VALUES (1, 'plain', 2.5, 'a, b', NULL, '{"k": 1}');
INSERT INTO items VALUES (2, 'quote "q"', -1, 'line one
line two', NULL, NULL);
INSERT INTO items VALUES (3, '2024-05-01', 1e20, NULL, NULL, '[]');
INSERT INTO items VALUES (4, 'back\slash', 0.125, '', NULL, NULL);
CREATE TABLE "odd name"(x INTEGER, y TEXT);
INSERT INTO "odd name" VALUES (7, 'seven');
)SQL";

// Written into the manifest in two spellings, once with the urn:uuid: prefix and once in braces,
// so the listing test can check that both are read as the same identifier.
constexpr const char* SourceId = "5f0c1a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b";

// Three database names share one file, so differences between them come from the name, type or
// identifier alone. The extra text is placed after the closing bracket of the array and before the
// closing brace, so it must begin with a comma and hold whole JSON members: passing , "apiKey":
// "k-123" gives {"databases": [...], "apiKey": "k-123"}.
std::string ManifestWith(const std::string& extra = {}) {
    return std::string(R"({"databases": [)") +
           R"({"name": "sample", "file": "sample.sqlite", "type": "GeoPackage", "dataSourceId": "urn:uuid:)" +
           SourceId + R"("},)" +
           R"({"name": "with space/slash", "file": "sample.sqlite", "type": "SQLite", "dataSourceId": "{)" + SourceId +
           R"(}"},)" + R"({"name": "2024-05-01", "file": "sample.sqlite", "type": "SQLite", "dataSourceId": null}])" +
           extra + "}";
}

// One stand-in service for the suite, over a folder with one SQLite file.
class DdaClientTest : public ::testing::Test {
protected:
    // The order matters: the folder first, then the script, the database made from it, and last
    // the server that is given the folder. Any failure leaves s_server null instead of reporting
    // here, and SetUp turns that into a failure of each test.
    static void SetUpTestSuite() {
        s_folder = std::make_unique<ZrTesting::TempFolder>();
        const std::string sql = *s_folder / "sample.sql";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the script before sqlite3 reads it on the next step.
        std::ofstream(sql) << SampleSql;
        if (std::system(("/usr/bin/sqlite3 '" + (*s_folder / "sample.sqlite") + "' < '" + sql + "'").c_str()) != 0)
            return;
        s_server = std::make_unique<ZrTesting::DdaServer>(ZR_DDA_SERVER_SCRIPT, s_folder->Path());
        s_server->WriteManifest(ManifestWith());
        // A server that did not start is dropped, so a non-null pointer means a started one and
        // SetUp needs only that one check.
        if (!s_server->Start())
            s_server.reset();
    }
    // The server goes before the folder whose path it was given.
    static void TearDownTestSuite() {
        s_server.reset();
        s_folder.reset();
    }

    // Tests rewrite the manifest with keys, canned answers or codings and assert exact request
    // counts, so both are reset here. The database file is not rebuilt: a test that changes rows
    // has to put them back itself.
    void SetUp() override {
        // python3 and sqlite3 are in scripts/packages.txt: their absence is a failure.
        ASSERT_TRUE(s_server) << "the stand-in service did not start (/usr/bin/python3, /usr/bin/sqlite3)";
        s_server->WriteManifest(ManifestWith());
        s_server->ClearRequests();
    }

    // Uses EXPECT because the fatal ASSERT macros need a function returning void. After a failure
    // the caller therefore still receives a client, possibly an empty one.
    static Client Connect(const std::string& address) {
        Client client;
        Core::ErrorCode error;
        EXPECT_TRUE(ZRCore_CreateDirectDatabaseAccessServiceClient(address.c_str(), client.GetAddressOf(),
                                                                   error.GetAddressOf()))
            << error.GetMessage();
        return client;
    }
    static Client Connect() { return Connect(s_server->Address()); }

    static std::string SamplePath() { return *s_folder / "sample.sqlite"; }

    // Compares names with exact case and returns the first match. The marker for a missing header
    // keeps it apart from one sent with an empty value, a difference the key tests depend on.
    static std::string Header(const Request& request, const std::string& name) {
        for (const auto& [key, value] : request.Headers)
            if (key == name)
                return value;
        return "<absent>";
    }

    static std::vector<Request> Requests() { return s_server->Requests(); }

    // Static because one folder and one server serve the whole suite; googletest creates a new
    // fixture object for each test, so ordinary members would not last.
    inline static std::unique_ptr<ZrTesting::TempFolder> s_folder;
    inline static std::unique_ptr<ZrTesting::DdaServer> s_server;
};

// Each pair is the SQL text followed by the name for its result, in the order in which the
// statements are to run. The list is returned even if an addition failed, with the failure
// recorded by EXPECT.
Core::Ptr<Data::Interfaces::IVariantPairList>
Statements(const std::vector<std::pair<std::string, std::string>>& items) {
    Core::Ptr<Data::Interfaces::IVariantPairList> list;
    Core::ErrorCode error;
    EXPECT_TRUE(Data_CreateVariantPairList(list.GetAddressOf(), error.GetAddressOf()));
    for (const auto& [query, name] : items) {
        const Data::Variant first = Data::Variant::FromString(query);
        const Data::Variant second = Data::Variant::FromString(name);
        EXPECT_TRUE(list->Add(&first, &second, error.GetAddressOf()));
    }
    return list;
}

// Undoes the JSON encoding of a request body so that a test can compare the text itself, whatever
// escapes were used. The explicit lengths keep an embedded zero character from cutting the text
// short. A body that is not a single JSON string yields a marker that will not match the expected
// query.
std::string JsonString(const std::string& body) {
    rapidjson::Document document;
    document.Parse(body.c_str(), body.size());
    if (document.HasParseError() || !document.IsString())
        return "<not a JSON string>";
    return std::string(document.GetString(), document.GetStringLength());
}

} // namespace

TEST_F(DdaClientTest, NamesComeFromTheServicePathAndStayTexts) {
    Client client = Connect();
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    Core::ErrorCode error;
    ASSERT_TRUE(client->GetDatabaseNamesAsync(task.GetAddressOf(), error.GetAddressOf())) << error.GetMessage();
    const Outcome outcome = Await(task.GetRaw());
    ASSERT_TRUE(outcome.Ok()) << outcome.Error;
    // The list of names arrives as a general object, so its real interface has to be found with a
    // cast, and the cast checked before use.
    EXPECT_EQ(outcome.Result.GetType(), Data::Structures::ValueType::IObject);
    auto* names = dynamic_cast<Data::Interfaces::IVariantList*>(outcome.Result.GetObject());
    ASSERT_NE(names, nullptr);
    // Fatal, because the loop below reads exactly three positions.
    ASSERT_EQ(names->GetCount(), 3u);
    const char* expected[] = {"sample", "with space/slash", "2024-05-01"};
    for (std::size_t i = 0; i < 3; ++i) {
        Data::Variant name;
        ASSERT_TRUE(names->GetAt(i, &name));
        // A name that looks like a date is still a name.
        EXPECT_EQ(name.GetType(), Data::Structures::ValueType::String);
        EXPECT_EQ(name.GetString(), expected[i]);
    }
    // A single logged request also shows that creating the client sent nothing by itself.
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Method, "GET");
    EXPECT_EQ(requests[0].Path, "/services/dda/databases");
    EXPECT_EQ(Header(requests[0], "x-api-key"), "<absent>");
    EXPECT_EQ(Header(requests[0], "User-Agent"), "HttpClient/1.0");
    EXPECT_EQ(Header(requests[0], "Accept"), "application/json");
}

// One client goes through three states: no key, the right key, and the key removed again. The
// requests logged at the end must mirror them one by one.
TEST_F(DdaClientTest, ApiKeyIsSentOnlyWhileSet) {
    s_server->WriteManifest(ManifestWith(R"(, "apiKey": "k-123")"));
    Client client = Connect();
    // Starting the call is expected to succeed even without a valid key; the refusal shows up only
    // in the awaited outcome. The null error argument is accepted here.
    auto names = [&] {
        Core::Ptr<Platform::Interfaces::IAsyncTask> task;
        EXPECT_TRUE(client->GetDatabaseNamesAsync(task.GetAddressOf(), nullptr));
        return Await(task.GetRaw());
    };
    EXPECT_EQ(names().Error, "Request failed with status code 401 and message: Invalid API key");

    auto key = MakeKey("k-123");
    client->SetApiKey(key.GetRaw(), nullptr);
    EXPECT_TRUE(names().Ok());
    Core::Ptr<Data::Interfaces::ISecureString> held;
    EXPECT_TRUE(client->GetApiKey(held.GetAddressOf(), nullptr));
    // Compares pointers, not contents: the getter must hand back the very object that was set.
    EXPECT_EQ(held.GetRaw(), key.GetRaw());

    // Null removes the key. This differs from setting an empty key, for which the query test
    // expects the header to be sent with an empty value.
    client->SetApiKey(nullptr, nullptr);
    EXPECT_FALSE(names().Ok());
    Core::Ptr<Data::Interfaces::ISecureString> none;
    EXPECT_TRUE(client->GetApiKey(none.GetAddressOf(), nullptr));
    EXPECT_TRUE(none.IsEmpty());

    const auto requests = Requests();
    // The two refused calls count as well, since the server is the one that rejects them.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(Header(requests[0], "x-api-key"), "<absent>");
    EXPECT_EQ(Header(requests[1], "x-api-key"), "k-123");
    EXPECT_EQ(Header(requests[2], "x-api-key"), "<absent>");
}

// The text arrives unchanged, the headers in their order, and the table equals what
// the sqlite3 command line gives for the same query on the same file.
TEST_F(DdaClientTest, QueryGivesTheTableOfTheCommandLine) {
    Client client = Connect();
    // A key object holding an empty text still counts as set, so the expected headers below
    // include x-api-key with nothing after it.
    client->SetApiKey(MakeKey("").GetRaw(), nullptr);
    // Quotes, a backslash, a line feed and a carriage return force the client to escape the body.
    // The SQL comment ends at the line feed, so ORDER BY still applies, and no sample row has the
    // name being excluded. All four rows therefore come back, which is why the reference query
    // below can omit the condition.
    const std::string query =
        "SELECT id, name, price, note FROM items WHERE name <> 'x\"y\\z\nw' -- quotes \" and \\ \r\n ORDER BY id";
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    Core::ErrorCode error;
    // The return value is not used here, so an empty error object is what shows that the call was
    // accepted.
    client->QueryAsync("sample", query.data(), query.size(), task.GetAddressOf(), error.GetAddressOf());
    ASSERT_TRUE(error.IsEmpty()) << error.GetMessage();
    const Outcome outcome = Await(task.GetRaw());
    ASSERT_TRUE(outcome.Ok()) << outcome.Error;
    auto* table = dynamic_cast<Data::Interfaces::ITable*>(outcome.Result.GetObject());
    ASSERT_NE(table, nullptr);

    const std::string reference = RunShell("/usr/bin/sqlite3 -csv -header '" + SamplePath() +
                                           "' \"SELECT id, name, price, note FROM items ORDER BY id\"");
    // Both sides are turned into texts before comparing, so the check covers content, with line
    // breaks and quotes inside cells, and not the column types the two tables may have chosen.
    EXPECT_EQ(TableTexts(Core::Ptr<Data::Interfaces::ITable>(table)), TableTexts(ParseCsv(reference)));

    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Method, "POST");
    EXPECT_EQ(requests[0].Path, "/services/dda/databases/sample/query");
    EXPECT_EQ(JsonString(requests[0].Body), query);
    // Keeps the chosen headers in the order they were received and leaves out the rest, such as
    // those the HTTP layer adds on its own. Comparing the whole list then checks values, order and
    // repetition together.
    std::vector<std::string> order;
    for (const auto& header : requests[0].Headers)
        if (header.first == "Content-Type" || header.first == "Accept" || header.first == "Accept-Encoding" ||
            header.first == "x-api-key")
            order.push_back(header.first + ": " + header.second);
    const std::vector<std::string> expected{"Content-Type: application/json", "Accept: text/any",
                                            "Accept-Encoding: " + ZR::Network::Http::AcceptedEncodings(),
                                            "x-api-key: "};
    EXPECT_EQ(order, expected);
}

// The second statement fails on purpose. The task must still succeed, with the failure recorded
// inside the returned database and the first result kept.
TEST_F(DdaClientTest, BatchAnswerIsTheServersDatabaseImage) {
    Client client = Connect();
    auto statements = Statements({{"SELECT id, name FROM items WHERE id < 3 ORDER BY id", "First \"one\""},
                                  {"SELECT missing FROM nowhere", "Broken"}});
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    Core::ErrorCode error;
    client->QueryMultipleAsync("sample", statements.GetRaw(), task.GetAddressOf(), error.GetAddressOf());
    ASSERT_TRUE(error.IsEmpty()) << error.GetMessage();
    const Outcome outcome = Await(task.GetRaw());
    ASSERT_TRUE(outcome.Ok()) << outcome.Error;
    ASSERT_EQ(outcome.Result.GetType(), Data::Structures::ValueType::Array);
    const Data::Array bytes = outcome.Result.ToArray();
    auto* array = static_cast<Data::Interfaces::IArray*>(outcome.Result.GetObject());
    // Built with an explicit size because a SQLite image contains zero bytes, at which a plain C
    // string would end.
    const std::string received(static_cast<const char*>(array->GetData()), array->GetSize());

    std::ifstream sent(s_folder->Path() / "last-batch.sqlite", std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(sent)), std::istreambuf_iterator<char>());
    // A file that is missing reads as an empty text. Without this check, an empty answer would
    // then compare equal to it.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(received, expected);

    const std::string copy = *s_folder / "received.sqlite";
    // The temporary stream closes at the end of the statement, so the copy is complete when
    // sqlite3 opens it.
    std::ofstream(copy, std::ios::binary) << received;
    EXPECT_EQ(RunShell("/usr/bin/sqlite3 -csv '" + copy +
                       "' 'SELECT \"Index\", Succeeded, Error IS NULL, Name FROM "
                       "__RESULTSTATUS ORDER BY \"Index\"'"),
              "0,1,1,\"First \"\"one\"\"\"\n1,0,0,Broken\n");
    // The result table carries the requested name, quotes included, so the identifier needs
    // doubled quotes in SQL. The condition id < 3 leaves rows 1 and 2.
    EXPECT_EQ(RunShell("/usr/bin/sqlite3 -csv '" + copy + "' 'SELECT * FROM \"First \"\"one\"\"\"'"),
              "1,plain\n2,\"quote \"\"q\"\"\"\n");

    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Path, "/services/dda/databases/sample/multi/query");
    // Compared as raw text, which fixes the member order, Query before ResultName, and the absence
    // of extra spaces.
    EXPECT_EQ(requests[0].Body, R"([{"Query":"SELECT id, name FROM items WHERE id < 3 ORDER BY id","ResultName":)"
                                R"("First \"one\""},{"Query":"SELECT missing FROM nowhere","ResultName":"Broken"}])");
}

// Sends an update twice: first in a call that must be refused, then in a proper one. The row is
// read with sqlite3 after each, so the test sees the effect on the file and not just the client's
// answer.
TEST_F(DdaClientTest, ExecuteRunsOnlyWhenTheCallIsWhole) {
    Client client = Connect();
    const std::string statement = "UPDATE \"odd name\" SET y = 'changed' WHERE x = 7";
    // An occupied task out-parameter is refused before anything is sent.
    Core::Ptr<Platform::Interfaces::IAsyncTask> occupied;
    Core::ErrorCode first;
    ASSERT_TRUE(client->GetDatabaseNamesAsync(occupied.GetAddressOf(), nullptr));
    // Waiting first lets the names request finish before the log is cleared; otherwise it could be
    // logged later and be mistaken for the refused update.
    Await(occupied.GetRaw());
    s_server->ClearRequests();
    // A plain pointer variable that already holds a task, so its address is an out-parameter with
    // something in it.
    Platform::Interfaces::IAsyncTask* raw = occupied.GetRaw();
    client->ExecuteAsync("sample", statement.data(), statement.size(), &raw, first.GetAddressOf());
    EXPECT_EQ(first.GetMessage(),
              "Pointer of struct Platform::Interfaces::IAsyncTask must be null in order to avoid memory leaks!");
    EXPECT_TRUE(Requests().empty());
    // The unchanged value shows that nothing ran. The line break at the end comes from the command
    // line tool's output.
    EXPECT_EQ(RunShell("/usr/bin/sqlite3 '" + SamplePath() + "' 'SELECT y FROM \"odd name\"'"), "seven\n");

    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    Core::ErrorCode error;
    client->ExecuteAsync("sample", statement.data(), statement.size(), task.GetAddressOf(), error.GetAddressOf());
    ASSERT_TRUE(error.IsEmpty()) << error.GetMessage();
    const Outcome outcome = Await(task.GetRaw());
    ASSERT_TRUE(outcome.Ok()) << outcome.Error;
    EXPECT_EQ(Requests().at(0).Path, "/services/dda/databases/sample/exec");
    EXPECT_EQ(RunShell("/usr/bin/sqlite3 '" + SamplePath() + "' 'SELECT y FROM \"odd name\"'"), "changed\n");
    // Puts the value back because the file is shared by the suite and the compression test expects
    // "seven". No condition is needed, as the table has one row.
    std::system(("/usr/bin/sqlite3 '" + SamplePath() + "' \"UPDATE \\\"odd name\\\" SET y = 'seven'\"").c_str());
}

// A name must stay one path segment. With the slash left as it is, "with space/slash" would be
// read as two segments and point at a different resource, so it has to become
// with%20space%2Fslash. The name 2024-05-01 needs no encoding and must pass unchanged.
TEST_F(DdaClientTest, NamesTravelAsSingleEncodedSegments) {
    Client client = Connect();
    Core::Ptr<Platform::Interfaces::IAsyncTask> tables;
    ASSERT_TRUE(client->GetDatabaseTablesAsync("with space/slash", tables.GetAddressOf(), nullptr));
    const Outcome tableOutcome = Await(tables.GetRaw());
    ASSERT_TRUE(tableOutcome.Ok()) << tableOutcome.Error;
    const auto tableList = Data::ObjectList(tableOutcome.Result.ToObjectList().GetInterface());
    ASSERT_EQ(tableList.GetInterface()->GetCount(), 2u);

    Core::Ptr<Platform::Interfaces::IAsyncTask> columns;
    ASSERT_TRUE(client->GetDatabaseTableColumnsAsync("2024-05-01", "odd name", columns.GetAddressOf(), nullptr));
    const Outcome columnOutcome = Await(columns.GetRaw());
    ASSERT_TRUE(columnOutcome.Ok()) << columnOutcome.Error;
    auto* columnList = dynamic_cast<Data::Interfaces::IObjectList*>(columnOutcome.Result.GetObject());
    ASSERT_NE(columnList, nullptr);
    ASSERT_EQ(columnList->GetCount(), 2u);
    // Columns come in table order, so position 1 is y, declared as TEXT.
    const Data::Properties y(
        Core::Ptr<Data::Interfaces::IProperties>(dynamic_cast<Data::Interfaces::IProperties*>(columnList->GetAt(1))));
    EXPECT_EQ(y.GetValue("Name").GetString(), "y");
    EXPECT_EQ(y.GetValue("Type").GetString(), "TEXT");

    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Path, "/services/dda/databases/with%20space%2Fslash/tables");
    EXPECT_EQ(requests[1].Path, "/services/dda/databases/2024-05-01/tables/odd%20name/columns");
}

// Path segments "." and ".." are removed when a URL is normalised, and an empty name leaves an
// empty segment, so each would address something other than the named item. Encoding does not
// help, because dots are unreserved characters. The client must refuse such names at the call
// itself, giving an error and no task.
TEST_F(DdaClientTest, DotNamesAndBadArgumentsSendNothing) {
    Client client = Connect();
    for (const char* name : {"", ".", ".."}) {
        SCOPED_TRACE(name);
        Core::Ptr<Platform::Interfaces::IAsyncTask> task;
        Core::ErrorCode error;
        EXPECT_FALSE(client->GetDatabaseTablesAsync(name, task.GetAddressOf(), error.GetAddressOf()));
        EXPECT_EQ(error.GetMessage(), "Database name must not be empty, \".\" or \"..\"!");
        // The database name is valid this time, so the message has to name the table argument.
        Core::ErrorCode tableError;
        EXPECT_FALSE(
            client->GetDatabaseTableColumnsAsync("sample", name, task.GetAddressOf(), tableError.GetAddressOf()));
        EXPECT_EQ(tableError.GetMessage(), "Table name must not be empty, \".\" or \"..\"!");
        EXPECT_TRUE(task.IsEmpty());
    }
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    Core::ErrorCode sizeError;
    // The length is passed separately and is checked even though the text is not empty. The next
    // call passes 8, the true length of SELECT 1, so that only the null name can be at fault.
    client->QueryAsync("sample", "SELECT 1", 0, task.GetAddressOf(), sizeError.GetAddressOf());
    EXPECT_EQ(sizeError.GetMessage(), "QuerySize param must not be 0 pass in str.size()!");
    Core::ErrorCode nullError;
    client->QueryAsync(nullptr, "SELECT 1", 8, task.GetAddressOf(), nullError.GetAddressOf());
    EXPECT_EQ(nullError.GetMessage(), "Pointer of char must not be null!");
    Core::ErrorCode listError;
    client->ExecuteMultipleAsync("sample", nullptr, task.GetAddressOf(), listError.GetAddressOf());
    EXPECT_EQ(listError.GetMessage(), "Pointer of struct Data::Interfaces::IVariantPairList must not be null!");
    Core::ErrorCode outError;
    // With no place to return the task, the error object is the only channel left, and it must
    // still be filled.
    EXPECT_FALSE(client->StreamAsync("sample", nullptr, outError.GetAddressOf()));
    EXPECT_EQ(outError.GetMessage(), "Pointer to a pointer of struct Platform::Interfaces::IAsyncTask must not be "
                                     "null! Address of return must be specified!");
    EXPECT_TRUE(task.IsEmpty());
    // Checked once at the end, so it covers the refused calls above together.
    EXPECT_TRUE(Requests().empty());
}

// The address has no path, so the joined path must be /databases and not //databases. The canned
// answer is keyed by method and path, and supplies a reply at this place, which differs from the
// /services/dda prefix seen in the other tests.
TEST_F(DdaClientTest, AddressWithoutPathGivesSingleSlash) {
    s_server->WriteManifest(ManifestWith(R"(, "answers": {"GET /databases": {"body": "[\"root\"]"}})"));
    Client client = Connect("http://127.0.0.1:" + std::to_string(s_server->Port()));
    EXPECT_STREQ(client->GetUrl()->GetScheme(), "http");
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    ASSERT_TRUE(client->GetDatabaseNamesAsync(task.GetAddressOf(), nullptr));
    const Outcome outcome = Await(task.GetRaw());
    EXPECT_TRUE(outcome.Ok()) << outcome.Error;
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests()[0].Path, "/databases");
}

// Checks the nested description level by level: databases, their tables, then the columns.
// Property names are compared as whole lists, so a change of order, an added name or a missing one
// fails.
TEST_F(DdaClientTest, ListingDescribesDatabasesTablesAndColumns) {
    Client client = Connect();
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    ASSERT_TRUE(client->GetDatabasesAsync(task.GetAddressOf(), nullptr));
    const Outcome outcome = Await(task.GetRaw());
    ASSERT_TRUE(outcome.Ok()) << outcome.Error;
    EXPECT_EQ(outcome.Result.GetType(), Data::Structures::ValueType::ObjectList);
    auto* databases = dynamic_cast<Data::Interfaces::IObjectList*>(outcome.Result.GetObject());
    ASSERT_NE(databases, nullptr);
    ASSERT_EQ(databases->GetCount(), 3u);
    // Wraps a list element so that its values can be read by property name.
    auto describe = [](Core::IObject* object) {
        return Data::Properties(
            Core::Ptr<Data::Interfaces::IProperties>(dynamic_cast<Data::Interfaces::IProperties*>(object)));
    };
    const Data::Properties sample = describe(databases->GetAt(0));
    EXPECT_EQ(sample.GetNames(), (std::vector<std::string>{"Name", "Type", "IsReadOnly", "DataSourceId", "Tables"}));
    EXPECT_EQ(sample.GetValue("Name").GetString(), "sample");
    // The manifest spells this type GeoPackage while the expected text is Geopackage, so the
    // comparison must keep the lower-case p.
    EXPECT_EQ(sample.GetValue("Type").GetString(), "Geopackage");
    EXPECT_EQ(describe(databases->GetAt(1)).GetValue("Type").GetString(), "SQLite");
    EXPECT_FALSE(sample.GetValue("IsReadOnly").ToBool());
    // The first entry gives the identifier with the urn:uuid: prefix and the second in braces;
    // equal texts show that the spelling does not survive parsing.
    EXPECT_EQ(sample.GetValue("DataSourceId").ToString(),
              describe(databases->GetAt(1)).GetValue("DataSourceId").ToString());
    EXPECT_EQ(sample.GetValue("DataSourceId").GetType(), Data::Structures::ValueType::Uuid);
    // Looks for the identifier inside the text, which leaves room for characters around it.
    EXPECT_NE(sample.GetValue("DataSourceId").ToString().find(SourceId), std::string::npos);

    auto* tables = dynamic_cast<Data::Interfaces::IObjectList*>(sample.GetValue("Tables").GetObject());
    ASSERT_NE(tables, nullptr);
    ASSERT_EQ(tables->GetCount(), 2u);
    const Data::Properties items = describe(tables->GetAt(0));
    EXPECT_EQ(items.GetNames(),
              (std::vector<std::string>{"Name", "SchemaName", "Type", "ContainsGeometry", "HasPrimaryKey",
                                        "PrimaryKeyColumnName", "GeometryColumnName", "Columns"}));
    EXPECT_EQ(items.GetValue("Name").GetString(), "items");
    EXPECT_EQ(items.GetValue("Type").GetType(), Data::Structures::ValueType::Int32);
    EXPECT_TRUE(items.GetValue("ContainsGeometry").ToBool());
    EXPECT_EQ(items.GetValue("PrimaryKeyColumnName").GetString(), "id");
    EXPECT_EQ(items.GetValue("GeometryColumnName").GetString(), "geom");
    // No primary key and no geometry: the service's nulls read as empty texts.
    EXPECT_EQ(describe(tables->GetAt(1)).GetValue("GeometryColumnName").GetString(), "");
    auto* columns = dynamic_cast<Data::Interfaces::IObjectList*>(items.GetValue("Columns").GetObject());
    ASSERT_NE(columns, nullptr);
    // The six columns follow the CREATE TABLE order, which the positions 0, 4 and 5 below depend
    // on for id, geom and meta.
    ASSERT_EQ(columns->GetCount(), 6u);
    const Data::Properties id = describe(columns->GetAt(0));
    EXPECT_EQ(id.GetNames(), (std::vector<std::string>{"Name", "Type", "IsPrimaryKey", "IsGeometry", "IsJson"}));
    EXPECT_TRUE(id.GetValue("IsPrimaryKey").ToBool());
    EXPECT_TRUE(describe(columns->GetAt(4)).GetValue("IsGeometry").ToBool());
    EXPECT_TRUE(describe(columns->GetAt(5)).GetValue("IsJson").ToBool());
    EXPECT_EQ(Requests().at(0).Path, "/services/dda/databases/list");
}

// The task's result is a stream that still has to be read, so the content is compared only after
// draining it. Both sides are opened as binary data, and the expected bytes come straight from the
// file the service was given.
TEST_F(DdaClientTest, StreamHandsOutTheDatabaseBytes) {
    Client client = Connect();
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    Core::ErrorCode error;
    ASSERT_TRUE(client->StreamAsync("sample", task.GetAddressOf(), error.GetAddressOf())) << error.GetMessage();
    const Outcome outcome = Await(task.GetRaw());
    ASSERT_TRUE(outcome.Ok()) << outcome.Error;
    auto* stream = dynamic_cast<Platform::Interfaces::IAsyncStream*>(outcome.Result.GetObject());
    ASSERT_NE(stream, nullptr);
    std::ifstream file(SamplePath(), std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(ReadAll(*stream), expected);
    EXPECT_EQ(Requests().at(0).Path, "/services/dda/databases/sample/stream");
    EXPECT_EQ(Header(Requests().at(0), "Accept"), "*/*");
}

// Statuses other than success fail the task; redirects are not followed.
TEST_F(DdaClientTest, FailedAnswersFailTheTask) {
    const std::string address = s_server->Address();
    // Three routes get fixed answers while the rest keep their normal behaviour, including the key
    // check. The right key is set first, so that the first failure comes from the answer and not
    // from the key.
    s_server->WriteManifest(ManifestWith(R"(, "apiKey": "right",
        "answers": {"GET /services/dda/databases/sample/stream": {"status": 206, "body": "part"},
                    "GET /services/dda/databases/list": {"status": 302, "body": "moved",
                        "headers": [["Location", "/services/dda/databases"]]},
                    "POST /services/dda/databases/sample/query": {"status": 200, "body": ""}})"));
    Client client = Connect();
    client->SetApiKey(MakeKey("right").GetRaw(), nullptr);

    Core::Ptr<Platform::Interfaces::IAsyncTask> stream;
    ASSERT_TRUE(client->StreamAsync("sample", stream.GetAddressOf(), nullptr));
    // Status 206 belongs to the success range, yet a partial body is not the whole database, so it
    // must fail. The message gives the service address and no status.
    EXPECT_EQ(Await(stream.GetRaw()).Error, "Failed to open database stream for " + address);
    Core::Ptr<Platform::Interfaces::IAsyncTask> denied;
    client->SetApiKey(MakeKey("wrong").GetRaw(), nullptr);
    // Uses another database name because the sample stream has a fixed answer; here the wrong key
    // decides. The message is the same as for the partial answer.
    ASSERT_TRUE(client->StreamAsync("2024-05-01", denied.GetAddressOf(), nullptr));
    EXPECT_EQ(Await(denied.GetRaw()).Error, "Failed to open database stream for " + address);
    Core::Ptr<Platform::Interfaces::IAsyncTask> tables;
    ASSERT_TRUE(client->GetDatabaseTablesAsync("sample", tables.GetAddressOf(), nullptr));
    // The same rejected key as above, but this call reports the status and the server's message.
    EXPECT_EQ(Await(tables.GetRaw()).Error, "Request failed with status code 401 and message: Invalid API key");
    client->SetApiKey(MakeKey("right").GetRaw(), nullptr);

    // Clears the earlier calls so that the count below concerns the listing alone.
    s_server->ClearRequests();
    Core::Ptr<Platform::Interfaces::IAsyncTask> listing;
    ASSERT_TRUE(client->GetDatabasesAsync(listing.GetAddressOf(), nullptr));
    EXPECT_EQ(Await(listing.GetRaw()).Error, "Request failed with status code 302 and message: moved");
    ASSERT_EQ(Requests().size(), 1u); // the target of the redirect was never asked

    // An empty CSV answer is no table.
    Core::Ptr<Platform::Interfaces::IAsyncTask> query;
    client->QueryAsync("sample", "SELECT 1", 8, query.GetAddressOf(), nullptr);
    EXPECT_EQ(Await(query.GetRaw()).Error,
              "Size cannot be 0. We don't call strlen internally because data might not contain null terminator!");
}

// Every coding the client announces comes back decoded ("br" is announced only when
// the HTTP layer decodes it, and then the stand-in uses it).
TEST_F(DdaClientTest, CompressedAnswersAreDecoded) {
    for (const char* coding : {R"(, "gzip": true)", R"(, "brotli": true)"}) {
        SCOPED_TRACE(coding);
        // The manifest is rewritten while the server is running, and each round uses a new client.
        // The log is not cleared between rounds, so two requests are expected after the loop.
        s_server->WriteManifest(ManifestWith(coding));
        Client client = Connect();
        const std::string query = "SELECT x, y FROM \"odd name\"";
        Core::Ptr<Platform::Interfaces::IAsyncTask> task;
        client->QueryAsync("sample", query.data(), query.size(), task.GetAddressOf(), nullptr);
        const Outcome outcome = Await(task.GetRaw());
        ASSERT_TRUE(outcome.Ok()) << outcome.Error;
        auto* table = dynamic_cast<Data::Interfaces::ITable*>(outcome.Result.GetObject());
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(TableTexts(Core::Ptr<Data::Interfaces::ITable>(table)),
                  (std::vector<std::vector<std::string>>{{"x", "y"}, {"7", "seven"}}));
    }
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    // Position 1 is the request of the second, Brotli round. The announced list has to equal what
    // the HTTP layer reports, and either form is accepted because Brotli support can vary between
    // builds.
    const std::string announced = Header(requests[1], "Accept-Encoding");
    EXPECT_EQ(announced, ZR::Network::Http::AcceptedEncodings());
    EXPECT_TRUE(announced == "gzip, deflate, br" || announced == "gzip, deflate") << announced;
}

// The readers of the utilities over plain platform requests.
TEST_F(DdaClientTest, ReaderTasksOverPlatformRequests) {
    // The base address has only host and port, so the requests below spell out the full service
    // path.
    const auto client = Platform::Network::Http::HttpClient::Create(
        "http://127.0.0.1:" + std::to_string(s_server->Port()), "HttpClient/1.0");
    const Platform::Threading::AsyncTask json = ZR::Network::Http::ReadJsonAsync(
        client.CreateRequest("/services/dda/databases", Platform::Interfaces::RequestMethod::Get).GetRaw());
    const Outcome names = Await(json.GetInterface().GetRaw());
    ASSERT_TRUE(names.Ok()) << names.Error;
    ASSERT_EQ(names.Result.GetType(), Data::Structures::ValueType::JsonDocument);
    EXPECT_TRUE(names.Result.GetJsonDocument()->IsValid());

    const Platform::Threading::AsyncTask bytes = ZR::Network::Http::ReadArrayAsync(
        client.CreateRequest("/services/dda/databases/sample/stream", Platform::Interfaces::RequestMethod::Get)
            .GetRaw());
    const Outcome file = Await(bytes.GetInterface().GetRaw());
    ASSERT_TRUE(file.Ok()) << file.Error;
    // Only the size is compared; the stream test above checks the same route byte for byte.
    EXPECT_EQ(static_cast<Data::Interfaces::IArray*>(file.Result.GetObject())->GetSize(),
              std::filesystem::file_size(SamplePath()));

    // No manifest entry is called none, so the server answers 404, and its text must end up in the
    // task's error.
    const Platform::Threading::AsyncTask missing = ZR::Network::Http::ReadJsonAsync(
        client.CreateRequest("/services/dda/databases/none/tables", Platform::Interfaces::RequestMethod::Get).GetRaw());
    EXPECT_EQ(Await(missing.GetInterface().GetRaw()).Error,
              "Request failed with status code 404 and message: Database not found");

    const Platform::Threading::AsyncTask streamed = ZR::Network::Http::GetResponseStreamAsync(
        client.CreateRequest("/services/dda/databases/sample/stream", Platform::Interfaces::RequestMethod::Get)
            .GetRaw());
    const Outcome stream = Await(streamed.GetInterface().GetRaw());
    ASSERT_TRUE(stream.Ok()) << stream.Error;
    auto* response = dynamic_cast<Platform::Interfaces::IHttpResponseStream*>(stream.Result.GetObject());
    ASSERT_NE(response, nullptr);
    // The task hands over the response itself, and the body is read through the stream taken from
    // it. The total length must match the file.
    EXPECT_EQ(ReadAll(*ZR::Network::Http::GetAsyncStream(response)).size(), std::filesystem::file_size(SamplePath()));
}

// Keys go over https, or over plain http to this machine only.
TEST_F(DdaClientTest, KeysAreNotSentInClearToOtherHosts) {
    Client client = Connect("http://192.0.2.10:9/services/dda");
    client->SetApiKey(MakeKey("secret").GetRaw(), nullptr);
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    Core::ErrorCode error;
    EXPECT_FALSE(client->GetDatabaseNamesAsync(task.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(), "Credentials are not sent over plain http except to this machine");
    // The refusal must not repeat the key, because error texts tend to end up in logs.
    EXPECT_EQ(std::string(error.GetMessage()).find("secret"), std::string::npos);
    EXPECT_TRUE(task.IsEmpty());
}

// Stands outside the fixture because creating a client is not expected to contact the address, so
// neither Python nor SQLite is needed.
TEST(DdaClientExportTest, RefusesBadArguments) {
    Client client;
    Core::ErrorCode nullAddress;
    EXPECT_FALSE(
        ZRCore_CreateDirectDatabaseAccessServiceClient(nullptr, client.GetAddressOf(), nullAddress.GetAddressOf()));
    EXPECT_EQ(nullAddress.GetMessage(), "Pointer of char must not be null!");
    EXPECT_EQ(nullAddress.GetCode(), 2);
    Core::ErrorCode nullOut;
    EXPECT_FALSE(
        ZRCore_CreateDirectDatabaseAccessServiceClient("http://127.0.0.1:1/x", nullptr, nullOut.GetAddressOf()));
    EXPECT_EQ(nullOut.GetMessage(), "Pointer to a pointer of struct ZR::Interfaces::IDirectDatabaseAccessServices must "
                                    "not be null! Address of return must be specified!");
    ASSERT_TRUE(
        ZRCore_CreateDirectDatabaseAccessServiceClient("https://127.0.0.1:1/x", client.GetAddressOf(), nullptr));
    // A copy of the valid pointer, so its address is an out-parameter that is already filled.
    // After the refusal it must still hold the same client; overwriting it would lose the caller's
    // reference.
    ZR::Interfaces::IDirectDatabaseAccessServices* occupied = client.GetRaw();
    Core::ErrorCode occupiedError;
    EXPECT_FALSE(ZRCore_CreateDirectDatabaseAccessServiceClient("http://127.0.0.1:1/x", &occupied,
                                                                occupiedError.GetAddressOf()));
    EXPECT_EQ(occupiedError.GetMessage(), "Pointer of struct ZR::Interfaces::IDirectDatabaseAccessServices must be "
                                          "null in order to avoid memory leaks!");
    EXPECT_EQ(occupied, client.GetRaw());
    // Three different reasons for refusal: no URL at all, a scheme other than http or https, and a
    // user name inside the address. Only the presence of a message is required, so its wording can
    // change freely.
    for (const char* address : {"not a url", "ftp://127.0.0.1/x", "http://user@127.0.0.1/x"}) {
        SCOPED_TRACE(address);
        Client other;
        Core::ErrorCode error;
        EXPECT_FALSE(
            ZRCore_CreateDirectDatabaseAccessServiceClient(address, other.GetAddressOf(), error.GetAddressOf()));
        EXPECT_FALSE(error.GetMessage().empty());
        EXPECT_TRUE(other.IsEmpty());
    }
}

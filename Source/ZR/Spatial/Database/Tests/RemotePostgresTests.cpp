// The remote kind over a PostgreSQL database of the fixture, which the stand-in service
// reaches through psycopg2: the catalogue names it "Postgres", so its tables are read
// and written in the PostgreSQL dialect and run by the server itself.

// First: its interfaces name ::Data as Data, which a later ZR::Data would hide.
#include <ZR/Core/Exports.h>

#include "DatabaseTestSupport.h"

#include <ZR/Database/Internal/RemoteDatabaseImpl.h>
#include <ZR/Database/Spatial/Internal/SpatialDatabaseImpl.h>
#include <ZR/Database/Spatial/SpatialDialects.h>

#include <ZrTesting/DdaServer.h>
#include <ZrTesting/DdaTestSupport.h>
#include <ZrTesting/PostgresServer.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using DatabaseTesting::SecureText;
using ZR::Database::impl::SpatialRemoteDatabaseImpl;
using Task = Core::Ptr<Platform::Interfaces::IAsyncTask>;

ZR::Database::impl::RemoteDatabaseImpl::Client CreateClient(const std::string& server) {
    ZR::Database::impl::RemoteDatabaseImpl::Client client;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRCore_CreateDirectDatabaseAccessServiceClient(server.c_str(), client.GetAddressOf(), error);
    });
    return client;
}

DdaTests::Outcome RunItem(ZR::Interfaces::IConnection& connection,
                          const std::function<void(Platform::Interfaces::IAsyncTask**, Core::IErrorCode**)>& queue) {
    Task task;
    Core::ErrorCode error;
    queue(task.GetAddressOf(), error.GetAddressOf());
    if (error)
        return DdaTests::Outcome{{}, std::string(error.GetMessage())};
    Task run;
    connection._abi_ExecuteAsync(run.GetAddressOf());
    return DdaTests::Await(task.GetRaw());
}

class RemotePostgres : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_database = ZrTesting::PostgresDatabase::Create("zr_remote");
        if (!s_database)
            return;
        s_database->Query("SET client_min_messages = warning;"
                          "CREATE TABLE spans (id int8 PRIMARY KEY, name varchar(40), height float8, "
                          "props jsonb, geom geometry);"
                          "INSERT INTO spans VALUES (1, 'north', 12.5, '{\"a\": 1}', 'POINT(1 2)'), "
                          "(2, 'south', 3.25, NULL, NULL);");
        s_folder = std::make_unique<ZrTesting::TempFolder>();
        s_server = std::make_unique<ZrTesting::DdaServer>(ZR_DDA_SERVER_SCRIPT, s_folder->Path());
        s_server->WriteManifest(R"({"databases": [{"name": "pg", "type": "Postgres", "postgres": ")" +
                                s_database->ConnectionString() + R"("}]})");
        if (!s_server->Start())
            s_server.reset();
    }
    static void TearDownTestSuite() {
        s_server.reset();
        s_folder.reset();
        s_database.reset();
    }
    void SetUp() override {
        if (!s_database)
            GTEST_SKIP() << "outside CTest: no PostgreSQL fixture";
        ASSERT_TRUE(s_server) << "the stand-in service did not start (python3-psycopg2)";
        ZR::Database::Spatial::RegisterSpatialDialects();
    }

    static inline std::unique_ptr<ZrTesting::PostgresDatabase> s_database;
    static inline std::unique_ptr<ZrTesting::TempFolder> s_folder;
    static inline std::unique_ptr<ZrTesting::DdaServer> s_server;
};

TEST_F(RemotePostgres, APostgresDatabaseIsReadAndWrittenInItsOwnDialect) {
    auto database = Core::MakeObject<SpatialRemoteDatabaseImpl>(
        "remote", SecureText("Server=" + s_server->Address() + ";Database=pg"), false, &CreateClient);
    Task refresh;
    ASSERT_TRUE(database->_abi_RefreshAsync(refresh.GetAddressOf(), nullptr));
    const DdaTests::Outcome refreshed = DdaTests::Await(refresh.GetRaw());
    ASSERT_TRUE(refreshed.Ok()) << refreshed.Error;
    const ZR::Interfaces::IDatabaseObject* spans = database->_abi_FindObject("pg::public::spans", true, nullptr);
    ASSERT_NE(spans, nullptr);
    EXPECT_STREQ(spans->GetParent()->GetParent()->_abi_GetProperty("database_type", nullptr), "Postgres");
    EXPECT_STREQ(spans->_abi_GetProperty("table_data_type", nullptr), "Spatial");
    EXPECT_STREQ(spans->_abi_GetChild(0, nullptr)->GetDisplayName(), "id (int8) PRIMARY KEY");
    EXPECT_STREQ(spans->_abi_GetChild(3, nullptr)->_abi_GetProperty("user_type", nullptr), "json");
    EXPECT_STREQ(spans->_abi_GetChild(4, nullptr)->_abi_GetProperty("user_type", nullptr), "geometry");

    Core::Ptr<ZR::Interfaces::IConnection> connection = database->CreateConnection();
    s_server->ClearRequests();
    const DdaTests::Outcome selected = RunItem(*connection, [&](auto** task, auto** error) {
        connection->_abi_QueueSelectAsync(spans, nullptr, 1, 1, task, error);
    });
    ASSERT_TRUE(selected.Ok()) << selected.Error;
    auto* rows = dynamic_cast<Data::Interfaces::ITable*>(selected.Result.GetObject());
    ASSERT_NE(rows, nullptr);
    const auto texts = DdaTests::TableTexts(Core::Ptr<Data::Interfaces::ITable>(rows));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1][1], "south");
    // The PostgreSQL dialect's paging went to the server.
    const auto requests = s_server->Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests.back().Body.find("LIMIT"), std::string::npos) << requests.back().Body;

    const DdaTests::Outcome count = RunItem(
        *connection, [&](auto** task, auto** error) { connection->_abi_QueueCountAsync(spans, nullptr, task, error); });
    ASSERT_TRUE(count.Ok()) << count.Error;
    EXPECT_EQ(count.Result.ToInt64(), 2);

    // No framing statements for a server database: the delete is the whole batch.
    s_server->ClearRequests();
    const DdaTests::Outcome deleted = RunItem(
        *connection, [&](auto** task, auto** error) { connection->_abi_QueueDeleteAllRowsAsync(spans, task, error); });
    ASSERT_TRUE(deleted.Ok()) << deleted.Error;
    EXPECT_EQ(s_server->Requests().back().Body.find("BEGIN TRANSACTION;"), std::string::npos);
    EXPECT_EQ(s_database->Query("SELECT count(*) FROM spans"), "0\n");
}

} // namespace

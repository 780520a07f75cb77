// What the spatio-temporal store over the direct database access service logs. This
// program sits beside a shared logger module, so the library's lines reach a logger
// the test reads.
#include <ZR/Data/Exports.h>

#include <ZrTesting/DdaServer.h>
#include <ZrTesting/Errors.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <Core/Ptr.h>
#include <Data/DateTime.h>
#include <Platform/Logger.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

using Database = Core::Ptr<ZR::Interfaces::ISpatioTemporalDatabase>;
using Row = Core::Ptr<Data::Interfaces::IRow>;

class RemoteSpatioTemporalLog : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = std::make_unique<ZrTesting::TempFolder>();
        s_server = std::make_unique<ZrTesting::DdaServer>(ZR_DDA_SERVER_SCRIPT, s_folder->Path());
        if (!s_server->Start())
            s_server.reset();
        // The logger of the whole process, the library's included; started once.
        s_logger = Platform::Logger::GetAppLogger();
        if (s_logger && !s_logger->Start(LogPath().c_str()))
            s_logger = nullptr;
    }
    static void TearDownTestSuite() {
        if (s_logger)
            s_logger->SetEnabled(false);
        s_logger = nullptr;
        s_server.reset();
        s_folder.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(s_server) << "the stand-in service did not start (/usr/bin/python3)";
        ASSERT_TRUE(s_logger);
        m_start = Log().size();
        s_logger->SetEnabled(true);
    }
    void TearDown() override { s_logger->SetEnabled(false); }

    static std::string LogPath() { return *s_folder / "store.log"; }
    static std::string Log() {
        std::ifstream file(LogPath());
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // The lines written since the test began.
    std::string Lines() const { return Log().substr(m_start); }

    // A server database with the six tables, then the SQL run on it.
    static std::string NewDatabase(const std::string& name, const std::string& sql) {
        const std::string file = *s_folder / (name + ".sqlite");
        {
            Database db;
            EXPECT_TRUE(ZRData_OpenSpatioTemporalDatabase(file.c_str(), true, db.GetAddressOf(), nullptr));
        }
        EXPECT_EQ(ZrTesting::RunSqliteCli(file, "PRAGMA journal_mode=DELETE;" + sql).status, 0);
        s_server->WriteManifest(R"({"databases": [{"name": ")" + name + R"(", "file": ")" + name + R"(.sqlite"}]})");
        return file;
    }

    static std::string Url(const std::string& name) { return s_server->Address() + "/databases/" + name; }

    static Core::Ptr<ZR::Interfaces::ISpatioTemporalDatabase3> Open(const std::string& url, bool writable) {
        Database db;
        EXPECT_TRUE(ZRData_OpenRemoteSpatioTemporalDatabaseFromDdaService2(url.c_str(), nullptr, writable,
                                                                           db.GetAddressOf(), nullptr));
        return db ? db.Cast<ZR::Interfaces::ISpatioTemporalDatabase3>() : nullptr;
    }

    inline static std::unique_ptr<ZrTesting::TempFolder> s_folder;
    inline static std::unique_ptr<ZrTesting::DdaServer> s_server;
    inline static Core::Ptr<Platform::Interfaces::IAppLogger> s_logger;
    std::size_t m_start = 0;
};

TEST_F(RemoteSpatioTemporalLog, FailedStatementsAreLoggedOneLineEach) {
    NewDatabase("refusing", "CREATE TRIGGER refuse BEFORE INSERT ON Objects WHEN NEW.ObjectIdentifier = 'bad' BEGIN "
                            "SELECT RAISE(ABORT, 'refused object'); END;");
    auto db = Open(Url("refusing"), true);
    ASSERT_TRUE(db);
    Row row;
    ASSERT_TRUE(db->GetOrAddObject("bad", "n", "", nullptr, row.GetAddressOf(), nullptr));
    row = nullptr;
    ASSERT_TRUE(db->GetOrAddObject("good", "n", "", nullptr, row.GetAddressOf(), nullptr));
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** error) { db->SaveChanges(error); }),
              "INSERT FAILED (Objects): Row: 1, Message: refused object");
    const std::string log = Lines();
    EXPECT_NE(log.find("ERROR: INSERT FAILED (Objects): Row: 1, Message: refused object"), std::string::npos) << log;
    // The rest of the transaction was refused by the service after it.
    EXPECT_NE(log.find("ERROR: INSERT FAILED (Objects): Row: 2, Message: current transaction is aborted"),
              std::string::npos)
        << log;
}

TEST_F(RemoteSpatioTemporalLog, WarningsAndRefusals) {
    NewDatabase("old", "DROP TABLE ObjectLocations;");
    auto db = Open(Url("old"), false);
    ASSERT_TRUE(db);
    Row row;
    ASSERT_TRUE(db->GetOrAddObject("o", "n", "", nullptr, row.GetAddressOf(), nullptr));
    EXPECT_FALSE(db->SaveChanges(nullptr));
    Database none;
    // Query values (keys, tokens) are neither logged nor put into the error.
    const std::string secretUrl = s_server->Address() + "/databases/x/dda?key=secret";
    const std::string refused = ZrTesting::ErrorCodeOf([&](Core::IErrorCode** error) {
        ZRData_OpenRemoteSpatioTemporalDatabaseFromDdaService(secretUrl.c_str(), nullptr, none.GetAddressOf(), error);
    });
    EXPECT_EQ(refused.find("secret"), std::string::npos) << refused;
    const std::string log = Lines();
    EXPECT_NE(log.find("WARN: Remote spatio temporal database (old) does not contains 'ObjectLocations' table. "
                       "Migrate database ASAP."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("FATAL: Database " + s_server->Address() +
                       " was opened as read only! Write operations are not permited"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("FATAL: Invalid url provided. This function expects legacy URL with database name included "
                       "within the endpoint! You provided: " +
                       s_server->Address() + "/databases/x/dda?key=***"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
}

} // namespace

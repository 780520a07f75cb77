#pragma once

// A component suite over the operator database: the suite's own database on the fixture's
// PostgreSQL, reached by either road the program takes (libpq, or ODBC over psqlODBC), and the
// Tarsel stand-in; each test's host has a services client signed in at the stand-in. What the
// database suites share besides: the editors' message boxes and square polygons.

#include "ComponentHost.h"
#include "TarselStandIn.h"

#include <Arb/Components/ComponentBase.h>
#include <Arb/Components/Editors/EditorDatabase.h>
#include <Core/Utf.h>
#include <Platform/Logger.h>
#include <Tarsel/ITarselDatabase.h>
#include <ZR/Database/Odbc/Spatial/Internal/SpatialOdbcDatabaseImpl.h>
#include <ZR/Database/Postgres/Spatial/Internal/SpatialPgDatabaseImpl.h>
#include <ZrTesting/OdbcDrivers.h>
#include <ZrTesting/PostgresServer.h>
#include <ZrTesting/TarselServer.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace ComponentTests {

// The road to the operator database a test runs over: the PostgreSQL kind (libpq), or the ODBC
// kind over psqlODBC, as the program reaches it.
enum class Road { Libpq, Odbc };

// No prefix: the suites keep their names, which the CTest entries filter on.
inline std::string RoadName(const ::testing::TestParamInfo<Road>& info) {
    return info.param == Road::Libpq ? "Libpq" : "Odbc";
}

// A square of the given side with its lower left corner at x, y, all at height z, as WKT.
inline std::string Square(double x, double y, double size, double z = 0) {
    std::ostringstream text;
    text.precision(17);
    text << "POLYGON Z ((" << x << " " << y << " " << z << ", " << x + size << " " << y << " " << z << ", " << x + size
         << " " << y + size << " " << z << ", " << x << " " << y + size << " " << z << ", " << x << " " << y << " " << z
         << "))";
    return text.str();
}

// The answers of the editors' message boxes, in order (IDOK when none is left), and what they
// asked.
struct MessageBoxes {
    std::vector<int> Answers;
    std::vector<std::pair<std::string, std::string>> Asked;
    MessageBoxes() {
        Arb::Components::impl::SetEditorMessageBox(
            [this](const std::u16string& text, const std::u16string& caption, unsigned) {
                Asked.emplace_back(Core::Utf::ToUtf8(text), Core::Utf::ToUtf8(caption));
                if (Answers.empty())
                    return IDOK;
                const int answer = Answers.front();
                Answers.erase(Answers.begin());
                return answer;
            });
    }
    ~MessageBoxes() { Arb::Components::impl::SetEditorMessageBox({}); }
    MessageBoxes(const MessageBoxes&) = delete;
    MessageBoxes& operator=(const MessageBoxes&) = delete;
};

class OperatorDatabaseTest : public ::testing::TestWithParam<Road> {
protected:
    // Mesa's software OpenGL, the log's front end, psqlODBC; the database of this name and the
    // stand-in (none where it did not start).
    static void StartServers(const std::string& name) {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        Platform::Logger::InstallLogFrontEnd();
        ZrTesting::OdbcDrivers::Install();
        Database = ZrTesting::PostgresDatabase::Create(name).release();
        Server = new ZrTesting::TarselServer(ZR_TARSEL_SERVER_SCRIPT);
        if (!Server->Start()) {
            delete Server;
            Server = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete Server;
        Server = nullptr;
        delete Database;
        Database = nullptr;
    }

    // Skipped outside the PostgreSQL fixture. A suite's SetUp calls it first and goes on only
    // where it neither skipped nor failed.
    void SetUp() override {
        if (Database == nullptr)
            GTEST_SKIP() << "outside the PostgreSQL fixture";
        ASSERT_NE(Server, nullptr) << "the Tarsel stand-in did not start";
    }
    bool Ready() { return !IsSkipped() && !HasFatalFailure(); }

    // Schema dbo made anew with these tables.
    static void NewSchema(const std::string& tables) {
        Database->Query(
            "\nSET client_min_messages = warning;\nDROP SCHEMA IF EXISTS dbo CASCADE;\nCREATE SCHEMA dbo;\n" + tables);
    }
    // The test's host (shown where ShowHost is set), signed in at the stand-in.
    void MakeHost(const std::string& password) {
        host = std::make_unique<ComponentHost>(ShowHost);
        SignIn(*host, Server->HttpAddress(), password);
    }

    static std::string LibpqText() {
        const ZrTesting::PostgresServer& server = Database->Server();
        return "host=" + server.Host + " port=" + server.Port + " dbname=" + Database->Name() + " user=" + server.User +
               " password=" + server.Password;
    }
    static std::string OdbcText() {
        const ZrTesting::PostgresServer& server = Database->Server();
        return "Driver={PostgreSQL Unicode};Server=" + server.Host + ";Port=" + server.Port +
               ";Database=" + Database->Name() + ";Uid=" + server.User + ";Pwd={" + server.Password + "}";
    }
    // The operator database over the test's road.
    Core::Ptr<Tarsel::ITarselDatabase> OperatorDatabase() const {
        Core::Ptr<ZR::Interfaces::IDatabase> database;
        if (GetParam() == Road::Odbc)
            database = Core::MakeObject<ZR::Database::impl::SpatialOdbcDatabaseImpl>(
                "ops", Tarsel::impl::MakeSecureString(OdbcText()));
        else
            database = Core::MakeObject<ZR::Database::impl::SpatialPgDatabaseImpl>(
                "ops", Tarsel::impl::MakeSecureString(LibpqText()));
        return Tarsel::CreateTarselDatabase(database);
    }

    static std::string Psql(const std::string& sql) { return Database->Query(sql); }

    // The component's remote commands recorded in Submitted, each answered with a task.
    void RecordCommands(Arb::Components::impl::UIComponentBaseImpl& component) {
        component.SetRemoteCommandCallback([this](const std::vector<Tarsel::CommandItem>& commands) {
            Submitted.push_back(commands);
            return std::string("task");
        });
    }

    static inline ZrTesting::PostgresDatabase* Database = nullptr;
    static inline ZrTesting::TarselServer* Server = nullptr;
    // Whether the host window shows (on a real X server).
    bool ShowHost = false;
    std::unique_ptr<ComponentHost> host;
    std::vector<std::vector<Tarsel::CommandItem>> Submitted;
};

} // namespace ComponentTests

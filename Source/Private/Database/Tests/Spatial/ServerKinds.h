#pragma once

// The two kinds that reach the fixture's PostGIS server, libpq and ODBC over psqlODBC (which
// speaks the same dialect), for suites that run through both.
#include "../../Tests/DatabaseTestSupport.h"

#include <ZR/Database/Odbc/Spatial/Internal/SpatialOdbcDatabaseImpl.h>
#include <ZR/Database/Postgres/Spatial/Internal/SpatialPgDatabaseImpl.h>

#include <Platform/Threading/Threading.h>

#include <ZrTesting/PostgresServer.h>

#include <gtest/gtest.h>

#include <string>

namespace ServerKinds {

enum class Kind { Libpq, Odbc };

// The test name's suffix of each kind.
inline std::string KindName(const ::testing::TestParamInfo<Kind>& info) {
    return info.param == Kind::Libpq ? "Libpq" : "Odbc";
}

// The spatial database of the kind over the server's database.
inline Core::Ptr<ZR::Interfaces::IDatabase> SpatialDatabase(Kind kind, const ZrTesting::PostgresDatabase& database,
                                                            const char* name) {
    if (kind == Kind::Libpq)
        return Core::MakeObject<ZR::Database::impl::SpatialPgDatabaseImpl>(
            name, DatabaseTesting::SecureText(database.ConnectionString()));
    const ZrTesting::PostgresServer& server = database.Server();
    return Core::MakeObject<ZR::Database::impl::SpatialOdbcDatabaseImpl>(
        name, DatabaseTesting::SecureText("Driver={PostgreSQL Unicode};Server=" + server.Host + ";Port=" + server.Port +
                                          ";Database=" + database.Name() + ";Uid=" + server.User + ";Pwd={" +
                                          server.Password + "}"));
}

// Reads the database's catalogue, running the posted completions meanwhile.
inline void Refresh(ZR::Interfaces::IDatabase& database) {
    Core::Ptr<Platform::Interfaces::IAsyncTask> started;
    ASSERT_TRUE(database._abi_RefreshAsync(started.GetAddressOf(), nullptr));
    Platform::Threading::AsyncTaskWithResultValue<bool> task(Platform::Threading::AsyncTask(std::move(started)));
    task.WaitProcessingMessages();
    ASSERT_TRUE(task.GetValue());
}

// A new connection of the database, connected.
inline void Connect(ZR::Interfaces::IDatabase& database,
                    Core::Ptr<ZR::Database::impl::ConnectionBaseImpl>& connection) {
    Core::Ptr<ZR::Interfaces::IConnection> made;
    ASSERT_TRUE(database._abi_CreateConnection(made.GetAddressOf(), nullptr));
    connection = Core::Ptr<ZR::Database::impl::ConnectionBaseImpl>(
        dynamic_cast<ZR::Database::impl::ConnectionBaseImpl*>(made.GetRaw()));
    ASSERT_FALSE(connection.IsEmpty());
    connection->_abi_Connect();
    ASSERT_TRUE(connection->_abi_IsConnected());
}

} // namespace ServerKinds

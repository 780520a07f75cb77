#pragma once

// What the suites over the fixture's PostGIS server and ogr2ogr's GeoPackages share: the
// database of each kind over one server database, its tables, connections and saves.

#include "ShapeAccessTestSupport.h"

#include <ZR/Database/Geopackage/Internal/GeopackageDatabaseImpl.h>
#include <ZR/Database/Odbc/Spatial/Internal/SpatialOdbcDatabaseImpl.h>
#include <ZR/Database/Postgres/Spatial/Internal/SpatialPgDatabaseImpl.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/DatabaseSync.h>

#include <ZR/Spatial/Projection/Exports.h>

#include <Data/ExportsSecurity.h>
#include <Data/String.h>

#include <ZrTesting/OdbcDrivers.h>
#include <ZrTesting/PostgresSuite.h>
#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ShapeAccessTests {

inline Core::Ptr<::Data::Interfaces::ISecureString> SecureText(const std::string& text) {
    ::Data::String plain(text);
    Core::Ptr<::Data::Interfaces::ISecureString> secure;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_CreateSecureString(plain.GetRaw(), secure.GetAddressOf(), error);
    });
    return secure;
}

inline const ZR::Interfaces::IDatabaseObject* ChildNamed(const ZR::Interfaces::IDatabaseObject* parent,
                                                         const std::string& name) {
    if (parent == nullptr)
        return nullptr;
    for (std::uint64_t i = 0; i < parent->GetChildCount(); ++i) {
        const ZR::Interfaces::IDatabaseObject* child = parent->_abi_GetChild(static_cast<std::int32_t>(i), nullptr);
        if (child != nullptr && name == child->GetName())
            return child;
    }
    return nullptr;
}

inline ZR::Database::Helpers::Crs Epsg(int code) {
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRSpatialProjection_CreateCrsFromEpsg(code, crs.GetAddressOf(), error);
    });
    return crs;
}

inline ZR::Api::Database::Connection Connect(ZR::Interfaces::IDatabase& database) {
    Core::Ptr<ZR::Interfaces::IConnection> made;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return database._abi_CreateConnection(made.GetAddressOf(), error); });
    ZR::Api::Database::Connection connection(made);
    connection.Connect();
    return connection;
}

// The kinds an editor saves through: libpq and psqlODBC over the server's database, and a
// GeoPackage that ogr2ogr writes from its tables.
enum class Kind { Libpq, Odbc, Geopackage };

inline std::string KindName(const ::testing::TestParamInfo<Kind>& info) {
    return info.param == Kind::Libpq ? "Libpq" : info.param == Kind::Odbc ? "Odbc" : "Gpkg";
}

// The database of the kind over the server's database, its catalogue read; a GeoPackage is
// `file`, written by ogr2ogr from the named tables, then handed to `written` before it opens.
inline Core::Ptr<ZR::Interfaces::IDatabase> OpenKind(Kind kind, const ZrTesting::PostgresDatabase& server,
                                                     const std::string& file, const std::vector<std::string>& tables,
                                                     const std::function<void()>& written = {}) {
    Core::Ptr<ZR::Interfaces::IDatabase> database;
    switch (kind) {
    case Kind::Libpq:
        database = Core::MakeObject<ZR::Database::impl::SpatialPgDatabaseImpl>("kind db",
                                                                               SecureText(server.ConnectionString()));
        break;
    case Kind::Odbc: {
        ZrTesting::OdbcDrivers::Install();
        const ZrTesting::PostgresServer& at = server.Server();
        database = Core::MakeObject<ZR::Database::impl::SpatialOdbcDatabaseImpl>(
            "kind db", SecureText("Driver={PostgreSQL Unicode};Server=" + at.Host + ";Port=" + at.Port +
                                  ";Database=" + server.Name() + ";Uid=" + at.User + ";Pwd={" + at.Password + "}"));
        break;
    }
    case Kind::Geopackage: {
        std::filesystem::remove(file);
        std::vector<std::string> command = {"ogr2ogr", "-f", "GPKG", file, "PG:" + server.ConnectionString()};
        command.insert(command.end(), tables.begin(), tables.end());
        for (const char* option : {"-lco", "FID=id", "-lco", "GEOMETRY_NAME=geom", "-preserve_fid"})
            command.emplace_back(option);
        const auto made = ZrTesting::RunCommand(command, true);
        EXPECT_EQ(made.status, 0) << made.output;
        if (written)
            written();
        database = Core::MakeObject<ZR::Database::impl::GeopackageDatabaseImpl>("kind", SecureText(file), false);
        break;
    }
    }
    Core::Ptr<Platform::Interfaces::IAsyncTask> started;
    EXPECT_TRUE(database->_abi_RefreshAsync(started.GetAddressOf(), nullptr));
    Platform::Threading::AsyncTaskWithResultValue<bool> task(Platform::Threading::AsyncTask(std::move(started)));
    task.WaitProcessingMessages();
    EXPECT_TRUE(task.GetValue());
    return database;
}

// The table of the kind's catalogue: in schema "public" of the server, at the top of a GeoPackage.
inline ZR::Api::Database::DatabaseObject TableOf(ZR::Interfaces::IDatabase& database, Kind kind,
                                                 const std::string& name) {
    const ZR::Interfaces::IDatabaseObject* root = database._abi_GetObject(0, nullptr);
    if (kind == Kind::Geopackage)
        return ZR::Api::Database::DatabaseObject(ChildNamed(root->_abi_GetChild(0, nullptr), name));
    return ZR::Api::Database::DatabaseObject(ChildNamed(ChildNamed(root, "public"), name));
}

// Runs the posted writes and waits for their completions; the failures they reported.
inline std::vector<std::string> Save(ZR::Database::impl::ShapeLayerSynchronizationObjectImpl& sync,
                                     ZR::Api::Database::Connection& connection) {
    connection.ExecuteAsync().WaitProcessingMessages();
    EXPECT_TRUE(PumpUntil([&] { return sync.GetPendingWrites() == 0; }));
    return sync.CollectWriteFailures(false);
}

} // namespace ShapeAccessTests

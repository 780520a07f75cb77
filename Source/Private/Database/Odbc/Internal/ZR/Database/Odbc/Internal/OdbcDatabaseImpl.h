#pragma once

#include <ZR/Database/Internal/DatabaseImpl.h>
#include <ZR/Database/Odbc/Internal/OdbcConnectionImpl.h>

#include <cstdint>
#include <string>

namespace ZR::Database::impl {

// The database of the ODBC kind: its catalogue is read through the ODBC catalogue
// functions on the worker "Odbc refresh worker", on a connection of the refresh's own.
// The catalogue's database type is "MSSQL" or "Postgres" by the driver's system; its
// geometry columns are SQL Server's spatial ones or PostGIS's of the type "geometry".
class OdbcDatabaseImpl : public DatabaseImpl<OdbcObject, OdbcConnection> {
public:
    OdbcDatabaseImpl(std::string name, Core::Ptr<::Data::Interfaces::ISecureString> connectionString,
                     OdbcConnector connector = DefaultOdbcConnector());

    // Checks that the data source can be reached ("Failed to connect to the database!"
    // at once otherwise, the tree kept), empties the tree and reads the catalogue on
    // the refresh worker; the task's result is true once the tree is built.
    Platform::Threading::AsyncTaskWithResultValue<bool> RefreshAsync() override;
    Core::Ptr<ZR::Interfaces::IConnection> CreateConnection() override;

    // The name of the worker every ODBC refresh runs on.
    static constexpr const char* RefreshWorkerName = "Odbc refresh worker";

protected:
    ~OdbcDatabaseImpl() override = default;

    virtual Core::Ptr<OdbcConnectionImpl> NewConnection();
    const OdbcConnector& GetConnector() const noexcept { return m_connector; }

private:
    // The refresh work, on the refresh worker.
    void ReadCatalogue();

    OdbcConnector m_connector;
};

} // namespace ZR::Database::impl

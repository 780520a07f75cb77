#pragma once

#include <ZR/Database/Internal/DatabaseImpl.h>
#include <ZR/Database/Postgres/Internal/PgConnectionImpl.h>
#include <ZR/Database/Postgres/Internal/PgTypes.h>

#include <cstdint>
#include <string>

namespace ZR::Database::impl {

// The database of the PostgreSQL kind: its catalogue is read from the server's type
// catalogue and information schema, and the connections it creates type their
// results through the type table of the last refresh.
class PgDatabaseImpl : public DatabaseImpl<PgObject, PgConnection> {
public:
    using DatabaseImpl::DatabaseImpl;

    // Reads the types, schemas, tables and columns in four batches on one connection.
    // The task completes when the last batch's action has built the tree (posted to
    // this thread: wait on it with a wait that runs posted functions); its result is
    // true only when every batch succeeded.
    Platform::Threading::AsyncTaskWithResultValue<bool> RefreshAsync() override;
    Core::Ptr<ZR::Interfaces::IConnection> CreateConnection() override;

    const PgTypes& GetTypes() const noexcept { return m_types; }

    // "table_data_type" from a number: 1 "Table", 2 "Spatial", 3 "PointCloud", else "None".
    static void SetTableDataType(PgObjectImpl& table, std::int32_t dataType);

    // The catalogue queries of the refresh.
    static const char* const TypesQuery;
    static const char* const SchemasQuery;
    static const char* const TablesQuery;
    static const char* const ColumnsQuery;

protected:
    ~PgDatabaseImpl() override = default;

    virtual Core::Ptr<PgConnectionImpl> NewConnection();

private:
    void BuildTables(const ::Data::Table& schemas);
    void BuildColumns();

    PgTypes m_types = PgTypes::Empty();
};

} // namespace ZR::Database::impl

#pragma once

#include <ZR/Database/DbLayerBaseImpl.h>
#include <ZR/Database/Postgres/Internal/PgTypes.h>
#include <ZR/Database/Postgres/Spatial/Internal/PgBinaryCopy.h>
#include <ZR/Database/Spatial/Internal/TableLayerSupport.h>
#include <ZR/Spatial/Shape/WktParser.h>

#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>

#include <pqxx/pqxx>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZR::Interfaces {
struct IShapeLayer;
}

namespace ZR::Database::impl {

// The layer object over one PostGIS table: statements run in the work item's
// transaction or nontransaction (at most one of them, not owned); geometry travels
// as EWKT.
class PgDbLayerImpl : public DbLayerBaseImpl {
public:
    PgDbLayerImpl(PgTypes types, Core::Ptr<ZR::Interfaces::IShapeLayer> layer, const std::string& schema,
                  const std::string& geometryColumn, pqxx::connection_base* connection,
                  pqxx::transaction_base* transaction, pqxx::transaction_base* nontransaction);
    PgDbLayerImpl(PgTypes types, Core::Ptr<ZR::Interfaces::IShapeLayer> layer, const TableInfo& tableInfo,
                  pqxx::connection_base* connection, pqxx::transaction_base* transaction,
                  pqxx::transaction_base* nontransaction);
    // The layer is built from the table (FromTable).
    PgDbLayerImpl(PgTypes types, const TableInfo& tableInfo, pqxx::connection_base* connection,
                  pqxx::transaction_base* transaction, pqxx::transaction_base* nontransaction);

    // In a transaction rows go as COPY, one per run of shapes of one layer, in their order
    // among the batch's statements when Execute runs; without one, as multi-row INSERTs (at
    // most InsertRowsPerStatement rows each, one layer each), which a single text keeps atomic.
    void InsertMany(const std::vector<ShapePtr>& shapes) override;
    // Rows whose shape the column's declared kind cannot hold are refused; the others go. A
    // value the server refuses fails the batch with the server's text, after the row's id
    // and the column, which Execute finds by trying the row's cells one by one, undone.
    void UpdateMany(const std::vector<ShapePtr>& shapes) override;
    // A created table gets a GiST index on its geometry column, built when Execute has
    // written the batch's rows (faster than an index kept up row by row); an index asked
    // for that column before then is that one.
    void Create() override;
    void InsertAll() override;
    void LoadCustom(const std::string& sql) override;
    // Filtered loads and counts bind the filter's texts as parameters.
    void LoadFiltered(std::uint64_t offset, std::uint64_t count, ZR::Api::Data::Filter filter) override;
    void LoadIntersects(ShapePtr geometry, std::int32_t srid, std::uint64_t offset, std::uint64_t count,
                        ZR::Api::Data::Filter filter) override;
    std::uint64_t Count(ZR::Api::Data::Filter filter) override;
    std::uint64_t CountIntersects(const std::string& wkt, std::int32_t srid, ZR::Api::Data::Filter filter) override;
    // The largest id; 0 for a table without rows.
    std::uint64_t MaxId() override;
    std::uint64_t LockedMaxId() override;
    void Execute() override;
    void ExecutePrepared(DbLayerStatementImpl& statement) override;
    std::int32_t GetTableCrs() override;
    Core::Ptr<ZR::Interfaces::IShapeLayerMetadata> GetMetadata() override;

    // The libpq connection of the work item, for COPY in binary form; without one rows go
    // in COPY's text form.
    void SetNativeConnection(PGconn* connection) noexcept { m_native = connection; }

    // Runs one text in the work item.
    pqxx::result Exec(const std::string& sql);
    // Runs the text the builder writes with the dialect binding the filter's values: its "?"
    // marks outside quotes become $1, $2, ... in order.
    pqxx::result ExecBound(const std::function<std::string()>& build);
    // A new empty layer that describes the table: attributes, geometry type, CRS, identifier.
    Core::Ptr<ZR::Interfaces::IShapeLayer> FromTable();

    // The geometry column as PostGIS's geometry_columns declares it, read once per layer.
    struct DeclaredGeometry {
        bool Listed = false;
        // "POLYGON", "POINTM" (Z left out, as the view gives it).
        std::string Type;
        std::int32_t Dimensions = 2;
        std::int32_t Srid = 0;
    };
    const DeclaredGeometry& Declared();

protected:
    ~PgDbLayerImpl() override;

    static constexpr std::size_t InsertRowsPerStatement = 1000;

private:
    void Init();
    void LoadResult(const pqxx::result& result);
    void InsertGrouped(const std::vector<ShapePtr>& shapes);
    // The shapes that the declared geometry column can hold; the others are refused, named
    // by their row.
    std::vector<ShapePtr> WritableRows(const std::vector<ShapePtr>& shapes);

    // A COPY queued after the batch's statements that came before it: its rows are formed
    // while it streams, so that the server reads each line as the next one is written.
    struct QueuedCopy {
        std::string Before;
        std::string Table;
        std::string Columns;
        std::vector<ShapePtr> Shapes;
        std::vector<Core::Ptr<ZR::Interfaces::IAttributeHeader>> Headers;
        ZR::Data::Sql::GeometryExportOptions Options;
        // The transformation of Options changes no point (the same system on both sides).
        bool TransformIsNoOp = false;
        std::uint32_t GeometryType = 0;
    };
    // The rows go in COPY's binary form, which the server reads about twice as fast, while each
    // row's cells have one that gives them the values the text form gives; the rest as text.
    void RunCopy(const QueuedCopy& copy);
    // The binary form of each listed column (the geometry's last), when all have one.
    std::optional<std::vector<BinaryCell>> BinaryCells(const QueuedCopy& copy) const;
    // The rows written in binary form: those before the first one it cannot write.
    std::size_t RunBinaryCopy(const QueuedCopy& copy);
    void RunTextCopy(const QueuedCopy& copy, std::size_t first);
    std::vector<QueuedCopy> m_copies;
    // Runs the batch; a refusal of the server names the updated row and column it refused.
    void RunBatch(const std::string& batch);
    std::string RefusalText(pqxx::dbtransaction& work, const pqxx::sql_error& error);
    std::vector<ShapePtr> m_updated;

    pqxx::connection_base* m_connection;
    PGconn* m_native = nullptr;
    pqxx::transaction_base* m_transaction;
    pqxx::transaction_base* m_nontransaction;
    PgTypes m_types;
    std::optional<DeclaredGeometry> m_declared;
    // pg_type's name of each column of the table, when the layer was read from it.
    std::map<std::string, std::string> m_columnTypes;
};

} // namespace ZR::Database::impl

#pragma once

#include <ZR/Database/DbLayerBaseImpl.h>
#include <ZR/Database/Postgres/Internal/PgTypes.h>
#include <ZR/Spatial/Shape/WktParser.h>

#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>

#include <pqxx/pqxx>

#include <cstddef>
#include <cstdint>
#include <functional>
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
    // Rows whose shape the column's declared kind cannot hold are refused; the others go.
    void UpdateMany(const std::vector<ShapePtr>& shapes) override;
    // A created table gets a GiST index on its geometry column, built when Execute has
    // written the batch's rows (faster than an index kept up row by row); an index asked
    // for that column before then is that one.
    void Create() override;
    void CreateSpatialIndex(const std::string& column) override;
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

    // Runs one text in the work item.
    pqxx::result Exec(const std::string& sql);
    // Runs the text the builder writes with the dialect binding the filter's values: its "?"
    // marks outside quotes become $1, $2, ... in order.
    pqxx::result ExecBound(const std::function<std::string()>& build);
    // A new empty layer that describes the table: attributes, geometry type, CRS, identifier.
    Core::Ptr<ZR::Interfaces::IShapeLayer> FromTable();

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

    // A COPY queued after the batch's statements that came before it.
    struct QueuedCopy {
        std::string Before;
        std::string Table;
        std::string Columns;
        std::vector<std::vector<std::optional<std::string>>> Rows;
    };
    void RunCopy(const QueuedCopy& copy);
    std::vector<QueuedCopy> m_copies;
    std::string m_pendingIndex;

    pqxx::connection_base* m_connection;
    pqxx::transaction_base* m_transaction;
    pqxx::transaction_base* m_nontransaction;
    PgTypes m_types;
};

// The shape layer's type code of a parsed WKT type code (1-6 with 1000, 2000 or 3000
// added); 0 for any other code.
std::int32_t GeometryTypeToShapeType(std::int32_t geometryType);

// The code of an EWKT prefix, every "SRID=" removed; invalid_argument or out_of_range
// for a prefix without a decimal code.
std::int32_t SridOfPrefix(std::string prefix);
// The WKT type code of an EWKT text: PostGIS writes no Z keyword, so a first point of
// three numbers is Z and one of four is ZM.
std::int32_t EwktTypeCode(const ZR::Spatial::Shape::WktParseResult& parsed, std::string_view text);
// The query of a column's declared type, coordinate dimension and SRID in PostGIS's
// geometry_columns, and the shape type of that declared type ("POLYGON", "POINTM") and dimension.
std::string DeclaredGeometrySql(const ZR::Data::Sql::SqlStatements& dialect,
                                const ZR::Data::Sql::TableDescriptor& table);
std::int32_t DeclaredShapeType(std::string keyword, std::int32_t dimensions);
// The shapes a column of the declared type ("LINESTRING", "POINTM", empty when unknown) can
// hold: a point or line of several parts has no single form, and `refuse` is told its reason.
std::vector<DbLayerBaseImpl::ShapePtr>
RowsTheColumnHolds(std::string keyword, const std::vector<DbLayerBaseImpl::ShapePtr>& shapes,
                   const std::function<void(const ZR::Interfaces::IShapeObject*, std::string)>& refuse);

// The 2-D extent of one point list (min x, min y, max x, max y); an empty list gives the
// inverted box of the largest doubles.
Geometry::BoundingBox<Geometry::Point2<double>> GetPointListExtent(const std::vector<Geometry::Point3<double>>& points);

} // namespace ZR::Database::impl

#pragma once

#include <ZR/Database/DatabaseType.h>
#include <ZR/Database/DbLayerBaseImpl.h>
#include <ZR/Database/Remote/Internal/RemoteQuery.h>

#include <ZR/Data/SQLite/SQLite.h>
#include <ZR/Services/DirectDatabaseAccessServices.h>

#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ZR::Spatial::Shape::impl {
class ShapeLayerImpl;
}

namespace ZR::Database::impl {

// The layer object over one table of a database behind the direct database access
// service. Writes queue statements in the table's dialect (for the SQLite kinds also
// the GeoPackage R-tree and gpkg_contents statements) that Execute sends in one
// request; reads send their statements at once and read the answer image.
class RemoteDbLayerImpl : public DbLayerBaseImpl {
public:
    using Service = ZR::Api::Services::DirectDatabaseAccessServices;
    using Statement = ZR::Api::Services::DdaStatement;
    using Box2 = Geometry::BoundingBox<Geometry::Point2<double>>;

    // An empty schema, the geometry column "geometry".
    RemoteDbLayerImpl(DatabaseType databaseType, Core::Ptr<ZR::Interfaces::IShapeLayer> layer, Service service,
                      std::string databaseName);
    RemoteDbLayerImpl(DatabaseType databaseType, Core::Ptr<ZR::Interfaces::IShapeLayer> layer,
                      const TableInfo& tableInfo, Service service, std::string databaseName);
    RemoteDbLayerImpl(DatabaseType databaseType, Core::Ptr<ZR::Interfaces::IShapeLayer> layer,
                      const std::string& schema, const std::string& geometryColumn, Service service,
                      std::string databaseName);
    // The layer is built from the table description (CreateLayerFromMetadata).
    RemoteDbLayerImpl(DatabaseType databaseType, const TableInfo& tableInfo, Service service, std::string databaseName);

    void SetInsertGeometryTransform(Core::Ptr<ZR::Interfaces::ICrs> tableCrs) override;
    // The staged shapes take the table's system.
    void SetInsertShapesCrs(Core::Ptr<ZR::Interfaces::ICrs> shapesCrs) override;
    void Drop() override;
    void Create() override;
    void CreateSpatialIndex(const std::string& column) override;
    void CreateIndex(const std::string& column) override;
    void UpdateMany(const std::vector<ShapePtr>& shapes) override;
    void Update(ShapePtr shape) override;
    void UpdateModified() override;
    void InsertMany(const std::vector<ShapePtr>& shapes) override;
    void Insert(ShapePtr shape) override;
    void InsertAll() override;
    void DeleteMany(const std::vector<ShapePtr>& shapes) override;
    void Delete(ShapePtr shape) override;
    void DeleteAll() override;
    void LoadFiltered(std::uint64_t offset, std::uint64_t count, ZR::Api::Data::Filter filter) override;
    void LoadRange(std::uint64_t offset, std::uint64_t count) override;
    void Load() override;
    void LoadIntersects(ShapePtr geometry, std::int32_t srid, std::uint64_t offset, std::uint64_t count,
                        ZR::Api::Data::Filter filter) override;
    void LoadCustom(const std::string& sql) override;
    std::uint64_t Count(ZR::Api::Data::Filter filter) override;
    std::uint64_t CountIntersects(const std::string& wkt, std::int32_t srid, ZR::Api::Data::Filter filter) override;
    std::uint64_t MaxId() override;
    // Sends the queued statements as one request (framed as one transaction); a failed
    // request or statement drops them and throws.
    void Execute() override;
    void ExecutePrepared(DbLayerStatementImpl& statement) override;
    std::int32_t GetTableCrs() override;
    // The table description, read once per layer object.
    Core::Ptr<ZR::Interfaces::IShapeLayerMetadata> GetMetadata() override;

    // Queues the gpkg_contents extent grown by the box (SQLite kinds only).
    void UpdateContentsExtent(const Box2& box);
    // A new empty layer from the table description, which becomes the bound layer.
    void CreateLayerFromMetadata();

    const std::vector<Statement>& GetPending() const noexcept { return m_pending; }
    DatabaseType GetDatabaseType() const noexcept { return m_databaseType; }

protected:
    ~RemoteDbLayerImpl() override;

private:
    bool IsSqlite() const noexcept;
    void Init();
    void Queue(std::string sql);
    std::string RtreeName() const;
    // Sends the statements (the query operation, or the exec operation for writes),
    // checks the status table and keeps the answer open.
    AnswerImage Send(const std::vector<Statement>& statements, bool write);
    // Sends one select named "Result" and adds its rows to the bound layer, keeping
    // those the filter accepts when one is given.
    void LoadSelect(const std::string& sql, const ZR::Api::Data::Filter* filter);
    std::uint64_t CountOf(const std::string& sql, const std::string& name);
    void AddToBoundLayer(ZR::Spatial::Shape::impl::ShapeLayerImpl& loaded);
    // The copy of the shape in the staging layer, in the table's CRS.
    ZR::Interfaces::IShapeObject* Stage(ZR::Interfaces::IShapeObject& shape);
    // The x and y box of the shape after the insert transformation.
    Box2 TransformedBox(ZR::Interfaces::IShapeObject& shape) const;
    std::int64_t IdOf(ZR::Interfaces::IShapeObject& shape, bool identifier) const;
    // Each shape through `write`, then the gpkg_contents extent grown once by all.
    void WriteMany(const std::vector<ShapePtr>& shapes, void (RemoteDbLayerImpl::*write)(ShapePtr));
    // The bound layer's shapes in layer order.
    std::vector<ShapePtr> LayerShapes();
    ZR::Data::Sql::GeometryExportOptions WriteOptions();
    // Why the table's geometry column cannot hold the shape written with its geometry (the kind
    // a GeoPackage's or PostGIS's catalogue declares: several parts for a single kind; a
    // GeoPackage column of measures); none where it can, or where the geometry is not written.
    std::optional<std::string> RefusalOf(ZR::Interfaces::IShapeObject& shape, bool geometry);
    // The shape goes into the table; otherwise it is refused by its row and the column.
    bool Holds(ZR::Interfaces::IShapeObject& shape, bool geometry);

    Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> m_staging;
    Service m_service;
    DatabaseType m_databaseType;
    std::string m_databaseName;
    std::vector<Statement> m_pending;
    Core::Ptr<ZR::Interfaces::IShapeLayerMetadata> m_metadata;
    // The table's SRID as the catalogue holds it (a GeoPackage's -1, 0 or own row too).
    std::int32_t m_tableSrid = 0;
    // The geometry column's kind as a GeoPackage's or PostGIS's catalogue declares it
    // ("MULTIPOLYGON", "GEOMETRY"); empty where it is unknown.
    std::string m_declaredKind;
    // A GeoPackage column whose every geometry carries measures (m = 1), which the layer does
    // not keep: a row written without them would break the file.
    bool m_measured = false;
    // A GeoPackage column whose every geometry has heights (z = 1): rows go with three coordinates.
    bool m_heights = false;
    bool m_updateExtentOnWrite = true;
    std::optional<Box2> m_extent;
    Core::Ptr<ZR::Interfaces::ICrsTransformation> m_writeTransform;
};

} // namespace ZR::Database::impl

namespace ZR::Database {

// A new layer holding the rows of one result table of an answer image. The answer holds
// date-times as text (with or without a zone: "2019-01-01 10:00:00+05:30", GeoPackage's
// "…T…Z"); the cells of dateTimeColumns are read as date-times, as a local file's are.
Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl>
FromResultTable(const ZR::Data::SQLite::SQLite& result, const impl::DbLayerBaseImpl::TableInfo& tableInfo,
                const std::string& resultName, DatabaseType databaseType, std::int32_t srid,
                const std::vector<std::string>& dateTimeColumns = {});

} // namespace ZR::Database

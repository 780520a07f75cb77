#pragma once

#include <ZR/Data/SQLite/SQLiteImpl.h>
#include <ZR/Database/DbLayerBaseImpl.h>

#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ZR::Interfaces {
struct IShapeLayer;
}

namespace ZR::Database::impl {

// The layer object over one feature table of a GeoPackage: reads and writes go through
// the GeoPackage back end at once, which keeps the table, its R-tree and its contents
// row consistent; only the index statements go through the batch. The table is the one
// the shape layer names.
class GpkgDbLayerImpl : public DbLayerBaseImpl {
public:
    GpkgDbLayerImpl(Core::Ptr<ZR::Interfaces::IShapeLayer> layer, const TableInfo& tableInfo,
                    Core::Ptr<ZR::Data::SQLite::impl::SQLiteImpl> database);
    // The layer is loaded from the table the table information names (LoadFirstFeature).
    GpkgDbLayerImpl(const TableInfo& tableInfo, Core::Ptr<ZR::Data::SQLite::impl::SQLiteImpl> database);

    void Drop() override;
    void Create() override;
    // Each shape's row (by its key) gets the shape's attributes and geometry; the
    // stored extent grows by the layer's extent.
    void UpdateMany(const std::vector<ShapePtr>& shapes) override;
    void Update(ShapePtr shape) override;
    // Every shape of the layer, modified or not.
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
    // The rows the filter selects.
    std::uint64_t Count(ZR::Api::Data::Filter filter) override;
    // The rows whose box meets the geometry's box and that pass the filter.
    std::uint64_t CountIntersects(const std::string& wkt, std::int32_t srid, ZR::Api::Data::Filter filter) override;
    std::uint64_t MaxId() override;
    std::uint64_t LockedMaxId() override;
    // Runs every statement of the batch, then empties it.
    void Execute() override;
    void ExecutePrepared(DbLayerStatementImpl& statement) override;
    std::int32_t GetTableCrs() override;
    Core::Ptr<ZR::Interfaces::IShapeLayerMetadata> GetMetadata() override;

    // Runs one statement to its end.
    void ExecuteSql(const std::string& sql);

protected:
    ~GpkgDbLayerImpl() override;

private:
    std::string TableName();
    void Load(std::uint64_t offset, std::uint64_t count,
              const std::vector<Geometry::BoundingBox<Geometry::Point2<double>>>* boxes, ZR::Api::Data::Filter filter);
    void Write(const std::vector<ShapePtr>& shapes);
    // The shapes that the table's geometry column can hold; the others are refused, named
    // by their row.
    // With geometry, the rows' geometries are written: a column that holds measures (m = 1),
    // which shapes do not keep, refuses them.
    std::vector<ShapePtr> WritableRows(const std::vector<ShapePtr>& shapes, bool geometry = true);
    // The shapes' rows and their index rows; null: every row.
    void Remove(const std::vector<ShapePtr>* shapes);
    void Rewrite(const std::vector<ShapePtr>& shapes);
    std::uint64_t CountRows(const std::vector<Geometry::BoundingBox<Geometry::Point2<double>>>& boxes,
                            ZR::Api::Data::Filter filter);
    void LoadFirstFeature();

    Core::Ptr<ZR::Data::SQLite::impl::SQLiteImpl> m_database;
};

// The 2-D box of a shape as a polygon layer sees it; no shape gives the empty box.
Geometry::BoundingBox<Geometry::Point2<double>> GetGeometryBox(ZR::Interfaces::IShapeObject* shape);

} // namespace ZR::Database::impl

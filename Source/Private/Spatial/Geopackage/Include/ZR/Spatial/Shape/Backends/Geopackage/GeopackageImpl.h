#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Variant.h>
#include <Geometry/BoundingBox.h>
#include <ZR/Api/Data/Filter.h>
#include <ZR/Data/SQLite/SQLite.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Spatial/Shape/Backends/LayerFileBackend.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeLayerMetadataImpl.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ZR::Spatial::Shape::Backends::Geopackage {

using Box2 = Geometry::BoundingBox<Geometry::Point2<double>>;
using SQLiteConnection = Core::Ptr<Data::SQLite::impl::SQLiteImpl>;

inline constexpr std::uint64_t CountAll = std::numeric_limits<std::uint64_t>::max();

// The most work one statement step may take on a file opened from a path: a floor
// and so many instructions per byte of the file, far beyond what finding a row or an
// aggregate over all of its tables needs.
inline constexpr std::uint64_t MinStepInstructions = 100'000'000;
inline constexpr std::uint64_t StepInstructionsPerFileByte = 1000;
std::uint64_t StepLimit(const std::string& path);

// One gpkg_contents row.
struct GeopackageTableInfo {
    std::string TableName;
    std::int32_t DataType = 0; // 1 features, 2 tiles, 3 attributes
    std::string Identifier;
    std::string Description;
    std::string LastChange;
    Box2 Extent = Box2::Empty();
    std::int32_t SrsId = 0;
    std::uint64_t RowCountEstimate = 0;
};

// One gpkg_geometry_columns row.
struct GeometryColumn {
    std::string TableName;
    std::string ColumnName;
    std::string GeometryTypeName;
    std::int32_t SrsId = 0;
    std::int32_t Z = 0;
    std::int32_t M = 0;
};

// An SQL identifier in double quotes, embedded quotes doubled (the SQLite dialect's).
std::string QuoteName(const std::string& name);
// "rtree_<table>_<column>" with double quotes removed from both names.
std::string RtreeName(const std::string& table, const std::string& column);
// Runs one statement to its end.
void Execute(const SQLiteConnection& db, const std::string& sql);
// The geometry column registered for exactly this table name.
std::optional<std::string> GetGeometryColumnName(const SQLiteConnection& db, const std::string& table);
// 1 POINT ... 6 MULTIPOLYGON by name (any letter case); 0 for others.
std::int32_t GeometryTypeFromName(const std::string& name);
// True when the blob has no XY envelope in its header or the envelope meets a box.
bool EnvelopeIntersectsBoxes(const std::uint8_t* blob, std::size_t size, const std::vector<Box2>& boxes);
// Data type of a declared SQL column type; false when the type is not a standard one.
bool DataTypeFromDeclaredType(const std::string& declared, std::int32_t& dataType);

// One row of a visit, decoded: geometry type 0-6, parts and the 2-D box of their
// points (empty without points).
struct VisitedRow {
    std::int32_t Type = 0;
    std::int32_t WkbBase = 0; // the blob's own WKB base type (1 to 17); 0 without a geometry
    std::vector<ShapePart> Parts;
    Box2 Box = Box2::Empty();
};

// Decoded rows in statement order and their attribute values, row after row, as many
// per row as the visit announced attribute names.
struct VisitedRows {
    std::vector<VisitedRow> Rows;
    std::vector<::Data::Variant> Values;
};

// Where a visit hands its rows.
struct RowSink {
    // Once, before any row: the attribute column names, in the order of each row's values.
    std::function<void(const std::vector<std::string>&)> Begin;
    // A batch of rows at a time, on the visiting thread; rows and values may be moved from.
    std::function<void(VisitedRows&)> Rows;
};

namespace impl {

// A lower bound on an integer key column: rows read from it on, in key order.
struct KeyFloor {
    std::string Column;
    std::int64_t Key = 0;
};

// Reads the catalogue of a GeoPackage and the rows of its feature tables.
class GeopackageReaderImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    // (geometry type 0-6, parts, attribute values by column name)
    // The parts may be moved from.
    using RowCallback =
        std::function<void(std::int32_t, std::vector<ShapePart>&, const std::map<std::string, ::Data::Variant>&)>;

    explicit GeopackageReaderImpl(const std::string& path);
    explicit GeopackageReaderImpl(SQLiteConnection db);

    std::vector<GeopackageTableInfo> GetTables() const { return m_tables; }
    const GeopackageTableInfo& GetTable(const std::string& name) const;
    std::vector<Data::SQLite::SQLiteColumnInfo> GetTableColumns(const std::string& table) const;
    std::string GetPrimaryKeyColumn(const std::string& table) const;
    std::uint64_t GetTableRowCountFast(const std::string& table) const;
    // The number of rows (COUNT(*)); the fast form is the largest key, too high after deletions.
    std::uint64_t GetTableRowCount(const std::string& table) const;
    // The rows registered for exactly this table name (bound, no pattern).
    std::vector<GeometryColumn> GetGeometryColumns(const std::string& table) const;
    Core::Ptr<ZR::Interfaces::ICrs> GetSpatialReference(const GeopackageTableInfo& entry) const;
    void VisitGeometryTableRows(const std::string& table, std::uint64_t offset, std::uint64_t count,
                                const std::vector<Box2>& boxes, const ZR::Api::Data::Filter& filter,
                                const RowCallback& callback) const;
    // The same visit handing decoded rows over in batches.
    void VisitGeometryTableRows(const std::string& table, std::uint64_t offset, std::uint64_t count,
                                const std::vector<Box2>& boxes, const ZR::Api::Data::Filter& filter,
                                const RowSink& sink) const;
    const SQLiteConnection& GetConnection() const noexcept { return m_db; }
    // Rows visited start at the key (offset counts from there), in key order; none: all rows.
    void SetKeyFloor(std::optional<KeyFloor> floor) { m_keyFloor = std::move(floor); }

private:
    ~GeopackageReaderImpl() override = default;
    void RetrieveTables();
    // The visit with its query box settled: the given boxes, else the filter's extent.
    void VisitGeometryTableRows(const std::string& table, std::uint64_t offset, std::uint64_t count,
                                const std::vector<Box2>& boxes, const ZR::Api::Data::Filter& filter,
                                const RowSink& sink, const Box2& queryBox) const;

    SQLiteConnection m_db;
    std::vector<GeopackageTableInfo> m_tables;
    std::optional<KeyFloor> m_keyFloor;
};

// Writes shape layers into a GeoPackage.
class GeopackageWriterImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    // Opens the file, creating and initialising it when it does not exist.
    explicit GeopackageWriterImpl(const std::string& path);
    // Over an open connection; initialises nothing.
    explicit GeopackageWriterImpl(SQLiteConnection db);

    void InitializeGeopackage();
    // Writes the layer as a new feature table (replacing one of the same name) in one
    // transaction; false, logged and rolled back on failure.
    bool AddLayer(Shape::impl::ShapeLayerImpl& layer);
    // Adds the layer's shapes to the table of its name (or creates it) in one
    // transaction; false, logged and rolled back on failure. A row of an existing table
    // writes the cells it sets (a value, or Null on purpose) and leaves the others to the
    // columns' defaults.
    bool AppendLayer(Shape::impl::ShapeLayerImpl& layer);
    void InsertSrid(std::int32_t code);
    // Writes the attributes and geometry of every shape to the row of its key; with
    // indexed, the R-tree rows follow (the caller sets the index triggers aside). Without
    // geometry the rows keep theirs as the file holds it.
    void UpdateData(Shape::impl::ShapeLayerImpl& layer, const std::string& table, const std::string& idColumn,
                    const std::string& column, bool indexed, bool geometry = true);
    Box2 ReadContentsEntry(const std::string& table);
    void UpdateContentsExtent(const std::string& table, const Box2& box);

    void CreateSpatialIndex(const std::string& table, const std::string& column);
    void DropSpatialIndex(const std::string& table, const std::string& column);
    void FillSpatialIndex(const std::string& table, const std::string& idColumn, const std::string& column);
    // The R-tree triggers of the GeoPackage standard that keep the index in step.
    void CreateSpatialIndexTriggers(const std::string& table, const std::string& idColumn, const std::string& column);
    void CreateAttributeIndex(const std::string& table, const std::vector<std::string>& columns);

    const SQLiteConnection& GetConnection() const noexcept { return m_db; }
    // Why the last AddLayer or AppendLayer failed, as logged; empty after one that succeeded.
    const std::string& Failure() const noexcept { return m_failure; }

private:
    struct RtreeRow {
        std::int64_t Id;
        double MinX, MaxX, MinY, MaxY;
    };
    ~GeopackageWriterImpl() override = default;
    void CreateFeatureTable(Shape::impl::ShapeLayerImpl& layer, std::int32_t srsId);
    // Inserts the rows; R-tree rows go into rtreeRows when given, else straight into
    // the index unless triggers keep it. With setCellsOnly a row lists only the cells it
    // sets, the others left to the columns' defaults.
    void InsertData(Shape::impl::ShapeLayerImpl& layer, const std::string& table, const std::string& column,
                    std::vector<RtreeRow>* rtreeRows, bool setCellsOnly);
    void InsertRtreeRows(const std::string& table, const std::string& column, const std::vector<RtreeRow>& rows);
    bool HasRtreeTrigger(const std::string& table, const std::string& column);

    SQLiteConnection m_db;
    std::string m_failure;
};

// The GeoPackage file back end.
class GeopackageIOImpl final : public Backends::impl::LayerFileBackend {
public:
    bool Load(const std::string& path, Shape::impl::ShapeLayerImpl& layer) override;
    bool Save(const std::string& path, Shape::impl::ShapeLayerImpl& layer) override;
    bool Append(const std::string& path, Shape::impl::ShapeLayerImpl& layer) override;
    bool IsFileValid(const std::string& path) override;

    // Loads one table: the layer's name, else the first feature table. False, logged,
    // when the layer names a table that is not a feature table of the file.
    bool Load(const std::string& path, Shape::impl::ShapeLayerImpl& layer, std::uint64_t offset, std::uint64_t count,
              const std::vector<Box2>& boxes, const ZR::Api::Data::Filter& filter);
    bool Load(const SQLiteConnection& db, Shape::impl::ShapeLayerImpl& layer, std::uint64_t offset, std::uint64_t count,
              const std::vector<Box2>& boxes, const ZR::Api::Data::Filter& filter);
    // A table's header without its rows: the named table, else the first catalogue
    // entry of any data type; an empty catalogue throws "invalid vector subscript".
    Core::Ptr<Shape::impl::ShapeLayerMetadataImpl> GetMetadata(const std::string& path, const std::string& table);
    // Later loads read from an integer key on (see GeopackageReaderImpl::SetKeyFloor).
    void SetKeyFloor(std::optional<KeyFloor> floor) { m_keyFloor = std::move(floor); }
    // Why the last load failed, as logged; empty after a successful one.
    const std::string& LoadFailure() const { return m_loadFailure; }
    // Why the last save or append failed, as logged; empty after a successful one.
    const std::string& SaveFailure() const { return m_saveFailure; }

private:
    // Logs the failure at ERROR and keeps its text.
    bool Fail(int line, std::string text);
    // Logs a failed save at ERROR and keeps its text.
    bool FailSave(const char* function, int line, const std::string& text);

    std::optional<KeyFloor> m_keyFloor;
    std::string m_loadFailure;
    std::string m_saveFailure;
};

// The text of a failed table load: the path and table, then the backend's reason when
// it gave one.
std::string LoadFailureText(const std::string& path, const std::string& table, const std::string& reason);

// Reports the attribute columns of a feature table (geometry columns left out) with
// their data types, and its primary-key columns.
void SetHeaders(GeopackageReaderImpl& reader, const std::string& table,
                const std::function<void(const std::string&, std::int32_t)>& attribute,
                const std::function<void(const std::string&)>& key);

} // namespace impl

} // namespace ZR::Spatial::Shape::Backends::Geopackage

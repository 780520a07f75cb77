/*
 * Keeps one spatial table and a bound shape layer in exchange through a database service. An
 * insert or update stages a copy of the shape, moves it into the table's coordinate system and
 * queues the dialect's SQL; the SQLite kinds also get statements for the R-tree and the catalogue
 * extent. Execute sends the queue as one transaction. Loads go out at once, and their answer
 * becomes a temporary layer whose shapes join the bound one. Reading and writing both rely on
 * GetMetadata, whose first call also fills the SRID, geometry kind, height and measure fields.
 */
#include <ZR/Database/Remote/Spatial/Internal/RemoteDbLayerImpl.h>
#include <ZR/Database/Spatial/Internal/DatabaseLayerMetadataImpl.h>
#include <ZR/Database/Spatial/Internal/TableLayerSupport.h>

#include <ZR/Database/Internal/DialectSupport.h>

#include <ZR/Data/FilterImpl.h>
#include <ZR/Data/Sql/SqlStatements.h>
#include <ZR/Data/Sql/WhereSql.h>
#include <ZR/Database/ConnectionBaseImpl.h>
#include <ZR/Database/Remote/Internal/RemoteDbTableImpl.h>
#include <ZR/Database/Remote/Internal/RemoteQuery.h>
#include <ZR/Database/Sqlite/Internal/SqliteQuery.h>
#include <ZR/Interfaces/IAttributeHeader.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/ICrsTransformation.h>
#include <ZR/Interfaces/IShapeHeader.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeLayerMetadata.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Projection/Exports.h>
#include <ZR/Spatial/Shape/AttributeDates.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>
#include <ZR/Spatial/Shape/TableLoaders.h>
#include <ZR/Spatial/Shape/Wkt.h>
#include <ZR/Spatial/Shape/WktParser.h>

#include <Core/TypeName.h>
#include <Data/Interfaces/IColumn.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/ITable.h>
#include <Data/Row.h>
#include <Data/Table.h>
#include <Data/Variant.h>
#include <Platform/AppResult.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <stdexcept>
#include <utility>

namespace ZR::Database::impl {

namespace {

using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;
using Box2 = RemoteDbLayerImpl::Box2;
using Point3 = Geometry::Point3<double>;

constexpr double Largest = std::numeric_limits<double>::max();

// The empty box, with its minimum above its maximum. It is the neutral start for Widen: adding the
// point (3, 4) gives a box from (3, 4) to (3, 4). Code below tests min > max to learn that nothing
// was added.
Box2 Inverted() { return Box2{{Largest, Largest}, {-Largest, -Largest}}; }

void Widen(Box2& box, double x, double y) {
    box.min.x = std::min(box.min.x, x);
    box.min.y = std::min(box.min.y, y);
    box.max.x = std::max(box.max.x, x);
    box.max.y = std::max(box.max.y, y);
}

void Widen(Box2& box, const Box2& other) {
    // An empty box must be skipped. Its corners hold the largest double, so widening by them would
    // stretch the box over the whole number range instead of leaving it alone.
    if (other.min.x > other.max.x || other.min.y > other.max.y)
        return;
    Widen(box, other.min.x, other.min.y);
    Widen(box, other.max.x, other.max.y);
}

// The shortest decimal text that reads back to the same double (10.0 is "10").
std::string Number(double value) {
    // Fixed notation writes out all digits without an exponent. The largest double needs 309
    // digits and a sign, which fits, so the fallback is not reached by ordinary coordinates.
    char text[400];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return error == std::errc() ? std::string(text, end) : std::to_string(value);
}

// For identifiers: a quote inside the name is doubled, so a"b becomes "a""b" and stays one name in
// the statement.
std::string DoubleQuoted(const std::string& name) {
    std::string text = "\"";
    for (char c : name)
        text += c == '"' ? std::string("\"\"") : std::string(1, c);
    return text + "\"";
}

// For text values: it's becomes 'it''s', so the apostrophe does not end the literal.
std::string SingleQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

std::vector<Core::Ptr<ZR::Interfaces::IAttributeHeader>> HeadersOf(ZR::Interfaces::IShapeLayerMetadata& metadata) {
    Core::Ptr<::Data::Interfaces::IObjectList> list;
    metadata.GetAttributeHeaders(list.GetAddressOf());
    return DialectSupport::ListOf<ZR::Interfaces::IAttributeHeader>(std::move(list));
}

// The first value of the first row of a result table of the answer.
::Data::Variant FirstValue(const ZR::Data::SQLite::SQLite& answer, const std::string& name) {
    // The name goes into the SQL without quotes, so result names have to be plain identifiers such
    // as ResultCount.
    const ::Data::Table table = Helpers::ExecuteQuery("SELECT * FROM " + name, answer, true);
    if (table.GetRowCount() == 0)
        throw std::runtime_error("Result " + name + " has no rows");
    // Taken by position because the column of a computed value such as a count is named by the
    // database, not by this code.
    return table.GetRow(0).GetValueAt(0);
}

// The date-time attributes of the bound layer.
std::vector<std::string> DateTimeColumnsOf(ZR::Interfaces::IShapeLayer& layer) {
    // The answer carries date-times as text, so the bound layer is what tells which text columns
    // have to be converted. A column the layer does not know as a date-time stays text.
    std::vector<std::string> names;
    for (const Core::Ptr<ZR::Interfaces::IAttributeHeader>& header : DialectSupport::LayerHeaders(layer))
        if (header->GetDataType() == static_cast<std::int32_t>(::Data::Structures::ValueType::DateTime) &&
            header->GetName() != nullptr)
            names.emplace_back(header->GetName());
    return names;
}

// Negative numbers become 0 instead of wrapping round to a huge count.
std::uint64_t Unsigned(const ::Data::Variant& value) {
    if (value.GetKind() != ::Data::Structures::ValueKind::Value)
        throw std::runtime_error("Must be value type!");
    const std::int64_t number = value.ToInt64();
    return number < 0 ? 0 : static_cast<std::uint64_t>(number);
}

} // namespace

// --- Construction ----------------------------------------------------------------------

RemoteDbLayerImpl::RemoteDbLayerImpl(DatabaseType databaseType, Core::Ptr<ZR::Interfaces::IShapeLayer> layer,
                                     Service service, std::string databaseName)
    : DbLayerBaseImpl(std::move(layer), std::string(), "geometry"), m_service(std::move(service)),
      m_databaseType(databaseType), m_databaseName(std::move(databaseName)) {
    Init();
}

RemoteDbLayerImpl::RemoteDbLayerImpl(DatabaseType databaseType, Core::Ptr<ZR::Interfaces::IShapeLayer> layer,
                                     const TableInfo& tableInfo, Service service, std::string databaseName)
    : DbLayerBaseImpl(std::move(layer), tableInfo), m_service(std::move(service)), m_databaseType(databaseType),
      m_databaseName(std::move(databaseName)) {
    Init();
}

RemoteDbLayerImpl::RemoteDbLayerImpl(DatabaseType databaseType, Core::Ptr<ZR::Interfaces::IShapeLayer> layer,
                                     const std::string& schema, const std::string& geometryColumn, Service service,
                                     std::string databaseName)
    : DbLayerBaseImpl(std::move(layer), schema, geometryColumn), m_service(std::move(service)),
      m_databaseType(databaseType), m_databaseName(std::move(databaseName)) {
    Init();
}

RemoteDbLayerImpl::RemoteDbLayerImpl(DatabaseType databaseType, const TableInfo& tableInfo, Service service,
                                     std::string databaseName)
    : DbLayerBaseImpl(tableInfo), m_service(std::move(service)), m_databaseType(databaseType),
      m_databaseName(std::move(databaseName)) {
    // Init has to come first: reading the description needs the dialect. The next call sends a
    // request, so this constructor, unlike the three that are given a layer, waits for the server
    // and can throw.
    Init();
    CreateLayerFromMetadata();
}

RemoteDbLayerImpl::~RemoteDbLayerImpl() {
    m_metadata = nullptr;
    m_pending.clear();
    m_staging = nullptr;
}

void RemoteDbLayerImpl::Init() {
    // The staging layer starts with geometry type 0 and no attributes. Stage takes that state as
    // the sign that it still has to copy the structure of the first shape.
    m_staging = ZR::Spatial::Shape::impl::CreateShapeLayer(0);
    SetDialect(
        std::unique_ptr<ZR::Data::Sql::SqlStatements>(CreateSqlStatements(static_cast<std::int32_t>(m_databaseType))));
}

bool RemoteDbLayerImpl::IsSqlite() const noexcept {
    return m_databaseType == DatabaseType::SQLite || m_databaseType == DatabaseType::Geopackage;
}

// The empty result name marks a statement whose rows are not read back.
void RemoteDbLayerImpl::Queue(std::string sql) { m_pending.push_back(Statement{std::move(sql), std::string()}); }

// The GeoPackage R-tree of the table's own geometry column.
std::string RemoteDbLayerImpl::RtreeName() const {
    // Follows the GeoPackage naming rule rtree_<table>_<column>. Table roads with column geom
    // gives "rtree_roads_geom"; without a column name the ending is geometry. The quotes are part
    // of the returned text, so callers must not quote it again.
    const std::string& column = Table().GeometryColumn;
    return DoubleQuoted("rtree_" + Table().TableName + "_" + (column.empty() ? std::string("geometry") : column));
}

// --- Sending ---------------------------------------------------------------------------

AnswerImage RemoteDbLayerImpl::Send(const std::vector<Statement>& statements, bool write) {
    // The list sent is also the list checked, which keeps the positions in the status table valid.
    // The returned image owns the memory behind its handle, so callers hold it until they have
    // read their result tables.
    const Platform::Threading::AsyncTask task = write ? m_service.ExecuteWriteQueriesAsync(m_databaseName, statements)
                                                      : m_service.ExecuteReadQueriesAsync(m_databaseName, statements);
    AnswerImage image = AnswerImage::FromTask(task);
    Helpers::HandleErrors(Table().TableName, image.GetHandle(), statements);
    return image;
}

// --- Writing ---------------------------------------------------------------------------

void RemoteDbLayerImpl::SetInsertGeometryTransform(Core::Ptr<ZR::Interfaces::ICrs> tableCrs) {
    DbLayerBaseImpl::SetInsertGeometryTransform(tableCrs);
    // The staged copies end up in the table's system, so the staging layer has to name that system
    // as its own.
    m_staging->SetSourceCrs(tableCrs.GetRaw());
}

void RemoteDbLayerImpl::SetInsertShapesCrs(Core::Ptr<ZR::Interfaces::ICrs> shapesCrs) {
    DbLayerBaseImpl::SetInsertShapesCrs(std::move(shapesCrs));
    // The staged shapes, transformed, are in the table's system.
    if (ZR::Interfaces::ICrs* table = Layer()->GetSourceCrs(); table != nullptr)
        m_staging->SetSourceCrs(table);
}

void RemoteDbLayerImpl::Drop() {
    if (IsSqlite()) {
        // The whole table leaves the GeoPackage catalogue, so the file stays valid.
        const std::string name = SingleQuoted(Table().TableName);
        // The index goes before its table. Among the catalogue tables gpkg_contents comes last,
        // because in a GeoPackage the rows of gpkg_geometry_columns refer to it.
        Queue("DROP TABLE IF EXISTS " + RtreeName());
        for (const char* catalogue : {"gpkg_extensions", "gpkg_geometry_columns", "gpkg_contents"})
            Queue(std::string("DELETE FROM ") + catalogue + " WHERE table_name = " + name);
    }
    Queue(Dialect().DropTableSql(Table()));
}

void RemoteDbLayerImpl::Create() {
    // Creating a table is not offered for the SQLite kinds. The call ends here, before anything is
    // queued.
    if (IsSqlite())
        Platform::Logger::Fatal("ZR::Database::impl::RemoteDbLayerImpl::Create", __FILE__, __LINE__, "Not implemented",
                                Platform::Logger::StackTrace::Omitted);
    Queue(Dialect().CreateTableSql(Layer(), Table(), GetInsertGeometryTransform().first));
}

void RemoteDbLayerImpl::CreateSpatialIndex(const std::string& column) {
    Queue(Dialect().CreateSpatialIndexSql(Table(), column));
}

void RemoteDbLayerImpl::CreateIndex(const std::string& column) { Queue(Dialect().CreateIndexSql(Table(), column)); }

// Works on a copy so that the caller's shape keeps its own coordinates and system. The returned
// pointer belongs to the staging layer; callers use it to build the SQL text and do not free it.
ZR::Interfaces::IShapeObject* RemoteDbLayerImpl::Stage(ZR::Interfaces::IShapeObject& shape) {
    // Only an untouched staging layer takes over attributes, identifier and geometry type. The
    // first staged shape thus sets the structure, and later shapes are added to it.
    if (m_staging->GetHeaderObjectCount() == 0 && m_staging->GetGeometryType() == 0) {
        ZR::Interfaces::IShapeHeader* header = shape.GetShapeHeader();
        if (header == nullptr)
            Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeHeader>());
        Core::Ptr<::Data::Interfaces::IObjectList> list;
        header->GetAttributeHeaders(list.GetAddressOf());
        for (std::size_t i = 0; list && i < list->GetCount(); ++i) {
            auto* attribute = Core::PtrCast<ZR::Interfaces::IAttributeHeader>(list->GetAt(i));
            m_staging->AddAttributeHeader(attribute->GetName(), attribute->GetDataType(), nullptr);
        }
        const char* id = header->GetIdentifierName();
        if (id != nullptr && *id != '\0')
            m_staging->SetIdentifierName(id);
        m_staging->ChangeShapeType(header->GetGeometryType());
    }
    // GeoPackage geometries carry the table's srs_id: without a system of their own the
    // staged shapes take the table's.
    if (IsSqlite() && m_staging->GetSourceCrs() == nullptr && m_staging->GetTargetCrs() == nullptr) {
        Core::Ptr<ZR::Interfaces::IShapeLayerMetadata> metadata = GetMetadata();
        // Only a system with a positive id is taken. Without one the staging layer stays without a
        // system, and WriteOptions supplies the table's SRID separately.
        if (ZR::Interfaces::ICrs* crs = metadata->GetCrs(); crs != nullptr && crs->GetSrsId() > 0)
            m_staging->SetSourceCrs(crs);
    }
    ShapeObjectImpl* copy = m_staging->AddShapeObject(&shape);
    if (copy == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<ShapeObjectImpl>());
    const Transformation transformation = GetInsertGeometryTransform();
    // The second member of the pair switches the transformation off here. The same condition
    // stands in TransformedBox; the two have to agree, or the index would hold boxes in another
    // system than the stored geometry.
    if (!transformation.first.IsEmpty() && !transformation.second) {
        const ZR::Spatial::Shape::CrsTransformationChoice choice(transformation.first, false);
        for (ZR::Spatial::Shape::ShapePart& part : copy->Parts)
            choice.Transform(part.Points.data(), part.Points.data() + part.Points.size());
        // The points were changed in place, so the box copied from the original no longer fits
        // them.
        copy->UpdateBoundingBox();
    }
    return copy;
}

// Returns the box for the R-tree and the catalogue extent. It takes the original shape, not the
// staged copy, and transforms it itself; passing the copy would transform the coordinates twice.
Box2 RemoteDbLayerImpl::TransformedBox(ZR::Interfaces::IShapeObject& shape) const {
    Box2 box = Inverted();
    Core::Ptr<ZR::Interfaces::IBoundingBox3d> own;
    auto* impl = ZR::Spatial::Shape::AsMemoryShape(&shape);
    // Without a usable box the result is the empty one, which callers read as "no geometry".
    if (impl == nullptr || !impl->HasValidBox())
        return box;
    // Only the four corners of the box are transformed, and the result is the box round them.
    // After a rotation it is therefore the corners' new extremes that count, not the old minimum
    // and maximum.
    std::vector<Point3> corners{{impl->Box.min.x, impl->Box.min.y, 0},
                                {impl->Box.max.x, impl->Box.min.y, 0},
                                {impl->Box.max.x, impl->Box.max.y, 0},
                                {impl->Box.min.x, impl->Box.max.y, 0}};
    const Transformation transformation = const_cast<RemoteDbLayerImpl*>(this)->GetInsertGeometryTransform();
    if (!transformation.first.IsEmpty() && !transformation.second) {
        const ZR::Spatial::Shape::CrsTransformationChoice choice(transformation.first, false);
        choice.Transform(corners.data(), corners.data() + corners.size());
    }
    for (const Point3& corner : corners)
        Widen(box, corner.x, corner.y);
    return box;
}

// Reads the key from one of two places. With `identifier` set it is the shape's identifier value,
// used to find an existing row for update and delete; otherwise it is the attribute named like the
// id column, used for the index row of an insert.
std::int64_t RemoteDbLayerImpl::IdOf(ZR::Interfaces::IShapeObject& shape, bool identifier) const {
    ::Data::Variant value;
    if (identifier) {
        auto* impl = ZR::Spatial::Shape::AsMemoryShape(&shape);
        if (impl == nullptr)
            Core::detail::ThrowNotAccessible(Core::TypeName<ShapeObjectImpl>());
        value = impl->GetIdentifierValue();
    } else {
        shape.GetAttributeVariantByNameOrAlias(Table().IdColumn.c_str(), &value, nullptr);
    }
    return value.ToInt64();
}

ZR::Data::Sql::GeometryExportOptions RemoteDbLayerImpl::WriteOptions() {
    ZR::Data::Sql::GeometryExportOptions options;
    // A GeoPackage blob carries the table's srs_id, which a system without an EPSG code
    // (srs_id -1, 0 or a row of the file's own) does not give.
    if (IsSqlite()) {
        // Called for what it leaves in the fields, not for its result: m_tableSrid, m_declaredKind
        // and m_heights have their values only after the description was read.
        GetMetadata();
        options.SrsId = m_tableSrid;
        // A one-part shape goes into a multi column in the multi form of its kind.
        std::string keyword = m_declaredKind;
        for (char& c : keyword)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        // A kind may be declared with a trailing M for measures: "multipolygonm" is first raised
        // to "MULTIPOLYGONM" and then cut to "MULTIPOLYGON", the form the keyword lookup is given.
        if (keyword.size() > 1 && keyword.back() == 'M')
            keyword.pop_back();
        const std::int32_t kind = keyword.empty() ? 0 : ZR::Spatial::Shape::WktGeometryTypeFromKeyword(keyword);
        // Codes 4 to 6 are the multi kinds: multipoint, multilinestring and multipolygon. A
        // general or unknown kind does not set the flag, so a one-part shape keeps its single form
        // there.
        if (kind >= 4 && kind <= 6)
            options.Flag |= ZR::Data::Sql::GeometryMulti;
        // A column of heights takes every row with them.
        if (m_heights)
            options.Flag |= ZR::Data::Sql::GeometryHeights;
    }
    // A GeoPackage's or PostgreSQL's column of every kind takes each row in its own kind, a
    // stored multi kind kept.
    if (IsSqlite() || m_databaseType == DatabaseType::Postgres) {
        GetMetadata();
        if (!m_declaredKind.empty() && HoldsEveryKind(m_declaredKind))
            options.Flag |= ZR::Data::Sql::GeometryOwnKind;
    }
    // The geometry is in the table's system already; SQL Server still takes its SRID
    // from a transformation, so it gets one that changes nothing.
    if (m_databaseType == DatabaseType::MSSQL) {
        // Built at the first write and reused for later ones. The member also keeps the
        // transformation alive beside the options that refer to it. The staging layer's system is
        // preferred; the table's EPSG code is used only when there is none.
        if (m_writeTransform.IsEmpty()) {
            Core::Ptr<ZR::Interfaces::ICrs> crs(m_staging->GetSourceCrs());
            if (crs.IsEmpty())
                crs = ZR::Spatial::Projection::CrsFromEpsg(GetTableCrs());
            Core::CallChecked([&](Core::IErrorCode** error) {
                return ZRSpatialProjection_CreateCrsNoOpTransformation(crs.GetRaw(), crs.GetRaw(),
                                                                       m_writeTransform.GetAddressOf(), error);
            });
        }
        options.Object = Core::Ptr<Core::IObject>(m_writeTransform.GetRaw());
    }
    return options;
}

std::optional<std::string> RemoteDbLayerImpl::RefusalOf(ZR::Interfaces::IShapeObject& shape, bool geometry) {
    // Only these databases have a catalogue kind that is read by GetMetadata. For others, and for
    // writes that leave the geometry alone, no row is refused here.
    if (!geometry || (!IsSqlite() && m_databaseType != DatabaseType::Postgres))
        return std::nullopt;
    GetMetadata();
    // Tested before the kind, because a column that demands measures can take no geometry from
    // this layer, whatever its kind.
    if (m_measured)
        return RowName(shape) +
               " cannot be written: the geometry column holds measures (M), which the layer does not keep";
    std::optional<std::string> refusal;
    // The check works on lists, so the one shape goes in as a list of one. Its verdict comes back
    // through the callback: if that is never called, the optional stays empty and the shape is
    // accepted.
    RowsTheColumnHolds(m_declaredKind, {ShapePtr(&shape)},
                       [&](const ZR::Interfaces::IShapeObject*, std::string reason) { refusal = std::move(reason); });
    return refusal;
}

// A refusal is recorded through RefuseRow and does not throw here, so the remaining shapes of a
// batch can still be written.
bool RemoteDbLayerImpl::Holds(ZR::Interfaces::IShapeObject& shape, bool geometry) {
    std::optional<std::string> refusal = RefusalOf(shape, geometry);
    if (refusal)
        RefuseRow(&shape,
                  std::move(*refusal) + " (table " + Table().TableName + ", column " + Table().GeometryColumn + ")");
    return !refusal;
}

void RemoteDbLayerImpl::Insert(ShapePtr shape) {
    if (shape.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeObject>());
    // Asked before staging, so a refused shape leaves neither a staged copy nor a queued
    // statement.
    if (!Holds(*shape, true))
        return;
    ZR::Interfaces::IShapeObject* copy = Stage(*shape);
    Queue(Dialect().InsertShapeSql(ShapePtr(copy), Table(), WriteOptions()));
    if (!IsSqlite())
        return;
    const Box2 box = TransformedBox(*shape);
    // A row without geometry has no R-tree row.
    if (box.min.x > box.max.x || box.min.y > box.max.y)
        return;
    // INSERT OR REPLACE: the GeoPackage's R-tree triggers may have added the row already.
    // A shape without a key of its own gets the one the insert gave its row.
    ::Data::Variant key;
    shape->GetAttributeVariantByNameOrAlias(Table().IdColumn.c_str(), &key, nullptr);
    // last_insert_rowid() refers to the latest insert on the connection, so the index statement
    // has to follow the row's insert directly. Queueing another insert between the two would tie
    // the box to the wrong row.
    const std::string id = ::Data::Structures::IsNullOrEmpty(key) ? std::string("last_insert_rowid()")
                                                                  : std::to_string(IdOf(*shape, false));
    // The values follow the column order of a GeoPackage R-tree: id, minx, maxx, miny, maxy. A box
    // from (1, 2) to (3, 4) for key 7 is therefore written as 7, 1, 3, 2, 4.
    Queue("INSERT OR REPLACE INTO " + RtreeName() + " VALUES(" + id + ", " + Number(box.min.x) + ", " +
          Number(box.max.x) + ", " + Number(box.min.y) + ", " + Number(box.max.y) + ")");
    // Off while WriteMany runs, which grows the extent once for the whole batch.
    if (m_updateExtentOnWrite)
        UpdateContentsExtent(box);
}

void RemoteDbLayerImpl::Update(ShapePtr shape) {
    if (shape.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeObject>());
    // With the geometry left out of the update, the column's kind does not matter and the shape is
    // always accepted.
    if (!Holds(*shape, UpdatesGeometry()))
        return;
    ZR::Interfaces::IShapeObject* copy = Stage(*shape);
    ZR::Data::Sql::GeometryExportOptions options = WriteOptions();
    // An update of the attributes alone leaves the geometry, its index row and the extent as
    // the table holds them.
    if (!UpdatesGeometry())
        options.Flag |= ZR::Data::Sql::GeometryKept;
    Queue(Dialect().UpdateShapeSql(ShapePtr(copy), Table(), options));
    if (!IsSqlite() || !UpdatesGeometry())
        return;
    const Box2 box = TransformedBox(*shape);
    // A row left without geometry leaves the R-tree.
    if (box.min.x > box.max.x || box.min.y > box.max.y) {
        // The box is empty, so there is nothing to index. The return also skips the extent, which
        // stays as it was.
        Queue("DELETE FROM " + RtreeName() + " WHERE id = " + std::to_string(IdOf(*shape, true)));
        return;
    }
    // Here the columns are named, so their order is free, unlike in the insert. The row is found
    // by the shape's identifier value.
    Queue("UPDATE " + RtreeName() + " SET minx = " + Number(box.min.x) + ", miny = " + Number(box.min.y) + ", maxx = " +
          Number(box.max.x) + ", maxy = " + Number(box.max.y) + " WHERE id = " + std::to_string(IdOf(*shape, true)));
    if (m_updateExtentOnWrite)
        UpdateContentsExtent(box);
}

// Writes each shape through the given method and gathers the boxes meanwhile. A thousand inserts
// thus lead to one gpkg_contents statement instead of a thousand.
void RemoteDbLayerImpl::WriteMany(const std::vector<ShapePtr>& shapes, void (RemoteDbLayerImpl::*write)(ShapePtr)) {
    // The destructor turns the flag on again on every way out, also when a shape throws. Without
    // it later single writes would no longer grow the extent.
    struct Restore {
        bool& Flag;
        ~Restore() { Flag = true; }
    } restore{m_updateExtentOnWrite};
    m_updateExtentOnWrite = false;
    Box2 all = Inverted();
    for (const ShapePtr& shape : shapes) {
        (this->*write)(shape);
        // A refused row leaves the extent as it was, as does one whose geometry is not written.
        const bool geometry = write == &RemoteDbLayerImpl::Insert || UpdatesGeometry();
        if (!shape.IsEmpty() && geometry && !RefusalOf(*shape, geometry))
            Widen(all, TransformedBox(*shape));
    }
    // If no shape added a box, `all` is still empty and the stored extent is not widened. For
    // servers the call returns without queueing anything.
    UpdateContentsExtent(all);
}

// InsertAll and UpdateModified both use this list, so each of them passes on every shape the bound
// layer holds.
std::vector<RemoteDbLayerImpl::ShapePtr> RemoteDbLayerImpl::LayerShapes() {
    ZR::Interfaces::IShapeLayer& layer = *Layer();
    std::vector<ShapePtr> shapes;
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i)
        shapes.emplace_back(layer.GetShapeObjectAt(i));
    return shapes;
}

void RemoteDbLayerImpl::InsertMany(const std::vector<ShapePtr>& shapes) {
    WriteMany(shapes, &RemoteDbLayerImpl::Insert);
}

void RemoteDbLayerImpl::UpdateMany(const std::vector<ShapePtr>& shapes) {
    WriteMany(shapes, &RemoteDbLayerImpl::Update);
}

void RemoteDbLayerImpl::InsertAll() { InsertMany(LayerShapes()); }

void RemoteDbLayerImpl::UpdateModified() { UpdateMany(LayerShapes()); }

void RemoteDbLayerImpl::Delete(ShapePtr shape) {
    if (shape.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeObject>());
    // The index row goes first, found by the same identifier value as in Update. On the servers
    // only the dialect's delete is queued.
    if (IsSqlite())
        Queue("DELETE FROM " + RtreeName() + " WHERE id = " + std::to_string(IdOf(*shape, true)));
    Queue(Dialect().DeleteShapeSql(shape, Table()));
}

void RemoteDbLayerImpl::DeleteMany(const std::vector<ShapePtr>& shapes) {
    for (const ShapePtr& shape : shapes)
        Delete(shape);
}

void RemoteDbLayerImpl::DeleteAll() {
    if (IsSqlite())
        Queue("DELETE FROM " + RtreeName());
    Queue(Dialect().DeleteAllSql(Table()));
}

// The extent can only grow: with (2, 2) to (3, 3) stored and a new box (0, 1) to (1, 5), it
// becomes (0, 1) to (3, 5). Deletes do not come here, so removing a shape does not shrink it.
void RemoteDbLayerImpl::UpdateContentsExtent(const Box2& box) {
    if (!IsSqlite())
        return;
    // The stored extent is read once, from the description, and kept in m_extent from then on. A
    // table without an extent starts from the empty box, so the first written box becomes the
    // extent.
    if (!m_extent) {
        Core::Ptr<ZR::Interfaces::IShapeLayerMetadata> metadata = GetMetadata();
        Box2 described = Inverted();
        Core::Ptr<ZR::Interfaces::IBoundingBox3d> extent;
        if (metadata->GetExtent(extent.GetAddressOf()) && extent && extent->GetBox() != nullptr) {
            const auto* stored = extent->GetBox();
            described = Box2{{stored->min.x, stored->min.y}, {stored->max.x, stored->max.y}};
        }
        m_extent = described;
    }
    Box2 grown = *m_extent;
    Widen(grown, box);
    // Neither box has a corner: the stored extent stays.
    if (grown.min.x > grown.max.x || grown.min.y > grown.max.y)
        return;
    Queue("UPDATE gpkg_contents SET min_x = " + Number(grown.min.x) + ", min_y = " + Number(grown.min.y) +
          ", max_x = " + Number(grown.max.x) + ", max_y = " + Number(grown.max.y) +
          " WHERE table_name = " + SingleQuoted(Table().TableName) + ";");
    // Set when the statement is queued, not when it is executed, so that the next write in the
    // same batch grows from this box and not from the older one.
    m_extent = grown;
}

void RemoteDbLayerImpl::Execute() {
    // The queue is copied into a separate list so that m_pending can be cleared before sending. An
    // exception from Send then finds the queue already empty.
    std::vector<Statement> sent;
    if (!m_pending.empty()) {
        // One transaction on the server: all of the batch or nothing.
        const bool server = m_databaseType == DatabaseType::MSSQL;
        // SQL Server by itself may go on with a transaction after some errors; XACT_ABORT makes a
        // run-time error roll all of it back. The opening statement takes position 0 of the list,
        // so the first queued statement is reported as row 1 in the log.
        sent.push_back(Statement{server ? "SET XACT_ABORT ON; BEGIN TRANSACTION;" : "BEGIN TRANSACTION;", ""});
        sent.insert(sent.end(), m_pending.begin(), m_pending.end());
        sent.push_back(Statement{server ? "COMMIT TRANSACTION;" : "COMMIT;", ""});
    }
    // Sent once: what failed is dropped and reported, never sent again with later writes.
    m_pending.clear();
    // With nothing queued there is no transaction frame either, and an empty list is sent.
    Send(sent, true);
}

void RemoteDbLayerImpl::ExecutePrepared(DbLayerStatementImpl&) {
    Platform::Logger::Fatal("ZR::Database::impl::RemoteDbLayerImpl::ExecutePrepared", __FILE__, __LINE__,
                            "Not implemented", Platform::Logger::StackTrace::Omitted);
}

// --- Reading ---------------------------------------------------------------------------

void RemoteDbLayerImpl::AddToBoundLayer(ShapeLayerImpl& loaded) {
    // An empty result leaves the bound layer untouched, its attributes included.
    if (loaded.GetShapeObjectCount() == 0)
        return;
    ZR::Interfaces::IShapeLayer& bound = *Layer();
    // The loaded layer first gets the attributes that only the bound layer has, so that both have
    // those columns when the shapes are handed over.
    for (const Core::Ptr<ZR::Interfaces::IAttributeHeader>& header : DialectSupport::LayerHeaders(bound))
        if (!loaded.ContainsHeaderObject(header->GetName()))
            loaded.AddAttributeHeader(header->GetName(), header->GetDataType(), nullptr);
    Core::Ptr<::Data::Interfaces::IObjectList> added;
    Core::Ptr<Core::IErrorCode> error;
    if (!bound.AddShapeObjectsFromShapeLayer(&loaded, added.GetAddressOf(), error.GetAddressOf()))
        throw std::runtime_error(error ? std::string(error->GetMessage(), error->GetLength())
                                       : std::string("Unknown exception"));
}

// The common path of the loads. A null `filter` means that the SQL already did all the filtering;
// otherwise the rows are filtered once more in memory before they reach the bound layer.
void RemoteDbLayerImpl::LoadSelect(const std::string& sql, const ZR::Api::Data::Filter* filter) {
    Platform::Logger::LogRecord(Platform::Logger::LevelDebug, "ZR::Database::impl::RemoteDbLayerImpl::LoadCustom",
                                __FILE__, __LINE__, "SQL Query: %s", sql.c_str());
    const std::vector<Statement> sent{Statement{sql, "Result"}};
    // Asked before the select is sent: on first use this sends a request of its own for the table
    // description.
    const std::int32_t srid = GetTableCrs();
    const AnswerImage image = Send(sent, false);
    Core::Ptr<ShapeLayerImpl> loaded =
        FromResultTable(image.GetHandle(), Table(), "Result", m_databaseType, srid,
                        Layer() ? DateTimeColumnsOf(*Layer()) : std::vector<std::string>());
    if (filter != nullptr && !filter->IsEmpty()) {
        // The accepted shapes go into a second layer of the same structure. Name, identifier and
        // coordinate system are set by hand so that it can take the place of the loaded one.
        Core::Ptr<ShapeLayerImpl> kept = loaded->CreateEmptyCopy();
        if (kept.IsEmpty())
            Core::detail::ThrowNotAccessible(Core::TypeName<ShapeLayerImpl>());
        kept->Information().Name = loaded->Information().Name;
        kept->Information().IdentifierName = loaded->Information().IdentifierName;
        kept->SetSourceCrs(loaded->GetSourceCrs());
        std::string failure;
        kept->BeginShapeInsertion();
        for (const Core::Ptr<ShapeObjectImpl>& shape : loaded->GetShapeObjects(*filter))
            if (kept->AddShapeObject(shape.GetRaw()) == nullptr) {
                // The failure is noted and thrown only after the loop, so that EndShapeInsertion
                // always closes what BeginShapeInsertion opened when a shape is not accepted.
                failure = "Unknown exception";
                break;
            }
        kept->EndShapeInsertion();
        if (!failure.empty())
            throw std::runtime_error(failure);
        loaded = kept;
    }
    AddToBoundLayer(*loaded);
}

void RemoteDbLayerImpl::LoadFiltered(std::uint64_t offset, std::uint64_t count, ZR::Api::Data::Filter filter) {
    const ZR::Api::Data::Filter used = OrEmpty(std::move(filter));
    // The SQLite kinds select all columns as stored, while the servers need a select list made
    // from the bound layer. The filter is part of the SQL in both cases, hence the null pointer
    // below.
    LoadSelect(IsSqlite() ? Dialect().SelectAllSql(Table(), offset, count, used)
                          : Dialect().SelectSql(Layer(), Table(), offset, count, used),
               nullptr);
}

void RemoteDbLayerImpl::LoadRange(std::uint64_t offset, std::uint64_t count) {
    LoadSelect(IsSqlite() ? Dialect().SelectAllSql(Table(), offset, count)
                          : Dialect().SelectSql(Layer(), Table(), offset, count),
               nullptr);
}

void RemoteDbLayerImpl::Load() { LoadRange(0, ZR::Data::Sql::NoLimit); }

void RemoteDbLayerImpl::LoadIntersects(ShapePtr geometry, std::int32_t srid, std::uint64_t offset, std::uint64_t count,
                                       ZR::Api::Data::Filter filter) {
    if (!IsSqlite()) {
        const ZR::Api::Data::Filter used = OrEmpty(filter);
        // The servers test the intersection themselves, with the geometry and its SRID handed to
        // the dialect. The SQLite branch below compares boxes only, so there a shape can be loaded
        // whose box meets the search box while its outline does not.
        LoadSelect(Dialect().SelectSql(Layer(), Table(), geometry, srid, offset, count, used), &filter);
        return;
    }
    // If the search geometry has no box, this one stays empty. Its minimum, the largest double, is
    // above every B.maxx, so the condition excludes all rows and nothing is loaded.
    Box2 box = Inverted();
    if (auto* impl = ZR::Spatial::Shape::AsMemoryShape(geometry.GetRaw()); impl != nullptr && impl->HasValidBox()) {
        std::vector<Point3> corners{{impl->Box.min.x, impl->Box.min.y, 0},
                                    {impl->Box.max.x, impl->Box.min.y, 0},
                                    {impl->Box.max.x, impl->Box.max.y, 0},
                                    {impl->Box.min.x, impl->Box.max.y, 0}};
        // A shape in another system is brought into the table's.
        const std::int32_t table = GetTableCrs();
        // Both ids must be known and different. If either is 0, the coordinates are taken to be in
        // the table's system already.
        if (srid > 0 && table > 0 && srid != table) {
            const ZR::Spatial::Shape::CrsTransformationChoice choice =
                ZR::Spatial::Shape::CreateCrsTransformation(ZR::Spatial::Projection::CrsFromEpsg(srid).GetRaw(),
                                                            ZR::Spatial::Projection::CrsFromEpsg(table).GetRaw());
            choice.Transform(corners.data(), corners.data() + corners.size());
        }
        for (const Point3& corner : corners)
            Widen(box, corner.x, corner.y);
    }
    const std::string& id = Table().IdColumn;
    // Two boxes meet unless one lies wholly to one side of the other, hence the negated list of
    // four cases. For a search box with x from 0 to 10, a row with minx 10 is kept, as 10 < 10 is
    // false: touching boxes count. The join on the id leads from the index row to the table row.
    std::string sql = "SELECT A.* FROM " + DoubleQuoted(Table().TableName) + " AS A, " + RtreeName() +
                      " AS B WHERE B.id = A." + DoubleQuoted(id) + " AND NOT (" + Number(box.min.x) + " > B.maxx OR " +
                      Number(box.max.x) + " < B.minx OR " + Number(box.max.y) + " < B.miny OR " + Number(box.min.y) +
                      " > B.maxy)";
    if (!filter.GetInterface().IsEmpty() && !filter.IsEmpty())
        sql += " " + ZR::Data::Sql::WhereSql(Dialect(), filter, false, "AND");
    // SQLite accepts OFFSET only after a LIMIT, and a negative limit means no limit. Offset 20
    // without a count gives LIMIT -1 OFFSET 20; count 10 from the start gives LIMIT 10 OFFSET 0.
    if (offset != 0 || count != ZR::Data::Sql::NoLimit)
        sql += " LIMIT " + std::to_string(count == ZR::Data::Sql::NoLimit ? -1 : static_cast<std::int64_t>(count)) +
               " OFFSET " + std::to_string(offset);
    LoadSelect(sql, &filter);
}

void RemoteDbLayerImpl::LoadCustom(const std::string&) {
    Platform::Logger::Fatal("ZR::Database::impl::RemoteDbLayerImpl::LoadCustom", __FILE__, __LINE__, "Not implemented",
                            Platform::Logger::StackTrace::Omitted);
}

std::uint64_t RemoteDbLayerImpl::MaxId() {
    Platform::Logger::Fatal("ZR::Database::impl::RemoteDbLayerImpl::MaxId", __FILE__, __LINE__, "Not implemented",
                            Platform::Logger::StackTrace::Omitted);
}

std::uint64_t RemoteDbLayerImpl::CountOf(const std::string& sql, const std::string& name) {
    // The name given to the statement is the table that FirstValue reads back, so both uses must
    // receive the same text.
    const std::vector<Statement> sent{Statement{sql, name}};
    const AnswerImage image = Send(sent, false);
    return Unsigned(FirstValue(image.GetHandle(), name));
}

std::uint64_t RemoteDbLayerImpl::Count(ZR::Api::Data::Filter filter) {
    return CountOf(Dialect().SelectCountSql(Table(), OrEmpty(std::move(filter))), "CountResult");
}

std::uint64_t RemoteDbLayerImpl::CountIntersects(const std::string& wkt, std::int32_t srid,
                                                 ZR::Api::Data::Filter filter) {
    if (!IsSqlite())
        return CountOf(Dialect().SelectCountIntersectsSql(Table(), wkt, srid, OrEmpty(std::move(filter))),
                       "CountIntersectResult");
    // The text is parsed here because the R-tree can only be asked with numbers. Text that cannot
    // be parsed throws before any request is sent. `srid` is not used on this path, so the
    // coordinates have to be in the table's system.
    const ZR::Spatial::Shape::WktParseResult parsed = ZR::Spatial::Shape::ParseWktGeometry(wkt);
    if (!parsed.Success)
        throw std::runtime_error(parsed.Message);
    Box2 box = Inverted();
    for (const ZR::Spatial::Shape::ShapePart& part : parsed.Parts)
        for (const Point3& point : part.Points)
            Widen(box, point.x, point.y);
    const std::string id = DoubleQuoted(Table().IdColumn);
    // Uses the same box test as LoadIntersects, so both treat touching and empty boxes alike. A
    // change to one condition belongs in the other too, or counts and loaded rows would differ.
    return CountOf("SELECT COUNT(A." + id + ") FROM " + DoubleQuoted(Table().TableName) + " AS A, " + RtreeName() +
                       " AS B WHERE B.id = A." + id + " AND NOT (" + Number(box.min.x) + " > B.maxx OR " +
                       Number(box.max.x) + " < B.minx OR " + Number(box.max.y) + " < B.miny OR " + Number(box.min.y) +
                       " > B.maxy);",
                   "CountIntersectResult");
}

std::int32_t RemoteDbLayerImpl::GetTableCrs() {
    Core::Ptr<ZR::Interfaces::IShapeLayerMetadata> metadata = GetMetadata();
    // A table without a system of an EPSG code (a GeoPackage's srs_id -1, 0 or a row of its own,
    // SRID 0) has SRID 0, as in PostGIS and the other kinds.
    ZR::Interfaces::ICrs* crs = metadata->GetCrs();
    return crs != nullptr ? crs->GetSrsId() : 0;
}

Core::Ptr<ZR::Interfaces::IShapeLayerMetadata> RemoteDbLayerImpl::GetMetadata() {
    // One request gathers everything, and later calls return the kept object. m_metadata is set at
    // the very end, so a failure on the way leaves it empty and the next call asks again. Changes
    // made to the table later do not show in this object.
    if (m_metadata)
        return m_metadata;
    const TableInfo& table = Table();
    const ZR::Api::Data::Filter none(Core::MakeObject<ZR::Data::impl::FilterImpl>("", 0, ::Data::Variant()));
    // Each statement carries the name under which its result is read below. The header select
    // fetches a single row, from which the column types are taken.
    std::vector<Statement> sent{{Dialect().SelectExtentSql(table), "ResultEnvelope"},
                                {Dialect().SelectSridSql(table), "ResultSrid"},
                                {Dialect().SelectCountSql(table, none), "ResultCount"},
                                {Dialect().SelectAllSql(table, 0, 1), "ResultHeader"}};
    // A GeoPackage's declared geometry kind, which each written row takes.
    if (IsSqlite())
        sent.push_back({"SELECT geometry_type_name, m, z FROM gpkg_geometry_columns WHERE table_name = " +
                            SingleQuoted(table.TableName) + ";",
                        "ResultKind"});
    // The header row holds PostGIS geometry in its stored form; its type comes as EWKT.
    const bool postgres = m_databaseType == DatabaseType::Postgres;
    if (postgres) {
        sent.push_back({Dialect().SelectWktGeometrySql(table, 0, 1), "ResultGeometry"});
        sent.push_back({DeclaredGeometrySql(Dialect(), table), "ResultKind"});
    }
    const AnswerImage image = Send(sent, false);
    const ZR::Data::SQLite::SQLite& answer = image.GetHandle();

    // Starts inverted, with minima at the largest double and maxima at its negative, so that the
    // first point sets all the values. A table without geometry keeps this state, which
    // UpdateContentsExtent treats as empty.
    DatabaseLayerMetadataImpl::Extent extent{Largest, Largest, Largest, -Largest, -Largest, -Largest};
    const ::Data::Table envelope = Helpers::ExecuteQuery("SELECT * FROM ResultEnvelope", answer, true);
    if (envelope.GetRowCount() > 0) {
        const ::Data::Row row = envelope.GetRow(0);
        switch (m_databaseType) {
        case DatabaseType::Postgres: {
            // PostGIS returns the envelope as text under a name this code does not rely on, so the
            // last column is taken. A Null there, as for an empty table, is no string and leaves
            // the extent empty.
            const ::Data::Variant value =
                row.GetValueAt(static_cast<std::int32_t>(envelope.GetInterface()->GetColumnCount()) - 1);
            if (value.GetType() == ::Data::Structures::ValueType::String) {
                const ZR::Spatial::Shape::WktParseResult parsed =
                    ZR::Spatial::Shape::ParseWktGeometry(value.GetString());
                if (!parsed.Success)
                    throw std::runtime_error(parsed.Message);
                for (const ZR::Spatial::Shape::ShapePart& part : parsed.Parts)
                    for (const Point3& point : part.Points) {
                        extent.MinX = std::min(extent.MinX, point.x);
                        extent.MinY = std::min(extent.MinY, point.y);
                        extent.MaxX = std::max(extent.MaxX, point.x);
                        extent.MaxY = std::max(extent.MaxY, point.y);
                    }
            }
            break;
        }
        case DatabaseType::SQLite:
        case DatabaseType::Geopackage:
            // The catalogue stores four separate numbers. Only min_x is tested for Null, which
            // stands for a table without an extent.
            if (row.GetValue("min_x", ::Data::Variant()).GetType() != ::Data::Structures::ValueType::Null) {
                extent.MinX = row.GetValue("min_x", ::Data::Variant()).ToDouble();
                extent.MaxX = row.GetValue("max_x", ::Data::Variant()).ToDouble();
                extent.MinY = row.GetValue("min_y", ::Data::Variant()).ToDouble();
                extent.MaxY = row.GetValue("max_y", ::Data::Variant()).ToDouble();
            }
            break;
        default:
            Platform::Logger::Fatal("ZR::Database::impl::RemoteDbLayerImpl::GetMetadata", __FILE__, __LINE__,
                                    "Unsupported geospatial database type!", Platform::Logger::StackTrace::Omitted);
        }
    }
    const ::Data::Variant sridValue = FirstValue(answer, "ResultSrid");
    if (sridValue.GetKind() != ::Data::Structures::ValueKind::Value)
        throw std::runtime_error("Must be value type!");
    // A Null SRID is taken as 0, "no known system". A result without rows has already thrown in
    // FirstValue.
    const std::int32_t srid = sridValue.GetType() == ::Data::Structures::ValueType::Null ? 0 : sridValue.ToInt32();
    m_tableSrid = srid;
    if (IsSqlite() || postgres) {
        const ::Data::Table kinds = Helpers::ExecuteQuery("SELECT * FROM ResultKind", answer, true);
        // No catalogue row gives an empty kind, which means unknown and is not an error.
        const ::Data::Variant kind = kinds.GetRowCount() > 0 ? kinds.GetRow(0).GetValueAt(0) : ::Data::Variant();
        m_declaredKind = kind.GetType() == ::Data::Structures::ValueType::String ? kind.GetString() : std::string();
        // The catalogue's m and z: 1 where every geometry has measures or heights.
        const auto mandatory = [&](std::int32_t column) {
            // Reads row 0 unchecked, so it may be called only when the catalogue has a row, as the
            // condition below ensures. In a GeoPackage 0 forbids the values, 1 demands them and 2
            // allows them, so 2 gives false here.
            const ::Data::Variant value = kinds.GetRow(0).GetValueAt(column);
            return value.GetKind() == ::Data::Structures::ValueKind::Value &&
                   value.GetType() != ::Data::Structures::ValueType::Null && value.ToInt64() == 1;
        };
        if (IsSqlite() && kinds.GetRowCount() > 0) {
            // Columns 1 and 2 are m and z in the order of the select above; changing that select
            // means changing these numbers.
            m_measured = mandatory(1);
            m_heights = mandatory(2);
        }
    }
    // Row counts are 64-bit.
    const std::uint64_t count = Unsigned(FirstValue(answer, "ResultCount"));
    Core::Ptr<ShapeLayerImpl> header = FromResultTable(answer, table, "ResultHeader", m_databaseType, srid);
    // The type is still open when the header row did not show it, so the first geometry's EWKT is
    // asked. An empty table or a text that cannot be parsed leaves the type at 0.
    if (postgres && header->GetGeometryType() == 0) {
        const ::Data::Table geometry = Helpers::ExecuteQuery("SELECT * FROM ResultGeometry", answer, true);
        if (geometry.GetRowCount() > 0) {
            const ::Data::Variant text = geometry.GetRow(0).GetValueAt(0);
            if (text.GetType() == ::Data::Structures::ValueType::String) {
                const ZR::Spatial::Shape::WktParseResult parsed =
                    ZR::Spatial::Shape::ParseWktGeometry(text.GetString());
                if (parsed.Success && GeometryTypeToShapeType(parsed.Type) != 0)
                    header->ChangeShapeType(GeometryTypeToShapeType(parsed.Type));
            }
        }
    }
    // A system that came with the rows is kept. The EPSG lookup only fills the gap, and only for
    // positive ids.
    if (srid > 0 && header->GetSourceCrs() == nullptr)
        header->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(srid).GetRaw());
    m_metadata = Core::MakeObject<DatabaseLayerMetadataImpl>(
        Core::Ptr<ZR::Interfaces::IShapeHeader>(header->GetShapeHeader()), count, extent);
    return m_metadata;
}

void RemoteDbLayerImpl::CreateLayerFromMetadata() {
    Core::Ptr<ZR::Interfaces::IShapeLayerMetadata> metadata = GetMetadata();
    Core::Ptr<ShapeLayerImpl> layer = ZR::Spatial::Shape::impl::CreateShapeLayer(metadata->GetGeometryType());
    layer->SetSourceCrs(metadata->GetCrs());
    // Only the structure is copied: the new layer has the attributes and the geometry type but no
    // shapes, which arrive with a later load.
    for (const Core::Ptr<ZR::Interfaces::IAttributeHeader>& header : HeadersOf(*metadata))
        layer->AddAttributeHeader(header->GetName(), header->GetDataType(), nullptr);
    layer->SetLayerKind("Database");
    layer->SetName(metadata->GetName() != nullptr ? metadata->GetName() : Table().TableName.c_str());
    // The first name that exists as an attribute wins: the described id column, then id, fid and
    // gid. If none is there, the layer gets no identifier name.
    for (const std::string& name : {Table().IdColumn, std::string("id"), std::string("fid"), std::string("gid")})
        if (!name.empty() && layer->ContainsHeaderObject(name)) {
            layer->SetIdentifierName(name.c_str());
            break;
        }
    SetShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(layer.GetRaw()));
}

} // namespace ZR::Database::impl

namespace ZR::Database {

Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> FromResultTable(const ZR::Data::SQLite::SQLite& result,
                                                                    const impl::DbLayerBaseImpl::TableInfo& tableInfo,
                                                                    const std::string& resultName,
                                                                    DatabaseType databaseType, std::int32_t srid,
                                                                    const std::vector<std::string>& dateTimeColumns) {
    ::Data::Table table = Helpers::ExecuteQuery("SELECT * FROM " + resultName, result, true);
    // Text cells of a date-time column by the rule the local files follow: a date alone at
    // its 00:00 UTC, a time with a zone ("Z", "+05:30") at its instant, one without as
    // written. A text that is no date stays Null.
    impl::ConvertDateTimeTexts(table, dateTimeColumns,
                               [](const std::string& text) { return ZR::Spatial::Shape::DateTimeFromText(text); });
    table.SetName(tableInfo.TableName);
    table.GetInterface()->SetKeyColumnName(tableInfo.IdColumn.c_str(), nullptr);
    // The server dialects' select lists end in the geometry expression (EWKT, WKB), which
    // the answer names after the expression: without the geometry column, the last column.
    std::string geometryColumn = tableInfo.GeometryColumn;
    ::Data::Interfaces::ITable& rows = *table.GetInterface();
    const std::int64_t columns = rows.GetColumnCount();
    // A Postgres answer with the columns id, name and st_asewkt has no column called geometry, so
    // index 2, the last one, is used. The SQLite kinds return the column under its own name and
    // need no such search.
    if (!rows.HasColumn(geometryColumn.c_str()) && columns > 0 &&
        (databaseType == DatabaseType::Postgres || databaseType == DatabaseType::MSSQL)) {
        ::Data::Interfaces::IColumn* last = rows.GetColumnAt(static_cast<std::int32_t>(columns - 1), nullptr);
        if (last != nullptr && last->GetName() != nullptr)
            geometryColumn = last->GetName();
    }
    Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> layer;
    switch (databaseType) {
    case DatabaseType::Postgres:
        layer = ZR::Spatial::Shape::CreateShapeLayerFromWktTable(table, geometryColumn, srid);
        break;
    case DatabaseType::MSSQL:
        layer = ZR::Spatial::Shape::CreateShapeLayerFromWkbTable(table, geometryColumn, srid);
        break;
    case DatabaseType::SQLite:
    case DatabaseType::Geopackage:
        // Takes no SRID argument, unlike the two server loaders, because each GeoPackage blob
        // carries its own srs_id.
        layer = ZR::Spatial::Shape::CreateShapeLayerFromGeopackageTable(table, tableInfo.GeometryColumn);
        break;
    default: {
        Platform::Logger::Fatal("ZR::Database::FromResultTable", __FILE__, __LINE__,
                                "Unsupported geospatial database type!", Platform::Logger::StackTrace::Omitted);
    }
    }
    if (layer.IsEmpty())
        Core::detail::ThrowNotAccessible(Core::TypeName<ZR::Spatial::Shape::impl::ShapeLayerImpl>());
    // A result need not contain the id column, so the identifier is set only when the layer has
    // that attribute.
    if (layer->ContainsHeaderObject(tableInfo.IdColumn))
        layer->SetIdentifierName(tableInfo.IdColumn.c_str());
    return layer;
}

} // namespace ZR::Database

#include <ZR/Database/Geopackage/Internal/GpkgDbLayerImpl.h>
#include <ZR/Database/Spatial/Internal/DatabaseLayerMetadataImpl.h>
#include <ZR/Database/Spatial/Internal/TableLayerSupport.h>

#include <ZR/Data/SQLite/SqliteStatements.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeLayerMetadata.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Spatial/Shape/AttributeDates.h>
#include <ZR/Spatial/Shape/Backends/Geopackage/GeopackageImpl.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeLayerMetadataImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Variant.h>
#include <Platform/AppResult.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>
#include <ZR/Interfaces/IAttributeHeader.h>

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace ZR::Database::impl {

namespace {

namespace Gpkg = ZR::Spatial::Shape::Backends::Geopackage;
using Box2 = Geometry::BoundingBox<Geometry::Point2<double>>;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;

ShapeLayerImpl& ImplOf(const Core::Ptr<ZR::Interfaces::IShapeLayer>& layer) {
    auto* impl = ZR::Spatial::Shape::AsMemoryLayer(layer.GetRaw());
    if (impl == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<ShapeLayerImpl>());
    return *impl;
}

// The work inside the savepoint "gpkg_layer": released after it, rolled back to and
// released on a failure. The failure is the work's: where SQLite ended the transaction
// itself (a full disk, an I/O error) no savepoint is left to roll back to.
template <class Work>
void InSavepoint(const Core::Ptr<ZR::Data::SQLite::impl::SQLiteImpl>& database, Work&& work) {
    Gpkg::Execute(database, "SAVEPOINT gpkg_layer;");
    try {
        work();
        Gpkg::Execute(database, "RELEASE gpkg_layer;");
    } catch (...) {
        try {
            Gpkg::Execute(database, "ROLLBACK TO gpkg_layer;");
            Gpkg::Execute(database, "RELEASE gpkg_layer;");
        } catch (const std::exception& undone) {
            Platform::Logger::LogRecord(Platform::Logger::LevelWarn, "ZR::Database::impl::GpkgDbLayerImpl", __FILE__,
                                        __LINE__, "The savepoint was gone after the failure: %s", undone.what());
        }
        throw;
    }
}

// The layer's shapes in layer order.
std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> AllShapes(ShapeLayerImpl& layer) {
    std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> shapes;
    for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(layer.GetShapeObjectCount()); ++i)
        shapes.emplace_back(layer.GetShapeObjectAt(i));
    return shapes;
}

// An empty copy of the layer whose columns keep their value types: the shape model's
// copy turns types without an attribute kind of their own (Float) into Invalid ones,
// which would read every cell as NULL and write the column as text.
Core::Ptr<ShapeLayerImpl> TypedEmptyCopy(ShapeLayerImpl& layer) {
    Core::Ptr<ShapeLayerImpl> copy = layer.CreateEmptyCopy();
    if (copy.IsEmpty())
        Core::detail::ThrowNotAccessible(Core::TypeName<ShapeLayerImpl>());
    auto& copied = copy->Information().Attributes;
    for (const auto& header : layer.Information().Attributes.GetHeaders())
        if (ZR::Spatial::Shape::impl::AttributeHeader* target = copied.FindAttribute(header->GetName());
            target != nullptr &&
            target->GetDataType() == static_cast<std::int32_t>(::Data::Structures::ValueType::Invalid))
            target->SetDataType(header->GetDataType());
    return copy;
}

// A layer without shapes that the writer takes for the layer: name, columns, type, systems.
Core::Ptr<ShapeLayerImpl> WritingCopy(ShapeLayerImpl& layer) {
    Core::Ptr<ShapeLayerImpl> copy = TypedEmptyCopy(layer);
    copy->Information().Name = layer.Information().Name;
    copy->Information().IdentifierName = layer.Information().IdentifierName;
    copy->Information().SourceCrs = layer.Information().SourceCrs;
    copy->Information().TargetCrs = layer.Information().TargetCrs;
    return copy;
}

// A row's copy in the writing layer, its coordinates taken into the table's system.
ShapeObjectImpl& AddRow(ShapeLayerImpl& rows, ZR::Interfaces::IShapeObject* shape,
                        const DbLayerBaseImpl::Transformation& transformation) {
    ShapeObjectImpl* copy = rows.AddShapeObject(shape);
    if (copy == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<ShapeObjectImpl>());
    if (transformation.first.IsEmpty() || transformation.second)
        return *copy;
    const ZR::Spatial::Shape::CrsTransformationChoice choice(transformation.first, false);
    for (ZR::Spatial::Shape::ShapePart& part : copy->Parts)
        choice.Transform(part.Points.data(), part.Points.data() + part.Points.size());
    copy->UpdateBoundingBox();
    return *copy;
}

// Gives a new row's copy the cells its shape sets (a value, or one set to Null), every cell of a
// shape of another make: a cell never set stays unset, for the insert to leave it to the
// column's default. Where a column of the shapes lands is looked up once.
class SetCells {
public:
    explicit SetCells(const ShapeLayerImpl& rows) : m_columns(rows.Information().Attributes) {}

    void Carry(const ZR::Interfaces::IShapeObject* shape, ShapeObjectImpl& copy) {
        const auto* source = ZR::Spatial::Shape::AsMemoryShape(shape);
        if (source == nullptr)
            return;
        for (ZR::Spatial::Shape::AttributeValueSlot& slot : copy.Values)
            slot.SetChanged(false);
        if (m_from.size() < source->Values.size()) {
            m_from.resize(source->Values.size(), nullptr);
            m_to.resize(source->Values.size(), -1);
        }
        for (std::size_t i = 0; i < source->Values.size(); ++i) {
            const ZR::Spatial::Shape::AttributeValueSlot& cell = source->Values[i];
            if (!cell.IsChanged() && cell.Value.GetType() == ::Data::Structures::ValueType::Null)
                continue;
            if (m_from[i] != cell.Header.GetRaw()) {
                const auto* own = m_columns.ResolveHeaderObject(cell.Header.GetRaw());
                m_from[i] = cell.Header.GetRaw();
                m_to[i] = own != nullptr ? m_columns.IndexOf(own) : -1;
            }
            if (m_to[i] >= 0 && static_cast<std::size_t>(m_to[i]) < copy.Values.size())
                copy.Values[static_cast<std::size_t>(m_to[i])].SetChanged(true);
        }
    }

private:
    const ZR::Spatial::Shape::impl::AttributeObject& m_columns;
    // The column last seen at each place of a shape's cells, and where it lands (-1: nowhere).
    std::vector<const ZR::Spatial::Shape::impl::AttributeHeader*> m_from;
    std::vector<std::int32_t> m_to;
};

Box2 BoxOf(const ShapeObjectImpl* shape) {
    if (shape == nullptr || !shape->HasValidBox())
        return Box2::Empty();
    Box2 box = Box2::Empty();
    box.Extend(Geometry::Point2<double>{shape->Box.min.x, shape->Box.min.y});
    box.Extend(Geometry::Point2<double>{shape->Box.max.x, shape->Box.max.y});
    return box;
}

// The table's header from the GeoPackage catalogue; null when the catalogue does not list it.
Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerMetadataImpl> ReadMetadata(const Gpkg::SQLiteConnection& db,
                                                                         const std::string& table) {
    auto reader = Core::MakeObject<Gpkg::impl::GeopackageReaderImpl>(db);
    const Gpkg::GeopackageTableInfo* entry = nullptr;
    const auto tables = reader->GetTables();
    for (const auto& candidate : tables)
        if (candidate.TableName == table)
            entry = &candidate;
    if (entry == nullptr)
        return nullptr;
    auto metadata = Core::MakeObject<ZR::Spatial::Shape::impl::ShapeLayerMetadataImpl>();
    metadata->Name = entry->TableName;
    const auto columns = reader->GetGeometryColumns(entry->TableName);
    if (!columns.empty()) {
        std::int32_t code = Gpkg::GeometryTypeFromName(columns.front().GeometryTypeName);
        if (columns.front().Z != 0)
            code |= 0x1000;
        if (columns.front().M != 0)
            code |= 0x2000;
        metadata->SetGeometryTypeCode(code);
    }
    metadata->FeatureCount = static_cast<std::int64_t>(reader->GetTableRowCount(entry->TableName));
    if (entry->Extent.min.x <= entry->Extent.max.x)
        metadata->SetExtent2d(entry->Extent.min.x, entry->Extent.min.y, entry->Extent.max.x, entry->Extent.max.y);
    metadata->Crs = reader->GetSpatialReference(*entry);
    Gpkg::impl::SetHeaders(
        *reader, entry->TableName,
        [&](const std::string& column, std::int32_t type) { metadata->Attributes.AddHeaderObject(column, type); },
        [](const std::string&) {});
    return metadata;
}

} // namespace

Box2 GetGeometryBox(ZR::Interfaces::IShapeObject* shape) {
    if (shape == nullptr)
        return Box2::Empty();
    Core::Ptr<ShapeLayerImpl> polygons = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    return BoxOf(polygons->AddShapeObject(shape));
}

GpkgDbLayerImpl::GpkgDbLayerImpl(Core::Ptr<ZR::Interfaces::IShapeLayer> layer, const TableInfo& tableInfo,
                                 Core::Ptr<ZR::Data::SQLite::impl::SQLiteImpl> database)
    : DbLayerBaseImpl(std::move(layer), tableInfo), m_database(std::move(database)) {
    SetDialect(std::make_unique<ZR::Data::SQLite::SqliteStatements>(true));
}

GpkgDbLayerImpl::GpkgDbLayerImpl(const TableInfo& tableInfo, Core::Ptr<ZR::Data::SQLite::impl::SQLiteImpl> database)
    : DbLayerBaseImpl(tableInfo), m_database(std::move(database)) {
    SetDialect(std::make_unique<ZR::Data::SQLite::SqliteStatements>(true));
    LoadFirstFeature();
}

GpkgDbLayerImpl::~GpkgDbLayerImpl() { m_database = nullptr; }

std::string GpkgDbLayerImpl::TableName() { return ImplOf(Layer()).Information().Name; }

void GpkgDbLayerImpl::LoadFirstFeature() {
    if (m_database.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Data::SQLite::impl::SQLiteImpl>());
    Core::Ptr<ShapeLayerImpl> layer = ZR::Spatial::Shape::impl::CreateShapeLayer(0);
    // Named before loading, so that the loader reads this table, not the first one.
    layer->Information().Name = Table().TableName;
    SetShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(layer.GetRaw()));
    Load(0, 1, nullptr, ZR::Api::Data::Filter());
}

void GpkgDbLayerImpl::Drop() {
    const std::string table = TableName();
    const std::string column = Gpkg::GetGeometryColumnName(m_database, table).value_or("geometry");
    // A savepoint: the connection may have begun a transaction around the layer.
    InSavepoint(m_database, [&] {
        auto writer = Core::MakeObject<Gpkg::impl::GeopackageWriterImpl>(m_database);
        Gpkg::Execute(m_database, "DROP TABLE IF EXISTS " + Gpkg::QuoteName(table) + ";");
        writer->DropSpatialIndex(table, column);
        for (const char* catalogue :
             {"gpkg_contents", "gpkg_geometry_columns", "gpkg_extensions", "gpkg_ogr_contents"}) {
            if (!m_database->ContainsTable(catalogue))
                continue;
            auto statement =
                m_database->CreateStatement(std::string("DELETE FROM ") + catalogue + " WHERE table_name = ?;");
            statement->Bind(1, ::Data::Variant::FromString(table));
            statement->Execute(nullptr, nullptr);
        }
    });
}

void GpkgDbLayerImpl::Create() {
    if (m_database.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Data::SQLite::impl::SQLiteImpl>());
    auto writer = Core::MakeObject<Gpkg::impl::GeopackageWriterImpl>(m_database);
    if (!m_database->ContainsTable("gpkg_contents"))
        writer->InitializeGeopackage();
    Core::Ptr<ShapeLayerImpl> empty = WritingCopy(ImplOf(Layer()));
    if (!writer->AddLayer(*empty))
        Platform::Logger::Fatal("ZR::Database::impl::GpkgDbLayerImpl::Create", __FILE__, __LINE__,
                                "Failed to create table " + TableName(), Platform::Logger::StackTrace::Omitted);
}

// A point, line or polygon of several parts is refused for a column of the single kind.
std::vector<GpkgDbLayerImpl::ShapePtr> GpkgDbLayerImpl::WritableRows(const std::vector<ShapePtr>& shapes,
                                                                     bool geometry) {
    auto reader = Core::MakeObject<Gpkg::impl::GeopackageReaderImpl>(m_database);
    const auto columns = reader->GetGeometryColumns(TableName());
    const auto refuse = [this](const ZR::Interfaces::IShapeObject* shape, std::string reason) {
        RefuseRow(shape, std::move(reason));
    };
    if (!geometry)
        return shapes;
    if (!columns.empty() && columns.front().M == 1) {
        // Written without its measures, the row would break the file (every geometry of the
        // column has them): the edit is refused, the row stays as the file holds it.
        for (const ShapePtr& shape : shapes) {
            if (shape.IsEmpty())
                continue;
            auto* impl = ZR::Spatial::Shape::AsMemoryShape(shape.GetRaw());
            const ::Data::Variant id = impl != nullptr ? impl->GetIdentifierValue() : ::Data::Variant();
            refuse(shape.GetRaw(), "Row " +
                                       (::Data::Structures::IsNullOrEmpty(id) ? std::string("new") : id.ToString()) +
                                       " cannot be written: the geometry column " + columns.front().ColumnName +
                                       " holds measures (M), which the layer does not keep");
        }
        return {};
    }
    return RowsTheColumnHolds(columns.empty() ? std::string() : columns.front().GeometryTypeName, shapes, refuse);
}

void GpkgDbLayerImpl::Write(const std::vector<ShapePtr>& shapes) {
    Core::Ptr<ShapeLayerImpl> rows = WritingCopy(ImplOf(Layer()));
    const std::vector<ShapePtr> writable = WritableRows(shapes);
    SetCells cells(*rows);
    for (const ShapePtr& shape : writable)
        cells.Carry(shape.GetRaw(), AddRow(*rows, shape.GetRaw(), GetInsertGeometryTransform()));
    auto writer = Core::MakeObject<Gpkg::impl::GeopackageWriterImpl>(m_database);
    // The append grows the contents extent by the rows' boxes in its transaction.
    if (!writer->AppendLayer(*rows))
        Platform::Logger::Fatal("ZR::Database::impl::GpkgDbLayerImpl::InsertMany", __FILE__, __LINE__,
                                "Failed to insert into " + TableName() +
                                    (writer->Failure().empty() ? std::string() : ": " + writer->Failure()),
                                Platform::Logger::StackTrace::Omitted);
    // Appended rows take the table's next identifiers (a refused row takes none): the
    // shapes take them too.
    const std::string& identifier = rows->Information().IdentifierName;
    if (identifier.empty() || static_cast<std::size_t>(rows->GetShapeObjectCount()) != writable.size())
        return;
    for (std::size_t i = 0; i < writable.size(); ++i) {
        const ::Data::Variant id = rows->GetShapeObjectAt(static_cast<std::uint64_t>(i))->GetIdentifierValue();
        if (!::Data::Structures::IsNullOrEmpty(id))
            Core::CallChecked([&](Core::IErrorCode** error) {
                return writable[i]->SetAttributeValueByNameOrAlias(identifier.c_str(), &id, error);
            });
    }
}

void GpkgDbLayerImpl::InsertMany(const std::vector<ShapePtr>& shapes) { Write(shapes); }

void GpkgDbLayerImpl::Insert(ShapePtr shape) { Write({std::move(shape)}); }

void GpkgDbLayerImpl::InsertAll() { Write(AllShapes(ImplOf(Layer()))); }

void GpkgDbLayerImpl::Rewrite(const std::vector<ShapePtr>& shapes) {
    ShapeLayerImpl& layer = ImplOf(Layer());
    const std::string table = TableName();
    auto reader = Core::MakeObject<Gpkg::impl::GeopackageReaderImpl>(m_database);
    const std::string key = reader->GetPrimaryKeyColumn(table);
    if (key.empty())
        throw std::runtime_error("Table does not contain primary key!");
    Core::Ptr<ShapeLayerImpl> rows = WritingCopy(layer);
    rows->Information().IdentifierName = key;
    // Only the columns the shapes' own layer holds: a save that sends the cells it changed
    // leaves the others as the file holds them.
    if (!shapes.empty() && !shapes.front().IsEmpty())
        if (const auto* owner = ZR::Spatial::Shape::AsMemoryLayer(shapes.front()->GetShapeLayer()))
            for (const auto& header : std::vector(rows->Information().Attributes.GetHeaders()))
                if (header->GetName() != key && owner->GetHeaderObject(header->GetName()) == nullptr)
                    rows->RemoveHeaderObject(header.GetRaw());
    for (const ShapePtr& shape : WritableRows(shapes, UpdatesGeometry()))
        AddRow(*rows, shape.GetRaw(), GetInsertGeometryTransform());
    const std::optional<std::string> column = Gpkg::GetGeometryColumnName(m_database, table);
    if (!column)
        throw std::runtime_error("Table does not contain any geometry!");
    const std::string rtree = Gpkg::RtreeName(table, *column);
    const bool indexed = m_database->ContainsTable(rtree);
    // Made before any statement runs: it registers the geometry functions.
    auto writer = Core::MakeObject<Gpkg::impl::GeopackageWriterImpl>(m_database);
    // A savepoint: the connection may have begun a transaction around the layer.
    InSavepoint(m_database, [&] {
        // As for deletes: the index rows are written here while the triggers are set aside.
        if (indexed)
            for (const char* trigger : {"_insert", "_update1", "_update2", "_update3", "_update4", "_update5",
                                        "_update6", "_update7", "_delete"})
                Gpkg::Execute(m_database, "DROP TRIGGER IF EXISTS " + Gpkg::QuoteName(rtree + trigger) + ";");
        writer->UpdateData(*rows, table, key, *column, indexed, UpdatesGeometry());
        if (indexed)
            writer->CreateSpatialIndexTriggers(table, key, *column);
    });
    // The stored extent grows by the layer's whole extent.
    Box2 extent = writer->ReadContentsEntry(table);
    const Box2 own = layer.GetExtent();
    if (own.min.x <= own.max.x && own.min.y <= own.max.y) {
        extent.Extend(own.min);
        extent.Extend(own.max);
        writer->UpdateContentsExtent(table, extent);
    }
}

void GpkgDbLayerImpl::UpdateMany(const std::vector<ShapePtr>& shapes) { Rewrite(shapes); }

void GpkgDbLayerImpl::Update(ShapePtr shape) { Rewrite({std::move(shape)}); }

// The modified rows only: a row written back unchanged could still lose what the file holds
// beyond what its values keep.
void GpkgDbLayerImpl::UpdateModified() {
    std::vector<ShapePtr> modified;
    for (const ShapePtr& shape : AllShapes(ImplOf(Layer())))
        if (shape->IsModified())
            modified.push_back(shape);
    if (!modified.empty())
        Rewrite(modified);
}

void GpkgDbLayerImpl::Remove(const std::vector<ShapePtr>* shapes) {
    const std::string table = TableName();
    auto reader = Core::MakeObject<Gpkg::impl::GeopackageReaderImpl>(m_database);
    const std::string key = reader->GetPrimaryKeyColumn(table);
    if (key.empty() && shapes != nullptr)
        throw std::runtime_error("Table does not contain primary key!");
    const std::optional<std::string> column = Gpkg::GetGeometryColumnName(m_database, table);
    const std::string rtree = column ? Gpkg::RtreeName(table, *column) : std::string();
    const bool indexed = column && m_database->ContainsTable(rtree);
    // Made before any statement runs: it registers the geometry functions.
    auto writer = Core::MakeObject<Gpkg::impl::GeopackageWriterImpl>(m_database);
    // A savepoint: the connection may have begun a transaction around the layer.
    InSavepoint(m_database, [&] {
        // R-tree triggers write a virtual table, which an untrusted schema may not do from
        // a trigger: the index rows go here, and the triggers are set aside meanwhile.
        if (indexed)
            for (const char* trigger : {"_insert", "_update1", "_update2", "_update3", "_update4", "_delete"})
                Gpkg::Execute(m_database, "DROP TRIGGER IF EXISTS " + Gpkg::QuoteName(rtree + trigger) + ";");
        if (shapes == nullptr) {
            Gpkg::Execute(m_database, "DELETE FROM " + Gpkg::QuoteName(table) + ";");
            if (indexed)
                Gpkg::Execute(m_database, "DELETE FROM " + Gpkg::QuoteName(rtree) + ";");
        } else {
            for (const ShapePtr& shape : *shapes) {
                auto* impl = ZR::Spatial::Shape::AsMemoryShape(shape.GetRaw());
                if (impl == nullptr)
                    Core::detail::ThrowNotAccessible(Core::TypeName<ShapeObjectImpl>());
                const ::Data::Variant id = impl->GetIdentifierValue();
                auto row = m_database->CreateStatement("DELETE FROM " + Gpkg::QuoteName(table) + " WHERE " +
                                                       Gpkg::QuoteName(key) + " = ?;");
                row->Bind(1, id);
                row->Execute(nullptr, nullptr);
                if (indexed) {
                    auto entry =
                        m_database->CreateStatement("DELETE FROM " + Gpkg::QuoteName(rtree) + " WHERE id = ?;");
                    entry->Bind(1, id);
                    entry->Execute(nullptr, nullptr);
                }
            }
        }
        if (indexed && !key.empty())
            writer->CreateSpatialIndexTriggers(table, key, *column);
    });
}

void GpkgDbLayerImpl::DeleteMany(const std::vector<ShapePtr>& shapes) { Remove(&shapes); }

void GpkgDbLayerImpl::Delete(ShapePtr shape) {
    const std::vector<ShapePtr> shapes{std::move(shape)};
    Remove(&shapes);
}

void GpkgDbLayerImpl::DeleteAll() { Remove(nullptr); }

void GpkgDbLayerImpl::Load(std::uint64_t offset, std::uint64_t count, const std::vector<Box2>* boxes,
                           ZR::Api::Data::Filter filter) {
    ShapeLayerImpl& layer = ImplOf(Layer());
    Core::Ptr<ShapeLayerImpl> working = TypedEmptyCopy(layer);
    working->Information().Name = layer.Information().Name;
    Gpkg::impl::GeopackageIOImpl io;
    if (!io.Load(m_database, *working, offset, count, boxes != nullptr ? *boxes : std::vector<Box2>(), filter))
        Platform::Logger::Fatal("ZR::Database::impl::GpkgDbLayerImpl::LoadRange", __FILE__, __LINE__,
                                "Failed to load table " + layer.Information().Name,
                                Platform::Logger::StackTrace::Omitted);
    if (working->GetGeometryType() != layer.GetGeometryType())
        layer.ChangeShapeType(working->GetGeometryType());
    // A layer without columns takes the table's, so that the shapes keep their values.
    if (layer.GetShapeObjectCount() == 0 && layer.GetHeaderObjectCount() == 0) {
        Core::Ptr<::Data::Interfaces::IObjectList> headers;
        working->GetAttributeHeaders(headers.GetAddressOf());
        for (std::size_t i = 0; headers && i < headers->GetCount(); ++i) {
            Core::Ptr<ZR::Interfaces::IAttributeHeader> header(
                Core::PtrCast<ZR::Interfaces::IAttributeHeader>(headers->GetAt(i)));
            if (!header.IsEmpty() && layer.AddHeaderObject(header.GetRaw()) == nullptr)
                throw std::runtime_error(std::string("Attribute could not be added: ") + header->GetName());
        }
        if (layer.Information().IdentifierName.empty())
            layer.Information().IdentifierName = working->Information().IdentifierName;
    }
    // A layer made from the catalogue knows its columns' types only: the reader's mark of a
    // DATE column comes along, so that a copy of the layer keeps holding dates.
    for (const auto& header : layer.Information().Attributes.GetHeaders())
        if (const ZR::Spatial::Shape::impl::AttributeHeader* read =
                working->Information().Attributes.FindAttribute(header->GetName());
            read != nullptr && read->GetDataType() == header->GetDataType() && ZR::Spatial::Shape::IsDateOnly(*read))
            header->SetProperty(ZR::Spatial::Shape::DateOnlyProperty, 1);
    layer.SetSourceCrs(working->GetSourceCrs());
    layer.MoveShapeObjectsFrom(*working);
}

void GpkgDbLayerImpl::LoadFiltered(std::uint64_t offset, std::uint64_t count, ZR::Api::Data::Filter filter) {
    LoadIntersects(nullptr, 0, offset, count, std::move(filter));
}

void GpkgDbLayerImpl::LoadRange(std::uint64_t offset, std::uint64_t count) {
    Load(offset, count, nullptr, ZR::Api::Data::Filter());
}

void GpkgDbLayerImpl::Load() { LoadRange(0, Gpkg::CountAll); }

void GpkgDbLayerImpl::LoadIntersects(ShapePtr geometry, std::int32_t, std::uint64_t offset, std::uint64_t count,
                                     ZR::Api::Data::Filter filter) {
    const std::vector<Box2> boxes{GetGeometryBox(geometry.GetRaw())};
    Load(offset, count, &boxes, std::move(filter));
}

void GpkgDbLayerImpl::LoadCustom(const std::string&) {
    Platform::Logger::Fatal("ZR::Database::impl::GpkgDbLayerImpl::LoadCustom", __FILE__, __LINE__, "Not implemented",
                            Platform::Logger::StackTrace::Omitted);
}

std::uint64_t GpkgDbLayerImpl::CountRows(const std::vector<Box2>& boxes, ZR::Api::Data::Filter filter) {
    auto reader = Core::MakeObject<Gpkg::impl::GeopackageReaderImpl>(m_database);
    const std::string table = TableName();
    if (boxes.empty() && filter.IsEmpty())
        return reader->GetTableRowCount(table);
    std::uint64_t rows = 0;
    Gpkg::RowSink sink;
    sink.Begin = [](const std::vector<std::string>&) {};
    sink.Rows = [&rows](Gpkg::VisitedRows& batch) { rows += batch.Rows.size(); };
    reader->VisitGeometryTableRows(table, 0, Gpkg::CountAll, boxes, filter, sink);
    return rows;
}

std::uint64_t GpkgDbLayerImpl::Count(ZR::Api::Data::Filter filter) {
    if (ReadMetadata(m_database, TableName()).IsEmpty())
        Platform::Logger::Fatal("ZR::Database::impl::GpkgDbLayerImpl::Count", __FILE__, __LINE__, "Metadata is null",
                                Platform::Logger::StackTrace::Omitted);
    return CountRows({}, std::move(filter));
}

std::uint64_t GpkgDbLayerImpl::CountIntersects(const std::string& wkt, std::int32_t, ZR::Api::Data::Filter filter) {
    Core::Ptr<ShapeLayerImpl> polygons = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    if (polygons.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeLayer>());
    const Box2 box = BoxOf(polygons->AddShapeObjectFromWkt(wkt));
    // A geometry without a box meets no row.
    if (!(box.min.x <= box.max.x && box.min.y <= box.max.y))
        return 0;
    return CountRows({box}, std::move(filter));
}

std::uint64_t GpkgDbLayerImpl::MaxId() {
    Core::Ptr<ZR::Data::SQLite::impl::SQLiteStatementImpl> statement =
        m_database->CreateStatement(Dialect().SelectMaxIdSql(Table()));
    if (statement.IsEmpty())
        Core::detail::ThrowNotAccessible(Core::TypeName<ZR::Data::SQLite::impl::SQLiteStatementImpl>());
    const ::Data::Table result = statement->Execute2();
    if (result.GetInterface().IsEmpty() || result.GetRowCount() == 0)
        return 0;
    const ::Data::Variant largest = result.GetFirstRow().GetValueAt(0);
    return ::Data::Structures::IsNullOrEmpty(largest) ? 0 : static_cast<std::uint64_t>(largest.ToInt64());
}

std::uint64_t GpkgDbLayerImpl::LockedMaxId() {
    // A write that changes nothing still takes SQLite's write lock, held to the end of
    // the transaction: no other writer inserts between the maximum and this insert. It
    // goes to gpkg_contents, which has no triggers (the table's own reach its R-tree).
    ExecuteSql("UPDATE gpkg_contents SET table_name = table_name WHERE 0;");
    return MaxId();
}

void GpkgDbLayerImpl::Execute() {
    const std::string batch = GetBatch();
    if (batch.empty())
        return;
    char* message = nullptr;
    // Every statement of the batch, not only the first.
    const int result = sqlite3_exec(m_database->GetHandle(), batch.c_str(), nullptr, nullptr, &message);
    std::string text = message != nullptr ? message : (result != SQLITE_OK ? sqlite3_errstr(result) : "");
    sqlite3_free(message);
    ClearBatch();
    if (result != SQLITE_OK)
        throw std::runtime_error(text);
}

void GpkgDbLayerImpl::ExecutePrepared(DbLayerStatementImpl&) {
    Platform::Logger::Fatal("ZR::Database::impl::GpkgDbLayerImpl::ExecutePrepared", __FILE__, __LINE__,
                            "Not implemented", Platform::Logger::StackTrace::Omitted);
}

Core::Ptr<ZR::Interfaces::IShapeLayerMetadata> GpkgDbLayerImpl::GetMetadata() {
    auto metadata = ReadMetadata(m_database, TableName());
    if (metadata.IsEmpty())
        Platform::Logger::Fatal("ZR::Database::impl::GpkgDbLayerImpl::GetMetadata", __FILE__, __LINE__,
                                "Metadata is null", Platform::Logger::StackTrace::Omitted);
    return Core::Ptr<ZR::Interfaces::IShapeLayerMetadata>(metadata.GetRaw());
}

std::int32_t GpkgDbLayerImpl::GetTableCrs() {
    Core::Ptr<ZR::Interfaces::IShapeLayerMetadata> metadata = GetMetadata();
    // A table without a reference system (srs_id 0 or -1) has SRID 0, as in PostGIS.
    ZR::Interfaces::ICrs* crs = metadata->GetCrs();
    return crs != nullptr ? crs->GetSrsId() : 0;
}

void GpkgDbLayerImpl::ExecuteSql(const std::string& sql) {
    Core::Ptr<ZR::Data::SQLite::impl::SQLiteStatementImpl> statement = m_database->CreateStatement(sql);
    if (statement.IsEmpty())
        Core::detail::ThrowNotAccessible(Core::TypeName<ZR::Data::SQLite::impl::SQLiteStatementImpl>());
    statement->Execute(nullptr, nullptr);
}

} // namespace ZR::Database::impl

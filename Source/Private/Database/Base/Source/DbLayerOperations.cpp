/*
 * Collects the SQL that changes one spatial table as text in a batch, while the Load methods
 * bypass the batch and hand their SELECT straight to LoadCustom. Statements come from the dialect
 * and are built at the moment of the call, so the dialect, table info and insert transformation
 * must be in place before the operation that needs them. The index on the geometry column can be
 * held back and settled later, depending on whether rows were written in between.
 */
#include <ZR/Database/DbLayerBaseImpl.h>

#include <ZR/Data/FilterImpl.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/ICrsTransformation.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeObject.h>

#include <Core/TypeName.h>
#include <Data/Variant.h>
#include <Platform/AppResult.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>

#include <ostream>
#include <stdexcept>

// The operations every database layer shares; the spatial share constructs the
// layers and chooses their insert transformation.

namespace ZR::Database::impl {

// A filter without an interface becomes one with an empty field name and an empty value, so
// callers may leave the filter out and the dialect still receives a real filter object.
ZR::Api::Data::Filter DbLayerBaseImpl::OrEmpty(ZR::Api::Data::Filter filter) {
    if (filter.GetInterface().IsEmpty())
        return ZR::Api::Data::Filter(Core::MakeObject<ZR::Data::impl::FilterImpl>("", 0, ::Data::Variant()));
    return filter;
}

DbLayerStatementImpl::DbLayerStatementImpl() = default;
DbLayerStatementImpl::~DbLayerStatementImpl() = default;

DbLayerBaseImpl::~DbLayerBaseImpl() = default;

// The other methods reach the dialect through here, so a layer used before SetDialect fails with
// the name of the missing type instead of dereferencing null.
ZR::Data::Sql::SqlStatements& DbLayerBaseImpl::Dialect() const {
    if (!m_statements)
        Core::detail::ThrowNull(Core::TypeName<ZR::Data::Sql::SqlStatements>());
    return *m_statements;
}

void DbLayerBaseImpl::SetDialect(std::unique_ptr<ZR::Data::Sql::SqlStatements> dialect) noexcept {
    m_statements = std::move(dialect);
}

void DbLayerBaseImpl::SetShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer> layer) noexcept {
    m_layer = std::move(layer);
}

void DbLayerBaseImpl::Append(const std::string& statement) { m_batch << statement << std::endl; }

// Both calls are needed: str replaces the text, while clear only resets the stream's error state,
// which would otherwise make later appends do nothing.
void DbLayerBaseImpl::ClearBatch() {
    m_batch.str(std::string());
    m_batch.clear();
}

// The transformation travels as a plain object and is cast back by TransformationOf in
// DialectSupport. When none is set, Object is empty, which is read there as no transformation.
ZR::Data::Sql::GeometryExportOptions DbLayerBaseImpl::ExportOptions() const {
    ZR::Data::Sql::GeometryExportOptions options;
    options.Object = Core::Ptr<Core::IObject>(m_insertTransform.GetRaw());
    options.Flag = static_cast<std::uint8_t>((m_ownKind ? ZR::Data::Sql::GeometryOwnKind : 0) |
                                             (m_keepGeometry ? ZR::Data::Sql::GeometryKept : 0));
    return options;
}

// Chooses how shapes get from the layer's coordinates to those of the table. The layer's target
// CRS counts as the shapes' CRS and its source CRS only stands in when there is no target: with
// source 4326, target 3857 and a table in 25832, the pair handed over is 3857 and 25832. An empty
// table CRS removes the transformation.
void DbLayerBaseImpl::SetInsertGeometryTransform(Core::Ptr<ZR::Interfaces::ICrs> tableCrs) {
    if (tableCrs.IsEmpty()) {
        m_insertTransform = nullptr;
        m_insertTransformIsNoOp = false;
        return;
    }
    if (m_layer.IsEmpty()) {
        Platform::Logger::Fatal("ZR::Database::impl::DbLayerBaseImpl::SetInsertGeometryTransform", __FILE__, __LINE__,
                                "Cannot set transformation without shape layer!",
                                Platform::Logger::StackTrace::Omitted);
    }
    if (m_chooseTransformation == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::ICrsTransformation>());
    ZR::Interfaces::ICrs* target = m_layer->GetTargetCrs();
    ZR::Interfaces::ICrs* source = target != nullptr ? target : m_layer->GetSourceCrs();
    Transformation chosen = m_chooseTransformation(source, tableCrs.GetRaw());
    m_insertTransform = std::move(chosen.first);
    m_insertTransformIsNoOp = chosen.second;
}

// Here the layer's source CRS is taken as that of the table, and the caller names the CRS of the
// shapes. If one of the two is absent, the other is used on both sides; if both are absent, the
// transformation is removed.
void DbLayerBaseImpl::SetInsertShapesCrs(Core::Ptr<ZR::Interfaces::ICrs> shapesCrs) {
    if (m_layer.IsEmpty()) {
        Platform::Logger::Fatal("ZR::Database::impl::DbLayerBaseImpl::SetInsertShapesCrs", __FILE__, __LINE__,
                                "Cannot set transformation without shape layer!",
                                Platform::Logger::StackTrace::Omitted);
    }
    ZR::Interfaces::ICrs* table = m_layer->GetSourceCrs();
    ZR::Interfaces::ICrs* source = !shapesCrs.IsEmpty() ? shapesCrs.GetRaw() : table;
    if (source == nullptr) {
        m_insertTransform = nullptr;
        m_insertTransformIsNoOp = false;
        return;
    }
    if (m_chooseTransformation == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::ICrsTransformation>());
    Transformation chosen = m_chooseTransformation(source, table != nullptr ? table : source);
    m_insertTransform = std::move(chosen.first);
    m_insertTransformIsNoOp = chosen.second;
}

void DbLayerBaseImpl::Drop() { Append(Dialect().DropTableSql(m_tableInfo)); }

void DbLayerBaseImpl::Create() { Append(Dialect().CreateTableSql(m_layer, m_tableInfo, m_insertTransform)); }

// While the geometry index is deferred, a request for the same column is dropped, or the index
// would be created twice. This works only if DeferGeometryIndex ran first; indexes on other
// columns are appended at once.
void DbLayerBaseImpl::CreateSpatialIndex(const std::string& column) {
    if (!m_deferredIndex.empty() && column == m_tableInfo.GeometryColumn)
        return;
    Append(Dialect().CreateSpatialIndexSql(m_tableInfo, column));
}

// The statement is built now but kept out of the batch until AppendDeferredIndex. Without a
// geometry column nothing is deferred, and CreateSpatialIndex goes on as usual.
void DbLayerBaseImpl::DeferGeometryIndex() {
    if (!m_tableInfo.GeometryColumn.empty())
        m_deferredIndex = Dialect().CreateSpatialIndexSql(m_tableInfo, m_tableInfo.GeometryColumn);
}

// Settles the held-back index. With rows written, or with no m_owed to hand it to, the statement
// goes into the batch after the statements already there. With no rows yet, it is handed to m_owed
// under "schema.table". With nothing deferred but rows written, m_owed is told that this table now
// has rows.
void DbLayerBaseImpl::AppendDeferredIndex() {
    const std::string table = m_tableInfo.SchemaName + "." + m_tableInfo.TableName;
    if (m_deferredIndex.empty()) {
        if (m_rowsWritten && m_owed)
            m_owed->Written(table);
    } else if (!m_rowsWritten && m_owed) {
        m_owed->Owe(table, std::move(m_deferredIndex));
    } else {
        Append(m_deferredIndex);
    }
    // A moved-from string has no specified content, so it is emptied explicitly;
    // CreateSpatialIndex and the next round both test it for emptiness.
    m_deferredIndex.clear();
    m_rowsWritten = false;
}

void DbLayerBaseImpl::CreateIndex(const std::string& column) { Append(Dialect().CreateIndexSql(m_tableInfo, column)); }

void DbLayerBaseImpl::UpdateMany(const std::vector<ShapePtr>& shapes) {
    for (const ShapePtr& shape : shapes)
        Update(shape);
}

// An empty statement means there is nothing to update for this shape; it then adds no blank line
// to the batch and does not reach NoteRowsWritten.
void DbLayerBaseImpl::Update(ShapePtr shape) {
    const std::string statement = Dialect().UpdateShapeSql(std::move(shape), m_tableInfo, ExportOptions());
    if (statement.empty())
        return;
    NoteRowsWritten();
    Append(statement);
}

// Needs a shape layer to be set. The modified flag is read but not reset here.
void DbLayerBaseImpl::UpdateModified() {
    ZR::Interfaces::IShapeLayer& layer = *m_layer;
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i) {
        ZR::Interfaces::IShapeObject* shape = layer.GetShapeObjectAt(i);
        if (shape == nullptr)
            Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeObject>());
        if (shape->IsModified())
            Update(ShapePtr(shape));
    }
}

void DbLayerBaseImpl::InsertMany(const std::vector<ShapePtr>& shapes) {
    for (const ShapePtr& shape : shapes)
        Insert(shape);
}

void DbLayerBaseImpl::Insert(ShapePtr shape) {
    NoteRowsWritten();
    Append(Dialect().InsertShapeSql(std::move(shape), m_tableInfo, ExportOptions()));
}

void DbLayerBaseImpl::InsertAll() {
    ZR::Interfaces::IShapeLayer& layer = *m_layer;
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i) {
        ZR::Interfaces::IShapeObject* shape = layer.GetShapeObjectAt(i);
        if (shape == nullptr)
            Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeObject>());
        Insert(ShapePtr(shape));
    }
}

void DbLayerBaseImpl::DeleteMany(const std::vector<ShapePtr>& shapes) {
    for (const ShapePtr& shape : shapes)
        Delete(shape);
}

void DbLayerBaseImpl::Delete(ShapePtr shape) {
    NoteRowsWritten();
    Append(Dialect().DeleteShapeSql(std::move(shape), m_tableInfo));
}

// Deletions go through NoteRowsWritten just as inserts do.
void DbLayerBaseImpl::DeleteAll() {
    NoteRowsWritten();
    Append(Dialect().DeleteAllSql(m_tableInfo));
}

void DbLayerBaseImpl::LoadFiltered(std::uint64_t offset, std::uint64_t count, ZR::Api::Data::Filter filter) {
    LoadCustom(Dialect().SelectSql(m_layer, m_tableInfo, offset, count, OrEmpty(std::move(filter))));
}

void DbLayerBaseImpl::LoadRange(std::uint64_t offset, std::uint64_t count) {
    LoadCustom(Dialect().SelectSql(m_layer, m_tableInfo, offset, count));
}

void DbLayerBaseImpl::Load() { LoadCustom(Dialect().SelectSql(m_layer, m_tableInfo)); }

// The filter may be empty, as in LoadFiltered; the WKT variant below takes no filter at all.
void DbLayerBaseImpl::LoadIntersects(ShapePtr geometry, std::int32_t srid, std::uint64_t offset, std::uint64_t count,
                                     ZR::Api::Data::Filter filter) {
    LoadCustom(Dialect().SelectSql(m_layer, m_tableInfo, std::move(geometry), srid, offset, count,
                                   OrEmpty(std::move(filter))));
}

void DbLayerBaseImpl::LoadIntersectsWkt(const std::string& wkt, std::int32_t srid, std::uint64_t offset,
                                        std::uint64_t count) {
    LoadCustom(Dialect().SelectSql(m_layer, m_tableInfo, wkt, srid, offset, count));
}

Core::Ptr<ZR::Interfaces::IShapeLayer> DbLayerBaseImpl::GetShapeLayer() { return m_layer; }

// Points into this object, so it is valid only as long as the layer lives.
const ZR::Data::Sql::TableDescriptor* DbLayerBaseImpl::GetTableInfo() { return &m_tableInfo; }

DbLayerBaseImpl::Transformation DbLayerBaseImpl::GetInsertGeometryTransform() {
    return {m_insertTransform, m_insertTransformIsNoOp};
}

void DbLayerBaseImpl::RefuseRow(const ZR::Interfaces::IShapeObject* shape, std::string reason) {
    m_refused.push_back({shape, std::move(reason)});
}

// Reasons are joined in the order they were refused: "a" and "b" give "a; b", and no refusals give
// an empty text.
std::string DbLayerBaseImpl::RefusedRowsText() const {
    std::string text;
    for (const RefusedRow& row : m_refused)
        text += (text.empty() ? "" : "; ") + row.Reason;
    return text;
}

// Ownership stays here: the pointer is null before SetDialect and no longer valid once SetDialect
// replaces the dialect.
ZR::Data::Sql::SqlStatements* DbLayerBaseImpl::GetStatements() { return m_statements.get(); }

// The SQL goes into the returned statement and not into the batch, so ClearBatch does not affect
// it.
Core::Ptr<DbLayerStatementImpl> DbLayerBaseImpl::PrepareInsert() {
    auto statement = Core::MakeObject<DbLayerStatementImpl>();
    statement->sql = Dialect().InsertShapeSqlPrepared(m_layer, m_tableInfo);
    return statement;
}

} // namespace ZR::Database::impl

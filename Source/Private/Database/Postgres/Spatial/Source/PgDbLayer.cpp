/*
 * Reads and writes one PostGIS table as a layer of shapes through libpqxx. Reading has the dialect
 * build a SELECT, runs it on whichever of the two work items was given, and turns each row into a
 * shape, with the geometry expected as the last column. Writing is queued as batch text and,
 * inside a transaction, as COPY operations that carry the text queued before them, so Execute can
 * replay everything in the order it was asked for. COPY uses the binary form as far as the rows
 * allow and text for the rest, and the binary form depends on the column types that FromTable
 * records. The geometry column's declared type is looked up once, kept, and used to decide which
 * rows may be written.
 */
#include <ZR/Database/Postgres/Spatial/Internal/PgDbLayerImpl.h>
#include <ZR/Database/Spatial/Internal/DatabaseLayerMetadataImpl.h>

#include <ZR/Database/Postgres/Internal/PgQuery.h>
#include <ZR/Database/Postgres/PostgresStatements.h>
#include <ZR/Database/Spatial/Internal/SpatialSelect.h>

#include <ZR/Database/Internal/DialectSupport.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeLayerMetadata.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>
#include <ZR/Spatial/Shape/WktParser.h>

#include <Core/IErrorCode.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Data/DateTime.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/JsonDocument.h>
#include <Data/Structures/ValueType.h>
#include <Data/Variant.h>
#include <Platform/AppResult.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>

#include <pqxx/subtransaction>
#include <pqxx/tablewriter>

#include <algorithm>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <typeinfo>

namespace ZR::Database::impl {

namespace {

using ::Data::Variant;
using ::Data::Structures::ValueType;
using ZR::Spatial::Shape::WktParseResult;

constexpr const char* LoadFunction = "ZR::Database::impl::PgDbLayerImpl::LoadCustom";
constexpr const char* FromTableFunction = "ZR::Database::impl::PgDbLayerImpl::FromTable";

// A bytea cell in PostgreSQL's hexadecimal output form ("\\x" and two digits a byte).
Variant ByteaValue(std::string_view text) {
    // The first two characters are compared without a length check because substr at position 0
    // cuts short text instead of throwing. Text in bytea's other output form, escape, has no such
    // prefix and ends in the exception.
    if (text.substr(0, 2) != "\\x")
        throw std::runtime_error("Unsupported bytea text!");
    return ZR::Database::Helpers::HexBytes(text);
}

// Expects a cell that is not NULL, since as<T>() throws on NULL; LoadResult deals with NULL before
// it calls this. The type is the one the layer's header declares, not the type of the result
// column, so text that does not convert to it throws as well.
Variant CellValue(const pqxx::field& cell, std::int32_t type) {
    // Every integer type is read as 64 bits wide here, so the switch below needs no case for each
    // width.
    if (::Data::Structures::IsIntegerType(static_cast<ValueType>(type)))
        return Variant(cell.as<std::int64_t>());
    switch (static_cast<ValueType>(type)) {
    case ValueType::Bool: return Variant(cell.as<bool>());
    case ValueType::Array: return ByteaValue(std::string_view(cell.c_str(), cell.size()));
    case ValueType::Double: return Variant(cell.as<double>());
    // A real column's text is the float's shortest form: read as float, it stays finite.
    case ValueType::Float: return Variant(cell.as<float>());
    case ValueType::String: return Variant::FromString(std::string_view(cell.c_str(), cell.size()));
    case ValueType::DateTime: return ZR::Database::DialectSupport::DateTimeFromServerText(cell.c_str());
    case ValueType::JsonDocument:
        return Variant(::Data::JsonDocument::Parse(std::string_view(cell.c_str(), cell.size())).GetInterface());
    default: return Variant();
    }
}

// Must name the same types as CellValue. A type listed here but not handled there would overwrite
// the attribute with an empty Variant, and one handled only there would never be read, because
// LoadResult skips a column when this returns false.
bool IsReadType(std::int32_t type) {
    if (::Data::Structures::IsIntegerType(static_cast<ValueType>(type)))
        return true;
    switch (static_cast<ValueType>(type)) {
    case ValueType::Bool:
    case ValueType::Double:
    case ValueType::Float:
    case ValueType::String:
    case ValueType::DateTime:
    case ValueType::JsonDocument:
    case ValueType::Array: return true;
    default: return false;
    }
}

// Turns the interface's false return into an exception that carries its error object, so one bad
// cell ends the whole load instead of leaving a shape partly filled.
void SetValue(ZR::Interfaces::IShapeObject& shape, const char* name, const Variant& value) {
    Core::Ptr<Core::IErrorCode> error;
    if (!shape.SetAttributeValueByNameOrAlias(name, &value, error.GetAddressOf()))
        ThrowLayerError(error, "Attribute value could not be set!");
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// The `count` rows that `appendRow` appends to the chunk in COPY's text form (without the line
// end), then the end of the data. The lines go to the server in chunks of about 64 KiB.
void WriteCopy(pqxx::tablewriter& writer, std::size_t count,
               const std::function<void(std::size_t, std::string&)>& appendRow) {
    // The size is tested after a row is appended, so a chunk can exceed the limit by one row. The
    // extra 4096 bytes reserved let a row of up to that size finish the chunk without a
    // reallocation.
    constexpr std::size_t ChunkSize = 64 * 1024;
    std::string chunk;
    chunk.reserve(ChunkSize + 4096);
    for (std::size_t at = 0; at < count; ++at) {
        // The writer ends the chunk's last line.
        if (!chunk.empty())
            chunk += '\n';
        // Rows are joined with a line end in front of each one except the chunk's first. Rows "a"
        // and "b" make "a\nb", and write_raw_line adds the last line end, so no empty line reaches
        // the server between chunks.
        appendRow(at, chunk);
        if (chunk.size() >= ChunkSize) {
            writer.write_raw_line(chunk);
            chunk.clear();
        }
    }
    if (!chunk.empty())
        writer.write_raw_line(chunk);
    // Ends the COPY explicitly so that a refusal by the server is thrown here, where the caller's
    // catch can see it, and not met in the writer's destructor.
    writer.complete();
}
#pragma GCC diagnostic pop

// The column's row of geometry_columns when its type modifier gives both its kind and its
// SRID (geometry(Polygon,3794)), from the catalogue of that one table; no row otherwise.
std::string TypmodGeometrySql(const ZR::Data::Sql::SqlStatements& dialect,
                              const ZR::Data::Sql::TableDescriptor& table) {
    // Schema, table and column are compared as string values in this query, so they are written as
    // quoted literals and not as identifiers.
    const auto literal = [&](const std::string& text) {
        return dialect.ValueLiteralSql(::Data::Variant::FromString(text));
    };
    // 'ZM' has to be removed before 'Z': POLYGONZM becomes POLYGON, while removing 'Z' first would
    // leave POLYGONM. A type with measures only, such as POINTM, keeps its M, which FromTable
    // later looks for at the end of the name. The generic GEOMETRY kinds and SRID 0 are filtered
    // out, so for them the query gives no row and Declared asks its second source.
    return "SELECT replace(replace(upper(postgis_typmod_type(a.atttypmod)), 'ZM', ''), 'Z', ''), "
           "postgis_typmod_dims(a.atttypmod), postgis_typmod_srid(a.atttypmod) "
           "FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON a.attrelid = c.oid "
           "JOIN pg_catalog.pg_namespace n ON c.relnamespace = n.oid "
           "JOIN pg_catalog.pg_type t ON a.atttypid = t.oid "
           "WHERE n.nspname = " +
           literal(table.SchemaName) + " AND c.relname = " + literal(table.TableName) +
           " AND a.attname = " + literal(table.GeometryColumn) +
           " AND NOT a.attisdropped AND t.typname = 'geometry' AND a.atttypmod >= 0"
           " AND upper(postgis_typmod_type(a.atttypmod)) NOT IN ('GEOMETRY', 'GEOMETRYZ', 'GEOMETRYM', 'GEOMETRYZM')"
           " AND postgis_typmod_srid(a.atttypmod) <> 0 AND c.relkind IN ('r', 'v', 'm', 'f', 'p')"
           " AND NOT pg_is_other_temp_schema(c.relnamespace) AND has_table_privilege(c.oid, 'SELECT');";
}

} // namespace

// The connection and the work items are plain pointers that this class never frees. They must
// outlive the object, and whatever is queued must be executed while they are still alive.
PgDbLayerImpl::PgDbLayerImpl(PgTypes types, Core::Ptr<ZR::Interfaces::IShapeLayer> layer, const std::string& schema,
                             const std::string& geometryColumn, pqxx::connection_base* connection,
                             pqxx::transaction_base* transaction, pqxx::transaction_base* nontransaction)
    : DbLayerBaseImpl(std::move(layer), schema, geometryColumn), m_connection(connection), m_transaction(transaction),
      m_nontransaction(nontransaction), m_types(std::move(types)) {
    Init();
}

PgDbLayerImpl::PgDbLayerImpl(PgTypes types, Core::Ptr<ZR::Interfaces::IShapeLayer> layer, const TableInfo& tableInfo,
                             pqxx::connection_base* connection, pqxx::transaction_base* transaction,
                             pqxx::transaction_base* nontransaction)
    : DbLayerBaseImpl(std::move(layer), tableInfo), m_connection(connection), m_transaction(transaction),
      m_nontransaction(nontransaction), m_types(std::move(types)) {
    Init();
}

// Without a layer to start from, the constructor already queries the database. Init has to come
// first because FromTable builds its SQL with the dialect set there. A work item and a non-empty
// type table are needed at this point, or construction throws.
PgDbLayerImpl::PgDbLayerImpl(PgTypes types, const TableInfo& tableInfo, pqxx::connection_base* connection,
                             pqxx::transaction_base* transaction, pqxx::transaction_base* nontransaction)
    : DbLayerBaseImpl(tableInfo), m_connection(connection), m_transaction(transaction),
      m_nontransaction(nontransaction), m_types(std::move(types)) {
    Init();
    SetShapeLayer(FromTable());
}

PgDbLayerImpl::~PgDbLayerImpl() = default;

// Two work items are refused because the choice between them also decides how rows are inserted.
// Having neither is accepted here and only fails once Exec needs one.
void PgDbLayerImpl::Init() {
    if (m_transaction != nullptr && m_nontransaction != nullptr)
        throw std::runtime_error("One of transaction or nontransaction item must be null!");
    SetDialect(std::make_unique<ZR::Database::PostgresStatements>());
}

// Runs the statement at once, ahead of anything still waiting in the batch or in m_copies. Queued
// changes are therefore not visible to a query sent this way until Execute has run.
pqxx::result PgDbLayerImpl::Exec(const std::string& sql) {
    pqxx::transaction_base* work = m_transaction != nullptr ? m_transaction : m_nontransaction;
    if (work == nullptr)
        throw std::runtime_error("Work item not specified!");
    return work->exec(sql);
}

// The result is matched to the layer by position and not by column name. The query must return one
// column for each attribute header, in header order, and then the geometry as EWKT.
void PgDbLayerImpl::LoadCustom(const std::string& sql) {
    Platform::Logger::LogRecord(Platform::Logger::LevelDebug, LoadFunction, __FILE__, __LINE__, "SQL Query: %s",
                                sql.c_str());
    LoadResult(Exec(sql));
}

// The statement is built inside the callback so that ExecBound can have the dialect gather the
// values while the text is being written.
void PgDbLayerImpl::LoadFiltered(std::uint64_t offset, std::uint64_t count, ZR::Api::Data::Filter filter) {
    LoadResult(ExecBound([&] { return Dialect().SelectSql(Layer(), Table(), offset, count, OrEmpty(filter)); }));
}

void PgDbLayerImpl::LoadIntersects(ShapePtr geometry, std::int32_t srid, std::uint64_t offset, std::uint64_t count,
                                   ZR::Api::Data::Filter filter) {
    LoadResult(ExecBound(
        [&] { return Dialect().SelectSql(Layer(), Table(), geometry, srid, offset, count, OrEmpty(filter)); }));
}

// WriteBound runs the callback and fills `values` along with the text, so the two belong together
// and are sent as a pair. The cast relies on Init having installed PostgresStatements as the
// dialect.
pqxx::result PgDbLayerImpl::ExecBound(const std::function<std::string()>& build) {
    const auto& dialect = static_cast<const ZR::Database::PostgresStatements&>(Dialect());
    ZR::Data::Sql::SqlParameters values;
    const std::string sql = dialect.WriteBound(build, values);
    pqxx::transaction_base* work = m_transaction != nullptr ? m_transaction : m_nontransaction;
    return Helpers::ExecuteBound(sql, values, work, LoadFunction);
}

// Appends one shape for each row whose geometry is NULL or can be parsed. A NULL geometry gives a
// shape without parts that still has its attributes, and an unreadable geometry is logged and its
// row skipped. Any other failure throws and ends the load.
void PgDbLayerImpl::LoadResult(const pqxx::result& result) {
    ZR::Interfaces::IShapeLayer& layer = *Layer();
    const std::vector<Core::Ptr<ZR::Interfaces::IAttributeHeader>> headers = DialectSupport::LayerHeaders(layer);
    // With three headers the result must have four columns, and index 3 is the geometry. Checking
    // this first keeps the lookups by position below within the row.
    RequireColumnCount(static_cast<int>(result.columns()), static_cast<int>(headers.size()) + 1, LoadFunction);
    std::vector<std::int32_t> types;
    std::vector<std::string> names;
    for (const auto& header : headers) {
        types.push_back(header->GetDataType());
        names.emplace_back(header->GetName());
    }

    // Spans the whole loop. End is reached only after all rows were handled, so on an exception
    // the object is destroyed without it.
    LoadInsertion insertion(layer);
    const pqxx::row::size_type geometryColumn = static_cast<pqxx::row::size_type>(headers.size());
    for (const pqxx::row& row : result) {
        const pqxx::field geometry = row[geometryColumn];
        WktParseResult parsed;
        if (geometry.is_null()) {
            LogNullGeometry(LoadFunction);
        } else {
            parsed = ZR::Spatial::Shape::ParseWktGeometry(std::string_view(geometry.c_str(), geometry.size()));
            if (!parsed.Success) {
                Platform::Logger::LogRecord(Platform::Logger::LevelError, LoadFunction, __FILE__, __LINE__,
                                            "Failed to parse WKT: %s", geometry.c_str());
                // Skips the row before a shape is created for it, so the layer gets no empty shape
                // in its place.
                continue;
            }
            CheckEwktSrid(parsed, layer, LoadFunction);
        }
        ZR::Interfaces::IShapeObject* shape = layer.CreateShapeObject();
        if (shape == nullptr)
            Core::detail::ThrowNotAccessible(Core::TypeName<ZR::Interfaces::IShapeObject>());
        for (const ZR::Spatial::Shape::ShapePart& part : parsed.Parts)
            shape->AddPartPoints(part.Points.data(), static_cast<std::int32_t>(part.Points.size()), part.Hole != 0);
        for (std::size_t i = 0; i < headers.size(); ++i) {
            const pqxx::field cell = row[static_cast<pqxx::row::size_type>(i)];
            // The attribute is left as CreateShapeObject made it, in contrast to a NULL cell,
            // which is set explicitly.
            if (!IsReadType(types[i]))
                continue;
            // A NULL cell is a Null value, never the type's default.
            SetValue(*shape, names[i].c_str(), cell.is_null() ? Variant() : CellValue(cell, types[i]));
        }
        // A layer whose type is still 0 takes its type from the row just read. Rows without a
        // geometry cannot decide it, so the choice waits for the first one that has one.
        if (!geometry.is_null() && layer.GetGeometryType() == 0)
            layer.ChangeShapeType(
                GeometryTypeToShapeType(EwktTypeCode(parsed, std::string_view(geometry.c_str(), geometry.size()))));
    }
    insertion.End();
}

// A count query gives one row even when nothing matches, so at(0) finds a value; an empty result
// would throw instead of passing for zero.
std::uint64_t PgDbLayerImpl::Count(ZR::Api::Data::Filter filter) {
    const pqxx::result result = ExecBound([&] { return Dialect().SelectCountSql(Table(), OrEmpty(filter)); });
    return result.at(0).at(0).as<std::uint64_t>();
}

std::uint64_t PgDbLayerImpl::CountIntersects(const std::string& wkt, std::int32_t srid, ZR::Api::Data::Filter filter) {
    // The dialect writes the EWKT literal "SRID=<srid>;<wkt>" with its quoting.
    const pqxx::result result =
        ExecBound([&] { return Dialect().SelectCountIntersectsSql(Table(), wkt, srid, OrEmpty(filter)); });
    return result.at(0).at(0).as<std::uint64_t>();
}

// The maximum over an empty table is NULL, not a missing row, so both cases are tested and give 0.
std::uint64_t PgDbLayerImpl::MaxId() {
    const pqxx::result result = Exec(Dialect().SelectMaxIdSql(Table()));
    if (result.empty() || result.at(0).at(0).is_null())
        return 0;
    return result.at(0).at(0).as<std::uint64_t>();
}

// The lock is taken before the maximum is read; the other way round, another session could insert
// a higher id between the two statements. PostgreSQL keeps a table lock until the transaction
// ends, so the value holds only that long.
std::uint64_t PgDbLayerImpl::LockedMaxId() {
    Exec(LockTableSql(Dialect(), Table()));
    return MaxId();
}

// Answers from m_declared after the first call, including the answer that the column is not
// listed. A later change to the table's definition is therefore not noticed through this function
// while the value is kept. A table without a geometry column is answered without a query.
const PgDbLayerImpl::DeclaredGeometry& PgDbLayerImpl::Declared() {
    if (m_declared)
        return *m_declared;
    DeclaredGeometry declared;
    if (!Table().GeometryColumn.empty()) {
        // A column whose type modifier names its kind and system is read from the catalogue
        // alone; the view, which reads every check constraint of the database, answers the rest.
        pqxx::result row = Exec(TypmodGeometrySql(Dialect(), Table()));
        if (row.empty())
            row = Exec(DeclaredGeometrySql(Dialect(), Table()));
        if (!row.empty()) {
            declared.Listed = true;
            declared.Type = row.at(0).at(0).is_null() ? "" : row.at(0).at(0).c_str();
            // NULL dimensions count as 2 and a NULL SRID as 0. Only Listed tells a column that was
            // found with such values from one that was not found.
            declared.Dimensions = row.at(0).at(1).is_null() ? 2 : row.at(0).at(1).as<std::int32_t>();
            declared.Srid = row.at(0).at(2).is_null() ? 0 : row.at(0).at(2).as<std::int32_t>();
        }
    }
    return m_declared.emplace(std::move(declared));
}

// Returns the rows that fit the column's declared type; the others go to RefuseRow with a reason.
// Callers must queue the returned list and not their own, otherwise one unfit row could make the
// server refuse the whole statement.
std::vector<DbLayerBaseImpl::ShapePtr> PgDbLayerImpl::WritableRows(const std::vector<ShapePtr>& shapes) {
    SetGeometryOwnKind(HoldsEveryKind(Declared().Type));
    return RowsTheColumnHolds(
        Declared().Type, shapes,
        [this](const ZR::Interfaces::IShapeObject* shape, std::string reason) { RefuseRow(shape, std::move(reason)); });
}

void PgDbLayerImpl::InsertMany(const std::vector<ShapePtr>& shapes) { InsertGrouped(WritableRows(shapes)); }

// The rows are remembered only after their statements were queued. RunBatch hands them to the
// search for the refused cell if the server rejects the batch.
void PgDbLayerImpl::UpdateMany(const std::vector<ShapePtr>& shapes) {
    const std::vector<ShapePtr> rows = WritableRows(shapes);
    DbLayerBaseImpl::UpdateMany(rows);
    m_updated.insert(m_updated.end(), rows.begin(), rows.end());
}

// The spatial index is held back until Execute adds it behind the COPYs, so it is built once over
// the filled table and not extended with each row.
void PgDbLayerImpl::Create() {
    DbLayerBaseImpl::Create();
    DeferGeometryIndex();
}

// Queues every shape of the layer. Unlike InsertMany, it passes them on without comparing them to
// the column's declared type.
void PgDbLayerImpl::InsertAll() {
    ZR::Interfaces::IShapeLayer& layer = *Layer();
    std::vector<ShapePtr> shapes;
    // A negative count would become a huge size_t in the cast and make reserve throw, so it is
    // raised to 0 first.
    shapes.reserve(static_cast<std::size_t>(std::max(layer.GetShapeObjectCount(), 0)));
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i) {
        ZR::Interfaces::IShapeObject* shape = layer.GetShapeObjectAt(i);
        if (shape == nullptr)
            Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeObject>());
        shapes.emplace_back(shape);
    }
    InsertGrouped(shapes);
}

// Walks the shapes in order and closes the current group whenever the layer or the set of filled
// cells changes. Rows that fill {A,B}, {A,B}, {A}, {A,B} become three groups of 2, 1 and 1. Equal
// groups further apart are not merged, which keeps the order of insertion.
void PgDbLayerImpl::InsertGrouped(const std::vector<ShapePtr>& shapes) {
    const auto& dialect = static_cast<const ZR::Database::PostgresStatements&>(Dialect());
    const ZR::Data::Sql::GeometryExportOptions options = ExportOptions();
    // Inside a transaction a group is queued as a COPY; with only the nontransaction it becomes
    // INSERT text in the batch.
    const bool copied = m_transaction != nullptr;
    // Consecutive rows of one layer that set the same cells go in one statement, which lists
    // only those: the columns of the cells they leave unset take their defaults.
    std::vector<ShapePtr> group;
    std::vector<Core::Ptr<ZR::Interfaces::IAttributeHeader>> layerHeaders;
    std::vector<Core::Ptr<ZR::Interfaces::IAttributeHeader>> groupHeaders;
    std::vector<char> groupSet;
    std::vector<char> set;
    // Reads the group's headers by reference, so it must run before they are replaced for the next
    // group. An empty group does nothing, which covers both the first shape and an empty input
    // list.
    const auto flush = [&] {
        if (group.empty())
            return;
        NoteRowsWritten();
        if (!copied) {
            // The INSERT text is written now, with the values the shapes have at this moment. The
            // COPY branch below keeps pointers and reads the shapes when Execute runs.
            Append(dialect.InsertShapesSql(group, groupHeaders, Table(), options));
            group.clear();
            return;
        }
        ZR::Interfaces::IShapeLayer* owner = group.front()->GetShapeLayer();
        if (owner == nullptr)
            Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeLayer>());
        QueuedCopy copy;
        copy.Table = dialect.QuoteIdentifier(Table().SchemaName) + "." + dialect.QuoteIdentifier(Table().TableName);
        copy.Columns =
            dialect.InsertShapeSql_ColumnsOf(ZR::Data::Sql::SqlStatements::LayerPtr(owner), groupHeaders, Table());
        copy.Headers = groupHeaders;
        copy.Options = options;
        copy.TransformIsNoOp = GetInsertGeometryTransform().second;
        copy.GeometryType = static_cast<std::uint32_t>(owner->GetGeometryType());
        copy.Shapes = group;
        // Moves the text queued so far into the COPY, so later statements start a new batch behind
        // it. Update U1, an insert, then update U2 leaves one COPY with U1 in Before and U2 in the
        // batch, and Execute sends U1, the COPY, U2.
        copy.Before = GetBatch();
        ClearBatch();
        m_copies.push_back(std::move(copy));
        group.clear();
    };
    const ZR::Interfaces::IShapeLayer* groupLayer = nullptr;
    for (const ShapePtr& shape : shapes) {
        if (!shape)
            Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeObject>());
        ZR::Interfaces::IShapeLayer* owner = shape->GetShapeLayer();
        // Headers are fetched again only when the layer changes, so a long run of shapes from one
        // layer pays for this once.
        if (owner != groupLayer) {
            if (owner == nullptr)
                Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeLayer>());
            layerHeaders = DialectSupport::LayerHeaders(*owner);
        }
        MarkSetCells(*shape, layerHeaders, set);
        // Only INSERT statements have a row limit; a COPY takes a group of any length. The first
        // shape always enters this branch because groupLayer starts as null, and that is what
        // fills the group's headers.
        if (owner != groupLayer || set != groupSet || (!copied && group.size() == InsertRowsPerStatement)) {
            flush();
            groupLayer = owner;
            groupSet = set;
            groupHeaders = MarkedHeaders(layerHeaders, set);
        }
        group.push_back(shape);
    }
    // The last group has no following change that would close it.
    flush();
}

void PgDbLayerImpl::Execute() {
    // Each COPY after the statements queued before it; what was queued stays until all ran.
    for (const QueuedCopy& copy : m_copies) {
        if (!copy.Before.empty())
            Exec(copy.Before);
        RunCopy(copy);
    }
    m_copies.clear();
    // Comes after all COPYs and before the batch is read, so that the index statement is part of
    // the text sent next.
    AppendDeferredIndex();
    RunBatch(GetBatch());
    ClearBatch();
}

// Sends the text left after the last COPY. If it holds updates and a real transaction is open, a
// refusal is traced to the cell that caused it; otherwise the server's error passes through
// unchanged. m_updated is emptied on every path shown here except when the plain Exec throws,
// where it was emptied beforehand.
void PgDbLayerImpl::RunBatch(const std::string& batch) {
    // Nothing queued sends nothing: an empty statement would cost a round trip per item.
    if (batch.empty()) {
        m_updated.clear();
        return;
    }
    // The cast gives null for a null m_transaction as well, so the nontransaction case takes the
    // plain path, where no savepoint can be set.
    auto* work = dynamic_cast<pqxx::dbtransaction*>(m_transaction);
    if (m_updated.empty() || work == nullptr) {
        m_updated.clear();
        Exec(batch);
        return;
    }
    // Within a savepoint, so that a refused batch leaves the transaction open for the search.
    try {
        // After an error PostgreSQL refuses every further statement until a rollback. Leaving the
        // try block destroys the subtransaction, which rolls back to its savepoint before the
        // handler starts, so the probes can run.
        pqxx::subtransaction whole(*work, "zr_batch");
        whole.exec(batch);
        whole.commit();
    } catch (const pqxx::sql_error& error) {
        // The search reads m_updated, so the text has to be made before the list is cleared.
        const std::string text = RefusalText(*work, error);
        m_updated.clear();
        throw std::runtime_error(text);
    }
    m_updated.clear();
}

// Lets RefusedCellText try out statements of its choice. The callback returns nothing when the
// server accepts one and the server's message when it does not. The error of the whole batch is
// passed along too.
std::string PgDbLayerImpl::RefusalText(pqxx::dbtransaction& work, const pqxx::sql_error& error) {
    return RefusedCellText(
        Dialect(), Table(), ExportOptions(), m_updated,
        [&](const std::string& sql) -> std::optional<std::string> {
            try {
                pqxx::subtransaction probe(work, "zr_probe");
                probe.exec(sql);
                // Also undone on success: a probe only asks whether the server would accept the
                // statement and must leave no change behind.
                probe.abort();
                return std::nullopt;
            } catch (const pqxx::sql_error& refused) {
                return std::string(refused.what());
            }
        },
        error.what());
}

// The binary form returns how many leading rows it wrote, and text continues from there. If the
// seventh of ten shapes cannot be written in binary, the first six go in binary and the last four
// as text, even those that would have fitted, so the order stays as queued.
void PgDbLayerImpl::RunCopy(const QueuedCopy& copy) {
    if (m_transaction == nullptr)
        throw std::runtime_error("Work item not specified!");
    Platform::Logger::LogRecord(Platform::Logger::LevelDebug, "ZR::Database::impl::PgDbLayerImpl::Execute", __FILE__,
                                __LINE__, "SQL Query: COPY %s (%s) FROM STDIN; (%zu rows)", copy.Table.c_str(),
                                copy.Columns.c_str(), copy.Shapes.size());
    // The rows from the first one the binary form cannot write go as text, in a second COPY.
    const std::size_t written = RunBinaryCopy(copy);
    if (written < copy.Shapes.size())
        RunTextCopy(copy, written);
}

// Gives the binary form of each attribute column in header order, or nothing if a single column
// has no known form, since a binary COPY cannot mix in text fields. The types come from
// m_columnTypes, so as long as FromTable has not filled it the whole COPY goes as text.
std::optional<std::vector<BinaryCell>> PgDbLayerImpl::BinaryCells(const QueuedCopy& copy) const {
    if (m_native == nullptr || m_columnTypes.empty())
        return std::nullopt;
    const auto cellOf = [&](const std::string& column) -> std::optional<BinaryCell> {
        const auto found = m_columnTypes.find(column);
        return found == m_columnTypes.end() ? std::nullopt : BinaryCellOf(found->second);
    };
    std::vector<BinaryCell> cells;
    cells.reserve(copy.Headers.size());
    for (const Core::Ptr<ZR::Interfaces::IAttributeHeader>& header : copy.Headers) {
        const std::optional<BinaryCell> cell = cellOf(DialectSupport::NameOf(*header));
        // A geometry is accepted only as the table's geometry column, which RunBinaryCopy writes
        // itself as the last field.
        if (!cell || *cell == BinaryCell::Geometry)
            return std::nullopt;
        cells.push_back(*cell);
    }
    // An unknown column gives an empty optional, which also compares unequal, so a missing
    // geometry column leads to text as well.
    if (cellOf(Table().GeometryColumn) != BinaryCell::Geometry)
        return std::nullopt;
    return cells;
}

// Encodes rows until one cannot be written in binary and returns the number before it. A return of
// 0 means no COPY was opened and all rows are left for the text form.
std::size_t PgDbLayerImpl::RunBinaryCopy(const QueuedCopy& copy) {
    const std::optional<std::vector<BinaryCell>> cells = BinaryCells(copy);
    if (!cells)
        return 0;
    ZR::Interfaces::ICrsTransformation* transformation = ZR::Database::DialectSupport::TransformationOf(copy.Options);
    // The attributes plus the geometry; each binary row starts with this count.
    const auto fields = static_cast<std::int16_t>(cells->size() + 1);
    constexpr std::size_t ChunkSize = 64 * 1024;
    std::string chunk;
    chunk.reserve(ChunkSize + 4096);
    std::optional<BinaryCopyWriter> writer;
    std::size_t row = 0;
    // The row's fields, or false with the chunk as it was.
    const auto appendRow = [&](const ShapePtr& shape) {
        const auto* object = ZR::Spatial::Shape::AsMemoryShape(shape.GetRaw());
        if (object == nullptr)
            return false;
        // Remembers where the row begins, so that a failure halfway can cut it off and leave the
        // complete rows before it ready to send.
        const std::size_t start = chunk.size();
        // PostgreSQL's binary format puts the high byte first: 300 fields, 0x012C, are written as
        // 0x01 and then 0x2C.
        chunk += static_cast<char>(static_cast<std::uint16_t>(fields) >> 8);
        chunk += static_cast<char>(fields & 0xFF);
        for (std::size_t i = 0; i < cells->size(); ++i)
            if (!AppendBinaryField((*cells)[i], DialectSupport::AttributeValue(*shape, *copy.Headers[i]), chunk)) {
                chunk.resize(start);
                return false;
            }
        const std::size_t length = chunk.size();
        // The geometry's length stands before its bytes but is known only after they are written,
        // so four bytes are held open and filled in below. The length field is a signed 32-bit
        // number, hence the upper limit in the test.
        AppendBinaryInt32(chunk, 0);
        if (!object->GetEwkb(
                transformation,
                ZR::Database::PostgresStatements::WrittenGeometryType(*object, copy.GeometryType, copy.Options.Flag),
                chunk, copy.TransformIsNoOp) ||
            chunk.size() - length - 4 > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            chunk.resize(start);
            return false;
        }
        std::string size;
        // With the length field at offset 100 and a chunk that has grown to 129 bytes, the
        // geometry takes 129 - 100 - 4 = 25 bytes, as a 2D point with an SRID does in EWKB.
        AppendBinaryInt32(size, static_cast<std::int32_t>(chunk.size() - length - 4));
        chunk.replace(length, 4, size);
        return true;
    };
    try {
        // The row is encoded in the loop condition, before the writer exists. The COPY is
        // therefore opened only once a first row is known to fit, and `row` stops at the first
        // that does not.
        for (; row < copy.Shapes.size() && appendRow(copy.Shapes[row]); ++row) {
            if (!writer)
                writer.emplace(*m_transaction, m_native, copy.Table, copy.Columns);
            if (chunk.size() >= ChunkSize) {
                writer->Write(chunk);
                chunk.clear();
            }
        }
        // Sends what is left in the chunk and ends this COPY. It must be finished before
        // RunTextCopy starts, because a connection can run only one COPY at a time.
        if (writer) {
            writer->Write(chunk);
            writer->Complete();
        }
    } catch (const pqxx::sql_error& error) {
        const std::vector<ShapePtr> sent(copy.Shapes.begin(), copy.Shapes.begin() + static_cast<std::ptrdiff_t>(row));
        throw std::runtime_error(RefusedCopyText(sent, error.what()));
    }
    return row;
}

void PgDbLayerImpl::RunTextCopy(const QueuedCopy& copy, std::size_t first) {
    // libpqxx 6.4 has no COPY writer for rows of varying width but this deprecated one; the
    // names come quoted, and the writer sends them as they are.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const std::vector<std::string> columns{copy.Columns};
    // The column list is already one joined string, so it is handed over as a single entry.
    pqxx::tablewriter writer(*m_transaction, copy.Table, columns.begin(), columns.end());
#pragma GCC diagnostic pop
    // Holds only the rows of this COPY. The server counts lines from its start, so a line number
    // fits this list and not copy.Shapes when `first` is above 0.
    const std::vector<ShapePtr> rows(copy.Shapes.begin() + static_cast<std::ptrdiff_t>(first), copy.Shapes.end());
    // A refusal names the row of the line the server gives.
    try {
        const auto& dialect = static_cast<const ZR::Database::PostgresStatements&>(Dialect());
        // The geometry as hex EWKB, which the server reads faster than EWKT; EWKT where the
        // shape has none.
        ZR::Interfaces::ICrsTransformation* transformation =
            ZR::Database::DialectSupport::TransformationOf(copy.Options);
        WriteCopy(writer, rows.size(), [&](std::size_t i, std::string& line) {
            const ShapePtr& shape = rows[i];
            const auto* object = ZR::Spatial::Shape::AsMemoryShape(shape.GetRaw());
            const std::size_t start = line.size();
            if (object != nullptr) {
                dialect.AppendCopyRowAttributes(shape, copy.Headers, line);
                if (object->GetHexEwkb(transformation,
                                       ZR::Database::PostgresStatements::WrittenGeometryType(*object, copy.GeometryType,
                                                                                             copy.Options.Flag),
                                       line, copy.TransformIsNoOp))
                    return;
                // The attributes may already be in the line when the geometry turns out to have no
                // EWKB. They are cut off again, or the fallback below would write them twice.
                line.resize(start);
            }
            // Also the path for shapes that are not memory shapes. A value that is absent is
            // written as \N, COPY's mark for NULL, which keeps it apart from an empty string.
            const std::vector<std::optional<std::string>> row =
                dialect.CopyRowValues(shape, copy.Headers, copy.Options);
            for (std::size_t field = 0; field < row.size(); ++field) {
                if (field > 0)
                    line += '\t';
                if (row[field])
                    ZR::Database::PostgresStatements::AppendCopyText(line, *row[field]);
                else
                    line += "\\N";
            }
        });
    } catch (const pqxx::sql_error& error) {
        throw std::runtime_error(RefusedCopyText(rows, error.what()));
    }
}

void PgDbLayerImpl::ExecutePrepared(DbLayerStatementImpl&) {
    Platform::Logger::Fatal("ZR::Database::impl::PgDbLayerImpl::ExecutePrepared", __FILE__, __LINE__,
                            "Not implemented!", Platform::Logger::StackTrace::Omitted);
}

// Looks at the first row alone, so the answer is 0 if the table is empty or if that row's geometry
// is NULL, unreadable or without an SRID prefix. The declared SRID of the column is not consulted.
std::int32_t PgDbLayerImpl::GetTableCrs() {
    const pqxx::result result = Exec(Dialect().SelectSql(Layer(), Table(), 0, 1));
    for (const pqxx::row& row : result) {
        const pqxx::field geometry = row[static_cast<pqxx::row::size_type>(row.size() - 1)];
        if (geometry.is_null())
            continue;
        const WktParseResult parsed =
            ZR::Spatial::Shape::ParseWktGeometry(std::string_view(geometry.c_str(), geometry.size()));
        if (!parsed.Success) {
            Platform::Logger::LogRecord(Platform::Logger::LevelError, "ZR::Database::impl::PgDbLayerImpl::GetTableCrs",
                                        __FILE__, __LINE__, "Failed to parse WKT: %s", geometry.c_str());
            continue;
        }
        if (!parsed.SridPrefix.empty())
            return SridOfPrefix(parsed.SridPrefix);
    }
    return 0;
}

// Combines three separate reads: the extent, a newly built layer for the columns and geometry
// type, and an unfiltered count. An extent that cannot be parsed throws, whereas LoadResult skips
// a row in that case. FromTable also renews m_columnTypes on the way.
Core::Ptr<ZR::Interfaces::IShapeLayerMetadata> PgDbLayerImpl::GetMetadata() {
    const std::string sql = Dialect().SelectExtentSql(Table());
    Platform::Logger::LogRecord(Platform::Logger::LevelDebug, "ZR::Database::impl::PgDbLayerImpl::GetMetadata",
                                __FILE__, __LINE__, "SQL Query: %s", sql.c_str());
    const pqxx::result result = Exec(sql);
    DatabaseLayerMetadataImpl::Extent extent = EmptyExtent();
    for (const pqxx::row& row : result) {
        const pqxx::field box = row[static_cast<pqxx::row::size_type>(row.size() - 1)];
        // The extent of a table without geometries is NULL: the extent stays empty.
        if (box.is_null())
            continue;
        const WktParseResult parsed = ZR::Spatial::Shape::ParseWktGeometry(std::string_view(box.c_str(), box.size()));
        if (!parsed.Success)
            throw std::runtime_error(parsed.Message);
        WidenExtent(extent, parsed.Parts);
    }
    const Core::Ptr<ZR::Interfaces::IShapeLayer> layer = FromTable();
    const std::uint64_t count = Count(ZR::Api::Data::Filter());
    return TableMetadata(*layer, count, extent);
}

// Builds an empty layer with the table's attributes. Names and types come from the result's column
// descriptions, so a table without rows works too. The geometry type and SRID come from the first
// row, or from the declaration when there is no geometry to read.
Core::Ptr<ZR::Interfaces::IShapeLayer> PgDbLayerImpl::FromTable() {
    const TableInfo& table = Table();
    // The table's columns, then the first row's geometry as EWKT.
    const pqxx::result columns =
        Exec(static_cast<const ZR::Database::PostgresStatements&>(Dialect()).SelectFirstRowWithEwktSql(table));
    // The statement puts the geometry last, so every column before this index is an attribute.
    const pqxx::row::size_type geometryColumn = columns.columns() - 1;

    TableGeometry kind;
    if (!columns.empty() && !columns.at(0).at(geometryColumn).is_null()) {
        const pqxx::field text = columns.at(0).at(geometryColumn);
        kind = GeometryOfEwkt(std::string_view(text.c_str(), text.size()), FromTableFunction);
    } else {
        // No geometry to read: the declared type and SRID of the column.
        if (const DeclaredGeometry& declared = Declared(); declared.Listed) {
            // If the column is not listed either, `kind` keeps its initial values and the layer is
            // made from those.
            kind.ShapeType = DeclaredShapeType(declared.Type, declared.Dimensions);
            kind.Srid = declared.Srid;
        }
    }
    Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> layer = EmptyLayerOf(kind);
    // Shapes hold x, y and z: a column of measures is read without them.
    if (const DeclaredGeometry& declared = Declared();
        declared.Listed && (declared.Dimensions == 4 ||
                            (!declared.Type.empty() && (declared.Type.back() == 'M' || declared.Type.back() == 'm'))))
        Platform::Logger::LogRecord(Platform::Logger::LevelWarn, FromTableFunction, __FILE__, __LINE__,
                                    "The measures (M values) of %s.%s are not kept", table.SchemaName.c_str(),
                                    table.TableName.c_str());

    // Both loops below look up each column's type by its oid in this table, so an empty one is
    // refused before m_columnTypes is cleared.
    if (m_types.IsEmpty())
        Core::detail::ThrowNotAccessible(Core::TypeName<PgTypes>());
    // The columns of the result describe the table also when it has no row.
    m_columnTypes.clear();
    // Records every column before the geometry, also those that get no attribute below, because
    // BinaryCells looks types up by column name.
    for (pqxx::row::size_type i = 0; i < geometryColumn; ++i)
        m_columnTypes.emplace(columns.column_name(i), m_types.GetTypeName(columns.column_type(i)));
    // Chooses the attribute type from the column's native C++ type. All integer columns become
    // Int64 and both floating point types Double, which are types CellValue can read back when
    // rows are loaded.
    for (pqxx::row::size_type i = 0; i < geometryColumn; ++i) {
        const std::uint32_t oid = columns.column_type(i);
        const std::type_info& native = m_types.GetNativeType(oid);
        const std::int32_t valueType = PgTypes::GetValueType(m_types.GetTypeName(oid));
        std::int32_t type = 0;
        std::int32_t width = 0;
        std::int32_t decimals = 0;
        if (native == typeid(std::int16_t)) {
            type = static_cast<std::int32_t>(ValueType::Int64);
            width = 5;
        } else if (native == typeid(std::int32_t)) {
            type = static_cast<std::int32_t>(ValueType::Int64);
            width = 9;
        } else if (native == typeid(std::int64_t)) {
            type = static_cast<std::int32_t>(ValueType::Int64);
            width = 20;
        } else if (native == typeid(float)) {
            type = static_cast<std::int32_t>(ValueType::Double);
            width = 9;
            decimals = 6;
        } else if (native == typeid(double)) {
            type = static_cast<std::int32_t>(ValueType::Double);
            width = 19;
            decimals = 17;
        } else if (valueType == static_cast<std::int32_t>(ValueType::JsonDocument)) {
            // Recognised by type name and tested before the string case, so that a JSON column
            // whose native type is a string does not become a plain text attribute.
            type = valueType;
        } else if (native == typeid(std::string)) {
            type = static_cast<std::int32_t>(ValueType::String);
        } else {
            // A column of any other type gets no attribute in the layer, and the remaining columns
            // are still handled.
            continue;
        }
        AddColumnAttribute(*layer, columns.column_name(i), type, width, decimals);
    }
    NameAfterTable(*layer, table);
    return Core::Ptr<ZR::Interfaces::IShapeLayer>(layer.GetRaw());
}

} // namespace ZR::Database::impl

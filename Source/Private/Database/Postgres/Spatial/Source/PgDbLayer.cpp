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

void ThrowError(const Core::Ptr<Core::IErrorCode>& error, const char* fallback) {
    const char* text = error ? error->GetMessage() : nullptr;
    throw std::runtime_error(text != nullptr && *text != '\0' ? text : fallback);
}

std::vector<Core::Ptr<ZR::Interfaces::IAttributeHeader>> HeadersOf(ZR::Interfaces::IShapeLayer& layer) {
    std::vector<Core::Ptr<ZR::Interfaces::IAttributeHeader>> headers;
    Core::Ptr<::Data::Interfaces::IObjectList> list;
    layer.GetAttributeHeaders(list.GetAddressOf());
    if (!list)
        return headers;
    for (std::size_t i = 0; i < list->GetCount(); ++i)
        headers.push_back(Core::PtrCast<ZR::Interfaces::IAttributeHeader>(list->GetAt(i)));
    return headers;
}

// A bytea cell in PostgreSQL's hexadecimal output form ("\\x" and two digits a byte).
Variant ByteaValue(std::string_view text) {
    if (text.size() < 2 || text[0] != '\\' || text[1] != 'x' || text.size() % 2 != 0)
        throw std::runtime_error("Unsupported bytea text!");
    const auto digit = [](char c) -> int {
        const int value = Core::HexDigitValue(c);
        if (value < 0)
            throw std::runtime_error("Unsupported bytea text!");
        return value;
    };
    std::vector<std::uint8_t> bytes;
    bytes.reserve((text.size() - 2) / 2);
    for (std::size_t i = 2; i < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(digit(text[i]) * 16 + digit(text[i + 1])));
    Core::Ptr<::Data::Interfaces::IArray> array;
    Data_CreateArray(array.GetAddressOf());
    if (array.IsEmpty())
        Core::detail::ThrowNotAccessible(Core::TypeName<::Data::Interfaces::IArray>());
    array->Assign(bytes.data(), 1, static_cast<std::uint64_t>(bytes.size()));
    return Variant(array);
}

Variant CellValue(const pqxx::field& cell, std::int32_t type) {
    switch (static_cast<ValueType>(type)) {
    case ValueType::Bool: return Variant(cell.as<bool>());
    case ValueType::Array: return ByteaValue(std::string_view(cell.c_str(), cell.size()));
    case ValueType::Int16:
    case ValueType::Int32:
    case ValueType::Int64:
    case ValueType::UInt16:
    case ValueType::UInt32:
    case ValueType::UInt64:
    case ValueType::Byte:
    case ValueType::SByte: return Variant(cell.as<std::int64_t>());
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

bool IsReadType(std::int32_t type) {
    switch (static_cast<ValueType>(type)) {
    case ValueType::Bool:
    case ValueType::Int16:
    case ValueType::Int32:
    case ValueType::Int64:
    case ValueType::UInt16:
    case ValueType::UInt32:
    case ValueType::UInt64:
    case ValueType::Byte:
    case ValueType::SByte:
    case ValueType::Double:
    case ValueType::Float:
    case ValueType::String:
    case ValueType::DateTime:
    case ValueType::JsonDocument:
    case ValueType::Array: return true;
    default: return false;
    }
}

void SetValue(ZR::Interfaces::IShapeObject& shape, const char* name, const Variant& value) {
    Core::Ptr<Core::IErrorCode> error;
    if (!shape.SetAttributeValueByNameOrAlias(name, &value, error.GetAddressOf()))
        ThrowError(error, "Attribute value could not be set!");
}

} // namespace

std::int32_t SridOfPrefix(std::string prefix) {
    for (std::size_t at = prefix.find("SRID="); at != std::string::npos; at = prefix.find("SRID="))
        prefix.erase(at, 5);
    return std::stoi(prefix);
}

std::int32_t EwktTypeCode(const WktParseResult& parsed, std::string_view text) {
    if (parsed.Type < 1 || parsed.Type >= 1000)
        return parsed.Type;
    std::size_t open = text.find('(');
    while (open != std::string_view::npos && open + 1 < text.size() && text[open + 1] == '(')
        ++open;
    if (open == std::string_view::npos)
        return parsed.Type;
    const std::size_t end = text.find_first_of(",)", open);
    std::istringstream first(std::string(text.substr(open + 1, end == std::string_view::npos ? end : end - open - 1)));
    int numbers = 0;
    for (std::string token; first >> token;)
        ++numbers;
    return numbers == 3 ? parsed.Type + 1000 : numbers == 4 ? parsed.Type + 3000 : parsed.Type;
}

std::int32_t GeometryTypeToShapeType(std::int32_t geometryType) {
    const std::int32_t base = geometryType % 1000;
    const std::int32_t dimension = geometryType / 1000;
    if (geometryType < 1 || base < 1 || base > 6 || dimension > 3)
        return 0;
    return base + dimension * 0x1000;
}

std::string DeclaredGeometrySql(const ZR::Data::Sql::SqlStatements& dialect,
                                const ZR::Data::Sql::TableDescriptor& table) {
    const auto literal = [&](const std::string& text) { return dialect.ValueLiteralSql(Variant::FromString(text)); };
    return "SELECT type, coord_dimension, srid FROM geometry_columns WHERE f_table_schema = " +
           literal(table.SchemaName) + " AND f_table_name = " + literal(table.TableName) +
           " AND f_geometry_column = " + literal(table.GeometryColumn) + ";";
}

std::int32_t DeclaredShapeType(std::string keyword, std::int32_t dimensions) {
    bool measured = false;
    if (!keyword.empty() && keyword.back() == 'M') {
        measured = true;
        keyword.pop_back();
    }
    const std::int32_t base = ZR::Spatial::Shape::WktGeometryTypeFromKeyword(keyword);
    std::int32_t code = base;
    if (measured)
        code += dimensions >= 4 ? 3000 : 2000;
    else if (dimensions >= 4)
        code += 3000;
    else if (dimensions == 3)
        code += 1000;
    return base > 0 ? GeometryTypeToShapeType(code) : 0;
}

Geometry::BoundingBox<Geometry::Point2<double>>
GetPointListExtent(const std::vector<Geometry::Point3<double>>& points) {
    constexpr double Largest = std::numeric_limits<double>::max();
    Geometry::BoundingBox<Geometry::Point2<double>> box{{Largest, Largest}, {-Largest, -Largest}};
    for (const Geometry::Point3<double>& point : points) {
        box.min.x = std::min(box.min.x, point.x);
        box.min.y = std::min(box.min.y, point.y);
        box.max.x = std::max(box.max.x, point.x);
        box.max.y = std::max(box.max.y, point.y);
    }
    return box;
}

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

PgDbLayerImpl::PgDbLayerImpl(PgTypes types, const TableInfo& tableInfo, pqxx::connection_base* connection,
                             pqxx::transaction_base* transaction, pqxx::transaction_base* nontransaction)
    : DbLayerBaseImpl(tableInfo), m_connection(connection), m_transaction(transaction),
      m_nontransaction(nontransaction), m_types(std::move(types)) {
    Init();
    SetShapeLayer(FromTable());
}

PgDbLayerImpl::~PgDbLayerImpl() = default;

void PgDbLayerImpl::Init() {
    if (m_transaction != nullptr && m_nontransaction != nullptr)
        throw std::runtime_error("One of transaction or nontransaction item must be null!");
    SetDialect(std::make_unique<ZR::Database::PostgresStatements>());
}

pqxx::result PgDbLayerImpl::Exec(const std::string& sql) {
    pqxx::transaction_base* work = m_transaction != nullptr ? m_transaction : m_nontransaction;
    if (work == nullptr)
        throw std::runtime_error("Work item not specified!");
    return work->exec(sql);
}

void PgDbLayerImpl::LoadCustom(const std::string& sql) {
    Platform::Logger::LogRecord(Platform::Logger::LevelDebug, LoadFunction, __FILE__, __LINE__, "SQL Query: %s",
                                sql.c_str());
    LoadResult(Exec(sql));
}

void PgDbLayerImpl::LoadFiltered(std::uint64_t offset, std::uint64_t count, ZR::Api::Data::Filter filter) {
    LoadResult(ExecBound([&] { return Dialect().SelectSql(Layer(), Table(), offset, count, OrEmpty(filter)); }));
}

void PgDbLayerImpl::LoadIntersects(ShapePtr geometry, std::int32_t srid, std::uint64_t offset, std::uint64_t count,
                                   ZR::Api::Data::Filter filter) {
    LoadResult(ExecBound(
        [&] { return Dialect().SelectSql(Layer(), Table(), geometry, srid, offset, count, OrEmpty(filter)); }));
}

pqxx::result PgDbLayerImpl::ExecBound(const std::function<std::string()>& build) {
    const auto& dialect = static_cast<const ZR::Database::PostgresStatements&>(Dialect());
    ZR::Data::Sql::SqlParameters values;
    const std::string sql = dialect.WriteBound(build, values);
    pqxx::transaction_base* work = m_transaction != nullptr ? m_transaction : m_nontransaction;
    return Helpers::ExecuteBound(sql, values, work, LoadFunction);
}

void PgDbLayerImpl::LoadResult(const pqxx::result& result) {
    ZR::Interfaces::IShapeLayer& layer = *Layer();
    const std::vector<Core::Ptr<ZR::Interfaces::IAttributeHeader>> headers = HeadersOf(layer);
    const int expected = static_cast<int>(headers.size()) + 1;
    if (static_cast<int>(result.columns()) != expected)
        Platform::Logger::Fatal(LoadFunction, __FILE__, __LINE__,
                                Core::StringFormat("Table (%d) -> Layer (%d) column count mismatch!",
                                                   static_cast<int>(result.columns()), expected),
                                Platform::Logger::StackTrace::Omitted);
    ZR::Interfaces::ICrs* layerCrs = layer.GetSourceCrs();
    const std::int32_t layerEpsg = layerCrs != nullptr ? layerCrs->GetSrsId() : 0;
    std::vector<std::int32_t> types;
    std::vector<std::string> names;
    for (const auto& header : headers) {
        types.push_back(header->GetDataType());
        names.emplace_back(header->GetName());
    }

    Core::Ptr<Core::IErrorCode> error;
    if (!layer.BeginShapeInsertion(error.GetAddressOf()))
        ThrowError(error, "BeginShapeInsertion failed!");
    // Insertion ends on every path, so that a later load can begin again.
    struct EndInsertion {
        ZR::Interfaces::IShapeLayer& Layer;
        bool Done = false;
        ~EndInsertion() {
            if (!Done)
                Layer.EndShapeInsertion(nullptr);
        }
    } guard{layer};

    const pqxx::row::size_type geometryColumn = static_cast<pqxx::row::size_type>(headers.size());
    for (const pqxx::row& row : result) {
        const pqxx::field geometry = row[geometryColumn];
        WktParseResult parsed;
        if (geometry.is_null()) {
            // Columns are created nullable: the row loads without geometry.
            Platform::Logger::LogRecord(Platform::Logger::LevelWarn, LoadFunction, __FILE__, __LINE__,
                                        "Geometry is NULL! The row is loaded without geometry.");
        } else {
            parsed = ZR::Spatial::Shape::ParseWktGeometry(std::string_view(geometry.c_str(), geometry.size()));
            if (!parsed.Success) {
                Platform::Logger::LogRecord(Platform::Logger::LevelError, LoadFunction, __FILE__, __LINE__,
                                            "Failed to parse WKT: %s", geometry.c_str());
                continue;
            }
            if (!parsed.SridPrefix.empty()) {
                const std::int32_t srid = SridOfPrefix(parsed.SridPrefix);
                if (srid != layerEpsg)
                    Platform::Logger::LogRecord(Platform::Logger::LevelError, LoadFunction, __FILE__, __LINE__,
                                                "Geometry projection mismatch! WKT: %d, Layer: %d", srid, layerEpsg);
            }
        }
        ZR::Interfaces::IShapeObject* shape = layer.CreateShapeObject();
        if (shape == nullptr)
            Core::detail::ThrowNotAccessible(Core::TypeName<ZR::Interfaces::IShapeObject>());
        for (const ZR::Spatial::Shape::ShapePart& part : parsed.Parts)
            shape->AddPartPoints(part.Points.data(), static_cast<std::int32_t>(part.Points.size()), part.Hole != 0);
        for (std::size_t i = 0; i < headers.size(); ++i) {
            const pqxx::field cell = row[static_cast<pqxx::row::size_type>(i)];
            if (!IsReadType(types[i]))
                continue;
            // A NULL cell is a Null value, never the type's default.
            SetValue(*shape, names[i].c_str(), cell.is_null() ? Variant() : CellValue(cell, types[i]));
        }
        if (!geometry.is_null() && layer.GetGeometryType() == 0)
            layer.ChangeShapeType(
                GeometryTypeToShapeType(EwktTypeCode(parsed, std::string_view(geometry.c_str(), geometry.size()))));
    }
    guard.Done = true;
    if (!layer.EndShapeInsertion(error.GetAddressOf()))
        ThrowError(error, "EndShapeInsertion failed!");
}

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

std::uint64_t PgDbLayerImpl::MaxId() {
    const pqxx::result result = Exec(Dialect().SelectMaxIdSql(Table()));
    if (result.empty() || result.at(0).at(0).is_null())
        return 0;
    return result.at(0).at(0).as<std::uint64_t>();
}

std::uint64_t PgDbLayerImpl::LockedMaxId() {
    // SHARE ROW EXCLUSIVE conflicts with itself and with every writer, not with readers.
    const ZR::Data::Sql::TableDescriptor& table = Table();
    Exec("LOCK TABLE " + Dialect().QuoteIdentifier(table.SchemaName) + "." +
         Dialect().QuoteIdentifier(table.TableName) + " IN SHARE ROW EXCLUSIVE MODE;");
    return MaxId();
}

std::vector<DbLayerBaseImpl::ShapePtr>
RowsTheColumnHolds(std::string keyword, const std::vector<DbLayerBaseImpl::ShapePtr>& shapes,
                   const std::function<void(const ZR::Interfaces::IShapeObject*, std::string)>& refuse) {
    if (!keyword.empty() && keyword.back() == 'M')
        keyword.pop_back();
    const std::int32_t kind = keyword.empty() ? 0 : ZR::Spatial::Shape::WktGeometryTypeFromKeyword(keyword);
    if (kind != 1 && kind != 2)
        return shapes;
    // A point or line of several parts has no single form.
    std::vector<DbLayerBaseImpl::ShapePtr> writable;
    writable.reserve(shapes.size());
    for (const DbLayerBaseImpl::ShapePtr& shape : shapes) {
        auto* impl = dynamic_cast<ZR::Spatial::Shape::impl::ShapeObjectImpl*>(shape.GetRaw());
        if (impl != nullptr && impl->IsMulti()) {
            const Variant id = impl->GetIdentifierValue();
            refuse(shape.GetRaw(), "Row " +
                                       (::Data::Structures::IsNullOrEmpty(id) ? std::string("new") : id.ToString()) +
                                       " cannot be written: the geometry column is " +
                                       (kind == 1 ? "POINT" : "LINESTRING") + " and the shape has several parts");
            continue;
        }
        writable.push_back(shape);
    }
    return writable;
}

std::vector<DbLayerBaseImpl::ShapePtr> PgDbLayerImpl::WritableRows(const std::vector<ShapePtr>& shapes) {
    std::string keyword;
    if (!Table().GeometryColumn.empty()) {
        const pqxx::result declared = Exec(DeclaredGeometrySql(Dialect(), Table()));
        if (!declared.empty() && !declared.at(0).at(0).is_null())
            keyword = declared.at(0).at(0).c_str();
    }
    return RowsTheColumnHolds(keyword, shapes, [this](const ZR::Interfaces::IShapeObject* shape, std::string reason) {
        RefuseRow(shape, std::move(reason));
    });
}

void PgDbLayerImpl::InsertMany(const std::vector<ShapePtr>& shapes) { InsertGrouped(WritableRows(shapes)); }

void PgDbLayerImpl::UpdateMany(const std::vector<ShapePtr>& shapes) {
    DbLayerBaseImpl::UpdateMany(WritableRows(shapes));
}

void PgDbLayerImpl::Create() {
    DbLayerBaseImpl::Create();
    if (!Table().GeometryColumn.empty())
        m_pendingIndex = Dialect().CreateSpatialIndexSql(Table(), Table().GeometryColumn);
}

void PgDbLayerImpl::CreateSpatialIndex(const std::string& column) {
    if (!m_pendingIndex.empty() && column == Table().GeometryColumn)
        return;
    DbLayerBaseImpl::CreateSpatialIndex(column);
}

void PgDbLayerImpl::InsertAll() {
    ZR::Interfaces::IShapeLayer& layer = *Layer();
    std::vector<ShapePtr> shapes;
    shapes.reserve(static_cast<std::size_t>(std::max(layer.GetShapeObjectCount(), 0)));
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i) {
        ZR::Interfaces::IShapeObject* shape = layer.GetShapeObjectAt(i);
        if (shape == nullptr)
            Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeObject>());
        shapes.emplace_back(shape);
    }
    InsertGrouped(shapes);
}

void PgDbLayerImpl::InsertGrouped(const std::vector<ShapePtr>& shapes) {
    const auto& dialect = static_cast<const ZR::Database::PostgresStatements&>(Dialect());
    const ZR::Data::Sql::GeometryExportOptions options = ExportOptions();
    const bool copied = m_transaction != nullptr;
    std::vector<ShapePtr> group;
    const auto flush = [&] {
        if (group.empty())
            return;
        if (!copied) {
            Append(dialect.InsertShapesSql(group, Table(), options));
            group.clear();
            return;
        }
        // The rows are written now, as the INSERT's text would be.
        ZR::Interfaces::IShapeLayer* owner = group.front()->GetShapeLayer();
        if (owner == nullptr)
            Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeLayer>());
        const std::vector<Core::Ptr<ZR::Interfaces::IAttributeHeader>> headers = HeadersOf(*owner);
        QueuedCopy copy;
        copy.Table = dialect.QuoteIdentifier(Table().SchemaName) + "." + dialect.QuoteIdentifier(Table().TableName);
        copy.Columns = dialect.InsertShapeSql_Columns(ZR::Data::Sql::SqlStatements::LayerPtr(owner), Table());
        copy.Rows.reserve(group.size());
        // The geometry as hex EWKB, which the server reads faster than EWKT; EWKT where
        // the shape has none.
        ZR::Interfaces::ICrsTransformation* transformation = ZR::Database::DialectSupport::TransformationOf(options);
        const auto geometryType = static_cast<std::uint32_t>(owner->GetGeometryType());
        std::string geometry;
        for (const ShapePtr& shape : group) {
            const auto* object = dynamic_cast<const ZR::Spatial::Shape::impl::ShapeObjectImpl*>(shape.GetRaw());
            geometry.clear();
            if (object != nullptr && object->GetHexEwkb(transformation, geometryType, geometry)) {
                std::vector<std::optional<std::string>> row = dialect.CopyRowAttributeValues(shape, headers);
                row.emplace_back(geometry);
                copy.Rows.push_back(std::move(row));
            } else {
                copy.Rows.push_back(dialect.CopyRowValues(shape, headers, options));
            }
        }
        copy.Before = GetBatch();
        ClearBatch();
        m_copies.push_back(std::move(copy));
        group.clear();
    };
    const ZR::Interfaces::IShapeLayer* groupLayer = nullptr;
    for (const ShapePtr& shape : shapes) {
        if (!shape)
            Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeObject>());
        const ZR::Interfaces::IShapeLayer* owner = shape->GetShapeLayer();
        if (owner != groupLayer || (!copied && group.size() == InsertRowsPerStatement)) {
            flush();
            groupLayer = owner;
        }
        group.push_back(shape);
    }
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
    if (!m_pendingIndex.empty()) {
        Append(m_pendingIndex);
        m_pendingIndex.clear();
    }
    Exec(GetBatch());
    ClearBatch();
}

void PgDbLayerImpl::RunCopy(const QueuedCopy& copy) {
    if (m_transaction == nullptr)
        throw std::runtime_error("Work item not specified!");
    Platform::Logger::LogRecord(Platform::Logger::LevelDebug, "ZR::Database::impl::PgDbLayerImpl::Execute", __FILE__,
                                __LINE__, "SQL Query: COPY %s (%s) FROM STDIN; (%zu rows)", copy.Table.c_str(),
                                copy.Columns.c_str(), copy.Rows.size());
    // libpqxx 6.4 has no COPY writer for rows of varying width but this deprecated one; the
    // names come quoted, and the writer sends them as they are.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const std::vector<std::string> columns{copy.Columns};
    pqxx::tablewriter writer(*m_transaction, copy.Table, columns.begin(), columns.end());
#pragma GCC diagnostic pop
    std::string line;
    for (const std::vector<std::optional<std::string>>& row : copy.Rows) {
        line.clear();
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0)
                line += '\t';
            if (!row[i]) {
                line += "\\N";
                continue;
            }
            // COPY's text form: backslash, tab, line feed and carriage return escaped.
            for (const char c : *row[i]) {
                switch (c) {
                case '\\': line += "\\\\"; break;
                case '\t': line += "\\t"; break;
                case '\n': line += "\\n"; break;
                case '\r': line += "\\r"; break;
                default: line += c;
                }
            }
        }
        writer.write_raw_line(line);
    }
    writer.complete();
}

void PgDbLayerImpl::ExecutePrepared(DbLayerStatementImpl&) {
    Platform::Logger::Fatal("ZR::Database::impl::PgDbLayerImpl::ExecutePrepared", __FILE__, __LINE__,
                            "Not implemented!", Platform::Logger::StackTrace::Omitted);
}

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

Core::Ptr<ZR::Interfaces::IShapeLayerMetadata> PgDbLayerImpl::GetMetadata() {
    const std::string sql = Dialect().SelectExtentSql(Table());
    Platform::Logger::LogRecord(Platform::Logger::LevelDebug, "ZR::Database::impl::PgDbLayerImpl::GetMetadata",
                                __FILE__, __LINE__, "SQL Query: %s", sql.c_str());
    const pqxx::result result = Exec(sql);
    constexpr double Largest = std::numeric_limits<double>::max();
    DatabaseLayerMetadataImpl::Extent extent{Largest, Largest, Largest, -Largest, -Largest, -Largest};
    for (const pqxx::row& row : result) {
        const pqxx::field box = row[static_cast<pqxx::row::size_type>(row.size() - 1)];
        // The extent of a table without geometries is NULL: the extent stays empty.
        if (box.is_null())
            continue;
        const WktParseResult parsed = ZR::Spatial::Shape::ParseWktGeometry(std::string_view(box.c_str(), box.size()));
        if (!parsed.Success)
            throw std::runtime_error(parsed.Message);
        for (const ZR::Spatial::Shape::ShapePart& part : parsed.Parts) {
            const auto box = GetPointListExtent(part.Points);
            extent.MinX = std::min(extent.MinX, box.min.x);
            extent.MinY = std::min(extent.MinY, box.min.y);
            extent.MaxX = std::max(extent.MaxX, box.max.x);
            extent.MaxY = std::max(extent.MaxY, box.max.y);
        }
    }
    const Core::Ptr<ZR::Interfaces::IShapeLayer> layer = FromTable();
    const std::uint64_t count = Count(ZR::Api::Data::Filter());
    return Core::MakeObject<DatabaseLayerMetadataImpl>(Core::Ptr<ZR::Interfaces::IShapeHeader>(layer->GetShapeHeader()),
                                                       count, extent);
}

Core::Ptr<ZR::Interfaces::IShapeLayer> PgDbLayerImpl::FromTable() {
    const TableInfo& table = Table();
    const pqxx::result columns = Exec(Dialect().SelectAllSql(table, 0, 1));
    const pqxx::result geometry = Exec(Dialect().SelectWktGeometrySql(table, 0, 1));

    std::int32_t shapeType = 0;
    std::int32_t srid = 0;
    if (!geometry.empty() && !geometry.at(0).at(0).is_null()) {
        const pqxx::field text = geometry.at(0).at(0);
        const WktParseResult parsed = ZR::Spatial::Shape::ParseWktGeometry(std::string_view(text.c_str(), text.size()));
        if (!parsed.Success)
            Platform::Logger::Fatal(
                FromTableFunction, __FILE__, __LINE__,
                Core::StringFormat("Failed to obtain geometry type: %s", std::string(text.c_str()).c_str()),
                Platform::Logger::StackTrace::Omitted);
        shapeType = GeometryTypeToShapeType(EwktTypeCode(parsed, std::string_view(text.c_str(), text.size())));
        if (shapeType == 0)
            Platform::Logger::Fatal(FromTableFunction, __FILE__, __LINE__, "Geometry type not supported!",
                                    Platform::Logger::StackTrace::Omitted);
        if (!parsed.SridPrefix.empty())
            srid = SridOfPrefix(parsed.SridPrefix);
        else
            Platform::Logger::LogRecord(Platform::Logger::LevelError, FromTableFunction, __FILE__, __LINE__,
                                        "Warning geometry has no SRID");
    } else {
        // No geometry to read: the declared type and SRID of the column.
        const pqxx::result declared = Exec(DeclaredGeometrySql(Dialect(), table));
        if (!declared.empty()) {
            shapeType = DeclaredShapeType(declared.at(0).at(0).is_null() ? "" : declared.at(0).at(0).c_str(),
                                          declared.at(0).at(1).is_null() ? 2 : declared.at(0).at(1).as<std::int32_t>());
            srid = declared.at(0).at(2).is_null() ? 0 : declared.at(0).at(2).as<std::int32_t>();
        }
    }

    Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> layer = ZR::Spatial::Shape::impl::CreateShapeLayer(shapeType);
    if (srid > 0) {
        Core::Ptr<ZR::Interfaces::ICrs> crs = ZR::Spatial::Projection::CrsFromEpsg(srid);
        layer->SetSourceCrs(crs.GetRaw());
    }

    if (m_types.IsEmpty())
        Core::detail::ThrowNotAccessible(Core::TypeName<PgTypes>());
    // The columns of the result describe the table also when it has no row.
    for (pqxx::row::size_type i = 0; i < columns.columns(); ++i) {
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
            type = valueType;
        } else if (native == typeid(std::string)) {
            type = static_cast<std::int32_t>(ValueType::String);
        } else {
            continue;
        }
        Core::Ptr<Core::IErrorCode> error;
        ZR::Interfaces::IAttributeHeader* added =
            layer->AddAttributeHeader(columns.column_name(i), type, error.GetAddressOf());
        if (added == nullptr)
            ThrowError(error, "Attribute could not be added!");
        if (auto* header = dynamic_cast<ZR::Spatial::Shape::impl::AttributeHeader*>(added)) {
            if (width != 0)
                header->SetProperty("SHAPE_WIDTH", width);
            if (decimals != 0)
                header->SetProperty("SHAPE_DECIMALS", decimals);
        }
    }
    layer->SetName(table.TableName.c_str());
    layer->SetLayerKind("Database");
    for (const std::string& name : {table.IdColumn, std::string("id"), std::string("fid"), std::string("gid")}) {
        if (!name.empty() && layer->ContainsAttribute(name.c_str())) {
            layer->SetIdentifierName(name.c_str());
            break;
        }
    }
    return Core::Ptr<ZR::Interfaces::IShapeLayer>(layer.GetRaw());
}

} // namespace ZR::Database::impl

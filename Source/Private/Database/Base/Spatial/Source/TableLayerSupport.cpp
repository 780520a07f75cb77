/*
 * Supports loading tables into shape layers and writing shapes back. For loading, it works out
 * shape type and SRID from EWKT text or from the declared column, sets up the layer and its
 * attributes, and brackets the insertion of rows. For writing, it sorts out shapes the geometry
 * column cannot take and limits an insert to the cells that are set. When the server refuses a
 * write, it tries the statements one by one, or reads the server's message, to name the row and
 * column at fault.
 */
#include <ZR/Database/Spatial/Internal/TableLayerSupport.h>

#include <ZR/Database/AnsiSqlStatements.h>
#include <ZR/Database/Internal/DialectSupport.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IShapeHeader.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <Core/ObjectImpl.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Data/Structures/Variant.h>
#include <Data/Variant.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>

#include <algorithm>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace ZR::Database::impl {

// Does not return. An absent error, a null message and an empty one all lead to the fallback text,
// so the exception carries a text in each case.
void ThrowLayerError(const Core::Ptr<Core::IErrorCode>& error, const char* fallback) {
    const char* text = error ? error->GetMessage() : nullptr;
    throw std::runtime_error(text != nullptr && *text != '\0' ? text : fallback);
}

void AddColumnAttribute(ZR::Spatial::Shape::impl::ShapeLayerImpl& layer, const char* name, std::int32_t type,
                        std::int32_t width, std::int32_t decimals) {
    Core::Ptr<Core::IErrorCode> error;
    ZR::Interfaces::IAttributeHeader* added = layer.AddAttributeHeader(name, type, error.GetAddressOf());
    if (added == nullptr)
        ThrowLayerError(error, "Attribute could not be added!");
    // Width and decimals are kept as properties of this header class only; a header of another
    // class is added without them. A value of 0 means not declared and sets no property.
    if (auto* header = dynamic_cast<ZR::Spatial::Shape::impl::AttributeHeader*>(added)) {
        if (width != 0)
            header->SetProperty("SHAPE_WIDTH", width);
        if (decimals != 0)
            header->SetProperty("SHAPE_DECIMALS", decimals);
    }
}

void NameAfterTable(ZR::Spatial::Shape::impl::ShapeLayerImpl& layer, const ZR::Data::Sql::TableDescriptor& table) {
    layer.SetName(table.TableName.c_str());
    layer.SetLayerKind("Database");
    // The first name that exists as an attribute wins, so the attributes have to be added before
    // this runs. With an empty IdColumn and the attributes "gid" and "fid", the identifier becomes
    // "fid". If none matches, the identifier name stays as it was.
    for (const std::string& name : {table.IdColumn, std::string("id"), std::string("fid"), std::string("gid")}) {
        if (!name.empty() && layer.ContainsAttribute(name.c_str())) {
            layer.SetIdentifierName(name.c_str());
            break;
        }
    }
}

TableGeometry GeometryOfEwkt(std::string_view text, const char* function) {
    const ZR::Spatial::Shape::WktParseResult parsed = ZR::Spatial::Shape::ParseWktGeometry(text);
    if (!parsed.Success)
        Platform::Logger::Fatal(function, __FILE__, __LINE__,
                                Core::StringFormat("Failed to obtain geometry type: %s", std::string(text).c_str()),
                                Platform::Logger::StackTrace::Omitted);
    TableGeometry geometry;
    // Two steps lead to the shape type. If the parser reports 2 for "LINESTRING(0 0 5,1 1 5)",
    // EwktTypeCode makes it 1002 from the three numbers of the first point, and
    // GeometryTypeToShapeType turns that into 2 + 0x1000.
    geometry.ShapeType = GeometryTypeToShapeType(EwktTypeCode(parsed, text));
    if (geometry.ShapeType == 0)
        Platform::Logger::Fatal(function, __FILE__, __LINE__, "Geometry type not supported!",
                                Platform::Logger::StackTrace::Omitted);
    if (!parsed.SridPrefix.empty())
        geometry.Srid = SridOfPrefix(parsed.SridPrefix);
    else
        Platform::Logger::LogRecord(Platform::Logger::LevelError, function, __FILE__, __LINE__,
                                    "Warning geometry has no SRID");
    return geometry;
}

Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> EmptyLayerOf(const TableGeometry& geometry) {
    Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> layer =
        ZR::Spatial::Shape::impl::CreateShapeLayer(geometry.ShapeType);
    // Without a positive SRID the layer is returned with no source CRS set.
    if (geometry.Srid > 0)
        layer->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(geometry.Srid).GetRaw());
    return layer;
}

void RequireColumnCount(int columns, int expected, const char* function) {
    if (columns != expected)
        Platform::Logger::Fatal(
            function, __FILE__, __LINE__,
            Core::StringFormat("Table (%d) -> Layer (%d) column count mismatch!", columns, expected),
            Platform::Logger::StackTrace::Omitted);
}

// Opens an insertion that End or the destructor closes. The layer is held by reference and must
// outlive this object. If opening fails, the constructor throws and the destructor does not run,
// so an insertion that never began is not ended.
LoadInsertion::LoadInsertion(ZR::Interfaces::IShapeLayer& layer) : m_layer(layer) {
    Core::Ptr<Core::IErrorCode> error;
    if (!m_layer.BeginShapeInsertion(error.GetAddressOf()))
        ThrowLayerError(error, "BeginShapeInsertion failed!");
}

LoadInsertion::~LoadInsertion() {
    // Reached without End when an exception unwinds the load. The error is not asked for, because
    // throwing from a destructor during unwinding would terminate the program.
    if (!m_ended)
        m_layer.EndShapeInsertion(nullptr);
}

void LoadInsertion::End() {
    // Set before the call, so that when ending fails and throws, the destructor does not end the
    // insertion a second time.
    m_ended = true;
    Core::Ptr<Core::IErrorCode> error;
    if (!m_layer.EndShapeInsertion(error.GetAddressOf()))
        ThrowLayerError(error, "EndShapeInsertion failed!");
}

void LogNullGeometry(const char* function) {
    // Columns are created nullable: the row loads without geometry.
    Platform::Logger::LogRecord(Platform::Logger::LevelWarn, function, __FILE__, __LINE__,
                                "Geometry is NULL! The row is loaded without geometry.");
}

// Compares the SRID of one value with the layer's and only logs a difference; the row is not
// refused. A value without a prefix is passed over, and a layer without a CRS counts as 0.
void CheckEwktSrid(const ZR::Spatial::Shape::WktParseResult& parsed, ZR::Interfaces::IShapeLayer& layer,
                   const char* function) {
    if (parsed.SridPrefix.empty())
        return;
    ZR::Interfaces::ICrs* crs = layer.GetSourceCrs();
    const std::int32_t layerEpsg = crs != nullptr ? crs->GetSrsId() : 0;
    const std::int32_t srid = SridOfPrefix(parsed.SridPrefix);
    if (srid != layerEpsg)
        Platform::Logger::LogRecord(Platform::Logger::LevelError, function, __FILE__, __LINE__,
                                    "Geometry projection mismatch! WKT: %d, Layer: %d", srid, layerEpsg);
}

// Widens X and Y only. A part without points yields a box whose minimum is the largest double and
// whose maximum is its negative, which leaves the extent as it is.
void WidenExtent(DatabaseLayerMetadataImpl::Extent& extent, const std::vector<ZR::Spatial::Shape::ShapePart>& parts) {
    for (const ZR::Spatial::Shape::ShapePart& part : parts) {
        const auto box = GetPointListExtent(part.Points);
        extent.MinX = std::min(extent.MinX, box.min.x);
        extent.MinY = std::min(extent.MinY, box.min.y);
        extent.MaxX = std::max(extent.MaxX, box.max.x);
        extent.MaxY = std::max(extent.MaxY, box.max.y);
    }
}

// The minima start at the largest value and the maxima at its negative, so the first point
// replaces both: widening by (3, 4) gives 3 and 4 for minimum and maximum alike. Without any point
// the extent stays reversed.
DatabaseLayerMetadataImpl::Extent EmptyExtent() {
    constexpr double Largest = std::numeric_limits<double>::max();
    return {Largest, Largest, Largest, -Largest, -Largest, -Largest};
}

Core::Ptr<ZR::Interfaces::IShapeLayerMetadata> TableMetadata(ZR::Interfaces::IShapeLayer& layer, std::uint64_t count,
                                                             const DatabaseLayerMetadataImpl::Extent& extent) {
    return Core::MakeObject<DatabaseLayerMetadataImpl>(Core::Ptr<ZR::Interfaces::IShapeHeader>(layer.GetShapeHeader()),
                                                       count, extent);
}

// In PostgreSQL this mode blocks writers and other holders of the same lock, while plain reads go
// on. The lock lasts until the transaction ends, so the statement has to run inside the one that
// it protects.
std::string LockTableSql(const ZR::Data::Sql::SqlStatements& dialect, const ZR::Data::Sql::TableDescriptor& table) {
    return "LOCK TABLE " + dialect.QuoteIdentifier(table.SchemaName) + "." + dialect.QuoteIdentifier(table.TableName) +
           " IN SHARE ROW EXCLUSIVE MODE;";
}

// Takes out every "SRID=" and reads the number that follows: "SRID=4326;" becomes "4326;", and
// std::stoi stops at the semicolon. A prefix without a number makes std::stoi throw
// std::invalid_argument, one beyond int std::out_of_range.
std::int32_t SridOfPrefix(std::string prefix) {
    for (std::size_t at = prefix.find("SRID="); at != std::string::npos; at = prefix.find("SRID="))
        prefix.erase(at, 5);
    return std::stoi(prefix);
}

// EWKT can carry a third or fourth coordinate without saying so in the keyword, so the numbers of
// the first point are counted. Types outside 1 to 999 are returned unchanged, and so is a text
// without a parenthesis, such as "POINT EMPTY".
std::int32_t EwktTypeCode(const ZR::Spatial::Shape::WktParseResult& parsed, std::string_view text) {
    if (parsed.Type < 1 || parsed.Type >= 1000)
        return parsed.Type;
    std::size_t open = text.find('(');
    // Steps to the innermost of the opening parentheses: in "POLYGON((0 0 5,1 0 5,..." it stops at
    // the second one, and the text up to the comma is "0 0 5".
    while (open != std::string_view::npos && open + 1 < text.size() && text[open + 1] == '(')
        ++open;
    if (open == std::string_view::npos)
        return parsed.Type;
    const std::size_t end = text.find_first_of(",)", open);
    std::istringstream first(std::string(text.substr(open + 1, end == std::string_view::npos ? end : end - open - 1)));
    int numbers = 0;
    for (std::string token; first >> token;)
        ++numbers;
    // Three numbers are taken as Z and four as Z and M: a polygon, 3, becomes 1003 or 3003. Any
    // other number leaves the type as it is.
    return numbers == 3 ? parsed.Type + 1000 : numbers == 4 ? parsed.Type + 3000 : parsed.Type;
}

// The thousands of the code give the dimension, which is moved to steps of 0x1000: 3003 becomes 3
// + 3 * 0x1000 = 0x3003. Base types other than 1 to 6 give 0, which GeometryOfEwkt treats as not
// supported; 7, a geometry collection, is one of them.
std::int32_t GeometryTypeToShapeType(std::int32_t geometryType) {
    const std::int32_t base = geometryType % 1000;
    const std::int32_t dimension = geometryType / 1000;
    if (geometryType < 1 || base < 1 || base > 6 || dimension > 3)
        return 0;
    return base + dimension * 0x1000;
}

// The names are compared with values stored in geometry_columns, so they are written as string
// literals and not as quoted identifiers.
std::string DeclaredGeometrySql(const ZR::Data::Sql::SqlStatements& dialect,
                                const ZR::Data::Sql::TableDescriptor& table) {
    const auto literal = [&](const std::string& text) {
        return dialect.ValueLiteralSql(::Data::Variant::FromString(text));
    };
    return "SELECT type, coord_dimension, srid FROM geometry_columns WHERE f_table_schema = " +
           literal(table.SchemaName) + " AND f_table_name = " + literal(table.TableName) +
           " AND f_geometry_column = " + literal(table.GeometryColumn) + ";";
}

// Combines the declared keyword with the number of dimensions, since three of them can mean Z or M
// and only a trailing M tells which. "POINTM" with 3 gives 2001 and then 0x2001, "POLYGON" with 3
// gives 1003 and then 0x1003. With 4 dimensions the code grows by 3000 with or without the M.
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
    // The test is on base and not on code, because an unknown keyword with several dimensions
    // could still add up to a positive code.
    return base > 0 ? GeometryTypeToShapeType(code) : 0;
}

Geometry::BoundingBox<Geometry::Point2<double>>
GetPointListExtent(const std::vector<Geometry::Point3<double>>& points) {
    constexpr double Largest = std::numeric_limits<double>::max();
    // Starts reversed, so an empty list returns a box with its minimum above its maximum; callers
    // have to expect that.
    Geometry::BoundingBox<Geometry::Point2<double>> box{{Largest, Largest}, {-Largest, -Largest}};
    for (const Geometry::Point3<double>& point : points) {
        box.min.x = std::min(box.min.x, point.x);
        box.min.y = std::min(box.min.y, point.y);
        box.max.x = std::max(box.max.x, point.x);
        box.max.y = std::max(box.max.y, point.y);
    }
    return box;
}

bool HoldsEveryKind(std::string keyword) {
    keyword = Core::ToLower(keyword);
    // "zm" has to come first: "geometryzm" also ends in "m", and cutting only that would leave
    // "geometryz". The length test lets only names longer than "geometry" lose a suffix, so a
    // keyword of just "z" does not become empty and pass as every kind.
    for (const char* suffix : {"zm", "z", "m"})
        if (keyword.size() > 8 && keyword.ends_with(suffix)) {
            keyword.resize(keyword.size() - std::string_view(suffix).size());
            break;
        }
    return keyword.empty() || keyword == "geometry";
}

std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>>
RowsTheColumnHolds(std::string keyword, const std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>>& shapes,
                   const std::function<void(const ZR::Interfaces::IShapeObject*, std::string)>& refuse) {
    // Declared names come in either letter case ("point" in some GeoPackages).
    for (char& c : keyword)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    // The measure suffix does not change the kind: "PointM" has become "POINTM" and is now
    // "POINT".
    if (!keyword.empty() && keyword.back() == 'M')
        keyword.pop_back();
    const std::int32_t kind = keyword.empty() ? 0 : ZR::Spatial::Shape::WktGeometryTypeFromKeyword(keyword);
    std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> writable;
    writable.reserve(shapes.size());
    for (const Core::Ptr<ZR::Interfaces::IShapeObject>& shape : shapes) {
        // Empty entries are left out without a call to refuse, so the result can be shorter than
        // shapes even when nothing was refused.
        if (shape.IsEmpty())
            continue;
        // A point, line or polygon of several parts (outer rings) has no single form: written
        // as one, a polygon's second ring would be a hole outside its shell.
        auto* impl = ZR::Spatial::Shape::AsMemoryShape(shape.GetRaw());
        // A POLYGON column asks for geometry type 6, the multipolygon, instead of IsMulti. A shape
        // that is not a memory shape cannot be examined and is kept as writable.
        const bool several = impl != nullptr && (kind == 3 ? impl->GetGeometryType() == 6 : impl->IsMulti());
        // Only the three single kinds refuse a shape. A column of a multi kind, or one without a
        // keyword, takes each shape that is not empty.
        if (kind >= 1 && kind <= 3 && several) {
            const ::Data::Variant id = impl->GetIdentifierValue();
            refuse(shape.GetRaw(), "Row " +
                                       (::Data::Structures::IsNullOrEmpty(id) ? std::string("new") : id.ToString()) +
                                       " cannot be written: the geometry column is " +
                                       (kind == 1   ? "POINT"
                                        : kind == 2 ? "LINESTRING"
                                                    : "POLYGON") +
                                       " and the shape has several parts");
            continue;
        }
        writable.push_back(shape);
    }
    return writable;
}

// Finds the cell behind a refused write by handing statements to refusal, which returns the error
// text, or nothing if the statement was taken. Whole rows are tried first, and only a refused one
// is taken apart column by column. The first hit is returned, for example "Row 12, column height:
// " and the text, and the fallback if every row is taken. The statements are real inserts and
// updates, and nothing here undoes those that succeed.
std::string RefusedCellText(const ZR::Data::Sql::SqlStatements& dialect, const ZR::Data::Sql::TableDescriptor& table,
                            const ZR::Data::Sql::GeometryExportOptions& options,
                            const std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>>& updated,
                            const std::function<std::optional<std::string>(const std::string&)>& refusal,
                            std::string fallback,
                            const std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>>& inserted) {
    const std::string name = dialect.QuoteIdentifier(table.SchemaName) + "." + dialect.QuoteIdentifier(table.TableName);
    const std::string lowerId = Core::ToLower(table.IdColumn);
    // The refused cell of one row whose whole statement was refused; a cell's update reads
    // its value as the column's type even where no row has the id (a new row's).
    const auto cellOf = [&](ZR::Interfaces::IShapeObject& shape, const std::string& whole, bool added) {
        auto* object = ZR::Spatial::Shape::AsMemoryShape(&shape);
        const ::Data::Variant id = object != nullptr ? object->GetIdentifierValue() : ::Data::Variant();
        const std::string row = RowName(shape);
        const std::string where =
            " WHERE " + dialect.QuoteIdentifier(table.IdColumn) + " = " + dialect.ValueLiteralSql(id) + ";";
        for (const Core::Ptr<ZR::Interfaces::IAttributeHeader>& header :
             DialectSupport::LayerHeaders(DialectSupport::LayerOf(shape))) {
            const std::string column = DialectSupport::NameOf(*header);
            // The identifier selects the row in the WHERE clause and is not tried as a cell. The
            // comparison ignores letter case, as the attribute and the column may be spelled
            // differently.
            if (Core::ToLower(column) == lowerId)
                continue;
            const ::Data::Variant value = DialectSupport::AttributeValue(shape, *header);
            const std::string literal =
                ::Data::Structures::IsNullOrEmpty(value) ? std::string("null") : dialect.ValueLiteralSql(value);
            if (const std::optional<std::string> text =
                    refusal("UPDATE " + name + " SET " + dialect.QuoteIdentifier(column) + " = " + literal + where))
                return row + ", column " + column + ": " + *text;
        }
        // Every attribute alone is taken: the geometry is refused, or for a new row the row.
        return added ? row + ": " + whole : row + ", column " + table.GeometryColumn + ": " + whole;
    };
    // Inserted rows are tried before updated ones, so if both hold a refused row, the new one is
    // named.
    for (const Core::Ptr<ZR::Interfaces::IShapeObject>& shape : inserted)
        if (!shape.IsEmpty())
            if (const std::optional<std::string> whole = refusal(InsertSetCellsSql(dialect, shape, table, options)))
                return cellOf(*shape, *whole, true);
    for (const Core::Ptr<ZR::Interfaces::IShapeObject>& shape : updated)
        if (!shape.IsEmpty())
            if (const std::optional<std::string> whole = refusal(dialect.UpdateShapeSql(shape, table, options)))
                return cellOf(*shape, *whole, false);
    return fallback;
}

// Fills set with one mark per header, in the same order. All marks start at 1, so that the early
// return for a shape whose values cannot be matched leaves every cell to be written.
void MarkSetCells(const ZR::Interfaces::IShapeObject& shape,
                  const std::vector<Core::Ptr<ZR::Interfaces::IAttributeHeader>>& headers, std::vector<char>& set) {
    set.assign(headers.size(), 1);
    const auto* object = ZR::Spatial::Shape::AsMemoryShape(&shape);
    // The shape's values stand in its layer's order; a shape of another make sets every cell.
    if (object == nullptr || object->Values.size() != headers.size())
        return;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const ZR::Spatial::Shape::AttributeValueSlot& slot = object->Values[i];
        // A cell is left out only if it is null, was never changed and belongs to the header at
        // this position. A null that was set on purpose counts as changed and is written, whereas
        // a column missing from an INSERT gets its default.
        set[i] = slot.IsChanged() || slot.Value.GetType() != ::Data::Structures::ValueType::Null ||
                 static_cast<const ZR::Interfaces::IAttributeHeader*>(slot.Header.GetRaw()) != headers[i].GetRaw();
    }
}

std::vector<Core::Ptr<ZR::Interfaces::IAttributeHeader>>
MarkedHeaders(const std::vector<Core::Ptr<ZR::Interfaces::IAttributeHeader>>& headers, const std::vector<char>& set) {
    std::vector<Core::Ptr<ZR::Interfaces::IAttributeHeader>> marked;
    // Stops at the shorter of the two lists, so a header without a mark is left out.
    for (std::size_t i = 0; i < headers.size() && i < set.size(); ++i)
        if (set[i] != 0)
            marked.push_back(headers[i]);
    return marked;
}

// Writes the insert of one row with only its marked columns: with the headers name and height, and
// height an untouched null, just name is listed. The shape is dereferenced, so it must not be
// empty; RefusedCellText tests that before it calls.
std::string InsertSetCellsSql(const ZR::Data::Sql::SqlStatements& dialect,
                              const Core::Ptr<ZR::Interfaces::IShapeObject>& shape,
                              const ZR::Data::Sql::TableDescriptor& table,
                              const ZR::Data::Sql::GeometryExportOptions& options) {
    const auto* ansi = dynamic_cast<const AnsiSqlStatements*>(&dialect);
    // The list of headers can be passed only to statements derived from AnsiSqlStatements; any
    // other dialect writes its usual insert.
    if (ansi == nullptr)
        return dialect.InsertShapeSql(shape, table, options);
    const std::vector<Core::Ptr<ZR::Interfaces::IAttributeHeader>> headers =
        DialectSupport::LayerHeaders(DialectSupport::LayerOf(*shape));
    std::vector<char> set;
    MarkSetCells(*shape, headers, set);
    return ansi->InsertShapesSql({shape}, MarkedHeaders(headers, set), table, options);
}

// Gives "Row 12" for the identifier 12, and "Row new" if the identifier is null or empty or the
// shape is not a memory shape.
std::string RowName(ZR::Interfaces::IShapeObject& shape) {
    auto* object = ZR::Spatial::Shape::AsMemoryShape(&shape);
    const ::Data::Variant id = object != nullptr ? object->GetIdentifierValue() : ::Data::Variant();
    return "Row " + (::Data::Structures::IsNullOrEmpty(id) ? std::string("new") : id.ToString());
}

std::string RefusedCopyText(const std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>>& rows, std::string text) {
    // The server's context: "COPY <table>, line <n>, column <name>: <value>" or
    // "COPY <table>, line <n>"; the table's name may hold ", line", so the last one counts.
    const std::size_t at = text.rfind(", line ");
    if (text.find("COPY ") == std::string::npos || at == std::string::npos)
        return text;
    // Skips the seven characters of ", line " to the first digit.
    std::size_t end = at + 7;
    std::size_t line = 0;
    // Reading stops once the number exceeds the count of rows, so a long run of digits cannot
    // overflow. Such a number is refused below.
    while (end < text.size() && text[end] >= '0' && text[end] <= '9' && line < rows.size() + 1)
        line = line * 10 + static_cast<std::size_t>(text[end++] - '0');
    if (line == 0 || line > rows.size() || rows[line - 1].IsEmpty())
        return text;
    std::string named = RowName(*rows[line - 1]);
    if (text.compare(end, 9, ", column ") == 0) {
        const std::size_t from = end + 9;
        // The column's name ends at the colon before the value or at the end of the line; without
        // either, the rest of the text is taken.
        std::size_t to = text.find_first_of(":\n", from);
        named += ", column " + text.substr(from, to == std::string::npos ? std::string::npos : to - from);
    }
    return named + ": " + text;
}

} // namespace ZR::Database::impl

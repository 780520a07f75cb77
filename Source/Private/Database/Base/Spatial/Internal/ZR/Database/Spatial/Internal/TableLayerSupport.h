#pragma once

#include <ZR/Data/Sql/SqlStatements.h>
#include <ZR/Data/Sql/TableDescriptor.h>
#include <ZR/Database/Spatial/Internal/DatabaseLayerMetadataImpl.h>
#include <ZR/Interfaces/IAttributeHeader.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeLayerMetadata.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Spatial/Shape/WktParser.h>

#include <Core/IErrorCode.h>
#include <Core/Ptr.h>
#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the layers over a server's table do alike: the empty layer built from the table,
// the checks and the insertion of a load, the extent of the table's geometries, and the
// reading of PostGIS's geometry texts and declarations.

namespace ZR::Spatial::Shape::impl {
class ShapeLayerImpl;
}

namespace ZR::Database::impl {

// Throws the error's message, or the fallback for an error without one.
[[noreturn]] void ThrowLayerError(const Core::Ptr<Core::IErrorCode>& error, const char* fallback);

// Adds the attribute of a table column; a width or decimals other than 0 is kept as the
// header's "SHAPE_WIDTH" or "SHAPE_DECIMALS".
void AddColumnAttribute(ZR::Spatial::Shape::impl::ShapeLayerImpl& layer, const char* name, std::int32_t type,
                        std::int32_t width, std::int32_t decimals);
// The layer named after the table, of kind "Database", its identifier the first of the
// table's id column, "id", "fid" and "gid" that it holds.
void NameAfterTable(ZR::Spatial::Shape::impl::ShapeLayerImpl& layer, const ZR::Data::Sql::TableDescriptor& table);

// The type and SRID of a table's geometry column; 0 for none known.
struct TableGeometry {
    std::int32_t ShapeType = 0;
    std::int32_t Srid = 0;
};
// Those of the EWKT of a geometry of the table: fatal when it is not read or its type is
// no layer's; a text without SRID is logged.
TableGeometry GeometryOfEwkt(std::string_view text, const char* function);
// A new empty layer of that type, with the SRID's system as its source when there is one.
Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> EmptyLayerOf(const TableGeometry& geometry);

// Fatal when a result's column count is not the one the layer's attributes ask for.
void RequireColumnCount(int columns, int expected, const char* function);

// The shape insertion of one load: begun here, ended by End, which reports a failure,
// and on every other path when it goes, so that a later load can begin again.
class LoadInsertion {
public:
    explicit LoadInsertion(ZR::Interfaces::IShapeLayer& layer);
    ~LoadInsertion();
    void End();
    LoadInsertion(const LoadInsertion&) = delete;
    LoadInsertion& operator=(const LoadInsertion&) = delete;

private:
    ZR::Interfaces::IShapeLayer& m_layer;
    bool m_ended = false;
};

// Logs the row whose geometry is NULL, which loads without one.
void LogNullGeometry(const char* function);
// Logs an EWKT whose SRID is not the layer's source system.
void CheckEwktSrid(const ZR::Spatial::Shape::WktParseResult& parsed, ZR::Interfaces::IShapeLayer& layer,
                   const char* function);

// The extent widened by the parts' points in x and y.
void WidenExtent(DatabaseLayerMetadataImpl::Extent& extent, const std::vector<ZR::Spatial::Shape::ShapePart>& parts);
// The extent that any point widens.
DatabaseLayerMetadataImpl::Extent EmptyExtent();
// The table's metadata: the layer information of the layer built from it, its row count
// and the extent of its geometries.
Core::Ptr<ZR::Interfaces::IShapeLayerMetadata> TableMetadata(ZR::Interfaces::IShapeLayer& layer, std::uint64_t count,
                                                             const DatabaseLayerMetadataImpl::Extent& extent);

// "LOCK TABLE <schema>.<table> IN SHARE ROW EXCLUSIVE MODE;": conflicts with itself and with
// every writer, not with readers.
std::string LockTableSql(const ZR::Data::Sql::SqlStatements& dialect, const ZR::Data::Sql::TableDescriptor& table);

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
// The shapes a column of the declared type ("LINESTRING", "POINTM", "point", empty when
// unknown) can hold, in order, empty references left out: a point, line or polygon of
// several parts has no single form, and `refuse` is told its reason.
// Whether a column of the declared type holds every kind ("GEOMETRY", "geometryM", empty
// when unknown): each row is then written in its own kind.
bool HoldsEveryKind(std::string keyword);
std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>>
RowsTheColumnHolds(std::string keyword, const std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>>& shapes,
                   const std::function<void(const ZR::Interfaces::IShapeObject*, std::string)>& refuse);

// Which cells of `headers` (the shape layer's, in order) a new row gives, one mark each into
// `set`: all but those that hold Null and were never set, which an insert leaves to the
// column's default. A cell set to Null stays one to write.
void MarkSetCells(const ZR::Interfaces::IShapeObject& shape,
                  const std::vector<Core::Ptr<ZR::Interfaces::IAttributeHeader>>& headers, std::vector<char>& set);
// The headers that MarkSetCells marked.
std::vector<Core::Ptr<ZR::Interfaces::IAttributeHeader>>
MarkedHeaders(const std::vector<Core::Ptr<ZR::Interfaces::IAttributeHeader>>& headers, const std::vector<char>& set);
// The INSERT of one new row: its set attributes (SetAttributes) and its geometry.
std::string InsertSetCellsSql(const ZR::Data::Sql::SqlStatements& dialect,
                              const Core::Ptr<ZR::Interfaces::IShapeObject>& shape,
                              const ZR::Data::Sql::TableDescriptor& table,
                              const ZR::Data::Sql::GeometryExportOptions& options);

// The cell of inserted or updated rows that the server refused, as "Row <id>, column <name>:
// <its text>": each row's insert or update is tried alone, then each of its attribute cells,
// the geometry last; `refusal` runs one statement, undoes it, and gives the server's text when
// it was refused. The fallback when no row is refused alone.
std::string RefusedCellText(const ZR::Data::Sql::SqlStatements& dialect, const ZR::Data::Sql::TableDescriptor& table,
                            const ZR::Data::Sql::GeometryExportOptions& options,
                            const std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>>& updated,
                            const std::function<std::optional<std::string>(const std::string&)>& refusal,
                            std::string fallback,
                            const std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>>& inserted = {});

// "Row <id>" of the shape, "Row new" when it has none.
std::string RowName(ZR::Interfaces::IShapeObject& shape);
// A refusal of a COPY of `rows` (the server's text naming "COPY <table>, line N[, column c]")
// as "Row <id>, column <c>: <its text>" for the row of line N; the text as it is when it
// names no line of them.
std::string RefusedCopyText(const std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>>& rows, std::string text);

// The 2-D extent of one point list (min x, min y, max x, max y); an empty list gives the
// inverted box of the largest doubles.
Geometry::BoundingBox<Geometry::Point2<double>> GetPointListExtent(const std::vector<Geometry::Point3<double>>& points);

} // namespace ZR::Database::impl

#pragma once

#include <ZR/Database/AnsiSqlStatements.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZR::Database {

// The name of a geometry kind without its Z and M flags: "Point", ..., "MultiPolygon";
// "Null" for 0 and "None" for any other value.
std::string GeometryTypeToString(std::int32_t type);
// GeometryTypeToString of the kind with "Z", "M" or "ZM" after it for the flags 0x1000
// and 0x2000 (MultiPolygonZ).
std::string GeometryTypeToStringWithDimensions(std::int32_t type);
// The shape attribute type that holds a value type (0 Null, 1 Boolean, 2 Integer,
// 3 Double, 4 String, 5 DateTime, 6 JsonDocument, 7 ByteArray), -1 for none.
std::int32_t ValueTypeToAttributeType(std::int32_t valueType);

// The PostgreSQL/PostGIS dialect. Names go through QuoteIdentifier, which leaves a
// plain lower-case name that is no reserved word as it is and double-quotes any
// other; attribute and column names in lists are always double-quoted. Values become
// literals of their own type. Geometries travel as extended WKT (ST_GeomFromEWKT).
// Filter conditions follow SQL's rules for NULL: a comparison with a NULL cell
// selects the row neither plain nor negated.
class PostgresStatements : public AnsiSqlStatements {
public:
    using AnsiSqlStatements::SelectSql_Columns;

    std::string QuoteIdentifier(std::string_view name) const override;
    // The name always between double quotes (column and attribute lists).
    static std::string QuotedName(std::string_view name);
    std::string ValueLiteralSql(const ::Data::Variant& value) const override;
    std::string FilterConditionSql(const ZR::Data::Sql::FilterCondition& condition,
                                   ZR::Data::Sql::SqlParameters* parameters) const override;

    std::string CreateTableSql(TablePtr source, const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string CreateTableSql(LayerPtr layer, const ZR::Data::Sql::TableDescriptor& table,
                               TransformationPtr transformation) const override;
    std::string CreateSpatialIndexSql(const ZR::Data::Sql::TableDescriptor& table,
                                      const std::string& column) const override;
    std::string CreateIndexBtreeSql(const ZR::Data::Sql::TableDescriptor& table,
                                    const std::string& column) const override;
    std::string CreateIndexJsonbPathSql(const ZR::Data::Sql::TableDescriptor& table,
                                        const std::string& column) const override;
    std::string InsertShapeSql_Columns(LayerPtr layer, const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string InsertShapeSql_ColumnsOf(LayerPtr layer, const std::vector<AttributeHeaderPtr>& headers,
                                         const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string InsertShapeSql_Values(ShapePtr shape, std::vector<AttributeHeaderPtr> headers,
                                      ZR::Data::Sql::GeometryExportOptions options) const override;
    std::string InsertShapeSqlPrepared(LayerPtr layer, const ZR::Data::Sql::TableDescriptor& table) const override;
    // The values InsertShapeSql_Values writes for the shape, for COPY: each literal's own text
    // (a quoted one without its quotes), none for NULL, the geometry last as EWKT.
    std::vector<std::optional<std::string>> CopyRowValues(ShapePtr shape,
                                                          const std::vector<AttributeHeaderPtr>& headers,
                                                          const ZR::Data::Sql::GeometryExportOptions& options) const;
    // CopyRowValues without the geometry.
    std::vector<std::optional<std::string>>
    CopyRowAttributeValues(ShapePtr shape, const std::vector<AttributeHeaderPtr>& headers) const;
    // The values of CopyRowAttributeValues appended to a COPY line, each escaped and followed by
    // a tab, NULL as \N.
    void AppendCopyRowAttributes(ShapePtr shape, const std::vector<AttributeHeaderPtr>& headers,
                                 std::string& line) const;
    // Text in COPY's text form: backslash, tab, line feed and carriage return escaped.
    static void AppendCopyText(std::string& line, std::string_view text);
    std::string SelectExtentSql(const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string SelectSridSql(const ZR::Data::Sql::TableDescriptor& table) const override;
    // The first row by key, all its columns, then its geometry as EWKT: a table's columns and
    // the kind of its first geometry in one statement.
    std::string SelectFirstRowWithEwktSql(const ZR::Data::Sql::TableDescriptor& table) const;
    // The attributes, then the geometry as EWKT.
    std::string SelectSql_Columns(LayerPtr layer, const ZR::Data::Sql::TableDescriptor& table) const override;
    using ZR::Data::Sql::SqlStatements::GetTypeString;
    std::string GetTypeString(AttributeHeaderPtr header) const override;
    std::string VariantToType(const std::int32_t& valueType) const override;

    // The column's geometry without its measures (shapes hold x, y and z): XYM as XY, XYZM as XYZ.
    static std::string MeasuresDropped(const std::string& column);
    // The kind a shape is written in: its layer's, or where the flag has GeometryOwnKind its
    // own (single or multi) with the layer's dimensions.
    static std::uint32_t WrittenGeometryType(const ZR::Interfaces::IShapeObject& shape, std::uint32_t layerType,
                                             std::uint8_t flag);

protected:
    std::string ListedName(std::string_view name) const override;
    const char* ClassName() const override { return "ZR::Database::PostgresStatements"; }
    // NULL as null.
    std::string AssignedValueSql(const ::Data::Variant& value) const override;
    std::string GeometryValueSql(ZR::Interfaces::IShapeObject& shape,
                                 const ZR::Data::Sql::GeometryExportOptions& options) const override;
    std::string UpdatedGeometrySql(ZR::Interfaces::IShapeObject& shape, const ZR::Data::Sql::TableDescriptor& table,
                                   const ZR::Data::Sql::GeometryExportOptions& options) const override;
    // Ordered by the key wherever a page is cut: " LIMIT n OFFSET m", " OFFSET m" for all rows
    // from m on, nothing for all rows.
    std::string PagingSql(const ZR::Data::Sql::TableDescriptor& table, std::uint64_t offset, std::uint64_t count,
                          bool ordered) const override;
    std::string GeometryTextColumnsSql(const ZR::Data::Sql::TableDescriptor& table) const override;
    std::string IntersectsSql(const ZR::Data::Sql::TableDescriptor& table, const std::string& wkt,
                              std::int32_t srid) const override;
    std::string ShapeIntersectsSql(const ZR::Data::Sql::TableDescriptor& table, ShapePtr shape,
                                   std::int32_t srid) const override;
};

} // namespace ZR::Database

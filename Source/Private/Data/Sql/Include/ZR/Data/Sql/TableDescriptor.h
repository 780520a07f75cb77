#pragma once

#include <Core/IObject.h>
#include <Core/Ptr.h>

#include <cstdint>
#include <optional>
#include <string>

namespace ZR::Data::Sql {

// The target table of a statement. A dialect uses only the names its template needs.
struct TableDescriptor {
    std::string TableName;
    std::string SchemaName;
    // Spatial tables only; may be empty otherwise.
    std::string GeometryColumn;
    // The primary-key column.
    std::string IdColumn;
};

// What the dialects that write geometry as text hand on to the shape's text export.
struct GeometryExportOptions {
    Core::Ptr<Core::IObject> Object;
    std::uint8_t Flag = 0;
    // The srs_id a GeoPackage blob carries: the table's, which a system without an EPSG code
    // (-1, 0, a row of its own) does not give. Unset: the shape's system's.
    std::optional<std::int32_t> SrsId;
};

// Flag bits. The column is of no one kind (geometry): each row is written in its shape's own
// kind, single or multi, and an update keeps a stored multi-part kind.
inline constexpr std::uint8_t GeometryOwnKind = 1;
// An update leaves the geometry column as the table holds it.
inline constexpr std::uint8_t GeometryKept = 2;
// The column is of a multi kind (MULTIPOLYGON): a one-part shape is written in the multi form
// of its kind.
inline constexpr std::uint8_t GeometryMulti = 4;
// Every geometry of the column has heights (a GeoPackage's z = 1): a shape is written with three
// coordinates, 0 where it has none.
inline constexpr std::uint8_t GeometryHeights = 8;

// A limit with all bits set: no limit applies.
inline constexpr std::uint64_t NoLimit = ~std::uint64_t(0);

} // namespace ZR::Data::Sql

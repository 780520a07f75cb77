#pragma once

#include "../Source/TableAccess.h"

#include <ZR/Interfaces/ICrs.h>

#include <ZR/Spatial/Shape/Gpkg/GeopackageGeometryInstance.h>

#include <Data/Array.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace ZR::Spatial::Indicators::impl {

using RowPtr = ZR::Spatial::Zazezi::RowPtr;

enum class RegionKind { Empty, Polygon, Point };

// The kind of a region blob: a GeoPackage blob ("GP") whose WKB is a Polygon or MultiPolygon
// (2-D, Z, M or ZM), a 2-D Point, or the empty geometry; anything else throws, naming why.
RegionKind CheckRegionBlob(const ZR::Spatial::Shape::Gpkg::GeopackageGeometryInstance& blob);

// The "Geometry" blob of a region row, read with its length and checked. A row without a
// byte array there throws "Region geometry is not a byte array!".
struct RegionGeometry {
    explicit RegionGeometry(const RowPtr& row);

    ::Data::Array Bytes;
    ZR::Spatial::Shape::Gpkg::GeopackageGeometryInstance Blob;
    RegionKind Kind;
    // The point of a point region.
    Geometry::Point2<double> Point{};
};

// The planar area of the region's geometry (square degrees).
double GetRegionArea(const RowPtr& row);
// Whether the first region's polygon area is smaller.
bool CompareRegionsByArea(const RowPtr& a, const RowPtr& b);

// WGS 84 (EPSG:4326) from the thread's registry.
Core::Ptr<ZR::Interfaces::ICrs> Wgs84();

// Points in the given system, transformed to WGS 84 in place: nothing for a null system
// or one with the EPSG code 4326.
void TransformToWgs84(ZR::Interfaces::ICrs* crs, std::vector<Geometry::Point2<double>>& points);
// Every ring point of the polygons, z kept.
void TransformToWgs84(ZR::Interfaces::ICrs* crs, std::vector<ZR::Spatial::Shape::Gpkg::Polygon3>& polygons);

// The region rows whose geometry contains the point (box first, then the polygon with
// its holes), or whose box meets the box; smallest area first, equal areas in row order.
// A row whose blob cannot be read is skipped with a warning.
std::vector<RowPtr> RegionsAtPoint(const std::vector<RowPtr>& rows, double x, double y);
std::vector<RowPtr> RegionsInBox(const std::vector<RowPtr>& rows,
                                 const Geometry::BoundingBox<Geometry::Point2<double>>& box);

} // namespace ZR::Spatial::Indicators::impl

/*
 * Reads region geometry blobs, moves coordinates into WGS 84 and finds the regions at a point or
 * in a box. Both searches run through Search, which reads each row as a RegionGeometry, asks a
 * predicate whether to keep it and sorts the kept rows by area. RegionGeometry checks its blob
 * with CheckRegionBlob, and the predicates branch on the resulting kind. The searches compare
 * coordinates as they are, so callers must run TransformToWgs84 on the query first.
 */
#include "RegionGeometry.h"

#include <ZR/Spatial/Projection/EpsgCrs.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/TypeName.h>
#include <Data/Row.h>
#include <Data/Structures/ValueType.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace ZR::Spatial::Indicators::impl {

namespace {

using ZR::Spatial::Shape::Gpkg::GeopackageGeometryInstance;
using Box2 = GeopackageGeometryInstance::Box2;

constexpr const char* SourceFile = "Source/ZR/Spatial/Zazezi/Indicators/RegionGeometry";

::Data::Array GeometryBytes(const RowPtr& row) {
    const ::Data::Variant value = ::Data::Row(row).GetValue("Geometry", ::Data::Variant());
    if (value.GetType() != ::Data::Structures::ValueType::Array)
        throw std::runtime_error("Region geometry is not a byte array!");
    ::Data::Array bytes = value.ToArray();
    if (bytes.GetInterface().IsEmpty())
        throw std::runtime_error("Region geometry is not a byte array!");
    return bytes;
}

[[noreturn]] void NullInterface(const std::string& name) {
    throw std::runtime_error("Null pointer exception! Interface is not accessible: " + name);
}

// Decides in ToWgs84 between a direct transformation and one by way of WGS 84. A system counts as
// linked by its code, 4326 or 3857, or by a +towgs84 entry in its PROJ text.
bool HasWgs84Link(ZR::Interfaces::ICrs& crs) {
    const std::int32_t code = crs.GetSrsId();
    if (code == 4326 || code == 3857)
        return true;
    const char* proj = crs.GetProj4();
    return proj != nullptr && std::strstr(proj, "+towgs84") != nullptr;
}

struct Candidate {
    RowPtr Row;
    double Area;
};

// The area stays 0 unless the predicate sets it, so point regions found by RegionsAtPoint come
// before polygons with a positive area. Areas 5, 2, 5 come out as 2, then the two fives in row
// order, which needs the stable sort.
template <class Keep>
std::vector<RowPtr> Search(const std::vector<RowPtr>& rows, Keep&& keep) {
    std::vector<Candidate> found;
    for (const RowPtr& row : rows) {
        try {
            const RegionGeometry geometry(row);
            double area = 0.0;
            if (keep(geometry, area))
                found.push_back({row, area});
        } catch (const std::exception& failure) {
            Platform::Logger::LogRecord(Platform::Logger::LevelWarn, "ZR::Spatial::Indicators::impl::RegionsAtPoint",
                                        SourceFile, __LINE__, "Region skipped: %s", failure.what());
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Candidate& a, const Candidate& b) { return a.Area < b.Area; });
    std::vector<RowPtr> result;
    result.reserve(found.size());
    for (const Candidate& candidate : found)
        result.push_back(candidate.Row);
    return result;
}

} // namespace

// Members are initialized in the order they are declared, and each needs the one before: Blob
// reads from Bytes, and Kind is checked on Blob. Reordering them in the struct would read members
// not yet set up.
RegionGeometry::RegionGeometry(const RowPtr& row)
    : Bytes(GeometryBytes(row)),
      Blob(static_cast<const std::uint8_t*>(Bytes.GetData()), static_cast<std::size_t>(Bytes.GetSize())),
      Kind(CheckRegionBlob(Blob)) {
    if (Kind == RegionKind::Point) {
        GeopackageGeometryInstance located(Blob.GetData(), Blob.GetSize());
        located.LocateWkb();
        const std::uint8_t* wkb = located.GetWkbConst();
        const bool little = wkb[0] == 1;
        const auto read = [&](std::size_t offset) {
            std::uint8_t bytes[8];
            std::memcpy(bytes, wkb + offset, 8);
            // WKB states its own byte order. The reversal of big-endian values assumes a
            // little-endian machine.
            if (!little)
                std::reverse(bytes, bytes + 8);
            double value = 0;
            std::memcpy(&value, bytes, 8);
            return value;
        };
        // One byte of byte order and four of type put x at offset 5 and y at 13; CheckRegionBlob
        // has made sure of the 21 bytes this reads.
        Point = {read(5), read(13)};
    }
}

RegionKind CheckRegionBlob(const GeopackageGeometryInstance& blob) {
    const std::uint8_t* data = blob.GetData();
    if (blob.GetSize() < 8 || data[0] != 'G' || data[1] != 'P')
        throw std::runtime_error("Region geometry is not a GeoPackage geometry blob");
    if (blob.IsEmptyGeometry())
        return RegionKind::Empty;
    GeopackageGeometryInstance located(data, blob.GetSize());
    located.LocateWkb();
    const std::uint8_t* wkb = located.GetWkbConst();
    if (located.GetWkbSize() < 5 || (wkb[0] != 0 && wkb[0] != 1))
        throw std::runtime_error("Region geometry has no readable WKB");
    std::uint8_t bytes[4];
    std::memcpy(bytes, wkb + 1, 4);
    if (wkb[0] == 0)
        std::reverse(bytes, bytes + 4);
    std::uint32_t type = 0;
    std::memcpy(&type, bytes, 4);
    // ISO codes (1003, 2003, 3003) and the extended flags (Z, M, SRID) over the 2-D code.
    const std::uint32_t base = (type & 0x0FFFFFFFU) % 1000U;
    // A multipolygon with Z, 1006, gives 1006 % 1000 = 6, and 0x80000003 loses its flag bits and
    // gives 3; both are accepted.
    if (base == 3 || base == 6)
        return RegionKind::Polygon;
    // A flag is not allowed for a point, because an SRID would sit between the type and the
    // coordinates and shift the fixed offsets. The 21 bytes are 1 + 4 + 2 * 8.
    if (base == 1 && (type & 0xF0000000U) == 0 && located.GetWkbSize() >= 21)
        return RegionKind::Point;
    throw std::runtime_error("Region geometry is not a polygon (WKB type " + std::to_string(type) + ")");
}

double GetRegionArea(const RowPtr& row) { return RegionGeometry(row).Blob.GetGeometryArea(); }

// Each call reads and checks both blobs again and throws when one is unreadable; Search computes
// each area once instead.
bool CompareRegionsByArea(const RowPtr& a, const RowPtr& b) { return GetRegionArea(a) < GetRegionArea(b); }

Core::Ptr<ZR::Interfaces::ICrs> Wgs84() {
    Core::Ptr<ZR::Interfaces::ICrs> crs = ZR::Spatial::Projection::CrsFromEpsg(4326);
    if (crs.IsEmpty())
        NullInterface(Core::TypeName<ZR::Interfaces::ICrs>());
    return crs;
}

namespace {

// The transformation from the system to WGS 84, or none when no points need it.
Core::Ptr<ZR::Interfaces::ICrsTransformation> ToWgs84(ZR::Interfaces::ICrs* crs) {
    Core::Ptr<ZR::Interfaces::ICrsTransformation> transformation;
    // An empty result means that the coordinates are used unchanged; both TransformToWgs84
    // overloads test for it.
    if (crs == nullptr)
        return transformation;
    const Core::Ptr<ZR::Interfaces::ICrs> target = Wgs84();
    if (crs->GetSrsId() == target->GetSrsId())
        return transformation;
    // The target is 4326 and so linked by its code, which leaves the choice to the caller's
    // system.
    Core::CallChecked([&](Core::IErrorCode** error) {
        return HasWgs84Link(*crs) && HasWgs84Link(*target)
                   ? ZRSpatialProjection_CreateCrsTransformation(crs, target.GetRaw(), transformation.GetAddressOf(),
                                                                 error)
                   : ZRSpatialProjection_CreateCrsTransformationWithIntermediateWgs84Transform(
                         crs, target.GetRaw(), transformation.GetAddressOf(), error);
    });
    if (transformation.IsEmpty())
        NullInterface(Core::TypeName<ZR::Interfaces::ICrsTransformation>());
    return transformation;
}

void Transform(ZR::Interfaces::ICrsTransformation& transformation, std::vector<double>& records) {
    // Each point takes four doubles, so 20 values are 5 points. They are changed in place, and an
    // empty list is left alone.
    if (!records.empty() &&
        !transformation.TransformPoints(static_cast<std::int64_t>(records.size() / 4), records.data()))
        throw std::runtime_error("Point cannot be transformed to WGS 84!");
}

} // namespace

void TransformToWgs84(ZR::Interfaces::ICrs* crs, std::vector<Geometry::Point2<double>>& points) {
    const Core::Ptr<ZR::Interfaces::ICrsTransformation> transformation = ToWgs84(crs);
    if (transformation.IsEmpty())
        return;
    std::vector<double> records;
    records.reserve(points.size() * 4);
    for (const auto& point : points)
        records.insert(records.end(), {point.x, point.y, 0.0, 0.0});
    Transform(*transformation, records);
    // Reached only when the transformation succeeded, so a failure leaves the caller's points
    // unchanged.
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = {records[4 * i], records[4 * i + 1]};
}

void TransformToWgs84(ZR::Interfaces::ICrs* crs, std::vector<ZR::Spatial::Shape::Gpkg::Polygon3>& polygons) {
    const Core::Ptr<ZR::Interfaces::ICrsTransformation> transformation = ToWgs84(crs);
    if (transformation.IsEmpty())
        return;
    std::vector<double> records;
    for (const auto& polygon : polygons)
        for (const auto& ring : polygon)
            for (const auto& point : ring)
                records.insert(records.end(), {point.x, point.y, point.z, 0.0});
    Transform(*transformation, records);
    // Must walk polygons, rings and points in the order that filled records, as only the position
    // links them. Each step of 4 passes over the fourth value, which has no place in a Point3.
    std::size_t i = 0;
    for (auto& polygon : polygons)
        for (auto& ring : polygon)
            for (auto& point : ring) {
                point = {records[i], records[i + 1], records[i + 2]};
                i += 4;
            }
}

std::vector<RowPtr> RegionsAtPoint(const std::vector<RowPtr>& rows, double x, double y) {
    return Search(rows, [&](const RegionGeometry& geometry, double& area) {
        // A point region holds only its point; a polygon region the points inside its rings.
        if (geometry.Kind == RegionKind::Point)
            return geometry.Point.x == x && geometry.Point.y == y;
        if (geometry.Kind == RegionKind::Empty)
            return false;
        const GeopackageGeometryInstance& blob = geometry.Blob;
        // The box of the geometry itself: a header's envelope may say otherwise.
        const Box2 box = blob.GetComputedBoundingBox();
        // Edges count as inside for this first test, and a NaN coordinate fails it. It spares
        // regions far from the point the reading of their polygons.
        if (!(box.min.x <= x && x <= box.max.x && box.min.y <= y && y <= box.max.y))
            return false;
        const auto polygons = blob.ReadPolygons();
        area = GeopackageGeometryInstance::AreaOf(polygons);
        return GeopackageGeometryInstance::Contains(polygons, x, y);
    });
}

std::vector<RowPtr> RegionsInBox(const std::vector<RowPtr>& rows, const Box2& search) {
    return Search(rows, [&](const RegionGeometry& geometry, double& area) {
        const GeopackageGeometryInstance& blob = geometry.Blob;
        if (geometry.Kind == RegionKind::Empty)
            return false;
        const Box2 box = geometry.Kind == RegionKind::Point
                             ? Box2{{geometry.Point.x, geometry.Point.y}, {geometry.Point.x, geometry.Point.y}}
                             : blob.GetComputedBoundingBox();
        area = blob.GetGeometryArea();
        // The first two comparisons drop an inverted box. The other four let boxes that only touch
        // meet: a search from 0 to 10 and a region from 10 to 12 give 0 <= 12 and 10 <= 10.
        return box.min.x <= box.max.x && box.min.y <= box.max.y && search.min.x <= box.max.x &&
               box.min.x <= search.max.x && search.min.y <= box.max.y && box.min.y <= search.max.y;
    });
}

} // namespace ZR::Spatial::Indicators::impl

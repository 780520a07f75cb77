#pragma once

#include <Geometry/BoundingBox.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZR::Spatial::Shape::Gpkg {

// One GeoPackage geometry blob: "GP", version, flags, srs_id, an optional envelope and
// the WKB. Either owned, or a view on bytes someone else owns; every read of a view is
// checked against its length.
class GeopackageGeometryInstance {
public:
    using Box2 = Geometry::BoundingBox<Geometry::Point2<double>>;
    using Box3 = Geometry::BoundingBox<Geometry::Point3<double>>;

    // An owned blob of 56 + wkbLength bytes: flags 0x05 (little-endian, XYZ envelope) and
    // the envelope of the extent; the WKB part is located and left for the caller to fill.
    GeopackageGeometryInstance(const Box3& extent, std::int32_t srsId, std::size_t wkbLength);
    // An owned, zero-filled blob of 40 + wkbLength bytes: flags 0x03 (little-endian, XY
    // envelope) and the envelope as min x, max x, min y, max y.
    GeopackageGeometryInstance(const Box2& envelope, std::int32_t srsId, std::size_t wkbLength);
    // A view on a blob.
    GeopackageGeometryInstance(const std::uint8_t* data, std::size_t length);

    // Locates the WKB after the header and the envelope of the flags' indicator; a view
    // too short for them throws.
    void LocateWkb();
    // The 2-D envelope from the header (indicators 1 and 2) or, without one, of a point's
    // WKB; the empty box otherwise.
    Box2 GetEnvelope2d() const;
    Box2 GetBoundingBox() const { return GetEnvelope2d(); }
    // The box of every ring point of a polygon or multipolygon body, else GetEnvelope2d.
    Box2 GetComputedBoundingBox() const;

    // The rings of a Polygon or MultiPolygon body (x and y of each point), polygon by
    // polygon, outer ring first; no polygons for an empty geometry or another type.
    // Every count is checked against the bytes left.
    using Ring = std::vector<Geometry::Point2<double>>;
    using Polygon = std::vector<Ring>;
    std::vector<Polygon> ReadPolygons() const;
    // The planar area: |outer ring| less |each further ring| per polygon (shoelace; a
    // ring that is not closed counts 0), summed over a multipolygon; 0 for other types.
    double GetGeometryArea() const { return AreaOf(ReadPolygons()); }
    // Whether the point lies in a polygon of the body, holes excluded, edges included.
    bool ContainsPoint(double x, double y) const { return Contains(ReadPolygons(), x, y); }
    // The same over polygons read before, and their area.
    static bool Contains(const std::vector<Polygon>& polygons, double x, double y);
    static double AreaOf(const std::vector<Polygon>& polygons);

    // Room for a blob of the size; a view refuses any other size.
    std::uint8_t* Allocate(std::size_t size);

    const std::uint8_t* GetData() const noexcept { return m_data; }
    std::size_t GetSize() const noexcept { return m_size; }
    std::uint8_t* GetWkb() noexcept { return m_owned.empty() ? nullptr : m_owned.data() + m_wkbOffset; }
    const std::uint8_t* GetWkbConst() const noexcept { return m_data == nullptr ? nullptr : m_data + m_wkbOffset; }
    std::size_t GetWkbSize() const noexcept { return m_wkbSize; }
    std::uint8_t GetFlags() const;
    std::int32_t GetSrsId() const;
    // Flag bit 4: the geometry is empty.
    bool IsEmptyGeometry() const { return (GetFlags() & 0x10) != 0; }

private:
    void Need(std::size_t length) const;

    std::vector<std::uint8_t> m_owned;
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_wkbOffset = 0;
    std::size_t m_wkbSize = 0;
};

// Polygons with x, y and z, each its outer ring followed by its holes.
using Polygon3 = std::vector<std::vector<Geometry::Point3<double>>>;
// A little-endian blob with the XYZ envelope over all points and the srs_id: a Polygon Z
// for one polygon, a MultiPolygon Z for several.
GeopackageGeometryInstance CreateGeometryInstance(const std::vector<Polygon3>& polygons, std::int32_t srsId);

// The 45-byte empty geometry: the empty XY envelope, the empty flag, five zero bytes.
GeopackageGeometryInstance CreateEmptyGeometryInstance(std::int32_t srsId);

} // namespace ZR::Spatial::Shape::Gpkg

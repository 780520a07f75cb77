#pragma once

#include <Geometry/BoundingBox.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZR::Spatial::Shape::impl {
class ShapeObjectImpl;
}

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
    // A view on a blob.
    GeopackageGeometryInstance(const std::uint8_t* data, std::size_t length);

    // Locates the WKB after the header and the envelope of the flags' indicator; a view
    // too short for them throws.
    void LocateWkb();
    // The 2-D envelope from the header (indicators 1 and 2) or, without one, of a point's
    // WKB; the empty box otherwise.
    Box2 GetEnvelope2d() const;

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

// The blob of a shape: srs_id of the layer's target CRS, else its source CRS, else its
// spare CRS, else -1; the envelope of the shape's 3-D box; the shape's WKB.
GeopackageGeometryInstance CreateGeometryInstance(const impl::ShapeObjectImpl& shape);

} // namespace ZR::Spatial::Shape::Gpkg

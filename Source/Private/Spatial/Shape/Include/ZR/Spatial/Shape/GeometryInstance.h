#pragma once

#include <ZR/Spatial/Shape/ShapePart.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZR::Spatial::Shape {

// The byte buffer a WKB writer fills: either owned and sized by the writer, or a view
// of fixed length on a buffer the caller prepared.
class GeometryInstance {
public:
    GeometryInstance() = default;
    GeometryInstance(std::uint8_t* view, std::size_t size) : m_view(view), m_viewSize(size) {}

    // Room for a geometry of the size; a view refuses any other size.
    std::uint8_t* Allocate(std::size_t size);
    const std::uint8_t* Data() const noexcept { return m_view != nullptr ? m_view : m_bytes.data(); }
    std::size_t Size() const noexcept { return m_view != nullptr ? m_viewSize : m_bytes.size(); }

private:
    std::vector<std::uint8_t> m_bytes;
    std::uint8_t* m_view = nullptr;
    std::size_t m_viewSize = 0;
};

// The polygons of a polygon shape's parts: a part with ring flag 0 opens a polygon, a
// part with flag 1 joins the latest one (and is dropped when none is open yet).
struct PolygonRings {
    const ShapePart* Outer = nullptr;
    std::vector<const ShapePart*> Holes;
};
std::vector<PolygonRings> GroupPolygonRings(const std::vector<ShapePart>& parts);

// The bytes of a shape's geometry of a type (1 to 6) with 2 or 3 doubles per point;
// the size comes first, and the writer checks it wrote exactly that many bytes.
std::size_t GetWkbSize(std::int32_t geometryType, const std::vector<ShapePart>& parts, std::int32_t coordinates);
void WriteWkb(GeometryInstance& instance, std::int32_t geometryType, const std::vector<ShapePart>& parts,
              std::int32_t coordinates);

} // namespace ZR::Spatial::Shape

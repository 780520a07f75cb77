/*
 * Serialises shape parts as little-endian WKB into memory the instance owns or into a caller's
 * view. WriteWkb first asks GetWkbSize for the exact byte count, allocates that much, then emits
 * headers, counts and coordinates through a bounds-checked Writer. Size formulas and write steps
 * must therefore change together, since a mismatch ends in an exception.
 */
#include <ZR/Spatial/Shape/GeometryInstance.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace ZR::Spatial::Shape {

// A view accepts only its exact size and keeps its existing content. Owned storage is zero-filled
// on each call, which discards earlier bytes and may invalidate a pointer returned before.
std::uint8_t* GeometryInstance::Allocate(std::size_t size) {
    if (m_view != nullptr) {
        if (size != m_viewSize)
            throw std::runtime_error(
                "GeometryInstance was constructed as a data view. Allocation size does not match the view size!");
        return m_view;
    }
    m_bytes.assign(size, 0);
    return m_bytes.data();
}

// Relies on part order: a hole belongs to the nearest outer ring before it, and one with no outer
// ring before it is left out. The result points into parts, so that vector must stay alive and
// unmodified while the groups are in use.
std::vector<PolygonRings> GroupPolygonRings(const std::vector<ShapePart>& parts) {
    std::vector<PolygonRings> polygons;
    for (const ShapePart& part : parts) {
        if (part.Hole == 1) {
            if (!polygons.empty())
                polygons.back().Holes.push_back(&part);
        } else {
            polygons.push_back({&part, {}});
        }
    }
    return polygons;
}

namespace {

std::size_t PointCount(const std::vector<ShapePart>& parts) {
    std::size_t count = 0;
    for (const ShapePart& part : parts)
        count += part.Points.size();
    return count;
}

// Little-endian bytes into a buffer of known size.
class Writer {
public:
    Writer(std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    void Byte(std::uint8_t value) { Put(&value, 1); }
    void UInt32(std::uint32_t value) {
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                       static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
        Put(bytes, 4);
    }
    // Copies the bit pattern and shifts it out lowest byte first, so the output does not depend on
    // the host's byte order.
    void Double(double value) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, 8);
        std::uint8_t bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
        Put(bytes, 8);
    }
    void Header(std::uint32_t type) {
        // The leading 1 marks the data that follows as little-endian.
        Byte(1);
        UInt32(type);
    }
    void Point(const Geometry::Point3<double>& point, std::int32_t coordinates) {
        Double(point.x);
        Double(point.y);
        if (coordinates == 3)
            Double(point.z);
    }
    void Points(const ShapePart& part, std::int32_t coordinates, const char* emptyMessage) {
        if (part.Points.empty())
            throw std::runtime_error(emptyMessage);
        UInt32(static_cast<std::uint32_t>(part.Points.size()));
        for (const auto& point : part.Points)
            Point(point, coordinates);
    }
    std::size_t Written() const noexcept { return m_offset; }

private:
    void Put(const void* bytes, std::size_t count) {
        // The offset never exceeds the size, so this subtraction cannot wrap; comparing the sum
        // instead could overflow.
        if (count > m_size - m_offset)
            throw std::runtime_error(
                "GeometryInstance was constructed as a data view. Allocation size does not match the view size!");
        std::memcpy(m_data + m_offset, bytes, count);
        m_offset += count;
    }

    std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_offset = 0;
};

constexpr const char* EmptyLine = "WkbPointListBase is empty!";
constexpr const char* EmptyRing = "LinearRing is empty!";

} // namespace

// Returns 0 for no parts and for unknown types. A header takes 5 bytes, a count 4 and a coordinate
// 8.
std::size_t GetWkbSize(std::int32_t geometryType, const std::vector<ShapePart>& parts, std::int32_t coordinates) {
    if (parts.empty())
        return 0;
    const std::size_t n = static_cast<std::size_t>(coordinates);
    const std::size_t points = PointCount(parts), rings = parts.size();
    switch (geometryType) {
    // Fixed size whatever the parts hold: 21 bytes for two coordinates, 29 for three.
    case 1: return 8 * n + 5;
    case 2: return 8 * n * points + 9;
    // One ring of four points in two dimensions gives 4 * (1 + 16) + 9 = 77: 64 for coordinates, 4
    // for the ring's count, 9 for header and ring count.
    case 3: return 4 * (rings + 2 * n * points) + 9;
    case 4: return points * (8 * n + 5) + 9;
    case 5: return 8 * n * points + 9 * rings + 9;
    case 6: {
        std::size_t outer = 0;
        for (const ShapePart& part : parts)
            outer += part.Hole != 1 ? 1 : 0;
        // Each outer ring adds a nested polygon header and ring count (9), each ring a point count
        // (4). Two outer rings and one hole, four 2D points each, give 192 + 18 + 16 + 5 = 231.
        return 8 * n * points + 9 * outer + 4 * (rings + 1) + 5;
    }
    default: return 0;
    }
}

void WriteWkb(GeometryInstance& instance, std::int32_t geometryType, const std::vector<ShapePart>& parts,
              std::int32_t coordinates) {
    const std::size_t size = GetWkbSize(geometryType, parts, coordinates);
    Writer writer(instance.Allocate(size), size);
    // Three-coordinate types are shifted by 1000, nested headers included, so a polygon with z is
    // written as 1003.
    const std::uint32_t offset = coordinates == 3 ? 1000 : 0;
    // For empty parts or an unknown type the size is 0, so this first write already throws, and
    // the parts[0] access below is not reached.
    writer.Header(static_cast<std::uint32_t>(geometryType) + offset);
    switch (geometryType) {
    case 1: {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // A part without points is written as NaN coordinates, which still fills the fixed point
        // size.
        const bool has = !parts.empty() && !parts[0].Points.empty();
        writer.Point(has ? parts[0].Points[0] : Geometry::Point3<double>{nan, nan, nan}, coordinates);
        break;
    }
    case 2: writer.Points(parts[0], coordinates, EmptyLine); break;
    case 3:
        writer.UInt32(static_cast<std::uint32_t>(parts.size()));
        for (const ShapePart& part : parts)
            writer.Points(part, coordinates, EmptyRing);
        break;
    case 4:
        writer.UInt32(static_cast<std::uint32_t>(PointCount(parts)));
        for (const ShapePart& part : parts) {
            for (const auto& point : part.Points) {
                writer.Header(1 + offset);
                writer.Point(point, coordinates);
            }
        }
        break;
    case 5:
        writer.UInt32(static_cast<std::uint32_t>(parts.size()));
        for (const ShapePart& part : parts) {
            writer.Header(2 + offset);
            writer.Points(part, coordinates, EmptyLine);
        }
        break;
    case 6: {
        const std::vector<PolygonRings> polygons = GroupPolygonRings(parts);
        writer.UInt32(static_cast<std::uint32_t>(polygons.size()));
        for (const PolygonRings& polygon : polygons) {
            writer.Header(3 + offset);
            writer.UInt32(static_cast<std::uint32_t>(1 + polygon.Holes.size()));
            writer.Points(*polygon.Outer, coordinates, EmptyRing);
            for (const ShapePart* hole : polygon.Holes)
                writer.Points(*hole, coordinates, EmptyRing);
        }
        break;
    }
    default: break;
    }
    // Put catches writing too much; this catches writing too little. A line type given two
    // non-empty parts ends here, because the size counts the points of both but only the first is
    // written.
    if (writer.Written() != size)
        throw std::runtime_error(
            "GeometryInstance was constructed as a data view. Allocation size does not match the view size!");
}

} // namespace ZR::Spatial::Shape

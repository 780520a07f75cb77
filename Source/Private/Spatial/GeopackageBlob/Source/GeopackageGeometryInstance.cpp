/*
 * Builds, locates and reads GeoPackage geometry blobs, and answers area, bounding box and
 * point-in-polygon questions about their polygons. The flags byte drives the reading side: its
 * indicator gives the envelope's length and thereby the start of the WKB, which a bounds-checked
 * cursor then turns into rings of x and y. Area, containment and the computed box all work on
 * those decoded rings. The writing side first assembles the WKB in a vector, because its size
 * decides the allocation, and then copies it behind the header and envelope. Doubles pass through
 * memory in host byte order, so the code relies on a little-endian host.
 */
#include <ZR/Spatial/Shape/Gpkg/GeopackageGeometryInstance.h>

#include <Geometry/RingArea.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace ZR::Spatial::Shape::Gpkg {

namespace {

// Two magic bytes, one version byte, one flags byte and the four bytes of srs_id.
constexpr std::size_t HeaderSize = 8;

// Bits 1 to 3 of the flags select the envelope: 0x03 gives indicator 1 and 32 bytes, 0x05 gives
// indicator 2 and 48 bytes. Indicators 0 and 5 to 7 count as no envelope.
std::size_t EnvelopeBytes(std::uint8_t flags) {
    switch ((flags >> 1) & 0x7) {
    case 1: return 32;
    case 2:
    case 3: return 48;
    case 4: return 64;
    default: return 0;
    }
}

// Puts the bytes into little-endian order first and then copies them; memcpy avoids an unaligned
// read, since doubles in a blob start at arbitrary addresses.
double ReadDouble(const std::uint8_t* p, bool littleEndian) {
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = littleEndian ? p[i] : p[7 - i];
    double value;
    std::memcpy(&value, bytes, 8);
    return value;
}

void WriteDouble(std::uint8_t* p, double value) { std::memcpy(p, &value, 8); }

[[noreturn]] void Truncated() { throw std::runtime_error("GeoPackage geometry blob is truncated!"); }

// Reads WKB from a bounded span; every read and count is checked against the bytes left.
class WkbCursor {
public:
    WkbCursor(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    // Cannot wrap below zero, because each read checks the bytes left before it advances the
    // offset.
    std::size_t Left() const noexcept { return m_size - m_offset; }
    std::uint8_t Byte() {
        if (Left() < 1)
            Truncated();
        return m_data[m_offset++];
    }
    std::uint32_t UInt32(bool little) {
        if (Left() < 4)
            Truncated();
        const std::uint8_t* p = m_data + m_offset;
        m_offset += 4;
        // Each byte is widened to 32 unsigned bits before the shift, so a high byte moved by 24
        // never lands in the sign bit of an int.
        return little ? (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                         std::uint32_t{p[3]} << 24)
                      : (std::uint32_t{p[3]} | std::uint32_t{p[2]} << 8 | std::uint32_t{p[1]} << 16 |
                         std::uint32_t{p[0]} << 24);
    }
    double Double(bool little) {
        if (Left() < 8)
            Truncated();
        const double value = ReadDouble(m_data + m_offset, little);
        m_offset += 8;
        return value;
    }
    // A count of items of at least itemBytes each, refused when the bytes left cannot hold them.
    std::uint32_t Count(bool little, std::size_t itemBytes) {
        const std::uint32_t count = UInt32(little);
        // Dividing the bytes left avoids the overflow that count * itemBytes could cause: with 100
        // bytes left and 24 per item, 4 passes and 5 throws. Callers can then reserve memory for
        // the count without a forged number asking for gigabytes.
        if (itemBytes != 0 && count > Left() / itemBytes)
            Truncated();
        return count;
    }
    void Skip(std::size_t bytes) {
        if (Left() < bytes)
            Truncated();
        m_offset += bytes;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_offset = 0;
};

struct WkbType {
    std::uint32_t Base;
    // Doubles stored for each point, from 2 for plain x and y to 4 with both z and m.
    std::size_t Coordinates;
};

// ISO codes (1000s for Z, M and ZM) and the extended flags (0x80000000 Z, 0x40000000 M).
WkbType ReadType(WkbCursor& cursor, bool little) {
    std::uint32_t code = cursor.UInt32(little);
    std::size_t coordinates = 2;
    if ((code & 0x80000000u) != 0)
        ++coordinates;
    if ((code & 0x40000000u) != 0)
        ++coordinates;
    // The flag bits must go before the division: 0x80000003 would otherwise leave a remainder of
    // 651 instead of 3. After the mask it yields base 3 with 3 coordinates, the same as the ISO
    // code 1003, while 3006 yields base 6 with 4.
    code &= 0x0FFFFFFFu;
    switch (code / 1000) {
    case 1:
    case 2: ++coordinates; break;
    case 3: coordinates += 2; break;
    default: break;
    }
    return {code % 1000, coordinates};
}

// Expects the cursor just behind the type code and leaves it behind the last point, where the next
// member of a multipolygon begins.
GeopackageGeometryInstance::Polygon ReadPolygonBody(WkbCursor& cursor, bool little, std::size_t coordinates) {
    const std::size_t pointBytes = 8 * coordinates;
    // A ring takes at least the 4 bytes of its own point count.
    const std::uint32_t ringCount = cursor.Count(little, 4);
    GeopackageGeometryInstance::Polygon polygon;
    polygon.reserve(ringCount);
    for (std::uint32_t r = 0; r < ringCount; ++r) {
        const std::uint32_t pointCount = cursor.Count(little, pointBytes);
        GeopackageGeometryInstance::Ring ring;
        ring.reserve(pointCount);
        for (std::uint32_t i = 0; i < pointCount; ++i) {
            const double x = cursor.Double(little);
            const double y = cursor.Double(little);
            // Steps over z and m, 8 bytes for each; with 2 coordinates this skips nothing.
            cursor.Skip(8 * (coordinates - 2));
            ring.push_back({x, y});
        }
        polygon.push_back(std::move(ring));
    }
    return polygon;
}

double RingArea(const GeopackageGeometryInstance::Ring& ring) {
    // Must come first, since front and back are undefined on an empty vector.
    if (ring.empty())
        throw std::runtime_error("LinearRing is empty!");
    if (!(ring.front() == ring.back()))
        return 0.0;
    return Geometry::RingArea(ring.data(), ring.size());
}

// Even-odd crossing test; a point on an edge counts as inside.
enum class Side { Outside, Inside, Edge };
// Walks the edges from j to i, starting with the one that joins the last point to the first, so
// the ring need not repeat its first point. In the square from (0,0) to (4,4), the point (2,2)
// crosses only the edge at x = 4 to its right, one toggle, and is inside.
Side RingSide(const GeopackageGeometryInstance::Ring& ring, double x, double y) {
    bool inside = false;
    const std::size_t n = ring.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const auto& a = ring[i];
        const auto& b = ring[j];
        // Zero exactly when the point lies on the line through a and b; the range tests below then
        // limit that to the edge itself. There is no tolerance.
        const double cross = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
        if (cross == 0.0 && std::min(a.x, b.x) <= x && x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= y &&
            y <= std::max(a.y, b.y))
            return Side::Edge;
        // The strict comparison on both ends counts a vertex at height y for only one side, so a
        // ray through it is not counted twice. It also rules out horizontal edges, which would
        // divide by zero.
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside ? Side::Inside : Side::Outside;
}

} // namespace

GeopackageGeometryInstance::GeopackageGeometryInstance(const Box3& extent, std::int32_t srsId, std::size_t wkbLength) {
    // 56 bytes are the 8 of the header plus six doubles.
    std::uint8_t* blob = Allocate(56 + wkbLength);
    blob[0] = 'G';
    blob[1] = 'P';
    blob[2] = 0;
    blob[3] = 0x05;
    std::memcpy(blob + 4, &srsId, 4);
    // The envelope stores minimum and maximum axis by axis, not the minimum corner followed by the
    // maximum corner.
    const double envelope[6] = {extent.min.x, extent.max.x, extent.min.y, extent.max.y, extent.min.z, extent.max.z};
    for (int i = 0; i < 6; ++i)
        WriteDouble(blob + HeaderSize + 8 * i, envelope[i]);
    // Has to follow the write of the flags, from which the WKB offset is derived.
    LocateWkb();
}

GeopackageGeometryInstance::GeopackageGeometryInstance(const Box2& envelope, std::int32_t srsId,
                                                       std::size_t wkbLength) {
    // 40 bytes are the 8 of the header plus four doubles.
    std::uint8_t* blob = Allocate(40 + wkbLength);
    blob[0] = 'G';
    blob[1] = 'P';
    blob[2] = 0;
    blob[3] = 0x03;
    std::memcpy(blob + 4, &srsId, 4);
    const double values[4] = {envelope.min.x, envelope.max.x, envelope.min.y, envelope.max.y};
    for (int i = 0; i < 4; ++i)
        WriteDouble(blob + HeaderSize + 8 * i, values[i]);
    LocateWkb();
}

// Reads nothing from the blob, so even a truncated one can be wrapped. The WKB offset and size
// stay 0 until LocateWkb is called. The bytes must outlive the view, and a null pointer counts as
// length 0.
GeopackageGeometryInstance::GeopackageGeometryInstance(const std::uint8_t* data, std::size_t length)
    : m_data(data), m_size(data == nullptr ? 0 : length) {}

std::uint8_t* GeopackageGeometryInstance::Allocate(std::size_t size) {
    // Data without an owned buffer marks a view. Its caller gets the viewed bytes themselves, so
    // writing through the result changes the foreign buffer, which must be writable.
    if (m_data != nullptr && m_owned.empty()) {
        if (size != m_size)
            throw std::runtime_error("GeopackageGeometryInstance was constructed as a data view. Allocation size does "
                                     "not match the view size!");
        return const_cast<std::uint8_t*>(m_data);
    }
    // Replaces the old content with zeros and may move the buffer, so earlier pointers become
    // invalid. The WKB offset and size are not updated here; LocateWkb has to run once the flags
    // are set.
    m_owned.assign(size, 0);
    m_data = m_owned.data();
    m_size = size;
    return m_owned.data();
}

void GeopackageGeometryInstance::Need(std::size_t length) const {
    // A missing buffer fails for any length, even 0.
    if (m_data == nullptr || length > m_size)
        throw std::runtime_error("GeoPackage geometry blob is truncated!");
}

std::uint8_t GeopackageGeometryInstance::GetFlags() const {
    Need(HeaderSize);
    return m_data[3];
}

std::int32_t GeopackageGeometryInstance::GetSrsId() const {
    Need(HeaderSize);
    // The lowest flag bit gives the byte order of srs_id and envelope; the WKB carries a byte
    // order of its own.
    const bool little = (m_data[3] & 1) != 0;
    const std::uint8_t* p = m_data + 4;
    const std::uint32_t value =
        little
            ? (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24)
            : (std::uint32_t{p[3]} | std::uint32_t{p[2]} << 8 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[0]} << 24);
    return static_cast<std::int32_t>(value);
}

void GeopackageGeometryInstance::LocateWkb() {
    if (m_data == nullptr) {
        m_wkbOffset = m_wkbSize = 0;
        return;
    }
    Need(HeaderSize);
    const std::size_t offset = HeaderSize + EnvelopeBytes(m_data[3]);
    // Keeps the subtraction below from wrapping. With flags 0x03 the offset is 40, so a blob of 45
    // bytes leaves 5 for the WKB. The members change only after both checks, so a throw leaves
    // them as they were.
    Need(offset);
    m_wkbOffset = offset;
    m_wkbSize = m_size - offset;
}

GeopackageGeometryInstance::Box2 GeopackageGeometryInstance::GetEnvelope2d() const {
    Box2 box = Box2::Empty();
    // A blob too short for its header gives the empty box, whereas one that announces an envelope
    // it does not hold throws further down.
    if (m_data == nullptr || m_size < HeaderSize)
        return box;
    const std::uint8_t flags = m_data[3];
    const bool little = (flags & 1) != 0;
    const int indicator = (flags >> 1) & 0x7;
    if (indicator == 1 || indicator == 2) {
        Need(HeaderSize + 32);
        const double minX = ReadDouble(m_data + 8, little), maxX = ReadDouble(m_data + 16, little);
        const double minY = ReadDouble(m_data + 24, little), maxY = ReadDouble(m_data + 32, little);
        // Comparisons with NaN are false, so an envelope of NaN values, like an inverted one,
        // leaves the box empty.
        if (minX <= maxX && minY <= maxY)
            box = {{minX, minY}, {maxX, maxY}};
    } else if (indicator == 0 && m_size >= HeaderSize + 21) {
        // The 21 bytes required above are one for the byte order, four for the type and two
        // doubles; y therefore starts at 5 + 8 = 13.
        const std::uint8_t* wkb = m_data + HeaderSize;
        const bool wkbLittle = wkb[0] != 0;
        const std::uint32_t type = wkbLittle ? (std::uint32_t{wkb[1]} | std::uint32_t{wkb[2]} << 8 |
                                                std::uint32_t{wkb[3]} << 16 | std::uint32_t{wkb[4]} << 24)
                                             : (std::uint32_t{wkb[4]} | std::uint32_t{wkb[3]} << 8 |
                                                std::uint32_t{wkb[2]} << 16 | std::uint32_t{wkb[1]} << 24);
        // The masked comparison accepts a point with extended flags, such as 0x80000001.
        const bool point = type == 1 || type == 1001 || type == 2001 || type == 3001 || (type & 0x0FFFFFFFu) == 1;
        if (point) {
            const double x = ReadDouble(wkb + 5, wkbLittle), y = ReadDouble(wkb + 13, wkbLittle);
            box = {{x, y}, {x, y}};
        }
    }
    return box;
}

std::vector<GeopackageGeometryInstance::Polygon> GeopackageGeometryInstance::ReadPolygons() const {
    Need(HeaderSize);
    const std::uint8_t flags = m_data[3];
    const std::size_t offset = HeaderSize + EnvelopeBytes(flags);
    Need(offset);
    std::vector<Polygon> polygons;
    // An empty geometry returns before its WKB is touched, so the content of that part does not
    // matter.
    if ((flags & 0x10) != 0)
        return polygons;
    WkbCursor cursor(m_data + offset, m_size - offset);
    const bool little = cursor.Byte() != 0;
    const WkbType type = ReadType(cursor, little);
    if (type.Base == 3) {
        polygons.push_back(ReadPolygonBody(cursor, little, type.Coordinates));
    } else if (type.Base == 6) {
        // Each member is at least its byte order, type and ring count.
        const std::uint32_t count = cursor.Count(little, 9);
        polygons.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            // Each member states its own byte order and dimensions, which may differ from those of
            // the multipolygon around it.
            const bool memberLittle = cursor.Byte() != 0;
            const WkbType member = ReadType(cursor, memberLittle);
            if (member.Base != 3)
                throw std::runtime_error("MultiPolygon member is not a Polygon!");
            polygons.push_back(ReadPolygonBody(cursor, memberLittle, member.Coordinates));
        }
    }
    return polygons;
}

// A 10 by 10 outer ring with a 2 by 2 hole gives 100 - 4 = 96. A polygon without rings adds
// nothing, but a ring without points makes the call throw.
double GeopackageGeometryInstance::AreaOf(const std::vector<Polygon>& polygons) {
    double area = 0.0;
    for (const Polygon& polygon : polygons) {
        for (std::size_t r = 0; r < polygon.size(); ++r)
            area += r == 0 ? RingArea(polygon[r]) : -RingArea(polygon[r]);
    }
    return area;
}

GeopackageGeometryInstance::Box2 GeopackageGeometryInstance::GetComputedBoundingBox() const {
    const std::vector<Polygon> polygons = ReadPolygons();
    // Covers both an empty geometry and other types, such as a point, for which no rings were
    // decoded.
    if (polygons.empty())
        return GetEnvelope2d();
    Box2 box = Box2::Empty();
    for (const Polygon& polygon : polygons)
        for (const Ring& ring : polygon)
            for (const auto& point : ring)
                box.Extend(point);
    return box;
}

// One polygon that holds the point is enough, so a point in the hole of one polygon can still be
// found in another.
bool GeopackageGeometryInstance::Contains(const std::vector<Polygon>& polygons, double x, double y) {
    for (const Polygon& polygon : polygons) {
        if (polygon.empty() || polygon.front().empty() || RingSide(polygon.front(), x, y) == Side::Outside)
            continue;
        bool inHole = false;
        // Only the strict inside of a hole excludes a point; on the hole's edge the result is
        // Edge, and the point still belongs to the polygon.
        for (std::size_t r = 1; r < polygon.size() && !inHole; ++r)
            inHole = !polygon[r].empty() && RingSide(polygon[r], x, y) == Side::Inside;
        if (!inHole)
            return true;
    }
    return false;
}

namespace {

// Emits the lowest byte first whatever the host: 1003 becomes EB 03 00 00.
void AppendUInt32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void AppendDouble(std::vector<std::uint8_t>& out, double value) {
    std::uint8_t bytes[8];
    std::memcpy(bytes, &value, 8);
    out.insert(out.end(), bytes, bytes + 8);
}

void AppendPolygon(std::vector<std::uint8_t>& out, const Polygon3& polygon) {
    // Byte order mark 1 declares little-endian, matching the integers and doubles appended after
    // it.
    out.push_back(1);
    AppendUInt32(out, 1003);
    AppendUInt32(out, static_cast<std::uint32_t>(polygon.size()));
    for (const auto& ring : polygon) {
        AppendUInt32(out, static_cast<std::uint32_t>(ring.size()));
        for (const auto& point : ring) {
            AppendDouble(out, point.x);
            AppendDouble(out, point.y);
            AppendDouble(out, point.z);
        }
    }
}

} // namespace

GeopackageGeometryInstance CreateGeometryInstance(const std::vector<Polygon3>& polygons, std::int32_t srsId) {
    GeopackageGeometryInstance::Box3 extent = GeopackageGeometryInstance::Box3::Empty();
    std::vector<std::uint8_t> wkb;
    // An empty list takes the other branch and becomes a MultiPolygon with a count of 0 and the
    // empty extent.
    if (polygons.size() == 1) {
        AppendPolygon(wkb, polygons.front());
    } else {
        wkb.push_back(1);
        AppendUInt32(wkb, 1006);
        AppendUInt32(wkb, static_cast<std::uint32_t>(polygons.size()));
        for (const Polygon3& polygon : polygons)
            AppendPolygon(wkb, polygon);
    }
    for (const Polygon3& polygon : polygons)
        for (const auto& ring : polygon)
            for (const auto& point : ring)
                extent.Extend(point);
    // The extent must be complete by now, because the constructor writes it into the envelope at
    // once.
    GeopackageGeometryInstance blob(extent, srsId, wkb.size());
    // Fills the reserved part exactly, since the blob was allocated with this very length.
    std::memcpy(blob.GetWkb(), wkb.data(), wkb.size());
    return blob;
}

GeopackageGeometryInstance CreateEmptyGeometryInstance(std::int32_t srsId) {
    // 40 bytes of header and envelope plus 5 make the 45; the srs_id of 0 is only a placeholder
    // until the copy below.
    GeopackageGeometryInstance blob(GeopackageGeometryInstance::Box2::Empty(), 0, 5);
    auto* data = const_cast<std::uint8_t*>(blob.GetData());
    // Turns flags 0x03 into 0x13. The envelope indicator stays 1, so the WKB offset of 40 found by
    // the constructor remains valid.
    data[3] |= 0x10;
    std::memcpy(data + 4, &srsId, 4);
    return blob;
}

} // namespace ZR::Spatial::Shape::Gpkg

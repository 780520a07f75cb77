/*
 * Writes shape parts as well-known text or as EWKB, in raw bytes or hex digits, and turns an SRID
 * prefix into a coordinate reference system. Both writers choose the layout by wktCode % 1000 and
 * send each point, as a copy, through the optional transformation, so the parts stay unchanged.
 * GroupPolygonRings supplies the outer rings and holes of multipolygons to both. The binary writer
 * returns false for input it does not encode and then takes back what it has appended.
 */
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <Core/ErrorCode.h>
#include <ZR/Spatial/Projection/Exports.h>
#include <ZR/Spatial/Shape/GeometryInstance.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace ZR::Spatial::Shape {

std::string WriteWkt(std::int32_t wktCode, const std::vector<ShapePart>& parts,
                     const CrsTransformationChoice* transformation) {
    std::string text = WktGeometryTypeName(wktCode);
    const bool z = (wktCode >= 1000 && wktCode < 2000) || wktCode >= 3000;
    // Gives "POINT EMPTY" or "POINT Z EMPTY", for example. The cases below rely on this return
    // when they use parts[0], and the point case when it uses Points[0].
    if (parts.empty() || (wktCode % 1000 == 1 && parts[0].Points.empty())) {
        text.append(" EMPTY");
        return text;
    }
    // The point is taken by value because the transformation changes it in place, as a range of
    // one element.
    auto point = [&](Geometry::Point3<double> p) {
        if (transformation != nullptr)
            transformation->Transform(&p, &p + 1);
        text.append(WktNumber(p.x));
        text.push_back(' ');
        text.append(WktNumber(p.y));
        if (z) {
            text.push_back(' ');
            text.append(WktNumber(p.z));
        }
    };
    auto ring = [&](const ShapePart& part) {
        text.push_back('(');
        for (std::size_t i = 0; i < part.Points.size(); ++i) {
            if (i > 0)
                text.push_back(',');
            point(part.Points[i]);
        }
        text.push_back(')');
    };
    // The remainder drops the dimension: 1003 and 3 both write a polygon, and z alone decides on
    // the third number.
    switch (wktCode % 1000) {
    case 1:
        text.push_back('(');
        point(parts[0].Points[0]);
        text.push_back(')');
        break;
    case 2: ring(parts[0]); break;
    // A polygon and a multilinestring have the same text form, all parts in one outer pair of
    // brackets.
    case 3:
    case 5:
        text.push_back('(');
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0)
                text.push_back(',');
            ring(parts[i]);
        }
        text.push_back(')');
        break;
    case 4: {
        text.push_back('(');
        // Commas depend on this flag and not on an index, because the points may be spread over
        // several parts and a part may be empty. Two points give ((1 2),(3 4)) whether they share
        // a part or not.
        bool first = true;
        for (const ShapePart& part : parts) {
            for (const auto& p : part.Points) {
                if (!first)
                    text.push_back(',');
                text.push_back('(');
                point(p);
                text.push_back(')');
                first = false;
            }
        }
        text.push_back(')');
        break;
    }
    case 6: {
        text.push_back('(');
        // The groups point to elements of parts, so they are valid only while that vector is
        // unchanged.
        const std::vector<PolygonRings> polygons = GroupPolygonRings(parts);
        for (std::size_t i = 0; i < polygons.size(); ++i) {
            if (i > 0)
                text.push_back(',');
            text.push_back('(');
            ring(*polygons[i].Outer);
            for (const ShapePart* hole : polygons[i].Holes) {
                text.push_back(',');
                ring(*hole);
            }
            text.push_back(')');
        }
        text.push_back(')');
        break;
    }
    default: break;
    }
    return text;
}

namespace {

// The two hex digits of every byte value.
constexpr std::array<std::array<char, 2>, 256> HexPairs = [] {
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<std::array<char, 2>, 256> pairs{};
    // For 175 the high half is 10 and the low half 15, which gives "AF".
    for (std::size_t i = 0; i < pairs.size(); ++i)
        pairs[i] = {digits[i >> 4], digits[i & 15]};
    return pairs;
}();

// Appends little-endian bytes of a run of values, as they are or as two hex digits each.
class WkbWriter {
public:
    WkbWriter(std::string& out, bool hex) : m_out(out), m_hex(hex) {}
    void Bytes(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        if (!m_hex) {
            m_out.append(reinterpret_cast<const char*>(bytes), size);
            return;
        }
        // 64 digits hold 32 bytes, so a point of 24 bytes takes one pass and longer runs are cut
        // into pieces of 32.
        char digits[64];
        while (size > 0) {
            const std::size_t run = std::min(size, sizeof digits / 2);
            for (std::size_t i = 0; i < run; ++i)
                std::memcpy(digits + 2 * i, HexPairs[bytes[i]].data(), 2);
            m_out.append(digits, 2 * run);
            bytes += run;
            size -= run;
        }
    }
    // The order byte 1 means little-endian. For type 1 the hex form is 0101000000.
    void Header(std::uint32_t type) {
        static constexpr unsigned char littleEndian = 1;
        Bytes(&littleEndian, 1);
        UInt32(type);
    }
    void UInt32(std::uint32_t value) {
        // Values are written just as they lie in memory, which matches the order byte in Header
        // only on a little-endian host; the build stops on others.
        static_assert(std::endian::native == std::endian::little);
        Bytes(&value, sizeof value);
    }
    void Count(std::size_t count) {
        // WKB counts have 32 bits. A larger count throws, as a shortened one would describe the
        // wrong number of members.
        if (count > std::numeric_limits<std::uint32_t>::max())
            throw std::runtime_error("Too many parts or points for WKB");
        UInt32(static_cast<std::uint32_t>(count));
    }

private:
    std::string& m_out;
    const bool m_hex;
};

// The same flag bits that DecodeType in Wkb.cpp tests.
constexpr std::uint32_t EwkbZ = 0x80000000u;
constexpr std::uint32_t EwkbSrid = 0x20000000u;

} // namespace

namespace {

bool WriteEwkbAs(bool hex, std::int32_t wktCode, std::int32_t srid, const std::vector<ShapePart>& parts,
                 const CrsTransformationChoice* transformation, std::string& out) {
    // Leaves 1 to 6 and 1001 to 1006. Codes with M, and kinds above 6, are refused.
    if (wktCode < 1 || wktCode >= 2000 || wktCode % 1000 < 1 || wktCode % 1000 > 6)
        return false;
    const std::int32_t base = wktCode % 1000;
    const bool z = wktCode >= 1000;
    if (base == 1 && (parts.empty() || parts[0].Points.empty()))
        return false;
    // Only the parts the text would write are checked.
    const std::size_t used = base == 2 && !parts.empty() ? 1 : parts.size();
    // A part without points is refused, while an empty list of parts is written as a count of zero
    // for the kinds other than a point.
    for (std::size_t i = 0; i < used; ++i)
        if (parts[i].Points.empty())
            return false;
    // Output is appended after what out already holds; this mark allows a late refusal to remove
    // only the new bytes.
    const std::size_t start = out.size();
    WkbWriter writer(out, hex);
    const std::uint32_t zFlag = z ? EwkbZ : 0;
    bool finite = true;
    const auto point = [&](Geometry::Point3<double> p) {
        if (transformation != nullptr)
            transformation->Transform(&p, &p + 1);
        // Tested after the transformation, which may itself yield a value that is not finite.
        // Writing goes on regardless, and the result is dropped at the end.
        finite = finite && std::isfinite(p.x) && std::isfinite(p.y) && (!z || std::isfinite(p.z));
        double values[3] = {p.x, p.y, p.z};
        writer.Bytes(values, (z ? 3 : 2) * sizeof(double));
    };
    const auto ring = [&](const ShapePart& part) {
        writer.Count(part.Points.size());
        for (const auto& p : part.Points)
            point(p);
    };
    // As PostGIS writes it: no SRID for 0, the unknown one.
    writer.Header(static_cast<std::uint32_t>(base) | zFlag | (srid != 0 ? EwkbSrid : 0u));
    // Only the outermost header has the SRID; the headers of members repeat the Z flag alone. A Z
    // point with an SRID has the type word 0xA0000001.
    if (srid != 0)
        writer.Bytes(&srid, sizeof srid);
    switch (base) {
    case 1: point(parts[0].Points[0]); break;
    case 2:
        if (parts.empty())
            writer.Count(0);
        else
            ring(parts[0]);
        break;
    case 3:
        writer.Count(parts.size());
        for (const ShapePart& part : parts)
            ring(part);
        break;
    case 4: {
        // Every point becomes a member with its own header, so the count is the number of points
        // over all parts, not the number of parts, and it must be known before the first member.
        std::size_t count = 0;
        for (const ShapePart& part : parts)
            count += part.Points.size();
        writer.Count(count);
        for (const ShapePart& part : parts)
            for (const auto& p : part.Points) {
                writer.Header(1u | zFlag);
                point(p);
            }
        break;
    }
    case 5:
        writer.Count(parts.size());
        for (const ShapePart& part : parts) {
            writer.Header(2u | zFlag);
            ring(part);
        }
        break;
    case 6: {
        const std::vector<PolygonRings> polygons = GroupPolygonRings(parts);
        // Parts that form no polygon at all are refused. The header is already in out by now and
        // has to be removed.
        if (polygons.empty() && !parts.empty()) {
            out.resize(start);
            return false;
        }
        writer.Count(polygons.size());
        for (const PolygonRings& polygon : polygons) {
            writer.Header(3u | zFlag);
            // The outer ring counts as one and is written before its holes.
            writer.Count(1 + polygon.Holes.size());
            ring(*polygon.Outer);
            for (const ShapePart* hole : polygon.Holes)
                ring(*hole);
        }
        break;
    }
    default: break;
    }
    if (!finite) {
        out.resize(start);
        return false;
    }
    return true;
}

} // namespace

bool WriteHexEwkb(std::int32_t wktCode, std::int32_t srid, const std::vector<ShapePart>& parts,
                  const CrsTransformationChoice* transformation, std::string& out) {
    return WriteEwkbAs(true, wktCode, srid, parts, transformation, out);
}

bool WriteEwkb(std::int32_t wktCode, std::int32_t srid, const std::vector<ShapePart>& parts,
               const CrsTransformationChoice* transformation, std::string& out) {
    return WriteEwkbAs(false, wktCode, srid, parts, transformation, out);
}

// Gives null for a prefix that does not begin with "SRID=", in either case of letters, and throws
// when no number that fits 32 bits follows.
Core::Ptr<ZR::Interfaces::ICrs> CrsFromEwktPrefix(const WktParseResult& result) {
    const std::string& prefix = result.SridPrefix;
    if (prefix.size() < 5)
        return nullptr;
    std::string head = prefix.substr(0, 5);
    // The detour over unsigned char is needed because toupper is undefined for negative char
    // values.
    for (char& c : head)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (head != "SRID=")
        return nullptr;
    std::int32_t code = 0;
    const char* begin = prefix.data() + 5;
    // Reads from the first character after the equals sign: "SRID=4326" gives 4326. Leading blanks
    // are not skipped, and text after the digits is not looked at.
    const auto parsed = std::from_chars(begin, prefix.data() + prefix.size(), code);
    if (parsed.ec != std::errc() || parsed.ptr == begin)
        throw std::runtime_error("Parsing failed!");
    return ZR::Spatial::Projection::CrsFromEpsg(code);
}

} // namespace ZR::Spatial::Shape

/*
 * Measures geometries in well-known binary (WKB) and reads them into shape parts. Data passes
 * through Reader, a bounds-checked view whose ReadHeader decodes byte order, kind and point
 * layout; At narrows the view to a member, so that the member's offsets start again at its own
 * header. The size functions walk the counts without reading coordinates, and the readers of
 * nested kinds use them to step from one member to the next. Bad input is reported by exceptions
 * from Fail, except in IsSupportedWkbType and ReadFlaggedEmptyWkbParts, which answer false or an
 * empty list.
 */
#include <ZR/Spatial/Shape/Wkb.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

namespace ZR::Spatial::Shape {

namespace {

constexpr const char* TruncatedText = "WKB geometry is truncated!";
constexpr const char* UnsupportedText = "Unsupported WkbType!";
constexpr const char* UnsupportedSurfaceText = "Unsupported WkbType for surface!";
constexpr const char* UnsupportedCurveText = "Unsupported WkbType for curve!";
constexpr const char* NotFiniteText = "WKB geometry has a coordinate that is not a finite number!";
// Collections may hold collections; the depth is bounded so that input cannot drive the recursion.
constexpr int MaxDepth = 32;

// The attribute lets functions with a result, such as SurfaceSize, end on a call to Fail without a
// return statement.
[[noreturn]] void Fail(const char* text) { throw std::runtime_error(text); }

// Four bytes must be readable at p; the callers check that first. The bytes 01 00 00 00 give 1 as
// little-endian and 0x01000000 as big-endian. Each byte is widened to 32 unsigned bits before the
// shift by 24, which could otherwise run into the sign bit of an int.
std::uint32_t ReadUInt32(const std::uint8_t* p, bool bigEndian) {
    std::uint32_t value;
    if (bigEndian)
        value = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    else
        value = (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
    return value;
}

double ReadDouble(const std::uint8_t* p, bool bigEndian) {
    // The bytes are put in little-endian order and then taken as the host's own double, so the
    // result holds on a little-endian host. The copy by memcpy also works where p is not aligned
    // for a double.
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = bigEndian ? p[7 - i] : p[i];
    double value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The header of one geometry: byte order, base type and the point layout.
struct Header {
    bool BigEndian = false;
    // The type word as read. It is negative when the extended Z flag, the top bit, is set, so flag
    // tests convert it to unsigned first.
    std::int32_t Code = 0;
    // The kind without its dimension part: 1 point, 2 line string, 3 polygon, 4 to 6 their multi
    // forms, 7 collection, 8 circular string, 9 compound curve, 10 curve polygon, 12 multisurface.
    std::int32_t Base = 0;
    std::uint32_t Coordinates = 2; // doubles per point
    // False for a layout with M alone: Coordinates is 3 there, but the third double is not a z and
    // is stepped over.
    bool HasZ = false;
    // The body starts at this offset: 5 is the order byte plus the type word, and an SRID makes it
    // 9.
    std::size_t Length = 5; // bytes before the body (type word and an extended SRID)
};

// Layout of a type word: the ISO ranges 1000 (Z), 2000 (M) and 3000 (ZM), and the
// extended form with its Z (0x80000000), M (0x40000000) and SRID (0x20000000) flags.
void DecodeType(Header& header) {
    const auto word = static_cast<std::uint32_t>(header.Code);
    // One of the three flags is enough to select the extended form, and the ISO ranges are then
    // not applied. 0x80000003 is a polygon with three doubles per point, 0xC0000003 one with four.
    if ((word & 0xE0000000u) != 0) {
        header.HasZ = (word & 0x80000000u) != 0;
        const bool hasM = (word & 0x40000000u) != 0;
        header.Coordinates = 2 + (header.HasZ ? 1 : 0) + (hasM ? 1 : 0);
        header.Base = static_cast<std::int32_t>(word & 0x0FFFFFFFu);
        // The SRID lies between the type word and the body. Its value is not read, only stepped
        // over.
        if ((word & 0x20000000u) != 0)
            header.Length += 4;
        return;
    }
    // The code cannot be negative here, because the top bit leads into the branch above. 3 gives
    // base 3 with two doubles, 1003 base 3 with x, y, z, 2003 base 3 with x, y, m, and 3003 base 3
    // with four doubles.
    const std::int32_t code = header.Code;
    if (code < 1000) {
        header.Base = code;
        header.Coordinates = 2;
    } else if (code < 2000) {
        header.Base = code - 1000;
        header.Coordinates = 3;
        header.HasZ = true;
    } else if (code < 3000) {
        header.Base = code - 2000;
        header.Coordinates = 3;
    } else {
        // There is no upper limit: 4001 becomes base 1001, which matches no case in the switches
        // on Base.
        header.Base = code - 3000;
        header.Coordinates = 4;
        header.HasZ = true;
    }
}

// A view of the bytes of one geometry; every read is checked against its end.
class Reader {
public:
    // A null pointer becomes a view of zero bytes, so the first Need throws instead of the pointer
    // being read. The view does not own the bytes; they must outlive it and the views made by At.
    Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(data == nullptr ? 0 : size) {}

    Header ReadHeader() const {
        // Two checks are needed: the length of the header is known only after the type word has
        // been decoded, since an SRID adds four bytes.
        Need(0, 5);
        Header header;
        // Byte 0: 0 big-endian; every other value is read as little-endian.
        header.BigEndian = m_data[0] == 0;
        header.Code = static_cast<std::int32_t>(ReadUInt32(m_data + 1, header.BigEndian));
        DecodeType(header);
        Need(0, header.Length);
        return header;
    }

    // Comparing against the remaining bytes avoids the sum offset + length, which could wrap. The
    // first test must come first, or m_size - offset could itself wrap. With 20 bytes, offset 16
    // and length 8, only 4 remain and the call throws.
    void Need(std::size_t offset, std::uint64_t length) const {
        if (offset > m_size || length > m_size - offset)
            Fail(TruncatedText);
    }

    std::uint32_t Count(std::size_t offset, bool bigEndian) const {
        Need(offset, 4);
        return ReadUInt32(m_data + offset, bigEndian);
    }

    // count points of header's layout at offset, after checking they are all present.
    std::vector<Geometry::Point3<double>> Points(std::size_t offset, std::uint64_t count, const Header& header) const {
        // 16, 24 or 32 bytes. A 32-bit count times 32 fits easily into 64 bits, so the product
        // below cannot overflow.
        const std::uint64_t stride = 8ull * header.Coordinates;
        // This must precede the allocation: a huge count in a short buffer then throws before
        // memory is requested for it.
        Need(offset, count * stride);
        std::vector<Geometry::Point3<double>> points(static_cast<std::size_t>(count));
        const std::uint8_t* p = m_data + offset;
        for (auto& point : points) {
            point.x = ReadDouble(p, header.BigEndian);
            point.y = ReadDouble(p + 8, header.BigEndian);
            point.z = header.HasZ ? ReadDouble(p + 16, header.BigEndian) : 0.0;
            // As in WKT, every coordinate read is a finite number.
            if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z))
                Fail(NotFiniteText);
            // The stride covers ordinates that are not kept, such as the M that follows z.
            p += stride;
        }
        return points;
    }

    // A point geometry's position; none for an empty point, written with NaN for x and y.
    std::vector<Geometry::Point3<double>> PointOrEmpty(const Header& header) const {
        // Only x and y are needed to recognise an empty point. If just one of them is NaN, Points
        // takes over and throws.
        Need(header.Length, 16);
        if (std::isnan(ReadDouble(m_data + header.Length, header.BigEndian)) &&
            std::isnan(ReadDouble(m_data + header.Length + 8, header.BigEndian))) {
            // An empty point must still have all its ordinates present, since callers step over
            // the full PointSize.
            Need(header.Length, 8ull * header.Coordinates);
            return {};
        }
        return Points(header.Length, 1, header);
    }

    // The view runs to the end of the parent, because the member's size is not known yet. Need
    // ensures that offset is at most m_size, which keeps the subtraction from wrapping and the
    // cast from losing bits.
    Reader At(std::uint64_t offset) const {
        Need(0, offset);
        return Reader(m_data + offset, m_size - static_cast<std::size_t>(offset));
    }

    std::size_t Size() const noexcept { return m_size; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

// Pure arithmetic without a check of the data: 5 + 16 = 21 for an XY point without SRID.
std::uint64_t PointSize(const Header& h) { return h.Length + 8ull * h.Coordinates; }

std::uint64_t LineSize(const Reader& r, const Header& h) {
    // Three XY points without SRID take 5 + 4 + 48 = 57 bytes. The size is returned only if that
    // many bytes are present.
    const std::uint64_t n = r.Count(h.Length, h.BigEndian);
    const std::uint64_t size = h.Length + 4 + n * 8ull * h.Coordinates;
    r.Need(0, size);
    return size;
}

std::uint64_t PolygonSize(const Reader& r, const Header& h) {
    const std::uint32_t rings = r.Count(h.Length, h.BigEndian);
    std::uint64_t offset = h.Length + 4;
    // Each ring takes at least its count: more rings than bytes cannot be present.
    r.Need(offset, 4ull * rings);
    // A ring is a bare count and its points, with no header of its own, so byte order and layout
    // come from the polygon. One ring of four XY points gives 5 + 4 + 4 + 64 = 77.
    for (std::uint32_t i = 0; i < rings; ++i) {
        const std::uint64_t n = r.Count(static_cast<std::size_t>(offset), h.BigEndian);
        offset += 4 + n * 8ull * h.Coordinates;
        // Checked on every turn, so that the offset stays within the view before the next count is
        // read there and cannot grow without limit.
        r.Need(0, offset);
    }
    return offset;
}

std::uint64_t SizeOf(const Reader& r, int depth);

// 9 + the members, each measured by the rule the kind passes in.
template <class MemberSize>
std::uint64_t CollectionSize(const Reader& r, const Header& h, MemberSize memberSize) {
    const std::uint32_t count = r.Count(h.Length, h.BigEndian);
    std::uint64_t offset = h.Length + 4;
    // A member has at least its 5-byte header.
    r.Need(static_cast<std::size_t>(offset), 5ull * count);
    // Members have their own headers and may differ in byte order or layout. The member rules
    // throw unless the bytes they measure are present, so the offset stays within the view. Two XY
    // points without SRIDs make 9 + 21 + 21 = 51.
    for (std::uint32_t i = 0; i < count; ++i)
        offset += memberSize(r.At(offset));
    return offset;
}

std::uint64_t CurveSize(const Reader& r) {
    const Header h = r.ReadHeader();
    // A line string and a circular string share one layout, a count and its points, so LineSize
    // serves both.
    if (h.Base != 2 && h.Base != 8)
        Fail(UnsupportedSurfaceText);
    return LineSize(r, h);
}

std::uint64_t RingGeometrySize(const Reader& r) {
    const Header h = r.ReadHeader();
    if (h.Base == 2 || h.Base == 8)
        return LineSize(r, h);
    // The members of a compound curve go through CurveSize, which accepts no further nesting, so
    // no depth needs to be passed here.
    if (h.Base == 9)
        return CollectionSize(r, h, CurveSize);
    Fail(UnsupportedSurfaceText);
}

std::uint64_t SurfaceSize(const Reader& r) {
    const Header h = r.ReadHeader();
    if (h.Base == 3)
        return PolygonSize(r, h);
    if (h.Base == 10)
        return CollectionSize(r, h, RingGeometrySize);
    Fail(UnsupportedSurfaceText);
}

std::uint64_t SizeOf(const Reader& r, int depth) {
    // GetWkbSize starts at depth 0, so depth 32 is still measured and 33 throws.
    if (depth > MaxDepth)
        Fail("WKB geometry is nested too deeply!");
    const Header h = r.ReadHeader();
    switch (h.Base) {
    case 1: r.Need(0, PointSize(h)); return PointSize(h);
    case 2:
    case 8: return LineSize(r, h);
    case 3: return PolygonSize(r, h);
    // Any kind that SizeOf knows is accepted as a member here, even inside a multipoint; that the
    // members fit the multi form is checked by ReadWkbParts.
    case 4:
    case 5:
    case 6:
    case 7: return CollectionSize(r, h, [depth](const Reader& member) { return SizeOf(member, depth + 1); });
    case 9: return CollectionSize(r, h, CurveSize);
    case 10: return CollectionSize(r, h, RingGeometrySize);
    case 12: return CollectionSize(r, h, SurfaceSize);
    case 13:
    case 14: Fail(UnsupportedSurfaceText);
    default: Fail(UnsupportedText);
    }
}

// ---------------------------------------------------------------- reading

// The points become the part's own (no copy), with one default flag record each.
void AppendPart(std::vector<ShapePart>& parts, std::vector<Geometry::Point3<double>> points, bool hole) {
    ShapePart& part = parts.emplace_back();
    // The flags must be sized before the move, which takes the points out of the parameter.
    part.Flags.assign(points.size(), DefaultPointFlags);
    part.Points = std::move(points);
    if (hole)
        part.MarkHole(1);
}

void ReadLine(const Reader& r, const Header& h, std::vector<ShapePart>& parts) {
    const std::uint32_t n = r.Count(h.Length, h.BigEndian);
    AppendPart(parts, r.Points(h.Length + 4, n, h), false);
}

// The rings of a polygon: the first an outer ring, the others holes.
void ReadPolygon(const Reader& r, const Header& h, std::vector<ShapePart>& parts) {
    const std::uint32_t rings = r.Count(h.Length, h.BigEndian);
    std::uint64_t offset = h.Length + 4;
    r.Need(static_cast<std::size_t>(offset), 4ull * rings);
    // Each ring becomes a part of its own, and a ring count of zero adds none. The offset moves as
    // in PolygonSize, and Points has checked the ring's bytes by then.
    for (std::uint32_t i = 0; i < rings; ++i) {
        const std::uint32_t n = r.Count(static_cast<std::size_t>(offset), h.BigEndian);
        AppendPart(parts, r.Points(static_cast<std::size_t>(offset + 4), n, h), i > 0);
        offset += 4 + 8ull * h.Coordinates * n;
    }
}

// A curve polygon: line and circular string rings as they are, a compound curve by
// its first segment; rings after the first are holes.
void ReadCurvePolygon(const Reader& r, const Header& h, std::vector<ShapePart>& parts) {
    const std::uint32_t rings = r.Count(h.Length, h.BigEndian);
    std::uint64_t offset = h.Length + 4;
    // Rings here are geometries with a header of at least 5 bytes, whereas the rings of a plain
    // polygon need only their 4-byte count.
    r.Need(static_cast<std::size_t>(offset), 5ull * rings);
    for (std::uint32_t i = 0; i < rings; ++i) {
        const Reader ring = r.At(offset);
        // The ring is read with its own header, since its byte order and layout may differ from
        // those of the curve polygon.
        const Header rh = ring.ReadHeader();
        if (rh.Base == 2 || rh.Base == 8) {
            const std::uint32_t n = ring.Count(rh.Length, rh.BigEndian);
            AppendPart(parts, ring.Points(rh.Length + 4, n, rh), i > 0);
        } else if (rh.Base == 9) {
            const std::uint32_t segments = ring.Count(rh.Length, rh.BigEndian);
            // A compound curve without segments adds no part but is still stepped over below.
            if (segments > 0) {
                const Reader first = ring.At(rh.Length + 4);
                const Header fh = first.ReadHeader();
                if (fh.Base != 2 && fh.Base != 8)
                    Fail(UnsupportedCurveText);
                const std::uint32_t n = first.Count(fh.Length, fh.BigEndian);
                AppendPart(parts, first.Points(fh.Length + 4, n, fh), i > 0);
            }
        } else {
            Fail(UnsupportedCurveText);
        }
        // Measures the whole ring, including the segments of a compound curve that were not read,
        // so that the next ring starts at the right byte.
        offset += RingGeometrySize(ring);
    }
}

} // namespace

// Does not throw for malformed or unsupported data; both give an empty list. A line string with
// zero points also gives an empty list here, while ReadWkbParts returns one part without points
// for it.
std::vector<ShapePart> ReadFlaggedEmptyWkbParts(const std::uint8_t* wkb, std::size_t size) {
    if (!IsSupportedWkbType(wkb, size))
        return {};
    std::vector<ShapePart> parts;
    try {
        parts = ReadWkbParts(wkb, size);
    } catch (const std::exception&) {
        return {};
    }
    for (const ShapePart& part : parts)
        for (const ShapePart::Point& point : part.Points)
            if (std::isfinite(point.x) && std::isfinite(point.y))
                return parts;
    return {};
}

// Looks only at the first five bytes, so true does not promise a readable body. Kinds 13 and 14
// pass here, yet ReadWkbParts throws for them.
bool IsSupportedWkbType(const std::uint8_t* wkb, std::size_t size) {
    if (wkb == nullptr || size < 5)
        return false;
    Header h;
    h.BigEndian = wkb[0] == 0;
    h.Code = static_cast<std::int32_t>(ReadUInt32(wkb + 1, h.BigEndian));
    DecodeType(h);
    switch (h.Base) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 8:
    case 10:
    case 12:
    case 13:
    case 14: return true;
    default: return false;
    }
}

// Throws on truncated data and on members of the wrong kind. An empty point gives no part, so the
// list may be empty without an error.
std::vector<ShapePart> ReadWkbParts(const std::uint8_t* wkb, std::size_t size) {
    const Reader r(wkb, size);
    const Header h = r.ReadHeader();
    std::vector<ShapePart> parts;
    switch (h.Base) {
    case 1: {
        auto point = r.PointOrEmpty(h);
        if (!point.empty())
            AppendPart(parts, std::move(point), false);
        break;
    }
    case 2:
    case 8: ReadLine(r, h, parts); break;
    case 3: ReadPolygon(r, h, parts); break;
    case 4:
    case 5:
    case 6: {
        const std::uint32_t count = r.Count(h.Length, h.BigEndian);
        std::uint64_t offset = h.Length + 4;
        r.Need(static_cast<std::size_t>(offset), 5ull * count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const Reader member = r.At(offset);
            Header mh = member.ReadHeader();
            // A member code such as 5003, which DecodeType turns into base 2003, is taken as a
            // polygon here instead of being refused by the kind check below.
            if (h.Base == 6 && (static_cast<std::uint32_t>(mh.Code) & 0xE0000000u) == 0 && mh.Code > 3014) {
                // An unknown member code: a polygon in the layout of the multipolygon.
                const std::size_t length = mh.Length;
                // The copy brings the multipolygon's layout, but byte order and header length
                // belong to the member and are put back; otherwise its ring count would be read in
                // the wrong order or from the wrong place.
                mh = h;
                mh.BigEndian = member.ReadHeader().BigEndian;
                mh.Base = 3;
                mh.Length = length;
            }
            // The kinds pair up by a distance of three: 4 holds 1, 5 holds 2 and 6 holds 3.
            if (mh.Base != h.Base - 3)
                Fail(UnsupportedText);
            if (mh.Base == 1) {
                auto point = member.PointOrEmpty(mh);
                if (!point.empty())
                    AppendPart(parts, std::move(point), false);
                offset += PointSize(mh);
            } else if (mh.Base == 2) {
                ReadLine(member, mh, parts);
                offset += LineSize(member, mh);
            } else {
                ReadPolygon(member, mh, parts);
                // Measured with mh, which may have been replaced above; SurfaceSize would read the
                // header again and refuse such a member.
                offset += PolygonSize(member, mh);
            }
        }
        break;
    }
    case 10: ReadCurvePolygon(r, h, parts); break;
    case 12: {
        const std::uint32_t count = r.Count(h.Length, h.BigEndian);
        std::uint64_t offset = h.Length + 4;
        r.Need(static_cast<std::size_t>(offset), 5ull * count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const Reader member = r.At(offset);
            const Header mh = member.ReadHeader();
            if (mh.Base == 3)
                ReadPolygon(member, mh, parts);
            else if (mh.Base == 10)
                ReadCurvePolygon(member, mh, parts);
            else
                Fail(UnsupportedSurfaceText);
            // Both kinds of surface are measured from the member's own header, after it has been
            // read.
            offset += SurfaceSize(member);
        }
        break;
    }
    case 13: Fail(UnsupportedCurveText);
    case 14: Fail(UnsupportedSurfaceText);
    // Other kinds, such as a collection (7) or a lone compound curve (9), give no parts and no
    // error.
    default: break;
    }
    return parts;
}

std::uint64_t GetWkbLineStringSize(const std::uint8_t* wkb, std::size_t size) {
    const Reader r(wkb, size);
    // The kind in the header is not checked, so the caller must know that the bytes hold a line
    // string or a circular string.
    return LineSize(r, r.ReadHeader());
}

namespace Gpkg {

std::uint64_t GetWkbSize(const std::uint8_t* wkb, std::size_t size) { return SizeOf(Reader(wkb, size), 0); }

std::uint64_t GetWkbCurveSize(const std::uint8_t* wkb, std::size_t size) { return CurveSize(Reader(wkb, size)); }

std::uint64_t GetWkbPolygonSize(const std::uint8_t* wkb, std::size_t size) {
    const Reader r(wkb, size);
    const Header h = r.ReadHeader();
    if (h.Base != 3)
        Fail(UnsupportedSurfaceText);
    return PolygonSize(r, h);
}

std::uint64_t GetWkbSurfaceSize(const std::uint8_t* wkb, std::size_t size) { return SurfaceSize(Reader(wkb, size)); }

// Accepts what may stand as a ring of a curve polygon: a line string, a circular string or a
// compound curve. Other kinds throw.
std::uint64_t GetWkbGeometrySize(const std::uint8_t* wkb, std::size_t size) {
    return RingGeometrySize(Reader(wkb, size));
}

} // namespace Gpkg

} // namespace ZR::Spatial::Shape

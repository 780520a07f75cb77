// WKB decoding against GDAL: every case of Testing/Data/Shape/wkb.cases is written
// by GDAL (ISO and extended WKB, both byte orders, EWKB with Z/M/SRID flags) and must
// decode to the rings and points GDAL reads; no prefix of it may decode.
#include <ZR/Spatial/Shape/Wkb.h>

#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace ZR::Spatial::Shape;

namespace {

// One line of the reference script's output. Expected has the form that Describe builds, so the
// two can be compared as strings.
struct WkbCase {
    std::string Label;
    std::vector<std::uint8_t> Bytes;
    std::string Expected;
};

// Takes two digits per byte, so "01E9" gives 0x01 and 0xE9. The text must consist of plain pairs,
// without a prefix or spaces.
std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes(hex.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, bytes[i], 16);
    return bytes;
}

// Runs the reference script and splits its output into cases. When the pipe cannot be opened the
// list is empty, which the assertion at the start of DecodesWhatGdalWrites reports.
std::vector<WkbCase> LoadCases() {
    const std::string command =
        std::string("/usr/bin/python3 ") + ZR_SHAPE_TEST_DATA + "/WkbReference.py " + ZR_SHAPE_TEST_DATA + "/wkb.cases";
    // The deleter closes the pipe on each way out of the function and is not called for a null
    // pointer.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<WkbCase> cases;
    if (!pipe)
        return cases;
    std::string output;
    char buffer[4096];
    // fread returns 0 at the end of the output, which ends the loop. A block may stop in the
    // middle of a line, so the lines are split only after everything has been collected.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        output.append(buffer, n);
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // A line is label, tab, hex, tab, expected text. Without a first tab, first + 1 wraps
        // round to 0 and the second search finds nothing either, so the test below skips the line.
        const auto first = line.find('\t');
        const auto second = line.find('\t', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        cases.push_back(
            {line.substr(0, first), FromHex(line.substr(first + 1, second - first - 1)), line.substr(second + 1)});
    }
    return cases;
}

// The same text form as the reference script: shortest round-trip numbers.
std::string Number(double value) {
    char text[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // and 64 characters are more than enough for it.
    auto result = std::to_chars(text, text + sizeof text, value);
    std::string s(text, result.ptr);
    // Whole numbers get a fraction, 3 becoming "3.0". Text with an exponent stays as it is, and so
    // do "nan" and "inf", which both contain an n.
    if (s.find_first_of(".en") == std::string::npos)
        s += ".0";
    return s;
}

// Writes each part as its Hole value, a colon and its points; semicolons separate points and bars
// separate parts. A single part with the point 3 4 gives "0:3.0,4.0,0.0", since z is written for
// 2-D input too, and no parts give an empty string.
std::string Describe(const std::vector<ShapePart>& parts) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text += "|";
        text += std::to_string(parts[i].Hole) + ":";
        for (std::size_t p = 0; p < parts[i].Points.size(); ++p) {
            if (p > 0)
                text += ";";
            const auto& point = parts[i].Points[p];
            text += Number(point.x) + "," + Number(point.y) + "," + Number(point.z);
        }
    }
    return text;
}

const std::vector<WkbCase>& Cases() {
    // The static keeps the cases after the first call, so the script runs once for all the tests
    // that use them.
    static const std::vector<WkbCase> cases = LoadCases();
    return cases;
}

} // namespace

TEST(Wkb, DecodesWhatGdalWrites) {
    ASSERT_FALSE(Cases().empty()) << "the GDAL reference (/usr/bin/python3 with osgeo) gave no cases";
    for (const WkbCase& c : Cases()) {
        SCOPED_TRACE(c.Label);
        ASSERT_TRUE(IsSupportedWkbType(c.Bytes.data(), c.Bytes.size()));
        const std::vector<ShapePart> parts = ReadWkbParts(c.Bytes.data(), c.Bytes.size());
        EXPECT_EQ(Describe(parts), c.Expected);
        for (const ShapePart& part : parts) {
            // Each point needs its own flags entry. The first value repeats whether the part is a
            // hole, the fourth is 1 and the others are 0.
            ASSERT_EQ(part.Flags.size(), part.Points.size());
            for (const PointFlags& flags : part.Flags)
                EXPECT_EQ(flags, (PointFlags{static_cast<std::uint8_t>(part.Hole), 0, 0, 1, 0}));
        }
        // The measured size must reach exactly to the end of what GDAL wrote, or whatever follows
        // a geometry would be looked for at the wrong offset.
        EXPECT_EQ(Gpkg::GetWkbSize(c.Bytes.data(), c.Bytes.size()), c.Bytes.size());
    }
}

TEST(Wkb, EveryTruncationIsAnErrorNeverARead) {
    for (const WkbCase& c : Cases()) {
        SCOPED_TRACE(c.Label);
        // Runs from the empty buffer to one byte short of the whole. Both the reader and the size
        // function must refuse every length with a runtime_error; another type of exception fails
        // the test.
        for (std::size_t length = 0; length < c.Bytes.size(); ++length) {
            // A copy of exactly the prefix, so that a read past it is caught by the sanitizer.
            std::vector<std::uint8_t> prefix(c.Bytes.begin(), c.Bytes.begin() + static_cast<std::ptrdiff_t>(length));
            EXPECT_THROW(ReadWkbParts(prefix.data(), prefix.size()), std::runtime_error) << length;
            EXPECT_THROW(Gpkg::GetWkbSize(prefix.data(), prefix.size()), std::runtime_error) << length;
        }
    }
}

namespace {

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> bytes;
    for (int v : values)
        bytes.push_back(static_cast<std::uint8_t>(v));
    return bytes;
}

// Shifts the value instead of copying its memory, so the result does not depend on the host's byte
// order. 0x3E9 becomes E9 03 00 00, or 00 00 03 E9 when big is set.
void AppendUInt32(std::vector<std::uint8_t>& bytes, std::uint32_t value, bool big) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(big ? value >> (24 - 8 * i) : value >> (8 * i)));
}

// Builds 9 bytes: the byte order mark (1 for little-endian, 0 for big-endian), the type and a
// count. The tests also use it for polygons, collections and unsupported types, where the count is
// of rings or members.
std::vector<std::uint8_t> LineHeader(std::uint32_t type, std::uint32_t count, bool big = false) {
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(big ? 0 : 1)};
    AppendUInt32(bytes, type, big);
    AppendUInt32(bytes, count, big);
    return bytes;
}

std::vector<std::uint8_t> Line(std::uint32_t type, std::uint32_t count, std::size_t bytesPerPoint, bool big = false) {
    std::vector<std::uint8_t> bytes = LineHeader(type, count, big);
    // Zero bytes read as the coordinate 0.0 in either byte order, so the points are valid. The
    // caller passes 16 bytes per point for x and y, 24 with Z or M, and 32 with both.
    bytes.resize(bytes.size() + count * bytesPerPoint, 0);
    return bytes;
}

} // namespace

// Each size is the 9-byte header plus the points: 4 points take 9 + 4 * 16 = 73 bytes in 2-D, 9 +
// 4 * 24 = 105 with Z or M, and 9 + 4 * 32 = 137 with both. The type with the high bit set is the
// extended form of Z and counts 24 bytes per point.
TEST(Wkb, LineStringSizeByTypeRange) {
    struct Case {
        std::uint32_t Type;
        std::uint32_t Points;
        bool Big;
        std::size_t Expected;
    } cases[] = {
        {2, 4, false, 73},     {1002, 4, false, 105}, {1002, 4, true, 105},         {2002, 4, false, 105},
        {3002, 4, false, 137}, {2, 0, false, 9},      {0x80000002u, 4, false, 105}, {8, 3, true, 57},
    };
    for (const Case& c : cases) {
        // The bytes per point are worked back from the expected size, (105 - 9) / 4 = 24. A count
        // of zero divides by 1 instead and leaves only the header.
        const auto bytes = Line(c.Type, c.Points, (c.Expected - 9) / (c.Points == 0 ? 1 : c.Points), c.Big);
        EXPECT_EQ(GetWkbLineStringSize(bytes.data(), bytes.size()), c.Expected) << c.Type;
    }
}

TEST(Wkb, MultiLineStringMembersAreMeasuredByTheirOwnHeaders) {
    // A 2-D multilinestring whose first member is a LineString ZM of 2 points: the
    // second member starts 73 bytes after the first.
    std::vector<std::uint8_t> bytes = LineHeader(5, 2);
    // Measured as 2-D, like its container, this member would take only 9 + 2 * 16 = 41 bytes, and
    // the second header would be read from the middle of its coordinates.
    auto first = Line(3002, 2, 32);
    ASSERT_EQ(first.size(), 73u);
    bytes.insert(bytes.end(), first.begin(), first.end());
    auto second = Line(2, 1, 16);
    bytes.insert(bytes.end(), second.begin(), second.end());
    const auto parts = ReadWkbParts(bytes.data(), bytes.size());
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].Points.size(), 2u);
    EXPECT_EQ(parts[1].Points.size(), 1u);
}

TEST(Wkb, TypeTestAndUnsupportedMembers) {
    // For these types the reader returns no parts instead of throwing, in agreement with the type
    // test.
    for (std::uint32_t type : {7u, 9u, 11u, 15u, 16u, 17u, 1007u, 0u}) {
        auto bytes = LineHeader(type, 0);
        EXPECT_FALSE(IsSupportedWkbType(bytes.data(), bytes.size())) << type;
        EXPECT_TRUE(ReadWkbParts(bytes.data(), bytes.size()).empty()) << type;
    }
    // The type test looks only at the kind, not at whether the rest can be read: 13 and 14 pass
    // here although the reader throws for both below.
    for (std::uint32_t type : {1u, 2u, 3u, 4u, 5u, 6u, 8u, 10u, 12u, 13u, 14u, 1003u, 2006u, 3012u, 0x80000003u}) {
        auto bytes = LineHeader(type, 0);
        EXPECT_TRUE(IsSupportedWkbType(bytes.data(), bytes.size())) << type;
    }
    auto curve = LineHeader(13, 0);
    try {
        ReadWkbParts(curve.data(), curve.size());
        // Reached only when nothing was thrown, so that a missing exception does not pass
        // unnoticed.
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported WkbType for curve!");
    }
    auto surface = LineHeader(14, 0);
    EXPECT_THROW(ReadWkbParts(surface.data(), surface.size()), std::runtime_error);

    // A multisurface member that is neither a polygon nor a curve polygon.
    std::vector<std::uint8_t> multi = LineHeader(12, 1);
    // A complete line of one point, 25 bytes long, so the refusal must come from its type and not
    // from missing bytes. The multipoint below uses it again.
    auto member = Line(2, 1, 16);
    multi.insert(multi.end(), member.begin(), member.end());
    try {
        ReadWkbParts(multi.data(), multi.size());
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported WkbType for surface!");
    }
    // A curve polygon ring that is a point.
    std::vector<std::uint8_t> curvePolygon = LineHeader(10, 1);
    // A point has no count: the byte order mark and the type take 5 bytes, and x and y bring it to
    // 21.
    auto point = Bytes({1, 1, 0, 0, 0});
    point.resize(21, 0);
    curvePolygon.insert(curvePolygon.end(), point.begin(), point.end());
    try {
        ReadWkbParts(curvePolygon.data(), curvePolygon.size());
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported WkbType for curve!");
    }
    // A multipoint member that is not a point is inconsistent.
    std::vector<std::uint8_t> multipoint = LineHeader(4, 1);
    multipoint.insert(multipoint.end(), member.begin(), member.end());
    EXPECT_THROW(ReadWkbParts(multipoint.data(), multipoint.size()), std::runtime_error);
}

TEST(Wkb, CountsBeyondTheBufferAreRefusedBeforeAllocating) {
    for (std::uint32_t type : {2u, 3u, 4u, 5u, 6u, 10u, 12u}) {
        // The count claims 4294967295 elements while only 64 bytes follow. Allocating for the
        // count first would end in bad_alloc or length_error, and neither is the runtime_error
        // expected here.
        auto bytes = LineHeader(type, 0xFFFFFFFFu);
        bytes.resize(bytes.size() + 64, 0);
        EXPECT_THROW(ReadWkbParts(bytes.data(), bytes.size()), std::runtime_error) << type;
        EXPECT_THROW(Gpkg::GetWkbSize(bytes.data(), bytes.size()), std::runtime_error) << type;
    }
    // With no bytes at all the reader throws, whereas the type test simply answers false.
    EXPECT_THROW(ReadWkbParts(nullptr, 0), std::runtime_error);
    EXPECT_FALSE(IsSupportedWkbType(nullptr, 0));
}

TEST(Wkb, SizeHelpersRefuseOtherKinds) {
    auto line = Line(2, 2, 16);
    // 9 + 2 * 16 = 41. The curve and geometry functions accept a line, while the polygon and
    // surface ones must throw instead of measuring it.
    EXPECT_EQ(Gpkg::GetWkbCurveSize(line.data(), line.size()), 41u);
    EXPECT_EQ(Gpkg::GetWkbGeometrySize(line.data(), line.size()), 41u);
    EXPECT_THROW(Gpkg::GetWkbPolygonSize(line.data(), line.size()), std::runtime_error);
    EXPECT_THROW(Gpkg::GetWkbSurfaceSize(line.data(), line.size()), std::runtime_error);
    // The size function throws for type 11, unlike ReadWkbParts, which returns no parts for it: a
    // size cannot be left out without losing the position of what follows.
    auto collectionOfCurve = LineHeader(11, 0);
    try {
        Gpkg::GetWkbSize(collectionOfCurve.data(), collectionOfCurve.size());
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported WkbType!");
    }
}

namespace {

// Takes the header by value, so the shared point headers can be used again. The doubles are copied
// in the host's byte order, which must be little-endian to agree with the mark 1 in those headers.
std::vector<std::uint8_t> WithDoubles(std::vector<std::uint8_t> bytes, std::initializer_list<double> values) {
    for (double value : values) {
        std::uint8_t raw[8];
        std::memcpy(raw, &value, sizeof raw);
        bytes.insert(bytes.end(), raw, raw + 8);
    }
    return bytes;
}

} // namespace

TEST(Wkb, CoordinatesAreFiniteAndAnEmptyPointHasNoPart) {
    const double nan = std::nan(""), inf = HUGE_VAL;
    // The type bytes E9 03 are 1001, the ISO code for a point with Z.
    const auto point = Bytes({1, 1, 0, 0, 0}), pointZ = Bytes({1, 0xE9, 3, 0, 0});
    // A multipoint whose second member has a NaN x beside a finite y.
    std::vector<std::uint8_t> multipoint = LineHeader(4, 2);
    // The first member is valid, so the error must come from the second. With a finite y, that one
    // does not count as an empty point.
    for (const auto& member : {WithDoubles(point, {1, 2}), WithDoubles(point, {nan, 2})})
        multipoint.insert(multipoint.end(), member.begin(), member.end());
    struct Case {
        std::vector<std::uint8_t> Bytes;
        const char* Label;
    } refused[] = {
        {WithDoubles(point, {nan, 1}), "x NaN"},
        {WithDoubles(point, {1, inf}), "y infinite"},
        {WithDoubles(pointZ, {1, 2, nan}), "z NaN"},
        {WithDoubles(LineHeader(2, 2), {0, 0, 1, -inf}), "line"},
        {multipoint, "multipoint"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.Label);
        try {
            ReadWkbParts(c.Bytes.data(), c.Bytes.size());
            // Unlike FAIL, this does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "WKB geometry has a coordinate that is not a finite number!");
        }
    }
    // GDAL writes an empty point in ISO WKB with NaN for x and y: it reads as a shape without parts,
    // as POINT EMPTY does in WKT, and a multipoint keeps only its other members.
    const ZrTesting::CommandResult gdal =
        ZrTesting::RunPython("from osgeo import ogr\n"
                             "for text in ('POINT EMPTY', 'POINT Z EMPTY', 'MULTIPOINT (EMPTY, (3 4))'):\n"
                             "    g = ogr.CreateGeometryFromWkt(text)\n"
                             "    print(g.ExportToIsoWkb(ogr.wkbNDR).hex(), g.ExportToIsoWkb(ogr.wkbXDR).hex())\n");
    ASSERT_EQ(gdal.status, 0) << gdal.output;
    std::istringstream lines(gdal.output);
    // One entry per geometry in the script, in its order. Both empty points give no parts, and the
    // multipoint keeps only 3 4.
    const char* expected[] = {"", "", "0:3.0,4.0,0.0"};
    std::size_t index = 0;
    // Each output line holds the little-endian and the big-endian form of one geometry, separated
    // by a space.
    for (std::string little, big; lines >> little >> big; ++index) {
        ASSERT_LT(index, std::size(expected));
        for (const std::string& hex : {little, big}) {
            SCOPED_TRACE(hex);
            const auto bytes = FromHex(hex);
            EXPECT_EQ(Describe(ReadWkbParts(bytes.data(), bytes.size())), expected[index]);
            // An empty point yields no part but still takes up its bytes, so the size must cover
            // the whole buffer.
            EXPECT_EQ(Gpkg::GetWkbSize(bytes.data(), bytes.size()), bytes.size());
        }
    }
    // Without this check, output that ended early would pass with some geometries never compared.
    EXPECT_EQ(index, std::size(expected));
}

/*
 * Feeds geometry texts to ResolveShapeObjectProperty and checks the shape, its layer and
 * coordinate systems, or the message of the refusal. Resolve runs one text against a new property
 * set and gathers the outcome in a Resolved, whose shape Points then flattens into one comparable
 * line. The last test sends its texts through OGR in a Python process as well and compares the two
 * readings line by line, so it needs /usr/bin/python3 with the osgeo module.
 */
#include "ShapeResolvers.h"

#include <Core/ErrorCode.h>
#include <Data/Properties.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace ZR::Api::Extensions::Internal;
using Data::Structures::ValueType;

// The property starts as Null, which Resolve uses to prove that a failed call stored nothing.
Data::Properties ShapeSet() {
    Data::Properties set;
    set.RegisterProperty("Shape", "", ValueType::IObject, "struct ZR::Api::Spatial::Shape::ShapeObject",
                         "struct ZR::Interfaces::IShapeObject", false);
    return set;
}

// An empty error means success, and only then are both pointers set. The layer is held here
// because the keep-alive list is local to Resolve and lets go of its reference on return.
struct Resolved {
    Core::Ptr<ZR::Interfaces::IShapeObject> shape;
    Core::Ptr<ZR::Interfaces::IShapeLayer> layer;
    std::string error;
};

// Ends in one of three ways: shape and layer filled, "(not resolved)" when the resolver answers
// false, or the message of a std::runtime_error. Other exception types are not caught and fail the
// test.
Resolved Resolve(const std::string& text, bool resolveText = true) {
    Data::Properties set = ShapeSet();
    KeepAlive keepAlive;
    ResolvePropertiesOptions options(false, false);
    options.ResolveText = resolveText;
    Resolved result;
    try {
        if (!ResolveShapeObjectProperty(set, "Shape", Data::Variant::FromString(text), options, keepAlive))
            result.error = "(not resolved)";
    } catch (const std::runtime_error& error) {
        result.error = error.what();
        // A throw must leave no trace: nothing in the keep-alive list and the property still Null.
        EXPECT_TRUE(keepAlive.empty());
        EXPECT_EQ(set.GetValue("Shape").GetType(), ValueType::Null);
        return result;
    }
    if (!result.error.empty())
        return result;
    // The resolver adds exactly one object to the list, the layer, while the shape itself goes
    // into the property.
    EXPECT_EQ(keepAlive.size(), 1u);
    result.shape = set.GetValue("Shape").ToObject().Cast<ZR::Interfaces::IShapeObject>();
    result.layer = keepAlive.front().Cast<ZR::Interfaces::IShapeLayer>();
    return result;
}

// Every point of every part, "x y z" with parts separated by "|".
std::string Points(const Core::Ptr<ZR::Interfaces::IShapeObject>& shape) {
    // The stream keeps its default of six significant digits, so 462000 prints in full but 1000000
    // would become 1e+06. Coordinates in the expected texts have to fit that; the OGR comparison
    // formats its numbers itself at 17 digits.
    std::ostringstream out;
    // Counts are unsigned and part indexes signed 32-bit, hence the casts. A shape without points
    // gives an empty string.
    for (std::uint64_t part = 0; part < shape->CountParts(); ++part) {
        if (part > 0)
            out << '|';
        const auto* points = shape->GetPartPointsConst(static_cast<std::int32_t>(part));
        for (std::uint64_t i = 0; i < shape->CountPartPoints(static_cast<std::int32_t>(part)); ++i)
            out << (i > 0 ? "," : "") << points[i].x << ' ' << points[i].y << ' ' << points[i].z;
    }
    return out.str();
}

// The SRID prefix may be in either case and may have a blank before the semicolon; without one the
// system is 4326. "EPSG:3794;" does not count as such a prefix: the point is read but the system
// stays 4326. A missing z becomes 0, and a bare unknown word gives an empty shape with layer type
// 0.
TEST(ShapeObjectResolver, EwktTexts) {
    struct Case {
        const char* text;
        std::int32_t layerType;
        std::int32_t srid;
        const char* points;
    };
    const Case cases[] = {
        {"SRID=3794;POINT(462000 101000)", 1, 3794, "462000 101000 0"},
        {"POINT(14.5 46.05)", 1, 4326, "14.5 46.05 0"},
        {"srid=3794;POINT(1 2)", 1, 3794, "1 2 0"},
        {"SRID=3794 ;POINT(1 2)", 1, 3794, "1 2 0"},
        {"EPSG:3794;POINT(1 2)", 1, 4326, "1 2 0"},
        {"POINT Z (1 2 3)", 0x1001, 4326, "1 2 3"},
        {"MULTIPOLYGON(((0 0,4 0,4 4,0 0)), ((5 5,9 5,9 9,5 5),(6 6,7 6,7 7,6 6)))", 6, 4326,
         "0 0 0,4 0 0,4 4 0,0 0 0|5 5 0,9 5 0,9 9 0,5 5 0|6 6 0,7 6 0,7 7 0,6 6 0"},
        {"POINT EMPTY", 1, 4326, ""},
        {"POINT()", 1, 4326, ""},
        {"NOSUCH", 0, 4326, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Resolved resolved = Resolve(c.text);
        // Must stop the test on an error, since the pointers used next would then be empty.
        ASSERT_EQ(resolved.error, "");
        EXPECT_EQ(resolved.layer->GetGeometryType(), c.layerType);
        // Source and target system are the same, so the coordinates are expected back exactly as
        // written.
        EXPECT_EQ(resolved.layer->GetSourceCrs()->GetSrsId(), c.srid);
        EXPECT_EQ(resolved.layer->GetTargetCrs()->GetSrsId(), c.srid);
        EXPECT_EQ(Points(resolved.shape), c.points);
    }
    // The parts form one flat list: ring 0 is the first polygon, ring 1 the outside of the second
    // and ring 2 its hole. Only IsOuterPart tells the last two apart.
    const Resolved holes = Resolve("MULTIPOLYGON(((0 0,4 0,4 4,0 0)), ((5 5,9 5,9 9,5 5),(6 6,7 6,7 7,6 6)))");
    EXPECT_TRUE(holes.shape->IsOuterPart(1));
    EXPECT_FALSE(holes.shape->IsOuterPart(2));
}

TEST(ShapeObjectResolver, Refusals) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Errors in the SRID prefix come out as they are, while errors in the geometry carry the
    // "Failed to to parse EWKT" prefix. A blank after the equals sign is refused, although one
    // before the semicolon is accepted. 99999999999 does not fit 32 bits; 999999 does, but is no
    // known code.
    const Case cases[] = {
        {"SRID=abc;POINT(1 2)", "Parsing failed!"},
        {"SRID= 3794;POINT(1 2)", "Parsing failed!"},
        {"SRID=99999999999;POINT(1 2)", "Parsing failed!"},
        {"SRID=999999;POINT(1 2)", "Unknown EPSG code 999999!"},
        {"POINT M (1 2 3)",
         "Failed to to parse EWKT and construct ShapeObject: Geometry type POINT M is not supported!"},
        // OGR reads an overflowing number as infinity; here it is an error.
        {"POINT(1e400 2)", "Failed to to parse EWKT and construct ShapeObject: Point[0] has invalid numeric component: "
                           "(1e400 2). Error location: 6"},
        {"MULTIPOLYGON(((0 0,1 0,1 1,0 0)), )",
         "Failed to to parse EWKT and construct ShapeObject: Missing polygon after ',': Multipolygon: "
         "(((0 0,1 0,1 1,0 0)), ). Error location: 12"},
        {"NOSUCH(1 2)", "Failed to to parse EWKT and construct ShapeObject: Unsupported WKT geometry text NOSUCH(1 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Resolve(c.text).error, c.error);
    }
    // With text resolving switched off, even a valid point must end in a throw; only part of the
    // message is checked.
    EXPECT_NE(Resolve("POINT(1 2)", false).error.find("Failed to construct"), std::string::npos);
}

// The same texts read by OGR: the same points, or both refuse.
TEST(ShapeObjectResolver, AgreesWithOgr) {
    // Texts and answers are matched by position, one line each, so a text must not contain a line
    // break. The overflowing 1e400 is absent because the two readers differ on it.
    const std::vector<std::string> texts = {
        "POINT(1 2)",
        "POINT (1 2)",
        "POINT Z (1 2 3)",
        "LINESTRING(0 0,1 1,2 0.5)",
        "LINESTRING(1 2, 3 x)",
        "POLYGON((0 0,10 0,10 10,0 0),(1 1,2 1,2 2,1 1))",
        "MULTILINESTRING((0 0,1 1),(2 2,3 3))",
        "MULTIPOLYGON(((0 0,4 0,4 4,0 0)),((5 5,9 5,9 9,5 5),(6 6,7 6,7 7,6 6)))",
        "POINT(1 2",
        "POINT(1)",
        "POINT(-1.5e3 2.25E-2)",
        "POINT ( 1 2 )",
        "LINESTRING(0 0 , 1 1)",
        "POLYGON((0 0,1 1,1 0,0 0) ,(2 2,3 3,3 2,2 2))",
        "POLYGON( (0 0,1 1,1 0,0 0), (2 2,3 3,3 2,2 2) )",
        "MULTIPOINT((1 2),(3 4))",
        "POINT(nan 2)",
        "POINT(inf 2)",
        "MULTIPOLYGON(((0 0,1 0,1 1,0 0)), )",
    };
    std::string input;
    for (const std::string& text : texts)
        input += text + "\n";
    // Walks each geometry down to those without children, so every ring or single point becomes a
    // part of its own, as in the shape. Each input line gives exactly one output line, either
    // REFUSED or the points, with z as 0 for flat geometries.
    const std::string script = "import sys\n"
                               "from osgeo import ogr\n"
                               "ogr.UseExceptions()\n"
                               "def rings(g):\n"
                               "    if g.GetGeometryCount() == 0:\n"
                               "        yield g\n"
                               "    for i in range(g.GetGeometryCount()):\n"
                               "        yield from rings(g.GetGeometryRef(i))\n"
                               "for line in sys.stdin.read().splitlines():\n"
                               "    try:\n"
                               "        g = ogr.CreateGeometryFromWkt(line)\n"
                               "    except Exception:\n"
                               "        g = None\n"
                               "    if g is None:\n"
                               "        print('REFUSED'); continue\n"
                               "    parts = []\n"
                               "    for r in rings(g):\n"
                               "        parts.append(','.join('%.17g %.17g %.17g' % (r.GetX(i), r.GetY(i), r.GetZ(i))\n"
                               "                              for i in range(r.GetPointCount())))\n"
                               "    print('|'.join(parts))\n";
    const ZrTesting::CommandResult ogr = ZrTesting::RunCommand({"/usr/bin/python3", "-c", script}, {input, false});
    // A missing osgeo module ends the script with an error status, so the test fails here and is
    // not skipped.
    ASSERT_EQ(ogr.status, 0);
    std::istringstream lines(ogr.output);
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        std::string expected;
        ASSERT_TRUE(static_cast<bool>(std::getline(lines, expected)));
        const Resolved ours = Resolve(text);
        if (expected == "REFUSED") {
            // Only the refusal itself has to agree; the wording of the two readers is not
            // compared.
            EXPECT_NE(ours.error, "");
            continue;
        }
        ASSERT_EQ(ours.error, "");
        // Same points at full precision.
        std::ostringstream shown;
        shown.precision(17);
        for (std::uint64_t part = 0; part < ours.shape->CountParts(); ++part) {
            if (part > 0)
                shown << '|';
            const auto* points = ours.shape->GetPartPointsConst(static_cast<std::int32_t>(part));
            for (std::uint64_t i = 0; i < ours.shape->CountPartPoints(static_cast<std::int32_t>(part)); ++i) {
                char buffer[128];
                // Uses the same number format as the script, so the lines can be compared as text.
                // Seventeen significant digits identify a double exactly. A number takes at most
                // 24 characters, so three with their separators stay well within the 128 bytes.
                std::snprintf(buffer, sizeof buffer, "%s%.17g %.17g %.17g", i > 0 ? "," : "", points[i].x, points[i].y,
                              points[i].z);
                shown << buffer;
            }
        }
        EXPECT_EQ(shown.str(), expected);
    }
}

} // namespace

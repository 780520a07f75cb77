// Measures, simplification, WKB and point hits of generated shapes (holes and
// multi-parts included) against GDAL/OGR, and the attribute export read back by
// Python's csv module.
#include <ZR/Spatial/Algorithm/ShapeGeometry.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Data/Interfaces/IArray.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <numbers>
#include <random>
#include <set>

using namespace ZR::Spatial::Shape;
using namespace ZR::Spatial::Shape::impl;
using Point = ShapeLayerImpl::Point;

namespace {

// to_chars without a precision gives the shortest text that reads back as the same double, so the
// checker works with exactly the values used here. It writes no terminating zero, hence the string
// is cut at result.ptr.
std::string Number(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Two points give "(0 1,2 3)". With z set, each point gets a third number.
std::string Coordinates(const std::vector<Point>& points, bool z) {
    std::string text = "(";
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i != 0)
            text += ",";
        text += Number(points[i].x) + " " + Number(points[i].y);
        if (z)
            text += " " + Number(points[i].z);
    }
    return text + ")";
}

// The shape as WKT, written from its parts independently of the shape's own writers.
std::string WktOf(const ShapeObjectImpl& shape, std::int32_t kind) {
    // One point with a height makes the whole shape three-dimensional, because WKT states the
    // dimension once per geometry. Heights that are 0 throughout give plain two-dimensional text.
    bool z = false;
    for (const ShapePart& part : shape.Parts)
        for (const Point& p : part.Points)
            z = z || p.z != 0.0;
    const std::string dimension = z ? " Z " : " ";
    // Points are gathered across the parts first, since each member of a multi-point may sit in a
    // part of its own. Two of them give "MULTIPOINT ((1 2),(3 4))".
    if (kind == 1) {
        std::vector<Point> all;
        for (const ShapePart& part : shape.Parts)
            all.insert(all.end(), part.Points.begin(), part.Points.end());
        if (all.size() == 1)
            return "POINT" + dimension + Coordinates(all, z);
        std::string text = "MULTIPOINT" + dimension + "(";
        for (std::size_t i = 0; i < all.size(); ++i)
            text += (i ? "," : "") + Coordinates({all[i]}, z);
        return text + ")";
    }
    if (kind == 2) {
        if (shape.Parts.size() == 1)
            return "LINESTRING" + dimension + Coordinates(shape.Parts[0].Points, z);
        std::string text = "MULTILINESTRING" + dimension + "(";
        for (std::size_t i = 0; i < shape.Parts.size(); ++i)
            text += (i ? "," : "") + Coordinates(shape.Parts[i].Points, z);
        return text + ")";
    }
    // One string per polygon, holding its rings separated by commas. The parts outer, hole, outer
    // give two strings, "A,B" and "C", and so "MULTIPOLYGON ((A,B),(C))".
    std::vector<std::string> polygons;
    for (const ShapePart& part : shape.Parts) {
        // A hole is added to the polygon begun last, so an outer ring has to come before its
        // holes. With a hole as first part there would be no string to extend.
        if (part.Hole != 1)
            polygons.push_back(Coordinates(part.Points, z));
        else
            polygons.back() += "," + Coordinates(part.Points, z);
    }
    if (polygons.size() == 1)
        return "POLYGON" + dimension + "(" + polygons[0] + ")";
    std::string text = "MULTIPOLYGON" + dimension + "(";
    for (std::size_t i = 0; i < polygons.size(); ++i)
        text += (i ? ",(" : "(") + polygons[i] + ")";
    return text + ")";
}

// Lower-case digits, high half of the byte first, as Python's bytes.hex() writes them: 0xAB
// becomes "ab". The results are compared as text.
std::string Hex(const std::uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

// A star-shaped closed ring around a centre.
std::vector<Point> StarRing(std::mt19937& random, double cx, double cy, double radius, bool withZ) {
    // The jitter keeps each corner between 0.6 and 1.0 of the radius, which leaves room around the
    // centre for a hole.
    std::uniform_real_distribution<double> jitter(0.6, 1.0), height(1.0, 50.0);
    // 5 to 12 corners.
    const int count = 5 + static_cast<int>(random() % 8);
    std::vector<Point> ring;
    for (int i = 0; i < count; ++i) {
        // The angle grows steadily over one turn, so the ring runs counter-clockwise and can't
        // cross itself, however the radii fall.
        const double angle = 2.0 * std::numbers::pi * i / count;
        const double r = radius * jitter(random);
        ring.push_back({cx + r * std::cos(angle), cy + r * std::sin(angle), withZ ? height(random) : 0.0});
    }
    // Copies the first point instead of computing it again: a new jitter or height would leave the
    // ring open.
    ring.push_back(ring.front());
    return ring;
}

// Reads one tab-separated record per line and picks the check by its first field. Numbers may
// differ by 1e-9, relative above 1 and absolute below. Length() in OGR ignores height, so length3
// sums the segments in space for shapes with z. Polygons are collected in the order read, and an
// "inside" record names them by that position. Contains is false on the boundary. The script
// prints up to 20 mismatches, or OK.
const char* const Checker = R"PY(
import sys
from osgeo import ogr
ogr.UseExceptions()

def points(g):
    if g.GetGeometryCount() > 0:
        for i in range(g.GetGeometryCount()):
            yield from points(g.GetGeometryRef(i))
    else:
        for i in range(g.GetPointCount()):
            yield g.GetPoint(i)

def rings(g):
    if g.GetGeometryType() in (ogr.wkbLineString, ogr.wkbLineString25D, ogr.wkbLinearRing):
        yield g
    for i in range(g.GetGeometryCount()):
        yield from rings(g.GetGeometryRef(i))

def length3(g):
    total = 0.0
    for r in rings(g):
        p = [r.GetPoint(i) for i in range(r.GetPointCount())]
        total += sum(((a[0]-b[0])**2 + (a[1]-b[1])**2 + (a[2]-b[2])**2) ** 0.5 for a, b in zip(p, p[1:]))
    return total

def close(a, b):
    return abs(a - b) <= 1e-9 * max(1.0, abs(a), abs(b))

errors = []
shapes = []
for number, line in enumerate(open(sys.argv[1])):
    f = line.rstrip('\n').split('\t')
    if f[0] == 'shape':
        _, kind, wkt, wkb, area, length, minz, maxz, meanz, flat = f
        g = ogr.CreateGeometryFromWkt(wkt)
        if kind == '3':
            shapes.append(g)
        if g.ExportToIsoWkb(ogr.wkbNDR).hex() != wkb:
            errors.append('%d wkb %s' % (number, wkt))
        reference_area = g.GetArea() if kind == '3' else 0.0
        if not close(reference_area, float(area)):
            errors.append('%d area %r %s' % (number, reference_area, area))
        if kind != '1':
            reference = length3(g) if flat == '0' else (g.Boundary().Length() if kind == '3' else g.Length())
            if not close(reference, float(length)):
                errors.append('%d length %r %s' % (number, reference, length))
        zs = [p[2] if len(p) > 2 else 0.0 for p in points(g)]
        if not (close(min(zs), float(minz)) and close(max(zs), float(maxz)) and close(sum(zs) / len(zs), float(meanz))):
            errors.append('%d z %r %r %s %s' % (number, min(zs), max(zs), minz, maxz))
    elif f[0] == 'simplify':
        _, wkt, tolerance, ours = f
        expected = ogr.CreateGeometryFromWkt(wkt).Simplify(float(tolerance))
        if not expected.Equals(ogr.CreateGeometryFromWkt(ours)) or expected.GetPointCount() != ogr.CreateGeometryFromWkt(ours).GetPointCount():
            errors.append('%d simplify %s %s' % (number, expected.ExportToWkt(), ours))
    elif f[0] == 'inside':
        _, x, y, hits = f
        p = ogr.CreateGeometryFromWkt('POINT (%s %s)' % (x, y))
        expected = sorted(i for i, g in enumerate(shapes) if g.Contains(p))
        if expected != sorted(int(h) for h in hits.split(',') if h):
            errors.append('%d inside %s %s %r %s' % (number, x, y, expected, hits))
print('\n'.join(errors[:20]) if errors else 'OK')
)PY";

} // namespace

TEST(ShapeMeasuresAgainstOgr, AreasLengthsHeightsWkbAndHits) {
    // A fixed seed repeats the same shapes on each run, so a reported line can be looked at again.
    std::mt19937 random(42);
    std::uniform_real_distribution<double> centre(0.0, 1000.0), radius(5.0, 60.0), unit(0.0, 1.0);
    ZrTesting::TempFolder folder;
    const std::string path = folder / "shapes.tsv";
    std::ofstream out(path);
    std::size_t written = 0;
    // Created outside the loop because the hit tests further down query the same polygons.
    auto polygons = CreateShapeLayer(3);
    for (std::int32_t kind : {1, 2, 3}) {
        auto layer = kind == 3 ? polygons : CreateShapeLayer(kind);
        for (int i = 0; i < 60; ++i) {
            // Height and member count vary independently: i = 0 is flat with one member, i = 1 has
            // heights and two members, i = 2 is flat with three.
            const bool withZ = i % 2 == 1;
            const int members = 1 + i % 3;
            std::vector<ShapePart> parts;
            // Member m is shifted by 3000 in x. Centres spread over 1000 and radii stay below 60,
            // so member 0 ends before x = 1060 and member 1 starts after 2940.
            for (int m = 0; m < members; ++m) {
                // Members of one shape stay apart, so the multi-polygon is valid.
                const double cx = centre(random) + 3000.0 * m, cy = centre(random), r = radius(random);
                std::vector<Point> ring = StarRing(random, cx, cy, r, withZ);
                if (kind == 1) {
                    parts.emplace_back(std::vector<Point>{ring[0]});
                } else if (kind == 2) {
                    // Without the closing point the ring becomes an open line.
                    ring.pop_back();
                    parts.emplace_back(ring);
                } else {
                    parts.emplace_back(ring);
                    if (unit(random) < 0.7) {
                        // The hole shares the centre and reaches at most 0.3 r. The outer ring's
                        // edges come no closer than about 0.485 r, the case of five corners at 0.6
                        // r, so the hole lies inside.
                        parts.emplace_back(StarRing(random, cx, cy, r * 0.3, withZ));
                        // Marked right after its outer ring was added, the order in which WktOf
                        // assigns holes.
                        parts.back().MarkHole(1);
                    }
                }
            }
            ShapeObjectImpl* shape = layer->AddShapeObject(parts, {});
            Core::Ptr<::Data::Interfaces::IArray> wkb;
            ASSERT_TRUE(shape->GetWkb(wkb.GetAddressOf()));
            // Hole rings count towards the length too, as in the checker, which measures the whole
            // boundary.
            double length = 0.0;
            for (const ShapePart& part : shape->Parts)
                length += GetPointListLength(part.Points.data(), part.Points.size());
            // The ten fields must keep the order in which the checker unpacks them. The last is 1
            // for flat shapes and decides which reference length is used.
            out << "shape\t" << kind << '\t' << WktOf(*shape, kind) << '\t'
                << Hex(static_cast<const std::uint8_t*>(wkb->GetData()), wkb->GetSize()) << '\t'
                << Number(shape->GetArea()) << '\t' << Number(length) << '\t' << Number(shape->GetMinZ()) << '\t'
                << Number(shape->GetMaxZ()) << '\t' << Number(shape->GetMeanZ()) << '\t' << (withZ ? 0 : 1) << '\n';
            ++written;
        }
    }
    // Lines whose points run forward in x, simplified as GEOS does.
    auto lines = CreateShapeLayer(2);
    for (int i = 0; i < 40; ++i) {
        std::vector<Point> points;
        double x = centre(random), y = centre(random);
        // 6 to 15 points, 10 apart in x and moving by at most 4 in y per step.
        for (int k = 0; k < 6 + i % 10; ++k) {
            points.push_back({x, y, 0.0});
            x += 10.0;
            y += (unit(random) - 0.5) * 8.0;
        }
        ShapeObjectImpl* line = lines->AddShapeObject(points);
        // Taken before the call, because Simplify changes the line itself and the checker needs
        // the original as its input.
        const std::string before = WktOf(*line, 2);
        // Tolerances from 0.5 to 4.5 against steps of up to 4 in y, so some lines keep much of
        // their detail and others lose it.
        const double tolerance = 0.5 + (i % 5);
        line->Simplify(tolerance);
        out << "simplify\t" << before << '\t' << Number(tolerance) << '\t' << WktOf(*line, 2) << '\n';
    }
    // Interior hits of random points on the polygon layer: a point in a hole misses.
    for (int q = 0; q < 400; ++q) {
        // The polygon layer holds 60 shapes, so 400 queries visit each one six or seven times.
        const ShapeObjectImpl* target = polygons->GetShapeObjectAt(static_cast<std::uint64_t>(q % 60));
        // Drawn from the target's box, not from the whole layer, where most points would hit
        // nothing. Within the box a point may fall in the polygon, in its hole or beside it.
        const Point p{target->Box.min.x + unit(random) * (target->Box.max.x - target->Box.min.x),
                      target->Box.min.y + unit(random) * (target->Box.max.y - target->Box.min.y), 0.0};
        // The set drops a shape reported twice and sorts the indices.
        std::set<std::int32_t> hit;
        for (const ShapeHit& h : polygons->HitTestPoint(p)) {
            // Hits that name a point or a segment lie on the outline. The reference asks for the
            // interior only, so they are left out.
            if (h.Point == -1 && h.Segment == -1)
                hit.insert(polygons->IndexOf(h.Shape));
        }
        std::string text;
        // Gives "3,17" for two hits and an empty field for none, which the checker reads as an
        // empty list. The indices match the checker's positions because the polygons were written
        // in layer order.
        for (std::int32_t index : hit)
            text += (text.empty() ? "" : ",") + std::to_string(index);
        out << "inside\t" << Number(p.x) << '\t' << Number(p.y) << '\t' << text << '\n';
    }
    // The records have to be on disk before Python opens the file.
    out.close();
    EXPECT_EQ(written, 180u);
    const std::string script = folder / "check.py";
    // The temporary stream closes at the end of the statement, so the script is complete when it
    // is started.
    std::ofstream(script) << Checker;
    const ZrTesting::CommandResult result = ZrTesting::RunCommand({"/usr/bin/python3", script, path});
    EXPECT_EQ(result.status, 0);
    // Mismatches are printed without changing the exit status, so this comparison is the one that
    // finds them. The status shows only whether the script ran through.
    EXPECT_EQ(result.output, "OK\n");
}

TEST(ShapeAttributeExport, QuotedFieldsReadBackInPython) {
    auto layer = CreateShapeLayer(1);
    auto* id = layer->AddHeaderObject("Id", static_cast<std::int32_t>(::Data::Structures::ValueType::Int32));
    // The name contains the separator, so the header row needs quoting as well as the values.
    auto* name = layer->AddHeaderObject("Name;Label", static_cast<std::int32_t>(::Data::Structures::ValueType::String));
    auto* value = layer->AddHeaderObject("Value", static_cast<std::int32_t>(::Data::Structures::ValueType::Double));
    // Covers what a quoted field must carry: the separator, quotes, both kinds of line break, and
    // an empty text.
    const std::vector<std::string> texts{"plain", "semi;colon", "quote \"here\"", "line\nbreak", "crlf\r\nend", ""};
    std::vector<std::vector<std::string>> expected{{"Id", "Name;Label", "Value"}};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ShapeObjectImpl* shape = layer->AddShapeObject(std::vector<Point>{{double(i), 0, 0}});
        shape->SetAttributeValue(id, ::Data::Variant(static_cast<std::int32_t>(i)), false);
        shape->SetAttributeValue(name, ::Data::Variant::FromString(texts[i]), false);
        // Rows 0, 2 and 4 get 0, 3 and 6. The odd rows keep their null value.
        if (i % 2 == 0)
            shape->SetAttributeValue(value, ::Data::Variant(i * 1.5), false);
        // Index 2 is the third column added, Value.
        const ::Data::Variant& stored = shape->Values[2].Value;
        const bool null = stored.GetType() == ::Data::Structures::ValueType::Null;
        // A null is expected as an empty field. A number is expected as its own ToString gives it,
        // so the test doesn't fix a number format.
        expected.push_back({std::to_string(i), texts[i], null ? std::string() : stored.ToString()});
    }
    ZrTesting::TempFolder folder;
    const std::string path = folder / "table.csv";
    ASSERT_TRUE(layer->ExportAttributeTable(path));
    // The folder "missing" doesn't exist, so the file can't be opened and the export has to report
    // that.
    EXPECT_FALSE(layer->ExportAttributeTable(folder / "missing/table.csv"));
    // newline='' keeps Python from changing line breaks inside fields. Printing the fields as hex
    // keeps each row on one output line, even where a text contains a break.
    const char* script = "import csv,sys\n"
                         "for row in csv.reader(open(sys.argv[1], newline='', encoding='utf-8'), delimiter=';'):\n"
                         "    print(','.join(f.encode().hex() for f in row))\n";
    const ZrTesting::CommandResult result = ZrTesting::RunCommand({"/usr/bin/python3", "-c", script, path});
    ASSERT_EQ(result.status, 0);
    // Builds the same hex form from the expected rows. The last row has Id 5, an empty text and a
    // null, which gives "35,,".
    std::string wanted;
    for (const auto& row : expected) {
        for (std::size_t i = 0; i < row.size(); ++i)
            wanted += (i ? "," : "") + Hex(reinterpret_cast<const std::uint8_t*>(row[i].data()), row[i].size());
        wanted += '\n';
    }
    EXPECT_EQ(result.output, wanted);
}

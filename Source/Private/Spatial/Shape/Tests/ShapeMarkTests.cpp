// Point marks and the small edits of the shape drawing: hover and selected marks,
// part marks, scaling, appended and inserted points, moving shapes between layers,
// the edit flags and the extent query.
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/LogRecord.h>
#include <Data/Variant.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace ZR::Spatial::Shape;
using namespace ZR::Spatial::Shape::impl;
using Point = ShapeLayerImpl::Point;
using Box2 = ShapeLayerImpl::Box2;
namespace Types = ZR::Api::Spatial::AttributeTypes;

namespace {

// Capture is a free function with no object of its own to write to, so the messages are collected
// in a variable shared by the tests.
std::vector<std::string> g_lines;
void Capture(std::int32_t, const char*, const char*, std::int32_t, const char* message) { g_lines.push_back(message); }

// Starts each capture with an empty list and puts the earlier hook back in the destructor, which
// also runs when an ASSERT leaves the test early. Lines stay in g_lines until the next capture
// clears them.
struct LogCapture {
    LogCapture() {
        g_lines.clear();
        previous = Platform::Logger::SetLogHook(&Capture);
    }
    ~LogCapture() { Platform::Logger::SetLogHook(previous); }
    Platform::Logger::LogHook previous;
};

// A closed square with side 10. Points 0 and 4 have the same coordinates, which is what the tests
// on ring ends rely on.
std::vector<Point> Ring() { return {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}; }

// Collects one flag byte for every point of a part: byte 1 is the hover mark and byte 2 the
// selected mark. It indexes Flags by point, so Flags must be at least as long as Points.
std::vector<std::uint8_t> Bytes(const ShapePart& part, std::size_t byte) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < part.Points.size(); ++i)
        bytes.push_back(part.Flags[i][byte]);
    return bytes;
}

using Bytes5 = std::vector<std::uint8_t>;

} // namespace

TEST(ShapeMarks, RingEndsShareHoverAndSelectedMarks) {
    struct Case {
        std::int32_t kind;
        std::size_t point;
        Bytes5 expected;
    };
    // Kind 3 is a polygon, where points 0 and 4 are one corner and share their marks. Kind 2 is a
    // line with the same coordinates, and there each end is marked alone.
    const Case cases[] = {
        {3, 0, {1, 0, 0, 0, 1}}, {3, 4, {1, 0, 0, 0, 1}}, {3, 2, {0, 0, 1, 0, 0}},
        {2, 0, {1, 0, 0, 0, 0}}, {2, 4, {0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        auto layer = CreateShapeLayer(c.kind);
        const auto ring = Ring();
        ShapeObjectImpl* shape = layer->AddShapeObject(std::span<const Point>(ring));
        shape->SetPointHover(c.point, 0, true);
        EXPECT_EQ(Bytes(shape->Parts[0], 1), c.expected) << c.kind << " " << c.point;
        shape->SetPointSelected(c.point, 0, true);
        EXPECT_EQ(Bytes(shape->Parts[0], 2), c.expected) << c.kind << " " << c.point;
        // Clearing one end of a polygon ring has to clear the other end too, otherwise a 1 would
        // remain at index 0 or 4.
        shape->SetPointSelected(c.point, 0, false);
        EXPECT_EQ(Bytes(shape->Parts[0], 2), Bytes5(5, 0));
        // Out of range: nothing.
        shape->SetPointHover(7, 0, true);
        shape->SetPointHover(0, 3, true);
    }
}

TEST(ShapeMarks, PartMarksAndTheirBounds) {
    LogCapture capture;
    auto layer = CreateShapeLayer(3);
    const auto ring = Ring();
    ShapeObjectImpl* shape = layer->AddShapeObject(std::span<const Point>(ring));
    // The shape now has two equal parts, so the valid part indices are 0 and 1.
    shape->AddPart(ShapePart(ring));
    EXPECT_TRUE(shape->SelectPart(1, true).Success);
    EXPECT_EQ(Bytes(shape->Parts[1], 2), Bytes5(5, 1));
    EXPECT_EQ(Bytes(shape->Parts[0], 2), Bytes5(5, 0));
    // SetHover marks the points of all parts. Clearing part 0 afterwards must leave the marks of
    // part 1 in place.
    shape->SetHover(true);
    EXPECT_EQ(Bytes(shape->Parts[0], 1), Bytes5(5, 1));
    EXPECT_TRUE(shape->HoverPart(0, false).Success);
    EXPECT_EQ(Bytes(shape->Parts[0], 1), Bytes5(5, 0));
    EXPECT_EQ(Bytes(shape->Parts[1], 1), Bytes5(5, 1));
    // The two values lie just outside the valid range on either side.
    for (std::int32_t bad : {-1, 2}) {
        EXPECT_EQ(shape->HoverPart(bad, true).Message, "Part index out of bounds!");
        EXPECT_EQ(shape->SelectPart(bad, true).Message, "Part index out of bounds!");
    }
    // Two bad indices with two calls each make four lines, which also shows that the successful
    // calls before them logged nothing.
    EXPECT_EQ(g_lines.size(), 4u);
}

TEST(ShapeMarks, ScaleByMapsOneBoxOntoAnother) {
    auto layer = CreateShapeLayer(2);
    const std::vector<Point> line{{0, 0, 7}, {10, 5, 8}, {4, 10, 9}};
    ShapeObjectImpl* shape = layer->AddShapeObject(std::span<const Point>(line));
    // The source box is 10 by 10 and the target 20 by 10, so x becomes 100 + 2x and y becomes 200
    // + y: (4, 10) turns into (108, 210). Heights are left alone.
    shape->ScaleBy({{0, 0}, {10, 10}}, {{100, 200}, {120, 210}});
    EXPECT_EQ(shape->Parts[0].Points, (std::vector<Point>{{100, 200, 7}, {120, 205, 8}, {108, 210, 9}}));
    EXPECT_EQ(shape->Box.min.x, 100.0);
    EXPECT_EQ(shape->Box.max.y, 210.0);
    // The extent query must follow the move. It goes by the shape's box: (119, 209) is not on the
    // line but lies inside the new box, and the old place at (5, 5) finds nothing.
    EXPECT_EQ(layer->GetShapesByExtent({{119, 209}, {119, 209}}).size(), 1u);
    EXPECT_TRUE(layer->GetShapesByExtent({{5, 5}, {5, 5}}).empty());
    // A flat box moves without scaling.
    shape->ScaleBy({{100, 200}, {100, 210}}, {{0, 0}, {0, 10}});
    EXPECT_EQ(shape->Parts[0].Points[1], (Point{20, 5, 8}));
}

TEST(ShapeMarks, AddPointGoesBeforeTheClosingPointOfARing) {
    LogCapture capture;
    auto polygons = CreateShapeLayer(3);
    // Two equal points are the smallest closed ring, and each added point has to go between them.
    const std::vector<Point> start{{0, 0, 0}, {0, 0, 0}};
    ShapeObjectImpl* polygon = polygons->AddShapeObject(std::span<const Point>(start));
    std::vector<std::tuple<ZR::Interfaces::IShapeObject*, std::int32_t, std::int32_t>> notified;
    // The handler writes to notified by reference, so notified must still exist whenever the layer
    // reports a changed point.
    polygons->PointChangedHandlers.Add(1, [&](ZR::Interfaces::IShapeObject* shape, std::int32_t part,
                                              std::int32_t point) { notified.emplace_back(shape, part, point); });
    polygon->AddPoint({10, 0, 0});
    polygon->AddPoint({10, 10, 0});
    EXPECT_EQ(polygon->Parts[0].Points, (std::vector<Point>{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 0, 0}}));
    // The reported index is that of the new point, 2, and not that of the closing point, which has
    // moved on to 3.
    EXPECT_EQ(notified.back(), std::make_tuple(static_cast<ZR::Interfaces::IShapeObject*>(polygon), 0, 2));
    EXPECT_EQ(polygon->Box.max.y, 10.0);
    EXPECT_TRUE(g_lines.empty());
    // Repeating an existing point gives a message but is no refusal: the point is still inserted
    // and the ring grows to five points.
    polygon->AddPoint({10, 0, 0});
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0], "Point {10.000000, 0.000000, 0.000000} snaps on the object itself.");
    EXPECT_EQ(polygon->Parts[0].Points.size(), 5u);

    auto lines = CreateShapeLayer(2);
    // A new shape has no points yet. The first AddPoint must leave it with one part, and on a line
    // later points simply go to the end, each with a flag record of its own.
    ShapeObjectImpl* line = lines->AddNewShapeObject();
    line->AddPoint({1, 2, 3});
    line->AddPoint({4, 5, 6});
    ASSERT_EQ(line->Parts.size(), 1u);
    EXPECT_EQ(line->Parts[0].Points, (std::vector<Point>{{1, 2, 3}, {4, 5, 6}}));
    EXPECT_EQ(line->Parts[0].Flags.size(), 2u);
}

TEST(ShapeMarks, InsertPointKeepsOneRecordPerPoint) {
    auto layer = CreateShapeLayer(2);
    const std::vector<Point> points{{0, 0, 0}, {10, 0, 0}};
    ShapeObjectImpl* shape = layer->AddShapeObject(std::span<const Point>(points));
    // The mark is set before the insertions to show that it belongs to the point and not to the
    // index: (10, 0) moves from 1 to 2 and takes its mark along.
    shape->SetPointSelected(1, 0, true);
    shape->InsertPoint(0, 1, {5, 0, 0});
    // A point index beyond the end appends the point.
    shape->InsertPoint(0, 99, {20, 0, 0});
    EXPECT_EQ(shape->Parts[0].Points, (std::vector<Point>{{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {20, 0, 0}}));
    EXPECT_EQ(Bytes(shape->Parts[0], 2), (Bytes5{0, 0, 1, 0}));
    // The first argument is the part index, and it is not clamped: part 1 of a shape with one part
    // throws.
    EXPECT_THROW(shape->InsertPoint(1, 0, {0, 0, 0}), std::out_of_range);
}

TEST(ShapeMarks, SetParentRefusesWhatDoesNotFit) {
    LogCapture capture;
    auto layer = CreateShapeLayer(3);
    const auto ring = Ring();
    ShapeObjectImpl* shape = layer->AddShapeObject(std::span<const Point>(ring));
    // Each case holds a reference to its target, so the layers created inside the table live as
    // long as the loop needs them.
    struct Case {
        Core::Ptr<ShapeLayerImpl> target;
        const char* message;
    };
    auto wider = CreateShapeLayer(3);
    // One extra column is enough to make the attribute counts differ, 1 against 0, although both
    // layers have the same kind.
    wider->AddHeaderObject("Extra", Types::Integer, 4, 0);
    const Case cases[] = {
        {nullptr, "Layer cannot be nullptr. Store reference of the object and remove the object from the layer then "
                  "you'll have ShapeObject without a parent"},
        {CreateShapeLayer(2), "Layers are not of same type!"},
        {wider, "Attribute count does not match the layers!"},
    };
    for (const Case& c : cases) {
        try {
            shape->SetParent(c.target.GetRaw());
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        // A refused move must leave the shape in its old layer, so the conditions have to be
        // checked before anything is changed.
        EXPECT_EQ(shape->GetLayer(), layer.GetRaw());
    }
    // Every refusal is logged as well as thrown, one line for each of the three cases.
    EXPECT_EQ(g_lines.size(), 3u);
}

TEST(ShapeMarks, SetParentMovesTheShapeWithItsValues) {
    auto from = CreateShapeLayer(2);
    auto to = CreateShapeLayer(2);
    // Both layers get the same column, since SetParent refuses a target whose attribute count
    // differs.
    from->AddHeaderObject("Name", Types::String, 10, 0);
    to->AddHeaderObject("Name", Types::String, 10, 0);
    const std::vector<Point> points{{0, 0, 0}, {10, 0, 0}};
    ShapeObjectImpl* shape = from->AddShapeObject(std::span<const Point>(points));
    shape->SetAttributeValue(shape->Information().Attributes.FindAttribute("Name"), ::Data::Variant::FromString("a"),
                             false);
    // A reference of its own keeps the shape alive while the old layer lets go of it; the raw
    // pointer is still used below.
    const Core::Ptr<ShapeObjectImpl> keep(shape);
    shape->SetParent(to.GetRaw());
    EXPECT_EQ(from->GetShapeObjectCount(), 0);
    ASSERT_EQ(to->GetShapeObjectCount(), 1);
    EXPECT_EQ(to->GetShapeObjectAt(0), shape);
    // The value is looked up by name through the new layer's column, and the style is now the one
    // of the new layer.
    EXPECT_EQ(shape->GetAttributeValue("Name").Value.ToString(), "a");
    EXPECT_EQ(shape->GetStyle(), to->GetStyle());
    // The shape must also be found by the extent query of its new layer: its line runs from x 0 to
    // 10 at y 0 and crosses the box from (5, -1) to (6, 1).
    EXPECT_EQ(to->GetShapesByExtent({{5, -1}, {6, 1}}), std::vector<ShapeObjectImpl*>{shape});
    // Into its own layer again: nothing changes.
    shape->SetParent(to.GetRaw());
    EXPECT_EQ(to->GetShapeObjectCount(), 1);
}

TEST(ShapeMarks, EditFlagsRecord) {
    auto layer = CreateShapeLayer(2);
    EXPECT_FALSE(layer->GetEditFlags().ModificationLock);
    // The first of the three flags is the modification lock. It is separate from the read-only
    // state, which stays false here.
    layer->SetEditFlags({true, false, false});
    EXPECT_TRUE(layer->IsModificationLocked());
    EXPECT_FALSE(layer->IsReadOnly());
    layer->SetEditFlags({false, true, true});
    EXPECT_TRUE(layer->IsReadOnly());
    EXPECT_TRUE(layer->GetThirdLayerFlag());
}

TEST(ShapeMarks, ExtentQueryMatchesABruteForceSearch) {
    // The fixed seed repeats the same shapes and queries on each run with the same standard
    // library, so a failure can be reproduced.
    std::mt19937 random(152);
    std::uniform_real_distribution<double> coordinate(0.0, 1000.0);
    std::uniform_real_distribution<double> size(0.0, 40.0);
    auto layer = CreateShapeLayer(2);
    for (int i = 0; i < 300; ++i) {
        const double x = coordinate(random), y = coordinate(random);
        const std::vector<Point> points{{x, y, 0}, {x + size(random), y + size(random), 0}};
        layer->AddShapeObject(std::span<const Point>(points));
    }
    for (int q = 0; q < 200; ++q) {
        const double x = coordinate(random), y = coordinate(random);
        const Box2 box{{x, y}, {x + size(random) * 3, y + size(random) * 3}};
        std::vector<ShapeObjectImpl*> found = layer->GetShapesByExtent(box);
        std::vector<ShapeObjectImpl*> expected;
        for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i) {
            ShapeObjectImpl* shape = layer->GetShapeObjectAt(static_cast<std::uint64_t>(i));
            // The reference search goes through every shape and compares boxes. The limits are
            // inclusive, so boxes that only touch count as a match: one ending at x 10 meets one
            // starting at x 10.
            if (shape->Box.min.x <= box.max.x && shape->Box.max.x >= box.min.x && shape->Box.min.y <= box.max.y &&
                shape->Box.max.y >= box.min.y)
                expected.push_back(shape);
        }
        // The query promises no order here, so both lists are sorted by pointer before they are
        // compared.
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(found, expected) << q;
    }
    // An empty box finds nothing even though the layer holds 300 shapes.
    EXPECT_TRUE(layer->GetShapesByExtent(Box2::Empty()).empty());
}

TEST(ShapeMarks, HoverPartSetsAndClearsAndHoverPointMarksTheRingsEnds) {
    auto layer = CreateShapeLayer(3);
    const auto ring = Ring();
    ShapeObjectImpl* shape = layer->AddShapeObject(std::span<const Point>(ring));
    EXPECT_TRUE(shape->HoverPart(0, true).Success);
    EXPECT_EQ(Bytes(shape->Parts[0], 1), Bytes5(5, 1));
    EXPECT_TRUE(shape->HoverPart(0, false).Success);
    EXPECT_EQ(Bytes(shape->Parts[0], 1), Bytes5(5, 0));
    // HoverPoint takes the point first and then the part. It adds to the marks already set: after
    // points 0 and 2 the bytes are 1, 0, 1, 0, 1.
    EXPECT_TRUE(shape->HoverPoint(0, 0).Success);
    EXPECT_EQ(Bytes(shape->Parts[0], 1), (std::vector<std::uint8_t>{1, 0, 0, 0, 1}));
    EXPECT_TRUE(shape->HoverPoint(2, 0).Success);
    EXPECT_EQ(Bytes(shape->Parts[0], 1), (std::vector<std::uint8_t>{1, 0, 1, 0, 1}));
    LogCapture capture;
    // Each pair breaks one bound: point 5 and part 1 are one past the last valid index, the other
    // two are negative. Each failure logs the same text, so four lines are expected.
    for (auto [point, part] : {std::pair{5, 0}, std::pair{0, 1}, std::pair{-1, 0}, std::pair{0, -1}})
        EXPECT_FALSE(shape->HoverPoint(point, part).Success);
    EXPECT_EQ(g_lines, std::vector<std::string>(4, "Index out of bounds!"));
    // A line's ends are points of their own.
    auto lines = CreateShapeLayer(2);
    ShapeObjectImpl* line = lines->AddShapeObject(std::span<const Point>(ring));
    EXPECT_TRUE(line->HoverPoint(0, 0).Success);
    EXPECT_EQ(Bytes(line->Parts[0], 1), (std::vector<std::uint8_t>{1, 0, 0, 0, 0}));
}

TEST(ShapeMarks, PartFiguresFailWithTheirTextsAndLeaveZero) {
    LogCapture capture;
    const std::vector<Point> two{{0, 0, 0}, {3, 4, 0}};
    // The strings area and length hold the expected failure texts; an empty one means that the
    // call must succeed.
    struct Case {
        std::int32_t kind;
        std::int32_t part;
        std::vector<Point> points;
        std::string area;
        std::string length;
    };
    // Area needs a polygon and three points, length needs a line or polygon and two points. The
    // two-point polygon part therefore has a length but no area.
    const Case cases[] = {
        {1, 0, two, "ShapeObjectImpl is not of polygon type!", "ShapeObjectImpl is not of line type!"},
        {2, 0, two, "ShapeObjectImpl is not of polygon type!", ""},
        {3, 0, two, "Part (0) doesn't contain enough points (3 minimum)!", ""},
        {3, 1, two, "Part Index out of bounds!", "Part Index out of bounds!"},
        {3, -1, two, "Part Index out of bounds!", "Part Index out of bounds!"},
        {2,
         0,
         {{1, 1, 1}},
         "ShapeObjectImpl is not of polygon type!",
         "Part (0) doesn't contain enough points (2 minimum)!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind * 10 + c.part);
        auto layer = CreateShapeLayer(c.kind);
        ShapeObjectImpl* shape = layer->AddShapeObject(std::span<const Point>(c.points));
        // Starting from -1 makes the later check for 0 meaningful: a failing call has to write the
        // zero itself.
        double area = -1, length = -1;
        const auto a = shape->CalculateArea(c.part, area);
        const auto l = shape->CalculateTotalDistance(c.part, length);
        EXPECT_EQ(a.Success ? "" : a.Message, c.area);
        EXPECT_EQ(l.Success ? "" : l.Message, c.length);
        EXPECT_EQ(area, 0.0);
        // The two points are 3 and 4 apart on the axes, so every successful length is 5.
        EXPECT_EQ(length, l.Success ? 5.0 : 0.0);
    }
}

TEST(ShapeMarks, PartAreaAndLengthEqualShapelysForRandomRings) {
    std::mt19937 random(148);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::vector<Point>> rings;
    ZrTesting::TempFolder folder;
    const auto file = folder.Path() / "rings.txt";
    {
        // The inner block closes the stream before the script runs, so the whole file has been
        // written by then.
        std::ofstream out(file);
        // Seventeen significant digits bring each double back exactly, so the script calculates
        // with the same coordinates as the layer.
        out.precision(17);
        for (int round = 0; round < 200; ++round) {
            // Star-shaped around a far centre, so simple by construction.
            const int count = 3 + static_cast<int>(unit(random) * 40);
            std::vector<Point> ring;
            for (int i = 0; i < count; ++i) {
                // Every angle stays in the first half of its own slot, so the angles rise strictly
                // and the edges cannot cross.
                const double angle = 2 * 3.141592653589793 * (i + 0.5 * unit(random)) / count;
                const double radius = 0.5 + 200 * unit(random);
                ring.push_back({460000 + radius * std::cos(angle), 100000 + radius * std::sin(angle), 0});
            }
            // Repeats the first point to close the ring; the area and length calls get the ring in
            // this form.
            ring.push_back(ring.front());
            for (const Point& p : ring)
                out << p.x << ' ' << p.y << ' ';
            out << '\n';
            rings.push_back(std::move(ring));
        }
    }
    const auto run = ZrTesting::RunCommand(
        {"/usr/bin/python3", (ZrTesting::CaseFolder("ShapeView") / "rings_shapely.py").string(), file.string()});
    // If the script cannot be run the test fails; it is not skipped.
    ASSERT_EQ(run.status, 0) << "shapely (/usr/bin/python3) did not answer";
    std::istringstream answers(run.output);
    auto layer = CreateShapeLayer(3);
    for (const auto& ring : rings) {
        double expectedArea = 0, expectedLength = 0;
        // The script answers with area and length for each ring in file order, so the answers are
        // read in step with the rings.
        ASSERT_TRUE(answers >> expectedArea >> expectedLength);
        ShapeObjectImpl* shape = layer->AddShapeObject(std::span<const Point>(ring));
        double area = 0, length = 0;
        ASSERT_TRUE(shape->CalculateArea(0, area).Success);
        ASSERT_TRUE(shape->CalculateTotalDistance(0, length).Success);
        // Both tolerances are relative to the expected figure: an area of 1000 may be off by 1e-6,
        // a length of 1000 only by 1e-9.
        EXPECT_NEAR(area, expectedArea, 1e-9 * expectedArea);
        EXPECT_NEAR(length, expectedLength, 1e-12 * expectedLength);
    }
}

TEST(ShapeMarks, TypeNamesMultiPartsHeightsAndErrors) {
    auto points = CreateShapeLayer(1);
    const std::vector<Point> two{{0, 0, 0}, {1, 1, 2}};
    ShapeObjectImpl* pair = points->AddShapeObject(std::span<const Point>(two));
    // In a point layer two points are enough for a multi-part shape. The differing heights 0 and 2
    // bring the Z into the determined name, while the base name stays that of the layer's kind.
    EXPECT_TRUE(pair->IsMultiPart());
    EXPECT_EQ(pair->GetEffectiveGeometryType(), 4);
    EXPECT_EQ(pair->GetDeterminedGeometryTypeName(), "MultiPointZ");
    EXPECT_EQ(pair->GetBaseGeometryTypeName(), "Point");
    EXPECT_EQ(pair->GetLargestZ(), 2.0);
    EXPECT_EQ(pair->GetSmallestZ(), 0.0);
    auto polygons = CreateShapeLayer(3);
    const auto ring = Ring();
    ShapeObjectImpl* square = polygons->AddShapeObject(std::span<const Point>(ring));
    EXPECT_FALSE(square->IsMultiPart());
    EXPECT_EQ(square->GetDeterminedGeometryTypeName(), "Polygon");
    const std::vector<Point> hole{{1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 1, 0}};
    // The last argument adds the part as a hole, and a hole does not make the polygon multi-part.
    // Only the separate part added next does.
    square->AddPartPoints(hole.data(), 4, true);
    EXPECT_FALSE(square->IsMultiPart());
    square->AddPart(ShapePart(std::vector<Point>{{20, 0, 0}, {30, 0, 0}, {30, 10, 0}, {20, 0, 0}}));
    EXPECT_TRUE(square->IsMultiPart());
    EXPECT_EQ(square->GetDeterminedGeometryTypeName(), "MultiPolygon");
    // The temporary layer lives until the end of the full expression, so its shape can still be
    // asked for the name.
    EXPECT_EQ(CreateShapeLayer(0)->AddShapeObject(std::span<const Point>(ring))->GetBaseGeometryTypeName(),
              "Undefined");
    EXPECT_TRUE(square->GetGeometryErrors().empty());
    // GetGeometryErrors returns only the texts of the stored violations, in the order in which
    // they are stored.
    square->GetExtras().RuleViolations = {{1, {}, "first"}, {2, {1}, "second"}};
    EXPECT_EQ(square->GetGeometryErrors(), (std::vector<std::string>{"first", "second"}));
}

TEST(ShapeMarks, ValidateValueGivesTheMismatchText) {
    auto layer = CreateShapeLayer(1);
    AttributeHeader* header = layer->AddHeaderObject("Height", Types::Double);
    // A Double column accepts whole numbers too, so the stored type need not be identical.
    EXPECT_TRUE(header->ValidateValue(Data::Variant(std::int64_t{3})).Success);
    EXPECT_TRUE(header->ValidateValue(Data::Variant(2.5)).Success);
    LogCapture capture;
    const auto refused = header->ValidateValue(Data::Variant::FromString("tall"));
    EXPECT_FALSE(refused.Success);
    // The column was added as "Height" but appears here in lower case. The text names the type of
    // the column and that of the value, and the same text goes to the log.
    EXPECT_EQ(refused.Message, "Type mismatch! Attribute [height]::[Double]; Value [tall]::[String]");
    EXPECT_EQ(g_lines, (std::vector<std::string>{refused.Message}));
    // Properties already on the header would show up in the list, so they are removed first. The
    // result is ordered by name and not by insertion: "b" is set first and still comes second.
    header->ClearProperties();
    header->SetProperty("b", 2);
    header->SetProperty("a", 1);
    EXPECT_EQ(header->GetNamedValues(), (std::vector<std::pair<std::string, std::int32_t>>{{"a", 1}, {"b", 2}}));
}

// The layer operations on small hand-made layers: pieces, attributes, holes and heights.
#include "OverlayTestSupport.h"

#include <ZR/Spatial/Clipping/ClipperPaths.h>
#include <ZR/Spatial/Shape/Intersection/ParallelForEach.h>
#include <ZrTesting/Errors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace OverlayTest;
using namespace ZR::Spatial::Shape::Intersection;

namespace {

// Enough for the helpers that work on the interface, such as Area and Rings.
ZR::Interfaces::IShapeObject* ShapeAt(ShapeLayerImpl& layer, std::int32_t i) { return layer.GetShapeObject(i); }

// The area of a round buffer's unit disc: its arcs are those of a regular polygon of
// RoundSteps corners.
const double UnitDisc =
    ZR::Spatial::Clipping::RoundSteps / 2.0 * std::sin(2.0 * std::numbers::pi / ZR::Spatial::Clipping::RoundSteps);

// Attribute values and Parts are reached through the concrete class. The cast gives null for a
// shape of another class.
ShapeObjectImpl* ImplAt(ShapeLayerImpl& layer, std::int32_t i) {
    return dynamic_cast<ShapeObjectImpl*>(layer.GetShapeObject(i));
}

} // namespace

// Parcel 1 meets both zones and gives one piece for each; parcel 2 meets none and leaves no trace
// in the result.
TEST(IntersectLayers, PiecesCarryPrefixedValuesAndKeepHoles) {
    auto parcels = MakeLayer("parcels", "Parcels",
                             {{1, "north", Rectangle(0, 0, 10, 10, 3), {Rectangle(2, 2, 4, 4, 3)}},
                              {2, "far", Rectangle(100, 100, 110, 110), {}}});
    auto zones = MakeLayer("zones", "Zones",
                           {{7, "east", Rectangle(5, -1, 15, 5, 9), {}}, {8, "west", Rectangle(1, 1, 5, 5, 9), {}}});
    auto result = IntersectLayers(AllShapes(*parcels), {zones.GetRaw()});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->GetGeometryType(), 0x1003);
    std::vector<std::string> names;
    for (const auto& header : result->Information().Attributes.GetHeaders())
        names.push_back(header->GetName());
    // The source's attributes come first, then the clip layer's, each with its own layer's prefix.
    EXPECT_EQ(names, (std::vector<std::string>{"Parcels_id", "Parcels_name", "Zones_id", "Zones_name"}));

    ASSERT_EQ(result->GetShapeObjectCount(), 2);
    // The pieces are told apart by their zone id, so their order is left open.
    for (std::int32_t i = 0; i < 2; ++i) {
        ShapeObjectImpl* piece = ImplAt(*result, i);
        EXPECT_EQ(Value(piece, "Parcels_id"), "1");
        EXPECT_EQ(Value(piece, "Parcels_name"), "north");
        if (Value(piece, "Zones_id") == "7") {
            // The parcel spans x 0 to 10 and y 0 to 10, the zone x 5 to 15 and y -1 to 5. They
            // share x 5 to 10 and y 0 to 5, which is 25, and the hole ends at x 4, outside it.
            EXPECT_DOUBLE_EQ(Area(piece), 25.0);
            EXPECT_EQ(Value(piece, "Zones_name"), "east");
        } else {
            EXPECT_EQ(Value(piece, "Zones_id"), "8");
            // The parcel's hole stays a hole of the piece.
            EXPECT_DOUBLE_EQ(Area(piece), 16.0 - 4.0);
            EXPECT_EQ(piece->CountParts(), 2u);
        }
        // Input vertices keep their heights; the crossings get heights between them.
        for (const Ring& ring : Rings(piece))
            for (const Point& p : ring)
                EXPECT_TRUE(p.z >= 3.0 && p.z <= 9.0) << p.z;
    }
}

// Clip layers are applied one after the other, each to the pieces left by the one before, so a
// place must be covered by every layer to stay.
TEST(IntersectLayers, RoundsKeepHolesAndLayersOutsideGiveNothing) {
    auto source = MakeLayer("a", "A", {{1, "s", Rectangle(0, 0, 10, 10), {}}});
    // After the first round the piece has a hole; the second round keeps it.
    auto first = MakeLayer("b", "B", {{2, "ring", Rectangle(-1, -1, 11, 11), {Rectangle(4, 4, 6, 6)}}});
    auto second = MakeLayer("c", "C", {{3, "all", Rectangle(-5, -5, 20, 20), {}}});
    auto result = IntersectLayers(AllShapes(*source), {first.GetRaw(), second.GetRaw()});
    ASSERT_EQ(result->GetShapeObjectCount(), 1);
    // The first round cuts the 2 by 2 hole out of 100, and the second layer covers all that is
    // left.
    EXPECT_DOUBLE_EQ(Area(ShapeAt(*result, 0)), 96.0);
    EXPECT_EQ(Value(ImplAt(*result, 0), "C_id"), "3");

    auto elsewhere = MakeLayer("d", "D", {{4, "far", Rectangle(50, 50, 60, 60), {}}});
    // The second round finds no piece in the far layer, so the result is an empty layer, although
    // the first round had a piece.
    result = IntersectLayers(AllShapes(*source), {first.GetRaw(), elsewhere.GetRaw()});
    EXPECT_EQ(result->GetShapeObjectCount(), 0);

    // No clip layers: every polygon as it is, with the source's values only.
    result = IntersectLayers(AllShapes(*source), {});
    ASSERT_EQ(result->GetShapeObjectCount(), 1);
    EXPECT_EQ(result->Information().Attributes.GetCount(), 2u);
    EXPECT_DOUBLE_EQ(Area(ShapeAt(*result, 0)), 100.0);
}

// The prefix keeps attributes of equal name apart in one result, so it has to differ between
// layers.
TEST(IntersectLayers, PrefixesAndSharedLayers) {
    auto titled = MakeLayer("name1", "Title", {{1, "x", Rectangle(0, 0, 1, 1), {}}});
    auto untitled = MakeLayer("name2", "", {{1, "x", Rectangle(0, 0, 1, 1), {}}});
    auto untitledToo = MakeLayer("name3", "", {{1, "x", Rectangle(0, 0, 1, 1), {}}});
    auto empty = MakeLayer("name4", "Title4", {});
    // The title comes first. The layer name steps in for a blank title, and also for the layer
    // made without shapes, even though that one was given Title4.
    EXPECT_EQ(LayerPrefix(titled.GetRaw()), "Title");
    EXPECT_EQ(LayerPrefix(untitled.GetRaw()), "name2");
    EXPECT_EQ(LayerPrefix(empty.GetRaw()), "name4");
    EXPECT_EQ(PrefixedAttributeName(titled.GetRaw(), "Owner"), "Title_Owner");

    // Two untitled layers do not collide.
    auto result = IntersectLayers(AllShapes(*untitled), {untitledToo.GetRaw()});
    // Both layers have an id and a name; their prefixes fall back to the differing layer names, so
    // all four attributes remain.
    ASSERT_EQ(result->GetShapeObjectCount(), 1);
    EXPECT_EQ(result->Information().Attributes.GetCount(), 4u);

    // A clip layer that owns the source shapes adds its attributes once.
    result = IntersectLayers(AllShapes(*titled), {titled.GetRaw()});
    // Two and not four: source and clip are the same layer, whose id and name need to appear only
    // once.
    EXPECT_EQ(result->Information().Attributes.GetCount(), 2u);
    ASSERT_EQ(result->GetShapeObjectCount(), 1);
    EXPECT_EQ(Value(ImplAt(*result, 0), "Title_id"), "1");

    // Shapes of a line layer contribute nothing; a clip layer of lines fails.
    auto lines = MakeLayer("lines", "Lines", {{1, "l", Rectangle(0, 0, 1, 1), {}}}, 2);
    // The two sides differ on purpose in what is checked: a source of lines gives a valid layer
    // with no shapes, while a clip layer of lines throws, as does a null one.
    EXPECT_EQ(IntersectLayers(AllShapes(*lines), {titled.GetRaw()})->GetShapeObjectCount(), 0);
    ZR_EXPECT_THROW_MESSAGE(IntersectLayers(AllShapes(*titled), {lines.GetRaw()}),
                            "Layer base geometry type must be polygon!");
    ZR_EXPECT_THROW_MESSAGE(IntersectLayers(AllShapes(*titled), {nullptr}),
                            "Null pointer exception! Interface is not accessible: struct ZR::Interfaces::IShapeLayer");
}

// Clips one closed ring against a layer. Only the layer has attributes here, so their names stay
// without a prefix.
TEST(IntersectWithLayer, ChecksTheRingAndCopiesValues) {
    auto zones = MakeLayer("zones", "Zones",
                           {{7, "east", Rectangle(5, 0, 15, 10, 12.5), {}}, {8, "west", Rectangle(-5, 0, 5, 10), {}}});
    // Two points are also an open ring, yet the message is about the count, so the count is
    // checked before the closing. Three open points pass the first check and fail the second.
    ZR_EXPECT_THROW_MESSAGE(IntersectWithLayer({{0, 0, 0}, {1, 0, 0}}, zones.GetRaw()), "Expected at least 3 points");
    ZR_EXPECT_THROW_MESSAGE(IntersectWithLayer({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, zones.GetRaw()),
                            "First and last point need to have same coordinates!");
    auto lines = MakeLayer("lines", "Lines", {}, 2);
    // The type is checked even though the layer has no shapes.
    ZR_EXPECT_THROW_MESSAGE(IntersectWithLayer(Rectangle(0, 0, 1, 1), lines.GetRaw()),
                            "Layer base geometry type must be polygon!");

    Ring ring = Rectangle(0, 2, 10, 4, 1);
    ring.back().z = 2; // differs only in z: accepted
    auto result = IntersectWithLayer(ring, zones.GetRaw());
    // The ring is 10 by 2 and the zones share the edge x = 5, so each zone gets a 5 by 2 piece, 20
    // in all. The pieces come in the order of the zones.
    ASSERT_EQ(result->GetShapeObjectCount(), 2);
    EXPECT_EQ(result->Information().Attributes.GetCount(), 2u);
    EXPECT_EQ(Value(ImplAt(*result, 0), "id"), "7");
    EXPECT_EQ(Value(ImplAt(*result, 1), "name"), "west");
    EXPECT_DOUBLE_EQ(Area(*result), 20.0);
    // Heights stay: the ring's corner keeps its z, the zone's edge gives the crossings theirs.
    const auto east = Rings(ShapeAt(*result, 0));
    // This corner lies inside the east zone's x range, so it comes from the ring with its height
    // of 1.
    EXPECT_NE(std::find(east[0].begin(), east[0].end(), Point{10, 2, 1}), east[0].end());
    for (const Point& p : east[0]) {
        if (p.x == 5) {
            // The east zone's edge at x = 5 lies at 12.5 and the ring at 1, so a crossing that
            // ignored the zone's height would stay at 1.
            EXPECT_GT(p.z, 1.0);
        }
    }
}

// The subject's shapes are merged before they are counted: squares a and b come out as one shape,
// without attributes being checked.
TEST(DifferenceLayers, SubtractsTheClipLayer) {
    auto subject = MakeLayer("subject", "S",
                             {{1, "a", Rectangle(0, 0, 10, 10), {}},
                              {2, "b", Rectangle(5, 5, 15, 15), {}},
                              {3, "covered", Rectangle(30, 30, 31, 31), {}}});
    auto clip = MakeLayer("clip", "C", {{1, "c", Rectangle(4, 4, 6, 6), {}}, {2, "d", Rectangle(29, 29, 32, 32), {}}});
    auto result = DifferenceLayers(subject.GetRaw(), clip.GetRaw());
    ASSERT_TRUE(result);
    EXPECT_STREQ(result->GetName(), "subject");
    EXPECT_EQ(result->GetGeometryType(), 3);
    ASSERT_EQ(result->GetShapeObjectCount(), 1);
    // Squares a and b share 5 by 5, so their union is 175. Clip square c lies inside it and takes
    // 4, which leaves 171; clip square d removes the third subject shape altogether.
    EXPECT_DOUBLE_EQ(Area(*result), 100.0 + 100.0 - 25.0 - 4.0);

    // A layer minus itself is still a layer with the subject's name, only without shapes. It is
    // not null.
    auto self = DifferenceLayers(subject.GetRaw(), subject.GetRaw());
    EXPECT_EQ(self->GetShapeObjectCount(), 0);
    EXPECT_STREQ(self->GetName(), "subject");

    auto lines = MakeLayer("lines", "L", {}, 2);
    // A layer that is not of polygons on either side gives null here, whereas IntersectLayers
    // throws for such a clip layer.
    EXPECT_FALSE(DifferenceLayers(lines.GetRaw(), clip.GetRaw()));
    EXPECT_FALSE(DifferenceLayers(subject.GetRaw(), lines.GetRaw()));
}

// The first three shapes overlap into one polygon and the fourth stands apart, which makes two
// shapes.
TEST(UnionShapes, CoveredHolesAreFilledAndHeightsKept) {
    auto layer = MakeLayer("l", "L",
                           {{1, "holed", Rectangle(0, 0, 10, 10, 1), {Rectangle(2, 2, 4, 4, 1)}},
                            {2, "cover", Rectangle(1, 1, 5, 5, 5), {}},
                            {3, "other", Rectangle(8, 8, 12, 12, 9), {}},
                            {4, "open", Rectangle(20, 20, 30, 30, 0), {Rectangle(22, 22, 24, 24, 0)}}});
    auto result = UnionShapes(AllShapes(*layer));
    ASSERT_EQ(result->GetShapeObjectCount(), 2);
    // The first square counts its full 100 because "cover" fills its hole. The "other" square adds
    // 16 less the 4 it shares, and "open" gives 100 less its uncovered hole of 4, so the sum is
    // 208.
    EXPECT_DOUBLE_EQ(Area(*result), 100.0 + 16.0 - 4.0 + 100.0 - 4.0);
    for (std::int32_t i = 0; i < 2; ++i)
        for (const Ring& ring : Rings(ShapeAt(*result, i)))
            for (const Point& p : ring) {
                // Outer corners keep the height of the shape they come from: 9 from "other" and 1
                // from "holed".
                if (p.x == 12 && p.y == 12) {
                    EXPECT_EQ(p.z, 9.0);
                } else if (p.x == 0 && p.y == 0) {
                    EXPECT_EQ(p.z, 1.0);
                } else if ((p.x == 10 && p.y == 8) || (p.x == 8 && p.y == 10)) {
                    EXPECT_DOUBLE_EQ(p.z, 5.0); // mean of 1 and 9 along the crossing edges
                }
            }
}

TEST(CleanLayer, WorksPerShapeAndKeepsValues) {
    // The second point lies 0.00001 off the straight bottom edge, far less than the tolerance of
    // 0.001 used below.
    Ring noisy{{0, 0, 1}, {5, 0.00001, 2}, {10, 0, 3}, {10, 10, 4}, {0, 10, 5}, {0, 0, 1}};
    auto layer = MakeLayer("l", "L",
                           {{1, "noisy", noisy, {}},
                            {2, "overlapping", Rectangle(5, 5, 15, 15, 7), {}},
                            {3, "sliver", {{20, 20, 0}, {30, 20, 0}, {30, 20.00001, 0}, {20, 20, 0}}, {}}});
    // The sliver is 0.00001 high and disappears with its shape, so two of the three shapes remain,
    // in their order.
    auto result = CleanLayer(layer.GetRaw(), 0.001);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->GetShapeObjectCount(), 2);
    EXPECT_EQ(Value(ImplAt(*result, 0), "name"), "noisy");
    EXPECT_EQ(Value(ImplAt(*result, 1), "name"), "overlapping");
    const auto rings = Rings(ShapeAt(*result, 0));
    ASSERT_EQ(rings.size(), 1u);
    // Six points went in with the closing one; the point near the bottom edge is dropped and the
    // square's four corners and closing point stay.
    EXPECT_EQ(rings[0].size(), 5u);
    for (const Point& p : rings[0])
        EXPECT_NE(std::find(noisy.begin(), noisy.end(), p), noisy.end()); // exact input points
    // Its overlap of 25 with the first square is still there: shapes are not cleaned against each
    // other.
    EXPECT_DOUBLE_EQ(Area(ShapeAt(*result, 1)), 100.0);

    auto lines = MakeLayer("lines", "L", {}, 2);
    EXPECT_FALSE(CleanLayer(lines.GetRaw(), 1.0));
}

// A shape of two parts, a notched square and a triangle in the notch with its corners on
// the notch's outline: cleaned, they stay two parts (73 and 9 m²), the triangle no hole.
TEST(CleanLayer, APartInANotchOfAnotherStaysAPart) {
    // The notch takes 27 from the 100 of the square. The triangle has a base of 6 along x = 3 and
    // a height of 3, so 9. Its three corners are also vertices of the notch, where the two parts
    // touch.
    const Ring notched{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 7, 0}, {3, 8, 0},
                       {5, 7, 0}, {6, 5, 0},  {5, 3, 0},   {3, 2, 0},  {0, 3, 0}, {0, 0, 0}};
    const Ring triangle{{3, 8, 0}, {3, 2, 0}, {6, 5, 0}, {3, 8, 0}};
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    layer->BeginShapeInsertion();
    // Both rings are outer parts of one shape, so they are added to Parts by hand, between the
    // begin and end of the insertion.
    ShapeObjectImpl* shape = layer->InsertShapeObject();
    shape->Parts.emplace_back(notched);
    shape->Parts.emplace_back(triangle);
    layer->EndShapeInsertion();
    auto result = CleanLayer(layer.GetRaw(), 0.001);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->GetShapeObjectCount(), 1);
    ShapeObjectImpl* cleaned = ImplAt(*result, 0);
    // Both parts stay in the one shape; neither is moved to a shape of its own.
    ASSERT_EQ(cleaned->Parts.size(), 2u);
    for (const auto& part : cleaned->Parts)
        EXPECT_EQ(part.Hole, 0);
    EXPECT_DOUBLE_EQ(Area(ShapeAt(*result, 0)), 82.0);
}

// BufferLayer merges the buffers that overlap, while BufferShapes gives one shape per input with
// its values.
TEST(Buffer, LinesBecomeRoundCorridorsThatMerge) {
    auto lines = MakeLayer("lines", "L",
                           {{1, "a", {{0, 0, 5}, {10, 0, 5}}, {}},
                            {2, "b", {{5, -5, 5}, {5, 5, 5}}, {}},
                            {3, "far", {{50, 0, 0}, {60, 0, 0}}, {}}},
                           2);
    auto merged = BufferLayer(lines.GetRaw(), 1.0, 1, -1);
    EXPECT_EQ(merged->GetBaseGeometryType(), 3);
    // Lines a and b cross at (5, 0) and become one shape; the far line is the other.
    ASSERT_EQ(merged->GetShapeObjectCount(), 2);
    // Two crossing corridors share a 2 by 2 square.
    EXPECT_NEAR(Area(*merged), (20 + UnitDisc) + (2 * (20 + UnitDisc) - 4), 0.01);
    // The crossing lines lie at height 5, but the buffer's outline is at 0.
    for (const Ring& ring : Rings(ShapeAt(*merged, 0)))
        for (const Point& p : ring)
            EXPECT_EQ(p.z, 0.0);

    auto each = BufferShapes(lines.GetRaw(), 1.0, 1, -1);
    ASSERT_EQ(each->GetShapeObjectCount(), 3);
    EXPECT_EQ(Value(ImplAt(*each, 1), "name"), "b");
    // A line of length 10 widened by 1 to both sides covers 20, and its two round ends add up to
    // one disc.
    EXPECT_NEAR(Area(ShapeAt(*each, 0)), 20 + UnitDisc, 0.01);

    auto squares =
        MakeLayer("squares", "S", {{1, "a", Rectangle(0, 0, 10, 10), {}}, {2, "b", Rectangle(5, 5, 15, 15), {}}});
    auto grown = BufferShapes(squares.GetRaw(), 1.0, 2, -1);
    ASSERT_EQ(grown->GetShapeObjectCount(), 2);
    // With 2 as the third argument the corners stay sharp, so the side grows from 10 to 12 and the
    // area is 144. The two squares overlap and still come out separately.
    EXPECT_NEAR(Area(ShapeAt(*grown, 0)), 144.0, 1e-6);
    auto single = MakeLayer("single", "S", {{1, "a", Rectangle(0, 0, 10, 10), {}}});
    // A negative distance shrinks: the side goes from 10 to 8. A line has no area to shrink, so
    // the layer below comes out empty.
    EXPECT_NEAR(Area(*BufferLayer(single.GetRaw(), -1.0, 2, -1)), 64.0, 1e-6);
    EXPECT_EQ(BufferLayer(lines.GetRaw(), -1.0, 1, -1)->GetShapeObjectCount(), 0);
}

// A chain of 40 overlapping squares with holes, merged on one thread and on eight: the
// neighbours merge in the same pairs, so the rings are the same.
TEST(UnionShapes, ResultsDoNotDependOnTheThreadCount) {
    std::vector<Feature> shapes;
    for (int k = 0; k < 40; ++k) {
        // The squares stand in five rows of eight. For k = 9, x is 3 and y is 3.5. Squares of side
        // 4 thus overlap by 1 in a row and by 0.5 between rows, and no square covers a neighbour's
        // hole.
        const double x = 3.0 * (k % 8), y = 3.5 * (k / 8);
        shapes.push_back(
            {k + 1, "s", Rectangle(x, y, x + 4, y + 4, k), {Rectangle(x + 1.5, y + 1.5, x + 2.5, y + 2.5)}});
    }
    auto layer = MakeLayer("squares", "S", shapes);
    // Flattens the result in the order of its shapes and rings, so the comparison also notices a
    // changed order or a different start vertex.
    auto rings = [](ShapeLayerImpl& result) {
        std::vector<Ring> all;
        for (std::int32_t i = 0; i < result.GetShapeObjectCount(); ++i)
            for (Ring& ring : Rings(result.GetShapeObject(i)))
                all.push_back(std::move(ring));
        return all;
    };
    std::vector<Ring> united[2], buffered[2];
    for (const unsigned threads : {1u, 8u}) {
        SetParallelism(threads);
        // The comparison is 0 for one thread and 1 for eight, which picks the slot.
        united[threads == 8] = rings(*UnionShapes(AllShapes(*layer)));
        buffered[threads == 8] = rings(*BufferLayer(layer.GetRaw(), 0.5, 1, -1));
    }
    // The setting outlasts the loop, so it is set to 0 before the checks and the tests that
    // follow.
    SetParallelism(0);
    // Two empty results would be equal as well, so each comparison first makes sure there are
    // rings.
    EXPECT_FALSE(united[0].empty());
    EXPECT_EQ(united[0], united[1]);
    EXPECT_FALSE(buffered[0].empty());
    EXPECT_EQ(buffered[0], buffered[1]);
}

// Layers of three, five and nine overlapping squares (odd counts leave a set over at a
// level of the merge): the union keeps the overlaps, and a negative buffer erodes it.
TEST(Buffer, OverlapsOfManyShapesStayCovered) {
    for (const int count : {3, 5, 9}) {
        SCOPED_TRACE(count);
        std::vector<Feature> shapes;
        for (int k = 0; k < count; ++k)
            shapes.push_back({k + 1, "s", Rectangle(4.0 * k, 0, 4.0 * k + 10, 10), {}});
        auto layer = MakeLayer("squares", "S", shapes);
        // Each square starts 4 after the last and is 10 wide, so they form one bar: 18 wide for
        // three, 26 for five and 42 for nine.
        const double width = 4.0 * (count - 1) + 10;
        EXPECT_NEAR(Area(*UnionShapes(AllShapes(*layer))), width * 10, 1e-6);
        // The bar loses 1 on all sides: for three squares 16 by 8, which is 128. Grown with sharp
        // corners it is 20 by 12, which is 240.
        EXPECT_NEAR(Area(*BufferLayer(layer.GetRaw(), -1.0, 2, -1)), (width - 2) * 8, 1e-6);
        EXPECT_NEAR(Area(*BufferLayer(layer.GetRaw(), 1.0, 2, -1)), (width + 2) * 12, 1e-6);
        // Round growth adds a strip of width 1 along the perimeter and four quarter discs at the
        // corners: for three squares 180 + 56 + UnitDisc.
        EXPECT_NEAR(Area(*BufferLayer(layer.GetRaw(), 1.0, 1, -1)), width * 10 + 2 * (width + 10) + UnitDisc, 1e-3);
    }
}

// A polygon that lies wholly in another is cut out of the outer one and stays itself. Polygons
// that only overlap in part are left as they are.
TEST(FixOverlaps, NestedPolygonsAreCutOutAndHolesStayHoles) {
    auto layer = MakeLayer("l", "L",
                           {{1, "large", Rectangle(0, 0, 10, 10), {}},
                            {2, "small", Rectangle(2, 2, 4, 4), {}},
                            {3, "holed", Rectangle(20, 0, 30, 10), {Rectangle(22, 2, 24, 4)}},
                            {4, "partly", Rectangle(8, 8, 12, 12), {}},
                            {5, "away", Rectangle(50, 0, 51, 1), {}}});
    auto result = FixOverlaps(layer.GetRaw());
    ASSERT_TRUE(result);
    ASSERT_EQ(result->GetShapeObjectCount(), 5);
    // Only "small" is taken from the 100. The 2 by 2 corner shared with "partly" is not, and
    // "partly" keeps its full 16 below.
    EXPECT_DOUBLE_EQ(Area(ShapeAt(*result, 0)), 96.0);
    EXPECT_DOUBLE_EQ(Area(ShapeAt(*result, 1)), 4.0);
    EXPECT_DOUBLE_EQ(Area(ShapeAt(*result, 2)), 96.0);
    EXPECT_EQ(ShapeAt(*result, 2)->CountParts(), 2u);
    EXPECT_DOUBLE_EQ(Area(ShapeAt(*result, 3)), 16.0);
    EXPECT_DOUBLE_EQ(Area(ShapeAt(*result, 4)), 1.0);
    // No shape is dropped or moved, so shape i still has the id i + 1.
    for (std::int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(Value(ImplAt(*result, i), "id"), std::to_string(i + 1));

    auto lines = MakeLayer("lines", "L", {}, 2);
    EXPECT_FALSE(FixOverlaps(lines.GetRaw()));
}

// The candidates of a clip layer are the polygons whose boxes meet the ring, whatever the
// layer's fill shows (the hit tests' box test reads it).
TEST(IntersectWithLayer, FindsThePolygonARingLiesInWithTheFillHidden) {
    // The ring below lies wholly inside this polygon and crosses none of its edges, so the piece
    // can only be found through the boxes.
    auto zones = MakeLayer("zones", "Zones", {{7, "big", Rectangle(0, 0, 100, 100), {}}});
    // The record is copied, changed and set again, as the layer's own style is changed through
    // SetStyleRecord.
    ZR::Structures::_STYLE record = *zones->GetStyleRecord();
    record.Symbols[ZR::Structures::_STYLE::Fill].Show = false;
    zones->SetStyleRecord(record);
    auto result = IntersectWithLayer(Rectangle(40, 40, 60, 60), zones.GetRaw());
    ASSERT_EQ(result->GetShapeObjectCount(), 1);
    EXPECT_DOUBLE_EQ(Area(*result), 400.0);
    auto parcels = MakeLayer("parcels", "Parcels", {{1, "inner", Rectangle(40, 40, 60, 60), {}}});
    // The same case through the other operation, with the inner square as a source shape; both
    // give the full 20 by 20.
    auto pieces = IntersectLayers(AllShapes(*parcels), {zones.GetRaw()});
    ASSERT_EQ(pieces->GetShapeObjectCount(), 1);
    EXPECT_DOUBLE_EQ(Area(*pieces), 400.0);
}

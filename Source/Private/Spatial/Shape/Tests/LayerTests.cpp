// The in-memory layer: construction, the information record, bulk and single
// insertion, box queries against a brute-force scan, the interface conventions and
// the recursive lock.
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ErrorCode.h>
#include <Core/ObjectLock.h>
#include <Data/ExportsProperties.h>
#include <Data/Interfaces/ISchema.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace ZR::Spatial::Shape;
using namespace ZR::Spatial::Shape::impl;
using Point = ShapeLayerImpl::Point;
using Box2 = ShapeLayerImpl::Box2;
using ZR::Structures::_STYLE;

namespace {

// Writes a WKB polygon: byte order marker 1, the type, the ring count, then for each ring its
// point count and coordinates. With type 3, one square of five points takes 1 + 4 + 4 + 4 + 5 * 16
// = 93 bytes.
std::vector<std::uint8_t> PolygonWkb(std::uint32_t type, const std::vector<std::vector<Point>>& rings) {
    std::vector<std::uint8_t> bytes{1};
    // Shifting emits the low byte first on any host, in line with the marker 1 at the front.
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // Doubles are copied in the host's own byte order, so the result agrees with the marker 1 on
    // little-endian hosts.
    auto putDouble = [&](double d) {
        std::uint8_t raw[8];
        std::memcpy(raw, &d, 8);
        bytes.insert(bytes.end(), raw, raw + 8);
    };
    put32(type);
    put32(static_cast<std::uint32_t>(rings.size()));
    for (const auto& ring : rings) {
        put32(static_cast<std::uint32_t>(ring.size()));
        for (const Point& p : ring) {
            putDouble(p.x);
            putDouble(p.y);
            // 1003 is the WKB code for a polygon with heights, whose points take 24 bytes instead
            // of 16. For other types the z of the given points is dropped.
            if (type == 1003)
                putDouble(p.z);
        }
    }
    return bytes;
}

// The ring runs counter-clockwise from the lower left corner, and the fifth point repeats the
// first because a WKB polygon ring has to be closed.
std::vector<Point> Square(double x, double y, double size) {
    return {{x, y, 0}, {x + size, y, 0}, {x + size, y + size, 0}, {x, y + size, 0}, {x, y, 0}};
}

} // namespace

// The table pairs a type code with the base kind and symbol sizes a new layer derives from it.
// 0x1003 keeps its high bits in the geometry type yet has base kind 3, as 6 has; 7 and 0 fall back
// to kind 0.
TEST(ShapeLayer, ConstructionByGeometryType) {
    struct Case {
        std::int32_t Type;
        std::int32_t Kind;
        float PointSize;
        float BreakpointSize;
        bool BreakpointShown;
    } cases[] = {
        {1, 1, 3.0f, 3.0f, false}, {2, 2, 1.0f, 3.0f, false}, {0x1003, 3, 1.0f, 1.0f, false},
        {6, 3, 1.0f, 1.0f, false}, {7, 0, 1.0f, 3.0f, false}, {0, 0, 1.0f, 3.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Type);
        auto layer = CreateShapeLayer(c.Type);
        EXPECT_EQ(layer->GetGeometryType(), c.Type);
        EXPECT_EQ(layer->GetBaseGeometryType(), c.Kind);
        const _STYLE& style = *layer->GetStyleRecord();
        EXPECT_EQ(style.Symbols[_STYLE::Point].Size, c.PointSize);
        EXPECT_EQ(style.Symbols[_STYLE::Breakpoint].Size, c.BreakpointSize);
        EXPECT_EQ(style.Symbols[_STYLE::Breakpoint].Show, c.BreakpointShown);
        EXPECT_STREQ(layer->GetName(), "");
        EXPECT_EQ(std::string(layer->GetUuidText()).size(), 36u);
        EXPECT_EQ(layer->GetAttributeCount(), 0);
        EXPECT_EQ(layer->GetShapeCounter(), 0u);
        EXPECT_EQ(layer->GetSecondInteger(), 1);
    }
    // Two layers of the same type must still get different identifiers; the loop above checked the
    // length alone, 36 characters being the usual text form of a UUID.
    auto a = CreateShapeLayer(1), b = CreateShapeLayer(1);
    EXPECT_STRNE(a->GetUuidText(), b->GetUuidText());
    // Resetting the information keeps the geometry type but clears the base kind, so the two no
    // longer correspond: type 1 had kind 1 before and has kind 0 after.
    a->ResetInformation();
    EXPECT_EQ(a->GetGeometryType(), 1);
    EXPECT_EQ(a->GetBaseGeometryType(), 0);
}

TEST(ShapeLayer, GeometryTypeSetters) {
    auto layer = CreateShapeLayer(0x1001);
    // A plain type keeps the high bits the layer already has: 0x1001 set to 5 becomes 0x1005, with
    // base kind 2.
    layer->SetGeometryType(5);
    EXPECT_EQ(layer->GetGeometryType(), 0x1005);
    EXPECT_EQ(layer->GetBaseGeometryType(), 2);
    // Passing a type that carries high bits itself leaves base kind 0, although a layer
    // constructed with the same 0x1003 has kind 3. Callers that need the kind should not treat the
    // setter and the construction as equal.
    layer->SetGeometryType(0x1003);
    EXPECT_EQ(layer->GetBaseGeometryType(), 0);
    // Changing the base kind keeps the rest of the type: 4 becomes 5 rather than 2, and 0x2001
    // becomes 0x2002.
    auto multi = CreateShapeLayer(4);
    multi->SetBaseGeometryType(2);
    EXPECT_EQ(multi->GetGeometryType(), 5);
    auto measured = CreateShapeLayer(0x2001);
    measured->SetBaseGeometryType(2);
    EXPECT_EQ(measured->GetGeometryType(), 0x2002);
    auto flagged = CreateShapeLayer(0x2003);
    // Dimension flags are replaced, not merged: 0x2003 given 0x1000 ends as 0x1003, not 0x3003.
    flagged->SetDimensionFlags(0x1000);
    EXPECT_EQ(flagged->GetGeometryType(), 0x1003);
}

TEST(ShapeLayer, ExtentAndIndexAccess) {
    auto layer = CreateShapeLayer(1);
    Core::Ptr<ZR::Interfaces::IBoundingBox3d> box;
    ASSERT_TRUE(layer->GetExtent(box.GetAddressOf()));
    // The box of an empty layer starts inside out, with its minimum x at the largest double, so
    // that a first point can pull it in. The z range does not follow this pattern and starts at 0.
    EXPECT_EQ(box->GetBox()->min.x, std::numeric_limits<double>::max());
    EXPECT_EQ(box->GetBox()->min.z, 0.0);
    // An out pointer has to be null on entry. This one already points at a box, so the call fails
    // and must leave it as it was; overwriting it would lose the object it refers to.
    ZR::Interfaces::IBoundingBox3d* occupied = box.GetRaw();
    EXPECT_FALSE(layer->GetExtent(&occupied));
    EXPECT_EQ(occupied, box.GetRaw());
    EXPECT_FALSE(layer->GetExtent(static_cast<ZR::Interfaces::IBoundingBox3d**>(nullptr)));

    // The result tells whether the box grew. The first point collapses the empty box to (5, 7)-(5,
    // 7), and the same point again changes nothing, hence false.
    EXPECT_TRUE(layer->ExtendExtentByPoint({5, 7}));
    EXPECT_FALSE(layer->ExtendExtentByPoint({5, 7}));
    EXPECT_EQ(layer->GetExtent(), (Box2{{5, 7}, {5, 7}}));

    // The braces with explicit types choose between the signed and unsigned overloads. Both answer
    // a position outside the layer with null, and the signed one also takes negative values.
    EXPECT_EQ(layer->GetShapeObject(std::int32_t{-1}), nullptr);
    EXPECT_EQ(layer->GetShapeObject(std::int32_t{0}), nullptr);
    EXPECT_EQ(layer->GetShapeObject(std::uint64_t{0}), nullptr);
    // An average over no shapes is not a number, so a caller has to test with isnan; a comparison
    // with == would not find it.
    EXPECT_TRUE(std::isnan(layer->GetAverageHeight()));
}

// During a bulk insertion the shapes are in the layer at once, while the change events and the
// spatial index wait for EndShapeInsertion. The test covers three input forms in one bulk run:
// plain points, WKB bytes, and a description with a hole.
TEST(ShapeLayer, BulkInsertionIndexesEveryShapeAtTheEnd) {
    auto layer = CreateShapeLayer(3);
    // The handler merely counts, which is enough to tell deferred events from events raised with
    // each insertion.
    std::atomic<int> changed{0};
    layer->ShapeChangedHandlers.Add(1, [&](ZR::Interfaces::IShapeObject*) { ++changed; });
    layer->BeginShapeInsertion();
    ShapeObjectImpl* a = layer->InsertShapeObject(Square(0, 0, 1));
    const auto wkb = PolygonWkb(1003, {{{10, 10, 1}, {12, 10, 2}, {12, 12, 3}, {10, 10, 1}}});
    ShapeObjectImpl* b = layer->InsertShapeObject(wkb.data(), wkb.size());
    const auto outer = Square(20, 20, 4), hole = Square(21, 21, 1);
    ShapeObjectImpl* c = layer->InsertShapeObject(PolygonDescription{outer, {hole}});
    EXPECT_EQ(changed, 0);
    // Three shapes are present at this point, yet the index is empty, so a box query that relies
    // on it cannot find them before the bulk insertion ends.
    EXPECT_EQ(layer->GetSpatialIndex()->Count(), 0);
    layer->EndShapeInsertion();

    EXPECT_EQ(changed, 3);
    EXPECT_EQ(layer->PositionOf(a), 0);
    EXPECT_EQ(layer->PositionOf(b), 1);
    EXPECT_EQ(layer->PositionOf(c), 2);
    // The lower corner comes from the square at 0 and the upper one from the outer ring at 20 with
    // size 4, so 24. The hole lies inside and adds nothing.
    EXPECT_EQ(layer->GetExtent(), (Box2{{0, 0}, {24, 24}}));
    EXPECT_EQ(layer->GetSpatialIndex()->Count(), 3);
    EXPECT_EQ(layer->GetShapesInBoundingBox(Box2{{-1, -1}, {30, 30}}).size(), 3u);
    // The third WKB point had height 3, which shows that the heights of type 1003 survive the
    // reading.
    EXPECT_EQ(b->Parts[0].Points[2].z, 3.0);
    // The second ring of the description becomes part 1 of the same shape and is marked as a hole
    // twice: on the part and in its flags.
    EXPECT_EQ(c->Parts[1].Hole, 1);
    EXPECT_EQ(c->Parts[1].Flags[0][0], 1);
    EXPECT_EQ(layer->GetShapeCounter(), 3u);
    EXPECT_TRUE(layer->IsModified());
}

TEST(ShapeLayer, InsertionOutsideBulkAndAtAnIndex) {
    auto layer = CreateShapeLayer(1);
    const Point p{1, 1, 0};
    // The exception has to come before a shape is created: afterwards both the shape count and the
    // running counter are still 0, so a refused call uses up no number.
    try {
        layer->InsertShapeObject(std::span(&p, 1));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "InsertShapeObject must be surrounded by Begin/EndShapeInsertion");
    }
    EXPECT_EQ(layer->GetShapeObjectCount(), 0);
    EXPECT_EQ(layer->GetShapeCounter(), 0u);

    // The scope opens the bulk state and holds it to the end of the test, which is why the
    // explicit BeginShapeInsertion at the end must throw: bulk insertions do not nest.
    ShapeInsertionScope scope(*layer);
    ShapeObjectImpl* first = layer->InsertShapeObject(std::span(&p, 1));
    ShapeObjectImpl* second = layer->InsertShapeObject(std::span(&p, 1));
    // The size_t argument selects the overload that inserts at a position. Inserting at 0 pushes
    // the two earlier shapes back by one, to places 1 and 2.
    ShapeObjectImpl* front = layer->InsertShapeObject(std::size_t{0}, std::span(&p, 1));
    EXPECT_EQ(layer->PositionOf(front), 0);
    EXPECT_EQ(layer->PositionOf(first), 1);
    EXPECT_EQ(layer->PositionOf(second), 2);
    EXPECT_THROW(layer->BeginShapeInsertion(), std::runtime_error);
}

// Each shape knows its place: it follows insertions, removals and sorting, and a shape
// of another layer at the same place is not this layer's.
TEST(ShapeLayer, PositionsFollowInsertionsRemovalsAndSorting) {
    auto layer = CreateShapeLayer(3);
    auto other = CreateShapeLayer(3);
    AttributeHeader* size =
        layer->AddHeaderObject("size", static_cast<std::int32_t>(Data::Structures::ValueType::Int64));
    // These raw pointers are used as identities later on. Once a shape has been removed, its
    // pointer must not be followed any more, and the test uses just those of shapes 2, 3 and 5
    // after the removals.
    std::vector<ShapeObjectImpl*> shapes;
    {
        ShapeInsertionScope scope(*layer);
        for (int i = 0; i < 6; ++i) {
            shapes.push_back(layer->InsertShapeObject(Square(i * 10.0, 0, 1)));
            // The values run 0, 1, 2, 0, 1, 2, so shapes 2 and 5 share a value and the later sort
            // also has a tie to settle.
            shapes.back()->SetAttributeValue(size, Data::Variant(std::int64_t{i % 3}), false);
        }
    }
    ShapeObjectImpl* foreign = nullptr;
    {
        ShapeInsertionScope scope(*other);
        foreign = other->InsertShapeObject(Square(0, 0, 1));
    }
    // Plain shapes carry no name, links, group or property set.
    EXPECT_EQ(shapes[0]->FindExtras(), nullptr);
    // Both this shape and shapes[0] stand at place 0 of their own layers. Going by the stored
    // place alone would report 0 here, so the lookup must also make sure that the shape is this
    // layer's.
    EXPECT_EQ(layer->PositionOf(foreign), -1);
    EXPECT_FALSE(layer->ContainsShapeObject(foreign));
    EXPECT_EQ(other->PositionOf(foreign), 0);

    ASSERT_TRUE(layer->RemoveShapeObject(shapes[1]).Success);
    // The list is not in layer order, and its places date from before the call. Shape 1 is already
    // gone, so shapes 2, 3 and 5 remain and must close up to places 0, 1 and 2.
    layer->RemoveShapeObjects({shapes[4], shapes[0]});
    const std::vector<ShapeObjectImpl*> left{shapes[2], shapes[3], shapes[5]};
    ASSERT_EQ(layer->GetShapeObjectCount(), 3);
    for (std::size_t i = 0; i < left.size(); ++i) {
        EXPECT_EQ(layer->PositionOf(left[i]), static_cast<std::int64_t>(i));
        EXPECT_EQ(left[i]->GetIndex(), static_cast<std::int32_t>(i));
    }

    layer->SortShapes("size", false); // sizes 2, 0, 2: the 0 moves to the front
    // Shapes 2 and 5 both have the value 2 and keep their earlier order, so the sort has to be
    // stable.
    const std::vector<ShapeObjectImpl*> sorted{shapes[3], shapes[2], shapes[5]};
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        EXPECT_EQ(layer->GetShapeObjectAt(std::uint64_t{i}), sorted[i]);
        EXPECT_EQ(layer->PositionOf(sorted[i]), static_cast<std::int64_t>(i));
    }
}

// A shape of another layer listed beside one of ours at the same place does not hide ours;
// a large selection leaves in one call, the selection and copy list keep the rest in order.
TEST(ShapeLayer, RemovalTakesEveryListedShapeOfTheLayerAndNoForeignOne) {
    auto layer = CreateShapeLayer(3);
    auto other = CreateShapeLayer(3);
    // With this many shapes, a removal that walked the whole list for each shape would need
    // billions of steps, and the test would become very slow.
    constexpr std::size_t count = 100000;
    std::vector<ShapeObjectImpl*> shapes;
    {
        ShapeInsertionScope scope(*layer);
        for (std::size_t i = 0; i < count; ++i)
            shapes.push_back(layer->InsertShapeObject(Square(static_cast<double>(i % 1000), i / 1000.0, 0.5)));
    }
    ShapeObjectImpl* foreign = nullptr;
    {
        ShapeInsertionScope scope(*other);
        foreign = other->InsertShapeObject(Square(0, 0, 1));
    }
    // The foreign shape comes first and has place 0, like shapes[0]. If places were marked as
    // handled before ownership is checked, the layer's own shape would be skipped.
    layer->RemoveShapeObjects({foreign, shapes[0]});
    EXPECT_EQ(layer->PositionOf(shapes[1]), 0);
    EXPECT_EQ(layer->GetShapeObjectCount(), static_cast<std::int64_t>(count - 1));
    EXPECT_EQ(other->PositionOf(foreign), 0);

    // Counting starts at 1 because shapes[0] has left the layer and its pointer may no longer be
    // valid.
    for (std::size_t i = 1; i < count; ++i)
        layer->SelectShapeObject(shapes[i], false);
    layer->CopyList() = {shapes[1], shapes[2], shapes[3]};
    std::vector<ShapeObjectImpl*> odd, even;
    for (std::size_t i = 1; i < count; ++i)
        (i % 2 == 1 ? odd : even).push_back(shapes[i]);
    // Indices 1 to 99999 split into 50000 odd and 49999 even ones. The odd shapes leave in one
    // call, and every second remaining place has to be closed.
    layer->RemoveShapeObjects(odd);
    ASSERT_EQ(layer->GetShapeObjectCount(), static_cast<std::int64_t>(even.size()));
    // The selection was made in layer order, so what is left must equal the even list element by
    // element, not merely as a set. The copy list of shapes 1, 2 and 3 shrinks to shape 2.
    EXPECT_EQ(layer->GetSelectedShapeObjects(), even);
    EXPECT_EQ(layer->CopyList(), std::vector<ShapeObjectImpl*>{shapes[2]});
    // A step of 997 samples 51 places across the list instead of checking them all.
    for (std::size_t i = 0; i < even.size(); i += 997)
        EXPECT_EQ(layer->PositionOf(even[i]), static_cast<std::int64_t>(i));
    EXPECT_TRUE(layer->IsSelected(even.back()));
}

TEST(ShapeLayer, FailedInsertionsLeaveTheLayerAndEndTheBulkState) {
    auto layer = CreateShapeLayer(3);
    const auto good = PolygonWkb(3, {Square(0, 0, 1)});
    // Three bytes short, the last coordinate is incomplete, so the reader meets the end of the
    // data within the final point and not already in the header.
    const std::vector<std::uint8_t> truncated(good.begin(), good.end() - 3);
    const std::vector<std::uint8_t> collection{1, 7, 0, 0, 0, 0, 0, 0, 0};
    // The scope ends the bulk state while the exception passes through, so the good shape inserted
    // just before the bad one stays and is indexed. Each call therefore adds one shape, two over
    // both calls.
    auto load = [&](const std::vector<std::uint8_t>& bad) {
        ShapeInsertionScope scope(*layer);
        layer->InsertShapeObject(good.data(), good.size());
        layer->InsertShapeObject(bad.data(), bad.size());
    };
    EXPECT_THROW(load(truncated), std::runtime_error);
    EXPECT_FALSE(layer->IsInsertionInProgress());
    try {
        load(collection);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Wkb geometry type is not supported!");
    }
    EXPECT_FALSE(layer->IsInsertionInProgress());
    // Only the good shapes were created, and all of them are indexed.
    EXPECT_EQ(layer->GetShapeObjectCount(), 2);
    // The counter equals the number of shapes that stayed, so a refused WKB takes no number from
    // it.
    EXPECT_EQ(layer->GetShapeCounter(), 2u);
    EXPECT_EQ(layer->GetSpatialIndex()->Count(), 2);

    // The one-shape WKB insertion ends its bulk state also when the WKB is refused.
    EXPECT_THROW(layer->AddShapeObjectFromWkb(truncated.data(), truncated.size()), std::runtime_error);
    EXPECT_FALSE(layer->IsInsertionInProgress());
    ShapeObjectImpl* added = layer->AddShapeObjectFromWkb(good.data(), good.size());
    EXPECT_FALSE(layer->IsInsertionInProgress());
    EXPECT_EQ(layer->GetSpatialIndex()->Count(), 3);
    EXPECT_EQ(layer->PositionOf(added), 2);

    Core::ErrorCode error;
    // The overload with an error object reports failure by its result, where the one without
    // arguments throws. The second call fails because the bulk state is open, and the first call's
    // state remains in force.
    EXPECT_TRUE(layer->BeginShapeInsertion(error.GetAddressOf()));
    EXPECT_FALSE(layer->BeginShapeInsertion(error.GetAddressOf()));
    EXPECT_EQ(error.GetCode(), 2);
    EXPECT_EQ(error.GetMessage(), "BeginShapeInsertion was already called!");
    // A null error pointer is accepted when the caller does not want the details. This call also
    // closes the bulk state, so the next one has nothing to end.
    EXPECT_TRUE(layer->EndShapeInsertion(nullptr));
    Core::ErrorCode endError;
    EXPECT_FALSE(layer->EndShapeInsertion(endError.GetAddressOf()));
    EXPECT_EQ(endError.GetMessage(), "BeginShapeInsertion was not called before");
}

TEST(ShapeLayer, SingleShapeOperations) {
    auto layer = CreateShapeLayer(2);
    const std::vector<Point> line{{0, 0, 0}, {5, 5, 0}};
    // Outside a bulk insertion a single added shape is indexed at once, without an end call.
    ShapeObjectImpl* byPoints = layer->AddShapeObject(std::span(line));
    EXPECT_EQ(layer->GetSpatialIndex()->Count(), 1);
    // Adding a shape the layer already holds returns that same shape and creates no duplicate. The
    // final counter of 3 confirms that no number was used for it.
    EXPECT_EQ(layer->AddShapeObject(byPoints), byPoints);
    EXPECT_EQ(layer->GetShapeObjectCount(), 1);

    auto other = CreateShapeLayer(2);
    // The result of the copy call serves as a success check, and the concrete object is then read
    // from place 0, where it must be because the other layer was empty.
    ShapeObjectImpl* copy =
        other->AddShapeObjectCopy(byPoints) == nullptr ? nullptr : other->GetShapeObjectAt(std::uint64_t{0});
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Parts[0].Points, line);
    // The copy is found by a box query at once.
    EXPECT_EQ(other->GetShapesInBoundingBox(Box2{{1, 1}, {2, 2}}).size(), 1u);

    // A shape without parts has a place in the layer but no entry in the index, so the count stays
    // 1. It enters the index when it gets its first points, and box queries find it from then on.
    ShapeObjectImpl* empty = static_cast<ShapeObjectImpl*>(layer->CreateShapeObject());
    EXPECT_EQ(empty->CountParts(), 0u);
    EXPECT_EQ(layer->GetSpatialIndex()->Count(), 1);
    const Point more[2] = {{10, 10, 0}, {11, 12, 0}};
    EXPECT_TRUE(empty->AddPartPoints(more, 2, false));
    EXPECT_EQ(layer->GetSpatialIndex()->Count(), 2);
    EXPECT_EQ(layer->GetShapesInBoundingBox(Box2{{10.5, 10.5}, {12, 12}}).front(), empty);

    // Insertion at 0 moves the older shapes back, which gives the order first, byPoints, empty.
    // The index lookup for the empty shape therefore expects 2.
    ShapeObjectImpl* first = layer->AddShapeObjectAt(0, {ShapePart(line)}, {});
    EXPECT_EQ(layer->PositionOf(first), 0);
    EXPECT_EQ(layer->PositionOf(byPoints), 1);
    EXPECT_EQ(layer->GetShapeObjectCount(), 3);
    EXPECT_EQ(layer->IndexOf(static_cast<ZR::Interfaces::IShapeObject*>(empty)), 2);
    EXPECT_TRUE(layer->ContainsShapeObject(first));
    EXPECT_FALSE(layer->ContainsShapeObject(copy));
    EXPECT_EQ(layer->GetShapeCounter(), 3u);
}

// Three results are compared for each query: what the index reports, what the full query returns,
// and what a scan over all shapes finds. The index has to match on bounding boxes, the full query
// on the real geometry.
TEST(ShapeLayer, BoxQueriesMatchABruteForceScan) {
    // The fixed seed repeats the same shapes and queries from run to run, so a failure can be
    // reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> position(0, 1000), size(0, 40);
    for (std::int32_t type : {1, 2, 3}) {
        SCOPED_TRACE(type);
        auto layer = CreateShapeLayer(type);
        {
            ShapeInsertionScope scope(*layer);
            for (int i = 0; i < 600; ++i) {
                const double x = position(random), y = position(random), w = size(random), h = size(random);
                if (type == 1) {
                    const Point p{x, y, 0};
                    layer->InsertShapeObject(std::span(&p, 1));
                } else if (type == 2) {
                    const std::vector<Point> line{{x, y, 0}, {x + w, y + h, 0}, {x + w, y, 0}};
                    layer->InsertShapeObject(std::span(line));
                } else {
                    // A triangle fills just part of its bounding box, so a query can meet the box
                    // and miss the shape. Without such cases the box test and the exact test would
                    // always agree and the difference would go unchecked.
                    const std::vector<Point> ring{{x, y, 0}, {x + w, y, 0}, {x + w / 2, y + h, 0}, {x, y, 0}};
                    layer->InsertShapeObject(std::span(ring));
                }
            }
        }
        for (int q = 0; q < 300; ++q) {
            const double x = position(random), y = position(random);
            // Each tenth query is a single point with no width or height; the others are up to 120
            // units wide and high, three times the largest shape.
            const double w = q % 10 == 0 ? 0.0 : size(random) * 3, h = q % 10 == 0 ? 0.0 : size(random) * 3;
            const Box2 box{{x, y}, {x + w, y + h}};
            std::set<ShapeObjectImpl*> found;
            // Inserting into the set fails for a second occurrence, which catches a shape that the
            // query returns twice.
            for (ShapeObjectImpl* s : layer->GetShapesInBoundingBox(box))
                EXPECT_TRUE(found.insert(s).second) << "a shape reported twice";
            std::set<ShapeObjectImpl*> expected, boxes;
            for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(layer->GetShapeObjectCount()); ++i) {
                ShapeObjectImpl* s = layer->GetShapeObjectAt(i);
                // The comparisons include equality, so boxes that merely touch count as meeting.
                // The index has to follow the same rule or the sets below would differ.
                const bool meets = s->Box.min.x <= box.max.x && s->Box.max.x >= box.min.x &&
                                   s->Box.min.y <= box.max.y && s->Box.max.y >= box.min.y;
                if (meets)
                    boxes.insert(s);
                if (meets && w > 0 && s->IntersectsBoundingBox(box))
                    expected.insert(s);
            }
            std::set<ShapeObjectImpl*> indexed;
            const double low[3] = {box.min.x, box.min.y, 0}, high[3] = {box.max.x, box.max.y, 0};
            // Returning true lets the search go on; the callback has to do so for the set to
            // contain every hit.
            layer->GetSpatialIndex()->Search(low, high, [&](ShapeObjectImpl* const& s) {
                indexed.insert(s);
                return true;
            });
            // The index stores bounding boxes, so its answer is compared with the box scan, not
            // with the exact result.
            EXPECT_EQ(indexed, boxes);
            // For a point query the exact result is not fixed here; it is enough that each shape
            // found also has a box that meets the point. std::includes needs both ranges sorted
            // alike, which the two sets guarantee.
            if (w > 0)
                EXPECT_EQ(found, expected);
            else
                EXPECT_TRUE(std::includes(boxes.begin(), boxes.end(), found.begin(), found.end()));
        }
        // Swapped corners give the same answer through the interface.
        Core::Ptr<::Data::Interfaces::IObjectList> a, b;
        const auto countA = layer->GetShapeObjectsInBoundingBox(100, 100, 300, 300, a.GetAddressOf());
        const auto countB = layer->GetShapeObjectsInBoundingBox(300, 300, 100, 100, b.GetAddressOf());
        EXPECT_EQ(countA, countB);
        // Equal counts alone would also hold if both calls returned nothing, so at least one hit
        // is required.
        EXPECT_GT(countA, 0u);
        ::Data::Interfaces::IObjectList* occupied = a.GetRaw();
        // The out pointer already refers to a list, so the call is refused and reports 0 shapes.
        EXPECT_EQ(layer->GetShapeObjectsInBoundingBox(0, 0, 1, 1, &occupied), 0u);
        // Unlike the interface call, this overload does not swap reversed corners: it reports 0
        // and leaves the vector alone. The null entry put in beforehand shows that the vector is
        // neither cleared nor extended.
        std::vector<ShapeObjectImpl*> untouched{nullptr};
        EXPECT_EQ(layer->GetShapesInBoundingBox(Box2{{5, 5}, {1, 1}}, untouched), 0u);
        EXPECT_EQ(untouched.size(), 1u);
    }
}

namespace {

// A polygon layer with columns x (64-bit), name (text) and k (32-bit), the last two with
// schema defaults, and the given number of shapes already there.
Core::Ptr<ShapeLayerImpl> BatchTarget(int present) {
    auto layer = CreateShapeLayer(3);
    layer->AddHeaderObject("x", static_cast<std::int32_t>(::Data::Structures::ValueType::Int64));
    layer->AddHeaderObject("name", static_cast<std::int32_t>(::Data::Structures::ValueType::String));
    layer->AddHeaderObject("k", static_cast<std::int32_t>(::Data::Structures::ValueType::Int32));
    Core::Ptr<::Data::Interfaces::ISchema> schema;
    Core::CallChecked([&](Core::IErrorCode** error) { return layer->CreateSchema(schema.GetAddressOf(), error); });
    const ::Data::Variant none = ::Data::Variant::FromString("none"), seven(std::int64_t{7});
    Core::CallChecked([&](Core::IErrorCode** error) { return schema->SetDefaultValue("name", &none, error); });
    Core::CallChecked([&](Core::IErrorCode** error) { return schema->SetDefaultValue("k", &seven, error); });
    // The schema with its defaults is in place before the first shape is added. A shape that later
    // comes without a name then reads as none, which the batch test checks on shape 5.
    Core::CallChecked([&](Core::IErrorCode** error) { return layer->SetAttributeSchema(schema.GetRaw(), error); });
    for (int i = 0; i < present; ++i) {
        // The squares stand 50 to a row, 7 apart with side 5, so neighbours never touch. Shape 51,
        // for example, starts at (607, 607). The grid lies within the area the batch is spread
        // over, so queries can hit old and new shapes together.
        const std::vector<Point> ring = Square(600.0 + (i % 50) * 7, 600.0 + (i / 50) * 7, 5);
        layer->AddShapeObject(std::span(ring));
    }
    return layer;
}

// Shapes for a batch: squares, some with a hole, a line of falling heights, one without
// parts; values through the layer's own column, another layer's column of the same name
// (another case), a column the layer lacks and a text the 64-bit column converts; two
// styles and the layer's.
std::vector<ShapeLayerImpl::NewShape> BatchShapes(ShapeLayerImpl& target, ShapeLayerImpl& other,
                                                  const std::vector<_STYLE>& styles) {
    // A local generator with a fixed seed gives the same geometry on each call, whatever was drawn
    // elsewhere.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> position(0, 1000), size(0.5, 30);
    AttributeHeader* x = target.GetHeaderObject("x");
    using ::Data::Structures::ValueType;
    // The column belongs to the other layer and differs in case from the target's name column, so
    // its values reach the target only if columns are matched by name without regard to case.
    AttributeHeader* name = other.AddHeaderObject("NAME", static_cast<std::int32_t>(ValueType::String));
    AttributeHeader* absent = other.AddHeaderObject("absent", static_cast<std::int32_t>(ValueType::Int32));
    std::vector<ShapeLayerImpl::NewShape> shapes(400);
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        ShapeLayerImpl::NewShape& shape = shapes[i];
        const double px = position(random), py = position(random), s = size(random);
        if (i == 17) {
            // no parts
        } else if (i % 29 == 0) {
            // Multiples of 29 get an open line inside a polygon layer, with heights 9, 4 and 6
            // that neither rise nor stay level.
            const std::vector<Point> line{{px, py, 9}, {px + s, py, 4}, {px + s, py + s, 6}};
            shape.Parts.emplace_back(line);
        } else {
            shape.Parts.emplace_back(Square(px, py, s));
            // The hole has half the side and is inset by a quarter on each side. With s = 8 it
            // starts 2 units in and is 4 wide, so it lies wholly inside the outer square.
            if (i % 3 == 0) {
                shape.Parts.emplace_back(Square(px + s / 4, py + s / 4, s / 2));
                shape.Parts.back().MarkHole(1);
            }
        }
        // Every fourth shape gets no x value. Multiples of 7 among the rest give it as text, so
        // shape 7 carries the text 7, which the 64-bit column must turn into the number 7.
        if (i % 4 != 0)
            shape.Values.emplace_back(x,
                                      i % 7 == 0 ? ::Data::Variant::FromString(std::to_string(i))
                                                 : ::Data::Variant(static_cast<std::int64_t>(i)),
                                      true);
        if (i % 5 != 0)
            shape.Values.emplace_back(name, ::Data::Variant::FromString("n" + std::to_string(i)), true);
        shape.Values.emplace_back(absent, ::Data::Variant(std::int32_t{3}), true);
        // The shape stores a pointer into the caller's vector, so that vector must stay alive and
        // keep its size until the batch has been added. Null leaves the shape on the layer's
        // style: shape 2 gets null, shape 3 the second style.
        shape.Style = i % 3 == 2 ? nullptr : &styles[i % 2];
    }
    return shapes;
}

} // namespace

// The shapes and styles of a batch share their storage, yet each is an object of its own:
// a style changed or replaced changes no other, and shapes and styles kept past their
// layer's end (released on other threads too) stay whole.
TEST(ShapeLayer, ShapesAndStylesOfABatchLiveAndGoOnTheirOwn) {
    std::vector<_STYLE> styles{_STYLE({1, 0, 0, 1}, 2, 3), _STYLE({0, 0.5f, 1, 1}, 1, 1)};
    // These containers are declared outside the block so that the references in them last longer
    // than the layer, which ends with the block.
    std::vector<Core::Ptr<ShapeObjectImpl>> kept;
    std::vector<Core::Ptr<ZR::Interfaces::IShapeStyle>> keptStyles;
    std::vector<std::vector<Point>> keptPoints;
    {
        auto layer = BatchTarget(0);
        auto other = CreateShapeLayer(3);
        std::vector<ShapeLayerImpl::NewShape> shapes = BatchShapes(*layer, *other, styles);
        std::vector<Core::Ptr<ShapeObjectImpl>> added = layer->AddShapeObjects(shapes, false);
        ASSERT_EQ(added.size(), shapes.size());
        std::set<ZR::Interfaces::IShapeStyle*> distinct;
        // Shapes without a style of their own point at the layer's style object and are left out,
        // because that one is meant to be shared.
        for (const auto& shape : added)
            if (shape->Style.GetRaw() != layer->Information().Style.GetRaw())
                distinct.insert(shape->Style.GetRaw());
        EXPECT_EQ(distinct.size(), 267u); // every shape but each third's
        // Shapes 1 and 3 start from the second style, 0, 4 and 6 from the first.
        const auto fill = [](const Core::Ptr<ZR::Interfaces::IShapeStyle>& style) {
            return StyleRecordOf(style).Symbols[_STYLE::Fill].Color.g;
        };
        const auto outline = [](const Core::Ptr<ZR::Interfaces::IShapeStyle>& style) {
            return StyleRecordOf(style).Symbols[_STYLE::Outline].Size;
        };
        // Shape 1 is changed in place, through its own style record. Shapes 0 and 3 must not
        // follow, and shape 3 is the telling one, since it started from the same template.
        StyleRecordOf(added[1]->Style).Symbols[_STYLE::Fill].Color = {0, 1, 0, 1};
        EXPECT_EQ(fill(added[0]->Style), styles[0].Symbols[_STYLE::Fill].Color.g);
        EXPECT_EQ(fill(added[3]->Style), styles[1].Symbols[_STYLE::Fill].Color.g);
        // Here the whole style object is exchanged instead of edited. Shape 6 came from the same
        // template as shape 4 and has to keep the old outline.
        added[4]->SetStyle(CreateStyleObject(styles[1]));
        EXPECT_EQ(outline(added[4]->Style), styles[1].Symbols[_STYLE::Outline].Size);
        EXPECT_EQ(outline(added[6]->Style), styles[0].Symbols[_STYLE::Outline].Size);
        // None of these indices leaves remainder 2 when divided by 3, so each kept style is the
        // shape's own and not the layer's. Index 17, which has no part 0 to read, is not among
        // them either. The points are copied for comparison after the layer has gone.
        for (const std::size_t i : {0u, 1u, 3u, 255u, 256u, 399u}) {
            kept.push_back(added[i]);
            keptStyles.push_back(added[i]->Style);
            keptPoints.push_back(added[i]->Parts.at(0).Points);
        }
        // One style outlives its shape, which goes with its layer.
        keptStyles.push_back(added[10]->Style);
        std::vector<ShapeObjectImpl*> all;
        for (const auto& shape : added)
            all.push_back(shape.GetRaw());
        // The shapes leave their layer before it ends. Those held in kept live on through their
        // references and must report no layer afterwards.
        layer->RemoveShapeObjects(all);
    }
    EXPECT_EQ(StyleRecordOf(keptStyles.back()).Symbols[_STYLE::Outline].Size, styles[0].Symbols[_STYLE::Outline].Size);
    // Entry 1 is the style of shape 1, whose green was set to 1 inside the block, so the change
    // has to survive the end of the layer.
    EXPECT_EQ(StyleRecordOf(keptStyles[1]).Symbols[_STYLE::Fill].Color.g, 1.0f);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i]->Parts.at(0).Points, keptPoints[i]);
        EXPECT_EQ(kept[i]->GetLayer(), nullptr);
    }
    // Released on threads of their own, in no particular order.
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < kept.size(); ++i)
        threads.emplace_back([shape = std::move(kept[i]), style = std::move(keptStyles[i])]() mutable {
            style.Reset();
            shape.Reset();
        });
    for (std::thread& thread : threads)
        thread.join();
    // The style without a kept shape is released last, after all threads have joined, and so after
    // the other kept shapes and styles are gone.
    keptStyles.back().Reset();
}

// A batch leaves what adding its shapes one by one and styling each leaves: shapes,
// values, styles, counters, extent, style events, and the index's answers, also after
// removals; into empty, smaller and larger layers, with and without listeners.
TEST(ShapeLayer, ABatchEqualsItsShapesAddedOneByOne) {
    std::vector<_STYLE> styles{_STYLE({1, 0, 0, 1}, 2, 3), _STYLE({0, 0.5f, 1, 1}, 1, 1)};
    styles[1].Symbols[_STYLE::Text].Enable = styles[1].Symbols[_STYLE::Text].Show = true;
    // One kind of listener is active at a time, since a listener may send the batch down a
    // different path and each kind has to give the same events as single insertions.
    enum class Listener { None, Style, Attribute, Insert };
    // The batch has 400 shapes, so these sizes cover an empty layer, a much smaller one and one
    // more than twice as large.
    for (const int present : {0, 6, 900}) {
        for (const Listener listener : {Listener::None, Listener::Style, Listener::Attribute, Listener::Insert}) {
            SCOPED_TRACE(::testing::Message() << present << " shapes there, listener " << static_cast<int>(listener));
            auto single = BatchTarget(present);
            auto batch = BatchTarget(present);
            std::vector<std::string> singleEvents, batchEvents;
            auto listen = [&](ShapeLayerImpl& layer, std::vector<std::string>& events) {
                // The two layers hold different objects, so events are recorded by place and not
                // by pointer. The place is looked up while the event runs, which also checks that
                // the shape is already in position then.
                auto position = [&layer](ZR::Interfaces::IShapeObject* shape) {
                    return std::to_string(layer.PositionOf(dynamic_cast<ShapeObjectImpl*>(shape)));
                };
                if (listener == Listener::Style)
                    layer.StyleChangedHandlers.Add(1, [&events, position](auto*, auto*, auto* shape, std::uint32_t f) {
                        events.push_back(position(shape) + ":" + std::to_string(f));
                        return false;
                    });
                if (listener == Listener::Attribute)
                    layer.AttributeChangedHandlers.Add(
                        1, [&events, &layer](ZR::Interfaces::IShapeObject*, const std::string& name,
                                             const ::Data::Variant&, const ::Data::Variant& stored) {
                            // The number of shapes at the time of the event goes into the text. A
                            // batch that raised its attribute events only after adding everything
                            // would produce other numbers than single insertions do.
                            events.push_back(name + "=" + stored.ToString() + "@" +
                                             std::to_string(layer.GetShapeObjectCount()));
                        });
                if (listener == Listener::Insert)
                    layer.ShapeChangedHandlers.Add(1, [&events, &layer, position](ZR::Interfaces::IShapeObject* s) {
                        events.push_back(position(s) + "/" + std::to_string(layer.GetShapeObjectCount()));
                    });
            };
            listen(*single, singleEvents);
            listen(*batch, batchEvents);
            auto other = CreateShapeLayer(3);
            // The list is built once against the batch layer and used for both. For the single
            // layer the x column is therefore a foreign one and has to be matched by name, while
            // for the batch it is the layer's own.
            std::vector<ShapeLayerImpl::NewShape> shapes = BatchShapes(*batch, *other, styles);
            std::vector<ShapeObjectImpl*> expected;
            for (ShapeLayerImpl::NewShape& shape : shapes) {
                ShapeObjectImpl* added =
                    single->AddShapeObject(shape.Parts, shape.Values, true, false, true, true, true);
                // Styling comes after the insertion here, as a second step, so the style events of
                // the batch have to match this sequence and not merely the final styles.
                if (shape.Style != nullptr)
                    added->SetStyle(CreateStyleObject(*shape.Style));
                expected.push_back(added);
            }
            const std::vector<Core::Ptr<ShapeObjectImpl>> added = batch->AddShapeObjects(shapes, false);
            EXPECT_EQ(batchEvents, singleEvents);
            // Equal event lists could both be empty, so this also demands events whenever a
            // listener is set, and none otherwise.
            EXPECT_EQ(batchEvents.empty(), listener == Listener::None);

            ASSERT_EQ(added.size(), expected.size());
            ASSERT_EQ(batch->GetShapeObjectCount(), single->GetShapeObjectCount());
            EXPECT_EQ(batch->Information().ShapeCounter, single->Information().ShapeCounter);
            EXPECT_EQ(batch->GetModifiedValue(), single->GetModifiedValue());
            const Box2 extent = batch->GetExtent(), wanted = single->GetExtent();
            EXPECT_EQ(extent.min.x, wanted.min.x);
            EXPECT_EQ(extent.min.y, wanted.min.y);
            EXPECT_EQ(extent.max.x, wanted.max.x);
            EXPECT_EQ(extent.max.y, wanted.max.y);
            std::set<const ZR::Interfaces::IShapeStyle*> ownStyles;
            for (std::size_t i = 0; i < added.size(); ++i) {
                SCOPED_TRACE(i);
                ShapeObjectImpl* a = expected[i];
                ShapeObjectImpl* b = added[i].GetRaw();
                // The batch goes behind the shapes already there, in list order: with 6 present,
                // the first new shape stands at place 6.
                EXPECT_EQ(b, batch->GetShapeObjectAt(static_cast<std::uint64_t>(present) + i));
                EXPECT_EQ(b->Position, a->Position);
                EXPECT_EQ(b->Modified, a->Modified);
                EXPECT_EQ(b->SuppressNotifications, a->SuppressNotifications);
                EXPECT_EQ(b->Box.min, a->Box.min);
                EXPECT_EQ(b->Box.max, a->Box.max);
                ASSERT_EQ(b->Parts.size(), a->Parts.size());
                for (std::size_t p = 0; p < a->Parts.size(); ++p) {
                    EXPECT_EQ(b->Parts[p].Points, a->Parts[p].Points);
                    EXPECT_EQ(b->Parts[p].Hole, a->Parts[p].Hole);
                    EXPECT_TRUE(b->Parts[p].Flags == a->Parts[p].Flags);
                }
                ASSERT_EQ(b->Values.size(), a->Values.size());
                for (std::size_t v = 0; v < a->Values.size(); ++v) {
                    EXPECT_EQ(b->Values[v].Header->GetName(), std::string(a->Values[v].Header->GetName()));
                    EXPECT_EQ(b->Values[v].Value.GetType(), a->Values[v].Value.GetType());
                    EXPECT_EQ(b->Values[v].Value.ToString(), a->Values[v].Value.ToString());
                    EXPECT_EQ(b->Values[v].IsChanged(), a->Values[v].IsChanged());
                }
                // Each new layer draws a colour of its own: the layers' styles differ.
                ASSERT_EQ(b->HasOwnStyle(), a->HasOwnStyle());
                if (b->HasOwnStyle()) {
                    // The style records are compared by content, where 0 means no difference. The
                    // set below then makes sure that equal content does not come from one object
                    // used by several shapes.
                    EXPECT_EQ(ZR::Structures::SymbolChanges(*b->Style->GetStyleRecord(), *a->Style->GetStyleRecord()),
                              0u);
                    EXPECT_TRUE(ownStyles.insert(b->Style.GetRaw()).second) << "a style object shared";
                }
            }
            // The values follow the target's column order x, name, k. Shape 1 brings its own name,
            // shape 5 brings none and gets the default, and shape 7 brings x as text, which must
            // be stored as a number.
            EXPECT_EQ(added[1]->Values[1].Value.ToString(), "n1");
            EXPECT_EQ(added[5]->Values[1].Value.ToString(), "none");
            EXPECT_EQ(added[7]->Values[0].Value.ToInt64(), 7);

            // The index answers alike, as positions, before and after removals.
            std::mt19937 random(8);
            std::uniform_real_distribution<double> corner(-50, 1050), span(0, 200);
            // Round 0 compares the layers as built; round 1 first removes every third new shape,
            // 134 of the 400. The removal checks that an index filled by a batch can also be taken
            // apart entry by entry.
            for (const int round : {0, 1}) {
                if (round == 1) {
                    std::vector<ShapeObjectImpl*> a, b;
                    for (std::size_t i = 0; i < added.size(); i += 3) {
                        a.push_back(expected[i]);
                        b.push_back(added[i].GetRaw());
                    }
                    single->RemoveShapeObjects(a);
                    batch->RemoveShapeObjects(b);
                    ASSERT_EQ(batch->GetShapeObjectCount(), single->GetShapeObjectCount());
                }
                for (int q = 0; q < 200; ++q) {
                    // Every eighth query is a single point. The corners reach 50 units beyond the
                    // area on each side, so some boxes lie partly or wholly outside it.
                    const double x = corner(random), y = corner(random), w = q % 8 == 0 ? 0.0 : span(random);
                    const Box2 box{{x, y}, {x + w, y + w}};
                    // The full query and the bare index are compared separately, because an exact
                    // test after the index could hide a superfluous index entry from the first
                    // pair.
                    std::set<std::int64_t> found, wantedFound, indexed, wantedIndexed;
                    for (ShapeObjectImpl* shape : batch->GetShapesInBoundingBox(box))
                        found.insert(batch->PositionOf(shape));
                    for (ShapeObjectImpl* shape : single->GetShapesInBoundingBox(box))
                        wantedFound.insert(single->PositionOf(shape));
                    const double low[2] = {box.min.x, box.min.y}, high[2] = {box.max.x, box.max.y};
                    batch->GetSpatialIndex()->Search(low, high, [&](ShapeObjectImpl* const& shape) {
                        indexed.insert(batch->PositionOf(shape));
                        return true;
                    });
                    single->GetSpatialIndex()->Search(low, high, [&](ShapeObjectImpl* const& shape) {
                        wantedIndexed.insert(single->PositionOf(shape));
                        return true;
                    });
                    EXPECT_EQ(found, wantedFound);
                    EXPECT_EQ(indexed, wantedIndexed);
                }
                EXPECT_EQ(batch->GetSpatialIndex()->Count(), single->GetSpatialIndex()->Count());
            }
        }
    }
}

// A shape has no lock of its own but takes its layer's. The owning thread may take it again and
// again, and another thread gets it only after as many unlocks as there were locks.
TEST(ShapeLayer, TheLockIsRecursiveAndSharedWithShapes) {
    auto layer = CreateShapeLayer(1);
    const Point p{1, 2, 3};
    ShapeObjectImpl* shape = layer->AddShapeObject(std::span(&p, 1));
    layer->Lock();
    layer->Lock();
    // A successful TryLock counts as a further lock and needs its own unlock. With the two calls
    // before it and the shape's lock after it there are four to undo.
    EXPECT_TRUE(layer->TryLock());
    shape->Lock();
    bool otherThread = true;
    // The attempt has to run on another thread, since on this one a recursive lock would succeed.
    // Joining at once also means that the plain bool is never used by two threads at the same
    // time.
    std::thread([&] { otherThread = layer->TryLock(); }).join();
    EXPECT_FALSE(otherThread);
    shape->Unlock();
    layer->Unlock();
    layer->Unlock();
    layer->Unlock();
    // The check now goes through the shape after the layer was locked three times and the shape
    // once, so a single missing unlock on either side would make it fail. The thread that took the
    // lock must also release it.
    std::thread([&] {
        otherThread = shape->TryLock();
        if (otherThread)
            shape->Unlock();
    }).join();
    EXPECT_TRUE(otherThread);
}

// Readers on other threads (the map's loader, a shape access merge) read shapes and columns
// under the layer's lock: every write waits for it, and the structure version tells a
// reader whether the shapes and columns it listed are still the layer's.
TEST(ShapeLayer, WritesWaitForAReaderHoldingTheLockAndRemovalsAndColumnsChangeTheVersion) {
    const auto int64 = static_cast<std::int32_t>(::Data::Structures::ValueType::Int64);
    // A case is a write plus the answer whether the structure version has to change. Added,
    // removed or renamed columns and removed shapes count as structural; changed values, points,
    // parts or a column's type do not.
    struct Case {
        const char* name;
        std::function<void(ShapeLayerImpl&, ShapeObjectImpl&)> write;
        bool structural;
    };
    const std::vector<Case> cases = {
        {"attribute value",
         [](ShapeLayerImpl& layer, ShapeObjectImpl& shape) {
             shape.SetAttributeValue(layer.GetHeaderObject("height"), ::Data::Variant(std::int64_t{7}), true);
         },
         false},
        {"part points",
         [](ShapeLayerImpl&, ShapeObjectImpl& shape) {
             const Point points[] = {{5, 5, 0}, {6, 6, 0}};
             Core::CallChecked([&](Core::IErrorCode** error) { return shape.SetPartPoints(0, points, 2, error); });
         },
         false},
        {"added part",
         [](ShapeLayerImpl&, ShapeObjectImpl& shape) {
             const Point points[] = {{5, 5, 0}, {6, 6, 0}};
             shape.AddPartPoints(points, 2, false);
         },
         false},
        {"removed part", [](ShapeLayerImpl&, ShapeObjectImpl& shape) { shape.RemovePart(std::size_t{1}); }, false},
        {"removed point", [](ShapeLayerImpl&, ShapeObjectImpl& shape) { shape.RemovePoint(0, 0); }, false},
        {"replaced parts",
         [](ShapeLayerImpl&, ShapeObjectImpl& shape) { shape.ReplaceParts(std::vector<ShapePart>(1)); }, false},
        {"no parts", [](ShapeLayerImpl&, ShapeObjectImpl& shape) { shape.RemoveAllParts(); }, false},
        {"simplified", [](ShapeLayerImpl&, ShapeObjectImpl& shape) { shape.Simplify(0.5); }, false},
        {"heights from a column",
         [](ShapeLayerImpl&, ShapeObjectImpl& shape) { shape.SetPointHeightsFromTheAttribute("z"); }, false},
        {"scaled",
         [](ShapeLayerImpl&, ShapeObjectImpl& shape) {
             shape.ScaleBy({{0, 0}, {4, 4}}, {{0, 0}, {8, 8}});
         },
         false},
        {"column type",
         [](ShapeLayerImpl& layer, ShapeObjectImpl&) {
             layer.ModifyHeaderObjectDataType("height", ZR::Api::Spatial::AttributeTypes::Double);
         },
         false},
        {"added column", [int64](ShapeLayerImpl& layer, ShapeObjectImpl&) { layer.AddHeaderObject("width", int64); },
         true},
        {"removed column", [](ShapeLayerImpl& layer, ShapeObjectImpl&) { layer.RemoveHeaderObject("height"); }, true},
        {"renamed column", [](ShapeLayerImpl& layer, ShapeObjectImpl&) { layer.RenameHeaderObject("height", "tall"); },
         true},
        {"removed shape", [](ShapeLayerImpl& layer, ShapeObjectImpl&) { layer.RemoveShapeObject(0, true); }, true},
        {"all shapes removed", [](ShapeLayerImpl& layer, ShapeObjectImpl&) { layer.RemoveAllShapeObjects(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto layer = CreateShapeLayer(2);
        layer->AddHeaderObject("height", int64);
        layer->AddHeaderObject("z", static_cast<std::int32_t>(::Data::Structures::ValueType::Double));
        // The shape has two parts and the layer two columns, so that each write in the table finds
        // its target, such as part 1 to remove or column z to read heights from.
        const Point first[] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}};
        const Point second[] = {{3, 3, 0}, {4, 4, 0}};
        ShapeObjectImpl* shape = layer->AddShapeObject(std::span(first, 3));
        shape->AddPartPoints(second, 2, false);
        // The version is read before the writer starts; read later, it could already include the
        // change.
        const std::uint64_t version = layer->GetStructureVersion();
        std::atomic<bool> written{false};
        std::thread writer;
        {
            // The lock is held by this thread while the writer starts, so a write that respects
            // the lock waits until the block ends.
            const Core::ObjectLock<ShapeLayerImpl> reading(layer.GetRaw());
            writer = std::thread([&] {
                c.write(*layer, *shape);
                written = true;
            });
            // The pause gives a write that ignores the lock time to finish and be noticed. A slow
            // thread start can hide such a write, but cannot make a correct one fail.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // This must not become an ASSERT: its early return would destroy a thread that was not
            // joined, and std::thread then ends the program.
            EXPECT_FALSE(written) << "written while another thread held the lock";
        }
        // The join stands outside the block because the lock has to be released first. Inside,
        // this thread would wait for a writer that in turn waits for the lock.
        writer.join();
        EXPECT_TRUE(written);
        // The comparison works both ways: a structural write must change the version, and any
        // other must leave it, so that readers do not discard lists that are still good.
        EXPECT_EQ(layer->GetStructureVersion() != version, c.structural);
    }
}

TEST(ShapeLayer, ShapesOutliveTheirLayerAsStandalone) {
    auto layer = CreateShapeLayer(1);
    const Point p{1, 2, 3};
    // The smart pointer takes a reference of its own, which keeps the shape alive when the layer
    // goes with the next assignment.
    Core::Ptr<ShapeObjectImpl> shape = layer->AddShapeObject(std::span(&p, 1));
    layer = nullptr;
    EXPECT_EQ(shape->GetShapeLayer(), nullptr);
    // Without a layer there is no lock to take. TryLock says so by its result, while Lock and
    // Unlock throw, so code holding a shape of unknown state can try without handling an
    // exception.
    EXPECT_FALSE(shape->TryLock());
    try {
        shape->Lock();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Standalone ShapeObject cannot be locked! ShapeLayer lifetime already ended");
    }
    EXPECT_THROW(shape->Unlock(), std::runtime_error);
    EXPECT_EQ(shape->GetIndex(), -1);
    // Work on the shape's own points goes on without a layer, and the geometry type remains
    // available through its header.
    shape->UpdateBoundingBox();
    EXPECT_EQ(shape->Box.min.x, 1.0);
    EXPECT_EQ(shape->GetShapeHeader()->GetGeometryType(), 1);
}

TEST(ShapeLayer, CopiesShapesWhoseIdentifierIsMissing) {
    const auto int64 = static_cast<std::int32_t>(::Data::Structures::ValueType::Int64);
    auto make = [&](std::vector<std::int64_t> ids) {
        auto layer = CreateShapeLayer(1);
        AttributeHeader* id = layer->AddHeaderObject("id", int64);
        layer->SetIdentifierName("id");
        for (std::int64_t value : ids) {
            // The x coordinate equals the identifier, so a box query can pick out shapes by their
            // number.
            const Point p{double(value), 0, 0};
            layer->AddShapeObject(std::span(&p, 1))->SetAttributeValue(id, ::Data::Variant(value), true);
        }
        return layer;
    };
    auto mine = make({1, 2});
    auto source = make({2, 3, 3});
    // Identifier 2 is present already and is skipped, but both shapes with 3 are copied. An
    // identifier is thus compared with those the layer had before the call, not with copies just
    // made, and the total is 2 + 2 = 4.
    EXPECT_EQ(mine->AddObjectsWithMissingId(source.GetRaw()), 2u);
    ASSERT_EQ(mine->GetShapeObjectCount(), 4);
    EXPECT_EQ(mine->GetShapeObjectAt(std::uint64_t{3})->Values[0].Value.ToInt64(), 3);
    // The box covers x from 2.5 to 3.5 and finds both new shapes, so the copies are indexed
    // without a further step.
    EXPECT_EQ(mine->GetShapesInBoundingBox({{2.5, -1}, {3.5, 1}}).size(), 2u);
    EXPECT_EQ(mine->AddObjectsWithMissingId(nullptr), 0u);
    // Columns and identifier match, but the geometry type differs, and nothing is copied.
    auto lines = CreateShapeLayer(2);
    lines->AddHeaderObject("id", int64);
    lines->SetIdentifierName("id");
    EXPECT_EQ(mine->AddObjectsWithMissingId(lines.GetRaw()), 0u);

    auto all = make({1});
    auto more = make({1, 1, 2});
    all->SetIdentifierName("");
    more->SetIdentifierName("");
    EXPECT_EQ(all->AddObjectsWithMissingId(more.GetRaw()), 3u);
}

namespace {

using ValueType = ::Data::Structures::ValueType;

// Polygons (some with a hole, one without points) with columns a, b, c; b is a text,
// c the column the target layers lack; the fifth shape is selected.
Core::Ptr<ShapeLayerImpl> MovingSource(::Data::Interfaces::IProperties* properties) {
    auto layer = CreateShapeLayer(3);
    layer->AddHeaderObject("a", static_cast<std::int32_t>(ValueType::Int32));
    layer->AddHeaderObject("b", static_cast<std::int32_t>(ValueType::String));
    layer->AddHeaderObject("c", static_cast<std::int32_t>(ValueType::Double));
    // The generator is local and its seed fixed, so two calls give layers with equal content. The
    // move test needs this: one layer is copied from, the other is emptied.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> position(0, 500);
    for (int i = 0; i < 40; ++i) {
        ShapeObjectImpl* shape = nullptr;
        if (i == 7) {
            // Shape 7 exists without geometry, so a move also has to handle a shape that has no
            // index entry.
            shape = layer->AddNewShapeObject();
        } else {
            const double x = position(random), y = position(random);
            std::vector<std::vector<Point>> rings{Square(x, y, 10)};
            if (i % 3 == 0)
                rings.push_back(Square(x + 2, y + 2, 3));
            const std::vector<std::uint8_t> wkb = PolygonWkb(3, rings);
            shape = layer->AddShapeObjectFromWkb(wkb.data(), wkb.size());
        }
        // The values 0 to 3 repeat and give the target four groups to sort the shapes into. Every
        // fifth shape gets no b, so missing values are covered too.
        shape->SetAttributeValue(layer->GetHeaderObject("a"), ::Data::Variant(std::int32_t{i % 4}), true);
        if (i % 5 != 0)
            shape->SetAttributeValue(layer->GetHeaderObject("b"), ::Data::Variant::FromString("n" + std::to_string(i)),
                                     true);
        shape->SetAttributeValue(layer->GetHeaderObject("c"), ::Data::Variant(i * 0.5), true);
        // Shape 3 is the one with a property set, which lets the test tell shapes with extra data
        // from plain ones after the move.
        if (i == 3)
            shape->SetProperties(properties);
    }
    layer->SelectShapeObject(layer->GetShapeObjectAt(std::uint64_t{5}), false);
    return layer;
}

// Columns b (text), a (64-bit: the copy converts), d (only here); grouped by a; the
// given number of shapes there already.
Core::Ptr<ShapeLayerImpl> MovingTarget(int present) {
    auto layer = CreateShapeLayer(3);
    // The capital B differs from the source's b, so the columns must be matched without regard to
    // case. The order of the two shared columns is also swapped, which rules out matching by
    // place.
    layer->AddHeaderObject("B", static_cast<std::int32_t>(ValueType::String));
    layer->AddHeaderObject("a", static_cast<std::int32_t>(ValueType::Int64));
    layer->AddHeaderObject("d", static_cast<std::int32_t>(ValueType::Int32));
    for (int i = 0; i < present; ++i) {
        const std::vector<std::uint8_t> wkb = PolygonWkb(3, {Square(600.0 + i, 600.0, 5)});
        layer->AddShapeObjectFromWkb(wkb.data(), wkb.size());
    }
    // The grouping is set up before any shape is moved in, so new shapes have to be put into their
    // groups on arrival.
    layer->GroupShapesBy("a");
    return layer;
}

// Holds the place of the shape and the layer's size at the moment of the event, not afterwards.
// Equality is defaulted so that two whole event lists can be compared.
struct InsertEvent {
    std::int64_t Position;
    std::int32_t Count;
    bool operator==(const InsertEvent&) const = default;
};

} // namespace

// Copies made one by one serve as the reference, and a move has to leave the target in the same
// state. Both start from equal targets and equal sources.
TEST(ShapeLayer, MovedShapesEqualTheCopiesAddShapeObjectMakes) {
    Core::Ptr<::Data::Interfaces::IProperties> properties;
    ASSERT_TRUE(Data_CreateProperties(properties.GetAddressOf(), nullptr));
    // Targets empty, smaller and larger than the batch; with and without insert listeners.
    using Kind = ShapeLayerImpl::CopyKind;
    // The order is deliberately not ascending, because the target must take the shapes in the
    // listed order. The list includes the selected shape 5, the empty shape 7, and the first and
    // last places.
    const std::vector<std::size_t> some{5, 2, 30, 7, 39, 0};
    for (const auto& [kind, positions, present, listened] : [&] {
             // Three kinds, two position lists, three target sizes and two listener settings make
             // 36 cases. The null pointer stands for all positions, and the other one points at
             // the list above, which outlives the loop.
             std::vector<std::tuple<Kind, const std::vector<std::size_t>*, int, bool>> cases;
             for (const Kind kind : {Kind::Shape, Kind::Interface, Kind::Copy})
                 for (const std::vector<std::size_t>* positions :
                      {static_cast<const std::vector<std::size_t>*>(nullptr), &some})
                     for (const int present : {0, 10, 100})
                         for (const bool listened : {false, true})
                             cases.emplace_back(kind, positions, present, listened);
             return cases;
         }()) {
        {
            SCOPED_TRACE(::testing::Message()
                         << "kind " << static_cast<int>(kind) << ", some " << (positions != nullptr) << ", " << present
                         << " shapes there, listened " << listened);
            auto copied = MovingTarget(present);
            auto moved = MovingTarget(present);
            std::vector<InsertEvent> copiedEvents, movedEvents;
            auto listen = [&](ShapeLayerImpl& layer, std::vector<InsertEvent>& events) {
                layer.ShapeChangedHandlers.Add(1, [&layer, &events](ZR::Interfaces::IShapeObject* shape) {
                    events.push_back(
                        {layer.PositionOf(dynamic_cast<ShapeObjectImpl*>(shape)), layer.GetShapeObjectCount()});
                });
            };
            if (listened) {
                // The listeners are added after the targets were filled, so only the arriving
                // shapes are recorded.
                listen(*copied, copiedEvents);
                listen(*moved, movedEvents);
            }
            auto source = MovingSource(properties.GetRaw());
            // A move without positions takes all shapes in layer order, so the copying side needs
            // that order written out.
            std::vector<std::size_t> all(static_cast<std::size_t>(source->GetShapeObjectCount()));
            std::iota(all.begin(), all.end(), std::size_t{0});
            for (const std::size_t i : positions != nullptr ? *positions : all) {
                ShapeObjectImpl* shape = source->GetShapeObjectAt(static_cast<std::uint64_t>(i));
                if (kind == Kind::Shape)
                    copied->AddShapeObject(shape);
                else if (kind == Kind::Interface)
                    copied->AddShapeObject(static_cast<ZR::Interfaces::IShapeObject*>(shape));
                else
                    copied->AddShapeObjectCopy(static_cast<ZR::Interfaces::IShapeObject*>(shape));
            }
            auto other = MovingSource(properties.GetRaw());
            moved->MoveShapeObjectsFrom(*other, positions, kind);

            // The source ends up empty even when only six positions were listed: the shapes not
            // moved are gone as well. Its selection and its index must be cleared with them.
            EXPECT_EQ(other->GetShapeObjectCount(), 0);
            EXPECT_EQ(other->GetSelectedShapeObjectCount(), 0u);
            EXPECT_TRUE(other->GetShapesInBoundingBox(Box2{{-1e9, -1e9}, {1e9, 1e9}}).empty());
            EXPECT_EQ(movedEvents, copiedEvents);
            EXPECT_EQ(moved->Information().ShapeCounter, copied->Information().ShapeCounter);
            ASSERT_EQ(moved->GetShapeObjectCount(), copied->GetShapeObjectCount());
            const Box2 extent = moved->GetExtent(), expected = copied->GetExtent();
            EXPECT_EQ(extent.min.x, expected.min.x);
            EXPECT_EQ(extent.max.y, expected.max.y);
            // Shape 5 was selected in the source, and that selection must not come along.
            EXPECT_EQ(moved->GetSelectedShapeObjectCount(), 0u);
            for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(copied->GetShapeObjectCount()); ++i) {
                SCOPED_TRACE(i);
                ShapeObjectImpl* a = copied->GetShapeObjectAt(i);
                ShapeObjectImpl* b = moved->GetShapeObjectAt(i);
                // A moved shape is the same object in a new place, so its link to the layer and
                // its stored place have to be rewritten.
                EXPECT_EQ(b->Layer, moved.GetRaw());
                EXPECT_EQ(b->Position, i);
                // Kind Copy keeps the style object of the source layer. The two sides had
                // different source layers, so each is compared with its own.
                if (kind == Kind::Copy && i >= static_cast<std::uint64_t>(present)) {
                    EXPECT_EQ(a->Style.GetRaw(), source->Information().Style.GetRaw());
                    EXPECT_EQ(b->Style.GetRaw(), other->Information().Style.GetRaw());
                } else {
                    // With the other kinds a shape takes the style of its group, or that of the
                    // target layer when it is in no group.
                    EXPECT_EQ(b->Style.GetRaw(), b->GetGroup() != nullptr ? b->GetGroup()->Style.GetRaw()
                                                                          : moved->Information().Style.GetRaw());
                }
                // Both sources were given the same property set, so equal pointers show that a
                // move and a copy both pass on that object.
                EXPECT_EQ(b->GetProperties(), a->GetProperties());
                EXPECT_EQ(b->FindExtras() != nullptr, a->FindExtras() != nullptr);
                EXPECT_EQ(b->Modified, a->Modified);
                EXPECT_EQ(b->Box.min.x, a->Box.min.x);
                EXPECT_EQ(b->Box.max.y, a->Box.max.y);
                ASSERT_EQ(b->Parts.size(), a->Parts.size());
                for (std::size_t p = 0; p < a->Parts.size(); ++p) {
                    EXPECT_EQ(b->Parts[p].Points, a->Parts[p].Points);
                    EXPECT_EQ(b->Parts[p].Hole, a->Parts[p].Hole);
                    EXPECT_TRUE(b->Parts[p].Flags == a->Parts[p].Flags);
                }
                ASSERT_EQ(b->Values.size(), a->Values.size());
                for (std::size_t v = 0; v < a->Values.size(); ++v) {
                    // A value must refer to the target's own column of that name. A link left to
                    // the source's column would have the right name and still fail here.
                    EXPECT_EQ(b->Values[v].Header.GetRaw(),
                              a->Values[v].Header.GetRaw() == nullptr
                                  ? nullptr
                                  : moved->GetHeaderObject(a->Values[v].Header->GetName()));
                    EXPECT_EQ(b->Values[v].Value.GetType(), a->Values[v].Value.GetType());
                    EXPECT_EQ(b->Values[v].Value.ToString(), a->Values[v].Value.ToString());
                    EXPECT_EQ(b->Values[v].IsChanged(), a->Values[v].IsChanged());
                }
                const ShapeGroup* groupA = a->GetGroup();
                const ShapeGroup* groupB = b->GetGroup();
                // This has to be an ASSERT, because the key is read from both groups below and one
                // of them could otherwise be null.
                ASSERT_EQ(groupB != nullptr, groupA != nullptr);
                if (groupA != nullptr) {
                    EXPECT_EQ(groupB->Key, groupA->Key);
                }
            }
            // Source shapes end at 510 at most and the shapes present before start at 600. The
            // first two boxes therefore test the arrivals, the third the shapes that were there
            // already.
            for (const Box2& box :
                 {Box2{{0, 0}, {250, 250}}, Box2{{100, 300}, {510, 510}}, Box2{{590, 590}, {700, 700}}}) {
                std::set<std::int64_t> a, b;
                for (ShapeObjectImpl* shape : copied->GetShapesInBoundingBox(box))
                    a.insert(copied->PositionOf(shape));
                for (ShapeObjectImpl* shape : moved->GetShapesInBoundingBox(box))
                    b.insert(moved->PositionOf(shape));
                EXPECT_EQ(b, a);
                // Ensures that the third box really finds something when shapes were present,
                // since two empty results would be equal too.
                if (present > 0 && box.min.x == 590) {
                    EXPECT_FALSE(a.empty());
                }
            }
        }
    }
}

// With attribute listeners on the target, a move has to raise the same events in the same order,
// with the stored values after conversion, as adding the shapes one by one.
TEST(ShapeLayer, MovingIntoALayerWithAttributeListenersCopiesThroughThem) {
    Core::Ptr<::Data::Interfaces::IProperties> properties;
    ASSERT_TRUE(Data_CreateProperties(properties.GetAddressOf(), nullptr));
    auto copied = MovingTarget(3);
    auto moved = MovingTarget(3);
    std::vector<std::string> copiedNames, movedNames;
    copied->AttributeChangedHandlers.Add(
        1, [&](ZR::Interfaces::IShapeObject*, const std::string& name, const ::Data::Variant&,
               const ::Data::Variant& stored) { copiedNames.push_back(name + "=" + stored.ToString()); });
    moved->AttributeChangedHandlers.Add(
        1, [&](ZR::Interfaces::IShapeObject*, const std::string& name, const ::Data::Variant&,
               const ::Data::Variant& stored) { movedNames.push_back(name + "=" + stored.ToString()); });
    auto source = MovingSource(properties.GetRaw());
    for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(source->GetShapeObjectCount()); ++i)
        copied->AddShapeObject(source->GetShapeObjectAt(i));
    auto other = MovingSource(properties.GetRaw());
    moved->MoveShapeObjectsFrom(*other);
    EXPECT_EQ(movedNames, copiedNames);
    // Rules out that both lists match only because no event was raised.
    EXPECT_FALSE(movedNames.empty());
    EXPECT_EQ(other->GetShapeObjectCount(), 0);
    EXPECT_EQ(moved->GetShapeObjectCount(), 43);
}

TEST(ShapeLayer, MovesRefusePositionsOutsideTheLayerOrTwice) {
    Core::Ptr<::Data::Interfaces::IProperties> properties;
    ASSERT_TRUE(Data_CreateProperties(properties.GetAddressOf(), nullptr));
    auto target = MovingTarget(2);
    auto other = MovingSource(properties.GetRaw());
    // The source has 40 shapes, so 40 is the first place outside; the second list names place 3
    // twice. Position 1 is valid but must not move either, so the list has to be checked before
    // anything changes. The second round relies on the source being intact after the first.
    for (const std::vector<std::size_t>& positions :
         {std::vector<std::size_t>{1, 40}, std::vector<std::size_t>{3, 3}}) {
        EXPECT_ANY_THROW(target->MoveShapeObjectsFrom(*other, &positions, ShapeLayerImpl::CopyKind::Interface));
        EXPECT_EQ(target->GetShapeObjectCount(), 2);
        EXPECT_EQ(other->GetShapeObjectCount(), 40);
    }
}

// The layer is run with and without a removal listener, and a repeated entry must neither remove a
// neighbour nor raise a second event in either case.
TEST(ShapeLayer, AShapeListedTwiceIsRemovedOnce) {
    for (const bool listened : {false, true}) {
        SCOPED_TRACE(listened);
        auto layer = CreateShapeLayer(1);
        std::vector<ShapeObjectImpl*> shapes;
        for (int i = 0; i < 6; ++i) {
            const Point p{i * 10.0, 0, 0};
            layer->AddShapeObject(std::span(&p, 1));
            shapes.push_back(layer->GetShapeObjectAt(static_cast<std::uint64_t>(i)));
        }
        int removing = 0;
        if (listened)
            layer->ShapeRemovingHandlers.Add(1, [&](ZR::Interfaces::IShapeObject*) { ++removing; });
        // Two shapes are listed five times in all. Had the repeats been taken as places, shapes
        // that moved up into the gaps would vanish too; instead the points at 0, 10, 30 and 50
        // stay.
        layer->RemoveShapeObjects({shapes[2], shapes[4], shapes[2], shapes[4], shapes[2]});
        ASSERT_EQ(layer->GetShapeObjectCount(), 4);
        const double expected[] = {0, 10, 30, 50};
        for (std::uint64_t i = 0; i < 4; ++i)
            EXPECT_EQ(layer->GetShapeObjectAt(i)->Box.min.x, expected[i]) << i;
        EXPECT_EQ(removing, listened ? 2 : 0);
    }
}

TEST(ShapeLayer, BulkRemovalsLeaveWhatRemovalsOneByOneLeave) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> position(0, 100);
    auto make = [&](std::uint32_t seed) {
        // The generator is shared, so it is seeded anew for each layer. Two calls with the same
        // seed thus give the same 200 points at the same places.
        random.seed(seed);
        auto layer = CreateShapeLayer(1);
        for (int i = 0; i < 200; ++i) {
            const Point p{position(random), position(random), 0};
            layer->AddShapeObject(std::span(&p, 1));
        }
        // The selected places include two neighbours, 50 and 51, so the selection has to stay
        // right when one of them goes or both move up.
        for (std::uint64_t i : {3u, 50u, 51u, 120u})
            layer->SelectShapeObject(layer->GetShapeObjectAt(i), false);
        return layer;
    };
    // Listened removals go one by one; the others close the list once.
    for (const std::size_t count : {5u, 30u, 150u}) {
        SCOPED_TRACE(count);
        auto single = make(9);
        auto bulk = make(9);
        int removing = 0;
        // Only this layer gets a listener, which is what makes the two removals take different
        // paths. The counter later confirms one event for each removed shape.
        single->ShapeRemovingHandlers.Add(1, [&](ZR::Interfaces::IShapeObject*) { ++removing; });
        std::vector<std::size_t> order(200);
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::shuffle(order.begin(), order.end(), random);
        // The pointers are gathered from both layers before anything is removed. The same shuffled
        // places then mean matching shapes, which would no longer hold once places had moved.
        std::vector<ShapeObjectImpl*> a, b;
        for (std::size_t k = 0; k < count; ++k) {
            a.push_back(single->GetShapeObjectAt(static_cast<std::uint64_t>(order[k])));
            b.push_back(bulk->GetShapeObjectAt(static_cast<std::uint64_t>(order[k])));
        }
        single->RemoveShapeObjects(a);
        bulk->RemoveShapeObjects(b);
        EXPECT_EQ(removing, static_cast<int>(count));
        ASSERT_EQ(bulk->GetShapeObjectCount(), single->GetShapeObjectCount());
        for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(bulk->GetShapeObjectCount()); ++i) {
            EXPECT_EQ(bulk->GetShapeObjectAt(i)->Box.min.x, single->GetShapeObjectAt(i)->Box.min.x);
            // Equal coordinates prove the order; this line also checks that each shape's stored
            // place was renumbered to match it.
            EXPECT_EQ(bulk->PositionOf(bulk->GetShapeObjectAt(i)), static_cast<std::int64_t>(i));
        }
        // The selections consist of different objects, so they are compared by place, in selection
        // order.
        std::vector<std::int64_t> selectedA, selectedB;
        for (ShapeObjectImpl* shape : single->GetSelectedShapeObjects())
            selectedA.push_back(single->PositionOf(shape));
        for (ShapeObjectImpl* shape : bulk->GetSelectedShapeObjects())
            selectedB.push_back(bulk->PositionOf(shape));
        EXPECT_EQ(selectedB, selectedA);
        for (const Box2& box : {Box2{{0, 0}, {50, 50}}, Box2{{20, 40}, {90, 100}}}) {
            std::set<std::int64_t> found, expected;
            for (ShapeObjectImpl* shape : bulk->GetShapesInBoundingBox(box))
                found.insert(bulk->PositionOf(shape));
            for (ShapeObjectImpl* shape : single->GetShapesInBoundingBox(box))
                expected.insert(single->PositionOf(shape));
            EXPECT_EQ(found, expected);
            // PositionOf gives -1 for a shape that is not in the layer, so a removed shape still
            // listed in the index would show up as -1 in this set.
            EXPECT_FALSE(found.count(-1));
        }
    }
}

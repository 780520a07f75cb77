// Object-wise intersection: one result shape per shape of A that meets B's polygons,
// the flags, the progress and error lines, failures, and serial against parallel runs.
#include "OverlapTestSupport.h"

#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/Intersection/ObjectIntersection.h>
#include <ZR/Spatial/Shape/Intersection/ParallelForEach.h>
#include <ZR/Spatial/Shape/ShapeLayerHelpers.h>
#include <ZrTesting/ShapeStandIns.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace OverlayTest;
using namespace OverlapTest;
using namespace ZR::Spatial::Shape::Intersection;
using LayerValue = ZR::Api::Spatial::Shape::ShapeLayer;

namespace {

// Goes through the public Intersect entry with the raw pointers wrapped as LayerValue, so
// exceptions from the operation reach the test unchanged. The defaults ask for a new layer without
// links.
ResultLayer IntersectAB(const Core::Ptr<ShapeLayerImpl>& a, const Core::Ptr<ShapeLayerImpl>& b, bool newLayer = true,
                        bool link = false) {
    return Intersect(LayerValue(a.GetRaw()), LayerValue(b.GetRaw()), newLayer, link);
}

// A layer of another implementation that one thread at a time may read (as the cached
// layer, whose reads move its window): it notes every query's thread and any overlap.
class SingleReaderLayer final : public ZrTesting::UnusedLayerOperations {
public:
    // Takes shared ownership of the inner layer, which does the real lookups and hands out the
    // shapes, so it has to live as long as this wrapper.
    explicit SingleReaderLayer(Core::Ptr<ShapeLayerImpl> inner) : m_inner(std::move(inner)) {}
    // Counting is switched off because the test keeps the object on its stack: a LayerValue that
    // takes and drops references must not destroy it. In return the object has to outlive whatever
    // holds a pointer to it.
    void AddReference() noexcept override {}
    void Release() noexcept override {}
    void Lock() override {}
    bool TryLock() override { return true; }
    void Unlock() override {}

    // The box query is the read under observation: the counters are updated here and the answer
    // comes unchanged from the inner layer, so results can be compared with a run on that layer
    // itself.
    bool GetShapeObjectsInBox(double x1, double y1, double x2, double y2, ::Data::Interfaces::IObjectList** out,
                              Core::IErrorCode** error) override {
        // exchange returns the previous value, so true means that another query had entered and
        // not yet left. Test and set are one atomic step; a separate load and store could miss two
        // threads entering together.
        if (m_reading.exchange(true))
            m_overlaps.fetch_add(1);
        if (std::this_thread::get_id() != m_owner)
            m_foreign.fetch_add(1);
        m_queries.fetch_add(1);
        const bool ok = m_inner->GetShapeObjectsInBox(x1, y1, x2, y2, out, error);
        // Cleared only after the inner query has returned, so the whole read counts as busy and
        // not just its start.
        m_reading.store(false);
        return ok;
    }
    // Count and shape access are passed on without being noted; Queries() therefore counts box
    // queries alone.
    std::int32_t GetShapeObjectCount() override { return m_inner->GetShapeObjectCount(); }
    ZR::Interfaces::IShapeObject* GetShapeObject(std::int32_t index) override { return m_inner->GetShapeObject(index); }
    // Not used by the intersection.
    bool GetExtent(ZR::Interfaces::IBoundingBox3d**) override { ZrTesting::StandIns::Unused("GetExtent"); }
    std::uint32_t GetShapeObjectsInBoundingBox(double, double, double, double,
                                               ::Data::Interfaces::IObjectList**) override {
        ZrTesting::StandIns::Unused("GetShapeObjectsInBoundingBox");
    }
    std::int32_t IndexOf(ZR::Interfaces::IShapeObject*) override { ZrTesting::StandIns::Unused("IndexOf"); }
    const char* GetName() override { return "single reader"; }
    ZR::Interfaces::IShapeHeader* GetShapeHeader() override { return m_inner->GetShapeHeader(); }
    // Whether the layer is in degrees decides the clipping grid.
    ZR::Interfaces::ICrs* GetSourceCrs() override { return m_inner->GetSourceCrs(); }
    ZR::Interfaces::ICrs* GetTargetCrs() override { return m_inner->GetTargetCrs(); }
    bool GetClosestShapes(double, double, double, double, double, double, ::Data::Interfaces::IObjectList**,
                          Core::IErrorCode**) override {
        ZrTesting::StandIns::Unused("GetClosestShapes");
    }

    int Queries() const { return m_queries.load(); }
    int Overlaps() const { return m_overlaps.load(); }
    int Foreign() const { return m_foreign.load(); }

private:
    Core::Ptr<ShapeLayerImpl> m_inner;
    // The initializer runs during construction, so the thread that creates the object is the one
    // its queries are expected from. Create it on the thread that calls Intersect.
    std::thread::id m_owner = std::this_thread::get_id();
    // Atomic because the layer has to report concurrent use correctly when it happens; plain
    // fields would themselves race in exactly that case.
    std::atomic<bool> m_reading{false};
    std::atomic<int> m_queries{0}, m_overlaps{0}, m_foreign{0};
};

// The length of areas is also the expected number of result shapes. An empty list means that no
// shape may come out at all, not one with area 0.
struct AreaCase {
    const char* name;
    std::vector<Feature> a;
    std::vector<Feature> b;
    std::vector<double> areas; // of the result shapes, in A's order
};

} // namespace

TEST(Intersect, ShapeByShapeAreas) {
    // Worked areas: of the two overlapping B squares, each covers 6 x 6 of A and they share the 2
    // x 2 square from 4 to 6, giving 36 + 36 - 4 = 68. With holes, A and B share 5 x 10 = 50, less
    // A's 2 x 2 hole and B's 2 x 2 hole, giving 42. In the order case the middle shape has no
    // result, so the areas 4 and 3 move together without a gap.
    const std::vector<AreaCase> cases = {
        {"no shapes in A", {}, {{1, "b", Rectangle(0, 0, 10, 10), {}}}, {}},
        {"no shapes in B", {{1, "a", Rectangle(0, 0, 10, 10), {}}}, {}, {}},
        {"far from B", {{1, "a", Rectangle(0, 0, 1, 1), {}}}, {{1, "b", Rectangle(5, 5, 6, 6), {}}}, {}},
        // B's box covers the shape but B's polygon (an L) does not reach it.
        {"in B's box only",
         {{1, "a", Rectangle(6, 6, 9, 9), {}}},
         {{1, "b", {{0, 0, 0}, {10, 0, 0}, {10, 2, 0}, {2, 2, 0}, {2, 10, 0}, {0, 10, 0}, {0, 0, 0}}, {}}},
         {}},
        {"inside B", {{1, "a", Rectangle(2, 2, 4, 5), {}}}, {{1, "b", Rectangle(0, 0, 10, 10), {}}}, {6.0}},
        {"two overlapping B polygons count once",
         {{1, "a", Rectangle(0, 0, 10, 10), {}}},
         {{1, "b", Rectangle(-1, -1, 6, 6), {}}, {2, "c", Rectangle(4, 4, 12, 12), {}}},
         {36.0 + 36.0 - 4.0}},
        {"touching along an edge", {{1, "a", Rectangle(0, 0, 5, 5), {}}}, {{1, "b", Rectangle(5, 0, 9, 5), {}}}, {}},
        {"touching at a corner", {{1, "a", Rectangle(0, 0, 5, 5), {}}}, {{1, "b", Rectangle(5, 5, 9, 9), {}}}, {}},
        {"holes on both sides",
         {{1, "a", Rectangle(0, 0, 10, 10), {Rectangle(1, 1, 3, 3)}}},
         {{1, "b", Rectangle(0, 0, 5, 10), {Rectangle(2, 6, 4, 8)}}},
         {50.0 - 4.0 - 4.0}},
        {"a piece touching another's outline at all its corners",
         {{1, "a", Rectangle(0, 0, 10, 10), {}}},
         NotchAndTriangle(),
         {73.0 + 9.0}},
        {"order of A is kept",
         {{1, "a", Rectangle(0, 0, 2, 2), {}},
          {2, "x", Rectangle(50, 50, 51, 51), {}},
          {3, "c", Rectangle(3, 3, 4, 6), {}}},
         {{1, "b", Rectangle(-10, -10, 10, 10), {}}},
         {4.0, 3.0}},
    };
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = MakeLayer("a", "", c.a);
        auto b = MakeLayer("b", "", c.b);
        // The flag decides what the result layer carries besides geometry; count, order and areas
        // must be the same for both values.
        for (bool newLayer : {true, false}) {
            ResultLayer result = IntersectAB(a, b, newLayer);
            ASSERT_TRUE(result);
            // Fatal on a mismatch, because the loop below indexes the result by the expected
            // count.
            ASSERT_EQ(result->GetShapeObjectCount(), static_cast<std::int32_t>(c.areas.size()));
            for (std::size_t i = 0; i < c.areas.size(); ++i)
                EXPECT_NEAR(Area(result->GetShapeObject(static_cast<std::int32_t>(i))), c.areas[i], 1e-9);
        }
    }
}

TEST(Intersect, PartsKeepPointsHolesAndFlags) {
    auto a = MakeLayer("a", "", {{1, "a", Rectangle(0, 0, 10, 10, 4), {Rectangle(2, 2, 3, 3, 4)}}});
    // B surrounds A completely, so no edges cross and each result vertex is one of A's. The
    // heights differ, 4 in A and 9 in B, so a height taken from B would show.
    auto b = MakeLayer("b", "", {{1, "b", Rectangle(-5, -5, 20, 20, 9), {}}});
    ResultLayer result = IntersectAB(a, b);
    ASSERT_EQ(result->GetShapeObjectCount(), 1);
    auto* shape = dynamic_cast<ShapeObjectImpl*>(result->GetShapeObject(0));
    ASSERT_EQ(shape->Parts.size(), 2u);
    EXPECT_EQ(shape->Parts[0].Hole, 0);
    EXPECT_EQ(shape->Parts[1].Hole, 1);
    for (const auto& flags : shape->Parts[1].Flags)
        EXPECT_EQ(flags[0], 1);
    // Input vertices keep their heights; rings are closed.
    for (const auto& part : shape->Parts) {
        // A closed ring needs at least four points, a triangle with its first point repeated. The
        // check is fatal so that front() and back() are not called on an empty ring.
        ASSERT_GE(part.Points.size(), 4u);
        EXPECT_EQ(part.Points.front(), part.Points.back());
        for (const Point& p : part.Points)
            EXPECT_EQ(p.z, 4.0);
    }
    // The extent and the spatial index are up to date after the insertion.
    EXPECT_EQ(result->GetShapesInBox(1, 1, 2, 2).size(), 1u);
}

TEST(Intersect, NewLayerFlagGivesABareMultipolygonLayerInACrs) {
    auto a = MakeLayer("parcels", "Parcels", {{1, "north", Rectangle(0, 0, 10, 10), {}}});
    auto b = MakeLayer("zones", "", {{7, "east", Rectangle(5, 0, 15, 10), {}}});
    // Only A is given this CRS here, and only as its source CRS; the result is expected to report
    // it as both source and target.
    a->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(3857).GetRaw());

    ResultLayer bare = IntersectAB(a, b, true, false);
    EXPECT_EQ(bare->GetGeometryType(), 6);
    // A bare layer drops even the id and name that A's shapes carry.
    EXPECT_EQ(bare->GetAttributeCount(), 0);
    ASSERT_NE(bare->GetSourceCrs(), nullptr);
    EXPECT_EQ(bare->GetSourceCrs()->GetSrsId(), 3857);
    ASSERT_NE(bare->GetTargetCrs(), nullptr);
    EXPECT_EQ(bare->GetTargetCrs()->GetSrsId(), 3857);

    // With newLayer false the result takes over A's geometry type, name and attribute values,
    // while the shapes are still the clipped pieces.
    ResultLayer shaped = IntersectAB(a, b, false, false);
    EXPECT_EQ(shaped->GetGeometryType(), a->GetGeometryType());
    EXPECT_STREQ(shaped->GetName(), "parcels");
    ASSERT_EQ(shaped->GetShapeObjectCount(), 1);
    auto* piece = dynamic_cast<ShapeObjectImpl*>(shaped->GetShapeObject(0));
    EXPECT_EQ(Value(piece, "id"), "1");
    EXPECT_EQ(Value(piece, "name"), "north");
    EXPECT_FALSE(shaped->ContainsAttribute(SourceShapeAttribute));
    // A is only read.
    EXPECT_EQ(a->GetShapeObjectCount(), 1);
    // The link attribute belongs to the result layer alone; adding it to A would change the
    // caller's input.
    EXPECT_FALSE(a->ContainsAttribute(SourceShapeAttribute));
}

TEST(Intersect, LinkFlagReferencesTheSourceShape) {
    auto a = MakeLayer("a", "", {{1, "p", Rectangle(0, 0, 4, 4), {}}, {2, "q", Rectangle(6, 0, 9, 4), {}}});
    // B is a strip up to y = 2 across both A shapes, so each is cut and result i comes from shape
    // i of A. The comparison by index below relies on that.
    auto b = MakeLayer("b", "", {{1, "b", Rectangle(-1, -1, 10, 2), {}}});
    for (bool newLayer : {true, false}) {
        ResultLayer result = IntersectAB(a, b, newLayer, true);
        ASSERT_EQ(result->GetShapeObjectCount(), 2);
        for (std::int32_t i = 0; i < 2; ++i) {
            auto* piece = dynamic_cast<ShapeObjectImpl*>(result->GetShapeObject(i));
            const ::Data::Variant link = piece->GetAttributeValue(SourceShapeAttribute).Value;
            EXPECT_EQ(link.GetType(), ::Data::Structures::ValueType::IObject);
            // Compares addresses: the link must be the very object in A, not an equal copy. The
            // cast brings both sides to the same base pointer type.
            EXPECT_EQ(link.GetObject(), static_cast<Core::IObject*>(a->GetShapeObject(i)));
        }
    }
    // A result keeps its source shapes alive.
    ResultLayer result = IntersectAB(a, b, true, true);
    auto* source = a->GetShapeObject(0);
    // The test takes its own reference before dropping the layer, so the address in source stays
    // valid for the comparison. The Release at the end balances it.
    source->AddReference();
    a = nullptr;
    auto* piece = dynamic_cast<ShapeObjectImpl*>(result->GetShapeObject(0));
    EXPECT_EQ(piece->GetAttributeValue(SourceShapeAttribute).Value.GetObject(), static_cast<Core::IObject*>(source));
    source->Release();
}

TEST(Intersect, ProgressLinesEveryTenThousandShapes) {
    std::vector<Feature> many;
    // Unit squares start at x = 0, 2, 4 and so on. B ends at x = 3, so it covers squares 0 and 1
    // only, and square 2 at x = 4 is clear of it.
    for (int i = 0; i < 25000; ++i)
        many.push_back({i, "s", Rectangle(i * 2.0, 0, i * 2.0 + 1, 1), {}});
    auto a = MakeLayer("a", "", many);
    auto b = MakeLayer("b", "", {{1, "b", Rectangle(-1, -1, 3, 3), {}}});
    // Has to exist before the call, since it collects the lines logged during it.
    LogCapture log;
    ResultLayer result = IntersectAB(a, b);
    EXPECT_EQ(result->GetShapeObjectCount(), 2);
    // Progress counts the shapes of A that were handled, not the two results. For 25000 shapes
    // that makes lines at 10000 and 20000, and no closing line for the remaining 5000.
    EXPECT_EQ(log.Messages(Platform::Logger::LevelInfo, "Intersected: "),
              (std::vector<std::string>{"Intersected: 10000/25000", "Intersected: 20000/25000"}));
}

TEST(Intersect, FailuresEndTheCall) {
    auto a = MakeLayer("a", "", {{1, "a", Rectangle(0, 0, 10, 10), {}}});
    // The last argument makes this a layer of another geometry type over the same rectangle, so
    // the type alone causes the failure. It is tried in both the A and the B position.
    auto lines = MakeLayer("lines", "", {{1, "l", Rectangle(0, 0, 10, 10), {}}}, 2);
    // A ring of B that is not closed, one of two points.
    auto open = MakeRawLayer({{{0, 0, 0}, {5, 0, 0}, {5, 5, 0}, {0, 5, 0}}});
    // Both points are equal, so the ring passes as closed and fails on its point count. The open
    // ring above is the reverse: enough points, but (0, 5) differs from (0, 0).
    auto twoPoints = MakeRawLayer({{{0, 0, 0}, {0, 0, 0}}});
    auto b = MakeLayer("b", "", {{1, "b", Rectangle(0, 0, 10, 10), {}}});
    struct Case {
        Core::Ptr<ShapeLayerImpl> a, b;
        std::string message;
    };
    const std::vector<Case> cases = {
        {lines, b, "ShapeObject is not of polygon type"},
        {a, lines, "ShapeObject is not of polygon type"},
        {a, open, "First and last point need to have same coordinates!"},
        {a, twoPoints, "Expected at least 3 points"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A failure has to reach the caller as the same exception type and text whether the work
        // is set to one thread or to fifteen.
        for (unsigned threads : {1u, 15u}) {
            ParallelismScope parallelism(threads);
            try {
                IntersectAB(c.a, c.b);
                ADD_FAILURE() << "no failure";
            } catch (const std::runtime_error& error) {
                // The whole text is compared, so rewording a message in the library breaks this
                // test.
                EXPECT_EQ(std::string(error.what()), c.message);
            }
        }
    }
    try {
        // An empty LayerValue stands for a null layer; the error names the interface that could
        // not be reached.
        Intersect(LayerValue(), LayerValue(b.GetRaw()), true, false);
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Null pointer exception! Interface is not accessible: struct ZR::Interfaces::IShapeLayer");
    }
}

TEST(Intersect, ParallelRunEqualsSerialRun) {
    auto a = MakeLayer("a", "", RandomPolygons(1500, 11, 0.0));
    auto b = MakeLayer("b", "", RandomPolygons(1500, 12, 3.0));
    std::vector<std::vector<Ring>> serial;
    {
        // The inner block ends this scope before the parallel runs begin, so the two settings do
        // not nest. The rings are kept by value and outlast the temporary result layer.
        ParallelismScope parallelism(1);
        serial = AllRings(*IntersectAB(a, b, false, true));
    }
    // Keeps the comparison from passing on empty or nearly empty results.
    ASSERT_GT(serial.size(), 100u);
    // Thread timing differs from run to run, so one match proves little. The rings must be equal
    // in order and in exact coordinates, without a tolerance.
    for (int run = 0; run < 3; ++run) {
        ParallelismScope parallelism(15);
        EXPECT_EQ(AllRings(*IntersectAB(a, b, false, true)), serial);
    }
}

TEST(Intersect, LayerOfAnotherKindIsReadOnTheCallingThreadOnly) {
    auto a = MakeLayer("a", "", RandomPolygons(600, 51, 0.0));
    auto inner = MakeLayer("b", "", RandomPolygons(600, 52, 3.0));
    ParallelismScope parallelism(15);
    const auto expected = AllRings(*IntersectAB(a, inner, false, true));
    // Declared before the result and therefore destroyed after it, which matters because its
    // reference counting does nothing. Being built here makes the test thread the expected reader.
    SingleReaderLayer b(inner);
    ResultLayer result = Intersect(LayerValue(a.GetRaw()), LayerValue(&b), false, true);
    EXPECT_EQ(AllRings(*result), expected);
    // One box query for each of A's 600 shapes, including those that meet nothing in B.
    EXPECT_EQ(b.Queries(), 600);
    EXPECT_EQ(b.Overlaps(), 0);
    EXPECT_EQ(b.Foreign(), 0);
}

TEST(Intersect, PreparedGeometryAndContainerViews) {
    auto b = MakeLayer(
        "b", "", {{1, "b", Rectangle(0, 0, 4, 4), {Rectangle(1, 1, 2, 2)}}, {2, "c", Rectangle(50, 50, 60, 60), {}}});
    auto a = MakeLayer("a", "", {{1, "a", Rectangle(3, 3, 6, 6), {}}});
    // Without shapes: every shape of the layer; with shapes: those meeting their box.
    EXPECT_EQ(PrepareGeometry({}, {b.GetRaw()}).clipOuter.size(), 2u);
    // The shape's box from 3 to 6 meets B's first polygon, which ends at 4, but not the one
    // starting at 50. The chosen polygon brings its hole along even though the hole, from 1 to 2,
    // lies outside that box.
    const SpatialOperationGeometry geometry = PrepareGeometry({a->GetShapeObject(0)}, {b.GetRaw()});
    EXPECT_EQ(geometry.subjectOuter.size(), 1u);
    EXPECT_EQ(geometry.subjectHoles.size(), 0u);
    EXPECT_EQ(geometry.clipOuter.size(), 1u);
    EXPECT_EQ(geometry.clipHoles.size(), 1u);
    const auto container = IntersectPolygonViews(geometry);
    const auto views = ToPolygonViews(container.GetRaw());
    ASSERT_EQ(views.size(), 1u);
    // The shared part is the square from 3 to 4 in both directions, area 1; the hole does not
    // reach it.
    EXPECT_DOUBLE_EQ(views[0].Area(), 1.0);
    try {
        ToPolygonViews(nullptr);
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Null pointer exception! Interface is not accessible: struct ZR::Interfaces::IPoint3dArrayContainer");
    }
}

// GEOS's intersection of each A polygon with the union of B, on generated polygons.
TEST(Intersect, AreasMatchGeos) {
    // The feature lists are kept because the layers and the input for GEOS are both made from
    // them, which lets results be matched by id.
    const auto aFeatures = RandomPolygons(300, 21, 0.0);
    const auto bFeatures = RandomPolygons(300, 22, 2.0);
    auto a = MakeLayer("a", "", aFeatures);
    auto b = MakeLayer("b", "", bFeatures);
    // newLayer is false so that the pieces keep the id attribute used as the key below.
    ResultLayer result = IntersectAB(a, b, false, true);
    // Keyed by id and not by position, since shapes of A that miss B have no result and shift the
    // later ones.
    std::map<std::int64_t, double> ours;
    for (std::int32_t i = 0; i < result->GetShapeObjectCount(); ++i) {
        auto* piece = dynamic_cast<ShapeObjectImpl*>(result->GetShapeObject(i));
        ours[std::stoll(Value(piece, "id"))] = Area(piece);
    }
    const std::map<std::int64_t, double> geos = GeosAreas("intersection", aFeatures, bFeatures);
    // GEOS must report a value for each feature, zero included. Stopping here also keeps geos.at
    // below from throwing when the helper script gave no output.
    ASSERT_EQ(geos.size(), aFeatures.size());
    std::size_t met = 0;
    for (const Feature& feature : aFeatures) {
        const double area = geos.at(feature.id);
        const auto found = ours.find(feature.id);
        const std::int64_t id = feature.id;
        // Below this area a shape counts as not meeting B, and the result must then hold no piece
        // for it, not even a tiny one.
        if (area < 1e-6) {
            EXPECT_EQ(found, ours.end()) << id;
            continue;
        }
        ++met;
        ASSERT_NE(found, ours.end()) << id;
        // The tolerance grows with the outline: a 10 by 10 square has 40 units of ring, times the
        // 0.0001 grid step gives 0.004.
        EXPECT_NEAR(found->second, area, GridTolerance(feature)) << id;
    }
    // Makes sure that enough shapes really overlapped for the area comparison to mean something.
    EXPECT_GT(met, 50u);
}

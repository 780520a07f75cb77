// Attribute transfer by largest overlap: choice of the source shape, the attribute
// added or kept, failures, the parallel run against the serial one, and overlap areas
// against GEOS.
#include "OverlayTestSupport.h"
#include <ZrTesting/SingleReaderLayer.h>

#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/Intersection/AttributeOperations.h>
#include <ZR/Spatial/Shape/Intersection/ParallelForEach.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <Core/LogRecord.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <mutex>
#include <numbers>
#include <random>
#include <sstream>

using namespace OverlayTest;
using namespace ZR::Spatial::Shape::Intersection;

namespace {

struct ParallelismScope {
    explicit ParallelismScope(unsigned threads) { SetParallelism(threads); }
    ~ParallelismScope() { SetParallelism(0); }
};

Core::Ptr<ShapeLayerImpl> WithCrs(Core::Ptr<ShapeLayerImpl> layer, std::int32_t epsg = 3794) {
    const auto crs = ZR::Spatial::Projection::CrsFromEpsg(epsg);
    layer->SetSourceCrs(crs.GetRaw());
    layer->SetTargetCrs(crs.GetRaw());
    return layer;
}

Core::Ptr<ShapeLayerImpl> PolygonLayer(const std::string& name, const std::vector<Feature>& features) {
    return WithCrs(MakeLayer(name, "", features));
}

std::vector<std::string> Names(ShapeLayerImpl& layer) {
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i)
        names.push_back(Value(layer.GetShapeObjectAt(static_cast<std::uint64_t>(i)), "name"));
    return names;
}

std::vector<Feature> Targets(const std::vector<Ring>& rings) {
    std::vector<Feature> features;
    for (std::size_t i = 0; i < rings.size(); ++i)
        features.push_back({static_cast<std::int64_t>(i + 1), "t" + std::to_string(i), rings[i], {}});
    return features;
}

Ring Star(double cx, double cy, double radius, int corners, double turn, std::mt19937& random) {
    std::uniform_real_distribution<double> scale(0.45, 1.0);
    Ring ring;
    for (int k = 0; k < corners; ++k) {
        const double angle = turn + 2.0 * std::numbers::pi * k / corners;
        const double r = radius * scale(random);
        ring.push_back({std::round((cx + r * std::cos(angle)) * 1000.0) / 1000.0,
                        std::round((cy + r * std::sin(angle)) * 1000.0) / 1000.0, 0.0});
    }
    ring.push_back(ring.front());
    return ring;
}

// Random star-shaped polygons over a square, some with a square hole around their centre.
std::vector<Feature> RandomFeatures(unsigned seed, int count, double extent, const std::string& prefix) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> position(0.0, extent), size(2.0, 9.0), turn(0.0, 1.0);
    std::uniform_int_distribution<int> corners(6, 12);
    std::vector<Feature> features;
    for (int k = 0; k < count; ++k) {
        const double cx = position(random), cy = position(random), r = size(random);
        Feature feature{k + 1, prefix + std::to_string(k), Star(cx, cy, r, corners(random), turn(random), random), {}};
        if (k % 4 == 0)
            feature.holes.push_back(Rectangle(cx - r * 0.2, cy - r * 0.2, cx + r * 0.2, cy + r * 0.2));
        features.push_back(std::move(feature));
    }
    return features;
}

} // namespace

TEST(AttributeTransfer, LargestOverlapWinsAndTouchingPassesNothing) {
    // Targets: 10 x 10 squares in a row.
    auto target = PolygonLayer(
        "target", Targets({Rectangle(0, 0, 10, 10), Rectangle(20, 0, 30, 10), Rectangle(40, 0, 50, 10),
                           Rectangle(60, 0, 70, 10), Rectangle(80, 0, 90, 10), Rectangle(100, 0, 110, 10)}));
    auto source =
        PolygonLayer("source", {
                                   // t0: "small" covers 20, "large" covers 60.
                                   {1, "small", Rectangle(-5, 0, 2, 10), {}},
                                   {2, "large", Rectangle(4, -5, 20, 20), {}},
                                   // t1: only touches along the edge x = 30.
                                   {3, "touch", Rectangle(30, 0, 35, 10), {}},
                                   // t2: two candidates of equal overlap; the later one wins.
                                   {4, "first", Rectangle(40, 0, 45, 10), {}},
                                   {5, "second", Rectangle(45, 0, 50, 10), {}},
                                   // t3: one candidate covering it fully, with a hole in the middle of the target.
                                   {6, "holed", Rectangle(55, -5, 75, 15), {Rectangle(62, 2, 68, 8)}},
                                   // t4: the larger overlap comes first.
                                   {7, "big", Rectangle(80, 0, 88, 10), {}},
                                   {8, "little", Rectangle(88, 0, 95, 10), {}},
                               });
    // Of two candidates with equal overlap the later in the source layer's hit order wins.
    const auto hits =
        source->GetIntersectedObjects(std::vector<ZR::Interfaces::IShapeObject*>{target->GetShapeObject(2)});
    const auto candidates = ShapeLayerImpl::UniqueShapesOfHits(hits);
    ASSERT_EQ(candidates.size(), 2u);
    const std::string later = Value(candidates.back(), "name");
    TransferAttributes(source.GetRaw(), target.GetRaw(), "name");
    // t5 has no candidate and keeps its own value.
    EXPECT_EQ(Names(*target), (std::vector<std::string>{"large", "t1", later, "holed", "big", "t5"}));

    // A new attribute: shapes without a value keep the type's default.
    auto fresh = PolygonLayer("fresh", Targets({Rectangle(0, 0, 10, 10), Rectangle(200, 0, 210, 10)}));
    fresh->RemoveHeaderObject("name");
    ASSERT_EQ(fresh->GetAttributeHeader("name"), nullptr);
    TransferAttributes(source.GetRaw(), fresh.GetRaw(), "name");
    ZR::Interfaces::IAttributeHeader* header = fresh->GetAttributeHeader("name");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->GetDataType(), static_cast<std::int32_t>(::Data::Structures::ValueType::String));
    EXPECT_EQ(Value(fresh->GetShapeObjectAt(std::uint64_t{0}), "name"), "large");
    EXPECT_EQ(Value(fresh->GetShapeObjectAt(std::uint64_t{1}), "name"), "");
}

TEST(AttributeTransfer, ExistingTargetAttributeKeepsItsType) {
    auto target = PolygonLayer("target", Targets({Rectangle(0, 0, 10, 10)}));
    auto source = PolygonLayer("source", {{42, "a", Rectangle(0, 0, 10, 10), {}}});
    // "id" is an integer in the source; in the target it becomes a text attribute first.
    target->RemoveHeaderObject("id");
    target->AddHeaderObject("id", static_cast<std::int32_t>(::Data::Structures::ValueType::String));
    TransferAttributes(source.GetRaw(), target.GetRaw(), "id");
    EXPECT_EQ(target->GetAttributeHeader("id")->GetDataType(),
              static_cast<std::int32_t>(::Data::Structures::ValueType::String));
    EXPECT_EQ(Value(target->GetShapeObjectAt(std::uint64_t{0}), "id"), "42");
}

TEST(AttributeTransfer, SameLayerKeepsOwnValuesUnlessCoveredLater) {
    auto layer =
        PolygonLayer("self", Targets({Rectangle(0, 0, 10, 10), Rectangle(20, 0, 30, 10), Rectangle(20, 0, 30, 10)}));
    TransferAttributes(layer.GetRaw(), layer.GetRaw(), "name");
    // The two equal squares cover each other fully; the later in hit order wins for both.
    const std::vector<std::string> names = Names(*layer);
    EXPECT_EQ(names[0], "t0");
    EXPECT_EQ(names[1], names[2]);
}

TEST(AttributeTransfer, PointsAndLinesPassOnlyASingleCandidate) {
    auto points = WithCrs(MakeLayer("points", "", {{1, "p", {{5, 5, 0}}, {}}, {2, "q", {{50, 50, 0}}, {}}}, 1));
    auto source = PolygonLayer("source", {{7, "area", Rectangle(0, 0, 10, 10), {}}});
    TransferAttributes(source.GetRaw(), points.GetRaw(), "name");
    EXPECT_EQ(Names(*points), (std::vector<std::string>{"area", "q"}));

    auto overlapping =
        PolygonLayer("two", {{1, "a", Rectangle(0, 0, 10, 10), {}}, {2, "b", Rectangle(2, 2, 8, 8), {}}});
    auto point = WithCrs(MakeLayer("point", "", {{1, "p", {{5, 5, 0}}, {}}}, 1));
    try {
        TransferAttributes(overlapping.GetRaw(), point.GetRaw(), "name");
        FAIL() << "two candidates of a point";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ShapeObject is not of polygon type");
    }
}

TEST(AttributeTransfer, Failures) {
    auto target = PolygonLayer("target", Targets({Rectangle(0, 0, 10, 10)}));
    auto source = PolygonLayer("source layer", {{1, "a", Rectangle(0, 0, 10, 10), {}}});
    {
        ZrTesting::LogCapture log;
        try {
            TransferAttributes(source.GetRaw(), target.GetRaw(), "height");
            FAIL() << "missing attribute";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Attribute height does not exists within source layer");
        }
        const auto lines = log.Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().Level, Platform::Logger::LevelFatal);
        EXPECT_EQ(lines.back().Function, "ZR::Spatial::Shape::Intersection::TransferAttributes");
        EXPECT_EQ(lines.back().Message, "Attribute height does not exists within source layer");
        EXPECT_EQ(target->GetAttributeHeader("height"), nullptr);
    }
    // Different reference systems: every query is refused.
    auto foreign = WithCrs(MakeLayer("foreign", "", Targets({Rectangle(0, 0, 10, 10)})), 3857);
    EXPECT_THROW(TransferAttributes(source.GetRaw(), foreign.GetRaw(), "name"), std::runtime_error);
    EXPECT_EQ(Value(foreign->GetShapeObjectAt(std::uint64_t{0}), "name"), "t0");
    auto empty = WithCrs(MakeLayer("empty", "", {}), 3857);
    EXPECT_NO_THROW(TransferAttributes(source.GetRaw(), empty.GetRaw(), "name"));
    // Rings that are not closed.
    auto open = PolygonLayer("open", {});
    {
        open->BeginShapeInsertion();
        ShapeObjectImpl* shape = open->InsertShapeObject();
        shape->Parts.emplace_back(Ring{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
        shape->UpdateBoundingBox();
        open->EndShapeInsertion();
    }
    auto twice = PolygonLayer("twice", {{1, "a", Rectangle(0, 0, 10, 10), {}}, {2, "b", Rectangle(0, 0, 5, 5), {}}});
    try {
        TransferAttributes(twice.GetRaw(), open.GetRaw(), "name");
        FAIL() << "open ring";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "First and last point need to have same coordinates!");
    }
}

TEST(AttributeTransfer, ParallelRunEqualsSerialRun) {
    const auto sourceFeatures = RandomFeatures(7, 300, 120.0, "s");
    const auto targetFeatures = RandomFeatures(11, 500, 120.0, "t");
    auto source = PolygonLayer("source", sourceFeatures);
    std::vector<std::string> serial;
    {
        ParallelismScope scope(1);
        auto target = PolygonLayer("target", targetFeatures);
        TransferAttributes(source.GetRaw(), target.GetRaw(), "name");
        serial = Names(*target);
    }
    std::size_t changed = 0;
    for (std::size_t i = 0; i < serial.size(); ++i)
        changed += serial[i][0] == 's' ? 1 : 0;
    EXPECT_GT(changed, serial.size() / 2);
    for (int round = 0; round < 3; ++round) {
        ParallelismScope scope(15);
        auto target = PolygonLayer("target", targetFeatures);
        TransferAttributes(source.GetRaw(), target.GetRaw(), "name");
        EXPECT_EQ(Names(*target), serial) << "round " << round;
    }
}

// A layer that one thread at a time may read is only read by the calling thread; the
// areas are still measured in parallel and give the serial result.
TEST(AttributeTransfer, SingleReaderLayersAreReadOnTheCallingThread) {
    const auto sourceFeatures = RandomFeatures(5, 200, 100.0, "s");
    const auto targetFeatures = RandomFeatures(6, 300, 100.0, "t");
    auto source = PolygonLayer("source", sourceFeatures);
    std::vector<std::string> serial;
    {
        ParallelismScope scope(1);
        auto target = PolygonLayer("target", targetFeatures);
        TransferAttributes(source.GetRaw(), target.GetRaw(), "name");
        serial = Names(*target);
    }
    ParallelismScope scope(15);
    using ZR::Interfaces::Testing::SingleReaderLayer;
    {
        auto target = PolygonLayer("target", targetFeatures);
        auto wrapped = Core::MakeObject<SingleReaderLayer>(Core::Ptr<ZR::Interfaces::IShapeLayer>(source.GetRaw()));
        TransferAttributes(wrapped.GetRaw(), target.GetRaw(), "name");
        EXPECT_EQ(Names(*target), serial);
        EXPECT_FALSE(wrapped->CalledFromOtherThreads());
        EXPECT_FALSE(wrapped->CalledConcurrently());
    }
    {
        auto target = PolygonLayer("target", targetFeatures);
        auto wrapped = Core::MakeObject<SingleReaderLayer>(Core::Ptr<ZR::Interfaces::IShapeLayer>(target.GetRaw()));
        TransferAttributes(source.GetRaw(), wrapped.GetRaw(), "name");
        EXPECT_EQ(Names(*target), serial);
        EXPECT_FALSE(wrapped->CalledFromOtherThreads());
    }
}

// The areas of intersection of random polygon pairs against GEOS (python3-gdal).
TEST(AttributeTransfer, OverlapAreasMatchGeos) {
    const auto first = RandomFeatures(21, 60, 30.0, "a");
    const auto second = RandomFeatures(22, 60, 30.0, "b");
    auto a = PolygonLayer("a", first);
    auto b = PolygonLayer("b", second);
    ZrTesting::TempFolder folder;
    const std::string pairs = folder / "pairs.txt";
    {
        std::ofstream out(pairs);
        for (std::size_t i = 0; i < first.size(); ++i)
            out << Wkt(first[i]) << '\t' << Wkt(second[i]) << '\n';
    }
    const std::string script = R"(
import sys
from osgeo import ogr
for line in open(sys.argv[1]):
    left, right = line.rstrip('\n').split('\t')
    g = ogr.CreateGeometryFromWkt(left).Intersection(ogr.CreateGeometryFromWkt(right))
    print(repr(g.GetArea() if g is not None else 0.0))
)";
    const auto result = ZrTesting::RunCommand({"/usr/bin/python3", "-c", script, pairs});
    ASSERT_EQ(result.status, 0) << result.output;
    std::istringstream lines(result.output);
    std::size_t overlapping = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        double expected = 0.0;
        ASSERT_TRUE(lines >> expected) << "line " << i;
        const double area = OverlapArea(a->GetShapeObject(static_cast<std::int32_t>(i)),
                                        b->GetShapeObject(static_cast<std::int32_t>(i)));
        // The clipping grid is 0.0001 units; edges of a few units move the area by far less than 0.01.
        EXPECT_NEAR(area, expected, 0.01) << "pair " << i;
        overlapping += expected > 0.0 ? 1 : 0;
    }
    EXPECT_GT(overlapping, 5u);
}

// Small features in degrees far from the origin (about 1 to 10 m across near longitude 170,
// latitude 60, so below the fixed 0.0001-unit grid): the source chosen for each target and
// its overlap area as GEOS (shapely) gives them.
TEST(AttributeTransfer, LayersInDegreesMatchGeos) {
    // One unit of the generated features is 1e-5 degrees.
    auto inDegrees = [](std::vector<Feature> features) {
        auto move = [](Ring& ring) {
            for (Point& p : ring)
                p = {170.0 + p.x * 1e-5, 60.0 + p.y * 1e-5, p.z};
        };
        for (Feature& feature : features) {
            move(feature.outer);
            for (Ring& hole : feature.holes)
                move(hole);
        }
        return features;
    };
    const auto sourceFeatures = inDegrees(RandomFeatures(31, 60, 40.0, "s"));
    const auto targetFeatures = inDegrees(RandomFeatures(32, 80, 40.0, "t"));
    auto source = WithCrs(MakeLayer("source", "", sourceFeatures), 4326);
    auto target = WithCrs(MakeLayer("target", "", targetFeatures), 4326);
    TransferAttributes(source.GetRaw(), target.GetRaw(), "name");

    ZrTesting::TempFolder folder;
    const std::string sources = folder / "sources.txt", targets = folder / "targets.txt";
    {
        std::ofstream a(sources), b(targets);
        for (const Feature& feature : sourceFeatures)
            a << Wkt(feature) << '\n';
        for (const Feature& feature : targetFeatures)
            b << Wkt(feature) << '\n';
    }
    // Per target: the index of the largest overlap (the later one among equals, -1 without
    // overlap), its area and the next largest area.
    const std::string script = R"(
import sys
from shapely import wkt
sources = [wkt.loads(line) for line in open(sys.argv[1])]
for line in open(sys.argv[2]):
    target = wkt.loads(line)
    areas = [target.intersection(s).area for s in sources]
    best = max(areas)
    index = max(i for i, a in enumerate(areas) if a == best) if best > 0 else -1
    print(index, repr(best), repr(sorted(areas)[-2]))
)";
    const auto result = ZrTesting::RunCommand({"/usr/bin/python3", "-c", script, sources, targets});
    ASSERT_EQ(result.status, 0) << result.output;
    std::istringstream lines(result.output);
    const std::vector<std::string> names = Names(*target);
    std::size_t decided = 0;
    for (std::size_t i = 0; i < targetFeatures.size(); ++i) {
        int index = -1;
        double best = 0.0, second = 0.0;
        ASSERT_TRUE(lines >> index >> best >> second) << "line " << i;
        if (index < 0) {
            EXPECT_EQ(names[i], targetFeatures[i].name) << "target " << i;
            continue;
        }
        const double area = OverlapArea(target->GetShapeObject(static_cast<std::int32_t>(i)),
                                        source->GetShapeObject(static_cast<std::int32_t>(index)));
        // The grid fitted to longitude 170 has steps of 1e-9 degrees; edges of at most 1e-3
        // degrees in all move an area by less than 2e-12 (the fixed grid's step is 1e-4).
        const double tolerance = 2e-12;
        EXPECT_NEAR(area, best, tolerance) << "target " << i;
        if (best - second > 2.0 * tolerance) {
            EXPECT_EQ(names[i], sourceFeatures[static_cast<std::size_t>(index)].name) << "target " << i;
            ++decided;
        }
    }
    EXPECT_GT(decided, 20u);
}

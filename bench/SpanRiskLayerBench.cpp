// The span risk layer of a route of 300 spans over 50,000 risk polygons of high vegetation
// (FillSpanRiskLayer: corridors, risk flags through the layer's R-tree, each corridor's clip
// and yearly figures), against shapely cutting the same corridors with an STRtree over the
// same polygons (query, intersects, intersection; the peer's time is its own measurement,
// without Python's start). The argument is the number of spans; the polygons grow alongside
// (30 and 5,000, 300 and 50,000, 3,000 and 500,000), so that the growth shows.
#include "BenchSmoke.h"

#include <Data/Variant.h>
#include <Tarsel/Modules/Assessment/Risk/SpanRiskLayer.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Point = Geometry::Point3<double>;
using ZR::Spatial::Shape::ShapeLayer;
using ZR::Spatial::Shape::ShapeObject;
namespace Risk = Tarsel::Modules::Assessment::Risk;

// Polygons per span.
constexpr int PolygonsPerSpan = 50000 / 300;
constexpr double SpanLength = 300.0;
// Given to FillSpanRiskLayer and to the peer's buffer alike. In the peer it is the distance to
// each side of the span, so the strip is 20 m wide.
constexpr double Corridor = 10.0;

// Holds the input in two forms: plain points, which are written out for the peer, and the layers
// built from them for FillSpanRiskLayer.
struct Scene {
    std::vector<Point> route;
    std::vector<std::vector<Point>> crowns;
    ShapeLayer lines, spans, areas, risk;
    ShapeObject powerline;
};

// The route's vertices: 300 m apart, wandering a little to either side.
std::vector<Point> MakeRoute(int spans) {
    std::mt19937 random(31);
    std::uniform_real_distribution<double> wander(-40.0, 40.0);
    std::vector<Point> points;
    // Runs up to and including spans, since 300 spans need 301 vertices.
    for (int i = 0; i <= spans; ++i)
        points.push_back({500000.0 + i * SpanLength, 100000.0 + wander(random), 300.0});
    return points;
}

// Crowns of 1 to 4 m half-width within 60 m of the route.
std::vector<std::vector<Point>> MakeCrowns(const std::vector<Point>& route) {
    const int spans = static_cast<int>(route.size()) - 1;
    std::mt19937 random(37);
    std::uniform_real_distribution<double> along(0.0, spans * SpanLength);
    std::uniform_real_distribution<double> aside(-60.0, 60.0);
    std::uniform_real_distribution<double> half(1.0, 4.0);
    std::vector<std::vector<Point>> made;
    // PolygonsPerSpan is an integer division, 50000 / 300 = 166, so 300 spans get 49,800 polygons
    // and 30 spans get 4,980.
    for (int k = 0; k < spans * PolygonsPerSpan; ++k) {
        const double s = along(random);
        // The limit keeps i + 1 inside the route even if the position falls on its very end. A
        // route needs at least two vertices, or the unsigned subtraction would wrap around.
        const auto i = std::min(static_cast<std::size_t>(s / SpanLength), route.size() - 2);
        const Point& a = route[i];
        const Point& b = route[i + 1];
        // The fraction of the span already covered: s = 450 gives i = 1 and t = 0.5, the middle of
        // the second span.
        const double t = s / SpanLength - static_cast<double>(i);
        // The sideways offset is added to y alone, which is enough as the route runs mainly along
        // x.
        const double x = a.x + (b.x - a.x) * t, y = a.y + (b.y - a.y) * t + aside(random), h = half(random);
        // A closed square of side 2h around the centre, with the first corner repeated at the end.
        made.push_back({{x - h, y - h, 0}, {x + h, y - h, 0}, {x + h, y + h, 0}, {x - h, y + h, 0}, {x - h, y - h, 0}});
    }
    return made;
}

// Creates the implementation object and returns it in the handle type that the risk functions
// take. The columns are added before a shape exists, in the order given.
ShapeLayer Layer(std::int32_t type, const std::vector<std::pair<const char*, Data::Structures::ValueType>>& columns) {
    auto layer = Core::MakeObject<ZR::Spatial::Shape::impl::ShapeLayerImpl>(type);
    ShapeLayer shapes(Core::Ptr<ZR::Interfaces::IShapeLayer>(layer.GetRaw()));
    for (const auto& [name, valueType] : columns)
        shapes->AddAttributeHeader(name, static_cast<std::int32_t>(valueType), nullptr);
    return shapes;
}

// Finds the column by its name, so the names used in Fill have to match those passed to Layer. The
// value is handed over by address and only has to live for the call.
void Set(ZR::Interfaces::IShapeObject* shape, const char* name, const Data::Variant& value) {
    shape->SetAttributeValueByNameOrAlias(name, &value, nullptr);
}

void Fill(Scene& s, int spanCount) {
    using T = Data::Structures::ValueType;
    // The route comes first, because the crowns are scattered along it and the spans are cut from
    // it.
    s.route = MakeRoute(spanCount);
    s.crowns = MakeCrowns(s.route);
    s.lines = Layer(2, {});
    s.powerline = ShapeObject(s.lines->CreateShapeObject());
    // The whole route is one part of a single shape, while the spans layer below holds a shape for
    // each pair of neighbouring vertices.
    s.powerline->AddPartPoints(s.route.data(), static_cast<std::int32_t>(s.route.size()), false);
    s.spans = Layer(2, {{"Id", T::Int64}, {"Name", T::String}, {"MxAssetNumber", T::String}});
    for (int i = 0; i < spanCount; ++i) {
        ZR::Interfaces::IShapeObject* span = s.spans->CreateShapeObject();
        // Reads two consecutive points starting at vertex i. The last span starts at spanCount -
        // 1, and the route has spanCount + 1 vertices, so the second point always exists.
        span->AddPartPoints(&s.route[static_cast<std::size_t>(i)], 2, false);
        Set(span, "Id", Data::Variant(std::int64_t{i}));
        Set(span, "Name", Data::Variant::FromString(std::to_string(i)));
        Set(span, "MxAssetNumber", Data::Variant::FromString("MX"));
    }
    s.areas = Layer(3, {{"Name", T::String}});
    ZR::Interfaces::IShapeObject* area = s.areas->CreateShapeObject();
    // One span beyond the end of the route: with 300 spans the route ends at 590,000 and the area
    // at 590,300.
    const double east = 500000.0 + (spanCount + 1) * SpanLength;
    // One area contains everything: the route stays within 40 of y = 100,000 and the crowns within
    // 104, while the box reaches 1,000 to either side.
    const Point box[] = {
        {499000, 99000, 0}, {east, 99000, 0}, {east, 101000, 0}, {499000, 101000, 0}, {499000, 99000, 0}};
    area->AddPartPoints(box, 5, false);
    Set(area, "Name", Data::Variant::FromString("Route"));
    s.risk = Layer(3, {{"Diameter", T::Double},
                       {"DBH", T::Double},
                       {"MaxHeight", T::Int64},
                       {"ActualChmVolume", T::Double},
                       {"ActualChmArea", T::Double},
                       {"ActualChmMaxHeight", T::Double},
                       {"ActualChmMaxCX", T::Double},
                       {"ActualChmMaxCY", T::Double},
                       {"ActualChmMaxTime", T::String},
                       {"ActualRiskVolume", T::Double},
                       {"ActualRiskArea", T::Double},
                       {"ActualRiskMaxHeight", T::Double},
                       {"ActualRiskMaxCX", T::Double},
                       {"ActualRiskMaxCY", T::Double},
                       {"Estimates", T::String}});
    // The polygons are created between this call and EndShapeInsertion, which has to follow the
    // last of them.
    s.risk->BeginShapeInsertion(nullptr);
    for (const auto& crown : s.crowns) {
        ZR::Interfaces::IShapeObject* shape = s.risk->CreateShapeObject();
        shape->AddPartPoints(crown.data(), static_cast<std::int32_t>(crown.size()), false);
        // Each polygon gets the same figures, so differences between spans come from geometry
        // alone.
        for (const char* name : {"Diameter", "DBH", "ActualChmVolume", "ActualChmArea", "ActualChmMaxHeight",
                                 "ActualChmMaxCX", "ActualChmMaxCY", "ActualRiskVolume", "ActualRiskArea",
                                 "ActualRiskMaxHeight", "ActualRiskMaxCX", "ActualRiskMaxCY"})
            Set(shape, name, Data::Variant(1.5));
        // Set apart from the loop above because this column is declared as Int64.
        Set(shape, "MaxHeight", Data::Variant(std::int64_t{20}));
        Set(shape, "ActualChmMaxTime", Data::Variant::FromString("2021-06-01T00:00:00Z"));
        // An empty JSON array, so the polygons carry no estimates.
        Set(shape, "Estimates", Data::Variant::FromString("[]"));
    }
    s.risk->EndShapeInsertion(nullptr);
}

// The scene of a span count, made once.
const Scene& SceneOf(int spanCount) {
    // References to the elements of a std::map stay valid when others are added, so a scene handed
    // out earlier survives the making of a larger one.
    static std::map<int, Scene> scenes;
    const auto found = scenes.find(spanCount);
    if (found != scenes.end())
        return found->second;
    // The scene is created inside the map and filled in place, so its layers are never copied or
    // moved.
    Scene& scene = scenes[spanCount];
    Fill(scene, spanCount);
    return scene;
}

void BM_FillSpanRiskLayer(benchmark::State& state) {
    // Fetched before the loop, so building the scene is not timed. The peer gets the same scene
    // for the same argument.
    const Scene& scene = SceneOf(static_cast<int>(state.range(0)));
    std::int64_t atRisk = 0;
    for (auto _ : state) {
        // A new output layer for each pass, so the results of one pass do not add to those of the
        // next. Creating it is timed.
        const ShapeLayer output = Risk::CreateSpansLayer(scene.spans);
        Risk::FillSpanRiskLayer(output, scene.spans, scene.powerline, scene.areas, "bench", scene.risk, ShapeLayer(),
                                {}, Corridor);
        // Reset so that the counter tells the spans of one pass and not the sum over all of them.
        // The counting itself falls inside the timed loop.
        atRisk = 0;
        for (std::int32_t i = 0; i < output->GetShapeObjectCount(); ++i)
            atRisk += ShapeObject(output->GetShapeObjectAt(i)).GetAttribute("HasHighVegRisk").GetValue().ToBool();
    }
    state.counters["spans_at_risk"] = static_cast<double>(atRisk);
    // The exact number, which is 166 times the spans.
    state.counters["polygons"] = static_cast<double>(scene.crowns.size());
}

// Reading the files is left out of the time, but building the tree is included. The query compares
// bounding boxes, so intersects then sorts out the crowns that really touch the corridor. Flat
// caps end a corridor at the span's own ends. The pieces are cut for their cost alone; the output
// is the seconds and the number of spans with a hit.
const char PeerScript[] = R"(import sys, time, warnings
warnings.simplefilter("ignore")
from shapely.geometry import LineString, Polygon
from shapely.strtree import STRtree
route = [tuple(float(t) for t in row.split()) for row in open(sys.argv[1])]
crowns = []
for row in open(sys.argv[2]):
    v = [float(t) for t in row.split()]
    crowns.append(Polygon(list(zip(v[0::2], v[1::2]))))
start = time.perf_counter()
tree = STRtree(crowns)
at_risk = 0
for a, b in zip(route, route[1:]):
    corridor = LineString([a, b]).buffer(float(sys.argv[3]), cap_style=2, join_style=3)
    hits = [c for c in tree.query(corridor) if c.intersects(corridor)]
    pieces = [c.intersection(corridor) for c in hits]
    at_risk += 1 if hits else 0
print(time.perf_counter() - start, at_risk)
)";

void BM_ShapelyStrTreeCorridors(benchmark::State& state) {
    const Scene& scene = SceneOf(static_cast<int>(state.range(0)));
    ZrTesting::TempFolder folder;
    {
        // The block closes the file before the script reads it, and 17 digits keep the coordinates
        // exact.
        std::ofstream out(folder.Path() / "route.txt");
        out.precision(17);
        for (const Point& p : scene.route)
            out << p.x << ' ' << p.y << '\n';
    }
    {
        std::ofstream out(folder.Path() / "crowns.txt");
        out.precision(17);
        // One crown per row, x and y alternating, which the script takes apart again with its two
        // slices.
        for (const auto& crown : scene.crowns) {
            for (const Point& p : crown)
                out << p.x << ' ' << p.y << ' ';
            out << '\n';
        }
    }
    { std::ofstream(folder.Path() / "peer.py") << PeerScript; }
    double atRisk = 0;
    for (auto _ : state) {
        // The width is passed as text, "10.000000", and the script turns it back into a number.
        const auto result = ZrTesting::RunCommand({"/usr/bin/python3", (folder.Path() / "peer.py").string(),
                                                   (folder.Path() / "route.txt").string(),
                                                   (folder.Path() / "crowns.txt").string(), std::to_string(Corridor)});
        if (result.status != 0) {
            state.SkipWithError("shapely failed");
            return;
        }
        std::istringstream text(result.output);
        double seconds = 0.0;
        text >> seconds >> atRisk;
        // Only the script's own measurement is reported, so the start of Python and the parsing do
        // not count.
        state.SetIterationTime(seconds);
    }
    // Has the same name as the counter of BM_FillSpanRiskLayer, so the two results can be compared
    // side by side.
    state.counters["spans_at_risk"] = atRisk;
}

// Span counts; the smoke run leaves out the largest, and runs each case once.
const std::vector<std::int64_t> Spans = ZrBench::Sized<std::vector<std::int64_t>>({30, 300, 3000}, {30, 300});

// Registration happens during static initialisation and reads Spans, so that list has to stay
// defined above it in this file.
BENCHMARK(BM_FillSpanRiskLayer)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(ZrBench::IsSmokeRun() ? 0.001 : 2.0)
    ->ArgsProduct({Spans});
// A fixed number of passes, because each one starts a process and parses the files again, work
// that the manual time does not show.
BENCHMARK(BM_ShapelyStrTreeCorridors)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(ZrBench::Runs(3))
    ->ArgsProduct({Spans});

} // namespace

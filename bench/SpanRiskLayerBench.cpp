// The span risk layer of a route of 300 spans over 50,000 risk polygons of high vegetation
// (FillSpanRiskLayer: corridors, risk flags through the layer's R-tree, each corridor's clip
// and yearly figures), against shapely cutting the same corridors with an STRtree over the
// same polygons (query, intersects, intersection; the peer's time is its own measurement,
// without Python's start).
#include <Data/Variant.h>
#include <Tarsel/Modules/Assessment/Risk/SpanRiskLayer.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Point = Geometry::Point3<double>;
using ZR::Spatial::Shape::ShapeLayer;
using ZR::Spatial::Shape::ShapeObject;
namespace Risk = Tarsel::Modules::Assessment::Risk;

constexpr int SpanCount = 300;
constexpr int PolygonCount = 50000;
constexpr double SpanLength = 300.0;
constexpr double Corridor = 10.0;

// The route's vertices: 300 m apart, wandering a little to either side.
const std::vector<Point>& Route() {
    static const std::vector<Point> route = [] {
        std::mt19937 random(31);
        std::uniform_real_distribution<double> wander(-40.0, 40.0);
        std::vector<Point> points;
        for (int i = 0; i <= SpanCount; ++i)
            points.push_back({500000.0 + i * SpanLength, 100000.0 + wander(random), 300.0});
        return points;
    }();
    return route;
}

// Crowns of 1 to 4 m half-width within 60 m of the route.
const std::vector<std::vector<Point>>& Crowns() {
    static const std::vector<std::vector<Point>> crowns = [] {
        std::mt19937 random(37);
        std::uniform_real_distribution<double> along(0.0, SpanCount * SpanLength);
        std::uniform_real_distribution<double> aside(-60.0, 60.0);
        std::uniform_real_distribution<double> half(1.0, 4.0);
        std::vector<std::vector<Point>> made;
        for (int k = 0; k < PolygonCount; ++k) {
            const double s = along(random);
            const auto i = static_cast<std::size_t>(s / SpanLength);
            const Point& a = Route()[i];
            const Point& b = Route()[i + 1];
            const double t = s / SpanLength - static_cast<double>(i);
            const double x = a.x + (b.x - a.x) * t, y = a.y + (b.y - a.y) * t + aside(random), h = half(random);
            made.push_back(
                {{x - h, y - h, 0}, {x + h, y - h, 0}, {x + h, y + h, 0}, {x - h, y + h, 0}, {x - h, y - h, 0}});
        }
        return made;
    }();
    return crowns;
}

ShapeLayer Layer(std::int32_t type, const std::vector<std::pair<const char*, Data::Structures::ValueType>>& columns) {
    auto layer = Core::MakeObject<ZR::Spatial::Shape::impl::ShapeLayerImpl>(type);
    ShapeLayer shapes(Core::Ptr<ZR::Interfaces::IShapeLayer>(layer.GetRaw()));
    for (const auto& [name, valueType] : columns)
        shapes->AddAttributeHeader(name, static_cast<std::int32_t>(valueType), nullptr);
    return shapes;
}

void Set(ZR::Interfaces::IShapeObject* shape, const char* name, const Data::Variant& value) {
    shape->SetAttributeValueByNameOrAlias(name, &value, nullptr);
}

struct Scene {
    ShapeLayer lines, spans, areas, risk;
    ShapeObject powerline;
};

const Scene& TheScene() {
    static const Scene scene = [] {
        using T = Data::Structures::ValueType;
        Scene s;
        s.lines = Layer(2, {});
        s.powerline = ShapeObject(s.lines->CreateShapeObject());
        s.powerline->AddPartPoints(Route().data(), static_cast<std::int32_t>(Route().size()), false);
        s.spans = Layer(2, {{"Id", T::Int64}, {"Name", T::String}, {"MxAssetNumber", T::String}});
        for (int i = 0; i < SpanCount; ++i) {
            ZR::Interfaces::IShapeObject* span = s.spans->CreateShapeObject();
            span->AddPartPoints(&Route()[static_cast<std::size_t>(i)], 2, false);
            Set(span, "Id", Data::Variant(std::int64_t{i}));
            Set(span, "Name", Data::Variant::FromString("S" + std::to_string(i)));
            Set(span, "MxAssetNumber", Data::Variant::FromString("MX"));
        }
        s.areas = Layer(3, {{"Name", T::String}});
        ZR::Interfaces::IShapeObject* area = s.areas->CreateShapeObject();
        const Point box[] = {
            {499000, 99000, 0}, {600000, 99000, 0}, {600000, 101000, 0}, {499000, 101000, 0}, {499000, 99000, 0}};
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
        s.risk->BeginShapeInsertion(nullptr);
        for (const auto& crown : Crowns()) {
            ZR::Interfaces::IShapeObject* shape = s.risk->CreateShapeObject();
            shape->AddPartPoints(crown.data(), static_cast<std::int32_t>(crown.size()), false);
            for (const char* name : {"Diameter", "DBH", "ActualChmVolume", "ActualChmArea", "ActualChmMaxHeight",
                                     "ActualChmMaxCX", "ActualChmMaxCY", "ActualRiskVolume", "ActualRiskArea",
                                     "ActualRiskMaxHeight", "ActualRiskMaxCX", "ActualRiskMaxCY"})
                Set(shape, name, Data::Variant(1.5));
            Set(shape, "MaxHeight", Data::Variant(std::int64_t{20}));
            Set(shape, "ActualChmMaxTime", Data::Variant::FromString("2021-06-01T00:00:00Z"));
            Set(shape, "Estimates", Data::Variant::FromString("[]"));
        }
        s.risk->EndShapeInsertion(nullptr);
        return s;
    }();
    return scene;
}

void BM_FillSpanRiskLayer(benchmark::State& state) {
    const Scene& scene = TheScene();
    std::int64_t atRisk = 0;
    for (auto _ : state) {
        const ShapeLayer output = Risk::CreateSpansLayer(scene.spans);
        Risk::FillSpanRiskLayer(output, scene.spans, scene.powerline, scene.areas, "bench", scene.risk, ShapeLayer(),
                                {}, Corridor);
        atRisk = 0;
        for (std::int32_t i = 0; i < output->GetShapeObjectCount(); ++i)
            atRisk += ShapeObject(output->GetShapeObjectAt(i)).GetAttribute("HasHighVegRisk").GetValue().ToBool();
    }
    state.counters["spans_at_risk"] = static_cast<double>(atRisk);
}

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
    ZrTesting::TempFolder folder;
    {
        std::ofstream out(folder.Path() / "route.txt");
        out.precision(17);
        for (const Point& p : Route())
            out << p.x << ' ' << p.y << '\n';
    }
    {
        std::ofstream out(folder.Path() / "crowns.txt");
        out.precision(17);
        for (const auto& crown : Crowns()) {
            for (const Point& p : crown)
                out << p.x << ' ' << p.y << ' ';
            out << '\n';
        }
    }
    { std::ofstream(folder.Path() / "peer.py") << PeerScript; }
    double atRisk = 0;
    for (auto _ : state) {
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
        state.SetIterationTime(seconds);
    }
    state.counters["spans_at_risk"] = atRisk;
}

BENCHMARK(BM_FillSpanRiskLayer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ShapelyStrTreeCorridors)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

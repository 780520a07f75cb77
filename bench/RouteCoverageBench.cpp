// The route coverage of a generated network of 2,000 routes (about 5,000 km) under 3,000
// LiDAR acquisitions of six years, against shapely doing the same buffers, unions and
// intersections (the peer's time is its computation only, without reading its input), and
// one 60 km route alone, as the coverage window computes it on a selection. The areas are
// checked against shapely's once (0.01 %).
#include "BenchSmoke.h"

#include <Arb/Controls/RouteCoverage.h>

#include <Data/DateTime.h>
#include <Data/Structures/ValueType.h>
#include <Data/Variant.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Point = Geometry::Point3<double>;
using Line = std::vector<Point>;

// The same routes and acquisitions in two forms: plain points, written out as text for shapely,
// and layers for our computation. Both must be filled from the same rounded coordinates, or the
// comparison of areas loses its meaning.
struct Network {
    std::vector<Line> routes;
    std::vector<std::pair<std::int32_t, Line>> acquisitions;
    ZR::Spatial::Shape::ShapeLayer routeLayer, acquisitionLayer, longRoute;
};

// Rounds to the centimetre, so 12.3456 becomes 12.35.
double Grid(double v) { return std::round(v * 100.0) / 100.0; }

ZR::Spatial::Shape::ShapeLayer Routes(const std::vector<Line>& routes) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(2);
    ZR::Spatial::Shape::impl::ShapeInsertionScope insertion(*layer);
    for (const Line& route : routes)
        layer->InsertShapeObject(std::span<const Point>(route));
    return ZR::Spatial::Shape::ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(layer));
}

// Routes of 1 to 4 km with bends over a 240 x 160 km area, a third with a close parallel;
// acquisitions of 2 to 8 km, turned.
const Network& Generated() {
    // The seed is fixed, so each run of one build gets the same network. The order of the draws is
    // part of the data: one more call of unit(random) changes everything generated after it.
    static const Network network = [] {
        Network n;
        std::mt19937 random(2026);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const double x0 = 380000, y0 = 30000, width = 240000, height = 160000;
        while (n.routes.size() < 2000) {
            Line route;
            double x = x0 + unit(random) * width, y = y0 + unit(random) * height;
            double heading = unit(random) * 2.0 * std::numbers::pi;
            route.push_back({Grid(x), Grid(y), 0});
            // Gives 2 to 5 legs, as unit stays below 1 and the cast truncates to 0 to 3.
            const int legs = 2 + static_cast<int>(unit(random) * 4);
            for (int k = 0; k < legs; ++k) {
                // Each leg turns by at most 0.6 radians either way from the one before.
                heading += (unit(random) - 0.5) * 1.2;
                // A leg is 0.5 to 1.5 times its share of 2500 m, so with 4 legs 312.5 to 937.5 m.
                // Routes average 2.5 km, which makes 2000 of them about 5000 km. x and y
                // themselves stay unrounded, so rounding errors do not add up along the route.
                const double length = 2500.0 / legs * (0.5 + unit(random));
                x += length * std::cos(heading);
                y += length * std::sin(heading);
                route.push_back({Grid(x), Grid(y), 0});
            }
            n.routes.push_back(route);
            // The second test keeps the total at exactly 2000 when the route just added was the
            // last one. The copy is moved as a whole by 40 to 120 m in a random direction, so the
            // gap between the two lines is smaller where that direction runs along the route.
            if (unit(random) < 0.33 && n.routes.size() < 2000) {
                const double offset = 40.0 + unit(random) * 80.0, angle = unit(random) * 2.0 * std::numbers::pi;
                for (Point& p : route)
                    p = {Grid(p.x + offset * std::cos(angle)), Grid(p.y + offset * std::sin(angle)), 0};
                n.routes.push_back(route);
            }
        }
        auto acquisitions = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
        // The column is added before the shapes, since the returned header is needed to set the
        // date of each one.
        auto* acquired =
            acquisitions->AddHeaderObject("Acquired", static_cast<std::int32_t>(Data::Structures::ValueType::DateTime));
        {
            ZR::Spatial::Shape::impl::ShapeInsertionScope insertion(*acquisitions);
            for (int k = 0; k < 3000; ++k) {
                const double cx = x0 + unit(random) * width, cy = y0 + unit(random) * height;
                const double w = 2000.0 + unit(random) * 6000.0, h = 2000.0 + unit(random) * 6000.0;
                const double turn = unit(random) * std::numbers::pi;
                Line ring;
                // The corners lie a quarter turn apart on an ellipse with axes w and h, which
                // gives a parallelogram. With turn = 0 it is a diamond with diagonals w and h, and
                // with turn = 45 degrees an upright rectangle of w / 1.414 by h / 1.414.
                for (int c = 0; c < 4; ++c) {
                    const double a = turn + std::numbers::pi / 2 * c;
                    ring.push_back({Grid(cx + w / 2 * std::cos(a)), Grid(cy + h / 2 * std::sin(a)), 0});
                }
                // Repeats the first corner to close the ring, as WKT demands of the polygon that
                // Wkt writes from it.
                ring.push_back(ring.front());
                // Cycles through 2018 to 2023, so each year gets 500 acquisitions.
                const std::int32_t year = 2018 + k % 6;
                n.acquisitions.emplace_back(year, ring);
                auto* shape = acquisitions->InsertShapeObject(ZR::Spatial::Shape::impl::PolygonDescription{ring, {}});
                const Data::DateTime date = Data::DateTime::FromIso8601(std::to_string(year) + "-05-01T00:00:00Z");
                shape->SetAttributeValue(acquired, Data::Variant(date.GetInterface()), false);
            }
        }
        n.acquisitionLayer = ZR::Spatial::Shape::ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(acquisitions));
        n.routeLayer = Routes(n.routes);
        // 60 km across the middle, 40 legs.
        Line longRoute;
        // 41 points, from x = 470000 to 530000, swinging up to 400 m to either side.
        for (int k = 0; k <= 40; ++k)
            longRoute.push_back({Grid(470000 + 1500.0 * k), Grid(110000 + 400.0 * std::sin(k * 0.7)), 0});
        n.longRoute = Routes({longRoute});
        return n;
    }();
    return network;
}

// Expects a polygon's ring to be closed already and writes no holes. 17 significant digits let
// each double be read back unchanged, so shapely works on the same coordinates.
std::string Wkt(const Line& points, bool polygon) {
    std::ostringstream text;
    text.precision(17);
    text << (polygon ? "POLYGON ((" : "LINESTRING (");
    for (std::size_t i = 0; i < points.size(); ++i)
        text << (i ? ", " : "") << points[i].x << ' ' << points[i].y;
    text << (polygon ? "))" : ")");
    return text.str();
}

struct PeerRun {
    Arb::Controls::CoverageResult result;
    double seconds = 0.0;
    bool ok = false;
};

PeerRun RunShapely(const Network& network) {
    ZrTesting::TempFolder folder;
    const std::string input = folder / "network.txt";
    {
        // The block ends the stream's life, which flushes and closes the file before the script
        // opens it.
        std::ofstream out(input);
        for (const Line& route : network.routes)
            out << "R;" << Wkt(route, false) << '\n';
        for (const auto& [year, ring] : network.acquisitions)
            out << "A;" << year << ';' << Wkt(ring, true) << '\n';
    }
    const auto run = ZrTesting::RunCommand(
        {"/usr/bin/python3", std::string(ZR_BENCH_TESTING_DATA) + "/Coverage/coverage_shapely.py", input, "--time"});
    PeerRun peer;
    peer.ok = run.status == 0;
    std::istringstream lines(run.output);
    std::string word;
    // Reads the output word by word and skips words it does not know, so the order of the lines is
    // free except that the years are kept as they come. A failed run leaves ok false, which
    // callers have to check before using the numbers.
    while (lines >> word) {
        if (word == "corridor")
            lines >> peer.result.CorridorArea;
        else if (word == "covered")
            lines >> peer.result.CoveredArea;
        else if (word == "seconds")
            lines >> peer.seconds;
        else if (word == "year") {
            std::int32_t year = 0;
            double area = 0.0;
            lines >> year >> area;
            peer.result.PerYearAreas.emplace_back(year, area);
        }
    }
    return peer;
}

// Allows 0.01 % of b, but at least 0.01, so that areas at or near zero can still match. For b =
// 1,000,000 the limit is 100; the floor takes over below b = 100.
bool Close(double a, double b) { return std::abs(a - b) <= std::max(0.01, std::abs(b) * 1e-4); }

void BM_ComputeRouteCoverage(benchmark::State& state) {
    const Network& network = Generated();
    Arb::Controls::CoverageResult result;
    for (auto _ : state)
        benchmark::DoNotOptimize(result =
                                     Arb::Controls::ComputeRouteCoverage(network.acquisitionLayer, network.routeLayer));
    // Static, so shapely runs once per process even if the benchmark function is entered again.
    // The check uses the result of the last iteration and stays outside the timed loop.
    static const PeerRun peer = RunShapely(network);
    bool same = peer.ok && Close(result.CorridorArea, peer.result.CorridorArea) &&
                Close(result.CoveredArea, peer.result.CoveredArea) &&
                result.PerYearAreas.size() == peer.result.PerYearAreas.size();
    // The sizes were compared first, so the index is valid in both lists. Years are matched by
    // position, so both sides have to list them in the same order.
    for (std::size_t i = 0; same && i < result.PerYearAreas.size(); ++i)
        same = result.PerYearAreas[i].first == peer.result.PerYearAreas[i].first &&
               Close(result.PerYearAreas[i].second, peer.result.PerYearAreas[i].second);
    if (!same)
        state.SkipWithError("areas differ from shapely's by more than 0.01 %");
    // Areas are in square metres; the counters show square kilometres.
    state.counters["corridor_km2"] = result.CorridorArea / 1e6;
    state.counters["covered_km2"] = result.CoveredArea / 1e6;
}

void BM_Shapely(benchmark::State& state) {
    const Network& network = Generated();
    for (auto _ : state) {
        const PeerRun peer = RunShapely(network);
        if (!peer.ok) {
            state.SkipWithError("shapely failed");
            // SkipWithError does not leave the loop by itself, and a failed run has no time to
            // report.
            break;
        }
        // Reports the time the script measured itself, which leaves out writing the input and
        // starting Python.
        state.SetIterationTime(peer.seconds);
    }
}

void BM_OneLongRoute(benchmark::State& state) {
    const Network& network = Generated();
    for (auto _ : state)
        benchmark::DoNotOptimize(Arb::Controls::ComputeRouteCoverage(network.acquisitionLayer, network.longRoute));
}

} // namespace

BENCHMARK(BM_ComputeRouteCoverage)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));
// UseManualTime is what makes the benchmark use the value from SetIterationTime.
BENCHMARK(BM_Shapely)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_OneLongRoute)->Unit(benchmark::kMillisecond);

// The overlaps of three acquisition years of 2,000 polygons each (areas of one year overlap
// their neighbours, each year shifted against the others) against GEOS's pairwise
// intersections of the same polygons, found through one STR tree per year; the target is
// within twice GEOS's time.
#include <Core/ErrorCode.h>
#include <Tarsel/Modules/Lidar/LidarAcquisitions.h>
#include <ZR/Spatial/Shape/Exports.h>

#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// Computes the same overlaps twice, once by ComputeLidarOverlaps and once by GEOS, from one
// generated set of rectangles. MakeAreas gives both cases identical input; the first takes it as
// GeoJSON text loaded into a layer, the second as GEOS polygons. Both conversions happen before
// the timed loops. Each case leaves its summed overlap area in the "area" counter, so the two
// results can be compared as well as the times.
constexpr int Columns = 50;
constexpr int Rows = 40; // 2,000 areas per year
constexpr std::array<int, 3> Years{2019, 2021, 2023};

// An axis-aligned rectangle with x0 < x1 and y0 < y1, so it equals its own bounding box.
struct Area {
    int year;
    double x0, y0, x1, y1;
};

// The step of 10 is smaller than the size of 12.5 by 11.5, so neighbours of one year share strips
// 2.5 and 1.5 wide. Year k is shifted by 3.3 k and 2.1 k. For k = 1, i = 2, j = 3 the area starts
// at 500023.3, 100032.1 and has index 2000 + 2 * 40 + 3 = 2083.
std::vector<Area> MakeAreas() {
    std::vector<Area> areas;
    for (std::size_t k = 0; k < Years.size(); ++k)
        for (int i = 0; i < Columns; ++i)
            for (int j = 0; j < Rows; ++j) {
                const double x = 500000.0 + 10.0 * i + 3.3 * static_cast<double>(k);
                const double y = 100000.0 + 10.0 * j + 2.1 * static_cast<double>(k);
                areas.push_back({Years[k], x, y, x + 12.5, y + 11.5});
            }
    return areas;
}

// The year becomes a time on 1 May, equal for all areas of that year. std::to_string writes six
// decimals, enough for corners that have one.
std::string GeoJsonOf(const std::vector<Area>& areas) {
    std::string text = R"({"type":"FeatureCollection","features":[)";
    for (std::size_t n = 0; n < areas.size(); ++n) {
        const Area& a = areas[n];
        const auto p = [](double x, double y) { return "[" + std::to_string(x) + "," + std::to_string(y) + "]"; };
        text += (n == 0 ? "" : ",");
        text += R"({"type":"Feature","properties":{"Name":"a)" + std::to_string(n) + R"(","Acquired":")" +
                std::to_string(a.year) + R"(-05-01T10:00:00"},"geometry":{"type":"Polygon","coordinates":[[)" +
                p(a.x0, a.y0) + "," + p(a.x1, a.y0) + "," + p(a.x1, a.y1) + "," + p(a.x0, a.y1) + "," + p(a.x0, a.y0) +
                "]]}}";
    }
    return text + "]}";
}

void BM_LidarOverlaps(benchmark::State& state) {
    const std::string text = GeoJsonOf(MakeAreas());
    Core::Ptr<ZR::Interfaces::IShapeLayer> layer;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRSpatialShape_LoadShapeLayerFromGeoJsonContent(
            text.c_str(), 0, std::numeric_limits<std::uint64_t>::max(), nullptr, layer.GetAddressOf(), error);
    });
    double area = 0.0;
    for (auto _ : state) {
        const auto overlaps = Tarsel::Modules::Lidar::Internal::ComputeLidarOverlaps(layer.GetRaw());
        // Cleared in each iteration, so the counter holds the sum of one computation and does not
        // grow with the iteration count.
        area = 0.0;
        for (std::int32_t i = 0; i < overlaps->GetShapeObjectCount(); ++i)
            area += overlaps->GetShapeObjectAt(i)->GetArea();
        benchmark::DoNotOptimize(area);
    }
    state.counters["area"] = area;
}

void BM_GeosPairwiseIntersections(benchmark::State& state) {
    const std::vector<Area> areas = MakeAreas();
    GEOSContextHandle_t handle = GEOS_init_r();
    std::vector<GEOSGeometry*> polygons;
    for (const Area& a : areas) {
        GEOSCoordSequence* sequence = GEOSCoordSeq_create_r(handle, 5, 2);
        const double xs[5] = {a.x0, a.x1, a.x1, a.x0, a.x0};
        const double ys[5] = {a.y0, a.y0, a.y1, a.y1, a.y0};
        for (unsigned i = 0; i < 5; ++i)
            GEOSCoordSeq_setXY_r(handle, sequence, i, xs[i], ys[i]);
        // The ring takes over the sequence and the polygon takes over the ring, so the polygons
        // are all that has to be destroyed at the end.
        polygons.push_back(GEOSGeom_createPolygon_r(handle, GEOSGeom_createLinearRing_r(handle, sequence), nullptr, 0));
    }
    double area = 0.0;
    for (auto _ : state) {
        area = 0.0;
        // One tree per year; every later year's polygon against each earlier year's tree.
        std::vector<GEOSSTRtree*> trees;
        for (std::size_t k = 0; k < Years.size(); ++k) {
            // Building and destroying the trees is part of the measured time. All inserts come
            // before the first query, because GEOS builds the tree at that query and takes no more
            // items afterwards. The tree stores pointers without owning the polygons.
            GEOSSTRtree* tree = GEOSSTRtree_create_r(handle, 10);
            for (std::size_t n = 0; n < areas.size(); ++n)
                if (areas[n].year == Years[k])
                    GEOSSTRtree_insert_r(handle, tree, polygons[n], polygons[n]);
            trees.push_back(tree);
        }
        struct Query {
            GEOSContextHandle_t handle;
            GEOSGeometry* subject;
            double* area;
        };
        for (std::size_t n = 0; n < areas.size(); ++n)
            for (std::size_t k = 0; k < Years.size(); ++k) {
                // Takes each pair of years once: a 2023 area asks the 2019 and 2021 trees, a 2021
                // area the 2019 tree, a 2019 area none. Ground covered by all three years
                // therefore counts three times.
                if (Years[k] >= areas[n].year)
                    continue;
                // The callback is a plain C function pointer and can't capture, so its context
                // travels through this struct, which lives until the query returns.
                Query query{handle, polygons[n], &area};
                GEOSSTRtree_query_r(
                    handle, trees[k], polygons[n],
                    [](void* item, void* data) {
                        // Called once per polygon whose box meets the subject's. Area 2083 meets
                        // four areas of 2019; the piece shared with i = 2, j = 3 is 9.2 by 9.4, or
                        // 86.48.
                        auto* q = static_cast<Query*>(data);
                        GEOSGeometry* piece =
                            GEOSIntersection_r(q->handle, q->subject, static_cast<GEOSGeometry*>(item));
                        double pieceArea = 0.0;
                        GEOSArea_r(q->handle, piece, &pieceArea);
                        *q->area += pieceArea;
                        GEOSGeom_destroy_r(q->handle, piece);
                    },
                    &query);
            }
        for (GEOSSTRtree* tree : trees)
            GEOSSTRtree_destroy_r(handle, tree);
        benchmark::DoNotOptimize(area);
    }
    state.counters["area"] = area;
    for (GEOSGeometry* polygon : polygons)
        GEOSGeom_destroy_r(handle, polygon);
    // The handle goes last, since destroying the polygons still needs it.
    GEOS_finish_r(handle);
}

BENCHMARK(BM_LidarOverlaps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeosPairwiseIntersections)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// The in-memory shape layer: 1M polygons inserted in bulk and 10,000 box queries,
// against the same boxes through SQLite's R*Tree in one run; WKB import of 1M
// geometries against OGR_G_CreateFromWkb; WKB writing and WKT reading and writing of
// the same geometries against OGR's export and import; the memory a layer holds per
// shape, loaded from a GeoPackage, beside GDAL's Memory driver loading the same file.
#include "BenchSmoke.h"

#include <ZR/Spatial/Shape/AttributeObject.h>
#include <ZR/Spatial/Shape/Backends/GeoJson/GeoJsonIOImpl.h>
#include <ZR/Spatial/Shape/Backends/Geopackage/GeopackageBackend.h>
#include <ZR/Spatial/Shape/Backends/Shapefile/ShapeFileIOImpl.h>
#include <ZR/Spatial/Shape/GeometryInstance.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/Wkb.h>
#include <ZR/Spatial/Shape/Wkt.h>
#include <ZR/Spatial/Shape/WktParser.h>

#include <ZrTesting/SqliteRTreeBench.h>

#include <benchmark/benchmark.h>
#include <gdal/cpl_conv.h>
#include <gdal/gdal.h>
#include <gdal/gdal_utils.h>
#include <gdal/ogr_api.h>
#include <sqlite3.h>

#include <malloc.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using Point = ShapeLayerImpl::Point;

// Space below is derived from this count so that density stays at one polygon per million square
// units. With 1,000,000 polygons the side is 1,000,000; with 5,000 it is 1,000,000 * sqrt(0.005),
// about 70,710. It must stay declared before Space, because initialization here runs in
// declaration order.
const int PolygonCount = ZrBench::Sized(1'000'000, 5'000);
// Divides the work of one benchmark iteration in the query benchmarks, so their item rate is boxes
// per second, not polygons.
const int QueryCount = ZrBench::Sized(10'000, 100);
// The side of the square the polygons and queries lie in: 1,000,000, less for fewer polygons
// so that a query meets as many as in the full run.
const int Space = static_cast<int>(1'000'000 * std::sqrt(PolygonCount / 1e6));

// Whole-number squares, so that SQLite's single-precision boxes hold them exactly and
// both indexes find the same polygons.
const std::vector<std::vector<Point>>& Polygons() {
    // Built on the first call and kept until the program ends. Benchmarks fetch the data before
    // their timing loop, so the cost of generating it stays out of the measured time.
    static const std::vector<std::vector<Point>> polygons = [] {
        // A fixed seed gives the same polygons in each run of the same build, so results can be
        // compared. Queries uses another seed so that the boxes don't repeat the polygon
        // positions.
        std::mt19937 random(1);
        std::uniform_int_distribution<int> position(0, Space), size(1, 100);
        std::vector<std::vector<Point>> result(PolygonCount);
        for (auto& ring : result) {
            // The three draws happen in this order, x then y then side. Reordering them would
            // change the whole data set. A corner may lie on Space itself, so a square can reach
            // up to 100 units past it.
            const double x = position(random), y = position(random), s = size(random);
            // A closed ring of five points, the first repeated at the end. For x=10, y=20, s=5 it
            // runs (10,20), (15,20), (15,25), (10,25), (10,20). Other code relies on this order:
            // points 0 and 2 are the low and high corners, and point 1 minus point 0 in x is the
            // side.
            ring = {{x, y, 0}, {x + s, y, 0}, {x + s, y + s, 0}, {x, y + s, 0}, {x, y, 0}};
        }
        return result;
    }();
    return polygons;
}

// Three axes because the layer's index is searched with three-dimensional boxes. The polygons lie
// at z = 0, so both z bounds have to be 0 for a box to meet them.
struct Query {
    double low[3];
    double high[3];
};

const std::vector<Query>& Queries() {
    static const std::vector<Query> queries = [] {
        std::mt19937 random(2);
        std::uniform_int_distribution<int> position(0, Space), size(0, 4000);
        std::vector<Query> result(QueryCount);
        for (Query& q : result) {
            q.low[0] = position(random);
            q.low[1] = position(random);
            // Width and height are drawn separately and may be 0, which makes the box a line or a
            // single point. The low corner is at most Space, so a box can extend up to 4,000 units
            // beyond it.
            q.high[0] = q.low[0] + size(random);
            q.high[1] = q.low[1] + size(random);
            q.low[2] = q.high[2] = 0;
        }
        return result;
    }();
    return queries;
}

// The insertion scope covers the whole loop and ends as the function returns, so the caller gets a
// layer whose bulk insertion is finished, and the cost of finishing it counts as part of the
// build.
Core::Ptr<ShapeLayerImpl> BuildLayer() {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    ZR::Spatial::Shape::impl::ShapeInsertionScope scope(*layer);
    for (const auto& ring : Polygons())
        layer->InsertShapeObject(std::span(ring));
    return layer;
}

// One layer shared by the box query benchmarks and built by the first of them to run. Callers
// fetch it before their timing loop, otherwise the first iteration would include the build.
const ShapeLayerImpl& BuiltLayer() {
    static const Core::Ptr<ShapeLayerImpl> layer = BuildLayer();
    return *layer;
}

using ZrTesting::RTreeDatabase;

// Reads each polygon's box from two opposite corners, in the order min x, max x, min y, max y. The
// square at (10,20) with side 5 becomes 10, 15, 20, 25. This depends on the point order set in
// Polygons.
std::unique_ptr<RTreeDatabase> BuildDatabase() {
    const auto& polygons = Polygons();
    return ZrTesting::BuildRTreeDatabase(polygons.size(), [&polygons](std::size_t i) {
        return std::array<double, 4>{polygons[i][0].x, polygons[i][2].x, polygons[i][0].y, polygons[i][2].y};
    });
}

// The SQLite counterpart of BuiltLayer, holding the same polygons, kept open until the program
// ends. BoxQueriesLayer uses it too, as the reference for its hit count.
const RTreeDatabase& BuiltDatabase() {
    static const std::unique_ptr<RTreeDatabase> database = BuildDatabase();
    return *database;
}

// Runs the whole query set once against the index alone and returns the total number of hits. A
// polygon met by several boxes counts once for each of them, as in DatabaseQueries, so the two
// totals can be compared.
std::int64_t LayerQueries(const ShapeLayerImpl& layer) {
    std::int64_t hits = 0;
    auto* index = const_cast<ShapeLayerImpl&>(layer).GetSpatialIndex();
    for (const Query& q : Queries()) {
        // Returning true for each hit keeps the search going. Stopping early would make the total
        // fall short of SQLite's count.
        index->Search(q.low, q.high, [&hits](ZR::Spatial::Shape::impl::ShapeObjectImpl* const&) {
            ++hits;
            return true;
        });
    }
    return hits;
}

// Counts the rows SQLite finds for the same boxes as LayerQueries. The row ids are ignored, since
// the comparison is by total alone.
std::int64_t DatabaseQueries(sqlite3* db) {
    std::int64_t hits = 0;
    ZrTesting::QueryRTreeDatabase(db, Queries(), [&hits](sqlite3_int64) { ++hits; });
    return hits;
}

void BulkInsertLayer(benchmark::State& state) {
    // Generates the polygons ahead of the loop. Without this call the first iteration would also
    // time the random generation.
    Polygons();
    for (auto _ : state) {
        auto layer = BuildLayer();
        benchmark::DoNotOptimize(layer->GetShapeObjectCount());
        // The layer is released while the clock is stopped, so the result covers insertion and not
        // the freeing of a million shapes. Left to the end of the loop body, the release would be
        // timed.
        state.PauseTiming();
        layer = nullptr;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * PolygonCount);
}
BENCHMARK(BulkInsertLayer)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));

void BulkInsertSqliteRTree(benchmark::State& state) {
    Polygons();
    for (auto _ : state) {
        auto database = BuildDatabase();
        benchmark::DoNotOptimize(database->db);
        // Closing the database is kept out of the time, just as releasing the layer is in
        // BulkInsertLayer, so the two benchmarks measure the same span.
        state.PauseTiming();
        database.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * PolygonCount);
}
BENCHMARK(BulkInsertSqliteRTree)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));

void BoxQueriesLayer(benchmark::State& state) {
    const ShapeLayerImpl& layer = BuiltLayer();
    // The reference count is taken before the loop and is not timed. It also means that running
    // this benchmark alone still builds the SQLite database.
    const std::int64_t expected = DatabaseQueries(BuiltDatabase().db);
    std::int64_t hits = 0;
    // No DoNotOptimize on the count: GCC's "+m,r" there lost the value it was given.
    for (auto _ : state)
        hits = LayerQueries(layer);
    // A faster index that finds other polygons would be worthless, so a differing total fails the
    // benchmark. Zero is checked separately, because two empty results would agree and prove
    // nothing.
    if (hits != expected)
        state.SkipWithError("the layer and SQLite found different polygons");
    else if (hits == 0)
        state.SkipWithError("no polygon was found");
    state.counters["hits"] = static_cast<double>(hits);
    state.SetItemsProcessed(state.iterations() * QueryCount);
}
BENCHMARK(BoxQueriesLayer)->Unit(benchmark::kMillisecond);

void BoxQueriesLayerWithGeometryTest(benchmark::State& state) {
    auto& layer = const_cast<ShapeLayerImpl&>(BuiltLayer());
    // One result vector is handed to all queries, so its storage can be reused from one query to
    // the next instead of being allocated for each.
    std::vector<ZR::Spatial::Shape::impl::ShapeObjectImpl*> found;
    std::int64_t hits = 0;
    for (auto _ : state) {
        // Reset in each iteration so that the counter shows the hits of one pass, whatever number
        // of iterations the benchmark library picks.
        hits = 0;
        for (const Query& q : Queries())
            hits += static_cast<std::int64_t>(
                layer.GetShapesInBoundingBox({{q.low[0], q.low[1]}, {q.high[0], q.high[1]}}, found));
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.SetItemsProcessed(state.iterations() * QueryCount);
}
BENCHMARK(BoxQueriesLayerWithGeometryTest)->Unit(benchmark::kMillisecond);

void BoxQueriesSqliteRTree(benchmark::State& state) {
    sqlite3* db = BuiltDatabase().db;
    std::int64_t hits = 0;
    // Assigned, not added, so the total is that of a single pass and can be read beside the hits
    // of BoxQueriesLayer.
    for (auto _ : state)
        hits = DatabaseQueries(db);
    if (hits == 0)
        state.SkipWithError("no polygon was found");
    state.counters["hits"] = static_cast<double>(hits);
    state.SetItemsProcessed(state.iterations() * QueryCount);
}
BENCHMARK(BoxQueriesSqliteRTree)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- WKB import

// 1M little-endian WKB geometries: polygons of 5 points, a fifth of them with a hole,
// in one buffer with their offsets.
struct WkbSet {
    // The geometries lie back to back with no padding between them, so a geometry may start at any
    // alignment.
    std::vector<std::uint8_t> Bytes;
    // Holds one entry more than there are geometries: geometry i spans Offsets[i] up to Offsets[i
    // + 1], and the last entry is the end of Bytes. The first geometry has a hole and takes 177
    // bytes, the second has none and takes 93, so the list begins 0, 177, 270.
    std::vector<std::size_t> Offsets;
};

const WkbSet& Geometries() {
    static const WkbSet set = [] {
        WkbSet result;
        // Writes the low byte first whatever the byte order of the machine, so 3 becomes 3, 0, 0,
        // 0.
        auto put32 = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                result.Bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        // Copies the doubles as the machine stores them. This matches the byte order mark written
        // below as long as the machine is little-endian too.
        auto putPoint = [&](double x, double y) {
            std::uint8_t raw[16];
            std::memcpy(raw, &x, 8);
            std::memcpy(raw + 8, &y, 8);
            result.Bytes.insert(result.Bytes.end(), raw, raw + 16);
        };
        // A ring is its point count followed by the points: 4 + 5 * 16 = 84 bytes. The count has
        // to match the number of putPoint calls, or a reader would take the following bytes for
        // the wrong thing.
        auto putRing = [&](double x, double y, double s) {
            put32(5);
            putPoint(x, y);
            putPoint(x + s, y);
            putPoint(x + s, y + s);
            putPoint(x, y + s);
            putPoint(x, y);
        };
        const auto& polygons = Polygons();
        for (std::size_t i = 0; i < polygons.size(); ++i) {
            result.Offsets.push_back(result.Bytes.size());
            // True for polygons 0, 5, 10 and so on, which gives 200,000 holes among 1,000,000
            // polygons.
            const bool hole = i % 5 == 0;
            // The WKB header: byte order 1 for little-endian, then type 3 for a two-dimensional
            // polygon, then the number of rings. Together 9 bytes ahead of the first ring.
            result.Bytes.push_back(1);
            put32(3);
            put32(hole ? 2 : 1);
            const double x = polygons[i][0].x, y = polygons[i][0].y, s = polygons[i][1].x - x;
            putRing(x, y, s);
            // The hole is inset by a quarter of the side all round. For x=100 and s=8 it spans 102
            // to 106, so it lies strictly inside the shell even for the smallest side, 1.
            if (hole)
                putRing(x + s / 4, y + s / 4, s / 2);
        }
        // Closes the last geometry. The loops below take a length as the difference of two
        // neighbouring offsets and stop one entry before the end.
        result.Offsets.push_back(result.Bytes.size());
        return result;
    }();
    return set;
}

// Times decoding alone, with no layer or index involved; WkbImportLayer adds those. The decoded
// parts are freed at the end of each step, so their release is timed, as the destruction of the
// geometry is in WkbImportOgr.
void WkbImportParts(benchmark::State& state) {
    const WkbSet& set = Geometries();
    std::size_t parts = 0;
    for (auto _ : state) {
        parts = 0;
        for (std::size_t i = 0; i + 1 < set.Offsets.size(); ++i) {
            const auto decoded = ZR::Spatial::Shape::ReadWkbParts(set.Bytes.data() + set.Offsets[i],
                                                                  set.Offsets[i + 1] - set.Offsets[i]);
            parts += decoded.size();
        }
    }
    state.counters["parts"] = static_cast<double>(parts);
    state.SetItemsProcessed(state.iterations() * PolygonCount);
}
BENCHMARK(WkbImportParts)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));

void WkbImportLayer(benchmark::State& state) {
    const WkbSet& set = Geometries();
    for (auto _ : state) {
        auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
        {
            // The inner block ends the insertion scope while the clock still runs and before the
            // layer is counted and released. Without the block, the scope would outlive the
            // release of the layer.
            ZR::Spatial::Shape::impl::ShapeInsertionScope scope(*layer);
            for (std::size_t i = 0; i + 1 < set.Offsets.size(); ++i)
                layer->InsertShapeObject(set.Bytes.data() + set.Offsets[i], set.Offsets[i + 1] - set.Offsets[i]);
        }
        benchmark::DoNotOptimize(layer->GetShapeObjectCount());
        state.PauseTiming();
        layer = nullptr;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * PolygonCount);
}
BENCHMARK(WkbImportLayer)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));

void WkbImportOgr(benchmark::State& state) {
    const WkbSet& set = Geometries();
    std::size_t parts = 0;
    for (auto _ : state) {
        parts = 0;
        for (std::size_t i = 0; i + 1 < set.Offsets.size(); ++i) {
            OGRGeometryH geometry = nullptr;
            const auto size = static_cast<int>(set.Offsets[i + 1] - set.Offsets[i]);
            // No spatial reference is passed, so OGR's time goes into the geometry itself. The
            // length is given so that OGR can check it against the bytes it reads.
            if (OGR_G_CreateFromWkb(set.Bytes.data() + set.Offsets[i], nullptr, &geometry, size) != OGRERR_NONE) {
                state.SkipWithError("OGR refused a geometry");
                return;
            }
            // For a polygon OGR counts its rings, 1 or 2 here, so the full set gives 1,200,000.
            // The counter can be compared with the one of WkbImportParts.
            parts += static_cast<std::size_t>(OGR_G_GetGeometryCount(geometry));
            OGR_G_DestroyGeometry(geometry);
        }
    }
    state.counters["parts"] = static_cast<double>(parts);
    state.SetItemsProcessed(state.iterations() * PolygonCount);
}
BENCHMARK(WkbImportOgr)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));

// ---------------------------------------------------------------- encodings of the same geometries

const std::vector<std::vector<ZR::Spatial::Shape::ShapePart>>& DecodedParts() {
    // Decoded once from the same bytes the import benchmarks read, and kept in their order. The
    // writers start from these parts, so their times contain no decoding.
    static const std::vector<std::vector<ZR::Spatial::Shape::ShapePart>> parts = [] {
        const WkbSet& set = Geometries();
        std::vector<std::vector<ZR::Spatial::Shape::ShapePart>> result;
        result.reserve(PolygonCount);
        for (std::size_t i = 0; i + 1 < set.Offsets.size(); ++i)
            result.push_back(ZR::Spatial::Shape::ReadWkbParts(set.Bytes.data() + set.Offsets[i],
                                                              set.Offsets[i + 1] - set.Offsets[i]));
        return result;
    }();
    return parts;
}

// Owns the OGR handles and destroys them when the set goes away. A copy would hold the same
// handles and destroy them a second time, so pass the set by reference, as OgrSet does.
struct OgrGeometries {
    std::vector<OGRGeometryH> Items;
    ~OgrGeometries() {
        for (OGRGeometryH geometry : Items)
            OGR_G_DestroyGeometry(geometry);
    }
};

// The geometries of DecodedParts as OGR objects, made from the same WKB, so that both sides write
// the same shapes.
const OgrGeometries& OgrSet() {
    static const OgrGeometries set = [] {
        OgrGeometries result;
        const WkbSet& wkb = Geometries();
        for (std::size_t i = 0; i + 1 < wkb.Offsets.size(); ++i) {
            OGRGeometryH geometry = nullptr;
            OGR_G_CreateFromWkb(wkb.Bytes.data() + wkb.Offsets[i], nullptr, &geometry,
                                static_cast<int>(wkb.Offsets[i + 1] - wkb.Offsets[i]));
            result.Items.push_back(geometry);
        }
        return result;
    }();
    return set;
}

// Both WKT readers parse these strings, so neither gets text in a form the other doesn't. The
// first call may also trigger DecodedParts, Geometries and Polygons, which is why it belongs
// before a timing loop.
const std::vector<std::string>& Texts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> result;
        result.reserve(PolygonCount);
        for (const auto& parts : DecodedParts())
            result.push_back(ZR::Spatial::Shape::WriteWkt(3, parts));
        return result;
    }();
    return texts;
}

void WkbWriteParts(benchmark::State& state) {
    const auto& all = DecodedParts();
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const auto& parts : all) {
            // A new instance for each geometry, so setting up and freeing its storage is part of
            // the measured time.
            ZR::Spatial::Shape::GeometryInstance instance;
            ZR::Spatial::Shape::WriteWkb(instance, 3, parts, 2);
            bytes += instance.Size();
        }
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * PolygonCount);
}
BENCHMARK(WkbWriteParts)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));

void WkbWriteOgr(benchmark::State& state) {
    const auto& all = OgrSet().Items;
    std::size_t bytes = 0;
    // Lives outside the loop, so assign allocates only when a geometry needs more room than any
    // before it. The zero fill still happens for each geometry.
    std::vector<unsigned char> buffer;
    for (auto _ : state) {
        bytes = 0;
        for (OGRGeometryH geometry : all) {
            // Sized per geometry, as the writer of the layer does.
            buffer.assign(static_cast<std::size_t>(OGR_G_WkbSize(geometry)), 0);
            // wkbNDR is little-endian, the byte order of the source data. The buffer must already
            // hold OGR_G_WkbSize bytes, because the export takes no length.
            OGR_G_ExportToIsoWkb(geometry, wkbNDR, buffer.data());
            bytes += buffer.size();
        }
    }
    // For the full set this is 200,000 * 177 + 800,000 * 93 = 109,800,000 bytes, the size of the
    // source buffer. A different figure in WkbWriteParts would mean that its output has another
    // layout.
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * PolygonCount);
}
BENCHMARK(WkbWriteOgr)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));

void WktReadParts(benchmark::State& state) {
    const auto& texts = Texts();
    std::size_t parts = 0;
    for (auto _ : state) {
        parts = 0;
        for (const std::string& text : texts)
            parts += ZR::Spatial::Shape::ParseWktGeometry(text).Parts.size();
    }
    state.counters["parts"] = static_cast<double>(parts);
    state.SetItemsProcessed(state.iterations() * PolygonCount);
}
BENCHMARK(WktReadParts)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));

void WktReadOgr(benchmark::State& state) {
    const auto& texts = Texts();
    std::size_t parts = 0;
    for (auto _ : state) {
        parts = 0;
        for (const std::string& text : texts) {
            // OGR moves this pointer past the text it has read, so it gets a local one and the
            // shared string keeps its start. The cast is needed because the C interface takes a
            // non-const pointer.
            char* cursor = const_cast<char*>(text.c_str());
            OGRGeometryH geometry = nullptr;
            OGR_G_CreateFromWkt(&cursor, nullptr, &geometry);
            parts += static_cast<std::size_t>(OGR_G_GetGeometryCount(geometry));
            OGR_G_DestroyGeometry(geometry);
        }
    }
    state.counters["parts"] = static_cast<double>(parts);
    state.SetItemsProcessed(state.iterations() * PolygonCount);
}
BENCHMARK(WktReadOgr)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));

void WktWriteParts(benchmark::State& state) {
    const auto& all = DecodedParts();
    std::size_t characters = 0;
    for (auto _ : state) {
        characters = 0;
        // Each string is dropped once its length is added, so its allocation and release are
        // timed, as they are in WktWriteOgr.
        for (const auto& parts : all)
            characters += ZR::Spatial::Shape::WriteWkt(3, parts).size();
    }
    state.counters["characters"] = static_cast<double>(characters);
    state.SetItemsProcessed(state.iterations() * PolygonCount);
}
BENCHMARK(WktWriteParts)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));

void WktWriteOgr(benchmark::State& state) {
    const auto& all = OgrSet().Items;
    std::size_t characters = 0;
    for (auto _ : state) {
        characters = 0;
        for (OGRGeometryH geometry : all) {
            // OGR allocates the text and the caller owns it. It has to go back through CPLFree,
            // not free or delete.
            char* text = nullptr;
            OGR_G_ExportToIsoWkt(geometry, &text);
            characters += std::strlen(text);
            CPLFree(text);
        }
    }
    state.counters["characters"] = static_cast<double>(characters);
    state.SetItemsProcessed(state.iterations() * PolygonCount);
}
BENCHMARK(WktWriteOgr)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));

// ---------------------------------------------------------------- memory per shape

// 200,000 five-point squares with an integer, a real and a text attribute, written once
// by our writers as a GeoPackage and a Shapefile, and as GeoJSON by GDAL; the loaders read them.
const int MemoryShapeCount = ZrBench::Sized(200'000, 2'000);

// Writes the files for the memory benchmarks when constructed and deletes their folder when
// destroyed.
struct BenchFile {
    // The process id keeps runs that go on at the same time from overwriting each other's files.
    // Folder must stay the first member, because the paths below are initialized from it in
    // declaration order.
    std::filesystem::path Folder =
        std::filesystem::temp_directory_path() / ("zr-layer-memory-" + std::to_string(::getpid()));
    std::filesystem::path Path = Folder / "parcels.gpkg";
    std::filesystem::path Shapefile = Folder / "parcels.shp";
    std::filesystem::path GeoJson = Folder / "parcels.geojson";
    BenchFile() {
        auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
        layer->SetName("parcels");
        using Data::Structures::ValueType;
        // The columns are added before any shape. The returned pointers serve as keys when the
        // attribute values are set, so they are needed until the loop ends.
        auto* code = layer->AddHeaderObject("code", static_cast<std::int32_t>(ValueType::Int64));
        auto* area = layer->AddHeaderObject("area", static_cast<std::int32_t>(ValueType::Double));
        auto* name = layer->AddHeaderObject("name", static_cast<std::int32_t>(ValueType::String));
        {
            // The block ends the bulk insertion before the layer is saved.
            ZR::Spatial::Shape::impl::ShapeInsertionScope scope(*layer);
            const auto& polygons = Polygons();
            for (int i = 0; i < MemoryShapeCount; ++i) {
                // Takes the first MemoryShapeCount polygons, so that count must not exceed
                // PolygonCount: 200,000 of 1,000,000 in the full run, 2,000 of 5,000 in the small
                // one.
                auto* shape = layer->InsertShapeObject(std::span(polygons[static_cast<std::size_t>(i)]));
                const double side =
                    polygons[static_cast<std::size_t>(i)][1].x - polygons[static_cast<std::size_t>(i)][0].x;
                shape->SetAttributeValue(code, Data::Variant(static_cast<std::int64_t>(i)), false);
                // The value types match the columns declared above. The square from x=10 to x=15
                // gets the area 25.
                shape->SetAttributeValue(area, Data::Variant(side * side), false);
                shape->SetAttributeValue(name, Data::Variant::FromString("parcel " + std::to_string(i)), false);
            }
        }
        // Clears what an earlier process with the same id may have left behind, so the writers
        // start in an empty folder.
        std::filesystem::remove_all(Folder);
        std::filesystem::create_directories(Folder);
        // The order matters: the GeoJSON file is translated from the GeoPackage, which must be
        // complete by then. The first failure skips the remaining writers and throws, so no
        // benchmark measures a partial set of files.
        if (!ZR::Spatial::Shape::Backends::CreateGeopackageIO()->Save(Path.string(), *layer) ||
            !ZR::Spatial::Shape::Backends::impl::ShapeFileIOImpl().Save(Shapefile.string(), *layer) ||
            !WriteWithGdal("GeoJSON", Path, GeoJson))
            throw std::runtime_error("cannot write the benchmark files");
    }
    // GDAL's GeoJSON: plain features, as other programs write them (ours adds a "crs" and a
    // "bbox" member to each, which loads keep as properties).
    static bool WriteWithGdal(const char* driver, const std::filesystem::path& from, const std::filesystem::path& to) {
        // GDAL can't open or create anything until its drivers are registered. Calling this again
        // later does no harm.
        GDALAllRegister();
        GDALDatasetH source = GDALOpenEx(from.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
        if (source == nullptr)
            return false;
        // GDAL takes the options as ogr2ogr would on its command line and finds the end of the
        // list by the null pointer.
        char* arguments[] = {const_cast<char*>("-f"), const_cast<char*>(driver), nullptr};
        GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(arguments, nullptr);
        int failed = 0;
        GDALDatasetH written = GDALVectorTranslate(to.c_str(), nullptr, 1, &source, options, &failed);
        GDALVectorTranslateOptionsFree(options);
        GDALClose(source);
        // Closing the dataset is what completes the file on disk. The return value below only
        // compares the pointer with null and doesn't use the closed dataset.
        if (written != nullptr)
            GDALClose(written);
        return written != nullptr && failed == 0;
    }
    ~BenchFile() {
        // The overload with an error code doesn't throw when a file can't be removed; an exception
        // leaving a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }
};

// The files are written on the first call and shared by both memory benchmarks. As a static
// object, the set is removed at normal program exit.
const BenchFile& MemoryFiles() {
    static const BenchFile files;
    return files;
}

const std::string& MemoryFile() {
    static const std::string path = MemoryFiles().Path.string();
    return path;
}

// Bytes the allocator has handed out and not taken back, small blocks and mapped ones.
double HeldBytes() {
    ::malloc_trim(0);
    // uordblks counts the blocks in use within the heap, hblkhd the large ones mapped on their
    // own. Big arrays usually fall in the second group, so leaving it out would hide much of a
    // layer.
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// Argument: 0 GeoPackage, 1 Shapefile, 2 GeoJSON.
void LayerBytesPerShape(benchmark::State& state) {
    // Fetched before the first reading, so the memory used while writing the files doesn't count
    // towards the layer.
    const BenchFile& files = MemoryFiles();
    double perShape = 0;
    for (auto _ : state) {
        // Read before the layer is created, so the fixed cost of an empty layer is included and
        // spread over the shapes.
        const double before = HeldBytes();
        auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(0);
        bool loaded = false;
        switch (state.range(0)) {
        // The reader is a temporary and is gone when the statement ends, so what it held itself no
        // longer counts in the second reading. The same goes for the two other formats.
        case 0: loaded = ZR::Spatial::Shape::Backends::CreateGeopackageIO()->Load(files.Path.string(), *layer); break;
        case 1:
            loaded = ZR::Spatial::Shape::Backends::impl::ShapeFileIOImpl().Load(files.Shapefile.string(), *layer);
            break;
        default:
            loaded = ZR::Spatial::Shape::Backends::impl::GeoJsonIOImpl().Load(files.GeoJson.string(), *layer);
            break;
        }
        // The figure is divided by MemoryShapeCount, so a load that brings in fewer or more shapes
        // would give a wrong result and is reported as an error.
        if (!loaded || layer->GetShapeObjectCount() != MemoryShapeCount) {
            state.SkipWithError("load failed");
            return;
        }
        // Read while the layer is still alive; it is released at the end of the loop body. A
        // growth of 60,000,000 bytes over 200,000 shapes would give 300.
        perShape = (HeldBytes() - before) / MemoryShapeCount;
    }
    state.counters["bytes_per_shape"] = perShape;
}
// The result is the counter, not the time, which also includes the calls to HeldBytes. Repetitions
// take separate readings and show how much they vary.
BENCHMARK(LayerBytesPerShape)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(1))
    ->Repetitions(ZrBench::Runs(3));

// GDAL's Memory driver holding the same layer, as "ogr2ogr -f Memory" loads it.
void GdalMemoryBytesPerShape(benchmark::State& state) {
    GDALAllRegister();
    const std::string& path = MemoryFile();
    double perShape = 0;
    for (auto _ : state) {
        GDALDatasetH source = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
        char* arguments[] = {const_cast<char*>("-f"), const_cast<char*>("Memory"), nullptr};
        GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(arguments, nullptr);
        const double before = HeldBytes();
        int failed = 0;
        GDALDatasetH memory = GDALVectorTranslate("memory", nullptr, 1, &source, options, &failed);
        GDALVectorTranslateOptionsFree(options);
        GDALClose(source);
        // The null test comes first because the layer can't be asked for without a dataset. The
        // last argument makes GDAL count the features even if that is costly.
        if (memory == nullptr || failed != 0 ||
            OGR_L_GetFeatureCount(GDALDatasetGetLayer(memory, 0), 1) != MemoryShapeCount) {
            state.SkipWithError("load failed");
            return;
        }
        perShape = (HeldBytes() - before) / MemoryShapeCount;
        // Closed after the reading, since closing frees the features that are being measured.
        GDALClose(memory);
    }
    state.counters["bytes_per_shape"] = perShape;
}
BENCHMARK(GdalMemoryBytesPerShape)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(1))
    ->Repetitions(ZrBench::Runs(3));

} // namespace

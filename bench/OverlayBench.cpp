// Layer intersection and union of two 10,000-polygon layers against GDAL's
// ogr_layer_algebra.py (GEOS) on the same layers; the whole-layer buffer and the union of
// the overlay tests' random layers, and round buffers of real layers, against GEOS. The peer's time is its own
// measurement of the algebra run, without Python's start and the writing of the inputs.
// The smoke run takes about a tenth of every layer.
#include "BenchSmoke.h"

#include <ZR/Interfaces/IEpsg.h>
#include <ZR/Spatial/Projection/Exports.h>
#include <ZR/Spatial/Shape/Intersection/Intersection.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>
#include <ZrTesting/BenchSupport.h>
#include <ZrTesting/RealData.h>
#include <ZrTesting/TempFolder.h>

#include <Data/Structures/ValueType.h>
#include <Data/Variant.h>

#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

using Point = Geometry::Point3<double>;
using Ring = std::vector<Point>;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
namespace Ops = ZR::Spatial::Shape::Intersection;

// The side of the grid, so the polygon count grows with its square: 100 gives 10,000 polygons a
// layer, 40 gives 1,600. It must stay large enough for BufferedPolygons, which takes that many
// from the front of layer A: 1,500 of 10,000, or 400 of 1,600.
const int PerSide = ZrBench::Sized(100, 40); // 10,000 polygons per layer
// Added to every coordinate of the grid, so the overlays work on six-digit numbers with small
// differences between neighbours, as projected coordinates have, and not on values near zero.
constexpr double OriginX = 500000.0;
constexpr double OriginY = 100000.0;

// Layer A: squares on a grid, every fifth with a hole; layer B: hexagons shifted half a
// cell, so that each meets up to four squares.
Ring Square(int i, int j) {
    // The pitch is 10 and the side 8, so neighbouring squares stand 2 apart and never touch within
    // layer A. The height depends on the column alone, rising by 0.01 from one to the next.
    const double x = OriginX + 10.0 * i, y = OriginY + 10.0 * j, z = 300.0 + 0.01 * i;
    // Counterclockwise and closed: the first point is repeated as the fifth, which GEOS requires
    // of a linear ring and WKT of a polygon.
    return {{x, y, z}, {x + 8, y, z}, {x + 8, y + 8, z}, {x, y + 8, z}, {x, y, z}};
}

// The start angle of 0.3 radians turns the hexagon so that none of its sides is parallel to the
// squares' sides; the overlay then meets slanting crossings rather than edges that coincide.
Ring Hexagon(double cx, double cy, double radius, double z) {
    Ring ring;
    for (int k = 0; k < 6; ++k) {
        const double angle = 0.3 + std::numbers::pi * k / 3.0;
        // Rounded to three decimals, so the vertices are short decimal values. Rounding moves a
        // vertex by at most 0.0005 along each axis.
        ring.push_back({std::round((cx + radius * std::cos(angle)) * 1000) / 1000,
                        std::round((cy + radius * std::sin(angle)) * 1000) / 1000, z});
    }
    // Copying the first vertex closes the ring exactly. A seventh vertex computed from its angle
    // could differ from the first in its last digits.
    ring.push_back(ring.front());
    return ring;
}

// Parallel vectors: holes[k] belongs to outers[k]. A polygon without holes still needs an empty
// entry, because MakeLayer and WriteWkt index both vectors by the same k.
struct LayerData {
    std::vector<Ring> outers;
    std::vector<std::vector<Ring>> holes;
};

// Builds layer A if squares is true, else layer B. The row j runs fastest, so polygon k is column
// k / PerSide, row k % PerSide; BM_BufferLayer relies on this order to get a compact block when it
// takes the first polygons.
LayerData MakeData(bool squares) {
    LayerData data;
    for (int i = 0; i < PerSide; ++i)
        for (int j = 0; j < PerSide; ++j) {
            if (squares) {
                data.outers.push_back(Square(i, j));
                std::vector<Ring> holes;
                // Picks squares along diagonals: in each run of five rows one has a hole, and the
                // next column's is one row lower. At 100 a side that makes 2,000 holed squares.
                if ((i + j) % 5 == 0) {
                    const double x = OriginX + 10.0 * i + 2, y = OriginY + 10.0 * j + 2, z = 300.0 + 0.01 * i;
                    // A 4 by 4 hole in the middle of the 8 by 8 square, leaving a rim 2 wide and
                    // an area of 64 - 16 = 48. It winds the same way as the outer ring; what makes
                    // it a hole is its place in the holes list, not its direction.
                    const Ring hole{{x, y, z}, {x + 4, y, z}, {x + 4, y + 4, z}, {x, y + 4, z}, {x, y, z}};
                    holes.push_back(hole);
                }
                data.holes.push_back(holes);
            } else {
                // The centre (9, 9) lies in the middle of the gap between four squares, whose
                // nearest corners are 1.41 away. The sides lie 4.76 from the centre, so the
                // hexagon also reaches the hole corner at (6, 6), 4.24 away. With this turn,
                // neighbouring hexagons miss each other by as little as 0.03, so a slightly larger
                // radius would make layer B overlap itself. In the last row and column there are
                // fewer squares to meet.
                data.outers.push_back(
                    Hexagon(OriginX + 10.0 * i + 9.0, OriginY + 10.0 * j + 9.0, 5.5, 310.0 + 0.01 * j));
                data.holes.emplace_back();
            }
        }
    return data;
}

// Turns the rings into a shape layer with one polygon per index. The insertions stand between
// BeginShapeInsertion and EndShapeInsertion, and the "id" column is added before the first shape
// so that its header can be used for each value.
Core::Ptr<ShapeLayerImpl> MakeLayer(const LayerData& data, const char* name) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    layer->SetName(name);
    layer->SetLayerKind(name);
    auto* id = layer->AddHeaderObject("id", static_cast<std::int32_t>(::Data::Structures::ValueType::Int64));
    layer->BeginShapeInsertion();
    for (std::size_t k = 0; k < data.outers.size(); ++k) {
        ZR::Spatial::Shape::impl::PolygonDescription description{data.outers[k], {}};
        for (const Ring& hole : data.holes[k])
            description.Holes.emplace_back(hole);
        // The id is the index k as a 64-bit integer, matching the Int64 type of the column;
        // WriteWkt gives the peer the same numbers.
        layer->InsertShapeObject(description)
            ->SetAttributeValue(id, ::Data::Variant(static_cast<std::int64_t>(k)), false);
    }
    layer->EndShapeInsertion();
    return layer;
}

// Writes one polygon a line in the form PeerScript splits at the first semicolon. Polygon 0 of
// layer A starts "0;POLYGON Z ((500000 100000 300,500008 100000 300,". The stream is closed on
// return, so the text is on disk before the script starts.
void WriteWkt(const LayerData& data, const std::filesystem::path& path) {
    std::ofstream out(path);
    // 17 significant digits are enough to read back the same double, so the peer works on the
    // coordinates our layer has.
    out.precision(17);
    auto ring = [&](const Ring& r) {
        out << '(';
        for (std::size_t i = 0; i < r.size(); ++i)
            out << (i ? "," : "") << r[i].x << ' ' << r[i].y << ' ' << r[i].z;
        out << ')';
    };
    for (std::size_t k = 0; k < data.outers.size(); ++k) {
        out << k << ";POLYGON Z (";
        ring(data.outers[k]);
        for (const Ring& hole : data.holes[k]) {
            out << ',';
            ring(hole);
        }
        out << ")\n";
    }
}

// Turns a.txt and b.txt into GeoPackages, runs the algebra on them and prints two numbers, the
// seconds and the feature count, which BM_OgrLayerAlgebra reads in that order. The algebra's own
// output goes to DEVNULL so that nothing else gets between them. The clock starts after both
// inputs are written, and check=True turns a failed run into a non-zero exit status.
constexpr const char* PeerScript = R"(
import subprocess, sys, time
from osgeo import ogr
ogr.UseExceptions()
def write(source, target):
    ds = ogr.GetDriverByName("GPKG").CreateDataSource(target)
    layer = ds.CreateLayer("layer", geom_type=ogr.wkbPolygon25D)
    layer.CreateField(ogr.FieldDefn("id", ogr.OFTInteger))
    layer.StartTransaction()
    for line in open(source):
        ident, wkt = line.rstrip("\n").split(";", 1)
        feature = ogr.Feature(layer.GetLayerDefn())
        feature.SetField("id", int(ident))
        feature.SetGeometry(ogr.CreateGeometryFromWkt(wkt))
        layer.CreateFeature(feature)
    layer.CommitTransaction()
    layer = None
    ds = None
operation, folder = sys.argv[1], sys.argv[2]
for name in ("a", "b"):
    write(folder + "/" + name + ".txt", folder + "/" + name + ".gpkg")
start = time.perf_counter()
subprocess.run([sys.executable, "/usr/bin/ogr_layer_algebra.py", operation, "-f", "GPKG", "-overwrite",
                "-input_ds", folder + "/a.gpkg", "-method_ds", folder + "/b.gpkg",
                "-output_ds", folder + "/out.gpkg", "-output_lyr", "out"], check=True,
               stdout=subprocess.DEVNULL)
elapsed = time.perf_counter() - start
result = ogr.Open(folder + "/out.gpkg")
print(elapsed, result.GetLayer(0).GetFeatureCount())
)";

// Members are initialised in the order declared, so the ring data must stay above the layers built
// from it. The rings are kept as well because the GEOS and OGR runs make their own input from
// them.
struct Fixture {
    LayerData a = MakeData(true);
    LayerData b = MakeData(false);
    Core::Ptr<ShapeLayerImpl> layerA = MakeLayer(a, "A");
    Core::Ptr<ShapeLayerImpl> layerB = MakeLayer(b, "B");
};

// Built on the first call and shared by the benchmarks of the grid layers. They call it before
// their timing loops, so the building is not measured, and a run that filters these benchmarks out
// does not pay for it.
Fixture& Data() {
    static Fixture fixture;
    return fixture;
}

// A run whose result is empty fails, the smoke run too.
void ExpectResult(benchmark::State& state, double amount) {
    // Written as a negation so that a NaN area fails too: NaN > 0 is false, and so is NaN <= 0.
    if (!(amount > 0))
        state.SkipWithError("the result is empty");
}

// The summed area of a result's shapes, to set beside GEOS's.
template <class Layer>
double LayerArea(Layer& layer) {
    double area = 0.0;
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i)
        area += layer.GetShapeObjectAt(static_cast<std::uint64_t>(i))->GetArea();
    return area;
}

// The vector holds bare pointers and does not keep the layer alive, so the callers here hold the
// layer for as long as they use the shapes.
std::vector<ZR::Interfaces::IShapeObject*> AllShapes(ShapeLayerImpl& layer) {
    std::vector<ZR::Interfaces::IShapeObject*> shapes;
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i)
        shapes.push_back(layer.GetShapeObject(i));
    return shapes;
}

// Layer A goes in as a list of shapes and layer B as a whole layer. The list is gathered before
// the loop, so the timing covers the overlay and the reading of its count.
void BM_IntersectLayers(benchmark::State& state) {
    Fixture& data = Data();
    const auto shapes = AllShapes(*data.layerA);
    std::int32_t pieces = 0;
    for (auto _ : state)
        pieces = Ops::IntersectLayers(shapes, {data.layerB.GetRaw()})->GetShapeObjectCount();
    ExpectResult(state, pieces);
    state.counters["pieces"] = pieces;
}

// Puts the shapes of both layers into one list, so that a single call dissolves squares and
// hexagons together. The count is read inside the loop because the result is not kept beyond the
// statement.
void BM_UnionShapes(benchmark::State& state) {
    Fixture& data = Data();
    auto shapes = AllShapes(*data.layerA);
    for (auto* shape : AllShapes(*data.layerB))
        shapes.push_back(shape);
    std::int32_t polygons = 0;
    for (auto _ : state)
        polygons = Ops::UnionShapes(shapes)->GetShapeObjectCount();
    ExpectResult(state, polygons);
    state.counters["polygons"] = polygons;
}

// The whole-layer +5 m round buffer of 1,500 of layer A's polygons, against GEOS's
// unary_union of the buffered polygons on the same polygons.
const std::size_t BufferedPolygons = ZrBench::Sized(1500, 400);

// Buffers the start of layer A as one layer. The squares are 2 apart and grow by 5, so neighbours
// run into each other, and the 4-wide holes close; the exact answer is one connected region
// without holes, which makes this mostly a test of dissolving.
void BM_BufferLayer(benchmark::State& state) {
    Fixture& data = Data();
    LayerData part;
    // Takes whole columns, since rows run fastest in MakeData: 1,500 polygons are columns 0 to 14
    // of 100 rows. Outers and holes must be cut at the same length to stay paired.
    part.outers.assign(data.a.outers.begin(), data.a.outers.begin() + BufferedPolygons);
    part.holes.assign(data.a.holes.begin(), data.a.holes.begin() + BufferedPolygons);
    auto layer = MakeLayer(part, "A");
    std::int32_t polygons = 0;
    double area = 0.0;
    for (auto _ : state) {
        const auto buffered = Ops::BufferLayer(layer.GetRaw(), 5.0, 1, -1);
        polygons = buffered->GetShapeObjectCount();
        // Measuring the area is a check and not part of the buffer, so the clock stands still for
        // it. The layer itself goes out of scope after the clock resumes.
        state.PauseTiming();
        area = LayerArea(*buffered);
        state.ResumeTiming();
    }
    // The product is zero if either the count or the area is, so one call checks both.
    ExpectResult(state, polygons * area);
    state.counters["polygons"] = polygons;
    state.counters["area"] = area;
}

// The GEOS side of BM_BufferLayer: the input polygons are made once, and each iteration buffers
// them one by one, unites the buffers and measures and frees the result, all of it timed.
void BM_GeosUnaryUnionOfBuffers(benchmark::State& state) {
    Fixture& data = Data();
    GEOSContextHandle_t handle = GEOS_init_r();
    auto ring = [&](const Ring& r) {
        // Two dimensions: the heights are dropped, as buffer and area are computed in the plane.
        GEOSCoordSequence* sequence = GEOSCoordSeq_create_r(handle, static_cast<unsigned>(r.size()), 2);
        for (unsigned i = 0; i < r.size(); ++i)
            GEOSCoordSeq_setXY_r(handle, sequence, i, r[i].x, r[i].y);
        // The ring takes over the sequence, so the sequence is not destroyed here.
        return GEOSGeom_createLinearRing_r(handle, sequence);
    };
    std::vector<GEOSGeometry*> polygons;
    for (std::size_t k = 0; k < BufferedPolygons; ++k) {
        // The polygon takes over the outer ring and the hole rings, but not the array of pointers,
        // which may go out of scope after the call.
        std::vector<GEOSGeometry*> holes;
        for (const Ring& hole : data.a.holes[k])
            holes.push_back(ring(hole));
        polygons.push_back(GEOSGeom_createPolygon_r(handle, ring(data.a.outers[k]), holes.data(),
                                                    static_cast<unsigned>(holes.size())));
    }
    double area = 0.0;
    for (auto _ : state) {
        // GEOSBuffer_r returns new geometries and leaves the polygons as they were, so the same
        // input serves every iteration. With 8 segments a quadrant the chords of a circle of
        // radius 5 lie at most 5 * (1 - cos(5.625°)) = 0.024 inside it.
        std::vector<GEOSGeometry*> buffers;
        for (GEOSGeometry* polygon : polygons)
            buffers.push_back(GEOSBuffer_r(handle, polygon, 5.0, 8));
        // The collection takes over the buffers, so destroying it frees them as well; freeing them
        // one by one too would be a double free.
        GEOSGeometry* collection = GEOSGeom_createCollection_r(handle, GEOS_GEOMETRYCOLLECTION, buffers.data(),
                                                               static_cast<unsigned>(buffers.size()));
        // The union is a geometry of its own and needs its own destroy call, after its area has
        // been read.
        GEOSGeometry* united = GEOSUnaryUnion_r(handle, collection);
        GEOSArea_r(handle, united, &area);
        GEOSGeom_destroy_r(handle, united);
        GEOSGeom_destroy_r(handle, collection);
    }
    ExpectResult(state, area);
    state.counters["area"] = area;
    // The input is still owned here, and must be freed before the context handle that its calls
    // use.
    for (GEOSGeometry* polygon : polygons)
        GEOSGeom_destroy_r(handle, polygon);
    GEOS_finish_r(handle);
}

// ogr_layer_algebra.py's own run; its Union keeps the pieces of both layers with their
// attributes rather than dissolving them.
void BM_OgrLayerAlgebra(benchmark::State& state, const char* operation) {
    // Runs the peer script as a separate process and reports the time it prints. The folder object
    // lives across the loop, because the script reads its input there and leaves its output there.
    Fixture& data = Data();
    ZrTesting::TempFolder folder;
    WriteWkt(data.a, folder.Path() / "a.txt");
    WriteWkt(data.b, folder.Path() / "b.txt");
    { std::ofstream(folder.Path() / "peer.py") << PeerScript; }
    // A double, since it goes straight into the counter; the whole number the script prints reads
    // into it as well.
    double features = 0;
    for (auto _ : state) {
        auto result = ZrTesting::RunCommand(
            {"/usr/bin/python3", (folder.Path() / "peer.py").string(), operation, folder.Path().string()});
        // SkipWithError marks the run as failed but does not leave the function, so the return is
        // needed to keep the output of a failed script from being parsed.
        if (result.status != 0) {
            state.SkipWithError("ogr_layer_algebra.py failed");
            return;
        }
        std::istringstream text(result.output);
        double seconds = 0;
        text >> seconds >> features;
        // This value counts because the registrations below ask for UseManualTime; otherwise the
        // wall time of the whole script, with the writing of the GeoPackages, would be reported.
        state.SetIterationTime(seconds);
    }
    ExpectResult(state, features);
    state.counters["features"] = features;
}

// The random layers of the overlay tests (Testing/Data/Overlay/random_layers.py: shared
// edges, stars with holes, holes touching at a corner, multipolygons, slivers, copies),
// each polygon a line "id;outer;hole;..." of rings "x y z,...", lines of one id one shape.
struct RandomLayer {
    std::vector<std::vector<Ring>> polygons; // outer ring first
    std::vector<std::int64_t> ids;
};

RandomLayer ReadLayerFile(const std::string& path);

// The script's layer of the mode ("generate" in metres, or "lattice").
RandomLayer GenerateRandomLayer(const char* seed, const char* count, const char* mode = "generate") {
    // The file is read into memory before this folder object goes out of scope, so the returned
    // layer does not depend on it.
    ZrTesting::TempFolder folder;
    const std::string path = (folder.Path() / "layer.txt").string();
    std::vector<std::string> command{
        "/usr/bin/python3", std::string(ZR_BENCH_TESTING_DATA) + "/Overlay/random_layers.py", mode, seed, count};
    // The "generate" mode takes one argument more than "lattice", between the count and the path;
    // the path has to come last in both.
    if (std::string(mode) == "generate")
        command.emplace_back("0");
    command.push_back(path);
    ZrTesting::RunOutput(command);
    return ReadLayerFile(path);
}

// Reads one polygon a line: "7;0 0 5,4 0 5,4 4 5,0 0 5" gives id 7 and a single ring of four
// points, and each further field after a semicolon is a hole. A file that can't be opened gives an
// empty layer, whose empty result ExpectResult then reports.
RandomLayer ReadLayerFile(const std::string& path) {
    RandomLayer layer;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string field;
        std::getline(fields, field, ';');
        // Throws if the first field is not a number, a blank line included, so a malformed file
        // stops the run instead of shrinking the layer.
        layer.ids.push_back(std::stoll(field));
        // The reference stays valid while the line is parsed, since polygons grows again only with
        // the next line. The same holds for ring within rings.
        std::vector<Ring>& rings = layer.polygons.emplace_back();
        while (std::getline(fields, field, ';')) {
            Ring& ring = rings.emplace_back();
            std::istringstream points(field);
            for (std::string point; std::getline(points, point, ',');) {
                std::istringstream values(point);
                Point p;
                values >> p.x >> p.y >> p.z;
                ring.push_back(p);
            }
        }
    }
    return layer;
}

// Builds the layer with consecutive lines of one id as one shape of several parts: ids 5, 5, 6
// give two shapes, the first with two outer rings. An epsg of 0 leaves the layer without a
// coordinate system.
Core::Ptr<ShapeLayerImpl> MakeRandomLayer(const RandomLayer& data, int epsg = 0) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    if (epsg != 0) {
        Core::Ptr<ZR::Interfaces::IEpsg> registry;
        Core::Ptr<ZR::Interfaces::ICrs> crs;
        // The registry must exist before it can create the system, and && keeps that order. If
        // either step fails, the layer is built without one.
        if (ZRSpatialProjection_CreateDefaultEpsg(registry.GetAddressOf()) &&
            registry->CreateCrs(epsg, crs.GetAddressOf()))
            layer->SetSourceCrs(crs.GetRaw());
    }
    layer->BeginShapeInsertion();
    ZR::Spatial::Shape::impl::ShapeObjectImpl* shape = nullptr;
    for (std::size_t k = 0; k < data.polygons.size(); ++k) {
        const std::vector<Ring>& rings = data.polygons[k];
        // The test for k == 0 comes first, so ids[k - 1] is not read before the start, and it
        // makes the first line create a shape; shape is therefore never null at the code below
        // that adds parts. Each line needs at least its outer ring, as rings[0] is read unchecked.
        if (k == 0 || data.ids[k] != data.ids[k - 1]) {
            ZR::Spatial::Shape::impl::PolygonDescription description{rings[0], {}};
            for (std::size_t h = 1; h < rings.size(); ++h)
                description.Holes.emplace_back(rings[h]);
            shape = layer->InsertShapeObject(description);
            continue;
        }
        // A further outer ring of the same shape, followed by its holes. Unlike the rings of a
        // description, parts added directly carry no role of their own, so the holes are marked
        // one by one.
        shape->Parts.emplace_back(rings[0]);
        for (std::size_t h = 1; h < rings.size(); ++h)
            shape->Parts.emplace_back(rings[h]).MarkHole(1);
        // The parts were written into the shape directly and not through the layer, so the layer
        // is told that it has changed.
        layer->MarkModified();
    }
    layer->EndShapeInsertion();
    return layer;
}

// Kept as strings because they are passed on as command arguments. The sizes match
// BufferedPolygons, so the grid and the random buffers work on equally many polygons.
const std::string BufferedCount = std::to_string(ZrBench::Sized(1500, 400));
// This is the size of one layer; the union takes two, so 40,000 polygons, or 4,000 in the smaller
// run.
const std::string UnitedCount = std::to_string(ZrBench::Sized(20000, 2000));

// Fixed seeds, so that runs can be compared with each other. Layers a and b share count and mode
// and differ in the seed alone, which makes them two different layers of the same kind.
struct RandomFixture {
    RandomLayer small = GenerateRandomLayer("11", BufferedCount.c_str());
    // Lattice cells a few nanometres off the lattice, exact copies and rectangles on whole metres.
    RandomLayer lattice = GenerateRandomLayer("71", BufferedCount.c_str(), "lattice");
    RandomLayer a = GenerateRandomLayer("41", UnitedCount.c_str());
    RandomLayer b = GenerateRandomLayer("42", UnitedCount.c_str());
};

// The first call generates all four layers, even for a benchmark that needs one. The callers reach
// it before their timing loops, so this shows as a slow start and not in the results.
RandomFixture& RandomData() {
    static RandomFixture fixture;
    return fixture;
}

// GEOS polygons of the layer's lines (a multipolygon's parts one by one: the union is the same).
std::vector<GEOSGeometry*> GeosPolygons(GEOSContextHandle_t handle, const RandomLayer& layer) {
    // Keeps x and y alone, and expects a closed ring, since GEOS makes no linear ring from an open
    // one. The sequence passes to the ring, and the ring to its polygon below.
    auto ring = [&](const Ring& r) {
        GEOSCoordSequence* sequence = GEOSCoordSeq_create_r(handle, static_cast<unsigned>(r.size()), 2);
        for (unsigned i = 0; i < r.size(); ++i)
            GEOSCoordSeq_setXY_r(handle, sequence, i, r[i].x, r[i].y);
        return GEOSGeom_createLinearRing_r(handle, sequence);
    };
    std::vector<GEOSGeometry*> polygons;
    // One polygon for each line, in the order of the lines, so that index k still matches
    // layer.ids[k]; GeosShapes depends on that. The caller owns the polygons and destroys them.
    for (const std::vector<Ring>& rings : layer.polygons) {
        std::vector<GEOSGeometry*> holes;
        for (std::size_t h = 1; h < rings.size(); ++h)
            holes.push_back(ring(rings[h]));
        polygons.push_back(
            GEOSGeom_createPolygon_r(handle, ring(rings[0]), holes.data(), static_cast<unsigned>(holes.size())));
    }
    return polygons;
}

// The whole-layer +5 m round buffer of a 1,500-polygon random layer; aim: within 1.5 times
// GEOS's unary_union of the buffered polygons. Argument: 0 the overlay tests' layer, 1 the
// lattice layer.
const RandomLayer& BufferedLayer(const benchmark::State& state) {
    // Returns a reference into the static fixture, so nothing is copied and both the benchmark and
    // its GEOS counterpart see the same polygons for the same argument.
    return state.range(0) == 0 ? RandomData().small : RandomData().lattice;
}

// The layer is built before the loop and only read in it; the buffer call is the same as in
// BM_BufferLayer, so the two differ just in their input.
void BM_BufferRandomLayer(benchmark::State& state) {
    const auto layer = MakeRandomLayer(BufferedLayer(state));
    std::int32_t polygons = 0;
    double area = 0.0;
    for (auto _ : state) {
        const auto buffered = Ops::BufferLayer(layer.GetRaw(), 5.0, 1, -1);
        polygons = buffered->GetShapeObjectCount();
        state.PauseTiming();
        // Read with the clock stopped. Its counter stands beside the GEOS benchmark's area, where
        // a large gap would show a wrong result that a time alone would hide.
        area = LayerArea(*buffered);
        state.ResumeTiming();
    }
    ExpectResult(state, polygons * area);
    state.counters["polygons"] = polygons;
    state.counters["area"] = area;
}

void BM_GeosBufferRandomLayer(benchmark::State& state) {
    GEOSContextHandle_t handle = GEOS_init_r();
    const std::vector<GEOSGeometry*> polygons = GeosPolygons(handle, BufferedLayer(state));
    double area = 0.0;
    for (auto _ : state) {
        std::vector<GEOSGeometry*> buffers;
        // 16 segments a quadrant, twice the number in BM_GeosUnaryUnionOfBuffers: at radius 5 the
        // chords lie at most 0.006 inside the circle instead of 0.024. Changing it changes both
        // GEOS's time and the area to compare with.
        for (GEOSGeometry* polygon : polygons)
            buffers.push_back(GEOSBuffer_r(handle, polygon, 5.0, 16));
        GEOSGeometry* collection = GEOSGeom_createCollection_r(handle, GEOS_GEOMETRYCOLLECTION, buffers.data(),
                                                               static_cast<unsigned>(buffers.size()));
        GEOSGeometry* united = GEOSUnaryUnion_r(handle, collection);
        GEOSArea_r(handle, united, &area);
        GEOSGeom_destroy_r(handle, united);
        GEOSGeom_destroy_r(handle, collection);
    }
    ExpectResult(state, area);
    state.counters["area"] = area;
    for (GEOSGeometry* polygon : polygons)
        GEOSGeom_destroy_r(handle, polygon);
    GEOS_finish_r(handle);
}

// The union of the two 20,000-polygon random layers; aim: GEOS's unary_union time.
void BM_UnionRandomLayers(benchmark::State& state) {
    // Both layers stay in local variables to the end of the function, because shapes holds bare
    // pointers to their objects.
    const auto a = MakeRandomLayer(RandomData().a);
    const auto b = MakeRandomLayer(RandomData().b);
    auto shapes = AllShapes(*a);
    for (auto* shape : AllShapes(*b))
        shapes.push_back(shape);
    std::int32_t polygons = 0;
    for (auto _ : state)
        polygons = Ops::UnionShapes(shapes)->GetShapeObjectCount();
    ExpectResult(state, polygons);
    state.counters["polygons"] = polygons;
}

void BM_GeosUnionRandomLayers(benchmark::State& state) {
    GEOSContextHandle_t handle = GEOS_init_r();
    std::vector<GEOSGeometry*> polygons = GeosPolygons(handle, RandomData().a);
    for (GEOSGeometry* polygon : GeosPolygons(handle, RandomData().b))
        polygons.push_back(polygon);
    double area = 0.0;
    for (auto _ : state) {
        // The collection takes over what it is given and frees it when destroyed, so it gets
        // clones; with the polygons themselves, a second iteration would use freed memory. The
        // cloning is part of the measured time.
        std::vector<GEOSGeometry*> copies;
        for (GEOSGeometry* polygon : polygons)
            copies.push_back(GEOSGeom_clone_r(handle, polygon));
        GEOSGeometry* collection = GEOSGeom_createCollection_r(handle, GEOS_GEOMETRYCOLLECTION, copies.data(),
                                                               static_cast<unsigned>(copies.size()));
        GEOSGeometry* united = GEOSUnaryUnion_r(handle, collection);
        GEOSArea_r(handle, united, &area);
        GEOSGeom_destroy_r(handle, united);
        GEOSGeom_destroy_r(handle, collection);
    }
    ExpectResult(state, area);
    state.counters["area"] = area;
    for (GEOSGeometry* polygon : polygons)
        GEOSGeom_destroy_r(handle, polygon);
    GEOS_finish_r(handle);
}

// Real layers (the example files of Debian's r-cran-sf and r-cran-spdata) buffered round,
// whole layer, by 1 m, 1 km and 10 km (in degrees a 111,000th of that), against GEOS's
// unary_union of its buffers at its default quality (8 segments a quadrant) in the same
// run. Aim: within 3 times GEOS's time; "peak_mib" is the process's peak so far.
struct RealLayerCase {
    const char* file;
    const char* epsg; // empty: as stored
    bool degrees;
};
// The position in this table is the benchmarks' first argument. ShiftedArgs and ShrunkArgs name
// layers by number, so a new entry belongs at the end, or those numbers must be changed with it.
const RealLayerCase RealLayerCases[] = {{"sf/shape/nc.shp", "", true},
                                        {"sf/shape/nc.shp", "5070", false},
                                        {"spData/shapes/world.gpkg", "", true},
                                        {"spData/shapes/NY8_utm18.shp", "", false},
                                        {"sf/shape/olinda1.shp", "31985", false},
                                        {"spData/shapes/boston_tracts.shp", "5070", false}};
// In metres, chosen by the second argument of the buffer benchmarks; RealDistance converts them
// for layers in degrees.
const double RealDistances[] = {1.0, 1000.0, 10000.0};

const std::string RealLayerScript = std::string(ZR_BENCH_TESTING_DATA) + "/Overlay/real_layers.py";

// The real layer of RealLayerCases as a layer file in the folder; its path.
std::string WriteRealLayerFile(std::size_t index, const std::filesystem::path& folder) {
    const std::string path = (folder / "layer.txt").string();
    std::vector<std::string> command{"/usr/bin/python3", RealLayerScript, "write",
                                     ZrTesting::RealData(RealLayerCases[index].file).string(), path};
    // The code is an optional last argument of the script and is left out when empty, rather than
    // passed as an empty string.
    if (*RealLayerCases[index].epsg != '\0')
        command.emplace_back(RealLayerCases[index].epsg);
    ZrTesting::RunOutput(command);
    return path;
}

// Reads each layer once and keeps it for the rest of the process, so that the three distances and
// the GEOS benchmark share it.
const RandomLayer& RealLayerData(std::size_t index) {
    // A std::map does not move its elements when others are added, so the references handed out
    // stay valid. A vector would not give that.
    static std::map<std::size_t, RandomLayer> layers;
    auto found = layers.find(index);
    if (found != layers.end())
        return found->second;
    ZrTesting::TempFolder folder;
    return layers.emplace(index, ReadLayerFile(WriteRealLayerFile(index, folder.Path()))).first->second;
}

// For 1,000 metres a layer in degrees gets 1000 / 111000 = 0.009009, and a layer in metres gets
// 1000. Both sides of the comparison call this, so they buffer by the same number.
double RealDistance(const benchmark::State& state) {
    const double metres = RealDistances[state.range(1)];
    return RealLayerCases[state.range(0)].degrees ? metres / 111000.0 : metres;
}

void SetPeak(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, hence the division for MiB. The peak never falls during a
    // process, so a benchmark's figure includes what ran before it; to see its own, run it alone
    // by a filter.
    state.counters["peak_mib"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Layers in metres get no coordinate system, even if the script has reprojected them, so their
// coordinates are taken as plain numbers.
Core::Ptr<ShapeLayerImpl> MakeRealLayer(std::size_t index) {
    return MakeRandomLayer(RealLayerData(index), RealLayerCases[index].degrees ? 4326 : 0);
}

// Every layer with every distance, 6 * 3 = 18 runs. The layer comes first and the distance second,
// as state.range(0) and state.range(1) read them.
void RealLayerArgs(benchmark::internal::Benchmark* benchmark) {
    for (std::int64_t layer = 0; layer < static_cast<std::int64_t>(std::size(RealLayerCases)); ++layer)
        for (std::int64_t distance = 0; distance < static_cast<std::int64_t>(std::size(RealDistances)); ++distance)
            benchmark->Args({layer, distance});
}

// Buffers one real layer as a whole. The vertex count is reported beside the area because it shows
// how finely the round corners were drawn, which affects the time as much as the shape of the
// input does.
void BM_BufferRealLayer(benchmark::State& state) {
    const auto index = static_cast<std::size_t>(state.range(0));
    const auto layer = MakeRealLayer(index);
    std::size_t vertices = 0;
    double area = 0.0;
    for (auto _ : state) {
        const auto buffered = Ops::BufferLayer(layer.GetRaw(), RealDistance(state), 1, -1);
        state.PauseTiming();
        area = LayerArea(*buffered);
        // Reset in each iteration, since the loops below add to it; otherwise three iterations
        // would report three times the vertices.
        vertices = 0;
        for (std::int32_t i = 0; i < buffered->GetShapeObjectCount(); ++i) {
            ZR::Interfaces::IShapeObject* shape = buffered->GetShapeObject(i);
            for (std::int32_t p = 0; p < static_cast<std::int32_t>(shape->CountParts()); ++p)
                vertices += shape->CountPartPoints(p);
        }
        state.ResumeTiming();
    }
    ExpectResult(state, area);
    state.counters["area"] = area;
    state.counters["vertices"] = static_cast<double>(vertices);
    SetPeak(state);
}

void BM_GeosBufferRealLayer(benchmark::State& state) {
    GEOSContextHandle_t handle = GEOS_init_r();
    const std::vector<GEOSGeometry*> polygons =
        GeosPolygons(handle, RealLayerData(static_cast<std::size_t>(state.range(0))));
    double area = 0.0;
    int vertices = 0;
    for (auto _ : state) {
        std::vector<GEOSGeometry*> buffers;
        for (GEOSGeometry* polygon : polygons)
            buffers.push_back(GEOSBuffer_r(handle, polygon, RealDistance(state), 8));
        GEOSGeometry* collection = GEOSGeom_createCollection_r(handle, GEOS_GEOMETRYCOLLECTION, buffers.data(),
                                                               static_cast<unsigned>(buffers.size()));
        GEOSGeometry* united = GEOSUnaryUnion_r(handle, collection);
        GEOSArea_r(handle, united, &area);
        // Counts the points of all rings, with the closing point that repeats the first. Like the
        // area, it must be read before the union is destroyed.
        vertices = GEOSGetNumCoordinates_r(handle, united);
        GEOSGeom_destroy_r(handle, united);
        GEOSGeom_destroy_r(handle, collection);
    }
    ExpectResult(state, area);
    state.counters["area"] = area;
    state.counters["vertices"] = vertices;
    SetPeak(state);
    for (GEOSGeometry* polygon : polygons)
        GEOSGeom_destroy_r(handle, polygon);
    GEOS_finish_r(handle);
}

// A difference whose answer has one hole per shape: a real layer less each of its shapes
// shrunk by GEOS by 200 m (in degrees a 555th of a degree), against GEOS's difference of the
// two layers' unions in the same run. Aim: GEOS's time or less. Argument: the layer of
// RealLayerCases. The holes count the shrunk shapes' polygons.
struct ShrunkPair {
    RandomLayer layer, shrunk;
};

// The layer and its shapes shrunk by 200 m, a copy of it moved or a coarser copy; made once.
enum class Other { Shrunk, Shifted, Coarser };

// Makes the pair on first use and keeps it, under the layer and the kind together, so that one
// layer can have all three copies. Our benchmark and GEOS's get the same object.
const ShrunkPair& PairData(std::size_t index, Other kind) {
    static std::map<std::pair<std::size_t, Other>, ShrunkPair> pairs;
    auto found = pairs.find({index, kind});
    if (found != pairs.end())
        return found->second;
    ZrTesting::TempFolder folder;
    // The layer is written again and not taken from RealLayerData, because the script needs it as
    // a file to derive the copy from.
    const std::string path = WriteRealLayerFile(index, folder.Path());
    const std::string other = (folder.Path() / "other.txt").string();
    // This mode takes a third path, for a file that must be named but is not read here.
    if (kind == Other::Shifted) {
        ZrTesting::RunOutput(
            {"/usr/bin/python3", RealLayerScript, "shifted", path, other, (folder.Path() / "both.txt").string()});
    } else if (kind == Other::Coarser) {
        ZrTesting::RunOutput({"/usr/bin/python3", RealLayerScript, "coarser", path, other});
    } else {
        // The minus sign makes the buffer shrink. In degrees it is -200 / 111000 = -0.0018018,
        // which to_string, with its six decimals, passes on as -0.001802.
        const double distance = RealLayerCases[index].degrees ? -200.0 / 111000.0 : -200.0;
        ZrTesting::RunOutput({"/usr/bin/python3", RealLayerScript, "buffered", path, other, std::to_string(distance)});
    }
    // Both files are read before the folder object goes out of scope, and the pair then owns its
    // data.
    return pairs.emplace(std::pair{index, kind}, ShrunkPair{ReadLayerFile(path), ReadLayerFile(other)}).first->second;
}

const ShrunkPair& ShrunkData(std::size_t index) { return PairData(index, Other::Shrunk); }

// Our whole-layer difference of the pair (the layer of RealLayerCases given), timed.
void DifferenceOfPair(benchmark::State& state, const ShrunkPair& data, std::size_t index) {
    // Both layers get the same code, so that their coordinates are compared as they stand, in one
    // system.
    const int epsg = RealLayerCases[index].degrees ? 4326 : 0;
    const auto layer = MakeRandomLayer(data.layer, epsg);
    const auto other = MakeRandomLayer(data.shrunk, epsg);
    double area = 0.0;
    for (auto _ : state) {
        const auto difference = Ops::DifferenceLayers(layer.GetRaw(), other.GetRaw());
        state.PauseTiming();
        area = LayerArea(*difference);
        state.ResumeTiming();
    }
    ExpectResult(state, area);
    state.counters["area"] = area;
    SetPeak(state);
}

void BM_DifferenceOfShrunkLayer(benchmark::State& state) {
    const auto index = static_cast<std::size_t>(state.range(0));
    DifferenceOfPair(state, ShrunkData(index), index);
    // Polygons and not shapes are counted: a shape that shrinking has split into two islands adds
    // two.
    state.counters["holes"] = static_cast<double>(ShrunkData(index).shrunk.polygons.size());
}

// GEOS's difference of the two layers' unions, timed.
void GeosDifferenceOfUnions(benchmark::State& state, const ShrunkPair& data) {
    GEOSContextHandle_t handle = GEOS_init_r();
    // Makes the polygons afresh at each call, because the collection takes them over and they are
    // gone with it. The conversion from rings is therefore within the measured time, whereas our
    // layers are built before the loop.
    auto united = [&](const RandomLayer& layer) {
        std::vector<GEOSGeometry*> polygons = GeosPolygons(handle, layer);
        GEOSGeometry* collection = GEOSGeom_createCollection_r(handle, GEOS_GEOMETRYCOLLECTION, polygons.data(),
                                                               static_cast<unsigned>(polygons.size()));
        GEOSGeometry* result = GEOSUnaryUnion_r(handle, collection);
        GEOSGeom_destroy_r(handle, collection);
        return result;
    };
    double area = 0.0;
    for (auto _ : state) {
        GEOSGeometry* a = united(data.layer);
        GEOSGeometry* b = united(data.shrunk);
        // GEOS returns null when an operation fails, as it can on rings that cross themselves.
        // SkipWithError does not end the loop, hence the break; area is then still 0 or that of an
        // earlier iteration.
        if (a == nullptr || b == nullptr) {
            state.SkipWithError("GEOS's union failed");
            break;
        }
        GEOSGeometry* difference = GEOSDifference_r(handle, a, b);
        GEOSArea_r(handle, difference, &area);
        GEOSGeom_destroy_r(handle, difference);
        GEOSGeom_destroy_r(handle, b);
        GEOSGeom_destroy_r(handle, a);
    }
    ExpectResult(state, area);
    state.counters["area"] = area;
    SetPeak(state);
    GEOS_finish_r(handle);
}

void BM_GeosDifferenceOfShrunkLayer(benchmark::State& state) {
    GeosDifferenceOfUnions(state, ShrunkData(static_cast<std::size_t>(state.range(0))));
}

// A real layer against a copy of it moved by 0.3 of its shapes' mean size east and 0.2
// north (real_layers.py's "shifted"), so that every shape's outline crosses its neighbours'
// copies: the intersection of every pair of shapes that meet (countries against countries)
// and the whole-layer difference (counties less counties), against GEOS in the same run:
// GEOS's intersection of each pair its STR tree finds, and its difference of the two
// layers' unions. Aim: GEOS's time or less. Argument: the layer of RealLayerCases.
// Argument: the layer of RealLayerCases, then 0 for the moved copy or 1 for a coarser copy
// (each shape simplified by GEOS to 0.02 of the shapes' mean size: countries at two scales,
// whose outlines nearly coincide everywhere).
const ShrunkPair& ShiftedData(const benchmark::State& state) {
    return PairData(static_cast<std::size_t>(state.range(0)), state.range(1) == 0 ? Other::Shifted : Other::Coarser);
}

// Passes the layer's shapes as a list against the whole copy, as BM_IntersectLayers does with the
// grid. The variable moved holds the coarser copy when the second argument is 1.
void BM_IntersectShiftedLayer(benchmark::State& state) {
    const auto index = static_cast<std::size_t>(state.range(0));
    const ShrunkPair& data = ShiftedData(state);
    const int epsg = RealLayerCases[index].degrees ? 4326 : 0;
    const auto layer = MakeRandomLayer(data.layer, epsg);
    const auto moved = MakeRandomLayer(data.shrunk, epsg);
    const auto shapes = AllShapes(*layer);
    double area = 0.0;
    std::int32_t pieces = 0;
    for (auto _ : state) {
        const auto intersection = Ops::IntersectLayers(shapes, {moved.GetRaw()});
        state.PauseTiming();
        area = LayerArea(*intersection);
        pieces = intersection->GetShapeObjectCount();
        state.ResumeTiming();
    }
    ExpectResult(state, area);
    state.counters["area"] = area;
    state.counters["pieces"] = pieces;
    SetPeak(state);
}

// GEOS geometries of the layer's shapes: lines of one id one (multi)polygon.
std::vector<GEOSGeometry*> GeosShapes(GEOSContextHandle_t handle, const RandomLayer& layer) {
    std::vector<GEOSGeometry*> polygons = GeosPolygons(handle, layer), shapes;
    // Walks over runs of equal ids: for 5, 5, 6 the first step takes indices 0 and 1 and sets k to
    // 2, and the second takes index 2 alone. Since end starts at k + 1, each step moves on by at
    // least one.
    for (std::size_t k = 0; k < polygons.size();) {
        std::size_t end = k + 1;
        while (end < polygons.size() && layer.ids[end] == layer.ids[k])
            ++end;
        // A single polygon is passed on as it is, and several go into a multipolygon that takes
        // them over. Either way each polygon has one owner in the result, so the caller destroys
        // the shapes and not the polygons.
        shapes.push_back(end == k + 1 ? polygons[k]
                                      : GEOSGeom_createCollection_r(handle, GEOS_MULTIPOLYGON, polygons.data() + k,
                                                                    static_cast<unsigned>(end - k)));
        k = end;
    }
    return shapes;
}

void BM_GeosIntersectShiftedLayer(benchmark::State& state) {
    const ShrunkPair& data = ShiftedData(state);
    GEOSContextHandle_t handle = GEOS_init_r();
    const std::vector<GEOSGeometry*> a = GeosShapes(handle, data.layer), b = GeosShapes(handle, data.shrunk);
    double area = 0.0;
    std::int32_t pieces = 0;
    for (auto _ : state) {
        // The callback adds to both, so they start from zero in each iteration and end as the
        // figures of one pass.
        area = 0.0;
        pieces = 0;
        // Building the tree is part of the measured work. The argument is the number of entries a
        // node holds.
        GEOSSTRtree* tree = GEOSSTRtree_create_r(handle, 10);
        for (GEOSGeometry* shape : b)
            GEOSSTRtree_insert_r(handle, tree, shape, shape);
        // The query takes a plain function pointer, so the lambda can't capture anything; what it
        // needs travels through this struct as the context pointer. The struct lives on the stack,
        // which is enough because the callback runs within the query call.
        struct Query {
            GEOSContextHandle_t handle;
            const GEOSGeometry* shape;
            double* area;
            std::int32_t* pieces;
        };
        for (GEOSGeometry* shape : a) {
            Query query{handle, shape, &area, &pieces};
            GEOSSTRtree_query_r(
                handle, tree, shape,
                [](void* item, void* context) {
                    auto* q = static_cast<Query*>(context);
                    const auto* other = static_cast<const GEOSGeometry*>(item);
                    // The tree finds pairs whose bounding boxes meet, so the exact test comes
                    // second. It returns 0 for no and 2 for an error; comparing with 1 passes over
                    // both.
                    if (GEOSIntersects_r(q->handle, q->shape, other) != 1)
                        return;
                    GEOSGeometry* piece = GEOSIntersection_r(q->handle, q->shape, other);
                    double pieceArea = 0.0;
                    // Shapes that merely touch have an intersection of points or lines with no
                    // area; they are not counted as pieces.
                    if (piece != nullptr && GEOSArea_r(q->handle, piece, &pieceArea) == 1 && pieceArea > 0.0) {
                        *q->area += pieceArea;
                        ++*q->pieces;
                    }
                    GEOSGeom_destroy_r(q->handle, piece);
                },
                &query);
        }
        // Frees the tree alone. Its items are the geometries of b, which are needed again in the
        // next iteration and destroyed after the loop.
        GEOSSTRtree_destroy_r(handle, tree);
    }
    ExpectResult(state, area);
    state.counters["area"] = area;
    state.counters["pieces"] = pieces;
    SetPeak(state);
    for (GEOSGeometry* shape : a)
        GEOSGeom_destroy_r(handle, shape);
    for (GEOSGeometry* shape : b)
        GEOSGeom_destroy_r(handle, shape);
    GEOS_finish_r(handle);
}

void BM_DifferenceOfShiftedLayer(benchmark::State& state) {
    const auto index = static_cast<std::size_t>(state.range(0));
    DifferenceOfPair(state, ShiftedData(state), index);
}

void BM_GeosDifferenceOfShiftedLayer(benchmark::State& state) { GeosDifferenceOfUnions(state, ShiftedData(state)); }

// nc's counties in degrees and in metres, the world's countries, Olinda's and Boston's tracts.
void ShiftedArgs(benchmark::internal::Benchmark* benchmark) {
    // Five layers with two copies each, 10 runs; the copy varies slowest, so all the moved ones
    // come before the coarser ones. Index 3 is missing for the reason given at ShrunkArgs.
    for (const std::int64_t other : {0, 1})
        for (const std::int64_t layer : {0, 1, 2, 4, 5})
            benchmark->Args({layer, other});
}

// Not NY8, whose rings cross themselves: GEOS's union of it fails.
void ShrunkArgs(benchmark::internal::Benchmark* benchmark) {
    for (const std::int64_t layer : {0, 1, 2, 4, 5})
        benchmark->Arg(layer);
}

// The iteration counts are fixed, so that a slow case is not repeated until a time limit is
// filled. Benchmarks run in the order registered here, and with it the "peak_mib" figures build
// up.
BENCHMARK(BM_DifferenceOfShrunkLayer)->Apply(ShrunkArgs)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_GeosDifferenceOfShrunkLayer)
    ->Apply(ShrunkArgs)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_IntersectShiftedLayer)->Apply(ShiftedArgs)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_GeosIntersectShiftedLayer)
    ->Apply(ShiftedArgs)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_DifferenceOfShiftedLayer)->Apply(ShiftedArgs)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_GeosDifferenceOfShiftedLayer)
    ->Apply(ShiftedArgs)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_BufferRealLayer)->Apply(RealLayerArgs)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_GeosBufferRealLayer)->Apply(RealLayerArgs)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_IntersectLayers)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_BufferRandomLayer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_GeosBufferRandomLayer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));
// These two run once where the others run three times, as they work on the largest input of the
// file.
BENCHMARK(BM_UnionRandomLayers)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(1));
BENCHMARK(BM_GeosUnionRandomLayers)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(1));
BENCHMARK(BM_UnionShapes)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_BufferLayer)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_GeosUnaryUnionOfBuffers)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));
BENCHMARK_CAPTURE(BM_OgrLayerAlgebra, Intersection, "Intersection")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(ZrBench::Runs(1));
BENCHMARK_CAPTURE(BM_OgrLayerAlgebra, Union, "Union")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(ZrBench::Runs(1));

} // namespace

// Raster arithmetic and fills: "Add" of two 8000 x 8000 float32 raster objects and a
// nearest-pixel fill of one from the other, against numpy on the same arrays (numpy
// reports the seconds of its computation alone; aim within 5x) and gdal_calc.py
// --type=Float32 on the same data as files (the whole command). Rasterising 100,000
// polygons by attribute into 4000 x 4000 pixels: our burn of a layer in memory against
// gdal.Rasterize of the same polygons held in an OGR memory layer into a MEM dataset of
// the same grid (the Python side reports the seconds of the burn alone), and
// gdal_rasterize of the GeoJSON file as the whole command against `zrraster rasterize` of
// the same file, and both commands on the same polygons as a shapefile ogr2ogr wrote, at
// that grid and at one pixel, and both commands on 200,000 stands of another generator
// (stand_polygons.py, with four columns) as a shapefile ogr2ogr wrote. Medians of five runs.
#include "BenchSmoke.h"

#include <ZR/Spatial/Raster/ImageArithmetic.h>
#include <ZR/Spatial/Raster/RasterFill.h>
#include <ZR/Spatial/Raster/RasterLayer.h>
#include <ZR/Spatial/Raster/RasterUtils.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Data/Variant.h>
#include <Pixmill/Exports.h>
#include <ZrTesting/BenchSupport.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ZR::Spatial::Raster::impl::RasterLayer;
namespace RU = ZR::Spatial::Raster::RasterUtils;

const int Side = ZrBench::Sized(8000, 400);
const int RasterSide = ZrBench::Sized(4000, 200);
const int Polygons = ZrBench::Sized(100000, 1000);

std::string Script() { return std::string(ZR_BENCH_TESTING_DATA) + "/Raster/raster_fill_gdal.py"; }
std::filesystem::path Folder() { return ZrTesting::BenchFolder("zr-raster-arithmetic-bench"); }

// Two layers of one object each over the same 8000 x 8000 grid, kept for the run.
struct Operands {
    Core::Ptr<RasterLayer> kLayer = Core::MakeObject<RasterLayer>(0.0, 0.0, double(Side), double(Side));
    Core::Ptr<RasterLayer> lLayer = Core::MakeObject<RasterLayer>(0.0, 0.0, double(Side), double(Side));
    Core::Ptr<ZR::Interfaces::IRasterObject> k, l;
    std::vector<float> kValues;

    Operands() {
        k = Core::Ptr<ZR::Interfaces::IRasterObject>(kLayer->CreateRasterObject(Side, Side));
        l = Core::Ptr<ZR::Interfaces::IRasterObject>(lLayer->CreateRasterObject(Side, Side));
        std::mt19937 random(5);
        std::uniform_real_distribution<float> values(0.5f, 60.0f);
        kValues.resize(std::size_t(Side) * Side);
        for (float& v : kValues)
            v = values(random);
        auto* lData = reinterpret_cast<float*>(l->GetImage()->GetData(0, 0));
        for (std::size_t i = 0; i < kValues.size(); ++i)
            lData[i] = values(random);
        Reset();
        const std::uint64_t bytes = kValues.size() * sizeof(float);
        std::ofstream((Folder() / "k.bin").string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(kValues.data()), static_cast<std::streamsize>(bytes));
        std::ofstream((Folder() / "l.bin").string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(lData), static_cast<std::streamsize>(bytes));
        // The same arrays as GeoTIFF files for gdal_calc.py.
        for (const char* name : {"k", "l"}) {
            const std::string command = "/usr/bin/python3 -c \"import numpy, sys; from osgeo import gdal; "
                                        "a = numpy.fromfile(sys.argv[1], dtype=numpy.float32).reshape(" +
                                        std::to_string(Side) + ", " + std::to_string(Side) +
                                        "); d = gdal.GetDriverByName('GTiff').Create(sys.argv[2], a.shape[1], "
                                        "a.shape[0], 1, gdal.GDT_Float32); d.GetRasterBand(1).WriteArray(a)\" '" +
                                        (Folder() / (std::string(name) + ".bin")).string() + "' '" +
                                        (Folder() / (std::string(name) + ".tif")).string() + "'";
            if (std::system(command.c_str()) != 0)
                throw std::runtime_error("cannot write " + std::string(name) + ".tif");
        }
    }
    void Reset() { std::memcpy(k->GetImage()->GetData(0, 0), kValues.data(), kValues.size() * sizeof(float)); }
};

Operands& Shared() {
    static Operands operands;
    return operands;
}

void BM_AddOurs(benchmark::State& state) {
    Operands& o = Shared();
    for (auto _ : state) {
        state.PauseTiming();
        o.Reset();
        state.ResumeTiming();
        RU::PerformImageArithmetic(o.k, {o.l}, RU::Add, 0);
    }
}

void BM_FillOurs(benchmark::State& state) {
    Operands& o = Shared();
    for (auto _ : state)
        RU::FillRasterObjectWithRaster(o.k, {o.l}, RU::Max);
}

// Index 0: numpy's Add, 1: numpy's fill.
void BM_Numpy(benchmark::State& state) {
    Shared();
    for (auto _ : state) {
        std::istringstream output(ZrTesting::RunOutput(
            {"/usr/bin/python3", Script(), "bench-numpy", Folder().string(), std::to_string(Side)}));
        double add = 0, fill = 0;
        output >> add >> fill;
        state.SetIterationTime(state.range(0) == 0 ? add : fill);
    }
}

void BM_AddGdalCalc(benchmark::State& state) {
    Shared();
    const std::string folder = Folder().string();
    for (auto _ : state)
        ZrTesting::RunOutput({"gdal_calc.py", "--quiet", "--overwrite", "-K", folder + "/k.tif", "-L",
                              folder + "/l.tif", "--type=Float32", "--outfile=" + folder + "/sum.tif", "--calc=K+L"});
}

// 10,000 polygons with heights over a 40 km square, made once.
struct PolygonData {
    Core::Ptr<ZR::Interfaces::IShapeLayer> layer;
    PolygonData() {
        ZrTesting::RunOutput(
            {"/usr/bin/python3", Script(), "bench-polygons", Folder().string(), std::to_string(Polygons)});
        auto created = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
        created->AddAttributeHeader("height", 13, nullptr);
        std::ifstream lines((Folder() / "polygons.txt").string());
        std::string line;
        while (std::getline(lines, line)) {
            const std::size_t space = line.find(' ');
            const ::Data::Variant height(std::stod(line.substr(0, space)));
            const std::string wkt = line.substr(space + 1);
            created->CreateShapeObjectFromWkt(wkt.c_str(), wkt.size())
                ->SetAttributeValueByNameOrAlias("height", &height, nullptr);
        }
        layer = Core::Ptr<ZR::Interfaces::IShapeLayer>(created.GetRaw());
    }
};

void BM_RasterizeOurs(benchmark::State& state) {
    static PolygonData polygons;
    auto rasterLayer = Core::MakeObject<RasterLayer>(0.0, 0.0, 40000.0, 40000.0);
    Core::Ptr<ZR::Interfaces::IRasterObject> target(rasterLayer->CreateRasterObject(RasterSide, RasterSide));
    for (auto _ : state)
        RU::FillRasterObjectWithAttributes(target, {polygons.layer}, "height", RU::Max);
}

void BM_RasterizeGdalMemory(benchmark::State& state) {
    static PolygonData polygons;
    for (auto _ : state) {
        std::istringstream output(ZrTesting::RunOutput(
            {"/usr/bin/python3", Script(), "bench-rasterize-memory", Folder().string(), std::to_string(RasterSide)}));
        double seconds = 0;
        output >> seconds;
        state.SetIterationTime(seconds);
    }
}

void BM_RasterizeGdal(benchmark::State& state) {
    static PolygonData polygons;
    const std::string folder = Folder().string();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(Folder() / "polygons.tif");
        state.ResumeTiming();
        ZrTesting::RunOutput({"gdal_rasterize", "-q", "-a", "height", "-te", "0", "0", "40000", "40000", "-ts",
                              std::to_string(RasterSide), std::to_string(RasterSide), "-ot", "Float32",
                              folder + "/polygons.geojson", folder + "/polygons.tif"});
    }
}

#ifdef ZR_ZRRASTER_PROGRAM
// Our whole command on the same GeoJSON file and grid as gdal_rasterize.
void BM_RasterizeOursCommand(benchmark::State& state) {
    static PolygonData polygons;
    const std::string folder = Folder().string();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(Folder() / "polygons-ours.tif");
        state.ResumeTiming();
        ZrTesting::RunOutput({ZR_ZRRASTER_PROGRAM, "rasterize", "-q", "-a", "height", "-te", "0", "0", "40000", "40000",
                              "-ts", std::to_string(RasterSide), std::to_string(RasterSide), "-ot", "Float32",
                              folder + "/polygons.geojson", folder + "/polygons-ours.tif"});
    }
}
BENCHMARK(BM_RasterizeOursCommand)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(1))
    ->Repetitions(ZrBench::Runs(5))
    ->ReportAggregatesOnly();

// The same polygons as a shapefile that ogr2ogr wrote, made once.
const std::string& ShapefilePolygons() {
    static const std::string path = [] {
        static PolygonData polygons;
        const std::string shp = (Folder() / "polygons.shp").string();
        ZrTesting::RunOutput(
            {"ogr2ogr", "-overwrite", "-f", "ESRI Shapefile", shp, (Folder() / "polygons.geojson").string()});
        return shp;
    }();
    return path;
}

// Stands of a generator of their own (holes, stands of two pieces, overlaps, a text, a whole
// number, a real and a date column) as a shapefile ogr2ogr wrote, made once: the whole table
// is read for the one column burnt.
const std::string& StandShapefile() {
    static const std::string path = [] {
        const std::string geojson = (Folder() / "stands.geojson").string();
        const std::string shp = (Folder() / "stands.shp").string();
        ZrTesting::RunOutput({"/usr/bin/python3", std::string(ZR_BENCH_TESTING_DATA) + "/Raster/stand_polygons.py",
                              std::to_string(ZrBench::Sized(200000, 2000)), "7", geojson});
        ZrTesting::RunOutput({"ogr2ogr", "-overwrite", "-f", "ESRI Shapefile", "-a_srs", "EPSG:3794", shp, geojson});
        return shp;
    }();
    return path;
}

// A shapefile burnt by one command and the other, whole commands on the same grid: the
// argument is the raster's side in pixels (1: the read of the file is the cost); the
// extent covers the file's shapes.
struct ShapefileGrid {
    const std::string& (*shapefile)();
    const char* extent[4];
};
constexpr ShapefileGrid BenchPolygonsGrid{ShapefilePolygons, {"0", "0", "40000", "40000"}};
constexpr ShapefileGrid StandsGrid{StandShapefile, {"459900", "94900", "490100", "125100"}};

std::vector<std::string> RasterizeShapefile(const std::string& program, const ShapefileGrid& grid, std::int64_t side,
                                            const std::string& out) {
    std::vector<std::string> command{program, "rasterize", "-q", "-a", "height", "-te"};
    command.insert(command.end(), std::begin(grid.extent), std::end(grid.extent));
    for (const std::string& word : {std::string("-ts"), std::to_string(side), std::to_string(side), std::string("-ot"),
                                    std::string("Float32"), grid.shapefile(), (Folder() / out).string()})
        command.push_back(word);
    if (program == "gdal_rasterize")
        command.erase(command.begin() + 1); // gdal_rasterize has no subcommand
    return command;
}

// The whole command, its output removed before each run.
void RunRasterize(benchmark::State& state, const std::string& program, const ShapefileGrid& grid,
                  const std::string& out) {
    const std::vector<std::string> command = RasterizeShapefile(program, grid, state.range(0), out);
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(Folder() / out);
        state.ResumeTiming();
        ZrTesting::RunOutput(command);
    }
}

void BM_RasterizeShapefileGdal(benchmark::State& state) {
    RunRasterize(state, "gdal_rasterize", BenchPolygonsGrid, "shp-gdal.tif");
}
void BM_RasterizeShapefileOurs(benchmark::State& state) {
    RunRasterize(state, ZR_ZRRASTER_PROGRAM, BenchPolygonsGrid, "shp-ours.tif");
}
void BM_RasterizeStandsGdal(benchmark::State& state) {
    RunRasterize(state, "gdal_rasterize", StandsGrid, "stands-gdal.tif");
}
void BM_RasterizeStandsOurs(benchmark::State& state) {
    RunRasterize(state, ZR_ZRRASTER_PROGRAM, StandsGrid, "stands-ours.tif");
}

// Each command at one pixel and at the full grid, five single runs.
void WholeCommandRuns(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(1)
        ->Arg(RasterSide)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(ZrBench::Runs(1))
        ->Repetitions(ZrBench::Runs(5))
        ->ReportAggregatesOnly();
}

BENCHMARK(BM_RasterizeShapefileGdal)->Apply(WholeCommandRuns);
BENCHMARK(BM_RasterizeShapefileOurs)->Apply(WholeCommandRuns);
BENCHMARK(BM_RasterizeStandsGdal)->Apply(WholeCommandRuns);
BENCHMARK(BM_RasterizeStandsOurs)->Apply(WholeCommandRuns);
#endif

} // namespace

BENCHMARK(BM_AddOurs)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_FillOurs)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_Numpy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3))->UseManualTime();
BENCHMARK(BM_AddGdalCalc)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_RasterizeOurs)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(1))
    ->Repetitions(ZrBench::Runs(5))
    ->ReportAggregatesOnly();
BENCHMARK(BM_RasterizeGdalMemory)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(1))
    ->Repetitions(ZrBench::Runs(5))
    ->ReportAggregatesOnly()
    ->UseManualTime();
BENCHMARK(BM_RasterizeGdal)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(1))
    ->Repetitions(ZrBench::Runs(5))
    ->ReportAggregatesOnly();

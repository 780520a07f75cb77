// Loading and saving one million polygons as a GeoPackage, and appending 100k of them to a
// table that exists: our back end against GDAL doing the same between its GeoPackage driver
// and its in-memory driver (what "ogr2ogr -f Memory", "ogr2ogr -f GPKG" and
// "ogr2ogr -append" from memory run).
#include "BenchSmoke.h"

#include <ZR/Spatial/Shape/AttributeObject.h>
#include <ZR/Spatial/Shape/Backends/Geopackage/GeopackageBackend.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Data/Structures/ValueType.h>

#include <benchmark/benchmark.h>
#include <gdal/gdal.h>
#include <gdal/gdal_utils.h>
#include <gdal/ogr_api.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <random>
#include <span>
#include <string>
#include <unistd.h>

using namespace ZR::Spatial::Shape;
using namespace ZR::Spatial::Shape::impl;

namespace {

// The loads compare their row count with this number, so a source file supplied from outside must
// hold exactly as many polygons.
const int PolygonCount = ZrBench::Sized(1000000, 5000);
const int AppendCount = ZrBench::Sized(100000, 2000);

// A folder of this run, removed with its files when the program ends.
struct BenchFolder {
    std::filesystem::path Path;
    // The process id in the name keeps two runs at the same time from sharing a folder and
    // deleting each other's files.
    BenchFolder() : Path(std::filesystem::temp_directory_path() / ("zr-gpkg-bench-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(Path);
    }
    ~BenchFolder() {
        // The overload taking an error code is used so that a failed removal throws nothing out of
        // the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
};

std::filesystem::path Folder() {
    // The folder is created on the first call, so a run that never asks for it leaves nothing on
    // disk. Callers get a copy of the path, not the owner.
    static const BenchFolder folder;
    return folder.Path;
}

// Squares with an integer, a real and a text attribute.
Core::Ptr<ShapeLayerImpl> MakeSquares(int count) {
    auto made = CreateShapeLayer(3);
    made->SetName("parcels");
    // The header pointers are kept so that the loop below can set each value by its column rather
    // than look it up by name.
    AttributeHeader* code =
        made->AddHeaderObject("code", static_cast<std::int32_t>(Data::Structures::ValueType::Int64));
    AttributeHeader* area =
        made->AddHeaderObject("area", static_cast<std::int32_t>(Data::Structures::ValueType::Double));
    AttributeHeader* name =
        made->AddHeaderObject("name", static_cast<std::int32_t>(Data::Structures::ValueType::String));
    // A fixed seed makes every layer of the same count identical, which lets both append
    // benchmarks build their own layer and still add the same rows.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> position(400000.0, 600000.0), size(1.0, 50.0);
    made->BeginShapeInsertion();
    for (int i = 0; i < count; ++i) {
        // x lies between 400000 and 600000, y between 100000 and 300000 after the shift, and the
        // side s between 1 and 50.
        const double x = position(random), y = position(random) - 300000.0, s = size(random);
        // Four corners and the first one again to close the ring, with zero heights. For x =
        // 400000, y = 100000 and s = 10 the opposite corner is (400010, 100010) and the area
        // attribute is 100.
        const ShapeLayerImpl::Point ring[] = {{x, y, 0}, {x + s, y, 0}, {x + s, y + s, 0}, {x, y + s, 0}, {x, y, 0}};
        ShapeObjectImpl* shape = made->InsertShapeObject(std::span<const ShapeLayerImpl::Point>(ring));
        shape->SetAttributeValue(code, Data::Variant(static_cast<std::int64_t>(i)), false);
        shape->SetAttributeValue(area, Data::Variant(s * s), false);
        shape->SetAttributeValue(name, Data::Variant::FromString("parcel " + std::to_string(i)), false);
    }
    made->EndShapeInsertion();
    return made;
}

// One million of them.
ShapeLayerImpl& Layer() {
    // Built once and shared by the writer of the source file and the save benchmark. Both reach it
    // before their timed loop, so generating the squares is never measured.
    static Core::Ptr<ShapeLayerImpl> layer = MakeSquares(PolygonCount);
    return *layer;
}

// The file both loaders read: written once by our writer, or the file named by
// ZR_GPKG_BENCH_SOURCE (a copy kept from an earlier run, for profiling the loads).
const std::string& SourceFile() {
    // The lambda runs once, on the first call, and later calls return the same path. A variable
    // that is set but empty counts as not set. A given file is used as it is, and the layer is
    // then not built for it.
    static const std::string path = [] {
        if (const char* given = std::getenv("ZR_GPKG_BENCH_SOURCE"); given != nullptr && *given != 0)
            return std::string(given);
        const std::string file = (Folder() / "source.gpkg").string();
        auto io = Backends::CreateGeopackageIO();
        if (!io->Save(file, Layer()))
            throw std::runtime_error("cannot write the benchmark file");
        return file;
    }();
    return path;
}

// ogr2ogr itself, through its library form, with its default options.
GDALDatasetH Translate(const char* destination, GDALDatasetH source, const char* format) {
    // GDAL expects a null-terminated array of non-const strings, hence the casts and the closing
    // nullptr.
    char* arguments[] = {const_cast<char*>("-f"), const_cast<char*>(format), nullptr};
    GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(arguments, nullptr);
    int failed = 0;
    // With a destination name and no destination dataset, GDAL creates a new dataset in the given
    // format. The caller owns the result and must close it; for a file format that close also
    // completes the writing.
    GDALDatasetH result = GDALVectorTranslate(destination, nullptr, 1, &source, options, &failed);
    GDALVectorTranslateOptionsFree(options);
    if (result == nullptr || failed != 0)
        throw std::runtime_error("ogr2ogr failed");
    return result;
}

// Needs GDALAllRegister to have run, or no driver is there to open the file. The features are
// copied into the new dataset, so the source can be closed before returning; the caller closes the
// returned one.
GDALDatasetH LoadIntoMemory(const std::string& path) {
    GDALDatasetH source = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    GDALDatasetH memory = Translate("memory", source, "Memory");
    GDALClose(source);
    return memory;
}

void BM_LoadOurs(benchmark::State& state) {
    // Fetched before the loop so that writing the source file, if this is its first use, stays out
    // of the time.
    const std::string& path = SourceFile();
    auto io = Backends::CreateGeopackageIO();
    for (auto _ : state) {
        // A new layer for each iteration, destroyed at its end, so the time covers releasing the
        // shapes as well as loading them.
        auto layer = CreateShapeLayer(0);
        if (!io->Load(path, *layer) || layer->GetShapeObjectCount() != PolygonCount)
            state.SkipWithError("load failed");
    }
}

void BM_LoadGdalToMemory(benchmark::State& state) {
    GDALAllRegister();
    const std::string& path = SourceFile();
    for (auto _ : state) {
        GDALDatasetH memory = LoadIntoMemory(path);
        if (OGR_L_GetFeatureCount(GDALDatasetGetLayer(memory, 0), 1) != PolygonCount)
            state.SkipWithError("load failed");
        // Closing frees the in-memory features inside the timed loop, the counterpart of our layer
        // being destroyed in BM_LoadOurs.
        GDALClose(memory);
    }
}

void BM_SaveOurs(benchmark::State& state) {
    ShapeLayerImpl& layer = Layer();
    auto io = Backends::CreateGeopackageIO();
    const std::string path = (Folder() / "ours.gpkg").string();
    for (auto _ : state) {
        // Each save starts without an existing file. The removal is timed here and in the GDAL
        // benchmark alike.
        std::filesystem::remove(path);
        if (!io->Save(path, layer))
            state.SkipWithError("save failed");
    }
    std::filesystem::remove(path);
}

void BM_SaveGdalFromMemory(benchmark::State& state) {
    GDALAllRegister();
    // Loaded once before the loop, so only the translation from memory to GeoPackage is measured.
    GDALDatasetH memory = LoadIntoMemory(SourceFile());
    const std::string path = (Folder() / "gdal.gpkg").string();
    for (auto _ : state) {
        std::filesystem::remove(path);
        // The close belongs to the measured work, because GDAL may still hold unwritten data until
        // the dataset is closed.
        GDALClose(Translate(path.c_str(), memory, "GPKG"));
    }
    GDALClose(memory);
    std::filesystem::remove(path);
}

// A file whose table "parcels" holds the layer's columns and no rows.
std::string EmptyTable(const char* name, ShapeLayerImpl& layer) {
    const std::string path = (Folder() / name).string();
    // Without this, the file of the previous iteration, with its appended rows, would still be
    // there when the empty table is saved.
    std::filesystem::remove(path);
    Core::Ptr<ShapeLayerImpl> empty = layer.CreateEmptyCopy();
    // The name is set explicitly because GDAL's append addresses the table as "parcels" through
    // -nln.
    empty->SetName("parcels");
    if (!Backends::CreateGeopackageIO()->Save(path, *empty))
        throw std::runtime_error("cannot write the empty table");
    return path;
}

void BM_AppendOurs(benchmark::State& state) {
    // Static, so the repetitions, each of which calls this function again, share one layer instead
    // of generating it anew.
    static Core::Ptr<ShapeLayerImpl> layer = MakeSquares(AppendCount);
    auto io = Backends::CreateGeopackageIO();
    for (auto _ : state) {
        // Preparing the empty table is left out of the time, so that only the append to an
        // existing table is measured.
        state.PauseTiming();
        const std::string path = EmptyTable("append-ours.gpkg", *layer);
        state.ResumeTiming();
        if (!io->Append(path, *layer))
            state.SkipWithError("append failed");
    }
    // Reported as rows per second: 100000 rows appended in half a second give 200000.
    state.SetItemsProcessed(state.iterations() * AppendCount);
}

void BM_AppendGdalFromMemory(benchmark::State& state) {
    GDALAllRegister();
    static Core::Ptr<ShapeLayerImpl> layer = MakeSquares(AppendCount);
    // The rows reach GDAL's memory by way of a file: our writer saves the layer, and
    // LoadIntoMemory reads it back before the loop.
    const std::string source = (Folder() / "append-source.gpkg").string();
    if (!Backends::CreateGeopackageIO()->Save(source, *layer))
        throw std::runtime_error("cannot write the append source");
    GDALDatasetH memory = LoadIntoMemory(source);
    // -append adds to an existing layer instead of creating one, and -nln names that layer. The
    // options are built once, serve every iteration and are freed after the loop.
    char* arguments[] = {const_cast<char*>("-append"), const_cast<char*>("-nln"), const_cast<char*>("parcels"),
                         nullptr};
    GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(arguments, nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = EmptyTable("append-gdal.gpkg", *layer);
        // Opened for update while the clock is paused, so opening the target is not charged to
        // GDAL's append.
        GDALDatasetH target = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
        state.ResumeTiming();
        int failed = 0;
        // The destination is given as an open dataset, so the name is null. The call then adds to
        // that dataset instead of creating one.
        GDALVectorTranslate(nullptr, target, 1, &memory, options, &failed);
        // Closed before the result is checked, so a failed append releases the target too. The
        // close is timed because it writes out what is still pending.
        GDALClose(target);
        if (failed != 0)
            state.SkipWithError("ogr2ogr -append failed");
    }
    GDALVectorTranslateOptionsFree(options);
    GDALClose(memory);
    state.SetItemsProcessed(state.iterations() * AppendCount);
}

} // namespace

// Each repetition calls the benchmark function again, repeating the setup before its loop; only
// the function-local statics carry over. Ours and GDAL's are registered in turn, so each pair runs
// back to back by default.
BENCHMARK(BM_LoadOurs)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(1))->Repetitions(ZrBench::Runs(3));
BENCHMARK(BM_LoadGdalToMemory)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(1))
    ->Repetitions(ZrBench::Runs(3));
BENCHMARK(BM_SaveOurs)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(1))->Repetitions(ZrBench::Runs(3));
BENCHMARK(BM_SaveGdalFromMemory)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(1))
    ->Repetitions(ZrBench::Runs(3));
// The append pair asks for 7 repetitions where the loads and saves ask for 3.
BENCHMARK(BM_AppendOurs)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(1))->Repetitions(ZrBench::Runs(7));
BENCHMARK(BM_AppendGdalFromMemory)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(1))
    ->Repetitions(ZrBench::Runs(7));

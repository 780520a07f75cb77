// Raster reprojection: an 8000 x 8000 float32 ramp (2000 x 2000 in the smoke run) in
// EPSG:3794 at 10 m reprojected to
// EPSG:4326 by nearest neighbour on all threads, against GDAL's warper on the same grid
// with "-r near -et 0 -multi -wo NUM_THREADS=ALL_CPUS" (every pixel transformed exactly;
// ours gives the same pixels, transforming every 32nd column exactly and interpolating
// between where that keeps each pixel's source pixel) and with its default error threshold
// of 0.125 pixels (approximated transformation), both through GDAL's library form into
// memory. The whole command, saved while computed, is timed from outside:
// `farm-bench --vs 'gdalwarp ... -et 0 ...' -- zrraster reproject ramp8000.tif 4326 out.tif`.
#include "BenchSmoke.h"

#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/RasterReprojection.h>
#include <ZR/Spatial/Raster/RasterUtils.h>

#include <Pixmill/Exports.h>
#include <Pixmill/ImageBase.h>
#include <ZrTesting/BenchSupport.h>

#include <benchmark/benchmark.h>
#include <gdal/cpl_string.h>
#include <gdal/gdal.h>
#include <gdal/gdal_utils.h>
#include <gdal/ogr_srs_api.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Side of the square source in pixels, and also the row stride of the ramp's values.
const int Size = ZrBench::Sized(8000, 2000);

// An uncompressed float GeoTIFF ramp, kept between runs under a name of its size.
const std::string& SourceFile() {
    // Built on the first call and then shared. If the lambda throws, the static stays unset and
    // the next call tries again.
    static const std::string path = [] {
        // Runs before the check for an existing file, because Warp also relies on the drivers
        // being registered when the ramp was written by an earlier run.
        GDALAllRegister();
        const std::string file =
            (ZrTesting::BenchFolder("zr-raster-bench") / ("ramp" + std::to_string(Size) + ".tif")).string();
        if (std::filesystem::exists(file))
            return file;
        // The ramp is written under another name and renamed once closed. An interrupted run thus
        // leaves no half-written file under the final name, which the check above would take as
        // complete.
        const std::string partial = file + ".part";
        GDALDatasetH dataset =
            GDALCreate(GDALGetDriverByName("GTiff"), partial.c_str(), Size, Size, 1, GDT_Float32, nullptr);
        if (dataset == nullptr)
            throw std::runtime_error("cannot write the ramp");
        // Top left corner and 10 m pixels with rows running south: 8000 pixels reach from x =
        // 420000 to 500000 and from y = 170000 down to 90000.
        double transform[6] = {420000, 10, 0, 170000, 0, -10};
        GDALSetGeoTransform(dataset, transform);
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, 3794);
        GDALSetSpatialRef(dataset, srs);
        // The dataset keeps its own copy of the system, so this one can go at once.
        OSRDestroySpatialReference(srs);
        // One row is reused for the whole file, 32 KB at full size instead of 256 MB for the
        // image.
        std::vector<float> row(Size);
        for (int y = 0; y < Size; ++y) {
            for (int x = 0; x < Size; ++x)
                row[std::size_t(x)] = float(y) * Size + float(x);
            if (GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Write, 0, y, Size, 1, row.data(), Size, 1, GDT_Float32,
                             0, 0) != CE_None)
                throw std::runtime_error("cannot write the ramp");
        }
        // Closing writes out what GDAL still holds, so it has to come before the rename.
        GDALClose(dataset);
        std::filesystem::rename(partial, file);
        return file;
    }();
    return path;
}

ZR::Spatial::Shape::CrsTransformationChoice ToWgs84() {
    auto source = ZR::Spatial::Projection::CrsFromEpsg(3794);
    auto target = ZR::Spatial::Projection::CrsFromEpsg(4326);
    return ZR::Spatial::Shape::CreateCrsTransformation(source.GetRaw(), target.GetRaw());
}

// Opens the ramp anew on each call and throws when that fails, so callers get an image that is not
// null.
Core::Ptr<Pixmill::ITiffImage> OpenSource() {
    Core::Ptr<Pixmill::ITiffImage> image;
    if (!OpenTiffImageA(SourceFile().c_str(), image.GetAddressOf()) || !image)
        throw std::runtime_error("cannot open the ramp");
    image->SetEpsg(3794);
    return image;
}

// The grid of our output, which GDAL is asked to fill too.
struct Grid {
    int width = 0, height = 0;
    // Outer edges of the grid in the target system, so in degrees.
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

// Runs one whole reprojection to learn the grid and keeps the answer for the process. Callers have
// to stay outside their timed loops, since the first call costs as much as a measured iteration.
const Grid& OurGrid() {
    static const Grid grid = [] {
        auto output =
            ZR::Spatial::Raster::RasterUtils::ReprojectImage(Pixmill::ImageBase(OpenSource().GetRaw()), ToWgs84());
        Core::Ptr<Pixmill::ITransform> transform;
        output->GetTransform(transform.GetAddressOf());
        double scale[3], model[3], rotation[3];
        transform->GetParameters(scale, model, rotation);
        Grid g;
        g.width = output->GetWidth();
        g.height = output->GetHeight();
        // The model point is taken as the top left corner, hence minX and maxY. The rotation is
        // read but not used, so the grid is taken as north up.
        g.minX = model[0];
        g.maxY = model[1];
        g.maxX = model[0] + scale[0] * g.width;
        // scale[1] is added with its sign, so it must be negative for minY to lie below maxY: with
        // -0.5 and 10 rows minY is maxY - 5.
        g.minY = model[1] + scale[1] * g.height;
        return g;
    }();
    return grid;
}

void BM_ReprojectOurs(benchmark::State& state) {
    auto source = OpenSource();
    const Pixmill::ImageBase image(source.GetRaw());
    // The image and the transformation are made once before the loop, which leaves only the
    // reprojection itself in the measured time.
    const auto transformation = ToWgs84();
    for (auto _ : state) {
        auto output = ZR::Spatial::Raster::RasterUtils::ReprojectImage(image, transformation);
        if (!output || output->GetWidth() == 0 || output->GetHeight() == 0)
            state.SkipWithError("nothing was reprojected");
        benchmark::DoNotOptimize(output.GetRaw());
    }
    // Asked for after the loop, because the first call of OurGrid reprojects the image once more.
    state.counters["pixels"] = double(OurGrid().width) * OurGrid().height;
}

void Warp(benchmark::State& state, bool exact) {
    // Comes before the loop for the same reason, and makes GDAL fill exactly our extent and size
    // through -te and -ts, so that both sides compute equally many pixels.
    const Grid& g = OurGrid();
    GDALDatasetH source = GDALOpen(SourceFile().c_str(), GA_ReadOnly);
    std::vector<std::string> words = {"-of",
                                      "MEM",
                                      "-r",
                                      "near",
                                      "-t_srs",
                                      "EPSG:4326",
                                      "-te",
                                      std::to_string(g.minX),
                                      std::to_string(g.minY),
                                      std::to_string(g.maxX),
                                      std::to_string(g.maxY),
                                      "-ts",
                                      std::to_string(g.width),
                                      std::to_string(g.height),
                                      "-dstnodata",
                                      "nan",
                                      "-multi",
                                      "-wo",
                                      "NUM_THREADS=ALL_CPUS"};
    // Without -et GDAL uses its default threshold, so the two benchmarks differ in this option
    // alone.
    if (exact) {
        words.push_back("-et");
        words.push_back("0");
    }
    // CSLAddString may move the list as it grows, so its result has to be assigned back each time;
    // a null list is a valid start.
    char** arguments = nullptr;
    for (const auto& word : words)
        arguments = CSLAddString(arguments, word.c_str());
    // The options hold what was parsed, so the argument list can be freed right away and the same
    // options serve each iteration.
    GDALWarpAppOptions* options = GDALWarpAppOptionsNew(arguments, nullptr);
    CSLDestroy(arguments);
    for (auto _ : state) {
        int failed = 0;
        // With no destination dataset given, GDALWarp creates a new one per call, here in memory.
        // It is closed inside the loop, so allocation and release count in the time.
        GDALDatasetH output = GDALWarp("", nullptr, 1, &source, options, &failed);
        if (output == nullptr || failed || GDALGetRasterXSize(output) != g.width)
            state.SkipWithError("gdalwarp failed");
        GDALClose(output);
    }
    GDALWarpAppOptionsFree(options);
    GDALClose(source);
}

void BM_GdalWarpExact(benchmark::State& state) { Warp(state, true); }
void BM_GdalWarpDefaultThreshold(benchmark::State& state) { Warp(state, false); }

} // namespace

// Wall time is used for all three because the work is spread over threads, which the CPU time of
// the calling thread would not show.
BENCHMARK(BM_ReprojectOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_GdalWarpExact)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_GdalWarpDefaultThreshold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(ZrBench::Runs(3));

// Image mosaics: indexing 10,000 small GeoTIFFs and saving the mosaic folder, against
// gdaltindex over the same files (a program, so its start-up is counted; it is small
// beside 10,000 files opened). Aim: within 1.5x of gdaltindex. Both read through GDAL,
// which lists a file's folder at every open: with 10,000 files in one folder that listing
// is most of both times, so each pair runs once as GDAL is set up by default and once with
// GDAL_DISABLE_READDIR_ON_OPEN=EMPTY_DIR (argument 1), which shows the cost per file.
#include "BenchSmoke.h"

#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/ImageMosaic/ImageMosaicImpl.h>
#include <ZR/Spatial/Raster/RasterUtils.h>

#include <Core/ErrorCode.h>
#include <ZrTesting/BenchSupport.h>

#include <benchmark/benchmark.h>
#include <gdal/cpl_conv.h>
#include <gdal/gdal.h>
#include <gdal/ogr_srs_api.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using ZR::Spatial::Raster::impl::ImageMosaicImpl;

namespace {

const int ImageCount = ZrBench::Sized(10000, 200);
constexpr int Side = 16;

// 10,000 georeferenced 16 x 16 GeoTIFFs in EPSG 3794 with date tags, made once and kept.
const std::vector<std::string>& Images() {
    static const std::vector<std::string> images = [] {
        const fs::path folder = ZrTesting::BenchFolder("zr-mosaic-bench") / "images";
        const fs::path done = folder.parent_path() / "complete";
        std::vector<std::string> paths;
        for (int i = 0; i < ImageCount; ++i)
            paths.push_back((folder / ("i" + std::to_string(i) + ".tif")).string());
        if (fs::exists(done))
            return paths;
        fs::remove_all(folder);
        fs::create_directories(folder);
        GDALAllRegister();
        GDALDriverH driver = GDALGetDriverByName("GTiff");
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, 3794);
        char* wkt = nullptr;
        OSRExportToWkt(srs, &wkt);
        std::vector<unsigned char> pixels(Side * Side, 7);
        for (int i = 0; i < ImageCount; ++i) {
            GDALDatasetH dataset = GDALCreate(driver, paths[std::size_t(i)].c_str(), Side, Side, 1, GDT_Byte, nullptr);
            if (dataset == nullptr)
                throw std::runtime_error("Cannot create " + paths[std::size_t(i)]);
            double transform[6] = {400000.0 + (i % 100) * 160.0, 10.0, 0, 100000.0 + (i / 100) * 160.0, 0, -10.0};
            GDALSetGeoTransform(dataset, transform);
            GDALSetProjection(dataset, wkt);
            GDALSetMetadataItem(dataset, "TIFFTAG_DATETIME", "2024:05:01 12:00:00", nullptr);
            if (GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Write, 0, 0, Side, Side, pixels.data(), Side, Side,
                             GDT_Byte, 0, 0) != CE_None)
                throw std::runtime_error("Cannot write " + paths[std::size_t(i)]);
            GDALClose(dataset);
        }
        CPLFree(wkt);
        OSRDestroySpatialReference(srs);
        std::ofstream(done.string()) << "ok";
        return paths;
    }();
    return images;
}

fs::path OutputFolder(const char* name) {
    const fs::path folder = ZrTesting::BenchFolder("zr-mosaic-bench") / name;
    fs::remove_all(folder);
    return folder;
}

// GDAL's folder listing at each open, on (0) or off (1), for this process and for gdaltindex.
std::vector<std::string> ListingOption(benchmark::State& state) {
    const bool off = state.range(0) != 0;
    CPLSetConfigOption("GDAL_DISABLE_READDIR_ON_OPEN", off ? "EMPTY_DIR" : nullptr);
    if (!off)
        return {};
    return {"--config", "GDAL_DISABLE_READDIR_ON_OPEN", "EMPTY_DIR"};
}

void BM_IndexAndSaveOurs(benchmark::State& state) {
    const auto& images = Images();
    ListingOption(state);
    const fs::path folder = OutputFolder("ours");
    for (auto _ : state) {
        auto mosaic = Core::MakeObject<ImageMosaicImpl>("m", 10.0, ZR::Spatial::Projection::CrsFromEpsg(3794));
        for (const std::string& image : images)
            mosaic->AddImage(image, Core::Ptr<Data::Interfaces::IDateTime>());
        mosaic->Save(folder.string());
    }
    state.counters["images"] = ImageCount;
}

void BM_IndexAndSaveGdaltindex(benchmark::State& state) {
    const auto& images = Images();
    std::vector<std::string> command = {"gdaltindex"};
    for (const std::string& option : ListingOption(state))
        command.push_back(option);
    const fs::path folder = OutputFolder("gdaltindex");
    fs::create_directories(folder);
    // The file names go through an option file: 10,000 arguments are more than a command line holds comfortably.
    const fs::path options = folder / "files.txt";
    {
        std::ofstream list(options);
        for (const std::string& image : images)
            list << image << "\n";
    }
    for (auto _ : state) {
        fs::remove(folder / "m.shp");
        fs::remove(folder / "m.shx");
        fs::remove(folder / "m.dbf");
        fs::remove(folder / "m.prj");
        std::vector<std::string> run = command;
        run.insert(run.end(), {(folder / "m.shp").string(), "--optfile", options.string()});
        ZrTesting::RunOutput(run);
    }
    state.counters["images"] = ImageCount;
}

} // namespace

BENCHMARK(BM_IndexAndSaveOurs)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_IndexAndSaveGdaltindex)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(ZrBench::Runs(3));

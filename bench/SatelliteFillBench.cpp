// Filling a 5000 x 5000 raster object (10 m, UTM 33N) with band B04 of the day's ten
// Sentinel-2 products of a container, against gdalwarp -r near of the same ten band
// files onto the same grid (GDAL's library form, in this process).
#include "BenchSmoke.h"

#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/RasterFill.h>
#include <ZR/Spatial/Raster/RasterLayer.h>
#include <ZR/Spatial/Raster/RasterUtils.h>
#include <ZR/Spatial/Raster/SatelliteFills.h>
#include <ZR/Spatial/Raster/Sentinel/SafeContainerImpl.h>

#include <ZrTesting/BenchSupport.h>

#include <benchmark/benchmark.h>
#include <gdal/cpl_conv.h>
#include <gdal/gdal.h>
#include <gdal/gdal_utils.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
// Pixels along one side of the square target. At 10 m each, the 5000 of a full run span 50 km and
// the 500 of a smoke run 5 km, and the layer's extent, the raster object and gdalwarp's -te and
// -ts are all worked out from this one value, so the two benchmarks cannot drift onto different
// grids.
const int Side = ZrBench::Sized(5000, 500);
constexpr int Products = 10;
const char* const Identifier = "S2B_MSIL2A_20230615T100559_N0509_R022_T33TVM_20230615T131455";

std::string ReadText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// One product of three 10 m bands, copied ten times with their own tiles and a footprint over the bands.
const std::vector<std::string>& ProductFolders() {
    // Built on the first call in a process; later calls get the same list. The paths are fixed by
    // the folder and the index alone, so they can be listed before it is known whether the
    // products are there.
    static const std::vector<std::string> folders = [] {
        const fs::path folder = ZrTesting::BenchFolder("zr-satellite-fill-bench");
        const fs::path done = folder / "complete";
        std::vector<std::string> paths;
        for (int i = 0; i < Products; ++i)
            paths.push_back((folder / ("P" + std::to_string(i) + ".SAFE")).string());
        // The marker is written after the last product has been copied and edited. A run that
        // stops halfway leaves no marker, and the next one starts again.
        if (fs::exists(done))
            return paths;
        const fs::path made = folder / "made";
        fs::remove_all(made);
        fs::create_directories(made);
        ZrTesting::RunOutput({"/usr/bin/python3",
                              std::string(ZR_BENCH_TESTING_DATA) + "/Sentinel2/sentinel2_product.py", "bench-product",
                              made.string(), std::to_string(Side)});
        const fs::path source = made / (std::string(Identifier) + ".SAFE");
        for (int i = 0; i < Products; ++i) {
            // fs::copy with only the recursive option throws when a target file exists, so what an
            // unfinished run left must go first.
            fs::remove_all(paths[i]);
            fs::copy(source, paths[i], fs::copy_options::recursive);
            const fs::path metadata = fs::path(paths[i]) / "MTD_MSIL2A.xml";
            std::string text = ReadText(metadata);
            // Gives T33TVA for product 0 up to T33TVJ for product 9. Each is six characters, like
            // the name it replaces, and only the first occurrence in the metadata is changed.
            const std::string tile = std::string("T33TV") + char('A' + i);
            text.replace(text.find("T33TVM"), 6, tile);
            // 14 is the length of the opening tag, so start is the first character after it and
            // the replacement leaves both tags in place. The new ring is closed and lists latitude
            // before longitude: 45.5 to 46.1 north, 14.9 to 15.8 east. The full target, which
            // begins at easting 500000 (15 degrees east), lies inside it.
            const std::size_t start = text.find("<EXT_POS_LIST>") + 14;
            text.replace(start, text.find("</EXT_POS_LIST>") - start,
                         "45.5 14.9 46.1 14.9 46.1 15.8 45.5 15.8 45.5 14.9");
            std::ofstream(metadata, std::ios::binary | std::ios::trunc) << text;
        }
        std::ofstream(done) << "ok";
        return paths;
    }();
    return folders;
}

std::vector<std::string> BandFiles() {
    std::vector<std::string> files;
    // Walks each product's whole tree, so the depth of the band folder does not matter. One match
    // per product is expected, and the gdalwarp benchmark checks the total against Products.
    for (const std::string& product : ProductFolders())
        for (const auto& entry : fs::recursive_directory_iterator(product))
            if (entry.path().filename().string().find("_B04_10m.jp2") != std::string::npos)
                files.push_back(entry.path().string());
    return files;
}

void Setup() {
    // Drivers have to be registered before any file is opened. The thread setting holds for the
    // whole process, so both benchmarks decode under the same one, whichever runs first.
    static const bool once = [] {
        GDALAllRegister();
        CPLSetConfigOption("GDAL_NUM_THREADS", "4");
        return true;
    }();
    (void)once;
}

void BM_FillFromTenProductsOurs(benchmark::State& state) {
    Setup();
    auto container = Core::MakeObject<ZR::Spatial::Raster::Sentinel::impl::SafeContainerImpl>();
    for (const std::string& folder : ProductFolders())
        if (!container->Add(folder.c_str(), nullptr))
            state.SkipWithError("product not added");
    const Core::Ptr<ZR::Interfaces::ISafeContainer> safes(container.GetRaw());
    // West, south, east, north. The north edge is fixed and the south one follows from Side: with
    // 5000 pixels the extent is 500000 to 550000 by 5050000 to 5100000.
    auto layer = Core::MakeObject<ZR::Spatial::Raster::impl::RasterLayer>(500000.0, 5100000.0 - Side * 10.0,
                                                                          500000.0 + Side * 10.0, 5100000.0);
    const auto utm = ZR::Spatial::Projection::CrsFromEpsg(32633);
    layer->SetSourceCrs(utm.GetRaw());
    layer->SetTargetCrs(utm.GetRaw());
    // Made once, outside the loop, so each iteration fills the same object again.
    const Core::Ptr<ZR::Interfaces::IRasterObject> target(layer->CreateRasterObject(Side, Side));
    for (auto _ : state) {
        ZR::Spatial::Raster::RasterUtils::FillRasterObjectWithSentinel(
            safes, target, "2023-06-15", "B04", ZR::Spatial::Raster::RasterUtils::Max, false, nullptr);
        benchmark::DoNotOptimize(target->GetImage()->GetData(0, 0));
    }
    // Checks one pixel after the timing, so a fill that did nothing cannot pass as a fast one. For
    // Side 5000 it is row 2500, column 2500, the float at index 12,502,500; NaN there means no
    // product reached it.
    const auto* pixels = reinterpret_cast<const float*>(target->GetImage()->GetData(0, 0));
    if (std::isnan(pixels[std::size_t(Side / 2) * Side + Side / 2]))
        state.SkipWithError("the fill left the centre empty");
}

void BM_FillFromTenProductsGdalwarp(benchmark::State& state) {
    Setup();
    const std::vector<std::string> files = BandFiles();
    if (files.size() != Products)
        state.SkipWithError("band files missing");
    // These strings must outlive the argument array below, which holds only their c_str pointers.
    // The order is gdalwarp's: xmin, ymin, xmax, ymax.
    const std::string te[] = {"500000", std::to_string(5100000 - Side * 10), std::to_string(500000 + Side * 10),
                              "5100000"};
    const std::string side = std::to_string(Side);
    const char* arguments[] = {"-of",        "MEM",         "-r",          "near",        "-ot",         "Float32",
                               "-te",        te[0].c_str(), te[1].c_str(), te[2].c_str(), te[3].c_str(), "-ts",
                               side.c_str(), side.c_str(),  "-t_srs",      "EPSG:32633",  nullptr};
    // Parsed once and used by each iteration, so reading the arguments is not timed.
    GDALWarpAppOptions* options = GDALWarpAppOptionsNew(const_cast<char**>(arguments), nullptr);
    for (auto _ : state) {
        // The sources are opened and closed inside the loop, so reading the files' headers counts
        // in every iteration and no decoded blocks stay behind in an open dataset.
        std::vector<GDALDatasetH> sources;
        for (const std::string& file : files)
            sources.push_back(GDALOpen(file.c_str(), GA_ReadOnly));
        GDALDatasetH warped = GDALWarp("", nullptr, static_cast<int>(sources.size()), sources.data(), options, nullptr);
        if (warped == nullptr)
            state.SkipWithError("gdalwarp failed");
        GDALClose(warped);
        for (GDALDatasetH source : sources)
            GDALClose(source);
    }
    GDALWarpAppOptionsFree(options);
}

} // namespace

BENCHMARK(BM_FillFromTenProductsOurs)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(2));
BENCHMARK(BM_FillFromTenProductsGdalwarp)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(2));

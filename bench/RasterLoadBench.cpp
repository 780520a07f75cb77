// Rasters: loading an 8000x8000 RGB GeoTIFF into a raster layer (its planes, then the
// display image) against "gdal_translate -ot Float32" of the same file into memory (aim
// within 1.5x), and the colour relief of a 4096x4096 float raster against
// "gdaldem color-relief" with the same stops, both through GDAL's library form.
#include "BenchSmoke.h"

#include <ZR/Data/ColorMap.h>
#include <ZR/Spatial/Raster/RasterLayer.h>
#include <ZR/Spatial/Raster/RasterObject.h>
#include <ZR/Spatial/Raster/RasterVisualization.h>

#include <Pixmill/ImageBase.h>
#include <ZrTesting/BenchSupport.h>

#include <benchmark/benchmark.h>
#include <gdal/cpl_string.h>
#include <gdal/gdal.h>
#include <gdal/gdal_utils.h>
#include <gdal/ogr_srs_api.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using ZR::Spatial::Raster::RasterObjectVisualization;
using ZR::Spatial::Raster::impl::RasterLayer;
using ZR::Spatial::Raster::impl::RasterObject;

namespace {

// A quarter of each side in the smoke run.
const int RgbSize = ZrBench::Sized(8000, 2000);
const int ReliefSize = ZrBench::Sized(4096, 1024);

void SetGeoreference(GDALDatasetH dataset, double pixel) {
    // GDAL's order: left edge, pixel width, row rotation, top edge, column rotation, pixel height.
    // The height is negative because rows run southwards. With 8000 pixels of 0.5 the raster spans
    // 500000 to 504000 east and 150000 down to 146000 north.
    double transform[6] = {500000, pixel, 0, 150000, 0, -pixel};
    GDALSetGeoTransform(dataset, transform);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 3794);
    GDALSetSpatialRef(dataset, srs);
    // The dataset keeps its own copy of the reference, so this one is released here.
    OSRDestroySpatialReference(srs);
}

// An uncompressed, pixel-interleaved RGB GeoTIFF in EPSG:3794, kept between runs.
const std::string& RgbFile() {
    static const std::string path = [] {
        // Registered even when the file already exists, since the benchmarks that open it need the
        // drivers too.
        GDALAllRegister();
        // The size is part of the name, so the smoke run and the full run do not pick up each
        // other's file.
        const std::string file =
            (ZrTesting::BenchFolder("zr-raster-bench") / ("rgb" + std::to_string(RgbSize) + ".tif")).string();
        if (std::filesystem::exists(file))
            return file;
        // Written under another name and renamed at the end. A run that stops halfway then leaves
        // only the .part file, which the existence test above does not take for a finished one.
        const std::string partial = file + ".part";
        char** options = CSLSetNameValue(nullptr, "PHOTOMETRIC", "RGB");
        options = CSLSetNameValue(options, "INTERLEAVE", "PIXEL");
        GDALDatasetH dataset =
            GDALCreate(GDALGetDriverByName("GTiff"), partial.c_str(), RgbSize, RgbSize, 3, GDT_Byte, options);
        CSLDestroy(options);
        if (dataset == nullptr)
            throw std::runtime_error("cannot write the RGB file");
        SetGeoreference(dataset, 0.5);
        std::vector<std::uint8_t> row(std::size_t(RgbSize) * 3);
        std::uint32_t noise = 1;
        for (int y = 0; y < RgbSize; ++y) {
            for (int x = 0; x < RgbSize; ++x) {
                noise = noise * 1664525U + 1013904223U;
                // The top four bits, so 0 to 15.
                const int n = static_cast<int>(noise >> 28);
                // A slow ramp plus noise, kept modulo 256 by the cast. At x = 7999 the ramp is
                // 249, and with n = 15 the sum 264 is stored as 8.
                row[std::size_t(x) * 3] = static_cast<std::uint8_t>((x >> 5) + n);
                row[std::size_t(x) * 3 + 1] = static_cast<std::uint8_t>((y >> 5) + n);
                row[std::size_t(x) * 3 + 2] = static_cast<std::uint8_t>(((x + y) >> 6) + n);
            }
            // Writes one row to the three bands from an interleaved buffer: 3 bytes from pixel to
            // pixel, RgbSize * 3 from line to line and 1 from band to band.
            if (GDALDatasetRasterIO(dataset, GF_Write, 0, y, RgbSize, 1, row.data(), RgbSize, 1, GDT_Byte, 3, nullptr,
                                    3, RgbSize * 3, 1) != CE_None)
                throw std::runtime_error("cannot write the RGB file");
        }
        // Closing writes out what GDAL still holds, so it must come before the rename.
        GDALClose(dataset);
        std::filesystem::rename(partial, file);
        return file;
    }();
    return path;
}

// The file's planes as objects of a new layer, then the layer's display image.
void BM_LoadOurs(benchmark::State& state) {
    // Fetched before the loop, so that writing the file on a first run is not timed.
    const std::string& path = RgbFile();
    const bool visualize = state.range(0) != 0;
    for (auto _ : state) {
        // A new layer for each iteration, so its creation and release are timed with the load.
        auto layer = Core::MakeObject<RasterLayer>();
        const auto result = layer->LoadFromFile(path);
        if (!result.Success || layer->GetRasterObjectCount() < 3) {
            state.SkipWithError(
                ("load failed: " + result.Message + ", " + std::to_string(layer->GetRasterObjectCount()) + " objects")
                    .c_str());
            break;
        }
        if (visualize) {
            Core::Ptr<Pixmill::ITiffImage> image;
            if (!layer->Visualize(image.GetAddressOf()) || image->GetWidth() != RgbSize)
                state.SkipWithError("no display image");
        }
    }
}

// gdal_translate -of MEM -ot Float32: the three bands as float planes in memory.
void BM_LoadGdalTranslateFloat32(benchmark::State& state) {
    // RgbFile also registers GDAL's drivers, so it has to run before GDALOpen.
    const std::string& path = RgbFile();
    char* arguments[] = {const_cast<char*>("-of"), const_cast<char*>("MEM"), const_cast<char*>("-ot"),
                         const_cast<char*>("Float32"), nullptr};
    // The options are parsed once and reused by the iterations, then freed after the loop. The
    // argument list must end with nullptr.
    GDALTranslateOptions* options = GDALTranslateOptionsNew(arguments, nullptr);
    for (auto _ : state) {
        // Opened inside the loop, so that opening the file counts here as it does in the load by
        // path above.
        GDALDatasetH source = GDALOpen(path.c_str(), GA_ReadOnly);
        GDALDatasetH memory = GDALTranslate("", source, options, nullptr);
        if (memory == nullptr || GDALGetRasterCount(memory) != 3)
            state.SkipWithError("gdal_translate failed");
        // A MEM copy is lazy only in name: the bands are read and converted by now.
        if (memory != nullptr)
            GDALClose(memory);
        GDALClose(source);
    }
    GDALTranslateOptionsFree(options);
}

// A terrain-like float raster of heights from about 350 to 1050.
std::vector<float> ReliefValues(float& minimum, float& maximum) {
    std::vector<float> values(std::size_t(ReliefSize) * ReliefSize);
    // Starting values far outside the heights, so the first pixel replaces both.
    minimum = 1e30f;
    maximum = -1e30f;
    for (int y = 0; y < ReliefSize; ++y)
        for (int x = 0; x < ReliefSize; ++x) {
            const float v = 600.0f + 250.0f * std::sin(x * 0.003f) * std::cos(y * 0.002f) +
                            200.0f * static_cast<float>(x + y) / ReliefSize;
            values[std::size_t(y) * ReliefSize + x] = v;
            minimum = std::min(minimum, v);
            maximum = std::max(maximum, v);
        }
    return values;
}

// Stops at fractions of the value range: blue, green, yellow, brown, white.
const std::vector<std::pair<float, ZR::Data::Color>> Stops = {{0.0f, {0.0f, 0.0f, 1.0f, 1.0f}},
                                                              {0.25f, {0.0f, 0.6f, 0.0f, 1.0f}},
                                                              {0.5f, {1.0f, 1.0f, 0.0f, 1.0f}},
                                                              {0.75f, {0.6f, 0.3f, 0.1f, 1.0f}},
                                                              {1.0f, {1.0f, 1.0f, 1.0f, 1.0f}}};

// The order of the members matters. They are initialised from top to bottom, and ReliefValues
// writes the limits while values is initialised; with values declared first, the zeros would
// overwrite the limits it found.
struct Relief {
    float minimum = 0;
    float maximum = 0;
    std::vector<float> values = ReliefValues(minimum, maximum);
};

const Relief& SharedRelief() {
    static const Relief relief;
    return relief;
}

// Declared ahead because BM_ColorReliefOurs compares with it, while its definition needs
// SharedGdalInput further down.
std::vector<std::uint8_t> GdalRelief();

// The raster's colours with a colour map of the stops between its limits.
void BM_ColorReliefOurs(benchmark::State& state) {
    const Relief& relief = SharedRelief();
    auto layer = Core::MakeObject<RasterLayer>(0, 0, ReliefSize, ReliefSize);
    auto* object = static_cast<RasterObject*>(layer->CreateRasterObject(ReliefSize, ReliefSize));
    std::memcpy(object->GetImage()->GetData(0, 0), relief.values.data(), relief.values.size() * sizeof(float));
    std::vector<ZR::Data::ColorMapStop> stops;
    for (const auto& [at, color] : Stops)
        stops.push_back({at, color});
    object->colorMap = ZR::Data::ColorMap("relief", "bench", stops, true);
    // The limits are the raster's own extremes, the same range from which GdalReliefInput computes
    // gdaldem's stops. Both sides have to use one range for the colour difference to mean
    // anything.
    object->SetValueLimits(relief.minimum, relief.maximum);
    for (auto _ : state) {
        // Built anew in each iteration, so the timing covers the whole way from raster object to
        // image.
        RasterObjectVisualization visualization(Core::Ptr<ZR::Interfaces::IRasterObject>(object), false);
        visualization.Visualize();
        benchmark::DoNotOptimize(visualization.GetImage().GetImage()->GetData(0, 0));
    }
    // How far our colours are from gdaldem's (mean over the red, green and blue bytes).
    RasterObjectVisualization visualization(Core::Ptr<ZR::Interfaces::IRasterObject>(object), false);
    // Rendered once more after the loop, so the comparison stays out of the timing.
    visualization.Visualize();
    const std::uint8_t* ours = visualization.GetImage().GetImage()->GetData(0, 0);
    const std::vector<std::uint8_t> theirs = GdalRelief();
    const std::size_t pixels = std::size_t(ReliefSize) * ReliefSize;
    double difference = 0;
    for (std::size_t i = 0; i < pixels; ++i)
        for (std::size_t band = 0; band < 3; ++band)
            difference += std::abs(int(ours[4 * i + band]) - int(theirs[band * pixels + i]));
    state.counters["mean_abs_diff_vs_gdaldem"] = difference / (3.0 * pixels);
}

// The raster as a MEM dataset and the colour file of the same stops in values.
struct GdalReliefInput {
    GDALDatasetH source = nullptr;
    std::string colorFile;

    GdalReliefInput() {
        GDALAllRegister();
        const Relief& relief = SharedRelief();
        source = GDALCreate(GDALGetDriverByName("MEM"), "", ReliefSize, ReliefSize, 1, GDT_Float32, nullptr);
        SetGeoreference(source, 1.0);
        // GDAL only reads the buffer when writing to a band, so casting away const leaves the
        // shared values unchanged.
        if (GDALRasterIO(GDALGetRasterBand(source, 1), GF_Write, 0, 0, ReliefSize, ReliefSize,
                         const_cast<float*>(relief.values.data()), ReliefSize, ReliefSize, GDT_Float32, 0,
                         0) != CE_None)
            throw std::runtime_error("cannot fill the relief raster");
        colorFile = (ZrTesting::BenchFolder("zr-raster-bench") / "relief.txt").string();
        std::ofstream out(colorFile);
        // Nine significant digits are enough to give back any float exactly, so the stops do not
        // shift through the text file.
        out.precision(9);
        // Turns a fraction into a height and a colour from 0 to 1 into a byte. With limits of 350
        // and 1050, the stop at 0.25 would be written as 525, and its green of 0.6 as 153.
        for (const auto& [at, color] : Stops)
            out << relief.minimum + at * (relief.maximum - relief.minimum) << ' ' << std::lround(color.r * 255) << ' '
                << std::lround(color.g * 255) << ' ' << std::lround(color.b * 255) << ' ' << std::lround(color.a * 255)
                << '\n';
    }

    // Returns a new dataset that the caller must close. With -alpha it has four bands, of which
    // GdalRelief reads the first three.
    GDALDatasetH Run() const {
        char* arguments[] = {const_cast<char*>("-of"), const_cast<char*>("MEM"), const_cast<char*>("-alpha"), nullptr};
        GDALDEMProcessingOptions* options = GDALDEMProcessingOptionsNew(arguments, nullptr);
        GDALDatasetH result = GDALDEMProcessing("", source, "color-relief", colorFile.c_str(), options, nullptr);
        GDALDEMProcessingOptionsFree(options);
        if (result == nullptr)
            throw std::runtime_error("gdaldem failed");
        return result;
    }
};

const GdalReliefInput& SharedGdalInput() {
    static const GdalReliefInput input;
    return input;
}

void BM_ColorReliefGdaldem(benchmark::State& state) {
    const GdalReliefInput& input = SharedGdalInput();
    // Parsing the options, reading the colour file and closing the result are timed along with the
    // relief itself.
    for (auto _ : state)
        GDALClose(input.Run());
}

// gdaldem's colours, band after band.
std::vector<std::uint8_t> GdalRelief() {
    GDALDatasetH result = SharedGdalInput().Run();
    const std::size_t pixels = std::size_t(ReliefSize) * ReliefSize;
    std::vector<std::uint8_t> bytes(pixels * 3);
    for (int band = 0; band < 3; ++band)
        if (GDALRasterIO(GDALGetRasterBand(result, band + 1), GF_Read, 0, 0, ReliefSize, ReliefSize,
                         bytes.data() + pixels * std::size_t(band), ReliefSize, ReliefSize, GDT_Byte, 0, 0) != CE_None)
            throw std::runtime_error("cannot read gdaldem's colours");
    GDALClose(result);
    return bytes;
}

} // namespace

// Wall-clock time, so that work done on other threads is not missed. Argument 0 loads the planes
// only and 1 also makes the display image; the difference is the cost of that image.
BENCHMARK(BM_LoadOurs)->ArgNames({"visualize"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadGdalTranslateFloat32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColorReliefOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColorReliefGdaldem)->Unit(benchmark::kMillisecond)->UseRealTime();

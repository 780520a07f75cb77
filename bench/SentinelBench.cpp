// Sentinel-2 products: decoding one 10980 x 10980 band file of a product against
// "gdal_translate -of MEM" of the same file (GDAL's library form, in the same process, so
// with the same thread setting; aim within 1.2x), and harmonising two bands and their NDVI
// against numpy on the same arrays (aim faster than numpy). numpy reports the seconds of
// its computation alone.
#include "BenchSmoke.h"

#include <ZR/Spatial/Raster/Sentinel/SafeImpl.h>
#include <ZR/Spatial/Raster/Sentinel/SentinelRepository.h>

#include <Pixmill/ImageBase.h>
#include <ZrTesting/BenchSupport.h>

#include <benchmark/benchmark.h>
#include <gdal/cpl_conv.h>
#include <gdal/gdal.h>
#include <gdal/gdal_utils.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using ZR::Spatial::Raster::Sentinel::impl::SafeImpl;

namespace {

// A full band, or a tenth of its side in the smoke run: two full bands and numpy's copies of
// them take over 2 GB, which a loaded machine's memory may not have.
const int Side = ZrBench::Sized(10980, 1098);
const char* const Identifier = "S2B_MSIL2A_20230615T100559_N0509_R022_T33TVM_20230615T131455";

std::string Script(const char* name) { return std::string(ZR_BENCH_TESTING_DATA) + "/Sentinel2/" + name; }

// The folder of the product and of the bands handed to numpy, one for each size.
std::filesystem::path DataFolder() {
    return ZrTesting::BenchFolder(("zr-sentinel-bench-" + std::to_string(Side)).c_str());
}

// A product of three 10 m bands of Side pixels a side, made once and kept between runs.
const std::string& Product() {
    static const std::string path = [] {
        const std::filesystem::path folder = DataFolder();
        const std::filesystem::path product = folder / (std::string(Identifier) + ".SAFE");
        const std::filesystem::path done = folder / "complete";
        if (!std::filesystem::exists(done)) {
            std::filesystem::remove_all(product);
            ZrTesting::RunOutput({"/usr/bin/python3", Script("sentinel2_product.py"), "bench-product", folder.string(),
                                  std::to_string(Side)});
            std::ofstream(done.string()) << "ok";
        }
        return product.string();
    }();
    return path;
}

void Setup() {
    static const bool once = [] {
        GDALAllRegister();
        // One setting for both readers: they share this process's GDAL.
        CPLSetConfigOption("GDAL_NUM_THREADS", "4");
        return true;
    }();
    (void)once;
}

void BM_DecodeBandOurs(benchmark::State& state) {
    Setup();
    auto product = Core::MakeObject<SafeImpl>(Product());
    for (auto _ : state) {
        Core::Ptr<Pixmill::ITiffImage> image;
        if (!product->GetBandImage("B04_10m", image.GetAddressOf(), nullptr) || image->GetWidth() != Side) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(image->GetData(0, 0));
    }
}

void BM_DecodeBandGdalTranslate(benchmark::State& state) {
    Setup();
    const std::string path = Core::MakeObject<SafeImpl>(Product())->BandFiles().at("B04_10m");
    char* arguments[] = {const_cast<char*>("-of"), const_cast<char*>("MEM"), nullptr};
    GDALTranslateOptions* options = GDALTranslateOptionsNew(arguments, nullptr);
    for (auto _ : state) {
        GDALDatasetH source = GDALOpen(path.c_str(), GA_ReadOnly);
        GDALDatasetH memory = GDALTranslate("", source, options, nullptr);
        if (memory == nullptr || GDALGetRasterXSize(memory) != Side)
            state.SkipWithError("gdal_translate failed");
        if (memory != nullptr)
            GDALClose(memory);
        GDALClose(source);
    }
    GDALTranslateOptionsFree(options);
}

struct Bands {
    Core::Ptr<SafeImpl> product;
    Core::Ptr<Pixmill::ITiffImage> red, nir;
};

const Bands& DecodedBands() {
    static const Bands bands = [] {
        Setup();
        Bands b{Core::MakeObject<SafeImpl>(Product()), nullptr, nullptr};
        b.product->GetBandImage("B04_10m", b.red.GetAddressOf(), nullptr);
        b.product->GetBandImage("B08_10m", b.nir.GetAddressOf(), nullptr);
        if (!b.red || !b.nir)
            throw std::runtime_error("cannot decode the bands");
        return b;
    }();
    return bands;
}

void BM_HarmonizeNdviOurs(benchmark::State& state) {
    const Bands& bands = DecodedBands();
    const ZR::Api::Spatial::Raster::Sentinel::Sentinel2::IndexParams params;
    for (auto _ : state) {
        auto red = bands.product->HarmonizeValues("B04", bands.red.GetRaw());
        auto nir = bands.product->HarmonizeValues("B08", bands.nir.GetRaw());
        Pixmill::ImageBase ndvi = ZR::Spatial::Raster::Sentinel::CalculateIndex(
            ZR::Api::Spatial::Raster::Sentinel::BandFeatures::NDVI,
            {Pixmill::ImageBase(Core::Ptr<Pixmill::IImage>(red.GetRaw())),
             Pixmill::ImageBase(Core::Ptr<Pixmill::IImage>(nir.GetRaw()))},
            params);
        benchmark::DoNotOptimize(ndvi.GetImage()->GetData(0, 0));
    }
}

void BM_HarmonizeNdviNumpy(benchmark::State& state) {
    const Bands& bands = DecodedBands();
    const std::filesystem::path folder = DataFolder();
    const std::uint64_t bytes = std::uint64_t(Side) * Side * 2;
    for (const auto& [name, image] :
         {std::pair{"red.bin", bands.red.GetRaw()}, std::pair{"nir.bin", bands.nir.GetRaw()}})
        std::ofstream((folder / name).string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(image->GetData(0, 0)), static_cast<std::streamsize>(bytes));
    for (auto _ : state) {
        std::string output = ZrTesting::RunOutput({"/usr/bin/python3", Script("sentinel2_indices_numpy.py"), "bench",
                                                   (folder / "red.bin").string(), (folder / "nir.bin").string(),
                                                   std::to_string(std::uint64_t(Side) * Side), "-1000", "10000"});
        state.SetIterationTime(std::stod(output));
    }
}

} // namespace

BENCHMARK(BM_DecodeBandOurs)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_DecodeBandGdalTranslate)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_HarmonizeNdviOurs)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_HarmonizeNdviNumpy)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3))->UseManualTime();

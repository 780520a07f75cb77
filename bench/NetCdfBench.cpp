// Sentinel-5P granules: reading a full-size granule's corner bounds and one variable
// through ZR.Data.H5 against h5py reading the same datasets into numpy (h5py reports
// the seconds of its reads alone), and building the pixel layer of its 4172 x 450
// (about 1.9M) ground pixels, with the peak memory the layer takes.
#include "BenchSmoke.h"

#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/String.h>
#include <ZR/Data/H5/Exports.h>
#include <ZR/Spatial/Raster/NetCdf.h>
#include <ZrTesting/BenchSupport.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

// A tenth of the scanlines in the smoke run.
const int Scanlines = ZrBench::Sized(4172, 417);
constexpr int Pixels = 450;
// The same path goes to all three benchmarks, so our reader, h5py and the pixel layer work on one
// variable.
constexpr const char* Variable = "PRODUCT/nitrogendioxide_tropospheric_column";

std::string Script() { return std::string(ZR_BENCH_TESTING_DATA) + "/NetCdf/make_files.py"; }

// A granule of Scanlines, made once and kept between runs (a file for each size).
const std::string& Granule() {
    // The static runs the lambda once per process, on the first call, and later calls return the
    // same path. The scanline count in the name (granule-4172.nc or granule-417.nc) keeps a smoke
    // run from picking up the full-size file.
    static const std::string path = [] {
        const std::filesystem::path file =
            ZrTesting::BenchFolder("zr-netcdf-bench") / ("granule-" + std::to_string(Scanlines) + ".nc");
        // Existence is the only test, so after a change to Pixels or the script the kept file has
        // to be deleted before the new content is made.
        if (!std::filesystem::exists(file))
            ZrTesting::RunOutput({"/usr/bin/python3", Script(), "granule", file.string(), "--scanlines",
                                  std::to_string(Scanlines), "--pixels", std::to_string(Pixels)});
        return file.string();
    }();
    return path;
}

// Throws on failure, so callers can use the returned dataset without a check.
Core::Ptr<ZR::Interfaces::H5::IDataset> Read(ZR::Interfaces::H5::INode* root, const char* path) {
    Core::Ptr<ZR::Interfaces::H5::IDataset> dataset;
    if (!ZRDataH5_OpenDataset(root, path, dataset.GetAddressOf(), nullptr))
        throw std::runtime_error(std::string("cannot read ") + path);
    return dataset;
}

void BM_ReadBoundsAndVariableOurs(benchmark::State& state) {
    const std::string& path = Granule();
    // The file is opened anew in every iteration, so opening counts here just as it does between
    // the script's two clock readings.
    for (auto _ : state) {
        Core::Ptr<ZR::Interfaces::H5::IFile> file;
        Core::Ptr<ZR::Interfaces::H5::INode> root;
        if (!ZRDataH5_OpenFile(path.c_str(), file.GetAddressOf(), nullptr) ||
            !file->GetRoot(root.GetAddressOf(), nullptr))
            throw std::runtime_error("cannot open the granule");
        auto lon = Read(root.GetRaw(), "PRODUCT/SUPPORT_DATA/GEOLOCATIONS/longitude_bounds");
        auto lat = Read(root.GetRaw(), "PRODUCT/SUPPORT_DATA/GEOLOCATIONS/latitude_bounds");
        auto values = Read(root.GetRaw(), Variable);
        benchmark::DoNotOptimize(lon->GetData());
        benchmark::DoNotOptimize(lat->GetData());
        benchmark::DoNotOptimize(values->GetData());
    }
}

void BM_ReadBoundsAndVariableH5py(benchmark::State& state) {
    const std::string& path = Granule();
    // With -c, argv[1] is the granule and argv[2] the variable. The clock starts after the
    // imports, and [()] reads a whole dataset into memory.
    const std::string script = R"(
import sys, time, h5py, numpy
start = time.perf_counter()
with h5py.File(sys.argv[1], "r") as f:
    lon = f["PRODUCT/SUPPORT_DATA/GEOLOCATIONS/longitude_bounds"][()]
    lat = f["PRODUCT/SUPPORT_DATA/GEOLOCATIONS/latitude_bounds"][()]
    values = f[sys.argv[2]][()]
print(time.perf_counter() - start)
)";
    // Each iteration starts a new Python process and takes the seconds it prints as the
    // iteration's time.
    for (auto _ : state)
        state.SetIterationTime(std::stod(ZrTesting::RunOutput({"/usr/bin/python3", "-c", script, path, Variable})));
}

void BM_PixelLayer(benchmark::State& state) {
    // Opened before the loop, so the time covers building the layer but not opening the product.
    const auto product = ZR::Spatial::Raster::OpenNetCdf(Granule());
    Core::Ptr<Data::Interfaces::IObjectList> variables;
    Data_CreateObjectList(variables.GetAddressOf());
    variables->Add(Data::String(Variable).GetInterface().GetRaw());
    double peak = 0;
    std::int64_t polygons = 0;
    for (auto _ : state) {
        // Created before the layer and read while the layer is still alive.
        ZrTesting::MemoryUse memory;
        Core::Ptr<ZR::Interfaces::IShapeLayer> layer;
        // An empty layer counts as a failure even when the call succeeds, since the count below
        // dereferences it.
        if (!product->CreatePixelLayer(variables.GetRaw(), nullptr, nullptr, nullptr, layer.GetAddressOf(), nullptr) ||
            layer.IsEmpty())
            throw std::runtime_error("cannot build the pixel layer");
        polygons = layer->GetShapeObjectCount();
        peak = memory.PeakMiB();
    }
    state.counters["polygons"] = static_cast<double>(polygons);
    state.counters["peak_MiB"] = peak;
}

} // namespace

BENCHMARK(BM_ReadBoundsAndVariableOurs)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(5));
// Without manual time, starting the interpreter and importing numpy would be measured too.
BENCHMARK(BM_ReadBoundsAndVariableH5py)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(5))->UseManualTime();
BENCHMARK(BM_PixelLayer)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(1));

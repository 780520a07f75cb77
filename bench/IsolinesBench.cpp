// Contours of a 10000 x 10000 raster against gdal_contour (into GDAL's in-memory vector
// driver) and skimage's find_contours on the same data; the plain co-occurrence analyser
// over a 1000 x 1000 window against skimage's graycomatrix. The peers' times are measured
// around the computation only (python) or the whole process (gdal_contour). The raster is
// made on the first run in $TMPDIR/isolines-bench and kept.
#include "BenchSmoke.h"

#include <Algorithms/Exports.h>
#include <Core/Ptr.h>
#include <Pixmill/Exports.h>

#include <ZrTesting/BenchSupport.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A fifth of the side in the smoke run.
const int Side = ZrBench::Sized(10000, 2000);

using ZrTesting::RunOutput;

fs::path Folder() { return ZrTesting::BenchFolder("isolines-bench"); }

// The external tools open the raster by this path, so they depend on Raster() having run first to
// write it.
fs::path RasterPath() { return Folder() / ("blobs-" + std::to_string(Side) + ".tif"); }

// Smooth blobs as a 0/1 float raster, kept between runs (a file for each size).
Core::Ptr<Pixmill::ITiffImage> Raster() {
    // Held for the life of the process, so the raster is loaded or generated once and later calls
    // share the same image.
    static Core::Ptr<Pixmill::ITiffImage> image;
    if (image)
        return image;
    const fs::path path = RasterPath();
    // An existing file is accepted by its name alone. A change to the formula below has no effect
    // until the kept file is deleted.
    if (fs::exists(path)) {
        if (!OpenTiffImage(path.c_str(), image.GetAddressOf()))
            throw std::runtime_error("Cannot open the raster");
        return image;
    }
    if (!CreateTiffImage(Side, Side, 3, image.GetAddressOf()))
        throw std::runtime_error("Cannot create the raster");
    // In TIFF, sample format 3 is IEEE floating point, which matches the float rows written below.
    image->SetSampleFormat(3);
    for (int y = 0; y < Side; ++y) {
        auto* row = reinterpret_cast<float*>(image->GetData(0, y));
        for (int x = 0; x < Side; ++x) {
            // The slow product makes the large blobs, repeating about every 1885 columns (2 pi *
            // 300), and the faster 0.3 term ripples their edges. At (0, 0) the sum is 0, giving 0;
            // at (471, 0) it is about 1.05, giving 1.
            double v = std::sin(x / 300.0) * std::cos(y / 270.0) + 0.3 * std::sin(x / 37.0 + y / 53.0);
            row[x] = v > 0.2 ? 1.0f : 0.0f;
        }
    }
    Core::Ptr<Pixmill::ITransform> transform;
    CreateTransformFromParams(1, -1, 0, Side, 0, 0, transform.GetAddressOf());
    image->SetTransform(transform.GetRaw());
    image->SetCompression(2);
    if (!image->SaveToFile(path.c_str()))
        throw std::runtime_error("Cannot save the raster");
    return image;
}

void Isolines_Contours(benchmark::State& state) {
    auto image = Raster();
    Core::Ptr<Algorithms::IIsolines> isolines;
    CreateObjectIsolines(isolines.GetAddressOf());
    for (auto _ : state) {
        // One object serves all iterations, so the previous result is dropped before the next run.
        isolines->ClearResult();
        // The level 0.5 lies midway between the two pixel values and is the one both peers use.
        if (!isolines->Compute(image.GetRaw(), 0.5, 2, nullptr))
            state.SkipWithError("contours failed");
    }
    state.counters["paths"] = static_cast<double>(isolines->GetResult()->GetPathCount());
}

void Gdal_Contours(benchmark::State& state) {
    // Called for its side effect: the file must be on disk before the child process opens it.
    Raster();
    const std::string path = RasterPath().string();
    for (auto _ : state)
        RunOutput({"gdal_contour", "-q", "-f", "Memory", "-fl", "0.5", path, "contours"});
}

// Python peers time their own computation and print the seconds.
const char* const SkimageContours = R"(
import sys, time
from osgeo import gdal
from skimage.measure import find_contours
dataset = gdal.Open(sys.argv[1])
mask = dataset.GetRasterBand(1).ReadAsArray()
start = time.perf_counter()
rings = find_contours(mask, 0.5)
print(time.perf_counter() - start, len(rings))
)";

// Distance 1 at angle 0 pairs each pixel with its horizontal neighbour. The upper bound of
// integers() is excluded, so values stay in 0 to 31 as levels=32 requires.
const char* const SkimageGlcm = R"(
import time
import numpy as np
from skimage.feature import graycomatrix
rng = np.random.default_rng(3)
image = rng.integers(0, 32, size=(1000, 1000), dtype=np.uint8)
start = time.perf_counter()
counts = graycomatrix(image, [1], [0], levels=32)
print(time.perf_counter() - start)
)";

void Skimage_Contours(benchmark::State& state) {
    Raster();
    const std::string path = RasterPath().string();
    for (auto _ : state) {
        // The script prints the seconds first and then the ring count; stod stops at the space, so
        // only the seconds are read.
        std::string output = RunOutput({"/usr/bin/python3", "-c", SkimageContours, path});
        state.SetIterationTime(std::stod(output));
    }
}

void Analyser_Window1000(benchmark::State& state) {
    Core::Ptr<Algorithms::IMatrix> image;
    CreateMatrix(image.GetAddressOf());
    image->Resize(1000, 1000);
    // A fixed seed gives the same image in every run.
    std::uint32_t noise = 3;
    for (int i = 0; i < 1000 * 1000; ++i) {
        // A linear congruential generator that relies on unsigned wrap-around at 32 bits. The
        // shift keeps the top five bits, which vary better than the low ones, giving 0 to 31: the
        // first step yields 1018897798, and so the pixel 7.
        noise = noise * 1664525u + 1013904223u;
        image->GetData()[i] = static_cast<double>(noise >> 27);
    }
    Core::Ptr<Algorithms::IQuantizer> quantizer;
    CreateQuantizer(quantizer.GetAddressOf());
    quantizer->SetUniformLimits(0, 32, 32);
    Core::Ptr<Algorithms::ICooccurrenceAnalysis> analysis;
    CreateCooccurrenceAnalysis(analysis.GetAddressOf());
    analysis->SetQuantizer(quantizer.GetRaw());
    analysis->SetImage(image.GetRaw());
    // Image and quantizer are set up before the loop, so only the analysis is timed. 999 is the
    // last index on each side.
    for (auto _ : state)
        if (!analysis->ComputeForWindow(0, 0, 0, 999, 999))
            state.SkipWithError("analysis failed");
}

void Skimage_Glcm1000(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(std::stod(RunOutput({"/usr/bin/python3", "-c", SkimageGlcm})));
}

BENCHMARK(Isolines_Contours)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3))->UseRealTime();
// Wall-clock time is needed here, because the work happens in a child process whose CPU time is
// not counted as this one's.
BENCHMARK(Gdal_Contours)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3))->UseRealTime();
// Manual time makes the library report the seconds passed to SetIterationTime, leaving out
// interpreter start-up and imports.
BENCHMARK(Skimage_Contours)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3))->UseManualTime();
BENCHMARK(Analyser_Window1000)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(10))->UseRealTime();
BENCHMARK(Skimage_Glcm1000)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3))->UseManualTime();

} // namespace

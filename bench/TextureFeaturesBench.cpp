// The ten co-occurrence feature images of a 1000 x 1000 raster, window 11 (radius 5), four
// directions, 64 grey levels, against a numpy-vectorised sliding co-occurrence count on the
// same data (counts alone, and counts with the features) and skimage's graycomatrix and
// graycoprops per window as a floor. The python peers time a band of window rows and scale
// the time to all rows (every row of windows costs the same); they print the seconds. The
// raster is made on the first run in $TMPDIR/texture-bench and kept.
#include "BenchSmoke.h"

#include <Algorithms/Exports.h>
#include <Core/Ptr.h>
#include <Pixmill/Exports.h>

#include <ZrTesting/BenchSupport.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int Side = 1000;
// The window is 2 * 5 + 1 = 11 pixels wide. The scripts carry that width as their own literal w,
// so the two must be changed together.
constexpr int Radius = 5;

using ZrTesting::RunOutput;

// The one path shared by both sides: Raster writes or opens this file and the Python scripts get
// it as their first argument.
fs::path RasterPath() { return ZrTesting::BenchFolder("texture-bench") / "texture.tif"; }

// Fields and stripes with noise, as a float raster.
Core::Ptr<Pixmill::ITiffImage> Raster() {
    // Kept for the whole process, so later benchmarks get the same image without opening or
    // generating it again.
    static Core::Ptr<Pixmill::ITiffImage> image;
    if (image)
        return image;
    fs::path path = RasterPath();
    // An existing file is taken as it is. After a change to Side or to the formula below, it has
    // to be deleted for the change to show.
    if (fs::exists(path)) {
        if (!OpenTiffImage(path.c_str(), image.GetAddressOf()))
            throw std::runtime_error("Cannot open the raster");
        return image;
    }
    if (!CreateTiffImage(Side, Side, 3, image.GetAddressOf()))
        throw std::runtime_error("Cannot create the raster");
    image->SetSampleFormat(3);
    std::uint32_t noise = 7;
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x) {
            // A linear congruential generator that wraps modulo 2^32; the fixed start value gives
            // the same raster every time. Only the top five bits are used, a value from 0 to 31,
            // since the low bits of such a generator repeat quickly. At pixel (0, 0) noise becomes
            // 1025555898, the shift gives 7 and both sine terms are 0, so v is 7. Over the raster
            // v stays between -65 and 96.
            noise = noise * 1664525u + 1013904223u;
            float v = static_cast<float>(40 * std::sin(x / 23.0) * std::cos(y / 31.0) + 25 * std::sin((x + y) / 5.0) +
                                         (noise >> 27));
            // Copies the bytes instead of writing through a float pointer, so nothing is assumed
            // about the alignment or type of the pixel memory.
            std::memcpy(image->GetData(x, y), &v, sizeof v);
        }
    Core::Ptr<Pixmill::ITransform> transform;
    CreateTransformFromParams(1, -1, 0, Side, 0, 0, transform.GetAddressOf());
    image->SetTransform(transform.GetRaw());
    // The peers read the raster from disk, so it has to be saved before any of them starts.
    if (!image->SaveToFile(path.c_str()))
        throw std::runtime_error("Cannot save the raster");
    return image;
}

// Levels as the extraction makes them: 64 limits from the least value upwards, in steps
// added one after another; a value takes the first limit not below it.
const char* const Levels = R"(
import sys, time
import numpy as np
from osgeo import gdal
dataset = gdal.Open(sys.argv[1])
image = dataset.GetRasterBand(1).ReadAsArray().astype(np.float64)
n, w = 64, 11
limits, limit, step = [], image.min(), (image.max() - image.min()) / n
for _ in range(n):
    limits.append(limit)
    limit += step
g = np.minimum(np.searchsorted(np.array(limits), image, side="left"), n - 1)
rows = image.shape[0] - w + 1
measured = int(sys.argv[2])
)";

// Needs the Levels script in front of it for g, n, w, rows and measured. A pair of levels becomes
// one code, first * 64 + second, and each window adds its own offset of 4096, so a single bincount
// fills the matrices of a whole row of windows: pair (3, 5) in window 2 is 197 + 8192 = 8389. An
// 11 x 11 window holds 110 + 100 + 110 + 100 = 420 pairs over the four directions. The clock
// starts after the levels and codes are ready, and the time is scaled by rows / measured.
const char* const NumpySliding = R"(
from numpy.lib.stride_tricks import sliding_window_view
features = sys.argv[3] == "1"
H, W = g.shape
d = 1 / np.sqrt(2.0)
mean = (H * (W - 1.0) + W * (H - 1.0) + 2 * (H * (W - d) - d)) / 4
# Pair codes per direction (row step, column step) and their sliding windows.
views = []
for dr, dc in ((0, 1), (1, 1), (1, 0), (1, -1)):
    first = g[:H - dr, max(0, -dc):W - max(0, dc)]
    second = g[dr:, max(0, dc):W - max(0, -dc)]
    views.append(sliding_window_view(first * n + second, (w - dr, w - abs(dc))))
windows = W - w + 1
base = (np.arange(windows) * n * n)[:, None]
i = np.arange(n, dtype=float)[:, None]
j = np.arange(n, dtype=float)[None, :]
start = time.perf_counter()
for row in range(measured):
    codes = np.concatenate([v[row].reshape(windows, -1) for v in views], axis=1) + base
    p = np.bincount(codes.ravel(), minlength=windows * n * n).reshape(windows, n, n) / (4 * mean)
    if not features:
        continue
    asm = (p * p).sum(axis=(1, 2))
    contrast = (p * (i - j) ** 2).sum(axis=(1, 2))
    homogeneity = (p / (1 + (i - j) ** 2)).sum(axis=(1, 2))
    dissimilarity = (p * np.abs(i - j)).sum(axis=(1, 2))
    with np.errstate(divide="ignore", invalid="ignore"):
        entropy = -np.where(p > 0, p * np.log2(p), 0).sum(axis=(1, 2))
        px, py = p.sum(axis=2), p.sum(axis=1)
        mx, my = (px * i.T).sum(axis=1), (py * i.T).sum(axis=1)
        sx = np.sqrt((px * (i.T - mx[:, None]) ** 2).sum(axis=1))
        sy = np.sqrt((py * (i.T - my[:, None]) ** 2).sum(axis=1))
        cov = (p * (i - mx[:, None, None]) * (j - my[:, None, None])).sum(axis=(1, 2))
        correlation = cov / (sx * sy)
    plus = np.zeros((windows, 2 * n - 1))
    minus = np.zeros((windows, n))
    for a in range(n):
        plus[:, a:a + n] += p[:, a, :]
        for b in range(n):
            minus[:, abs(a - b)] += p[:, a, b]
    diagonal = np.einsum("kii->ki", p)
    plus[:, ::2] += diagonal
    minus[:, 0] += diagonal.sum(axis=1)
    sum_average = (plus * np.arange(2 * n - 1)).sum(axis=1)
    difference_average = (minus * np.arange(n)).sum(axis=1)
    with np.errstate(divide="ignore", invalid="ignore"):
        sum_entropy = -np.where(plus > 0, plus * np.log(plus), 0).sum(axis=1)
        difference_entropy = -np.where(minus > 0, minus * np.log(minus), 0).sum(axis=1)
print((time.perf_counter() - start) * rows / measured)
)";

// Also follows Levels. It measures single windows along the first row, calling the library once
// per window and asking for five properties only. With 990 window positions each way, 300 measured
// windows are scaled by 990 * 990 / 300 = 3267. The count must not exceed 990, or the slices would
// run past the right edge and become narrower.
const char* const SkimagePerWindow = R"(
from skimage.feature import graycomatrix, graycoprops
levels = g.astype(np.uint8)
angles = [0, np.pi / 4, np.pi / 2, 3 * np.pi / 4]
windows = (levels.shape[1] - w + 1)
start = time.perf_counter()
for column in range(measured):
    counts = graycomatrix(levels[0:w, column:column + w], [1], angles, levels=n, normed=True)
    for prop in ("ASM", "contrast", "homogeneity", "correlation", "dissimilarity"):
        graycoprops(counts, prop)
print((time.perf_counter() - start) * rows * windows / measured)
)";

void TextureFeatures_ComputeFeatures(benchmark::State& state) {
    // Fetched before the loop, so opening or generating the raster is not timed.
    auto image = Raster();
    Core::Ptr<Algorithms::IFeatureExtraction> extraction;
    CreateFeatureExtraction(extraction.GetAddressOf());
    for (auto _ : state)
        if (!extraction->ComputeFeatures(image.GetRaw(), 1, 0, Radius))
            state.SkipWithError("ComputeFeatures failed");
}

// Runs a script and reports the seconds it prints. With -c, sys.argv[1] is the raster path and the
// extra arguments follow from sys.argv[2] on.
void Peer(benchmark::State& state, const std::string& script, std::vector<std::string> arguments) {
    // Called for its side effect: it makes sure the file exists even when a peer is the only
    // benchmark selected.
    Raster();
    std::vector<std::string> command{"/usr/bin/python3", "-c", script, RasterPath().string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // The time set here counts only for benchmarks registered with UseManualTime. Output that does
    // not begin with a number makes stod throw.
    for (auto _ : state)
        state.SetIterationTime(std::stod(RunOutput(command)));
}

// Times 100 of the 990 window rows, a scale of 9.9, and 0 skips the features.
void Numpy_SlidingCounts(benchmark::State& state) { Peer(state, std::string(Levels) + NumpySliding, {"100", "0"}); }

void Numpy_SlidingCountsAndFeatures(benchmark::State& state) {
    // Only 10 rows here, a scale of 99, because the features add much work to each row.
    Peer(state, std::string(Levels) + NumpySliding, {"10", "1"});
}

void Skimage_PerWindow(benchmark::State& state) { Peer(state, std::string(Levels) + SkimagePerWindow, {"300"}); }

// Real time is the wall clock, so work done on other threads would be covered as well. The fixed
// iteration count keeps the library from choosing its own, which for the peers would mean more
// Python processes.
BENCHMARK(TextureFeatures_ComputeFeatures)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3))->UseRealTime();
BENCHMARK(Numpy_SlidingCounts)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3))->UseManualTime();
BENCHMARK(Numpy_SlidingCountsAndFeatures)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3))->UseManualTime();
BENCHMARK(Skimage_PerWindow)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3))->UseManualTime();

} // namespace

// LiDAR grids: 50 million points of 20 tiles gathered by the grid builder into a 0.5 m height raster (the
// highest point per cell), against numpy binning the same points with np.maximum.at; Horn hill shade of a
// 10k x 10k grid against gdaldem hillshade on the same grid as a GeoTIFF.
// Data is made once under $TMPDIR/zr-lidar-grid-bench; ZR_LIDAR_GRID_POINTS and ZR_HILLSHADE_SIZE scale it.
#include "BenchSmoke.h"

#include <ZR/Extensions/CVGrid.h>
#include <ZR/Spatial/LidarManager/LasGrid.h>
#include <ZrTesting/BenchSupport.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// An unset or empty variable gives the fallback. Parsing stops at the first character that is not
// a digit, so the value must be written out in full: "5e7" reads as 5.
std::uint64_t Setting(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

// The numpy script repeats this layout as literals: 5 * 250 m and 4 * 250 m at 0.5 m per cell are
// its 2500 x 2000 cells, with the same origin. Change both together.
constexpr int TileColumns = 5;
constexpr int TileRows = 4;
constexpr double TileSize = 250.0;
constexpr double OriginX = 500000.0;
constexpr double OriginY = 100000.0;

fs::path Folder() { return ZrTesting::BenchFolder("zr-lidar-grid-bench"); }

// Copies the value in the machine's own byte order, which must be little-endian because LAS is.
// The caller keeps offset plus size within the buffer.
template <class T>
void Put(std::vector<std::uint8_t>& bytes, std::size_t offset, T value) {
    // memcpy is used because LAS fields are not aligned; the first scale factor, a double, starts
    // at byte 131.
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// 20 LAS 1.2 tiles of format 0 points (1 cm units), 250 m each, over a 1250 x 1000 m block.
std::vector<std::string> Tiles() {
    const std::uint64_t total = Setting("ZR_LIDAR_GRID_POINTS", 50'000'000);
    // Whole division: the default 50 million gives 2.5 million points per tile, and a remainder
    // would be dropped.
    const std::uint64_t perTile = total / (TileColumns * TileRows);
    std::vector<std::string> paths;
    // One generator runs on through all the tiles. A tile that already exists draws no numbers, so
    // the points of a newly made tile depend on which others were present.
    std::mt19937_64 random(11);
    for (int ty = 0; ty < TileRows; ++ty)
        for (int tx = 0; tx < TileColumns; ++tx) {
            // The point count is part of the name, so runs with different settings do not pick up
            // each other's tiles.
            const fs::path path = Folder() / ("tile-" + std::to_string(perTile) + "-" + std::to_string(tx) + "-" +
                                              std::to_string(ty) + ".las");
            // Added before the existence check, so the list holds kept and new tiles alike, in the
            // same order.
            paths.push_back(path.string());
            if (fs::exists(path))
                continue;
            const double minX = OriginX + tx * TileSize, minY = OriginY + ty * TileSize;
            // 227 bytes is the LAS 1.2 header size. It is also written as the offset of the point
            // data, so the records follow the header directly, where the numpy script expects
            // them.
            std::vector<std::uint8_t> header(227, 0);
            std::memcpy(header.data(), "LASF", 4);
            header[24] = 1;
            header[25] = 2;
            Put<std::uint16_t>(header, 94, 227);
            Put<std::uint32_t>(header, 96, 227);
            header[104] = 0;
            // A format 0 record takes 20 bytes, the stride used for the blocks below and for the
            // script's dtype.
            Put<std::uint16_t>(header, 105, 20);
            Put<std::uint32_t>(header, 107, static_cast<std::uint32_t>(perTile));
            for (int axis = 0; axis < 3; ++axis)
                Put<double>(header, 131 + 8 * axis, 0.01);
            // World coordinate = stored integer * 0.01 + offset. In the second column minX is
            // 500250, so a stored 12345 becomes 500373.45. The z offset stays zero.
            Put<double>(header, 155, minX);
            Put<double>(header, 163, minY);
            // LAS stores the maximum before the minimum for each axis, in the order x, y, z.
            Put<double>(header, 179, minX + TileSize);
            Put<double>(header, 187, minX);
            Put<double>(header, 195, minY + TileSize);
            Put<double>(header, 203, minY);
            Put<double>(header, 211, 60.0);
            Put<double>(header, 219, 0.0);
            // Written under another name and renamed once closed, so an interrupted run leaves
            // nothing that the existence check would take for a finished tile.
            const std::string temporary = path.string() + ".part";
            std::FILE* file = std::fopen(temporary.c_str(), "wb");
            if (file == nullptr)
                throw std::runtime_error("cannot write " + temporary);
            std::fwrite(header.data(), 1, header.size(), file);
            std::vector<std::uint8_t> block;
            for (std::uint64_t index = 0; index < perTile;) {
                // The last block may be shorter. Zeroing it also clears the record fields that are
                // not set below.
                block.assign(20 * std::min<std::uint64_t>(65536, perTile - index), 0);
                for (std::size_t at = 0; at < block.size(); at += 20, ++index) {
                    // At most 24999, or 249.99 m, so a point stays short of the next tile's edge.
                    // Heights likewise reach 59.99 m, under the header's maximum of 60.
                    const auto x = static_cast<std::int32_t>(random() % 25000);
                    const auto y = static_cast<std::int32_t>(random() % 25000);
                    const auto z = static_cast<std::int32_t>(random() % 6000);
                    std::memcpy(block.data() + at, &x, 4);
                    std::memcpy(block.data() + at + 4, &y, 4);
                    std::memcpy(block.data() + at + 8, &z, 4);
                    // Byte 15 of a format 0 record is the classification, here 0 to 18.
                    block[at + 15] = static_cast<std::uint8_t>(random() % 19);
                }
                std::fwrite(block.data(), 1, block.size(), file);
            }
            if (std::fclose(file) != 0)
                throw std::runtime_error("cannot write " + temporary);
            fs::rename(temporary, path);
        }
    return paths;
}

// Both z limits are 0 here, so a caller that filters by height has to widen them.
ZR::Spatial::Lidar::LasGridBuilder::Box Block() {
    return {{OriginX, OriginY, 0}, {OriginX + TileColumns * TileSize, OriginY + TileRows * TileSize, 0}};
}

void BM_GridHeightRaster(benchmark::State& state) {
    const auto paths = Tiles();
    double checksum = 0;
    for (auto _ : state) {
        // A new builder for each iteration keeps the gathering of points from the files inside the
        // measured time.
        ZR::Spatial::Lidar::LasGridBuilder builder;
        builder.SetFiles(paths);
        // The box's z range is open: the builder compares file z too.
        auto box = Block();
        box.min.z = -1e9;
        box.max.z = 1e9;
        builder.queryBox = box;
        auto grid = builder.CreateGrid(0.5, {});
        std::vector<float> heights(grid->cells.size(), 0.0f);
        for (std::size_t i = 0; i < grid->cells.size(); ++i) {
            // Starting from minus infinity lets the first point win whatever its height, even
            // below zero.
            double top = -std::numeric_limits<double>::infinity();
            for (const auto& point : grid->cells[i].points)
                top = std::max(top, point.z);
            // Empty cells become 0, as the script does with cells still at minus infinity, so the
            // two height sums can be compared.
            heights[i] = grid->cells[i].points.empty() ? 0.0f : static_cast<float>(top);
        }
        // Reset on each pass, so the counter holds the sum of one raster and not of all
        // iterations. It is summed in double, as in the script, to limit rounding over five
        // million cells.
        checksum = 0;
        for (const float h : heights)
            checksum += h;
        benchmark::DoNotOptimize(heights.data());
    }
    state.counters["height_sum"] = checksum;
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(Setting("ZR_LIDAR_GRID_POINTS", 50'000'000)));
}

// The peer: numpy reads the same files and keeps the highest point per cell with np.maximum.at.
constexpr const char* NumpyBinning = R"(
import sys, time, numpy as np
start = time.perf_counter()
x0, y0, w, h, cell = 500000.0, 100000.0, 2500, 2000, 0.5
grid = np.full(w * h, -np.inf)
dt = np.dtype([('X', '<i4'), ('Y', '<i4'), ('Z', '<i4'), ('rest', 'V8')])
for path in sys.argv[1:]:
    head = np.fromfile(path, dtype=np.uint8, count=227)
    scale = head[131:155].view('<f8'); offset = head[155:179].view('<f8')
    p = np.fromfile(path, dtype=dt, offset=227)
    x = p['X'] * scale[0] + offset[0]; y = p['Y'] * scale[1] + offset[1]; z = p['Z'] * scale[2] + offset[2]
    c = np.trunc((x - x0) / cell).astype(np.int64); r = np.trunc((y - y0) / cell).astype(np.int64)
    keep = (c >= 0) & (c < w) & (r >= 0) & (r < h)
    np.maximum.at(grid, r[keep] * w + c[keep], z[keep])
heights = np.where(np.isfinite(grid), grid, 0.0).astype(np.float32)
print(time.perf_counter() - start, float(heights.astype(np.float64).sum()))
)";

// The benchmark's own time covers the whole Python process; the script's own measurement, which
// starts after its imports, is reported beside it as seconds_in_python.
void BM_NumpyMaximumAt(benchmark::State& state) {
    const auto paths = Tiles();
    double inside = 0, checksum = 0;
    for (auto _ : state) {
        std::vector<std::string> command{"/usr/bin/python3", "-c", NumpyBinning};
        // The tile paths follow the script as arguments, which it reads from sys.argv[1:].
        command.insert(command.end(), paths.begin(), paths.end());
        const std::string output = ZrTesting::RunOutput(command);
        std::sscanf(output.c_str(), "%lf %lf", &inside, &checksum);
    }
    state.counters["seconds_in_python"] = inside;
    state.counters["height_sum"] = checksum;
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(Setting("ZR_LIDAR_GRID_POINTS", 50'000'000)));
}

std::int32_t HillShadeSize() { return static_cast<std::int32_t>(Setting("ZR_HILLSHADE_SIZE", 10'000)); }

double Terrain(std::int32_t column, std::int32_t row) {
    // Rounded to float before it is returned, as the script's astype(np.float32) does. At column
    // 157, row 0 the sine is about 1, giving roughly 120.314.
    return static_cast<float>(100.0 + 20.0 * std::sin(column * 0.01) * std::cos(row * 0.013) + 0.002 * column);
}

// The same grid as a float GeoTIFF for gdaldem, written by GDAL's Python binding.
fs::path HillShadeInput() {
    const std::int32_t size = HillShadeSize();
    const fs::path path = Folder() / ("terrain-" + std::to_string(size) + ".tif");
    if (fs::exists(path))
        return path;
    // The formula repeats Terrain() and must change with it. Rows are written in reverse because
    // the geotransform starts at y = n and steps down, which puts row 0 at the bottom edge.
    const std::string script = R"(
import sys, numpy as np
from osgeo import gdal
n = int(sys.argv[2])
c = np.arange(n, dtype=np.float64)[None, :]; r = np.arange(n, dtype=np.float64)[:, None]
z = (100.0 + 20.0 * np.sin(c * 0.01) * np.cos(r * 0.013) + 0.002 * c).astype(np.float32)
d = gdal.GetDriverByName('GTiff').Create(sys.argv[1], n, n, 1, gdal.GDT_Float32, ['TILED=YES'])
d.SetGeoTransform((0, 1, 0, n, 0, -1))
d.GetRasterBand(1).WriteArray(z[::-1])
d = None
)";
    // The temporary name keeps later runs from accepting a half-written raster; it is renamed only
    // after the script has ended.
    ZrTesting::RunOutput({"/usr/bin/python3", "-c", script, path.string() + ".part.tif", std::to_string(size)});
    fs::rename(path.string() + ".part.tif", path);
    return path;
}

void BM_HillShade(benchmark::State& state) {
    const std::int32_t size = HillShadeSize();
    ZR::Extensions::CVGrid terrain(size, size, {{0, 0}, {static_cast<double>(size), static_cast<double>(size)}},
                                   {1, 1, 1});
    for (std::int32_t r = 0; r < size; ++r)
        for (std::int32_t c = 0; c < size; ++c)
            terrain.At(c, r) = Terrain(c, r);
    for (auto _ : state) {
        // The shading works on the grid itself, so each iteration needs a fresh copy of the
        // terrain. Making that copy is kept out of the timing.
        state.PauseTiming();
        auto grid = terrain.Clone();
        state.ResumeTiming();
        // 90 - 55 = 35 degrees is the sun's angle from the vertical, matching the peer's altitude
        // of 55 above the horizon; the azimuth of 315 is the same in both.
        grid.ApplyHillShade(90.0 - 55.0, 315.0);
        benchmark::DoNotOptimize(grid.matrix.data);
    }
    // Widened before multiplying, since size * size in 32 bits would overflow above 46340.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(size) * size);
}

// The time here covers the whole gdaldem process, including reading the input and writing the
// output, while BM_HillShade times the computation in memory.
void BM_GdaldemHillshade(benchmark::State& state) {
    const fs::path input = HillShadeInput();
    const fs::path output = Folder() / "hillshade-out.tif";
    for (auto _ : state)
        ZrTesting::RunOutput(
            {"gdaldem", "hillshade", "-q", "-alt", "55", "-az", "315", input.string(), output.string()});
    // Each iteration writes to the same output path, so one removal after the loop is enough.
    fs::remove(output);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(HillShadeSize()) * HillShadeSize());
}

// The iteration count is fixed because a single run is long. Real time lets the child-process
// peers be compared with the in-process work.
BENCHMARK(BM_GridHeightRaster)->Unit(benchmark::kSecond)->Iterations(ZrBench::Runs(1))->UseRealTime();
BENCHMARK(BM_NumpyMaximumAt)->Unit(benchmark::kSecond)->Iterations(ZrBench::Runs(1))->UseRealTime();
BENCHMARK(BM_HillShade)->Unit(benchmark::kSecond)->Iterations(ZrBench::Runs(1))->UseRealTime();
BENCHMARK(BM_GdaldemHillshade)->Unit(benchmark::kSecond)->Iterations(ZrBench::Runs(1))->UseRealTime();

} // namespace

// Cross-section view: the band read (the file's points filtered by the band's box through the patch index,
// then tested against the band polygon) against numpy's memmap of the same records with a box mask and
// shapely.vectorized.contains; and reclassifying 1M selected points of the file, save included, against
// copying the file with cp (and cp followed by a sync of the copy, as the save syncs its file).
// The file (ZR_XSECT_BENCH_POINTS points, default 10 million, format 6, 1 cm units) covers 1 x 1 km and is
// made once under $TMPDIR/zr-xsect-bench.
#include "BenchSmoke.h"

#include <Outside/Las/LasFile.h>
#include <ZR/Spatial/Algorithm/ShapeGeometry.h>
#include <ZR/Spatial/Lidar/LasObjectImpl.h>
#include <ZrTesting/BenchSupport.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Lidar = ZR::Spatial::Lidar::impl::LasObjectImpl;
using Point3 = Geometry::Point3<double>;

constexpr double OriginX = 500000.0, OriginY = 100000.0;

std::uint64_t PointCount() {
    const char* text = std::getenv("ZR_XSECT_BENCH_POINTS");
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : 10'000'000;
}

template <class T>
void Put(std::vector<std::uint8_t>& bytes, std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Points along 200 flight lines 5 m apart over the block, in the order a scanner writes them.
std::string BenchFile() {
    const std::uint64_t count = PointCount();
    const std::filesystem::path path =
        ZrTesting::BenchFolder("zr-xsect-bench") / ("f6-" + std::to_string(count) + ".las");
    if (std::filesystem::exists(path))
        return path.string();
    std::vector<std::uint8_t> header(375, 0);
    std::memcpy(header.data(), "LASF", 4);
    header[24] = 1;
    header[25] = 4;
    Put<std::uint16_t>(header, 94, 375);
    Put<std::uint32_t>(header, 96, 375);
    header[104] = 6;
    Put<std::uint16_t>(header, 105, 30);
    for (int axis = 0; axis < 3; ++axis)
        Put<double>(header, 131 + 8 * axis, 0.01);
    Put<double>(header, 155, OriginX);
    Put<double>(header, 163, OriginY);
    Put<double>(header, 179, OriginX + 1000.0);
    Put<double>(header, 187, OriginX);
    Put<double>(header, 195, OriginY + 1000.0);
    Put<double>(header, 203, OriginY);
    Put<double>(header, 211, 500.0);
    Put<double>(header, 219, 0.0);
    Put<std::uint64_t>(header, 247, count);
    const std::string temporary = path.string() + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr)
        throw std::runtime_error("cannot write " + temporary);
    std::fwrite(header.data(), 1, header.size(), file);
    std::mt19937_64 random(11);
    std::vector<std::uint8_t> block;
    const std::uint64_t lines = 200;
    const std::uint64_t perLine = (count + lines - 1) / lines;
    for (std::uint64_t index = 0; index < count;) {
        block.assign(30 * std::min<std::uint64_t>(65536, count - index), 0);
        for (std::size_t at = 0; at < block.size(); at += 30, ++index) {
            const std::uint64_t line = index / perLine;
            const auto x = static_cast<std::int32_t>((index % perLine) * 100'000 / perLine);
            const auto y = static_cast<std::int32_t>(line * 500 + random() % 500);
            const auto z = static_cast<std::int32_t>(random() % 5000);
            std::memcpy(block.data() + at, &x, 4);
            std::memcpy(block.data() + at + 4, &y, 4);
            std::memcpy(block.data() + at + 8, &z, 4);
            block[at + 16] = static_cast<std::uint8_t>(1 + random() % 6);
        }
        std::fwrite(block.data(), 1, block.size(), file);
    }
    if (std::fclose(file) != 0)
        throw std::runtime_error("cannot write " + temporary);
    std::filesystem::rename(temporary, path);
    Lidar(path).BuildIndex(256);
    return path.string();
}

// The band of a section: a rectangle of the given width around the segment a-b (world coordinates), closed.
std::vector<Point3> Band(double ax, double ay, double bx, double by, double width) {
    const double dx = bx - ax, dy = by - ay, length = std::hypot(dx, dy);
    const double nx = -dy / length * width / 2, ny = dx / length * width / 2;
    return {{ax + nx, ay + ny, 0},
            {bx + nx, by + ny, 0},
            {bx - nx, by - ny, 0},
            {ax - nx, ay - ny, 0},
            {ax + nx, ay + ny, 0}};
}

struct Section {
    const char* name;
    double ax, ay, bx, by, width;
};

// A diagonal 200 m band across the whole block (every point read and tested), and a 20 m band along a
// 300 m span (a small part read through the index).
const Section Sections[] = {{"whole block", 0, 0, 1000, 1000, 200}, {"one span", 400, 300, 612, 512, 20}};

std::vector<Point3> WorldBand(const Section& section) {
    return Band(OriginX + section.ax, OriginY + section.ay, OriginX + section.bx, OriginY + section.by, section.width);
}

// The band read as the cross-section view does it: the band's box in file units, rounded outwards.
void BM_BandReadFilterAndContains(benchmark::State& state) {
    const Section& section = Sections[state.range(0)];
    Lidar las(BenchFile());
    const std::vector<Point3> band = WorldBand(section);
    const auto& scale = las.GetScale();
    const auto& offset = las.GetOffset();
    double low[2] = {band[0].x, band[0].y}, high[2] = {band[0].x, band[0].y};
    for (const Point3& vertex : band) {
        low[0] = std::min(low[0], vertex.x), high[0] = std::max(high[0], vertex.x);
        low[1] = std::min(low[1], vertex.y), high[1] = std::max(high[1], vertex.y);
    }
    const Lidar::Box box{{static_cast<std::int64_t>(std::floor((low[0] - offset[0]) / scale[0])),
                          static_cast<std::int64_t>(std::floor((low[1] - offset[1]) / scale[1])), 0},
                         {static_cast<std::int64_t>(std::ceil((high[0] - offset[0]) / scale[0])),
                          static_cast<std::int64_t>(std::ceil((high[1] - offset[1]) / scale[1])), 0}};
    std::vector<Point3> inside;
    for (auto _ : state) {
        inside.clear();
        las.Filter(box, false, [&](const LAS::const_Point& point, std::uint64_t) {
            const Point3 world{point.GetX() * scale[0] + offset[0], point.GetY() * scale[1] + offset[1],
                               point.GetZ() * scale[2] + offset[2]};
            if (ZR::Spatial::Shape::PolygonContainsPoint(band, world, false))
                inside.push_back(world);
        });
        benchmark::DoNotOptimize(inside.data());
    }
    state.SetLabel(section.name);
    state.counters["inside"] = static_cast<double>(inside.size());
}

// numpy and shapely: the records through a memmap, the band's box as a mask, the candidates' world
// coordinates, then shapely.vectorized.contains on the band.
void BM_BandReadNumpyShapely(benchmark::State& state) {
    const Section& section = Sections[state.range(0)];
    const std::string path = BenchFile();
    std::ostringstream ring;
    ring.precision(17);
    for (const Point3& vertex : WorldBand(section))
        ring << vertex.x << ',' << vertex.y << ' ';
    const std::string script =
        "import sys, time, numpy as np\n"
        "from shapely.geometry import Polygon\n"
        "from shapely import vectorized\n"
        "ring = [tuple(map(float, p.split(','))) for p in sys.argv[2].split()]\n"
        "band = Polygon(ring)\n"
        "t = time.perf_counter()\n"
        "a = np.memmap(sys.argv[1], np.dtype([('X','<i4'),('Y','<i4'),('Z','<i4'),('rest','V18')]), 'r',"
        " offset=375)\n"
        "x0, y0, x1, y1 = band.bounds\n"
        "X = a['X']; Y = a['Y']\n"
        "m = (X >= np.floor((x0 - 500000.0) / 0.01)) & (X <= np.ceil((x1 - 500000.0) / 0.01))\n"
        "m &= (Y >= np.floor((y0 - 100000.0) / 0.01)) & (Y <= np.ceil((y1 - 100000.0) / 0.01))\n"
        "c = a[m]\n"
        "x = c['X'] * 0.01 + 500000.0; y = c['Y'] * 0.01 + 100000.0; z = c['Z'] * 0.01\n"
        "inside = vectorized.contains(band, x, y)\n"
        "xyz = np.column_stack((x[inside], y[inside], z[inside]))\n"
        "print(time.perf_counter() - t, len(xyz))\n";
    double found = 0;
    for (auto _ : state) {
        std::istringstream output(ZrTesting::RunOutput({"/usr/bin/python3", "-c", script, path, ring.str()}));
        double seconds = 0;
        output >> seconds >> found;
        state.SetIterationTime(seconds);
    }
    state.SetLabel(section.name);
    state.counters["inside"] = found;
}

// Every tenth record of the file, 1M of 10M: a selection in a section touches records all through it.
std::vector<std::uint64_t> Selection() {
    std::vector<std::uint64_t> indices;
    for (std::uint64_t index = 0; index < PointCount(); index += 10)
        indices.push_back(index);
    return indices;
}

// Open for update, read each selected point's class, set the new one, save (through a temporary file,
// synced, and a rename), as the view's Reclassify does.
void BM_ReclassifySelectionAndSave(benchmark::State& state) {
    const std::string path = BenchFile();
    const std::vector<std::uint64_t> indices = Selection();
    std::uint8_t code = 7;
    std::uint64_t changed = 0;
    for (auto _ : state) {
        code = code == 7 ? 8 : 7;
        LAS::File file(path, LAS::OpenUpdate);
        changed = 0;
        for (std::uint64_t index : indices)
            if (file[index].GetClassification() != code) {
                file.SetClassification(index, code);
                ++changed;
            }
        file.Save(LAS::SaveKeepHeader);
    }
    state.counters["changed"] = static_cast<double>(changed);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

// cp of the same file, and cp followed by a sync of the copy.
void CopyFile(benchmark::State& state, bool sync) {
    const std::string path = BenchFile();
    const std::string copy = path + ".copy";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ZrTesting::RunOutput({"/bin/cp", path, copy});
        if (sync)
            ZrTesting::RunOutput({"/bin/sync", copy});
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::filesystem::remove(copy);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

void BM_CopyFileWithCp(benchmark::State& state) { CopyFile(state, false); }
void BM_CopyFileWithCpAndSync(benchmark::State& state) { CopyFile(state, true); }

} // namespace

BENCHMARK(BM_BandReadFilterAndContains)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BandReadNumpyShapely)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(3))
    ->UseManualTime();
BENCHMARK(BM_ReclassifySelectionAndSave)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(5));
BENCHMARK(BM_CopyFileWithCp)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(5))->UseManualTime();
BENCHMARK(BM_CopyFileWithCpAndSync)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(5))->UseManualTime();

// LAS reading: all points of a large format 6 file into world coordinates (through the iterator over all
// points in memory, and through ReadCoordinates into the caller's buffer), against a plain copy of the same
// bytes and numpy's frombuffer decoding; a small box query through the patch index against a full scan.
// The file (ZR_LAS_BENCH_POINTS points, default 50 million) is made once under $TMPDIR/zr-las-bench.
#include "BenchSmoke.h"

#include <Outside/Las/LasFile.h>
#include <ZR/Spatial/Lidar/LasObjectImpl.h>
#include <ZrTesting/BenchSupport.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::uint64_t PointCount() {
    const char* text = std::getenv("ZR_LAS_BENCH_POINTS");
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : 50'000'000;
}

template <class T>
void Put(std::vector<std::uint8_t>& bytes, std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// A LAS 1.4 file of format 6 points along flight lines over a 10 x 10 km block (1 cm units).
std::string BenchFile() {
    const std::uint64_t count = PointCount();
    const std::filesystem::path path =
        ZrTesting::BenchFolder("zr-las-bench") / ("f6-" + std::to_string(count) + ".las");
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
    Put<double>(header, 155, 500000.0);
    Put<double>(header, 163, 100000.0);
    Put<double>(header, 179, 510000.0); // max x
    Put<double>(header, 187, 500000.0); // min x
    Put<double>(header, 195, 110000.0); // max y
    Put<double>(header, 203, 100000.0); // min y
    Put<double>(header, 211, 500.0);
    Put<double>(header, 219, 0.0);
    Put<std::uint64_t>(header, 247, count);
    const std::string temporary = path.string() + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr)
        throw std::runtime_error("cannot write " + temporary);
    std::fwrite(header.data(), 1, header.size(), file);
    std::mt19937_64 random(5);
    std::vector<std::uint8_t> block;
    const std::uint64_t lines = 1000;
    const std::uint64_t perLine = (count + lines - 1) / lines;
    for (std::uint64_t index = 0; index < count;) {
        block.assign(30 * std::min<std::uint64_t>(65536, count - index), 0);
        for (std::size_t at = 0; at < block.size(); at += 30, ++index) {
            const std::uint64_t line = index / perLine;
            const std::int32_t x = static_cast<std::int32_t>((index % perLine) * 1'000'000 / perLine);
            const std::int32_t y = static_cast<std::int32_t>(line * 1000 + random() % 1000);
            const std::int32_t z = static_cast<std::int32_t>(random() % 50000);
            std::memcpy(block.data() + at, &x, 4);
            std::memcpy(block.data() + at + 4, &y, 4);
            std::memcpy(block.data() + at + 8, &z, 4);
            block[at + 16] = static_cast<std::uint8_t>(random() % 19);
        }
        std::fwrite(block.data(), 1, block.size(), file);
    }
    if (std::fclose(file) != 0)
        throw std::runtime_error("cannot write " + temporary);
    std::filesystem::rename(temporary, path);
    return path.string();
}

void BM_ReadAllPointsToCoordinates(benchmark::State& state) {
    const std::string path = BenchFile();
    for (auto _ : state) {
        LAS::File file(path);
        file.ReadAllPoints();
        std::vector<Geometry::Point3<double>> points(file.PointCount());
        std::size_t at = 0;
        for (const LAS::const_Point& point : file)
            points[at++] = file.TransformCoord(point.GetX(), point.GetY(), point.GetZ());
        benchmark::DoNotOptimize(points.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(PointCount()));
}

// The same end to end through ReadCoordinates: records read in cache-sized blocks and converted as they
// arrive, into a buffer the caller reuses between files, into a fresh one as a caller that fills it whole
// allocates it (not cleared first; its page faults included), or into a fresh std::vector (cleared first).
enum class Buffer { Reused, Fresh, ClearedVector };

void ReadCoordinates(benchmark::State& state, Buffer buffer) {
    const std::string path = BenchFile();
    std::vector<Geometry::Point3<double>> reused(buffer == Buffer::Reused ? PointCount() : 0);
    for (auto _ : state) {
        LAS::File file(path);
        switch (buffer) {
        case Buffer::Reused:
            file.ReadCoordinates(0, reused);
            benchmark::DoNotOptimize(reused.data());
            break;
        case Buffer::Fresh: {
            const auto fresh = std::make_unique_for_overwrite<Geometry::Point3<double>[]>(file.PointCount());
            file.ReadCoordinates(0, {fresh.get(), file.PointCount()});
            benchmark::DoNotOptimize(fresh.get());
            break;
        }
        case Buffer::ClearedVector: {
            std::vector<Geometry::Point3<double>> fresh(file.PointCount());
            file.ReadCoordinates(0, fresh);
            benchmark::DoNotOptimize(fresh.data());
            break;
        }
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(PointCount()));
}

void BM_ReadCoordinatesReusedBuffer(benchmark::State& state) { ReadCoordinates(state, Buffer::Reused); }
void BM_ReadCoordinatesFreshBuffer(benchmark::State& state) { ReadCoordinates(state, Buffer::Fresh); }
void BM_ReadCoordinatesClearedVector(benchmark::State& state) { ReadCoordinates(state, Buffer::ClearedVector); }

// The limit: the same bytes read from the file and copied once.
void BM_ReadAndCopyPointBytes(benchmark::State& state) {
    const std::string path = BenchFile();
    const std::size_t bytes = PointCount() * 30;
    for (auto _ : state) {
        std::vector<std::uint8_t> read(bytes);
        std::vector<std::uint8_t> copy(bytes);
        const int fd = ::open(path.c_str(), O_RDONLY);
        std::size_t done = 0;
        while (done < bytes) {
            const ssize_t got = ::pread(fd, read.data() + done, bytes - done, static_cast<off_t>(375 + done));
            if (got <= 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        ::close(fd);
        std::memcpy(copy.data(), read.data(), bytes);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(PointCount()));
}

// Decoding alone: points already in memory into a coordinate buffer already touched, against copying the
// same bytes between buffers already touched.
void BM_DecodePointsInMemory(benchmark::State& state) {
    LAS::File file(BenchFile());
    file.ReadAllPoints();
    std::vector<Geometry::Point3<double>> points(file.PointCount());
    for (auto _ : state) {
        std::size_t at = 0;
        for (const LAS::const_Point& point : file)
            points[at++] = file.TransformCoord(point.GetX(), point.GetY(), point.GetZ());
        benchmark::DoNotOptimize(points.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(PointCount()));
}

void BM_MemcpyPointsInMemory(benchmark::State& state) {
    std::vector<std::uint8_t> from(PointCount() * 30, 1);
    std::vector<std::uint8_t> to(from.size(), 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(PointCount()));
}

// numpy: frombuffer over the file's bytes, then the three coordinate columns scaled and offset.
void BM_NumpyFrombufferToCoordinates(benchmark::State& state) {
    const std::string path = BenchFile();
    const std::string script =
        "import sys, time, numpy as np\n"
        "t = time.perf_counter()\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "a = np.frombuffer(data, np.dtype([('X','<i4'),('Y','<i4'),('Z','<i4'),('rest','V18')]), offset=375)\n"
        "xyz = np.empty((len(a), 3))\n"
        "xyz[:, 0] = a['X'] * 0.01 + 500000.0\n"
        "xyz[:, 1] = a['Y'] * 0.01 + 100000.0\n"
        "xyz[:, 2] = a['Z'] * 0.01\n"
        "print(time.perf_counter() - t)\n";
    for (auto _ : state) {
        const std::string seconds = ZrTesting::RunOutput({"/usr/bin/python3", "-c", script, path});
        state.SetIterationTime(std::stod(seconds));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(PointCount()));
}

// A 500 x 500 m box (1/400 of the block) through the index of 256-point patches, and by a scan.
void BoxQuery(benchmark::State& state, bool indexed) {
    const std::string path = BenchFile();
    const std::filesystem::path index = std::filesystem::path(path).replace_extension(".rtree");
    if (!std::filesystem::exists(index))
        ZR::Spatial::Lidar::impl::LasObjectImpl(path).BuildIndex(256);
    ZR::Spatial::Lidar::impl::LasObjectImpl object(path,
                                                   indexed ? index : std::filesystem::path(index.string() + ".none"),
                                                   std::filesystem::path(path).replace_extension(".prj"));
    const ZR::Spatial::Lidar::impl::LasObjectImpl::Box box{{400000, 400000, 0}, {450000, 450000, 0}};
    std::uint64_t found = 0;
    for (auto _ : state) {
        found = 0;
        object.Filter(box, false, [&](const LAS::const_Point&, std::uint64_t) { ++found; });
    }
    state.counters["points"] = static_cast<double>(found);
}

void BM_BoxQueryIndexed(benchmark::State& state) { BoxQuery(state, true); }
void BM_BoxQueryScan(benchmark::State& state) { BoxQuery(state, false); }

} // namespace

BENCHMARK(BM_ReadAllPointsToCoordinates)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_ReadCoordinatesReusedBuffer)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(5))->UseRealTime();
BENCHMARK(BM_ReadCoordinatesFreshBuffer)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(5))->UseRealTime();
BENCHMARK(BM_ReadCoordinatesClearedVector)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(5))->UseRealTime();
BENCHMARK(BM_ReadAndCopyPointBytes)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_DecodePointsInMemory)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_MemcpyPointsInMemory)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_NumpyFrombufferToCoordinates)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(3))
    ->UseManualTime();
BENCHMARK(BM_BoxQueryIndexed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxQueryScan)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3));

// Reading every point of a LAS file of 50 million format-0 points (1 GB; the count
// from DALVO_BENCH_POINTS): through Corvane::LasFile's whole-file chunk, through
// the sampled coordinate reader of CLasFile, and numpy's frombuffer of the same file.
#include <Corvane/LasFile.h>
#include <Las/CLasFile.h>

#include <ZrTesting/BenchSupport.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Read on every call, so the variable must not change during a run: the file is built from one
// reading and the rates are computed from later ones.
std::uint64_t PointCount() {
    const char* text = std::getenv("DALVO_BENCH_POINTS");
    return text != nullptr ? std::strtoull(text, nullptr, 10) : 50'000'000;
}

// Callers name T explicitly because its size decides how many bytes are written. memcpy also
// allows odd offsets such as 105 and 107, where a cast pointer would be misaligned. Nothing checks
// the bounds, so offset plus sizeof(T) must stay within the vector.
template <class T>
void Put(std::vector<char>& bytes, std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// A LAS 1.2 file of format-0 points with X = index, kept between runs.
const std::string& BenchFile() {
    static const std::string path = [] {
        const std::uint64_t count = PointCount();
        std::filesystem::path file =
            ZrTesting::BenchFolder("dalvo-bench") / ("points-" + std::to_string(count) + ".las");
        // The size check rebuilds a file left short by an interrupted run; 50,000,000 points need
        // 1,000,000,227 bytes. Contents are not compared, so after changing the values written
        // below, delete the kept file.
        if (std::filesystem::exists(file) && std::filesystem::file_size(file) == 227 + 20 * count)
            return file.string();
        std::vector<char> header(227, 0);
        std::memcpy(header.data(), "LASF", 4);
        header[24] = 1;
        header[25] = 2;
        Put<std::uint16_t>(header, 94, 227);
        // The point data starts at byte 227, right behind the header, as there are no variable
        // length records between them. The size check and the numpy script rely on the same
        // number.
        Put<std::uint32_t>(header, 96, 227);
        Put<std::uint8_t>(header, 104, 0);
        Put<std::uint16_t>(header, 105, 20);
        Put<std::uint32_t>(header, 107, static_cast<std::uint32_t>(count));
        // Scale factors of x, y and z, at bytes 131, 139 and 147.
        for (int axis = 0; axis < 3; ++axis)
            Put<double>(header, 131 + 8 * axis, 0.01);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(header.data(), static_cast<std::streamsize>(header.size()));
        std::vector<char> block(20 * 1'000'000);
        for (std::uint64_t first = 0; first < count; first += 1'000'000) {
            // The last block may be partial: 2,500,000 points go out as two full blocks and one of
            // 500,000.
            const std::uint64_t n = std::min<std::uint64_t>(1'000'000, count - first);
            std::memset(block.data(), 0, block.size());
            for (std::uint64_t i = 0; i < n; ++i) {
                // Y and Z stay zero. The X values of 50 million points add up to about 1.25e15,
                // hence the 64-bit sums in the readers.
                Put<std::int32_t>(block, 20 * i, static_cast<std::int32_t>(first + i));
                Put<std::uint16_t>(block, 20 * i + 12, static_cast<std::uint16_t>(i));
                // The class cycles through 0 to 31, which fits the low five bits of the byte and
                // leaves its flag bits clear.
                block[20 * i + 15] = static_cast<char>(i % 32);
            }
            out.write(block.data(), static_cast<std::streamsize>(20 * n));
        }
        return file.string();
    }();
    return path;
}

void CorvaneWholeFile(benchmark::State& state) {
    const std::string& path = BenchFile();
    for (auto _ : state) {
        // Constructed inside the loop, so each iteration also pays for opening and loading.
        Corvane::LasFile file(path, 0);
        file.LoadEntireFile();
        const std::uint64_t count = file.GetPointCount();
        std::int64_t sum = 0;
        for (std::uint64_t i = 0; i < count; ++i)
            sum += file.GetPoint(i)->GetX();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(PointCount()));
}
BENCHMARK(CorvaneWholeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void SampledCoordinates(benchmark::State& state) {
    const std::string& path = BenchFile();
    CLasFile file;
    // Outside the loop, so the header read is not timed.
    file.LoadHeader(path);
    for (auto _ : state) {
        auto coordinates = file.GetCoordinate(static_cast<std::uint32_t>(state.range(0)), nullptr);
        benchmark::DoNotOptimize(coordinates->data());
    }
    // Counts the whole file for both arguments, whatever number of coordinates comes back.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(PointCount()));
}
BENCHMARK(SampledCoordinates)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// numpy: frombuffer over the file's bytes and the sum of X, timed inside Python.
void NumpyFrombuffer(benchmark::State& state) {
    const std::string& path = BenchFile();
    // The clock starts after the imports, which keeps interpreter and numpy start-up out of the
    // result.
    const std::string script = "import sys, time, numpy as np\n"
                               "t = time.perf_counter()\n"
                               "d = open(sys.argv[1], 'rb').read()\n"
                               "dt = np.dtype({'names': ['X'], 'formats': ['<i4'], 'offsets': [0], 'itemsize': 20})\n"
                               "r = np.frombuffer(d, dtype=dt, offset=227)\n"
                               "s = int(r['X'].sum(dtype=np.int64))\n"
                               "print(time.perf_counter() - t)\n";
    for (auto _ : state) {
        std::string seconds = ZrTesting::RunOutput({"/usr/bin/python3", "-c", script, path});
        // Replaces the measured time of the iteration, and takes effect through UseManualTime
        // below.
        state.SetIterationTime(std::stod(seconds));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(PointCount()));
}
BENCHMARK(NumpyFrombuffer)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

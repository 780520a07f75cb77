// Unpacking a member of 10 million format-1 points (the count from
// DALVO_BENCH_POINTS) from an LCMP archive made by the test encoder, for a scene of
// scan lines and a noisy terrain scene, each against zlib's gzip decompression of the
// same LAS bytes in the same run ("x_gzip": the decoder's time over gzip's), and
// against reading the LAS bytes uncompressed; and the scan lines unpacked through the
// decompression dialog under Xvfb (member chosen, both workers, the modal loop), whose
// "x_decoder" is its time over the decoder's alone.
#include "LcmpEncoder.h"

#include <Las/CLoadedFiles.h>
#include <Las/LCMPFile.h>
#include <Shell/DalvoApp.h>
#include <Shell/DlgCompression.h>

#include <ZrTesting/BenchSupport.h>
#include <ZrTesting/Xvfb.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

CDalvoApp theApp;

namespace {

using DalvoTesting::Lcmp::Bytes;

std::uint32_t PointCount() {
    const char* text = std::getenv("DALVO_BENCH_POINTS");
    return text != nullptr ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : 10'000'000;
}

std::filesystem::path Folder() { return ZrTesting::BenchFolder("dalvo-lcmp-bench"); }

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The scenes unpacked: points along scan lines with small random steps, as a scanner delivers
// them, and a noisy terrain scene, whose points the predictors foresee badly.
enum class Scene { ScanLines, Terrain };

const char* SceneName(Scene scene) { return scene == Scene::ScanLines ? "scan-lines" : "terrain"; }

Bytes MakeScanLines(std::uint32_t count) {
    const std::size_t length = 28;
    Bytes las = DalvoTesting::Lcmp::MakeLas(1, {Bytes(length, 0)});
    las.resize(las.size() - length);
    std::memcpy(las.data() + 107, &count, 4);
    const std::size_t start = las.size();
    las.resize(start + length * count);
    std::mt19937 random(7);
    std::int32_t x = 0, y = 0, z = 1000;
    double gps = 100000.0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t* r = las.data() + start + length * i;
        x += 5 + static_cast<std::int32_t>(random() % 4);
        if (i % 2000 == 0)
            y += 50;
        z += static_cast<std::int32_t>(random() % 9) - 4;
        gps += 0.00001;
        const std::uint16_t intensity = static_cast<std::uint16_t>(200 + random() % 50);
        std::memcpy(r, &x, 4);
        std::memcpy(r + 4, &y, 4);
        std::memcpy(r + 8, &z, 4);
        std::memcpy(r + 12, &intensity, 2);
        r[14] = 0x09;
        r[15] = static_cast<std::uint8_t>(2 + random() % 4);
        std::memcpy(r + 20, &gps, 8);
    }
    return las;
}

// Points over rough ground in tiles of 100 x 100 m taken in turn, each point anywhere in its tile
// (1 cm units), with ground noise of +-2 m, first to third returns of mixed classes and intensity.
Bytes MakeTerrain(std::uint32_t count) {
    const std::size_t length = 28;
    Bytes las = DalvoTesting::Lcmp::MakeLas(1, {Bytes(length, 0)});
    las.resize(las.size() - length);
    std::memcpy(las.data() + 107, &count, 4);
    const std::size_t start = las.size();
    las.resize(start + length * count);
    std::mt19937 random(13);
    std::uniform_int_distribution<std::int32_t> within(0, 9999), noise(-200, 200);
    constexpr std::uint32_t perTile = 40000;
    double gps = 300000.0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t* r = las.data() + start + length * i;
        const std::int32_t tile = static_cast<std::int32_t>(i / perTile);
        const std::int32_t x = (tile % 50) * 10000 + within(random);
        const std::int32_t y = (tile / 50) * 10000 + within(random);
        const double ground = 20000.0 + 3000.0 * std::sin(x * 3e-5) * std::cos(y * 4e-5) + 800.0 * std::sin(x * 2e-4);
        const std::uint8_t returns = static_cast<std::uint8_t>(1 + random() % 3);
        const std::uint8_t number = static_cast<std::uint8_t>(1 + random() % returns);
        const std::int32_t z = static_cast<std::int32_t>(ground) + noise(random) +
                               (number < returns ? static_cast<std::int32_t>(random() % 2500) : 0);
        gps += 0.000005 + static_cast<double>(random() % 100) * 1e-7;
        const std::uint16_t intensity = static_cast<std::uint16_t>(random() % 4096);
        std::memcpy(r, &x, 4);
        std::memcpy(r + 4, &y, 4);
        std::memcpy(r + 8, &z, 4);
        std::memcpy(r + 12, &intensity, 2);
        r[14] = static_cast<std::uint8_t>(number | (returns << 3) | ((random() % 2) << 6));
        r[15] = static_cast<std::uint8_t>(1 + random() % 6);
        r[16] = static_cast<std::uint8_t>(static_cast<std::int8_t>(static_cast<int>(random() % 41) - 20));
        std::memcpy(r + 20, &gps, 8);
    }
    return las;
}

// The archive, the plain LAS file and its gzip form, made once and kept between runs.
struct Files {
    std::filesystem::path archive, las, gzip;
    std::uint32_t count;
};

Files MakeFiles(Scene scene) {
    {
        const std::uint32_t count = PointCount();
        const std::string stem =
            (scene == Scene::ScanLines ? std::string("points-") : std::string(SceneName(scene)) + "-") +
            std::to_string(count);
        Files made{Folder() / (stem + ".lcmp"), Folder() / (stem + ".las"), Folder() / (stem + ".las.gz"), count};
        if (std::filesystem::exists(made.archive) && std::filesystem::exists(made.las) &&
            std::filesystem::exists(made.gzip))
            return made;
        const Bytes las = scene == Scene::ScanLines ? MakeScanLines(count) : MakeTerrain(count);
        WriteFile(made.las, las);
        WriteFile(made.archive, DalvoTesting::Lcmp::EncodeArchive({{"member.las", las}}));
        gzFile out = gzopen(made.gzip.c_str(), "wb6");
        gzwrite(out, las.data(), static_cast<unsigned>(las.size()));
        gzclose(out);
        return made;
    }
}

const Files& BenchFiles(Scene scene = Scene::ScanLines) {
    static const Files scanLines = MakeFiles(Scene::ScanLines);
    if (scene == Scene::ScanLines)
        return scanLines;
    static const Files terrain = MakeFiles(Scene::Terrain);
    return terrain;
}

// Points and bytes of LAS output per second.
void SetCounters(benchmark::State& state, const Files& files) {
    state.counters["points/s"] = benchmark::Counter(
        static_cast<double>(files.count) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(files.las)));
}

// Mean seconds of gzip's decompression of each scene, for the decoder's ratio "x_gzip".
std::map<Scene, double>& GzipSeconds() {
    static std::map<Scene, double> seconds;
    return seconds;
}

double& DecoderSeconds() {
    static double seconds = 0;
    return seconds;
}

bool SameBytes(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(x), {}, std::istreambuf_iterator<char>(y), {});
}

void LcmpExtract(benchmark::State& state, Scene scene) {
    const Files& files = BenchFiles(scene);
    const std::filesystem::path out = Folder() / "out";
    std::filesystem::create_directories(out);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        LCMPFile reader;
        reader.Extract("member.las", files.archive.string(), out.string() + "/");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double seconds = total / static_cast<double>(state.iterations());
    if (scene == Scene::ScanLines)
        DecoderSeconds() = seconds;
    if (const auto gzip = GzipSeconds().find(scene); gzip != GzipSeconds().end())
        state.counters["x_gzip"] = seconds / gzip->second;
    // The unpacked member is the LAS file the archive was made from, bit for bit.
    if (!SameBytes(out / "member.las", files.las))
        state.SkipWithError("the unpacked member differs from the LAS file");
    SetCounters(state, files);
}

// gzip -d of the same LAS bytes in memory (zlib), the peer each decoder run is measured against.
void GzipDecompress(benchmark::State& state, Scene scene) {
    const Files& files = BenchFiles(scene);
    std::vector<char> buffer(std::filesystem::file_size(files.las));
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        gzFile in = gzopen(files.gzip.c_str(), "rb");
        const int read = gzread(in, buffer.data(), static_cast<unsigned>(buffer.size()));
        gzclose(in);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (read != static_cast<int>(buffer.size()))
            state.SkipWithError("gzip read short");
        benchmark::DoNotOptimize(buffer.data());
    }
    GzipSeconds()[scene] = total / static_cast<double>(state.iterations());
    SetCounters(state, files);
}

// gzip first in each pair, so that the decoder's ratio has its reference.
BENCHMARK_CAPTURE(GzipDecompress, scan_lines, Scene::ScanLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(LcmpExtract, scan_lines, Scene::ScanLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(GzipDecompress, terrain, Scene::Terrain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(LcmpExtract, terrain, Scene::Terrain)->Unit(benchmark::kMillisecond)->UseRealTime();

// The dialog as the view opens it, its first member chosen as soon as it lists them.
class ChoosingDialog : public CDlgCompression {
public:
    using CDlgCompression::CDlgCompression;
    BOOL OnInitDialog() override {
        const BOOL result = CDlgCompression::OnInitDialog();
        HWND members = ::GetDlgItem(m_hWnd, 1018);
        ::SendMessageW(members, CB_SETCURSEL, 0, 0);
        ::PostMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(1018, CBN_SELCHANGE), reinterpret_cast<LPARAM>(members));
        return result;
    }
};

void BM_DialogExtract(benchmark::State& state) {
    const Files& files = BenchFiles();
    static std::unique_ptr<ZrTesting::XvfbServer> server;
    if (!server) {
        setenv("ZR_WINDOW_BACKEND", "x11", 1);
        server = std::make_unique<ZrTesting::XvfbServer>("1024x768x24");
        setenv("DISPLAY", server->Display().c_str(), 1);
    }
    const std::filesystem::path folder = Folder() / "dialog";
    std::filesystem::create_directories(folder);
    theApp.m_decompressPath = folder.string();
    const std::filesystem::path out = folder / "member.las";
    double total = 0;
    bool same = true;
    for (auto _ : state) {
        std::filesystem::remove(out);
        const auto start = std::chrono::steady_clock::now();
        {
            CLoadedFiles model(files.archive.string());
            ChoosingDialog dialog(&model, TRUE);
            dialog.DoModal();
            // Timed by hand: the byte check and the model's removal of its member are
            // the benchmark's own work (the check alone took about 120 ms).
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            state.SetIterationTime(seconds);
            total += seconds;
            if (dialog.m_bAbort)
                state.SkipWithError("the dialog ended as an abort");
            same = same && SameBytes(out, files.las);
        }
    }
    if (!same)
        state.SkipWithError("the unpacked member differs from the LAS file");
    if (DecoderSeconds() > 0)
        state.counters["x_decoder"] = total / static_cast<double>(state.iterations()) / DecoderSeconds();
    SetCounters(state, files);
}
BENCHMARK(BM_DialogExtract)->Unit(benchmark::kMillisecond)->UseManualTime();

// The same LAS bytes read and written back as they are: the cost without decoding.
void BM_UncompressedCopy(benchmark::State& state) {
    const Files& files = BenchFiles();
    const std::filesystem::path out = Folder() / "copy.las";
    std::vector<char> buffer(std::filesystem::file_size(files.las));
    for (auto _ : state) {
        std::ifstream in(files.las, std::ios::binary);
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        std::ofstream copy(out, std::ios::binary | std::ios::trunc);
        copy.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    }
    SetCounters(state, files);
}
BENCHMARK(BM_UncompressedCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Unpacking a member of 10 million format-1 points (the count from
// DALVO_BENCH_POINTS) from an LCMP archive made by the test encoder, against
// reading the same LAS bytes uncompressed and against zlib's gzip decompression
// of them; and the same member unpacked through the decompression dialog under
// Xvfb (member chosen, both workers, the modal loop), whose "x_decoder" is its
// time over the decoder's alone.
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
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// Points along scan lines with small random steps, as a scanner delivers them.
Bytes MakeLasBytes(std::uint32_t count) {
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

// The archive, the plain LAS file and its gzip form, made once and kept between runs.
struct Files {
    std::filesystem::path archive, las, gzip;
    std::uint32_t count;
};

const Files& BenchFiles() {
    static const Files files = [] {
        const std::uint32_t count = PointCount();
        const std::string stem = "points-" + std::to_string(count);
        Files made{Folder() / (stem + ".lcmp"), Folder() / (stem + ".las"), Folder() / (stem + ".las.gz"), count};
        if (std::filesystem::exists(made.archive) && std::filesystem::exists(made.las) &&
            std::filesystem::exists(made.gzip))
            return made;
        const Bytes las = MakeLasBytes(count);
        WriteFile(made.las, las);
        WriteFile(made.archive, DalvoTesting::Lcmp::EncodeArchive({{"member.las", las}}));
        gzFile out = gzopen(made.gzip.c_str(), "wb6");
        gzwrite(out, las.data(), static_cast<unsigned>(las.size()));
        gzclose(out);
        return made;
    }();
    return files;
}

// Points and bytes of LAS output per second.
void SetCounters(benchmark::State& state, std::uint32_t count) {
    state.counters["points/s"] = benchmark::Counter(
        static_cast<double>(count) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(std::filesystem::file_size(BenchFiles().las)));
}

double& DecoderSeconds() {
    static double seconds = 0;
    return seconds;
}

bool SameBytes(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(x), {}, std::istreambuf_iterator<char>(y), {});
}

void BM_LcmpExtract(benchmark::State& state) {
    const Files& files = BenchFiles();
    const std::filesystem::path out = Folder() / "out";
    std::filesystem::create_directories(out);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        LCMPFile reader;
        reader.Extract("member.las", files.archive.string(), out.string() + "/");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    DecoderSeconds() = total / static_cast<double>(state.iterations());
    // The unpacked member is the LAS file the archive was made from, bit for bit.
    if (!SameBytes(out / "member.las", files.las))
        state.SkipWithError("the unpacked member differs from the LAS file");
    SetCounters(state, files.count);
}
BENCHMARK(BM_LcmpExtract)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    SetCounters(state, files.count);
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
    SetCounters(state, files.count);
}
BENCHMARK(BM_UncompressedCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GzipDecompress(benchmark::State& state) {
    const Files& files = BenchFiles();
    std::vector<char> buffer(std::filesystem::file_size(files.las));
    for (auto _ : state) {
        gzFile in = gzopen(files.gzip.c_str(), "rb");
        const int read = gzread(in, buffer.data(), static_cast<unsigned>(buffer.size()));
        gzclose(in);
        if (read != static_cast<int>(buffer.size()))
            state.SkipWithError("gzip read short");
        benchmark::DoNotOptimize(buffer.data());
    }
    SetCounters(state, files.count);
}
BENCHMARK(BM_GzipDecompress)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

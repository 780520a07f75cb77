// Map tiles: cache hits from request to delivery (10,000 tiles of 30 KB, 8 fetchers sharing
// the response worker; all at once and 64 outstanding) against plain file reads, and cache misses (1,000 tiles from a
// local nginx) against `curl -Z --parallel-max 16`, and a cold pan (the 200 tiles of a screen asked
// at once, as the map asks them, against 16 at a time). Latencies are reported as p50 and p99 counters.
// The smoke run takes 1,000 hits and 200 misses.
#include "BenchSmoke.h"

#include <ZrTesting/MapTileServer.h>

#include <Core/Fnv.h>
#include <Platform/Threading/ThreadHelpers.h>
#include <Tms/TmsFetcherImpl.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using MapServices::Tms::impl::TmsFetcherImpl;

const int HitTiles = ZrBench::Sized(10000, 1000);
const int MissTiles = ZrBench::Sized(1000, 200);
constexpr int Fetchers = 8;
constexpr std::size_t TileBytes = 30 * 1024;
constexpr int Zoom = 14;

struct Tile {
    int X;
    int Y;
};

Tile TileAt(int index) { return {8000 + index % 100, 5000 + index / 100}; }

// A tile's bytes: random after a PNG signature, which a fetcher asks of a body sent as image/png.
std::string RandomBytes(std::mt19937_64& random) {
    std::string bytes(TileBytes, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    constexpr char Signature[] = "\x89PNG\r\n\x1a\n";
    bytes.replace(0, sizeof Signature - 1, Signature, sizeof Signature - 1);
    return bytes;
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs this thread's posted work until every tile arrived.
void PumpUntil(const int& delivered, int expected) {
    Platform::Threading::AlertableEvent never;
    while (delivered < expected)
        Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(never, 1, true, false);
}

void ReportLatencies(benchmark::State& state, std::vector<double>& micros) {
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

class Setup {
public:
    Setup() : m_folder(MapServicesTests::detail::MakeTemporaryFolder("zr-bench-tiles-")) {
        std::mt19937_64 random(42);
        // Cache hits: the tiles lie in the cache folder of the template.
        m_hitTemplate = "http://127.0.0.1:1/{z}/{x}/{y}.png";
        const std::string hash = std::to_string(Core::Fnv1a64(m_hitTemplate) & 0xffffffffu);
        {
            // The cache folder is made by a fetcher, so it carries the template's key.
            auto maker = Core::MakeObject<TmsFetcherImpl>(m_hitTemplate, 0);
            maker->SetCacheRoot((m_folder / "cache").string());
            maker->GetMapTileDirPath(Zoom);
        }
        for (int i = 0; i < HitTiles; ++i) {
            const Tile t = TileAt(i);
            WriteFile(m_folder / "cache" / "TmsCache" / hash / std::to_string(Zoom) /
                          (std::to_string(Zoom) + "_" + std::to_string(t.X) + "_" + std::to_string(t.Y) + ".png"),
                      RandomBytes(random));
        }
        // Cache misses: the same kind of tiles on the server.
        std::string curlConfig;
        for (int i = 0; i < MissTiles; ++i) {
            const Tile t = TileAt(i);
            const std::string path =
                "/b/" + std::to_string(Zoom) + "/" + std::to_string(t.X) + "/" + std::to_string(t.Y) + ".png";
            WriteFile(m_server.Root() / path.substr(1), RandomBytes(random));
            curlConfig += "url = \"" + m_server.Url(path) + "\"\noutput = \"" + (m_folder / "curl").string() + "/" +
                          std::to_string(i) + ".png\"\n";
        }
        MapServicesTests::detail::WriteWholeFile(m_folder / "curl.cfg", curlConfig);
    }
    ~Setup() {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    const std::filesystem::path& Folder() const noexcept { return m_folder; }
    const std::string& HitTemplate() const noexcept { return m_hitTemplate; }
    std::string MissTemplate() const { return m_server.Url("/b/{z}/{x}/{y}.png"); }

    static Setup& Instance() {
        static Setup setup;
        return setup;
    }

private:
    std::filesystem::path m_folder;
    MapServicesTests::MapTileServer m_server;
    std::string m_hitTemplate;
};

void BM_CacheHits(benchmark::State& state) {
    Setup& setup = Setup::Instance();
    std::vector<Core::Ptr<TmsFetcherImpl>> fetchers;
    for (int i = 0; i < Fetchers; ++i) {
        fetchers.push_back(Core::MakeObject<TmsFetcherImpl>(setup.HitTemplate(), 0));
        fetchers.back()->SetCacheRoot((setup.Folder() / "cache").string());
    }
    std::vector<double> micros;
    for (auto _ : state) {
        int delivered = 0;
        std::vector<Clock::time_point> started(HitTiles);
        std::vector<MapServices::TileRequest> requests;
        requests.reserve(HitTiles);
        std::uint64_t bytes = 0;
        const int window = static_cast<int>(state.range(0));
        Platform::Threading::AlertableEvent* wake = nullptr;
        for (int i = 0; i < HitTiles; ++i) {
            // At most `window` tiles outstanding: the rest waits here, not in the worker's queue.
            while (i - delivered >= window) {
                // Woken by the next delivery rather than by a timer.
                Platform::Threading::AlertableEvent progressed;
                wake = &progressed;
                Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(progressed, 1, true, false);
                wake = nullptr;
            }
            const Tile t = TileAt(i);
            started[i] = Clock::now();
            requests.push_back(
                fetchers[i % Fetchers]->FetchTileDataAsync(Zoom, t.X, t.Y, [&, i](const Data::Array& data) {
                    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started[i]).count());
                    bytes += data.GetInterface() ? data.GetSize() : 0;
                    ++delivered;
                    if (wake != nullptr)
                        wake->Set();
                }));
        }
        PumpUntil(delivered, HitTiles);
        if (bytes != static_cast<std::uint64_t>(HitTiles) * TileBytes)
            state.SkipWithError("a cached tile was not delivered whole");
    }
    state.SetItemsProcessed(state.iterations() * HitTiles);
    ReportLatencies(state, micros);
}

void BM_PlainFileReads(benchmark::State& state) {
    Setup& setup = Setup::Instance();
    auto fetcher = Core::MakeObject<TmsFetcherImpl>(setup.HitTemplate(), 0);
    fetcher->SetCacheRoot((setup.Folder() / "cache").string());
    std::vector<std::string> paths;
    for (int i = 0; i < HitTiles; ++i)
        paths.push_back(fetcher->GetTileCacheFilePath(Zoom, TileAt(i).X, TileAt(i).Y));
    std::vector<double> micros;
    std::vector<char> buffer(TileBytes);
    for (auto _ : state) {
        for (const std::string& path : paths) {
            const auto start = Clock::now();
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            const ssize_t n = fd >= 0 ? read(fd, buffer.data(), buffer.size()) : -1;
            if (fd >= 0)
                close(fd);
            benchmark::DoNotOptimize(n);
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }
    state.SetItemsProcessed(state.iterations() * HitTiles);
    ReportLatencies(state, micros);
}

// `tiles` missing from a new cache each round, `window` of them outstanding at a time on the
// caller's side (the fetcher keeps its own bound of requests in flight below that).
void FetchMisses(benchmark::State& state, const int tiles, const int window) {
    Setup& setup = Setup::Instance();
    std::vector<double> micros;
    double failed = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto fetcher = Core::MakeObject<TmsFetcherImpl>(setup.MissTemplate(), 0);
        fetcher->SetCacheRoot((setup.Folder() / ("miss" + std::to_string(round++))).string());
        state.ResumeTiming();
        int delivered = 0;
        std::uint64_t bytes = 0;
        std::vector<Clock::time_point> started(tiles);
        std::vector<MapServices::TileRequest> requests;
        Platform::Threading::AlertableEvent* wake = nullptr;
        for (int i = 0; i < tiles; ++i) {
            while (i - delivered >= window) {
                // Woken by the next delivery rather than by a timer.
                Platform::Threading::AlertableEvent progressed;
                wake = &progressed;
                Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(progressed, 1, true, false);
                wake = nullptr;
            }
            started[i] = Clock::now();
            requests.push_back(
                fetcher->FetchTileDataAsync(Zoom, TileAt(i).X, TileAt(i).Y, [&, i](const Data::Array& data) {
                    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started[i]).count());
                    bytes += data.GetInterface() ? data.GetSize() : 0;
                    ++delivered;
                    if (wake != nullptr)
                        wake->Set();
                }));
        }
        PumpUntil(delivered, tiles);
        // With all requests at once, the system's limits (open files, connections) may refuse some.
        failed += static_cast<double>(static_cast<std::uint64_t>(tiles) * TileBytes - bytes) / TileBytes;
    }
    if (failed >= static_cast<double>(state.iterations()) * tiles)
        state.SkipWithError("no tile was fetched");
    state.counters["failed_tiles"] = failed;
    state.SetItemsProcessed(state.iterations() * tiles);
    ReportLatencies(state, micros);
}

void BM_CacheMisses(benchmark::State& state) { FetchMisses(state, MissTiles, static_cast<int>(state.range(0))); }

// A cold pan: the 200 tiles of a full screen, none in the cache, asked for at once as the map's
// update asks for them.
constexpr int PanTiles = 200;
void BM_ColdPan(benchmark::State& state) { FetchMisses(state, PanTiles, PanTiles); }
// The same screen with the caller keeping 16 outstanding, as curl's --parallel-max 16.
void BM_ColdPanSixteenAtATime(benchmark::State& state) { FetchMisses(state, PanTiles, 16); }

void BM_CurlParallel(benchmark::State& state) {
    Setup& setup = Setup::Instance();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(setup.Folder() / "curl");
        std::filesystem::create_directories(setup.Folder() / "curl");
        state.ResumeTiming();
        MapServicesTests::RunTool(
            {"/usr/bin/curl", "-s", "-Z", "--parallel-max", "16", "-K", (setup.Folder() / "curl.cfg").string()},
            setup.Folder());
    }
    state.SetItemsProcessed(state.iterations() * MissTiles);
}

// All 10,000 at once, 64 outstanding at a time, and one at a time.
BENCHMARK(BM_CacheHits)->Arg(HitTiles)->Arg(64)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainFileReads)->Unit(benchmark::kMillisecond)->UseRealTime();
// All 1,000 at once, and 16 outstanding as curl keeps them.
BENCHMARK(BM_CacheMisses)->Arg(MissTiles)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlParallel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColdPan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColdPanSixteenAtATime)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Vegetation tiles of 256 x 256 floats (256 KiB) fetched from the Tarsel stand-in on loopback
// through the service client (GetHighVegetationRasterTile: request, file, open, load, delete),
// 1,000 a round with 16 outstanding, against curl -o and gdalinfo run per tile on the same
// answer. The client should fetch at least 200 tiles a second.
#include "BenchSmoke.h"

#include <Data/Exports.h>
#include <Platform/Logger.h>
#include <Tarsel/ITarselServices.h>
#include <Tarsel/ServicesUrl.h>

#include <ZrTesting/BenchSupport.h>
#include <ZrTesting/TarselServer.h>

#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Fetches one and the same tile, 12/7, over and over, through the service client and through
// command line tools. Both benchmarks use the Fixture from Shared(), which starts the server,
// writes the tile into its folder and signs the client in before any request is timed.
// BM_ClientTiles keeps a sliding window of running tasks, while BM_CurlAndGdalinfo runs its two
// processes one after the other for each tile.
constexpr int TilesPerRound = 1000;
constexpr int Outstanding = 16;

struct Fixture {
    ZrTesting::TarselServer server{ZR_TARSEL_SERVER_SCRIPT};
    Core::Ptr<Tarsel::ITarselServices> client;

    Fixture() {
        if (!server.Start())
            throw std::runtime_error("the Tarsel stand-in did not start");
        server.Configure(R"({"users": {"u": "p"}})");
        const std::filesystem::path tile = server.Files() / "vegetation" / "HighVeg" / "12_7.tif";
        std::filesystem::create_directories(tile.parent_path());
        // The corners lie 256 m apart in both directions over 256 pixels, so a pixel is 1 m wide,
        // and every pixel holds 7.25.
        ZrTesting::RunOutput({"gdal_create", "-q", "-outsize", "256", "256", "-ot", "Float32", "-burn", "7.25",
                              "-a_srs", "EPSG:3794", "-a_ullr", "500000", "101000", "500256", "100744", tile.string()});
        client = Tarsel::CreateTarselServices(Tarsel::SplitServicesUrl(server.HttpAddress()), 0);
        Core::Ptr<Data::Interfaces::IString> text;
        Data_CreateString(text.GetAddressOf());
        // This has to be the password that Configure gave the user u above.
        text->SetUtf8("p", 1);
        Core::Ptr<Data::Interfaces::ISecureString> password;
        Data_CreateSecureString(text.GetRaw(), password.GetAddressOf(), nullptr);
        const auto user = client->AuthenticateUser("u", password);
        // Sign-in is asynchronous; waiting here keeps the first tile request from overtaking it.
        user.WaitAlertable();
    }
    ~Fixture() { server.Stop(); }
};

Fixture& Shared() {
    // Built on the first call and destroyed at program exit, which is when the server is stopped.
    static Fixture fixture;
    return fixture;
}

void BM_ClientTiles(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        std::deque<Tarsel::ITarselServices::FloatTileTask> running;
        for (int i = 0; i < TilesPerRound; ++i) {
            // With 16 tasks running, the oldest is awaited and dropped before the next starts,
            // first at i = 16. A younger task that finishes earlier keeps its place until its turn
            // comes.
            if (running.size() == Outstanding) {
                running.front().WaitAlertable();
                benchmark::DoNotOptimize(running.front().GetValue().GetPixel(0, 0));
                running.pop_front();
            }
            running.push_back(f.client->GetHighVegetationRasterTile(12, 7));
        }
        // The loop above leaves the last 16 tasks unawaited; they are drained inside the iteration
        // so that it really covers all 1,000 tiles.
        for (auto& task : running) {
            task.WaitAlertable();
            benchmark::DoNotOptimize(task.GetValue().GetPixel(0, 0));
        }
    }
    state.SetItemsProcessed(state.iterations() * TilesPerRound);
}

void BM_CurlAndGdalinfo(benchmark::State& state) {
    Fixture& f = Shared();
    const std::string url = f.server.HttpAddress() + "vegetation/HighVeg/tile/12/7";
    const std::string file = (ZrTesting::BenchFolder("zr-vegetation-tiles-bench") / "tile.tif").string();
    // The service account's token of the signed-in user is the client's; curl signs in itself.
    const std::string token = ZrTesting::RunOutput({"curl", "-s", "-u", "u:p", f.server.HttpAddress() + "user/login"});
    // Cuts the first and last character off the reply, so "abc" in its quotes becomes abc. An
    // empty reply makes substr throw std::out_of_range.
    const std::string header = "Authorization: Bearer " + token.substr(1, token.size() - 2);
    for (auto _ : state) {
        ZrTesting::RunOutput({"curl", "-s", "-H", header, "-o", file, url});
        benchmark::DoNotOptimize(ZrTesting::RunOutput({"gdalinfo", file}));
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

// Real time is needed because the thread mostly waits, and CPU time would leave the waiting out of
// the rate.
BENCHMARK(BM_ClientTiles)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(3))->UseRealTime();
BENCHMARK(BM_CurlAndGdalinfo)->Unit(benchmark::kMillisecond)->Iterations(ZrBench::Runs(50))->UseRealTime();

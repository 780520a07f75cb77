// The spatio-temporal database in SQLite: 1,000,000 observations of 10,000 datastreams
// added and saved, then the newest observation of each of the 10,000 datastreams, against
// Python's sqlite3 (executemany of the same rows; the same per-stream SELECT on the same
// file). Counters python_seconds and python_ratio (Python's time over ours, start-up of
// the interpreter taken off). ZR_BENCH_NO_PEER=1 leaves the peer out, for timing whole
// commands side by side.
#include "BenchSmoke.h"

#include <ZR/Data/Exports.h>

#include <ZrTesting/BenchSupport.h>

#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IRow.h>
#include <Data/Interfaces/ITable.h>
#include <Data/Variant.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int Streams = 10000;
// 10,000 streams times 100 gives the 1,000,000 observations.
constexpr int PerStream = 100;
constexpr std::int64_t BaseSeconds = 1704067200; // 2024-01-01T00:00:00Z

using Database = Core::Ptr<ZR::Interfaces::ISpatioTemporalDatabase3>;
using Row = Core::Ptr<Data::Interfaces::IRow>;

const std::string Peer = std::string(ZR_BENCH_TESTING_DATA) + "/SpatioTemporal/spatiotemporal_bench_peer.py";

double Seconds(std::chrono::steady_clock::duration elapsed) { return std::chrono::duration<double>(elapsed).count(); }

// Only the exact value "1" turns the peer off; unset, empty or "0" leaves it on.
bool WithPeer() {
    const char* skip = std::getenv("ZR_BENCH_NO_PEER");
    return skip == nullptr || std::string(skip) != "1";
}

// Both benchmarks use this path, so the file written by BM_AddAndSave serves
// BM_LatestOfDatastreams as well.
std::string OurFile() { return (ZrTesting::BenchFolder("zr-spatiotemporal-bench") / "ours.sqlite").string(); }

void Remove(const std::string& file) {
    // The write-ahead log and shared-memory files belong to the database file and have to go with
    // it. A file that does not exist is no error for remove; other failures throw.
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(file + suffix);
}

// Turns a failed call into an exception, so a benchmark cannot go on to time work that was not
// done.
void Check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(what);
}

Database Open(const std::string& file) {
    Core::Ptr<ZR::Interfaces::ISpatioTemporalDatabase> db;
    Check(ZRData_OpenSpatioTemporalDatabase(file.c_str(), true, db.GetAddressOf(), nullptr), "open");
    // The factory hands out the base interface; the calls below go through the later one, obtained
    // by the cast.
    return db.Cast<ZR::Interfaces::ISpatioTemporalDatabase3>();
}

// Python's run of a peer step less the interpreter's start-up.
double PeerSeconds(const std::vector<std::string>& arguments, std::string* output = nullptr) {
    // The bare run also imports sqlite3, so the import is taken off along with the start-up. If it
    // takes 0.05 s and the peer step 2.05 s, the result is 2 s.
    const auto bare = std::chrono::steady_clock::now();
    ZrTesting::RunOutput({"/usr/bin/python3", "-c", "import sqlite3"});
    const double startUp = Seconds(std::chrono::steady_clock::now() - bare);
    std::vector<std::string> command = {"/usr/bin/python3", Peer};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto begin = std::chrono::steady_clock::now();
    const std::string printed = ZrTesting::RunOutput(command);
    if (output != nullptr)
        *output = printed;
    return Seconds(std::chrono::steady_clock::now() - begin) - startUp;
}

// A new file with the streams and their observations, saved.
void AddAndSave(const std::string& file) {
    // Starting without the old file matters: the GetOrAdd calls could otherwise find earlier rows,
    // and the ids assumed for the datastreams would no longer be sure to hold.
    Remove(file);
    Database db = Open(file);
    std::vector<Row> streams;
    streams.reserve(Streams);
    // 100 objects times 100 properties gives one distinct pair for each of the 10,000 streams.
    std::vector<Row> objects(Streams / 100);
    std::vector<Row> properties(100);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const std::string name = "object-" + std::to_string(i);
        Check(db->GetOrAddObject(name.c_str(), name.c_str(), "", nullptr, objects[i].GetAddressOf(), nullptr),
              "object");
    }
    for (std::size_t i = 0; i < properties.size(); ++i) {
        const std::string name = "property-" + std::to_string(i);
        Check(db->GetOrAddProperty(name.c_str(), "", nullptr, properties[i].GetAddressOf(), nullptr), "property");
    }
    for (int s = 0; s < Streams; ++s) {
        Row stream;
        // Object and property are given by id, counted from 1 in the order they were added above.
        // Stream 1234 belongs to object 13 and property 35.
        Check(db->GetOrAddDatastream(s / 100 + 1, s % 100 + 1, "s", "stream", "", "", "", "", nullptr,
                                     stream.GetAddressOf(), nullptr),
              "datastream");
        // Kept in order, so that index s finds stream s when the observations are added.
        streams.push_back(stream);
    }
    Row location;
    Check(db->GetOrAddLocation(14.5, 46.0, 300.0, location.GetAddressOf(), nullptr), "location");
    // The streams take turns, one observation a second. Observation 12,345 goes to stream index
    // 2345 with value 621 (12,345 % 977). Within a stream, times are 10,000 seconds apart, and the
    // newest observation of stream s is number 990,000 + s.
    for (int i = 0; i < Streams * PerStream; ++i) {
        Core::Ptr<Data::Interfaces::IDateTime> time;
        Data_CreateDateTimeFromPosixTime(BaseSeconds + i, time.GetAddressOf());
        Check(db->AddObservation(streams[static_cast<std::size_t>(i % Streams)].GetRaw(), time.GetRaw(),
                                 static_cast<double>(i % 977), location.GetRaw(), nullptr),
              "observation");
    }
    // One save after the loop covers all the observations and is part of the measured time.
    Check(db->SaveChanges(nullptr), "save");
}

void BM_AddAndSave(benchmark::State& state) {
    const std::string file = OurFile();
    // Seconds are summed by hand beside the library's own timing, because the ratio below needs
    // them as a number.
    double ours = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        AddAndSave(file);
        ours += Seconds(std::chrono::steady_clock::now() - begin);
    }
    state.counters["observations"] = Streams * PerStream;
    if (!WithPeer())
        return;
    const std::string peerFile = (ZrTesting::BenchFolder("zr-spatiotemporal-bench") / "python.sqlite").string();
    const double python = PeerSeconds({"add", peerFile, std::to_string(Streams), std::to_string(PerStream)});
    state.counters["python_seconds"] = python;
    // ours is a total, so it is first divided by the iterations. With a mean of 4 s against
    // Python's 6 s the ratio is 1.5; above 1 means that this database is faster.
    state.counters["python_ratio"] = python / (ours / static_cast<double>(state.iterations()));
}
// The fixed count keeps the library from choosing its own number of repetitions for this long
// step.
BENCHMARK(BM_AddAndSave)->Iterations(ZrBench::Runs(1))->Unit(benchmark::kSecond);

void BM_LatestOfDatastreams(benchmark::State& state) {
    const std::string file = OurFile();
    // Lets this benchmark run alone. A file that is already there is taken as it is, so it must
    // have been written with the same Streams, or the row check below fails.
    if (!std::filesystem::exists(file))
        AddAndSave(file);
    Database db = Open(file);
    // The index is made before the loop, so only the query is timed.
    Check(db->CreateObservationIndex(nullptr), "index");
    Core::Ptr<Data::Interfaces::IObjectList> streams;
    Check(db->GetDatastreams(streams.GetAddressOf(), nullptr), "datastreams");
    double ours = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        Core::Ptr<Data::Interfaces::ITable> latest;
        Check(db->GetLatestObservationsOfDatastreams(streams.GetRaw(), 1, latest.GetAddressOf(), nullptr), "latest");
        ours += Seconds(std::chrono::steady_clock::now() - begin);
        // Checked after the clock was read, so the check does not count in ours.
        Check(latest->GetRowCount() == Streams, "one row per stream");
    }
    // Releases the database before another process opens the same file.
    db = nullptr;
    if (!WithPeer())
        return;
    std::string printed;
    const double python = PeerSeconds({"latest", file, std::to_string(Streams)}, &printed);
    // The peer prints the number of rows it found and a line end, "10000\n" here. Anything else
    // means that it did other work and its time cannot be compared.
    Check(printed == std::to_string(Streams) + "\n", "peer rows");
    state.counters["python_seconds"] = python;
    state.counters["python_ratio"] = python / (ours / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_LatestOfDatastreams)->Unit(benchmark::kMillisecond);

} // namespace

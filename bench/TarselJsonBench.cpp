// The server's two largest lists read into records: 10,000 activities and 10,000 data sources
// (about 8 MB each; 1,000 and 100,000 for the growth), against one RapidJSON parse of the same
// text into a document and Python's json.loads (counter python_seconds).
#include "BenchSmoke.h"

#include <Data/JsonDocument.h>
#include <Data/JsonReader.h>
#include <Tarsel/Json/DataCatalogueJson.h>
#include <Tarsel/Json/PlanningJson.h>

#include <ZrTesting/BenchSupport.h>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Measures how fast JSON text becomes records, with other parsers of the same text beside it.
// Activities and DataSources generate the input as one JSON array; Run parses it once and times
// only the conversion, then has PythonSeconds time json.loads on the same bytes. RapidJson and
// CheckedParse time the parse itself, into a document built anew on every pass. The text depends
// only on the count, so benchmarks given the same length work on identical input.
std::string Activities(int count) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        // The comma goes before each element but the first, so none is left trailing, which JSON
        // forbids.
        if (i != 0)
            text += ",";
        // The index is padded with zeros to the 12 digits of a GUID's last group: 301 becomes
        // 000000000301. The min keeps the unsigned subtraction from wrapping if the number were
        // longer than 12 digits. The other fields cycle at different lengths; for i = 301,
        // powerlineId, type and internalStatus are all 1, costEstimate is 3762.500000 (to_string
        // writes six decimals) and solveOwnership is true, as for every odd i.
        text += R"({"year":2024,"snapshotId":"0a1b2c3d-4e5f-6071-8293-)" +
                std::string(12 - std::min<size_t>(12, n.size()), '0') + n + R"(","powerlineId":)" +
                std::to_string(i % 300) + R"(,"spanId":)" + n + R"(,"spanName":"SM)" + n + "-" + std::to_string(i + 1) +
                R"(","ledra":"DV 2x110 kV Beričevo - Podlog","type":)" + std::to_string(i % 4) +
                R"(,"internalStatus":)" + std::to_string(i % 6) +
                R"(,"syncStatus":1,"shortName":"Posek drevja","description":"Drevje v varovalnem pasu daljnovoda, )"
                R"(potreben posek pred vegetacijsko sezono","mxAssetNum":"A-)" +
                n + R"(","mxLocation":"LOC-)" + n + R"(","mxSiteId":"ELES","costEstimate":)" +
                std::to_string(i * 12.5) +
                R"(,"durationEstimate":2.5,"detectionDate":"2024-03-05T06:07:08.009Z",)"
                R"("protocolUrl":"https://tarsel.example/protocols/)" +
                n +
                R"(","inserted":"2024-03-06T10:00:00Z","updated":"2024-03-07T11:00:00.250Z","userId":"u-17",)"
                R"("key":"ACT-)" +
                n + R"(","solveOwnership":)" + (i % 2 ? "true" : "false") +
                R"(,"activityLinks":[{"mxWoNumParent":"WO-1","mxWoNum":"WO-)" + n + R"(","mxWorkNumberId":)" + n +
                R"(,"mxPriority":2,"mxStatus":"APPR",)"
                R"("mxActualFinishDate":"2024-06-01T00:00:00Z","mxIsInternal":false,"key":"L-)" +
                n + R"("}]})";
    }
    // A count of 0 gives [], which is still a valid array.
    return text + "]";
}

std::string DataSources(int count) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        if (i != 0)
            text += ",";
        // Each record carries nested objects, a null and timestamps with and without fractional
        // seconds, so the conversion meets more than flat fields. The enabled flag is false for
        // every third source: 0, 3, 6 and so on.
        text += R"({"id":)" + n + R"(,"name":"Gozdne ceste )" + n +
                R"(","description":"Gozdne ceste in vlake iz katastra Zavoda za gozdove Slovenije",)"
                R"("sourceType":"Vector","sourceConnectionType":"ArcGis","sourceConnection":{"serverUrl":)"
                R"("https://gis.example/arcgis/rest/services/Ceste/FeatureServer","layerName":"ceste_)" +
                n +
                R"(","apiKey":""},"targetConnectionType":"Database","targetConnection":{"database":"main",)"
                R"("schema":"dbo","table":"Ceste_)" +
                n +
                R"("},"attributeMap":{"Ime":"NAME","Vrsta":"TYPE",)"
                R"("Dolzina":"LENGTH"},"attributeSchema":null,"geometryStyle":{"outline":{"enabled":true,)"
                R"("color":"#ff8800","size":2.5},"fill":{"enabled":false}},"refreshSpan":86400,)"
                R"("lastUpdate":"2024-05-01T10:00:00Z","isValid":true,"enabled":)" +
                (i % 3 ? "true" : "false") +
                R"(,"inserted":"2023-01-01T00:00:00Z","updated":"2024-05-01T10:00:00.500Z","userId":"u-17"})";
    }
    return text + "]";
}

// Returns the seconds Python itself reports for json.loads. The clock in the script starts after
// the file is read, so neither interpreter start-up nor file access is counted. The name keeps the
// two lists in separate files; each call overwrites its own.
double PythonSeconds(const std::string& text, const char* name) {
    const auto path = ZrTesting::BenchFolder("zr-tarsel-json") / name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Python opens it. Binary mode keeps the bytes as generated.
    std::ofstream(path, std::ios::binary) << text;
    // The script prints a single number; stod ignores the newline after it and throws if the
    // output does not begin with a number, for instance when the script printed nothing.
    return std::stod(ZrTesting::RunOutput({"/usr/bin/python3", "-c",
                                           "import json, sys, time\n"
                                           "text = open(sys.argv[1], encoding='utf-8').read()\n"
                                           "s = time.perf_counter()\n"
                                           "json.loads(text)\n"
                                           "print(time.perf_counter() - s)\n",
                                           path.string()}));
}

// Convert takes the document and must return something with size(), whose result is handed to
// DoNotOptimize so that the conversion is not dropped as unused.
template <class Convert>
void Run(benchmark::State& state, const std::string& text, const char* name, Convert convert) {
    // Parsed once, ahead of the loop: the reported time leaves out whatever Parse does, unlike the
    // parse benchmarks further down.
    const Data::JsonDocument document = Data::JsonDocument::Parse(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(convert(document).size());
    // Bytes of source text, so the throughput can be set beside that of the parsers although the
    // loop reads a document.
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
    // Runs after the loop, outside the measured time. The library may call a benchmark function
    // several times while it settles the iteration count, and Python is started in each of those
    // calls.
    state.counters["python_seconds"] = PythonSeconds(text, name);
}

void BM_ToActivities(benchmark::State& state) {
    Run(state, Activities(static_cast<int>(state.range(0))), "activities.json",
        [](const Data::JsonDocument& document) { return Tarsel::Json::ToActivities(document); });
}
// The growth's lengths; the smoke run leaves out the largest.
const std::vector<std::int64_t> Lengths =
    ZrBench::Sized<std::vector<std::int64_t>>({1000, 10000, 100000}, {1000, 10000});

// Lengths is read here during static initialization, which follows the order of definition within
// a file, so it must stay defined above these registrations.
BENCHMARK(BM_ToActivities)->ArgsProduct({Lengths})->Unit(benchmark::kMillisecond);

void BM_ToDataSources(benchmark::State& state) {
    Run(state, DataSources(static_cast<int>(state.range(0))), "datasources.json",
        [](const Data::JsonDocument& document) { return Tarsel::Json::ToDataSources(document); });
}
BENCHMARK(BM_ToDataSources)->ArgsProduct({Lengths})->Unit(benchmark::kMillisecond);

// RapidJSON alone: one parse of the text into a document.
void RapidJson(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        rapidjson::Document document;
        // The iterative flag makes RapidJSON parse without recursion, so nesting does not use up
        // the call stack. The length is passed, so the end of the text is not searched for.
        document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
        benchmark::DoNotOptimize(document.Size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}

void BM_RapidJsonActivities(benchmark::State& state) { RapidJson(state, Activities(static_cast<int>(state.range(0)))); }
// A fixed 10,000, which is also in Lengths in both the full and the smoke run, so there is always
// a converter figure for the same text.
BENCHMARK(BM_RapidJsonActivities)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_RapidJsonDataSources(benchmark::State& state) {
    RapidJson(state, DataSources(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_RapidJsonDataSources)->Arg(10000)->Unit(benchmark::kMillisecond);

// The foundation's checked parse (UTF-8, depth, numbers read exactly) of the same text
// into a document: the floor under both readers.
void CheckedParse(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        // Declared inside the loop so that each pass starts with an empty document; allocating and
        // freeing its memory is therefore part of the time, as in RapidJson.
        rapidjson::Document document;
        if (!Data::Json::Parse(text, document))
            state.SkipWithError("the text does not parse");
        benchmark::DoNotOptimize(document.Size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}

void BM_CheckedParseActivities(benchmark::State& state) {
    CheckedParse(state, Activities(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_CheckedParseActivities)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_CheckedParseDataSources(benchmark::State& state) {
    CheckedParse(state, DataSources(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_CheckedParseDataSources)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

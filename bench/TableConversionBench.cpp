// Tables to and from text: reading a CSV file of typed cells (integers, doubles,
// texts, date-times) into a table, and writing the table back as CSV and as JSON.
// Set ZR_BENCH_CSV_FILE to a path to keep the generated CSV text there, so that
// other readers can be timed on the same bytes.

#include "BenchSmoke.h"

#include <Core/Ptr.h>
#include <Data/ExportsTableConversion.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/IString.h>
#include <Data/Interfaces/ITable.h>

#include <ZrTesting/BenchSupport.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace {

// Ten columns: three integers, three doubles, three texts (one of them quoted with a
// separator inside), one date-time.
std::string MakeCsv(std::int64_t rows) {
    std::mt19937_64 random(11);
    std::string text = "id,count,delta,price,ratio,score,name,city,note,when\n";
    text.reserve(static_cast<std::size_t>(rows) * 110);
    for (std::int64_t i = 0; i < rows; ++i) {
        const std::uint64_t n = random();
        text += std::to_string(i);
        text += ',';
        text += std::to_string(n % 100000);
        text += ',';
        text += std::to_string(static_cast<std::int64_t>(n % 2001) - 1000);
        text += ',';
        text += std::to_string(static_cast<double>(n % 1000000) / 100.0);
        text += ',';
        text += std::to_string(static_cast<double>(n % 997) / 997.0);
        text += ',';
        text += std::to_string(static_cast<double>(n % 50000) * 1.25e-3);
        text += ",name ";
        text += std::to_string(n % 100000);
        text += ",City";
        text += std::to_string(n % 500);
        text += ",\"note, number ";
        text += std::to_string(n % 1000003);
        char date[40];
        std::snprintf(date, sizeof date, "\",2024-%02d-%02dT10:20:30\n", static_cast<int>(n % 12) + 1,
                      static_cast<int>(n % 28) + 1);
        text += date;
    }
    return text;
}

const std::string& CsvText(std::int64_t rows) {
    static std::int64_t made = -1;
    static std::string text;
    if (made != rows) {
        text = MakeCsv(rows);
        made = rows;
        if (const char* path = std::getenv("ZR_BENCH_CSV_FILE")) {
            std::ofstream file(path, std::ios::binary);
            file << text;
        }
    }
    return text;
}

Core::Ptr<Data::Interfaces::ITable> Parse(const std::string& text) {
    Data::Interfaces::ITable* raw = nullptr;
    if (!Data_ParseCsv(text.data(), text.size(), &raw, nullptr))
        throw std::runtime_error("CSV parse failed");
    return Core::Ptr<Data::Interfaces::ITable>::Adopt(raw);
}

void BM_ParseCsv(benchmark::State& state) {
    const std::string& text = CsvText(state.range(0));
    double peak = 0;
    double kept = 0;
    for (auto _ : state) {
        // Memory the read takes beyond its input: at its peak, and for the table it leaves.
        const ZrTesting::MemoryUse memory;
        auto table = Parse(text);
        peak = memory.PeakMiB();
        kept = memory.KeptMiB();
        benchmark::DoNotOptimize(table.GetRaw());
    }
    state.counters["peak_MiB"] = peak;
    state.counters["table_MiB"] = kept;
    // Bytes at the peak per byte of the file read: the aim is under 3.
    state.counters["peak_per_input_byte"] = peak * 1024.0 * 1024.0 / static_cast<double>(text.size());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ConvertTableToCsv(benchmark::State& state) {
    auto table = Parse(CsvText(state.range(0)));
    std::int64_t bytes = 0;
    for (auto _ : state) {
        Data::Interfaces::IString* raw = nullptr;
        if (!Data_ConvertTableToCsv(table.GetRaw(), ",", false, &raw, nullptr))
            state.SkipWithError("CSV writing failed");
        auto text = Core::Ptr<Data::Interfaces::IString>::Adopt(raw);
        bytes += text ? static_cast<std::int64_t>(text->GetSize()) : 0;
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_TableToJson(benchmark::State& state) {
    auto table = Parse(CsvText(state.range(0)));
    std::int64_t bytes = 0;
    for (auto _ : state) {
        Data::Interfaces::IJsonDocument* raw = nullptr;
        if (!Data_TableToJson(table.GetRaw(), &raw, nullptr))
            state.SkipWithError("JSON writing failed");
        auto document = Core::Ptr<Data::Interfaces::IJsonDocument>::Adopt(raw);
        bytes += document && document->GetText() ? static_cast<std::int64_t>(document->GetText()->GetSize()) : 0;
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_ParseCsv)
    ->Arg(ZrBench::Sized(1000000, 10000))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_ConvertTableToCsv)
    ->Arg(ZrBench::Sized(1000000, 10000))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_TableToJson)
    ->Arg(ZrBench::Sized(1000000, 10000))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(3));

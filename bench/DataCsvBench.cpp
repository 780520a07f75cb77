// ZRData_ParseCsv and ZRData_TableToCsv of about 100 MB (and 1 MB, 10 MB for the growth),
// against Python's csv module on the same text (counter python_seconds).
#include "BenchSmoke.h"

#include <ZR/Data/Exports.h>

#include <ZrTesting/BenchSupport.h>

#include <Core/Ptr.h>

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Tests the size before each row is added, so the text reaches the asked size and overshoots by
// less than one row. Row 978 reads 978,tree 1,178.25,"a, b", where the quoted comma forces a
// parser to honour quotes instead of splitting at every comma.
std::string CsvText(std::size_t bytes) {
    std::string text = "id,name,height,note\n";
    for (std::size_t i = 0; text.size() < bytes; ++i)
        text +=
            std::to_string(i) + ",tree " + std::to_string(i % 977) + "," + std::to_string(i % 400) + ".25,\"a, b\"\n";
    return text;
}

double PythonSeconds(const std::string& path) {
    // The path arrives as sys.argv[1]. The clock starts after the file has been read, so
    // interpreter start and disk access stay out of the seconds that stod parses.
    return std::stod(ZrTesting::RunOutput({"/usr/bin/python3", "-c",
                                           "import csv, io, sys, time\n"
                                           "text = open(sys.argv[1], newline='').read()\n"
                                           "s = time.perf_counter()\n"
                                           "rows = list(csv.reader(io.StringIO(text)))\n"
                                           "out = io.StringIO(); csv.writer(out).writerows(rows)\n"
                                           "print(time.perf_counter() - s)\n",
                                           path}));
}

void BM_ParseAndWriteCsv(benchmark::State& state) {
    const std::string text = CsvText(static_cast<std::size_t>(state.range(0)) << 20);
    const auto path = ZrTesting::BenchFolder("zr-data-csv") / ("table-" + std::to_string(state.range(0)) + ".csv");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Python opens it.
    std::ofstream(path, std::ios::binary) << text;
    for (auto _ : state) {
        // Both pointers are declared inside the loop, so their release is part of the timed work.
        Core::Ptr<Data::Interfaces::ITable> table;
        if (!ZRData_ParseCsv(text.data(), text.size(), table.GetAddressOf(), nullptr))
            state.SkipWithError("parse failed");
        Core::Ptr<Data::Interfaces::IString> csv;
        if (!ZRData_TableToCsv(table.GetRaw(), ',', false, csv.GetAddressOf(), nullptr))
            state.SkipWithError("write failed");
        benchmark::DoNotOptimize(csv.GetRaw());
    }
    // The input text counts once per iteration, although it is both parsed and written back.
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
    state.counters["python_seconds"] = PythonSeconds(path.string());
}
// Only the 1 MB text in the smoke run.
BENCHMARK(BM_ParseAndWriteCsv)
    ->ArgsProduct({ZrBench::Sized<std::vector<std::int64_t>>({1, 10, 100}, {1})})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ZrBench::Runs(1));

} // namespace

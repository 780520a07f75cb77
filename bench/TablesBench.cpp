// In-memory tables: sorting a million rows by an integer, a floating and a text
// column, and finding a row by value through a column index against a scan.

#include <Core/Ptr.h>
#include <Data/ExportsTables.h>
#include <Data/Interfaces/IColumn.h>
#include <Data/Interfaces/IRow.h>
#include <Data/Interfaces/ITable.h>
#include <Data/Variant.h>

#include "BenchSmoke.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>

namespace {

// Times two table jobs, sorting and finding a row. Both benchmarks call MakeTable to fill a
// one-column table outside the timed loop, and Kind picks the type of value stored in it. BM_Sort
// then reorders that same table again and again, while BM_FindRow searches it for the last row's
// value, with or without an index built first.
enum class Kind { Int64, Double, Text };

Core::Ptr<Data::Interfaces::ITable> MakeTable(std::int64_t rows, Kind kind) {
    Data::Interfaces::ITable* raw = nullptr;
    if (!Data_CreateTable(&raw, nullptr))
        throw std::runtime_error("table creation failed");
    auto table = Core::Ptr<Data::Interfaces::ITable>::Adopt(raw);
    table->AddColumn("v");
    // The fixed seed gives the same sequence on every call, so runs are comparable and all three
    // kinds derive from the same integers.
    std::mt19937_64 random(7);
    for (std::int64_t i = 0; i < rows; ++i) {
        Data::Interfaces::IRow* row = table->AddRow();
        std::uint64_t n = random();
        Data::Variant value;
        switch (kind) {
        case Kind::Int64: value = Data::Variant(static_cast<std::int64_t>(n % 1000000007)); break;
        // The remainder is far below 2^53, so its conversion to double is exact; dividing by 7
        // then gives a fraction unless it is a multiple of 7 (10 becomes about 1.43).
        case Kind::Double: value = Data::Variant(static_cast<double>(n % 1000000007) / 7.0); break;
        case Kind::Text: value = Data::Variant::FromString("name " + std::to_string(n % 1000000007)); break;
        }
        row->SetValueAt(0, &value, nullptr);
    }
    return table;
}

void BM_Sort(benchmark::State& state, Kind kind) {
    const auto table = MakeTable(state.range(0), kind);
    bool descending = false;
    for (auto _ : state) {
        // Alternating directions, so every pass really reorders the rows.
        if (!table->Sort("v", descending, nullptr))
            state.SkipWithError("sort failed");
        descending = !descending;
    }
    // Counts rows, not sorts, so the report shows rows per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FindRow(benchmark::State& state, bool indexed) {
    const std::int64_t rows = state.range(0);
    const auto table = MakeTable(rows, Kind::Int64);
    Data::Interfaces::IColumn* column = table->GetColumn("v", nullptr);
    // Done before the loop, so the cost of building the index is not part of the lookup time.
    if (indexed)
        table.Cast<Data::Interfaces::ITable1>()->CreateIndex(column, nullptr);
    // Values from the last rows: a scan has to walk nearly the whole table.
    Data::Variant wanted;
    // Rows count from 0: with 2,000 rows this reads row 1999.
    table->GetRow(rows - 1, nullptr)->GetValueAt(0, &wanted, nullptr);
    for (auto _ : state) {
        Data::Interfaces::IRow* row = table->FindRow(column, &wanted, nullptr);
        benchmark::DoNotOptimize(row);
    }
}

BENCHMARK_CAPTURE(BM_Sort, Int64, Kind::Int64)->Arg(ZrBench::Sized(1000000, 20000))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sort, Double, Kind::Double)->Arg(ZrBench::Sized(1000000, 20000))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sort, Text, Kind::Text)->Arg(ZrBench::Sized(1000000, 20000))->Unit(benchmark::kMillisecond);
// No unit is set, so indexed lookups are reported in the library's default nanoseconds; the scan
// below uses microseconds.
BENCHMARK_CAPTURE(BM_FindRow, Index, true)->Arg(ZrBench::Sized(100000, 2000))->Arg(ZrBench::Sized(1000000, 20000));
BENCHMARK_CAPTURE(BM_FindRow, Scan, false)
    ->Arg(ZrBench::Sized(100000, 2000))
    ->Arg(ZrBench::Sized(1000000, 20000))
    ->Unit(benchmark::kMicrosecond);

} // namespace

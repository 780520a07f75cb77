// Detecting the value type of 1M cells of mixed text: integers, decimals, flags,
// dates, identifiers, documents and plain words, as a CSV column brings them.

#include <Data/Exports.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace {

// Builds a million strings once, on the first call, and times Data_DetectValueType over all of
// them in each iteration. The last digit of the index picks the kind of text, so the ten cases
// come in equal shares and take turns from cell to cell. The benchmark fetches the cells before
// its loop, which keeps building them out of the time.
const std::vector<std::string>& Cells() {
    static const std::vector<std::string> cells = [] {
        std::vector<std::string> all;
        constexpr std::size_t count = 1000000;
        all.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            switch (i % 10) {
            case 0: all.push_back(n); break;
            case 1: all.push_back("-" + n + ".25"); break;
            case 2: all.push_back(i % 20 == 2 ? "true" : "False"); break;
            case 3: all.push_back("2024-03-15T10:20:" + std::to_string(10 + i % 50) + ".123Z"); break;
            case 4:
                // Pads the index to the 12 digits of the last group: 14 becomes 000000000014. The
                // min keeps the unsigned subtraction from wrapping.
                all.push_back("6f1c2a9e-3b7d-4e55-9a1b-" + std::string(12 - std::min<std::size_t>(12, n.size()), '0') +
                              n);
                break;
            case 5: all.push_back("{\"id\": " + n + "}"); break;
            case 6: all.push_back("Parcel " + n); break;
            case 7: all.push_back(""); break;
            case 8: all.push_back("1.5e" + std::to_string(i % 300)); break;
            default: all.push_back("2024-03-" + std::to_string(10 + i % 18)); break;
            }
        }
        return all;
    }();
    return cells;
}

void BM_DetectValueType(benchmark::State& state) {
    const auto& cells = Cells();
    for (auto _ : state) {
        for (const std::string& cell : cells)
            benchmark::DoNotOptimize(Data_DetectValueType(cell.data(), cell.size()));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * cells.size()));
}

BENCHMARK(BM_DetectValueType)->Unit(benchmark::kMillisecond);

} // namespace

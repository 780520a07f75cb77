// Copying a Data::Variant that holds text against copying a std::string of the same
// text. A text of up to 15 bytes is inline in both (no allocation); a longer text is
// one added reference for the Variant and an allocation plus a copy for std::string.

#include <Data/Variant.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

const std::string SmallText = "fifteen bytes!!";
const std::string LongText = "a text of some length, well beyond the fifteen bytes kept inline";

void BM_VariantCopy(benchmark::State& state, const std::string& text) {
    const Data::Variant source = Data::Variant::FromString(text);
    for (auto _ : state) {
        Data::Variant copy(source);
        benchmark::DoNotOptimize(copy);
        benchmark::ClobberMemory();
    }
}

void BM_StdStringCopy(benchmark::State& state, const std::string& text) {
    const std::string source = text;
    for (auto _ : state) {
        std::string copy(source);
        benchmark::DoNotOptimize(copy);
        benchmark::ClobberMemory();
    }
}

BENCHMARK_CAPTURE(BM_VariantCopy, Small, SmallText);
BENCHMARK_CAPTURE(BM_StdStringCopy, Small, SmallText);
BENCHMARK_CAPTURE(BM_VariantCopy, Long, LongText);
BENCHMARK_CAPTURE(BM_StdStringCopy, Long, LongText);

} // namespace

// A variant dictionary of 1M keys (texts and integers): inserting and looking up,
// against std::unordered_map.

#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IVariantDictionary.h>
#include <Data/Variant.h>

#include "BenchSmoke.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// A million keys; the smoke run takes a hundredth.
const std::size_t KeyCount = ZrBench::Sized<std::size_t>(1000000, 10000);

// Compares the variant dictionary with std::unordered_map on equal key sequences. Three functions
// build their key vectors once, on first use, and the benchmarks fetch them before the timed loop.
// Filled makes the dictionary that the insert benchmark times and the lookup benchmark only
// prepares. Lookups go through the keys in insertion order, so every one is a hit.
const std::vector<std::string>& TextKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> texts;
        texts.reserve(KeyCount);
        // The product is reduced by a prime larger than KeyCount, so the keys are distinct but not
        // in rising order: i = 1 gives Column2654435761, i = 2 gives 5308871522 - 4294967291,
        // Column1013904231.
        for (std::size_t i = 0; i < KeyCount; ++i)
            texts.push_back("Column" + std::to_string(i * 2654435761u % 4294967291u));
        return texts;
    }();
    return keys;
}

const std::vector<Data::Variant>& VariantTextKeys() {
    static const std::vector<Data::Variant> keys = [] {
        std::vector<Data::Variant> variants;
        variants.reserve(KeyCount);
        // Made from TextKeys in the same order, so the dictionary and the map get the same texts
        // in the same sequence.
        for (const std::string& text : TextKeys())
            variants.push_back(Data::Variant::FromString(text));
        return variants;
    }();
    return keys;
}

const std::vector<Data::Variant>& VariantIntegerKeys() {
    static const std::vector<Data::Variant> keys = [] {
        std::vector<Data::Variant> variants;
        variants.reserve(KeyCount);
        // The same multiplier without the reduction: i = 2 gives 5308871522, beyond 32 bits. The
        // largest product, about 2.65e15, still fits in an int64.
        for (std::size_t i = 0; i < KeyCount; ++i)
            variants.emplace_back(static_cast<std::int64_t>(i * 2654435761u));
        return variants;
    }();
    return keys;
}

Core::Ptr<Data::Interfaces::IVariantDictionary> Filled(const std::vector<Data::Variant>& keys) {
    Core::Ptr<Data::Interfaces::IVariantDictionary> dictionary;
    Data_CreateVariantDictionary(dictionary.GetAddressOf(), nullptr);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // The value stored is the key's position in the vector.
        const Data::Variant value(static_cast<std::int64_t>(i));
        dictionary->SetValue(&keys[i], &value, nullptr);
    }
    return dictionary;
}

// The keys come as a function and not as a vector, so registering the benchmark builds nothing;
// the vector is made when the benchmark first runs.
void BM_VariantDictionaryInsert(benchmark::State& state, const std::vector<Data::Variant>& (*keys)()) {
    const auto& all = keys();
    for (auto _ : state) {
        // Released at the end of each iteration, so the time includes giving up the dictionary as
        // well as filling it. The map benchmarks count their destruction in the same way.
        auto dictionary = Filled(all);
        benchmark::DoNotOptimize(dictionary.GetRaw());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}

void BM_VariantDictionaryLookup(benchmark::State& state, const std::vector<Data::Variant>& (*keys)()) {
    const auto& all = keys();
    auto dictionary = Filled(all);
    for (auto _ : state) {
        for (const Data::Variant& key : all)
            benchmark::DoNotOptimize(dictionary->GetValuePointer(&key, nullptr));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}

void BM_StdUnorderedMapTextInsert(benchmark::State& state) {
    const auto& all = TextKeys();
    for (auto _ : state) {
        std::unordered_map<std::string, std::int64_t> map;
        // No reserve beforehand, so the map's rehashing as it grows is part of the measured time.
        for (std::size_t i = 0; i < all.size(); ++i)
            map[all[i]] = static_cast<std::int64_t>(i);
        benchmark::DoNotOptimize(map);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}

void BM_StdUnorderedMapTextLookup(benchmark::State& state) {
    const auto& all = TextKeys();
    std::unordered_map<std::string, std::int64_t> map;
    for (std::size_t i = 0; i < all.size(); ++i)
        map[all[i]] = static_cast<std::int64_t>(i);
    for (auto _ : state) {
        for (const std::string& key : all)
            benchmark::DoNotOptimize(map.find(key));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}

void BM_StdUnorderedMapIntegerInsert(benchmark::State& state) {
    for (auto _ : state) {
        std::unordered_map<std::int64_t, std::int64_t> map;
        // Works out its keys on the spot with the formula of VariantIntegerKeys. The two must stay
        // the same, or the dictionary and the map would be timed on different keys.
        for (std::size_t i = 0; i < KeyCount; ++i)
            map[static_cast<std::int64_t>(i * 2654435761u)] = static_cast<std::int64_t>(i);
        benchmark::DoNotOptimize(map);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * KeyCount));
}

// std::hash of an integer is the integer itself, which keeps this key sequence's
// buckets in a cache-friendly order; the mixed variant hashes as the dictionary does
// (FNV-1a), which scatters them.
struct MixedHash {
    std::size_t operator()(std::int64_t value) const noexcept {
        std::uint64_t hash = 0xCBF29CE484222325ull;
        for (int i = 0; i < 8; ++i) {
            // Takes the bytes from the lowest up: 0x0102 brings in 0x02, then 0x01, then six zero
            // bytes, which still go through the multiplication. The unsigned cast keeps a negative
            // value's shift from copying the sign.
            hash ^= (static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFFu;
            hash *= 0x100000001B3ull;
        }
        return static_cast<std::size_t>(hash);
    }
};

// The hash is a parameter so that one body serves both the standard hash and MixedHash, with the
// same keys, fill and lookups.
template <class Hash>
void BM_StdUnorderedMapIntegerLookup(benchmark::State& state) {
    std::unordered_map<std::int64_t, std::int64_t, Hash> map;
    for (std::size_t i = 0; i < KeyCount; ++i)
        map[static_cast<std::int64_t>(i * 2654435761u)] = static_cast<std::int64_t>(i);
    for (auto _ : state) {
        for (std::size_t i = 0; i < KeyCount; ++i)
            benchmark::DoNotOptimize(map.find(static_cast<std::int64_t>(i * 2654435761u)));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * KeyCount));
}

BENCHMARK_CAPTURE(BM_VariantDictionaryInsert, Text, &VariantTextKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdUnorderedMapTextInsert)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VariantDictionaryLookup, Text, &VariantTextKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdUnorderedMapTextLookup)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VariantDictionaryInsert, Integer, &VariantIntegerKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdUnorderedMapIntegerInsert)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VariantDictionaryLookup, Integer, &VariantIntegerKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdUnorderedMapIntegerLookup<std::hash<std::int64_t>>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdUnorderedMapIntegerLookup<MixedHash>)->Unit(benchmark::kMillisecond);

} // namespace

// SHA-256 of 256 MiB and Base64 encoding of 64 MiB through the foundation's objects,
// against OpenSSL's own one-call functions on the same data.

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/ExportsSecurity.h>

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Measures SHA-256 and Base64 throughput in pairs: an object made by a Data_Create call is timed
// against the OpenSSL function that does the same job on the same bytes. The benchmarks share one
// input buffer, which Data fills before the timed loop, and report their speed over the input
// size. The hashing and encoding objects are also created before the loop, so the time covers the
// calls and their results.
constexpr std::size_t HashSize = std::size_t{256} << 20;
constexpr std::size_t EncodeSize = std::size_t{64} << 20;

// The buffer only grows, and a larger request refills it from the same seed, so its first bytes
// are the same whichever benchmark runs first. It can be longer than asked for (256 MiB while 64
// MiB are encoded), so callers pass their own size and not data.size().
const std::vector<std::uint8_t>& Data(std::size_t size) {
    static std::vector<std::uint8_t> data;
    if (data.size() < size) {
        data.resize(size);
        std::uint64_t state = 0x9E3779B97F4A7C15u;
        for (auto& byte : data) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            // The top byte is taken because the low bits of such a generator repeat after a few
            // steps.
            byte = static_cast<std::uint8_t>(state >> 56);
        }
    }
    return data;
}

// The error comes by reference, so its message is read only after the call in the first argument
// has ended.
void Check(bool ok, const Core::ErrorCode& error) {
    if (!ok)
        throw std::runtime_error(std::string(error.GetMessage()));
}

void Sha256Object(benchmark::State& state) {
    const auto& data = Data(HashSize);
    Data::Interfaces::IHashing* raw = nullptr;
    Core::ErrorCode error;
    Check(Data_CreateHashingInstanceSha2(0, &raw, error.GetAddressOf()), error);
    auto hashing = Core::Ptr<Data::Interfaces::IHashing>::Adopt(raw);
    for (auto _ : state) {
        Core::Ptr<Data::Interfaces::IArray> digest;
        Check(hashing->Hash(data.data(), HashSize, digest.GetAddressOf(), error.GetAddressOf()), error);
        benchmark::DoNotOptimize(digest->GetData());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * HashSize));
}

void Sha256OpenSsl(benchmark::State& state) {
    const auto& data = Data(HashSize);
    for (auto _ : state) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_Digest(data.data(), HashSize, digest, &length, EVP_sha256(), nullptr) != 1)
            throw std::runtime_error("EVP_Digest failed");
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * HashSize));
}

void Base64Object(benchmark::State& state) {
    const auto& data = Data(EncodeSize);
    Data::Interfaces::IEncoding* raw = nullptr;
    Core::ErrorCode error;
    Check(Data_CreateEncodingInstanceBase64(&raw, error.GetAddressOf()), error);
    auto encoding = Core::Ptr<Data::Interfaces::IEncoding>::Adopt(raw);
    Data::Interfaces::IArray* rawInput = nullptr;
    Data_CreateArray(&rawInput);
    auto input = Core::Ptr<Data::Interfaces::IArray>::Adopt(rawInput);
    input->Assign(data.data(), 1, EncodeSize);
    for (auto _ : state) {
        Core::Ptr<Data::Interfaces::IArray> text;
        Check(encoding->Encode(input.GetRaw(), text.GetAddressOf(), error.GetAddressOf()), error);
        benchmark::DoNotOptimize(text->GetData());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * EncodeSize));
}

void Base64OpenSsl(benchmark::State& state) {
    const auto& data = Data(EncodeSize);
    for (auto _ : state) {
        // The same work as the object: a new output buffer for every call.
        std::unique_ptr<unsigned char[]> text(new unsigned char[EncodeSize / 3 * 4 + 5]);
        // 64 MiB leaves one byte after the last full group of three, so the text has 22,369,622 *
        // 4 = 89,478,488 characters. The 5 extra bytes of the buffer hold that last group and the
        // closing zero.
        EVP_EncodeBlock(text.get(), data.data(), static_cast<int>(EncodeSize));
        benchmark::DoNotOptimize(text.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * EncodeSize));
}

} // namespace

BENCHMARK(Sha256Object)->Unit(benchmark::kMillisecond);
BENCHMARK(Sha256OpenSsl)->Unit(benchmark::kMillisecond);
BENCHMARK(Base64Object)->Unit(benchmark::kMillisecond);
BENCHMARK(Base64OpenSsl)->Unit(benchmark::kMillisecond);

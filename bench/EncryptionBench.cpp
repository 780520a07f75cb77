// AES-256 of ZR.Core over 64 MiB (zero-filled blocks, no chaining) against OpenSSL's
// EVP AES-256-ECB run directly on the same buffer, as `openssl speed -evp aes-256-ecb` does
// (it reuses its output buffer; each call here hands out a new array).
#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IArray.h>
#include <ZR/Core/Exports.h>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// 67,108,864 bytes: a multiple of the 16-byte AES block, so no padding is needed, and small enough
// for the int length that EVP takes.
constexpr std::size_t Size = 64u << 20;

// Byte i is i * 31 + seed modulo 256: with seed 7 that is 7, 38, 69 and, at index 9, 286 - 256 =
// 30. Equal arguments give equal content, which lets both ciphers use the same key.
Core::Ptr<Data::Interfaces::IArray> Filled(std::size_t size, unsigned char seed) {
    Core::Ptr<Data::Interfaces::IArray> array;
    Data_CreateArray(array.GetAddressOf());
    array->Resize(1, size);
    auto* bytes = static_cast<unsigned char*>(array->GetBuffer());
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(i * 31 + seed);
    return array;
}

void BM_ZRCoreAes256(benchmark::State& state) {
    auto key = Filled(32, 7);
    auto input = Filled(Size, 1);
    Core::Ptr<ZR::Interfaces::IEncryption> aes;
    if (!ZRCore_CreateEncryptionInstanceAes256(key.GetRaw(), aes.GetAddressOf(), nullptr))
        throw std::runtime_error("no instance");
    // Argument 0 encrypts and 1 decrypts. Decryption gets the same patterned bytes, not an earlier
    // ciphertext, so the loop checks the size of the output and not its content.
    const bool encrypt = state.range(0) == 0;
    for (auto _ : state) {
        Core::Ptr<Data::Interfaces::IArray> output;
        const bool ok = encrypt ? aes->Encrypt(input.GetRaw(), output.GetAddressOf(), nullptr)
                                : aes->Decrypt(input.GetRaw(), output.GetAddressOf(), nullptr);
        if (!ok || output->GetSize() != Size)
            throw std::runtime_error("failed");
        benchmark::DoNotOptimize(output->GetData());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Size));
}

void BM_EvpAes256Ecb(benchmark::State& state) {
    auto key = Filled(32, 7);
    std::vector<unsigned char> input(Size);
    // The vector is zeroed here, so its memory is already in place when the loop starts, unlike
    // the new array of each library call.
    std::vector<unsigned char> output(Size);
    for (std::size_t i = 0; i < Size; ++i)
        input[i] = static_cast<unsigned char>(i * 31 + 1);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int written = 0;
        EVP_EncryptInit_ex(context, EVP_aes_256_ecb(), nullptr, static_cast<const unsigned char*>(key->GetData()),
                           nullptr);
        // Set after the init call, once the context has its cipher. With whole blocks and no
        // padding, the update call writes the entire output and nothing is left for a final call.
        EVP_CIPHER_CTX_set_padding(context, 0);
        EVP_EncryptUpdate(context, output.data(), &written, input.data(), static_cast<int>(Size));
        benchmark::DoNotOptimize(output.data());
    }
    EVP_CIPHER_CTX_free(context);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Size));
}

// What every call pays besides the cipher: a new 64 MiB output array, written once.
void BM_FreshOutputArray(benchmark::State& state) {
    for (auto _ : state) {
        Core::Ptr<Data::Interfaces::IArray> output;
        Data_CreateArray(output.GetAddressOf());
        output->Resize(1, Size);
        // Writing each byte makes the system supply the pages; a mere reservation could leave that
        // cost out.
        std::memset(output->GetBuffer(), 0x5A, Size);
        benchmark::DoNotOptimize(output->GetData());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Size));
}

} // namespace

BENCHMARK(BM_FreshOutputArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvpAes256Ecb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZRCoreAes256)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

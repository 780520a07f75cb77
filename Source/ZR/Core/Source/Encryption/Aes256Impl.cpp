/*
 * Runs AES over whole arrays through OpenSSL. The constructor picks the cipher from the key length
 * and prepares one context for each direction. Encrypt and Decrypt both end in Run, which copies
 * the matching context, passes the full blocks through in one call and then handles a zero-filled
 * last block. The prepared contexts stay unchanged after construction, and concurrent calls rely
 * on that.
 */
#include "Aes256Impl.h"

#include <Core/ErrorCode.h>
#include <Data/Exports.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/mman.h>

#include <array>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>

namespace ZR::Encryption::impl {

namespace {

// The length counts bytes, so 32 means a 256-bit key. Lengths other than the three listed end in
// an exception, so the caller never gets a null for a bad length.
const EVP_CIPHER* CipherForKey(std::uint64_t length) {
    switch (length) {
    case 16: return EVP_aes_128_ecb();
    case 24: return EVP_aes_192_ecb();
    case 32: return EVP_aes_256_ecb();
    default:
        throw std::runtime_error("Failed to create AES256 instance. Supported key lengths are 16, 24 and 32 bytes. You "
                                 "passed key length of " +
                                 std::to_string(length) + " bytes!");
    }
}

// A context with the expanded key and padding off: the zero fill is done here.
EVP_CIPHER_CTX* Prepare(const EVP_CIPHER* cipher, const unsigned char* key, bool encrypt) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (context == nullptr)
        throw std::runtime_error("Failed to create AES256 instance. The cipher context cannot be allocated!");
    // With padding left on, OpenSSL would add a further block when encrypting an input that is
    // already a multiple of 16, and on decryption would check the last block for padding bytes
    // that Run never wrote.
    if (EVP_CipherInit_ex(context, cipher, nullptr, key, nullptr, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(context, 0) != 1) {
        // The context is still a raw pointer here, so it has to be freed by hand before the throw.
        EVP_CIPHER_CTX_free(context);
        throw std::runtime_error("Failed to create AES256 instance. The cipher cannot be prepared!");
    }
    return context;
}

// A large output is written once from start to end: huge pages spare most of the page
// faults of its fresh memory. Only a hint; nothing depends on it.
void AdviseHugePages(void* buffer, std::uint64_t size) {
    constexpr std::uintptr_t HugePage = 2u << 20;
    if (size < 4 * HugePage)
        return;
    // The start is rounded up and the end down, so the advice covers only whole huge pages inside
    // the buffer. A 10 MiB buffer at address 3 MiB gives start 4 MiB and end 12 MiB.
    const auto start = (reinterpret_cast<std::uintptr_t>(buffer) + HugePage - 1) & ~(HugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(buffer) + size) & ~(HugePage - 1);
    if (end > start)
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

[[noreturn]] void FailBuffer() { throw std::runtime_error("Failed to encrypt the buffer"); }

} // namespace

void Aes256Impl::ContextDeleter::operator()(evp_cipher_ctx_st* context) const noexcept { EVP_CIPHER_CTX_free(context); }

Aes256Impl::Aes256Impl(const void* key, std::uint64_t length) {
    // Has to come before the memcpy below: it throws for other lengths, so at most 32 bytes go
    // into the 32-byte copy.
    const EVP_CIPHER* cipher = CipherForKey(length);
    if (cipher == nullptr)
        throw std::runtime_error("Failed to create AES256 instance. The cipher is not available!");
    // The caller's array is not kept; the local copy is wiped.
    std::array<unsigned char, 32> copy{};
    std::memcpy(copy.data(), key, length);
    // If the second Prepare throws, the m_encrypt member frees the first context by itself, but
    // the key copy on the stack must be wiped on this path too.
    try {
        m_encrypt.reset(Prepare(cipher, copy.data(), true));
        m_decrypt.reset(Prepare(cipher, copy.data(), false));
    } catch (...) {
        OPENSSL_cleanse(copy.data(), copy.size());
        throw;
    }
    OPENSSL_cleanse(copy.data(), copy.size());
}

Aes256Impl::~Aes256Impl() = default;

// Shared path of both directions. It returns a new array and leaves the input as it was; failures
// leave as exceptions.
Core::Ptr<Data::Interfaces::IArray> Aes256Impl::Run(Data::Interfaces::IArray* input, bool encrypt) const {
    const char* verb = encrypt ? "encrypt" : "decrypt";
    const std::uint64_t size = input->GetSize();
    if (size > MaximumInputSize)
        throw std::runtime_error(std::string("Failed to ") + verb +
                                 " the buffer. Buffers of 2147483648 bytes or more are not supported. You passed " +
                                 std::to_string(size) + " bytes!");
    if (!encrypt && size % BlockSize != 0)
        throw std::runtime_error(
            "Failed to decrypt the buffer. Its length must be a multiple of 16 bytes. You passed " +
            std::to_string(size) + " bytes!");
    const EVP_CIPHER_CTX* prepared = encrypt ? m_encrypt.get() : m_decrypt.get();
    if (prepared == nullptr)
        FailBuffer();

    Core::Ptr<Data::Interfaces::IArray> result;
    if (!Data_CreateArray(result.GetAddressOf()) || result.IsEmpty())
        FailBuffer();
    // Rounds up to whole blocks: 20 bytes give (20 + 15) / 16 = 2 blocks, so 32 bytes of output,
    // while 32 bytes also give 2 and gain no extra block.
    const std::uint64_t blocks = (size + BlockSize - 1) / BlockSize;
    result->Resize(1, blocks * BlockSize);
    // An empty input is valid in both directions and gives an empty array without touching the
    // cipher.
    if (size == 0)
        return result;

    // The block state of this call lives in a context of its own.
    std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter> context(EVP_CIPHER_CTX_new());
    if (!context || EVP_CIPHER_CTX_copy(context.get(), prepared) != 1)
        FailBuffer();
    const auto* in = static_cast<const unsigned char*>(input->GetData());
    auto* out = static_cast<unsigned char*>(result->GetBuffer());
    AdviseHugePages(out, blocks * BlockSize);
    // The part made of full blocks: 16 of 20 bytes, which leaves 4 for the last block.
    const std::uint64_t whole = size / BlockSize * BlockSize;
    int written = 0;
    if (whole > 0) {
        // The casts to int cannot overflow, because the size was limited to 2^31 - 1 above.
        if (EVP_CipherUpdate(context.get(), out, &written, in, static_cast<int>(whole)) != 1 ||
            static_cast<std::uint64_t>(written) != whole)
            FailBuffer();
    }
    // Reached only when encrypting, since decryption has already refused sizes that are not a
    // multiple of 16. The array starts as zeros, so the bytes after the copied tail are the fill.
    if (whole < size) {
        std::array<unsigned char, BlockSize> last{};
        std::memcpy(last.data(), in + whole, size - whole);
        if (EVP_CipherUpdate(context.get(), out + whole, &written, last.data(), static_cast<int>(BlockSize)) != 1 ||
            written != static_cast<int>(BlockSize)) {
            OPENSSL_cleanse(last.data(), last.size());
            FailBuffer();
        }
        // The block held plain input bytes, so it is wiped on success as well as on failure.
        OPENSSL_cleanse(last.data(), last.size());
    }
    int finalBytes = 0;
    // With padding off and only whole blocks passed in, nothing may be left to write; the pointer
    // is one past the output, so a non-zero count counts as failure.
    if (EVP_CipherFinal_ex(context.get(), out + blocks * BlockSize, &finalBytes) != 1 || finalBytes != 0)
        FailBuffer();
    // Decryption keeps the zero fill: 20 bytes encrypted and decrypted come back as 32, the last
    // 12 of them zero. A caller that needs the exact length must store it separately.
    return result;
}

bool Aes256Impl::Encrypt(Data::Interfaces::IArray* input, Data::Interfaces::IArray** output, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(input);
        Core::CheckOutPointer(output);
        // The result is handed over only after Run has finished, so a failed run passes no partly
        // written array to the caller.
        Run(input, true).MoveTo(output);
        return true;
    });
}

bool Aes256Impl::Decrypt(Data::Interfaces::IArray* input, Data::Interfaces::IArray** output, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(input);
        Core::CheckOutPointer(output);
        Run(input, false).MoveTo(output);
        return true;
    });
}

} // namespace ZR::Encryption::impl

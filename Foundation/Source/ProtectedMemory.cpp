/*
 * Encrypts and decrypts byte buffers in place with AES-256 in CBC mode under one random key per
 * process, and wipes heap buffers of plain bytes before they are freed. Protect and Unprotect are
 * the same pass through Transform with the direction flipped, so the caller has to keep the IV and
 * the size and give both back unchanged. The key is made on the first non-empty call and shared
 * from then on; it exists in memory alone, so protected bytes cannot be read in a later run.
 */
#include "ProtectedMemory.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <mutex>

namespace Data::impl {

SecretBuffer::SecretBuffer(std::size_t size) : m_data(new std::uint8_t[size]()), m_size(size) {}

SecretBuffer::~SecretBuffer() { Wipe(); }

SecretBuffer::SecretBuffer(SecretBuffer&& other) noexcept
    : m_data(std::move(other.m_data)), m_size(other.m_size) {
    // The size goes to zero with the pointer, so a moved-from buffer reads as empty instead of
    // claiming bytes behind a null GetData().
    other.m_size = 0;
}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept {
    if (this != &other) {
        // Must come before the move: assigning m_data frees the old array, and its bytes could no
        // longer be wiped after that.
        Wipe();
        m_data = std::move(other.m_data);
        m_size = other.m_size;
        other.m_size = 0;
    }
    return *this;
}

void SecretBuffer::Wipe() noexcept {
    if (m_data && m_size != 0)
        OPENSSL_cleanse(m_data.get(), m_size);
}

namespace {

constexpr std::size_t KeySize = 32;

// The key of this process. Its page lives as long as the process: objects released
// during shutdown may still need it, and nothing else ever shares that page.
class ProcessKey {
public:
    static const std::uint8_t* Get() noexcept {
        // Threads that arrive together wait until one of them has run Create(). A null result uses
        // up the flag too, so it is not retried and later calls get null again.
        std::call_once(s_once, [] { s_key = Create(); });
        return s_key;
    }

private:
    static std::uint8_t* Create() noexcept {
        const long pageSize = sysconf(_SC_PAGESIZE);
        const std::size_t size = pageSize > 0 ? static_cast<std::size_t>(pageSize) : 4096;
        void* page = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED)
            return nullptr;
        // Locking may be refused by a small RLIMIT_MEMLOCK; the key is still kept out of
        // core dumps and apart from every other allocation.
        mlock(page, size);
        madvise(page, size, MADV_DONTDUMP);
        auto* key = static_cast<std::uint8_t*>(page);
        if (RAND_priv_bytes(key, static_cast<int>(KeySize)) != 1) {
            OPENSSL_cleanse(key, KeySize);
            munmap(page, size);
            ERR_clear_error();
            return nullptr;
        }
        return key;
    }

    static inline std::once_flag s_once;
    static inline std::uint8_t* s_key = nullptr;
};

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const noexcept { EVP_CIPHER_CTX_free(context); }
};

bool Transform(std::uint8_t* data, std::size_t size, const ProtectedMemory::Iv& iv, bool encrypt) noexcept {
    // No padding is added, so only whole blocks are accepted: 32 bytes pass, 20 are refused before
    // the key is touched.
    if (size % ProtectedMemory::BlockSize != 0)
        return false;
    if (size == 0)
        return true;
    const std::uint8_t* key = ProcessKey::Get();
    if (key == nullptr)
        return false;
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
    bool ok = context && EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key, iv.data(),
                                           encrypt ? 1 : 0) == 1;
    // With padding on, decryption would hold back the last block and encryption would add one that
    // has no room in place.
    ok = ok && EVP_CIPHER_CTX_set_padding(context.get(), 0) == 1;
    // The cipher takes an int length: long buffers go in whole blocks of at most 1 GiB.
    constexpr std::size_t Piece = std::size_t{1} << 30;
    for (std::size_t done = 0; ok && done < size;) {
        // A 2.5 GiB buffer goes in as 1, 1 and 0.5 GiB. The piece size is a multiple of 16, so no
        // block is split, and the context carries the chaining from piece to piece.
        const int length = static_cast<int>(size - done < Piece ? size - done : Piece);
        int written = 0;
        ok = EVP_CipherUpdate(context.get(), data + done, &written, data + done, length) == 1 && written == length;
        done += static_cast<std::size_t>(length);
    }
    int last = 0;
    std::uint8_t rest[ProtectedMemory::BlockSize];
    ok = ok && EVP_CipherFinal_ex(context.get(), rest, &last) == 1 && last == 0;
    OPENSSL_cleanse(rest, sizeof rest);
    // OpenSSL keeps errors in a queue per thread; left there, they could be taken for the failure
    // of a later, unrelated call.
    if (!ok)
        ERR_clear_error();
    return ok;
}

} // namespace

bool ProtectedMemory::NewIv(Iv& iv) noexcept {
    if (RAND_bytes(iv.data(), static_cast<int>(iv.size())) == 1)
        return true;
    ERR_clear_error();
    return false;
}

bool ProtectedMemory::Protect(std::uint8_t* data, std::size_t size, const Iv& iv) noexcept {
    return Transform(data, size, iv, true);
}

bool ProtectedMemory::Unprotect(std::uint8_t* data, std::size_t size, const Iv& iv) noexcept {
    return Transform(data, size, iv, false);
}

} // namespace Data::impl

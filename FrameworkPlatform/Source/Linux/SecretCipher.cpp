/*
 * Encrypts and decrypts short secret values with AES-256-GCM through OpenSSL. A sealed value is
 * one byte block: nonce, then ciphertext as long as the text, then tag. The context string is not
 * stored but is authenticated, so OpenSecret must get the same key and the same context that
 * SealSecret got. A value that fails this check yields nullopt, while failures to seal throw.
 */
#include <Platform/Secrets.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>
#include <stdexcept>

namespace Platform::Secrets {

namespace {

// Both sizes are part of the stored layout, so changing one makes existing values unreadable.
// Twelve bytes is also OpenSSL's default nonce length for GCM, which is why no call sets it.
constexpr std::size_t NonceSize = 12;
constexpr std::size_t TagSize = 16;

struct ContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const noexcept { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter>;

CipherContext NewContext() {
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context)
        throw std::runtime_error("Cannot create a cipher context!");
    return context;
}

[[noreturn]] void ThrowCipherFailure() {
    // OpenSSL keeps a queue of errors per thread; entries left there could be mistaken for the
    // cause of a later failure elsewhere.
    ERR_clear_error();
    throw std::runtime_error("Encrypting a secret value failed!");
}

// The EVP functions take int lengths, so a larger size_t has to be refused before it is narrowed.
// The limit is 1073741823 bytes.
int Length(std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX / 2))
        throw std::runtime_error("A secret value is too long to be stored!");
    return static_cast<int>(size);
}

} // namespace

std::vector<std::uint8_t> SealSecret(const SecretKey& secret, std::string_view plain, std::string_view context) {
    // A text of 5 bytes gives 33: nonce in 0 to 11, ciphertext in 12 to 16, tag in 17 to 32.
    std::vector<std::uint8_t> sealed(NonceSize + plain.size() + TagSize);
    // Each call draws a fresh nonce, because GCM loses its protection when a nonce is repeated
    // under the same key.
    if (RAND_bytes(sealed.data(), static_cast<int>(NonceSize)) != 1)
        ThrowCipherFailure();
    const int plainLength = Length(plain.size());
    const int contextLength = Length(context.size());
    secret.Use([&](const SecretKeyBytes& key) {
        CipherContext cipher = NewContext();
        int written = 0;
        // The order is fixed: key and nonce, then the context with a null output so that it is
        // only authenticated, then the text, then the final step, and only after that the tag.
        if (EVP_EncryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, key.data(), sealed.data()) != 1 ||
            EVP_EncryptUpdate(cipher.get(), nullptr, &written, reinterpret_cast<const unsigned char*>(context.data()),
                              contextLength) != 1 ||
            EVP_EncryptUpdate(cipher.get(), sealed.data() + NonceSize, &written,
                              reinterpret_cast<const unsigned char*>(plain.data()), plainLength) != 1 ||
            EVP_EncryptFinal_ex(cipher.get(), sealed.data() + NonceSize + written, &written) != 1 ||
            EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(TagSize),
                                sealed.data() + NonceSize + plain.size()) != 1)
            ThrowCipherFailure();
    });
    return sealed;
}

std::optional<std::string> OpenSecret(const SecretKey& secret, const std::vector<std::uint8_t>& sealed,
                                      std::string_view context) {
    // Even an empty text seals to 28 bytes, so anything shorter can't be a sealed value. Exactly
    // 28 opens to an empty string.
    if (sealed.size() < NonceSize + TagSize)
        return std::nullopt;
    const std::size_t textSize = sealed.size() - NonceSize - TagSize;
    const int textLength = Length(textSize);
    const int contextLength = Length(context.size());
    std::string plain(textSize, '\0');
    bool opened = false;
    secret.Use([&](const SecretKeyBytes& key) {
        CipherContext cipher = NewContext();
        int written = 0;
        // The control call wants a non-const pointer and the sealed bytes are const, hence the
        // copy.
        std::vector<std::uint8_t> tag(sealed.end() - TagSize, sealed.end());
        // The tag must be set before the final step, since that step compares it. Until it
        // succeeds, the bytes in plain are decrypted but not verified.
        opened =
            EVP_DecryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, key.data(), sealed.data()) == 1 &&
            EVP_DecryptUpdate(cipher.get(), nullptr, &written, reinterpret_cast<const unsigned char*>(context.data()),
                              contextLength) == 1 &&
            EVP_DecryptUpdate(cipher.get(), reinterpret_cast<unsigned char*>(plain.data()), &written,
                              sealed.data() + NonceSize, textLength) == 1 &&
            EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(TagSize), tag.data()) == 1 &&
            EVP_DecryptFinal_ex(cipher.get(), reinterpret_cast<unsigned char*>(plain.data()) + written, &written) == 1;
    });
    // Unverified output must not reach the caller, and it is wiped with OPENSSL_cleanse because
    // the compiler may drop an ordinary clearing of memory that is about to be freed.
    if (!opened) {
        ERR_clear_error();
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

} // namespace Platform::Secrets

#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IArray.h>
#include <ZR/Interfaces/IEncryption.h>

#include <cstdint>
#include <memory>

struct evp_cipher_ctx_st;

namespace ZR::Encryption::impl {

// AES block by block without chaining (electronic codebook), the last block filled
// with zero bytes. The cipher runs in OpenSSL; the instance keeps a prepared context
// with the expanded key, and each call works on a copy of its own, so calls on one
// instance may run at the same time.
class Aes256Impl final : public Core::impl::ObjectImpl<Interfaces::IEncryption> {
public:
    // Key lengths 16, 24 and 32 give AES-128, AES-192 and AES-256. Throws when the
    // length is another or the cipher cannot be prepared.
    Aes256Impl(const void* key, std::uint64_t length);

    bool Encrypt(Data::Interfaces::IArray* input, Data::Interfaces::IArray** output, Core::IErrorCode** error) override;
    bool Decrypt(Data::Interfaces::IArray* input, Data::Interfaces::IArray** output, Core::IErrorCode** error) override;

    // Sizes are handled as signed 32-bit counts: 2^31 bytes and more are refused.
    static constexpr std::uint64_t MaximumInputSize = 0x7FFFFFFFu;
    static constexpr std::uint64_t BlockSize = 16;

private:
    ~Aes256Impl() override;

    Core::Ptr<Data::Interfaces::IArray> Run(Data::Interfaces::IArray* input, bool encrypt) const;

    struct ContextDeleter {
        void operator()(evp_cipher_ctx_st* context) const noexcept;
    };
    std::unique_ptr<evp_cipher_ctx_st, ContextDeleter> m_encrypt;
    std::unique_ptr<evp_cipher_ctx_st, ContextDeleter> m_decrypt;
};

} // namespace ZR::Encryption::impl

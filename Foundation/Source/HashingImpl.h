#pragma once

#include <Core/ObjectImpl.h>
#include <Data/Interfaces/IHashing.h>
#include <Data/Interfaces/ISecureString.h>

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>

namespace Data::Hashing::impl {

// Algorithm codes used inside the library; the factories map their arguments to them.
enum class Algorithm : std::int32_t { MD5 = 0, Sha1 = 1, Sha256 = 2, Sha384 = 3, Sha512 = 4 };

// One digest function (or HMAC over it, when created with a key). The digest state
// is made once and reset for every input, so each Hash call digests exactly its own
// data and a keyed instance keeps its key. Calls on one instance must not overlap.
class HashingImpl final : public Core::impl::ObjectImpl<Data::Interfaces::IHashing> {
public:
    // A null key gives the plain digest function; an empty key is refused.
    HashingImpl(std::int32_t algorithm, Data::Interfaces::ISecureString* key);
    ~HashingImpl() override;

    bool Hash(const void* data, std::size_t size, Data::Interfaces::IArray** digest,
              Core::IErrorCode** error) override;

    std::size_t GetDigestLength() const noexcept { return m_digestLength; }

private:
    void Open(const char* name, bool keyed);
    void CreateHash(Data::Interfaces::ISecureString* key);
    void SetKey(const std::uint8_t* key, std::size_t length);
    void Close() noexcept;

    EVP_MD* m_digest = nullptr;
    EVP_MD_CTX* m_digestContext = nullptr;
    EVP_MAC* m_mac = nullptr;
    EVP_MAC_CTX* m_macContext = nullptr;
    std::size_t m_digestLength = 0;
};

} // namespace Data::Hashing::impl

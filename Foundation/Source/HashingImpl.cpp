/*
 * Computes digests, or HMACs when a key is given, through OpenSSL's EVP interface. Construction
 * fetches the algorithm, makes one context for the chosen mode and initialises it, loading the key
 * if there is one; Hash then restarts that same context for each input. The context is shared
 * state that a call changes from start to finish, which is why calls on one instance must not
 * overlap. OpenSSL failures are reported as NTSTATUS-style numbers with a matching text.
 */
#include "HashingImpl.h"

#include "ArrayImpl.h"
#include "MultiByteStringImpl.h"
#include "SecureString.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Core/StringFormat.h>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace Data::Hashing::impl {

namespace {

// Status codes of the hashing layer, with the texts that go with them.
constexpr std::int32_t StatusUnsuccessful = static_cast<std::int32_t>(0xC0000001u);
// The cast makes these negative, and %d prints them that way: 0xC0000017 appears in a message as
// -1073741801.
constexpr std::int32_t StatusNoMemory = static_cast<std::int32_t>(0xC0000017u);
constexpr std::int32_t StatusNotFound = static_cast<std::int32_t>(0xC0000225u);

std::string StatusText(std::int32_t status) {
    switch (status) {
    case StatusUnsuccessful:
        return "The requested operation was unsuccessful.\r\n";
    case StatusNoMemory:
        return "Not enough memory is available to complete the operation.\r\n";
    case StatusNotFound:
        return "The object was not found.\r\n";
    default:
        return "<Error message could not be obtained from Ntdll.dll>";
    }
}

// The format must take the number first and the text second, as the *Failed constants below do.
[[noreturn]] void ThrowStatus(const char* format, std::int32_t status) {
    // What OpenSSL queued on this thread is not ours to leave behind.
    ERR_clear_error();
    throw std::runtime_error(Core::StringFormat(format, status, StatusText(status)));
}

const char* AlgorithmName(std::int32_t algorithm) {
    switch (static_cast<Algorithm>(algorithm)) {
    case Algorithm::MD5:
        return "MD5";
    case Algorithm::Sha1:
        return "SHA1";
    case Algorithm::Sha256:
        return "SHA256";
    case Algorithm::Sha384:
        return "SHA384";
    case Algorithm::Sha512:
        return "SHA512";
    }
    // A code outside the enumeration, such as 5, matches no case and ends up here.
    throw std::runtime_error("Unsupported algorithm");
}

constexpr const char* OpenFailed = "Failed to open algoritm provider! NTSTATUS: %d, Message: %s";
constexpr const char* ObjectSizeFailed = "Failed to calculate object size! NTSTATUS: %d, Message: %s";
constexpr const char* HashSizeFailed = "Failed to calculate hash size! NTSTATUS: %d, Message: %s";
constexpr const char* CreateFailed = "Failed to create hash! NTSTATUS: %d, Message: %s";
constexpr const char* HashFailed = "Failed to hash data! NTSTATUS: %d, Message: %s";
constexpr const char* FinishFailed = "Failed to finish hashing! NTSTATUS: %d, Message: %s";
constexpr const char* EmptyKey = "HMAC key must not be empty!";

} // namespace

// The name lookup and the empty-key check come before Open, so a bad argument fails before any
// OpenSSL object exists.
HashingImpl::HashingImpl(std::int32_t algorithm, Data::Interfaces::ISecureString* key) {
    const char* name = AlgorithmName(algorithm);
    if (key != nullptr && key->GetLength() == 0)
        throw std::runtime_error(EmptyKey);
    try {
        Open(name, key != nullptr);
        CreateHash(key);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so whatever Open had
        // already made must be freed here.
        Close();
        throw;
    }
}

HashingImpl::~HashingImpl() { Close(); }

// Works on a partly opened object too, since the OpenSSL free functions accept null. Clearing the
// pointers keeps a second call from freeing them twice.
void HashingImpl::Close() noexcept {
    EVP_MAC_CTX_free(m_macContext);
    EVP_MAC_free(m_mac);
    EVP_MD_CTX_free(m_digestContext);
    EVP_MD_free(m_digest);
    m_macContext = nullptr;
    m_mac = nullptr;
    m_digestContext = nullptr;
    m_digest = nullptr;
}

// Makes only the context of the requested mode; the other stays null, and Hash later tells the
// modes apart by that. It must run before CreateHash, which needs the context and, with a key, the
// digest length.
void HashingImpl::Open(const char* name, bool keyed) {
    m_digest = EVP_MD_fetch(nullptr, name, nullptr);
    if (m_digest == nullptr)
        ThrowStatus(OpenFailed, StatusNotFound);
    if (keyed) {
        m_mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
        if (m_mac == nullptr)
            ThrowStatus(OpenFailed, StatusNotFound);
        m_macContext = EVP_MAC_CTX_new(m_mac);
        if (m_macContext == nullptr)
            ThrowStatus(ObjectSizeFailed, StatusNoMemory);
    } else {
        m_digestContext = EVP_MD_CTX_new();
        if (m_digestContext == nullptr)
            ThrowStatus(ObjectSizeFailed, StatusNoMemory);
    }
    const int length = EVP_MD_get_size(m_digest);
    if (length <= 0)
        ThrowStatus(HashSizeFailed, StatusUnsuccessful);
    m_digestLength = static_cast<std::size_t>(length);
}

void HashingImpl::SetKey(const std::uint8_t* key, std::size_t length) {
    // A key that reports a length but hands out no text is no key either.
    if (length == 0)
        throw std::runtime_error(EmptyKey);
    // HMAC has to be told which digest to run on. The size 0 lets OpenSSL measure the name itself,
    // and the const_cast is needed only for the parameter's type.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(EVP_MD_get0_name(m_digest)), 0),
        OSSL_PARAM_construct_end()};
    // The MAC size must equal the digest length, for instance 32 bytes for SHA256, because Hash
    // sizes its output buffer by m_digestLength.
    if (EVP_MAC_init(m_macContext, key, length, params) != 1 ||
        EVP_MAC_CTX_get_mac_size(m_macContext) != m_digestLength)
        ThrowStatus(CreateFailed, StatusUnsuccessful);
}

void HashingImpl::CreateHash(Data::Interfaces::ISecureString* key) {
    if (key == nullptr) {
        if (EVP_DigestInit_ex(m_digestContext, m_digest, nullptr) != 1)
            ThrowStatus(CreateFailed, StatusUnsuccessful);
        return;
    }
    // Our own secure strings decrypt straight into a buffer that wipes itself.
    if (const auto* secure = dynamic_cast<const Data::impl::SecureString*>(key)) {
        // The revealed key lives only until the return below; by then EVP_MAC_init has taken it
        // into the context.
        const Data::impl::SecretBuffer plain = secure->Reveal();
        SetKey(plain.GetData(), secure->GetLength());
        return;
    }
    Core::Ptr<Data::Interfaces::IString> text;
    Core::CallChecked([&](Core::IErrorCode** error) { return key->GetText(text.GetAddressOf(), error); });
    if (text.IsEmpty())
        throw std::runtime_error("SecureString: Decrypt memory failed!");
    // Our own string wipes its buffers when it goes.
    if (auto* string = dynamic_cast<Data::impl::MultiByteStringImpl*>(text.GetRaw()))
        string->MakeSensitive();
    const std::uint64_t size = text->GetSize();
    // The reported size counts one byte beyond the key text, so 17 means a 16-byte key. Size 0 is
    // handled apart because subtracting from it would wrap to a huge length; size 1 gives length
    // 0, which SetKey refuses.
    const std::size_t length = size == 0 ? 0 : static_cast<std::size_t>(size - 1);
    struct Overwrite {
        Data::Interfaces::IString& text;
        std::size_t length;
        // The key's plain copy is overwritten in place before the string goes.
        ~Overwrite() {
            // This also runs while an exception from SetKey is unwinding, where a second one
            // leaving the destructor would end the process.
            try {
                if (length != 0) {
                    const std::vector<char> zeros(length, '\0');
                    text.SetUtf8(zeros.data(), zeros.size());
                }
            } catch (...) {
            }
        }
    } overwrite{*text, length};
    SetKey(static_cast<const std::uint8_t*>(text->GetData()), length);
}

bool HashingImpl::Hash(const void* data, std::size_t size, Data::Interfaces::IArray** digest,
                       Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(data);
        Core::CheckOutPointer(digest);
        auto result = Core::MakeObject<Data::impl::ArrayImpl>();
        // Sized before hashing, since the final step writes straight into this buffer.
        result->Resize(1, m_digestLength);
        auto* out = static_cast<unsigned char*>(result->GetBuffer());
        if (m_macContext != nullptr) {
            // A null key restarts the state with the key set at creation.
            if (EVP_MAC_init(m_macContext, nullptr, 0, nullptr) != 1 ||
                EVP_MAC_update(m_macContext, static_cast<const unsigned char*>(data), size) != 1)
                ThrowStatus(HashFailed, StatusUnsuccessful);
            std::size_t written = 0;
            if (EVP_MAC_final(m_macContext, out, &written, m_digestLength) != 1 || written != m_digestLength)
                ThrowStatus(FinishFailed, StatusUnsuccessful);
        } else {
            // Finalising leaves the context unusable until it is initialised again. Doing that at
            // the start of each call, rather than at the end, also drops data left over from a
            // call that failed halfway.
            if (EVP_DigestInit_ex(m_digestContext, m_digest, nullptr) != 1 ||
                EVP_DigestUpdate(m_digestContext, data, size) != 1)
                ThrowStatus(HashFailed, StatusUnsuccessful);
            unsigned int written = 0;
            if (EVP_DigestFinal_ex(m_digestContext, out, &written) != 1 || written != m_digestLength)
                ThrowStatus(FinishFailed, StatusUnsuccessful);
        }
        // Handed over only after the digest is complete, so a failure above releases the array and
        // leaves the caller's pointer untouched.
        Core::Ptr<Data::Interfaces::IArray>(std::move(result)).MoveTo(digest);
        return true;
    });
}

} // namespace Data::Hashing::impl

#include "SecureString.h"

#include "MultiByteStringImpl.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>

#include <openssl/crypto.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace Data::impl {

namespace {

std::size_t ProtectedSize(std::size_t length) {
    const std::size_t rest = length % ProtectedMemory::BlockSize;
    if (rest == 0)
        return length;
    if (length > SIZE_MAX - ProtectedMemory::BlockSize)
        throw std::length_error("SecureString: Text is too long!");
    return length + (ProtectedMemory::BlockSize - rest);
}

} // namespace

SecureString::SecureString(const char* text, std::size_t length) : m_length(length) {
    if (length == 0)
        return;
    if (text == nullptr)
        throw std::invalid_argument("SecureString: Text must not be null when its length is not zero!");
    m_size = ProtectedSize(length);
    m_protected.reset(new std::uint8_t[m_size]());
    std::memcpy(m_protected.get(), text, length);
    if (!ProtectedMemory::NewIv(m_iv) || !ProtectedMemory::Protect(m_protected.get(), m_size, m_iv)) {
        OPENSSL_cleanse(m_protected.get(), m_size);
        throw std::runtime_error("SecureString: Encprytion failed!");
    }
}

SecureString::~SecureString() {
    if (m_protected)
        OPENSSL_cleanse(m_protected.get(), m_size);
}

SecretBuffer SecureString::Reveal() const {
    SecretBuffer plain(m_size);
    if (m_size == 0)
        return plain;
    std::memcpy(plain.GetData(), m_protected.get(), m_size);
    if (!ProtectedMemory::Unprotect(plain.GetData(), m_size, m_iv))
        throw std::runtime_error("SecureString: Decrypt memory failed!");
    return plain;
}

bool SecureString::GetText(Data::Interfaces::IString** output, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(output);
        const SecretBuffer plain = Reveal();
        auto text = Core::MakeObject<MultiByteStringImpl>();
        // The caller's copy wipes every buffer it gives up, however it is converted.
        text->MakeSensitive();
        text->SetUtf8(reinterpret_cast<const char*>(plain.GetData()), m_length);
        Core::Ptr<Data::Interfaces::IString>(std::move(text)).MoveTo(output);
        return true;
    });
}

} // namespace Data::impl

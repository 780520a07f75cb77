#pragma once

#include "ProtectedMemory.h"

#include <Core/ObjectImpl.h>
#include <Data/Interfaces/ISecureString.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Data::impl {

// A secret text held only encrypted: the buffer is the text rounded up to whole
// protection blocks, zero-filled, and protected in place at creation. The object is
// immutable; every read decrypts a fresh copy that is wiped after use.
class SecureString final : public Core::impl::ObjectImpl<Data::Interfaces::ISecureString> {
public:
    SecureString(const char* text, std::size_t length);
    ~SecureString() override;

    bool GetText(Data::Interfaces::IString** output, Core::IErrorCode** error) override;
    std::size_t GetLength() const override { return m_length; }

    // The plain text (GetLength bytes, then zero bytes up to a whole block) in a buffer
    // that wipes itself.
    SecretBuffer Reveal() const;

    // What the object keeps in memory. Tests read it from outside the library, without
    // the class's type information, so these two are left out of dynamic type checks.
    __attribute__((no_sanitize("vptr"))) std::size_t GetProtectedSize() const noexcept { return m_size; }
    __attribute__((no_sanitize("vptr"))) const std::uint8_t* GetProtectedData() const noexcept {
        return m_protected.get();
    }

private:
    std::unique_ptr<std::uint8_t[]> m_protected;
    std::size_t m_size = 0;
    std::size_t m_length = 0;
    ProtectedMemory::Iv m_iv{};
};

} // namespace Data::impl

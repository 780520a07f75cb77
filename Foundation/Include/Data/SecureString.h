#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/ISecureString.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace Data {

// Value wrapper of a secret text held encrypted in process memory. Copies share the
// object. An empty wrapper stands for the empty text.
class SecureString {
public:
    SecureString() noexcept = default;
    explicit SecureString(Core::Ptr<Interfaces::ISecureString> secret) noexcept : m_secret(std::move(secret)) {}
    // Protects a copy of the UTF-8 text; the foundation's message is thrown when it fails.
    explicit SecureString(std::string_view text);

    // The plain text, as UTF-8; the caller wipes it when done. Empty for an empty wrapper.
    std::string GetText() const;
    // Length in bytes of the text it was made from.
    std::size_t GetLength() const noexcept { return m_secret.IsEmpty() ? 0 : m_secret->GetLength(); }

    const Core::Ptr<Interfaces::ISecureString>& GetInterface() const noexcept { return m_secret; }
    bool IsEmpty() const noexcept { return m_secret.IsEmpty(); }

private:
    Core::Ptr<Interfaces::ISecureString> m_secret;
};

} // namespace Data

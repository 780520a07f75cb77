#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/ISecureString.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::Secrets {

inline constexpr std::size_t SecretKeySize = 32;
using SecretKeyBytes = std::array<std::uint8_t, SecretKeySize>;

// A 256-bit key held as a protected string; its bytes exist in the clear only while
// one use runs, and are wiped after it.
class SecretKey {
public:
    // Takes the bytes and wipes the caller's copy.
    static SecretKey FromBytes(SecretKeyBytes& bytes);
    // A new random key.
    static SecretKey Random();

    void Use(const std::function<void(const SecretKeyBytes&)>& use) const;

private:
    explicit SecretKey(Core::Ptr<::Data::Interfaces::ISecureString> text) : m_text(std::move(text)) {}
    Core::Ptr<::Data::Interfaces::ISecureString> m_text;
};

// The file that keeps this installation's secret: "Zerith/WorkspaceSecret" under
// $XDG_CONFIG_HOME (an absolute path), else under ~/.config.
std::filesystem::path InstallationSecretPath();

// The installation's secret, made and kept on first use. The file must be a regular
// file of the current user that no one else can read or write; a damaged file is
// reported and left as it is.
SecretKey LoadOrCreateInstallationSecret();

// The installation's secret for reading what was stored under it: as above, but a
// missing file is an error and none is made.
SecretKey LoadInstallationSecret();

// AES-256-GCM under a secret key. A sealed value is a fresh 12-byte nonce, the cipher
// text and the 16-byte tag; the context (where the value is stored) is authenticated
// with it, so a value copied to another place does not open there.
std::vector<std::uint8_t> SealSecret(const SecretKey& secret, std::string_view plain, std::string_view context);

// The plain text, or nothing when the key or the context does not match or the bytes
// are damaged. The caller wipes the text after use.
std::optional<std::string> OpenSecret(const SecretKey& secret, const std::vector<std::uint8_t>& sealed,
                                      std::string_view context);

} // namespace Platform::Secrets

#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/ISecureString.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace ZR::Workspace {

inline constexpr std::size_t SecretKeySize = 32;
using SecretKeyBytes = std::array<std::uint8_t, SecretKeySize>;

// A 256-bit key held as a protected string; its bytes exist in the clear only while
// one use runs, and are wiped after it.
class WorkspaceSecret {
public:
    // Takes the bytes and wipes the caller's copy.
    static WorkspaceSecret FromBytes(SecretKeyBytes& bytes);
    // A new random key.
    static WorkspaceSecret Random();

    void Use(const std::function<void(const SecretKeyBytes&)>& use) const;

private:
    explicit WorkspaceSecret(Core::Ptr<::Data::Interfaces::ISecureString> text) : m_text(std::move(text)) {}
    Core::Ptr<::Data::Interfaces::ISecureString> m_text;
};

// The file that keeps this installation's workspace secret: "Zerith/WorkspaceSecret"
// under $XDG_CONFIG_HOME (an absolute path), else under ~/.config.
std::filesystem::path InstallationSecretPath();

// The installation's secret, made and kept on first use. The file must be a regular
// file of the current user that no one else can read or write; a damaged file is
// reported and left as it is.
WorkspaceSecret LoadOrCreateInstallationSecret();

} // namespace ZR::Workspace

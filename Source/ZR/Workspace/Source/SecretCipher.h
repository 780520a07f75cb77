#pragma once

#include "WorkspaceSecret.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZR::Workspace {

// AES-256-GCM under the workspace secret. A sealed value is a fresh 12-byte nonce, the
// cipher text and the 16-byte tag; the context (where the value is stored) is
// authenticated with it, so a value copied to another place does not open there.
std::vector<std::uint8_t> SealSecret(const WorkspaceSecret& secret, std::string_view plain, std::string_view context);

// The plain text, or nothing when the key or the context does not match or the bytes
// are damaged. The caller wipes the text after use.
std::optional<std::string> OpenSecret(const WorkspaceSecret& secret, const std::vector<std::uint8_t>& sealed,
                                      std::string_view context);

} // namespace ZR::Workspace

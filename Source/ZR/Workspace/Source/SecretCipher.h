#pragma once

#include "WorkspaceSecret.h"

namespace ZR::Workspace {

// AES-256-GCM sealing of secret values, from the platform.
using Platform::Secrets::OpenSecret;
using Platform::Secrets::SealSecret;

} // namespace ZR::Workspace

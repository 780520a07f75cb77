#pragma once

#include <Platform/Secrets.h>

namespace ZR::Workspace {

// The workspace secret is the platform's secret key; the installation's one is kept
// by the platform.
using WorkspaceSecret = Platform::Secrets::SecretKey;
using Platform::Secrets::InstallationSecretPath;
using Platform::Secrets::LoadOrCreateInstallationSecret;
using Platform::Secrets::SecretKeyBytes;
using Platform::Secrets::SecretKeySize;

} // namespace ZR::Workspace

#pragma once

#include <Core/Ptr.h>
#include <Tarsel/ICredentials.h>
#include <Tarsel/IIdentityProvider.h>
#include <Tarsel/IModuleInstance.h>
#include <Tarsel/IUser.h>

#include <cstdint>
#include <string>
#include <vector>

// Sign-in with the account the program runs under, over the security support provider, and
// the account as an identity provider of one user. Security failures are raised as
// "<status>: <message>".
namespace Tarsel::Modules::Authorization::Windows {

// Every installed package, in the provider's order; empty when they cannot be listed.
std::vector<Core::Ptr<ISecurityPackage>> EnumerateSecurityPackages();
// The first package whose name equals the text ignoring ASCII case; throws "Security package
// <name> not found".
Core::Ptr<ISecurityPackage> FindSecurityPackage(const std::string& name);
// Credentials of the current logon; throws "Invalid credential use specified" for a use
// outside the three.
Core::Ptr<ICredentials> CreateCredentials(const Core::Ptr<ISecurityPackage>& package, CredentialUse use);
// A client context towards the target ("HTTP/host"); the credentials must be this module's
// and not inbound.
Core::Ptr<IClientSecurityContext> CreateClientSecurityContext(const Core::Ptr<ICredentials>& credentials,
                                                              const std::string& targetName);
Core::Ptr<IIdentityProvider> CreateWindowsIdentityProvider(const Core::Ptr<IModuleInstance>& moduleInstance,
                                                           const std::string& name);
// The process's account with its role and type from the operator database.
Core::Ptr<IUser> GetCurrentWindowsUser(IModuleInstance* moduleInstance);

// Name formats of GetExtendedUserName.
inline constexpr std::int32_t NameDisplay = 3;
inline constexpr std::int32_t NameUniqueId = 6;

std::string GetExtendedUserName(std::int32_t nameFormat);
std::string GetPlainUserName();
// The unique id without braces, else the login name.
std::string GetCurrentUserId();
bool IsLocalSystem();

// Whether the local development setting lets the LOCL tier make the account Admin; off unless
// the environment variable "TARSEL_LOCAL_DEVELOPMENT" is "1" or "true".
bool IsLocalDevelopment();

} // namespace Tarsel::Modules::Authorization::Windows

#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/ISecureString.h>
#include <Data/Structures/Uuid.h>
#include <Tarsel/IIdentityProvider.h>
#include <Tarsel/IModuleInstance.h>

#include <cstdint>
#include <string>
#include <vector>

// Identity providers with accounts of their own: those of an accounts document, and the one
// built-in account of the application's service.
namespace Tarsel::Modules::Authorization::Internal {

struct InternalAccount {
    Data::Structures::_UUID uid{};
    std::string loginName;
    std::string fullName;
    std::string email;
    // The SHA-256 digest of the password, two hexadecimal digits a byte; empty when the
    // account has an Argon2id hash.
    std::string passwordSha256;
    std::int32_t userRole = 0;
    std::int32_t userType = 0;
    // An encoded Argon2id hash ("$argon2id$v=19$m=...,t=...,p=...$salt$hash"), preferred over
    // the digest; empty when the document gives none.
    std::string passwordArgon2id;
};

// The accounts of a document {"accounts": [...]}; every member of an account is required,
// but "passwordSha256" may give way to "passwordArgon2id". Throws on the first fault.
std::vector<InternalAccount> GetLogins(const Core::Ptr<Data::Interfaces::IJsonDocument>& document);

Core::Ptr<IIdentityProvider> CreateInternalIdentityProvider(const Core::Ptr<IModuleInstance>& moduleInstance,
                                                            const std::string& name,
                                                            const Core::Ptr<Data::Interfaces::IJsonDocument>& document);

// The provider of the application's service account "Tarsel", whose password is the
// service client's (the Secret Service entry of the instance's server); without one the
// account authenticates nobody.
Core::Ptr<IIdentityProvider> CreateApplicationIdentityProvider(const Core::Ptr<IModuleInstance>& moduleInstance,
                                                               const std::string& name);
// The same with the service password given.
Core::Ptr<IIdentityProvider>
CreateApplicationIdentityProvider(const Core::Ptr<IModuleInstance>& moduleInstance, const std::string& name,
                                  const Core::Ptr<Data::Interfaces::ISecureString>& servicePassword);

} // namespace Tarsel::Modules::Authorization::Internal

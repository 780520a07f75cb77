#pragma once

#include <Core/Export.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/ISecureString.h>

#include <string>

// Stored credentials in the desktop Secret Service (schema "org.zr.Credential",
// attributes target and user, default collection). The service keeps them encrypted;
// a missing service is an error, never a fallback to plain files.
namespace Platform::Windows::Credentials {

struct Credential {
    Core::Ptr<Data::Interfaces::ISecureString> Secret;
    std::string UserName;
};

ZR_INTERFACE void Write(const std::string& target, const std::string& user,
                        const Core::Ptr<Data::Interfaces::ISecureString>& secret);
ZR_INTERFACE Credential Read(const std::string& target);
ZR_INTERFACE bool Exists(const std::string& target);
// Removes the credential; false when none was stored.
ZR_INTERFACE bool Delete(const std::string& target);

} // namespace Platform::Windows::Credentials

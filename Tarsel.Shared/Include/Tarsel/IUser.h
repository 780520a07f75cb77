#pragma once

#include <Core/Export.h>
#include <Core/IObject.h>
#include <Tarsel/UserEnums.h>

#include <string>

namespace Tarsel {

// Who works with the system: a read-only record of identity, the provider that vouched
// for it, and the user's role and type. Texts are returned as new UTF-8 copies.
struct ZR_INTERFACE IUser : Core::IObject {
    // For Windows users the account's unique id, for internal accounts the account's UUID
    // without braces, for server users the "uid".
    virtual std::string GetId() = 0;
    virtual std::string GetLoginName() = 0;
    virtual std::string GetFullName() = 0;
    // May be empty.
    virtual std::string GetEmail() = 0;
    virtual std::string GetIdentityProviderName() = 0;
    virtual std::string GetUserPrincipalName() = 0;
    virtual IdentityProviderType GetIdentityProviderType() = 0;
    virtual UserRole GetRole() = 0;
    virtual UserType GetType() = 0;
    // False for every user this system creates.
    virtual bool GetReservedFlag() = 0;
};

} // namespace Tarsel

#pragma once

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IObjectList.h>
#include <Tarsel/IUser.h>

#include <cstdint>

namespace Tarsel {

// Every identity provider of an installation behind one object: authenticates against the
// provider that knows the login name, lists all users, copies them into the operator
// database's users table and changes a user's role or type there. Operations follow the
// export convention (out-parameter null on entry; failure as false with the error object).
struct ZR_INTERFACE IIdentityStore : Core::IObject {
    virtual bool _abi_SetUserRole(const char* userId, std::int32_t role, Core::IErrorCode** error) = 0;
    virtual bool _abi_SetUserType(const char* userId, std::int32_t type, Core::IErrorCode** error) = 0;
    virtual bool _abi_SynchronizeUsers(Core::IErrorCode** error) = 0;
    virtual bool _abi_GetUsers(Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
    virtual bool _abi_Authenticate(const char* userName, const char* password, IUser** out,
                                   Core::IErrorCode** error) = 0;
    virtual bool _abi_GetIdentityProviders(Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
};

} // namespace Tarsel

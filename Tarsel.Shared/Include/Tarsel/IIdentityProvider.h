#pragma once

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IString.h>
#include <Tarsel/IUser.h>
#include <Tarsel/UserEnums.h>

#include <string>
#include <vector>

namespace Tarsel {

// A source of users: lists them, finds one by id, login name or user principal name, and
// authenticates a user name with a password. The _abi_ operations follow the export
// convention (result through the out-parameter, which must be null on entry; failure as
// false with the error object); a find that misses gives false without an error. The
// plain operations are what each provider supplies: a null user for not found, failures
// raised.
struct ZR_INTERFACE IIdentityProvider : Core::IObject {
    virtual bool _abi_GetName(Data::Interfaces::IString** out, Core::IErrorCode** error) = 0;
    virtual IdentityProviderType _abi_GetType() = 0;
    virtual bool _abi_FindUserById(const char* id, IUser** out, Core::IErrorCode** error) = 0;
    virtual bool _abi_FindUserByLoginName(const char* loginName, IUser** out, Core::IErrorCode** error) = 0;
    virtual bool _abi_FindUserByUserPrincipalName(const char* userPrincipalName, IUser** out,
                                                  Core::IErrorCode** error) = 0;
    virtual bool _abi_GetUsers(Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
    virtual bool _abi_Authenticate(const char* userName, const char* password, IUser** out,
                                   Core::IErrorCode** error) = 0;

    virtual std::vector<Core::Ptr<IUser>> GetUsers() = 0;
    virtual Core::Ptr<IUser> FindUserById(const std::string& id) = 0;
    virtual Core::Ptr<IUser> FindUserByLoginName(const std::string& loginName) = 0;
    virtual Core::Ptr<IUser> FindUserByUserPrincipalName(const std::string& userPrincipalName) = 0;
    virtual Core::Ptr<IUser> Authenticate(const std::string& userName, const std::string& password) = 0;
};

} // namespace Tarsel

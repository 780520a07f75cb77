#pragma once

#include <Core/Export.h>
#include <Core/IObject.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IDateTime.h>

#include <cstdint>
#include <string>

namespace Tarsel {

struct IModuleInstance;
struct IUser;

// What credentials are acquired for.
enum class CredentialUse : std::int32_t {
    Inbound = 0,
    Outbound = 1,
    Both = 2,
};

// One installed security package.
struct ZR_INTERFACE ISecurityPackage : Core::IObject {
    virtual std::uint32_t GetCapabilities() = 0;
    virtual std::uint16_t GetVersion() = 0;
    virtual std::uint16_t GetRpcId() = 0;
    virtual std::uint32_t GetMaxToken() = 0;
    virtual std::string GetName() = 0;
    virtual std::string GetComment() = 0;
};

// Credentials of the current logon for one security package.
struct ZR_INTERFACE ICredentials : Core::IObject {
    virtual Core::Ptr<Data::Interfaces::IDateTime> GetExpiry() = 0;
    virtual std::string GetPrincipalName() = 0;
    virtual Core::Ptr<ISecurityPackage> GetSecurityPackage() = 0;
    // The user these credentials belong to.
    virtual Core::Ptr<IUser> GetUser(IModuleInstance* moduleInstance) = 0;
    virtual CredentialUse GetCredentialUse() = 0;
};

// The client side of one authentication exchange over credentials; each step takes the
// server's last token (none the first time) and gives the token for the server.
struct ZR_INTERFACE IClientSecurityContext : Core::IObject {
    virtual Core::Ptr<Data::Interfaces::IArray> Initialize(Data::Interfaces::IArray* inputToken) = 0;
    // The client side is done: established and no further step needed.
    virtual bool IsComplete() = 0;
    virtual bool IsContinueNeeded() = 0;
    // The package the exchange negotiated.
    virtual Core::Ptr<ISecurityPackage> GetPackageInfo() = 0;
};

} // namespace Tarsel

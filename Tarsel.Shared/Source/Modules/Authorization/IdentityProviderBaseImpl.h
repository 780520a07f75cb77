#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Tarsel/IIdentityProvider.h>
#include <Tarsel/IModuleInstance.h>

#include <string>

namespace Tarsel::Modules::Authorization::impl {

// The interface operations of every identity provider, over the plain operations each
// provider supplies. Name and type are fixed at construction.
class IdentityProviderBaseImpl : public Core::impl::ObjectImpl<Tarsel::IIdentityProvider> {
public:
    IdentityProviderBaseImpl(std::string name, IdentityProviderType type,
                             Core::Ptr<Tarsel::IModuleInstance> moduleInstance);

    bool _abi_GetName(Data::Interfaces::IString** out, Core::IErrorCode** error) final;
    IdentityProviderType _abi_GetType() final { return m_type; }
    bool _abi_FindUserById(const char* id, Tarsel::IUser** out, Core::IErrorCode** error) final;
    bool _abi_FindUserByLoginName(const char* loginName, Tarsel::IUser** out, Core::IErrorCode** error) final;
    bool _abi_FindUserByUserPrincipalName(const char* userPrincipalName, Tarsel::IUser** out,
                                          Core::IErrorCode** error) final;
    bool _abi_GetUsers(Data::Interfaces::IObjectList** out, Core::IErrorCode** error) final;
    bool _abi_Authenticate(const char* userName, const char* password, Tarsel::IUser** out,
                           Core::IErrorCode** error) final;

protected:
    const std::string& GetProviderName() const noexcept { return m_name; }
    IdentityProviderType GetProviderType() const noexcept { return m_type; }
    const Core::Ptr<Tarsel::IModuleInstance>& GetModuleInstance() const noexcept { return m_moduleInstance; }

private:
    const std::string m_name;
    const IdentityProviderType m_type;
    Core::Ptr<Tarsel::IModuleInstance> m_moduleInstance;
};

} // namespace Tarsel::Modules::Authorization::impl

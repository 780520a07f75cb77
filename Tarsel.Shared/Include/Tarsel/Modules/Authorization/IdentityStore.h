#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/ObjectList.h>
#include <Tarsel/IIdentityProvider.h>
#include <Tarsel/IIdentityStore.h>
#include <Tarsel/IModuleInstance.h>

#include <vector>

namespace Tarsel::Modules::Authorization {

// The store: its providers in the order of registration, which decides who answers first.
// Nothing is added or removed after CreateIdentityStore.
class IdentityStoreImpl final : public Core::impl::ObjectImpl<Tarsel::IIdentityStore> {
public:
    explicit IdentityStoreImpl(Core::Ptr<Tarsel::IModuleInstance> moduleInstance);

    bool _abi_SetUserRole(const char* userId, std::int32_t role, Core::IErrorCode** error) override;
    bool _abi_SetUserType(const char* userId, std::int32_t type, Core::IErrorCode** error) override;
    bool _abi_SynchronizeUsers(Core::IErrorCode** error) override;
    bool _abi_GetUsers(Data::Interfaces::IObjectList** out, Core::IErrorCode** error) override;
    bool _abi_Authenticate(const char* userName, const char* password, Tarsel::IUser** out,
                           Core::IErrorCode** error) override;
    bool _abi_GetIdentityProviders(Data::Interfaces::IObjectList** out, Core::IErrorCode** error) override;

    void AddProvider(Core::Ptr<Tarsel::IIdentityProvider> provider);
    const std::vector<Core::Ptr<Tarsel::IIdentityProvider>>& GetProviders() const noexcept { return m_providers; }

private:
    Core::Ptr<Tarsel::IModuleInstance> m_moduleInstance;
    std::vector<Core::Ptr<Tarsel::IIdentityProvider>> m_providers;
};

// A bare store: one reference, owned by the result; it holds its own reference to the
// module instance and no provider.
Core::Ptr<IdentityStoreImpl> CreateIdentityStoreImpl(const Core::Ptr<Tarsel::IModuleInstance>& moduleInstance);

// The users of an object list, in its order. An empty element or one that is no user fails
// with the null-pointer or the cast message, and nothing is kept.
std::vector<Core::Ptr<Tarsel::IUser>> ToUsers(const Data::ObjectList& list);

// The built-in provider "Aplikacija Brambor", the configured providers, then the Windows
// provider "Lokalni uporabniki".
Core::Ptr<IdentityStoreImpl> CreateIdentityStore(const Core::Ptr<Tarsel::IModuleInstance>& moduleInstance);

// The enabled providers of the module instance's provider document, in its order. A root
// that is not an array, a missing "name", "type" or "enabled", or an unknown type of an
// enabled entry ends the list; a faulty Internal or ActiveDirectory entry is logged and skipped.
std::vector<Core::Ptr<Tarsel::IIdentityProvider>>
GetIdentityProviders(const Core::Ptr<Tarsel::IModuleInstance>& moduleInstance);

} // namespace Tarsel::Modules::Authorization

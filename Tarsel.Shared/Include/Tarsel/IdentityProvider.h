#pragma once

// The caller's side of an identity provider: each operation one call through the interface,
// the provider's error raised as a runtime error.

#include <Core/Ptr.h>
#include <Tarsel/IIdentityProvider.h>
#include <Tarsel/IUser.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Tarsel {

// One counted reference to a provider; copies share it. Every operation on an empty wrapper
// fails before any call, naming Tarsel::IIdentityProvider.
class IdentityProvider {
public:
    IdentityProvider() = default;
    explicit IdentityProvider(Core::Ptr<IIdentityProvider> provider) : m_provider(std::move(provider)) {}

    std::string GetName() const; // UTF-8
    std::int32_t GetType() const;
    std::vector<Core::Ptr<IUser>> GetUsers() const;
    Core::Ptr<IUser> Authenticate(const std::string& userName, const std::string& password) const;

    bool IsEmpty() const noexcept { return m_provider.IsEmpty(); }
    const Core::Ptr<IIdentityProvider>& GetInterface() const noexcept { return m_provider; }

private:
    IIdentityProvider& Provider() const;

    Core::Ptr<IIdentityProvider> m_provider;
};

} // namespace Tarsel

#pragma once

// The server's authentication and system configurations and the signed-in user.

#include <Core/Ptr.h>
#include <Tarsel/IUser.h>

#include <cstdint>
#include <string>

namespace Tarsel {

struct AuthenticationConfiguration {
    std::string securityPackage;
    std::string servicePrincipalName;
    // User name and password (HTTP Basic).
    bool basicAuthentication = false;
    // Windows sign-in over the security package, to the service principal name.
    bool negotiateAuthentication = false;
};

// The values start at 1; a value outside 1 to 4 has no name.
enum class DeploymentTier : std::int32_t {
    LOCL = 1,
    DEV = 2,
    TEST = 3,
    PROD = 4,
};

struct SystemConfiguration {
    DeploymentTier deploymentTier = DeploymentTier::LOCL;
    std::string logLevel = "TRACE";
    bool logShowFile = false;
    bool logShowLine = false;
    bool logShowFunction = false;
    std::string managementAppUrl = "https://localhost:5003";
    std::string documentationUrl = "https://localhost:1313/docs/";
    bool manageActivitiesWithMx = false;
};

// The signed-in user: one counted reference (copies share it).
class User {
public:
    User() = default;
    explicit User(Core::Ptr<IUser> user) : m_user(std::move(user)) {}

    bool IsEmpty() const noexcept { return m_user.IsEmpty(); }
    const Core::Ptr<IUser>& GetInterface() const noexcept { return m_user; }
    // Throws the null-pointer message when empty.
    IUser* operator->() const { return m_user.operator->(); }

private:
    Core::Ptr<IUser> m_user;
};

} // namespace Tarsel

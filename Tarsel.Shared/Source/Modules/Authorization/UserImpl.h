#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Tarsel/IUser.h>

#include <string>

namespace Tarsel::Modules::Authorization::impl {

// An immutable user record; every value is set at creation.
class UserImpl final : public Core::impl::ObjectImpl<Tarsel::IUser> {
public:
    UserImpl(std::string id, std::string loginName, std::string fullName, std::string email,
             std::string identityProviderName, std::string userPrincipalName, UserRole role, UserType type,
             IdentityProviderType identityProviderType);

    std::string GetId() override { return m_id; }
    std::string GetLoginName() override { return m_loginName; }
    std::string GetFullName() override { return m_fullName; }
    std::string GetEmail() override { return m_email; }
    std::string GetIdentityProviderName() override { return m_identityProviderName; }
    std::string GetUserPrincipalName() override { return m_userPrincipalName; }
    IdentityProviderType GetIdentityProviderType() override { return m_identityProviderType; }
    UserRole GetRole() override { return m_role; }
    UserType GetType() override { return m_type; }
    bool GetReservedFlag() override { return m_reservedFlag; }

private:
    const std::string m_id;
    const std::string m_loginName;
    const std::string m_fullName;
    const std::string m_email;
    const std::string m_identityProviderName;
    const std::string m_userPrincipalName;
    const UserRole m_role;
    const UserType m_type;
    const IdentityProviderType m_identityProviderType;
    const bool m_reservedFlag = false;
};

// A new user with the reserved flag false; never null.
Core::Ptr<Tarsel::IUser> CreateUser(std::string id, std::string loginName, std::string fullName, std::string email,
                                    std::string userPrincipalName, UserRole role, UserType type,
                                    std::string identityProviderName, IdentityProviderType identityProviderType);

} // namespace Tarsel::Modules::Authorization::impl

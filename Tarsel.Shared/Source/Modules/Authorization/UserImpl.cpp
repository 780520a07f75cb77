#include "UserImpl.h"

#include <utility>

namespace Tarsel::Modules::Authorization::impl {

UserImpl::UserImpl(std::string id, std::string loginName, std::string fullName, std::string email,
                   std::string identityProviderName, std::string userPrincipalName, UserRole role, UserType type,
                   IdentityProviderType identityProviderType)
    : m_id(std::move(id)), m_loginName(std::move(loginName)), m_fullName(std::move(fullName)),
      m_email(std::move(email)), m_identityProviderName(std::move(identityProviderName)),
      m_userPrincipalName(std::move(userPrincipalName)), m_role(role), m_type(type),
      m_identityProviderType(identityProviderType) {}

Core::Ptr<Tarsel::IUser> CreateUser(std::string id, std::string loginName, std::string fullName, std::string email,
                                    std::string userPrincipalName, UserRole role, UserType type,
                                    std::string identityProviderName, IdentityProviderType identityProviderType) {
    return Core::MakeObject<UserImpl>(std::move(id), std::move(loginName), std::move(fullName), std::move(email),
                                      std::move(identityProviderName), std::move(userPrincipalName), role, type,
                                      identityProviderType);
}

} // namespace Tarsel::Modules::Authorization::impl

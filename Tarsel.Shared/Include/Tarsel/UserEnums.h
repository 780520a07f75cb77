#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace Tarsel {

// Kinds of identity provider, roles and types of users. Their names are also the text forms
// stored in the operator database and in configuration documents, matched exactly.
enum class IdentityProviderType : std::int32_t {
    Internal = 0,
    AzureAD = 1,
    ActiveDirectory = 2,
    Ldap = 3,
    Windows = 4,
};

enum class UserRole : std::int32_t {
    None = 0,
    View = 1,
    Modify = 2,
    Admin = 100,
};

enum class UserType : std::int32_t {
    None = 0,
    User = 1,
    Service = 2,
    Application = 3,
};

// The name; a value without one gives the empty text.
std::string_view ToString(IdentityProviderType type) noexcept;
std::string_view ToString(UserRole role) noexcept;
std::string_view ToString(UserType type) noexcept;

// The value of a name, compared with case; nothing for any other text.
std::optional<IdentityProviderType> IdentityProviderTypeFromString(std::string_view name) noexcept;
std::optional<UserRole> UserRoleFromString(std::string_view name) noexcept;
std::optional<UserType> UserTypeFromString(std::string_view name) noexcept;

} // namespace Tarsel

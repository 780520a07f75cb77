#include <Tarsel/UserEnums.h>

#include <array>
#include <utility>

namespace Tarsel {

namespace {

template <class Enum, std::size_t N>
std::string_view NameOf(const std::array<std::pair<Enum, std::string_view>, N>& names, Enum value) noexcept {
    for (const auto& [entry, name] : names)
        if (entry == value)
            return name;
    return {};
}

template <class Enum, std::size_t N>
std::optional<Enum> ValueOf(const std::array<std::pair<Enum, std::string_view>, N>& names,
                            std::string_view text) noexcept {
    for (const auto& [entry, name] : names)
        if (name == text)
            return entry;
    return std::nullopt;
}

constexpr std::array<std::pair<IdentityProviderType, std::string_view>, 5> ProviderNames{{
    {IdentityProviderType::Internal, "Internal"},
    {IdentityProviderType::AzureAD, "AzureAD"},
    {IdentityProviderType::ActiveDirectory, "ActiveDirectory"},
    {IdentityProviderType::Ldap, "Ldap"},
    {IdentityProviderType::Windows, "Windows"},
}};

constexpr std::array<std::pair<UserRole, std::string_view>, 4> RoleNames{{
    {UserRole::None, "None"},
    {UserRole::View, "View"},
    {UserRole::Modify, "Modify"},
    {UserRole::Admin, "Admin"},
}};

constexpr std::array<std::pair<UserType, std::string_view>, 4> TypeNames{{
    {UserType::None, "None"},
    {UserType::User, "User"},
    {UserType::Service, "Service"},
    {UserType::Application, "Application"},
}};

} // namespace

std::string_view ToString(IdentityProviderType type) noexcept { return NameOf(ProviderNames, type); }
std::string_view ToString(UserRole role) noexcept { return NameOf(RoleNames, role); }
std::string_view ToString(UserType type) noexcept { return NameOf(TypeNames, type); }

std::optional<IdentityProviderType> IdentityProviderTypeFromString(std::string_view name) noexcept {
    return ValueOf(ProviderNames, name);
}
std::optional<UserRole> UserRoleFromString(std::string_view name) noexcept { return ValueOf(RoleNames, name); }
std::optional<UserType> UserTypeFromString(std::string_view name) noexcept { return ValueOf(TypeNames, name); }

} // namespace Tarsel

#pragma once

#include "IdentityProviderBaseImpl.h"
#include <Core/Ptr.h>
#include <Data/Variant.h>
#include <Outside/Adsi/Adsi.h>
#include <Outside/Com/ComPtr.h>

#include <Data/Interfaces/ISecureString.h>
#include <Tarsel/IIdentityProvider.h>
#include <Tarsel/IUser.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace Tarsel::Modules::Authorization::ActiveDirectory::impl {

// One directory entry of a search: attribute name -> its values in the directory's order.
class ADUser {
public:
    // Throws "Property <name> already exists" (FATAL) for a name held already.
    void AddProperty(const std::string& name, std::vector<Data::Variant> values);
    // Null when the attribute is missing or has no value.
    const Data::Variant* First(const std::string& name) const;
    const std::unordered_map<std::string, std::vector<Data::Variant>>& Properties() const noexcept {
        return m_properties;
    }

private:
    std::unordered_map<std::string, std::vector<Data::Variant>> m_properties;
};

// The attributes every user search asks for.
const std::vector<std::string>& UserAttributes();

// The distinguished name the process's own credentials reach: the root DSE's
// "defaultNamingContext", else its first "namingContexts".
std::string GetDefaultNamingContext();
// The search interface of the object, bound with the name and password (none when empty).
Outside::ComPtr<IDirectorySearch> OpenDirectorySearch(const std::string& adsPath, const std::string& userName,
                                                      const std::string& password);
// The entries that are users and persons and match the term ("attr=value", or a filter in
// parentheses), in the directory's order.
std::vector<ADUser> FindUsers(IDirectorySearch* search, const std::string& term,
                              const std::vector<std::string>& attributeNames);
// The directory value as the foundation's variant, by its ADSI type and attribute name.
// False for a type that has no variant (the attribute keeps no value).
bool ConvertValue(const std::string& attribute, const ADSVALUE& value, Data::Variant& out);
// RFC 4515: "*", "(", ")", "\" and NUL as a backslash and two hexadecimal digits.
std::string EscapeFilterValue(const std::string& text);
// The security identifier's text ("S-1-5-21-...") of its bytes; empty for bytes that are none.
std::string SidText(const std::string& bytes);
class ActiveDirectoryIdentityProviderImpl final : public Authorization::impl::IdentityProviderBaseImpl {
public:
    ActiveDirectoryIdentityProviderImpl(const std::string& name, Core::Ptr<IModuleInstance> moduleInstance,
                                        std::string searchBase, std::string searchFilter, std::string serviceUser,
                                        Core::Ptr<Data::Interfaces::ISecureString> servicePassword);

    std::vector<Core::Ptr<IUser>> GetUsers() override;
    Core::Ptr<IUser> FindUserById(const std::string& id) override;
    Core::Ptr<IUser> FindUserByLoginName(const std::string& loginName) override;
    Core::Ptr<IUser> FindUserByUserPrincipalName(const std::string& userPrincipalName) override;
    // Binds with the DN of the entry the service account finds by sAMAccountName or
    // userPrincipalName; every failure is "Invalid username or password".
    Core::Ptr<IUser> Authenticate(const std::string& userName, const std::string& password) override;

    // The ADsPath searches and binds start from.
    std::string SearchBase() const;
    using IdentityProviderBaseImpl::GetModuleInstance;
    using IdentityProviderBaseImpl::GetProviderName;

private:
    std::vector<ADUser> Search(const std::string& term, const std::vector<std::string>& attributes) const;
    Core::Ptr<IUser> First(const std::string& term) const;

    const std::string m_searchBase;
    const std::string m_searchFilter;
    const std::string m_serviceUser;
    const Core::Ptr<Data::Interfaces::ISecureString> m_servicePassword;
};

// The provider's users of the entries, roles and types from one read of the users table;
// an entry without objectGUID has no id and gives no user.
std::vector<Core::Ptr<IUser>> ToUsers(const ActiveDirectoryIdentityProviderImpl& provider,
                                      const std::vector<ADUser>& entries);

} // namespace Tarsel::Modules::Authorization::ActiveDirectory::impl

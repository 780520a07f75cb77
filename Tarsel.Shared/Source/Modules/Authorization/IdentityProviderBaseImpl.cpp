#include "IdentityProviderBaseImpl.h"

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>

#include <utility>

namespace Tarsel::Modules::Authorization::impl {

namespace {

// The find rule: a user found is handed out with one reference; none is false, no error.
template <class Find>
bool FindInto(const char* text, Tarsel::IUser** out, Core::IErrorCode** error, Find find) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(text);
        Core::CheckOutPointer(out);
        Core::Ptr<Tarsel::IUser> user = find(std::string(text));
        if (user.IsEmpty())
            return false;
        user.MoveTo(out);
        return true;
    });
}

} // namespace

IdentityProviderBaseImpl::IdentityProviderBaseImpl(std::string name, IdentityProviderType type,
                                                   Core::Ptr<Tarsel::IModuleInstance> moduleInstance)
    : m_name(std::move(name)), m_type(type), m_moduleInstance(std::move(moduleInstance)) {}

bool IdentityProviderBaseImpl::_abi_GetName(Data::Interfaces::IString** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<Data::Interfaces::IString> name;
        Data_CreateString(name.GetAddressOf());
        if (name.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IString>());
        name->SetUtf8(m_name.data(), m_name.size());
        name.MoveTo(out);
        return true;
    });
}

bool IdentityProviderBaseImpl::_abi_FindUserById(const char* id, Tarsel::IUser** out, Core::IErrorCode** error) {
    return FindInto(id, out, error, [&](const std::string& text) { return FindUserById(text); });
}

bool IdentityProviderBaseImpl::_abi_FindUserByLoginName(const char* loginName, Tarsel::IUser** out,
                                                        Core::IErrorCode** error) {
    return FindInto(loginName, out, error, [&](const std::string& text) { return FindUserByLoginName(text); });
}

bool IdentityProviderBaseImpl::_abi_FindUserByUserPrincipalName(const char* userPrincipalName, Tarsel::IUser** out,
                                                                Core::IErrorCode** error) {
    return FindInto(userPrincipalName, out, error,
                    [&](const std::string& text) { return FindUserByUserPrincipalName(text); });
}

bool IdentityProviderBaseImpl::_abi_GetUsers(Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        const std::vector<Core::Ptr<Tarsel::IUser>> users = GetUsers();
        Core::Ptr<Data::Interfaces::IObjectList> list;
        Data_CreateObjectList(list.GetAddressOf());
        if (list.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IObjectList>());
        for (const Core::Ptr<Tarsel::IUser>& user : users) {
            if (user.IsEmpty())
                Core::detail::ThrowNull(Core::TypeName<Tarsel::IUser>());
            list->Add(user.GetRaw());
        }
        list.MoveTo(out);
        return true;
    });
}

// A provider that returns no user without raising has not authenticated anyone.
bool IdentityProviderBaseImpl::_abi_Authenticate(const char* userName, const char* password, Tarsel::IUser** out,
                                                 Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(userName);
        Core::CheckNotNull(password);
        Core::CheckOutPointer(out);
        Core::Ptr<Tarsel::IUser> user = Authenticate(std::string(userName), std::string(password));
        if (user.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<Tarsel::IUser>());
        user.MoveTo(out);
        return true;
    });
}

} // namespace Tarsel::Modules::Authorization::impl

#include <Tarsel/IdentityProvider.h>
#include <Tarsel/Modules/Authorization/IdentityStore.h>

#include <Core/TypeName.h>
#include <Data/Errors.h>
#include <Data/ObjectList.h>
#include <Data/String.h>

namespace Tarsel {

IIdentityProvider& IdentityProvider::Provider() const {
    if (m_provider.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<IIdentityProvider>());
    return *m_provider.GetRaw();
}

std::string IdentityProvider::GetName() const {
    IIdentityProvider& provider = Provider();
    Core::Ptr<Data::Interfaces::IString> name;
    Data::ThrowIfError([&](Core::IErrorCode** error) { return provider._abi_GetName(name.GetAddressOf(), error); });
    return name.IsEmpty() ? std::string() : Data::String::ToStdString(name.GetRaw());
}

std::int32_t IdentityProvider::GetType() const { return static_cast<std::int32_t>(Provider()._abi_GetType()); }

std::vector<Core::Ptr<IUser>> IdentityProvider::GetUsers() const {
    IIdentityProvider& provider = Provider();
    Core::Ptr<Data::Interfaces::IObjectList> list;
    Data::ThrowIfError([&](Core::IErrorCode** error) { return provider._abi_GetUsers(list.GetAddressOf(), error); });
    if (list.IsEmpty())
        return {};
    return Modules::Authorization::ToUsers(Data::ObjectList(std::move(list)));
}

Core::Ptr<IUser> IdentityProvider::Authenticate(const std::string& userName, const std::string& password) const {
    IIdentityProvider& provider = Provider();
    Core::Ptr<IUser> user;
    Data::ThrowIfError([&](Core::IErrorCode** error) {
        return provider._abi_Authenticate(userName.c_str(), password.c_str(), user.GetAddressOf(), error);
    });
    return user;
}

} // namespace Tarsel

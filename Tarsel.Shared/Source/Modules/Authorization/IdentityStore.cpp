#include "Json/JsonReading.h"

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/Errors.h>
#include <Data/Exports.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>
#include <Tarsel/Modules/Authorization/ActiveDirectory.h>
#include <Tarsel/Modules/Authorization/Database.h>
#include <Tarsel/Modules/Authorization/IdentityStore.h>
#include <Tarsel/Modules/Authorization/Internal.h>
#include <Tarsel/Modules/Authorization/Windows.h>

#include <stdexcept>
#include <string>

namespace Tarsel::Modules::Authorization {

namespace {

constexpr const char* SourceFile = "Tarsel.Shared/Source/Modules/Authorization/IdentityStore.cpp";

void LogError(std::int32_t line, const char* format, const std::string& a, const std::string& b,
              const char* c = nullptr) {
    Platform::Logger::LogRecord(Platform::Logger::LevelError, "Tarsel::Modules::Authorization::GetIdentityProviders",
                                SourceFile, line, format, a.c_str(), b.c_str(), c);
}

Core::Ptr<Data::Interfaces::IObjectList> NewList() {
    Core::Ptr<Data::Interfaces::IObjectList> list;
    Data_CreateObjectList(list.GetAddressOf());
    if (list.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IObjectList>());
    return list;
}

// The users of one provider, its error raised.
std::vector<Core::Ptr<IUser>> UsersOf(IIdentityProvider& provider) {
    Core::Ptr<Data::Interfaces::IObjectList> list;
    Data::ThrowIfError([&](Core::IErrorCode** error) { return provider._abi_GetUsers(list.GetAddressOf(), error); });
    std::vector<Core::Ptr<IUser>> users;
    if (list.IsEmpty())
        return users;
    for (std::size_t i = 0; i < list->GetCount(); ++i) {
        auto* user = dynamic_cast<IUser*>(list->GetAt(i));
        if (user == nullptr)
            Core::detail::ThrowNull(Core::TypeName<IUser>());
        users.emplace_back(user);
    }
    return users;
}

} // namespace

IdentityStoreImpl::IdentityStoreImpl(Core::Ptr<Tarsel::IModuleInstance> moduleInstance)
    : m_moduleInstance(std::move(moduleInstance)) {}

void IdentityStoreImpl::AddProvider(Core::Ptr<Tarsel::IIdentityProvider> provider) {
    m_providers.push_back(std::move(provider));
}

bool IdentityStoreImpl::_abi_SetUserRole(const char* userId, std::int32_t role, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(userId);
        Database::SetUserRole(m_moduleInstance.GetRaw(), userId, static_cast<UserRole>(role));
        return true;
    });
}

bool IdentityStoreImpl::_abi_SetUserType(const char* userId, std::int32_t type, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(userId);
        Database::SetUserType(m_moduleInstance.GetRaw(), userId, static_cast<UserType>(type));
        return true;
    });
}

// Only inserts: a row that exists keeps its role and type. The Windows account's role is
// written as the table would give it without a row (View): an Admin the deployment tier
// lends it is not stored.
bool IdentityStoreImpl::_abi_SynchronizeUsers(Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        for (const Core::Ptr<IIdentityProvider>& provider : m_providers) {
            const bool windows = provider->_abi_GetType() == IdentityProviderType::Windows;
            for (const Core::Ptr<IUser>& user : UsersOf(*provider)) {
                const UserRole role = windows ? UserRole::View : user->GetRole();
                Database::InsertUserIfNotExists(m_moduleInstance.GetRaw(), user->GetId(), role, user->GetType());
            }
        }
        return true;
    });
}

bool IdentityStoreImpl::_abi_GetUsers(Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<Data::Interfaces::IObjectList> list = NewList();
        for (const Core::Ptr<IIdentityProvider>& provider : m_providers)
            for (const Core::Ptr<IUser>& user : UsersOf(*provider))
                list->Add(user.GetRaw());
        list.MoveTo(out);
        return true;
    });
}

bool IdentityStoreImpl::_abi_Authenticate(const char* userName, const char* password, Tarsel::IUser** out,
                                          Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(userName);
        Core::CheckNotNull(password);
        Core::CheckOutPointer(out);
        if (m_providers.empty())
            Platform::Logger::Fatal(
                "Tarsel::Modules::Authorization::IdentityStoreImpl::Authenticate", SourceFile, __LINE__,
                "No identity providers are registered in the identity store! Cannot authenticate user credentials");
        for (const Core::Ptr<IIdentityProvider>& provider : m_providers) {
            Core::Ptr<IUser> known;
            Data::ThrowIfError([&](Core::IErrorCode** failure) {
                return provider->_abi_FindUserByLoginName(userName, known.GetAddressOf(), failure);
            });
            if (known.IsEmpty())
                continue;
            Core::Ptr<IUser> user;
            Data::ThrowIfError([&](Core::IErrorCode** failure) {
                return provider->_abi_Authenticate(userName, password, user.GetAddressOf(), failure);
            });
            if (user.IsEmpty())
                Core::detail::ThrowNull(Core::TypeName<IUser>());
            user.MoveTo(out);
            return true;
        }
        Platform::Logger::Fatal("Tarsel::Modules::Authorization::IdentityStoreImpl::Authenticate", SourceFile, __LINE__,
                                "Invalid username or password!");
    });
}

bool IdentityStoreImpl::_abi_GetIdentityProviders(Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<Data::Interfaces::IObjectList> list = NewList();
        for (const Core::Ptr<IIdentityProvider>& provider : m_providers) {
            if (provider.IsEmpty())
                Core::detail::ThrowNull(Core::TypeName<IIdentityProvider>());
            list->Add(provider.GetRaw());
        }
        list.MoveTo(out);
        return true;
    });
}

Core::Ptr<IdentityStoreImpl> CreateIdentityStoreImpl(const Core::Ptr<Tarsel::IModuleInstance>& moduleInstance) {
    return Core::MakeObject<IdentityStoreImpl>(moduleInstance);
}

std::vector<Core::Ptr<Tarsel::IUser>> ToUsers(const Data::ObjectList& list) {
    std::vector<Core::Ptr<Tarsel::IUser>> users(list.GetCount());
    for (std::size_t i = 0; i < list.GetCount(); ++i) {
        if (i >= users.size())
            users.resize(i + 1);
        users[i] = Core::Ptr<Tarsel::IUser>(list.GetAt(i).GetRaw());
    }
    return users;
}

Core::Ptr<IdentityStoreImpl> CreateIdentityStore(const Core::Ptr<Tarsel::IModuleInstance>& moduleInstance) {
    auto store = CreateIdentityStoreImpl(moduleInstance);
    store->AddProvider(Internal::CreateApplicationIdentityProvider(moduleInstance, "Aplikacija Brambor"));
    for (Core::Ptr<IIdentityProvider>& provider : GetIdentityProviders(moduleInstance))
        store->AddProvider(std::move(provider));
    store->AddProvider(Windows::CreateWindowsIdentityProvider(moduleInstance, "Lokalni uporabniki"));
    return store;
}

std::vector<Core::Ptr<Tarsel::IIdentityProvider>>
GetIdentityProviders(const Core::Ptr<Tarsel::IModuleInstance>& moduleInstance) {
    if (moduleInstance.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Tarsel::IModuleInstance>());
    const Data::JsonObject root = Json::impl::Parse(Data::JsonDocument(moduleInstance->GetIdentityProvidersJson()));
    if (!root.GetValue().IsArray())
        Platform::Logger::Fatal("Tarsel::Modules::Authorization::GetIdentityProviders", SourceFile, __LINE__,
                                "Json object must be array!");
    std::vector<Core::Ptr<Tarsel::IIdentityProvider>> providers;
    for (const rapidjson::Value& element : root.GetValue().GetArray()) {
        Json::impl::RequireObject(element, "name");
        Json::impl::Members members(element);
        const std::string name = Json::impl::StrictText(members.Require("name"));
        const std::string typeText = Json::impl::StrictText(members.Require("type"));
        if (!Json::impl::Bool(members.Require("enabled")))
            continue;
        const IdentityProviderType type = IdentityProviderTypeFromString(typeText).value();
        const char* key = type == IdentityProviderType::Internal          ? "internalIdentityProvider"
                          : type == IdentityProviderType::ActiveDirectory ? "activeDirectoryIdentityProvider"
                                                                          : nullptr;
        if (type == IdentityProviderType::AzureAD || type == IdentityProviderType::Ldap) {
            LogError(__LINE__, "Identity provider [%s] of type [%s] is not supported", name, typeText);
            continue;
        }
        if (type == IdentityProviderType::Windows) {
            LogError(__LINE__, "Invalid identity provider: [%s] of type [%s]", name, typeText);
            continue;
        }
        const rapidjson::Value* settings = members.Find(key);
        if (settings == nullptr) {
            Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                        "Tarsel::Modules::Authorization::GetIdentityProviders", SourceFile, __LINE__,
                                        "Missing %s key in json for %s IdentityProviderType (tarsel.config.json)", key,
                                        typeText.c_str());
            LogError(__LINE__, "Identity provider [%s] of type [%s] is not configured correctly", name, typeText);
            continue;
        }
        try {
            if (type == IdentityProviderType::Internal)
                providers.push_back(Internal::CreateInternalIdentityProvider(
                    moduleInstance, name, Json::impl::Document(*settings).GetInterface()));
            else
                providers.push_back(ActiveDirectory::CreateActiveDirectoryIdentityProvider(
                    moduleInstance, name, Json::impl::Parse(Json::impl::Document(*settings)).GetValue()));
        } catch (const std::exception& e) {
            LogError(__LINE__, "Identity provider [%s] of type [%s] is not parsable: %s", name, typeText, e.what());
        }
    }
    return providers;
}

} // namespace Tarsel::Modules::Authorization

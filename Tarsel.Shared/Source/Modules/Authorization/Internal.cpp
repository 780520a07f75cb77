#include "IdentityProviderBaseImpl.h"
#include "TarselServicesImpl.h"
#include "UserImpl.h"
#include "Json/JsonReading.h"

#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Data/Errors.h>
#include <Data/Exports.h>
#include <Data/ExportsSecurity.h>
#include <Platform/AppResult.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>
#include <Tarsel/Modules/Authorization/Database.h>
#include <Tarsel/Modules/Authorization/Internal.h>

#include <argon2.h>
#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace Tarsel::Modules::Authorization::Internal {

namespace {

constexpr const char* SourceFile = "Tarsel.Shared/Source/Modules/Authorization/Internal.cpp";
constexpr const char* ApplicationUid = "2c6c21f0-fcd7-407d-a8dd-92e157d33771";

std::string UuidText(const Data::Structures::_UUID& uuid) {
    Core::Ptr<Data::Interfaces::IString> text;
    Data_UuidToString(&uuid, text.GetAddressOf());
    if (text.IsEmpty() || text->GetUtf8() == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IString>());
    return text->GetUtf8();
}

std::vector<unsigned char> Sha256(std::string_view bytes) {
    Core::Ptr<Data::Interfaces::IHashing> hashing;
    Data::ThrowIfError(
        [&](Core::IErrorCode** error) { return Data_CreateHashingInstanceSha2(0, hashing.GetAddressOf(), error); });
    if (hashing.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IHashing>());
    Core::Ptr<Data::Interfaces::IArray> digest;
    Data::ThrowIfError([&](Core::IErrorCode** error) {
        return hashing->Hash(bytes.data(), bytes.size(), digest.GetAddressOf(), error);
    });
    if (digest.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IArray>());
    const auto* data = static_cast<const unsigned char*>(digest->GetData());
    return std::vector<unsigned char>(data, data + digest->GetSize());
}

// Pairs of hexadecimal digits from the start; a last odd digit is ignored.
std::vector<unsigned char> DecodeDigest(const std::string& text) {
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const std::string pair = text.substr(i, 2);
        std::size_t used = 0;
        long value = 0;
        try {
            value = std::stol(pair, &used, 16);
        } catch (const std::invalid_argument&) {
            throw std::invalid_argument("invalid stol argument");
        }
        bytes.push_back(static_cast<unsigned char>(value));
    }
    return bytes;
}

} // namespace

namespace impl {

class InternalIdentityProviderImpl final : public Authorization::impl::IdentityProviderBaseImpl {
public:
    InternalIdentityProviderImpl(const std::string& name, Core::Ptr<IModuleInstance> moduleInstance,
                                 std::vector<InternalAccount> accounts, bool warnOfDigests)
        : IdentityProviderBaseImpl(name, IdentityProviderType::Internal, std::move(moduleInstance)),
          m_accounts(std::move(accounts)) {
        if (!warnOfDigests)
            return;
        for (const InternalAccount& account : m_accounts)
            if (account.passwordArgon2id.empty()) {
                Platform::Logger::LogRecord(
                    Platform::Logger::LevelWarn,
                    "Tarsel::Modules::Authorization::Internal::impl::InternalIdentityProviderImpl", SourceFile,
                    __LINE__,
                    "Identity provider [%s] keeps unsalted SHA-256 password digests; give its accounts "
                    "passwordArgon2id",
                    name.c_str());
                break;
            }
    }

    std::vector<Core::Ptr<IUser>> GetUsers() override {
        const UserBuilder builder(*this);
        std::vector<Core::Ptr<IUser>> users;
        users.reserve(m_accounts.size());
        for (const InternalAccount& account : m_accounts)
            users.push_back(builder.Make(account));
        return users;
    }

    Core::Ptr<IUser> FindUserById(const std::string& id) override {
        Data::Structures::_UUID uuid{};
        try {
            uuid = Json::impl::Uuid(id);
        } catch (const std::exception&) {
            return {};
        }
        for (const InternalAccount& account : m_accounts)
            if (std::memcmp(&account.uid, &uuid, sizeof uuid) == 0)
                return UserBuilder(*this).Make(account);
        return {};
    }

    Core::Ptr<IUser> FindUserByLoginName(const std::string& loginName) override {
        for (const InternalAccount& account : m_accounts)
            if (Core::EqualsIgnoreCase(account.loginName, loginName))
                return UserBuilder(*this).Make(account);
        return {};
    }

    // An internal user's principal name is its login name.
    Core::Ptr<IUser> FindUserByUserPrincipalName(const std::string& userPrincipalName) override {
        return FindUserByLoginName(userPrincipalName);
    }

    Core::Ptr<IUser> Authenticate(const std::string& userName, const std::string& password) override {
        std::optional<std::vector<unsigned char>> digest;
        for (const InternalAccount& account : m_accounts) {
            if (account.loginName != userName)
                continue;
            bool matched = false;
            if (!account.passwordArgon2id.empty()) {
                matched =
                    account.passwordArgon2id.rfind("$argon2id$", 0) == 0 &&
                    argon2id_verify(account.passwordArgon2id.c_str(), password.data(), password.size()) == ARGON2_OK;
            } else {
                if (!digest)
                    digest = Sha256(password);
                const std::vector<unsigned char> stored = DecodeDigest(account.passwordSha256);
                matched =
                    stored.size() == digest->size() && CRYPTO_memcmp(stored.data(), digest->data(), stored.size()) == 0;
            }
            if (!matched)
                continue;
            Core::Ptr<IUser> user = UserBuilder(*this).Make(account);
            Platform::Logger::LogRecord(Platform::Logger::LevelInfo,
                                        "Tarsel::Modules::Authorization::Internal::impl::InternalIdentityProviderImpl::"
                                        "Authenticate",
                                        SourceFile, __LINE__,
                                        "User authentication succeeded: %s (IdentityProvider: %s)",
                                        user->GetId().c_str(), GetProviderName().c_str());
            return user;
        }
        Platform::Logger::Fatal(
            "Tarsel::Modules::Authorization::Internal::impl::InternalIdentityProviderImpl::Authenticate", SourceFile,
            __LINE__, "Invalid username or password!");
    }

private:
    // Users of accounts, with the roles and types of one read of the users table.
    class UserBuilder {
    public:
        explicit UserBuilder(InternalIdentityProviderImpl& provider)
            : m_provider(provider), m_map(Database::GetUserRoleAndTypeMap(provider.GetModuleInstance().GetRaw())) {}

        Core::Ptr<IUser> Make(const InternalAccount& account) const {
            const std::string id = UuidText(account.uid);
            const auto role = static_cast<UserRole>(Database::GetRoleOrDefault(m_map, id, account.userRole));
            const auto type = static_cast<UserType>(Database::GetTypeOrDefault(m_map, id, account.userType));
            return Authorization::impl::CreateUser(id, account.loginName, account.fullName, account.email,
                                                   account.loginName, role, type, m_provider.GetProviderName(),
                                                   IdentityProviderType::Internal);
        }

    private:
        InternalIdentityProviderImpl& m_provider;
        Database::RoleAndTypeMap m_map;
    };

    const std::vector<InternalAccount> m_accounts;
};

} // namespace impl

namespace {

std::string HexDigest(const std::vector<unsigned char>& digest) {
    std::string text;
    char pair[3];
    for (unsigned char byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

} // namespace

std::vector<InternalAccount> GetLogins(const Core::Ptr<Data::Interfaces::IJsonDocument>& document) {
    if (document.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IJsonDocument>());
    const Data::JsonObject root = Json::impl::Parse(Data::JsonDocument(document));
    const rapidjson::Value& accounts = Json::impl::Require(root.GetValue(), "accounts");
    if (!accounts.IsArray())
        Platform::Logger::Fatal("Tarsel::Modules::Authorization::Internal::GetLogins", SourceFile, __LINE__,
                                "Json object must be array!");
    std::vector<InternalAccount> logins;
    for (const rapidjson::Value& element : accounts.GetArray()) {
        Json::impl::RequireObject(element, "userType");
        Json::impl::Members members(element);
        InternalAccount account;
        account.userType =
            static_cast<std::int32_t>(UserTypeFromString(Json::impl::StrictText(members.Require("userType"))).value());
        account.userRole =
            static_cast<std::int32_t>(UserRoleFromString(Json::impl::StrictText(members.Require("userRole"))).value());
        if (const rapidjson::Value* argon2 = members.Find("passwordArgon2id"); argon2 != nullptr && !argon2->IsNull())
            account.passwordArgon2id = Json::impl::StrictText(*argon2);
        if (account.passwordArgon2id.empty())
            account.passwordSha256 = Json::impl::StrictText(members.Require("passwordSha256"));
        account.email = Json::impl::StrictText(members.Require("email"));
        account.fullName = Json::impl::StrictText(members.Require("fullName"));
        account.loginName = Json::impl::StrictText(members.Require("loginName"));
        account.uid = Json::impl::Uuid(Json::impl::StrictText(members.Require("uid")));
        logins.push_back(std::move(account));
    }
    return logins;
}

Core::Ptr<IIdentityProvider>
CreateInternalIdentityProvider(const Core::Ptr<IModuleInstance>& moduleInstance, const std::string& name,
                               const Core::Ptr<Data::Interfaces::IJsonDocument>& document) {
    return Core::MakeObject<impl::InternalIdentityProviderImpl>(name, moduleInstance, GetLogins(document), true);
}

Core::Ptr<IIdentityProvider> CreateApplicationIdentityProvider(const Core::Ptr<IModuleInstance>& moduleInstance,
                                                               const std::string& name) {
    Core::Ptr<Data::Interfaces::ISecureString> password;
    if (!moduleInstance.IsEmpty()) {
        try {
            if (Core::Ptr<ITarselServices> services = moduleInstance->GetServices(); !services.IsEmpty())
                password = Tarsel::impl::ReadServiceAccountFromSecretService(services->GetServiceUrl()).Password;
        } catch (const std::exception& e) {
            Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                        "Tarsel::Modules::Authorization::Internal::CreateApplicationIdentityProvider",
                                        SourceFile, __LINE__, "The service password cannot be read: %s", e.what());
        }
    }
    return CreateApplicationIdentityProvider(moduleInstance, name, password);
}

Core::Ptr<IIdentityProvider>
CreateApplicationIdentityProvider(const Core::Ptr<IModuleInstance>& moduleInstance, const std::string& name,
                                  const Core::Ptr<Data::Interfaces::ISecureString>& servicePassword) {
    InternalAccount account;
    account.uid = Json::impl::Uuid(ApplicationUid);
    account.loginName = "Tarsel";
    account.fullName = name;
    // Without a configured password no digest matches.
    if (!servicePassword.IsEmpty() && servicePassword->GetLength() > 0) {
        std::string secret = Tarsel::impl::RevealSecureString(servicePassword);
        try {
            account.passwordSha256 = HexDigest(Sha256(secret));
        } catch (...) {
            Tarsel::impl::WipeText(secret);
            throw;
        }
        Tarsel::impl::WipeText(secret);
    }
    account.userRole = static_cast<std::int32_t>(UserRole::None);
    account.userType = static_cast<std::int32_t>(UserType::Application);
    return Core::MakeObject<impl::InternalIdentityProviderImpl>(name, moduleInstance,
                                                                std::vector<InternalAccount>{account}, false);
}

} // namespace Tarsel::Modules::Authorization::Internal

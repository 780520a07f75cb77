#include "IdentityProviderBaseImpl.h"
#include "UserImpl.h"

#include <Core/ObjectImpl.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Core/Utf.h>
#include <Data/Errors.h>
#include <Data/Exports.h>
#include <Outside/Sspi/Sspi.h>
#include <Platform/Application.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>
#include <Platform/RichError.h>
#include <Tarsel/Configuration.h>
#include <Tarsel/Modules/Authorization/Database.h>
#include <Tarsel/Modules/Authorization/IdentityStore.h>
#include <Tarsel/Modules/Authorization/Windows.h>

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string_view>

namespace Tarsel::Modules::Authorization::Windows {

namespace {

constexpr const char* SourceFile = "Tarsel.Shared/Source/Modules/Authorization/Windows.cpp";
// ISC_REQ_DELEGATE, ISC_REQ_MUTUAL_AUTH, ISC_REQ_REPLAY_DETECT, ISC_REQ_SEQUENCE_DETECT,
// ISC_REQ_CONNECTION; the caller's buffer takes the token.
constexpr ULONG RequestFlags = 0x80F;

std::string SecurityMessage(std::int32_t code) {
    std::array<char, 1024> buffer{};
    ZRSspi_GetStatusMessage(code, buffer.data(), buffer.size());
    return buffer.data();
}

// The provider's texts stand for its status codes in the rich errors.
void UseSecurityMessages() {
    static const bool added = (Platform::Windows::RichError::AddMessageSource(&SecurityMessage), true);
    (void)added;
}

void CheckStatus(SECURITY_STATUS status, const char* context) {
    UseSecurityMessages();
    Platform::Windows::RichError::ThrowHResultIfFailed(status, context);
}

std::string Utf8Of(const SEC_WCHAR* text) {
    if (text == nullptr)
        return {};
    std::size_t length = 0;
    while (text[length] != 0)
        ++length;
    return Core::Utf::ToUtf8(std::u16string_view(text, length));
}

using QueryContextAttributesExFunction = SECURITY_STATUS (*)(PCtxtHandle, ULONG, void*, ULONG);

// Resolved once, by name, from the provider already loaded into the process.
QueryContextAttributesExFunction QueryContextAttributesEx() {
    static const auto function =
        reinterpret_cast<QueryContextAttributesExFunction>(dlsym(RTLD_DEFAULT, "QueryContextAttributesExW"));
    return function;
}

// A local time stamp as a UTC date-time; the largest date-time for 0.
Core::Ptr<Data::Interfaces::IDateTime> ExpiryOf(const TimeStamp& stamp) {
    Core::Ptr<Data::Interfaces::IDateTime> expiry;
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(stamp.HighPart)) << 32) | stamp.LowPart;
    if (ticks == 0) {
        Data_CreateMaximumDateTime(expiry.GetAddressOf());
        return expiry;
    }
    // The wall-clock time of the current zone, taken back to UTC.
    const std::int64_t localSeconds = static_cast<std::int64_t>(ticks / 10000000ull) - 11644473600LL;
    const auto remainder = static_cast<std::uint64_t>(ticks % 10000000ull);
    const auto wall = static_cast<std::time_t>(localSeconds);
    std::tm local{};
    gmtime_r(&wall, &local);
    local.tm_isdst = -1;
    const std::time_t utc = std::mktime(&local);
    const std::uint64_t utcTicks =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(utc) + 11644473600LL) * 10000000ull + remainder;
    Data_CreateDateTimeFromFileTime(utcTicks, expiry.GetAddressOf());
    return expiry;
}

Core::Ptr<IUser> CurrentWindowsUser(IModuleInstance* moduleInstance);

} // namespace

namespace impl {

class SecurityPackageImpl final : public Core::impl::ObjectImpl<ISecurityPackage> {
public:
    explicit SecurityPackageImpl(const SecPkgInfoW& record)
        : m_capabilities(record.fCapabilities), m_version(record.wVersion), m_rpcId(record.wRPCID),
          m_maxToken(record.cbMaxToken), m_name(Utf8Of(record.Name)), m_comment(Utf8Of(record.Comment)) {}

    std::uint32_t GetCapabilities() override { return m_capabilities; }
    std::uint16_t GetVersion() override { return m_version; }
    std::uint16_t GetRpcId() override { return m_rpcId; }
    std::uint32_t GetMaxToken() override { return m_maxToken; }
    std::string GetName() override { return m_name; }
    std::string GetComment() override { return m_comment; }

private:
    const std::uint32_t m_capabilities;
    const std::uint16_t m_version;
    const std::uint16_t m_rpcId;
    const std::uint32_t m_maxToken;
    const std::string m_name;
    const std::string m_comment;
};

class CredentialsImpl final : public Core::impl::ObjectImpl<ICredentials> {
public:
    CredentialsImpl(Core::Ptr<ISecurityPackage> package, CredentialUse use)
        : m_package(std::move(package)), m_use(use) {
        ULONG flag = 0;
        switch (use) {
        case CredentialUse::Inbound: flag = SECPKG_CRED_INBOUND; break;
        case CredentialUse::Outbound: flag = SECPKG_CRED_OUTBOUND; break;
        case CredentialUse::Both: flag = SECPKG_CRED_BOTH; break;
        default:
            Platform::Logger::Fatal("Tarsel::Modules::Authorization::Windows::impl::CredentialsImpl::CredentialsImpl",
                                    SourceFile, __LINE__, "Invalid credential use specified");
        }
        std::u16string packageName = Core::Utf::ToUtf16(m_package->GetName());
        const SECURITY_STATUS status = AcquireCredentialsHandleW(nullptr, packageName.data(), flag, nullptr, nullptr,
                                                                 nullptr, nullptr, &m_handle, &m_rawExpiry);
        CheckStatus(status, "AcquireCredentialsHandleW");
        SecPkgCredentials_NamesW names{};
        const SECURITY_STATUS named = QueryCredentialsAttributesW(&m_handle, SECPKG_CRED_ATTR_NAMES, &names);
        // A constructor that throws runs no destructor: the handle is freed here (an expired
        // ticket is acquired, then refused when its names are asked for).
        if (named < 0)
            FreeCredentialsHandle(&m_handle);
        CheckStatus(named, "QueryCredentialsAttributesW");
        m_acquired = true;
        m_expiry = ExpiryOf(m_rawExpiry);
        m_principalName = Utf8Of(names.sUserName);
        FreeContextBuffer(names.sUserName);
    }

    Core::Ptr<Data::Interfaces::IDateTime> GetExpiry() override { return m_expiry; }
    std::string GetPrincipalName() override { return m_principalName; }
    Core::Ptr<ISecurityPackage> GetSecurityPackage() override { return m_package; }
    Core::Ptr<IUser> GetUser(IModuleInstance* moduleInstance) override {
        // The directory providers of the identity store are asked first; the store's
        // configuration is the module instance's, and its failure ends the call.
        const Core::Ptr<IdentityStoreImpl> store = CreateIdentityStore(Core::Ptr<IModuleInstance>(moduleInstance));
        const std::string principal = GetPrincipalName();
        for (const Core::Ptr<IIdentityProvider>& provider : store->GetProviders()) {
            const IdentityProviderType type = provider->_abi_GetType();
            if (type != IdentityProviderType::ActiveDirectory && type != IdentityProviderType::AzureAD &&
                type != IdentityProviderType::Windows)
                continue;
            Core::Ptr<IUser> user;
            Data::ThrowIfError([&](Core::IErrorCode** error) {
                return provider->_abi_FindUserByUserPrincipalName(principal.c_str(), user.GetAddressOf(), error);
            });
            if (!user.IsEmpty())
                return user;
        }
        return CurrentWindowsUser(moduleInstance);
    }
    CredentialUse GetCredentialUse() override { return m_use; }

    PCredHandle Handle() noexcept { return &m_handle; }

protected:
    ~CredentialsImpl() override {
        if (m_acquired)
            FreeCredentialsHandle(&m_handle);
    }

private:
    CredHandle m_handle{};
    Core::Ptr<Data::Interfaces::IDateTime> m_expiry;
    TimeStamp m_rawExpiry{};
    std::string m_principalName;
    Core::Ptr<ISecurityPackage> m_package;
    CredentialUse m_use;
    bool m_acquired = false;
};

class ClientSecurityContextImpl final : public Core::impl::ObjectImpl<IClientSecurityContext> {
public:
    ClientSecurityContextImpl(Core::Ptr<CredentialsImpl> credentials, const std::string& targetName)
        : m_credentials(std::move(credentials)), m_targetName(Core::Utf::ToUtf16(targetName)) {
        if (m_credentials->GetCredentialUse() == CredentialUse::Inbound)
            Platform::Logger::Fatal(
                "Tarsel::Modules::Authorization::Windows::impl::ClientSecurityContextImpl::ClientSecurityContextImpl",
                SourceFile, __LINE__, "Inbound credentials cannot be used for client security context!");
        m_context.dwLower = ~ULONG_PTR{0};
        m_context.dwUpper = ~ULONG_PTR{0};
    }

    Core::Ptr<Data::Interfaces::IArray> Initialize(Data::Interfaces::IArray* inputToken) override {
        const std::uint32_t size = m_credentials->GetSecurityPackage()->GetMaxToken();
        Core::Ptr<Data::Interfaces::IArray> buffer;
        Data_CreateArray(buffer.GetAddressOf());
        buffer->Resize(1, size);
        SecBuffer outBuffer{size, SECBUFFER_TOKEN, buffer->GetBuffer()};
        SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &outBuffer};
        SecBuffer inBuffer{};
        SecBufferDesc inDesc{SECBUFFER_VERSION, 1, &inBuffer};
        if (inputToken != nullptr) {
            inBuffer.cbBuffer = static_cast<ULONG>(inputToken->GetSize());
            inBuffer.BufferType = SECBUFFER_TOKEN;
            inBuffer.pvBuffer = inputToken->GetBuffer();
        }
        ULONG attributes = 0;
        const SECURITY_STATUS status = InitializeSecurityContextW(
            m_credentials->Handle(), inputToken != nullptr ? &m_context : nullptr, m_targetName.data(), RequestFlags, 0,
            SECURITY_NATIVE_DREP, inputToken != nullptr ? &inDesc : nullptr, 0, &m_context, &outDesc, &attributes,
            nullptr);
        if (status >= 0 && outBuffer.cbBuffer == 0)
            Platform::Logger::LogRecord(Platform::Logger::LevelWarn,
                                        "Tarsel::Modules::Authorization::Windows::impl::ClientSecurityContextImpl::"
                                        "Initialize",
                                        SourceFile, __LINE__, "New token size is 0!");
        CheckStatus(status, "InitializeSecurityContextW");
        if (status == SEC_E_OK || status == SEC_I_COMPLETE_NEEDED || status == SEC_I_COMPLETE_AND_CONTINUE)
            m_established = true;
        m_continueNeeded = status == SEC_I_CONTINUE_NEEDED || status == SEC_I_COMPLETE_AND_CONTINUE;
        Core::Ptr<Data::Interfaces::IArray> output;
        Data_CreateArray(output.GetAddressOf());
        if (outBuffer.cbBuffer > 0)
            output->Assign(buffer->GetData(), 1, outBuffer.cbBuffer);
        return output;
    }

    bool IsComplete() override { return m_established && !m_continueNeeded; }
    bool IsContinueNeeded() override { return m_continueNeeded; }

    Core::Ptr<ISecurityPackage> GetPackageInfo() override {
        const QueryContextAttributesExFunction query = QueryContextAttributesEx();
        if (query == nullptr)
            Platform::Logger::Fatal(
                "Tarsel::Modules::Authorization::Windows::impl::ClientSecurityContextImpl::GetPackageInfo", SourceFile,
                __LINE__, "QueryContextAttributesExW is not available");
        SecPkgContext_PackageInfoW info{};
        CheckStatus(query(&m_context, SECPKG_ATTR_PACKAGE_INFO, &info, sizeof(void*)), "QueryContextAttributesExW");
        Core::Ptr<ISecurityPackage> package = Core::MakeObject<impl::SecurityPackageImpl>(*info.PackageInfo);
        FreeContextBuffer(info.PackageInfo);
        return package;
    }

protected:
    ~ClientSecurityContextImpl() override {
        if (m_context.dwLower != ~ULONG_PTR{0} && m_context.dwUpper != ~ULONG_PTR{0})
            DeleteSecurityContext(&m_context);
    }

private:
    Core::Ptr<CredentialsImpl> m_credentials;
    CtxtHandle m_context{};
    std::u16string m_targetName;
    bool m_continueNeeded = true;
    bool m_established = false;
};

class WindowsIdentityProviderImpl final : public Authorization::impl::IdentityProviderBaseImpl {
public:
    WindowsIdentityProviderImpl(const std::string& name, Core::Ptr<IModuleInstance> moduleInstance)
        : IdentityProviderBaseImpl(name, IdentityProviderType::Windows, std::move(moduleInstance)) {}

    std::vector<Core::Ptr<IUser>> GetUsers() override { return {CurrentWindowsUser(GetModuleInstance().GetRaw())}; }
    Core::Ptr<IUser> FindUserById(const std::string& id) override {
        return FindBy([&](IUser& user) { return Core::EqualsIgnoreCase(user.GetId(), id); });
    }
    Core::Ptr<IUser> FindUserByLoginName(const std::string& loginName) override {
        return FindBy([&](IUser& user) { return Core::EqualsIgnoreCase(user.GetLoginName(), loginName); });
    }
    Core::Ptr<IUser> FindUserByUserPrincipalName(const std::string& userPrincipalName) override {
        return FindBy(
            [&](IUser& user) { return Core::EqualsIgnoreCase(user.GetUserPrincipalName(), userPrincipalName); });
    }
    Core::Ptr<IUser> Authenticate(const std::string&, const std::string&) override {
        Platform::Logger::Fatal(
            "Tarsel::Modules::Authorization::Windows::impl::WindowsIdentityProviderImpl::Authenticate", SourceFile,
            __LINE__,
            "User authentication by username and password is not supported by this identity provider: " +
                GetProviderName());
    }

private:
    template <class Match>
    Core::Ptr<IUser> FindBy(Match match) {
        for (const Core::Ptr<IUser>& user : GetUsers())
            if (!user.IsEmpty() && match(*user))
                return user;
        return {};
    }
};

} // namespace impl

namespace {

Core::Ptr<IUser> CurrentWindowsUser(IModuleInstance* moduleInstance) {
    const std::string loginName = GetPlainUserName();
    const Database::RoleAndTypeMap map = Database::GetUserRoleAndTypeMap(moduleInstance);
    const std::string id = GetCurrentUserId();
    // Without a row the account may only view, also the system account.
    auto role = static_cast<UserRole>(Database::GetRoleOrDefault(map, id, static_cast<std::int32_t>(UserRole::View)));
    if (IsLocalDevelopment() && moduleInstance->GetDeploymentTier() == static_cast<std::int32_t>(DeploymentTier::LOCL))
        role = UserRole::Admin;
    const auto type =
        static_cast<UserType>(Database::GetTypeOrDefault(map, id, static_cast<std::int32_t>(UserType::User)));
    const std::string displayName = GetExtendedUserName(NameDisplay);
    return Authorization::impl::CreateUser(id, loginName, displayName, std::string(), displayName, role, type,
                                           "Windows", IdentityProviderType::Windows);
}

} // namespace

std::vector<Core::Ptr<ISecurityPackage>> EnumerateSecurityPackages() {
    std::vector<Core::Ptr<ISecurityPackage>> packages;
    ULONG count = 0;
    PSecPkgInfoW records = nullptr;
    if (EnumerateSecurityPackagesW(&count, &records) != SEC_E_OK || records == nullptr)
        return packages;
    for (ULONG i = 0; i < count; ++i)
        packages.push_back(Core::MakeObject<impl::SecurityPackageImpl>(records[i]));
    FreeContextBuffer(records);
    return packages;
}

Core::Ptr<ISecurityPackage> FindSecurityPackage(const std::string& name) {
    for (const Core::Ptr<ISecurityPackage>& package : EnumerateSecurityPackages())
        if (Core::EqualsIgnoreCase(package->GetName(), name))
            return package;
    Platform::Logger::Fatal("Tarsel::Modules::Authorization::Windows::FindSecurityPackage", SourceFile, __LINE__,
                            "Security package " + name + " not found");
}

Core::Ptr<ICredentials> CreateCredentials(const Core::Ptr<ISecurityPackage>& package, CredentialUse use) {
    return Core::MakeObject<impl::CredentialsImpl>(package, use);
}

Core::Ptr<IClientSecurityContext> CreateClientSecurityContext(const Core::Ptr<ICredentials>& credentials,
                                                              const std::string& targetName) {
    if (credentials.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ICredentials>());
    // Only this module's own credentials hold the secret a security context needs.
    auto* own = dynamic_cast<impl::CredentialsImpl*>(credentials.GetRaw());
    if (own == nullptr)
        Core::detail::ThrowCast(Core::TypeName<ICredentials>(),
                                " Desired Interface: ", Core::TypeName<impl::CredentialsImpl>());
    return Core::MakeObject<impl::ClientSecurityContextImpl>(Core::Ptr<impl::CredentialsImpl>(own), targetName);
}

Core::Ptr<IIdentityProvider> CreateWindowsIdentityProvider(const Core::Ptr<IModuleInstance>& moduleInstance,
                                                           const std::string& name) {
    return Core::MakeObject<impl::WindowsIdentityProviderImpl>(name, moduleInstance);
}

Core::Ptr<IUser> GetCurrentWindowsUser(IModuleInstance* moduleInstance) { return CurrentWindowsUser(moduleInstance); }

std::string GetExtendedUserName(std::int32_t nameFormat) {
    std::array<WCHAR, 257> buffer{};
    ULONG size = static_cast<ULONG>(buffer.size());
    if (!GetUserNameExW(static_cast<EXTENDED_NAME_FORMAT>(nameFormat), buffer.data(), &size))
        return {};
    return Utf8Of(buffer.data());
}

std::string GetPlainUserName() {
    std::array<WCHAR, 257> buffer{};
    DWORD size = static_cast<DWORD>(buffer.size());
    if (!GetUserNameW(buffer.data(), &size))
        return {};
    return Utf8Of(buffer.data());
}

std::string GetCurrentUserId() {
    std::string id = GetExtendedUserName(NameUniqueId);
    id = Core::Trim(id, "{}");
    return id.empty() ? GetPlainUserName() : id;
}

bool IsLocalSystem() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(ZRSspi_GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    DWORD needed = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
    std::vector<unsigned char> information(needed);
    bool system = false;
    if (needed > 0 && GetTokenInformation(token, TokenUser, information.data(), needed, &needed)) {
        SID localSystem{1, 1, {SECURITY_NT_AUTHORITY}, {SECURITY_LOCAL_SYSTEM_RID}};
        system = EqualSid(reinterpret_cast<const TOKEN_USER*>(information.data())->User.Sid, &localSystem) != 0;
    }
    ZRSspi_CloseToken(token);
    return system;
}

bool IsLocalDevelopment() {
    const std::string value = Platform::Application::GetEnvironmentVariable("TARSEL_LOCAL_DEVELOPMENT");
    return value == "1" || value == "true" || value == "TRUE" || value == "True";
}

} // namespace Tarsel::Modules::Authorization::Windows

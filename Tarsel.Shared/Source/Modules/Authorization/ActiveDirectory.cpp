#include "ActiveDirectoryImpl.h"
#include "TarselServicesImpl.h"
#include "UserImpl.h"
#include "Json/JsonReading.h"

#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Core/Utf.h>
#include <Data/Exports.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>
#include <Platform/RichError.h>
#include <Tarsel/Modules/Authorization/ActiveDirectory.h>
#include <Tarsel/Modules/Authorization/Database.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace Tarsel::Modules::Authorization::ActiveDirectory {

namespace {

constexpr const char* SourceFile = "Tarsel.Shared/Source/Modules/Authorization/ActiveDirectory.cpp";
constexpr const char* InvalidCredentials = "Invalid username or password";

std::string DirectoryMessage(std::int32_t code) {
    std::array<char, 512> buffer{};
    ZRAdsi_GetStatusMessage(code, buffer.data(), buffer.size());
    return buffer.data();
}

// The directory layer's texts stand for its codes in the rich errors.
void UseDirectoryMessages() {
    static const bool added = (Platform::Windows::RichError::AddMessageSource(&DirectoryMessage), true);
    (void)added;
}

void Check(HRESULT hr, const char* context) {
    UseDirectoryMessages();
    Platform::Windows::RichError::ThrowHResultIfFailed(hr, context);
}

std::string Utf8(LPCWSTR text) {
    if (text == nullptr)
        return {};
    std::size_t length = 0;
    while (text[length] != 0)
        ++length;
    return Core::Utf::ToUtf8(std::u16string_view(text, length));
}

// A UTF-16 copy that is overwritten when it goes.
struct WideSecret {
    explicit WideSecret(const std::string& text) : value(Core::Utf::ToUtf16(text)) {}
    ~WideSecret() {
        volatile char16_t* units = value.data();
        for (std::size_t i = 0; i < value.size(); ++i)
            units[i] = 0;
    }
    LPCWSTR Get() const { return value.empty() ? nullptr : value.c_str(); }
    std::u16string value;
};

std::uint64_t TicksOf(const SYSTEMTIME& time) {
    std::tm parts{};
    parts.tm_year = time.wYear - 1900;
    parts.tm_mon = time.wMonth - 1;
    parts.tm_mday = time.wDay;
    parts.tm_hour = time.wHour;
    parts.tm_min = time.wMinute;
    parts.tm_sec = time.wSecond;
    const std::int64_t seconds = static_cast<std::int64_t>(timegm(&parts)) + 11644473600LL;
    return static_cast<std::uint64_t>(seconds) * 10000000ull +
           static_cast<std::uint64_t>(time.wMilliseconds) * 10000ull;
}

// A settings text: null is the empty text, anything but a string is refused.
std::string SettingText(const rapidjson::Value& value) {
    if (value.IsNull())
        return {};
    if (!value.IsString())
        throw std::runtime_error("Variant is neither null nor value type string nor reference type string!");
    return std::string(value.GetString(), value.GetStringLength());
}

// The date-time of a file time; tick 0 is 1601-01-01 itself, which the foundation's tick
// constructor keeps for "no date".
Core::Ptr<Data::Interfaces::IDateTime> FileTimeDate(std::uint64_t ticks) {
    Core::Ptr<Data::Interfaces::IDateTime> time;
    if (ticks == 0)
        Data_CreateDateTimeFromIso8601("1601-01-01T00:00:00Z", time.GetAddressOf(), nullptr);
    else
        Data_CreateDateTimeFromFileTime(ticks, time.GetAddressOf());
    return time;
}

// A structure's text member as a text value; a structure or text that is not there gives none.
bool StructureText(LPCWSTR text, Data::Variant& out) {
    if (text == nullptr)
        return false;
    out = Data::Variant::FromString(Utf8(text));
    return true;
}

std::string TextOf(const Data::Variant* value) {
    return value == nullptr || value->GetType() == Data::Structures::ValueType::Null ? std::string()
                                                                                     : value->GetString();
}

} // namespace

namespace impl {

void ADUser::AddProperty(const std::string& name, std::vector<Data::Variant> values) {
    if (m_properties.count(name) != 0)
        Platform::Logger::Fatal("Tarsel::Modules::Authorization::ActiveDirectory::impl::ADUser::AddProperty",
                                SourceFile, __LINE__, "Property " + name + " already exists");
    m_properties.emplace(name, std::move(values));
}

const Data::Variant* ADUser::First(const std::string& name) const {
    const auto found = m_properties.find(name);
    if (found == m_properties.end() || found->second.empty())
        return nullptr;
    return &found->second.front();
}

const std::vector<std::string>& UserAttributes() {
    static const std::vector<std::string> names{"objectGUID", "sAMAccountName", "name", "mail", "userPrincipalName"};
    return names;
}

std::string EscapeFilterValue(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '*' || c == '(' || c == ')' || c == '\\' || c == '\0') {
            char code[4];
            std::snprintf(code, sizeof code, "\\%02x", static_cast<unsigned char>(c));
            escaped += code;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string SidText(const std::string& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 8 || bytes.size() != 8 + 4 * static_cast<std::size_t>(data[1]))
        return {};
    std::uint64_t authority = 0;
    for (int i = 2; i < 8; ++i)
        authority = (authority << 8) | data[i];
    char number[32];
    if (authority < (1ull << 32))
        std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(authority));
    else
        std::snprintf(number, sizeof number, "0x%012llX", static_cast<unsigned long long>(authority));
    std::string text = "S-" + std::to_string(data[0]) + "-" + number;
    for (std::size_t i = 0; i < data[1]; ++i) {
        const unsigned char* sub = data + 8 + 4 * i;
        const std::uint32_t value = static_cast<std::uint32_t>(sub[0]) | (static_cast<std::uint32_t>(sub[1]) << 8) |
                                    (static_cast<std::uint32_t>(sub[2]) << 16) |
                                    (static_cast<std::uint32_t>(sub[3]) << 24);
        text += "-" + std::to_string(value);
    }
    return text;
}

bool ConvertValue(const std::string& attribute, const ADSVALUE& value, Data::Variant& out) {
    switch (value.dwType) {
    case ADSTYPE_DN_STRING:
    case ADSTYPE_CASE_EXACT_STRING:
    case ADSTYPE_CASE_IGNORE_STRING:
    case ADSTYPE_PRINTABLE_STRING:
    case ADSTYPE_NUMERIC_STRING: out = Data::Variant::FromString(Utf8(value.CaseIgnoreString)); return true;
    case ADSTYPE_BOOLEAN: out = Data::Variant(value.Boolean != 0); return true;
    case ADSTYPE_INTEGER: out = Data::Variant(static_cast<std::uint32_t>(value.Integer)); return true;
    case ADSTYPE_OCTET_STRING: {
        const std::string bytes(reinterpret_cast<const char*>(value.OctetString.lpValue), value.OctetString.dwLength);
        if (Core::EqualsIgnoreCase(attribute, "objectSID")) {
            out = Data::Variant::FromString(SidText(bytes));
        } else if (Core::EqualsIgnoreCase(attribute, "objectGUID")) {
            Data::UInt128 guid;
            std::memcpy(&guid, bytes.data(), std::min<std::size_t>(bytes.size(), sizeof guid));
            out = Data::Variant(guid);
        } else {
            Core::Ptr<Data::Interfaces::IArray> array;
            Data_CreateArray(array.GetAddressOf());
            if (array.IsEmpty())
                Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IArray>());
            if (!bytes.empty())
                array->Assign(bytes.data(), 1, bytes.size());
            out = Data::Variant(array);
        }
        return true;
    }
    case ADSTYPE_UTC_TIME: {
        const Core::Ptr<Data::Interfaces::IDateTime> time = FileTimeDate(TicksOf(value.UTCTime));
        out = time.IsEmpty() ? Data::Variant() : Data::Variant(time);
        return true;
    }
    case ADSTYPE_LARGE_INTEGER: {
        const std::int64_t number = value.LargeInteger.QuadPart;
        for (const char* name :
             {"accountExpires", "badPasswordTime", "lastLogoff", "lastLogon", "lockoutTime", "pwdLastSet"}) {
            if (attribute != name)
                continue;
            // "Never" is a value whose low half is all ones (-1, 0x7FFFFFFFFFFFFFFF).
            if ((static_cast<std::uint64_t>(number) & 0xFFFFFFFFull) == 0xFFFFFFFFull) {
                out = Data::Variant();
                return true;
            }
            Core::Ptr<Data::Interfaces::IDateTime> time;
            if (number >= 0)
                time = FileTimeDate(static_cast<std::uint64_t>(number));
            out = time.IsEmpty() ? Data::Variant(number) : Data::Variant(time);
            return true;
        }
        out = Data::Variant(number);
        return true;
    }
    // The structured types give the text of their first member.
    case ADSTYPE_PATH: return StructureText(value.pPath != nullptr ? value.pPath->VolumeName : nullptr, out);
    case ADSTYPE_TYPEDNAME:
        return StructureText(value.pTypedName != nullptr ? value.pTypedName->ObjectName : nullptr, out);
    case ADSTYPE_FAXNUMBER:
        return StructureText(value.pFaxNumber != nullptr ? value.pFaxNumber->TelephoneNumber : nullptr, out);
    case ADSTYPE_NT_SECURITY_DESCRIPTOR: return false;
    default:
        Platform::Logger::LogRecord(Platform::Logger::LevelDebug,
                                    "Tarsel::Modules::Authorization::ActiveDirectory::impl::ConvertValue", SourceFile,
                                    __LINE__, "Unknown type %d", static_cast<int>(value.dwType));
        return false;
    }
}

std::string GetDefaultNamingContext() {
    UseDirectoryMessages();
    Outside::ComPtr<IADs> root;
    Check(ADsOpenObject(u"LDAP://rootDSE", nullptr, nullptr, ADS_SECURE_AUTHENTICATION, IID_IADs, root.PutVoid()),
          "ADsOpenObject");
    std::string name;
    for (const char16_t* property : {u"defaultNamingContext", u"namingContexts"}) {
        BSTR text = SysAllocString(property);
        VARIANT value;
        VariantInit(&value);
        const HRESULT hr = root->Get(text, &value);
        SysFreeString(text);
        if (hr == E_ADS_PROPERTY_NOT_FOUND)
            continue;
        Check(hr, "IADs::Get");
        if (value.vt == VT_BSTR && value.bstrVal != nullptr)
            name = Core::Utf::ToUtf8(std::u16string_view(value.bstrVal, SysStringLen(value.bstrVal)));
        VariantClear(&value);
        return name;
    }
    Check(E_ADS_PROPERTY_NOT_FOUND, "IADs::Get");
    return name;
}

Outside::ComPtr<IDirectorySearch> OpenDirectorySearch(const std::string& adsPath, const std::string& userName,
                                                      const std::string& password) {
    const WideSecret path(adsPath);
    const WideSecret user(userName);
    const WideSecret secret(password);
    Outside::ComPtr<IDirectorySearch> search;
    Check(ADsOpenObject(path.Get() != nullptr ? path.Get() : u"", user.Get(), secret.Get(), ADS_SECURE_AUTHENTICATION,
                        IID_IDirectorySearch, search.PutVoid()),
          "ADsOpenObject");
    return search;
}

std::vector<ADUser> FindUsers(IDirectorySearch* search, const std::string& term,
                              const std::vector<std::string>& attributeNames) {
    if (search == nullptr)
        Platform::Logger::Fatal("Tarsel::Modules::Authorization::ActiveDirectory::impl::FindUsers", SourceFile,
                                __LINE__, "Container is nullptr");
    std::string filter = "(&(objectClass=user)(objectCategory=person)";
    if (!term.empty())
        filter += term.front() == '(' ? term : "(" + term + ")";
    filter += ")";
    std::u16string wideFilter = Core::Utf::ToUtf16(filter);

    ADS_SEARCHPREF_INFO preference{};
    preference.dwSearchPref = ADS_SEARCHPREF_SEARCH_SCOPE;
    preference.vValue.dwType = ADSTYPE_INTEGER;
    preference.vValue.Integer = ADS_SCOPE_SUBTREE;
    Check(search->SetSearchPreference(&preference, 1), "IDirectorySearch::SetSearchPreference");

    std::vector<std::u16string> names;
    for (const std::string& name : attributeNames)
        names.push_back(Core::Utf::ToUtf16(name));
    std::vector<LPWSTR> pointers;
    for (std::u16string& name : names)
        pointers.push_back(name.data());
    ADS_SEARCH_HANDLE handle = nullptr;
    Check(search->ExecuteSearch(wideFilter.data(), pointers.empty() ? nullptr : pointers.data(),
                                pointers.empty() ? DWORD(-1) : static_cast<DWORD>(pointers.size()), &handle),
          "IDirectorySearch::ExecuteSearch");
    struct Closer {
        IDirectorySearch* search;
        ADS_SEARCH_HANDLE handle;
        ~Closer() { search->CloseSearchHandle(handle); }
    } closer{search, handle};

    std::vector<ADUser> entries;
    for (HRESULT row = search->GetFirstRow(handle); SUCCEEDED(row) && row != S_ADS_NOMORE_ROWS;
         row = search->GetNextRow(handle)) {
        ADUser entry;
        LPWSTR columnName = nullptr;
        for (HRESULT next = search->GetNextColumnName(handle, &columnName);
             SUCCEEDED(next) && next != S_ADS_NOMORE_COLUMNS; next = search->GetNextColumnName(handle, &columnName)) {
            const std::string name = Utf8(columnName);
            ADS_SEARCH_COLUMN column{};
            const HRESULT got = search->GetColumn(handle, columnName, &column);
            FreeADsMem(columnName);
            columnName = nullptr;
            if (FAILED(got)) {
                UseDirectoryMessages();
                Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                            "Tarsel::Modules::Authorization::ActiveDirectory::impl::FindUsers",
                                            SourceFile, __LINE__, "%d: %s", static_cast<int>(got),
                                            Platform::Windows::RichError::GetSystemMessage(got).c_str());
                continue;
            }
            std::vector<Data::Variant> values;
            try {
                for (DWORD i = 0; i < column.dwNumValues; ++i) {
                    Data::Variant value;
                    if (ConvertValue(name, column.pADsValues[i], value))
                        values.push_back(std::move(value));
                }
            } catch (...) {
                search->FreeColumn(&column);
                throw;
            }
            search->FreeColumn(&column);
            entry.AddProperty(name, std::move(values));
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<Core::Ptr<IUser>> ToUsers(const ActiveDirectoryIdentityProviderImpl& provider,
                                      const std::vector<ADUser>& entries) {
    const Database::RoleAndTypeMap map = Database::GetUserRoleAndTypeMap(provider.GetModuleInstance().GetRaw());
    std::vector<Core::Ptr<IUser>> users;
    for (const ADUser& entry : entries) {
        const Data::Variant* guid = entry.First("objectGUID");
        if (guid == nullptr || guid->GetType() != Data::Structures::ValueType::UInt128) {
            Platform::Logger::LogRecord(Platform::Logger::LevelWarn,
                                        "Tarsel::Modules::Authorization::ActiveDirectory::impl::ToUsers", SourceFile,
                                        __LINE__, "A directory entry without objectGUID is left out");
            continue;
        }
        const Data::UInt128 bytes = guid->ToUInt128();
        Data::Structures::_UUID uuid{};
        std::memcpy(&uuid, &bytes, sizeof uuid);
        Core::Ptr<Data::Interfaces::IString> text;
        Data_UuidToString(&uuid, text.GetAddressOf());
        if (text.IsEmpty() || text->GetUtf8() == nullptr)
            Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IString>());
        const std::string id = text->GetUtf8();
        const auto role =
            static_cast<UserRole>(Database::GetRoleOrDefault(map, id, static_cast<std::int32_t>(UserRole::View)));
        const auto type =
            static_cast<UserType>(Database::GetTypeOrDefault(map, id, static_cast<std::int32_t>(UserType::User)));
        Core::Ptr<IUser> user =
            Authorization::impl::CreateUser(id, TextOf(entry.First("sAMAccountName")), TextOf(entry.First("name")),
                                            TextOf(entry.First("mail")), TextOf(entry.First("userPrincipalName")), role,
                                            type, provider.GetProviderName(), IdentityProviderType::ActiveDirectory);
        if (user.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<IUser>());
        users.push_back(std::move(user));
    }
    return users;
}

ActiveDirectoryIdentityProviderImpl::ActiveDirectoryIdentityProviderImpl(
    const std::string& name, Core::Ptr<IModuleInstance> moduleInstance, std::string searchBase,
    std::string searchFilter, std::string serviceUser, Core::Ptr<Data::Interfaces::ISecureString> servicePassword)
    : IdentityProviderBaseImpl(name, IdentityProviderType::ActiveDirectory, std::move(moduleInstance)),
      m_searchBase(std::move(searchBase)), m_searchFilter(std::move(searchFilter)),
      m_serviceUser(std::move(serviceUser)), m_servicePassword(std::move(servicePassword)) {}

std::string ActiveDirectoryIdentityProviderImpl::SearchBase() const {
    if (!m_searchBase.empty())
        return m_searchBase;
    return "LDAP://" + GetDefaultNamingContext();
}

std::vector<ADUser> ActiveDirectoryIdentityProviderImpl::Search(const std::string& term,
                                                                const std::vector<std::string>& attributes) const {
    std::string password = Tarsel::impl::RevealSecureString(m_servicePassword);
    Outside::ComPtr<IDirectorySearch> search;
    try {
        search = OpenDirectorySearch(SearchBase(), m_serviceUser, password);
    } catch (...) {
        Tarsel::impl::WipeText(password);
        throw;
    }
    Tarsel::impl::WipeText(password);
    return FindUsers(search.Get(), term, attributes);
}

Core::Ptr<IUser> ActiveDirectoryIdentityProviderImpl::First(const std::string& term) const {
    std::vector<Core::Ptr<IUser>> users = ToUsers(*this, Search(term, UserAttributes()));
    return users.empty() ? Core::Ptr<IUser>() : users.front();
}

std::vector<Core::Ptr<IUser>> ActiveDirectoryIdentityProviderImpl::GetUsers() {
    return ToUsers(*this, Search(m_searchFilter, UserAttributes()));
}

Core::Ptr<IUser> ActiveDirectoryIdentityProviderImpl::FindUserById(const std::string& id) {
    const Data::Structures::_UUID uuid = Json::impl::Uuid(id);
    unsigned char bytes[16];
    std::memcpy(bytes, &uuid, sizeof bytes);
    std::string term = "objectGUID=";
    for (unsigned char byte : bytes) {
        char code[4];
        std::snprintf(code, sizeof code, "\\%02x", byte);
        term += code;
    }
    return First(term);
}

Core::Ptr<IUser> ActiveDirectoryIdentityProviderImpl::FindUserByLoginName(const std::string& loginName) {
    return First("sAMAccountName=" + EscapeFilterValue(loginName));
}

Core::Ptr<IUser>
ActiveDirectoryIdentityProviderImpl::FindUserByUserPrincipalName(const std::string& userPrincipalName) {
    return First("userPrincipalName=" + EscapeFilterValue(userPrincipalName));
}

Core::Ptr<IUser> ActiveDirectoryIdentityProviderImpl::Authenticate(const std::string& userName,
                                                                   const std::string& password) {
    constexpr const char* function =
        "Tarsel::Modules::Authorization::ActiveDirectory::impl::ActiveDirectoryIdentityProviderImpl::Authenticate";
    // A simple bind without a password is an unauthenticated bind, which directories let succeed.
    if (userName.empty() || password.empty())
        Platform::Logger::Fatal(function, SourceFile, __LINE__, InvalidCredentials);
    std::vector<ADUser> entries;
    std::string base;
    try {
        base = SearchBase();
        const std::string escaped = EscapeFilterValue(userName);
        std::vector<std::string> attributes = UserAttributes();
        attributes.push_back("distinguishedName");
        entries = Search("(|(sAMAccountName=" + escaped + ")(userPrincipalName=" + escaped + "))", attributes);
    } catch (const std::exception& e) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                                    "The account cannot be looked up: %s", e.what());
        Platform::Logger::Fatal(function, SourceFile, __LINE__, InvalidCredentials);
    }
    const std::string dn = entries.empty() ? std::string() : TextOf(entries.front().First("distinguishedName"));
    if (dn.empty())
        Platform::Logger::Fatal(function, SourceFile, __LINE__, InvalidCredentials);
    {
        const WideSecret path(base);
        const WideSecret user(dn);
        const WideSecret secret(password);
        Outside::ComPtr<IADs> bound;
        if (FAILED(ADsOpenObject(path.Get() != nullptr ? path.Get() : u"", user.Get(), secret.Get(),
                                 ADS_SECURE_AUTHENTICATION, IID_IADs, bound.PutVoid())))
            Platform::Logger::Fatal(function, SourceFile, __LINE__, InvalidCredentials);
    }
    std::vector<Core::Ptr<IUser>> users = ToUsers(*this, {entries.front()});
    if (users.empty())
        Platform::Logger::Fatal(function, SourceFile, __LINE__, InvalidCredentials);
    return users.front();
}

} // namespace impl

Core::Ptr<IIdentityProvider> CreateActiveDirectoryIdentityProvider(const Core::Ptr<IModuleInstance>& moduleInstance,
                                                                   const std::string& name,
                                                                   const rapidjson::Value& settings) {
    Json::impl::RequireObject(settings, "searchBase");
    Json::impl::Members members(settings);
    std::string searchBase = SettingText(members.Require("searchBase"));
    std::string searchFilter = SettingText(members.Require("searchFilter"));
    std::string serviceUser = SettingText(members.Require("serviceUser"));
    std::string password = SettingText(members.Require("servicePassword"));
    Core::Ptr<Data::Interfaces::ISecureString> servicePassword = Tarsel::impl::MakeSecureString(password);
    Tarsel::impl::WipeText(password);
    return Core::MakeObject<impl::ActiveDirectoryIdentityProviderImpl>(name, moduleInstance, std::move(searchBase),
                                                                       std::move(searchFilter), std::move(serviceUser),
                                                                       std::move(servicePassword));
}

} // namespace Tarsel::Modules::Authorization::ActiveDirectory

/*
 * Stores sign-in credentials in the credential store, finds them again for one server, keeps the
 * remember-me choice in a small JSON file and builds the version shown in the window title. A
 * credential's target is the service address, a colon and the user name, and the writing,
 * searching and filtering functions all depend on that form. Reads, writes and deletions that the
 * store refuses go through one helper that logs and throws, while a failed enumeration counts as
 * an empty list. The version comes from the package when there is one, otherwise from the UTC
 * clock.
 */
#include <Arb/LaunchSupport.h>

#include <Core/StringFormat.h>
#include <Core/Utf.h>
#include <Data/JsonDocument.h>
#include <Data/JsonObject.h>
#include <Data/Variant.h>
#include <Outside/Credentials/WinCred.h>
#include <Platform/Fatal.h>
#include <Platform/FileUtils.h>
#include <Platform/Logger.h>
#include <Platform/ProgramInfo.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace Arb::impl {

namespace {

// The store's refusal as the platform's Win32 errors read: FATAL with the stack, then thrown.
[[noreturn]] void ThrowStoreError(const char* context) {
    // The error code is read before anything else, because a later call could replace it. Code
    // 1168 from SaveCredentials starts the message as "1168: SaveCredentials::[Win32(1168)]".
    const std::uint32_t code = ZRCred_GetLastError();
    const std::string message = Core::StringFormat("%d: %s::[Win32(%u)] %s", static_cast<std::int32_t>(code), context,
                                                   code, ZRCred_GetStatusMessage(code));
    Platform::Logger::Fatal("Arb::impl::ThrowStoreError", __FILE__, __LINE__, message);
}

// The enumerated credentials, released with the store's own function.
class Enumeration {
public:
    // The trailing "*" makes the filter a prefix match. A refused enumeration, which includes
    // finding nothing, leaves a count of zero, so callers' loops simply do not run.
    explicit Enumeration(const std::string& prefix) {
        const std::u16string filter = Core::Utf::ToUtf16(prefix + "*");
        if (!CredEnumerateW(filter.c_str(), 0, &m_count, &m_items)) {
            m_count = 0;
            m_items = nullptr;
        }
    }
    // The array and its entries are one allocation released by a single call. References from
    // operator[] die with this object, so callers convert the strings they keep, and copying is
    // deleted because two owners would free the block twice.
    ~Enumeration() { CredFree(m_items); }
    Enumeration(const Enumeration&) = delete;
    Enumeration& operator=(const Enumeration&) = delete;

    std::uint32_t Count() const { return m_count; }
    const CREDENTIALW& operator[](std::uint32_t i) const { return *m_items[i]; }

private:
    std::uint32_t m_count = 0;
    PCREDENTIALW* m_items = nullptr;
};

} // namespace

void SaveCredentials(const std::string& userName, const Data::SecureString& password, const std::string& serviceUrl) {
    // A blank name would give a target that ends in the colon and names no account.
    if (userName.empty())
        throw std::runtime_error("SaveCredentials error: Username is blank!");
    // For address "srv" and user "ana" the target is "srv:ana", the exact form
    // FindRememberedAccounts compares against.
    std::u16string target = Core::Utf::ToUtf16(serviceUrl + ":" + userName);
    std::u16string user = Core::Utf::ToUtf16(userName);
    std::string secret = password.GetText();
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.Flags = CRED_FLAGS_PROMPT_NOW;
    credential.TargetName = target.data();
    credential.UserName = user.data();
    // The size is in bytes with no terminator, so ReadCredentials must use the stored size and not
    // look for a terminating zero.
    credential.CredentialBlobSize = static_cast<std::uint32_t>(secret.size());
    credential.CredentialBlob = reinterpret_cast<std::uint8_t*>(secret.data());
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    const bool written = CredWriteW(&credential, 0) != 0;
    // The plain copy is overwritten before the result is examined, so it is cleared on the failing
    // path too.
    std::fill(secret.begin(), secret.end(), '\0');
    if (!written)
        ThrowStoreError("SaveCredentials");
}

StoredCredential ReadCredentials(const std::string& target) {
    const std::u16string wide = Core::Utf::ToUtf16(target);
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(wide.c_str(), CRED_TYPE_GENERIC, 0, &credential))
        ThrowStoreError("ReadCredentials");
    StoredCredential result;
    // The store owns the credential until CredFree. Both the blank-name error and a failing
    // conversion pass through the handler, which frees it and rethrows.
    try {
        if (credential->UserName == nullptr || credential->UserName[0] == u'\0')
            throw std::runtime_error("ReadCredentials error: Username not found!");
        result.UserName = Core::Utf::ToUtf8(credential->UserName);
        result.Password = Data::SecureString(std::string_view(reinterpret_cast<const char*>(credential->CredentialBlob),
                                                              credential->CredentialBlobSize));
    } catch (...) {
        CredFree(credential);
        throw;
    }
    CredFree(credential);
    return result;
}

void DeleteCredentials(const std::string& target) {
    const std::u16string wide = Core::Utf::ToUtf16(target);
    if (!CredDeleteW(wide.c_str(), CRED_TYPE_GENERIC, 0))
        ThrowStoreError("DeleteCredentials");
}

std::vector<std::string> FindCredentialTargets(const std::string& prefix) {
    const Enumeration found(prefix);
    std::vector<std::string> targets;
    for (std::uint32_t i = 0; i < found.Count(); ++i)
        targets.push_back(Core::Utf::ToUtf8(found[i].TargetName));
    return targets;
}

// Entries without a user name are skipped here but not in FindCredentialTargets, so the two lists
// can differ in length and must not be paired by index. FindRememberedAccounts gives matching
// lists.
std::vector<std::string> FindCredentialUserNames(const std::string& prefix) {
    const Enumeration found(prefix);
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < found.Count(); ++i)
        if (found[i].UserName != nullptr && found[i].UserName[0] != u'\0')
            names.push_back(Core::Utf::ToUtf8(found[i].UserName));
    return names;
}

RememberedAccounts FindRememberedAccounts(const std::string& serviceUrl) {
    const Enumeration found(serviceUrl);
    RememberedAccounts accounts;
    for (std::uint32_t i = 0; i < found.Count(); ++i) {
        if (found[i].UserName == nullptr || found[i].UserName[0] == u'\0')
            continue;
        const std::string user = Core::Utf::ToUtf8(found[i].UserName);
        const std::string target = Core::Utf::ToUtf8(found[i].TargetName);
        // Another server's address that merely begins with this one is never offered.
        if (target != serviceUrl + ":" + user)
            continue;
        // Both lists grow together, so index i names the same account in each.
        accounts.Targets.push_back(target);
        accounts.UserNames.push_back(user);
    }
    return accounts;
}

// The folder is joined as it stands and must therefore end with its separator.
std::string RememberMeFile(const std::string& folder) { return folder + "Arborist.RememberMe.json"; }

bool ReadRememberMe(const std::string& path, bool boxState) {
    if (path.empty())
        return false;
    // No file yet is the first start, not a fault: it is written without a read error.
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as present. The error_code
    // overload reports a failed query without throwing.
    const bool present = std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
    const std::optional<std::string> text = present ? Platform::ReadTextFile(path) : std::nullopt;
    if (!text) {
        WriteRememberMe(path, boxState);
        return false;
    }
    const Data::JsonObject document = Json::FromJsonDocument(Data::JsonDocument::Parse(*text));
    // A document without the member reads as false.
    const Data::Variant value = Json::GetMemberAsVariant(document, "rememberMe", Data::Variant(false));
    return value.ToBool();
}

void WriteRememberMe(const std::string& path, bool state) {
    if (path.empty())
        return;
    Data::JsonObject document = Data::JsonObject::CreateObject();
    document.AddMember("rememberMe", state);
    Platform::WriteTextFile(path, document.ToJsonDocument().GetCompactText());
}

std::string Version::ToString() const {
    return std::to_string(Major) + "." + std::to_string(Minor) + "." + std::to_string(Build) + "." +
           std::to_string(Revision);
}

Version GetProgramVersion(bool packaged, std::chrono::system_clock::time_point now) {
    if (packaged) {
        const Platform::Application::Version version = Platform::Application::GetApplicationVersion();
        return {version.Major, version.Minor, version.Build, version.Revision};
    }
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    // Without a package the parts are year, month, day and hour in UTC: 5 March 2024 at 14:30
    // gives 2024.3.5.14. tm counts years from 1900 and months from zero, hence the two additions.
    return {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour};
}

Version GetProgramVersion() {
    return GetProgramVersion(Platform::Application::IsPackaged(), std::chrono::system_clock::now());
}

std::string LaunchWindowTitle(const Version& version) {
    return std::string(ProductTitle) + " - (Različica " + version.ToString() + ")";
}

} // namespace Arb::impl

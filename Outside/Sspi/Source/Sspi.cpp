#include <Outside/Sspi/Sspi.h>

#include <Core/StringFunctions.h>
#include <Core/Utf.h>

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>
#include <gssapi/gssapi_krb5.h>
#include <krb5/krb5.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace {

// Handle halves: a number of the table and the table's tag.
constexpr ULONG_PTR CredentialTag = 0x43524544u; // "CRED"
constexpr ULONG_PTR ContextTag = 0x43545854u;    // "CTXT"

gss_OID_desc SpnegoOid = {6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};
gss_OID_desc KerberosOid = {9, const_cast<char*>("\x2a\x86\x48\x86\xf7\x12\x01\x02\x02")};
gss_OID_desc NtlmOid = {10, const_cast<char*>("\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a")};

struct Package {
    const char* Name;
    const char* Comment;
    gss_OID Mechanism;
    ULONG Capabilities;
    USHORT Version;
    USHORT RpcId;
    ULONG MaxToken;
};

constexpr ULONG CommonCapabilities = SECPKG_FLAG_INTEGRITY | SECPKG_FLAG_PRIVACY | SECPKG_FLAG_CONNECTION |
                                     SECPKG_FLAG_MULTI_REQUIRED | SECPKG_FLAG_IMPERSONATION |
                                     SECPKG_FLAG_ACCEPT_WIN32_NAME | SECPKG_FLAG_GSS_COMPATIBLE | SECPKG_FLAG_LOGON;

const Package Packages[] = {
    {"Negotiate", "Microsoft Package Negotiator", &SpnegoOid,
     CommonCapabilities | SECPKG_FLAG_NEGOTIABLE | SECPKG_FLAG_MUTUAL_AUTH | SECPKG_FLAG_DELEGATION, 1, 9, 48256},
    {"Kerberos", "Microsoft Kerberos V1.0", &KerberosOid,
     CommonCapabilities | SECPKG_FLAG_MUTUAL_AUTH | SECPKG_FLAG_DELEGATION, 1, 16, 48000},
    {"NTLM", "NTLM Security Package", &NtlmOid, CommonCapabilities | SECPKG_FLAG_NEGOTIABLE, 1, 10, 2888},
};

bool SameOid(gss_const_OID a, gss_const_OID b) {
    return a != GSS_C_NO_OID && b != GSS_C_NO_OID && a->length == b->length &&
           std::memcmp(a->elements, b->elements, a->length) == 0;
}

// The packages whose mechanisms the GSS-API library offers, in the table's order.
std::vector<const Package*> InstalledPackages() {
    std::vector<const Package*> installed;
    OM_uint32 minor = 0;
    gss_OID_set mechanisms = GSS_C_NO_OID_SET;
    if (GSS_ERROR(gss_indicate_mechs(&minor, &mechanisms)))
        return installed;
    for (const Package& package : Packages) {
        for (std::size_t i = 0; i < mechanisms->count; ++i) {
            if (SameOid(&mechanisms->elements[i], package.Mechanism)) {
                installed.push_back(&package);
                break;
            }
        }
    }
    gss_release_oid_set(&minor, &mechanisms);
    return installed;
}

const Package* FindPackage(std::string_view name) {
    for (const Package* package : InstalledPackages())
        if (Core::EqualsIgnoreCase(package->Name, name))
            return package;
    return nullptr;
}

const Package* PackageOfMechanism(gss_const_OID mechanism) {
    for (const Package& package : Packages)
        if (SameOid(mechanism, package.Mechanism))
            return &package;
    return nullptr;
}

std::string Utf8Of(const SEC_WCHAR* text) {
    if (text == nullptr)
        return {};
    std::size_t length = 0;
    while (text[length] != 0)
        ++length;
    return Core::Utf::ToUtf8(std::u16string_view(text, length));
}

// One block: the records, then their texts.
PSecPkgInfoW NewPackageRecords(const std::vector<const Package*>& packages) {
    std::size_t size = sizeof(SecPkgInfoW) * packages.size();
    std::vector<std::u16string> texts;
    for (const Package* package : packages) {
        texts.push_back(Core::Utf::ToUtf16(package->Name));
        texts.push_back(Core::Utf::ToUtf16(package->Comment));
    }
    for (const std::u16string& text : texts)
        size += (text.size() + 1) * sizeof(SEC_WCHAR);
    auto* block = static_cast<unsigned char*>(std::calloc(1, size == 0 ? 1 : size));
    if (block == nullptr)
        return nullptr;
    auto* records = reinterpret_cast<PSecPkgInfoW>(block);
    auto* cursor = reinterpret_cast<SEC_WCHAR*>(block + sizeof(SecPkgInfoW) * packages.size());
    for (std::size_t i = 0; i < packages.size(); ++i) {
        SecPkgInfoW& record = records[i];
        record.fCapabilities = packages[i]->Capabilities;
        record.wVersion = packages[i]->Version;
        record.wRPCID = packages[i]->RpcId;
        record.cbMaxToken = packages[i]->MaxToken;
        for (int which = 0; which < 2; ++which) {
            const std::u16string& text = texts[i * 2 + static_cast<std::size_t>(which)];
            std::memcpy(cursor, text.data(), text.size() * sizeof(SEC_WCHAR));
            (which == 0 ? record.Name : record.Comment) = cursor;
            cursor += text.size() + 1;
        }
    }
    return records;
}

SEC_WCHAR* NewText(const std::string& utf8) {
    const std::u16string text = Core::Utf::ToUtf16(utf8);
    auto* copy = static_cast<SEC_WCHAR*>(std::calloc(text.size() + 1, sizeof(SEC_WCHAR)));
    if (copy != nullptr)
        std::memcpy(copy, text.data(), text.size() * sizeof(SEC_WCHAR));
    return copy;
}

// The last failure of the thread, with the GSS-API's texts.
struct LastFailure {
    SECURITY_STATUS Status = SEC_E_OK;
    std::string Text;
};
thread_local LastFailure lastFailure;
thread_local DWORD lastAccountError = 0;

std::string DisplayStatus(OM_uint32 code, int type, gss_OID mechanism) {
    std::string text;
    OM_uint32 context = 0;
    do {
        OM_uint32 minor = 0;
        gss_buffer_desc message = GSS_C_EMPTY_BUFFER;
        if (GSS_ERROR(gss_display_status(&minor, code, type, mechanism, &context, &message)))
            break;
        if (!text.empty())
            text += ", ";
        text.append(static_cast<const char*>(message.value), message.length);
        gss_release_buffer(&minor, &message);
    } while (context != 0);
    return text;
}

SECURITY_STATUS StatusOf(OM_uint32 major, OM_uint32 minor) {
    switch (GSS_ROUTINE_ERROR(major)) {
    case GSS_S_BAD_MECH: return SEC_E_SECPKG_NOT_FOUND;
    case GSS_S_BAD_NAME:
    case GSS_S_BAD_NAMETYPE: return SEC_E_TARGET_UNKNOWN;
    case GSS_S_NO_CRED:
    case GSS_S_CREDENTIALS_EXPIRED: return SEC_E_NO_CREDENTIALS;
    case GSS_S_DEFECTIVE_TOKEN:
    case GSS_S_DEFECTIVE_CREDENTIAL: return SEC_E_INVALID_TOKEN;
    case GSS_S_BAD_SIG: return SEC_E_MESSAGE_ALTERED;
    case GSS_S_NO_CONTEXT: return SEC_E_INVALID_HANDLE;
    case GSS_S_CONTEXT_EXPIRED: return SEC_E_CONTEXT_EXPIRED;
    default: break;
    }
    switch (static_cast<krb5_error_code>(minor)) {
    case KRB5KDC_ERR_S_PRINCIPAL_UNKNOWN: return SEC_E_TARGET_UNKNOWN;
    case KRB5_FCC_NOFILE:
    case KRB5_CC_NOTFOUND:
    case KRB5KRB_AP_ERR_TKT_EXPIRED: return SEC_E_NO_CREDENTIALS;
    case KRB5_KDC_UNREACH:
    case KRB5_REALM_UNKNOWN: return SEC_E_NO_AUTHENTICATING_AUTHORITY;
    case KRB5KRB_AP_ERR_MODIFIED:
    case KRB5KRB_AP_ERR_BAD_INTEGRITY: return SEC_E_LOGON_DENIED;
    default: return SEC_E_INTERNAL_ERROR;
    }
}

// The negotiating mechanism hands on the Kerberos failure under a code of its own: its text
// tells what it was.
SECURITY_STATUS StatusOfText(const std::string& detail, SECURITY_STATUS status) {
    if (status != SEC_E_INTERNAL_ERROR)
        return status;
    const auto has = [&](const char* part) { return detail.find(part) != std::string::npos; };
    if (has("not found in Kerberos database"))
        return SEC_E_TARGET_UNKNOWN;
    if (has("No Kerberos credentials available") || has("No credentials cache found") || has("Ticket expired"))
        return SEC_E_NO_CREDENTIALS;
    if (has("Cannot contact any KDC") || has("Cannot find KDC"))
        return SEC_E_NO_AUTHENTICATING_AUTHORITY;
    return status;
}

std::string ErrnoText(OM_uint32 code) {
    char buffer[256];
    buffer[0] = '\0';
    const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    return text != nullptr ? text : "";
}

// Records the GSS-API's texts of the failure for ZRSspi_GetStatusMessage.
SECURITY_STATUS Fail(OM_uint32 major, OM_uint32 minor, gss_OID mechanism) {
    SECURITY_STATUS status = StatusOf(major, minor);
    std::string text = DisplayStatus(major, GSS_C_GSS_CODE, GSS_C_NO_OID);
    if (minor != 0) {
        std::string detail = DisplayStatus(minor, GSS_C_MECH_CODE, mechanism);
        // A mechanism's code that stands for no error of its own (the mechanism layer's
        // number for a zero) reads as the errno text "Success": no detail at all.
        if (detail == ErrnoText(0) || detail == ErrnoText(minor))
            detail.clear();
        status = StatusOfText(detail, status);
        if (!detail.empty())
            text += text.empty() ? detail : ": " + detail;
    }
    lastFailure = {status, text};
    return status;
}

SECURITY_STATUS FailWith(SECURITY_STATUS status, std::string text) {
    lastFailure = {status, std::move(text)};
    return status;
}

const char* Description(SECURITY_STATUS status) {
    switch (status) {
    case SEC_E_OK: return "The operation completed successfully.";
    case SEC_I_CONTINUE_NEEDED:
        return "The function completed successfully, but must be called again to complete the context";
    case SEC_E_INSUFFICIENT_MEMORY: return "Not enough memory is available to complete this request";
    case SEC_E_INVALID_HANDLE: return "The handle specified is invalid";
    case SEC_E_UNSUPPORTED_FUNCTION: return "The function requested is not supported";
    case SEC_E_TARGET_UNKNOWN: return "The specified target is unknown or unreachable";
    case SEC_E_INTERNAL_ERROR: return "The Local Security Authority cannot be contacted";
    case SEC_E_SECPKG_NOT_FOUND: return "The requested security package does not exist";
    case SEC_E_INVALID_TOKEN: return "The token supplied to the function is invalid";
    case SEC_E_LOGON_DENIED: return "The logon attempt failed";
    case SEC_E_UNKNOWN_CREDENTIALS: return "The credentials supplied to the package were not recognized";
    case SEC_E_NO_CREDENTIALS: return "No credentials are available in the security package";
    case SEC_E_MESSAGE_ALTERED: return "The message or signature supplied for verification has been altered";
    case SEC_E_NO_AUTHENTICATING_AUTHORITY: return "No authority could be contacted for authentication.";
    case SEC_E_CONTEXT_EXPIRED: return "The context has expired and can no longer be used.";
    case SEC_E_BUFFER_TOO_SMALL: return "The buffers supplied to a function was too small.";
    case SEC_E_INVALID_PARAMETER: return "The parameter is incorrect.";
    default: return "<Error message could not be obtained>";
    }
}

struct Credential {
    gss_cred_id_t Handle = GSS_C_NO_CREDENTIAL;
    const Package* Kind = nullptr;
    ULONG Use = 0;
};

struct Context {
    gss_ctx_id_t Handle = GSS_C_NO_CONTEXT;
    ULONG_PTR Credential = 0;
    gss_name_t Target = GSS_C_NO_NAME;
    gss_OID Mechanism = GSS_C_NO_OID;
};

std::mutex tablesMutex;
std::map<ULONG_PTR, Credential> credentialTable;
std::map<ULONG_PTR, Context> contextTable;
ULONG_PTR nextHandle = 1;

// Local time from seconds since 1970 (UTC), in ticks since 1601.
void SetLocalTimeStamp(PTimeStamp stamp, std::time_t utc) {
    if (stamp == nullptr)
        return;
    std::tm local{};
    localtime_r(&utc, &local);
    const std::int64_t seconds = static_cast<std::int64_t>(utc) + local.tm_gmtoff + 11644473600LL;
    const std::uint64_t ticks = static_cast<std::uint64_t>(seconds) * 10000000ull;
    stamp->LowPart = static_cast<ULONG>(ticks & 0xFFFFFFFFu);
    stamp->HighPart = static_cast<LONG>(ticks >> 32);
}

// The end of the ticket-granting ticket of the default cache; 0 when there is none.
std::time_t TicketEnd() {
    krb5_context context = nullptr;
    if (krb5_init_context(&context) != 0)
        return 0;
    std::time_t end = 0;
    krb5_ccache cache = nullptr;
    krb5_principal client = nullptr;
    if (krb5_cc_default(context, &cache) == 0 && krb5_cc_get_principal(context, cache, &client) == 0) {
        krb5_cc_cursor cursor = nullptr;
        if (krb5_cc_start_seq_get(context, cache, &cursor) == 0) {
            krb5_creds creds;
            while (krb5_cc_next_cred(context, cache, &cursor, &creds) == 0) {
                const krb5_data* first = krb5_princ_component(context, creds.server, 0);
                const bool tgt = krb5_princ_size(context, creds.server) == 2 && first->length == 6 &&
                                 std::memcmp(first->data, "krbtgt", 6) == 0;
                if (tgt && krb5_realm_compare(context, creds.server, client))
                    end = static_cast<std::time_t>(static_cast<std::uint32_t>(creds.times.endtime));
                krb5_free_cred_contents(context, &creds);
            }
            krb5_cc_end_seq_get(context, cache, &cursor);
        }
    }
    if (client != nullptr)
        krb5_free_principal(context, client);
    if (cache != nullptr)
        krb5_cc_close(context, cache);
    krb5_free_context(context);
    return end;
}

Credential* FindCredential(PCredHandle handle) {
    if (handle == nullptr || handle->dwUpper != CredentialTag)
        return nullptr;
    const auto found = credentialTable.find(handle->dwLower);
    return found == credentialTable.end() ? nullptr : &found->second;
}

Context* FindContext(PCtxtHandle handle) {
    if (handle == nullptr || handle->dwUpper != ContextTag)
        return nullptr;
    const auto found = contextTable.find(handle->dwLower);
    return found == contextTable.end() ? nullptr : &found->second;
}

PSecBuffer TokenBuffer(PSecBufferDesc descriptor) {
    if (descriptor == nullptr || descriptor->pBuffers == nullptr)
        return nullptr;
    for (ULONG i = 0; i < descriptor->cBuffers; ++i)
        if ((descriptor->pBuffers[i].BufferType & 0xFFFFFFFu) == SECBUFFER_TOKEN)
            return &descriptor->pBuffers[i];
    return nullptr;
}

// "service/host" is the host-based service service@host; any other text a principal name.
SECURITY_STATUS ImportTarget(const std::string& target, gss_name_t* name) {
    std::string text = target;
    gss_OID type = const_cast<gss_OID>(GSS_KRB5_NT_PRINCIPAL_NAME);
    const std::size_t slash = text.find('/');
    if (slash != std::string::npos && text.find('@') == std::string::npos) {
        text[slash] = '@';
        // A port after the host is no part of the service's name.
        const std::size_t colon = text.find(':', slash);
        if (colon != std::string::npos)
            text.resize(colon);
        type = GSS_C_NT_HOSTBASED_SERVICE;
    }
    gss_buffer_desc buffer{text.size(), text.data()};
    OM_uint32 minor = 0;
    const OM_uint32 major = gss_import_name(&minor, &buffer, type, name);
    if (GSS_ERROR(major))
        return Fail(major, minor, GSS_C_NO_OID);
    return SEC_E_OK;
}

OM_uint32 GssFlags(ULONG request) {
    OM_uint32 flags = 0;
    // The realm decides: only a service trusted for delegation receives the ticket.
    if ((request & ISC_REQ_DELEGATE) != 0)
        flags |= GSS_C_DELEG_POLICY_FLAG;
    if ((request & ISC_REQ_MUTUAL_AUTH) != 0)
        flags |= GSS_C_MUTUAL_FLAG;
    if ((request & ISC_REQ_REPLAY_DETECT) != 0)
        flags |= GSS_C_REPLAY_FLAG;
    if ((request & ISC_REQ_SEQUENCE_DETECT) != 0)
        flags |= GSS_C_SEQUENCE_FLAG;
    if ((request & ISC_REQ_CONFIDENTIALITY) != 0)
        flags |= GSS_C_CONF_FLAG;
    if ((request & ISC_REQ_INTEGRITY) != 0)
        flags |= GSS_C_INTEG_FLAG;
    return flags;
}

ULONG ContextAttributes(OM_uint32 flags) {
    ULONG attributes = 0;
    if ((flags & GSS_C_DELEG_FLAG) != 0)
        attributes |= ISC_RET_DELEGATE;
    if ((flags & GSS_C_MUTUAL_FLAG) != 0)
        attributes |= ISC_RET_MUTUAL_AUTH;
    if ((flags & GSS_C_REPLAY_FLAG) != 0)
        attributes |= ISC_RET_REPLAY_DETECT;
    if ((flags & GSS_C_SEQUENCE_FLAG) != 0)
        attributes |= ISC_RET_SEQUENCE_DETECT;
    if ((flags & GSS_C_CONF_FLAG) != 0)
        attributes |= ISC_RET_CONFIDENTIALITY;
    if ((flags & GSS_C_INTEG_FLAG) != 0)
        attributes |= ISC_RET_INTEGRITY;
    return attributes;
}

bool AccountOf(uid_t uid, passwd& entry, std::vector<char>& storage) {
    storage.assign(16384, '\0');
    passwd* found = nullptr;
    return getpwuid_r(uid, &entry, storage.data(), storage.size(), &found) == 0 && found != nullptr;
}

// Copies the text with its terminating zero; *size counts characters.
bool CopyName(const std::string& utf8, LPWSTR buffer, ULONG* size) {
    const std::u16string text = Core::Utf::ToUtf16(utf8);
    if (size == nullptr) {
        lastAccountError = ERROR_INVALID_PARAMETER;
        return false;
    }
    if (buffer == nullptr || *size < text.size() + 1) {
        *size = static_cast<ULONG>(text.size() + 1);
        lastAccountError = ERROR_INSUFFICIENT_BUFFER;
        return false;
    }
    std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
    buffer[text.size()] = 0;
    *size = static_cast<ULONG>(text.size() + 1);
    lastAccountError = 0;
    return true;
}

constexpr uintptr_t CurrentProcess = static_cast<uintptr_t>(-1);
constexpr uintptr_t TokenBase = 0x7E000000u;

} // namespace

extern "C" {

SECURITY_STATUS EnumerateSecurityPackagesW(ULONG* pcPackages, PSecPkgInfoW* ppPackageInfo) {
    if (pcPackages == nullptr || ppPackageInfo == nullptr)
        return FailWith(SEC_E_INVALID_PARAMETER, Description(SEC_E_INVALID_PARAMETER));
    const std::vector<const Package*> installed = InstalledPackages();
    PSecPkgInfoW records = NewPackageRecords(installed);
    if (records == nullptr)
        return FailWith(SEC_E_INSUFFICIENT_MEMORY, Description(SEC_E_INSUFFICIENT_MEMORY));
    *pcPackages = static_cast<ULONG>(installed.size());
    *ppPackageInfo = records;
    return SEC_E_OK;
}

SECURITY_STATUS FreeContextBuffer(void* pvContextBuffer) {
    std::free(pvContextBuffer);
    return SEC_E_OK;
}

SECURITY_STATUS AcquireCredentialsHandleW(SEC_WCHAR* pszPrincipal, SEC_WCHAR* pszPackage, ULONG fCredentialUse,
                                          void* pvLogonId, void* pAuthData, void*, void*, PCredHandle phCredential,
                                          PTimeStamp ptsExpiry) {
    if (phCredential == nullptr || pszPackage == nullptr)
        return FailWith(SEC_E_INVALID_PARAMETER, Description(SEC_E_INVALID_PARAMETER));
    // Only the credentials of the current logon are offered.
    if ((pszPrincipal != nullptr && pszPrincipal[0] != 0) || pvLogonId != nullptr || pAuthData != nullptr)
        return FailWith(SEC_E_UNSUPPORTED_FUNCTION, "Only the credentials of the current logon can be acquired");
    const std::string packageName = Utf8Of(pszPackage);
    const Package* package = FindPackage(packageName);
    if (package == nullptr)
        return FailWith(SEC_E_SECPKG_NOT_FOUND, "The requested security package does not exist: " + packageName);
    gss_cred_usage_t usage = GSS_C_BOTH;
    switch (fCredentialUse) {
    case SECPKG_CRED_INBOUND: usage = GSS_C_ACCEPT; break;
    case SECPKG_CRED_OUTBOUND: usage = GSS_C_INITIATE; break;
    case SECPKG_CRED_BOTH: usage = GSS_C_BOTH; break;
    default: return FailWith(SEC_E_UNKNOWN_CREDENTIALS, Description(SEC_E_UNKNOWN_CREDENTIALS));
    }
    gss_OID_desc mechanism = *package->Mechanism;
    gss_OID_set_desc mechanisms{1, &mechanism};
    OM_uint32 minor = 0;
    OM_uint32 lifetime = 0;
    gss_cred_id_t handle = GSS_C_NO_CREDENTIAL;
    const OM_uint32 major =
        gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &mechanisms, usage, &handle, nullptr, &lifetime);
    if (GSS_ERROR(major)) {
        const SECURITY_STATUS status = Fail(major, minor, package->Mechanism);
        if (handle != GSS_C_NO_CREDENTIAL) {
            OM_uint32 ignored = 0;
            gss_release_cred(&ignored, &handle);
        }
        return status;
    }
    // Credentials whose ticket has run out are refused here, as the system's package does;
    // asking the mechanism about them later fails and leaks inside it.
    if (usage != GSS_C_ACCEPT && package->Mechanism != &NtlmOid && lifetime == 0) {
        OM_uint32 ignored = 0;
        gss_release_cred(&ignored, &handle);
        return Fail(GSS_S_CREDENTIALS_EXPIRED, 0, package->Mechanism);
    }
    if (ptsExpiry != nullptr) {
        std::time_t end = 0;
        if (usage != GSS_C_ACCEPT && package->Mechanism != &NtlmOid)
            end = TicketEnd();
        if (end == 0 && lifetime != GSS_C_INDEFINITE && lifetime != 0)
            end = std::time(nullptr) + static_cast<std::time_t>(lifetime);
        if (end == 0 || lifetime == GSS_C_INDEFINITE) {
            ptsExpiry->LowPart = 0;
            ptsExpiry->HighPart = 0;
        } else {
            SetLocalTimeStamp(ptsExpiry, end);
        }
    }
    std::lock_guard lock(tablesMutex);
    const ULONG_PTR number = nextHandle++;
    credentialTable[number] = Credential{handle, package, fCredentialUse};
    phCredential->dwLower = number;
    phCredential->dwUpper = CredentialTag;
    return SEC_E_OK;
}

SECURITY_STATUS QueryCredentialsAttributesW(PCredHandle phCredential, ULONG ulAttribute, void* pBuffer) {
    gss_cred_id_t handle = GSS_C_NO_CREDENTIAL;
    gss_OID mechanism = GSS_C_NO_OID;
    {
        std::lock_guard lock(tablesMutex);
        Credential* credential = FindCredential(phCredential);
        if (credential == nullptr)
            return FailWith(SEC_E_INVALID_HANDLE, Description(SEC_E_INVALID_HANDLE));
        handle = credential->Handle;
        mechanism = credential->Kind->Mechanism;
    }
    if (ulAttribute != SECPKG_CRED_ATTR_NAMES)
        return FailWith(SEC_E_UNSUPPORTED_FUNCTION, Description(SEC_E_UNSUPPORTED_FUNCTION));
    if (pBuffer == nullptr)
        return FailWith(SEC_E_INVALID_PARAMETER, Description(SEC_E_INVALID_PARAMETER));
    OM_uint32 minor = 0;
    gss_name_t name = GSS_C_NO_NAME;
    OM_uint32 major = gss_inquire_cred(&minor, handle, &name, nullptr, nullptr, nullptr);
    if (GSS_ERROR(major)) {
        const SECURITY_STATUS status = Fail(major, minor, mechanism);
        if (name != GSS_C_NO_NAME)
            gss_release_name(&minor, &name);
        return status;
    }
    std::string text;
    if (name != GSS_C_NO_NAME) {
        gss_buffer_desc display = GSS_C_EMPTY_BUFFER;
        major = gss_display_name(&minor, name, &display, nullptr);
        gss_release_name(&minor, &name);
        if (GSS_ERROR(major))
            return Fail(major, minor, mechanism);
        text.assign(static_cast<const char*>(display.value), display.length);
        gss_release_buffer(&minor, &display);
    }
    SEC_WCHAR* copy = NewText(text);
    if (copy == nullptr)
        return FailWith(SEC_E_INSUFFICIENT_MEMORY, Description(SEC_E_INSUFFICIENT_MEMORY));
    static_cast<SecPkgCredentials_NamesW*>(pBuffer)->sUserName = copy;
    return SEC_E_OK;
}

SECURITY_STATUS FreeCredentialsHandle(PCredHandle phCredential) {
    gss_cred_id_t handle = GSS_C_NO_CREDENTIAL;
    {
        std::lock_guard lock(tablesMutex);
        Credential* credential = FindCredential(phCredential);
        if (credential == nullptr)
            return FailWith(SEC_E_INVALID_HANDLE, Description(SEC_E_INVALID_HANDLE));
        handle = credential->Handle;
        credentialTable.erase(phCredential->dwLower);
    }
    OM_uint32 minor = 0;
    gss_release_cred(&minor, &handle);
    return SEC_E_OK;
}

SECURITY_STATUS InitializeSecurityContextW(PCredHandle phCredential, PCtxtHandle phContext, SEC_WCHAR* pszTargetName,
                                           ULONG fContextReq, ULONG, ULONG, PSecBufferDesc pInput, ULONG,
                                           PCtxtHandle phNewContext, PSecBufferDesc pOutput, ULONG* pfContextAttr,
                                           PTimeStamp ptsExpiry) {
    PSecBuffer output = TokenBuffer(pOutput);
    if (output == nullptr || phNewContext == nullptr)
        return FailWith(SEC_E_INVALID_PARAMETER, Description(SEC_E_INVALID_PARAMETER));
    std::unique_lock lock(tablesMutex);
    Credential* credential = FindCredential(phCredential);
    if (credential == nullptr)
        return FailWith(SEC_E_INVALID_HANDLE, Description(SEC_E_INVALID_HANDLE));
    if (credential->Use == SECPKG_CRED_INBOUND)
        return FailWith(SEC_E_NO_CREDENTIALS, "The credentials were acquired for inbound use only");
    Context fresh;
    Context* context = nullptr;
    const bool first = phContext == nullptr;
    if (first) {
        if (pszTargetName == nullptr)
            return FailWith(SEC_E_TARGET_UNKNOWN, Description(SEC_E_TARGET_UNKNOWN));
        const SECURITY_STATUS imported = ImportTarget(Utf8Of(pszTargetName), &fresh.Target);
        if (imported != SEC_E_OK)
            return imported;
        fresh.Credential = phCredential->dwLower;
        fresh.Mechanism = credential->Kind->Mechanism;
        context = &fresh;
    } else {
        context = FindContext(phContext);
        if (context == nullptr)
            return FailWith(SEC_E_INVALID_HANDLE, Description(SEC_E_INVALID_HANDLE));
    }
    gss_cred_id_t handle = credential->Handle;
    gss_OID mechanism = credential->Kind->Mechanism;
    gss_ctx_id_t gssContext = context->Handle;
    gss_name_t target = context->Target;
    // The GSS-API call may ask the KDC: the tables are not held meanwhile.
    lock.unlock();

    gss_buffer_desc input = GSS_C_EMPTY_BUFFER;
    if (PSecBuffer token = TokenBuffer(pInput); token != nullptr && token->pvBuffer != nullptr) {
        input.length = token->cbBuffer;
        input.value = token->pvBuffer;
    }
    OM_uint32 minor = 0;
    gss_buffer_desc produced = GSS_C_EMPTY_BUFFER;
    OM_uint32 returned = 0;
    OM_uint32 lifetime = 0;
    gss_OID actual = GSS_C_NO_OID;
    const OM_uint32 major = gss_init_sec_context(
        &minor, handle, &gssContext, target, mechanism, GssFlags(fContextReq), 0, GSS_C_NO_CHANNEL_BINDINGS,
        input.length > 0 ? &input : GSS_C_NO_BUFFER, &actual, &produced, &returned, &lifetime);
    if (GSS_ERROR(major)) {
        const SECURITY_STATUS status = Fail(major, minor, mechanism);
        OM_uint32 ignored = 0;
        gss_release_buffer(&ignored, &produced);
        if (first) {
            gss_release_name(&ignored, &fresh.Target);
            if (gssContext != GSS_C_NO_CONTEXT)
                gss_delete_sec_context(&ignored, &gssContext, GSS_C_NO_BUFFER);
        } else {
            std::lock_guard relock(tablesMutex);
            if (Context* kept = FindContext(phContext))
                kept->Handle = gssContext;
        }
        return status;
    }
    SECURITY_STATUS status = (major & GSS_S_CONTINUE_NEEDED) != 0 ? SEC_I_CONTINUE_NEEDED : SEC_E_OK;
    if ((fContextReq & ISC_REQ_ALLOCATE_MEMORY) != 0) {
        output->pvBuffer = std::malloc(produced.length == 0 ? 1 : produced.length);
        if (output->pvBuffer == nullptr)
            status = FailWith(SEC_E_INSUFFICIENT_MEMORY, Description(SEC_E_INSUFFICIENT_MEMORY));
    } else if (output->pvBuffer == nullptr || produced.length > output->cbBuffer) {
        status = FailWith(SEC_E_BUFFER_TOO_SMALL, Description(SEC_E_BUFFER_TOO_SMALL));
    }
    if (status >= 0) {
        if (produced.length > 0)
            std::memcpy(output->pvBuffer, produced.value, produced.length);
        output->cbBuffer = static_cast<ULONG>(produced.length);
    }
    OM_uint32 ignored = 0;
    gss_release_buffer(&ignored, &produced);
    if (status < 0 && first) {
        // A first step that fails leaves no context behind.
        gss_release_name(&ignored, &fresh.Target);
        if (gssContext != GSS_C_NO_CONTEXT)
            gss_delete_sec_context(&ignored, &gssContext, GSS_C_NO_BUFFER);
        return status;
    }

    std::lock_guard relock(tablesMutex);
    if (first) {
        fresh.Handle = gssContext;
        if (actual != GSS_C_NO_OID)
            if (const Package* negotiated = PackageOfMechanism(actual))
                fresh.Mechanism = negotiated->Mechanism;
        const ULONG_PTR number = nextHandle++;
        contextTable[number] = fresh;
        phNewContext->dwLower = number;
        phNewContext->dwUpper = ContextTag;
    } else if (Context* kept = FindContext(phContext)) {
        kept->Handle = gssContext;
        if (actual != GSS_C_NO_OID)
            if (const Package* negotiated = PackageOfMechanism(actual))
                kept->Mechanism = negotiated->Mechanism;
        *phNewContext = *phContext;
    }
    if (pfContextAttr != nullptr)
        *pfContextAttr = ContextAttributes(returned);
    if (ptsExpiry != nullptr) {
        if (lifetime == GSS_C_INDEFINITE || lifetime == 0) {
            ptsExpiry->LowPart = 0;
            ptsExpiry->HighPart = 0;
        } else {
            SetLocalTimeStamp(ptsExpiry, std::time(nullptr) + static_cast<std::time_t>(lifetime));
        }
    }
    return status;
}

SECURITY_STATUS DeleteSecurityContext(PCtxtHandle phContext) {
    Context removed;
    {
        std::lock_guard lock(tablesMutex);
        Context* context = FindContext(phContext);
        if (context == nullptr)
            return FailWith(SEC_E_INVALID_HANDLE, Description(SEC_E_INVALID_HANDLE));
        removed = *context;
        contextTable.erase(phContext->dwLower);
    }
    OM_uint32 minor = 0;
    if (removed.Handle != GSS_C_NO_CONTEXT)
        gss_delete_sec_context(&minor, &removed.Handle, GSS_C_NO_BUFFER);
    if (removed.Target != GSS_C_NO_NAME)
        gss_release_name(&minor, &removed.Target);
    return SEC_E_OK;
}

SECURITY_STATUS QueryContextAttributesExW(PCtxtHandle phContext, ULONG ulAttribute, void* pBuffer, ULONG cbBuffer) {
    gss_ctx_id_t handle = GSS_C_NO_CONTEXT;
    gss_OID mechanism = GSS_C_NO_OID;
    {
        std::lock_guard lock(tablesMutex);
        Context* context = FindContext(phContext);
        if (context == nullptr)
            return FailWith(SEC_E_INVALID_HANDLE, Description(SEC_E_INVALID_HANDLE));
        handle = context->Handle;
        mechanism = context->Mechanism;
    }
    if (ulAttribute != SECPKG_ATTR_PACKAGE_INFO)
        return FailWith(SEC_E_UNSUPPORTED_FUNCTION, Description(SEC_E_UNSUPPORTED_FUNCTION));
    if (pBuffer == nullptr || cbBuffer < sizeof(SecPkgContext_PackageInfoW))
        return FailWith(SEC_E_BUFFER_TOO_SMALL, Description(SEC_E_BUFFER_TOO_SMALL));
    if (handle != GSS_C_NO_CONTEXT) {
        OM_uint32 minor = 0;
        gss_OID negotiated = GSS_C_NO_OID;
        const OM_uint32 major =
            gss_inquire_context(&minor, handle, nullptr, nullptr, nullptr, &negotiated, nullptr, nullptr, nullptr);
        if (!GSS_ERROR(major) && PackageOfMechanism(negotiated) != nullptr)
            mechanism = PackageOfMechanism(negotiated)->Mechanism;
    }
    const Package* package = PackageOfMechanism(mechanism);
    if (package == nullptr)
        return FailWith(SEC_E_SECPKG_NOT_FOUND, Description(SEC_E_SECPKG_NOT_FOUND));
    PSecPkgInfoW record = NewPackageRecords({package});
    if (record == nullptr)
        return FailWith(SEC_E_INSUFFICIENT_MEMORY, Description(SEC_E_INSUFFICIENT_MEMORY));
    static_cast<SecPkgContext_PackageInfoW*>(pBuffer)->PackageInfo = record;
    return SEC_E_OK;
}

size_t ZRSspi_GetStatusMessage(SECURITY_STATUS status, char* buffer, size_t size) {
    const std::string text =
        lastFailure.Status == status && !lastFailure.Text.empty() ? lastFailure.Text : Description(status);
    if (buffer != nullptr && size > 0) {
        const std::size_t used = text.size() < size - 1 ? text.size() : size - 1;
        std::memcpy(buffer, text.data(), used);
        buffer[used] = '\0';
    }
    return text.size();
}

BOOL GetUserNameW(LPWSTR lpBuffer, DWORD* pcbBuffer) {
    passwd entry{};
    std::vector<char> storage;
    if (!AccountOf(geteuid(), entry, storage)) {
        lastAccountError = ERROR_NONE_MAPPED;
        return FALSE;
    }
    ULONG size = pcbBuffer != nullptr ? *pcbBuffer : 0;
    const bool copied = CopyName(entry.pw_name, lpBuffer, pcbBuffer != nullptr ? &size : nullptr);
    if (pcbBuffer != nullptr)
        *pcbBuffer = size;
    return copied ? TRUE : FALSE;
}

BOOLEAN GetUserNameExW(EXTENDED_NAME_FORMAT NameFormat, LPWSTR lpNameBuffer, ULONG* nSize) {
    passwd entry{};
    std::vector<char> storage;
    if (!AccountOf(geteuid(), entry, storage)) {
        lastAccountError = ERROR_NONE_MAPPED;
        return FALSE;
    }
    std::string name;
    switch (NameFormat) {
    case NameDisplay: {
        const std::string gecos = entry.pw_gecos != nullptr ? entry.pw_gecos : "";
        name = gecos.substr(0, gecos.find(','));
        if (name.empty())
            name = entry.pw_name;
        break;
    }
    case NameSamCompatible: {
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        std::string upper = host;
        upper = upper.substr(0, upper.find('.'));
        for (char& c : upper)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        name = upper + "\\" + entry.pw_name;
        break;
    }
    default: lastAccountError = ERROR_NONE_MAPPED; return FALSE;
    }
    return CopyName(name, lpNameBuffer, nSize) ? TRUE : FALSE;
}

HANDLE ZRSspi_GetCurrentProcess(void) { return reinterpret_cast<HANDLE>(CurrentProcess); }

BOOL OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, HANDLE* TokenHandle) {
    if (reinterpret_cast<uintptr_t>(ProcessHandle) != CurrentProcess || TokenHandle == nullptr ||
        (DesiredAccess & TOKEN_QUERY) == 0) {
        lastAccountError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    // The token is the effective user id of the moment it was opened.
    *TokenHandle = reinterpret_cast<HANDLE>(TokenBase + static_cast<uintptr_t>(geteuid()));
    return TRUE;
}

BOOL GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass, void* TokenInformation,
                         DWORD TokenInformationLength, DWORD* ReturnLength) {
    const auto token = reinterpret_cast<uintptr_t>(TokenHandle);
    if (token < TokenBase || TokenInformationClass != TokenUser || ReturnLength == nullptr) {
        lastAccountError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    const auto uid = static_cast<DWORD>(token - TokenBase);
    const DWORD needed = sizeof(TOKEN_USER) + sizeof(SID);
    *ReturnLength = needed;
    if (TokenInformation == nullptr || TokenInformationLength < needed) {
        lastAccountError = ERROR_INSUFFICIENT_BUFFER;
        return FALSE;
    }
    auto* user = static_cast<TOKEN_USER*>(TokenInformation);
    auto* sid = reinterpret_cast<SID*>(static_cast<unsigned char*>(TokenInformation) + sizeof(TOKEN_USER));
    std::memset(sid, 0, sizeof(SID));
    sid->Revision = 1;
    sid->IdentifierAuthority = SID_IDENTIFIER_AUTHORITY{SECURITY_NT_AUTHORITY};
    if (uid == 0) {
        sid->SubAuthorityCount = 1;
        sid->SubAuthority[0] = SECURITY_LOCAL_SYSTEM_RID;
    } else {
        sid->SubAuthorityCount = 2;
        sid->SubAuthority[0] = SECURITY_NT_NON_UNIQUE;
        sid->SubAuthority[1] = uid;
    }
    user->User.Sid = sid;
    user->User.Attributes = 0;
    return TRUE;
}

BOOL EqualSid(PSID pSid1, PSID pSid2) {
    if (pSid1 == nullptr || pSid2 == nullptr)
        return FALSE;
    if (pSid1->Revision != pSid2->Revision || pSid1->SubAuthorityCount != pSid2->SubAuthorityCount ||
        pSid1->SubAuthorityCount > SID_MAX_SUB_AUTHORITIES ||
        std::memcmp(pSid1->IdentifierAuthority.Value, pSid2->IdentifierAuthority.Value, 6) != 0)
        return FALSE;
    for (BYTE i = 0; i < pSid1->SubAuthorityCount; ++i)
        if (pSid1->SubAuthority[i] != pSid2->SubAuthority[i])
            return FALSE;
    return TRUE;
}

BOOL ZRSspi_CloseToken(HANDLE TokenHandle) { return reinterpret_cast<uintptr_t>(TokenHandle) >= TokenBase; }

DWORD ZRSspi_GetLastError(void) { return lastAccountError; }

} // extern "C"

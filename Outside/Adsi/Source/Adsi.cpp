/*
 * Opens a directory object over LDAP and serves attribute reads and paged searches on it through
 * COM-style interfaces. ADsOpenObject parses the path, connects with TLS, binds, checks that the
 * entry exists and hands out a DirectoryObject that owns the connection. A search lives in a heap
 * object behind its handle: pages are fetched when the row cursor runs past what is loaded, and
 * rows stay in memory until the handle is closed. Columns are converted on request into blocks of
 * their own, so they are freed separately. LDAP result codes are folded into one HRESULT range,
 * which the status message function unfolds again.
 */
#include <Outside/Adsi/Adsi.h>

#include <Core/LoopbackHost.h>
#include <Core/StringFunctions.h>
#include <Core/Utf.h>
#include <Outside/Com/ComCounted.h>

#include <ldap.h>
#include <sasl/sasl.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr HRESULT LayerBase = static_cast<HRESULT>(0x80072000);
constexpr int PageSize = 500;

// Server results are positive and client errors negative, and each kind gets its own block of 256
// codes: 49 becomes 0x80072031 and -1 becomes 0x80072101. The mask keeps a code inside its block,
// which ZRAdsi_GetStatusMessage relies on to map it back.
HRESULT FromLdap(int code) {
    if (code == LDAP_SUCCESS)
        return S_OK;
    if (code > 0)
        return LayerBase + (code & 0xFF);
    return LayerBase + 0x100 + ((-code) & 0xFF);
}

// Null becomes the empty string, so a missing user name and an empty one are treated alike later
// on.
std::string Utf8(LPCWSTR text) {
    if (text == nullptr)
        return {};
    std::size_t length = 0;
    while (text[length] != 0)
        ++length;
    return Core::Utf::ToUtf8(std::u16string_view(text, length));
}

// The text comes from AllocADsMem, so the receiver frees it with FreeADsMem; null means that
// memory ran out.
LPWSTR NewWide(std::string_view text) {
    const std::u16string wide = Core::Utf::ToUtf16(text);
    auto* out = static_cast<LPWSTR>(AllocADsMem(static_cast<DWORD>((wide.size() + 1) * sizeof(WCHAR))));
    if (out == nullptr)
        return nullptr;
    std::memcpy(out, wide.data(), wide.size() * sizeof(WCHAR));
    out[wide.size()] = 0;
    return out;
}

// The value type of an attribute, by its name (the directory's schema is not read).
ADSTYPE TypeOfAttribute(std::string_view name) {
    // These values are raw bytes, which a conversion to UTF-16 would damage.
    if (Core::EqualsIgnoreCase(name, "objectGUID") || Core::EqualsIgnoreCase(name, "objectSid"))
        return ADSTYPE_OCTET_STRING;
    // These arrive as decimal text and are parsed into 64-bit integers in GetColumn.
    for (const char* large :
         {"accountExpires", "badPasswordTime", "lastLogoff", "lastLogon", "lockoutTime", "pwdLastSet"})
        if (Core::EqualsIgnoreCase(name, large))
            return ADSTYPE_LARGE_INTEGER;
    if (Core::EqualsIgnoreCase(name, "whenCreated"))
        return ADSTYPE_UTC_TIME;
    if (Core::EqualsIgnoreCase(name, "distinguishedName"))
        return ADSTYPE_DN_STRING;
    if (Core::EqualsIgnoreCase(name, "facsimileTelephoneNumber"))
        return ADSTYPE_FAXNUMBER;
    // Any attribute not named above is handed out as text, even if the directory holds a number or
    // a boolean.
    return ADSTYPE_CASE_IGNORE_STRING;
}

// Unbinding closes the connection and also frees the handle, so an LDAP pointer held by a
// Connection must not be freed elsewhere.
struct LdapDeleter {
    void operator()(LDAP* ld) const noexcept { ldap_unbind_ext_s(ld, nullptr, nullptr); }
};
using Connection = std::shared_ptr<LDAP>;

// What the path names: the server part ("host[:port]", empty for libldap's default) and the DN.
struct ParsedPath {
    // Kept exactly as written, with port and brackets, because GetColumn builds ADsPath values
    // from it.
    std::string server;
    // The name without port and brackets, as the loopback test needs it.
    std::string host;
    // Zero means that the path gave no port.
    int port = 0;
    // Empty for rootDSE, the entry with the zero-length name.
    std::string dn;
};

bool ParsePath(const std::string& path, ParsedPath& parsed) {
    if (path.size() < 7 || !Core::EqualsIgnoreCase(std::string_view(path).substr(0, 7), "LDAP://"))
        return false;
    std::string rest = path.substr(7);
    // The server part ends at the first "/" that is not escaped.
    std::size_t slash = std::string::npos;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // A backslash takes the next character with it, so "\/" inside a DN does not end the
        // server part.
        if (rest[i] == '\\') {
            ++i;
            continue;
        }
        if (rest[i] == '/') {
            slash = i;
            break;
        }
    }
    if (slash != std::string::npos) {
        parsed.server = rest.substr(0, slash);
        rest = rest.substr(slash + 1);
        if (parsed.server.empty())
            return false;
        std::string host = parsed.server;
        const std::size_t bracket = host.find(']');
        const std::size_t colon = host.rfind(':');
        // A colon starts a port only if it is the sole one or follows the closing bracket.
        // "[::1]:389" therefore has port 389, while the colons of a bare "::1" belong to the
        // address.
        if (colon != std::string::npos && (bracket == std::string::npos ? host.find(':') == colon : colon > bracket)) {
            char* end = nullptr;
            const long port = std::strtol(host.c_str() + colon + 1, &end, 10);
            // Refuses a port without digits, with trailing characters or outside 1 to 65535;
            // strtol saturates on overflow, so very long numbers fail the range test as well.
            if (end == host.c_str() + colon + 1 || *end != '\0' || port <= 0 || port > 65535)
                return false;
            parsed.port = static_cast<int>(port);
            host.resize(colon);
        }
        if (host.size() > 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
        parsed.host = host;
    }
    // "\/" stands for "/" in a path's DN.
    std::string dn;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // Only "\/" is undone. Other escapes, such as "\,", are part of the DN's own syntax and
        // must reach the server unchanged.
        if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == '/') {
            dn += '/';
            ++i;
        } else {
            dn += rest[i];
        }
    }
    parsed.dn = Core::EqualsIgnoreCase(dn, "rootDSE") ? std::string() : dn;
    return true;
}

int Interact(LDAP*, unsigned, void*, void* prompts) {
    // GSSAPI asks nothing; any other prompt gets the empty answer.
    for (auto* prompt = static_cast<sasl_interact_t*>(prompts); prompt != nullptr && prompt->id != SASL_CB_LIST_END;
         ++prompt) {
        prompt->result = "";
        prompt->len = 0;
    }
    return LDAP_SUCCESS;
}

// Sets the handle's options before anything is sent, since they govern how the connection is
// opened. The caller has to stop on a result other than success, as the TLS settings may then not
// be in force.
int Prepare(LDAP* ld) {
    const int version = LDAP_VERSION3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    // libldap would otherwise follow referrals to other servers by itself.
    ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    timeval timeout{15, 0};
    ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &timeout);
    // SASL then uses the host name as given and not one found by a reverse lookup.
    ldap_set_option(ld, LDAP_OPT_X_SASL_NOCANON, LDAP_OPT_ON);
    // A handle's TLS context starts without the process's settings: the trusted CAs are
    // taken over, and the certificate is always verified.
    for (const int option : {LDAP_OPT_X_TLS_CACERTFILE, LDAP_OPT_X_TLS_CACERTDIR}) {
        // A null handle reads the process-wide setting. The returned string is a copy that has to
        // be freed, and ldap_memfree accepts null when nothing is set.
        char* value = nullptr;
        if (ldap_get_option(nullptr, option, &value) == LDAP_OPT_SUCCESS && value != nullptr)
            ldap_set_option(ld, option, value);
        ldap_memfree(value);
    }
    const int demand = LDAP_OPT_X_TLS_DEMAND;
    int rc = ldap_set_option(ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
    if (rc != LDAP_OPT_SUCCESS)
        return rc;
    // This must come last: the new context is built from the TLS options set so far, and later
    // changes would not reach it. Zero asks for a client context.
    const int server = 0;
    return ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &server);
}

// A handle on the URI, connected; LDAPS as given, "ldap://" after StartTLS (plain only to a
// loopback server that refuses StartTLS).
int Open(const std::string& uri, bool loopback, Connection& out) {
    LDAP* raw = nullptr;
    int rc = ldap_initialize(&raw, uri.empty() ? nullptr : uri.c_str());
    if (rc != LDAP_SUCCESS)
        return rc;
    // From here the shared pointer owns the handle, so each early return below also unbinds it.
    Connection ld(raw, LdapDeleter());
    if ((rc = Prepare(raw)) != LDAP_SUCCESS)
        return rc;
    char* chosen = nullptr;
    // Read back from the handle because an empty URI lets libldap choose the server.
    ldap_get_option(raw, LDAP_OPT_URI, &chosen);
    const std::string scheme = chosen != nullptr ? std::string(chosen).substr(0, std::string(chosen).find(':')) : "";
    if (uri.empty() && chosen != nullptr) {
        // libldap's default server: loopback when every host of its list is.
        LDAPURLDesc* description = nullptr;
        // For libldap's own choice the caller's loopback flag means nothing and is replaced; a URI
        // that cannot be parsed, or has no host, counts as not loopback.
        loopback = ldap_url_parse(chosen, &description) == LDAP_URL_SUCCESS && description->lud_host != nullptr &&
                   Core::IsLoopbackHost(description->lud_host);
        if (description != nullptr)
            ldap_free_urldesc(description);
    }
    ldap_memfree(chosen);
    if (Core::EqualsIgnoreCase(scheme, "ldaps")) {
        // ldap_initialize does not contact the server. Connecting here brings a failure out now,
        // while Connect can still try its next URI.
        if ((rc = ldap_connect(raw)) != LDAP_SUCCESS)
            return rc;
    } else {
        rc = ldap_start_tls_s(raw, nullptr, nullptr);
        // A positive code is the server's own answer, a negative one a failure on the client's
        // side. A refusal such as 2 (protocol error) may go on in plain text on loopback, but a
        // lost connection or a failed handshake ends the attempt there too.
        if (rc != LDAP_SUCCESS) {
            // A server that answers but offers no TLS is taken plain only on this machine.
            if (!(rc > 0 && loopback))
                return rc;
        }
    }
    // The caller's pointer is set only on success, so a half-opened handle never gets out.
    out = std::move(ld);
    return LDAP_SUCCESS;
}

int Bind(LDAP* ld, const std::string& user, const std::string& password, DWORD flags) {
    // A user name decides for a simple bind whatever the flags say; the flag matters only without
    // one.
    if (!user.empty()) {
        // The structure points into the password's own storage, which must outlive the call. The
        // const_cast only satisfies the C type.
        berval credentials{static_cast<ber_len_t>(password.size()), const_cast<char*>(password.data())};
        return ldap_sasl_bind_s(ld, user.c_str(), LDAP_SASL_SIMPLE, &credentials, nullptr, nullptr, nullptr);
    }
    if (flags & ADS_SECURE_AUTHENTICATION)
        return ldap_sasl_interactive_bind_s(ld, nullptr, "GSSAPI", nullptr, nullptr, LDAP_SASL_QUIET, Interact,
                                            nullptr);
    // No name and zero-length credentials make an anonymous bind.
    berval empty{0, nullptr};
    return ldap_sasl_bind_s(ld, nullptr, LDAP_SASL_SIMPLE, &empty, nullptr, nullptr, nullptr);
}

// Connects and binds the server of the path: an LDAPS probe first where the port is not
// LDAP's own, then StartTLS.
int Connect(const ParsedPath& path, const std::string& user, const std::string& password, DWORD flags,
            Connection& out) {
    std::vector<std::string> uris;
    const bool loopback = Core::IsLoopbackHost(path.host);
    if (path.host.empty()) {
        // The empty entry makes Open pass a null URI, which selects libldap's configured server.
        uris.emplace_back();
    } else {
        const std::string host = path.host + (path.port > 0 ? ":" + std::to_string(path.port) : "");
        // 636 and 3269 are the LDAPS ports, and 389 and 3268 the ones that begin in plain LDAP. On
        // any other port, such as 10389, the protocol is unknown, so LDAPS is tried first and
        // StartTLS second.
        if (path.port == 636 || path.port == 3269)
            uris.push_back("ldaps://" + host);
        else if (path.port == 0 || path.port == 389 || path.port == 3268)
            uris.push_back("ldap://" + host);
        else
            uris = {"ldaps://" + host, "ldap://" + host};
    }
    int rc = LDAP_SERVER_DOWN;
    for (std::size_t i = 0; i < uris.size(); ++i) {
        Connection ld;
        rc = Open(uris[i], loopback, ld);
        const bool last = i + 1 == uris.size();
        if (rc != LDAP_SUCCESS) {
            // Only a failure to connect leads on to the next URI. A server that answered with an
            // error would do so again, and its code is the one the caller should see.
            if (!last && (rc == LDAP_SERVER_DOWN || rc == LDAP_CONNECT_ERROR))
                continue;
            return rc;
        }
        rc = Bind(ld.get(), user, password, flags);
        if (rc == LDAP_SUCCESS)
            out = std::move(ld);
        // A connection can also break during the bind, which is treated like a failed open; wrong
        // credentials end the loop at once.
        if (rc == LDAP_SUCCESS || last || !(rc == LDAP_SERVER_DOWN || rc == LDAP_CONNECT_ERROR))
            return rc;
    }
    return rc;
}

template <class Interface>
using Unknown = Outside::Com::Counted<Interface>;

// One entry of a search: its DN and its attributes with their raw values.
struct Row {
    // The values next to the DN are byte strings with explicit lengths, so binary attributes and
    // embedded zeros survive.
    std::string dn;
    std::vector<std::pair<std::string, std::vector<std::string>>> attributes;
};

// The object behind a search handle. Rows are only ever appended, so an index stays valid while
// further pages arrive.
struct Search {
    std::string filter;
    std::vector<std::string> requested;
    // Owned by the search; null until a page has come back with a continuation.
    berval* cookie = nullptr;
    // Starts true and is cleared by the last page or by AbandonSearch.
    bool more = true;
    std::vector<Row> rows;
    // -1 stands before the first row and rows.size() after the last; both mean that there is no
    // current row.
    long current = -1;
    std::size_t nextColumn = 0;
    std::vector<std::string> columns;

    ~Search() {
        if (cookie != nullptr)
            ber_bvfree(cookie);
    }
};

// The storage of one column's values, kept until FreeColumn.
struct ColumnBlock {
    // The ADSVALUE entries below point into these containers, so the block must stay alive and
    // unchanged as long as the caller holds the column.
    std::u16string name;
    std::vector<std::u16string> texts;
    std::vector<std::string> octets;
    std::vector<ADS_FAXNUMBER> faxNumbers;
    std::vector<ADSVALUE> values;
};

// Expects year to second as 14 digits, optionally followed by a fraction. The output is written
// before the ranges are checked, so it counts only when the result is true.
bool ParseGeneralizedTime(const std::string& text, SYSTEMTIME& time) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (text.size() < 14 ||
        std::sscanf(text.c_str(), "%4d%2d%2d%2d%2d%2d", &year, &month, &day, &hour, &minute, &second) != 6)
        return false;
    int milliseconds = 0;
    if (text.size() > 15 && (text[14] == '.' || text[14] == ',')) {
        // The scale runs 100, 10, 1 and then 0: ".25" gives 200 + 50 = 250 milliseconds, and
        // digits after the third add nothing.
        int scale = 100;
        for (std::size_t i = 15; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10)
            milliseconds += (text[i] - '0') * scale;
    }
    // The conversion there and back serves only to find the day of the week; the other fields are
    // taken from the text.
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    const std::time_t seconds = timegm(&parts);
    std::tm normal{};
    gmtime_r(&seconds, &normal);
    time = SYSTEMTIME{static_cast<WORD>(year),   static_cast<WORD>(month),       static_cast<WORD>(normal.tm_wday),
                      static_cast<WORD>(day),    static_cast<WORD>(hour),        static_cast<WORD>(minute),
                      static_cast<WORD>(second), static_cast<WORD>(milliseconds)};
    // Second 60 is let through for leap seconds.
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour < 24 && minute < 60 && second < 61;
}

// One object behind two interfaces. Each has an IUnknown base of its own, so the reference
// counting of both is directed to the single counter in the first base.
class DirectoryObject final : public Unknown<IADs>, public IDirectorySearch {
public:
    DirectoryObject(Connection ld, std::string server, std::string dn)
        : m_ld(std::move(ld)), m_server(std::move(server)), m_dn(std::move(dn)) {}

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        // IUnknown is answered with the same pointer as IADs, whichever interface is asked, since
        // COM compares objects by their IUnknown pointer.
        if (riid == IID_IUnknown || riid == IID_IADs)
            *object = static_cast<IADs*>(this);
        else if (riid == IID_IDirectorySearch)
            *object = static_cast<IDirectorySearch*>(this);
        else
            return E_NOINTERFACE;
        Unknown<IADs>::AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return Unknown<IADs>::AddRef(); }
    ULONG Release() override { return Unknown<IADs>::Release(); }

    // Asks the server on each call; nothing is cached. The variant is written only if a value was
    // found, and the BSTR then belongs to the caller.
    HRESULT Get(BSTR name, VARIANT* value) override {
        if (name == nullptr || value == nullptr)
            return E_POINTER;
        const std::string attribute = Utf8(name);
        char* attributes[] = {const_cast<char*>(attribute.c_str()), nullptr};
        LDAPMessage* result = nullptr;
        const int rc = ldap_search_ext_s(m_ld.get(), m_dn.c_str(), LDAP_SCOPE_BASE, "(objectClass=*)", attributes, 0,
                                         nullptr, nullptr, nullptr, 0, &result);
        if (rc != LDAP_SUCCESS) {
            // A failed search can still leave a message behind, and freeing null is harmless.
            ldap_msgfree(result);
            return FromLdap(rc);
        }
        // Stands both when no entry came back and when the entry lacks the attribute.
        HRESULT hr = E_ADS_PROPERTY_NOT_FOUND;
        if (LDAPMessage* entry = ldap_first_entry(m_ld.get(), result)) {
            berval** values = ldap_get_values_len(m_ld.get(), entry, attribute.c_str());
            if (values != nullptr && values[0] != nullptr) {
                const std::u16string wide = Core::Utf::ToUtf16(std::string_view(values[0]->bv_val, values[0]->bv_len));
                // Initialises without clearing, so whatever the variant held before is not
                // released here.
                VariantInit(value);
                value->vt = VT_BSTR;
                value->bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
                hr = value->bstrVal != nullptr ? S_OK : E_OUTOFMEMORY;
            }
            ldap_value_free_len(values);
        }
        ldap_msgfree(result);
        return hr;
    }

    HRESULT SetSearchPreference(PADS_SEARCHPREF_INFO preferences, DWORD count) override {
        if (preferences == nullptr && count > 0)
            return E_POINTER;
        HRESULT hr = S_OK;
        // A refused entry does not stop the loop: valid preferences before and after it still take
        // effect, and each entry carries its own status.
        for (DWORD i = 0; i < count; ++i) {
            ADS_SEARCHPREF_INFO& preference = preferences[i];
            preference.dwStatus = ADS_STATUS_S_OK;
            if (preference.dwSearchPref == ADS_SEARCHPREF_SEARCH_SCOPE && preference.vValue.dwType == ADSTYPE_INTEGER &&
                preference.vValue.Integer <= ADS_SCOPE_SUBTREE) {
                m_scope = preference.vValue.Integer == ADS_SCOPE_BASE       ? LDAP_SCOPE_BASE
                          : preference.vValue.Integer == ADS_SCOPE_ONELEVEL ? LDAP_SCOPE_ONELEVEL
                                                                            : LDAP_SCOPE_SUBTREE;
            } else if (preference.dwSearchPref == ADS_SEARCHPREF_PAGESIZE &&
                       preference.vValue.dwType == ADSTYPE_INTEGER && preference.vValue.Integer > 0) {
                // Scope and page size live in the object, not in the search, so a change also
                // applies to pages that an open search has yet to fetch.
                m_pageSize = static_cast<int>(preference.vValue.Integer);
            } else {
                preference.dwStatus = ADS_STATUS_INVALID_SEARCHPREF;
                hr = S_ADS_ERRORSOCCURRED;
            }
        }
        return hr;
    }

    HRESULT ExecuteSearch(LPWSTR filter, LPWSTR* attributeNames, DWORD count, PADS_SEARCH_HANDLE handle) override {
        if (filter == nullptr || handle == nullptr || (attributeNames == nullptr && count != 0 && count != DWORD(-1)))
            return E_POINTER;
        auto search = std::make_unique<Search>();
        search->filter = Utf8(filter);
        // With -1 or 0 the list stays empty, which FetchPage takes as a request for all
        // attributes.
        if (count != DWORD(-1))
            for (DWORD i = 0; i < count; ++i)
                search->requested.push_back(Utf8(attributeNames[i]));
        // The first page is read at once, so a bad filter or a refused search is reported here and
        // the caller's handle stays untouched.
        const HRESULT hr = FetchPage(*search);
        if (FAILED(hr))
            return hr;
        *handle = search.release();
        // The search now belongs to the caller, who frees it through CloseSearchHandle.
        return S_OK;
    }

    HRESULT AbandonSearch(ADS_SEARCH_HANDLE handle) override {
        if (handle == nullptr)
            return E_ADS_BAD_PARAMETER;
        // Only further fetching stops. Rows already loaded remain readable, and the handle still
        // has to be closed.
        static_cast<Search*>(handle)->more = false;
        return S_OK;
    }

    HRESULT GetFirstRow(ADS_SEARCH_HANDLE handle) override {
        if (handle == nullptr)
            return E_ADS_BAD_PARAMETER;
        auto& search = *static_cast<Search*>(handle);
        // Rewinding needs no new query, because earlier pages are kept.
        search.current = -1;
        return GetNextRow(handle);
    }

    HRESULT GetNextRow(ADS_SEARCH_HANDLE handle) override {
        if (handle == nullptr)
            return E_ADS_BAD_PARAMETER;
        auto& search = *static_cast<Search*>(handle);
        // A loop and not a single test, because a page may be empty and still carry a cookie for
        // the next. If a fetch fails, the cursor has not moved.
        while (static_cast<std::size_t>(search.current + 1) >= search.rows.size() && search.more) {
            const HRESULT hr = FetchPage(search);
            if (FAILED(hr))
                return hr;
        }
        if (static_cast<std::size_t>(search.current + 1) >= search.rows.size()) {
            // Parks the cursor one past the end, so GetPreviousRow then returns the last row: with
            // three rows, 3 becomes 2. Repeated calls stay here.
            search.current = static_cast<long>(search.rows.size());
            return S_ADS_NOMORE_ROWS;
        }
        ++search.current;
        StartColumns(search);
        return S_OK;
    }

    HRESULT GetPreviousRow(ADS_SEARCH_HANDLE handle) override {
        if (handle == nullptr)
            return E_ADS_BAD_PARAMETER;
        auto& search = *static_cast<Search*>(handle);
        // Before the first row or on it the cursor stays put, so the current row remains readable.
        if (search.current <= 0)
            return S_ADS_NOMORE_ROWS;
        --search.current;
        StartColumns(search);
        return S_OK;
    }

    HRESULT GetNextColumnName(ADS_SEARCH_HANDLE handle, LPWSTR* columnName) override {
        if (handle == nullptr || columnName == nullptr)
            return E_ADS_BAD_PARAMETER;
        auto& search = *static_cast<Search*>(handle);
        *columnName = nullptr;
        // The names were prepared by StartColumns when the cursor moved; each move starts the
        // listing again.
        if (!CurrentRow(search) || search.nextColumn >= search.columns.size())
            return S_ADS_NOMORE_COLUMNS;
        *columnName = NewWide(search.columns[search.nextColumn++]);
        return *columnName != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT GetColumn(ADS_SEARCH_HANDLE handle, LPWSTR columnName, PADS_SEARCH_COLUMN column) override {
        if (handle == nullptr || columnName == nullptr || column == nullptr)
            return E_ADS_BAD_PARAMETER;
        auto& search = *static_cast<Search*>(handle);
        // Cleared before anything can fail further on, so FreeColumn may be called on the column
        // after those errors.
        std::memset(column, 0, sizeof *column);
        const Row* row = CurrentRow(search);
        if (row == nullptr)
            return E_ADS_COLUMN_NOT_SET;
        const std::string name = Utf8(columnName);
        std::vector<std::string> raw;
        bool found = false;
        if (Core::EqualsIgnoreCase(name, "ADsPath")) {
            raw.push_back("LDAP://" + (m_server.empty() ? std::string() : m_server + "/") + row->dn);
            found = true;
        }
        for (const auto& [attribute, values] : row->attributes)
            if (!found && Core::EqualsIgnoreCase(attribute, name)) {
                raw = values;
                found = true;
            }
        // Comes after the attribute search, so a value sent by the server wins and the entry's DN
        // only fills the gap.
        if (!found && Core::EqualsIgnoreCase(name, "distinguishedName")) {
            raw.push_back(row->dn);
            found = true;
        }
        if (!found)
            return E_ADS_COLUMN_NOT_SET;
        auto block = std::make_unique<ColumnBlock>();
        block->name = Core::Utf::ToUtf16(name);
        const ADSTYPE type =
            Core::EqualsIgnoreCase(name, "ADsPath") ? ADSTYPE_CASE_IGNORE_STRING : TypeOfAttribute(name);
        // The reservations are required, not just quicker: pointers to elements are stored while
        // the vectors fill, and a reallocation would move the elements and leave those pointers
        // dangling. Each value adds at most one element to each vector.
        block->texts.reserve(raw.size());
        block->octets.reserve(raw.size());
        block->faxNumbers.reserve(raw.size());
        for (const std::string& value : raw) {
            ADSVALUE converted{};
            converted.dwType = type;
            switch (type) {
            case ADSTYPE_OCTET_STRING:
                block->octets.push_back(value);
                converted.OctetString.dwLength = static_cast<DWORD>(value.size());
                converted.OctetString.lpValue = reinterpret_cast<BYTE*>(block->octets.back().data());
                break;
            case ADSTYPE_LARGE_INTEGER: {
                char* end = nullptr;
                // strtoll sets errno on overflow but never resets it, so an old ERANGE would be
                // mistaken for a new one.
                errno = 0;
                const long long number = std::strtoll(value.c_str(), &end, 10);
                // The whole text must be a number: "12x" fails. One bad value fails the entire
                // column, and the unique pointer frees the block.
                if (value.empty() || *end != '\0' || errno == ERANGE)
                    return static_cast<HRESULT>(0x8000500CL); // E_ADS_CANT_CONVERT_DATATYPE
                converted.LargeInteger.QuadPart = number;
                break;
            }
            case ADSTYPE_UTC_TIME:
                if (!ParseGeneralizedTime(value, converted.UTCTime))
                    return static_cast<HRESULT>(0x8000500CL);
                break;
            case ADSTYPE_FAXNUMBER: {
                // "number[$parameter...]": the number; the parameters are not given as bits.
                block->texts.push_back(Core::Utf::ToUtf16(std::string_view(value).substr(0, value.find('$'))));
                block->faxNumbers.push_back(ADS_FAXNUMBER{block->texts.back().data(), 0, nullptr});
                converted.pFaxNumber = &block->faxNumbers.back();
                break;
            }
            default:
                block->texts.push_back(Core::Utf::ToUtf16(value));
                // The string members of the union share one pointer, so this also fills DNString
                // for distinguishedName.
                converted.CaseIgnoreString = block->texts.back().data();
                break;
            }
            block->values.push_back(converted);
        }
        column->pszAttrName = block->name.data();
        column->dwADsType = type;
        column->pADsValues = block->values.data();
        column->dwNumValues = static_cast<DWORD>(block->values.size());
        // The block passes to the column through the reserved handle, which FreeColumn needs in
        // order to find it; the caller must leave the field alone.
        column->hReserved = block.release();
        return S_OK;
    }

    HRESULT FreeColumn(PADS_SEARCH_COLUMN column) override {
        if (column == nullptr)
            return E_ADS_BAD_PARAMETER;
        delete static_cast<ColumnBlock*>(column->hReserved);
        // Clearing the structure makes a second call harmless, since it then deletes a null
        // pointer. The structure itself stays the caller's.
        std::memset(column, 0, sizeof *column);
        return S_OK;
    }

    HRESULT CloseSearchHandle(ADS_SEARCH_HANDLE handle) override {
        if (handle == nullptr)
            return E_ADS_BAD_PARAMETER;
        // Frees the rows and the cookie. Columns fetched earlier have their own storage and remain
        // valid until FreeColumn.
        delete static_cast<Search*>(handle);
        return S_OK;
    }

private:
    static const Row* CurrentRow(const Search& search) {
        if (search.current < 0 || static_cast<std::size_t>(search.current) >= search.rows.size())
            return nullptr;
        return &search.rows[static_cast<std::size_t>(search.current)];
    }

    // The row's columns: the attributes in the server's order under the names asked for,
    // then the synthesised ones that were asked for.
    static void StartColumns(Search& search) {
        search.nextColumn = 0;
        search.columns.clear();
        const Row* row = CurrentRow(search);
        if (row == nullptr)
            return;
        for (auto& [attribute, values] : row->attributes)
            search.columns.push_back(attribute);
        // A name that the server already sent is not added twice. With no list of names nothing is
        // added, though GetColumn still answers for both.
        for (const std::string& asked : search.requested) {
            if (!Core::EqualsIgnoreCase(asked, "distinguishedName") && !Core::EqualsIgnoreCase(asked, "ADsPath"))
                continue;
            bool present = false;
            for (const std::string& column : search.columns)
                present = present || Core::EqualsIgnoreCase(column, asked);
            if (!present)
                search.columns.push_back(asked);
        }
    }

    // The next page of results, appended to the rows.
    HRESULT FetchPage(Search& search) {
        LDAPControl* page = nullptr;
        // The cookie is null for the first page and afterwards the one the server gave. The
        // control is marked as not critical, so a server without paging may ignore it and answer
        // in one piece.
        int rc = ldap_create_page_control(m_ld.get(), static_cast<ber_int_t>(m_pageSize), search.cookie, 0, &page);
        if (rc != LDAP_SUCCESS)
            return FromLdap(rc);
        LDAPControl* controls[] = {page, nullptr};
        std::vector<char*> attributes;
        bool all = search.requested.empty();
        // ADsPath is made up by this layer, so the server is not asked for it.
        for (const std::string& name : search.requested)
            if (!Core::EqualsIgnoreCase(name, "ADsPath"))
                attributes.push_back(const_cast<char*>(name.c_str()));
        // An empty list would mean all attributes to LDAP, so if only ADsPath was wanted, the
        // special name for no attributes is sent.
        if (!all && attributes.empty())
            attributes.push_back(const_cast<char*>(LDAP_NO_ATTRS));
        attributes.push_back(nullptr);
        LDAPMessage* result = nullptr;
        rc = ldap_search_ext_s(m_ld.get(), m_dn.c_str(), m_scope, search.filter.c_str(),
                               all ? nullptr : attributes.data(), 0, controls, nullptr, nullptr, 0, &result);
        ldap_control_free(page);
        // A size limit still comes with the entries found up to it, and these are kept.
        if (rc != LDAP_SUCCESS && rc != LDAP_SIZELIMIT_EXCEEDED) {
            ldap_msgfree(result);
            if (rc == LDAP_FILTER_ERROR)
                return E_ADS_INVALID_FILTER;
            return FromLdap(rc);
        }
        for (LDAPMessage* entry = ldap_first_entry(m_ld.get(), result); entry != nullptr;
             entry = ldap_next_entry(m_ld.get(), entry)) {
            Row row;
            char* dn = ldap_get_dn(m_ld.get(), entry);
            row.dn = dn != nullptr ? dn : "";
            ldap_memfree(dn);
            BerElement* ber = nullptr;
            for (char* attribute = ldap_first_attribute(m_ld.get(), entry, &ber); attribute != nullptr;
                 attribute = ldap_next_attribute(m_ld.get(), entry, ber)) {
                std::string name = attribute;
                // Servers may answer in another letter case; the caller's spelling is stored, so
                // the names listed match the ones asked for.
                for (const std::string& asked : search.requested)
                    if (Core::EqualsIgnoreCase(asked, name))
                        name = asked;
                std::vector<std::string> values;
                if (berval** read = ldap_get_values_len(m_ld.get(), entry, attribute)) {
                    for (berval** value = read; *value != nullptr; ++value)
                        values.emplace_back((*value)->bv_val, (*value)->bv_len);
                    ldap_value_free_len(read);
                }
                row.attributes.emplace_back(std::move(name), std::move(values));
                ldap_memfree(attribute);
            }
            // Zero frees only the reading position, because the buffer belongs to the message.
            ber_free(ber, 0);
            search.rows.push_back(std::move(row));
        }
        // The server's cookie names the next page; none (or an empty one) ends the search.
        int code = LDAP_SUCCESS;
        LDAPControl** answered = nullptr;
        // The last argument frees the message, so everything needed from the entries has to be
        // copied before this call.
        rc = ldap_parse_result(m_ld.get(), result, &code, nullptr, nullptr, nullptr, &answered, 1);
        // Taken as the last page unless a cookie proves otherwise, so a reply without the paging
        // control ends the search.
        search.more = false;
        if (rc == LDAP_SUCCESS && answered != nullptr) {
            if (LDAPControl* response = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, answered, nullptr)) {
                ber_int_t estimate = 0;
                berval cookie{0, nullptr};
                if (ldap_parse_pageresponse_control(m_ld.get(), response, &estimate, &cookie) == LDAP_SUCCESS) {
                    if (search.cookie != nullptr)
                        ber_bvfree(search.cookie);
                    search.cookie = nullptr;
                    if (cookie.bv_len > 0) {
                        // Duplicated because the parsed cookie is freed just below, while this one
                        // must last until the next page or the destructor.
                        search.cookie = ber_bvdup(&cookie);
                        search.more = true;
                    }
                    ber_memfree(cookie.bv_val);
                }
            }
        }
        ldap_controls_free(answered);
        return S_OK;
    }

    Connection m_ld;
    std::string m_server;
    std::string m_dn;
    int m_scope = LDAP_SCOPE_SUBTREE;
    int m_pageSize = PageSize;
};

} // namespace

extern "C" {

HRESULT ADsOpenObject(LPCWSTR path, LPCWSTR userName, LPCWSTR password, DWORD flags, REFIID riid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    ParsedPath parsed;
    if (path == nullptr || !ParsePath(Utf8(path), parsed))
        return E_ADS_BAD_PATHNAME;
    // Checked before connecting, so an unsupported interface costs no network traffic.
    if (!(riid == IID_IUnknown || riid == IID_IADs || riid == IID_IDirectorySearch))
        return E_NOINTERFACE;
    Connection ld;
    std::string secret = Utf8(password);
    const int rc = Connect(parsed, Utf8(userName), secret, flags, ld);
    // The UTF-8 copy of the password is overwritten as soon as Connect has returned, whether it
    // succeeded or not.
    std::fill(secret.begin(), secret.end(), '\0');
    if (rc != LDAP_SUCCESS)
        return FromLdap(rc);
    // The object must exist.
    char* none[] = {const_cast<char*>(LDAP_NO_ATTRS), nullptr};
    LDAPMessage* result = nullptr;
    // Reads only the entry itself and no attributes. A DN that does not exist gives result 32,
    // returned as 0x80072020.
    const int found = ldap_search_ext_s(ld.get(), parsed.dn.c_str(), LDAP_SCOPE_BASE, "(objectClass=*)", none, 0,
                                        nullptr, nullptr, nullptr, 0, &result);
    ldap_msgfree(result);
    if (found != LDAP_SUCCESS)
        return FromLdap(found);
    auto* made = new (std::nothrow) DirectoryObject(std::move(ld), parsed.server, parsed.dn);
    if (made == nullptr)
        return E_OUTOFMEMORY;
    const HRESULT hr = made->QueryInterface(riid, object);
    // Gives up the creating reference; the one added by QueryInterface is what the caller holds
    // and must release.
    made->Release();
    return hr;
}

// Memory is zeroed, and a request for 0 bytes is raised to 1, so a null result always means
// failure.
LPVOID AllocADsMem(DWORD bytes) { return std::calloc(1, bytes == 0 ? 1 : bytes); }

BOOL FreeADsMem(LPVOID memory) {
    std::free(memory);
    return TRUE;
}

void ZRAdsi_GetStatusMessage(HRESULT code, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0)
        return;
    // The buffer holds the empty text from the start, which is what remains for unknown codes.
    buffer[0] = '\0';
    const auto value = static_cast<std::uint32_t>(code);
    const char* text = nullptr;
    switch (value) {
    case 0x80005000u: text = "An invalid directory pathname was passed"; break;
    case 0x80005008u: text = "One or more input parameters are invalid"; break;
    case 0x8000500Cu: text = "The directory datatype cannot be converted to/from a native DS datatype"; break;
    case 0x8000500Du: text = "The directory property cannot be found in the cache"; break;
    case 0x80005010u: text = "The specified column in the directory was not set"; break;
    case 0x80005014u: text = "The search filter specified is invalid"; break;
    default:
        // Reverses FromLdap: 0x80072031 gives 49 and 0x80072101 gives -1. The comparison is on the
        // unsigned value, since as an HRESULT these codes are negative.
        if (value >= 0x80072000u && value < 0x80072100u)
            text = ldap_err2string(static_cast<int>(value - 0x80072000u));
        else if (value >= 0x80072100u && value < 0x80072200u)
            text = ldap_err2string(-static_cast<int>(value - 0x80072100u));
    }
    if (text != nullptr) {
        // strncpy leaves a text that fills the space without a terminator, so the last byte is set
        // by hand and long messages are cut.
        std::strncpy(buffer, text, size - 1);
        buffer[size - 1] = '\0';
    }
}

} // extern "C"

/*
 * Keeps a client's session, target and timeouts and copies them into a settings object for each
 * request. Open and a connect call must both have succeeded, or MakeRequestSettings throws.
 * Requests share the ConnectionScope that was current when they were made; closing or
 * disconnecting puts a fresh scope in place and cancels what runs in the old one.
 * ApplyTransferSettings carries the copied settings over to a libcurl handle.
 */
#include <HttpClient/HttpClientImpl.h>

#include <HttpClient/AcceptTypesImpl.h>
#include <HttpClient/HttpRequestImpl.h>
#include <HttpClient/HttpRequestStreamImpl.h>
#include <HttpClient/UrlImpl.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Data/String.h>
#include <Platform/Http/HttpHeaders.h>
#include <Platform/Http/Url.h>
#include <Platform/Interfaces/IHttpRequest.h>
#include <Platform/Interfaces/IHttpRequestStream.h>
#include <Platform/Logger.h>
#include <Platform/UrlRedaction.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace Platform::Windows::Network::Http {

namespace {

// A host name or address that keeps the URL's authority what it says: a name or
// IPv4 address, or an IPv6 address in brackets.
bool IsValidHost(std::string_view host) {
    // Inside brackets only hex digits, ':' and '.' may stand: "[::1]" passes, an address with a
    // '%' zone does not. Without brackets "::1" fails below on its colons.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        for (const char c : host.substr(1, host.size() - 2))
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
                return false;
        return true;
    }
    if (host.empty())
        return false;
    for (const char c : host) {
        // Without the cast, bytes above 0x7f would be negative where char is signed and be refused
        // as control characters.
        const auto u = static_cast<unsigned char>(c);
        // Each of these would move or end the host inside a URL: in "a@b" the host is b, in "a/b"
        // the rest is path, and in "a:1" it is a port.
        if (u <= 0x20 || u == 0x7f || c == '/' || c == '\\' || c == '@' || c == '?' || c == '#' || c == ':')
            return false;
    }
    return true;
}

// The accept types a request sends; another implementation of the list, or none,
// gets the default "*/*".
std::vector<std::string> AcceptList(Interfaces::IAcceptTypes* acceptTypes) {
    std::vector<std::string> accept;
    if (auto* list = dynamic_cast<AcceptTypesImpl*>(acceptTypes)) {
        for (const char16_t* const* type = list->GetAcceptTypesArray(); *type != nullptr; ++type)
            accept.push_back(Data::ToUtf8(std::u16string(*type)));
    } else {
        accept.emplace_back("*/*");
    }
    return accept;
}

} // namespace

// The closed check and the insertion share one lock, so a request is either in the list when Close
// reads it or is turned away here. None can slip in between.
bool ConnectionScope::Enter(Core::IObject* request) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed)
        return false;
    m_running.push_back(request);
    return true;
}

// Removes one entry; a request that is not listed is ignored.
void ConnectionScope::Leave(Core::IObject* request) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = std::find(m_running.begin(), m_running.end(), request);
    if (found != m_running.end())
        m_running.erase(found);
}

void ConnectionScope::Close() {
    std::vector<Core::Ptr<Core::IObject>> running;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        // Each is alive: its transfer holds it until it has left.
        for (Core::IObject* request : m_running)
            running.emplace_back(request);
    }
    // Cancelling happens after the lock is released: a Cancel that came back to Leave on this
    // thread would otherwise lock the same std::mutex twice. The references taken above keep the
    // requests alive meanwhile.
    for (const auto& request : running) {
        if (auto* buffered = dynamic_cast<Interfaces::IHttpRequest*>(request.GetRaw()))
            buffered->Cancel();
        else if (auto* streamed = dynamic_cast<Interfaces::IHttpRequestStream*>(request.GetRaw()))
            streamed->Cancel();
    }
}

const char* GetMethodName(Interfaces::RequestMethod method) noexcept {
    switch (method) {
    case Interfaces::RequestMethod::Get: return "Get";
    case Interfaces::RequestMethod::Post: return "Post";
    case Interfaces::RequestMethod::Head: return "Head";
    case Interfaces::RequestMethod::Put: return "Put";
    case Interfaces::RequestMethod::Delete: return "Delete";
    case Interfaces::RequestMethod::Connect: return "Connect";
    case Interfaces::RequestMethod::Options: return "Options";
    case Interfaces::RequestMethod::Trace: return "Trace";
    case Interfaces::RequestMethod::Patch: return "Patch";
    }
    // Reached only by a value outside the enumerators; the empty text can still be formatted with
    // %s.
    return "";
}

bool HttpClientImpl::Open(const char* userAgent, std::int32_t proxyKind) {
    try {
        m_userAgent = userAgent != nullptr ? userAgent : "";
        // Reopening ends the running session and cancels its requests before anything is checked,
        // so a refused user agent leaves the session closed.
        Close();
        // A user agent that would end its header line is not sent at all.
        if (!Platform::Network::Http::IsValidHeaderValue(m_userAgent))
            return false;
        m_proxyKind = proxyKind;
        m_sessionOpen = true;
        return true;
    } catch (...) {
        return false;
    }
}

void HttpClientImpl::CloseScope() {
    // The new scope is in place before the old one is closed, so later requests never get a closed
    // scope from here. Requests of the old connection still share the old scope, and Enter refuses
    // those that have not started yet.
    std::shared_ptr<ConnectionScope> closing = std::exchange(m_scope, std::make_shared<ConnectionScope>());
    closing->Close();
}

void HttpClientImpl::Close() {
    if (!m_sessionOpen)
        return;
    // Only the session flag changes; m_connected and the stored host stay as they are.
    m_sessionOpen = false;
    CloseScope();
}

void HttpClientImpl::Disconnect() {
    if (!m_connected)
        return;
    m_connected = false;
    CloseScope();
}

bool HttpClientImpl::Connect(const char* host, std::int32_t port) {
    try {
        m_host = host != nullptr ? host : "";
        m_port = port;
        // Done before the target is checked, so the base URL shows the host that was asked for
        // even when ConnectStored refuses it. A null host becomes empty and is refused there.
        RebuildBaseUrl();
        return ConnectStored();
    } catch (...) {
        return false;
    }
}

bool HttpClientImpl::ConnectUrl(const char* url) {
    try {
        const std::string_view text = url != nullptr ? url : "";
        // Only http and https, in any letter case; a text without a scheme is an https address.
        const std::optional<Platform::Network::UrlPieces> given = Platform::Network::SplitUrl(text);
        const std::string scheme = given ? Core::ToLower(std::string(given->Scheme)) : "https";
        // Another scheme, such as ftp, still ends the current connection, but host, port and base
        // URL keep their earlier values because nothing has been stored yet.
        if (scheme != "http" && scheme != "https") {
            Disconnect();
            return false;
        }
        m_secureFlag = scheme == "http" ? 0 : SecureFlag;
        // The parsed port replaces this default. When parsing fails the default stays, and
        // RebuildBaseUrl then adds no port: a refused "host:99x" is shown once as written, without
        // a second port behind it.
        m_port = scheme == "http" ? 80 : 443;
        // The one URL parser reads host and port; what it refuses (user information, a
        // port that is not all digits, no host) is not connected to.
        const std::string full = given ? std::string(text) : "https://" + std::string(text);
        try {
            const Platform::Network::impl::UrlParts parts = Platform::Network::impl::ParseUrlText(full);
            if (parts.Authority.empty())
                throw std::invalid_argument("Invalid URL host");
            m_host = parts.Host;
            m_port = parts.Port;
        } catch (const std::exception&) {
            // Kept as written, so that the base URL shows what was refused.
            m_host = std::string(Platform::Network::SplitUrl(full)->Authority);
            RebuildBaseUrl();
            Disconnect();
            return false;
        }
        RebuildBaseUrl();
        return ConnectStored();
    } catch (...) {
        return false;
    }
}

bool HttpClientImpl::ConnectStored() {
    // The old connection goes first, so its requests are cancelled even if the new target is then
    // refused.
    Disconnect();
    if (!m_sessionOpen)
        return false;
    if (!IsValidHost(m_host) || m_port < 0 || m_port > 65535)
        return false;
    m_connected = true;
    return true;
}

// Affects requests made from now on; those already created hold their own copy of the flag. The
// port is not changed.
void HttpClientImpl::SetSecure(bool secure) {
    m_secureFlag = secure ? SecureFlag : 0;
    RebuildBaseUrl();
}

// Has to run after each change of host, port or security flag, since the text is stored rather
// than built when read.
void HttpClientImpl::RebuildBaseUrl() {
    const char* scheme = IsSecure() ? "https" : "http";
    if (m_port == 80 || m_port == 443)
        m_baseUrl = Core::StringFormat("%s://%s", scheme, m_host.c_str());
    else
        m_baseUrl = Core::StringFormat("%s://%s:%d", scheme, m_host.c_str(), m_port);
}

// Checks that the client is ready and copies its state, so later changes to the client do not
// reach a request already made. Failures are thrown; the two creating methods turn them into their
// own kind of error report.
HttpRequestSettings HttpClientImpl::MakeRequestSettings(const char* path, Interfaces::RequestMethod method) {
    if (!m_sessionOpen)
        throw std::runtime_error("Invalid session");
    if (!m_connected)
        throw std::runtime_error("Invalid connection handle");
    std::string objectPath = path != nullptr ? path : "";
    // A blank would split the HTTP request line and a line break would end it.
    for (const char c : objectPath) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f)
            throw std::runtime_error("Request path must not hold blanks or control characters");
    }
    // The path always follows the authority, so it can never change the host.
    if (objectPath.empty() || objectPath.front() != '/')
        objectPath.insert(objectPath.begin(), '/');

    HttpRequestSettings settings;
    const char* scheme = IsSecure() ? "https://" : "http://";
    const std::string port = (m_port == 80 || m_port == 443 || m_port == 0) ? std::string()
                                                                             : Core::StringFormat(":%d", m_port);
    settings.Url = scheme + m_host + port + objectPath;
    settings.Secure = IsSecure();
    settings.ProxyKind = m_proxyKind;
    settings.UserAgent = m_userAgent;
    settings.ResolveTimeout = m_resolveTimeout;
    settings.ConnectTimeout = m_connectTimeout;
    settings.SendTimeout = m_sendTimeout;
    settings.ReceiveTimeout = m_receiveTimeout;
    // Shared, not copied: this is how a later Close or Disconnect reaches the request.
    settings.Scope = m_scope;

    Core::Ptr<Platform::Interfaces::IAppLogger> logger = Platform::Logger::GetAppLogger();
    if (logger && logger->GetLevel() == Platform::Logger::LevelTrace) {
        const std::string line = Core::StringFormat("%s: %s", GetMethodName(method), settings.Url.c_str());
        Platform::Logger::Log(Platform::Logger::LevelDebug,
                              "Platform::Windows::Network::Http::HttpClientImpl::CreateRequest", __FILE__, __LINE__,
                              Platform::Logger::RedactUrls(line).c_str());
    }
    return settings;
}

bool HttpClientImpl::CreateRequest(const char* path, Interfaces::IAcceptTypes* acceptTypes,
                                   Interfaces::RequestMethod method, Interfaces::IHttpRequest** request) {
    try {
        // An occupied out-parameter is refused: overwriting it would leak what it holds.
        if (request == nullptr || *request != nullptr)
            return false;
        // Throws without a session or connection; the caller then sees false and an untouched
        // out-parameter.
        HttpRequestSettings settings = MakeRequestSettings(path, method);
        auto created = Core::MakeObject<HttpRequestImpl>(Core::Ptr<HttpClientImpl>(this), std::move(settings),
                                                         AcceptList(acceptTypes), method);
        *request = created.Detach();
        return true;
    } catch (...) {
        return false;
    }
}

bool HttpClientImpl::CreateRequestStream(const char* path, Interfaces::IAcceptTypes* acceptTypes,
                                         Interfaces::RequestMethod method, Interfaces::IHttpRequestStream** request,
                                         Core::IErrorCode** error) {
    // Unlike CreateRequest, failures are thrown inside CallBoundary, which is given the error
    // out-parameter, so a bad argument is thrown as well instead of just returning false.
    return Core::CallBoundary(error, [&] {
        if (request == nullptr || *request != nullptr)
            throw std::invalid_argument("The request out-parameter must be given and empty");
        HttpRequestSettings settings = MakeRequestSettings(path, method);
        auto created = Core::MakeObject<HttpRequestStreamImpl>(Core::Ptr<HttpClientImpl>(this), std::move(settings),
                                                               AcceptList(acceptTypes), method);
        *request = created.Detach();
        return true;
    });
}

// The error buffer must hold at least CURL_ERROR_SIZE bytes and stay valid as long as the handle
// may write to it, since libcurl keeps the pointer.
void ApplyTransferSettings(void* handle, const HttpRequestSettings& settings, char* errorBuffer) {
    CURL* easy = static_cast<CURL*>(handle);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are not followed, so a 3xx answer is delivered like any other.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Sets the lowest version allowed; newer TLS versions can still be negotiated.
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 makes libcurl compare the certificate's name with the host.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // The trust store can be replaced as OpenSSL's own tools allow; verification stays on.
    if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0')
        curl_easy_setopt(easy, CURLOPT_CAINFO, file);
    if (const char* folder = std::getenv("SSL_CERT_DIR"); folder != nullptr && *folder != '\0')
        curl_easy_setopt(easy, CURLOPT_CAPATH, folder);
    // HTTP/2 is tried over TLS only, with HTTP/1.1 as the fallback.
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    // A new transfer to a host with an HTTP/2 connection in the making shares it. Plain HTTP
    // stays HTTP/1.1, where waiting would hold every transfer back until the first answer.
    if (settings.Secure)
        curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
    // Setting this also makes libcurl unpack the body, so the receiver gets decoded bytes.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    // Keeps libcurl from using signals for timeouts, which would not work in a process with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    if (!settings.UserAgent.empty())
        curl_easy_setopt(easy, CURLOPT_USERAGENT, settings.UserAgent.c_str());
    // An empty proxy text turns proxies off, even one named in the environment. Kinds 1 and 2 skip
    // this and keep libcurl's default.
    if (settings.ProxyKind <= 0 || settings.ProxyKind > 2)
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
    if (settings.ConnectTimeout > 0) {
        // libcurl's connect limit includes name resolution, so both are added: 5000 and 60000 give
        // 65000 ms. Without a connect timeout the resolve timeout is not applied either.
        const long resolve = settings.ResolveTimeout > 0 ? settings.ResolveTimeout : 0;
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, resolve + static_cast<long>(settings.ConnectTimeout));
    }
    // Send and receive limits: a transfer that moves no byte for that long fails.
    const std::int32_t stall = settings.SendTimeout > settings.ReceiveTimeout ? settings.SendTimeout : settings.ReceiveTimeout;
    if (stall > 0) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // libcurl counts whole seconds here, so the value is rounded up: 1500 ms gives 2. Cutting
        // off instead would turn 500 ms into 0, which disables the limit.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>((stall + 999) / 1000));
    }
}

} // namespace Platform::Windows::Network::Http

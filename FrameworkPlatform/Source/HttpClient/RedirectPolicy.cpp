#include <HttpClient/RedirectPolicy.h>

#include <Core/StringFunctions.h>

#include <curl/curl.h>

namespace Platform::Windows::Network::Http {

namespace {

// Scheme, host and port of a URL as curl reads it; false when it cannot be read.
bool ReadOrigin(const std::string& url, std::string& scheme, std::string& host, std::string& port) {
    CURLU* parsed = curl_url();
    if (parsed == nullptr)
        return false;
    bool ok = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    auto read = [&](CURLUPart part, std::string& out, unsigned flags) {
        char* text = nullptr;
        if (ok && curl_url_get(parsed, part, &text, flags) == CURLUE_OK && text != nullptr)
            out = Core::ToLower(text);
        else
            ok = false;
        curl_free(text);
    };
    read(CURLUPART_SCHEME, scheme, 0);
    read(CURLUPART_HOST, host, 0);
    read(CURLUPART_PORT, port, CURLU_DEFAULT_PORT);
    curl_url_cleanup(parsed);
    return ok;
}

bool IsLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "[::1]" || host == "::1")
        return true;
    // 127.0.0.0/8, written as curl normalises it: four decimal parts.
    if (host.rfind("127.", 0) != 0)
        return false;
    int dots = 1;
    for (std::size_t i = 4; i < host.size(); ++i) {
        if (host[i] == '.') {
            if (host[i - 1] == '.')
                return false;
            ++dots;
        } else if (host[i] < '0' || host[i] > '9') {
            return false;
        }
    }
    return dots == 3 && host.back() != '.';
}

} // namespace

bool IsCredentialHeader(const std::string& name) {
    const std::string lower = Core::ToLower(name);
    return lower == "authorization" || lower == "proxy-authorization" || lower == "cookie" ||
           lower.find("api-key") != std::string::npos || lower.find("apikey") != std::string::npos ||
           lower.find("token") != std::string::npos || lower.find("secret") != std::string::npos;
}

std::string CheckCredentialsInClear(const std::string& url) {
    std::string scheme, host, port;
    if (!ReadOrigin(url, scheme, host, port))
        return "Credentials are not sent to an unreadable URL";
    if (scheme == "https" || (scheme == "http" && IsLoopbackHost(host)))
        return {};
    return "Credentials are not sent over plain http except to this machine";
}

std::string CheckRedirect(const std::string& from, const std::string& to, bool& sameOrigin) {
    sameOrigin = false;
    std::string oldScheme, oldHost, oldPort, newScheme, newHost, newPort;
    if (!ReadOrigin(from, oldScheme, oldHost, oldPort) || !ReadOrigin(to, newScheme, newHost, newPort) ||
        (newScheme != "http" && newScheme != "https"))
        return "Redirect to an unsupported location was refused";
    if (oldScheme == "https" && newScheme == "http")
        return "Redirect from https to http was refused";
    sameOrigin = oldScheme == newScheme && oldHost == newHost && oldPort == newPort;
    return {};
}

} // namespace Platform::Windows::Network::Http

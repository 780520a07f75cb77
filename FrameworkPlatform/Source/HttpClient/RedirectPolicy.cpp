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

} // namespace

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

/*
 * Decides by scheme, host and port whether a redirect may be followed and whether credentials may
 * go to a URL, and tells by name which headers carry credentials. The URL checks all read their
 * parts through ReadOrigin, so they agree on what a readable URL is. A URL it cannot read is
 * refused by both checks. An empty string from a check means allowed, while from OriginHostPort it
 * means unreadable.
 */
#include <HttpClient/RedirectPolicy.h>

#include <HttpClient/UrlImpl.h>
#include <Platform/Http/Url.h>

#include <Core/StringFunctions.h>

#include <stdexcept>
#include <string>

namespace Platform::Windows::Network::Http {

namespace {

// Scheme, host and port of a URL as the one URL parser reads it (letter case ignored);
// false when it refuses the URL, as it does user information and ports that are not all digits.
bool ReadOrigin(const std::string& url, std::string& scheme, std::string& host, std::string& port) {
    // Text without a scheme separator is refused here, whatever the parser would make of it.
    if (url.find("://") == std::string::npos)
        return false;
    try {
        const Platform::Network::impl::UrlParts parts = Platform::Network::impl::ParseUrlText(url);
        if (parts.Authority.empty())
            return false;
        scheme = Core::ToLower(parts.Scheme);
        host = Core::ToLower(parts.Host);
        port = std::to_string(parts.Port);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

// Three names must match whole, the rest by a part: "X-Api-Key" and "X-Session-Token" count,
// "Set-Cookie" does not.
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
    if (scheme == "https" || (scheme == "http" && Platform::Network::IsLoopbackHost(host)))
        return {};
    return "Credentials are not sent over plain http except to this machine";
}

std::string OriginHostPort(const std::string& url) {
    std::string scheme, host, port;
    if (!ReadOrigin(url, scheme, host, port))
        return {};
    return host + ":" + port;
}

std::string CheckRedirect(const std::string& from, const std::string& to, bool& sameOrigin) {
    sameOrigin = false;
    std::string oldScheme, oldHost, oldPort, newScheme, newHost, newPort;
    if (!ReadOrigin(from, oldScheme, oldHost, oldPort) || !ReadOrigin(to, newScheme, newHost, newPort) ||
        (newScheme != "http" && newScheme != "https"))
        return "Redirect to an unsupported location was refused";
    // Only the step down is refused; http to https passes, though not as the same origin because
    // the schemes differ.
    if (oldScheme == "https" && newScheme == "http")
        return "Redirect from https to http was refused";
    // Set only once the redirect is allowed, so every refusal leaves it false. Scheme and host
    // were lowered by ReadOrigin, which lets plain comparison ignore letter case.
    sameOrigin = oldScheme == newScheme && oldHost == newHost && oldPort == newPort;
    return {};
}

} // namespace Platform::Windows::Network::Http

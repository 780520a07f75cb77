/*
 * Checks service addresses and prepares server-supplied values for use in URLs. ParseServiceOrigin
 * splits an address and throws on the first broken rule; CheckServerChosenUrl runs it on the
 * server's address and, if given, on the user's, then compares the two. Refusals go through one
 * function that redacts credentials before the address enters the message.
 */
#include <Common/ServiceUrl.h>
#include <Core/StringFunctions.h>

#include <Core/LogRecord.h>
#include <Platform/Http/Url.h>
#include <Platform/UrlRedaction.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>

namespace MapServices::impl {

namespace {

[[noreturn]] void Refuse(const std::string& url, const char* reason) {
    throw std::runtime_error(std::string("Service address refused (") + reason +
                             "): " + Platform::Logger::RedactCredentials(url));
}

} // namespace

ServiceOrigin ParseServiceOrigin(const std::string& url) {
    const std::optional<Platform::Network::UrlPieces> pieces = Platform::Network::SplitUrl(url);
    if (!pieces)
        Refuse(url, "not an absolute http or https URL");
    ServiceOrigin origin;
    origin.Scheme = Core::ToLower(std::string(pieces->Scheme));
    if (origin.Scheme != "http" && origin.Scheme != "https")
        Refuse(url, "only http and https are allowed");
    const std::string_view authority = pieces->Authority;
    if (authority.find('@') != std::string_view::npos)
        Refuse(url, "user information is not allowed");
    // The cast matters: where char is signed, bytes from 0x80 up would be negative and count as
    // control characters. The whole URL is checked, not just the host.
    for (char c : url)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            Refuse(url, "blanks or control characters");
    // Host and port as the platform's one URL parser reads them (IPv6 literals, ports).
    if (authority.empty())
        Refuse(url, "no host");
    try {
        const Platform::Network::Url parsed(url);
        origin.Host = Core::ToLower(parsed->GetHost());
        origin.Port = parsed->GetPort();
    } catch (const std::exception&) {
        Refuse(url, "malformed host or port");
    }
    if (origin.Host.empty() || origin.Port <= 0)
        Refuse(url, "malformed host or port");
    origin.Target = std::string(pieces->Target);
    // A target of "?x=1" becomes "/?x=1" and an empty one "/", so it can follow the host in a
    // request directly.
    if (origin.Target.empty() || origin.Target.front() != '/')
        origin.Target.insert(origin.Target.begin(), '/');
    return origin;
}

void CheckServerChosenUrl(const std::string& url, const std::string& userUrl, const char* function) {
    const ServiceOrigin chosen = ParseServiceOrigin(url);
    // Without a user address there is nothing to compare, but the rules of ParseServiceOrigin have
    // already been enforced.
    if (userUrl.empty())
        return;
    const ServiceOrigin given = ParseServiceOrigin(userUrl);
    if (given.Scheme == "https" && chosen.Scheme == "http")
        Refuse(url, "the server's address steps down from https to http");
    // A new host or port is allowed and only logged; the message holds just hosts and ports, no
    // path or query.
    if (given.Host != chosen.Host || given.Port != chosen.Port)
        Platform::Logger::Log(Platform::Logger::LevelWarn, function, "ServiceUrl.cpp", __LINE__,
                              ("The service moves from host " + given.Host + ":" + std::to_string(given.Port) +
                               " to host " + chosen.Host + ":" + std::to_string(chosen.Port))
                                  .c_str());
}

// Works byte by byte: '&' (0x26) becomes "%26", and a two-byte UTF-8 character becomes two
// escapes. '%' is escaped too, so pass raw values: "%20" would turn into "%2520".
std::string EncodeQueryValue(const std::string& value, bool keepComma) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(value.size());
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~' || c == ':' ||
                           c == '/' || (keepComma && c == ',');
        if (plain) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += Hex[byte >> 4];
            encoded += Hex[byte & 0xf];
        }
    }
    return encoded;
}

} // namespace MapServices::impl

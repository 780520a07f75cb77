/*
 * Builds a capture's file name, rewrites a service address whose last path part is "api" so that
 * it ends in "docs", and decides whether an address may be opened. The functions share no state
 * and do not call each other; the two that take addresses split them with SplitUrl.
 */
#include <Arb/MainWindow/DeepLinks.h>
#include <Arb/MainWindow/ToolCommands.h>

#include <Core/StringFunctions.h>
#include <Platform/Http/Url.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <string_view>

namespace Arb {

// The fields are UTC and not zero-padded: 5 March 2024, 07:08:09 gives "zajem_2024-3-5_7-8-9.png".
std::string CaptureFileName(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    const auto n = [](int value) { return std::to_string(value); };
    return "zajem_" + n(utc.tm_year + 1900) + "-" + n(utc.tm_mon + 1) + "-" + n(utc.tm_mday) + "_" + n(utc.tm_hour) +
           "-" + n(utc.tm_min) + "-" + n(utc.tm_sec) + ".png";
}

std::string ServicePagesUrl(const std::string& serviceUrl) {
    // The path is the request target up to its query or fragment; a text without "://"
    // is all path from its first "/".
    const auto pieces = Platform::Network::SplitUrl(serviceUrl);
    const std::size_t targetStart =
        pieces ? serviceUrl.size() - pieces->Target.size() : std::min(serviceUrl.find('/'), serviceUrl.size());
    const std::size_t pathEnd = std::min(serviceUrl.find_first_of("?#", targetStart), serviceUrl.size());
    if (targetStart == pathEnd || serviceUrl[targetStart] != '/')
        return serviceUrl;
    // Trailing slashes are stepped over but kept, so "/api/?x" becomes "/docs/?x".
    std::size_t segmentEnd = pathEnd;
    while (segmentEnd > targetStart + 1 && serviceUrl[segmentEnd - 1] == '/')
        --segmentEnd;
    // The path begins with a slash, so rfind finds one. For "/" alone the segment is empty and the
    // text comes back unchanged.
    const std::size_t segmentStart = serviceUrl.rfind('/', segmentEnd - 1) + 1;
    if (serviceUrl.compare(segmentStart, segmentEnd - segmentStart, "api") != 0)
        return serviceUrl;
    return serviceUrl.substr(0, segmentStart) + "docs" + serviceUrl.substr(segmentEnd);
}

bool IsOpenableAddress(const std::string& address) {
    const auto pieces = Platform::Network::SplitUrl(address);
    if (!pieces)
        return false;
    // Schemes are compared without regard to case; anything but http and https is refused.
    const bool secure = Core::EqualsIgnoreCase(pieces->Scheme, "https");
    if (!secure && !Core::EqualsIgnoreCase(pieces->Scheme, "http"))
        return false;
    const std::optional<std::string_view> host = Platform::Network::AuthorityHost(pieces->Authority);
    if (!host || host->empty())
        return false;
    if (secure)
        return true;
    // Plain http only to this machine, and without user information in front of its name.
    return pieces->Authority.find('@') == std::string_view::npos && Platform::Network::IsLoopbackHost(*host);
}

} // namespace Arb

#pragma once

#include <string>

namespace MapServices::impl {

// Scheme (lower case), host (lower case) and port of an http or https URL, and what a
// request to that origin asks for.
struct ServiceOrigin {
    std::string Scheme;
    std::string Host;
    int Port = 0;
    // Path, query and fragment as written, starting with "/" ("/" when the URL has none).
    std::string Target;
};

// The origin of an absolute http or https URL. Throws for another scheme, a missing host,
// user information in the authority or a malformed port.
ServiceOrigin ParseServiceOrigin(const std::string& url);

// Checks an address chosen by a server (a document's link) against the rules for such
// destinations: http or https only, no user information, and no step down from https to
// http when the address the user gave (may be empty) was https. A change of host is logged.
void CheckServerChosenUrl(const std::string& url, const std::string& userUrl, const char* function);

// Percent-encodes a value a server gave before it goes into a query or a URL template:
// letters, digits and "-._~:/" stay, and "," when keepComma (a list's separators).
std::string EncodeQueryValue(const std::string& value, bool keepComma);

} // namespace MapServices::impl

#pragma once

#include <string>

namespace Platform::Windows::Network::Http {

// Whether a redirect from one URL to another may be followed: empty when it may,
// otherwise why not (another scheme than http and https, or https to http).
// sameOrigin tells whether scheme, host and port stay the same.
std::string CheckRedirect(const std::string& from, const std::string& to, bool& sameOrigin);

// "host:port" of a URL (host in lower case), empty when it cannot be read.
std::string OriginHostPort(const std::string& url);

// Headers that carry credentials (authorization, cookies, API keys, tokens, secrets).
bool IsCredentialHeader(const std::string& name);

// Whether credentials may be sent to a URL: empty over https and over plain http to a
// loopback host, otherwise why not.
std::string CheckCredentialsInClear(const std::string& url);

} // namespace Platform::Windows::Network::Http

#pragma once

#include <string>

namespace Platform::Windows::Network::Http {

// Whether a redirect from one URL to another may be followed: empty when it may,
// otherwise why not (another scheme than http and https, or https to http).
// sameOrigin tells whether scheme, host and port stay the same.
std::string CheckRedirect(const std::string& from, const std::string& to, bool& sameOrigin);

} // namespace Platform::Windows::Network::Http

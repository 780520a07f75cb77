#pragma once

#include <string>
#include <string_view>

namespace MapServices::impl {

// A copy of a text fit for a log: URLs lose user information and query values, and the
// values of the parameters key, apikey, token, access_token and signature are masked
// wherever they stand (also in templates and request paths without a scheme).
std::string RedactForLog(std::string_view text);

} // namespace MapServices::impl

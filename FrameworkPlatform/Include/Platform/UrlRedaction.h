#pragma once

#include <string>
#include <string_view>

namespace Platform::Logger {

// A copy of a text in which every URL keeps scheme, host, path and query keys but
// loses its user information and query values (each replaced by the mask), so no
// credential reaches a log or a message.
std::string RedactUrls(std::string_view text, std::string_view mask = "***");

// RedactUrls, and besides the value of every credential parameter wherever it stands (a
// form body, a request path without a scheme, a template, an echoed header): the names key,
// apikey and signature and every name ending in "token" (token, access_token, ...), in any
// letter case. A value runs to "&", ";", a quote or white space; an empty one is masked too.
std::string RedactCredentials(std::string_view text, std::string_view mask = "***");

} // namespace Platform::Logger

#pragma once

#include <string>
#include <string_view>

namespace Platform::Logger {

// A copy of a text in which every URL keeps scheme, host, path and query keys but
// loses its user information and query values (each replaced by the mask), so no
// credential reaches a log or a message.
std::string RedactUrls(std::string_view text, std::string_view mask = "***");

} // namespace Platform::Logger

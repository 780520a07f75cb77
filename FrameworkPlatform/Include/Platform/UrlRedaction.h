#pragma once

#include <string>
#include <string_view>

namespace Platform::Logger {

// A copy of a text in which every URL keeps scheme, host, path and query keys but
// loses its user information and query values, so no credential reaches a log.
std::string RedactUrls(std::string_view text);

} // namespace Platform::Logger

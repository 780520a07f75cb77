#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Platform::Windows::IO::FileUtils {

// The whole file as text, a leading UTF-8 byte-order mark dropped. A file that cannot be opened
// is logged ("Failed to read from file: %s (Error %d: %s)") and gives an empty text.
std::string ReadTextFile(const std::string& path);
// Creates or replaces the file with the text (no byte-order mark); false when it cannot be opened.
bool WriteTextFile(const std::string& path, const std::string& text);
// The real path of an open descriptor, through /proc/self/fd. Raises std::runtime_error
// ("Failed to read filename from mapped file!") when it has none.
std::string GetFileNameFromHandle(int fd);

} // namespace Platform::Windows::IO::FileUtils

namespace Platform::IO {

// Creates or replaces the file with the bytes; false, without an exception, when it cannot be opened.
bool WriteAllBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

} // namespace Platform::IO

namespace Platform {

// The same reading as FileUtils::ReadTextFile, with no value for a file that cannot be opened.
std::optional<std::string> ReadTextFile(const std::string& path);
bool WriteTextFile(const std::string& path, const std::string& text);

// Runs the loader; a standard exception becomes "<message>\n\t<cause>", logged at FATAL and thrown
// as std::runtime_error.
void call_and_rethrow(const std::function<void()>& loader, const std::string& message);

} // namespace Platform

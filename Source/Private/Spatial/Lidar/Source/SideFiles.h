#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ZR::Spatial::Lidar::impl {

// Refuses (runtime error) to write a side file unless the LAS file exists, is a regular file starting with
// "LASF", and is not the side file itself.
void CheckSideFileTarget(const std::filesystem::path& lasPath, const std::filesystem::path& sidePath);

// Writes a file through a temporary file beside it, renamed over it once complete; write fills the temporary
// path and returns false on failure. A failure leaves the old file as it was and raises a runtime error.
void WriteFileReplacing(const std::filesystem::path& target,
                        const std::function<bool(const std::filesystem::path&)>& write);

// The whole text of a regular file of at most maxBytes; empty when it cannot be opened (or is no regular
// file). A longer file raises a runtime error naming the limit.
std::optional<std::string> ReadSmallTextFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                                             const char* limitName);

} // namespace ZR::Spatial::Lidar::impl

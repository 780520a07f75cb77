#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ZR::Spatial::Lidar::impl {

// Refuses (runtime error) to write a side file unless the LAS file exists, is a regular file starting with
// "LASF", and is not the side file itself.
void CheckSideFileTarget(const std::filesystem::path& lasPath, const std::filesystem::path& sidePath);

// The whole text of a regular file of at most maxBytes; empty when it cannot be opened (or is no regular
// file). A longer file raises a runtime error naming the limit.
std::optional<std::string> ReadSmallTextFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                                             const char* limitName);

} // namespace ZR::Spatial::Lidar::impl

#pragma once

#include <cstdint>

// Limits on outside input read by the data library; each failure names its limit.
namespace ZR::Data::Limits {

// Longest line a line reader buffers before it gives up (the buffer doubles up to it).
inline constexpr std::uint64_t MaximumLineLength = std::uint64_t(1) << 30;

// Zip archives: central directory bytes held in memory, entries listed, bytes and
// entries written by one extraction, and the largest expansion of a deflated entry.
inline constexpr std::uint64_t MaximumZipDirectorySize = std::uint64_t(256) << 20;
inline constexpr std::uint64_t MaximumZipEntries = 1000000;
inline constexpr std::uint64_t MaximumExtractedBytes = std::uint64_t(64) << 30;
// Deflate expands by at most about 1032:1; a larger declared ratio is a lie.
inline constexpr std::uint64_t MaximumZipCompressionRatio = 1100;

// SQLite database images opened from caller memory.
inline constexpr std::uint64_t MaximumSqliteImageSize = std::uint64_t(4) << 30;

} // namespace ZR::Data::Limits

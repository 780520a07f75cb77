#pragma once

#include <cstdint>

namespace ZR::Workspace::Limits {

// What one data source of a workspace file may hold; a file beyond them is refused
// before its properties are read.
inline constexpr std::int64_t MaxPropertiesPerDataSource = 100000;
// Bytes of a blob value, characters of a text value.
inline constexpr std::int64_t MaxPropertyValueSize = 64 * 1024 * 1024;

} // namespace ZR::Workspace::Limits

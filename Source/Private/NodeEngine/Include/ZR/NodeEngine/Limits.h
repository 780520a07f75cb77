#pragma once

#include <cstddef>
#include <cstdint>

// Limits on graph and node documents that come from outside.
namespace ZR::NodeEngine::Limits {

// Nesting of a node or property document (objects and arrays).
inline constexpr std::size_t MaximumJsonDepth = 64;
// Members of one object or elements of one array in such a document.
inline constexpr std::size_t MaximumJsonEntries = 65536;
// Per-node terminals a String List or Object List node may declare ("StringCount").
inline constexpr std::int64_t MaximumListInputs = 65536;

} // namespace ZR::NodeEngine::Limits

namespace ZR::NodeEngine::Limits {

// Rows the performance table keeps, and graph-level stopwatch records a graph keeps,
// over all its runs; the oldest go first.
inline constexpr std::int64_t MaximumPerformanceRows = 10000;
inline constexpr std::size_t MaximumGraphRecords = 10000;

} // namespace ZR::NodeEngine::Limits

#pragma once

#include <cstdint>

// Limits on outside input read by the foundation, checked against the input's size
// before anything is read or allocated; each failure names its limit.
namespace Data::Limits {

// Bytes of CSV text read into one table. The table takes about five times its text
// at its peak: 4 GiB holds the largest attribute exports whole while keeping that peak
// within a large server's memory.
inline constexpr std::uint64_t MaxCsvInputBytes = std::uint64_t{4} << 30;
// Memory one CSV table may take: that peak of five times MaxCsvInputBytes. Tiny rows and
// cells cost many times their text (a row of one character about 160 bytes), so the
// table's cost is estimated from its lines, columns and cells, before and while they are
// made, and a text that would pass it is refused.
inline constexpr std::uint64_t MaxCsvTableBytes = MaxCsvInputBytes * 5;
// Bytes of one XML document's text. Documents are values (metadata, styles, service
// answers, whose largest kind is held to 32 MiB) and parsing one takes several times
// its text: 1 GiB is far above any of them.
inline constexpr std::uint64_t MaxXmlInputBytes = std::uint64_t{1} << 30;

} // namespace Data::Limits

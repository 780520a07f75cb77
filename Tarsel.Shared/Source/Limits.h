#pragma once

#include <cstdint>

// Limits on what the server sends, checked before anything is parsed.
namespace Tarsel::Limits {

// Bytes of one server document. The largest answers (activity and data-source lists) run
// to about 800 bytes a record; 512 MiB holds more than half a million records.
inline constexpr std::uint64_t MaxServerDocumentBytes = std::uint64_t{512} << 20;

} // namespace Tarsel::Limits

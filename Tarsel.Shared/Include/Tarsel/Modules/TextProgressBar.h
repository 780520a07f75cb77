#pragma once

#include <cstdint>
#include <string>

namespace Tarsel::Modules {

// A bar of width block characters in UTF-8: "█" for the done share of value out of total,
// "▁" for the rest.
std::string BuildTextProgressBar(std::int32_t value, std::int32_t total, std::int32_t width);

} // namespace Tarsel::Modules

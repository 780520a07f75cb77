#pragma once

// The header checks both LAS families (CLasFile and Corvane's LasFile) make before they read a
// point: a header that the framework's LAS reader refuses is refused here too, with its words.

#include <cstdint>
#include <optional>
#include <string>

namespace LasHeaderCheck {

// What keeps a header from being read, or none: a header size below its version's, a point-data
// offset inside the header or past the end, scale factors of 0 or not finite, offsets or bounds
// not finite. header holds at least the 227 bytes of LAS 1.0; fileSize is the file's size.
std::optional<std::string> Fault(const std::uint8_t* header, std::uint64_t fileSize);

// The decimals a coordinate scale gives (0.01: 2, 0.001: 3, 0.0025: 4, 1: 0), for printing the
// coordinates to the precision the file holds.
int ScaleDecimals(double scale);

} // namespace LasHeaderCheck

#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/IDateTime.h>

#include <string_view>

namespace Data {

// Whether a text is a date-time: a quick test of its shape (digits, at most two
// dashes and two colons, a space or T between date and time, points for fractions,
// Z) and then the ISO 8601 reader. Returns the date-time read, or nothing.
// allowAllDigits admits a bare year ("2024"), allowSingleDash a year and month
// ("2024-03"); without them such texts are refused before the reader sees them.
Core::Ptr<Interfaces::IDateTime> DetectDateTime(std::string_view text, bool allowAllDigits, bool allowSingleDash);

} // namespace Data

#pragma once

#include <Data/Interfaces/IDateTime.h>
#include <Data/Variant.h>

#include <string>
#include <string_view>

namespace ZR::Spatial::Shape {

namespace impl {
class AttributeHeader;
}

// A date-time holds an instant in UTC, so calendar dates and clock readings without a
// zone are marked beside it: a DateTime column with this property set to 1 holds dates
// (a GeoPackage DATE column, a dBASE date field), each at its 00:00 UTC, and writers
// store the date alone.
inline constexpr const char* DateOnlyProperty = "DATE_ONLY";

// The zone name of a date-time read from a text without a zone designator: its fields
// are the clock reading as written, and writers write it back without a designator.
inline constexpr const char* NoTimeZone = "";

bool IsDateOnly(const impl::AttributeHeader& header);
bool HasNoTimeZone(const ::Data::Interfaces::IDateTime& time);

// The shape of a date text "YYYY-MM-DD", alone or followed ("T" or a space) by a time
// with or without a zone designator ("Z" or an offset); the fields are not checked.
enum class DateTextForm { None, Date, DateTime, LocalDateTime };
DateTextForm FormOfDateText(std::string_view text);

// A date text as a date-time: a date at its 00:00 UTC, a time with a zone at its
// instant, a time without one as written under NoTimeZone. Null when the text is none.
::Data::Variant DateTimeFromText(std::string_view text);

// The text writers store: the date alone ("YYYY-MM-DD"), or the date and time with
// fractionDigits (at most 9) of the second and "Z", without it for a time without a zone.
std::string DateTimeText(const ::Data::Interfaces::IDateTime& time, bool dateOnly, int fractionDigits);

} // namespace ZR::Spatial::Shape

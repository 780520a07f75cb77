#pragma once

// When a restriction applies: always, between two dates, or in periods that come back every
// year, with an optional consent delay; the ISO 8601 duration text of a month-and-day value,
// its Slovenian display text, and the JSON document kept in the restriction's "Validity"
// attribute.

#include <Data/DateTime.h>
#include <Data/JsonObject.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Arb::Components::Restriction {

enum class ValidityType : std::int32_t { None = 0, DateInterval = 1, DatePeriod = 2 };

// "None", "DateInterval", "DatePeriod"; the empty text for a value outside the enumeration.
std::string ToString(ValidityType type);

// A day of the year by month and day (month 0: day of the year), or a delay in months and days.
struct DatePeriod {
    std::int32_t month = 0;
    std::int32_t day = 0;

    DatePeriod() = default;
    DatePeriod(std::int32_t month, std::int32_t day) : month(month), day(day) {}

    // "P", the months and "M" unless 0, the days and "D": (3, 15) is P3M15D, (0, 0) P0D.
    std::string ToIsoDuration() const;
    // Never fails: what cannot be read gives 0.
    static DatePeriod FromIsoDuration(const std::string& text);

    friend bool operator==(const DatePeriod&, const DatePeriod&) = default;
};

// Either end may be empty: open on that side.
struct DateInterval {
    Data::DateTime from;
    Data::DateTime to;
};

struct Validity {
    ValidityType type = ValidityType::None;
    DateInterval dateInterval;
    std::vector<std::pair<DatePeriod, DatePeriod>> datePeriod;
    std::optional<DatePeriod> delay;
};

// (months, days) of a duration text; a text not starting with "P" gives (0, 0).
std::pair<std::int32_t, std::int32_t> ParseIsoDuration(std::string_view text);
std::string FormatIsoDuration(std::int32_t days, std::int32_t months);

// The Slovenian month name, full or abbreviated; the empty text outside 1-12.
std::string GetMonthName(std::int32_t month, bool abbreviated);
// The month of a full name; any other text fails with std::out_of_range.
std::int32_t GetMonthFromName(const std::string& name);
// "15. Marec", "60. dan v letu", "Marec" or "" for P3M15D, P60D, P3M0D, P0D.
std::string GetDatePeriodDisplayText(const std::string& isoText, bool abbreviated);

// A decimal number read as std::stoi reads it (and failing with its errors), but whatever the
// locale; 0 only from the text "0", otherwise "Invalid input!".
std::int32_t ParseInteger(const std::string& text);

// "start/end" of the JSON period list; further pieces are ignored, fewer fail (std::out_of_range).
std::pair<DatePeriod, DatePeriod> SplitDatePeriodRange(const std::string& text);

// {"from": ..., "to": ...}, each the UTC date "YYYY-MM-DD" or null.
std::string DateIntervalToJson(const DateInterval& interval);
DateInterval DateIntervalFromJson(const Data::JsonObject& object);

// {"type", then "dateInterval" or "datePeriod" as the type asks, then "delay"}.
Data::JsonObject ValidityToJson(const Validity& validity);
// A value that is no object gives the default validity. "delay" is required, and the part
// the type names; a "type" other than the three names fails with "Unknown validity type: ".
Validity ValidityFromJson(const Data::JsonObject& object);

} // namespace Arb::Components::Restriction

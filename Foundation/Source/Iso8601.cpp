#include "Iso8601.h"

#include <Core/StringFormat.h>

#include <cstddef>
#include <initializer_list>
#include <limits>

namespace Data::impl {

namespace {

// One field of the text: [start, end) with its leading integer.
struct Field {
    bool valid = false;
    std::int32_t value = 0;
    std::int32_t digits = 0;
    std::size_t end = 0;
};

// The field starting at `start` ends at the first occurrence of the first listed
// terminator that occurs at all (later terminators are not searched), or at the
// end of the text. A field wider than `width` is invalid. Its value is an optional
// '-' and the digits that follow; no digits, or a value beyond 32 bits, read as 0.
Field ReadField(const std::string& text, std::size_t start, std::initializer_list<char> terminators,
                std::size_t width) {
    if (start > text.size())
        start = text.size();
    std::size_t end = std::string::npos;
    for (char terminator : terminators) {
        end = text.find(terminator, start);
        if (end != std::string::npos)
            break;
    }
    if (end == std::string::npos)
        end = text.size();

    Field field;
    field.end = end;
    if (end - start > width)
        return field;
    field.valid = true;

    std::size_t position = start;
    const bool negative = position < end && text[position] == '-';
    if (negative)
        ++position;
    std::int64_t value = 0;
    for (; position < end && text[position] >= '0' && text[position] <= '9'; ++position) {
        value = value * 10 + (text[position] - '0');
        ++field.digits;
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            break; // cannot fit any more; widths keep real fields far below this
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        value = 0;
    field.value = static_cast<std::int32_t>(value);
    return field;
}

bool EndsWith(const std::string& text, const Field& field, char terminator) {
    return field.end < text.size() && text[field.end] == terminator;
}

struct Time {
    bool valid = false;
    bool offsetValid = true;         // false for a zone designator that cannot be read
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
    std::int32_t nanoseconds = 0;
    std::int32_t offsetMinutes = 0; // local time minus UTC
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::int32_t TwoDigits(const std::string& text, std::size_t at) {
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// The zone designator at `at`: Z, or +/- followed by hh:mm, hhmm or hh, up to the end
// of the text (trailing blanks aside). Anything else is malformed.
bool ReadOffset(const std::string& text, std::size_t at, std::int32_t& offsetMinutes) {
    offsetMinutes = 0;
    std::size_t end = text.size();
    while (end > at + 1 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' ||
                            text[end - 1] == '\n'))
        --end;
    if (text[at] == 'Z')
        return at + 1 == end;
    const std::size_t rest = end - at - 1;
    const std::size_t p = at + 1;
    std::int32_t hours = 0;
    std::int32_t minutes = 0;
    if (rest >= 2 && IsDigit(text[p]) && IsDigit(text[p + 1]))
        hours = TwoDigits(text, p);
    else
        return false;
    if (rest == 5 && text[p + 2] == ':' && IsDigit(text[p + 3]) && IsDigit(text[p + 4]))
        minutes = TwoDigits(text, p + 3);
    else if (rest == 4 && IsDigit(text[p + 2]) && IsDigit(text[p + 3]))
        minutes = TwoDigits(text, p + 2);
    else if (rest != 2)
        return false;
    if (hours > 23 || minutes > 59)
        return false;
    offsetMinutes = (hours * 60 + minutes) * (text[at] == '-' ? -1 : 1);
    return true;
}

// A time from a 'T' at `start`: hours, minutes and seconds separated by ':', an
// optional fraction after '.', then a zone designator (Z, +hh:mm, +hhmm, +hh, -...).
Time ReadTime(const std::string& text, std::size_t start) {
    Time time;
    if (start >= text.size() || text[start] != 'T')
        return time;
    time.valid = true;
    if (text.size() - start < 2)
        return time; // a lone 'T' is midnight

    const Field hour = ReadField(text, start + 1, {':'}, 2);
    if (!hour.valid)
        return Time{};
    time.hour = hour.value;
    if (!EndsWith(text, hour, ':'))
        return time;

    const Field minute = ReadField(text, hour.end + 1, {':'}, 2);
    if (!minute.valid)
        return Time{};
    time.minute = minute.value;
    if (!EndsWith(text, minute, ':'))
        return time;

    const Field second = ReadField(text, minute.end + 1, {'.', 'Z', '+', '-'}, 2);
    if (!second.valid)
        return Time{};
    time.second = second.value;
    if (second.end >= text.size())
        return time;
    if (!EndsWith(text, second, '.')) {
        time.offsetValid = ReadOffset(text, second.end, time.offsetMinutes);
        return time;
    }

    const Field fraction = ReadField(text, second.end + 1, {'Z', '+', '-'}, 9);
    if (!fraction.valid)
        return Time{};
    std::int64_t nanoseconds = fraction.value;
    for (std::int32_t digit = fraction.digits; digit < 9; ++digit)
        nanoseconds *= 10;
    time.nanoseconds = static_cast<std::int32_t>(nanoseconds); // at most nine digits in all
    if (fraction.end < text.size())
        time.offsetValid = ReadOffset(text, fraction.end, time.offsetMinutes);
    return time;
}

// Clock fields that a time of day can hold.
bool IsClockTime(const Time& time) {
    return time.hour >= 0 && time.hour <= 23 && time.minute >= 0 && time.minute <= 59 && time.second >= 0 &&
           time.second <= 59;
}

// Moves local fields to UTC by the offset; the date rolls over by at most one day.
void ApplyOffset(DateTimeFields& fields, std::int32_t offsetMinutes) {
    std::int32_t minutes = fields.hour * 60 + fields.minute - offsetMinutes;
    std::int32_t dayShift = 0;
    if (minutes < 0) {
        minutes += 1440;
        dayShift = -1;
    } else if (minutes >= 1440) {
        minutes -= 1440;
        dayShift = 1;
    }
    fields.hour = minutes / 60;
    fields.minute = minutes % 60;
    if (dayShift < 0 && --fields.day < 1) {
        if (--fields.month < 1) {
            fields.month = 12;
            --fields.year;
        }
        fields.day = DateTimeImpl::DaysInMonth(fields.year, fields.month);
    } else if (dayShift > 0 && ++fields.day > DateTimeImpl::DaysInMonth(fields.year, fields.month)) {
        fields.day = 1;
        if (++fields.month > 12) {
            fields.month = 1;
            ++fields.year;
        }
    }
}

void SetTime(DateTimeFields& fields, const Time& time) {
    fields.hour = time.hour;
    fields.minute = time.minute;
    fields.second = time.second;
    fields.millisecond = time.nanoseconds / 1000000;
}

} // namespace

Iso8601::ReadResult Iso8601::Read(std::string text) {
    ReadResult result;
    DateTimeFields& fields = result.fields;

    if (!text.empty() && text[0] == 'T') {
        const Time time = ReadTime(text, 0);
        if (!time.valid || !time.offsetValid) {
            result.error = "Invalid time format!" + text;
            return result;
        }
        fields.year = 1;
        fields.month = 1;
        fields.day = 1;
        SetTime(fields, time);
        // A time alone has no date to roll over: the offset moves the clock within its day.
        if (time.offsetMinutes != 0 && IsClockTime(time)) {
            const std::int32_t minutes = ((time.hour * 60 + time.minute - time.offsetMinutes) % 1440 + 1440) % 1440;
            fields.hour = minutes / 60;
            fields.minute = minutes % 60;
        }
        return result;
    }

    const std::string input = text;
    if (text.size() > 10 && text[10] == ' ')
        text[10] = 'T';

    std::int32_t month = 0;
    std::int32_t day = 0;
    Time time;
    const Field year = ReadField(text, 0, {'-'}, 4);
    bool valid = year.valid;
    if (valid && EndsWith(text, year, '-')) {
        const Field monthField = ReadField(text, year.end + 1, {'-'}, 2);
        valid = monthField.valid;
        month = monthField.value;
        if (valid && EndsWith(text, monthField, '-')) {
            const Field dayField = ReadField(text, monthField.end + 1, {'T', ' '}, 2);
            valid = dayField.valid;
            day = dayField.value;
            if (valid && (EndsWith(text, dayField, 'T') || EndsWith(text, dayField, ' ')))
                time = ReadTime(text, dayField.end);
        }
    }
    if (!valid || (time.valid && !time.offsetValid)) {
        result.error = "Invalid date time format!" + input;
        return result;
    }

    // A year alone is its January 1, a year and month the first of that month.
    if (text.size() <= 4) {
        month = 1;
        day = 1;
    } else if (text.size() == 7) {
        day = 1;
    }
    if (!time.valid) {
        time = Time{};
        time.hour = 12;
    }
    if (month == 0) {
        result.error = "Month cannot be 0";
        return result;
    }
    if (day == 0) {
        result.error = "Day cannot be 0";
        return result;
    }

    // Fields that cannot form a calendar date-time are refused, not passed on as a
    // date-time without ticks.
    if (month < 1 || month > 12 || day < 1 || day > DateTimeImpl::DaysInMonth(year.value, month) ||
        !IsClockTime(time)) {
        result.error = "Invalid date time format!" + input;
        return result;
    }

    fields.year = year.value;
    fields.month = month;
    fields.day = day;
    SetTime(fields, time);
    if (time.offsetMinutes != 0)
        ApplyOffset(fields, time.offsetMinutes);
    return result;
}

std::string Iso8601::Write(const DateTimeFields& f) {
    return Core::StringFormat("%04d-%02d-%02dT%02d:%02d:%02d.%09dZ", f.year, f.month, f.day, f.hour, f.minute,
                              f.second, f.millisecond * 1000000);
}

std::string Iso8601::WriteTime(const DateTimeFields& f) {
    return Core::StringFormat("T%02d:%02d:%02d.%09dZ", f.hour, f.minute, f.second, f.millisecond * 1000000);
}

std::string Iso8601::WriteDate(const DateTimeFields& f) {
    return Core::StringFormat("%04d-%02d-%02d", f.year, f.month, f.day);
}

std::string Iso8601::WriteBasic(const DateTimeFields& f) {
    return Core::StringFormat("%04d%02d%02dT%02d%02d%02dZ", f.year, f.month, f.day, f.hour, f.minute, f.second);
}

} // namespace Data::impl

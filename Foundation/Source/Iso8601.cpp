#include "Iso8601.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace Data::impl {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A run of digits at `at`: its length, and its value while it fits 32 bits.
struct Digits {
    std::size_t count = 0;
    std::int64_t value = 0;
};

Digits ReadDigits(std::string_view text, std::size_t at) {
    Digits digits;
    while (at + digits.count < text.size() && IsDigit(text[at + digits.count])) {
        if (digits.value <= std::numeric_limits<std::int32_t>::max())
            digits.value = digits.value * 10 + (text[at + digits.count] - '0');
        ++digits.count;
    }
    return digits;
}

struct Time {
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
    std::int32_t millisecond = 0;
    std::int32_t offsetMinutes = 0; // local time minus UTC
};

// The zone designator that ends a time: Z, or + or - followed by hh, hh:mm or hhmm.
bool ReadOffset(std::string_view text, std::int32_t& offsetMinutes) {
    offsetMinutes = 0;
    if (text == "Z")
        return true;
    if (text.size() < 3 || (text[0] != '+' && text[0] != '-') || !IsDigit(text[1]) || !IsDigit(text[2]))
        return false;
    const std::int32_t hours = (text[1] - '0') * 10 + (text[2] - '0');
    std::int32_t minutes = 0;
    std::string_view rest = text.substr(3);
    if (!rest.empty() && rest[0] == ':')
        rest.remove_prefix(1);
    if (rest.size() == 2 && IsDigit(rest[0]) && IsDigit(rest[1]))
        minutes = (rest[0] - '0') * 10 + (rest[1] - '0');
    else if (!rest.empty() || text.size() > 3)
        return false;
    if (hours > 23 || minutes > 59)
        return false;
    offsetMinutes = (hours * 60 + minutes) * (text[0] == '-' ? -1 : 1);
    return true;
}

// A whole time text starting with 'T': hh[:mm[:ss]] or hh[mm[ss]], a fraction of the
// second after '.' or ',' (any number of digits, kept to the millisecond), then an
// optional zone designator. A lone 'T' is midnight. False for anything else, fields
// outside the clock included: a time is read as written or not at all.
bool ReadTime(std::string_view text, Time& time) {
    time = Time{};
    if (text.empty() || text[0] != 'T')
        return false;
    if (text.size() == 1)
        return true;
    std::size_t p = 1;
    const Digits first = ReadDigits(text, p);
    std::int32_t fields[3] = {0, 0, 0};
    std::size_t read = 0;
    if (first.count == 1 || first.count == 2) {
        // Extended form: fields of one or two digits separated by ':'.
        fields[read++] = static_cast<std::int32_t>(first.value);
        p += first.count;
        while (read < 3 && p < text.size() && text[p] == ':') {
            const Digits next = ReadDigits(text, p + 1);
            if (next.count < 1 || next.count > 2)
                return false;
            fields[read++] = static_cast<std::int32_t>(next.value);
            p += 1 + next.count;
        }
    } else if (first.count == 4 || first.count == 6) {
        // Basic form: two digits per field.
        for (std::size_t i = 0; i < first.count; i += 2)
            fields[read++] = (text[p + i] - '0') * 10 + (text[p + i + 1] - '0');
        p += first.count;
    } else {
        return false;
    }
    time.hour = fields[0];
    time.minute = fields[1];
    time.second = fields[2];
    if (p < text.size() && (text[p] == '.' || text[p] == ',')) {
        const Digits fraction = ReadDigits(text, p + 1);
        if (read != 3 || fraction.count == 0)
            return false;
        std::int32_t millisecond = 0;
        for (std::size_t i = 0; i < 3; ++i)
            millisecond = millisecond * 10 + (i < fraction.count ? text[p + 1 + i] - '0' : 0);
        time.millisecond = millisecond;
        p += 1 + fraction.count;
    }
    if (p < text.size() && !ReadOffset(text.substr(p), time.offsetMinutes))
        return false;
    return time.hour <= 23 && time.minute <= 59 && time.second <= 59;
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
    fields.millisecond = time.millisecond;
}

// Signed years carry at least four digits; nine keep them within 32 bits.
constexpr std::size_t MaximumYearDigits = 9;

} // namespace

Iso8601::ReadResult Iso8601::Read(std::string_view input) {
    ReadResult result;
    DateTimeFields& fields = result.fields;

    // A blank at position 10 separates date and time; blanks at the end are dropped.
    // Texts of date-time length are edited on the stack, so a read that succeeds
    // allocates nothing.
    const bool blankAt10 = input.size() > 10 && input[10] == ' ';
    std::size_t length = input.size();
    while (length > 0 && IsBlank(input[length - 1]) && !(blankAt10 && length == 11))
        --length;
    char local[64];
    std::string longer;
    char* edited = local;
    if (length > sizeof local) {
        longer.assign(input.substr(0, length));
        edited = longer.data();
    } else if (length > 0) {
        std::memcpy(local, input.data(), length);
    }
    if (blankAt10)
        edited[10] = 'T';
    const std::string_view view(edited, length);

    Time time;
    if (!view.empty() && view[0] == 'T') {
        if (!ReadTime(view, time)) {
            result.error = "Invalid time format!" + std::string(input);
            return result;
        }
        fields.year = 1;
        fields.month = 1;
        fields.day = 1;
        SetTime(fields, time);
        // A time alone has no date to roll over: the offset moves the clock within its day.
        if (time.offsetMinutes != 0) {
            const std::int32_t minutes = ((time.hour * 60 + time.minute - time.offsetMinutes) % 1440 + 1440) % 1440;
            fields.hour = minutes / 60;
            fields.minute = minutes % 60;
        }
        return result;
    }

    const auto invalid = [&] { return "Invalid date time format!" + std::string(input); };
    // The year: up to four digits, or a sign and four digits or more.
    std::size_t p = 0;
    const bool signedYear = !view.empty() && (view[0] == '+' || view[0] == '-');
    if (signedYear)
        ++p;
    const Digits yearDigits = ReadDigits(view, p);
    p += yearDigits.count;
    std::int64_t year = yearDigits.value;
    std::int64_t month = 0;
    std::int64_t day = 0;
    const bool basic = yearDigits.count >= 8 && (p == view.size() || view[p] == 'T');
    if (basic) {
        // Basic form: the year, then two digits each for month and day.
        const std::size_t yearEnd = p - 4;
        year = ReadDigits(view.substr(0, yearEnd), signedYear ? 1 : 0).value;
        month = (view[yearEnd] - '0') * 10 + (view[yearEnd + 1] - '0');
        day = (view[yearEnd + 2] - '0') * 10 + (view[yearEnd + 3] - '0');
        if ((signedYear ? yearEnd - 1 : yearEnd) > MaximumYearDigits || (!signedYear && yearEnd != 4)) {
            result.error = invalid();
            return result;
        }
    } else {
        if (signedYear ? (yearDigits.count < 4 || yearDigits.count > MaximumYearDigits)
                       : (yearDigits.count == 0 || yearDigits.count > 4)) {
            result.error = invalid();
            return result;
        }
        if (p == view.size()) {
            // A year alone is its January 1.
            month = 1;
            day = 1;
        } else if (view[p] == '-') {
            const Digits monthDigits = ReadDigits(view, p + 1);
            if (monthDigits.count > 2) {
                result.error = invalid();
                return result;
            }
            month = monthDigits.value;
            p += 1 + monthDigits.count;
            if (p == view.size()) {
                // A year and a two-digit month is the first of that month.
                day = monthDigits.count == 2 ? 1 : 0;
            } else if (view[p] == '-') {
                const Digits dayDigits = ReadDigits(view, p + 1);
                if (dayDigits.count > 2) {
                    result.error = invalid();
                    return result;
                }
                day = dayDigits.value;
                p += 1 + dayDigits.count;
            }
        }
    }
    if (signedYear && view[0] == '-')
        year = -year;

    // What follows the date is nothing or a time.
    bool hasTime = false;
    if (p < view.size()) {
        // The time part is edited in place: the text is already a copy.
        if (edited[p] == ' ')
            edited[p] = 'T';
        if (!ReadTime(view.substr(p), time)) {
            result.error = invalid();
            return result;
        }
        hasTime = true;
    }
    if (month == 0) {
        result.error = "Month cannot be 0";
        return result;
    }
    if (day == 0) {
        result.error = "Day cannot be 0";
        return result;
    }
    if (!hasTime) {
        time = Time{};
        time.hour = 12;
    }

    // Fields that cannot form a calendar date-time, or that lie beyond the tick
    // range, are refused, not passed on as a date-time without ticks.
    fields.year = static_cast<std::int32_t>(year);
    fields.month = static_cast<std::int32_t>(month);
    fields.day = static_cast<std::int32_t>(day);
    SetTime(fields, time);
    if (month > 12 || day > DateTimeImpl::DaysInMonth(year, fields.month)) {
        result.error = invalid();
        return result;
    }
    if (time.offsetMinutes != 0)
        ApplyOffset(fields, time.offsetMinutes);
    if (!DateTimeImpl::HasTicks(fields)) {
        result.error = invalid();
        return result;
    }
    return result;
}

namespace {

// `value` as printf's "%0*lld" writes it with `width`: zero-padded after any sign.
void AppendPadded(std::string& out, long long value, int width) {
    char digits[24];
    int count = 0;
    unsigned long long rest = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
    do {
        digits[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (value < 0) {
        out += '-';
        --width;
    }
    for (int pad = width - count; pad > 0; --pad)
        out += '0';
    while (count > 0)
        out += digits[--count];
}

// Years 0 to 9999 in four digits; others with their sign and at least four digits,
// as the reader takes them back.
void AppendYear(std::string& out, std::int32_t year) {
    if (year >= 0 && year <= 9999) {
        AppendPadded(out, year, 4);
        return;
    }
    const long long wide = year;
    out += wide < 0 ? '-' : '+';
    AppendPadded(out, wide < 0 ? -wide : wide, 4);
}

void AppendDate(std::string& out, const DateTimeFields& f, const char* separator) {
    AppendYear(out, f.year);
    out += separator;
    AppendPadded(out, f.month, 2);
    out += separator;
    AppendPadded(out, f.day, 2);
}

// "Thh:mm:ss.fffffffffZ", or without separators and fraction "ThhmmssZ".
void AppendTime(std::string& out, const DateTimeFields& f, bool basic) {
    const char* separator = basic ? "" : ":";
    out += 'T';
    AppendPadded(out, f.hour, 2);
    out += separator;
    AppendPadded(out, f.minute, 2);
    out += separator;
    AppendPadded(out, f.second, 2);
    if (!basic) {
        out += '.';
        AppendPadded(out, static_cast<long long>(f.millisecond) * 1000000, 9);
    }
    out += 'Z';
}

} // namespace

std::string Iso8601::Write(const DateTimeFields& f) {
    std::string text;
    text.reserve(32);
    AppendDate(text, f, "-");
    AppendTime(text, f, false);
    return text;
}

std::string Iso8601::WriteTime(const DateTimeFields& f) {
    std::string text;
    AppendTime(text, f, false);
    return text;
}

std::string Iso8601::WriteDate(const DateTimeFields& f) {
    std::string text;
    AppendDate(text, f, "-");
    return text;
}

std::string Iso8601::WriteBasic(const DateTimeFields& f) {
    std::string text;
    AppendDate(text, f, "");
    AppendTime(text, f, true);
    return text;
}

} // namespace Data::impl

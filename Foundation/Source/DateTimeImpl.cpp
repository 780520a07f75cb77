/*
 * Keeps a date-time in two forms side by side: a 64-bit count of 100-nanosecond ticks since
 * 1601-01-01 and broken-down calendar fields. Setters and month arithmetic change the fields and
 * recompute the ticks, while adding a duration changes the ticks and recomputes the fields. Fields
 * need not form a real date; their tick count is then 0. Calendar conversion goes through day
 * numbers counted from 1970, using floor division so that dates before either epoch work too. New
 * values are worked out before the members are touched, so a failed change leaves the object as it
 * was.
 */
#include "DateTimeImpl.h"

#include "Iso8601.h"

#include <Core/Ptr.h>
#include <Data/Exports.h>

#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

namespace Data::impl {

namespace {

// Rounds towards minus infinity, where the built-in division rounds towards zero: -1 / 400 is 0,
// FloorDiv(-1, 400) is -1. Negative years and days would land in the wrong era without it.
constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// For a positive divisor the result is never negative: FloorMod(-1, 7) is 6.
constexpr std::int64_t FloorMod(std::int64_t a, std::int64_t b) noexcept { return a - FloorDiv(a, b) * b; }

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12), for any year
// the fields can hold: counted in 400-year eras of 146097 days, with the year
// starting in March so that the leap day comes last.
constexpr std::int64_t DaysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) noexcept {
    // January and February belong to the year that began the previous March. For 1970-01-01 this
    // gives year 1969, era 4, year 369 of the era and day 306 of the year; 135080 days into the
    // era plus 4 * 146097 is 719468, and the final subtraction makes it 0.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = FloorDiv(year, 400);
    const std::int64_t yearOfEra = year - era * 400;
    // The fraction gives the days before a month counted from March: 0 for March, 31 for April, 61
    // for May. February comes last, so its length never matters here.
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The year stays 64 bits wide here and is narrowed by the caller, which knows its range.
struct CivilDate {
    std::int64_t year;
    std::int32_t month;
    std::int32_t day;
};

// The inverse: the date that lies the given number of days after 1970-01-01.
constexpr CivilDate CivilFromDays(std::int64_t days) noexcept {
    days += 719468;
    const std::int64_t era = FloorDiv(days, 146097);
    const std::int64_t dayOfEra = days - era * 146097;
    // Takes the leap days out before dividing by 365. The last term matters only on the final day
    // of an era: day 146096 gives (146096 - 100 + 4 - 1) / 365 = 399, where leaving it out would
    // give year 400.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Month 0 is March and month 11 is February. The next two lines find the day within that month
    // and turn the number back into 1 to 12.
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const auto day = static_cast<std::int32_t>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const auto month = static_cast<std::int32_t>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    // Undoes the March start: January and February go back to the following calendar year.
    return CivilDate{yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// 1601-01-01, the start of the tick scale, counted from 1970-01-01.
constexpr std::int64_t TickEpochDays = DaysFromCivil(1601, 1, 1);
// These two checks tie the calendar code to the tick constants at compile time: the epoch
// distance, and the largest tick count falling on 9999-12-31.
static_assert(TickEpochDays == -134774);
static_assert(DaysFromCivil(9999, 12, 31) - TickEpochDays == DateTimeImpl::MaximumTicks / DateTimeImpl::TicksPerDay);

// Counts for a common year; DayOfYear adds the leap day from March on.
constexpr std::int32_t DaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

constexpr const char* OutOfRange = "Date time is out of range!";

// Ticks of fields that form a date; false when the count does not fit 64 bits
// (years past 30828 or before -27627).
bool TicksOfDate(const DateTimeFields& f, std::int64_t& ticks) noexcept {
    // The caller must have checked FormsDate first. On failure the output is left unchanged.
    const std::int64_t days = DaysFromCivil(f.year, f.month, f.day) - TickEpochDays;
    const std::int64_t milliseconds = ((std::int64_t{f.hour} * 60 + f.minute) * 60 + f.second) * 1000 + f.millisecond;
    // Wide: the first day of the range starts before the lowest count its later hours reach.
    const __int128 wide = static_cast<__int128>(days) * DateTimeImpl::TicksPerDay +
                          static_cast<__int128>(milliseconds) * DateTimeImpl::TicksPerMillisecond;
    if (wide < std::numeric_limits<std::int64_t>::min() || wide > std::numeric_limits<std::int64_t>::max())
        return false;
    ticks = static_cast<std::int64_t>(wide);
    return true;
}

std::int32_t Sign(std::int64_t value) noexcept { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// Hands a new text object to an out-parameter that is present and empty.
template <class MakeText>
void WriteText(Interfaces::IString** out, MakeText&& makeText) noexcept {
    if (out == nullptr || *out != nullptr)
        return;
    // The function is noexcept, so an exception from building the text or filling the string must
    // end here. The out-parameter is set last and never holds a half-filled object.
    try {
        const std::string text = makeText();
        Core::Ptr<Interfaces::IString> string;
        Data_CreateString(string.GetAddressOf());
        if (string.IsEmpty())
            return;
        string->SetUtf8(text.data(), text.size());
        *out = string.Detach();
    } catch (...) {
        // No error channel here: the out-parameter stays empty.
    }
}

} // namespace

// Ticks finer than a millisecond survive in the count only; the fields have no place for them.
DateTimeImpl::DateTimeImpl(std::int64_t ticks) : m_ticks(ticks), m_fields(TicksToFields(ticks)) {}

// Tells whether the tick count alone describes the object, by deriving fields from it and
// comparing. It is false with a time zone set, for fields that form no date, and for midnight of
// 1601-01-01 entered as fields, because its count 0 derives to all zeros.
bool DateTimeImpl::IsPlainTicks() const noexcept {
    if (m_timeZone)
        return false;
    const DateTimeFields derived = TicksToFields(m_ticks);
    return derived.year == m_fields.year && derived.month == m_fields.month &&
           derived.dayOfWeek == m_fields.dayOfWeek && derived.day == m_fields.day && derived.hour == m_fields.hour &&
           derived.minute == m_fields.minute && derived.second == m_fields.second &&
           derived.millisecond == m_fields.millisecond;
}

// The caller's weekday is ignored and recomputed. Fields that form no date are accepted and leave
// the tick count at its starting value.
DateTimeImpl::DateTimeImpl(const DateTimeFields& fields) : m_fields(fields) {
    m_fields.dayOfWeek = DayOfWeek(m_fields.year, m_fields.month, m_fields.day);
    if (FormsDate(m_fields) && !TicksOfDate(m_fields, m_ticks))
        throw std::range_error(OutOfRange);
}

// 2000 is a leap year, 1900 is not. Year 0 and negative years follow the same rule.
bool DateTimeImpl::IsLeapYear(std::int64_t year) noexcept {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Length 0 for a month that does not exist makes every day fail the test in FormsDate and keeps
// the index inside the table.
std::int32_t DateTimeImpl::DaysInMonth(std::int64_t year, std::int32_t month) noexcept {
    static constexpr std::int32_t lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : lengths[month - 1];
}

DateTimeFields DateTimeImpl::TicksToFields(std::int64_t ticks) noexcept {
    DateTimeFields fields;
    // Count 0 stands for the empty date-time, with all fields 0, and not for 1601-01-01.
    if (ticks == 0)
        return fields;
    // Floor division, so that a count before 1601 gives the proleptic date it stands for.
    std::int64_t days = ticks / TicksPerDay;
    // One tick before 1601 has day 0 and remainder -1; the correction makes it day -1 with
    // 863999999999 ticks, which is 1600-12-31 23:59:59.999.
    std::int64_t ofDay = ticks % TicksPerDay;
    if (ofDay < 0) {
        ofDay += TicksPerDay;
        --days;
    }
    const std::int64_t secondOfDay = ofDay / TicksPerSecond;
    fields.millisecond = static_cast<std::int32_t>((ofDay % TicksPerSecond) / TicksPerMillisecond);
    fields.hour = static_cast<std::int32_t>(secondOfDay / 3600);
    fields.minute = static_cast<std::int32_t>((secondOfDay % 3600) / 60);
    fields.second = static_cast<std::int32_t>(secondOfDay % 60);
    fields.dayOfWeek = static_cast<std::int32_t>(FloorMod(days + 1, 7)); // 1601-01-01 was a Monday
    const CivilDate date = CivilFromDays(days + TickEpochDays);
    fields.year = static_cast<std::int32_t>(date.year); // |year| < 30000 for any 64-bit count
    fields.month = date.month;
    fields.day = date.day;
    return fields;
}

// The year is free and the weekday is not looked at. Hour 24 and second 60 are refused.
bool DateTimeImpl::FormsDate(const DateTimeFields& f) noexcept {
    return f.millisecond >= 0 && f.millisecond <= 999 && f.second >= 0 && f.second <= 59 && f.minute >= 0 &&
           f.minute <= 59 && f.hour >= 0 && f.hour <= 23 && f.month >= 1 && f.month <= 12 && f.day >= 1 &&
           f.day <= DaysInMonth(f.year, f.month);
}

// FieldsToTicks returns 0 both for a failure and for midnight of 1601-01-01; this call tells the
// two apart.
bool DateTimeImpl::HasTicks(const DateTimeFields& f) noexcept {
    std::int64_t ticks = 0;
    return FormsDate(f) && TicksOfDate(f, ticks);
}

std::int64_t DateTimeImpl::FieldsToTicks(const DateTimeFields& f) noexcept {
    std::int64_t ticks = 0;
    if (!FormsDate(f) || !TicksOfDate(f, ticks))
        return 0;
    return ticks;
}

std::int32_t DateTimeImpl::DayOfWeek(std::int64_t year, std::int64_t month, std::int64_t day) noexcept {
    // Out-of-range months and days roll over, so any fields give a weekday.
    year += FloorDiv(month - 1, 12);
    // The year has to be moved first, because its carry is read from the original month. Month 14
    // of 2023 becomes February 2024, month 0 becomes December of the year before.
    month = FloorMod(month - 1, 12) + 1;
    const std::int64_t days = DaysFromCivil(year, month, 1) + (day - 1);
    // Weekdays run from 0 for Sunday to 6 for Saturday.
    return static_cast<std::int32_t>(FloorMod(days + 4, 7)); // 1970-01-01 was a Thursday
}

std::int32_t DateTimeImpl::DayOfYear(const DateTimeFields& f) noexcept {
    // Fields that no month has give no day of the year.
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31)
        return 0;
    // March 1, 2024 gives 59 + 1 + 1 = 61.
    return DaysBeforeMonth[f.month - 1] + (f.month > 2 && IsLeapYear(f.year) ? 1 : 0) + f.day;
}

std::int32_t DateTimeImpl::WeekOfYear(std::int64_t year, std::int64_t dayOfYear, std::int32_t isoDayOfWeek) noexcept {
    // (d + 7 - w) / 7 rounded half away from zero; the numerator is never negative.
    const std::int64_t numerator = dayOfYear + 7 - isoDayOfWeek;
    // Rounding in whole numbers: adding half the divisor to the doubled numerator avoids floating
    // point. Friday 2021-01-01 has numerator 1 + 7 - 5 = 3, and 13 / 14 is week 0.
    const std::int64_t week = (2 * numerator + 7) / 14;
    if (week == 0) {
        // The last week of the previous year.
        const std::int32_t weekday = DayOfWeek(year - 1, 12, 31);
        // Recurses at most once, since the last day of a year always gives week 52 or 53. ISO
        // numbering needs 7 for Sunday, where DayOfWeek gives 0. For 2021-01-01 the result is week
        // 53 of 2020.
        return WeekOfYear(year - 1, IsLeapYear(year - 1) ? 366 : 365, weekday == 0 ? 7 : weekday);
    }
    if (week == 53) {
        // Tuesday 2024-12-31 is day 366 and comes out as week 53, so it becomes week 1; Thursday
        // 2020-12-31 keeps week 53.
        const std::int32_t lastWeekday = DayOfWeek(year, 12, 31);
        if (lastWeekday >= 1 && lastWeekday <= 3)
            return 1; // December 31 on Monday to Wednesday belongs to week 1 of the next year
    }
    return static_cast<std::int32_t>(week);
}

std::int32_t DateTimeImpl::GetNanosecond() const {
    // Every way in keeps the millisecond field within 0..999.
    return static_cast<std::int32_t>(std::int64_t{m_fields.millisecond} * 1000000);
}

std::int32_t DateTimeImpl::GetWeekOfYear() const {
    return WeekOfYear(m_fields.year, DayOfYear(m_fields), GetDayOfWeek());
}

std::int32_t DateTimeImpl::GetDayOfYear() const { return DayOfYear(m_fields); }

// All field changes end here. The tick count is rebuilt from the fields, so any part finer than a
// millisecond is lost. Setters of the time of day skip the weekday, which cannot have changed.
void DateTimeImpl::StoreFields(const DateTimeFields& fields, bool recomputeDayOfWeek) {
    DateTimeFields next = fields;
    if (recomputeDayOfWeek)
        next.dayOfWeek = DayOfWeek(next.year, next.month, next.day);
    // Fields that are no date keep ticks 0; a date the tick count cannot hold is an error.
    std::int64_t ticks = 0;
    if (FormsDate(next) && !TicksOfDate(next, ticks))
        throw std::range_error(OutOfRange);
    // Nothing above this point touches the object, so the exception leaves the old date-time
    // intact.
    m_fields = next;
    m_ticks = ticks;
}

// The day is not fitted to the new year: February 29 moved to 2023 keeps day 29 and has tick count
// 0 until another setter makes it a date again. AddYears shortens the day instead.
void DateTimeImpl::SetYear(std::int32_t year) {
    DateTimeFields next = m_fields;
    next.year = year;
    StoreFields(next, true);
}

void DateTimeImpl::SetMonth(std::int32_t month) {
    DateTimeFields next = m_fields;
    next.month = month;
    StoreFields(next, true);
}

void DateTimeImpl::SetDay(std::int32_t day) {
    DateTimeFields next = m_fields;
    next.day = day;
    StoreFields(next, true);
}

void DateTimeImpl::SetHour(std::int32_t hour) {
    DateTimeFields next = m_fields;
    next.hour = hour;
    StoreFields(next, false);
}

void DateTimeImpl::SetMinute(std::int32_t minute) {
    DateTimeFields next = m_fields;
    next.minute = minute;
    StoreFields(next, false);
}

void DateTimeImpl::SetSecond(std::int32_t second) {
    DateTimeFields next = m_fields;
    next.second = second;
    StoreFields(next, false);
}

void DateTimeImpl::SetNanosecond(std::int32_t nanoseconds) {
    // A negative or whole-second amount has no millisecond field to go to.
    if (nanoseconds < 0 || nanoseconds > 999999999)
        throw std::out_of_range("Nanoseconds must be from 0 to 999999999!");
    DateTimeFields next = m_fields;
    // Digits below a millisecond are cut: 1999999 nanoseconds are stored as 1 millisecond.
    next.millisecond = nanoseconds / 1000000;
    StoreFields(next, false);
}

// Widened first, because twelve times a 32-bit year count can exceed 32 bits.
void DateTimeImpl::AddYears(std::int32_t years) { AddMonthsWide(std::int64_t{years} * 12); }

void DateTimeImpl::AddMonths(std::int32_t months) { AddMonthsWide(months); }

void DateTimeImpl::AddMonthsWide(std::int64_t months) {
    // Month 0 is December of the previous year, month -11 January of the previous year.
    const std::int64_t shifted = std::int64_t{m_fields.month} - 1 + months;
    const std::int64_t year = std::int64_t{m_fields.year} + FloorDiv(shifted, 12);
    // Checked on the wide value, before the cast below could wrap it.
    if (year < std::numeric_limits<std::int32_t>::min() || year > std::numeric_limits<std::int32_t>::max())
        throw std::range_error(OutOfRange);
    DateTimeFields next = m_fields;
    next.year = static_cast<std::int32_t>(year);
    next.month = static_cast<std::int32_t>(FloorMod(shifted, 12) + 1);
    // January 31 plus one month is February 28, or 29 in a leap year. The shortened day is what
    // gets stored, so adding another month gives March 28 or 29, not 31.
    const std::int32_t length = DaysInMonth(year, next.month);
    if (next.day > length)
        next.day = length;
    StoreFields(next, true);
}

// Going through double loses nothing for whole days: amounts within the tick range stay exact, and
// larger ones are refused in AddTicksTruncated.
void DateTimeImpl::AddDays(std::int32_t days) { AddHours(static_cast<double>(days) * 24.0); }

// The factor is the number of ticks in an hour, so half an hour adds 18000000000. The methods
// below scale their own unit the same way.
void DateTimeImpl::AddHours(double hours) { AddTicksTruncated(hours * 36000000000.0); }

void DateTimeImpl::AddMinutes(double minutes) { AddTicksTruncated(minutes * 600000000.0); }

void DateTimeImpl::AddSeconds(double seconds) { AddTicksTruncated(seconds * 10000000.0); }

void DateTimeImpl::AddMilliseconds(double milliseconds) { AddTicksTruncated(milliseconds * 10000.0); }

void DateTimeImpl::AddTicksTruncated(double ticks) {
    // NaN, infinities and amounts beyond the tick range cannot give a date.
    constexpr double limit = 9223372036854775808.0; // 2^63
    const double truncated = std::trunc(ticks);
    // Written as a negated test because every comparison with NaN is false, so NaN is refused as
    // well. The limit itself does not fit 64 bits, hence the strict comparison.
    if (!(truncated > -limit && truncated < limit))
        throw std::range_error(OutOfRange);
    AddTicks(static_cast<std::int64_t>(truncated));
}

// Works from the count and not from the fields, so parts finer than a millisecond carry over from
// one addition to the next. The fields are then replaced as a whole.
void DateTimeImpl::AddTicks(std::int64_t ticks) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(m_ticks, ticks, &sum))
        throw std::range_error(OutOfRange);
    m_ticks = sum;
    m_fields = TicksToFields(m_ticks);
}

std::int32_t DateTimeImpl::CompareAt(Interfaces::IDateTime* other, Interfaces::DateTimeUnit unit) const {
    // A missing other date-time compares as the empty one (all fields 0), as in CompareTo.
    DateTimeFields theirs;
    std::int32_t theirWeek = 0;
    if (other != nullptr) {
        theirs.year = other->GetYear();
        theirs.month = other->GetMonth();
        theirs.day = other->GetDay();
        theirs.hour = other->GetHour();
        theirs.minute = other->GetMinute();
        theirs.second = other->GetSecond();
        // The interface has no millisecond getter, so the value is brought back from nanoseconds
        // to compare like with like.
        theirs.millisecond = other->GetNanosecond() / 1000000;
        theirWeek = other->GetWeekOfYear();
    } else {
        // Day 0 with weekday 7 gives week 0, which WeekOfYear resolves to the last week of year
        // -1, week 52.
        theirWeek = WeekOfYear(0, 0, 7);
    }
    // Taken in 64 bits, since the difference of two 32-bit fields may not fit 32.
    const std::int64_t year = std::int64_t{m_fields.year} - theirs.year;
    const std::int64_t month = std::int64_t{m_fields.month} - theirs.month;
    const std::int64_t week = std::int64_t{GetWeekOfYear()} - theirWeek;
    const std::int64_t day = std::int64_t{m_fields.day} - theirs.day;
    const std::int64_t hour = std::int64_t{m_fields.hour} - theirs.hour;
    const std::int64_t minute = std::int64_t{m_fields.minute} - theirs.minute;
    const std::int64_t second = std::int64_t{m_fields.second} - theirs.second;
    const std::int64_t millisecond = std::int64_t{m_fields.millisecond} - theirs.millisecond;

    // From the finest field of the unit towards the year; the first difference decides.
    const std::int64_t fine[] = {millisecond, second, minute, hour, day, week, month, year};
    const std::int64_t byWeek[] = {week, year};
    const std::int64_t byMonth[] = {month, year};
    // The two pointers bound a run of differences, with the end excluded; a unit that is not
    // listed returns -1 without comparing anything.
    const std::int64_t* first = nullptr;
    const std::int64_t* last = nullptr;
    switch (static_cast<std::int32_t>(unit)) {
    case -100:
    case Interfaces::DateTimeUnitMillisecond: first = fine; last = fine + 8; break;
    case Interfaces::DateTimeUnitSecond: first = fine + 1; last = fine + 8; break;
    case Interfaces::DateTimeUnitMinute: first = fine + 2; last = fine + 8; break;
    case Interfaces::DateTimeUnitHour: first = fine + 3; last = fine + 8; break;
    case Interfaces::DateTimeUnitDay: first = fine + 4; last = fine + 8; break;
    case Interfaces::DateTimeUnitWeek: first = byWeek; last = byWeek + 2; break;
    case Interfaces::DateTimeUnitMonth: first = byMonth; last = byMonth + 2; break;
    case Interfaces::DateTimeUnitYear: first = &year; last = &year + 1; break;
    default: return -1;
    }
    for (; first != last; ++first)
        if (*first != 0)
            return Sign(*first);
    return 0;
}

std::int32_t DateTimeImpl::CompareTo(Interfaces::IDateTime* other) const {
    const std::int64_t theirs = other == nullptr ? 0 : other->GetTicks();
    // Compared rather than subtracted, because the difference of two distant counts would
    // overflow.
    return m_ticks < theirs ? -1 : (m_ticks > theirs ? 1 : 0);
}

void DateTimeImpl::Clone(Interfaces::IDateTime** out) const {
    // An occupied out-parameter is left alone: overwriting it would leak its object.
    if (out == nullptr || *out != nullptr)
        return;
    *out = new (std::nothrow) DateTimeImpl(m_ticks);
}

bool DateTimeImpl::SetTimeZone(const char* name) {
    if (name == nullptr)
        return false;
    try {
        // The new string is complete before it replaces the old one, so a failed allocation keeps
        // the previous zone. The name is stored unchecked and shifts neither ticks nor fields.
        m_timeZone = std::make_unique<std::string>(name);
    } catch (...) {
        return false;
    }
    return true;
}

// This and the three methods below write from the fields, not from the count, so ticks finer than
// a millisecond never reach the text.
void DateTimeImpl::ToIso8601(Interfaces::IString** out) const {
    WriteText(out, [this] { return Iso8601::Write(m_fields); });
}

void DateTimeImpl::ToIso8601Time(Interfaces::IString** out) const {
    WriteText(out, [this] { return Iso8601::WriteTime(m_fields); });
}

void DateTimeImpl::ToIso8601Date(Interfaces::IString** out) const {
    WriteText(out, [this] { return Iso8601::WriteDate(m_fields); });
}

void DateTimeImpl::ToIso8601Basic(Interfaces::IString** out) const {
    WriteText(out, [this] { return Iso8601::WriteBasic(m_fields); });
}

std::int64_t DateTimeImpl::GetStartTicks(Interfaces::DateTimeUnit unit) const {
    // Works on a copy and lets each unit reset what is finer than itself: 2024-05-17 13:45 gives
    // 2024-05-01 00:00 for the month. Only the reset fields need not have been valid before.
    DateTimeFields start = m_fields;
    switch (unit) {
    case Interfaces::DateTimeUnitYear:
        start.month = 1;
        start.day = 1;
        start.hour = start.minute = start.second = start.millisecond = 0;
        break;
    case Interfaces::DateTimeUnitMonth:
        start.day = 1;
        start.hour = start.minute = start.second = start.millisecond = 0;
        break;
    case Interfaces::DateTimeUnitWeek: {
        // Back to the Monday of the ISO week, on a date-time built from the fields.
        if (!HasTicks(m_fields))
            return 0;
        std::int64_t ticks = FieldsToTicks(m_fields);
        // Relies on Monday being 1 and Sunday 7. Wednesday 2024-01-03 goes back two days to
        // 2024-01-01; the time of day is cleared afterwards.
        const std::int64_t back = std::int64_t{GetDayOfWeek() - 1} * TicksPerDay;
        if (__builtin_sub_overflow(ticks, back, &ticks))
            return 0;
        start = TicksToFields(ticks);
        start.hour = start.minute = start.second = start.millisecond = 0;
        break;
    }
    case Interfaces::DateTimeUnitDay:
        start.hour = start.minute = start.second = start.millisecond = 0;
        break;
    case Interfaces::DateTimeUnitHour:
        start.minute = start.second = start.millisecond = 0;
        break;
    case Interfaces::DateTimeUnitMinute:
        start.second = start.millisecond = 0;
        break;
    case Interfaces::DateTimeUnitSecond:
        start.millisecond = 0;
        break;
    default:
        break;
    }
    // Gives 0 when the fields form no date. An unknown unit resets nothing and gives the count of
    // the fields as they are, to the millisecond.
    return FieldsToTicks(start);
}

// The division drops the fraction towards zero, so half a second before 1970 and half a second
// after it both give 0.
std::int64_t DateTimeImpl::ToPosixTime() const {
    // Wide arithmetic: the difference overflows 64 bits near the lowest tick counts.
    return static_cast<std::int64_t>((static_cast<__int128>(m_ticks) - PosixEpochTicks) / TicksPerSecond);
}

} // namespace Data::impl

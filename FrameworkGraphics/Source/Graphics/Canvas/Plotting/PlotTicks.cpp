/*
 * Chooses tick positions and label texts for numeric and time axes. Both kinds of axis generate
 * candidates from a round value at or before the minimum, map them linearly into the plot area,
 * drop those outside it and write labels into a caller-supplied pool of layouts. Time axes first
 * convert POSIX seconds to 100-ns ticks counted from 0001-01-01, then pick a unit and a step from
 * the span. The calendar helpers turn ticks into dates and back, so that steps can follow months
 * and years of uneven length. The returned vector holds coordinates, and entry k belongs to pool
 * layout k while the pool lasts.
 */
#include <Graphics/Canvas/Plotting/PlotImpl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Graphics::Canvas::Plotting::impl {

namespace {

// Upper limit on the coordinates a time axis returns; further candidates are ignored.
constexpr std::size_t MaxTimeTicks = 101;
// Candidates a time axis may walk through before it gives up.
constexpr int MaxTimeIterations = 100000;

constexpr std::int64_t TicksPerMicrosecond = 10;
constexpr std::int64_t TicksPerMillisecond = 10000;
constexpr std::int64_t TicksPerSecond = 10000000;
constexpr std::int64_t TicksPerMinute = 60 * TicksPerSecond;
constexpr std::int64_t TicksPerHour = 60 * TicksPerMinute;
constexpr std::int64_t TicksPerDay = 24 * TicksPerHour;
// Days from 0001-01-01 to 1970-01-01, the offset between tick counts and POSIX time.
constexpr std::int64_t UnixEpochDays = 719162;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the end of the year. January and
    // February therefore belong to the previous year: 1970-01-01 becomes year 1969, day 306, and
    // the result is 0.
    y -= m <= 2;
    // Truncating division would round negative years towards zero, so they are shifted first to
    // get the floor.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month, day, hour, minute, second;
    std::int64_t subTicks; // 100-ns ticks within the second
};

// Inverse of FromCivil, using the same March-based years. Ticks must not be negative, since / and
// % truncate towards zero and would give a negative time of day; FromPosixSeconds ensures this by
// clamping. Tick 0 gives z = 306, day 306 of March-based year 0, which is 0001-01-01.
Civil ToCivil(UtcTicks t) {
    const std::int64_t days = t.Ticks / TicksPerDay;
    std::int64_t rest = t.Ticks % TicksPerDay;
    std::int64_t z = days - UnixEpochDays + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take out the leap days already passed in the 400-year era, so that dividing
    // by 365 gives the right year even on its last day.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    Civil c{};
    c.year = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
    c.month = m;
    c.day = d;
    c.hour = static_cast<unsigned>(rest / TicksPerHour);
    rest %= TicksPerHour;
    c.minute = static_cast<unsigned>(rest / TicksPerMinute);
    rest %= TicksPerMinute;
    c.second = static_cast<unsigned>(rest / TicksPerSecond);
    c.subTicks = rest % TicksPerSecond;
    return c;
}

UtcTicks FromCivil(std::int64_t year, unsigned month, unsigned day, std::int64_t timeTicks = 0) {
    return {(DaysFromCivil(year, month, day) + UnixEpochDays) * TicksPerDay + timeTicks};
}

// Lands on midnight of the first of the target month, dropping the day and time of t. Months are
// counted from zero across years: 2023-11 plus 2 is 24288, which is year 2024, remainder 0, so
// January 2024.
UtcTicks AddMonths(UtcTicks t, std::int64_t months) {
    const Civil c = ToCivil(t);
    const std::int64_t total = c.year * 12 + (c.month - 1) + months;
    return FromCivil(total / 12, static_cast<unsigned>(total % 12) + 1, 1);
}

// POSIX seconds (millisecond precision) to a date-time clamped to 0001-01-01 … 3000-01-01.
UtcTicks FromPosixSeconds(double seconds) {
    const double lowest = -static_cast<double>(UnixEpochDays) * 86400.0;
    const double highest = static_cast<double>(DaysFromCivil(3000, 1, 1)) * 86400.0;
    // std::clamp would pass NaN through, and converting NaN to an integer is undefined, so it is
    // replaced first.
    if (std::isnan(seconds))
        seconds = lowest;
    seconds = std::clamp(seconds, lowest, highest);
    // The cast drops anything below a millisecond: 1.2345 s becomes 1234 ms.
    const auto milliseconds = static_cast<std::int64_t>(seconds * 1000.0);
    return {UnixEpochDays * TicksPerDay + milliseconds * TicksPerMillisecond};
}

// Whole seconds plus the fraction in 100-ns ticks, so that finer ticks keep their places.
double ToPosixSeconds(UtcTicks t) {
    const std::int64_t ticks = t.Ticks - UnixEpochDays * TicksPerDay;
    // Rounds down before 1970 too, so the fraction added below is never negative: -1 tick is
    // second -1 plus 0.9999999.
    const std::int64_t seconds =
        ticks >= 0 ? ticks / TicksPerSecond : -((-ticks + TicksPerSecond - 1) / TicksPerSecond);
    return static_cast<double>(seconds) + static_cast<double>(ticks - seconds * TicksPerSecond) / TicksPerSecond;
}

} // namespace

// Ticks.

double PlotImpl::GetTickStep(double min, double max) const {
    const double base = static_cast<double>(TickBase);
    const double c = std::log(max - min) / std::log(base);
    const double f = std::round(c) != std::floor(c) ? 1.0 : 0.5;
    return std::pow(base, std::ceil(c)) * f;
}

// Text that does not fit the 128-byte buffer is cut short by snprintf, which still terminates it.
std::string PlotImpl::FormatNumber(double value, int precision, const std::string& unit) {
    char text[128];
    if (unit.empty())
        std::snprintf(text, sizeof text, "%.*f", precision, value);
    else
        std::snprintf(text, sizeof text, "%.*f %s", precision, value, unit.c_str());
    return text;
}

// Walks two steps from a multiple of the step, in TickSubdivisions parts each. For 12 to 62 with
// base 10 and 10 subdivisions, the step is 100, candidates run 0, 10, 20 and so on, and 20 to 60
// fall inside the area.
std::vector<float> PlotImpl::ComputeNumericTicks(int axis, double min, double max, const CanvasBox& area,
                                                 std::vector<Core::Ptr<ITextLayout>>& pool, const std::string& unit) {
    std::vector<float> ticks;
    const double step = GetTickStep(min, max);
    // An empty range gives a step of 0 and a reversed one gives NaN; both end here with no ticks.
    if (!(step > 0.0) || !std::isfinite(step) || TickSubdivisions <= 0)
        return ticks;
    const double start = std::floor(min / step) * step;
    const double increment = step / TickSubdivisions;
    // Smaller steps need more decimals: a step of 0.5 gives 2 and 0.05 gives 3, while steps above
    // 5 print whole numbers.
    const int precision = step > 5.0 ? 0 : static_cast<int>(std::ceil(std::log10(1.0 / step))) + 1;
    const double low = axis == 0 ? area.min.x : area.min.y, high = axis == 0 ? area.max.x : area.max.y;
    for (int i = 0; i <= 2 * TickSubdivisions; ++i) {
        const double value = start + increment * i;
        if (!(value < start + 2.0 * step))
            break;
        float coordinate;
        if (axis == 0)
            coordinate = area.min.x + (area.max.x - area.min.x) * static_cast<float>((value - min) / (max - min));
        else
            coordinate = area.min.y + (area.max.y - area.min.y) * static_cast<float>((max - value) / (max - min));
        if (coordinate < low || coordinate > high)
            continue;
        // The index is taken before the push, so label and coordinate share it. Ticks beyond the
        // pool are still returned, without a label text being set.
        if (ticks.size() < pool.size())
            pool[ticks.size()]->SetText(FormatNumber(value, std::max(precision, 0), unit));
        ticks.push_back(coordinate);
    }
    return ticks;
}

// The span is in 100-ns ticks, and the first limit that holds it decides. Three minutes is 180 s,
// within 240, so it is shown in seconds; five minutes moves on to minutes.
TimeTickUnit PlotImpl::GetTimeTickUnit(std::int64_t span) {
    if (span <= 5000 / 100)
        return TimeTickUnit::Nanoseconds;
    if (span <= 5000 * TicksPerMicrosecond)
        return TimeTickUnit::Microseconds;
    if (span <= 5000 * TicksPerMillisecond)
        return TimeTickUnit::Milliseconds;
    if (span <= 240 * TicksPerSecond)
        return TimeTickUnit::Seconds;
    if (span <= 240 * TicksPerMinute)
        return TimeTickUnit::Minutes;
    if (span <= 96 * TicksPerHour)
        return TimeTickUnit::Hours;
    if (span <= 90 * TicksPerDay)
        return TimeTickUnit::Days;
    if (span < 732 * TicksPerDay)
        return TimeTickUnit::Months;
    return TimeTickUnit::Years;
}

// The result counts units of the row that matched, not ticks, so the caller has to scale it. Spans
// too long for a row fall through to the next coarser one.
std::int64_t PlotImpl::GetTimeStep(TimeTickUnit unit, std::int64_t span) {
    const auto fine = [](double value) -> std::int64_t {
        if (value <= 10)
            return 1;
        if (value <= 100)
            return 10;
        if (value <= 500)
            return 50;
        if (value <= 1000)
            return 100;
        if (value <= 5000)
            return 500;
        // Zero means the span is too long for this row, which makes the caller's if fail and the
        // search continue.
        return 0;
    };
    const auto sixty = [](double value) -> std::int64_t {
        if (value <= 15)
            return 1;
        // For example, a 180-second span yields 20, giving about nine ticks.
        if (value <= 60)
            return 5;
        if (value <= 120)
            return 10;
        if (value <= 240)
            return 20;
        return 0;
    };
    const double s = static_cast<double>(span);
    const int from = static_cast<int>(unit);
    // The rows from the unit's own onwards, finest first.
    if (from >= 9)
        if (auto n = fine(s * 100.0))
            return n;
    if (from >= 8)
        if (auto n = fine(s / TicksPerMicrosecond))
            return n;
    if (from >= 7)
        if (auto n = fine(s / TicksPerMillisecond))
            return n;
    if (from >= 6)
        if (auto n = sixty(s / TicksPerSecond))
            return n;
    if (from >= 5)
        if (auto n = sixty(s / TicksPerMinute))
            return n;
    const double hours = s / TicksPerHour;
    if (from >= 4) {
        if (hours <= 12)
            return 1;
        if (hours <= 24)
            return 2;
        if (hours <= 72)
            return 4;
        if (hours <= 96)
            return 12;
    }
    const double days = s / TicksPerDay;
    if (from >= 3) {
        if (days <= 14)
            return 1;
        if (days <= 30)
            return 5;
        if (days <= 60)
            return 10;
        if (days <= 90)
            return 20;
    }
    if (days < 366)
        return 1;
    if (days < 732)
        return 2;
    if (days / 365.0 <= 14)
        return 1;
    return static_cast<std::int64_t>(std::pow(2.0, std::trunc(days) / 3650.0));
}

std::string PlotImpl::FormatDateTime(UtcTicks dateTime, TimeTickUnit unit) {
    const Civil c = ToCivil(dateTime);
    const int y = static_cast<int>(c.year);
    // Sub-second labels count from the start of the second, not from the next larger unit: 1234567
    // ticks print as 123 ms, 123456 us or 123456700 ns.
    const long long nanoseconds = c.subTicks * 100;
    char text[128];
    switch (unit) {
    case TimeTickUnit::Years:
    case TimeTickUnit::Months: std::snprintf(text, sizeof text, "%04d-%02d", y, c.month); break;
    case TimeTickUnit::Days: std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, c.month, c.day); break;
    case TimeTickUnit::Hours:
    case TimeTickUnit::Minutes:
        std::snprintf(text, sizeof text, "%02d:%02d\n%04d-%02d-%02d", c.hour, c.minute, y, c.month, c.day);
        break;
    case TimeTickUnit::Seconds:
        std::snprintf(text, sizeof text, "%dh %dm %ds\n%04d-%02d-%02d", c.hour, c.minute, c.second, y, c.month, c.day);
        break;
    case TimeTickUnit::Milliseconds:
        std::snprintf(text, sizeof text, "%02d:%02d:%02d %03dms\n%04d-%02d-%02d", c.hour, c.minute, c.second,
                      static_cast<int>(nanoseconds / 1000000), y, c.month, c.day);
        break;
    case TimeTickUnit::Microseconds:
        std::snprintf(text, sizeof text, "%02d:%02d:%02d %06dus\n%04d-%02d-%02d", c.hour, c.minute, c.second,
                      static_cast<int>(nanoseconds / 1000), y, c.month, c.day);
        break;
    case TimeTickUnit::Nanoseconds:
        std::snprintf(text, sizeof text, "%02d:%02d:%02d %09dns\n%04d-%02d-%02d", c.hour, c.minute, c.second,
                      static_cast<int>(nanoseconds), y, c.month, c.day);
        break;
    }
    return text;
}

std::vector<float> PlotImpl::ComputeTimeTicks(int axis, double min, double max, const CanvasBox& area,
                                              std::vector<Core::Ptr<ITextLayout>>& pool) {
    std::vector<float> ticks;
    const UtcTicks start = FromPosixSeconds(min), end = FromPosixSeconds(max);
    const std::int64_t span = end.Ticks - start.Ticks;
    const TimeTickUnit unit = GetTimeTickUnit(span);
    const std::int64_t n = std::max<std::int64_t>(1, GetTimeStep(unit, span));
    const double low = axis == 0 ? area.min.x : area.min.y, high = axis == 0 ? area.max.x : area.max.y;
    // Shared by all units: maps a time to a coordinate, rejects it if it lies outside the area or
    // the limit is reached, and otherwise labels and stores it. Candidates before the start can
    // thus be passed in freely.
    const auto record = [&](UtcTicks t) {
        const double value = ToPosixSeconds(t);
        float coordinate;
        if (axis == 0)
            coordinate = area.min.x + (area.max.x - area.min.x) * static_cast<float>((value - min) / (max - min));
        else
            coordinate = area.min.y + (area.max.y - area.min.y) * static_cast<float>((max - value) / (max - min));
        if (coordinate < low || coordinate > high || ticks.size() >= MaxTimeTicks)
            return;
        if (ticks.size() < pool.size())
            pool[ticks.size()]->SetText(FormatDateTime(t, unit));
        ticks.push_back(coordinate);
    };
    const Civil first = ToCivil(start);
    // Years use the numeric step rule on the year numbers rather than n. From 1990 to 2020 with
    // base 10 and 5 subdivisions, the step is 50, so candidates run from 1950 in tens.
    if (unit == TimeTickUnit::Years) {
        const double startYear = static_cast<double>(first.year);
        const double endYear = static_cast<double>(ToCivil(end).year);
        const double step = GetTickStep(startYear, endYear);
        if (!(step > 0.0) || !std::isfinite(step) || TickSubdivisions <= 0)
            return ticks;
        const double from = std::floor(startYear / step) * step;
        // At least one year per step, since a tick can only fall on 1 January.
        const double increment = std::max(1.0, step / TickSubdivisions);
        int iterations = 0;
        for (double year = from; year < from + 2.0 * step && iterations < MaxTimeIterations;
             year += increment, ++iterations) {
            const auto whole = static_cast<std::int64_t>(year);
            if (whole < 1 || whole > 3000)
                continue;
            record(FromCivil(whole, 1, 1));
        }
        return ticks;
    }
    // Every other unit steps forward from a whole start while before the end.
    UtcTicks t{};
    // Stays 0 for months, which vary in length and advance through AddMonths instead.
    std::int64_t stepTicks = 0;
    switch (unit) {
    case TimeTickUnit::Months:
        if (first.year <= 1599)
            return ticks;
        t = FromCivil(first.year, 1, 1);
        break;
    case TimeTickUnit::Days:
        t = FromCivil(first.year, first.month, 1);
        stepTicks = n * TicksPerDay;
        break;
    case TimeTickUnit::Hours:
        t = FromCivil(first.year, first.month, first.day);
        stepTicks = n * TicksPerHour;
        break;
    // Starting on the full hour keeps ticks on round times: for a start at 14:07 and a step of 20,
    // the candidates are 14:00, 14:20, 14:40. The other units likewise start from a larger
    // boundary.
    case TimeTickUnit::Minutes:
        t = FromCivil(first.year, first.month, first.day, first.hour * TicksPerHour);
        stepTicks = n * TicksPerMinute;
        break;
    case TimeTickUnit::Seconds:
        t = FromCivil(first.year, first.month, first.day, first.hour * TicksPerHour + first.minute * TicksPerMinute);
        stepTicks = n * TicksPerSecond;
        break;
    default: {
        const std::int64_t wholeSecond = start.Ticks - first.subTicks;
        if (unit == TimeTickUnit::Milliseconds) {
            t = {wholeSecond};
            stepTicks = n * TicksPerMillisecond;
        } else if (unit == TimeTickUnit::Microseconds) {
            // Rounds down to a whole millisecond: 1234567 ticks within the second become 1230000.
            t = {wholeSecond + first.subTicks / TicksPerMillisecond * TicksPerMillisecond};
            stepTicks = n * TicksPerMicrosecond;
        } else {
            // Date-times resolve 100 ns: nanosecond steps go in whole ticks, at least one.
            t = {wholeSecond + first.subTicks / TicksPerMicrosecond * TicksPerMicrosecond};
            // A step of 500 ns is 5 ticks; 50 ns divides to 0 and is raised to 1, since a zero
            // step would leave t in place.
            stepTicks = std::max<std::int64_t>(1, n / 100);
        }
        break;
    }
    }
    // The end is exclusive, so a time equal to it gets no tick.
    for (int iterations = 0; t.Ticks < end.Ticks && iterations < MaxTimeIterations; ++iterations) {
        record(t);
        if (unit == TimeTickUnit::Months) {
            t = AddMonths(t, n);
        } else if (unit == TimeTickUnit::Days) {
            const Civil before = ToCivil(t);
            UtcTicks next{t.Ticks + stepTicks};
            const Civil after = ToCivil(next);
            // Restarts on the first whenever a step enters a new month, so each month has the same
            // pattern: with 20-day steps, 1 and 21 January are followed by 1 February, not the
            // 10th.
            if (after.month != before.month || after.year != before.year)
                next = FromCivil(after.year, after.month, 1);
            t = next;
        } else {
            t.Ticks += stepTicks;
        }
    }
    return ticks;
}

} // namespace Graphics::Canvas::Plotting::impl

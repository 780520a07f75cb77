#include "TaskPlan.h"

#include <algorithm>
#include <stdexcept>

namespace ZR::Data::impl {

namespace {

constexpr std::int64_t TicksPerDay = 864'000'000'000;
// Days from 1601-01-01 to 1970-01-01.
constexpr std::int64_t DaysTo1970 = 134'774;

struct Civil {
    std::int64_t Year;
    std::int32_t Month;
    std::int32_t Day;
    std::int32_t Weekday; // Monday 1 .. Sunday 7
};

// Calendar date of a day number counted from 1970-01-01 (proleptic Gregorian).
Civil CivilFromDays(std::int64_t days1601) {
    const std::int64_t z = days1601 - DaysTo1970 + 719'468;
    const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
    const std::int64_t doe = z - era * 146'097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const auto day = static_cast<std::int32_t>(doy - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<std::int32_t>(mp < 10 ? mp + 3 : mp - 9);
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    // 1601-01-01 was a Monday.
    const auto weekday = static_cast<std::int32_t>(((days1601 % 7) + 7) % 7 + 1);
    return {year, month, day, weekday};
}

std::int64_t DaysFromCivil(std::int64_t year, std::int32_t month, std::int32_t day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yoe = year - era * 400;
    const std::int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146'097 + doe - 719'468 + DaysTo1970;
}

bool IsLeap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::int32_t DaysInMonth(std::int64_t year, std::int32_t month) {
    static constexpr std::int32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

std::int64_t UnitTicks(std::int32_t pattern) {
    switch (pattern) {
    case -3: return 10'000;
    case -2: return 10'000'000;
    case -1: return 600'000'000;
    case 0: return 36'000'000'000;
    default: return TicksPerDay;
    }
}

// Whether a day passes the weekday, day-of-month and month filter.
bool PassesFilter(std::int32_t bitField, const Civil& date) {
    const std::int32_t weekdays = bitField & 0x7F;
    const std::int32_t dayOfMonth = (bitField >> 7) & 0x1F;
    const std::int32_t month = (bitField >> 12) & 0xF;
    const bool weekdayMatch = weekdays != 0 && ((weekdays >> (date.Weekday - 1)) & 1) != 0;
    if (month != 0 && date.Month != std::min(month, 12))
        return false;
    if (dayOfMonth != 0) {
        const std::int32_t length = DaysInMonth(date.Year, date.Month);
        const std::int32_t target = std::min(dayOfMonth, length);
        bool dayMatch = date.Day == target;
        // With weekdays: the masked weekday in the week that begins on the target day,
        // or, for the month's last day, in the month's last seven days.
        if (!dayMatch && weekdayMatch) {
            if (target == length)
                dayMatch = date.Day >= length - 6;
            else
                dayMatch = date.Day >= target && date.Day <= target + 6;
        }
        if (!dayMatch)
            return false;
    }
    return weekdayMatch || weekdays == 0;
}

// Where a repetition limit may stop the walk: the window start, moved on a year to the
// filter's month and a month past the filter's day when those are set.
std::int64_t StopLimit(const TaskPlanRequest& request) {
    const std::int32_t dayOfMonth = (request.BitField >> 7) & 0x1F;
    const std::int32_t month = (request.BitField >> 12) & 0xF;
    const std::int64_t days = FloorDiv(request.WindowStart, TicksPerDay);
    const std::int64_t timeOfDay = request.WindowStart - days * TicksPerDay;
    Civil date = CivilFromDays(days);
    if (month != 0) {
        date.Year += 1;
        date.Month = std::min(month, 12);
    }
    if (dayOfMonth != 0) {
        date.Day = dayOfMonth;
        if (++date.Month > 12) {
            date.Month = 1;
            date.Year += 1;
        }
    }
    date.Day = std::min(date.Day, DaysInMonth(date.Year, date.Month));
    return DaysFromCivil(date.Year, date.Month, date.Day) * TicksPerDay + timeOfDay;
}

} // namespace

std::vector<std::int64_t> BuildTaskPlan(const TaskPlanRequest& request) {
    if (request.Amount < 1)
        throw std::invalid_argument("Recurrence amount must be at least 1");
    const std::int64_t unit = UnitTicks(request.Pattern);
    const std::int64_t amount = request.Amount;
    const std::int64_t windowStart = request.WindowStart;
    const std::int64_t windowEnd = request.WindowEnd;

    // Without a start date the runs fall on whole multiples of the interval from 00:00:00.000Z
    // of the window's first day, whenever the window opens.
    std::int64_t counter = amount;
    std::int64_t start = request.RangeStart.value_or(windowStart);
    if (!request.RangeStart && request.Pattern >= -3 && request.Pattern <= 4)
        start = FloorDiv(windowStart, TicksPerDay) * TicksPerDay;

    std::vector<std::int64_t> plan;
    std::int64_t bound = windowEnd;
    if (request.RangeEnd)
        bound = std::min(bound, *request.RangeEnd);
    const std::int64_t limit = StopLimit(request);
    // First step of the walk at or after the limit.
    const std::int64_t limitStep = limit <= start ? start : start + ((limit - start + unit - 1) / unit) * unit;

    std::int64_t cursor = start;
    while (cursor <= bound) {
        const std::int64_t day = FloorDiv(cursor, TicksPerDay);
        const std::int64_t dayEnd = (day + 1) * TicksPerDay;
        std::int64_t steps = (std::min(dayEnd - 1, bound) - cursor) / unit + 1;
        if (PassesFilter(request.BitField, CivilFromDays(day))) {
            // Steps i of this day are due when (counter + i) is a multiple of the amount.
            std::int64_t i = ((amount - counter % amount) % amount);
            if (cursor + i * unit < windowStart) {
                const std::int64_t toWindow = (windowStart - cursor + unit - 1) / unit;
                i += ((toWindow - i + amount - 1) / amount) * amount;
            }
            for (; i < steps; i += amount) {
                const std::int64_t candidate = cursor + i * unit;
                if (candidate > windowEnd)
                    break;
                if (plan.size() >= MaximumTaskPlanEntries)
                    throw std::length_error("Task plan exceeds the maximum number of entries");
                plan.push_back(candidate);
                if (request.Repetitions > 0 && static_cast<std::int64_t>(plan.size()) >= request.Repetitions) {
                    bound = std::min(bound, std::max(candidate, limitStep));
                    steps = std::min(steps, (bound - cursor) / unit + 1);
                }
            }
            counter += steps;
        }
        cursor += steps * unit;
    }
    return plan;
}

} // namespace ZR::Data::impl

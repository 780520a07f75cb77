/*
 * Checks date-time objects made through the exported factories, against the C library, fixed
 * reference values and hand-worked dates. The helpers build an object from Unix seconds, ticks or
 * single fields, and ReferenceTicks computes the expected count without touching the tested code.
 * Two views of one object have to stay in step throughout: its calendar fields and its signed
 * count of 100-nanosecond ticks from 1601. A count of zero doubles as the mark of an invalid or
 * empty date, which many of the expectations below depend on.
 */
#include <Core/Ptr.h>
#include <Core/StringFormat.h>
#include <Data/Exports.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

using Data::Interfaces::DateTimeUnit;
using Data::Interfaces::IDateTime;
using DateTimePtr = Core::Ptr<IDateTime>;

namespace {

// Seconds from 1601-01-01 to 1970-01-01: 369 years with 89 leap days are 134774 days, times 86400.
constexpr std::int64_t EpochSeconds = 11644473600;
// A tick is 100 nanoseconds, so a millisecond is 10000 ticks.
constexpr std::int64_t TicksPerSecond = 10000000;

DateTimePtr FromPosix(std::int64_t seconds) {
    DateTimePtr dateTime;
    EXPECT_TRUE(Data_CreateDateTimeFromPosixTime(seconds, dateTime.GetAddressOf()));
    return dateTime;
}

// Meant for counts of zero or more: a negative one turns into an unsigned value with the top bit
// set, which the factory refuses. Tests reach negative counts through AddTicks or dates before
// 1601.
DateTimePtr FromTicks(std::int64_t ticks) {
    DateTimePtr dateTime;
    EXPECT_TRUE(Data_CreateDateTimeFromFileTime(static_cast<std::uint64_t>(ticks), dateTime.GetAddressOf()));
    return dateTime;
}

// Built the way callers build one from fields: the minimum, then field by field.
DateTimePtr FromFields(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                       int millisecond = 0) {
    DateTimePtr dateTime;
    EXPECT_TRUE(Data_CreateMinimumDateTime(dateTime.GetAddressOf()));
    // The minimum is January 1, and day 1 exists in every month, so no step before SetDay passes
    // through an invalid date. A year outside the tick range throws here, before the other fields
    // are set.
    dateTime->SetYear(year);
    dateTime->SetMonth(month);
    dateTime->SetDay(day);
    dateTime->SetHour(hour);
    dateTime->SetMinute(minute);
    dateTime->SetSecond(second);
    dateTime->SetNanosecond(millisecond * 1000000);
    return dateTime;
}

// Ticks of a UTC date-time from the C library, independent of the code under test.
std::int64_t ReferenceTicks(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                            int millisecond = 0) {
    std::tm tm{};
    // The C structure counts years from 1900 and months from zero, so May 2020 is stored as 120
    // and 4.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads the fields as UTC; mktime would apply the zone of the machine and make the
    // results depend on it. Dates before 1970 give negative seconds.
    const std::int64_t seconds = timegm(&tm);
    // Moves the count from the Unix epoch to 1601 before scaling. For 1970-01-01 the sum is 0 +
    // 11644473600 seconds, or 116444736000000000 ticks.
    return (seconds + EpochSeconds) * TicksPerSecond + std::int64_t{millisecond} * 10000;
}

// Four digits are a minimum width, so the year 30828 prints in full. Nanoseconds are cut to whole
// milliseconds.
std::string Text(const IDateTime* d) {
    return Core::StringFormat("%04d-%02d-%02d %02d:%02d:%02d.%03d", d->GetYear(), d->GetMonth(), d->GetDay(),
                              d->GetHour(), d->GetMinute(), d->GetSecond(), d->GetNanosecond() / 1000000);
}

std::string Text(const DateTimePtr& d) { return Text(d.GetRaw()); }

} // namespace

// --- factories --------------------------------------------------------------

TEST(DateTimeFactories, RefuseNullOrOccupiedOutAndLeaveItUntouched) {
    // Wrapping each factory as a callable with the same signature lets one loop put them all
    // through the same checks.
    const std::pair<const char*, std::function<bool(IDateTime**)>> factories[] = {
        {"current", [](IDateTime** out) { return Data_CreateCurrentDateTime(out); }},
        {"minimum", [](IDateTime** out) { return Data_CreateMinimumDateTime(out); }},
        {"maximum", [](IDateTime** out) { return Data_CreateMaximumDateTime(out); }},
        {"posix", [](IDateTime** out) { return Data_CreateDateTimeFromPosixTime(0, out); }},
        {"file time", [](IDateTime** out) { return Data_CreateDateTimeFromFileTime(5, out); }},
    };
    const DateTimePtr held = FromPosix(1234567890);
    for (const auto& [name, create] : factories) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(create(nullptr));
        // A plain copy of the pointer, which owns nothing. The factory must refuse a slot that is
        // not null; overwriting it would lose the reference a caller keeps there.
        IDateTime* slot = held.GetRaw();
        EXPECT_FALSE(create(&slot));
        EXPECT_EQ(slot, held.GetRaw());
        EXPECT_EQ(held->ToPosixTime(), 1234567890);

        DateTimePtr created;
        EXPECT_TRUE(create(created.GetAddressOf()));
        EXPECT_FALSE(created.IsEmpty());
        EXPECT_STREQ(created->GetTimeZone(), "Etc/UTC");
    }
}

TEST(DateTimeFactories, PosixZeroIsTheUnixEpoch) {
    const DateTimePtr d = FromPosix(0);
    EXPECT_EQ(d->GetTicks(), 116444736000000000);
    EXPECT_EQ(Text(d), "1970-01-01 00:00:00.000");
    // Days of the week run from 1 for Monday to 7 for Sunday, so 4 is a Thursday.
    EXPECT_EQ(d->GetDayOfWeek(), 4);
    EXPECT_EQ(d->ToPosixTime(), 0);
}

TEST(DateTimeFactories, FileTimeZeroHasEveryFieldZero) {
    // Tick 0 would be 1601-01-01 00:00:00 by the arithmetic, but it stands for no date: the fields
    // are all zero instead of showing that day.
    const DateTimePtr d = FromTicks(0);
    EXPECT_EQ(d->GetTicks(), 0);
    EXPECT_EQ(Text(d), "0000-00-00 00:00:00.000");
    EXPECT_EQ(d->GetDayOfWeek(), 7);
    EXPECT_EQ(d->GetReserved(), 0);
}

TEST(DateTimeFactories, MinimumIsTheFirstDayOfYearOne) {
    DateTimePtr d;
    ASSERT_TRUE(Data_CreateMinimumDateTime(d.GetAddressOf()));
    EXPECT_EQ(Text(d), "0001-01-01 00:00:00.000");
    EXPECT_EQ(d->GetDayOfWeek(), 1);
    // Counted back from 1601, as Python's datetime(1, 1, 1) lies before the Unix epoch.
    EXPECT_EQ(d->GetTicks(), -504911232000000000);
    // Agrees with the tick count above: -62135596800 + 11644473600 is -50491123200 seconds, times
    // ten million.
    EXPECT_EQ(d->ToPosixTime(), -62135596800);

    DateTimePtr clone;
    // Cloning has to carry a negative count over without taking it for an invalid one.
    d->Clone(clone.GetAddressOf());
    ASSERT_FALSE(clone.IsEmpty());
    EXPECT_EQ(Text(clone), "0001-01-01 00:00:00.000");
}

TEST(DateTimeFactories, MaximumIsTheLastDayOfYear9999) {
    DateTimePtr d;
    ASSERT_TRUE(Data_CreateMaximumDateTime(d.GetAddressOf()));
    // This is midnight at the start of the last day, not its last tick. The tick range itself goes
    // on into the year 30828.
    EXPECT_EQ(d->GetTicks(), 2650466880000000000);
    EXPECT_EQ(Text(d), "9999-12-31 00:00:00.000");
    EXPECT_EQ(d->GetDayOfWeek(), 5);
    EXPECT_EQ(d->GetTicks(), ReferenceTicks(9999, 12, 31));
}

TEST(DateTimeFactories, CurrentTimeFollowsTheSystemClock) {
    // The clock the factory reads: time() reads the coarse one, which may still be in the
    // second before just after a second begins.
    const auto seconds = [] {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return static_cast<std::int64_t>(now.tv_sec);
    };
    // The clock is read before and after the call, so the created time has to fall between the
    // two, however long the call takes.
    const std::int64_t before = seconds();
    DateTimePtr now;
    ASSERT_TRUE(Data_CreateCurrentDateTime(now.GetAddressOf()));
    const std::int64_t after = seconds();
    EXPECT_GE(now->ToPosixTime(), before);
    EXPECT_LE(now->ToPosixTime(), after);
    // The division drops the part of a second, leaving the whole seconds that ToPosixTime reports.
    EXPECT_EQ(now->GetTicks() / TicksPerSecond - EpochSeconds, now->ToPosixTime());
}

TEST(DateTimeFactories, ValuesBeyondTheTickRangeAreRefused) {
    // The largest signed count holds 922337203685 whole seconds; less the offset to 1970 that
    // leaves 910692730085 as the last Unix second that fits.
    const std::int64_t lastSecond = (std::numeric_limits<std::int64_t>::max() / TicksPerSecond) - EpochSeconds;
    DateTimePtr last;
    ASSERT_TRUE(Data_CreateDateTimeFromPosixTime(lastSecond, last.GetAddressOf()));
    EXPECT_EQ(Text(last), "30828-09-14 02:48:05.000");

    // The first value fits 64 bits as seconds but no longer once scaled to ticks. The two extremes
    // would overflow as soon as they are shifted or multiplied.
    for (std::int64_t seconds : {lastSecond + 1, std::numeric_limits<std::int64_t>::max(),
                                 std::numeric_limits<std::int64_t>::min()}) {
        DateTimePtr refused;
        EXPECT_FALSE(Data_CreateDateTimeFromPosixTime(seconds, refused.GetAddressOf())) << seconds;
        EXPECT_TRUE(refused.IsEmpty());
    }

    // The largest file time with the top bit clear is the last representable instant.
    DateTimePtr largest;
    ASSERT_TRUE(Data_CreateDateTimeFromFileTime(0x7FFFFFFFFFFFFFFFull, largest.GetAddressOf()));
    // The remaining 4775807 ticks after the last whole second are 0.4775807 seconds, shown as 477
    // milliseconds.
    EXPECT_EQ(Text(largest), "30828-09-14 02:48:05.477");
    DateTimePtr topBit;
    EXPECT_FALSE(Data_CreateDateTimeFromFileTime(0x8000000000000000ull, topBit.GetAddressOf()));
    EXPECT_FALSE(Data_CreateDateTimeFromFileTime(~0ull, topBit.GetAddressOf()));
    EXPECT_TRUE(topBit.IsEmpty());
}

// --- tick and field conversion against independent computations -------------

TEST(DateTimeConversion, AgreesWithTheCLibraryFrom1601To9999) {
    // Steps of a little over 37 days with an odd number of seconds reach every
    // weekday, month, leap day and time of day over the range.
    const std::int64_t first = -EpochSeconds + 1; // tick 0 itself stands for no date
    // The C library is the reference here, and four-digit years keep its output in line with the
    // expected text.
    const std::int64_t last = 253402300799; // 9999-12-31 23:59:59
    const std::int64_t step = 37 * 86400 + 12347;
    // Some 82,600 dates are tried. The checks are ASSERT, so the first mismatch ends the test
    // instead of filling the log with repeats.
    for (std::int64_t seconds = first; seconds <= last; seconds += step) {
        const std::time_t t = static_cast<std::time_t>(seconds);
        std::tm tm{};
        ASSERT_NE(gmtime_r(&t, &tm), nullptr);
        char week[8];
        // %V is the ISO 8601 week as two digits; stoi below turns text such as 09 into 9.
        std::strftime(week, sizeof week, "%V", &tm);
        const std::string expected = Core::StringFormat("%04d-%02d-%02d %02d:%02d:%02d.000", tm.tm_year + 1900,
                                                        tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);

        const DateTimePtr fromTicks = FromPosix(seconds);
        ASSERT_EQ(Text(fromTicks), expected) << seconds;
        // The C library numbers Sunday 0 where the tested class uses 7; the other days agree. Its
        // day of the year starts at zero, hence the + 1 in the next check.
        ASSERT_EQ(fromTicks->GetDayOfWeek(), tm.tm_wday == 0 ? 7 : tm.tm_wday) << expected;
        ASSERT_EQ(fromTicks->GetDayOfYear(), tm.tm_yday + 1) << expected;
        ASSERT_EQ(fromTicks->GetWeekOfYear(), std::stoi(week)) << expected;
        ASSERT_EQ(fromTicks->ToPosixTime(), seconds);

        // The way back: the same date entered field by field must arrive at the same count, so the
        // two directions are checked against each other as well as against the library.
        const DateTimePtr fromFields = FromFields(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                                  tm.tm_min, tm.tm_sec);
        ASSERT_EQ(fromFields->GetTicks(), (seconds + EpochSeconds) * TicksPerSecond) << expected;
        ASSERT_EQ(fromFields->GetDayOfWeek(), fromTicks->GetDayOfWeek()) << expected;
    }
}

TEST(DateTimeConversion, MatchesDateCommandValues) {
    // Hard-coded from `date -u -d @N '+%Y-%m-%d %H:%M:%S %u %j %V'`.
    struct Case {
        std::int64_t seconds;
        const char* text;
        int dayOfWeek;
        int dayOfYear;
        int week;
    };
    // The rows sit on edges: the last second of a day, the leap day of 2000, the seconds just
    // before 1970, the first second after tick 0 and the end of 9999. January 1, 2100 is a Friday
    // and so still lies in week 53 of 2099, while December 31, 1969 already belongs to week 1 of
    // 1970.
    const Case cases[] = {
        {0, "1970-01-01 00:00:00.000", 4, 1, 1},
        {86399, "1970-01-01 23:59:59.000", 4, 1, 1},
        {951782400, "2000-02-29 00:00:00.000", 2, 60, 9},
        {951868800, "2000-03-01 00:00:00.000", 3, 61, 9},
        {1234567890, "2009-02-13 23:31:30.000", 5, 44, 7},
        {1589711400, "2020-05-17 10:30:00.000", 7, 138, 20},
        {2147483647, "2038-01-19 03:14:07.000", 2, 19, 3},
        {4102444800, "2100-01-01 00:00:00.000", 5, 1, 53},
        {-1, "1969-12-31 23:59:59.000", 3, 365, 1},
        {-86400, "1969-12-31 00:00:00.000", 3, 365, 1},
        {-11644473599, "1601-01-01 00:00:01.000", 1, 1, 1},
        {253402214400, "9999-12-31 00:00:00.000", 5, 365, 52},
        {253402300799, "9999-12-31 23:59:59.000", 5, 365, 52},
        {32503680000, "3000-01-01 00:00:00.000", 3, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const DateTimePtr d = FromPosix(c.seconds);
        EXPECT_EQ(Text(d), c.text);
        EXPECT_EQ(d->GetDayOfWeek(), c.dayOfWeek);
        EXPECT_EQ(d->GetDayOfYear(), c.dayOfYear);
        EXPECT_EQ(d->GetWeekOfYear(), c.week);
        EXPECT_EQ(d->ToPosixTime(), c.seconds);
    }
}

TEST(DateTimeConversion, CountsBefore1601GiveTheProlepticDate) {
    // `date -u -d @-12000000000` is 1589-09-26 02:40:00, a Tuesday; the count is
    // not read as a huge unsigned number.
    const DateTimePtr d = FromPosix(-12000000000);
    EXPECT_EQ(Text(d), "1589-09-26 02:40:00.000");
    EXPECT_EQ(d->GetDayOfWeek(), 2);
    EXPECT_EQ(d->ToPosixTime(), -12000000000);
    // -12000000000 + 11644473600 is -355526400 seconds, so the count lies below zero.
    EXPECT_LT(d->GetTicks(), 0);

    // Starts at tick 1 and steps over zero, because an object at tick 0 holds the empty date and
    // not the first instant of 1601.
    const DateTimePtr start = FromTicks(1);
    start->AddTicks(-2);
    EXPECT_EQ(start->GetTicks(), -1);
    // Fields round down: one tick before 1601 is 23:59:59.9999999 of the day before, cut to 999
    // milliseconds.
    EXPECT_EQ(Text(start), "1600-12-31 23:59:59.999");
    EXPECT_EQ(start->GetDayOfWeek(), 7);
    // The seconds are cut toward zero, unlike the fields. The exact value is -11644473600.0000001;
    // rounding down would give -11644473601.
    EXPECT_EQ(start->ToPosixTime(), -EpochSeconds);
}

// --- setters ------------------------------------------------------------------

TEST(DateTimeSetters, InvalidDaysKeepTheFieldAndZeroTheTicks) {
    const DateTimePtr april = FromFields(2021, 4, 10);
    // April has 30 days. The setter does not throw for such a day: it stores 31 and sets the count
    // to 0, so callers detect an invalid date by its ticks.
    april->SetDay(31);
    EXPECT_EQ(april->GetDay(), 31);
    EXPECT_EQ(april->GetTicks(), 0);

    const DateTimePtr february2021 = FromFields(2021, 2, 10);
    february2021->SetDay(29);
    EXPECT_EQ(february2021->GetDay(), 29);
    EXPECT_EQ(february2021->GetTicks(), 0);

    const DateTimePtr february2020 = FromFields(2020, 2, 10);
    february2020->SetDay(29);
    // 2020 is a leap year, so the same call that fails for 2021 gives a valid count here.
    EXPECT_EQ(february2020->GetTicks(), ReferenceTicks(2020, 2, 29));
    EXPECT_EQ(february2020->GetDayOfWeek(), 6);
}

TEST(DateTimeSetters, OutOfRangeValuesAreKeptNotWrapped) {
    struct Case {
        const char* name;
        std::function<void(IDateTime*)> set;
        std::function<int(IDateTime*)> get;
        int expected;
    };
    // Each row pairs a setter with the getter of the same field, with a value just past one end of
    // its range. Wrapping 24 hours into the next day, for one, would show up as hour 0.
    const Case cases[] = {
        {"month -1", [](IDateTime* d) { d->SetMonth(-1); }, [](IDateTime* d) { return d->GetMonth(); }, -1},
        {"month 13", [](IDateTime* d) { d->SetMonth(13); }, [](IDateTime* d) { return d->GetMonth(); }, 13},
        {"day 0", [](IDateTime* d) { d->SetDay(0); }, [](IDateTime* d) { return d->GetDay(); }, 0},
        {"hour 24", [](IDateTime* d) { d->SetHour(24); }, [](IDateTime* d) { return d->GetHour(); }, 24},
        {"minute -1", [](IDateTime* d) { d->SetMinute(-1); }, [](IDateTime* d) { return d->GetMinute(); }, -1},
        {"second 60", [](IDateTime* d) { d->SetSecond(60); }, [](IDateTime* d) { return d->GetSecond(); }, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DateTimePtr d = FromFields(2020, 5, 17, 10, 20, 30);
        c.set(d.GetRaw());
        EXPECT_EQ(c.get(d.GetRaw()), c.expected);
        EXPECT_EQ(d->GetTicks(), 0);
        // Arithmetic on extreme fields stays defined.
        (void)d->GetDayOfWeek();
        (void)d->GetWeekOfYear();
        (void)d->GetDayOfYear();
        (void)d->GetStartTicks(Data::Interfaces::DateTimeUnitWeek);
    }

    const DateTimePtr extreme = FromFields(2020, 5, 17);
    extreme->SetMonth(std::numeric_limits<std::int32_t>::max());
    extreme->SetDay(std::numeric_limits<std::int32_t>::max());
    // Month and day are already invalid at this point, so the count stays 0 and the setter stores
    // the year. On a valid date the same year throws, as the next test shows.
    extreme->SetYear(std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(extreme->GetTicks(), 0);
    EXPECT_EQ(extreme->GetDayOfYear(), 0);
    (void)extreme->GetWeekOfYear();
    // A year beyond 32 bits is out of range.
    EXPECT_THROW(extreme->AddMonths(std::numeric_limits<std::int32_t>::min()), std::range_error);
    // The failed AddMonths must leave the stored year alone, even though the object holds no valid
    // date.
    EXPECT_EQ(extreme->GetYear(), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(extreme->GetTicks(), 0);
}

// Years on either side of the tick range fail alike, and leave the object as it was.
TEST(DateTimeSetters, YearsBeyondTheTickRangeThrowBothWays) {
    // The count reaches about 29,227.7 years either side of 1601, so it ends within year 30828 on
    // one side and within -27627 on the other. The two middle values are the nearest years that
    // lie wholly outside.
    for (std::int32_t year :
         {std::numeric_limits<std::int32_t>::min(), -27628, 30829, std::numeric_limits<std::int32_t>::max()}) {
        SCOPED_TRACE(year);
        const DateTimePtr d = FromFields(2020, 5, 17);
        EXPECT_THROW(d->SetYear(year), std::range_error);
        EXPECT_EQ(Text(d), "2020-05-17 00:00:00.000");
        EXPECT_EQ(d->GetTicks(), ReferenceTicks(2020, 5, 17));
    }
    // The first days of -27626 and 30828 are still inside the range, so they get a real count and
    // not the 0 of an invalid date.
    EXPECT_NE(FromFields(-27626, 1, 1)->GetTicks(), 0);
    EXPECT_NE(FromFields(30828, 1, 1)->GetTicks(), 0);
}

// Nanoseconds outside one second have no millisecond field to go to.
TEST(DateTimeSetters, NanosecondsOutsideOneSecondAreRefused) {
    for (std::int32_t nanoseconds : {-1, -1000000, 1000000000, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max()}) {
        SCOPED_TRACE(nanoseconds);
        // Starting from 5 milliseconds shows that a refused value leaves the old one in place;
        // with 0 a reset would go unnoticed.
        const DateTimePtr d = FromFields(2020, 5, 17, 10, 20, 30, 5);
        EXPECT_THROW(d->SetNanosecond(nanoseconds), std::out_of_range);
        EXPECT_EQ(d->GetNanosecond(), 5000000);
    }
    const DateTimePtr d = FromFields(2020, 5, 17);
    // The largest value accepted. The digits below a millisecond are dropped, so 999999999 reads
    // back as 999000000.
    d->SetNanosecond(999999999);
    EXPECT_EQ(d->GetNanosecond(), 999000000);
}

TEST(DateTimeSetters, NanosecondsAreKeptAsMilliseconds) {
    const DateTimePtr d = FromFields(2020, 5, 17, 10, 20, 30);
    // One nanosecond short of 2 milliseconds: the value is cut to 1, not rounded up.
    d->SetNanosecond(1999999);
    EXPECT_EQ(d->GetNanosecond(), 1000000);
    EXPECT_EQ(d->GetTicks(), ReferenceTicks(2020, 5, 17, 10, 20, 30, 1));
}

TEST(DateTimeSetters, DateSettersRecomputeTheDayOfWeek) {
    const DateTimePtr d = FromFields(2020, 5, 17); // Sunday
    EXPECT_EQ(d->GetDayOfWeek(), 7);
    // Each setter is followed by its own check, since a weekday left over from the former date
    // would otherwise be hidden by the next setter. May 18 is a Monday, June 18, 2020 a Thursday
    // and June 18, 2021 a Friday.
    d->SetDay(18);
    EXPECT_EQ(d->GetDayOfWeek(), 1);
    d->SetMonth(6);
    EXPECT_EQ(d->GetDayOfWeek(), 4);
    d->SetYear(2021);
    EXPECT_EQ(d->GetDayOfWeek(), 5);
    EXPECT_EQ(d->GetTicks(), ReferenceTicks(2021, 6, 18));
}

// --- arithmetic ------------------------------------------------------------------

TEST(DateTimeArithmetic, AddMonthsClampsTheDayToTheNewMonth) {
    struct Case {
        int year, month, day, months;
        const char* expected;
    };
    // Negative amounts must borrow from the year: January 2021 less 13 months is December 2019.
    // The day is limited after the month is known, so March 31, 2021 less 13 months becomes
    // February 29, 2020, and August 31 plus 25 months becomes September 30, 2023. The last row
    // crosses tick 0 into 1600.
    const Case cases[] = {
        {2021, 1, 31, 1, "2021-02-28"},   {2020, 1, 31, 1, "2020-02-29"},   {2021, 1, 15, -1, "2020-12-15"},
        {2020, 12, 15, 1, "2021-01-15"},  {2021, 1, 15, -12, "2020-01-15"}, {2021, 12, 10, -11, "2021-01-10"},
        {2021, 3, 31, -13, "2020-02-29"}, {2021, 5, 31, 0, "2021-05-31"},   {2021, 1, 15, -13, "2019-12-15"},
        {2021, 1, 15, -24, "2019-01-15"}, {2021, 8, 31, 25, "2023-09-30"},  {1601, 1, 1, -1, "1600-12-01"},
    };
    for (const Case& c : cases) {
        // Every part of the time is nonzero, so a change of month that loses one of them is
        // noticed.
        const DateTimePtr d = FromFields(c.year, c.month, c.day, 13, 14, 15, 16);
        d->AddMonths(c.months);
        const std::string date = Text(d).substr(0, 10);
        SCOPED_TRACE(Core::StringFormat("%04d-%02d-%02d %+d", c.year, c.month, c.day, c.months));
        EXPECT_EQ(date, c.expected);
        EXPECT_EQ(Text(d).substr(10), " 13:14:15.016");
        // Built from the fields of the result, whose date was checked above, so this shows that
        // the count moved along with them.
        const std::int64_t expectedTicks = ReferenceTicks(d->GetYear(), d->GetMonth(), d->GetDay(), 13, 14, 15, 16);
        EXPECT_EQ(d->GetTicks(), expectedTicks);
    }
}

TEST(DateTimeArithmetic, AddYearsKeepsTheLeapDayInLeapYearsOnly) {
    const DateTimePtr d = FromFields(2020, 2, 29);
    // 2021 has no February 29, so the day drops to 28; it does not run over into March.
    d->AddYears(1);
    EXPECT_EQ(Text(d), "2021-02-28 00:00:00.000");
    const DateTimePtr e = FromFields(2020, 2, 29);
    e->AddYears(4);
    EXPECT_EQ(Text(e), "2024-02-29 00:00:00.000");
    EXPECT_EQ(e->GetDayOfWeek(), 4);
}

TEST(DateTimeArithmetic, AddingTimeRecomputesTheFields) {
    const DateTimePtr d = FromFields(2020, 12, 31, 12);
    d->AddDays(1);
    EXPECT_EQ(Text(d), "2021-01-01 12:00:00.000");
    EXPECT_EQ(d->GetDayOfWeek(), 5);

    const DateTimePtr e = FromFields(2020, 5, 17, 10);
    const std::int64_t start = e->GetTicks();
    // Half a tick. The fraction is dropped, so the count stays the same.
    e->AddSeconds(0.00000005);
    EXPECT_EQ(e->GetTicks(), start);
    // Minus 1.5 milliseconds is -15000 ticks. From 10:00:00 that gives 09:59:59.9985, which the
    // text cuts to .998.
    e->AddMilliseconds(-1.5);
    EXPECT_EQ(e->GetTicks(), start - 15000);
    EXPECT_EQ(Text(e), "2020-05-17 09:59:59.998");
    e->AddMinutes(90.5);
    e->AddHours(-0.5);
    // 90.5 minutes less half an hour are 60.5 minutes, written here as one hour plus 30 seconds.
    EXPECT_EQ(e->GetTicks(), start - 15000 + 60 * 60 * TicksPerSecond + 30 * TicksPerSecond);
    // February 29, 2020 lies in between, so 365 days back from May 17 end on May 18 of the year
    // before.
    e->AddDays(-365);
    EXPECT_EQ(Text(e).substr(0, 10), "2019-05-18");
}

TEST(DateTimeArithmetic, AmountsBeyondTheTickRangeThrowAndChangeNothing) {
    // A date the tick count cannot hold is an error, never a wrapped-around or
    // silently emptied one.
    const std::function<void(IDateTime*)> changes[] = {
        [](IDateTime* d) { d->AddTicks(std::numeric_limits<std::int64_t>::max()); },
        [](IDateTime* d) { d->AddHours(std::nan("")); },
        [](IDateTime* d) { d->AddSeconds(std::numeric_limits<double>::infinity()); },
        [](IDateTime* d) { d->AddMilliseconds(-std::numeric_limits<double>::infinity()); },
        [](IDateTime* d) { d->AddMinutes(1e300); },
        [](IDateTime* d) { d->AddDays(std::numeric_limits<std::int32_t>::max()); },
        [](IDateTime* d) { d->AddYears(std::numeric_limits<std::int32_t>::max()); },
        [](IDateTime* d) { d->AddYears(28809); }, // 30829: a date past the last tick
        [](IDateTime* d) { d->AddMonths(std::numeric_limits<std::int32_t>::max()); },
        // 67137 as a 16-bit number would be 1601, a valid but wrong date.
        [](IDateTime* d) { d->SetYear(67137); },
        [](IDateTime* d) { d->SetYear(30829); },
        [](IDateTime* d) { d->SetYear(std::numeric_limits<std::int32_t>::max()); },
    };
    // The lambdas have no names, so their position in the list identifies a failing one in the
    // trace.
    int index = 0;
    for (const auto& change : changes) {
        SCOPED_TRACE(index++);
        const DateTimePtr d = FromFields(2020, 5, 17, 10, 20, 30);
        const std::int64_t ticks = d->GetTicks();
        // Caught by hand instead of with EXPECT_THROW so that the message can be compared too. An
        // exception of another type is not caught here and fails the test.
        try {
            change(d.GetRaw());
            ADD_FAILURE() << "no error";
        } catch (const std::range_error& e) {
            EXPECT_STREQ(e.what(), "Date time is out of range!");
        }
        // Count, fields and weekday are checked separately: a method that stored part of its
        // result before throwing would leave them out of step.
        EXPECT_EQ(d->GetTicks(), ticks);
        EXPECT_EQ(Text(d), "2020-05-17 10:20:30.000");
        EXPECT_EQ(d->GetDayOfWeek(), 7);
    }

    // The last tick is reachable; one more is not.
    const DateTimePtr last = FromTicks(std::numeric_limits<std::int64_t>::max() - 1);
    last->AddTicks(1);
    EXPECT_EQ(last->GetTicks(), std::numeric_limits<std::int64_t>::max());
    EXPECT_THROW(last->AddTicks(1), std::range_error);
    EXPECT_EQ(last->GetTicks(), std::numeric_limits<std::int64_t>::max());
    // A millisecond is 10000 ticks, and not one is left.
    EXPECT_THROW(last->AddMilliseconds(1), std::range_error);
    const DateTimePtr lastYear = FromFields(30828, 1, 1);
    EXPECT_NE(lastYear->GetTicks(), 0);

    // Dates before 1601 have their own ticks, the same as days counted back give;
    // years before the tick range fail as those after it do.
    const DateTimePtr past = FromPosix(0);
    past->AddYears(-400);
    EXPECT_EQ(Text(past), "1570-01-01 00:00:00.000");
    const DateTimePtr counted = FromPosix(0);
    // 400 Gregorian years are 400 * 365 + 97 leap days, or 146097 days, so both ways must land on
    // the same tick.
    counted->AddDays(-146097);
    EXPECT_EQ(past->GetTicks(), counted->GetTicks());
    EXPECT_EQ(past->ToPosixTime(), -12622780800);
    EXPECT_THROW(past->AddYears(std::numeric_limits<std::int32_t>::min()), std::range_error);
    EXPECT_THROW(past->AddYears(std::numeric_limits<std::int32_t>::max()), std::range_error);
    EXPECT_EQ(Text(past), "1570-01-01 00:00:00.000");
    // 1500-01-01 is not 1601-01-01.
    EXPECT_EQ(FromFields(1500, 1, 1)->CompareTo(FromFields(1601, 1, 1).GetRaw()), -1);
    EXPECT_EQ(FromFields(1500, 1, 1)->ToPosixTime(), -14831769600);
}

// --- weeks, comparison and unit starts ---------------------------------------------

TEST(DateTimeWeeks, IsoWeekNumbersAroundTheTurnOfTheYear) {
    struct Case {
        int year, month, day, week;
    };
    // An ISO week runs from Monday and belongs to the year that holds its Thursday. December 31,
    // 2020 is a Thursday, so week 53 lasts through Sunday, January 3, 2021; December 30, 2019 is a
    // Monday whose Thursday is January 2, so it is already in week 1.
    const Case cases[] = {
        {2020, 12, 31, 53}, {2021, 1, 1, 53}, {2021, 1, 3, 53},   {2021, 1, 4, 1},    {2019, 12, 30, 1},
        {2018, 12, 31, 1},  {2024, 12, 30, 1}, {2015, 12, 31, 53}, {2016, 1, 3, 53},   {2026, 12, 31, 53},
        {2027, 1, 1, 53},   {2022, 1, 2, 52}, {2022, 1, 3, 1},    {2020, 5, 17, 20},  {1601, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Core::StringFormat("%04d-%02d-%02d", c.year, c.month, c.day));
        EXPECT_EQ(FromFields(c.year, c.month, c.day)->GetWeekOfYear(), c.week);
    }
}

// CompareAt does not order by time for every unit: by day, June 29 counts as greater than July 5
// because 29 is greater than 5. CompareTo goes by ticks and is the one that gives the order in
// time.
TEST(DateTimeCompare, CompareAtLooksOnlyAtTheUnitAndCoarserFields) {
    const DateTimePtr morning = FromFields(2020, 5, 17, 10);
    const DateTimePtr evening = FromFields(2020, 5, 17, 23);
    EXPECT_EQ(morning->CompareAt(evening.GetRaw(), Data::Interfaces::DateTimeUnitDay), 0);
    EXPECT_EQ(morning->CompareAt(evening.GetRaw(), Data::Interfaces::DateTimeUnitHour), -1);
    EXPECT_EQ(evening->CompareAt(morning.GetRaw(), Data::Interfaces::DateTimeUnitMillisecond), 1);
    EXPECT_EQ(morning->CompareAt(evening.GetRaw(), static_cast<DateTimeUnit>(99)), -1);
    // A unit outside the enumeration gives -1 even for an object compared with itself, so that
    // result does not mean "earlier".
    EXPECT_EQ(morning->CompareAt(morning.GetRaw(), static_cast<DateTimeUnit>(99)), -1);

    const DateTimePtr a = FromFields(2020, 5, 17, 10, 20, 30, 5);
    const DateTimePtr b = FromFields(2020, 5, 17, 10, 20, 30, 7);
    EXPECT_EQ(a->CompareAt(b.GetRaw(), static_cast<DateTimeUnit>(-100)), -1);
    // 5 and 7 milliseconds lie below the unit and are ignored, so the two times count as equal.
    EXPECT_EQ(a->CompareAt(b.GetRaw(), Data::Interfaces::DateTimeUnitSecond), 0);

    // The week ignores the month: Monday 2020-06-29 and Sunday 2020-07-05 share ISO week 27.
    const DateTimePtr monday = FromFields(2020, 6, 29);
    const DateTimePtr sunday = FromFields(2020, 7, 5);
    EXPECT_EQ(monday->CompareAt(sunday.GetRaw(), Data::Interfaces::DateTimeUnitWeek), 0);
    EXPECT_EQ(monday->CompareAt(sunday.GetRaw(), Data::Interfaces::DateTimeUnitMonth), -1);
    EXPECT_EQ(monday->CompareAt(sunday.GetRaw(), Data::Interfaces::DateTimeUnitYear), 0);
    // The day unit looks at the day of the month first.
    EXPECT_EQ(monday->CompareAt(sunday.GetRaw(), Data::Interfaces::DateTimeUnitDay), 1);

    // A missing other compares as the empty date-time.
    EXPECT_EQ(monday->CompareAt(nullptr, Data::Interfaces::DateTimeUnitYear), 1);
    // The object at tick 0 is the empty date-time itself, so it equals a missing one.
    EXPECT_EQ(FromTicks(0)->CompareAt(nullptr, Data::Interfaces::DateTimeUnitMillisecond), 0);
}

TEST(DateTimeCompare, CompareToOrdersByTicks) {
    const DateTimePtr earlier = FromPosix(100);
    const DateTimePtr later = FromPosix(101);
    EXPECT_EQ(earlier->CompareTo(later.GetRaw()), -1);
    EXPECT_EQ(later->CompareTo(earlier.GetRaw()), 1);
    // The temporary lives until the end of the full expression, so its raw pointer stays valid
    // during the call.
    EXPECT_EQ(later->CompareTo(FromPosix(101).GetRaw()), 0);
    // A null argument counts as tick 0, which puts it before this date. A date before 1601 has a
    // negative count and is not covered here.
    EXPECT_EQ(earlier->CompareTo(nullptr), 1);
    EXPECT_EQ(FromTicks(0)->CompareTo(nullptr), 0);
}

TEST(DateTimeUnits, GetStartTicksOfEachUnit) {
    // A Sunday is the day farthest from the start of its week: the Monday is six days back, on May
    // 11.
    const DateTimePtr d = FromFields(2020, 5, 17, 15, 30, 45, 123); // a Sunday
    // The unit is held as an int so that the last row can carry 42, which is no known unit and
    // returns the full count unchanged.
    const std::pair<int, std::int64_t> cases[] = {
        {Data::Interfaces::DateTimeUnitYear, ReferenceTicks(2020, 1, 1)},
        {Data::Interfaces::DateTimeUnitMonth, ReferenceTicks(2020, 5, 1)},
        {Data::Interfaces::DateTimeUnitWeek, ReferenceTicks(2020, 5, 11)},
        {Data::Interfaces::DateTimeUnitDay, ReferenceTicks(2020, 5, 17)},
        {Data::Interfaces::DateTimeUnitHour, ReferenceTicks(2020, 5, 17, 15)},
        {Data::Interfaces::DateTimeUnitMinute, ReferenceTicks(2020, 5, 17, 15, 30)},
        {Data::Interfaces::DateTimeUnitSecond, ReferenceTicks(2020, 5, 17, 15, 30, 45)},
        {Data::Interfaces::DateTimeUnitMillisecond, ReferenceTicks(2020, 5, 17, 15, 30, 45, 123)},
        {42, ReferenceTicks(2020, 5, 17, 15, 30, 45, 123)},
    };
    for (const auto& [unit, expected] : cases) {
        SCOPED_TRACE(unit);
        EXPECT_EQ(d->GetStartTicks(static_cast<DateTimeUnit>(unit)), expected);
    }
    // Asking for the starts must not have cut the object itself down.
    EXPECT_EQ(Text(d), "2020-05-17 15:30:45.123");

    // Monday is its own week start; the first week of the tick scale starts with it.
    EXPECT_EQ(FromFields(2020, 5, 11, 8)->GetStartTicks(Data::Interfaces::DateTimeUnitWeek),
              ReferenceTicks(2020, 5, 11));
    // That week begins on 1601-01-01, so the expected count is 0. It is the same value an invalid
    // date returns below, so 0 by itself does not tell the two apart.
    EXPECT_EQ(FromFields(1601, 1, 3)->GetStartTicks(Data::Interfaces::DateTimeUnitWeek), ReferenceTicks(1601, 1, 1));

    // An invalid date has no start of its day or week; its year still starts.
    const DateTimePtr invalid = FromFields(2021, 2, 28);
    // February 30 is kept in the field while the count becomes 0. The start of the year needs the
    // year alone, which is why it can still be computed.
    invalid->SetDay(30);
    EXPECT_EQ(invalid->GetStartTicks(Data::Interfaces::DateTimeUnitDay), 0);
    EXPECT_EQ(invalid->GetStartTicks(Data::Interfaces::DateTimeUnitWeek), 0);
    EXPECT_EQ(invalid->GetStartTicks(Data::Interfaces::DateTimeUnitYear), ReferenceTicks(2021, 1, 1));
}

// --- clone and zone ---------------------------------------------------------------

TEST(DateTimeClone, CopiesTheInstantAndResetsTheZone) {
    const DateTimePtr d = FromFields(2020, 5, 17, 10, 20, 30, 40);
    // A zone other than the default is needed here, or the check that the clone goes back to
    // Etc/UTC would prove nothing.
    ASSERT_TRUE(d->SetTimeZone("Europe/Ljubljana"));
    EXPECT_STREQ(d->GetTimeZone(), "Europe/Ljubljana");

    DateTimePtr clone;
    d->Clone(clone.GetAddressOf());
    ASSERT_FALSE(clone.IsEmpty());
    EXPECT_NE(clone.GetRaw(), d.GetRaw());
    EXPECT_EQ(clone->GetTicks(), d->GetTicks());
    EXPECT_EQ(Text(clone), Text(d));
    EXPECT_STREQ(clone->GetTimeZone(), "Etc/UTC");

    // Changing the clone shows that the two objects share no state.
    clone->AddDays(1);
    EXPECT_EQ(Text(d), "2020-05-17 10:20:30.040");

    // Neither call reports an error: a null address is ignored, and a slot already holding an
    // object keeps it.
    d->Clone(nullptr);
    IDateTime* occupied = clone.GetRaw();
    d->Clone(&occupied);
    EXPECT_EQ(occupied, clone.GetRaw());
}

TEST(DateTimeZone, NameIsStoredNotApplied) {
    const DateTimePtr d = FromPosix(0);
    EXPECT_STREQ(d->GetTimeZone(), "Etc/UTC");
    EXPECT_TRUE(d->SetTimeZone("America/New_York"));
    EXPECT_STREQ(d->GetTimeZone(), "America/New_York");
    // The zone is a label: neither the instant nor the hour moves when it changes.
    EXPECT_EQ(d->ToPosixTime(), 0);
    EXPECT_EQ(d->GetHour(), 0);
    // An empty name is accepted and stored, while null is refused and leaves the stored name as it
    // was.
    EXPECT_TRUE(d->SetTimeZone(""));
    EXPECT_STREQ(d->GetTimeZone(), "");
    EXPECT_FALSE(d->SetTimeZone(nullptr));
    EXPECT_STREQ(d->GetTimeZone(), "");
}

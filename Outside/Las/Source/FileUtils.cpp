/*
 * Estimates when a LAS file was recorded, as POSIX seconds. GuestimateFileRecordingTime prefers
 * the points' own GPS times: MedianGpsTime samples them through File, and GpsLeapSeconds supplies
 * the correction that turns the median into UTC. Without usable GPS times it falls back on the
 * creation year and day in the header. A file that yields no plausible time ends in a
 * runtime_error that names it.
 */
#include <Outside/Las/FileUtils.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace LAS::FileUtils {

namespace {

// Adjusted standard GPS time is GPS time minus 10^9 s.
constexpr double AdjustedGpsOffset = 1.0e9;
// 1980-01-06 00:00 UTC, the start of GPS time, in POSIX seconds.
constexpr double GpsEpoch = 315964800.0;

// When UTC took each leap second (POSIX seconds of the first second after it) and GPS-UTC from then.
struct Leap {
    std::int64_t utc;
    int offset;
};
// Rows must stay in ascending order, since GpsLeapSeconds keeps the last one that matches. The
// array size must equal the number of rows: a zero-filled row at the end would match and set the
// offset back to 0.
constexpr std::array<Leap, 18> Leaps = {{{362793600, 1},
                                         {394329600, 2},
                                         {425865600, 3},
                                         {489024000, 4},
                                         {567993600, 5},
                                         {631152000, 6},
                                         {662688000, 7},
                                         {709948800, 8},
                                         {741484800, 9},
                                         {773020800, 10},
                                         {820454400, 11},
                                         {867715200, 12},
                                         {915148800, 13},
                                         {1136073600, 14},
                                         {1230768000, 15},
                                         {1341100800, 16},
                                         {1435708800, 17},
                                         {1483228800, 18}}};

[[noreturn]] void Fail(const File& file, const std::string& why) {
    throw std::runtime_error("The recording time of " + file.Name() + " cannot be estimated: " + why);
}

// The median of the positive GPS times of evenly spaced points; NaN when none is positive.
double MedianGpsTime(File& file) {
    const std::uint64_t count = file.PointCount();
    std::vector<double> times;
    const std::uint64_t samples = std::min(count, RecordingTimeSamples);
    times.reserve(static_cast<std::size_t>(samples));
    for (std::uint64_t i = 0; i < samples; ++i) {
        // Point 0, the last point and those evenly between; every point when there are few.
        const std::uint64_t index = count <= RecordingTimeSamples
                                        ? i
                                        : static_cast<std::uint64_t>((static_cast<unsigned __int128>(i) * (count - 1)) /
                                                                     (RecordingTimeSamples - 1));
        // Throws for a file opened for its header only, so such a file does not reach the fallback
        // on the creation date.
        const double time = file.ReadGpsTime(index);
        if (time > 0.0 && std::isfinite(time))
            times.push_back(time);
    }
    if (times.empty())
        return std::nan("");
    std::sort(times.begin(), times.end());
    const std::size_t middle = times.size() / 2;
    return times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2.0;
}

} // namespace

int GpsLeapSeconds(double gpsSeconds) {
    int offset = 0;
    // The table is in UTC, so each limit is moved to GPS time. For the first row it is 362793600 -
    // 315964800 + 1 = 46828801, the GPS second from which the offset is 1.
    for (const Leap& leap : Leaps)
        if (gpsSeconds >= static_cast<double>(leap.utc) - GpsEpoch + leap.offset)
            offset = leap.offset;
    return offset;
}

std::int64_t GuestimateFileRecordingTime(File& file) {
    const Header& header = file.Header();
    if ((header.GlobalEncoding & 1) != 0 && header.HasGpsTime()) {
        // Bit 0 of the global encoding marks adjusted standard GPS time; other GPS times count
        // from the start of a week and give no date.
        const double median = MedianGpsTime(file);
        if (!std::isnan(median)) {
            const double gps = median + AdjustedGpsOffset;
            // A median of 300000000 becomes GPS 1300000000 and, with 18 leap seconds, POSIX
            // 1615964782, in March 2021.
            const double posix = std::floor(gps + GpsEpoch - GpsLeapSeconds(gps));
            // Far beyond any recording: a broken file rather than a date.
            if (!(posix >= 0.0 && posix < 253402300800.0))
                Fail(file, "its GPS times lie outside the years 1970 to 9999");
            return static_cast<std::int64_t>(posix);
        }
    }
    const int year = header.CreationYear;
    const int day = header.CreationDay;
    if (year < 1990)
        Fail(file, "it has no adjusted standard GPS time and its creation year (" + std::to_string(year) +
                       ") is before 1990");
    const bool leapYear = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day < 1 || day > (leapYear ? 366 : 365))
        Fail(file, "it has no adjusted standard GPS time and its creation day (" + std::to_string(day) +
                       ") is not a day of " + std::to_string(year));
    using namespace std::chrono;
    // Midnight UTC of the creation day, where day 1 is 1 January: day 60 of 2020 gives 29
    // February, 1582934400.
    const sys_days first = year_month_day{std::chrono::year{year}, January, 1d};
    return duration_cast<seconds>((first + days{day - 1}).time_since_epoch()).count();
}

} // namespace LAS::FileUtils

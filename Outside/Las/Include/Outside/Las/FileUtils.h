#pragma once

// What a LAS file tells about itself beyond its records: when it was recorded.

#include <Outside/Las/LasFile.h>

#include <cstdint>

namespace LAS::FileUtils {

// Points whose times the recording time is the median of, at most.
inline constexpr std::uint64_t RecordingTimeSamples = 1001;

// The recording time of an opened file in seconds since 1970-01-01 UTC. With adjusted standard
// GPS time (bit 0 of the global encoding) it is the median of the positive times of up to 1,001
// evenly spaced points, moved to POSIX time with the leap seconds in force then; GPS week time
// carries no week and is not used. Otherwise, or without positive times, the header's creation
// day and year (1990 or later) at 00:00 UTC. Throws a runtime error naming the file when neither
// gives a time.
LAS_API std::int64_t GuestimateFileRecordingTime(File& file);

// GPS-UTC in seconds at a GPS time (seconds since 1980-01-06 00:00 UTC).
LAS_API int GpsLeapSeconds(double gpsSeconds);

} // namespace LAS::FileUtils

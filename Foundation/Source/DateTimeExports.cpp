/*
 * Creates date-time objects for callers outside the library, from the clock, fixed limits, POSIX
 * seconds, file times or ISO 8601 text. The numeric sources are brought to one scale, ticks of 100
 * nanoseconds since 1601, and go through one factory that reports failure only by returning false.
 * The text source can also fail with a message, so it runs inside an error boundary instead.
 */
#include "DateTimeImpl.h"
#include "Iso8601.h"

#include <Core/ErrorCode.h>
#include <Data/Exports.h>

#include <ctime>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

using Data::impl::DateTimeImpl;

namespace {

// Plain factories: a null or occupied out-parameter is refused (an occupied one
// would leak its object), and so is a value that no tick count can hold.
template <class... Args>
bool CreatePlain(Data::Interfaces::IDateTime** out, Args... args) noexcept {
    if (out == nullptr || *out != nullptr)
        return false;
    // The function is noexcept and nothrow covers only the allocation, so arguments must not make
    // the constructor throw. Tick counts never do, and the fixed fields of the minimum date fit
    // the range.
    Data::Interfaces::IDateTime* created = new (std::nothrow) DateTimeImpl(args...);
    if (created == nullptr)
        return false;
    *out = created;
    return true;
}

} // namespace

ZR_EXPORT bool Data_CreateCurrentDateTime(Data::Interfaces::IDateTime** out) {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    // Seconds are moved to the 1601 epoch before scaling. Nanoseconds below a whole tick are
    // dropped: 123456789 gives 1234567 ticks.
    const std::int64_t ticks = (static_cast<std::int64_t>(now.tv_sec) + DateTimeImpl::PosixEpochSeconds) *
                                   DateTimeImpl::TicksPerSecond +
                               now.tv_nsec / 100;
    return CreatePlain(out, ticks);
}

// Built from fields rather than a count; the constructor works out the ticks and the weekday.
ZR_EXPORT bool Data_CreateMinimumDateTime(Data::Interfaces::IDateTime** out) {
    // 0001-01-01 lies before 1601: its tick count is negative.
    Data::impl::DateTimeFields fields;
    fields.year = 1;
    fields.month = 1;
    fields.day = 1;
    return CreatePlain(out, fields);
}

ZR_EXPORT bool Data_CreateMaximumDateTime(Data::Interfaces::IDateTime** out) {
    return CreatePlain(out, DateTimeImpl::MaximumTicks);
}

ZR_EXPORT bool Data_CreateDateTimeFromPosixTime(std::int64_t seconds, Data::Interfaces::IDateTime** out) {
    std::int64_t ticks = 0;
    // Both the shift and the scaling can overflow for extreme seconds; either one ends the call
    // with the out-parameter untouched. Negative input is valid: -1 gives 1969-12-31 23:59:59.
    if (__builtin_add_overflow(seconds, DateTimeImpl::PosixEpochSeconds, &ticks) ||
        __builtin_mul_overflow(ticks, DateTimeImpl::TicksPerSecond, &ticks))
        return false;
    return CreatePlain(out, ticks);
}

ZR_EXPORT bool Data_CreateDateTimeFromFileTime(std::uint64_t fileTime, Data::Interfaces::IDateTime** out) {
    // File times with the top bit set are no valid times (the system refuses them too).
    if (fileTime > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return false;
    // File times use the same epoch and unit as the ticks, so the value passes unchanged; the
    // check above makes the cast lossless.
    return CreatePlain(out, static_cast<std::int64_t>(fileTime));
}

ZR_EXPORT bool Data_CreateDateTimeFromIso8601(const char* text, Data::Interfaces::IDateTime** out,
                                              Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> bool {
        Core::CheckNotNull(text);
        Core::CheckOutPointer(out);
        const std::string_view view(text);
        if (view.empty())
            throw std::runtime_error("Input lenght is 0");

        // Unreadable text comes back as a message in the result, not as an exception, and has to
        // be stored by hand.
        Data::impl::Iso8601::ReadResult read = Data::impl::Iso8601::Read(view);
        if (!read.error.empty()) {
            Core::StoreError(error, Core::ErrorCodeMessage, read.error);
            return false;
        }
        // The constructor throws for a date beyond the tick range. The out-parameter is written
        // only after it has succeeded.
        Core::Ptr<Data::Interfaces::IDateTime> dateTime = Core::MakeObject<DateTimeImpl>(read.fields);
        dateTime.MoveTo(out);
        return true;
    });
}

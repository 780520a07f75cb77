#pragma once

#include <Core/LazyLockObjectImpl.h>
#include <Data/Interfaces/IDateTime.h>

#include <cstdint>
#include <memory>
#include <string>

namespace Data::impl {

// Calendar fields in the order of the Windows SYSTEMTIME record. They are held as
// 32-bit numbers so that a value set out of range is kept as set (and shows as
// ticks 0) instead of wrapping into another, valid date.
struct DateTimeFields {
    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t dayOfWeek = 0; // 0 = Sunday ... 6 = Saturday
    std::int32_t day = 0;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
    std::int32_t millisecond = 0;
};

// A point in time: 100 ns ticks since 1601-01-01 UTC side by side with its
// proleptic Gregorian fields. The zone name is carried, never applied.
class DateTimeImpl final : public Core::impl::LazyLockObjectImpl<Interfaces::IDateTime> {
public:
    static constexpr std::int64_t TicksPerMillisecond = 10000;
    static constexpr std::int64_t TicksPerSecond = 10000000;
    static constexpr std::int64_t TicksPerDay = 864000000000;
    static constexpr std::int64_t PosixEpochTicks = 116444736000000000;
    static constexpr std::int64_t PosixEpochSeconds = 11644473600;
    static constexpr std::int64_t MaximumTicks = 2650466880000000000; // 9999-12-31 00:00:00

    // Fields from the tick count.
    explicit DateTimeImpl(std::int64_t ticks);
    // Day of week and tick count from the fields (ticks 0 when they are no valid date;
    // std::range_error for a date the tick count cannot hold).
    explicit DateTimeImpl(const DateTimeFields& fields);

    // Calendar conversions, closed-form and allocation-free.
    static DateTimeFields TicksToFields(std::int64_t ticks) noexcept;
    static std::int64_t FieldsToTicks(const DateTimeFields& fields) noexcept;
    // Whether the fields form a date and its tick count fits 64 bits.
    static bool HasTicks(const DateTimeFields& fields) noexcept;
    static std::int32_t DayOfWeek(std::int64_t year, std::int64_t month, std::int64_t day) noexcept;
    static bool IsLeapYear(std::int64_t year) noexcept;
    static std::int32_t DaysInMonth(std::int64_t year, std::int32_t month) noexcept;

    std::int32_t GetYear() const override { return m_fields.year; }
    std::int32_t GetMonth() const override { return m_fields.month; }
    std::int32_t GetDay() const override { return m_fields.day; }
    std::int32_t GetHour() const override { return m_fields.hour; }
    std::int32_t GetMinute() const override { return m_fields.minute; }
    std::int32_t GetSecond() const override { return m_fields.second; }
    std::int32_t GetNanosecond() const override;
    std::int32_t GetReserved() const override { return 0; }
    std::int32_t GetDayOfWeek() const override { return m_fields.dayOfWeek == 0 ? 7 : m_fields.dayOfWeek; }
    std::int32_t GetWeekOfYear() const override;
    std::int32_t GetDayOfYear() const override;
    void SetYear(std::int32_t year) override;
    void SetMonth(std::int32_t month) override;
    void SetDay(std::int32_t day) override;
    void SetHour(std::int32_t hour) override;
    void SetMinute(std::int32_t minute) override;
    void SetSecond(std::int32_t second) override;
    void SetNanosecond(std::int32_t nanoseconds) override;
    void AddYears(std::int32_t years) override;
    void AddMonths(std::int32_t months) override;
    void AddDays(std::int32_t days) override;
    void AddHours(double hours) override;
    void AddMinutes(double minutes) override;
    void AddSeconds(double seconds) override;
    void AddMilliseconds(double milliseconds) override;
    void AddTicks(std::int64_t ticks) override;
    std::int32_t CompareAt(Interfaces::IDateTime* other, Interfaces::DateTimeUnit unit) const override;
    std::int32_t CompareTo(Interfaces::IDateTime* other) const override;
    void Clone(Interfaces::IDateTime** out) const override;
    bool SetTimeZone(const char* name) override;
    const char* GetTimeZone() const override { return m_timeZone ? m_timeZone->c_str() : "Etc/UTC"; }
    void ToIso8601(Interfaces::IString** out) const override;
    void ToIso8601Time(Interfaces::IString** out) const override;
    void ToIso8601Date(Interfaces::IString** out) const override;
    void ToIso8601Basic(Interfaces::IString** out) const override;
    std::int64_t GetStartTicks(Interfaces::DateTimeUnit unit) const override;
    std::int64_t GetTicks() const override { return m_ticks; }
    std::int64_t ToPosixTime() const override;

    // Whether DateTimeImpl(GetTicks()) is this same value: the default zone, and the
    // fields those of the tick count. Such a date can be kept as its ticks alone.
    bool IsPlainTicks() const noexcept;

private:
    // ISO week number of a date given by its day of year and ISO day of week.
    static std::int32_t WeekOfYear(std::int64_t year, std::int64_t dayOfYear, std::int32_t isoDayOfWeek) noexcept;
    static std::int32_t DayOfYear(const DateTimeFields& fields) noexcept;

    // Calendar fields that form a date-time (whether or not the tick count can hold it).
    // Dates before 1601 count back from it, as the tick counts below 0 do.
    static bool FormsDate(const DateTimeFields& fields) noexcept;

    void AddMonthsWide(std::int64_t months);
    void AddTicksTruncated(double ticks);
    // Stores new fields and their ticks, the day of week recomputed when asked. Fields
    // that form a date beyond the tick range throw std::range_error, leaving the
    // object unchanged.
    void StoreFields(const DateTimeFields& fields, bool recomputeDayOfWeek);

    std::int64_t m_ticks = 0;
    std::unique_ptr<std::string> m_timeZone; // "Etc/UTC" until another name is set: tables hold millions of dates
    DateTimeFields m_fields;
};

} // namespace Data::impl

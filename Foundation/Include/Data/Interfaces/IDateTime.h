/*
 * Interface of a changeable point in time that can be read as calendar fields, ticks, POSIX time
 * or ISO 8601 text. DateTimeUnit selects the unit for CompareAt and GetStartTicks.
 */
#pragma once

#include <Core/IObject.h>
#include <Data/Interfaces/IString.h>

#include <cstdint>

namespace Data::Interfaces {

// Codes run from coarse (0) to fine (7), but Week does not nest in Month: one week can span two
// months.
enum DateTimeUnit : std::int32_t {
    DateTimeUnitYear = 0,
    DateTimeUnitMonth = 1,
    DateTimeUnitWeek = 2,
    DateTimeUnitDay = 3,
    DateTimeUnitHour = 4,
    DateTimeUnitMinute = 5,
    DateTimeUnitSecond = 6,
    DateTimeUnitMillisecond = 7,
};

// A point in time: 100 ns ticks since 1601-01-01 UTC with its calendar fields
// and a stored (never applied) time-zone name.
struct ZR_INTERFACE IDateTime : Core::IObject {
    virtual std::int32_t GetYear() const = 0;
    virtual std::int32_t GetMonth() const = 0;
    virtual std::int32_t GetDay() const = 0;
    virtual std::int32_t GetHour() const = 0;
    virtual std::int32_t GetMinute() const = 0;
    virtual std::int32_t GetSecond() const = 0;
    virtual std::int32_t GetNanosecond() const = 0;
    virtual std::int32_t GetReserved() const = 0;
    virtual std::int32_t GetDayOfWeek() const = 0;
    virtual std::int32_t GetWeekOfYear() const = 0;
    virtual std::int32_t GetDayOfYear() const = 0;
    // The setters and Add calls return nothing and change this object, which other holders of a
    // reference see too; Clone first to keep the old time.
    virtual void SetYear(std::int32_t year) = 0;
    virtual void SetMonth(std::int32_t month) = 0;
    virtual void SetDay(std::int32_t day) = 0;
    virtual void SetHour(std::int32_t hour) = 0;
    virtual void SetMinute(std::int32_t minute) = 0;
    virtual void SetSecond(std::int32_t second) = 0;
    // Ticks are 100 ns apart, so 250 ns lies between ticks 2 and 3.
    virtual void SetNanosecond(std::int32_t nanoseconds) = 0;
    virtual void AddYears(std::int32_t years) = 0;
    virtual void AddMonths(std::int32_t months) = 0;
    virtual void AddDays(std::int32_t days) = 0;
    // Hours and smaller units take fractions, such as 1.5; years, months and days are whole
    // counts.
    virtual void AddHours(double hours) = 0;
    virtual void AddMinutes(double minutes) = 0;
    virtual void AddSeconds(double seconds) = 0;
    virtual void AddMilliseconds(double milliseconds) = 0;
    // 10,000 ticks make a millisecond, 10,000,000 a second.
    virtual void AddTicks(std::int64_t ticks) = 0;
    virtual std::int32_t CompareAt(IDateTime* other, DateTimeUnit unit) const = 0;
    virtual std::int32_t CompareTo(IDateTime* other) const = 0;
    virtual void Clone(IDateTime** out) const = 0;
    virtual bool SetTimeZone(const char* name) = 0;
    virtual const char* GetTimeZone() const = 0;
    virtual void ToIso8601(IString** out) const = 0;
    virtual void ToIso8601Time(IString** out) const = 0;
    virtual void ToIso8601Date(IString** out) const = 0;
    virtual void ToIso8601Basic(IString** out) const = 0;
    virtual std::int64_t GetStartTicks(DateTimeUnit unit) const = 0;
    virtual std::int64_t GetTicks() const = 0;
    // POSIX time counts seconds from 1970-01-01, so tick 116,444,736,000,000,000 is 0.
    virtual std::int64_t ToPosixTime() const = 0;
};

} // namespace Data::Interfaces

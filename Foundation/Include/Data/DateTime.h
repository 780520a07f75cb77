#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/IDateTime.h>

#include <cstdint>
#include <string>

namespace Data {

// Value wrapper of a date-time object. A copy clones the object, so two wrappers
// never share one and changing one never changes the other. An empty wrapper
// means no time.
class DateTime {
public:
    DateTime() noexcept = default;
    explicit DateTime(Core::Ptr<Interfaces::IDateTime> dateTime) noexcept;
    DateTime(const DateTime& other);
    DateTime(DateTime&& other) noexcept = default;
    DateTime& operator=(const DateTime& other);
    DateTime& operator=(DateTime&& other) noexcept = default;
    ~DateTime() = default;

    // The system clock, in UTC.
    static DateTime Now();
    // 0001-01-01 00:00:00, to be set field by field.
    static DateTime Minimum();
    // A Windows file time: 100 ns ticks since 1601-01-01 UTC.
    static DateTime FromFileTime(std::uint64_t fileTime);
    // ISO 8601 text; the foundation's message is thrown when it cannot be read.
    static DateTime FromIso8601(const char* text);
    static DateTime FromIso8601(const std::string& text);

    DateTime Clone() const;

    // Milliseconds since 1970-01-01 UTC: seconds times 1000 plus the whole milliseconds.
    std::int64_t GetPosixMilliseconds() const;

    // "YYYY-MM-DDThh:mm:ss.fffZ", milliseconds truncated.
    std::string ToIso8601() const;

    bool IsEmpty() const noexcept { return m_dateTime.IsEmpty(); }
    const Core::Ptr<Interfaces::IDateTime>& GetInterface() const noexcept { return m_dateTime; }
    // Throws the null-pointer message when the wrapper is empty.
    Interfaces::IDateTime* operator->() const { return m_dateTime.operator->(); }

private:
    Core::Ptr<Interfaces::IDateTime> m_dateTime;
};

} // namespace Data

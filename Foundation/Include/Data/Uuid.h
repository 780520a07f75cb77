#pragma once

#include <Data/Structures/Uuid.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace Data {

// A 16-byte identifier held by value, with its text forms. All zero bytes is the
// empty identifier.
class Uuid {
public:
    enum class Format : std::int32_t {
        Default = 0,         // 36 lower-case characters, no braces
        UpperCase = 1,       // the same in upper case
        Braces = 2,          // "{...}" around the lower-case form
        BracesUpperCase = 3, // "{...}" around the upper-case form
        Urn = 4,             // "urn:uuid:..." before the lower-case form
    };

    Uuid() noexcept = default;
    Uuid(const Structures::_UUID& value) noexcept : m_value(value) {}

    // Accepts the plain form in either case, with blanks and braces around it, or
    // after "urn:uuid:". A text that is no identifier gives the empty identifier.
    static Uuid FromString(std::string_view text) noexcept;

    std::string ToString() const;
    std::string ToString(Format format) const;

    const Structures::_UUID& GetValue() const noexcept { return m_value; }
    bool IsEmpty() const noexcept { return *this == Uuid(); }

    friend bool operator==(const Uuid& a, const Uuid& b) noexcept {
        return std::memcmp(&a.m_value, &b.m_value, sizeof(Structures::_UUID)) == 0;
    }

private:
    Structures::_UUID m_value{};
};

} // namespace Data

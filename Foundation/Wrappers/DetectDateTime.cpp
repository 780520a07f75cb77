#include <Data/DetectDateTime.h>

#include <Core/IErrorCode.h>
#include <Data/Exports.h>

#include <cstddef>
#include <cstring>

namespace Data {

namespace {

// Longer texts are not looked at.
constexpr std::size_t MaxDateTimeLength = 36;

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// The shape test: cheap, and keeps plain numbers and words away from the reader.
bool HasDateTimeShape(std::string_view text, bool allowAllDigits, bool allowSingleDash) noexcept {
    // A signed year of four digits or more, as the writer gives years outside 0 to 9999, opens a full date
    // with a time; a signed date alone stays text.
    bool signedYear = false;
    std::size_t extraYearDigits = 0;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        text.remove_prefix(1);
        const std::size_t dash = text.find('-');
        if (dash == std::string_view::npos || dash < 4)
            return false;
        for (std::size_t i = 0; i < dash; ++i)
            if (!IsDigit(text[i]))
                return false;
        signedYear = true;
        extraYearDigits = dash - 4;
    }
    std::size_t digits = 0;
    std::size_t dashes = 0;
    std::size_t colons = 0;
    std::size_t budget = 0;
    bool separator = false;
    bool allDigits = true;
    for (char c : text) {
        if (IsDigit(c)) {
            ++digits;
            continue;
        }
        allDigits = false;
        switch (c) {
        case ' ':
        case 'T': separator = true; break;
        case '-': ++dashes; break;
        case ':': ++colons; break;
        case '.': budget += 10; break; // room for a fraction
        case 'Z': break;
        default: return false;
        }
    }

    // How many digits the separators seen can account for.
    if (dashes > 0)
        budget += 2 * dashes + 4 + extraYearDigits;
    if (signedYear && (dashes != 2 || colons == 0 || !separator))
        return false;
    if (colons > 0)
        budget += 2 * colons + 2;
    if (budget == 0 && allDigits)
        budget = digits;

    if (allDigits && !allowAllDigits)
        return false;
    if (digits > budget || colons > 2 || dashes > 2)
        return false;

    bool shape = false;
    if (colons == 1 && separator)
        shape = true; // a time after a date or a T
    if (dashes == 2)
        shape = true; // a full date
    if (dashes == 1 && digits + 1 == text.size()) {
        if (!allowSingleDash)
            return false; // a year and a month, or a range of numbers
        shape = true;
    }
    if (dashes == 0 && allDigits && digits <= 4)
        shape = true; // a year
    if (!shape)
        return false;

    const char first = text.front();
    if (!separator && !IsDigit(first))
        return false;
    return IsDigit(first) || first == 'T';
}

} // namespace

Core::Ptr<Interfaces::IDateTime> DetectDateTime(std::string_view text, bool allowAllDigits, bool allowSingleDash) {
    if (text.empty() || text.size() > MaxDateTimeLength)
        return {};
    if (!HasDateTimeShape(text, allowAllDigits, allowSingleDash))
        return {};

    // The shape test let no NUL through, so the reader sees exactly the text.
    char terminated[MaxDateTimeLength + 1];
    std::memcpy(terminated, text.data(), text.size());
    terminated[text.size()] = '\0';

    Core::Ptr<Interfaces::IDateTime> dateTime;
    Core::Ptr<Core::IErrorCode> error; // a text the reader refuses is no date-time
    if (!Data_CreateDateTimeFromIso8601(terminated, dateTime.GetAddressOf(), error.GetAddressOf()))
        return {};
    return dateTime;
}

} // namespace Data

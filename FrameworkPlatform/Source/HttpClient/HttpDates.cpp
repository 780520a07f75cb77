/*
 * Turns response header text into typed values for the HTTP file operations: numbers, dates, a
 * resource summary and error objects. ReadResourceInfo copies the header dictionary into a
 * case-insensitive map, then sends Content-Length through ParseUnsigned and Last-Modified through
 * ParseHttpDate, which itself reads its number fields with ParseInt32. Bad input is reported in
 * three ways: ParseUnsigned gives 0, ParseInt32 throws, and ParseHttpDate returns a result with
 * Error set for a short text or an unknown month. The MakeResponseError overloads build an error
 * from the status line kept under "Response". The only shared state is the constant month table.
 */
#include <Platform/Http/HttpDates.h>

#include <Core/Ptr.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace Platform::Network::HttpInternal {

namespace {

// The lookup is case-sensitive: "Nov" is found, "nov" and "NOV" are not. The keys view string
// literals, so they stay valid as long as the table.
const std::unordered_map<std::string_view, std::int32_t>& MonthTable() {
    static const std::unordered_map<std::string_view, std::int32_t> months{
        {"Jan", 1}, {"Feb", 2}, {"Mar", 3}, {"Apr", 4},  {"May", 5},  {"Jun", 6},
        {"Jul", 7}, {"Aug", 8}, {"Sep", 9}, {"Oct", 10}, {"Nov", 11}, {"Dec", 12},
    };
    return months;
}

// Must agree with NameEqual: names that compare equal need the same hash, so the name is lowered
// before hashing. Without that, "content-length" and "Content-Length" could land in different
// buckets and the lookup would miss.
struct NameHash {
    std::size_t operator()(const std::string& name) const noexcept {
        return std::hash<std::string>{}(Core::ToLower(name));
    }
};

struct NameEqual {
    bool operator()(const std::string& a, const std::string& b) const noexcept { return Core::EqualsIgnoreCase(a, b); }
};

// Leading digits as an unsigned decimal; 0 without digits or past the 64-bit maximum.
std::uint64_t ParseUnsigned(std::string_view text) noexcept {
    std::uint64_t value = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        // Tests before multiplying, because unsigned overflow would wrap silently. With value
        // 1844674407370955161 a next digit 5 still fits and gives the 64-bit maximum; a 6 makes
        // the right side one smaller, and the result is 0.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return i == 0 ? 0 : value;
}

// Value is filled with the current time even on failure, so a caller that reads it without looking
// at Error still gets a date object.
HttpDateResult Failure(const char* text) {
    HttpDateResult result;
    result.Value = Data::DateTime::Now();
    result.Error = Core::ErrorCode(Core::MakeError(Core::ErrorCodeMessage, text));
    return result;
}

} // namespace

// Reads an optional '-' and the digits after it, and stops at the first other character: "08"
// gives 8 and "12x" gives 12. Throws when no digit follows, so for "", "-" and "+5", and when the
// number leaves the 32-bit range.
std::int32_t ParseInt32(std::string_view field) {
    std::size_t i = 0;
    const bool negative = !field.empty() && field[0] == '-';
    if (negative)
        i = 1;
    // The negative limit is one larger, so that "-2147483648" is accepted. The sum is kept in 64
    // bits and checked after each digit, so it cannot overflow before the check.
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t value = 0;
    const std::size_t first = i;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        value = value * 10 + (field[i] - '0');
        if (value > limit)
            throw std::runtime_error("Parsing failed!");
    }
    if (i == first)
        throw std::runtime_error("Parsing failed!");
    return static_cast<std::int32_t>(negative ? -value : value);
}

// Reads the fixed-width form by position, as in "Sun, 06 Nov 1994 08:49:37 GMT": day at 5, month
// at 8, year at 12, hour at 17, minute at 20, second at 23. The weekday, the separators and the
// zone text are not looked at. A short text or unknown month comes back in Error, while a number
// field without leading digits throws out of ParseInt32.
HttpDateResult ParseHttpDate(std::string_view text) {
    // The form is 29 characters long; this check also keeps the substr calls below inside the
    // text.
    if (text.size() < 29)
        return Failure("Invalid HTTP date");
    const std::int32_t day = ParseInt32(text.substr(5, 2));
    const auto& months = MonthTable();
    const auto month = months.find(text.substr(8, 3));
    if (month == months.end())
        return Failure("Invalid month");
    const std::int32_t year = ParseInt32(text.substr(12, 4));
    const std::int32_t hour = ParseInt32(text.substr(17, 2));
    const std::int32_t minute = ParseInt32(text.substr(20, 2));
    const std::int32_t second = ParseInt32(text.substr(23, 2));

    Core::Ptr<Data::Interfaces::IDateTime> date;
    if (!Data_CreateMinimumDateTime(date.GetAddressOf()) || date.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<Data::Interfaces::IDateTime>());
    // HTTP dates are given in GMT, so the zone is fixed here and not taken from the text.
    date->SetTimeZone("Etc/UTC");
    date->SetYear(year);
    date->SetMonth(month->second);
    date->SetDay(day);
    date->SetHour(hour);
    date->SetMinute(minute);
    date->SetSecond(second);
    date->SetNanosecond(0);
    HttpDateResult result;
    result.Value = Data::DateTime(std::move(date));
    return result;
}

HttpResourceInfo ReadResourceInfo(const Data::VariantDictionary& headers) {
    HttpResourceInfo info;
    // Stays the current time when the server sends no Last-Modified.
    info.LastModified = Data::DateTime::Now();

    std::unordered_map<std::string, std::string, NameHash, NameEqual> map;
    // Keys that differ only in letter case fall together here, and the one enumerated last wins.
    for (const Data::Variant& key : headers.GetKeys())
        map.insert_or_assign(key.ToString(), headers.GetValue(key).ToString());

    if (const auto length = map.find("Content-Length"); length != map.end()) {
        // Cleared as soon as the header is present. A value without leading digits then reads as a
        // known length of 0.
        info.LengthUnknown = false;
        info.ContentLength = ParseUnsigned(length->second);
    }
    if (map.find("Accept-Ranges") != map.end())
        info.AcceptsRanges = true;
    if (const auto modified = map.find("Last-Modified"); modified != map.end()) {
        // A Last-Modified that is present but unreadable makes the whole call throw, even for a
        // caller that wants only the other fields.
        HttpDateResult date = ParseHttpDate(modified->second);
        if (date.Error)
            throw std::runtime_error(std::string(date.Error.GetMessage()));
        info.LastModified = date.Value;
    }
    return info;
}

std::string GetResponseHeaderText(Interfaces::IHttpResponseStream* response, const char* name) {
    if (response == nullptr)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<Interfaces::IHttpResponseStream>());
    const char* value = Core::CallChecked([&](Core::IErrorCode** error) { return response->GetHeader(name, error); });
    // A missing header and an empty one both come back as an empty string; std::string must not be
    // built from a null pointer.
    return value == nullptr ? std::string() : std::string(value);
}

Core::ErrorCode MakeResponseError(Interfaces::IHttpResponseStream* response) {
    return Core::ErrorCode(
        Core::MakeError(Core::ErrorCodeMessage, Core::StringFormat("%s: ", GetResponseHeaderText(response, "Response"))));
}

Core::ErrorCode MakeResponseError(Interfaces::IHttpResponse* response) {
    if (response == nullptr)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<Interfaces::IHttpResponse>());
    // Prefers the full status line, such as "HTTP/1.1 404 Not Found"; without one the text is made
    // from the code, as in "HTTP Error: 404".
    if (const char* line = response->GetHeader("Response"); line != nullptr)
        return Core::ErrorCode(Core::MakeError(Core::ErrorCodeMessage, line));
    return Core::ErrorCode(
        Core::MakeError(Core::ErrorCodeMessage, Core::StringFormat("HTTP Error: %d", response->GetStatusCode())));
}

} // namespace Platform::Network::HttpInternal

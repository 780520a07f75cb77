/*
 * Gives value semantics to an IDateTime interface: a copy is made through Clone, while the
 * factories hand over the pointer they received. Each factory fills a local Ptr and passes it to
 * Require, which throws when nothing was created; the ISO 8601 reader also reports through
 * ThrowIfError. Both output forms are computed from the interface's fields and cut to
 * milliseconds.
 */
#include <Data/DateTime.h>

#include <Core/StringFormat.h>
#include <Data/Errors.h>
#include <Data/Exports.h>

#include <utility>

namespace Data {

namespace {

// The factories without an error out-parameter report a missing object only by its absence.
DateTime Require(Core::Ptr<Interfaces::IDateTime> dateTime) {
    if (dateTime.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IDateTime>());
    return DateTime(std::move(dateTime));
}

} // namespace

DateTime::DateTime(Core::Ptr<Interfaces::IDateTime> dateTime) noexcept : m_dateTime(std::move(dateTime)) {}

DateTime::DateTime(const DateTime& other) {
    // Copying an empty DateTime gives another empty one rather than an exception.
    if (other.m_dateTime.IsEmpty())
        return;
    other.m_dateTime->Clone(m_dateTime.GetAddressOf());
    if (m_dateTime.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IDateTime>());
}

DateTime& DateTime::operator=(const DateTime& other) {
    if (this != &other) {
        // The copy is made before the member is touched, so a Clone that fails leaves this object
        // as it was.
        DateTime copy(other);
        m_dateTime = std::move(copy.m_dateTime);
    }
    return *this;
}

DateTime DateTime::Now() {
    Core::Ptr<Interfaces::IDateTime> dateTime;
    Data_CreateCurrentDateTime(dateTime.GetAddressOf());
    return Require(std::move(dateTime));
}

DateTime DateTime::Minimum() {
    Core::Ptr<Interfaces::IDateTime> dateTime;
    Data_CreateMinimumDateTime(dateTime.GetAddressOf());
    return Require(std::move(dateTime));
}

DateTime DateTime::FromFileTime(std::uint64_t fileTime) {
    Core::Ptr<Interfaces::IDateTime> dateTime;
    Data_CreateDateTimeFromFileTime(fileTime, dateTime.GetAddressOf());
    return Require(std::move(dateTime));
}

DateTime DateTime::FromIso8601(const char* text) {
    Core::Ptr<Interfaces::IDateTime> dateTime;
    ThrowIfError([&](Core::IErrorCode** error) {
        return Data_CreateDateTimeFromIso8601(text, dateTime.GetAddressOf(), error);
    });
    return Require(std::move(dateTime));
}

DateTime DateTime::FromIso8601(const std::string& text) { return FromIso8601(text.c_str()); }

DateTime DateTime::Clone() const { return DateTime(*this); }

std::int64_t DateTime::GetPosixMilliseconds() const {
    Interfaces::IDateTime* dateTime = m_dateTime.operator->();
    // Integer division drops what is below a millisecond: 12 s and 345678901 ns give 12000 + 345 =
    // 12345.
    return dateTime->ToPosixTime() * 1000 + dateTime->GetNanosecond() / 1000000;
}

std::string DateTime::ToIso8601() const {
    Interfaces::IDateTime* dateTime = m_dateTime.operator->();
    // Years outside 0 to 9999 carry their sign and at least four digits, as the reader takes them.
    const long long year = dateTime->GetYear();
    // Year 33 gives "0033", -5 gives "-0005" and 12345 gives "+12345". The sign is written apart
    // from the digits, so that the zero padding counts digits only.
    const std::string yearText = year >= 0 && year <= 9999
                                     ? Core::StringFormat("%04lld", year)
                                     : Core::StringFormat("%c%04lld", year < 0 ? '-' : '+', year < 0 ? -year : year);
    return yearText + Core::StringFormat("-%02d-%02dT%02d:%02d:%02d.%03dZ", dateTime->GetMonth(), dateTime->GetDay(),
                                         dateTime->GetHour(), dateTime->GetMinute(), dateTime->GetSecond(),
                                         dateTime->GetNanosecond() / 1000000);
}

} // namespace Data

/*
 * Converts between ISO 8601 text and date-time values for attributes. Text is first classified by
 * its shape, and text without a zone produces a value tagged NoTimeZone. DateTimeText looks for
 * that tag and leaves out the closing Z, so local times stay local in both directions.
 */
#include <ZR/Spatial/Shape/AttributeDates.h>

#include <Core/IErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IString.h>
#include <ZR/Spatial/Shape/AttributeObject.h>

#include <algorithm>
#include <cstring>

namespace ZR::Spatial::Shape {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsDate(std::string_view text) {
    // The size is tested first so that the indexing below stays in range. Only the pattern is
    // checked: 2024-99-99 passes here.
    if (text.size() < 10 || text[4] != '-' || text[7] != '-')
        return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!IsDigit(text[i]))
            return false;
    return true;
}

} // namespace

bool IsDateOnly(const impl::AttributeHeader& header) { return header.GetProperty(DateOnlyProperty, 0) == 1; }

bool HasNoTimeZone(const ::Data::Interfaces::IDateTime& time) {
    // A null zone is not the marker; only an exact match with NoTimeZone counts.
    const char* zone = time.GetTimeZone();
    return zone != nullptr && std::strcmp(zone, NoTimeZone) == 0;
}

DateTextForm FormOfDateText(std::string_view text) {
    if (!IsDate(text))
        return DateTextForm::None;
    if (text.size() == 10)
        return DateTextForm::Date;
    // The text has at least 11 characters here, so index 10 exists; the size test precedes the
    // reads further on.
    if ((text[10] != 'T' && text[10] != ' ') || text.size() < 16 || !IsDigit(text[11]) || !IsDigit(text[12]) ||
        text[13] != ':')
        return DateTextForm::None;
    // The zone search starts behind the date, whose own hyphens would otherwise look like an
    // offset. 2024-05-01T10:30 is local, 2024-05-01T10:30+02:00 is not.
    const std::string_view time = text.substr(11);
    if (time.back() == 'Z' || time.find_first_of("+-") != std::string_view::npos)
        return DateTextForm::DateTime;
    return DateTextForm::LocalDateTime;
}

::Data::Variant DateTimeFromText(std::string_view text) {
    const DateTextForm form = FormOfDateText(text);
    if (form == DateTextForm::None)
        return {};
    // A date alone is its midnight, not the noon the ISO 8601 reader gives it.
    const std::string full = form == DateTextForm::Date ? std::string(text) + "T00:00:00Z" : std::string(text);
    Core::Ptr<::Data::Interfaces::IDateTime> time;
    Core::Ptr<Core::IErrorCode> error;
    if (!Data_CreateDateTimeFromIso8601(full.c_str(), time.GetAddressOf(), error.GetAddressOf()) || time.IsEmpty())
        return {};
    if (form == DateTextForm::LocalDateTime)
        time->SetTimeZone(NoTimeZone);
    return ::Data::Variant(time);
}

std::string DateTimeText(const ::Data::Interfaces::IDateTime& time, bool dateOnly, int fractionDigits) {
    Core::Ptr<::Data::Interfaces::IString> iso;
    time.ToIso8601(iso.GetAddressOf());
    if (iso.IsEmpty() || iso->GetUtf8() == nullptr)
        return {};
    // "YYYY-MM-DDTHH:MM:SS.nnnnnnnnnZ", the year with a sign beyond 0 to 9999.
    std::string text = iso->GetUtf8();
    const std::size_t t = text.find('T');
    // Without a T, substr gets npos and returns the whole text.
    if (dateOnly || t == std::string::npos)
        return text.substr(0, t);
    const std::size_t point = text.find('.', t);
    if (point != std::string::npos) {
        // The 2 stands for the point and the Z. In a text of 30 characters with the point at 19, 9
        // digits remain; keeping 3 cuts after 23 characters and puts the Z back.
        const std::size_t digits = text.size() - point - 2;
        const std::size_t kept = fractionDigits <= 0 ? 0 : std::min<std::size_t>(fractionDigits, digits);
        text = text.substr(0, kept == 0 ? point : point + 1 + kept) + "Z";
    }
    if (HasNoTimeZone(time))
        text.pop_back();
    return text;
}

} // namespace ZR::Spatial::Shape

#include <Tarsel/Modules/Restriction/Validity.h>

#include <rapidjson/document.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

namespace Arb::Components::Restriction {

namespace {

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The leading number as atoi reads it: blanks, a sign, the digits; none gives 0, and so does
// a number beyond 32 bits (atoi's result is undefined there).
std::int32_t LeadingInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i]))
        ++i;
    if (i < text.size() && text[i] == '+' && (i + 1 == text.size() || text[i + 1] != '-'))
        ++i;
    std::int32_t value = 0;
    const auto result = std::from_chars(text.data() + i, text.data() + text.size(), value);
    return result.ec == std::errc() ? value : 0;
}

constexpr std::array<const char*, 12> FullNames = {"Januar", "Februar", "Marec",     "April",   "Maj",      "Junij",
                                                   "Julij",  "Avgust",  "September", "Oktober", "November", "December"};
constexpr std::array<const char*, 12> ShortNames = {"Jan", "Feb", "Mar", "Apr", "Maj", "Jun",
                                                    "Jul", "Avg", "Sep", "Oct", "Nov", "Dec"};

[[noreturn]] void MissingKey(std::string_view name) {
    throw std::runtime_error("Key " + std::string(name) + " does not exist!");
}

const rapidjson::Value& Required(const rapidjson::Value& object, const char* name) {
    const auto member = object.FindMember(name);
    if (member == object.MemberEnd())
        MissingKey(name);
    return member->value;
}

// The UTC calendar date of a date-time, so that no time zone moves the day.
std::string UtcDateText(const Data::DateTime& dateTime) {
    const std::int64_t milliseconds = dateTime.GetPosixMilliseconds();
    std::int64_t days = milliseconds / 86400000;
    if (milliseconds % 86400000 < 0)
        --days;
    // Days since 1970-01-01 to the proleptic Gregorian civil date.
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(year), static_cast<int>(month),
                  static_cast<int>(day));
    return text;
}

bool IsDateOnly(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

Data::DateTime ReadDate(const rapidjson::Value& object, const char* name) {
    const auto member = object.FindMember(name);
    if (member == object.MemberEnd() || member->value.IsNull())
        return {};
    if (member->value.IsString()) {
        std::string text(member->value.GetString(), member->value.GetStringLength());
        // A date alone (what the writer gives) is held at the start of its UTC day.
        if (IsDateOnly(text))
            text += "T00:00:00Z";
        try {
            return Data::DateTime::FromIso8601(text);
        } catch (const std::exception&) {
        }
    }
    throw std::runtime_error("Must be datetime type! Meaning: Must implement Data::IDateTime interface");
}

void AddDate(Data::JsonObject& object, const char* name, const Data::DateTime& date) {
    if (date.IsEmpty())
        object.AddNullMember(name);
    else
        object.AddMember(name, UtcDateText(date));
}

Data::JsonObject IntervalObject(const DateInterval& interval) {
    Data::JsonObject object = Data::JsonObject::CreateObject();
    AddDate(object, "from", interval.from);
    AddDate(object, "to", interval.to);
    return object;
}

std::string Text(const rapidjson::Value& value) { return std::string(value.GetString(), value.GetStringLength()); }

} // namespace

std::string ToString(ValidityType type) {
    switch (type) {
    case ValidityType::None: return "None";
    case ValidityType::DateInterval: return "DateInterval";
    case ValidityType::DatePeriod: return "DatePeriod";
    }
    return {};
}

std::string DatePeriod::ToIsoDuration() const { return FormatIsoDuration(day, month); }

DatePeriod DatePeriod::FromIsoDuration(const std::string& text) {
    const auto [months, days] = ParseIsoDuration(text);
    return DatePeriod(months, days);
}

std::pair<std::int32_t, std::int32_t> ParseIsoDuration(std::string_view text) {
    if (text.empty() || text[0] != 'P')
        return {0, 0};
    std::string_view months = "0", days = "0";
    std::size_t start = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == 'M') {
            months = i >= start ? text.substr(start, i - start) : std::string_view();
            start = i + 1;
        } else if (text[i] == 'D') {
            days = i >= start ? text.substr(start, i - start) : std::string_view();
        }
    }
    return {LeadingInteger(months), LeadingInteger(days)};
}

std::string FormatIsoDuration(std::int32_t days, std::int32_t months) {
    std::string text = "P";
    if (months != 0)
        text += std::to_string(months) + "M";
    return text + std::to_string(days) + "D";
}

std::string GetMonthName(std::int32_t month, bool abbreviated) {
    if (month < 1 || month > 12)
        return {};
    return (abbreviated ? ShortNames : FullNames)[static_cast<std::size_t>(month - 1)];
}

std::int32_t GetMonthFromName(const std::string& name) {
    static const std::unordered_map<std::string, std::int32_t> months = [] {
        std::unordered_map<std::string, std::int32_t> map;
        for (std::int32_t i = 0; i < 12; ++i)
            map.emplace(FullNames[static_cast<std::size_t>(i)], i + 1);
        return map;
    }();
    const auto found = months.find(name);
    if (found == months.end())
        throw std::out_of_range("invalid unordered_map<K, T> key");
    return found->second;
}

std::string GetDatePeriodDisplayText(const std::string& isoText, bool abbreviated) {
    const auto [months, days] = ParseIsoDuration(isoText);
    std::string text;
    if (days > 0) {
        text += std::to_string(days);
        if (months <= 0)
            text += ". dan v letu";
    }
    if (months > 0) {
        if (days > 0)
            text += ". ";
        text += GetMonthName(months, abbreviated);
    }
    return text;
}

std::int32_t ParseInteger(const std::string& text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    while (first != last && IsCSpace(*first))
        ++first;
    bool negative = false;
    if (first != last && (*first == '+' || *first == '-'))
        negative = *first++ == '-';
    if (first == last || *first < '0' || *first > '9')
        throw std::invalid_argument("invalid stoi argument");
    std::uint64_t magnitude = 0;
    const auto result = std::from_chars(first, last, magnitude);
    const std::uint64_t limit = negative ? std::uint64_t(1) << 31 : (std::uint64_t(1) << 31) - 1;
    if (result.ec == std::errc::result_out_of_range || magnitude > limit)
        throw std::out_of_range("stoi argument out of range");
    const auto value = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                                          : static_cast<std::int64_t>(magnitude));
    if (value == 0 && text != "0")
        throw std::runtime_error("Invalid input!");
    return value;
}

std::pair<DatePeriod, DatePeriod> SplitDatePeriodRange(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t position = 0;
    while (position <= text.size()) {
        const std::size_t slash = std::min(text.find('/', position), text.size());
        if (slash > position)
            pieces.push_back(text.substr(position, slash - position));
        position = slash + 1;
    }
    if (pieces.size() < 2)
        throw std::out_of_range("invalid vector subscript");
    return {DatePeriod::FromIsoDuration(pieces[0]), DatePeriod::FromIsoDuration(pieces[1])};
}

std::string DateIntervalToJson(const DateInterval& interval) {
    return IntervalObject(interval).ToJsonDocument().GetCompactText();
}

DateInterval DateIntervalFromJson(const Data::JsonObject& object) {
    const rapidjson::Value& value = object.GetValue();
    if (!value.IsObject())
        throw std::runtime_error("Expected object");
    DateInterval interval;
    interval.from = ReadDate(value, "from");
    interval.to = ReadDate(value, "to");
    return interval;
}

Data::JsonObject ValidityToJson(const Validity& validity) {
    Data::JsonObject object = Data::JsonObject::CreateObject();
    object.AddMember("type", ToString(validity.type));
    if (validity.type == ValidityType::DateInterval)
        object.AddMember("dateInterval", IntervalObject(validity.dateInterval));
    if (validity.type == ValidityType::DatePeriod) {
        Data::JsonObject periods = Data::JsonObject::CreateArray();
        for (const auto& [start, end] : validity.datePeriod) {
            Data::JsonObject element(std::make_shared<rapidjson::Document>());
            const std::string text = start.ToIsoDuration() + "/" + end.ToIsoDuration();
            element.GetDocument()->SetString(text.data(), static_cast<rapidjson::SizeType>(text.size()),
                                             element.GetDocument()->GetAllocator());
            periods.Append(element);
        }
        object.AddMember("datePeriod", periods);
    }
    if (validity.delay)
        object.AddMember("delay", validity.delay->ToIsoDuration());
    else
        object.AddNullMember("delay");
    return object;
}

Validity ValidityFromJson(const Data::JsonObject& object) {
    Validity validity;
    if (object.IsEmpty() || !object.GetValue().IsObject())
        return validity;
    const rapidjson::Value& value = object.GetValue();

    const auto type = value.FindMember("type");
    if (type != value.MemberEnd() && !type->value.IsNull()) {
        const std::string name = type->value.IsString() ? Text(type->value) : std::string("(not a text)");
        if (name == "DateInterval")
            validity.type = ValidityType::DateInterval;
        else if (name == "DatePeriod")
            validity.type = ValidityType::DatePeriod;
        else if (name != "None")
            throw std::runtime_error("Unknown validity type: " + name);
    }

    if (validity.type == ValidityType::DateInterval) {
        const rapidjson::Value& interval = Required(value, "dateInterval");
        validity.dateInterval =
            DateIntervalFromJson(Data::JsonObject(object.GetDocument(), const_cast<rapidjson::Value*>(&interval)));
    } else if (validity.type == ValidityType::DatePeriod) {
        const rapidjson::Value& periods = Required(value, "datePeriod");
        if (!periods.IsArray())
            throw std::runtime_error("Expected array");
        for (const rapidjson::Value& element : periods.GetArray()) {
            if (!element.IsString())
                throw std::runtime_error("Expected string");
            validity.datePeriod.push_back(SplitDatePeriodRange(Text(element)));
        }
    }

    const rapidjson::Value& delay = Required(value, "delay");
    if (delay.IsString())
        validity.delay = DatePeriod::FromIsoDuration(Text(delay));
    else if (!delay.IsNull())
        throw std::runtime_error("Expected string");
    return validity;
}

} // namespace Arb::Components::Restriction

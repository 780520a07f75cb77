#pragma once

// Reading the ArcGIS client's JSON: parsed without recursion under the reader's depth
// limit, every value's type checked before it is read.

#include <Data/JsonReader.h>

#include <rapidjson/document.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ZR::Spatial::Shape::Services::ArcGis::Json {

using Value = rapidjson::Value;

inline void ParseDocument(std::string_view text, rapidjson::Document& document,
                          const char* message = "Json content is not valid!") {
    if (!::Data::Json::Parse(text, document))
        throw std::runtime_error(message);
}

inline const Value* Member(const Value& object, const char* key) {
    if (!object.IsObject())
        return nullptr;
    const auto found = object.FindMember(key);
    return found == object.MemberEnd() ? nullptr : &found->value;
}

// The member; "Key <key> does not exist!" when the object has none.
inline const Value& Required(const Value& object, const char* key) {
    const Value* value = Member(object, key);
    if (value == nullptr)
        throw std::runtime_error(std::string("Key ") + key + " does not exist!");
    return *value;
}

[[noreturn]] inline void WrongType(std::string_view name, const char* wanted) {
    throw std::runtime_error("ArcGIS JSON: '" + std::string(name) + "' must be " + wanted);
}

inline std::string Text(const Value& value) { return std::string(value.GetString(), value.GetStringLength()); }

// A string member, or nothing (absent, null or another type).
inline bool ReadString(const Value& object, const char* key, std::string& target) {
    const Value* value = Member(object, key);
    if (value == nullptr || !value->IsString())
        return false;
    target = Text(*value);
    return true;
}

// An integer, or a double that is whole and in range.
inline std::int64_t ToInt64(const Value& value, std::string_view name) {
    if (value.IsInt64())
        return value.GetInt64();
    if (value.IsDouble()) {
        const double d = value.GetDouble();
        if (d >= -9.2e18 && d <= 9.2e18 && d == std::trunc(d))
            return static_cast<std::int64_t>(d);
    }
    WrongType(name, "an integer");
}

// An integer of 32 bits; out of range or another type is refused.
inline std::int32_t ToInt32(const Value& value, std::string_view name) {
    const std::int64_t wide = ToInt64(value, name);
    if (wide < std::numeric_limits<std::int32_t>::min() || wide > std::numeric_limits<std::int32_t>::max())
        WrongType(name, "a 32-bit integer");
    return static_cast<std::int32_t>(wide);
}

inline double ToDouble(const Value& value, std::string_view name) {
    if (!value.IsNumber())
        WrongType(name, "a number");
    const double d = value.GetDouble();
    if (!std::isfinite(d))
        WrongType(name, "a finite number");
    return d;
}

inline bool IsDigits(std::string_view text) {
    if (text.empty() || text.size() > 10)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace ZR::Spatial::Shape::Services::ArcGis::Json

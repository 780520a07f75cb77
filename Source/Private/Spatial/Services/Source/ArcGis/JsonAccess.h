#pragma once

#include <Data/JsonReader.h>

#include <rapidjson/document.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ZR::Spatial::Shape::Services::ArcGis::JsonAccess {

using JsonValue = rapidjson::Value;

// Parses with the foundation's reader (no recursion, bounded depth); the message on failure.
// Parses an answer of the server. The server reports failures (a token required or refused,
// a missing layer) as an answer {"error": {"code": ..., "message": ...}}, often with status 200:
// that throws "ArcGIS server error <code>: <message>".
inline void ParseJson(std::string_view text, rapidjson::Document& document, const char* message) {
    if (!::Data::Json::Parse(text, document))
        throw std::runtime_error(message);
    if (!document.IsObject())
        return;
    const auto error = document.FindMember("error");
    if (error == document.MemberEnd() || !error->value.IsObject())
        return;
    std::string report = "ArcGIS server error";
    const auto code = error->value.FindMember("code");
    if (code != error->value.MemberEnd() && code->value.IsInt64())
        report += " " + std::to_string(code->value.GetInt64());
    const auto messageMember = error->value.FindMember("message");
    if (messageMember != error->value.MemberEnd() && messageMember->value.IsString())
        report += ": " + std::string(messageMember->value.GetString(), messageMember->value.GetStringLength());
    throw std::runtime_error(report);
}

inline std::string Path(std::string_view parent, std::string_view key) {
    return parent.empty() ? std::string(key) : std::string(parent) + "." + std::string(key);
}

[[noreturn]] inline void WrongType(std::string_view name, const char* wanted) {
    throw std::runtime_error("ArcGIS JSON: '" + std::string(name) + "' must be " + wanted);
}

// The member, or null when absent.
inline const JsonValue* Member(const JsonValue& object, const char* key) {
    if (!object.IsObject())
        return nullptr;
    const auto found = object.FindMember(key);
    return found == object.MemberEnd() ? nullptr : &found->value;
}

// The member, which must be present; the missing-key message otherwise.
inline const JsonValue& Required(const JsonValue& object, const char* key) {
    const JsonValue* value = Member(object, key);
    if (value == nullptr)
        throw std::runtime_error(std::string("Key ") + key + " does not exist!");
    return *value;
}

inline const JsonValue* ObjectMember(const JsonValue& object, const char* key, std::string_view name) {
    const JsonValue* value = Member(object, key);
    if (value != nullptr && !value->IsNull() && !value->IsObject())
        WrongType(name, "an object");
    return value != nullptr && value->IsObject() ? value : nullptr;
}

inline const JsonValue* ArrayMember(const JsonValue& object, const char* key, std::string_view name) {
    const JsonValue* value = Member(object, key);
    if (value != nullptr && !value->IsNull() && !value->IsArray())
        WrongType(name, "an array");
    return value != nullptr && value->IsArray() ? value : nullptr;
}

// A string member into the target; absent or null leaves it.
inline void ReadText(const JsonValue& object, const char* key, std::string_view name, std::string& target) {
    const JsonValue* value = Member(object, key);
    if (value == nullptr || value->IsNull())
        return;
    if (!value->IsString())
        WrongType(name, "a string");
    target.assign(value->GetString(), value->GetStringLength());
}

inline void ReadInt32(const JsonValue& object, const char* key, std::string_view name, std::int32_t& target) {
    const JsonValue* value = Member(object, key);
    if (value == nullptr || value->IsNull())
        return;
    if (!value->IsInt())
        WrongType(name, "a 32-bit integer");
    target = value->GetInt();
}

inline void ReadBool(const JsonValue& object, const char* key, std::string_view name, bool& target) {
    const JsonValue* value = Member(object, key);
    if (value == nullptr || value->IsNull())
        return;
    if (!value->IsBool())
        WrongType(name, "a boolean");
    target = value->GetBool();
}

// An integer of 64 bits (a double only when it is whole and in range).
inline std::int64_t AsInt64(const JsonValue& value, std::string_view name) {
    if (value.IsInt64())
        return value.GetInt64();
    if (value.IsDouble()) {
        const double d = value.GetDouble();
        if (d >= -9.2e18 && d <= 9.2e18 && d == static_cast<double>(static_cast<std::int64_t>(d)))
            return static_cast<std::int64_t>(d);
    }
    WrongType(name, "an integer");
}

inline double AsDouble(const JsonValue& value, std::string_view name) {
    if (!value.IsNumber())
        WrongType(name, "a number");
    return value.GetDouble();
}

} // namespace ZR::Spatial::Shape::Services::ArcGis::JsonAccess

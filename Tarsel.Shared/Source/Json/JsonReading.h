#pragma once

// The reading rules every server document follows: how a key is found, what a missing key
// does, and how a JSON value becomes a field of each kind. Failure texts are the
// foundation's variant conversions', so a field fails as the variant read would.

#include <Data/DateTime.h>
#include <Data/JsonDocument.h>
#include <Data/JsonObject.h>
#include <Data/Structures/Uuid.h>

#include <rapidjson/document.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Tarsel::Json::impl {

// The document's tree, parsed under the foundation's limits (depth) and ours (size).
Data::JsonObject Parse(const Data::JsonDocument& document);
// The same tree under the same checks (UTF-8, depth, size, numbers read exactly), read in
// place from a copy of the text that the tree keeps: its strings point into that copy. For
// readers that turn the tree into records and keep no part of it.
Data::JsonObject ParseForReading(const Data::JsonDocument& document);

// The member, or null when absent; a value that is no object has no members.
const rapidjson::Value* Find(const rapidjson::Value& object, std::string_view key);
// "Key <key> does not exist!" when absent.
const rapidjson::Value& Require(const rapidjson::Value& object, std::string_view key);
// A record must be an object: one that is not fails as a missing first key would.
void RequireObject(const rapidjson::Value& value, std::string_view firstKey);

// Conversions of a present value to the field kinds.
std::string StrictText(const rapidjson::Value& value);
std::string LenientText(const rapidjson::Value& value);
std::int64_t Int64(const rapidjson::Value& value);
std::int32_t Int32(const rapidjson::Value& value);
bool Bool(const rapidjson::Value& value);
double Number(const rapidjson::Value& value);
Data::DateTime DateTime(const rapidjson::Value& value);
Data::JsonDocument Document(const rapidjson::Value& value);
// The text without a leading "urn:uuid:", else trimmed of blanks and braces; a text that is
// no UUID fails.
Data::Structures::_UUID Uuid(std::string_view text);

// The members of one record, looked up by key. Servers send the keys in the order they are
// read, so each search starts after the member found last and wraps around.
class Members {
public:
    explicit Members(const rapidjson::Value& object) : m_object(object) {}

    // Null when absent.
    const rapidjson::Value* Find(std::string_view key);
    // "Key <key> does not exist!" when absent.
    const rapidjson::Value& Require(std::string_view key);

private:
    const rapidjson::Value& m_object;
    rapidjson::SizeType m_next = 0;
};

// Optional members: absent or null leaves the field as it is.
template <class Field, class Convert>
void ReadOptional(Members& members, std::string_view key, Field& field, Convert convert) {
    const rapidjson::Value* value = members.Find(key);
    if (value != nullptr && !value->IsNull())
        field = convert(*value);
}

// Required members: absent fails, null converts as the kind reads null.
template <class Field, class Convert>
void ReadRequired(Members& members, std::string_view key, Field& field, Convert convert) {
    field = convert(members.Require(key));
}

// The list failure of a root that is neither array nor object: FATAL with the function and
// the stack, then thrown. The shown text stands for "%s" in the format.
[[noreturn]] void FailListRoot(const char* format, const std::string& shown, const char* function, const char* file,
                               std::int32_t line);

} // namespace Tarsel::Json::impl

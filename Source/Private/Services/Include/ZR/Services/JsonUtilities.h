#pragma once

#include <Data/JsonObject.h>
#include <Data/Variant.h>

#include <rapidjson/document.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Operations on the JSON value handle: handles share their document, and every text
// put into a document is copied into its allocator.
namespace Json {

// Kinds as RapidJSON numbers them: 0 null, 1 false, 2 true, 3 object, 4 array,
// 5 string, 6 number; any other gives null.
Data::JsonObject CreateDocument(int kind);
Data::JsonObject CreateEmptyDocument();
// A new document whose root is a deep copy of the value.
Data::JsonObject FromValue(const rapidjson::Value& value);
// The member's value in the same document; a missing member throws "Key <name> does not exist!".
Data::JsonObject GetMember(const Data::JsonObject& handle, std::string_view name);
void AddStringMember(const Data::JsonObject& handle, rapidjson::Value& object, std::string_view name,
                     std::string_view text);
// Appends the value, which becomes null.
void PushBack(const Data::JsonObject& handle, rapidjson::Value& array, rapidjson::Value& value);
void PushBackCopy(const Data::JsonObject& handle, rapidjson::Value& array, const rapidjson::Value& value);
// Compact JSON text of the handle's value.
std::string ToString(const Data::JsonObject& handle);
std::string ToString(const rapidjson::Value& value);

// Whether the object value has a member of that name; false for a value that is no object.
bool HasMember(const Data::JsonObject& handle, std::string_view name);
// Member names of an object value in document order, repeated names included.
std::vector<std::string> GetMemberNames(const Data::JsonObject& handle);
// The strings of an array value in order, other elements skipped; no array gives none.
std::vector<std::string> GetStringArray(const Data::JsonObject& handle);
// The value as a Variant by its stored kind: integers as Int64, or UInt64 from 2^63 on,
// other numbers as Double, booleans, strings and null directly, objects and arrays as
// new JSON documents.
Data::Variant ToVariant(const Data::JsonObject& handle);
// Refuses a value that nests deeper than the depth or holds a container with more
// entries than allowed; walks without recursion.
void CheckLimits(const rapidjson::Value& value, std::size_t maximumDepth, std::size_t maximumEntries);

// A new document parsed from the bytes; a leading UTF-8 byte-order mark is skipped.
// Text that is not JSON throws "Json content is not valid!".
Data::JsonObject Parse(const char* text, std::size_t length);
inline Data::JsonObject Parse(std::string_view text) { return Parse(text.data(), text.size()); }
// One handle per element of an array value, in order; no array gives none.
std::vector<Data::JsonObject> GetArrayElements(const Data::JsonObject& handle);
// Name -> text of the string members of an object value; the first of a repeated name
// wins, other members are skipped; no object gives none.
std::unordered_map<std::string, std::string> GetStringMembers(const Data::JsonObject& handle);
// The strings of an array value in order (GetStringArray).
inline std::vector<std::string> GetStringElements(const Data::JsonObject& handle) { return GetStringArray(handle); }
// Appends a copy of the text to the array value.
void PushBackString(const Data::JsonObject& handle, rapidjson::Value& array, std::string_view text);

// A text as one JSON string: quotes, reverse solidus and control characters escaped.
std::string QuoteString(std::string_view text);

} // namespace Json

#pragma once

#include <Data/JsonDocument.h>
#include <Data/Variant.h>

#include <rapidjson/document.h>

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace Data {

// A handle on one value of a shared RapidJSON document. Copies share the document,
// which lives while any handle on it does. Not synchronised: one thread at a time.
class JsonObject {
public:
    // No document.
    JsonObject() noexcept = default;
    // A value inside the document; a null value means the root, a null document no value.
    explicit JsonObject(std::shared_ptr<rapidjson::Document> document, rapidjson::Value* value = nullptr);

    // New documents whose root is an empty object or an empty array.
    static JsonObject CreateObject();
    static JsonObject CreateArray();

    bool IsEmpty() const noexcept { return m_value == nullptr; }
    // The value; an empty handle throws.
    const rapidjson::Value& GetValue() const;
    const std::shared_ptr<rapidjson::Document>& GetDocument() const noexcept { return m_document; }

    // Members of an object node; the texts and nodes are copied into this document.
    void AddMember(std::string_view name, std::int64_t value);
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    void AddMember(std::string_view name, T value) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) == sizeof(std::uint64_t))
            AddUnsignedMember(name, value);
        else
            AddMember(name, static_cast<std::int64_t>(value));
    }
    // A NaN or infinite value becomes a null member.
    void AddMember(std::string_view name, double value);
    void AddMember(std::string_view name, float value) { AddMember(name, static_cast<double>(value)); }
    void AddMember(std::string_view name, bool value);
    void AddMember(std::string_view name, std::nullptr_t);
    void AddMember(std::string_view name, std::string_view text);
    void AddMember(std::string_view name, const char* text) { AddMember(name, std::string_view(text)); }
    void AddMember(std::string_view name, const std::string& text) { AddMember(name, std::string_view(text)); }
    void AddMember(std::string_view name, const JsonObject& node);
    void AddNullMember(std::string_view name) { AddMember(name, nullptr); }

    // Appends a copy of the node to an array node.
    void Append(const JsonObject& node);

    // The node as compact JSON text in a new document.
    JsonDocument ToJsonDocument() const;

private:
    rapidjson::Value& Object(std::string_view name);
    void AddUnsignedMember(std::string_view name, std::uint64_t value);
    void Add(std::string_view name, rapidjson::Value& value);

    std::shared_ptr<rapidjson::Document> m_document;
    rapidjson::Value* m_value = nullptr;
};

} // namespace Data

namespace Json {

// A deep copy of a value whose memory comes from the allocator; every text is copied, so
// the copy never points into the source's memory (RapidJSON's own copy shares constant strings).
rapidjson::Value CopyValue(const rapidjson::Value& source, rapidjson::Document::AllocatorType& allocator);

// The length as RapidJSON holds it; throws "Json text is too long!" beyond that.
rapidjson::SizeType TextLength(std::size_t length);

// Compact text of a value: no whitespace, at most 324 decimal places.
std::string ToCompactText(const rapidjson::Value& value);

// A view over a new RapidJSON document parsed from the document's text.
Data::JsonObject FromJsonDocument(const Data::JsonDocument& document);

// A JSON value as a Variant: integers as Int64, other numbers as Double, date-time
// texts as DateTime, other texts as String, objects and arrays as JSON documents.
Data::Variant ToVariant(const rapidjson::Value& value);

// The member's value, or the default when the member is missing, or when it is null
// and the default is not.
Data::Variant GetMemberAsVariant(const Data::JsonObject& object, std::string_view name,
                                 const Data::Variant& defaultValue);

// The member's value converted (ToVariant), or a view of the member's value sharing the
// document; a missing member throws "Key <name> does not exist!".
Data::Variant GetRequiredMemberAsVariant(const Data::JsonObject& object, std::string_view name);
Data::JsonObject GetRequiredMember(const Data::JsonObject& object, std::string_view name);

} // namespace Json

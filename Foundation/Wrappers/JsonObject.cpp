/*
 * Builds, copies and reads RapidJSON trees behind JsonObject. A JsonObject pairs a shared Document
 * with a pointer to one value inside it, so several objects can work on one tree, which lives as
 * long as any of them. Additions copy names, texts and nodes into that Document's allocator, and a
 * finished tree is written as compact text into a JsonDocument. In the other direction, a
 * JsonDocument's text is parsed into a new tree, whose members can be taken as Variants or as
 * further JsonObjects.
 */
#include <Data/JsonObject.h>
#include <Data/JsonReader.h>
#include <Data/JsonWalk.h>

#include <Core/TypeName.h>
#include <Data/DetectDateTime.h>
#include <Data/Errors.h>
#include <Data/Exports.h>

#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace Data {

namespace {

[[noreturn]] void Fail(const char* message) { throw std::runtime_error(message); }

// A document from text this code has just written: the trusted form skips the parse.
Core::Ptr<Interfaces::IJsonDocument> CreateTrustedDocument(const std::string& text) {
    Core::Ptr<Interfaces::IJsonDocument> document;
    ThrowIfError([&](Core::IErrorCode** error) {
        return Data_CreateJsonDocument1(text.c_str(), text.size(), true, document.GetAddressOf(), error);
    });
    if (document.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IJsonDocument>());
    return document;
}

JsonObject CreateRoot(rapidjson::Type type) {
    // No value is passed on, so the JsonObject points at the document's root.
    auto document = std::make_shared<rapidjson::Document>(type);
    return JsonObject(std::move(document));
}

} // namespace

// Keeps the invariant that m_value is null exactly when there is no document. A null value with a
// document means the root.
JsonObject::JsonObject(std::shared_ptr<rapidjson::Document> document, rapidjson::Value* value)
    : m_document(std::move(document)), m_value(value) {
    if (!m_document)
        m_value = nullptr; // a value is only usable with the document that owns it
    else if (m_value == nullptr)
        m_value = m_document.get();
}

JsonObject JsonObject::CreateObject() { return CreateRoot(rapidjson::kObjectType); }

JsonObject JsonObject::CreateArray() { return CreateRoot(rapidjson::kArrayType); }

const rapidjson::Value& JsonObject::GetValue() const {
    if (m_value == nullptr)
        Fail("JsonObject is empty!");
    return *m_value;
}

// The gate for every member addition: it throws for an empty JsonObject, for a value that is not
// an object and for a name too long for RapidJSON, before anything is allocated or changed.
rapidjson::Value& JsonObject::Object(std::string_view name) {
    if (m_value == nullptr || !m_value->IsObject())
        Fail("JsonObject is not object!");
    ::Json::TextLength(name.size());
    return *m_value;
}

// Copies the name into the document's allocator, so the caller's text may go away afterwards. The
// value is moved into the tree and left null; whatever it refers to must already belong to this
// document's allocator.
void JsonObject::Add(std::string_view name, rapidjson::Value& value) {
    rapidjson::Value& object = Object(name);
    auto& allocator = m_document->GetAllocator();
    rapidjson::Value key(name.data() != nullptr ? name.data() : "", ::Json::TextLength(name.size()), allocator);
    // Names are not checked for duplicates: adding "a" twice keeps both members, and a later
    // FindMember returns the first.
    object.AddMember(key, value, allocator);
}

void JsonObject::AddMember(std::string_view name, std::int64_t value) {
    rapidjson::Value node(value);
    Add(name, node);
}

void JsonObject::AddUnsignedMember(std::string_view name, std::uint64_t value) {
    rapidjson::Value node(value);
    Add(name, node);
}

void JsonObject::AddMember(std::string_view name, double value) {
    // The node starts as null and stays so for NaN and infinity, which JSON has no number for and
    // the writer would refuse.
    rapidjson::Value node;
    if (std::isfinite(value))
        node.SetDouble(value);
    Add(name, node);
}

void JsonObject::AddMember(std::string_view name, bool value) {
    rapidjson::Value node(value);
    Add(name, node);
}

void JsonObject::AddMember(std::string_view name, std::nullptr_t) {
    rapidjson::Value node;
    Add(name, node);
}

void JsonObject::AddMember(std::string_view name, std::string_view text) {
    // Called ahead of Add because an empty JsonObject has no document, and the next statement
    // already needs its allocator.
    Object(name);
    rapidjson::Value node(text.data() != nullptr ? text.data() : "", ::Json::TextLength(text.size()),
                          m_document->GetAllocator());
    Add(name, node);
}

void JsonObject::AddMember(std::string_view name, const JsonObject& node) {
    // Checked before the copy for the same reason: m_document may be null.
    Object(name);
    // Copied first: the node may live in this very object.
    rapidjson::Value copy = ::Json::CopyValue(node.GetValue(), m_document->GetAllocator());
    Add(name, copy);
}

void JsonObject::Append(const JsonObject& node) {
    if (m_value == nullptr || !m_value->IsArray())
        Fail("JsonObject is not array!");
    auto& allocator = m_document->GetAllocator();
    // Copied before PushBack, which may reallocate the elements and move the node if it lives in
    // this array.
    rapidjson::Value copy = ::Json::CopyValue(node.GetValue(), allocator);
    m_value->PushBack(copy, allocator);
}

JsonDocument JsonObject::ToJsonDocument() const {
    return JsonDocument(CreateTrustedDocument(::Json::ToCompactText(GetValue())));
}

} // namespace Data

namespace Json {

// Guards the narrowing: with RapidJSON's default 32-bit SizeType, a length of 4294967296 would
// otherwise be cast to 0.
rapidjson::SizeType TextLength(std::size_t length) {
    if (length > std::numeric_limits<rapidjson::SizeType>::max())
        throw std::runtime_error("Json text is too long!");
    return static_cast<rapidjson::SizeType>(length);
}

namespace {

// Hands a value's events to a document, copying every text, so that the copy never
// points into the source's memory.
class CopyingHandler {
public:
    explicit CopyingHandler(rapidjson::Document& document) : m_document(document) {}

    bool Null() { return m_document.Null(); }
    bool Bool(bool value) { return m_document.Bool(value); }
    bool Int(int value) { return m_document.Int(value); }
    bool Uint(unsigned value) { return m_document.Uint(value); }
    bool Int64(std::int64_t value) { return m_document.Int64(value); }
    bool Uint64(std::uint64_t value) { return m_document.Uint64(value); }
    bool Double(double value) { return m_document.Double(value); }
    // The incoming copy flag is ignored. Obeying a false one would store a bare pointer into the
    // source, which dangles once the source's document is gone.
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        return m_document.RawNumber(text, length, true);
    }
    bool String(const char* text, rapidjson::SizeType length, bool) { return m_document.String(text, length, true); }
    bool Key(const char* text, rapidjson::SizeType length, bool) { return m_document.Key(text, length, true); }
    bool StartObject() { return m_document.StartObject(); }
    // The count must be passed on unchanged: the document uses it to take that many members off
    // its stack and form the object.
    bool EndObject(rapidjson::SizeType count) { return m_document.EndObject(count); }
    bool StartArray() { return m_document.StartArray(); }
    bool EndArray(rapidjson::SizeType count) { return m_document.EndArray(count); }

private:
    rapidjson::Document& m_document;
};

} // namespace

// Replays the source as events into a temporary Document that allocates from the given allocator,
// so the copy belongs to the destination and the source may be part of the same tree.
rapidjson::Value CopyValue(const rapidjson::Value& source, rapidjson::Document::AllocatorType& allocator) {
    rapidjson::Document builder(&allocator);
    auto generator = [&](rapidjson::Document& target) {
        CopyingHandler handler(target);
        return Data::Json::Walk(source, handler);
    };
    // Populate runs the generator and then moves the one finished value from the document's stack
    // into its root.
    builder.Populate(generator);
    rapidjson::Value copy;
    // The cast selects Value's assignment, which moves the root out of the builder. The memory
    // stays valid after the builder is destroyed, because the allocator belongs to the caller.
    copy = static_cast<rapidjson::Value&>(builder);
    return copy;
}

std::string ToCompactText(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.SetMaxDecimalPlaces(324);
    if (!Data::Json::Walk(value, writer))
        throw std::runtime_error("Json value cannot be written!");
    return std::string(buffer.GetString(), buffer.GetSize());
}

Data::JsonObject FromJsonDocument(const Data::JsonDocument& document) {
    const Core::Ptr<Data::Interfaces::IJsonDocument>& json = document.GetInterface();
    if (json.IsEmpty())
        Core::detail::ThrowNotAccessible(Core::TypeName<Data::Interfaces::IJsonDocument>());
    if (!json->IsValid())
        throw std::runtime_error("Json document is not valid!");

    std::string_view text;
    if (Data::Interfaces::IString* string = json->GetText()) {
        if (const char* utf8 = string->GetUtf8())
            text = std::string_view(utf8, std::strlen(utf8));
    }
    // A new tree is built, so changes made through the result do not reach the source document.
    auto parsed = std::make_shared<rapidjson::Document>();
    // A trusted text is valid unread; what does not parse here is refused the same way.
    if (!Data::Json::Parse(text, *parsed))
        throw std::runtime_error("Json document is not valid!");
    return Data::JsonObject(std::move(parsed));
}

// Integers that fit 64 signed bits become Int64 and other floating-point numbers become double. An
// unsigned number above the signed range, such as 18446744073709551615, fits neither test and ends
// in the exception at the bottom.
Data::Variant ToVariant(const rapidjson::Value& value) {
    switch (value.GetType()) {
    case rapidjson::kNullType:
        return Data::Variant();
    case rapidjson::kFalseType:
    case rapidjson::kTrueType:
        return Data::Variant(value.GetBool());
    case rapidjson::kNumberType:
        if (value.IsInt64())
            return Data::Variant(static_cast<std::int64_t>(value.GetInt64()));
        if (value.IsDouble())
            return Data::Variant(value.GetDouble());
        break;
    case rapidjson::kStringType: {
        std::string_view text(value.GetString(), value.GetStringLength());
        // Both flags are off, so "2024" and "2024-05" stay text; "2024-01-02" has the shape of a
        // full date and becomes a date-time if the reader accepts it.
        if (Core::Ptr<Data::Interfaces::IDateTime> dateTime = Data::DetectDateTime(text, false, false))
            return Data::Variant(dateTime);
        return Data::Variant::FromString(text);
    }
    // A nested object or array leaves the tree as a document of its own, written out as compact
    // text.
    case rapidjson::kObjectType:
    case rapidjson::kArrayType: return Data::Variant(Data::CreateTrustedDocument(ToCompactText(value)));
    }
    throw std::runtime_error("Unsupported variant type");
}

Data::Variant GetMemberAsVariant(const Data::JsonObject& object, std::string_view name,
                                 const Data::Variant& defaultValue) {
    const rapidjson::Value& value = object.GetValue();
    if (!value.IsObject())
        throw std::runtime_error("JsonObject is not object!");
    // StringRef only points at the name, which is enough for a lookup and avoids a copy.
    rapidjson::Value key(rapidjson::StringRef(name.data() != nullptr ? name.data() : "", TextLength(name.size())));
    auto member = value.FindMember(key);
    if (member == value.MemberEnd())
        return defaultValue;
    Data::Variant converted = ToVariant(member->value);
    // A member that is present but null also yields the default, unless the default is empty too;
    // then the converted member is returned.
    if (Data::Structures::IsNullOrEmpty(converted) && !Data::Structures::IsNullOrEmpty(defaultValue))
        return defaultValue;
    return converted;
}

namespace {

// Only a missing member is an error; one that is present with a null value is returned like any
// other. The reference points into the object's tree.
const rapidjson::Value& RequiredMember(const Data::JsonObject& object, std::string_view name) {
    const rapidjson::Value& value = object.GetValue();
    if (!value.IsObject())
        throw std::runtime_error("JsonObject is not object!");
    rapidjson::Value key(rapidjson::StringRef(name.data() != nullptr ? name.data() : "", TextLength(name.size())));
    auto member = value.FindMember(key);
    if (member == value.MemberEnd())
        throw std::runtime_error("Key " + std::string(name) + " does not exist!");
    return member->value;
}

} // namespace

Data::Variant GetRequiredMemberAsVariant(const Data::JsonObject& object, std::string_view name) {
    return ToVariant(RequiredMember(object, name));
}

Data::JsonObject GetRequiredMember(const Data::JsonObject& object, std::string_view name) {
    const rapidjson::Value& member = RequiredMember(object, name);
    // Sharing the document keeps the member's memory alive even when the parent JsonObject is
    // gone. The result refers to the member itself, so changes through it show in the parent. Take
    // it again after adding to the parent, since growth can move the members.
    return Data::JsonObject(object.GetDocument(), const_cast<rapidjson::Value*>(&member));
}

} // namespace Json

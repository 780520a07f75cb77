/*
 * Creates, searches, extends and prints RapidJSON trees held by shared document handles. A tree's
 * contents must come from the allocator of its own document, so the functions that add to a tree
 * take the handle beside the value. Values from elsewhere are rebuilt by DeepCopy on the target's
 * allocator. Type mismatches and missing keys throw std::runtime_error before RapidJSON's own
 * assertions can be reached.
 */
#include "JsonUtilities.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>

namespace Json {

namespace {

// Guards the narrowing cast: with a 32-bit SizeType, a text of 4294967296 bytes would otherwise
// become length 0.
rapidjson::SizeType Length(std::string_view text) {
    if (text.size() > std::numeric_limits<rapidjson::SizeType>::max())
        throw std::runtime_error("Json text is too long!");
    return static_cast<rapidjson::SizeType>(text.size());
}

// The reference is valid only while some handle still holds the document.
rapidjson::Document& DocumentOf(const Data::JsonObject& handle) {
    const auto& document = handle.GetDocument();
    if (!document)
        throw std::runtime_error("JsonObject is empty!");
    return *document;
}

// Hands a value's events to a document, copying every text, so the copy never points
// into the source's memory (RapidJSON's own copy shares constant strings).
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
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        return m_document.RawNumber(text, length, true);
    }
    // The ignored flag is false for constant strings; passing it on would store a pointer into the
    // source instead of a copy.
    bool String(const char* text, rapidjson::SizeType length, bool) { return m_document.String(text, length, true); }
    bool Key(const char* text, rapidjson::SizeType length, bool) { return m_document.Key(text, length, true); }
    bool StartObject() { return m_document.StartObject(); }
    // The document keeps finished values on a stack, and the count tells it how many members to
    // take off: 2 for an object with two keys.
    bool EndObject(rapidjson::SizeType count) { return m_document.EndObject(count); }
    bool StartArray() { return m_document.StartArray(); }
    bool EndArray(rapidjson::SizeType count) { return m_document.EndArray(count); }

private:
    rapidjson::Document& m_document;
};

// The builder works on the caller's allocator, so the copied contents outlive the builder and last
// as long as that allocator. If the source stops the event stream, the result is null.
rapidjson::Value DeepCopy(const rapidjson::Value& source, rapidjson::Document::AllocatorType& allocator) {
    rapidjson::Document builder(&allocator);
    // Populate takes its generator by non-const reference, so the lambda needs a name.
    auto generator = [&](rapidjson::Document& target) {
        CopyingHandler handler(target);
        return source.Accept(handler);
    };
    builder.Populate(generator);
    rapidjson::Value copy;
    // RapidJSON assignment moves: the copy takes over the root and leaves the builder null.
    copy = static_cast<rapidjson::Value&>(builder);
    return copy;
}

} // namespace

// Kinds follow rapidjson::Type, 0 (null) to 6 (number): 3 gives an empty object, 4 an empty array.
// Values outside that range, such as -1 or 7, give null.
Data::JsonObject CreateDocument(int kind) {
    rapidjson::Type type = rapidjson::kNullType;
    if (kind >= rapidjson::kNullType && kind <= rapidjson::kNumberType)
        type = static_cast<rapidjson::Type>(kind);
    auto document = std::make_shared<rapidjson::Document>(type);
    if (type == rapidjson::kNumberType)
        document->SetInt(0); // the integer 0, not 0.0
    return Data::JsonObject(std::move(document));
}

// Empty means a null root; the document itself exists, so DocumentOf accepts the handle.
Data::JsonObject CreateEmptyDocument() { return Data::JsonObject(std::make_shared<rapidjson::Document>()); }

Data::JsonObject FromValue(const rapidjson::Value& value) {
    auto document = std::make_shared<rapidjson::Document>();
    rapidjson::Value copy = DeepCopy(value, document->GetAllocator());
    // The cast assigns only the root value, leaving the document's allocator, which owns the
    // copied contents, in place.
    static_cast<rapidjson::Value&>(*document) = copy;
    return Data::JsonObject(std::move(document));
}

Data::JsonObject GetMember(const Data::JsonObject& handle, std::string_view name) {
    const rapidjson::Value& value = handle.GetValue();
    if (!value.IsObject())
        throw std::runtime_error("JsonObject is not object!");
    // StringRef borrows the name with its length, so the lookup copies nothing and needs no
    // terminating zero.
    const auto member = value.FindMember(rapidjson::Value(rapidjson::StringRef(name.data(), Length(name))));
    if (member == value.MemberEnd())
        throw std::runtime_error("Key " + std::string(name) + " does not exist!");
    // The handle shares the document, so the member lives as long as it does.
    return Data::JsonObject(handle.GetDocument(), const_cast<rapidjson::Value*>(&member->value));
}

// The object must belong to the handle's document. Key and text are copied, so the caller's views
// may end afterwards. Existing keys are not looked up: adding a name twice leaves two members.
void AddStringMember(const Data::JsonObject& handle, rapidjson::Value& object, std::string_view name,
                     std::string_view text) {
    if (!object.IsObject())
        throw std::runtime_error("JsonObject is not object!");
    auto& allocator = DocumentOf(handle).GetAllocator();
    rapidjson::Value key(name.data(), Length(name), allocator);
    rapidjson::Value string(text.data(), Length(text), allocator);
    object.AddMember(key, string, allocator);
}

// Moves the value into the array and leaves the caller's null. Its contents must come from the
// same document's allocator; for others use PushBackCopy.
void PushBack(const Data::JsonObject& handle, rapidjson::Value& array, rapidjson::Value& value) {
    if (!array.IsArray())
        throw std::runtime_error("JsonObject is not array!");
    array.PushBack(value, DocumentOf(handle).GetAllocator());
}

void PushBackCopy(const Data::JsonObject& handle, rapidjson::Value& array, const rapidjson::Value& value) {
    if (!array.IsArray())
        throw std::runtime_error("JsonObject is not array!");
    auto& allocator = DocumentOf(handle).GetAllocator();
    // The copy is complete before the array can grow and move its elements, so the value may even
    // be an element of this array.
    rapidjson::Value copy = DeepCopy(value, allocator);
    array.PushBack(copy, allocator);
}

std::string ToString(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    // The writer refuses NaN and infinity by default, which ends up here as an exception.
    if (!value.Accept(writer))
        throw std::runtime_error("Json value cannot be written!");
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string ToString(const Data::JsonObject& handle) { return ToString(handle.GetValue()); }

// Returns a complete JSON string literal, with the surrounding quotes and the needed escapes: the
// three characters a"b become the six characters "a\"b".
std::string QuoteString(std::string_view text) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.String(text.data(), Length(text));
    return std::string(buffer.GetString(), buffer.GetSize());
}

} // namespace Json

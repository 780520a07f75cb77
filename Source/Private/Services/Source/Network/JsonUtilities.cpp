#include <ZR/Services/JsonUtilities.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <Data/JsonDocument.h>
#include <Data/JsonReader.h>

#include <memory>
#include <stdexcept>
#include <utility>

namespace Json {

namespace {

rapidjson::Document& DocumentOf(const Data::JsonObject& handle) {
    const auto& document = handle.GetDocument();
    if (!document)
        throw std::runtime_error("JsonObject is empty!");
    return *document;
}

} // namespace

Data::JsonObject CreateDocument(int kind) {
    rapidjson::Type type = rapidjson::kNullType;
    if (kind >= rapidjson::kNullType && kind <= rapidjson::kNumberType)
        type = static_cast<rapidjson::Type>(kind);
    auto document = std::make_shared<rapidjson::Document>(type);
    if (type == rapidjson::kNumberType)
        document->SetInt(0); // the integer 0, not 0.0
    return Data::JsonObject(std::move(document));
}

Data::JsonObject CreateEmptyDocument() { return Data::JsonObject(std::make_shared<rapidjson::Document>()); }

Data::JsonObject FromValue(const rapidjson::Value& value) {
    auto document = std::make_shared<rapidjson::Document>();
    rapidjson::Value copy = CopyValue(value, document->GetAllocator());
    static_cast<rapidjson::Value&>(*document) = copy;
    return Data::JsonObject(std::move(document));
}

Data::JsonObject GetMember(const Data::JsonObject& handle, std::string_view name) {
    const rapidjson::Value& value = handle.GetValue();
    if (!value.IsObject())
        throw std::runtime_error("JsonObject is not object!");
    const auto member = value.FindMember(rapidjson::Value(rapidjson::StringRef(name.data(), TextLength(name.size()))));
    if (member == value.MemberEnd())
        throw std::runtime_error("Key " + std::string(name) + " does not exist!");
    // The handle shares the document, so the member lives as long as it does.
    return Data::JsonObject(handle.GetDocument(), const_cast<rapidjson::Value*>(&member->value));
}

void AddStringMember(const Data::JsonObject& handle, rapidjson::Value& object, std::string_view name,
                     std::string_view text) {
    if (!object.IsObject())
        throw std::runtime_error("JsonObject is not object!");
    auto& allocator = DocumentOf(handle).GetAllocator();
    rapidjson::Value key(name.data(), TextLength(name.size()), allocator);
    rapidjson::Value string(text.data(), TextLength(text.size()), allocator);
    object.AddMember(key, string, allocator);
}

void PushBack(const Data::JsonObject& handle, rapidjson::Value& array, rapidjson::Value& value) {
    if (!array.IsArray())
        throw std::runtime_error("JsonObject is not array!");
    array.PushBack(value, DocumentOf(handle).GetAllocator());
}

void PushBackCopy(const Data::JsonObject& handle, rapidjson::Value& array, const rapidjson::Value& value) {
    if (!array.IsArray())
        throw std::runtime_error("JsonObject is not array!");
    auto& allocator = DocumentOf(handle).GetAllocator();
    rapidjson::Value copy = CopyValue(value, allocator);
    array.PushBack(copy, allocator);
}

std::string ToString(const rapidjson::Value& value) { return ToCompactText(value); }

std::string ToString(const Data::JsonObject& handle) { return ToString(handle.GetValue()); }

bool HasMember(const Data::JsonObject& handle, std::string_view name) {
    const rapidjson::Value& value = handle.GetValue();
    if (!value.IsObject())
        return false;
    return value.FindMember(rapidjson::Value(rapidjson::StringRef(name.data(), TextLength(name.size())))) !=
           value.MemberEnd();
}

std::vector<std::string> GetMemberNames(const Data::JsonObject& handle) {
    const rapidjson::Value& value = handle.GetValue();
    std::vector<std::string> names;
    if (!value.IsObject())
        return names;
    names.reserve(value.MemberCount());
    for (const auto& member : value.GetObject())
        names.emplace_back(member.name.GetString(), member.name.GetStringLength());
    return names;
}

std::vector<std::string> GetStringArray(const Data::JsonObject& handle) {
    const rapidjson::Value& value = handle.GetValue();
    std::vector<std::string> texts;
    if (!value.IsArray())
        return texts;
    for (const auto& item : value.GetArray())
        if (item.IsString())
            texts.emplace_back(item.GetString(), item.GetStringLength());
    return texts;
}

Data::Variant ToVariant(const Data::JsonObject& handle) {
    const rapidjson::Value& value = handle.GetValue();
    switch (value.GetType()) {
    case rapidjson::kNullType: return Data::Variant();
    case rapidjson::kFalseType:
    case rapidjson::kTrueType: return Data::Variant(value.GetBool());
    case rapidjson::kNumberType:
        if (value.IsInt64())
            return Data::Variant(static_cast<std::int64_t>(value.GetInt64()));
        if (value.IsUint64())
            return Data::Variant(static_cast<std::uint64_t>(value.GetUint64()));
        return Data::Variant(value.GetDouble());
    case rapidjson::kStringType:
        return Data::Variant::FromString(std::string_view(value.GetString(), value.GetStringLength()));
    case rapidjson::kObjectType:
    case rapidjson::kArrayType: return Data::Variant(Data::JsonDocument::Parse(ToCompactText(value)).GetInterface());
    }
    return Data::Variant();
}

void CheckLimits(const rapidjson::Value& root, std::size_t maximumDepth, std::size_t maximumEntries) {
    std::vector<std::pair<const rapidjson::Value*, std::size_t>> pending{{&root, 1}};
    while (!pending.empty()) {
        const auto [value, depth] = pending.back();
        pending.pop_back();
        if (!value->IsObject() && !value->IsArray())
            continue;
        if (depth > maximumDepth)
            throw std::runtime_error("Json document nests deeper than " + std::to_string(maximumDepth) +
                                     " levels (MaximumJsonDepth)!");
        const std::size_t entries = value->IsObject() ? value->MemberCount() : value->Size();
        if (entries > maximumEntries)
            throw std::runtime_error("Json container holds more than " + std::to_string(maximumEntries) +
                                     " entries (MaximumJsonEntries)!");
        if (value->IsObject()) {
            for (const auto& member : value->GetObject())
                pending.emplace_back(&member.value, depth + 1);
        } else {
            for (const auto& item : value->GetArray())
                pending.emplace_back(&item, depth + 1);
        }
    }
}

Data::JsonObject Parse(const char* text, std::size_t length) {
    const std::string_view bytes(text != nullptr ? text : "", text != nullptr ? length : 0);
    auto document = std::make_shared<rapidjson::Document>();
    // The foundation's reader: no recursion, and no deeper than the trees may be walked.
    bool tooDeep = false;
    if (!Data::Json::Parse(bytes, *document, &tooDeep))
        throw std::runtime_error(tooDeep ? "Json content nests deeper than " +
                                               std::to_string(Data::Json::MaximumDepth) + " levels!"
                                         : std::string("Json content is not valid!"));
    return Data::JsonObject(std::move(document));
}

std::vector<Data::JsonObject> GetArrayElements(const Data::JsonObject& handle) {
    const rapidjson::Value& value = handle.GetValue();
    std::vector<Data::JsonObject> elements;
    if (!value.IsArray())
        return elements;
    elements.reserve(value.Size());
    for (const auto& item : value.GetArray())
        elements.emplace_back(handle.GetDocument(), const_cast<rapidjson::Value*>(&item));
    return elements;
}

std::unordered_map<std::string, std::string> GetStringMembers(const Data::JsonObject& handle) {
    const rapidjson::Value& value = handle.GetValue();
    std::unordered_map<std::string, std::string> members;
    if (!value.IsObject())
        return members;
    for (const auto& member : value.GetObject())
        if (member.value.IsString())
            members.try_emplace(std::string(member.name.GetString(), member.name.GetStringLength()),
                                std::string(member.value.GetString(), member.value.GetStringLength()));
    return members;
}

void PushBackString(const Data::JsonObject& handle, rapidjson::Value& array, std::string_view text) {
    if (!array.IsArray())
        throw std::runtime_error("JsonObject is not array!");
    auto& allocator = DocumentOf(handle).GetAllocator();
    rapidjson::Value string(text.data(), TextLength(text.size()), allocator);
    array.PushBack(string, allocator);
}

std::string QuoteString(std::string_view text) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.String(text.data(), TextLength(text.size()));
    return std::string(buffer.GetString(), buffer.GetSize());
}

} // namespace Json

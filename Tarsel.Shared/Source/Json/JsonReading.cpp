#include "JsonReading.h"

#include "../Limits.h"

#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Data/Errors.h>
#include <Data/Exports.h>
#include <Data/JsonReader.h>
#include <Data/Variant.h>
#include <Platform/AppResult.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace Tarsel::Json::impl {

namespace {

constexpr const char* StringToPrimitive = "String cannot be converted to the primitive type!";

std::string_view TextOf(const rapidjson::Value& value) {
    return std::string_view(value.GetString(), value.GetStringLength());
}

// What rule 3 makes of a value, for the kinds whose reads fail with the variant's text.
Data::Variant AsVariant(const rapidjson::Value& value) {
    if (value.IsString())
        return Data::Variant::FromString(TextOf(value));
    return ::Json::ToVariant(value);
}

} // namespace

namespace {

void CheckDocument(const Data::JsonDocument& document) {
    if (document.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IJsonDocument>());
    if (Data::Interfaces::IString* text = document->GetText();
        text != nullptr && text->GetLength() > Limits::MaxServerDocumentBytes)
        throw std::runtime_error(Core::StringFormat("Json document is larger than MaxServerDocumentBytes (%llu bytes)!",
                                                    static_cast<unsigned long long>(Limits::MaxServerDocumentBytes)));
}

// A tree read in place, with the pool it lives in and the text its strings point into.
struct InPlaceTree {
    explicit InPlaceTree(std::size_t length) : text(new char[length + 1]), tree(&pool) {}

    std::unique_ptr<char[]> text;
    // Chunks of the pool's own size come from memory the heap reuses; one chunk the
    // size of the text was fresh pages on every call.
    rapidjson::MemoryPoolAllocator<> pool;
    rapidjson::Document tree;
};

} // namespace

Data::JsonObject Parse(const Data::JsonDocument& document) {
    CheckDocument(document);
    return ::Json::FromJsonDocument(document);
}

Data::JsonObject ParseForReading(const Data::JsonDocument& document) {
    CheckDocument(document);
    if (!document->IsValid())
        throw std::runtime_error("Json document is not valid!");
    std::string_view bytes;
    if (Data::Interfaces::IString* string = document->GetText()) {
        // The length is read after the conversion, in UTF-8 bytes, as the foundation reads it.
        if (const char* utf8 = string->GetUtf8())
            bytes = std::string_view(utf8, static_cast<std::size_t>(string->GetLength()));
    }
    auto holder = std::make_shared<InPlaceTree>(bytes.size());
    std::memcpy(holder->text.get(), bytes.data(), bytes.size());
    holder->text[bytes.size()] = '\0';
    std::size_t start = 0;
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        start = 3;
    // As Data::Json::Read checks: the encoding of the whole text first, then the grammar,
    // the depth and the numbers through the foundation's forwarder.
    bool parsed = Data::Json::IsUtf8(bytes.substr(start));
    if (parsed) {
        auto generator = [&](rapidjson::Document& target) {
            rapidjson::InsituStringStream input(holder->text.get() + start);
            Data::Json::DepthLimitedForwarder<rapidjson::Document> handler(&target);
            rapidjson::Reader reader;
            constexpr unsigned flags = (Data::Json::ReadFlags | rapidjson::kParseInsituFlag) &
                                       ~unsigned{rapidjson::kParseValidateEncodingFlag};
            parsed = !reader.Parse<flags>(input, handler).IsError();
            return parsed;
        };
        holder->tree.Populate(generator);
    }
    if (!parsed)
        throw std::runtime_error("Json document is not valid!");
    Data::Json::KeepLastMembers(holder->tree, holder->tree.GetAllocator());
    return Data::JsonObject(std::shared_ptr<rapidjson::Document>(holder, &holder->tree));
}

const rapidjson::Value* Find(const rapidjson::Value& object, std::string_view key) {
    if (!object.IsObject())
        return nullptr;
    const auto member =
        object.FindMember(rapidjson::Value(rapidjson::StringRef(key.data(), ::Json::TextLength(key.size()))));
    return member == object.MemberEnd() ? nullptr : &member->value;
}

const rapidjson::Value& Require(const rapidjson::Value& object, std::string_view key) {
    const rapidjson::Value* value = Find(object, key);
    if (value == nullptr)
        throw std::runtime_error("Key " + std::string(key) + " does not exist!");
    return *value;
}

const rapidjson::Value* Members::Find(std::string_view key) {
    if (!m_object.IsObject())
        return nullptr;
    const rapidjson::SizeType count = m_object.MemberCount();
    const auto begin = m_object.MemberBegin();
    for (rapidjson::SizeType step = 0; step < count; ++step) {
        const rapidjson::SizeType index = m_next + step < count ? m_next + step : m_next + step - count;
        const auto& member = begin[index];
        if (member.name.GetStringLength() == key.size() &&
            std::memcmp(member.name.GetString(), key.data(), key.size()) == 0) {
            m_next = index + 1 < count ? index + 1 : 0;
            return &member.value;
        }
    }
    return nullptr;
}

const rapidjson::Value& Members::Require(std::string_view key) {
    const rapidjson::Value* value = Find(key);
    if (value == nullptr)
        throw std::runtime_error("Key " + std::string(key) + " does not exist!");
    return *value;
}

void RequireObject(const rapidjson::Value& value, std::string_view firstKey) {
    if (!value.IsObject())
        throw std::runtime_error("Key " + std::string(firstKey) + " does not exist!");
}

std::string StrictText(const rapidjson::Value& value) {
    if (value.IsString())
        return std::string(TextOf(value));
    return ::Json::ToVariant(value).GetString();
}

// A text is taken as sent: only date-time fields read ISO-shaped texts as dates.
std::string LenientText(const rapidjson::Value& value) {
    if (value.IsString())
        return std::string(TextOf(value));
    return ::Json::ToVariant(value).ToString();
}

std::int64_t Int64(const rapidjson::Value& value) {
    if (value.IsString())
        throw std::runtime_error(StringToPrimitive);
    return ::Json::ToVariant(value).ToInt64();
}

std::int32_t Int32(const rapidjson::Value& value) {
    if (value.IsString())
        throw std::runtime_error(StringToPrimitive);
    return ::Json::ToVariant(value).ToInt32();
}

// True for any number that is not zero, at its full width; fractions truncate first.
bool Bool(const rapidjson::Value& value) {
    if (value.IsString())
        throw std::runtime_error(StringToPrimitive);
    if (value.IsBool())
        return value.GetBool();
    if (value.IsNull())
        return false;
    if (value.IsInt64())
        return value.GetInt64() != 0;
    if (value.IsDouble())
        return std::trunc(value.GetDouble()) != 0.0;
    return ::Json::ToVariant(value).ToBool();
}

double Number(const rapidjson::Value& value) {
    if (value.IsString())
        throw std::runtime_error(StringToPrimitive);
    return ::Json::ToVariant(value).ToDouble();
}

Data::DateTime DateTime(const rapidjson::Value& value) {
    if (value.IsString()) {
        // Every ISO 8601 form goes to the foundation's one reader, zone offsets moved to UTC;
        // a text it refuses fails below with the variant's own error.
        const std::string text(TextOf(value));
        Core::Ptr<Data::Interfaces::IDateTime> read;
        Core::Ptr<Core::IErrorCode> refused;
        if (text.find('\0') == std::string::npos &&
            Data_CreateDateTimeFromIso8601(text.c_str(), read.GetAddressOf(), refused.GetAddressOf()) && read)
            return Data::DateTime(std::move(read));
    }
    // Null gives an empty date-time, anything else the variant's error.
    return Data::DateTime(Core::Ptr<Data::Interfaces::IDateTime>(AsVariant(value).GetDateTime()));
}

Data::JsonDocument Document(const rapidjson::Value& value) {
    if (value.IsObject() || value.IsArray()) {
        // The compact text as the foundation writes it (::Json::ToCompactText), by a writer
        // and into a buffer kept by the thread: records carry several small documents each.
        thread_local rapidjson::StringBuffer buffer;
        thread_local rapidjson::Writer<rapidjson::StringBuffer> writer;
        buffer.Clear();
        writer.Reset(buffer);
        writer.SetMaxDecimalPlaces(324);
        if (!value.Accept(writer))
            throw std::runtime_error("Json value cannot be written!");
        Core::Ptr<Data::Interfaces::IJsonDocument> document;
        Data::ThrowIfError([&](Core::IErrorCode** error) {
            return Data_CreateJsonDocument1(buffer.GetString(), buffer.GetSize(), true, document.GetAddressOf(), error);
        });
        if (buffer.GetSize() > (std::size_t{1} << 20))
            buffer.ShrinkToFit();
        if (document.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IJsonDocument>());
        return Data::JsonDocument(std::move(document));
    }
    return Data::JsonDocument(Core::Ptr<Data::Interfaces::IJsonDocument>(AsVariant(value).GetJsonDocument()));
}

Data::Structures::_UUID Uuid(std::string_view text) {
    std::string_view core = text;
    constexpr std::string_view urn = "urn:uuid:";
    if (core.substr(0, urn.size()) == urn) {
        core.remove_prefix(urn.size());
    } else {
        core = Core::TrimView(core, " {}");
    }
    Data::Structures::_UUID uuid{};
    if (core.empty() || !Data_UuidFromString1(core.data(), core.size(), &uuid))
        throw std::runtime_error("Text is not a UUID: " + std::string(text));
    return uuid;
}

void FailListRoot(const char* format, const std::string& shown, const char* function, const char* file,
                  std::int32_t line) {
    Platform::Logger::Fatal(function, file, line, Core::StringFormat(format, shown.c_str()));
}

} // namespace Tarsel::Json::impl

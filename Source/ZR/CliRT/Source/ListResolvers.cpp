#include "ListResolvers.h"

#include "InputDataSources.h"
#include "ResolverDownloads.h"
#include "ResolverSupport.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Data/Array.h>
#include <Data/DateTime.h>
#include <Data/Exports.h>
#include <Data/ExportsContainers.h>
#include <Data/ExportsSecurity.h>
#include <Data/ExportsValues.h>
#include <Data/JsonDocument.h>
#include <Data/JsonReader.h>
#include <Data/ObjectList.h>
#include <Platform/CommandLine.h>
#include <Platform/Logger.h>

#include <rapidjson/document.h>

#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace ZR::Api::Extensions::Internal {

using Data::Structures::ValueType;

namespace {

#define ZR_LOG(level, ...) Platform::Logger::LogRecord(level, __func__, __FILE__, __LINE__, __VA_ARGS__)

const char* ErrorText(std::errc code) {
    return code == std::errc::result_out_of_range ? "Numerical result out of range" : "Invalid argument";
}

// A number of type T from the whole piece; a piece that is no such number fails the list.
template <class T>
Data::Variant NumberFromText(const std::string& text) {
    T number{};
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, code] = std::from_chars(first, last, number);
    if (code != std::errc())
        throw std::runtime_error(
            Core::StringFormat("Invalid numeric value: Value (%s)! %s", text.c_str(), ErrorText(code)));
    if (end != last)
        throw std::runtime_error(Core::StringFormat("Invalid numeric value: Value (%s)! Partial match", text.c_str()));
    return Data::Variant(number);
}

std::string StripQuotes(const std::string& piece) {
    std::size_t first = 0;
    std::size_t last = piece.size();
    while (first < last && piece[first] == '"')
        ++first;
    while (last > first && piece[last - 1] == '"')
        --last;
    std::string text = piece.substr(first, last - first);
    if (text.size() > 1 && text.find("\"\"") != std::string::npos) {
        std::string joined;
        for (std::size_t i = 0; i < text.size(); ++i) {
            joined += text[i];
            if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"')
                ++i;
        }
        text = std::move(joined);
    }
    return text;
}

bool LooksLikeJson(const std::string& text) {
    return text.size() >= 2 &&
           ((text.front() == '{' && text.back() == '}') || (text.front() == '[' && text.back() == ']'));
}

Data::VariantList ListOf(const std::vector<Data::Variant>& items) {
    Data::VariantList list;
    for (const Data::Variant& item : items)
        list.GetInterface()->Add(&item);
    return list;
}

// One builder row: elements of representation T set from each variant.
template <class T, class Convert>
Core::Ptr<Data::Interfaces::ITypedArray> BuildValues(const std::vector<Data::Variant>& items, std::uint32_t elementType,
                                                     const char* typeName, Convert convert) {
    std::vector<T> buffer(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        buffer[i] = convert(items[i]);
    Core::Ptr<Data::Interfaces::ITypedArray> array;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_CreateTypedArray(buffer.data(), sizeof(T), buffer.size(), elementType, array.GetAddressOf(), error);
    });
    array->SetTypeName(typeName);
    array->SetTypeName2(typeName);
    return array;
}

// Object rows: the typed array takes its own reference to every element; ours go with the buffer.
Core::Ptr<Data::Interfaces::ITypedArray> BuildObjects(const std::vector<Data::Variant>& items,
                                                      std::uint32_t elementType, const char* typeName, bool strings) {
    std::vector<Core::Ptr<Core::IObject>> owned(items.size());
    std::vector<Core::IObject*> buffer(items.size(), nullptr);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (strings && items[i].GetType() == ValueType::String)
            owned[i] = Core::Ptr<Core::IObject>(items[i].ToStringInterface());
        else if (items[i].GetKind() == Data::Structures::ValueKind::Reference)
            owned[i] = items[i].ToObject();
        buffer[i] = owned[i].GetRaw();
    }
    Core::Ptr<Data::Interfaces::ITypedArray> array;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_CreateTypedArray(buffer.data(), sizeof(Core::IObject*), buffer.size(), elementType,
                                     array.GetAddressOf(), error);
    });
    array->SetTypeName(typeName);
    array->SetTypeName2(typeName);
    return array;
}

bool IsObjectRow(std::uint16_t code) { return (code >= 17 && code <= 22) || code == 24 || code == 25 || code == 26; }

} // namespace

Data::Variant VariantFromText(const std::string& text, ValueType type) {
    switch (type) {
    case ValueType::Null: return Data::Variant();
    case ValueType::Int16: return NumberFromText<std::int16_t>(text);
    case ValueType::Int32: return NumberFromText<std::int32_t>(text);
    case ValueType::Int64: return NumberFromText<std::int64_t>(text);
    case ValueType::UInt16: return NumberFromText<std::uint16_t>(text);
    case ValueType::UInt32: return NumberFromText<std::uint32_t>(text);
    case ValueType::UInt64: return NumberFromText<std::uint64_t>(text);
    case ValueType::Byte: return NumberFromText<std::uint8_t>(text);
    case ValueType::SByte: return NumberFromText<std::int8_t>(text);
    case ValueType::Double: return NumberFromText<double>(text);
    case ValueType::Float: return NumberFromText<float>(text);
    case ValueType::String: {
        const std::string unquoted = StripQuotes(text);
        if (LooksLikeJson(unquoted)) {
            const Data::JsonDocument document = LoadJson(unquoted);
            if (document.IsValid())
                return Data::Variant(document.GetInterface());
        }
        return Data::Variant::FromString(unquoted);
    }
    case ValueType::DateTime: return Data::Variant(Data::DateTime::FromIso8601(text).GetInterface());
    default: throw std::runtime_error(Core::StringFormat("Type not supported: Value (%s)", text.c_str()));
    }
}

std::vector<Data::Variant> JsonArrayToVariants(std::string_view json) {
    std::vector<Data::Variant> items;
    rapidjson::Document document;
    if (!Data::Json::Parse(json, document) || !document.IsArray())
        return items;
    for (const rapidjson::Value& element : document.GetArray()) {
        if (element.IsString())
            items.push_back(
                Data::Variant::FromString(std::string_view(element.GetString(), element.GetStringLength())));
        else if (element.IsInt64())
            items.emplace_back(static_cast<std::int64_t>(element.GetInt64()));
        else if (element.IsDouble())
            items.emplace_back(element.GetDouble());
    }
    return items;
}

Data::VariantList ExtractVariantListProperty(Data::Properties&, const std::string& key, const Data::Variant& value,
                                             const ResolvePropertiesOptions& options) {
    const ValueType type = value.GetType();
    if (options.ResolveText && type == ValueType::String) {
        Data::VariantList list;
        for (const std::string& piece : Platform::CommandLine::SplitCommandLine(value.ToString(), " ", "")) {
            // The splitter hands back a text of blanks whole.
            if (piece.find_first_not_of(' ') == std::string::npos)
                continue;
            const ValueType detected = Data_DetectValueType(piece.data(), piece.size());
            const Data::Variant item = VariantFromText(piece, detected);
            list.GetInterface()->Add(&item);
        }
        return list;
    }
    if (options.ResolveJson && (type == ValueType::JsonDocument || type == ValueType::String)) {
        const std::string text = value.ToString();
        if (JsonRootIs(text, false, true)) {
            ZR_LOG(Platform::Logger::LevelDebug, "Creating VariantList from key %s of json array type", key.c_str());
            return ListOf(JsonArrayToVariants(text));
        }
    }
    return Data::VariantList(Core::Ptr<Data::Interfaces::IVariantList>());
}

Core::Ptr<Data::Interfaces::ITypedArray> CreateTypedArrayFromVariants(const std::vector<Data::Variant>& items,
                                                                      std::uint32_t elementType) {
    const auto code = static_cast<std::uint16_t>(elementType & 0xFFFFu);
    switch (code) {
    case 2:
    case 16:
        return BuildValues<void*>(items, elementType, "std::nullptr_t", [](const Data::Variant&) { return nullptr; });
    case 3:
        return BuildValues<std::int16_t>(items, elementType, "short",
                                         [](const Data::Variant& v) { return v.ToInt16(); });
    case 4:
        return BuildValues<std::int32_t>(items, elementType, "int", [](const Data::Variant& v) { return v.ToInt32(); });
    case 5:
        return BuildValues<std::int64_t>(items, elementType, "__int64",
                                         [](const Data::Variant& v) { return v.ToInt64(); });
    case 6:
        return BuildValues<Data::Int128>(items, elementType, "struct Core::Int128",
                                         [](const Data::Variant& v) { return v.ToInt128(); });
    case 7:
        return BuildValues<std::uint16_t>(items, elementType, "unsigned short",
                                          [](const Data::Variant& v) { return v.ToUInt16(); });
    case 8:
        return BuildValues<std::uint32_t>(items, elementType, "unsigned int",
                                          [](const Data::Variant& v) { return v.ToUInt32(); });
    case 9:
        return BuildValues<std::uint64_t>(items, elementType, "unsigned __int64",
                                          [](const Data::Variant& v) { return v.ToUInt64(); });
    case 10:
        return BuildValues<Data::UInt128>(items, elementType, "struct Core::UInt128",
                                          [](const Data::Variant& v) { return v.ToUInt128(); });
    case 11:
        return BuildValues<std::uint8_t>(items, elementType, "unsigned char",
                                         [](const Data::Variant& v) { return v.ToByte(); });
    case 12:
        return BuildValues<std::int8_t>(items, elementType, "char", [](const Data::Variant& v) { return v.ToSByte(); });
    case 13:
        return BuildValues<double>(items, elementType, "double", [](const Data::Variant& v) { return v.ToDouble(); });
    case 14: return BuildValues<float>(items, elementType, "float", [](const Data::Variant& v) { return v.ToFloat(); });
    case 15:
        return BuildValues<std::uint8_t>(items, elementType, "bool",
                                         [](const Data::Variant& v) { return std::uint8_t(v.ToBool() ? 1 : 0); });
    case 17: return BuildObjects(items, elementType, "struct Core::Object", false);
    case 18: return BuildObjects(items, elementType, "struct Data::Array", false);
    case 19: return BuildObjects(items, elementType, "struct Data::String", true);
    case 20: return BuildObjects(items, elementType, "struct Data::DateTime", false);
    case 21: return BuildObjects(items, elementType, "struct Data::JsonDocument", false);
    case 22: return BuildObjects(items, elementType, "struct Data::XmlDocument", false);
    case 23:
        return BuildValues<Data::Structures::_UUID>(items, elementType, "struct Core::Uuid",
                                                    [](const Data::Variant& v) {
                                                        Data::Structures::_UUID id{};
                                                        const Data::UInt128 bytes = v.GetBytes16();
                                                        static_assert(sizeof id == sizeof bytes);
                                                        std::memcpy(&id, &bytes, sizeof id);
                                                        return id;
                                                    });
    case 24: return BuildObjects(items, elementType, "struct Core::ErrorCode", false);
    case 25: return BuildObjects(items, elementType, "struct Data::ObjectList", false);
    case 26: return BuildObjects(items, elementType, "struct Data::StringList", false);
    default: throw std::runtime_error("Can't dispatch a call due to unknown type.");
    }
}

bool ResolveVariantListProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                                const ResolvePropertiesOptions& options) {
    const Data::VariantList list = ExtractVariantListProperty(properties, key, value, options);
    if (list.GetInterface().IsEmpty())
        return HandleNotResolved(properties, key, value, options);
    StoreObject(properties, key, Core::Ptr<Core::IObject>(list.GetInterface()));
    return true;
}

bool ResolveTypedArrayProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                               const ResolvePropertiesOptions& options) {
    const Data::VariantList list = ExtractVariantListProperty(properties, key, value, options);
    if (list.GetInterface().IsEmpty())
        return HandleNotResolved(properties, key, value, options);
    const std::vector<Data::Variant> items = list.ToVector();
    if (items.empty())
        throw std::runtime_error("Vector of Variants cannot be empty when constructing a TypedArray!");
    const auto codeOf = [](const Data::Variant& item) {
        const auto code = static_cast<std::uint16_t>(item.GetType());
        return code == 0 ? std::uint16_t(17) : code;
    };
    // Inline and referenced strings are one element type: only the type codes must agree.
    const std::uint16_t code = codeOf(items.front());
    for (const Data::Variant& item : items)
        if (codeOf(item) != code)
            throw std::runtime_error("Not all variants have the same type!");
    const std::uint32_t kind = IsObjectRow(code) ? 1u : static_cast<std::uint32_t>(items.front().GetKind());
    const Core::Ptr<Data::Interfaces::ITypedArray> array = CreateTypedArrayFromVariants(items, (kind << 16) | code);
    StoreObject(properties, key, Core::Ptr<Core::IObject>(array));
    return true;
}

bool ResolveEnumProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                         const ResolvePropertiesOptions& options) {
    if (!options.ResolveText || value.GetType() != ValueType::String)
        return HandleNotResolved(properties, key, value, options);
    const Data::ObjectList choices = Data::ObjectList::FromStrings({value.ToString()});
    Core::Ptr<Data::Interfaces::IEnum> choice;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_CreateEnum(choices.GetInterface().GetRaw(), choice.GetAddressOf(), error);
    });
    StoreObject(properties, key, Core::Ptr<Core::IObject>(choice));
    return true;
}

std::string DecodeBase64(Data::Interfaces::IEncoding* encoding, const std::string& text) {
    const Data::Array input = BytesArray(text.data(), text.size());
    Core::Ptr<Data::Interfaces::IArray> output;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return encoding->Decode(input.GetInterface().GetRaw(), output.GetAddressOf(), error);
    });
    if (output.IsEmpty() || output->GetSize() == 0)
        return std::string();
    return std::string(static_cast<const char*>(output->GetData()), static_cast<std::size_t>(output->GetSize()));
}

bool ResolveArrayProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                          const ResolvePropertiesOptions& options) {
    const std::string text = value.ToString();
    if (options.ResolveJson) {
        rapidjson::Document document;
        if (Data::Json::Parse(text, document) && document.IsObject()) {
            ZR_LOG(Platform::Logger::LevelDebug, "Creating Array from key %s", key.c_str());
            const auto member = document.FindMember("base64");
            if (member != document.MemberEnd()) {
                const std::string encoded =
                    member->value.IsString() ? std::string(member->value.GetString(), member->value.GetStringLength())
                                             : std::string();
                Core::Ptr<Data::Interfaces::IEncoding> base64;
                Core::CallChecked([&](Core::IErrorCode** error) {
                    return Data_CreateEncodingInstanceBase64(base64.GetAddressOf(), error);
                });
                const std::string bytes = DecodeBase64(base64.GetRaw(), encoded);
                StoreObject(properties, key,
                            Core::Ptr<Core::IObject>(BytesArray(bytes.data(), bytes.size()).GetInterface()));
                return true;
            }
            if (!options.ResolveFiles)
                ZR_RESOLVER_FAIL(
                    Core::StringFormat("Missing 'base64' property within json! Json was: %s", text.c_str()));
        }
    }
    if (!options.ResolveFiles)
        return HandleNotResolved(properties, key, value, options);
    const bool jsonShaped = options.ResolveJson && JsonRootIs(text, true, true);
    // A text the URL parser refuses (a multi-line JSON text among them) is no file.
    const std::optional<ParsedUrl> url = TryParseUrl(text);
    if (url && url->Scheme == "file" && !jsonShaped) {
        const std::filesystem::path& path = url->Path;
        ZR_LOG(Platform::Logger::LevelDebug, "Creating Array from key %s with value %s", key.c_str(), text.c_str());
        std::error_code error;
        if (!std::filesystem::exists(path, error))
            ZR_RESOLVER_FAIL(Core::StringFormat("File does not exists [%s] while trying to resolve key %s",
                                                path.c_str(), key.c_str()));
        std::ifstream file(path, std::ios::binary);
        if (!file)
            ZR_RESOLVER_FAIL(Core::StringFormat("Failed to open file [%s]", path.c_str()));
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        StoreObject(properties, key, Core::Ptr<Core::IObject>(BytesArray(bytes.data(), bytes.size()).GetInterface()));
        return true;
    }
    if (options.ResolveText && jsonShaped && value.GetType() == ValueType::String) {
        ZR_LOG(Platform::Logger::LevelDebug, "Creating Array from key %s with value %s", key.c_str(), text.c_str());
        StoreObject(properties, key, Core::Ptr<Core::IObject>(BytesArray(text.data(), text.size()).GetInterface()));
        return true;
    }
    return HandleNotResolved(properties, key, value, options);
}

bool ResolveJsonProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                         const ResolvePropertiesOptions& options) {
    if (value.GetType() == ValueType::JsonDocument && value.GetKind() == Data::Structures::ValueKind::Reference) {
        properties.SetValue(key, value);
        return true;
    }
    if (options.ResolveJson && value.GetType() == ValueType::String) {
        const std::string text = value.ToString();
        const Data::JsonDocument document = LoadJson(text);
        if (document.IsValid()) {
            ZR_LOG(Platform::Logger::LevelDebug, "Creating JsonDocument from key %s with value %s", key.c_str(),
                   text.c_str());
            StoreObject(properties, key, Core::Ptr<Core::IObject>(document.GetInterface()));
            return true;
        }
    }
    const DataSourcePtr source = CreateInputDataSource(value, options);
    if (source.IsEmpty())
        return HandleNotResolved(properties, key, value, options);
    const std::string text = value.ToString();
    if (IsFileDataSource(*source)) {
        const ParsedUrl url = ParseUrl(GetDataSourceFilePath(*source));
        if (url.Scheme == "file") {
            if (!PathExists(url.Path))
                ZR_RESOLVER_FAIL(Core::StringFormat("Path does not exists: %s", url.Url.ToString().c_str()));
            ZR_LOG(Platform::Logger::LevelDebug, "Creating JsonDocument from key %s with value %s", key.c_str(),
                   text.c_str());
            const Data::JsonDocument document = LoadJson(ReadWholeFile(url.Path, true));
            if (!document.IsValid())
                ZR_RESOLVER_FAIL(Core::StringFormat("Path content is not json!: %s", url.Url.ToString().c_str()));
            StoreObject(properties, key, Core::Ptr<Core::IObject>(document.GetInterface()));
            return true;
        }
    }
    if (IsUrlDataSource(*source)) {
        const ParsedUrl url = ParseUrl(GetDataSourceUrl(*source));
        if (IsWebScheme(url.Scheme)) {
            ZR_LOG(Platform::Logger::LevelDebug, "Creating JsonDocument from key %s with value %s", key.c_str(),
                   text.c_str());
            const DownloadResult downloaded = Download(url.Url, AcceptJson, DownloadBody::Json);
            if (downloaded.Failed())
                ZR_RESOLVER_FAIL(Core::StringFormat("Failed to download json content: %s", downloaded.Error.c_str()));
            // Stored as it came: the checking store refuses a document that is not valid JSON.
            Core::CallChecked([&](Core::IErrorCode** error) {
                return properties.GetInterface()->SetRawValue(key.c_str(), &downloaded.Value, error);
            });
            return true;
        }
    }
    return HandleNotResolved(properties, key, value, options);
}

} // namespace ZR::Api::Extensions::Internal

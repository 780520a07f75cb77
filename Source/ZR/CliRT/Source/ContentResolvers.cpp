#include "ContentResolvers.h"

#include "InputDataSources.h"
#include "ListResolvers.h"
#include "ResolverDownloads.h"
#include "ResolverSupport.h"

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <Data/ExportsContainers.h>
#include <Data/ExportsSecurity.h>
#include <Data/ExportsTableConversion.h>
#include <Data/ExportsTables.h>
#include <Data/JsonObject.h>
#include <Data/JsonReader.h>
#include <Pixmill/Exports.h>

#include <stdexcept>

namespace ZR::Api::Extensions::Internal {

using Data::Structures::ValueType;

namespace {

bool IsTextValue(const Data::Variant& value) {
    return value.GetType() == ValueType::String || value.GetType() == ValueType::JsonDocument;
}

Core::Ptr<Data::Interfaces::ITable> NewTable() {
    Core::Ptr<Data::Interfaces::ITable> table;
    Core::CallChecked([&](Core::IErrorCode** error) { return Data_CreateTable(table.GetAddressOf(), error); });
    if (table.IsEmpty())
        ThrowNotAccessible<Data::Interfaces::ITable>();
    return table;
}

// The table of a JSON array of objects or of one object; empty for any other document.
Core::Ptr<Data::Interfaces::ITable> TableFromJson(const rapidjson::Document& document) {
    if (document.IsArray()) {
        Core::Ptr<Data::Interfaces::ITable> table = NewTable();
        for (const rapidjson::Value& element : document.GetArray())
            AppendJsonObjectRow(element, *table);
        return table;
    }
    if (document.IsObject()) {
        Core::Ptr<Data::Interfaces::ITable> table = NewTable();
        AppendJsonObjectRow(document, *table);
        return table;
    }
    return {};
}

void StoreTable(Data::Properties& properties, const std::string& key,
                const Core::Ptr<Data::Interfaces::ITable>& table) {
    StoreObject(properties, key, Core::Ptr<Core::IObject>(static_cast<Core::IObject*>(table.GetRaw())));
}

} // namespace

void AppendJsonObjectRow(const rapidjson::Value& value, Data::Interfaces::ITable& table) {
    if (!value.IsObject())
        throw std::runtime_error(
            "Object in the array is not of the type object! Data structure is inconsistent across array!");
    if (table.GetColumnCount() == 0)
        for (const auto& member : value.GetObject())
            table.AddColumn(member.name.GetString());
    Data::Interfaces::IRow* row = table.AddRow();
    if (row == nullptr)
        ThrowNotAccessible<Data::Interfaces::IRow>();
    for (const auto& member : value.GetObject()) {
        const char* name = member.name.GetString();
        if (!table.HasColumn(name))
            table.AddColumn(name);
        const Data::Variant cell = ::Json::ToVariant(member.value);
        Core::Ptr<Core::IErrorCode> error;
        row->SetValueByName(name, &cell, error.GetAddressOf());
        if (error)
            throw std::runtime_error("Error while setting cell value");
    }
}

Core::Ptr<Data::Interfaces::ITable> TableFromText(const std::string& text) {
    rapidjson::Document document;
    if (Data::Json::Parse(text, document))
        if (Core::Ptr<Data::Interfaces::ITable> table = TableFromJson(document))
            return table;
    Core::Ptr<Data::Interfaces::ITable> table;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return Data_ParseCsv(text.data(), text.size(), table.GetAddressOf(), error); });
    if (table.IsEmpty())
        ThrowNotAccessible<Data::Interfaces::ITable>();
    return table;
}

bool ResolveTableProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                          const ResolvePropertiesOptions& options) {
    const std::string text = value.ToString();
    if (options.ResolveJson && IsTextValue(value)) {
        rapidjson::Document document;
        if (Data::Json::Parse(text, document) && (document.IsArray() || document.IsObject())) {
            ZR_RESOLVER_LOG(Platform::Logger::LevelDebug, "Creating Table from key %s of json %s type", key.c_str(),
                            document.IsArray() ? "array" : "object");
            StoreTable(properties, key, TableFromJson(document));
            return true;
        }
    }
    const DataSourcePtr source = CreateInputDataSource(value, options);
    if (source.IsEmpty())
        return HandleNotResolved(properties, key, value, options);
    if (IsFileDataSource(*source)) {
        const ParsedUrl url = ParseUrl(GetDataSourceFilePath(*source));
        if (url.Scheme == "file") {
            if (!PathExists(url.Path))
                ZR_RESOLVER_FAIL(Core::StringFormat("File %s not found!", url.Path.c_str()));
            ZR_RESOLVER_LOG(Platform::Logger::LevelDebug, "Creating Table from key %s with value %s", key.c_str(),
                            text.c_str());
            StoreTable(properties, key, TableFromText(ReadWholeFile(url.Path, true)));
            return true;
        }
    }
    if (IsUrlDataSource(*source)) {
        const ParsedUrl url = ParseUrl(GetDataSourceUrl(*source));
        if (IsWebScheme(url.Scheme)) {
            ZR_RESOLVER_LOG(Platform::Logger::LevelDebug, "Creating Table from key %s with value %s", key.c_str(),
                            text.c_str());
            const DownloadResult downloaded = Download(url.Url, AcceptText, DownloadBody::Table);
            if (downloaded.Failed())
                ZR_RESOLVER_FAIL(Core::StringFormat("Failed to download table content: %s", downloaded.Error.c_str()));
            properties.SetValue(key, downloaded.Value);
            return true;
        }
    }
    return HandleNotResolved(properties, key, value, options);
}

Core::Ptr<Pixmill::IImage> CreateImageFromMemoryBytes(const void* data, std::uint64_t size) {
    Core::Ptr<Pixmill::IImage> image;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return CreateImageFromMemoryStream(data, size, image.GetAddressOf(), error); });
    if (image.IsEmpty())
        ThrowNotAccessible<Pixmill::IImage>();
    return image;
}

bool ResolveImageProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                          const ResolvePropertiesOptions& options) {
    const std::string text = value.ToString();
    const auto store = [&](const Core::Ptr<Pixmill::IImage>& image) {
        StoreObject(properties, key, Core::Ptr<Core::IObject>(static_cast<Core::IObject*>(image.GetRaw())));
        return true;
    };
    if (options.ResolveJson && IsTextValue(value)) {
        rapidjson::Document document;
        if (Data::Json::Parse(text, document) && document.IsObject()) {
            ZR_RESOLVER_LOG(Platform::Logger::LevelDebug, "Creating Image from key %s with value %s", key.c_str(),
                            text.c_str());
            const auto member = document.FindMember("base64");
            if (member == document.MemberEnd())
                ZR_RESOLVER_FAIL(
                    Core::StringFormat("Missing 'base64' property within json! Json was: %s", text.c_str()));
            Core::Ptr<Data::Interfaces::IEncoding> base64;
            Core::CallChecked([&](Core::IErrorCode** error) {
                return Data_CreateEncodingInstanceBase64(base64.GetAddressOf(), error);
            });
            const std::string bytes = DecodeBase64(base64.GetRaw(), ::Json::ToVariant(member->value).ToString());
            return store(CreateImageFromMemoryBytes(bytes.data(), bytes.size()));
        }
    }
    const DataSourcePtr source = CreateInputDataSource(value, options);
    if (source.IsEmpty())
        return HandleNotResolved(properties, key, value, options);
    if (IsFileDataSource(*source)) {
        const ParsedUrl url = ParseUrl(GetDataSourceFilePath(*source));
        if (url.Scheme == "file") {
            ZR_RESOLVER_LOG(Platform::Logger::LevelDebug, "Creating Image from key %s with value %s", key.c_str(),
                            text.c_str());
            if (!PathExists(url.Path))
                ZR_RESOLVER_FAIL(Core::StringFormat("File does not exists [%s] while trying to resolve key %s",
                                                    url.Path.c_str(), key.c_str()));
            Core::Ptr<Pixmill::IImage> image;
            if (!OpenImageA(url.Path.c_str(), image.GetAddressOf()) || image.IsEmpty())
                throw std::runtime_error("Invalid file!");
            return store(image);
        }
    }
    if (IsUrlDataSource(*source)) {
        const ParsedUrl url = ParseUrl(GetDataSourceUrl(*source));
        if (IsWebScheme(url.Scheme)) {
            ZR_RESOLVER_LOG(Platform::Logger::LevelDebug, "Creating Image from key %s with value %s", key.c_str(),
                            text.c_str());
            const DownloadResult downloaded = Download(url.Url, AcceptImages, DownloadBody::Bytes);
            if (downloaded.Failed())
                ZR_RESOLVER_FAIL(Core::StringFormat("Failed to download Image content: %s", downloaded.Error.c_str()));
            auto* array = dynamic_cast<Data::Interfaces::IArray*>(downloaded.Value.GetObject());
            if (array == nullptr)
                ThrowNotAccessible<Data::Interfaces::IArray>();
            return store(CreateImageFromMemoryBytes(array->GetData(), array->GetSize()));
        }
    }
    return HandleNotResolved(properties, key, value, options);
}

} // namespace ZR::Api::Extensions::Internal

#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/ArcGisFeatureService.h>

#include "ArcGisJson.h"

#include <Core/LogRecord.h>
#include <Data/Errors.h>
#include <Data/Exports.h>
#include <Data/ExportsSchema.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Variant.h>
#include <Platform/Http/HttpClient.h>
#include <ZR/Spatial/Shape/TableLoaders.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace ZR::Spatial::Shape::Services::ArcGis {

using ::Data::Structures::ValueType;

namespace {

constexpr const char* SourceFile = "Source/Private/ShapeAccess/Source/ArcGisFeatureService.cpp";

std::string FixedSix(double value) {
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

// The value-with-default reads of a layer list entry: a missing member, a null or a
// value of another kind gives the default.
std::string TextOr(const Json::Value& object, const char* key, std::string fallback) {
    const Json::Value* value = Json::Member(object, key);
    if (value == nullptr || value->IsNull())
        return fallback;
    if (value->IsString())
        return Json::Text(*value);
    if (value->IsInt64())
        return std::to_string(value->GetInt64());
    return fallback;
}

std::int32_t Int32Or(const Json::Value& object, const char* key, std::int32_t fallback) {
    const Json::Value* value = Json::Member(object, key);
    if (value == nullptr || !value->IsNumber())
        return fallback;
    const double number = std::trunc(value->GetDouble());
    if (value->IsInt())
        return value->GetInt();
    if (!(number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max()))
        return fallback;
    return static_cast<std::int32_t>(number);
}

double DoubleOr(const Json::Value& object, const char* key, double fallback) {
    const Json::Value* value = Json::Member(object, key);
    return value != nullptr && value->IsNumber() ? value->GetDouble() : fallback;
}

bool BoolOr(const Json::Value& object, const char* key, bool fallback) {
    const Json::Value* value = Json::Member(object, key);
    if (value == nullptr)
        return fallback;
    if (value->IsBool())
        return value->GetBool();
    if (value->IsNumber())
        return value->GetDouble() != 0;
    return fallback;
}

std::vector<std::string> TextList(const Json::Value& object, const char* key) {
    std::vector<std::string> list;
    const Json::Value* value = Json::Member(object, key);
    if (value == nullptr || !value->IsArray())
        return list;
    for (const Json::Value& entry : value->GetArray())
        if (entry.IsString())
            list.push_back(Json::Text(entry));
    return list;
}

// The attribute type of an ArcGIS field type (first matching word), or Null for none.
ValueType ValueTypeOfField(const std::string& type) {
    if (type.find("String") != std::string::npos)
        return ValueType::String;
    if (type.find("Integer") != std::string::npos || type.find("OID") != std::string::npos)
        return ValueType::Int64;
    if (type.find("Date") != std::string::npos)
        return ValueType::DateTime;
    if (type.find("Double") != std::string::npos)
        return ValueType::Double;
    if (type.find("Bool") != std::string::npos)
        return ValueType::Bool;
    if (type.find("Single") != std::string::npos)
        return ValueType::Double;
    return ValueType::Null;
}

::Data::Variant DefaultOf(ValueType type) {
    switch (type) {
    case ValueType::String: return ::Data::Variant::FromString("");
    case ValueType::Int64: return ::Data::Variant(std::int64_t{0});
    case ValueType::Double: return ::Data::Variant(-1.0);
    case ValueType::Bool: return ::Data::Variant(false);
    case ValueType::DateTime: {
        Core::Ptr<::Data::Interfaces::IDateTime> epoch;
        if (!Data_CreateDateTimeFromPosixTime(0, epoch.GetAddressOf()) || !epoch)
            throw std::runtime_error("Failed to create");
        return ::Data::Variant(epoch);
    }
    default: return ::Data::Variant();
    }
}

} // namespace

std::int32_t LayerDescription::EpsgCode() const noexcept {
    const std::int32_t code = LatestWkid != 0 ? LatestWkid : Wkid;
    return code == 102100 ? 3857 : code;
}

Core::Ptr<ZR::Interfaces::ICrs> CrsOfCode(std::int32_t code) {
    if (code == 102100)
        code = 3857;
    if (code <= 0)
        return {};
    return ZR::Spatial::Projection::CrsFromEpsg(code);
}

LayerDescription ParseLayerDescription(std::string_view text) {
    rapidjson::Document document;
    Json::ParseDocument(text, document, "Invalid json content!");
    if (!document.IsObject())
        throw std::runtime_error("Invalid json content!");
    LayerDescription description;
    if (const Json::Value* reference = Json::Member(document, "sourceSpatialReference");
        reference != nullptr && reference->IsObject()) {
        if (const Json::Value* wkid = Json::Member(*reference, "wkid"); wkid != nullptr && wkid->IsInt())
            description.Wkid = wkid->GetInt();
        if (const Json::Value* latest = Json::Member(*reference, "latestWkid"); latest != nullptr && latest->IsInt())
            description.LatestWkid = latest->GetInt();
    }
    if (const Json::Value* id = Json::Member(document, "id"); id != nullptr) {
        if (id->IsString())
            description.Id = Json::Text(*id);
        else if (id->IsInt64())
            description.Id = std::to_string(id->GetInt64());
        else if (id->IsNumber())
            description.Id = FixedSix(id->GetDouble());
    }
    Json::ReadString(document, "description", description.Description);
    Json::ReadString(document, "name", description.Name);
    if (const Json::Value* visible = Json::Member(document, "defaultVisibility"); visible != nullptr) {
        if (visible->IsBool())
            description.DefaultVisibility = visible->GetBool();
        else if (visible->IsString())
            description.DefaultVisibility = Json::Text(*visible) == "1";
    }
    Json::ReadString(document, "geometryType", description.GeometryType);
    if (const Json::Value* drawing = Json::Member(document, "drawingInfo"); drawing != nullptr) {
        if (const Json::Value* renderer = Json::Member(*drawing, "renderer"); renderer != nullptr) {
            Json::ReadString(*renderer, "type", description.RendererType);
            if (const Json::Value* symbol = Json::Member(*renderer, "defaultSymbol"); symbol != nullptr)
                Json::ReadString(*symbol, "type", description.DefaultSymbolType);
        }
    }
    if (const Json::Value* fields = Json::Member(document, "fields"); fields != nullptr && fields->IsArray()) {
        for (const Json::Value& entry : fields->GetArray()) {
            FieldDescription field;
            Json::ReadString(entry, "name", field.Name);
            Json::ReadString(entry, "alias", field.Alias);
            Json::ReadString(entry, "type", field.Type);
            if (const Json::Value* length = Json::Member(entry, "length"); length != nullptr && length->IsInt())
                field.Length = length->GetInt();
            if (const Json::Value* domain = Json::Member(entry, "domain"); domain != nullptr && domain->IsObject()) {
                Json::ReadString(*domain, "name", field.DomainName);
                Json::ReadString(*domain, "description", field.DomainDescription);
                if (const Json::Value* coded = Json::Member(*domain, "codedValues");
                    coded != nullptr && coded->IsArray())
                    for (const Json::Value& value : coded->GetArray()) {
                        if (std::string name; Json::ReadString(value, "name", name))
                            field.CodedValueNames.push_back(std::move(name));
                        if (const Json::Value* code = Json::Member(value, "code"); code != nullptr) {
                            if (code->IsNumber())
                                field.CodedValueCodes.push_back(FixedSix(code->GetDouble()));
                            else if (code->IsString())
                                field.CodedValueCodes.push_back(Json::Text(*code));
                        }
                    }
            }
            description.Fields.push_back(std::move(field));
        }
    }
    if (const Json::Value* capabilities = Json::Member(document, "advancedQueryCapabilities");
        capabilities != nullptr) {
        if (const Json::Value* paging = Json::Member(*capabilities, "supportsPagination");
            paging != nullptr && paging->IsBool())
            description.SupportsPagination = paging->GetBool();
    }
    if (const Json::Value* maximum = Json::Member(document, "maxRecordCount"); maximum != nullptr && maximum->IsInt())
        description.MaxRecordCount = maximum->GetInt();
    if (const Json::Value* extent = Json::Member(document, "extent"); extent != nullptr && extent->IsObject()) {
        const auto read = [&](const char* key) {
            const Json::Value* value = Json::Member(*extent, key);
            return value != nullptr && value->IsNumber() ? value->GetDouble() : 0.0;
        };
        description.Extent = {{read("xmin"), read("ymin")}, {read("xmax"), read("ymax")}};
    }
    for (const FieldDescription& field : description.Fields)
        if (field.Type == "esriFieldTypeOID") {
            description.IdAttribute = field.Name;
            break;
        }
    if (description.IdAttribute.empty())
        throw std::runtime_error("Fatal: Id attribute not found!");
    return description;
}

Core::Ptr<::Data::Interfaces::ISchema> CreateAttributeSchema(const std::vector<FieldDescription>& fields) {
    ::Data::Structures::_UUID uuid{};
    Data_NewUuid(&uuid);
    Core::Ptr<::Data::Interfaces::ISchema> schema;
    ::Data::ThrowIfError([&](Core::IErrorCode** error) {
        return Data_CreateSchema(&uuid, "Undefined", "Undefined schema", schema.GetAddressOf(), error);
    });
    for (const FieldDescription& field : fields) {
        if (field.Name == "shape" || field.Name == "SHAPE")
            continue;
        const ValueType type = ValueTypeOfField(field.Type);
        if (type == ValueType::Null)
            continue;
        const char* name = field.Name.c_str();
        ::Data::ThrowIfError([&](Core::IErrorCode** error) {
            return schema->AddColumn(name, "Attribute Properties", name, static_cast<std::int32_t>(type), "", "",
                                     error);
        });
        if (type == ValueType::String)
            ::Data::ThrowIfError([&](Core::IErrorCode** error) { return schema->SetWidth(name, field.Length, error); });
        const ::Data::Variant value = DefaultOf(type);
        ::Data::ThrowIfError([&](Core::IErrorCode** error) { return schema->SetDefaultValue(name, &value, error); });
    }
    return schema;
}

ShapeLayer CreateEmptyLayer(const std::string& name, const std::string& geometryType,
                            const std::vector<FieldDescription>& fields, std::int32_t wkid,
                            const std::string& idAttribute) {
    std::int32_t code = 0;
    // A multipoint layer holds points.
    if (geometryType.find("Point") != std::string::npos || geometryType.find("Multipoint") != std::string::npos)
        code = 1;
    else if (geometryType.find("Polyline") != std::string::npos)
        code = 2;
    else if (geometryType.find("Polygon") != std::string::npos)
        code = 3;
    const Core::Ptr<::Data::Interfaces::ISchema> schema = CreateAttributeSchema(fields);
    Core::Ptr<Shape::impl::ShapeLayerImpl> layer = Shape::impl::CreateShapeLayer(code);
    ApplySchemaToLayer(*layer, schema.GetRaw());
    layer->SetName(name.c_str());
    if (Core::Ptr<ZR::Interfaces::ICrs> crs = CrsOfCode(wkid))
        layer->SetSourceCrs(crs.GetRaw());
    layer->SetIdentifierName(idAttribute.c_str());
    return ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(layer));
}

namespace impl {

ArcGISFeaturesImpl::ArcGISFeaturesImpl(const std::string& serviceUrl, BearerToken token)
    : m_client(Platform::Network::Http::HttpClient::Create(serviceUrl, "zrhttp/2").GetInterface()),
      m_token(std::move(token)) {}

Core::Ptr<ArcGISFeaturesImpl> ArcGISFeaturesImpl::Create(const std::string& serviceUrl, BearerToken token) {
    auto service = Core::Ptr<ArcGISFeaturesImpl>::Adopt(new ArcGISFeaturesImpl(serviceUrl, std::move(token)));
    service->Load(serviceUrl);
    return service;
}

void ArcGISFeaturesImpl::Load(const std::string& serviceUrl) {
    std::string url = serviceUrl;
    const std::size_t n = url.size();
    const std::size_t q = url.rfind('?');
    const std::size_t s = url.rfind('/');
    if (!(n >= 2 && q == n - 1 && s == n - 2)) {
        if (!(n >= 1 && s == n - 1) && !(n >= 2 && s == n - 2))
            url += '/';
        if (url.empty() || url.back() != '?')
            url += '?';
    }
    const std::string body = HttpGet(AppendJsonFormat(url), m_client, m_token);
    if (body.empty()) {
        m_itemInfo = ItemInfo{};
        m_itemInfo.Culture.clear();
        return;
    }
    rapidjson::Document document;
    Json::ParseDocument(body, document);
    if (const Json::Value* layers = Json::Member(document, "layers"); layers != nullptr && layers->IsArray()) {
        for (const Json::Value& entry : layers->GetArray()) {
            LayerInfo info;
            info.Id = TextOr(entry, "id", "");
            info.Name = TextOr(entry, "name", "");
            info.ParentLayerId = Int32Or(entry, "parentLayerId", -1);
            info.DefaultVisibility = BoolOr(entry, "defaultVisibility", false);
            info.MinScale = DoubleOr(entry, "minScale", std::numeric_limits<double>::max());
            info.MaxScale = Int32Or(entry, "maxScale", std::numeric_limits<std::int32_t>::lowest());
            info.Type = TextOr(entry, "type", "");
            info.GeometryType = TextOr(entry, "geometryType", "esriGeometryNull");
            info.ServiceUrl = serviceUrl;
            std::int32_t index = -1;
            for (std::size_t i = 0; i < EsriGeometryType.size(); ++i)
                if (EsriGeometryType[i] == info.GeometryType)
                    index = static_cast<std::int32_t>(i);
            // An unknown geometry, or an id that would add to the URL, loses only its layer.
            if (index < 0) {
                Platform::Logger::LogRecord(Platform::Logger::LevelWarn,
                                            "ZR::Spatial::Shape::Services::ArcGis::impl::ArcGISFeaturesImpl::Load",
                                            SourceFile, __LINE__, "ArcGis: layer %s has the unknown geometry type %s",
                                            info.Name.c_str(), info.GeometryType.c_str());
                continue;
            }
            info.GeometryTypeIndex = index;
            if (info.Id.empty() || info.GeometryTypeIndex == 0 || info.Type != "Feature Layer")
                continue;
            if (!Json::IsDigits(info.Id)) {
                Platform::Logger::LogRecord(
                    Platform::Logger::LevelWarn, "ZR::Spatial::Shape::Services::ArcGis::impl::ArcGISFeaturesImpl::Load",
                    SourceFile, __LINE__, "ArcGis: layer %s has an id that is not a number", info.Name.c_str());
                continue;
            }
            AddLayerInfo(info);
        }
    }
    ReadItemInfo(serviceUrl);
}

void ArcGISFeaturesImpl::AddLayerInfo(const LayerInfo& info) {
    m_layersById.emplace(info.Id, info);
    m_idsByName.emplace(info.Name, info.Id);
}

void ArcGISFeaturesImpl::ReadItemInfo(const std::string& serviceUrl) {
    const std::string body = HttpGet(AppendJsonFormat(GetItemInfoUrl(serviceUrl)), m_client, m_token);
    rapidjson::Document document;
    Json::ParseDocument(body, document);
    ItemInfo info;
    const auto text = [&](const char* key, std::string& target) { target = TextOr(document, key, target); };
    text("culture", info.Culture);
    text("name", info.Name);
    text("guid", info.Guid);
    text("catalogPath", info.CatalogPath);
    text("snippet", info.Snippet);
    text("description", info.Description);
    text("summary", info.Summary);
    text("title", info.Title);
    info.Tags = TextList(document, "tags");
    text("type", info.Type);
    info.TypeKeywords = TextList(document, "typeKeywords");
    text("thumbnail", info.Thumbnail);
    text("url", info.Url);
    if (const Json::Value* extent = Json::Member(document, "extent"); extent != nullptr && extent->IsArray())
        for (const Json::Value& pair : extent->GetArray())
            if (pair.IsArray() && pair.Size() >= 2 && pair[0].IsNumber() && pair[1].IsNumber())
                info.Extent.push_back(
                    {static_cast<std::int32_t>(std::clamp(pair[0].GetDouble(), -2147483648.0, 2147483647.0)),
                     static_cast<std::int32_t>(std::clamp(pair[1].GetDouble(), -2147483648.0, 2147483647.0))});
    text("spatialReference", info.SpatialReference);
    text("accessInformation", info.AccessInformation);
    text("licenseInfo", info.LicenseInfo);
    m_itemInfo = std::move(info);
}

LayerContainer ArcGISFeaturesImpl::GetLayer(const std::string& name) {
    const auto id = m_idsByName.find(name);
    if (id == m_idsByName.end())
        throw std::runtime_error("Layer Information not found!");
    const auto info = m_layersById.find(id->second);
    if (info == m_layersById.end())
        throw std::runtime_error("Layer Information not found!");
    auto container = m_containersById.find(id->second);
    if (container == m_containersById.end())
        container =
            m_containersById.emplace(id->second, LayerContainer(m_client, info->second, m_itemInfo.Culture, m_token))
                .first;
    return container->second;
}

} // namespace impl

} // namespace ZR::Spatial::Shape::Services::ArcGis

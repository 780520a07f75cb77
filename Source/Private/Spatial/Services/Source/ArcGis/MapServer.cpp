/*
 * Connects to an ArcGIS map server over HTTP, reads its item information and lists its feature
 * layers. The constructor builds one client from the scheme and authority of the URL, checks how a
 * token would travel and fetches the item information at once, so it fails when that request
 * fails. GetFeatureLayers reads the catalogue and gives each layer a URL derived from the
 * catalogue's own; LoadLayerInformation later follows that URL to fill in one layer's details. The
 * requests share m_client and m_token, and the URL helpers keep a query that came with the server
 * URL.
 */
#include <ZR/Spatial/Shape/Services/ArcGis/MapServer.h>

#include <Core/StringFunctions.h>

#include "JsonAccess.h"

#include <Platform/Http/HttpClient.h>
#include <Platform/Http/Url.h>
#include <ZR/Spatial/Shape/Services/ArcGis/ServiceRequests.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace ZR::Spatial::Shape::Services::ArcGis {

using JsonAccess::JsonValue;

namespace {

struct InformationKey {
    const char* Key;
    const char* Property;
    const char* Default;
};

// Default applies only when the member is missing or null. A culture sent as an empty string stays
// empty and does not become "en-US".
constexpr InformationKey InformationKeys[] = {
    {"culture", "Culture", "en-US"},
    {"name", "Name", ""},
    {"guid", "Guid", ""},
    {"catalogPath", "CatalogPath", ""},
    {"snippet", "Snippet", ""},
    {"description", "Description", ""},
    {"summary", "Summary", ""},
    {"title", "Title", ""},
    {"type", "Type", ""},
    {"thumbnail", "Thumbnail", ""},
    {"url", "Url", ""},
    {"spatialReference", "SpatialReference", ""},
    {"accessInformation", "AccessInformation", ""},
    {"licenseInfo", "LicenseInfo", ""},
};

std::string ValueText(const JsonValue& value) {
    if (value.IsString())
        return std::string(value.GetString(), value.GetStringLength());
    if (value.IsBool())
        return value.GetBool() ? "true" : "false";
    // Signed is tried first, so the unsigned branch only sees values above the Int64 maximum.
    if (value.IsInt64())
        return std::to_string(value.GetInt64());
    if (value.IsUint64())
        return std::to_string(value.GetUint64());
    if (value.IsDouble()) {
        char buffer[32];
        // Seventeen significant digits are enough to read the same double back, so 0.1 becomes
        // "0.10000000000000001". The longest result, with sign and exponent, fits in the 32 bytes.
        std::snprintf(buffer, sizeof buffer, "%.17g", value.GetDouble());
        return buffer;
    }
    // What remains is an object, an array or null, kept as compact JSON text: a spatialReference
    // object becomes {"wkid":4326}.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::optional<std::vector<std::string>> TextList(const JsonValue& object, const char* key) {
    const JsonValue* list = JsonAccess::ArrayMember(object, key, key);
    // No list and an empty list stay distinct: the first gives nullopt, the second an empty
    // vector.
    if (list == nullptr)
        return std::nullopt;
    std::vector<std::string> texts;
    for (const JsonValue& entry : list->GetArray())
        texts.push_back(ValueText(entry));
    return texts;
}

bool IsLoopbackHost(const std::string& host) {
    const std::string lower = Core::ToLower(host);
    return lower == "127.0.0.1" || lower == "localhost" || lower == "::1" || lower == "[::1]";
}

::Data::Structures::ValueType NumberType(const JsonValue& value) {
    // The narrowest fit wins: 5000 is Int32, 5000000000 is Int64, and 1.5 or 3.0 is Double. The
    // scale itself is stored as a double, so this is the record of how the server wrote it.
    if (value.IsInt())
        return ::Data::Structures::ValueType::Int32;
    if (value.IsInt64())
        return ::Data::Structures::ValueType::Int64;
    return ::Data::Structures::ValueType::Double;
}

ArcGisLayer LayerFromEntry(const JsonValue& entry, const std::string& catalogueUrl) {
    if (!entry.IsObject())
        JsonAccess::WrongType("layers", "an array of objects");
    ArcGisLayer layer;
    JsonAccess::ReadBool(entry, "defaultVisibility", "defaultVisibility", layer.Properties->DefaultVisibility);
    if (const JsonValue* minScale = JsonAccess::Member(entry, "minScale"); minScale != nullptr) {
        layer.Properties->MinScale = JsonAccess::AsDouble(*minScale, "minScale");
        layer.Properties->MinScaleType = NumberType(*minScale);
    }
    if (const JsonValue* maxScale = JsonAccess::Member(entry, "maxScale"); maxScale != nullptr) {
        layer.Properties->MaxScale = JsonAccess::AsDouble(*maxScale, "maxScale");
        layer.Properties->MaxScaleType = NumberType(*maxScale);
    }
    if (const JsonValue* id = JsonAccess::Member(entry, "id"); id != nullptr && !id->IsNull())
        layer.Id = JsonAccess::AsInt64(*id, "id");
    if (const JsonValue* parent = JsonAccess::Member(entry, "parentLayerId"); parent != nullptr && !parent->IsNull())
        layer.ParentId = JsonAccess::AsInt64(*parent, "parentLayerId");
    JsonAccess::ReadText(entry, "geometryType", "geometryType", layer.GeometryType);
    JsonAccess::ReadText(entry, "type", "type", layer.Type);
    JsonAccess::ReadText(entry, "name", "name", layer.Name);
    // The id as a path segment of the catalogue URL, the query kept.
    const std::size_t question = catalogueUrl.find('?');
    std::string path = catalogueUrl.substr(0, question);
    const std::string query = question == std::string::npos ? "" : catalogueUrl.substr(question);
    // All trailing slashes go, so that exactly one stands before the id. With id 3,
    // ".../MapServer/?f=json" becomes ".../MapServer/3/?f=json"; AddQueryPath relies on the slash
    // before the question mark.
    while (path.ends_with("/"))
        path.pop_back();
    layer.Url = path + "/" + std::to_string(layer.Id) + "/" + query;
    return layer;
}

} // namespace

// Looks up by property name, such as "Culture", not by the JSON key "culture". An unknown key and
// an empty value both give an empty string.
std::string ServerInformation::Get(const std::string& key) const {
    const auto found = Values.find(key);
    return found == Values.end() ? std::string() : found->second;
}

// A server URL that carries a query keeps it after the new path.
std::pair<std::string, std::string> SplitQuery(const std::string& url) {
    const std::size_t question = url.find('?');
    if (question == std::string::npos)
        return {url, ""};
    // Splits at the first question mark and drops it from both halves, so callers must put it
    // back.
    return {url.substr(0, question), url.substr(question + 1)};
}

std::string ItemInfoUrl(const std::string& serverUrl) {
    const auto [path, query] = SplitQuery(serverUrl);
    // AddItemInfoPath already ends in "?", so the query follows directly: "/MapServer?x=1" becomes
    // "/MapServer/info/iteminfo?x=1&f=json".
    return ForceJsonFormat(AddItemInfoPath(path) + query);
}

std::string CatalogueUrl(const std::string& serverUrl) {
    auto [path, query] = SplitQuery(serverUrl);
    if (!path.ends_with("/"))
        path += '/';
    // The question mark is added even for an empty query, because ForceJsonFormat joins keys but
    // never adds one: "/MapServer" becomes "/MapServer/?f=json".
    return ForceJsonFormat(path + "?" + query);
}

ServerInformation ReadServerInformation(std::string_view json) {
    rapidjson::Document document;
    JsonAccess::ParseJson(json, document, "Json content is not valid!");
    if (!document.IsObject())
        JsonAccess::WrongType("item information", "an object");
    ServerInformation information;
    for (const InformationKey& key : InformationKeys) {
        const JsonValue* value = JsonAccess::Member(document, key.Key);
        // Each property in the table gets an entry, whether or not the server sent it.
        information.Values[key.Property] = value != nullptr && !value->IsNull() ? ValueText(*value) : key.Default;
    }
    information.Tags = TextList(document, "tags");
    information.TypeKeywords = TextList(document, "typeKeywords");
    return information;
}

ArcGisMapServer::ArcGisMapServer(const std::string& url, Core::Ptr<::Data::Interfaces::ISecureString> token)
    : m_url(url) {
    const Platform::Network::Url parsed(url);
    const std::string scheme = Core::ToLower(parsed->GetScheme());
    if (scheme != "http" && scheme != "https")
        throw std::runtime_error("Cannot connect to the specified server");
    const std::string base = scheme + "://" + parsed->GetAuthority();
    m_client = Platform::Network::Http::HttpClient::Create(base, "HttpClient/1.0").GetInterface();
    // Needs m_client, which knows whether the connection is secure, and must come before
    // ReadInformation, which sends the token.
    CheckTokenTransport(token.GetRaw());
    m_token = std::move(token);
    m_information = ReadInformation();
}

void ArcGisMapServer::CheckTokenTransport(::Data::Interfaces::ISecureString* token) const {
    if (token == nullptr || m_client->IsSecure())
        return;
    const Platform::Network::Url parsed(m_url);
    if (!IsLoopbackHost(parsed->GetHost()))
        throw std::runtime_error("A bearer token is sent only over https");
}

// Checks nothing here; RequestTarget applies the https rule when the next request is made. A null
// token makes later requests go out without an Authorization header.
void ArcGisMapServer::SetToken(Core::Ptr<::Data::Interfaces::ISecureString> token) { m_token = std::move(token); }

ServerInformation ArcGisMapServer::ReadInformation() const {
    return ReadServerInformation(SendGetRequest(m_client, ItemInfoUrl(m_url), m_token.GetRaw()));
}

std::vector<ArcGisLayer> ArcGisMapServer::GetFeatureLayers() const {
    const std::string url = CatalogueUrl(m_url);
    const std::string body = SendGetRequest(m_client, url, m_token.GetRaw());
    // SendRequest returns an empty string when the response has no body, so that case is caught
    // here with the URL in the message.
    if (body.empty())
        throw std::runtime_error("Server '" + url + "' returned invalid response!");
    rapidjson::Document document;
    JsonAccess::ParseJson(body, document, "Json content is not valid!");
    const JsonValue* layers = JsonAccess::Member(document, "layers");
    if (layers == nullptr)
        throw std::runtime_error("Json response does not contain layers key");
    if (!layers->IsArray())
        throw std::runtime_error("Layers object must be array");
    std::vector<ArcGisLayer> kept;
    for (const JsonValue& entry : layers->GetArray()) {
        ArcGisLayer layer = LayerFromEntry(entry, url);
        // Filtering follows conversion, so a malformed entry is reported even if its type would
        // have been dropped. Group layers are left out, hence a kept layer's ParentId may name a
        // layer that is not in the result.
        if (layer.GeometryType != "esriGeometryNull" && layer.Type == "Feature Layer")
            kept.push_back(std::move(layer));
    }
    return kept;
}

void ArcGisMapServer::LoadLayerInformation(ArcGisLayer& layer) const {
    // The layer comes from the caller and its URL may have been changed, so it is compared before
    // a request carries the token there. If the request or the reading throws, the layer keeps its
    // earlier information.
    CheckSameServer(*this, layer.Url);
    layer.Properties->Information = ReadFeatureLayerInfo(SendGetRequest(m_client, layer.Url, m_token.GetRaw()));
}

void CheckSameServer(const ArcGisMapServer& server, const std::string& layerUrl) {
    const Platform::Network::Url own(server.GetUrl());
    const Platform::Network::Url layer(layerUrl);
    // Scheme and host are compared without regard to case, and the port must match too. The path
    // is not compared, so another service on the same server passes.
    if (Core::ToLower(own->GetScheme()) != Core::ToLower(layer->GetScheme()) ||
        Core::ToLower(own->GetHost()) != Core::ToLower(layer->GetHost()) || own->GetPort() != layer->GetPort())
        throw std::runtime_error("The layer URL names another server than its map server");
}

} // namespace ZR::Spatial::Shape::Services::ArcGis

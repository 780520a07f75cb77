#include <ZR/Spatial/Shape/Services/ShapeAccess/ArcGisFeatureRequests.h>

#include "ArcGisJson.h"

#include <ZR/Spatial/Shape/Services/ArcGis/ServiceRequests.h>

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace ZR::Spatial::Shape::Services::ArcGis {

namespace {

std::string FixedSix(double value) {
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

} // namespace

std::string HttpGet(const std::string& url, const HttpClientPtr& client, const BearerToken& token) {
    return SendRequest(client, url, Platform::Interfaces::RequestMethod::Get, token.GetRaw(), nullptr);
}

std::string HttpPostObjectIds(const std::string& queryUrl, const HttpClientPtr& client,
                              const std::vector<std::int32_t>& ids, const BearerToken& token) {
    const std::string form = AppendOutFields(AppendObjectIds(AppendJsonFormat(""), ids));
    return SendRequest(client, queryUrl, Platform::Interfaces::RequestMethod::Post, token.GetRaw(), &form);
}

std::int64_t GetFeatureCount(const std::string& layerUrl, const std::string& idAttribute, const std::string& culture,
                             const HttpClientPtr& client, const BearerToken& token, const FeatureBox& box,
                             const AttributeFilters& filters) {
    const std::string body = HttpGet(GetCountUrl(box, layerUrl, idAttribute, filters, culture), client, token);
    rapidjson::Document document;
    Json::ParseDocument(body, document);
    const Json::Value& count = Json::Required(document, "count");
    return Json::ToInt64(count, "count");
}

std::string GetLayerUrl(const std::string& serviceUrl, const std::string& layerId) {
    if (!Json::IsDigits(layerId))
        throw std::runtime_error("The layer id '" + PercentEncode(layerId) + "' is not a number");
    std::string url = serviceUrl;
    if (!url.ends_with('/'))
        url += '/';
    return url + layerId + "/?f=json";
}

std::string GetItemInfoUrl(const std::string& serviceUrl) {
    std::string url = serviceUrl;
    if (!url.ends_with('/'))
        url += '/';
    return url + "info/iteminfo?";
}

std::string AppendQueryPath(std::string url) {
    const std::size_t question = url.rfind('?');
    if (question == std::string::npos)
        throw std::runtime_error("The URL has no query");
    const char* piece = (url.ends_with('/') || url.find("f=json") != std::string::npos) ? "query" : "/query";
    return url.insert(question, piece);
}

std::string AppendWhere(std::string url, const std::string& idAttribute, const AttributeFilters& filters,
                        const std::string& culture) {
    // Values go as written in every culture: a decimal comma or point is the user's own.
    (void)culture;
    CheckIdentifier(idAttribute);
    std::string where = idAttribute + ">=0";
    for (const auto& [column, value] : filters) {
        CheckIdentifier(column);
        std::string literal;
        for (const char c : value) {
            literal += c;
            if (c == '\'')
                literal += '\'';
        }
        where += " AND CAST(" + column + " AS CHAR(25)) LIKE '" + literal + "%'";
    }
    const std::size_t question = url.rfind('?');
    if (question == std::string::npos)
        throw std::runtime_error("The URL has no query");
    return url.insert(question + 1, "where=" + PercentEncode(where) + "&");
}

std::string AppendEnvelope(std::string url, const FeatureBox& box) {
    if (!IsValidBox(box))
        return url;
    const double values[4] = {box.min.x, box.min.y, box.max.x, box.max.y};
    for (const double value : values)
        if (!std::isfinite(value))
            throw std::runtime_error("The box has a coordinate that is not a finite number");
    if (!url.ends_with('&'))
        url += '&';
    url += "geometryType=EsriGeometryEnvelope&geometry=";
    for (int i = 0; i < 4; ++i)
        url += (i > 0 ? "," : "") + FixedSix(values[i]);
    return url;
}

std::string AppendJsonFormat(std::string text) {
    if (const std::size_t at = text.rfind("f=pjson"); at != std::string::npos)
        return text.replace(at, 7, "f=json");
    if (text.find("f=json") == std::string::npos)
        text += "f=json";
    return text;
}

std::string AppendOutFields(std::string text) {
    if (text.find("outFields") == std::string::npos)
        text += text.ends_with('&') ? "outFields=*" : "&outFields=*";
    return text;
}

std::string AppendObjectIds(std::string text, const std::vector<std::int32_t>& ids) {
    std::string list;
    for (std::size_t i = 0; i < ids.size(); ++i)
        list += (i > 0 ? "%2C" : "") + std::to_string(ids[i]);
    if (!text.empty() && !text.ends_with('&'))
        text += '&';
    return text + "objectIds=" + list;
}

namespace {

// Appends "key=value" with "&" before it unless the text ends in "&"; a text that already
// holds the key keeps its own value.
std::string AppendParameter(std::string text, const char* key, const std::string& value, bool onlyWhenMissing = true) {
    if (onlyWhenMissing && text.find(key) != std::string::npos)
        return text;
    if (!text.ends_with('&'))
        text += '&';
    return text + key + "=" + value;
}

} // namespace

std::string GetFeaturesUrl(const FeatureBox& box, const std::string& layerUrl, const std::string& idAttribute,
                           const AttributeFilters& filters, const std::string& culture, std::int32_t offset,
                           std::int32_t count) {
    std::string url = AppendOutFields(
        AppendJsonFormat(AppendEnvelope(AppendWhere(AppendQueryPath(layerUrl), idAttribute, filters, culture), box)));
    if (offset > 0)
        url = AppendParameter(std::move(url), "resultOffset", std::to_string(offset));
    if (count > 0)
        url = AppendParameter(std::move(url), "resultRecordCount", std::to_string(count));
    return url;
}

std::string GetCountUrl(const FeatureBox& box, const std::string& layerUrl, const std::string& idAttribute,
                        const AttributeFilters& filters, const std::string& culture) {
    std::string url = AppendEnvelope(AppendWhere(AppendQueryPath(layerUrl), idAttribute, filters, culture), box);
    return AppendJsonFormat(AppendParameter(std::move(url), "returnCountOnly", "true"));
}

std::string GetObjectIdsUrl(const FeatureBox& box, const std::string& layerUrl, const std::string& idAttribute,
                            const AttributeFilters& filters, const std::string& culture) {
    std::string url =
        AppendJsonFormat(AppendEnvelope(AppendWhere(AppendQueryPath(layerUrl), idAttribute, filters, culture), box));
    return AppendParameter(std::move(url), "returnIdsOnly", "true", false);
}

} // namespace ZR::Spatial::Shape::Services::ArcGis

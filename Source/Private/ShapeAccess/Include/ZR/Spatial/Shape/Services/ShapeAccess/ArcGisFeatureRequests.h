#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/ISecureString.h>
#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>
#include <Platform/Interfaces/IHttpClient.h>
#include <Platform/Interfaces/IHttpHeaders.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

// The wire layer of Arborist's ArcGIS feature-service client: a GET, a form POST of object
// ids and the builders of every URL the client sends. Nothing here keeps state.
namespace ZR::Spatial::Shape::Services::ArcGis {

using HttpClientPtr = Core::Ptr<Platform::Interfaces::IHttpClient>;
// The bearer token; empty for anonymous access.
using BearerToken = Core::Ptr<::Data::Interfaces::ISecureString>;
// (column, value) pairs: prefix matches on the column's text, joined by AND.
using AttributeFilters = std::vector<std::tuple<std::string, std::string>>;
// In the layer's own CRS; an invalid (inverted) box means no spatial filter.
using FeatureBox = Geometry::BoundingBox<Geometry::Point2<double>>;

// No coordinate of the minimum above that of the maximum (a NaN makes a box invalid).
inline bool IsValidBox(const FeatureBox& box) noexcept { return box.min.x <= box.max.x && box.min.y <= box.max.y; }

// GET of the URL on the client's server: the body of a 200 answer. The URL must name the
// client's scheme, host and port; a token goes only over https (or plain http to loopback).
std::string HttpGet(const std::string& url, const HttpClientPtr& client, const BearerToken& token);
// Form POST of "f=json", the ids and "outFields=*" to the query URL (layer URL/N/query).
std::string HttpPostObjectIds(const std::string& queryUrl, const HttpClientPtr& client,
                              const std::vector<std::int32_t>& ids, const BearerToken& token);
// "count" of the count query.
std::int64_t GetFeatureCount(const std::string& layerUrl, const std::string& idAttribute, const std::string& culture,
                             const HttpClientPtr& client, const BearerToken& token, const FeatureBox& box,
                             const AttributeFilters& filters);

// Service URL, "/" unless it ends so, the layer id (digits only) and "/?f=json".
std::string GetLayerUrl(const std::string& serviceUrl, const std::string& layerId);
// Service URL, "/" unless it ends so, "info/iteminfo?".
std::string GetItemInfoUrl(const std::string& serviceUrl);
// Parameters: where, f, geometryType and geometry (valid box), outFields, resultOffset
// (offset > 0), resultRecordCount (count > 0).
std::string GetFeaturesUrl(const FeatureBox& box, const std::string& layerUrl, const std::string& idAttribute,
                           const AttributeFilters& filters, const std::string& culture, std::int32_t offset,
                           std::int32_t count);
// Parameters: where, f, geometryType and geometry (valid box), returnCountOnly.
std::string GetCountUrl(const FeatureBox& box, const std::string& layerUrl, const std::string& idAttribute,
                        const AttributeFilters& filters, const std::string& culture);
// Parameters: where, f, geometryType and geometry (valid box), returnIdsOnly.
std::string GetObjectIdsUrl(const FeatureBox& box, const std::string& layerUrl, const std::string& idAttribute,
                            const AttributeFilters& filters, const std::string& culture);

// "query" (or "/query") before the last "?".
std::string AppendQueryPath(std::string url);
// "where=<id>>=0[ AND CAST(<column> AS CHAR(25)) LIKE '<value>%']...&" right after the last
// "?", the whole value percent-encoded; id and columns must be identifiers. The values are
// sent as they are, whatever the culture.
std::string AppendWhere(std::string url, const std::string& idAttribute, const AttributeFilters& filters,
                        const std::string& culture);
// "geometryType=EsriGeometryEnvelope&geometry=xmin,ymin,xmax,ymax" (six decimals, "."
// whatever the locale) for a valid box; a box with a coordinate that is not finite is refused.
std::string AppendEnvelope(std::string url, const FeatureBox& box);
// "f=pjson" becomes "f=json"; "f=json" is appended when missing.
std::string AppendJsonFormat(std::string text);
std::string AppendOutFields(std::string text);
// "objectIds=" and the ids joined by "%2C".
std::string AppendObjectIds(std::string text, const std::vector<std::int32_t>& ids);

} // namespace ZR::Spatial::Shape::Services::ArcGis

#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/ISecureString.h>
#include <Platform/Interfaces/IHttpClient.h>
#include <Platform/Interfaces/IHttpHeaders.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace ZR::Spatial::Shape::Services::ArcGis {

// xmin, ymin, xmax, ymax in the layer's CRS; an inverted box sends no spatial filter.
struct Envelope {
    double XMin = std::numeric_limits<double>::max();
    double YMin = std::numeric_limits<double>::max();
    double XMax = std::numeric_limits<double>::lowest();
    double YMax = std::numeric_limits<double>::lowest();

    bool IsSet() const noexcept { return XMin <= XMax && YMin <= YMax; }
};

// The most bytes of one answer body.
inline constexpr std::uint64_t MaximumResponseBytes = 256ull << 20;

// A request for the URL's path and query through the client (bound to the server's
// scheme and host): the body of a status-200 answer. The URL must name the client's
// scheme, host and port; a token needs https or plain http to the loopback address. A
// form goes as the urlencoded body.
std::string SendRequest(const Core::Ptr<Platform::Interfaces::IHttpClient>& client, const std::string& url,
                        Platform::Interfaces::RequestMethod method, ::Data::Interfaces::ISecureString* token,
                        const std::string* form);
// SendRequest's GET.
std::string SendGetRequest(const Core::Ptr<Platform::Interfaces::IHttpClient>& client, const std::string& url,
                           ::Data::Interfaces::ISecureString* token);
// Form POST of "f=json", the object ids and "outFields=*" to the URL.
std::string SendFormRequest(const Core::Ptr<Platform::Interfaces::IHttpClient>& client, const std::string& url,
                            const std::vector<std::int64_t>& ids, ::Data::Interfaces::ISecureString* token);
// Sets "Authorization" to "Bearer " and the token's clear text (a token holding a line
// break is refused); the copies made here are wiped.
void SetBearerToken(Platform::Interfaces::IHttpHeaders* headers, ::Data::Interfaces::ISecureString* token);

// Percent-encoding of a query value (everything but unreserved characters).
std::string PercentEncode(std::string_view text);
// Throws unless the name is a field identifier (a letter or "_", then letters, digits, "_").
void CheckIdentifier(const std::string& name);
// Appends "&" unless the text is empty or ends in "?" or "&".
std::string JoinQuery(std::string text);

std::string ForceJsonFormat(std::string text);
std::string AddItemInfoPath(std::string text);
std::string AddQueryPath(std::string text);
std::string AddIdWhere(std::string text, const std::string& idAttribute, const std::string& culture);
std::string AddEnvelope(std::string text, const Envelope& envelope);
std::string AddObjectIds(std::string form, const std::vector<std::int64_t>& ids);
// Appends "key=value" after "&" as needed, unless the key is already in the text.
std::string AddKey(std::string text, std::string_view key, std::string_view value);

std::string MakeCountQuery(const Envelope& envelope, const std::string& layerUrl, const std::string& idAttribute,
                           const std::string& culture);
std::string MakeIdsQuery(const Envelope& envelope, const std::string& layerUrl, const std::string& idAttribute,
                         const std::string& culture);
std::string MakePageQuery(const Envelope& envelope, const std::string& layerUrl, const std::string& idAttribute,
                          const std::string& culture, std::int64_t offset, std::int64_t recordCount);

} // namespace ZR::Spatial::Shape::Services::ArcGis

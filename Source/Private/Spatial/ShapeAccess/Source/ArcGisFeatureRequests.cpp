/*
 * Builds the query URLs for an ArcGIS feature layer and sends them over an HTTP client. The URL
 * functions take a text and return it extended, so they are chained: the "query" path and the
 * where clause need a "?" already in the URL, and box, format, fields and paging follow. GET and
 * POST both go through Send, which checks the URL against the client's own server, adds the bearer
 * token if there is one and returns the body. Failures are thrown as std::runtime_error. No state
 * is kept between calls.
 */
#include <ZR/Spatial/Shape/Services/ShapeAccess/ArcGisFeatureRequests.h>

#include "ArcGisJson.h"

#include <Core/StringFunctions.h>
#include <Data/Interfaces/IString.h>
#include <Platform/Http/AcceptTypes.h>
#include <Platform/Http/HttpHeaders.h>
#include <Platform/Http/HttpHelpers.h>
#include <Platform/Http/Url.h>
#include <Platform/Interfaces/IHttpResponse.h>
#include <ZR/Spatial/Shape/Services/ArcGis/ServiceRequests.h>

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string.h>

namespace ZR::Spatial::Shape::Services::ArcGis {

namespace {

// Overwrites a text that held the token before it is freed.
void Wipe(std::string& text) noexcept {
    // explicit_bzero is used because an optimiser may drop a plain memset on memory that is not
    // read again. It has to run before clear, which sets the size to 0 and would leave nothing to
    // overwrite.
    if (!text.empty())
        explicit_bzero(text.data(), text.size());
    text.clear();
}

// The request target of a URL on the client's own server. Another scheme, host or port is
// refused before anything is sent, as is a token over plain http to a remote host.
std::string RequestTarget(Platform::Interfaces::IHttpClient& client, const std::string& url, bool withToken) {
    const Platform::Network::Url parsed(url);
    const char* baseText = client.GetBaseUrl();
    const Platform::Network::Url base(std::string(baseText != nullptr ? baseText : ""));
    // Turns a null URL part into an empty text, so the comparisons and joins below need no null
    // checks.
    const auto text = [](const char* value) { return std::string(value != nullptr ? value : ""); };
    if (Core::ToLower(text(parsed->GetScheme())) != Core::ToLower(text(base->GetScheme())) ||
        Core::ToLower(text(parsed->GetHost())) != Core::ToLower(text(base->GetHost())) ||
        parsed->GetPort() != base->GetPort())
        throw std::runtime_error("The URL names another server than the service's");
    // Testing the base host is enough, since the URL's host was found equal to it above. Loopback
    // hosts may get a token over plain http.
    if (withToken && !client.IsSecure() && !Platform::Network::IsLoopbackHost(text(base->GetHost())))
        throw std::runtime_error("A bearer token is sent only over https");
    std::string target = text(parsed->GetPath());
    if (target.empty() || target.front() != '/')
        target.insert(target.begin(), '/');
    // The query may come with or without its "?"; either way the target gets exactly one, so "a=1"
    // and "?a=1" both add "?a=1". An empty query adds nothing.
    if (const std::string query = text(parsed->GetQuery()); !query.empty())
        target += (query.front() == '?' ? "" : "?") + query;
    if (const std::string fragment = text(parsed->GetFragment()); !fragment.empty())
        target += (fragment.front() == '#' ? "" : "#") + fragment;
    return target;
}

// A null form means a request without a body, and an empty token one without an Authorization
// header. Limit, headers and body all have to be set before the request is sent.
std::string Send(const std::string& url, const HttpClientPtr& client, Platform::Interfaces::RequestMethod method,
                 const BearerToken& token, const std::string* form) {
    if (!client)
        throw std::runtime_error("Request failed");
    // Comes first, so that a URL for another server is refused before a request exists or the
    // token is read.
    const std::string target = RequestTarget(*client, url, !token.IsEmpty());
    Core::Ptr<Platform::Interfaces::IAcceptTypes> accept;
    Platform::Network::Http::CreateAcceptTypes(accept.GetAddressOf());
    Platform::Network::Http::AddAcceptType(accept, Platform::Network::Http::AcceptAny);
    Core::Ptr<Platform::Interfaces::IHttpRequest> request;
    if (!client->CreateRequest(target.c_str(), accept.GetRaw(), method, request.GetAddressOf()) || !request)
        throw std::runtime_error("Request failed");
    Platform::Network::Http::SetMaximumResponseSize(request.GetRaw(), MaximumResponseBytes);
    if (form != nullptr || token) {
        Core::Ptr<Platform::Interfaces::IHttpHeaders> headers;
        if (!Platform::Network::Http::CreateHttpHeaders(headers.GetAddressOf(), nullptr) || !headers)
            throw std::runtime_error("Request failed");
        if (form != nullptr)
            headers->Add("Content-Type", "application/x-www-form-urlencoded");
        if (token)
            SetAuthorization(headers.GetRaw(), token);
        request->AddHeaders(headers.GetRaw());
    }
    if (form != nullptr)
        request->SetBody(form->data(), form->size());
    if (!request->Send())
        throw std::runtime_error("Failed to create response!");
    Platform::Interfaces::IHttpResponse* response = request->GetResponse(true);
    if (response == nullptr)
        throw std::runtime_error("Failed to create response!");
    // Only 200 counts as success; other 2xx codes and redirects that arrive here are errors too.
    if (response->GetStatusCode() != 200)
        throw std::runtime_error("ArcGisFeatures: Response not ok");
    // The body is copied into a string because the response is a bare pointer that is not kept
    // beyond this function. A null body gives an empty text.
    const auto* body = reinterpret_cast<const char*>(response->GetBody());
    return body != nullptr ? std::string(body, static_cast<std::size_t>(response->GetBodySize())) : std::string();
}

// to_chars ignores the locale, so the decimal sign is always a point: 14.5 gives "14.500000". The
// buffer fits every finite double: the largest has 309 digits before the point, and sign, point
// and six decimals bring that to 317.
std::string FixedSix(double value) {
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

} // namespace

std::string HttpGet(const std::string& url, const HttpClientPtr& client, const BearerToken& token) {
    return Send(url, client, Platform::Interfaces::RequestMethod::Get, token, nullptr);
}

std::string HttpPostObjectIds(const std::string& queryUrl, const HttpClientPtr& client,
                              const std::vector<std::int32_t>& ids, const BearerToken& token) {
    // Built from the inside out: ids 3 and 7 give "f=json&objectIds=3%2C7&outFields=*". The ids
    // travel in the body, so a long list does not lengthen the URL.
    const std::string form = AppendOutFields(AppendObjectIds(AppendJsonFormat(""), ids));
    return Send(queryUrl, client, Platform::Interfaces::RequestMethod::Post, token, &form);
}

std::int64_t GetFeatureCount(const std::string& layerUrl, const std::string& idAttribute, const std::string& culture,
                             const HttpClientPtr& client, const BearerToken& token, const FeatureBox& box,
                             const AttributeFilters& filters) {
    const std::string body = HttpGet(GetCountUrl(box, layerUrl, idAttribute, filters, culture), client, token);
    // The value read below is a reference into this document, so the document must live until the
    // number has been taken out.
    rapidjson::Document document;
    Json::ParseDocument(body, document);
    const Json::Value& count = Json::Required(document, "count");
    return Json::ToInt64(count, "count");
}

// Id "3" turns ".../FeatureServer" into ".../FeatureServer/3/?f=json". AppendQueryPath relies on
// this form: a slash, then "?", then the format.
std::string GetLayerUrl(const std::string& serviceUrl, const std::string& layerId) {
    // Digits only, so an id cannot add path or query pieces to the URL. The rejected text is
    // encoded before it goes into the message.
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
    // Ends in a bare "?", so AppendJsonFormat can add "f=json" directly after it.
    return url + "info/iteminfo?";
}

void SetAuthorization(Platform::Interfaces::IHttpHeaders* headers, const BearerToken& token) {
    if (headers == nullptr || !token)
        throw std::runtime_error("No header list or token for the bearer header");
    Core::Ptr<::Data::Interfaces::IString> text;
    Core::IErrorCode* error = nullptr;
    if (!token->GetText(text.GetAddressOf(), &error) || !text) {
        // An error object handed back by the call has to be released here; the exception carries
        // its own text instead.
        if (error != nullptr)
            error->Release();
        throw std::runtime_error("The token cannot be read");
    }
    // The string object wipes itself; the header text is wiped here.
    std::string value = "Bearer ";
    const char* clear = text->GetUtf8();
    value += clear != nullptr ? clear : "";
    // Drops the token object once its text is copied, so the clear text is not held in two places
    // longer than needed.
    text = {};
    // A line break would end this header and let the rest of the token start another. The text is
    // wiped before the throw, as the wipe at the end is then not reached.
    if (!Platform::Network::Http::IsValidHeaderValue(value)) {
        Wipe(value);
        throw std::runtime_error("The token holds a line break");
    }
    headers->Add("Authorization", value.c_str());
    Wipe(value);
}

std::string AppendQueryPath(std::string url) {
    const std::size_t question = url.rfind('?');
    if (question == std::string::npos)
        throw std::runtime_error("The URL has no query");
    // A URL holding "f=json" is taken to have a slash before its "?", as GetLayerUrl writes it:
    // "/3/?f=json" becomes "/3/query?f=json". Otherwise the slash is added: "/3?a=1" becomes
    // "/3/query?a=1".
    const char* piece = (url.ends_with('/') || url.find("f=json") != std::string::npos) ? "query" : "/query";
    return url.insert(question, piece);
}

std::string AppendWhere(std::string url, const std::string& idAttribute, const AttributeFilters& filters,
                        const std::string& culture) {
    // Values go as written in every culture: a decimal comma or point is the user's own.
    (void)culture;
    // Column names go into the clause without quotes, so they are checked instead of escaped, here
    // and for each filter.
    CheckIdentifier(idAttribute);
    // This first condition keeps the clause from being empty and lets every filter start with "
    // AND ".
    std::string where = idAttribute + ">=0";
    for (const auto& [column, value] : filters) {
        CheckIdentifier(column);
        std::string literal;
        // Quotes are doubled so that a value cannot end its literal: O'Neil becomes O''Neil. The
        // column is cast to text and matched by prefix, so the value 12 finds 12 and also 120.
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
    // Goes in directly after the "?", with a closing "&" to part it from what follows. Encoding
    // the clause keeps a "&" inside a value from ending the parameter.
    return url.insert(question + 1, "where=" + PercentEncode(where) + "&");
}

std::string AppendEnvelope(std::string url, const FeatureBox& box) {
    // An invalid box means no limit by area: the URL goes back unchanged and the query covers the
    // whole layer.
    if (!IsValidBox(box))
        return url;
    const double values[4] = {box.min.x, box.min.y, box.max.x, box.max.y};
    // FixedSix would write an infinity or NaN as a word, so such a box is refused here.
    for (const double value : values)
        if (!std::isfinite(value))
            throw std::runtime_error("The box has a coordinate that is not a finite number");
    if (!url.ends_with('&'))
        url += '&';
    // The corners follow as min x, min y, max x, max y: a box from 0,0 to 3,3 ends in
    // "0.000000,0.000000,3.000000,3.000000".
    url += "geometryType=EsriGeometryEnvelope&geometry=";
    for (int i = 0; i < 4; ++i)
        url += (i > 0 ? "," : "") + FixedSix(values[i]);
    return url;
}

std::string AppendJsonFormat(std::string text) {
    // Replaces the 7 characters of "f=pjson". If neither format is present, "f=json" is added
    // without a separator, so such a text has to be empty or end in "?" or "&".
    if (const std::size_t at = text.rfind("f=pjson"); at != std::string::npos)
        return text.replace(at, 7, "f=json");
    if (text.find("f=json") == std::string::npos)
        text += "f=json";
    return text;
}

// Asks for all columns unless the text already names outFields, whose choice is then kept.
std::string AppendOutFields(std::string text) {
    if (text.find("outFields") == std::string::npos)
        text += text.ends_with('&') ? "outFields=*" : "&outFields=*";
    return text;
}

std::string AppendObjectIds(std::string text, const std::vector<std::int32_t>& ids) {
    std::string list;
    // %2C is the encoded comma: ids 3 and 7 give "3%2C7". An empty list still writes the key, with
    // no value.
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
    // Runs from the inside out; the path and the where clause come first because both look for the
    // "?". A layer URL ending in "/3/?f=json" becomes "/3/query?where=...&f=json", then the box if
    // valid, then "&outFields=*".
    std::string url = AppendOutFields(
        AppendJsonFormat(AppendEnvelope(AppendWhere(AppendQueryPath(layerUrl), idAttribute, filters, culture), box)));
    // An offset of 0 is the first page and is left out. A count of 0 or less sends no page size,
    // which leaves that to the server.
    if (offset > 0)
        url = AppendParameter(std::move(url), "resultOffset", std::to_string(offset));
    if (count > 0)
        url = AppendParameter(std::move(url), "resultRecordCount", std::to_string(count));
    return url;
}

std::string GetCountUrl(const FeatureBox& box, const std::string& layerUrl, const std::string& idAttribute,
                        const AttributeFilters& filters, const std::string& culture) {
    std::string url = AppendEnvelope(AppendWhere(AppendQueryPath(layerUrl), idAttribute, filters, culture), box);
    // The answer then holds only the number that GetFeatureCount reads as "count", so no outFields
    // are asked for.
    return AppendJsonFormat(AppendParameter(std::move(url), "returnCountOnly", "true"));
}

std::string GetObjectIdsUrl(const FeatureBox& box, const std::string& layerUrl, const std::string& idAttribute,
                            const AttributeFilters& filters, const std::string& culture) {
    std::string url =
        AppendJsonFormat(AppendEnvelope(AppendWhere(AppendQueryPath(layerUrl), idAttribute, filters, culture), box));
    // The last argument turns off the search for an existing key, so returnIdsOnly=true is added
    // whatever the URL already holds.
    return AppendParameter(std::move(url), "returnIdsOnly", "true", false);
}

} // namespace ZR::Spatial::Shape::Services::ArcGis

/*
 * Builds the query URLs and form bodies of ArcGIS REST requests and sends them. The Make functions
 * chain the small Add functions, each of which takes a text and returns it extended: first the
 * query path, then the where clause, then the envelope and the remaining keys. SendGetRequest and
 * SendFormRequest both end in SendRequest, which checks the URL against the client's server,
 * attaches the token and returns the body of a 200 response. Failures are reported as exceptions,
 * and the functions keep no state between calls.
 */
#include <ZR/Spatial/Shape/Services/ArcGis/ServiceRequests.h>

#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Data/Interfaces/IString.h>
#include <Platform/Http/AcceptTypes.h>
#include <Platform/Http/HttpHeaders.h>
#include <Platform/Http/HttpHelpers.h>
#include <Platform/Http/Url.h>
#include <Platform/Interfaces/IHttpResponse.h>

#include <algorithm>
#include <stdexcept>
#include <string.h>

namespace ZR::Spatial::Shape::Services::ArcGis {

namespace {

// The request target of a URL on the client's own server; another scheme, host or port
// is refused before anything is sent, as is a token over plain http to another host.
std::string RequestTarget(Platform::Interfaces::IHttpClient& client, const std::string& url,
                          ::Data::Interfaces::ISecureString* token) {
    const Platform::Network::Url parsed(url);
    const char* baseText = client.GetBaseUrl();
    // A client without a base URL is compared as an empty text rather than through a null pointer.
    const Platform::Network::Url base(std::string(baseText != nullptr ? baseText : ""));
    if (Core::ToLower(parsed->GetScheme()) != Core::ToLower(base->GetScheme()) ||
        Core::ToLower(parsed->GetHost()) != Core::ToLower(base->GetHost()) || parsed->GetPort() != base->GetPort())
        throw std::runtime_error("The URL names another server than the service's");
    if (token != nullptr && !client.IsSecure() && !Platform::Network::IsLoopbackHost(base->GetHost()))
        throw std::runtime_error("A bearer token is sent only over https");
    // A fragment stays with the client; it is never part of a request.
    const std::string query = parsed->GetQuery() != nullptr ? parsed->GetQuery() : "";
    std::string target = std::string(parsed->GetPath() != nullptr ? parsed->GetPath() : "");
    // The query is accepted with or without its leading question mark, so the target gets exactly
    // one.
    if (!query.empty())
        target += (query.front() == '?' ? "" : "?") + query;
    // A request target must start with a slash: a URL with no path and the query "f=json" gives
    // "/?f=json".
    if (target.empty() || target.front() != '/')
        target.insert(target.begin(), '/');
    return target;
}

// Overwrites a text that held the token before it is freed.
void Wipe(std::string& text) noexcept {
    if (!text.empty())
        explicit_bzero(text.data(), text.size());
    text.clear();
}

// The clear text lives only in this request's header set.
void SetBearer(Platform::Network::Http::HttpHeaders& headers, ::Data::Interfaces::ISecureString* token) {
    Core::Ptr<::Data::Interfaces::IString> text;
    Core::IErrorCode* error = nullptr;
    // A failed call and a successful one without a text are treated alike. The error object is
    // released here because the exception carries only a message.
    if (!token->GetText(text.GetAddressOf(), &error) || !text) {
        if (error != nullptr)
            error->Release();
        throw std::runtime_error("The token cannot be read");
    }
    std::string value = "Bearer ";
    const char* clear = text->GetUtf8();
    value += clear != nullptr ? clear : "";
    // Drops this reference to the clear text as soon as it is copied; clear must not be used after
    // this line.
    text = {};
    // A line break in the value would end this header and start another one, so the check comes
    // before Set. The copy is wiped on this path too, since the throw skips the Wipe at the end.
    if (!Platform::Network::Http::IsValidHeaderValue(value)) {
        Wipe(value);
        throw std::runtime_error("The token holds a line break");
    }
    headers.Set("Authorization", value);
    Wipe(value);
}

} // namespace

std::string SendRequest(const Core::Ptr<Platform::Interfaces::IHttpClient>& client, const std::string& url,
                        Platform::Interfaces::RequestMethod method, ::Data::Interfaces::ISecureString* token,
                        const std::string* form) {
    if (!client)
        throw std::runtime_error("Request failed");
    // Runs before a request object exists, so a refused URL or token never reaches the network.
    const std::string target = RequestTarget(*client, url, token);
    Core::Ptr<Platform::Interfaces::IAcceptTypes> accept;
    Platform::Network::Http::CreateAcceptTypes(accept.GetAddressOf());
    Platform::Network::Http::AddAcceptType(accept, Platform::Network::Http::AcceptAny);
    Core::Ptr<Platform::Interfaces::IHttpRequest> request;
    if (!client->CreateRequest(target.c_str(), accept.GetRaw(), method, request.GetAddressOf()) || !request)
        throw std::runtime_error("Request failed");
    // Must be set before Send, so that the limit is in force while the response arrives.
    Platform::Network::Http::SetMaximumResponseSize(request.GetRaw(), MaximumResponseBytes);
    if (form != nullptr || token != nullptr) {
        Platform::Network::Http::HttpHeaders headers;
        if (form != nullptr)
            headers.Set("Content-Type", "application/x-www-form-urlencoded");
        if (token != nullptr)
            SetBearer(headers, token);
        // Headers are collected first and handed over together, and a request with neither form
        // nor token skips this step.
        request->AddHeaders(headers.GetInterface().GetRaw());
    }
    if (form != nullptr)
        request->SetBody(form->data(), form->size());
    if (!request->Send())
        throw std::runtime_error("Failed to create response!");
    Platform::Interfaces::IHttpResponse* response = request->GetResponse(true);
    if (response == nullptr)
        throw std::runtime_error("Failed to create response!");
    // Only 200 counts as success; other 2xx codes such as 204 are refused as well.
    if (response->GetStatusCode() != 200)
        throw std::runtime_error("ArcGisFeatures: Response not ok");
    const auto* body = reinterpret_cast<const char*>(response->GetBody());
    // The body is copied by its size, so embedded zero bytes survive and the result outlives the
    // request. A missing body gives an empty string, not an error.
    return body != nullptr ? std::string(body, static_cast<std::size_t>(response->GetBodySize())) : std::string();
}

namespace {

bool EndsWith(const std::string& text, std::string_view end) { return text.ends_with(end); }

} // namespace

std::string SendGetRequest(const Core::Ptr<Platform::Interfaces::IHttpClient>& client, const std::string& url,
                           ::Data::Interfaces::ISecureString* token) {
    return SendRequest(client, url, Platform::Interfaces::RequestMethod::Get, token, nullptr);
}

std::string SendFormRequest(const Core::Ptr<Platform::Interfaces::IHttpClient>& client, const std::string& url,
                            const std::vector<std::int64_t>& ids, ::Data::Interfaces::ISecureString* token) {
    // For the ids 1 and 2 the body is "f=json&objectIds=1%2C2&outFields=*". The ids travel in the
    // body, so a long list does not lengthen the URL.
    const std::string form = AddKey(AddObjectIds(ForceJsonFormat(""), ids), "outFields", "*");
    return SendRequest(client, url, Platform::Interfaces::RequestMethod::Post, token, &form);
}

void SetBearerToken(Platform::Interfaces::IHttpHeaders* headers, ::Data::Interfaces::ISecureString* token) {
    Core::CheckNotNull(headers);
    Core::CheckNotNull(token);
    Platform::Network::Http::HttpHeaders wrapper{Core::Ptr<Platform::Interfaces::IHttpHeaders>(headers)};
    // Removes an earlier token first so that two never stand side by side. If the new token cannot
    // be read, the headers are left with no Authorization at all.
    wrapper.Remove("Authorization");
    SetBearer(wrapper, token);
}

std::string PercentEncode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        // char may be signed, and a byte above 127 would then give a negative index into hex.
        // UTF-8 text is encoded byte by byte, and a space becomes %20, not a plus sign.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 15];
        }
    }
    return encoded;
}

void CheckIdentifier(const std::string& name) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    // The empty test comes first because front() needs at least one character. Accepted are 1 to
    // 128 ASCII letters, digits and underscores, not starting with a digit; a dotted name such as
    // "a.b" is refused.
    bool valid = !name.empty() && name.size() <= 128 && letter(name.front());
    for (const char c : name)
        valid = valid && (letter(c) || (c >= '0' && c <= '9'));
    // The name is percent-encoded in the message so that control characters in it do not reach a
    // log as they are.
    if (!valid)
        throw std::runtime_error("The id attribute name '" + PercentEncode(name) + "' is not an identifier");
}

std::string JoinQuery(std::string text) {
    // Adds only "&", never "?", so the text must be a form body or a URL that already has its
    // question mark.
    if (!text.empty() && !EndsWith(text, "?") && !EndsWith(text, "&"))
        text += '&';
    return text;
}

std::string AddKey(std::string text, std::string_view key, std::string_view value) {
    // A key counts as present only as a whole query key.
    const std::string needle = std::string(key) + "=";
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        if (at == 0 || text[at - 1] == '?' || text[at - 1] == '&')
            return text;
    text = JoinQuery(std::move(text));
    text += needle;
    text += value;
    return text;
}

std::string ForceJsonFormat(std::string text) {
    // "f=pjson" does not contain "f=json", so it needs its own test; without it both formats would
    // end up in the query. Running the function again on its result changes nothing.
    if (const std::size_t at = text.rfind("f=pjson"); at != std::string::npos)
        return text.replace(at, 7, "f=json");
    if (text.find("f=json") == std::string::npos)
        text = JoinQuery(std::move(text)) + "f=json";
    return text;
}

std::string AddItemInfoPath(std::string text) {
    if (!EndsWith(text, "/"))
        text += '/';
    return text + "info/iteminfo?";
}

std::string AddQueryPath(std::string text) {
    const std::size_t question = text.rfind('?');
    // A text that holds "f=json" is taken to have a slash before its question mark, as the URLs
    // from LayerFromEntry do: ".../3/?f=json" becomes ".../3/query?f=json", and a bare ".../3"
    // becomes ".../3/query?".
    const std::string piece = (EndsWith(text, "/") || text.find("f=json") != std::string::npos) ? "query" : "/query";
    if (question != std::string::npos)
        return text.insert(question, piece);
    return text + piece + "?";
}

std::string AddIdWhere(std::string text, const std::string& idAttribute, const std::string& culture) {
    CheckIdentifier(idAttribute);
    // The clause is the same in every culture; the culture text is not consulted.
    (void)culture;
    std::size_t question = text.rfind('?');
    if (question == std::string::npos) {
        text += '?';
        question = text.size() - 1;
    }
    // The clause goes in front of the existing keys and brings its own "&": ".../query?f=json"
    // with OBJECTID becomes ".../query?where=OBJECTID%3E%3D0&f=json".
    return text.insert(question + 1, "where=" + PercentEncode(idAttribute + ">=0") + "&");
}

std::string AddEnvelope(std::string text, const Envelope& envelope) {
    // Without an envelope the text is returned unchanged and the query is not limited to an area.
    if (!envelope.IsSet())
        return text;
    if (!EndsWith(text, "&"))
        text += '&';
    return text + "geometryType=EsriGeometryEnvelope&geometry=" +
           PercentEncode(Core::StringFormat("%f,%f,%f,%f", envelope.XMin, envelope.YMin, envelope.XMax, envelope.YMax));
}

std::string AddObjectIds(std::string form, const std::vector<std::int64_t>& ids) {
    std::string joined;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // The separator is written already encoded, because joined is not encoded again. An empty
        // list still gives the key, as "objectIds=".
        if (i > 0)
            joined += "%2C";
        joined += std::to_string(ids[i]);
    }
    if (!form.empty() && !EndsWith(form, "&"))
        form += '&';
    return form + "objectIds=" + joined;
}

std::string MakeCountQuery(const Envelope& envelope, const std::string& layerUrl, const std::string& idAttribute,
                           const std::string& culture) {
    // The path step must come first, since the other two extend the query it opens.
    // ".../3/?f=json" with OBJECTID and no envelope ends as
    // ".../3/query?where=OBJECTID%3E%3D0&f=json&returnCountOnly=true".
    std::string url = AddEnvelope(AddIdWhere(AddQueryPath(layerUrl), idAttribute, culture), envelope);
    return ForceJsonFormat(AddKey(std::move(url), "returnCountOnly", "true"));
}

std::string MakeIdsQuery(const Envelope& envelope, const std::string& layerUrl, const std::string& idAttribute,
                         const std::string& culture) {
    std::string url = ForceJsonFormat(AddEnvelope(AddIdWhere(AddQueryPath(layerUrl), idAttribute, culture), envelope));
    if (!EndsWith(url, "&"))
        url += '&';
    return url + "returnIdsOnly=true";
}

std::string MakePageQuery(const Envelope& envelope, const std::string& layerUrl, const std::string& idAttribute,
                          const std::string& culture, std::int64_t offset, std::int64_t recordCount) {
    std::string url = ForceJsonFormat(AddEnvelope(AddIdWhere(AddQueryPath(layerUrl), idAttribute, culture), envelope));
    url = AddKey(std::move(url), "outFields", "*");
    // Zero or a negative number leaves the key out, so the server starts at its first record and,
    // for recordCount, uses its own page size. Offset 2000 with 1000 records adds
    // "&resultOffset=2000&resultRecordCount=1000".
    if (offset > 0)
        url = AddKey(std::move(url), "resultOffset", std::to_string(offset));
    if (recordCount > 0)
        url = AddKey(std::move(url), "resultRecordCount", std::to_string(recordCount));
    return url;
}

} // namespace ZR::Spatial::Shape::Services::ArcGis

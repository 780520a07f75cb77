/*
 * Fetches one web URL with a blocking GET and hands back either a converted body or an error text.
 * Download builds the client and request, starts the transfer with the reader that ReaderOf picks
 * for the wanted body kind, and waits. The reader turns the response into the variant that later
 * becomes the task's result.
 */
#include "ResolverDownloads.h"

#include <ZR/Services/HttpReaders.h>

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Platform/Http/AcceptTypes.h>
#include <Platform/Http/HttpClient.h>
#include <Platform/Http/HttpHelpers.h>
#include <Platform/Http/SuccessfulResponse.h>

#include <stdexcept>

namespace ZR::Api::Extensions::Internal {

namespace {

// CallBoundary encloses the work because this runs as a callback with an error out-parameter. A
// response without a body gives a string of length 0; otherwise the length comes from GetBodySize,
// so zero bytes inside the body do not cut it short.
void TextReader(Platform::Interfaces::IHttpRequest*, Platform::Interfaces::IHttpResponse* response,
                Data::Structures::_VARIANT* result, Core::IErrorCode** error) {
    Core::CallBoundary(error, [&] {
        Core::CheckNotNull(response);
        Core::CheckNotNull(result);
        const auto* body = reinterpret_cast<const char*>(response->GetBody());
        const std::size_t size = body != nullptr ? static_cast<std::size_t>(response->GetBodySize()) : 0;
        Data::Variant::FromString(std::string_view(body != nullptr ? body : "", size)).CopyTo(result);
        return true;
    });
}

Platform_HttpResultCallback ReaderOf(DownloadBody body) {
    switch (body) {
    case DownloadBody::Text: return &TextReader;
    case DownloadBody::Json: return &ZR::Network::Http::JsonBodyReader;
    case DownloadBody::Bytes: return &ZR::Network::Http::ByteArrayReader;
    case DownloadBody::Table: return &ZR::Network::Http::CsvTableReader;
    }
    // Each enumerator returns above, so this is reached only by a number cast to DownloadBody.
    throw std::invalid_argument("Unknown download body kind");
}

} // namespace

DownloadResult Download(const Platform::Network::Url& url, std::uint32_t acceptKind, DownloadBody body) {
    const std::string server = Core::StringFormat("%s://%s", url->GetScheme(), url->GetAuthority());
    const auto client = Platform::Network::Http::HttpClient::Create(server, "HttpClient/1.0");
    Core::Ptr<Platform::Interfaces::IAcceptTypes> accept;
    Platform::Network::Http::CreateAcceptTypes(accept.GetAddressOf());
    Platform::Network::Http::AddAcceptType(accept, acceptKind);
    // The client already holds scheme and authority, so the request takes the rest: path "a/b"
    // with query "x=1" gives "/a/b?x=1".
    std::string path = Core::StringFormat("/%s", url->GetPath());
    if (const std::string query = url->GetQuery(); !query.empty())
        path += "?" + query;
    if (const std::string fragment = url->GetFragment(); !fragment.empty())
        path += "#" + fragment;
    const Core::Ptr<Platform::Interfaces::IHttpRequest> request =
        client.CreateRequest(path, Platform::Interfaces::RequestMethod::Get, accept.GetRaw());
    Platform::Network::Http::SetMaximumResponseSize(request.GetRaw(), MaximumDownloadSize);
    const Platform::Threading::AsyncTask task =
        Platform::Network::Http::ReceiveSuccessfulHttpResponse(request.GetRaw(), ReaderOf(body));
    task.WaitAlertable();
    DownloadResult result;
    if (task.IsFailed() || task.IsCancelled()) {
        result.Error = task.GetErrorMessage();
        // Failed() looks only at whether Error is empty, so a failure without a message needs this
        // text to count as one.
        if (result.Error.empty())
            result.Error = "Result not set";
        return result;
    }
    result.Value = task.GetResult();
    // A task can finish without failing and still hold Null; that is reported as an error too.
    if (result.Value.GetType() == Data::Structures::ValueType::Null)
        result.Error = "Result not set";
    return result;
}

} // namespace ZR::Api::Extensions::Internal

/*
 * Helpers for HTTP requests: one builds an accept list with a single type, one caps the size of
 * the response, and one sends the request and blocks until it has ended. Bounded has to be applied
 * before SendAndWait, which sends the request as it stands.
 */
#include "RequestSending.h"
#include "Limits.h"

#include <Platform/Http/AcceptTypes.h>
#include <Platform/Http/HttpHelpers.h>
#include <Platform/Threading/AsyncTask.h>

#include <stdexcept>
#include <string>

namespace Tarsel::impl {

Core::Ptr<Platform::Interfaces::IAcceptTypes> AcceptOf(std::uint32_t kind) {
    Core::Ptr<Platform::Interfaces::IAcceptTypes> accept;
    Platform::Network::Http::CreateAcceptTypes(accept.GetAddressOf());
    Platform::Network::Http::AddAcceptType(accept, kind);
    return accept;
}

Platform::Network::Http::HttpRequest Bounded(Platform::Network::Http::HttpRequest request) {
    Platform::Network::Http::SetMaximumResponseSize(request.Get(), Limits::MaxServerDocumentBytes);
    return request;
}

Platform::Network::Http::HttpResponse SendAndWait(const Platform::Network::Http::HttpRequest& request) {
    const Platform::Threading::AsyncTask http = request.GetResponseAsync();
    http.WaitAlertable();
    // The result is read only from a completed task; any other ending becomes an exception, with a
    // general text when the task has no message.
    if (http.GetStatus() != Platform::Interfaces::Completed) {
        const std::string error = http.GetErrorMessage();
        throw std::runtime_error(error.empty() ? "The request ended without a response" : error);
    }
    return Platform::Network::Http::HttpResponse(
        Platform::Threading::AsyncTaskWithResultBase<Platform::Interfaces::IHttpResponse>::ReadResult(
            http.GetResult()));
}

} // namespace Tarsel::impl

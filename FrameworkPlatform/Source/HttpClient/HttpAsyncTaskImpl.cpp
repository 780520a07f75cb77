/*
 * Ties a task to the request behind it, so that cancelling the task reaches the request. The
 * setters and Cancel go through Exchange, which swaps the pointer under the object lock.
 */
#include <HttpClient/HttpAsyncTaskImpl.h>

#include <Core/ObjectLock.h>

namespace Platform::Windows::Network::Http {

void HttpAsyncTaskImpl::Exchange(Core::Ptr<Core::IObject>& request) {
    Core::ObjectLock lock(*this);
    std::swap(m_request, request);
    // The previous request is released by the caller, outside the lock.
}

void HttpAsyncTaskImpl::SetRequest(Interfaces::IHttpRequest* request) {
    Core::Ptr<Core::IObject> incoming(request);
    Exchange(incoming);
}

void HttpAsyncTaskImpl::SetRequestStream(Interfaces::IHttpRequestStream* request) {
    Core::Ptr<Core::IObject> incoming(request);
    Exchange(incoming);
}

void HttpAsyncTaskImpl::Cancel() {
    Core::Ptr<Core::IObject> request;
    Exchange(request);
    // Runs without the lock, on a request kept alive by the local pointer; a repeated Cancel finds
    // none.
    if (auto* buffered = dynamic_cast<Interfaces::IHttpRequest*>(request.GetRaw()))
        buffered->Cancel();
    else if (auto* streamed = dynamic_cast<Interfaces::IHttpRequestStream*>(request.GetRaw()))
        streamed->Cancel();
    AsyncTaskImpl::Cancel();
}

} // namespace Platform::Windows::Network::Http

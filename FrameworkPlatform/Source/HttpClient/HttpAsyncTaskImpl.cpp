#include <HttpClient/HttpAsyncTaskImpl.h>

namespace Platform::Windows::Network::Http {

void HttpAsyncTaskImpl::SetRequest(Interfaces::IHttpRequest* request) {
    Core::Ptr<Interfaces::IHttpRequest> incoming(request);
    Lock();
    std::swap(m_request, incoming);
    Unlock();
}

void HttpAsyncTaskImpl::Cancel() {
    Core::Ptr<Interfaces::IHttpRequest> request;
    Lock();
    std::swap(m_request, request);
    Unlock();
    if (request)
        request->Cancel();
    AsyncTaskImpl::Cancel();
}

} // namespace Platform::Windows::Network::Http

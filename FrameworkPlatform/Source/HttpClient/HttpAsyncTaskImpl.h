#pragma once

#include <Core/Ptr.h>
#include <Platform/Interfaces/IHttpRequest.h>
#include <Platform/Threading/AsyncTask.h>

namespace Platform::Windows::Network::Http {

// The task an HTTP request hands out; cancelling it cancels the request.
class HttpAsyncTaskImpl final : public Platform::Threading::impl::AsyncTaskImpl {
public:
    HttpAsyncTaskImpl() = default;

    void Cancel() override;
    void SetRequest(Interfaces::IHttpRequest* request);

private:
    ~HttpAsyncTaskImpl() override = default;

    Core::Ptr<Interfaces::IHttpRequest> m_request;
};

} // namespace Platform::Windows::Network::Http

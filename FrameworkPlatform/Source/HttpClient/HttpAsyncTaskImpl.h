#pragma once

#include <Core/Ptr.h>
#include <Platform/Interfaces/IHttpRequest.h>
#include <Platform/Interfaces/IHttpRequestStream.h>
#include <Platform/Threading/AsyncTask.h>

namespace Platform::Windows::Network::Http {

// The task an HTTP request hands out; cancelling it cancels the request.
class HttpAsyncTaskImpl final : public Platform::Threading::impl::AsyncTaskImpl {
public:
    HttpAsyncTaskImpl() = default;

    void Cancel() override;
    void SetRequest(Interfaces::IHttpRequest* request);
    void SetRequestStream(Interfaces::IHttpRequestStream* request);

private:
    ~HttpAsyncTaskImpl() override = default;

    void Exchange(Core::Ptr<Core::IObject>& request);

    Core::Ptr<Core::IObject> m_request; // an IHttpRequest or an IHttpRequestStream
};

} // namespace Platform::Windows::Network::Http

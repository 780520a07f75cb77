#pragma once

#include <HttpClient/HttpAsyncTaskImpl.h>
#include <HttpClient/HttpClientImpl.h>
#include <HttpClient/HttpTransferBase.h>
#include <HttpClient/UploadPump.h>

#include <Core/ObjectImpl.h>
#include <Core/ObjectLock.h>
#include <Core/Ptr.h>
#include <Platform/Interfaces/IHttpRequestStream.h>
#include <Platform/Interfaces/IHttpResponseLimits.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Platform::Windows::Network::Http {

// An HTTP request whose body is read from a stream while it is uploaded: with
// Content-Length when the stream's remaining length is known, chunked when the
// headers ask for it or the length is unknown. Its response is buffered or streamed.
class HttpRequestStreamImpl final
    : public Core::impl::ObjectImpl<Interfaces::IHttpRequestStream2, Interfaces::IHttpResponseLimits>,
      private HttpTransferBase {
public:
    HttpRequestStreamImpl(Core::Ptr<HttpClientImpl> client, HttpRequestSettings settings,
                          std::vector<std::string> accept, Interfaces::RequestMethod method);

    void SetMaximumResponseSize(std::uint64_t bytes) override { SetMaximumBodySize(bytes); }
    std::uint64_t GetMaximumResponseSize() override { return GetMaximumBodySize(); }

    bool AddHeaders(Interfaces::IHttpHeaders* headers, Core::IErrorCode** error) override;
    bool SetBodyStream(Interfaces::IStream* stream, Core::IErrorCode** error) override;
    bool GetResponseStreamAsync(Interfaces::IAsyncTask** task, Core::IErrorCode** error) override;
    bool Cancel() override;
    bool GetResponseAsync(Interfaces::IAsyncTask** task, Core::IErrorCode** error) override;

private:
    ~HttpRequestStreamImpl() override;

    bool StartResponse(Interfaces::IAsyncTask** task, bool streamed);
    bool SendRequestInternal();
    void ConfigureBody(CURL* easy);
    curl_slist* BuildHeaderList() const;
    void OnRequestError(std::int32_t code, const std::string& message);

    Core::IObject* TransferObject() noexcept override { return static_cast<Interfaces::IHttpRequestStream*>(this); }
    // A redirect is the response too: the body stream cannot be sent again.
    bool IsFinalResponse(std::int32_t) override { return true; }
    void DeliverResponseStream() override;
    void OnProgress() override;
    void OnTransferError(std::int32_t code, const std::string& message) override { OnRequestError(code, message); }
    void OnStreamEnded() override;
    void OnBufferedResponse(Core::Ptr<HttpResponseImpl> response) override;
    void OnTransferClosed(bool aborted) override;
    static std::size_t ReadCallback(char* buffer, std::size_t size, std::size_t count, void* self);

    Interfaces::RequestMethod m_method;
    Core::Ptr<HttpClientImpl> m_client;
    Core::Ptr<Interfaces::IStream> m_bodyStream;
    bool m_chunked = false;
    std::vector<std::string> m_accept;
    std::vector<std::pair<std::string, std::string>> m_headers;
    Core::Ptr<HttpAsyncTaskImpl> m_task;

    // Transfer state, owned by the I/O thread while the transfer runs.
    std::shared_ptr<UploadPump> m_upload;
    bool m_lengthKnown = false;
    std::uint64_t m_uploadLength = 0;
    bool m_streamResponse = true; // the response as a stream (GetResponseStreamAsync) or buffered
};

} // namespace Platform::Windows::Network::Http

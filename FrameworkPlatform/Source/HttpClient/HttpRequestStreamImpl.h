#pragma once

#include <HttpClient/CurlEngine.h>
#include <HttpClient/HttpAsyncTaskImpl.h>
#include <HttpClient/HttpClientImpl.h>
#include <HttpClient/HttpHeaderMap.h>
#include <HttpClient/MemoryStreamImpl.h>
#include <HttpClient/TransferHandle.h>
#include <HttpClient/ResponseBodyPipe.h>
#include <HttpClient/UploadPump.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Platform/Interfaces/IHttpRequestStream.h>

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
class HttpRequestStreamImpl final : public Core::impl::ObjectImpl<Interfaces::IHttpRequestStream2>,
                                    private CurlTransfer {
public:
    HttpRequestStreamImpl(Core::Ptr<HttpClientImpl> client, HttpRequestSettings settings,
                          std::vector<std::string> accept, Interfaces::RequestMethod method);

    bool AddHeaders(Interfaces::IHttpHeaders* headers, Core::IErrorCode** error) override;
    bool SetBodyStream(Interfaces::IStream* stream, Core::IErrorCode** error) override;
    bool GetResponseStreamAsync(Interfaces::IAsyncTask** task, Core::IErrorCode** error) override;
    bool Cancel() override;
    bool GetResponseAsync(Interfaces::IAsyncTask** task, Core::IErrorCode** error) override;

private:
    ~HttpRequestStreamImpl() override;

    bool StartResponse(Interfaces::IAsyncTask** task, bool streamed);
    void DeliverResponseStream();
    bool SendRequestInternal();
    void ConfigureBody(CURL* easy);
    curl_slist* BuildHeaderList() const;
    void OnRequestError(std::int32_t code, const std::string& message);

    bool OnTransferDone(CURLcode result) override;
    void OnTransferClosed(bool aborted) override;
    void OnPassDone() override { m_pipe.Flush(); }
    static std::size_t ReadCallback(char* buffer, std::size_t size, std::size_t count, void* self);
    static std::size_t HeaderCallback(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t WriteCallback(char* data, std::size_t size, std::size_t count, void* self);
    static int ProgressCallback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    Interfaces::RequestMethod m_method;
    Core::Ptr<HttpClientImpl> m_client;
    Core::Ptr<Interfaces::IStream> m_bodyStream;
    std::atomic<bool> m_completed{false};
    std::atomic<bool> m_sent{false};
    bool m_chunked = false;
    HttpRequestSettings m_settings;
    std::vector<std::string> m_accept;
    std::vector<std::pair<std::string, std::string>> m_headers;
    Core::Ptr<HttpAsyncTaskImpl> m_task;

    // Transfer state, owned by the I/O thread while the transfer runs.
    TransferHandle m_transfer;
    Core::Ptr<HttpRequestStreamImpl> m_transferReference;
    std::shared_ptr<UploadPump> m_upload;
    bool m_lengthKnown = false;
    std::uint64_t m_uploadLength = 0;
    HttpHeaderMap m_receivedHeaders;
    Core::Ptr<impl::MemoryStreamImpl> m_receivedBody;
    bool m_streamed = true; // the response as a stream (GetResponseStreamAsync) or buffered
    ResponseBodyPipe m_pipe;
};

} // namespace Platform::Windows::Network::Http

#pragma once

#include <HttpClient/HttpHeaderMap.h>
#include <HttpClient/HttpResponseStreamImpl.h>
#include <HttpClient/MemoryStreamImpl.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Platform/Interfaces/IHttpResponse.h>

namespace Platform::Windows::Network::Http {

// One buffered response: a response stream (status and headers) whose body is a
// memory stream holding the whole body.
class HttpResponseImpl final : public Core::impl::ObjectImpl<Interfaces::IHttpResponse> {
public:
    // The stream must exist and carry a memory stream as its body.
    explicit HttpResponseImpl(Core::Ptr<HttpResponseStreamImpl> stream);

    std::int32_t GetStatusCode() override { return m_stream->GetStatusCode(); }
    bool SaveToFile(const char* path) override;
    std::uint64_t GetBodySize() override { return m_body->GetSize(); }
    const unsigned char* GetBody() override { return m_body->GetData(); }
    const char* GetHeader(const char* name) override;

    const Core::Ptr<HttpResponseStreamImpl>& GetResponseStream() const noexcept { return m_stream; }

private:
    ~HttpResponseImpl() override = default;

    Core::Ptr<HttpResponseStreamImpl> m_stream;
    Core::Ptr<impl::MemoryStreamImpl> m_body;
};

// A buffered response from the received headers and body.
Core::Ptr<HttpResponseImpl> CreateBufferedResponse(HttpHeaderMap headers, Core::Ptr<impl::MemoryStreamImpl> body);

} // namespace Platform::Windows::Network::Http

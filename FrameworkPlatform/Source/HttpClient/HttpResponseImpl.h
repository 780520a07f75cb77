#pragma once

#include <HttpClient/HttpHeaderMap.h>
#include <HttpClient/MemoryStreamImpl.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Platform/Interfaces/IHttpResponse.h>

namespace Platform::Windows::Network::Http {

// Status, headers and the body (in a memory stream) of one buffered response.
class HttpResponseImpl final : public Core::impl::ObjectImpl<Interfaces::IHttpResponse> {
public:
    HttpResponseImpl(HttpHeaderMap headers, Core::Ptr<impl::MemoryStreamImpl> body);

    std::int32_t GetStatusCode() override { return m_statusCode; }
    bool SaveToFile(const char* path) override;
    std::uint64_t GetBodySize() override { return m_body->GetSize(); }
    const unsigned char* GetBody() override { return m_body->GetData(); }
    const char* GetHeader(const char* name) override;

    const Core::Ptr<impl::MemoryStreamImpl>& GetBodyStream() const noexcept { return m_body; }

private:
    ~HttpResponseImpl() override = default;

    HttpHeaderMap m_headers;
    Core::Ptr<impl::MemoryStreamImpl> m_body;
    std::int32_t m_statusCode = 0;
};

} // namespace Platform::Windows::Network::Http

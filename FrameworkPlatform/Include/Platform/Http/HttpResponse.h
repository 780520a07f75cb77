#pragma once

#include <Core/Ptr.h>
#include <Platform/Interfaces/IHttpResponse.h>

#include <cstdint>
#include <optional>
#include <string>

namespace Platform::Network::Http {

// Value type over a complete response; copies share it.
class HttpResponse {
public:
    HttpResponse() = default;
    explicit HttpResponse(Core::Ptr<Interfaces::IHttpResponse> response) noexcept : m_response(std::move(response)) {}

    // The response; throws "Null pointer exception! ..." when there is none.
    Interfaces::IHttpResponse* Get() const;
    Interfaces::IHttpResponse* operator->() const { return Get(); }
    bool IsEmpty() const noexcept { return m_response.IsEmpty(); }
    const Core::Ptr<Interfaces::IHttpResponse>& GetInterface() const noexcept { return m_response; }

    std::int32_t GetStatusCode() const { return Get()->GetStatusCode(); }
    // The body bytes as text.
    std::string GetBodyText() const;
    // The value of a header (the first occurrence of a repeated name), or nothing.
    std::optional<std::string> GetHeader(const std::string& name) const;

private:
    Core::Ptr<Interfaces::IHttpResponse> m_response;
};

} // namespace Platform::Network::Http

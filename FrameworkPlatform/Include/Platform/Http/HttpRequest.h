#pragma once

#include <string>
#include <string_view>

namespace Platform::Network::Http {

// Value type that splits a URL text into what a client needs: the base URL for
// ConnectUrl and the path for CreateRequest.
class HttpRequest {
public:
    struct HttpRequestData {
        std::string BaseUrl; // "http://host[:port]" or "https://host[:port]"; empty for other schemes
        std::string Path;     // "/a/b", with a trailing "/" when the text had one
        bool Made = false;    // the description was made
    };

    HttpRequest() = default;
    // The text is split at "/" into its non-empty pieces; with fewer than two only the
    // mark is set. The scheme ("http:" or "https:") is read without regard to case.
    explicit HttpRequest(std::string_view url);

    const HttpRequestData& GetData() const noexcept { return m_data; }

private:
    HttpRequestData m_data;
};

} // namespace Platform::Network::Http

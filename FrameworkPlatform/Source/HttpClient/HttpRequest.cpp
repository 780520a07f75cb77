#include <Platform/Http/HttpRequest.h>

#include <Core/StringFunctions.h>

#include <vector>

namespace Platform::Network::Http {

HttpRequest::HttpRequest(std::string_view url) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= url.size()) {
        const std::size_t end = url.find('/', start);
        const std::string_view piece = url.substr(start, end == std::string_view::npos ? url.size() - start : end - start);
        if (!piece.empty())
            pieces.push_back(piece);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    m_data.Made = true;
    if (pieces.size() < 2)
        return;
    const std::string scheme = Core::ToLower(std::string(pieces[0]));
    if (scheme == "https:" || scheme == "http:") {
        m_data.BaseUrl = (scheme == "https:" ? "https://" : "http://") + std::string(pieces[1]);
        for (std::size_t i = 2; i < pieces.size(); ++i) {
            m_data.Path += '/';
            m_data.Path += pieces[i];
        }
    }
    if (url.back() == '/')
        m_data.Path += "/";
}

} // namespace Platform::Network::Http

/*
 * Builds tile requests from a URL template. The constructor checks the template and has the base
 * class parse it; each request then fills the placeholders in the resulting m_path, so parsing has
 * to come first. The cache is tied to the unfilled template, which serves both as key text and as
 * the source of the hash.
 */
#include <Tms/TmsFetcherImpl.h>

#include <MapServices/TmsFetcher.h>

#include <Core/Fnv.h>
#include <Platform/Http/AcceptTypes.h>
#include <Platform/Http/HttpHelpers.h>

#include <cstdint>
#include <stdexcept>

namespace MapServices::Tms::impl {

namespace {

// Replaces every placeholder; the search resumes behind the inserted digits.
void ReplaceAll(std::string& text, const std::string& placeholder, std::int64_t value) {
    const std::string digits = std::to_string(value);
    std::size_t position = 0;
    while ((position = text.find(placeholder, position)) != std::string::npos) {
        text.replace(position, placeholder.size(), digits);
        position += digits.size();
    }
}

} // namespace

TmsFetcherImpl::TmsFetcherImpl(const std::string& url, int tileType) {
    // Control characters and blanks would change the request line or the URL the client
    // builds; the template is otherwise taken literally.
    for (char c : url)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            throw std::invalid_argument("A tile URL template must not contain blanks or control characters");
    // A match overrides the tileType argument, so a URL with "pbf" and tileType 0 still becomes
    // type 1. Without a match the argument is kept, and the base class's ".png" stays unless the
    // type is 1.
    const bool vector = url.find("pbf") != std::string::npos;
    ParseServiceUrl(url);
    m_tileType = vector ? 1 : tileType;
    if (vector || tileType == 1)
        m_tileExtension = ".pbf";
    m_cacheRoot.clear();
    m_cacheFolderName = "TmsCache";
    m_urlTemplate = url;
    SetCacheKeyText(m_urlTemplate);
}

std::string TmsFetcherImpl::GetTilePath(int zoom, int x, int y) const {
    std::string path = m_path;
    ReplaceAll(path, "{x}", x);
    ReplaceAll(path, "{y}", y);
    // TMS servers count rows from the south: {-y} is the row a TMS server has for this tile.
    if (path.find("{-y}") != std::string::npos) {
        // Checked only for templates with {-y}, the one placeholder that needs a shift; a negative
        // count would be undefined behaviour.
        if (zoom < 0 || zoom > 31)
            throw std::out_of_range("Tile zoom out of range: " + std::to_string(zoom));
        // There are 2^zoom rows, numbered from 0: at zoom 3, row 2 from the north is 8 - 1 - 2 = 5
        // from the south. The 64-bit one keeps the shift valid at zoom 31.
        ReplaceAll(path, "{-y}", (std::int64_t{1} << zoom) - 1 - y);
    }
    ReplaceAll(path, "{z}", zoom);
    return path;
}

Core::Ptr<Platform::Interfaces::IHttpRequest> TmsFetcherImpl::CreateTileRequest(int zoom, int x, int y) {
    const std::string path = GetTilePath(zoom, x, y);
    Core::Ptr<Platform::Interfaces::IHttpClient> client = GetHttpClient();
    Core::Ptr<Platform::Interfaces::IAcceptTypes> acceptTypes;
    Platform::Network::Http::CreateAcceptTypes(acceptTypes.GetAddressOf());
    Platform::Network::Http::AddAcceptType(acceptTypes, 7);
    Core::Ptr<Platform::Interfaces::IHttpRequest> request;
    // A failed call and a success without a request object end in the same exception, so the
    // result is never null.
    if (!client->CreateRequest(path.c_str(), acceptTypes.GetRaw(), Platform::Interfaces::RequestMethod::Get,
                               request.GetAddressOf()) ||
        !request)
        throw std::runtime_error("Request failed");
    return request;
}

std::uint64_t TmsFetcherImpl::GetCacheHash() { return Core::Fnv1a64(m_urlTemplate); }

} // namespace MapServices::Tms::impl

namespace MapServices {

// A template the constructor refuses reaches the caller as an exception, not as an empty pointer.
Core::Ptr<Interfaces::ITileFetcher> CreateTmsFetcher(const std::string& urlTemplate, int tileType) {
    const auto fetcher = Core::MakeObject<Tms::impl::TmsFetcherImpl>(urlTemplate, tileType);
    return Core::Ptr<Interfaces::ITileFetcher>(fetcher.GetRaw());
}

} // namespace MapServices

/*
 * Gets map tiles from a WCS server by requesting the coverage over each tile's box. Tile numbers
 * become a box, the box a WcsRequestImpl, and that a GET or POST request to the address the
 * capabilities named. Whether SupportedCrs lists Web-Mercator decides both the box and the cache
 * hash. The constructor fixes the cache key text while later calls read the list anew, so
 * ReadCoverageDescription should have filled the list before a fetcher is made.
 */
#include <Wcs/WcsFetcher.h>

#include <Common/ServiceUrl.h>
#include <Common/WebMercator.h>
#include <Core/Fnv.h>
#include <Core/TypeName.h>
#include <Platform/Http/AcceptTypes.h>
#include <Platform/Http/HttpHeaders.h>
#include <Platform/Http/HttpHelpers.h>
#include <Wcs/WcsCapabilities.h>
#include <Wcs/WcsRequestImpl.h>

#include <algorithm>
#include <stdexcept>

namespace MapServices::Wcs::impl {

WcsFetcher::WcsFetcher(const Core::Ptr<WcsLayerImpl>& coverage) : m_coverage(coverage) {
    if (!m_coverage)
        throw std::runtime_error("Interface is not accessible: " + Core::TypeName<WcsLayerImpl>());
    // The address came from the server: http or https, no user information.
    MapServices::impl::ParseServiceOrigin(m_coverage->GetCoverageAddress);
    ParseServiceUrl(m_coverage->GetCoverageAddress);
    m_cacheRoot.clear();
    m_cacheFolderName = "WcsCache";
    m_tileExtension = ".tif";
    m_format = "image/tiff";
    // Has to follow ParseServiceUrl, because the text contains the host, path and port.
    SetCacheKeyText(GetCacheHashText());
}

namespace {

constexpr const char* WebMercator = "EPSG:3857";

// Compares the exact text, so another spelling of the same CRS does not count. An empty list, as
// before a coverage description is read, also means longitude/latitude tiles.
bool OffersWebMercator(const WcsLayerImpl& coverage) {
    return std::find(coverage.SupportedCrs.begin(), coverage.SupportedCrs.end(), WebMercator) !=
           coverage.SupportedCrs.end();
}

} // namespace

Core::Ptr<Interfaces::IServiceRequest> WcsFetcher::CreateTileCoverageRequest(int zoom, int x, int y) const {
    // Web-Mercator tiles in their own CRS when the coverage offers it, rather than a
    // longitude/latitude grid stretched over the tile.
    const bool mercator = OffersWebMercator(*m_coverage);
    // The box and the CRS name sent with it must come from the same flag, or the server would read
    // metres as degrees. In Web-Mercator, tile 0/0 at zoom 1 spans -half to 0 in x and 0 to half
    // in y, with half being pi times the sphere radius.
    const LonLatBox box = mercator ? TileToWebMercatorBox(zoom, x, y) : TileToLonLatBox(zoom, x, y);
    const int size = m_tileSize;
    return Core::MakeObject<WcsRequestImpl>("1.0.0", m_coverage->Name, mercator ? std::string(WebMercator) : m_crs, box,
                                            size, size, std::nullopt);
}

Core::Ptr<Platform::Interfaces::IHttpRequest> WcsFetcher::CreateTileRequest(int zoom, int x, int y) {
    return CreateServiceHttpRequest(CreateTileCoverageRequest(zoom, x, y));
}

std::string WcsFetcher::GetRequestPath(const Core::Ptr<Interfaces::IServiceRequest>& request) const {
    const Core::Ptr<WcsRequestImpl> wcs = request.Cast<WcsRequestImpl>();
    std::string address = m_path;
    if (address.empty() || address.front() != '/')
        address.insert(address.begin(), '/');
    std::string query = wcs->ToKeyValueQuery(m_coverage->RequestMethod == 1);
    // Three ways to join, shown with a query "?A=1": "/wcs" gives "/wcs?A=1", "/wcs?map=m" gives
    // "/wcs?map=m&A=1", and "/wcs?map=m&" loses the query's own "?" and gives the same result.
    if (!address.empty() && address.back() == '&') {
        query.erase(0, query.find_first_not_of('?'));
    } else if (address.find('?') != std::string::npos) {
        // The address has a query of its own: the parameters follow it.
        query.front() = '&';
    }
    return address + query;
}

Core::Ptr<Platform::Interfaces::IHttpRequest>
WcsFetcher::CreateServiceHttpRequest(const Core::Ptr<Interfaces::IServiceRequest>& request) {
    const Core::Ptr<WcsRequestImpl> wcs = request.Cast<WcsRequestImpl>();
    const std::string path = GetRequestPath(request);
    // The method comes from WcsCapabilities::Parse, which sets 1 when it took the address from a
    // POST resource.
    const bool post = m_coverage->RequestMethod == 1;
    Core::Ptr<Platform::Interfaces::IHttpClient> client = GetHttpClient();
    Core::Ptr<Platform::Interfaces::IAcceptTypes> acceptTypes;
    Platform::Network::Http::CreateAcceptTypes(acceptTypes.GetAddressOf());
    Platform::Network::Http::AddAcceptType(acceptTypes, 11);
    Core::Ptr<Platform::Interfaces::IHttpRequest> http;
    if (!client->CreateRequest(path.c_str(), acceptTypes.GetRaw(),
                               post ? Platform::Interfaces::RequestMethod::Post
                                    : Platform::Interfaces::RequestMethod::Get,
                               http.GetAddressOf()) ||
        !http)
        throw std::runtime_error("Request failed");
    if (post) {
        Platform::Network::Http::HttpHeaders headers;
        headers.Add("Content-Type", "application/xml");
        http->AddHeaders(headers.GetInterface().GetRaw());
        const std::string body = wcs->ToXmlBody();
        http->SetBody(body.data(), body.size());
    }
    return http;
}

std::string WcsFetcher::GetCacheHashText() const {
    // The tile size belongs here because the same tile numbers at another size are other images.
    // Changing the pieces or their order changes the hash, and with it which cache matches.
    std::string text = m_host + m_path + std::to_string(m_port) + m_coverage->Name + std::to_string(m_tileSize);
    // Tiles in Web-Mercator are other images than those in longitude/latitude.
    if (OffersWebMercator(*m_coverage))
        text += WebMercator;
    return text;
}

std::uint64_t WcsFetcher::GetCacheHash() { return Core::Fnv1a64(GetCacheHashText()); }

// The box must lie wholly inside the envelope, edges included; an overlap is not enough. With an
// envelope of 5 to 10 in x, a box from 5 to 7 passes that axis and one from 4 to 7 fails.
bool WcsFetcher::IsWithinLayerExtent(const Core::Ptr<Interfaces::IServiceRequest>& request) {
    const LonLatBox& box = request->GetBoundingBox();
    const Envelope& envelope = m_coverage->LonLatEnvelope;
    return envelope.MinX <= box.min.x && envelope.MinY <= box.min.y && box.max.x <= envelope.MaxX &&
           box.max.y <= envelope.MaxY;
}

} // namespace MapServices::Wcs::impl

namespace MapServices {

Core::Ptr<Interfaces::ITileFetcher> CreateWcsFetcher(const Wcs::WcsCapabilities& capabilities,
                                                     const std::string& coverageName) {
    // The first coverage with exactly this name is used, and the fetcher shares that layer object
    // with the capabilities record. An unknown name gives an empty pointer, whereas a coverage the
    // constructor refuses throws.
    for (const auto& coverage : capabilities.Coverages)
        if (coverage->Name == coverageName) {
            const auto fetcher = Core::MakeObject<Wcs::impl::WcsFetcher>(coverage);
            return Core::Ptr<Interfaces::ITileFetcher>(fetcher.GetRaw());
        }
    return {};
}

} // namespace MapServices

/*
 * Makes the requests for one WMS layer, both for tiles of the zoom/x/y grid and for free map
 * areas. A tile goes from grid numbers to a box, then to a map request, then to request text,
 * whose origin is checked and removed before the HTTP client gets the path. The chosen TIME and
 * ELEVATION values live in the layer object and also enter the cache key, which GetCacheHash
 * brings up to date. The free functions at the end start from a capabilities record and look
 * layers up by name.
 */
#include <Wms/WmsFetcher.h>

#include <Common/ServiceUrl.h>
#include <Common/WebMercator.h>
#include <Core/Fnv.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Platform/Http/AcceptTypes.h>
#include <Platform/Http/HttpHelpers.h>
#include <Platform/Http/Url.h>
#include <Wms/CreateWmsRequest.h>
#include <Wms/WmsCapabilities.h>
#include <Wms/WmsRequestImpl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace MapServices::Wms::impl {

namespace {

constexpr const char* WebMercator = "EPSG:3857";

// CRS names are compared without regard to case, so "epsg:3857" matches "EPSG:3857".
bool SameCrs(const std::string& left, const std::string& right) { return Core::EqualsIgnoreCase(left, right); }

// The GetMap request of a layer for an area, in the layer's first style.
Core::Ptr<Interfaces::IServiceRequest> CreateLayerMapRequest(const Core::Ptr<WmsLayerImpl>& layer,
                                                             const MapArea& area) {
    std::optional<Dimension> time = layer->FindTimeDimension();
    std::optional<Dimension> elevation = layer->FindElevationDimension();
    // The time is set on a local copy of the dimension, so it holds for this request alone,
    // whereas SelectTime changes the layer. An area time is ignored if the layer has no time
    // dimension.
    if (time && !area.Time.empty())
        time->SelectedValue = area.Time;
    // A layer without styles is asked for with an empty STYLES, the server's default, as
    // its tiles are.
    const Style style = layer->Styles.empty() ? Style{} : layer->Styles.front();
    Core::Ptr<Interfaces::IServiceRequest> request;
    ZR::Spatial::Maps::impl::CreateWmsRequest(request, layer->ServiceUrl, {layer}, style, area.Crs, area.Box,
                                              area.Width, area.Height, std::move(time), std::move(elevation));
    return request;
}

} // namespace

WmsFetcher::WmsFetcher(const Core::Ptr<WmsLayerImpl>& layer) : m_layer(layer) {
    // Tested first, because everything after it reads the layer.
    if (!m_layer)
        throw std::runtime_error("Interface is not accessible: " + Core::TypeName<WmsLayerImpl>());
    // The service address came from the server's document: http or https, no user information.
    MapServices::impl::ParseServiceOrigin(m_layer->ServiceUrl);
    ParseServiceUrl(m_layer->ServiceUrl);
    m_displayName = m_layer->Name;
    m_cacheFolderName = "WmsCache";
    m_cacheRoot.clear();
    // The key contains host, path and port, so it is taken only after the service address has been
    // parsed. Keeping the text lets GetCacheHash notice a later change.
    m_keyText = GetCacheHashText();
    SetCacheKeyText(m_keyText);
}

Core::Ptr<Interfaces::IServiceRequest> WmsFetcher::CreateTileMapRequest(int zoom, int x, int y) {
    // One flag picks both the box and the CRS name, and the two must stay together: metres go with
    // EPSG:3857, longitude and latitude with m_crs.
    const bool mercator = m_layer->HasCrs(WebMercator);
    const LonLatBox box = mercator ? TileToWebMercatorBox(zoom, x, y) : TileToLonLatBox(zoom, x, y);
    std::optional<Dimension> elevation = m_layer->FindElevationDimension();
    std::optional<Dimension> time = m_layer->FindTimeDimension();
    const int size = GetTileSize();
    // A layer may list no style (raster layers of many servers): STYLES= then asks for the default.
    const Style style = m_layer->Styles.empty() ? Style{} : m_layer->Styles.front();
    Core::Ptr<Interfaces::IServiceRequest> request;
    ZR::Spatial::Maps::impl::CreateWmsRequest(request, m_layer->ServiceUrl, {m_layer}, style,
                                              mercator ? std::string(WebMercator) : m_crs, box, size, size,
                                              std::move(time), std::move(elevation));
    return request;
}

Core::Ptr<Platform::Interfaces::IHttpRequest> WmsFetcher::CreateTileRequest(int zoom, int x, int y) {
    return CreateServiceHttpRequest(CreateTileMapRequest(zoom, x, y));
}

std::string WmsFetcher::ToRequestPath(const std::string& text) const {
    // Only the origin at the start is taken off; the rest is the path and query. A text
    // that names another server is refused rather than sent here.
    const std::optional<Platform::Network::UrlPieces> pieces = Platform::Network::SplitUrl(text);
    // A text without an origin is already a path. A slash in the scheme means the same, since no
    // scheme contains one: the "://" then stands further on, for instance in a query value.
    if (!pieces || pieces->Scheme.find('/') != std::string_view::npos)
        return text;
    const MapServices::impl::ServiceOrigin target = MapServices::impl::ParseServiceOrigin(text);
    const std::string own = m_secure ? "https" : "http";
    // Scheme, host and port must all agree. The host of the base address goes through the same
    // parser, so both sides are compared in the same form.
    if (target.Scheme != own || target.Host != MapServices::impl::ParseServiceOrigin(m_baseUrl).Host ||
        target.Port != m_port)
        throw std::runtime_error("The request names another server than the service's");
    return target.Target;
}

Core::Ptr<Platform::Interfaces::IHttpRequest>
WmsFetcher::CreateServiceHttpRequest(const Core::Ptr<Interfaces::IServiceRequest>& request) {
    // The request must be a WmsRequestImpl, which is what CreateTileMapRequest and
    // CreateMapRequest produce.
    const Core::Ptr<WmsRequestImpl> wms = request.Cast<WmsRequestImpl>();
    const std::string path = ToRequestPath(wms->BuildRequestText());
    Core::Ptr<Platform::Interfaces::IHttpClient> client = GetHttpClient();
    Core::Ptr<Platform::Interfaces::IAcceptTypes> acceptTypes;
    Platform::Network::Http::CreateAcceptTypes(acceptTypes.GetAddressOf());
    Platform::Network::Http::AddAcceptType(acceptTypes, 7);
    Core::Ptr<Platform::Interfaces::IHttpRequest> http;
    // Both a false result and a missing object count as failure, so the caller never receives
    // null.
    if (!client->CreateRequest(path.c_str(), acceptTypes.GetRaw(), Platform::Interfaces::RequestMethod::Get,
                               http.GetAddressOf()) ||
        !http)
        throw std::runtime_error("Request failed");
    return http;
}

std::string WmsFetcher::GetCacheHashText() const {
    std::string text = m_host + m_path + std::to_string(m_port) + std::to_string(m_tileSize) + "0" + m_layer->Name;
    // The current values are part of the key, so that tiles of one time or elevation are not taken
    // for those of another.
    if (std::optional<Dimension> time = m_layer->FindTimeDimension())
        text += time->CurrentValue();
    if (std::optional<Dimension> elevation = m_layer->FindElevationDimension())
        text += elevation->CurrentValue();
    return text;
}

std::uint64_t WmsFetcher::GetCacheHash() {
    std::string text = GetCacheHashText();
    const std::uint64_t hash = Core::Fnv1a64(text);
    {
        // A new TIME or ELEVATION value moves the cache to another folder, with its own key.
        std::lock_guard<std::mutex> lock(m_keyMutex);
        // The stored text and the base class's key change together under the lock, and only when
        // the text differs. The copy into m_keyText has to come before the move, which may leave
        // the text empty.
        if (text != m_keyText) {
            m_keyText = text;
            SetCacheKeyText(std::move(text));
        }
    }
    return hash;
}

std::optional<Dimension> WmsFetcher::FindTimeDimension() { return m_layer->FindTimeDimension(); }

// Writes to the layer object, which the fetcher shares with the capabilities record it came from,
// so other users of that layer see the new time too. The cache key follows at the next
// GetCacheHash.
void WmsFetcher::SelectTime(const std::string& value) { m_layer->GetTimeDimension().SelectedValue = value; }

Core::Ptr<Interfaces::IServiceRequest> WmsFetcher::CreateMapRequest(const MapArea& area) {
    return CreateLayerMapRequest(m_layer, area);
}

bool WmsFetcher::IsWithinLayerExtent(const Core::Ptr<Interfaces::IServiceRequest>& request) {
    // With no box to compare against, the answer is false.
    if (m_layer->BoundingBoxes.empty())
        return false;
    const LonLatBox& box = request->GetBoundingBox();
    // Compared with the layer's box in the request's CRS; a request of another kind has none
    // and is compared with the first box.
    const LonLatBox* found = &m_layer->BoundingBoxes.front().Box;
    if (const auto* wms = dynamic_cast<const WmsRequestImpl*>(request.GetRaw())) {
        found = nullptr;
        // The first box listed for the CRS decides; later ones for the same CRS are not looked at.
        for (const LayerBoundingBox& candidate : m_layer->BoundingBoxes)
            if (SameCrs(candidate.Crs, wms->GetCrs())) {
                found = &candidate.Box;
                break;
            }
        // CRS:84 is longitude and latitude in degrees, the same terms as the geographic box, so
        // that box can serve when none is listed for it.
        if (found == nullptr && SameCrs(wms->GetCrs(), "CRS:84") && m_layer->GeographicBox != LonLatBox::Empty())
            found = &m_layer->GeographicBox;
        if (found == nullptr)
            return false;
    }
    const LonLatBox& layer = *found;
    // The request has to lie wholly inside, with shared edges allowed. For a layer from 0 to 10 in
    // x, a request from 0 to 10 passes, while one from -1 to 5 fails although it overlaps.
    return layer.min.x <= box.min.x && layer.min.y <= box.min.y && box.max.x <= layer.max.x && box.max.y <= layer.max.y;
}

} // namespace MapServices::Wms::impl

namespace MapServices {

Core::Ptr<Interfaces::ITileFetcher> CreateWmsFetcher(const Wms::WmsCapabilities& capabilities,
                                                     const std::string& layerName) {
    const Core::Ptr<Wms::impl::WmsLayerImpl> layer = capabilities.FindLayer(layerName);
    // An unknown name gives a null pointer here, while CreateWmsMapRequest throws for it.
    if (!layer)
        return {};
    const auto fetcher = Core::MakeObject<Wms::impl::WmsFetcher>(layer);
    return Core::Ptr<Interfaces::ITileFetcher>(fetcher.GetRaw());
}

// The names come in the order of Layers, which is not the document's order, and repeated names are
// kept.
std::vector<std::string> GetLayerNames(const Wms::WmsCapabilities& capabilities) {
    std::vector<std::string> names;
    names.reserve(capabilities.Layers.size());
    for (const auto& layer : capabilities.Layers)
        names.push_back(layer->Name);
    return names;
}

Core::Ptr<Interfaces::IServiceRequest> CreateWmsMapRequest(const Wms::WmsCapabilities& capabilities,
                                                           const std::string& layerName, const Wms::MapArea& area) {
    const Core::Ptr<Wms::impl::WmsLayerImpl> layer = capabilities.FindLayer(layerName);
    if (!layer)
        throw std::runtime_error("Interface is not accessible: " + Core::TypeName<Wms::impl::WmsLayerImpl>());
    return Wms::impl::CreateLayerMapRequest(layer, area);
}

} // namespace MapServices

/*
 * Serves the tiles of one WMTS layer: it turns zoom, column and row into a tile address and
 * request, and converts between tiles and boxes in CRS units. Nearly everything is read from the
 * layer's current style, format and tile matrix set at the time of the call. CreateWmtsFetcher
 * therefore makes the selection first and constructs the fetcher afterwards, because the
 * constructor derives the tile type, file extension and cache key from it. Rows count downwards
 * from the top edge of the matrix.
 */
#include <Wmts/WmtsFetcherImpl.h>

#include <Common/CrsAxes.h>
#include <Common/ServiceUrl.h>
#include <Core/Fnv.h>
#include <Core/TypeName.h>
#include <Platform/Http/AcceptTypes.h>
#include <Platform/Http/HttpHelpers.h>
#include <Wmts/WmtsCapabilities.h>

#include <algorithm>
#include <stdexcept>

namespace MapServices::Wmts::impl {

namespace {

// Replaces every placeholder; the search resumes behind the inserted text.
void ReplaceAll(std::string& text, const std::string& placeholder, const std::string& value) {
    std::size_t position = 0;
    while ((position = text.find(placeholder, position)) != std::string::npos) {
        text.replace(position, placeholder.size(), value);
        // Without this step a value that contains its own placeholder would be found again and
        // again, and the loop would not end.
        position += value.size();
    }
}

std::string ExtensionOf(const std::string& format, int tileType) {
    // The exact image formats win over the tile type. For others the type decides: a format
    // containing "mapbox" has type 1 and gives ".pbf", and "image/png8" gives ".png".
    if (format == "image/png")
        return ".png";
    if (format == "image/jpeg")
        return ".jpg";
    return tileType == 1 ? ".pbf" : ".png";
}

} // namespace

WmtsFetcherImpl::WmtsFetcherImpl(const Core::Ptr<WmtsLayerImpl>& layer) : m_layer(layer) {
    Platform::Network::Http::CreateAcceptTypes(m_acceptTypes.GetAddressOf());
    Platform::Network::Http::AddAcceptType(m_acceptTypes, 7);
    // Fails here on a null layer, before anything of it is read.
    const WmtsLayerImpl& checked = Layer();
    const std::string& url = checked.GetCurrentTileResource().Template;
    // The template came from the server: http or https, no user information.
    MapServices::impl::ParseServiceOrigin(url);
    ParseServiceUrl(url);
    m_displayName = checked.Title;
    m_cacheRoot.clear();
    m_cacheFolderName = "TmsCache";
    // Must come before the extension is chosen, which depends on the tile type.
    if (checked.CurrentTileFormat.find("mapbox") != std::string::npos)
        m_tileType = 1;
    // Known from the start, so cache lookups before the first request use the right names.
    m_tileExtension = ExtensionOf(checked.CurrentTileFormat, m_tileType);
    // The key describes the selection at construction; GetCacheHash computes its text anew from
    // the layer.
    SetCacheKeyText(GetCacheHashText());
}

const WmtsLayerImpl& WmtsFetcherImpl::Layer() const {
    if (!m_layer)
        throw std::runtime_error("Interface is not accessible: " + Core::TypeName<WmtsLayerImpl>());
    return *m_layer;
}

std::string WmtsFetcherImpl::GetTileUrl(int zoom, int x, int y) const {
    const WmtsLayerImpl& layer = Layer();
    const Core::Ptr<TileMatrixSetImpl>& set = layer.GetCurrentTileMatrixSet();
    // Matrices are looked up by name: for zoom 5 first "5", then the set's identifier in front,
    // such as "EPSG:3857:5". If neither exists the address is empty and CreateTileRequest returns
    // null. GetTileBounds and GetTileRange take zoom as a position in scale order instead, which
    // agrees when the matrices are numbered from 0 at the coarsest.
    std::string matrix = std::to_string(zoom);
    if (!set->HasTileMatrix(matrix))
        matrix = set->Identifier + ":" + std::to_string(zoom);
    if (!set->HasTileMatrix(matrix))
        return {};
    const ResourceUrl& resource = layer.GetCurrentTileResource();
    const std::string style = MapServices::impl::EncodeQueryValue(layer.GetCurrentStyle().Identifier, false);
    std::string url = resource.Template;
    // Both spellings occur in templates. Values from the capabilities are encoded so that they
    // cannot add path or query parts; column and row are plain numbers.
    ReplaceAll(url, "{style}", style);
    ReplaceAll(url, "{Style}", style);
    ReplaceAll(url, "{TileMatrixSet}", MapServices::impl::EncodeQueryValue(set->Identifier, false));
    ReplaceAll(url, "{TileMatrix}", MapServices::impl::EncodeQueryValue(matrix, false));
    ReplaceAll(url, "{TileCol}", std::to_string(x));
    ReplaceAll(url, "{TileRow}", std::to_string(y));
    return url;
}

Core::Ptr<Platform::Interfaces::IHttpRequest> WmtsFetcherImpl::CreateTileRequest(int zoom, int x, int y) {
    const std::string url = GetTileUrl(zoom, x, y);
    if (url.empty())
        return nullptr;
    // The request goes to the host the fetcher connected to; a filled template naming another is refused.
    const MapServices::impl::ServiceOrigin origin = MapServices::impl::ParseServiceOrigin(url);
    const MapServices::impl::ServiceOrigin own = MapServices::impl::ParseServiceOrigin(m_baseUrl);
    // Compared after the placeholders are filled, because a placeholder could stand in the host
    // part too.
    if (origin.Scheme != own.Scheme || origin.Host != own.Host || origin.Port != m_port)
        throw std::runtime_error("The tile URL names another server than the service's");
    const std::string& path = origin.Target;
    Core::Ptr<Platform::Interfaces::IHttpClient> client = GetHttpClient();
    Core::Ptr<Platform::Interfaces::IHttpRequest> request;
    // A false result and a null request are both treated as failure.
    if (!client->CreateRequest(path.c_str(), m_acceptTypes.GetRaw(), Platform::Interfaces::RequestMethod::Get,
                               request.GetAddressOf()) ||
        !request)
        throw std::runtime_error("Request failed");
    return request;
}

double WmtsFetcherImpl::GetMetresPerUnit() const {
    const int code = Layer().GetCurrentTileMatrixSet()->EpsgCode;
    // Scale denominators are in metres, so a CRS in degrees needs the length of a degree to
    // convert pixel sizes.
    return MapServices::impl::GetEpsgAxes(code).Degrees ? MetresPerDegree : 1.0;
}

LonLatBox WmtsFetcherImpl::GetTileBounds(int x, int y, int zoom) {
    const std::vector<TileMatrix> matrices = Layer().GetCurrentTileMatrixSet()->GetTileMatrices();
    // The negative test comes first, since the cast would turn -1 into a huge index. An empty set
    // refuses every zoom.
    if (zoom < 0 || static_cast<std::size_t>(zoom) >= matrices.size())
        throw std::out_of_range("invalid vector subscript");
    const TileMatrix& m = matrices[static_cast<std::size_t>(zoom)];
    const double r = m.ScaleDenominator * StandardPixelSize / GetMetresPerUnit();
    const double w = static_cast<double>(m.TileWidth) * r;
    const double h = static_cast<double>(m.TileHeight) * r;
    // With the top left at (-180, 90) and tiles 90 units wide and high, column 1 and row 1 start
    // at (-90, 0) and reach to (0, -90).
    const double left = m.TopLeftX + x * w;
    const double top = m.TopLeftY - y * h;
    LonLatBox box = LonLatBox::Empty();
    box.Extend({left, top});
    box.Extend({left + w, top - h});
    return box;
}

TileRange WmtsFetcherImpl::GetTileRange(const LonLatBox& box, int zoom) {
    if (!m_layer)
        throw std::runtime_error("Layer must be set to the WmtsFetcher before this method can be called!");
    const std::vector<TileMatrix> matrices = m_layer->GetCurrentTileMatrixSet()->GetTileMatrices();
    if (zoom < 0 || static_cast<std::size_t>(zoom) >= matrices.size())
        throw std::out_of_range("invalid vector subscript");
    const TileMatrix& matrix = matrices[static_cast<std::size_t>(zoom)];
    // Rows 3 to 6 in a matrix 5 rows high become 2 to 4; a first row of 0 stays 0. Columns are
    // returned as computed.
    TileRange range = TileRangeOfBox(matrix, box, GetMetresPerUnit());
    // One row more above the box, but never a row outside the matrix.
    range.min.y = std::max<std::int64_t>(range.min.y - 1, 0);
    range.max.y = std::min<std::int64_t>(range.max.y, matrix.MatrixHeight - 1);
    return range;
}

std::string WmtsFetcherImpl::GetCacheHashText() const {
    // Style, tile matrix set and layer count as well as the template: they change the tiles
    // even where the template does not name them.
    const WmtsLayerImpl& layer = Layer();
    // One line: the cache folder's key file keeps it as its first line.
    return layer.GetCurrentTileResource().Template + "|" + layer.Identifier + "|" + layer.CurrentStyle + "|" +
           layer.CurrentTileMatrixSet;
}

std::uint64_t WmtsFetcherImpl::GetCacheHash() { return Core::Fnv1a64(GetCacheHashText()); }

int WmtsFetcherImpl::GetMaxZoom() {
    if (!m_layer)
        return 0;
    // Zoom levels start at 0, so 19 matrices give 18. An empty set gives -1 here and is reported
    // as 0.
    const int count = static_cast<int>(m_layer->GetCurrentTileMatrixSet()->TileMatrices.size()) - 1;
    return count < 0 ? 0 : count;
}

// The coordinates are not looked at; any tile counts as valid once there is a layer.
bool WmtsFetcherImpl::IsTileValid(int, int, int) { return static_cast<bool>(m_layer); }

const TileMatrixSetImpl& WmtsFetcherImpl::CurrentSet() const {
    // Two checks with separate messages: Layer() reports a missing layer, the test below a missing
    // set.
    const Core::Ptr<TileMatrixSetImpl>& set = Layer().GetCurrentTileMatrixSet();
    if (!set)
        Core::detail::ThrowNotAccessible(Core::TypeName<TileMatrixSetImpl>());
    return *set;
}

std::int32_t WmtsFetcherImpl::GetTileMatrixSetEpsgCode() { return CurrentSet().EpsgCode; }

std::vector<TileMatrix> WmtsFetcherImpl::GetTileMatrices() { return CurrentSet().GetTileMatrices(); }

} // namespace MapServices::Wmts::impl

namespace MapServices {

Core::Ptr<Interfaces::ITileFetcher> CreateWmtsFetcher(const Wmts::WmtsCapabilities& capabilities,
                                                      const Wmts::LayerSelection& selection) {
    const Core::Ptr<Wmts::impl::WmtsLayerImpl> layer = capabilities.FindLayer(selection.Layer);
    if (!layer)
        throw std::runtime_error("Layer " + selection.Layer + " does not exists");
    // An option that is not given keeps the layer's present choice. The selection is written to
    // the layer object held by the capabilities, not to a copy.
    if (selection.Style) {
        if (layer->Styles.find(*selection.Style) == layer->Styles.end())
            throw std::runtime_error("Style " + *selection.Style + " does not exists");
        layer->CurrentStyle = *selection.Style;
    }
    if (selection.Format) {
        if (layer->TileResources.find(*selection.Format) == layer->TileResources.end())
            throw std::runtime_error("Format " + *selection.Format + " is not supported");
        layer->CurrentTileFormat = *selection.Format;
    }
    if (selection.TileMatrixSet) {
        if (layer->TileMatrixSets.find(*selection.TileMatrixSet) == layer->TileMatrixSets.end())
            throw std::runtime_error("TileMatrixSet " + *selection.TileMatrixSet + " is not supported");
        layer->CurrentTileMatrixSet = *selection.TileMatrixSet;
    }
    // Only now, with the selection complete, as the constructor reads the template and format from
    // the layer.
    const auto fetcher = Core::MakeObject<Wmts::impl::WmtsFetcherImpl>(layer);
    return Core::Ptr<Interfaces::ITileFetcher>(fetcher.GetRaw());
}

} // namespace MapServices

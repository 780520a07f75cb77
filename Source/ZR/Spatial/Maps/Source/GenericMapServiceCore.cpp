/*
 * Turns zoom levels, tile numbers and map extents into tile requests, stitched images and OGC
 * downloads for one map service. An extent passes through ExtentToTileRange into an inclusive tile
 * range, GetTilesInRange makes a request per tile through GetTile, and GetImage fetches, joins,
 * reprojects and crops the answers. Tile maths follows the tile matrix set of a WMTS fetcher,
 * otherwise the EPSG code of the service CRS. The steps share the fetcher, both CRSs and a
 * transformation that must be rebuilt when either CRS changes. GetMap and GetData bypass the tiles
 * and answer through a task.
 */
#include "GenericMapServiceCore.h"

#include "ExtentImage.h"
#include "Limits.h"
#include "WmtsTileMatrix.h"

#include <Core/ErrorCode.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Data/Xml/XmlNode.h>
#include <MapServices/Downloads.h>
#include <MapServices/IServiceFetcher.h>
#include <MapServices/IWcsFetcher.h>
#include <MapServices/IWmtsFetcher.h>
#include <MapServices/Limits.h>
#include <Platform/Logger.h>
#include <Platform/Threading/AsyncTask.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ZR::Spatial::Maps::impl {

namespace {

// In degrees: the latitude where Web Mercator's y reaches MercatorHalfWorld, which makes the
// projected world a square.
constexpr double MaxMercatorLatitude = 85.0511287798066;
// In metres: pi times the 6378137 m sphere radius, so x and y both run from minus to plus this
// value.
constexpr double MercatorHalfWorld = 20037508.342789244;
constexpr const char* MapsSourcePath = "Source/ZR/Spatial/Maps/Maps";

// The cache folder of the tile is made (also for an answer that is not stored); only a good
// image answer is written.
TileCacheWriter MakeCacheWriter(Core::Ptr<MapServices::Interfaces::ITileFetcher> fetcher) {
    // The lambda holds its own reference to the fetcher, so a tile request can still store its
    // answer after the service object is gone.
    return [fetcher](const std::string& path, Platform::Interfaces::IHttpResponse* response) {
        MapServices::StoreTileAnswer(fetcher.GetRaw(), path, response);
    };
}

// Tiles along one side of the square XYZ grid: zoom 0 gives 1, zoom 3 gives 8. It doubles as the
// zoom check, since it throws for a level outside the limits.
std::int64_t ZoomSide(std::int32_t zoom) {
    if (zoom < 0 || zoom > Limits::MaxZoom)
        throw std::out_of_range("Zoom level " + std::to_string(zoom) + " is outside 0 to " +
                                std::to_string(Limits::MaxZoom));
    // The 1 is 64 bits wide before the shift, so callers can do their 64-bit tile maths on the
    // result without a cast.
    return std::int64_t{1} << zoom;
}

// The part of the range inside 0 .. width - 1 and 0 .. height - 1 (an empty range stays empty).
TileRange Clamp(TileRange range, std::int64_t width, std::int64_t height) {
    // Both ends are inclusive. With a width of 4, columns -1 to 5 become 0 to 3, while columns 5
    // to 7 become 5 to 3; min above max is how callers recognise an empty range.
    range.min.x = std::max<std::int64_t>(range.min.x, 0);
    range.min.y = std::max<std::int64_t>(range.min.y, 0);
    range.max.x = std::min<std::int64_t>(range.max.x, width - 1);
    range.max.y = std::min<std::int64_t>(range.max.y, height - 1);
    return range;
}

// The WMTS fetcher behind a service, or null: a WMTS service's tiles follow its tile
// matrix set whatever its reference system; XYZ tile maths is for XYZ and TMS services.
MapServices::Interfaces::IWmtsFetcher* WmtsFetcher(const Core::Ptr<MapServices::Interfaces::ITileFetcher>& f) {
    // A null result is a normal answer here and selects the XYZ branch in the callers. The pointer
    // owns nothing and is good only while the fetcher lives.
    return dynamic_cast<MapServices::Interfaces::IWmtsFetcher*>(f.GetRaw());
}

// The tile matrix of the zoom level in the fetcher's current set.
MapServices::Wmts::TileMatrix MatrixOf(MapServices::Interfaces::IWmtsFetcher& wmts, std::int32_t zoom) {
    // The zoom is a position in this list, not a matrix identifier, so the order of the list
    // decides which matrix a level means.
    const std::vector<MapServices::Wmts::TileMatrix> matrices = wmts.GetTileMatrices();
    // Valid levels are 0 to size - 1, so an empty set refuses every zoom. Limits::MaxZoom plays no
    // part for WMTS.
    if (zoom < 0 || static_cast<std::size_t>(zoom) >= matrices.size())
        throw std::out_of_range("invalid vector subscript");
    // Returned by value, as the list is local to this call.
    return matrices[static_cast<std::size_t>(zoom)];
}

MapServices::Interfaces::IServiceFetcher* ServiceFetcher(const Core::Ptr<MapServices::Interfaces::ITileFetcher>& f) {
    return Core::PtrCast<MapServices::Interfaces::IServiceFetcher>(f);
}

// Ends the task with a logged error. The function name and line come from the caller, so the log
// entry points at the place that failed and not at this helper.
void FailDownload(const Core::Ptr<Platform::Interfaces::IAsyncTask>& task, const std::string& name,
                  const char* function, std::int32_t line) {
    // A caller may add the service's own words to the name: "N: no such layer" ends up as the tail
    // of this sentence. The text goes through "%s" below, so a percent sign in it is not read as a
    // format.
    const std::string text = "Failed to download data from WCS service " + name;
    // The record writes its ERROR line as it is made.
    Platform::Threading::Fail(task, Platform::Logger::AppResult(Platform::Logger::LevelError, function, MapsSourcePath,
                                                                line, "%s", text.c_str()));
}

// Drops a namespace prefix: "ows:Exception" gives "Exception", and a name without a colon comes
// back whole. The result is a view into the argument, so the string passed in has to outlive it.
std::string_view LocalName(std::string_view name) {
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The messages of an exception report (ServiceExceptionReport of WMS and WCS 1.0,
// ows:ExceptionReport of later versions) joined by "; ", or nothing for any other answer.
std::optional<std::string> ExceptionReportText(const void* bytes, std::uint64_t size) {
    // A null pointer counts as an empty answer, whatever size says.
    std::string_view text(static_cast<const char*>(bytes), bytes != nullptr ? size : 0);
    // The UTF-8 byte order mark has to go first, or the test for '<' below would miss a report
    // that starts with one.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    // A cheap test before any parsing: binary coverage data seldom starts with '<' and is passed
    // over here, as are blank answers and those too big for the XML limits.
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || text[start] != '<' || size > MapServices::Limits::MaxCapabilitiesBytes)
        return std::nullopt;
    // Parsing can throw on bytes that merely begin like XML. That must not fail the download, so
    // such an answer counts as data.
    try {
        const Data::Xml::XmlDocument document(text.substr(start), MapServices::Limits::CapabilitiesXml);
        // Other root elements are skipped, so coverage that is itself delivered as XML falls
        // through to the empty result.
        for (const Data::Xml::XmlNode& root : document.Top().Children("*")) {
            // Kept in a named string because kind is a view into it and is still read at the final
            // return.
            const std::string rootName = root.Name();
            const std::string_view kind = LocalName(rootName);
            if (kind != "ServiceExceptionReport" && kind != "ExceptionReport")
                continue;
            std::string message;
            // Blank parts add nothing, so no stray separators appear: "A", "" and "B" give "A; B".
            auto add = [&](const Data::Xml::XmlNode& node) {
                const std::string part = Core::Trim(node.TextOr({}), " \t\r\n");
                if (!part.empty())
                    message += (message.empty() ? "" : "; ") + part;
            };
            for (const Data::Xml::XmlNode& entry : root.Children("*")) {
                // The two report forms differ in depth: ServiceException holds its text directly,
                // while Exception holds it in ExceptionText children.
                const std::string name = entry.Name();
                if (LocalName(name) == "ServiceException")
                    add(entry);
                else if (LocalName(name) == "Exception")
                    for (const Data::Xml::XmlNode& part : entry.Children("*")) {
                        const std::string partName = part.Name();
                        if (LocalName(partName) == "ExceptionText")
                            add(part);
                    }
            }
            // A report without any text is still a refusal, so the element name stands in for the
            // message. Returning nothing would make the caller deliver the report as data.
            return message.empty() ? std::string(kind) : message;
        }
    } catch (const std::exception&) {
        // Not XML: not a report.
    }
    return std::nullopt;
}

} // namespace

// CRS:84 fixes the axes as longitude, latitude, the x, y order of the extents used here, whereas
// EPSG:4326 can mean latitude first in some OGC versions. 3857 gives "EPSG:3857".
std::string RequestCrsText(std::int32_t epsg) { return epsg == 4326 ? "CRS:84" : "EPSG:" + std::to_string(epsg); }

GenericMapServiceCore::GenericMapServiceCore(Core::Ptr<MapServices::Interfaces::ITileFetcher> fetcher,
                                             Core::Ptr<ZR::Interfaces::ICrs> crs)
    : m_fetcher(std::move(fetcher)), m_crs(std::move(crs)) {
    // The fetcher is tested before its first use below. A null CRS is accepted here and matters
    // only once a method needs it.
    if (!m_fetcher)
        throw std::runtime_error("Interface is not accessible: " +
                                 Core::TypeName<MapServices::Interfaces::ITileFetcher>());
    // With the cache off, GetTile gives its requests an empty cache path; enabling it on the
    // fetcher later takes effect with the next GetTile.
    m_fetcher->SetCacheEnabled(false);
}

std::int32_t GenericMapServiceCore::GetServiceEpsg() const { return m_crs->GetSrsId(); }

// Tests for null itself because it hands out a raw pointer, so a caller gets an exception instead
// of a null CRS.
ZR::Interfaces::ICrs* GenericMapServiceCore::GetCrs() {
    if (!m_crs)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Interfaces::ICrs>());
    return m_crs.GetRaw();
}

// A null CRS is allowed and ends the reprojection: extents are then read in the service CRS.
void GenericMapServiceCore::SetTargetCrs(ZR::Interfaces::ICrs* crs) {
    m_targetCrs = Core::Ptr<ZR::Interfaces::ICrs>(crs);
    RebuildTransformation();
}

void GenericMapServiceCore::SetCrs(ZR::Interfaces::ICrs* crs) {
    m_crs = Core::Ptr<ZR::Interfaces::ICrs>(crs);
    RebuildTransformation();
}

// Runs after each change of either CRS; otherwise ExtentToTileRange would go on using a
// transformation for the old pair. The constructor needs no call, as there is no target CRS yet.
void GenericMapServiceCore::RebuildTransformation() {
    if (m_crs && m_targetCrs) {
        // The direction is target to service, because extents arrive in the target CRS and tiles
        // are counted in the service CRS.
        auto transformation = ZR::Spatial::Shape::CreateCrsTransformation(m_targetCrs.GetRaw(), m_crs.GetRaw());
        m_transformation.emplace(std::move(transformation));
    } else {
        m_transformation.reset();
    }
}

Platform::Interfaces::IHttpClient* GenericMapServiceCore::GetHttpClient() {
    return m_fetcher->GetHttpClient().GetRaw();
}

TileRange GenericMapServiceCore::ExtentToTileRange(std::int32_t zoom, const Extent& extent) {
    Extent box = extent;
    // Without a transformation, or with one that changes nothing, the extent is used as it is.
    if (m_transformation && !m_transformation->IsNoOp()) {
        // Starts empty so that the box grows from the transformed corners alone and keeps nothing
        // of the old coordinates.
        box = Extent::Empty();
        // All four corners are needed: where the transformation turns or bends the box, two
        // opposite corners would not give its lowest and highest x and y.
        const Geometry::Point2<double> corners[] = {{extent.min.x, extent.min.y},
                                                    {extent.min.x, extent.max.y},
                                                    {extent.max.x, extent.max.y},
                                                    {extent.max.x, extent.min.y}};
        for (const auto& corner : corners) {
            Geometry::Point3<double> point{corner.x, corner.y, 0};
            m_transformation->TransformPlanar(point);
            box.Extend({point.x, point.y});
        }
    }
    // Comes before the EPSG test, so a WMTS service works in reference systems that the XYZ branch
    // refuses.
    if (auto* wmts = WmtsFetcher(m_fetcher)) {
        const MapServices::Wmts::TileMatrix matrix = MatrixOf(*wmts, zoom);
        // The units come from the matrix set's own code, not from the service CRS.
        const std::int32_t setEpsg = wmts->GetTileMatrixSetEpsgCode();
        return Clamp(WmtsExtentRange(matrix, box, WmtsUnitsPerMetre(setEpsg)), matrix.MatrixWidth, matrix.MatrixHeight);
    }
    const std::int32_t epsg = GetServiceEpsg();
    if (epsg == 4326 || epsg == 3857) {
        const std::int64_t side = ZoomSide(zoom);
        TileRange range;
        // Only y is limited before the maths. Columns are finite for any longitude, and the final
        // Clamp cuts them to the grid.
        if (epsg == 4326) {
            // Beyond the Mercator limit the row formula leaves the integers.
            box.min.y = std::clamp(box.min.y, -MaxMercatorLatitude, MaxMercatorLatitude);
            box.max.y = std::clamp(box.max.y, -MaxMercatorLatitude, MaxMercatorLatitude);
            range = MapServices::LonLatBoxToTileRange(zoom, box);
        } else {
            // The same limit in metres: rows above or below the square world do not exist.
            box.min.y = std::clamp(box.min.y, -MercatorHalfWorld, MercatorHalfWorld);
            box.max.y = std::clamp(box.max.y, -MercatorHalfWorld, MercatorHalfWorld);
            range = MapServices::WebMercatorBoxToTileRange(zoom, box);
        }
        // At zoom 2 the side is 4, so a box that reaches the far edge and yields column 4 ends at
        // column 3.
        return Clamp(range, side, side);
    }
    throw std::runtime_error("Unsupported projection");
}

// Here the range handed on ends at x + 1, y + 1, the tile's far corner, and not at an inclusive
// last tile as in the list methods.
Extent GenericMapServiceCore::TileExtent(std::int32_t zoom, std::int64_t x, std::int64_t y) {
    if (auto* wmts = WmtsFetcher(m_fetcher))
        return WmtsRangeExtent(MatrixOf(*wmts, zoom), TileRange{{x, y}, {x + 1, y + 1}},
                               WmtsUnitsPerMetre(wmts->GetTileMatrixSetEpsgCode()));
    const std::int32_t epsg = GetServiceEpsg();
    if (epsg == 4326) {
        // Called for its check alone; a bad zoom throws before the conversion.
        ZoomSide(zoom);
        return MapServices::TileRangeToLonLatBox(zoom, TileRange{{x, y}, {x + 1, y + 1}});
    }
    if (epsg == 3857) {
        // Metres, as the service's tiles are.
        const double size = 2.0 * MercatorHalfWorld / static_cast<double>(ZoomSide(zoom));
        Extent extent = Extent::Empty();
        extent.Extend(
            {-MercatorHalfWorld + static_cast<double>(x) * size, MercatorHalfWorld - static_cast<double>(y) * size});
        extent.Extend({-MercatorHalfWorld + static_cast<double>(x + 1) * size,
                       MercatorHalfWorld - static_cast<double>(y + 1) * size});
        return extent;
    }
    throw std::runtime_error("Unsupported projection");
}

Core::Ptr<ZR::Interfaces::ITileRequest> GenericMapServiceCore::GetTile(std::int32_t zoom, std::int64_t x,
                                                                       std::int64_t y) {
    constexpr std::int64_t low = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t high = std::numeric_limits<std::int32_t>::max();
    // Checked before the casts below, which would wrap: column 4294967301 would turn into column 5
    // and fetch a wrong tile.
    if (x < low || x > high || y < low || y > high)
        throw std::out_of_range("Tile column or row does not fit 32 bits");
    const int column = static_cast<int>(x);
    const int row = static_cast<int>(y);
    // A cached tile needs no HTTP request; its request object just points at the file.
    if (m_fetcher->IsTileCached(zoom, column, row)) {
        const std::int32_t epsg = GetServiceEpsg();
        // Also acts as a check: TileExtent throws for an unsupported projection or zoom, so no
        // request object is made for such a tile.
        const Extent extent = TileExtent(zoom, x, y);
        return Core::MakeObject<TileRequestImpl>(m_fetcher->GetTileCacheFilePath(zoom, column, row), zoom, x, y, extent,
                                                 epsg);
    }
    Core::Ptr<Platform::Interfaces::IHttpRequest> http = m_fetcher->CreateTileRequest(zoom, column, row);
    const std::int32_t epsg = GetServiceEpsg();
    const Extent extent = TileExtent(zoom, x, y);
    // Stays empty while the cache is off.
    std::string path;
    if (m_fetcher->IsCacheEnabled())
        path = m_fetcher->GetTileCacheFilePath(zoom, column, row);
    if (http)
        MapServices::LimitResponseSize(http.GetRaw(), MapServices::Limits::ResponseKind::Tile);
    return Core::MakeObject<TileRequestImpl>(std::move(http), std::move(path), MakeCacheWriter(m_fetcher), zoom, x, y,
                                             extent, epsg);
}

// Picks the grid size by the same rule as ExtentToTileRange; the two have to agree, or a range
// from an extent would lose tiles here.
TileRange GenericMapServiceCore::ClampToTiles(std::int32_t zoom, const TileRange& range) {
    if (auto* wmts = WmtsFetcher(m_fetcher)) {
        const MapServices::Wmts::TileMatrix matrix = MatrixOf(*wmts, zoom);
        return Clamp(range, matrix.MatrixWidth, matrix.MatrixHeight);
    }
    const std::int32_t epsg = GetServiceEpsg();
    if (epsg == 4326 || epsg == 3857) {
        const std::int64_t side = ZoomSide(zoom);
        return Clamp(range, side, side);
    }
    return range; // GetTile refuses the tiles: "Unsupported projection"
}

Data::ObjectList GenericMapServiceCore::GetTilesInRange(std::int32_t zoom, const TileRange& requested) {
    Data::ObjectList list;
    // Tested before clamping, so an empty range gives an empty list even where the zoom is
    // invalid, instead of an exception.
    if (requested.min.x > requested.max.x || requested.min.y > requested.max.y)
        return list;
    const TileRange range = ClampToTiles(zoom, requested);
    if (range.min.x > range.max.x || range.min.y > range.max.y)
        return list;
    // Differences as unsigned: a range across the whole 64-bit span does not overflow.
    const std::uint64_t columns = static_cast<std::uint64_t>(range.max.x) - static_cast<std::uint64_t>(range.min.x);
    const std::uint64_t rows = static_cast<std::uint64_t>(range.max.y) - static_cast<std::uint64_t>(range.min.y);
    // The differences are one less than the counts, hence >= here and + 1 below. Testing each side
    // first keeps the product within 2^32. 256 by 256 tiles is exactly the limit of 65536 and
    // passes; 256 by 257 throws.
    if (columns >= Limits::MaxTilesPerList || rows >= Limits::MaxTilesPerList ||
        (columns + 1) * (rows + 1) > Limits::MaxTilesPerList)
        throw std::runtime_error("The tile range holds more than " + std::to_string(Limits::MaxTilesPerList) +
                                 " tiles");
    // Column by column, with the rows running inside each column.
    for (std::int64_t x = range.min.x; x <= range.max.x; ++x)
        for (std::int64_t y = range.min.y; y <= range.max.y; ++y) {
            Core::Ptr<ZR::Interfaces::ITileRequest> request = GetTile(zoom, x, y);
            list.GetInterface()->Add(static_cast<Core::IObject*>(request.GetRaw()));
        }
    return list;
}

Data::ObjectList GenericMapServiceCore::GetTilesInExtent(std::int32_t zoom, const Extent& extent) {
    return GetTilesInRange(zoom, ExtentToTileRange(zoom, extent));
}

Core::Ptr<Pixmill::ITiffImage> GenericMapServiceCore::GetImage(std::int32_t zoom, const Extent& extent, bool twoPass) {
    // Already clamped, so the list, the first pass and the mosaic below all cover the same tiles.
    const TileRange range = ExtentToTileRange(zoom, extent);
    // Made before the first pass, so a range with too many tiles throws before any response is
    // fetched.
    const std::vector<Core::Ptr<ZR::Interfaces::ITileRequest>> requests =
        GetTilesInRange(zoom, range).ToVector<ZR::Interfaces::ITileRequest>();
    std::vector<Core::Ptr<ZR::Interfaces::ITileResponse>> responses;
    // The first pass is tolerant: a tile that fails is skipped and its error dropped. The second
    // pass below still asks for every tile, so one tile can have two entries in responses.
    if (twoPass) {
        for (std::int64_t x = range.min.x; x <= range.max.x; ++x)
            for (std::int64_t y = range.min.y; y <= range.max.y; ++y) {
                Core::Ptr<Core::IErrorCode> failure;
                Core::Ptr<ZR::Interfaces::ITileResponse> response;
                try {
                    response = GetResponseOrError(GetTile(zoom, x, y).GetRaw(), failure);
                } catch (const std::exception&) {
                    continue;
                }
                if (response)
                    responses.push_back(std::move(response));
            }
    }
    // Nothing is caught here, so an exception for one tile ends the whole image.
    for (const auto& request : requests)
        responses.push_back(GetResponseChecked(request.GetRaw()));
    // Reached with an extent that touches no tiles: there is nothing to build a mosaic from.
    if (responses.empty())
        throw std::out_of_range("invalid vector subscript");
    const Pixmill::ImageBase mosaic =
        BuildMosaic(range, responses, GetServiceEpsg(), TileExtent(zoom, range.min.x, range.min.y));
    const Pixmill::ImageBase reprojected = ReprojectMosaic(mosaic, m_crs.GetRaw(), m_targetCrs.GetRaw());
    // Tiles overlap the edges of the request, so the crop comes last, once the pixels are in the
    // CRS that the extent is given in.
    return CropToBox(reprojected, extent).GetImage();
}

Platform::Threading::AsyncTaskWithResultBase<Pixmill::IImage>
GenericMapServiceCore::GetMap(const Core::Ptr<MapServices::Interfaces::IServiceRequest>& request) {
    // Exists before the request is sent, so even an answer that arrives during GetMapAsync has a
    // task to complete.
    auto task = Core::Ptr<Platform::Interfaces::IAsyncTask>::Adopt(new Platform::Threading::impl::AsyncTaskImpl());
    const std::string name = m_fetcher->GetDisplayName();
    MapServices::Interfaces::IServiceFetcher* fetcher = ServiceFetcher(m_fetcher);
    // The handler captures the task and a copy of the name, not this object, so the service may be
    // released while the download runs.
    MapServices::ServiceImageRequestHandler handler{
        request, [task, name](Pixmill::IImage* image) {
            if (image != nullptr) {
                Platform::Threading::Complete(task, Data::Variant::FromObject(Core::Ptr<Core::IObject>(image)));
                return;
            }
            FailDownload(task, name,
                         "ZR::Spatial::Maps::impl::GenericOgcMapServiceT<"
                         "struct ZR::Interfaces::IOgcMapService>::GetMap::<"
                         "lambda_1>::operator ()",
                         583);
        }};
    fetcher->GetMapAsync(handler);
    return Platform::Threading::AsyncTaskWithResultBase<Pixmill::IImage>(Platform::Threading::AsyncTask(task));
}

namespace {

// Sends the data request; the answer completes the task. An exception report sent with
// status 200 is the service's refusal, never coverage bytes: the task fails with its text.
// A WCS that refuses CRS:84 (MapServer's WCS 1.0 takes EPSG codes only) is asked once more
// with EPSG:4326, whose axes in WCS 1.0 are longitude and latitude as well.
void SendDataRequest(const Core::Ptr<MapServices::Interfaces::ITileFetcher>& fetcher,
                     const Core::Ptr<MapServices::Interfaces::IServiceRequest>& request,
                     const Core::Ptr<Platform::Interfaces::IAsyncTask>& task, const std::string& name, bool retry) {
    MapServices::Interfaces::IServiceFetcher* base = ServiceFetcher(fetcher);
    // Captures everything a second attempt needs by value, as the answer may come after the caller
    // has returned.
    auto answer = [fetcher, request, task, name, retry](const Data::Array& data) {
        // Has to come first: without an array there are no bytes to search for a report.
        if (!data.GetInterface()) {
            FailDownload(task, name,
                         "ZR::Spatial::Maps::impl::GenericOgcMapServiceT<"
                         "struct ZR::Interfaces::IOgcMapService>::GetData::<"
                         "lambda_1>::operator ()",
                         601);
            return;
        }
        const std::optional<std::string> report = ExceptionReportText(data.GetData(), data.GetSize());
        if (!report) {
            Platform::Threading::Complete(task, Data::Variant(data.GetInterface()));
            return;
        }
        // Other request kinds give null here and are not retried.
        const auto* wcs = dynamic_cast<const MapServices::Interfaces::IWcsRequest*>(request.GetRaw());
        // The report's wording is not examined, so any refusal of a CRS:84 request leads to the
        // second attempt.
        if (retry && wcs != nullptr && wcs->GetCrs() == "CRS:84") {
            // The same task goes along, so the caller sees one download. Passing false stops a
            // further round: at most two requests are sent, and a second refusal fails the task
            // with its own text.
            SendDataRequest(fetcher, wcs->WithCrs("EPSG:4326"), task, name, false);
            return;
        }
        FailDownload(task, name + ": " + *report, "ZR::Spatial::Maps::impl::GenericMapServiceCore::GetData", __LINE__);
    };
    base->GetDataAsync(MapServices::ServiceDataRequestHandler{request, std::move(answer)});
}

} // namespace

Platform::Threading::AsyncTaskWithResultBase<Data::Interfaces::IArray>
GenericMapServiceCore::GetData(const Core::Ptr<MapServices::Interfaces::IServiceRequest>& request) {
    auto task = Core::Ptr<Platform::Interfaces::IAsyncTask>::Adopt(new Platform::Threading::impl::AsyncTaskImpl());
    // The first attempt, with the one retry still open.
    SendDataRequest(m_fetcher, request, task, m_fetcher->GetDisplayName(), true);
    return Platform::Threading::AsyncTaskWithResultBase<Data::Interfaces::IArray>(Platform::Threading::AsyncTask(task));
}

} // namespace ZR::Spatial::Maps::impl

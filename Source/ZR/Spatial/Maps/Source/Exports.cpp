/*
 * Builds map services for TMS, WMS, WCS and WMTS sources and hands them out through an out
 * pointer. Four internal builders do the work; the exported creation functions choose one and pass
 * null for whatever their signature lacks, be it a cache folder, a URL or a capabilities text. A
 * builder checks its arguments, obtains the capabilities where the protocol has them, makes a tile
 * fetcher and pairs it with a CRS before the cache is dealt with. Failures are thrown inside the
 * lambda that Core::CallBoundary receives together with the caller's error slot.
 */
#include <ZR/Spatial/Maps/Exports.h>

#include "MapServiceImpl.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <MapServices/Downloads.h>
#include <MapServices/IWcsFetcher.h>
#include <MapServices/IWmsFetcher.h>
#include <MapServices/IWmtsFetcher.h>
#include <MapServices/Limits.h>
#include <MapServices/TmsFetcher.h>
#include <Platform/Http/AcceptTypes.h>
#include <Platform/Http/HttpClient.h>
#include <Platform/Http/HttpHelpers.h>
#include <Platform/Http/Url.h>
#include <Platform/Logger.h>
#include <Platform/UrlRedaction.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using ZR::Spatial::Maps::impl::MapServiceImpl;
using ZR::Spatial::Maps::impl::WcsServiceImpl;
using ZR::Spatial::Maps::impl::WmsServiceImpl;

namespace {

// Runs when the library is loaded, before a caller can reach an exported function, so the log
// front end is in place without a separate initialisation call.
[[gnu::constructor]] void SetUpModule() { Platform::Logger::InstallLogFrontEnd(); }

// Two outcomes count as failure: a false return, and a true return that left the pointer null. The
// builders can therefore pass the result on without testing it again.
Core::Ptr<ZR::Interfaces::ICrs> CreateCrs(ZR::Interfaces::IEpsg* registry, std::int32_t code) {
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    // A service without a CRS could answer nothing: an unknown code is refused here.
    if (!Core::Ptr<ZR::Interfaces::IEpsg>(registry)->CreateCrs(code, crs.GetAddressOf()) || !crs)
        throw std::runtime_error("No coordinate reference system with the EPSG code " + std::to_string(code));
    return crs;
}

// A relative folder lies under the user's cache folder; an empty one is that folder itself.
std::string CacheRoot(const char* folder) {
    // An empty or absolute path goes back as it came, without normalisation, so /data/a/../b keeps
    // its dots.
    const std::filesystem::path path(folder);
    if (path.empty() || path.is_absolute())
        return path.string();
    // The normalisation works on the text alone and does not need the folder to exist:
    // tiles/../wms ends up as wms directly under the default root.
    return (MapServices::DefaultCacheRoot() / path).lexically_normal().string();
}

template <class Service>
void ApplyCache(Service& service, const char* cacheFolder) {
    // The switch is set in both directions: a null folder turns caching off explicitly instead of
    // leaving the fetcher's own setting, and any other value turns it on and then sets the root.
    // The fetcher is borrowed from the service's core, so this has to happen while the service is
    // still held.
    MapServices::Interfaces::ITileFetcher* fetcher = service.GetCore().GetFetcher().GetRaw();
    fetcher->SetCacheEnabled(cacheFolder != nullptr);
    if (cacheFolder != nullptr)
        fetcher->SetCacheRoot(CacheRoot(cacheFolder));
}

// The document at the URL, or nothing when the server gives no 200 answer.
std::optional<std::string> DownloadCapabilities(const std::string& url) {
    const Platform::Network::Url parsed(url);
    const std::string scheme = parsed->GetScheme();
    const std::string authority = scheme == "file" ? std::string() : std::string(parsed->GetAuthority());
    const std::string server = Core::StringFormat("%s://%s", scheme.c_str(), authority.c_str());
    // The client takes http and https only: any other scheme ends here, before anything is read.
    const auto client = Platform::Network::Http::HttpClient::Create(server, "HttpClient/1.0");
    Core::Ptr<Platform::Interfaces::IAcceptTypes> acceptTypes;
    // As with the CRS, a true return with a null object is treated as a failure, because the next
    // call uses the object.
    if (!Platform::Network::Http::CreateAcceptTypes(acceptTypes.GetAddressOf()) || !acceptTypes)
        throw std::runtime_error("Request failed");
    Platform::Network::Http::AddAcceptType(acceptTypes, Platform::Network::Http::AcceptAny);
    const std::string query = parsed->GetQuery();
    const std::string fragment = parsed->GetFragment();
    // The separators are added only for parts that are present: path /wms with query a=1 gives
    // /wms?a=1, and without a query it stays /wms. The temporary strings behind both c_str() calls
    // live until the end of this full expression, so they must stay inside the call and not be
    // pulled out into pointer variables.
    const std::string path = Core::StringFormat("%s%s%s", parsed->GetPath(), query.empty() ? "" : ("?" + query).c_str(),
                                                fragment.empty() ? "" : ("#" + fragment).c_str());
    const Core::Ptr<Platform::Interfaces::IHttpRequest> request =
        client.CreateRequest(path, Platform::Interfaces::RequestMethod::Get, acceptTypes.GetRaw());
    // The size limit has to be set on the request before GetResponse, since the body is taken from
    // that response in full.
    MapServices::LimitResponseSize(request.GetRaw(), MapServices::Limits::ResponseKind::Capabilities);
    request->AddHeaders(nullptr);
    // The response is a plain pointer obtained from the request, so it is used only while the
    // request is held, and the body is copied into a string before the function returns.
    Platform::Interfaces::IHttpResponse* response = request->GetResponse(true);
    // Any status but 200 counts as no document, including other success codes such as 204.
    // Exceptions from the client are not turned into an empty result; they pass through to the
    // builder.
    if (response == nullptr || response->GetStatusCode() != 200)
        return std::nullopt;
    // The explicit size keeps the copy independent of a terminating zero.
    return std::string(reinterpret_cast<const char*>(response->GetBody()), response->GetBodySize());
}

// Text supplied by the caller wins and the URL is then not contacted. The length is trusted as the
// number of bytes to copy, so a length of 0 with a non-null pointer gives an empty text and no
// download. When the text is null the URL must not be, because it is turned into a std::string;
// the builders check this before they call.
std::string CapabilitiesText(const char* url, const char* capabilities, std::uint64_t length, const char* kind) {
    if (capabilities != nullptr)
        return std::string(capabilities, length);
    std::optional<std::string> text = DownloadCapabilities(url);
    // The kind (wms, wcs or wmts) serves the message alone. The URL passes through RedactUrls
    // first, as the message leaves this module with the error.
    if (!text)
        throw std::runtime_error(std::string("Failed to download ") + kind + " caps from " +
                                 Platform::Logger::RedactUrls(url));
    return std::move(*text);
}

// Takes over the service and gives the caller its reference. The cache is configured before
// Detach, so if that throws, the out pointer has not been written and the smart pointer still
// releases the service.
template <class Service>
bool HandOut(Core::Ptr<Service> service, const char* cacheFolder, ZR::Interfaces::IMapService** out) {
    ApplyCache(*service, cacheFolder);
    *out = service.Detach();
    return true;
}

// TMS has no capabilities document, so nothing is downloaded here and the caller must name the
// CRS. The code is checked against the two accepted values before the fetcher is made.
bool CreateTms(ZR::Interfaces::IEpsg* registry, const char* cacheFolder, const char* url, std::int32_t epsg,
               ZR::Interfaces::IMapService** service, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(url);
        Core::CheckOutPointer(service);
        if (epsg != 4326 && epsg != 3857)
            throw std::runtime_error("Only EPSG 4326 and 3857 are supported");
        auto fetcher = MapServices::CreateTmsFetcher(url, 0);
        auto created = Core::MakeObject<MapServiceImpl>(fetcher, CreateCrs(registry, epsg));
        // Without a folder the fetcher's own cache setting is left alone. This differs from the
        // other three builders, which go through HandOut even with null and thereby switch the
        // cache off.
        if (cacheFolder == nullptr) {
            *service = created.Detach();
            return true;
        }
        return HandOut(std::move(created), cacheFolder, service);
    });
}

// Either the URL or the capabilities text has to be given. Arguments that can be judged alone are
// checked before the download, except the style, which is refused only after the layer has been
// resolved; an unknown layer is therefore reported ahead of an unsupported style.
bool CreateWms(ZR::Interfaces::IEpsg* registry, const char* cacheFolder, const char* url, const char* capabilities,
               std::uint64_t length, const char* layer, const char* style, const char* format, std::int32_t epsg,
               ZR::Interfaces::IMapService** service, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(capabilities != nullptr ? capabilities : url);
        Core::CheckNotNull(format);
        Core::CheckOutPointer(service);
        // The comparison is exact, so image/PNG is refused. The null check on the format has to
        // precede it, since a string_view cannot be built from a null pointer.
        if (std::string_view(format) != "image/png")
            throw std::runtime_error("Only image/png format is supported for now");
        const std::string text = CapabilitiesText(url, capabilities, length, "wms");
        // When only the text was supplied, the reader gets an empty string in place of the
        // address.
        auto record = MapServices::ReadWmsCapabilities(text, url != nullptr ? url : "");
        Core::Ptr<MapServices::Interfaces::ITileFetcher> fetcher;
        // A named layer must exist, while null selects the first name that GetLayerNames lists.
        if (layer != nullptr) {
            fetcher = MapServices::CreateWmsFetcher(*record, layer);
            if (!fetcher)
                throw std::runtime_error(std::string("Layer ") + layer + " does not exists");
        } else {
            const std::vector<std::string> names = MapServices::GetLayerNames(*record);
            // Calling front() on an empty vector is undefined, so a document that lists no layers
            // has to stop here.
            if (names.empty())
                throw std::out_of_range("invalid vector subscript");
            fetcher = MapServices::CreateWmsFetcher(*record, names.front());
        }
        if (style != nullptr)
            throw std::runtime_error("Style selection is not implemented! Use nullptr for now");
        Core::Ptr<ZR::Interfaces::ICrs> crs = CreateCrs(registry, epsg);
        // The record moves into the service, so the fetcher must already have been created from
        // it; after this line the local pointer is no longer usable.
        return HandOut(Core::MakeObject<WmsServiceImpl>(std::move(record), fetcher, crs), cacheFolder, service);
    });
}

// Follows the WMS path with a coverage in place of the layer and no style. The service receives
// just the fetcher and the CRS; the capabilities record ends with this call.
bool CreateWcs(ZR::Interfaces::IEpsg* registry, const char* cacheFolder, const char* url, const char* capabilities,
               std::uint64_t length, const char* coverage, const char* format, std::int32_t epsg,
               ZR::Interfaces::IMapService** service, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(capabilities != nullptr ? capabilities : url);
        Core::CheckNotNull(format);
        Core::CheckOutPointer(service);
        // Exact match again: geotiff or image/tiff would be refused before any download.
        if (std::string_view(format) != "GeoTIFF")
            throw std::runtime_error("Only GeoTIFF format is supported for now");
        const std::string text = CapabilitiesText(url, capabilities, length, "wcs");
        const auto record = MapServices::ReadWcsCapabilities(text, url != nullptr ? url : "");
        Core::Ptr<MapServices::Interfaces::ITileFetcher> fetcher;
        if (coverage != nullptr) {
            fetcher = MapServices::CreateWcsFetcher(*record, coverage);
            if (!fetcher)
                throw std::runtime_error("Content with name does not exist!");
        } else {
            // With no coverage named, the first listed one is used, and an empty list is refused
            // before front() is reached.
            const std::vector<std::string> names = MapServices::GetCoverageNames(*record);
            if (names.empty())
                throw std::out_of_range("invalid vector subscript");
            fetcher = MapServices::CreateWcsFetcher(*record, names.front());
        }
        return HandOut(Core::MakeObject<WcsServiceImpl>(fetcher, CreateCrs(registry, epsg)), cacheFolder, service);
    });
}

// Unlike WMS, the layer is mandatory, the format is not restricted here, and there is no EPSG
// parameter because the chosen tile matrix set determines the code.
bool CreateWmts(ZR::Interfaces::IEpsg* registry, const char* cacheFolder, const char* url, const char* capabilities,
                std::uint64_t length, const char* layer, const char* style, const char* format,
                const char* tileMatrixSet, ZR::Interfaces::IMapService** service, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(capabilities != nullptr ? capabilities : url);
        Core::CheckNotNull(layer);
        Core::CheckOutPointer(service);
        const std::string text = CapabilitiesText(url, capabilities, length, "wmts");
        const auto record = MapServices::ReadWmtsCapabilities(text, url != nullptr ? url : "");
        // Only the layer is filled at first. Style, format and tile matrix set keep their default
        // values unless the caller passed a string, which also guards against assigning from null.
        MapServices::Wmts::LayerSelection selection{layer, {}, {}, {}};
        if (style != nullptr)
            selection.Style = style;
        if (format != nullptr)
            selection.Format = format;
        if (tileMatrixSet != nullptr)
            selection.TileMatrixSet = tileMatrixSet;
        auto fetcher = MapServices::CreateWmtsFetcher(*record, selection);
        // A WMTS fetcher's tiles follow its tile matrix set, and so does the service's CRS.
        const std::int32_t epsg =
            Core::PtrCast<MapServices::Interfaces::IWmtsFetcher>(fetcher)->GetTileMatrixSetEpsgCode();
        // The code comes from the service's own document, so a tile matrix set in a CRS that the
        // registry does not know fails here, after the download.
        Core::Ptr<ZR::Interfaces::ICrs> crs = CreateCrs(registry, epsg);
        // WMTS shares the service class with WMS but has no WMS capabilities record to give it,
        // hence the null first argument.
        return HandOut(Core::MakeObject<WmsServiceImpl>(nullptr, fetcher, crs), cacheFolder, service);
    });
}

} // namespace

void ZRSpatialMaps_SetLogger(void*) {}

// The null folder takes the early return in CreateTms, so the fetcher's cache setting stays
// untouched.
bool ZRSpatialMaps_CreateMapServiceFromTmsUrl(ZR::Interfaces::IEpsg* registry, const char* url, std::int32_t epsg,
                                              ZR::Interfaces::IMapService** service, Core::IErrorCode** error) {
    return CreateTms(registry, nullptr, url, epsg, service, error);
}

// A null cache folder is accepted and behaves like the function without a cache.
bool ZRSpatialMaps_CreateCachedMapServiceFromTmsUrl(ZR::Interfaces::IEpsg* registry, const char* cacheFolder,
                                                    const char* url, std::int32_t epsg,
                                                    ZR::Interfaces::IMapService** service, Core::IErrorCode** error) {
    return CreateTms(registry, cacheFolder, url, epsg, service, error);
}

// The null text with length 0 makes the builder download the capabilities from the URL. The null
// folder turns the cache off.
bool ZRSpatialMaps_CreateMapServiceFromWmsUrl(ZR::Interfaces::IEpsg* registry, const char* url, const char* layer,
                                              const char* style, const char* format, std::int32_t epsg,
                                              ZR::Interfaces::IMapService** service, Core::IErrorCode** error) {
    return CreateWms(registry, nullptr, url, nullptr, 0, layer, style, format, epsg, service, error);
}

bool ZRSpatialMaps_CreateCachedMapServiceFromWmsUrl(ZR::Interfaces::IEpsg* registry, const char* cacheFolder,
                                                    const char* url, const char* layer, const char* style,
                                                    const char* format, std::int32_t epsg,
                                                    ZR::Interfaces::IMapService** service, Core::IErrorCode** error) {
    return CreateWms(registry, cacheFolder, url, nullptr, 0, layer, style, format, epsg, service, error);
}

// No URL is passed on, so the text is the sole source and nothing is downloaded. With a null text
// both sources are null, which is the case that the builder's first check covers; the length is
// then not read.
bool ZRSpatialMaps_CreateCachedMapServiceFromWmsCapabilities(ZR::Interfaces::IEpsg* registry, const char* cacheFolder,
                                                             const char* capabilities, std::uint64_t length,
                                                             const char* layer, const char* style, const char* format,
                                                             std::int32_t epsg, ZR::Interfaces::IMapService** service,
                                                             Core::IErrorCode** error) {
    if (capabilities == nullptr)
        return CreateWms(registry, cacheFolder, nullptr, nullptr, 0, layer, style, format, epsg, service, error);
    return CreateWms(registry, cacheFolder, nullptr, capabilities, length, layer, style, format, epsg, service, error);
}

bool ZRSpatialMaps_CreateMapServiceFromWcsUrl(ZR::Interfaces::IEpsg* registry, const char* url, const char* coverage,
                                              const char* format, std::int32_t epsg,
                                              ZR::Interfaces::IMapService** service, Core::IErrorCode** error) {
    return CreateWcs(registry, nullptr, url, nullptr, 0, coverage, format, epsg, service, error);
}

bool ZRSpatialMaps_CreateCachedMapServiceFromWcsUrl(ZR::Interfaces::IEpsg* registry, const char* cacheFolder,
                                                    const char* url, const char* coverage, const char* format,
                                                    std::int32_t epsg, ZR::Interfaces::IMapService** service,
                                                    Core::IErrorCode** error) {
    return CreateWcs(registry, cacheFolder, url, nullptr, 0, coverage, format, epsg, service, error);
}

// The text must be present, as there is no URL to fall back on, and the length must give its size
// in bytes.
bool ZRSpatialMaps_CreateCachedMapServiceFromWcsCapabilities(ZR::Interfaces::IEpsg* registry, const char* cacheFolder,
                                                             const char* capabilities, std::uint64_t length,
                                                             const char* coverage, const char* format,
                                                             std::int32_t epsg, ZR::Interfaces::IMapService** service,
                                                             Core::IErrorCode** error) {
    return CreateWcs(registry, cacheFolder, nullptr, capabilities, length, coverage, format, epsg, service, error);
}

// There is no EPSG argument to pass: the service's CRS follows from the tile matrix set.
bool ZRSpatialMaps_CreateMapServiceFromWmtsUrl(ZR::Interfaces::IEpsg* registry, const char* url, const char* layer,
                                               const char* style, const char* format, const char* tileMatrixSet,
                                               ZR::Interfaces::IMapService** service, Core::IErrorCode** error) {
    return CreateWmts(registry, nullptr, url, nullptr, 0, layer, style, format, tileMatrixSet, service, error);
}

bool ZRSpatialMaps_CreateCachedMapServiceFromWmtsUrl(ZR::Interfaces::IEpsg* registry, const char* cacheFolder,
                                                     const char* url, const char* layer, const char* style,
                                                     const char* format, const char* tileMatrixSet,
                                                     ZR::Interfaces::IMapService** service, Core::IErrorCode** error) {
    return CreateWmts(registry, cacheFolder, url, nullptr, 0, layer, style, format, tileMatrixSet, service, error);
}

// Style, format and tile matrix set may be null, but the layer and the text may not.
bool ZRSpatialMaps_CreateCachedMapServiceFromWmtsCapabilities(ZR::Interfaces::IEpsg* registry, const char* cacheFolder,
                                                              const char* capabilities, std::uint64_t length,
                                                              const char* layer, const char* style, const char* format,
                                                              const char* tileMatrixSet,
                                                              ZR::Interfaces::IMapService** service,
                                                              Core::IErrorCode** error) {
    return CreateWmts(registry, cacheFolder, nullptr, capabilities, length, layer, style, format, tileMatrixSet,
                      service, error);
}

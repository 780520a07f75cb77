/*
 * Declares the factories for TMS, WMS, WCS and WMTS sources, which all hand back the same
 * IMapService interface, so callers can treat the kinds alike afterwards. The arguments follow one
 * order: the EPSG registry, the cache folder in the cached forms, the address or capabilities
 * text, what to select from the service, its reference system, and last the two out-parameters.
 * Capabilities text is accepted only by cached forms, and TMS has no such form.
 */
#pragma once

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <ZR/Interfaces/IEpsg.h>
#include <ZR/Interfaces/IMapService.h>

#include <cstdint>

// Map services from service addresses or capabilities text. A cached form takes the folder of
// the tile cache (an empty text: the user's cache folder) and switches the cache on.
ZR_EXPORT void ZRSpatialMaps_SetLogger(void* logger);

// There is no layer, style or format argument, so the address and the EPSG number are all that
// describe the source.
ZR_EXPORT bool ZRSpatialMaps_CreateMapServiceFromTmsUrl(ZR::Interfaces::IEpsg* registry, const char* url,
                                                        std::int32_t epsg, ZR::Interfaces::IMapService** service,
                                                        Core::IErrorCode** error);
// The cache folder comes before the address and both are plain text pointers, so the compiler
// accepts them swapped; take care when changing a call from the uncached form.
ZR_EXPORT bool ZRSpatialMaps_CreateCachedMapServiceFromTmsUrl(ZR::Interfaces::IEpsg* registry, const char* cacheFolder,
                                                              const char* url, std::int32_t epsg,
                                                              ZR::Interfaces::IMapService** service,
                                                              Core::IErrorCode** error);
// The result is typed as IMapService; the time selection and whole-map calls belong to the derived
// IOgcMapService.
ZR_EXPORT bool ZRSpatialMaps_CreateMapServiceFromWmsUrl(ZR::Interfaces::IEpsg* registry, const char* url,
                                                        const char* layer, const char* style, const char* format,
                                                        std::int32_t epsg, ZR::Interfaces::IMapService** service,
                                                        Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialMaps_CreateCachedMapServiceFromWmsUrl(ZR::Interfaces::IEpsg* registry, const char* cacheFolder,
                                                              const char* url, const char* layer, const char* style,
                                                              const char* format, std::int32_t epsg,
                                                              ZR::Interfaces::IMapService** service,
                                                              Core::IErrorCode** error);
// The text and its length stand where the address form has url. With no address argument, the
// place to send map requests to has to come from the capabilities themselves.
ZR_EXPORT bool ZRSpatialMaps_CreateCachedMapServiceFromWmsCapabilities(
    ZR::Interfaces::IEpsg* registry, const char* cacheFolder, const char* capabilities, std::uint64_t length,
    const char* layer, const char* style, const char* format, std::int32_t epsg, ZR::Interfaces::IMapService** service,
    Core::IErrorCode** error);
// A coverage takes the place of the layer and there is no style, since WCS delivers data values
// and not a styled picture.
ZR_EXPORT bool ZRSpatialMaps_CreateMapServiceFromWcsUrl(ZR::Interfaces::IEpsg* registry, const char* url,
                                                        const char* coverage, const char* format, std::int32_t epsg,
                                                        ZR::Interfaces::IMapService** service,
                                                        Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialMaps_CreateCachedMapServiceFromWcsUrl(ZR::Interfaces::IEpsg* registry, const char* cacheFolder,
                                                              const char* url, const char* coverage, const char* format,
                                                              std::int32_t epsg, ZR::Interfaces::IMapService** service,
                                                              Core::IErrorCode** error);
// The length separates the capabilities from the coverage name, so unlike in the address form the
// compiler rejects a call that leaves it out.
ZR_EXPORT bool ZRSpatialMaps_CreateCachedMapServiceFromWcsCapabilities(
    ZR::Interfaces::IEpsg* registry, const char* cacheFolder, const char* capabilities, std::uint64_t length,
    const char* coverage, const char* format, std::int32_t epsg, ZR::Interfaces::IMapService** service,
    Core::IErrorCode** error);
// There is no EPSG number here: in WMTS each tile matrix set states its own reference system, so
// choosing the set also chooses the CRS.
ZR_EXPORT bool ZRSpatialMaps_CreateMapServiceFromWmtsUrl(ZR::Interfaces::IEpsg* registry, const char* url,
                                                         const char* layer, const char* style, const char* format,
                                                         const char* tileMatrixSet,
                                                         ZR::Interfaces::IMapService** service,
                                                         Core::IErrorCode** error);
// Six text arguments follow one another here, from cacheFolder to tileMatrixSet, and the compiler
// cannot notice a wrong order among them.
ZR_EXPORT bool ZRSpatialMaps_CreateCachedMapServiceFromWmtsUrl(ZR::Interfaces::IEpsg* registry, const char* cacheFolder,
                                                               const char* url, const char* layer, const char* style,
                                                               const char* format, const char* tileMatrixSet,
                                                               ZR::Interfaces::IMapService** service,
                                                               Core::IErrorCode** error);
// IOgcMapService is described as covering WMTS without capabilities, so callers should not count
// on its time and whole-map calls for a service made here.
ZR_EXPORT bool ZRSpatialMaps_CreateCachedMapServiceFromWmtsCapabilities(
    ZR::Interfaces::IEpsg* registry, const char* cacheFolder, const char* capabilities, std::uint64_t length,
    const char* layer, const char* style, const char* format, const char* tileMatrixSet,
    ZR::Interfaces::IMapService** service, Core::IErrorCode** error);

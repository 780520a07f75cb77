/*
 * Declares the concrete tile, WMS/WMTS and WCS services on top of shared templates that hold the
 * fetcher and CRS logic. The plain tile service adds nothing but its construction. The two OGC
 * services supply what differs between the protocols: how a time is selected and read back, and
 * how a layer, size, extent and time become a request.
 */
#pragma once

#include "GenericMapService.h"

#include <MapServices/IWmsFetcher.h>

#include <memory>

namespace ZR::Spatial::Maps::impl {

// A TMS (tile map) service.
class MapServiceImpl final : public GenericMapServiceT<ZR::Interfaces::IMapService> {
public:
    MapServiceImpl(Core::Ptr<MapServices::Interfaces::ITileFetcher> fetcher, Core::Ptr<ZR::Interfaces::ICrs> crs)
        : GenericMapServiceT(std::move(fetcher), std::move(crs)) {}

private:
    // Private, so code outside cannot put a service on the stack or delete it by this type; it
    // ends through its base class.
    ~MapServiceImpl() override = default;
};

// A WMS service over its capabilities, or a WMTS service (no capabilities: its OGC operations fail).
class WmsServiceImpl final : public GenericOgcMapServiceT<ZR::Interfaces::IOgcMapService> {
public:
    WmsServiceImpl(std::shared_ptr<const MapServices::Wms::WmsCapabilities> capabilities,
                   Core::Ptr<MapServices::Interfaces::ITileFetcher> fetcher, Core::Ptr<ZR::Interfaces::ICrs> crs);

    // A null time clears the selection.
    bool _abi_SetTime(Data::Interfaces::IDateTime* time, Core::IErrorCode** error) override;
    bool _abi_GetTime(Data::Interfaces::IDateTime** time, Core::IErrorCode** error) override;
    // A null layer means the fetcher's own choice, which needs no capabilities.
    Core::Ptr<MapServices::Interfaces::IServiceRequest> CreateRequest(const char* layer, std::int32_t width,
                                                                      std::int32_t height,
                                                                      ZR::Interfaces::IBoundingBox2d* extent,
                                                                      Data::Interfaces::IDateTime* time) override;

private:
    ~WmsServiceImpl() override;

    // Null for a WMTS service. The data is shared and read-only, and CreateRequest needs it only
    // to look up a named layer.
    std::shared_ptr<const MapServices::Wms::WmsCapabilities> m_capabilities;
};

// A WCS 1.0.0 service.
class WcsServiceImpl final : public GenericOgcMapServiceT<ZR::Interfaces::IOgcMapService> {
public:
    WcsServiceImpl(Core::Ptr<MapServices::Interfaces::ITileFetcher> fetcher, Core::Ptr<ZR::Interfaces::ICrs> crs)
        : GenericOgcMapServiceT(std::move(fetcher), std::move(crs)) {}

    bool _abi_SetTime(Data::Interfaces::IDateTime* time, Core::IErrorCode** error) override;
    bool _abi_GetTime(Data::Interfaces::IDateTime** time, Core::IErrorCode** error) override;
    // A null layer takes the fetcher's coverage, and a null time takes the selected one if there
    // is any.
    Core::Ptr<MapServices::Interfaces::IServiceRequest> CreateRequest(const char* layer, std::int32_t width,
                                                                      std::int32_t height,
                                                                      ZR::Interfaces::IBoundingBox2d* extent,
                                                                      Data::Interfaces::IDateTime* time) override;

private:
    ~WcsServiceImpl() override = default;
};

} // namespace ZR::Spatial::Maps::impl

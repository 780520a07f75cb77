#pragma once

#include <MapServices/ITileFetcher.h>
#include <Wms/WmsLayerImpl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ZR::Spatial::Maps::impl {

// A new GetMap request in `request`, replacing what it held.
void CreateWmsRequest(Core::Ptr<MapServices::Interfaces::IServiceRequest>& request, const std::string& url,
                      const std::vector<Core::Ptr<MapServices::Wms::impl::WmsLayerImpl>>& layers,
                      const MapServices::Wms::Style& style, const std::string& crs, const MapServices::LonLatBox& box,
                      std::int32_t width, std::int32_t height, std::optional<MapServices::Wms::Dimension> time,
                      std::optional<MapServices::Wms::Dimension> elevation);

} // namespace ZR::Spatial::Maps::impl

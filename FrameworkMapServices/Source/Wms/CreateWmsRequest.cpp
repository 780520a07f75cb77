/*
 * Builds a WMS map request and hands it out through a reference to the general service request
 * type, so that callers need not name the concrete class.
 */
#include <Wms/CreateWmsRequest.h>

#include <Wms/WmsRequestImpl.h>

namespace ZR::Spatial::Maps::impl {

void CreateWmsRequest(Core::Ptr<MapServices::Interfaces::IServiceRequest>& request, const std::string& url,
                      const std::vector<Core::Ptr<MapServices::Wms::impl::WmsLayerImpl>>& layers,
                      const MapServices::Wms::Style& style, const std::string& crs, const MapServices::LonLatBox& box,
                      std::int32_t width, std::int32_t height, std::optional<MapServices::Wms::Dimension> time,
                      std::optional<MapServices::Wms::Dimension> elevation) {
    // The new object is complete before the assignment, so if its construction throws, the
    // caller's request keeps its old value.
    request = Core::MakeObject<MapServices::Wms::impl::WmsRequestImpl>(url, layers, style, crs, box, width, height,
                                                                       std::move(time), std::move(elevation));
}

} // namespace ZR::Spatial::Maps::impl

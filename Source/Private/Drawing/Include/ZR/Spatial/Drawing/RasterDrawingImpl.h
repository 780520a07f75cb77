#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Platform/AppResult.h>
#include <ZR/Data/ColorMap.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IRasterLayer.h>
#include <ZR/Interfaces/IRasterObject.h>
#include <ZR/Renderers/Raster/MonoRasterLayerRenderer.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZR::Spatial::Drawing::impl {

// The raster layers of one map view: handed to the map's raster renderers, kept in the
// view's CRS, their objects' user-defined colour maps collected, and the value under a
// map point read. It edits no raster content. Used on the view's thread; no lock.
class RasterDrawingImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    using AppResult = Platform::Logger::AppResult;
    using LayerPtr = Core::Ptr<ZR::Interfaces::IRasterLayer>;
    using ObjectPtr = Core::Ptr<ZR::Interfaces::IRasterObject>;

    RasterDrawingImpl();
    RasterDrawingImpl(const RasterDrawingImpl&) = delete;
    RasterDrawingImpl& operator=(const RasterDrawingImpl&) = delete;

    // A second call once renderers are given throws "Initialization already done".
    void Initialize(const std::vector<Core::Ptr<Core::IObject>>& renderers);
    void SetTargetCrs(const Core::Ptr<ZR::Interfaces::ICrs>& crs);
    Core::Ptr<ZR::Interfaces::ICrs> GetTargetCrs() const { return targetCrs; }
    void AddRasterLayer(const LayerPtr& layer);
    // "Invalid container!" for a layer that is not held; the first entry goes.
    AppResult RemoveRasterLayer(const LayerPtr& layer);
    void RemoveAllRasterLayers();
    std::int32_t IndexOfRasterLayer(const LayerPtr& layer) const;
    // By name, exactly.
    LayerPtr FindRasterLayerByName(const std::string& name) const;
    // The objects of that label in the visible layers, layer by layer.
    std::vector<ObjectPtr> GetRasterObjectsByLabel(const std::string& label) const;
    // The largest value of the objects of that label under the point (display CRS).
    // NaN pixels hold no value.
    std::optional<double> GetValueAt(double x, double y, double z, const std::string& label) const;
    void AddToRenderers(const LayerPtr& layer);
    void RemoveFromRenderers(const LayerPtr& layer);
    void CollectColorMaps(const LayerPtr& layer);

    const std::vector<LayerPtr>& GetRasterLayers() const noexcept { return rasterLayers; }
    const std::unordered_map<std::string, ZR::Data::ColorMap>& GetColorMaps() const noexcept { return colorMaps; }
    bool IsInitialized() const noexcept { return !rasterRenderers.empty(); }

private:
    ~RasterDrawingImpl() override;
    // Each renderer as the raster renderer it is; a dead one raises Core::Ptr's error.
    std::vector<Core::Ptr<ZR::Renderers::Raster::MonoRasterLayerRenderer>> Renderers() const;

    std::vector<LayerPtr> rasterLayers;
    std::unordered_map<std::string, ZR::Data::ColorMap> colorMaps;
    std::vector<Core::Ptr<Core::IObject>> rasterRenderers;
    Core::Ptr<ZR::Interfaces::ICrs> targetCrs;
};

} // namespace ZR::Spatial::Drawing::impl

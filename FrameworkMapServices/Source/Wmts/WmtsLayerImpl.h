#pragma once

#include <Core/ObjectImpl.h>
#include <Wmts/TileMatrixSetImpl.h>
#include <Wmts/WmtsTypes.h>

#include <array>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

namespace MapServices::Wmts::impl {

// One WMTS layer with its resources, styles and linked tile matrix sets; only the three
// selections change after construction.
class WmtsLayerImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    WmtsLayerImpl(std::string capabilitiesUrl, std::string title, std::string identifier,
                  const std::array<double, 4>& wgs84Box, LayerBoundingBox boundingBox,
                  const std::vector<ResourceUrl>& resources, const std::vector<Style>& styles,
                  const std::vector<Core::Ptr<TileMatrixSetImpl>>& tileMatrixSets);

    std::vector<ResourceUrl> GetResourceUrls() const;
    std::vector<Style> GetStyles() const;
    std::vector<Core::Ptr<TileMatrixSetImpl>> GetTileMatrixSets() const;
    // Throw "invalid unordered_map<K, T> key" when the selection names nothing.
    const Style& GetCurrentStyle() const;
    const Core::Ptr<TileMatrixSetImpl>& GetCurrentTileMatrixSet() const;
    const ResourceUrl& GetCurrentTileResource() const;

    std::string Title;
    std::string Identifier;
    std::string CapabilitiesUrl;
    LayerBoundingBox BoundingBox;
    // Lower corner's two numbers, then the upper corner's, as read; empty when absent.
    std::array<double, 4> Wgs84Box{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    std::unordered_map<std::string, ResourceUrl> TileResources;
    std::unordered_map<std::string, ResourceUrl> FeatureInfoResources;
    std::unordered_map<std::string, Style> Styles;
    std::unordered_map<std::string, Core::Ptr<TileMatrixSetImpl>> TileMatrixSets;
    std::string CurrentStyle;
    std::string CurrentTileFormat;
    std::string CurrentFeatureInfoFormat;
    std::string CurrentTileMatrixSet;

private:
    ~WmtsLayerImpl() override = default;
};

} // namespace MapServices::Wmts::impl

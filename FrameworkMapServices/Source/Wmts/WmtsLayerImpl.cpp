/*
 * Indexes one WMTS layer's resources, styles and tile matrix sets by name and picks a starting
 * selection for each. The constructor fills the maps and stores each selection as a key string.
 * The GetCurrent methods look that key up on each call, so a selection changed later takes effect
 * at the next call. The list getters copy the map values out, in no particular order.
 */
#include <Wmts/WmtsLayerImpl.h>

#include <stdexcept>

namespace MapServices::Wmts::impl {

namespace {

// The returned reference points into the map and holds until that entry is erased. A missing key
// throws and is never inserted.
template <class Map>
const typename Map::mapped_type& At(const Map& map, const std::string& key) {
    const auto found = map.find(key);
    if (found == map.end())
        throw std::out_of_range("invalid unordered_map<K, T> key");
    return found->second;
}

} // namespace

WmtsLayerImpl::WmtsLayerImpl(std::string capabilitiesUrl, std::string title, std::string identifier,
                             const std::array<double, 4>& wgs84Box, LayerBoundingBox boundingBox,
                             const std::vector<ResourceUrl>& resources, const std::vector<Style>& styles,
                             const std::vector<Core::Ptr<TileMatrixSetImpl>>& tileMatrixSets)
    : Title(std::move(title)), Identifier(std::move(identifier)), CapabilitiesUrl(std::move(capabilitiesUrl)),
      BoundingBox(std::move(boundingBox)), Wgs84Box(wgs84Box) {
    bool anyDefault = false;
    // Of several default styles the last one wins; without a default the first listed is taken. An
    // empty list leaves the key empty, so GetCurrentStyle then throws.
    for (const Style& style : styles) {
        Styles[style.Identifier] = style;
        if (style.IsDefault) {
            CurrentStyle = style.Identifier;
            anyDefault = true;
        }
    }
    if (!anyDefault && !styles.empty())
        CurrentStyle = styles.front().Identifier;

    for (const ResourceUrl& resource : resources) {
        if (resource.ResourceType == "tile") {
            // A repeated format replaces the stored resource, while the current format stays the
            // first one seen. Resource types other than the two tested here are dropped.
            TileResources[resource.Format] = resource;
            if (CurrentTileFormat.empty())
                CurrentTileFormat = resource.Format;
        } else if (resource.ResourceType == "FeatureInfo") {
            FeatureInfoResources[resource.Format] = resource;
            if (CurrentFeatureInfoFormat.empty())
                CurrentFeatureInfoFormat = resource.Format;
        }
    }

    for (const Core::Ptr<TileMatrixSetImpl>& set : tileMatrixSets) {
        TileMatrixSets[set->Identifier] = set;
        // The loop has no break, so of several matching identifiers the last listed is selected.
        if (set->Identifier.find("900913") != std::string::npos || set->Identifier.find("3857") != std::string::npos)
            CurrentTileMatrixSet = set->Identifier;
    }
    if (CurrentTileMatrixSet.empty()) {
        for (const Core::Ptr<TileMatrixSetImpl>& set : tileMatrixSets) {
            const std::vector<TileMatrix> matrices = set->GetTileMatrices();
            // Only a set's first matrix is measured, and the first set that fits ends the search.
            if (!matrices.empty() && matrices.front().TileWidth == 256 && matrices.front().TileHeight == 256) {
                CurrentTileMatrixSet = set->Identifier;
                break;
            }
        }
    }
    if (CurrentTileMatrixSet.empty() && !tileMatrixSets.empty())
        CurrentTileMatrixSet = tileMatrixSets.front()->Identifier;
}

std::vector<ResourceUrl> WmtsLayerImpl::GetResourceUrls() const {
    std::vector<ResourceUrl> list;
    // FeatureInfo resources are not part of this list.
    for (const auto& [format, resource] : TileResources)
        list.push_back(resource);
    return list;
}

std::vector<Style> WmtsLayerImpl::GetStyles() const {
    std::vector<Style> list;
    for (const auto& [identifier, style] : Styles)
        list.push_back(style);
    return list;
}

std::vector<Core::Ptr<TileMatrixSetImpl>> WmtsLayerImpl::GetTileMatrixSets() const {
    std::vector<Core::Ptr<TileMatrixSetImpl>> list;
    for (const auto& [identifier, set] : TileMatrixSets)
        list.push_back(set);
    return list;
}

const Style& WmtsLayerImpl::GetCurrentStyle() const { return At(Styles, CurrentStyle); }

const Core::Ptr<TileMatrixSetImpl>& WmtsLayerImpl::GetCurrentTileMatrixSet() const {
    return At(TileMatrixSets, CurrentTileMatrixSet);
}

const ResourceUrl& WmtsLayerImpl::GetCurrentTileResource() const { return At(TileResources, CurrentTileFormat); }

} // namespace MapServices::Wmts::impl

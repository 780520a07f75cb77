#include <Arb/Components/MapComponentBase.h>

#include <set>

namespace Arb::Components::impl {

void MapUIComponentBaseImpl::SetBaseMaps(const std::vector<Core::Ptr<TileFetcher>>& fetchers) {
    m_baseMapRenderer->RemoveAllLayers();
    for (const Core::Ptr<TileFetcher>& fetcher : fetchers)
        if (fetcher)
            m_baseMapRenderer->AddLayerObject(fetcher);
}

void MapUIComponentBaseImpl::SetRasterProductLayers(const std::vector<RasterProductLayer>& entries) {
    std::set<const TileFetcher*> sources;
    for (const RasterProductLayer& entry : entries)
        if (entry.source)
            sources.insert(entry.source.GetRaw());

    std::vector<const TileFetcher*> gone;
    for (const auto& layer : *m_overlayRenderer)
        if (sources.count(layer->GetTileFetcher().GetRaw()) == 0)
            gone.push_back(layer->GetTileFetcher().GetRaw());
    for (const TileFetcher* fetcher : gone)
        m_overlayRenderer->RemoveLayerObject(fetcher);

    for (const RasterProductLayer& entry : entries) {
        if (!entry.source || m_overlayRenderer->FindLayer(entry.source.GetRaw()))
            continue;
        // Overlays fetch at the level of the view itself, base maps four levels coarser.
        if (const auto layer = m_overlayRenderer->AddLayerObject(entry.source))
            layer->SetFillCoarserLevels(0);
    }

    // One place at a time until the renderer's order is the list's (entries without a source
    // and repeated sources hold no place of their own).
    std::int32_t position = 0;
    std::set<const TileFetcher*> placed;
    for (const RasterProductLayer& entry : entries) {
        if (!entry.source || !placed.insert(entry.source.GetRaw()).second)
            continue;
        const TileFetcher* fetcher = entry.source.GetRaw();
        const auto layer = m_overlayRenderer->FindLayer(fetcher);
        if (!layer)
            continue;
        for (std::int32_t p = m_overlayRenderer->IndexOf(layer.GetRaw()); p > position; --p)
            m_overlayRenderer->MoveLayerUp(fetcher);
        for (std::int32_t p = m_overlayRenderer->IndexOf(layer.GetRaw()); p >= 0 && p < position; ++p)
            m_overlayRenderer->MoveLayerDown(fetcher);
        ++position;
    }

    m_legend.Rebuild(entries);
}

void MapUIComponentBaseImpl::SetVectorProductLayers(const std::vector<Core::Ptr<ShapeLayer>>& layers) {
    ShapeDrawing& drawing = *m_supportDrawing;
    std::set<const ZR::Interfaces::IShapeLayer*> listed;
    for (const Core::Ptr<ShapeLayer>& layer : layers)
        if (layer)
            listed.insert(layer.GetRaw());

    std::vector<ShapeDrawing::LayerPtr> gone;
    for (auto layer = drawing.LayersBegin(); layer != drawing.LayersEnd(); ++layer)
        if (listed.count(layer->GetRaw()) == 0)
            gone.push_back(*layer);
    for (const ShapeDrawing::LayerPtr& layer : gone)
        drawing.RemoveShapeLayer(layer);

    std::vector<ShapeDrawing::LayerPtr> wanted;
    std::set<const ZR::Interfaces::IShapeLayer*> seen;
    for (const Core::Ptr<ShapeLayer>& layer : layers) {
        if (!layer || !seen.insert(layer.GetRaw()).second)
            continue;
        const ShapeDrawing::LayerPtr asLayer(layer);
        if (drawing.IndexOfLayer(asLayer) < 0)
            drawing.AddShapeLayer(asLayer);
        wanted.push_back(asLayer);
    }

    // Each listed layer before the one that holds its place.
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const auto position = static_cast<std::int32_t>(i);
        if (drawing.IndexOfLayer(wanted[i]) != position)
            drawing.PositionBefore(wanted[i], drawing.GetLayerAt(position));
    }
}

void MapUIComponentBaseImpl::RefreshOverlayLayers() {
    for (const auto& layer : *m_overlayRenderer)
        layer->Reset();
}

} // namespace Arb::Components::impl

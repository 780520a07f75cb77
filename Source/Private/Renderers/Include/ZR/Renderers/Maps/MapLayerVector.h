#pragma once

#include <ZR/Renderers/Maps/MapLayer.h>
#include <ZR/Renderers/Shape/LayerRenderer.h>
#include <ZR/Renderers/VectorTiles/VectorTiles.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace ZR::Renderers::Maps::impl {

// The map tile layer of a fetcher of vector tiles: tiles are decoded into the vector tile
// reader's shape layers on the worker and drawn through the shape layer renderer's layer
// objects, coarser levels first.
class MapLayerVectorImpl final : public MapLayerBaseImpl {
public:
    using Reader = ZR::Spatial::Vector::impl::VectorTileLayerImpl;
    using ShapeLayer = ZR::Spatial::Shape::impl::ShapeLayerImpl;
    using ShapeObject = ZR::Spatial::Shape::ShapeObject;

    MapLayerVectorImpl(Core::Ptr<GraphicsEngine::IGraphicsDevice> device,
                       Core::Ptr<GraphicsEngine::impl::Camera> camera, Core::Ptr<Fetcher> fetcher,
                       Core::Ptr<Shape::LayerRenderer> shapeLayerRenderer);

    void SetTargetCrs(ZR::Interfaces::ICrs* crs) override;
    void Reset() override;
    void Draw(VertexBuffer& vertices, const Georeference::WorldGeoreferencer& georeferencer) override;
    void ProcessArrivedTiles() override {}
    std::int32_t GetCoarserLevelCount() override { return 2; }
    void SetVisible(bool visible) override;
    bool IsTileHandled(const TileKey& key) override;
    void RemoveTiles(const std::vector<TileKey>& keys) override;
    std::vector<TileKey> GetLoadedTiles() override;
    MapServices::TileRequest FetchTile(const TileKey& key) override;
    void SetLevel(std::int32_t level) override;

    // The distinct layers owning the objects, first seen first.
    static std::vector<Core::Ptr<ShapeLayer>> CollectOwningLayers(const std::vector<ShapeObject>& objects);
    // Asks the layer loader to rebuild the layer objects of these layers.
    void CommitTileLayers(const std::vector<Core::Ptr<ShapeLayer>>& layers);

    const Core::Ptr<Reader>& GetTileReader() const noexcept { return m_tileReader; }
    const Core::Ptr<Shape::LayerRenderer>& GetShapeLayerRenderer() const noexcept { return m_shapeLayerRenderer; }
    std::size_t GetLoadedCount() const noexcept { return m_loadedTiles.size(); }
    bool IsLoaded(const TileKey& key) const { return m_loadedTiles.count(key) != 0; }
    // Decoding failures of fetched tiles (bytes that are no tile).
    std::size_t GetDecodeFailureCount() const noexcept { return m_decodeFailures; }

private:
    ~MapLayerVectorImpl() override;

    Core::Ptr<Shape::LayerRenderer> m_shapeLayerRenderer;
    std::unordered_map<TileKey, std::vector<ShapeObject>, TileKeyHash> m_loadedTiles;
    // The keys of m_loadedTiles in key order, taken again after m_loadedTiles changed.
    std::vector<TileKey> m_loadedKeys;
    bool m_loadedKeysStale = true;
    Core::Ptr<Reader> m_tileReader;
    std::size_t m_decodeFailures = 0;
};

} // namespace ZR::Renderers::Maps::impl

#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Array.h>
#include <Geometry/BoundingBox.h>
#include <Geometry/Color4.h>
#include <Geometry/Point.h>
#include <MapServices/ITileFetcher.h>
#include <Outside/Direct3D9/D3D9.h>
#include <Pixmill/Interfaces.h>
#include <Platform/Threading/Concurrency.h>
#include <Platform/Threading/ThreadDispatcher.h>
#include <Platform/Threading/ThreadWorker.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Renderers/Georeference/WorldGeoreferencer.h>
#include <ZR/Renderers/GraphicsEngine/Camera.h>
#include <ZR/Renderers/GraphicsEngine/DynamicBuffers.h>
#include <ZR/Renderers/GraphicsEngine/GraphicsDevice.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace ZR::Renderers::Maps {

// One map tile. Keys are equal, hashed and ordered by level, x and y only; the drawing
// order is level, then y, then x.
struct TileKey {
    std::int32_t level = -1;
    std::int32_t x = -1;
    std::int32_t y = -1;
    Geometry::BoundingBox<Geometry::Point2<double>> extent = Geometry::BoundingBox<Geometry::Point2<double>>::Empty();

    friend bool operator==(const TileKey& a, const TileKey& b) noexcept {
        return a.level == b.level && a.x == b.x && a.y == b.y;
    }
    friend bool operator<(const TileKey& a, const TileKey& b) noexcept {
        if (a.level != b.level)
            return a.level < b.level;
        if (a.y != b.y)
            return a.y < b.y;
        return a.x < b.x;
    }
};

struct TileKeyHash {
    std::size_t operator()(const TileKey& key) const noexcept;
};

// Decodes the bytes of an image tile (grey, grey and alpha, RGB or RGBA, 8 or 16 bits, palettes
// expanded by the image library) into an RGBA image of four bytes per pixel, red and blue
// exchanged when asked; throws for bytes that are no image or a tile above MaxTileEdge.
Core::Ptr<Pixmill::IImage> DecodeMapTile(const void* data, std::uint64_t size, bool swapRedBlue);

namespace impl {

// The tiles of one map service shown in a map view: every frame it chooses the level, asks
// the fetcher for the missing tiles of the view, cancels what left it and tells the concrete
// layer which tiles to drop. Everything runs on the thread that made the layer (the UI
// thread), except the concrete layer's work on the worker "Tile color processing".
class MapLayerBaseImpl : public Core::impl::ObjectImpl<Core::IObject> {
public:
    using Box2 = Geometry::BoundingBox<Geometry::Point2<double>>;
    using Fetcher = MapServices::Interfaces::ITileFetcher;
    using VertexBuffer = GraphicsEngine::DynamicVertexBuffer<GraphicsEngine::TexturedVertex>;

    MapLayerBaseImpl(Core::Ptr<GraphicsEngine::IGraphicsDevice> device, Core::Ptr<GraphicsEngine::impl::Camera> camera,
                     Core::Ptr<Fetcher> fetcher);
    MapLayerBaseImpl(const MapLayerBaseImpl&) = delete;
    MapLayerBaseImpl& operator=(const MapLayerBaseImpl&) = delete;

    virtual void SetTargetCrs(ZR::Interfaces::ICrs* crs) = 0;
    virtual void Reset() = 0;
    virtual void Draw(VertexBuffer& vertices, const Georeference::WorldGeoreferencer& georeferencer) = 0;
    virtual void ProcessArrivedTiles() = 0;
    virtual std::int32_t GetCoarserLevelCount() = 0;
    virtual void SetVisible(bool visible) { m_visible = visible; }
    virtual bool IsTileHandled(const TileKey& key) = 0;
    virtual void RemoveTiles(const std::vector<TileKey>& keys) = 0;
    virtual std::vector<TileKey> GetLoadedTiles() = 0;
    virtual MapServices::TileRequest FetchTile(const TileKey& key) = 0;
    virtual void SetLevel(std::int32_t level) = 0;

    // The per-frame tile management.
    void Update(const Georeference::WorldGeoreferencer& georeferencer);
    void SetFillCoarserLevels(std::int32_t fill) noexcept { m_fillCoarserLevels = fill; }
    void RebuildTransformations();
    // The view in the tile CRS: the smallest box holding the transformed outline of the
    // view (corners and points along the edges); empty when no point transforms.
    Box2 GetTileViewExtent(const Georeference::WorldGeoreferencer& georeferencer);
    std::int32_t ChooseLevel(const Georeference::WorldGeoreferencer& georeferencer);
    void CancelAllRequests();

    bool IsVisible() const noexcept { return m_visible; }
    std::int32_t GetKind() const noexcept { return m_kind; }
    std::int32_t GetFillCoarserLevels() const noexcept { return m_fillCoarserLevels; }
    bool GetSwapRedBlue() const noexcept { return m_swapRedBlue; }
    // Set once, before the first update (the renderer's setting).
    void SetSwapRedBlue(bool swap) noexcept { m_swapRedBlue = swap; }
    const Core::Ptr<Fetcher>& GetTileFetcher() const noexcept { return m_tileFetcher; }
    ZR::Interfaces::ICrs* GetTileCrs() const noexcept { return m_tileCrs.GetRaw(); }
    ZR::Interfaces::ICrs* GetDisplayCrs() const noexcept { return m_displayCrs.GetRaw(); }
    std::size_t GetPendingCount() const noexcept { return m_pendingRequests.size(); }
    bool IsPending(const TileKey& key) const { return m_pendingRequests.count(key) != 0; }
    std::int32_t GetFailureCount(const TileKey& key) const;
    const Core::Ptr<Platform::Threading::impl::ThreadWorker>& GetProcessingWorker() const noexcept {
        return m_processingWorker;
    }

protected:
    ~MapLayerBaseImpl() override;

    Core::Ptr<GraphicsEngine::IGraphicsDevice> m_device;
    Core::Ptr<GraphicsEngine::impl::Camera> m_camera;
    Core::Ptr<Fetcher> m_tileFetcher;
    Core::Ptr<ZR::Interfaces::ICrs> m_tileCrs;
    Core::Ptr<ZR::Interfaces::ICrs> m_displayCrs;
    std::optional<ZR::Spatial::Shape::CrsTransformationChoice> m_toTileCrs;
    std::optional<ZR::Spatial::Shape::CrsTransformationChoice> m_toDisplayCrs;
    std::unordered_map<TileKey, MapServices::TileRequest, TileKeyHash> m_pendingRequests;
    std::unordered_map<TileKey, std::int32_t, TileKeyHash> m_failureCounts;
    std::int32_t m_kind = 0;
    bool m_visible = true;
    std::int32_t m_fillCoarserLevels = 1;
    bool m_swapRedBlue = false;
    Geometry::Color4<float> m_tint{1.0f, 1.0f, 1.0f, 1.0f};
    std::uint32_t m_processingHandlerId = 0;
    Core::Ptr<Platform::Threading::impl::ThreadWorker> m_processingWorker;
    Core::Ptr<Platform::Threading::impl::ThreadDispatcher> m_uiDispatcher;
};

// The map tile layer of a fetcher of image tiles: tiles are decoded into RGBA on the worker,
// uploaded into a pool of textures on the UI thread and drawn as textured quads, coarse
// levels first.
class MapLayerRasterImpl final : public MapLayerBaseImpl {
public:
    // One tile travelling between the threads; an empty image after processing is a failure.
    struct MapTileProcessing {
        TileKey key;
        Core::Ptr<MapServices::Interfaces::ITileRequest> request;
        Data::Array data;
        Core::Ptr<Pixmill::IImage> image;
    };

    MapLayerRasterImpl(Core::Ptr<GraphicsEngine::IGraphicsDevice> device,
                       Core::Ptr<GraphicsEngine::impl::Camera> camera, Core::Ptr<Fetcher> fetcher);

    void SetTargetCrs(ZR::Interfaces::ICrs* crs) override;
    void Reset() override;
    void Draw(VertexBuffer& vertices, const Georeference::WorldGeoreferencer& georeferencer) override;
    void ProcessArrivedTiles() override;
    std::int32_t GetCoarserLevelCount() override { return 4; }
    bool IsTileHandled(const TileKey& key) override;
    void RemoveTiles(const std::vector<TileKey>& keys) override;
    std::vector<TileKey> GetLoadedTiles() override;
    MapServices::TileRequest FetchTile(const TileKey& key) override;
    void SetLevel(std::int32_t) override {}

    // Adds one block of textures to the pool; throws "Failed to create new texture!".
    void ExpandTexturePool();
    // The colour-processing step, on the worker.
    void ProcessTiles();

    std::size_t GetTextureCount() const noexcept { return m_textures.size(); }
    std::size_t GetFreeSlotCount() const;
    std::size_t GetLoadedCount() const noexcept { return m_loadedTiles.size(); }
    bool IsLoaded(const TileKey& key) const { return m_loadedTiles.count(key) != 0; }
    // The slot of a textured tile, or -1.
    std::int32_t GetTextureSlot(const TileKey& key) const;
    // The textured tiles in drawing order.
    std::vector<TileKey> GetDrawOrder() const;
    IDirect3DTexture9* GetTexture(std::int32_t slot) const { return m_textures.at(static_cast<std::size_t>(slot)); }

private:
    ~MapLayerRasterImpl() override;

    void AssignTextures();
    void UploadTile(const TileKey& key);
    void ReleaseTexture(const TileKey& key);
    void SetTextureStages();

    std::vector<IDirect3DTexture9*> m_textures;
    std::vector<std::uint8_t> m_slotInUse;
    std::unordered_map<TileKey, std::int32_t, TileKeyHash> m_tileTextures;
    std::unordered_map<TileKey, Core::Ptr<Pixmill::IImage>, TileKeyHash> m_loadedTiles;
    Concurrency::concurrent_queue<MapTileProcessing> m_toProcess;
    Concurrency::concurrent_queue<MapTileProcessing> m_processed;
    std::int32_t m_tileSize = 256;
    D3DFORMAT m_format = D3DFMT_A8R8G8B8;
};

} // namespace impl

} // namespace ZR::Renderers::Maps

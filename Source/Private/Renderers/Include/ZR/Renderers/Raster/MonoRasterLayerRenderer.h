#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Geometry/Point.h>
#include <Outside/Direct3D9/D3D9.h>
#include <Pixmill/ImageBase.h>
#include <Platform/AppResult.h>
#include <Platform/Threading/ThreadDispatcher.h>
#include <ZR/Interfaces/IRasterLayer.h>
#include <ZR/Interfaces/IRasterObject.h>
#include <ZR/Renderers/Georeference/WorldGeoreferencer.h>
#include <ZR/Renderers/GraphicsEngine/Camera.h>
#include <ZR/Renderers/GraphicsEngine/DynamicBuffers.h>
#include <ZR/Renderers/GraphicsEngine/GraphicsDevice.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace ZR::Renderers::Raster {

enum class RenderState : std::int32_t {
    None = 0,
    RedrawRequired = 1,
    QueuedForRendering = 2,
    RenderingTextures = 3,
    Ready = 4,
};

// One texture of an image, at most the tile size each way, with its corners in the image's
// world coordinates: 0 bottom-left, 1 bottom-right, 2 top-right, 3 top-left. Owns one
// reference to the texture; moved, never copied.
struct TextureTile {
    std::int32_t height = 0;
    std::int32_t width = 0;
    std::int32_t row = 0;
    std::int32_t column = 0;
    bool filtering = false;
    IDirect3DTexture9* texture = nullptr;
    std::array<Geometry::Point2<double>, 4> corners{};

    TextureTile() = default;
    TextureTile(const TextureTile&) = delete;
    TextureTile& operator=(const TextureTile&) = delete;
    TextureTile(TextureTile&& other) noexcept { *this = std::move(other); }
    TextureTile& operator=(TextureTile&& other) noexcept;
    ~TextureTile();
};

// The textures of one raster layer: each raster object is coloured on the thread "Texture
// rendering thread", then cut into textures on the thread that asked (the UI thread).
class RasterLayerObject final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    using VertexBuffer = GraphicsEngine::DynamicVertexBuffer<GraphicsEngine::TexturedVertex>;
    using RgbaImage = Pixmill::TiffImage<Pixmill::PixelDataRGBA8>;

    RasterLayerObject(Core::Ptr<GraphicsEngine::IGraphicsDevice> device, Core::Ptr<GraphicsEngine::impl::Camera> camera,
                      Core::Ptr<ZR::Interfaces::IRasterLayer> layer);

    void StartTextureRendering();
    void Draw(VertexBuffer& vertices, const Georeference::WorldGeoreferencer& georeferencer);

    void SetTextureStages();
    void DrawTiles(VertexBuffer& vertices, const Georeference::WorldGeoreferencer& georeferencer,
                   const std::vector<TextureTile>& tiles);
    void DrawPlaceholder(VertexBuffer& vertices, const Georeference::WorldGeoreferencer& georeferencer);
    // Cuts the image into textures, column by column, top to bottom within a column; a tile
    // whose texture cannot be made or locked is left out (logged).
    std::vector<TextureTile> BuildTextureTiles(const Pixmill::ImageBase& image, bool filtering);

    // Completions, on the requesting thread.
    void OnObjectImageReady(ZR::Interfaces::IRasterObject* object, const Pixmill::ImageBase& image);
    void OnLayerImageReady(const Pixmill::ImageBase& image);

    const Core::Ptr<ZR::Interfaces::IRasterLayer>& GetRasterLayer() const noexcept { return m_layer; }
    RenderState GetState(ZR::Interfaces::IRasterObject* object) const;
    void SetState(ZR::Interfaces::IRasterObject* object, RenderState state) { m_states[object] = state; }
    const std::vector<TextureTile>& GetObjectTiles(ZR::Interfaces::IRasterObject* object) {
        return m_objectTiles[object];
    }
    const std::vector<TextureTile>& GetLayerTiles() const noexcept { return m_layerTiles; }
    std::int32_t GetTileSize() const noexcept { return m_tileSize; }
    bool SwapsRedBlue() const noexcept;
    // Object images asked of the worker so far.
    std::uint32_t GetRequestCount() const noexcept { return m_requests; }
    // Whether the channel composition stretches by the objects' limits: the first red, green
    // or blue object has limits that differ.
    static bool UsesValueLimits(ZR::Interfaces::IRasterLayer* layer);

private:
    ~RasterLayerObject() override;

    // Tasks on the texture rendering thread; each hands its references on to its completion,
    // so that the last reference to the layer object is never dropped on the worker.
    static void RenderObjectImage(Core::Ptr<RasterLayerObject>& self, const Core::Ptr<Pixmill::ITiffImage>& image,
                                  Core::Ptr<ZR::Interfaces::IRasterObject>& object,
                                  const Core::Ptr<Platform::Threading::impl::ThreadDispatcher>& dispatcher, bool swap);
    static void ComposeLayerImage(Core::Ptr<RasterLayerObject>& self,
                                  const Core::Ptr<ZR::Interfaces::IRasterLayer>& layer, bool useLimits,
                                  const Core::Ptr<Platform::Threading::impl::ThreadDispatcher>& dispatcher, bool swap);

    Core::Ptr<ZR::Interfaces::IRasterLayer> m_layer;
    Core::Ptr<GraphicsEngine::IGraphicsDevice> m_device;
    IDirect3DDevice9* m_native = nullptr;
    std::unordered_map<ZR::Interfaces::IRasterObject*, std::vector<TextureTile>> m_objectTiles;
    std::unordered_map<ZR::Interfaces::IRasterObject*, RenderState> m_states;
    std::vector<TextureTile> m_layerTiles;
    Core::Ptr<GraphicsEngine::impl::Camera> m_camera;
    std::int32_t m_tileSize = 4096;
    std::uint32_t m_requests = 0;
    std::optional<ZR::Spatial::Shape::CrsTransformationChoice> m_pointTransform;
};

// Draws the raster layers of one map view, in the order they were added.
class MonoRasterLayerRenderer final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    using AppResult = Platform::Logger::AppResult;

    MonoRasterLayerRenderer(Core::Ptr<GraphicsEngine::IGraphicsDevice> device,
                            Core::Ptr<GraphicsEngine::impl::Camera> camera,
                            Georeference::WorldGeoreferencer* georeferencer);
    MonoRasterLayerRenderer(const MonoRasterLayerRenderer&) = delete;
    MonoRasterLayerRenderer& operator=(const MonoRasterLayerRenderer&) = delete;

    Core::Ptr<RasterLayerObject> AddLayerObject(const Core::Ptr<ZR::Interfaces::IRasterLayer>& layer);
    Core::Ptr<RasterLayerObject> FindLayerObject(const Core::Ptr<ZR::Interfaces::IRasterLayer>& layer);
    AppResult RemoveLayerObject(const Core::Ptr<ZR::Interfaces::IRasterLayer>& layer);
    void Draw();

    const std::vector<Core::Ptr<RasterLayerObject>>& GetLayerObjects() const noexcept { return m_objects; }

private:
    ~MonoRasterLayerRenderer() override;

    std::vector<Core::Ptr<RasterLayerObject>> m_objects;
    IDirect3DDevice9* m_native = nullptr;
    Core::Ptr<GraphicsEngine::IGraphicsDevice> m_device;
    Core::Ptr<GraphicsEngine::impl::Camera> m_camera;
    std::unique_ptr<RasterLayerObject::VertexBuffer> m_vertices;
    Georeference::WorldGeoreferencer* m_georeferencer = nullptr;
};

} // namespace ZR::Renderers::Raster

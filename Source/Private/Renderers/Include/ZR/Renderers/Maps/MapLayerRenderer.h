#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <MapServices/ITileFetcher.h>
#include <Platform/AppResult.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Renderers/General/ShapeAttributeRenderer.h>
#include <ZR/Renderers/Georeference/WorldGeoreferencer.h>
#include <ZR/Renderers/GraphicsEngine/Camera.h>
#include <ZR/Renderers/GraphicsEngine/DynamicBuffers.h>
#include <ZR/Renderers/GraphicsEngine/GraphicsDevice.h>
#include <ZR/Renderers/Maps/MapLayer.h>
#include <ZR/Renderers/Shape/LayerRenderer.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ZR::Renderers::Maps::impl {

// The ordered map layers of one view, one per tile fetcher, drawn bottom (entry 0) first with
// the textured unit quad; vector tiles go through the renderer's own shape layer renderer, and
// the shape layers they make are handed to the attached label renderer.
class MapLayerRendererImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    using AppResult = Platform::Logger::AppResult;
    using Fetcher = MapServices::Interfaces::ITileFetcher;
    using LayerList = std::vector<Core::Ptr<MapLayerBaseImpl>>;
    using VertexBuffer = GraphicsEngine::DynamicVertexBuffer<GraphicsEngine::TexturedVertex>;

    // The georeferencer is borrowed and must outlive the renderer; the loader may be empty.
    MapLayerRendererImpl(Core::Ptr<GraphicsEngine::IGraphicsDevice> device,
                         Core::Ptr<GraphicsEngine::impl::Camera> camera,
                         Georeference::WorldGeoreferencer* georeferencer,
                         Core::Ptr<Shape::impl::LayerLoader> loader = {});
    MapLayerRendererImpl(const MapLayerRendererImpl&) = delete;
    MapLayerRendererImpl& operator=(const MapLayerRendererImpl&) = delete;

    // Inside the frame, with the device lock held.
    void Draw();
    Core::Ptr<MapLayerBaseImpl> AddLayerObject(const Core::Ptr<Fetcher>& fetcher);
    Core::Ptr<MapLayerBaseImpl> FindLayer(const Fetcher* fetcher) const;
    std::int32_t IndexOf(const MapLayerBaseImpl* layer) const;
    AppResult RemoveLayerObject(const Fetcher* fetcher);
    AppResult MoveLayerUp(const Fetcher* fetcher);
    AppResult MoveLayerDown(const Fetcher* fetcher);
    void RemoveAllLayers();
    void SetTargetCrs(const Core::Ptr<ZR::Interfaces::ICrs>& crs);
    void SetAnisotropicFiltering(bool on) noexcept { m_anisotropic = on; }
    void SetSwapRedBlue(bool swap) noexcept { m_swapRedBlue = swap; }
    // Attaches the label renderer (empty detaches): the layer changes then relabel.
    void SetLabelRenderer(const Core::Ptr<General::ShapeAttributeRenderer>& labels) { m_labels = labels; }
    // The layer the application works on; RemoveLayerObject clears it when it removes it.
    void SetCurrentLayer(const Core::Ptr<MapLayerBaseImpl>& layer) { m_currentLayer = layer; }

    LayerList::const_iterator begin() const noexcept { return m_layers.begin(); }
    LayerList::const_iterator end() const noexcept { return m_layers.end(); }
    const LayerList& GetLayers() const noexcept { return m_layers; }
    const Core::Ptr<MapLayerBaseImpl>& GetCurrentLayer() const noexcept { return m_currentLayer; }
    const Core::Ptr<Shape::MonoLayerRenderer>& GetShapeLayerRenderer() const noexcept { return m_shapeRenderer; }
    const Core::Ptr<General::ShapeAttributeRenderer>& GetLabelRenderer() const noexcept { return m_labels; }
    bool GetAnisotropicFiltering() const noexcept { return m_anisotropic; }
    bool GetSwapRedBlue() const noexcept { return m_swapRedBlue; }

private:
    ~MapLayerRendererImpl() override;
    void RefreshLabels();

    std::recursive_mutex m_lock;
    LayerList m_layers;
    IDirect3DDevice9* m_native = nullptr;
    Core::Ptr<GraphicsEngine::IGraphicsDevice> m_device;
    Core::Ptr<GraphicsEngine::impl::Camera> m_camera;
    Core::Ptr<ZR::Interfaces::ICrs> m_displayCrs;
    Core::Ptr<MapLayerBaseImpl> m_currentLayer;
    std::unique_ptr<VertexBuffer> m_quad;
    Georeference::WorldGeoreferencer* m_georeferencer = nullptr;
    Core::Ptr<Shape::MonoLayerRenderer> m_shapeRenderer;
    Core::Ptr<Shape::impl::LayerLoader> m_loader;
    Core::Ptr<General::ShapeAttributeRenderer> m_labels;
    bool m_anisotropic = false;
    bool m_swapRedBlue = false;
};

} // namespace ZR::Renderers::Maps::impl

/*
 * Keeps an ordered list of map layers and draws them through one Direct3D 9 device. AddLayerObject
 * turns a tile fetcher into a raster or a vector layer, and the fetcher's address then serves as
 * the key for finding, moving and removing that layer. Draw walks the list from front to back, so
 * a later layer covers an earlier one. Vector layers share one shape renderer, and when a vector
 * layer is added or layers are removed, the labelling gets a fresh list of visible shape layers.
 */
#include <ZR/Renderers/Maps/MapLayerRenderer.h>

#include <Core/TypeName.h>
#include <ZR/Renderers/Maps/MapLayerVector.h>
#include <ZR/Renderers/Shared/HResult.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace ZR::Renderers::Maps::impl {

namespace {

constexpr std::int32_t LevelWarn = 5;
constexpr std::int32_t LevelError = 6;
// Largest number of entries a label cache keeps: at 32 it is left alone, at 33 RefreshLabels
// empties it whole.
constexpr std::size_t CacheLimit = 32;

} // namespace

MapLayerRendererImpl::MapLayerRendererImpl(Core::Ptr<GraphicsEngine::IGraphicsDevice> device,
                                           Core::Ptr<GraphicsEngine::impl::Camera> camera,
                                           Georeference::WorldGeoreferencer* georeferencer,
                                           Core::Ptr<Shape::impl::LayerLoader> loader)
    : m_device(std::move(device)), m_camera(std::move(camera)), m_georeferencer(georeferencer),
      m_loader(std::move(loader)) {
    m_native = m_device->GetNativeDevice();
    m_quad = std::make_unique<VertexBuffer>(m_native, 6);
    const std::uint32_t black = 0xFF000000u;
    // A unit square as two triangles, since no index buffer is used. Texture v runs against y, so
    // the first image row lands on the edge y = 1.
    const GraphicsEngine::TexturedVertex quad[6] = {
        {0, 1, 0, black, 0, 0}, {1, 1, 0, black, 1, 0}, {1, 0, 0, black, 1, 1},
        {1, 0, 0, black, 1, 1}, {0, 0, 0, black, 0, 1}, {0, 1, 0, black, 0, 0},
    };
    m_quad->Upload(quad);
    m_shapeRenderer = Core::MakeObject<Shape::MonoLayerRenderer>(m_device, m_camera, m_georeferencer);
    // The loader is optional. When given, it works on the same shape renderer that AddLayerObject
    // hands to vector layers.
    if (m_loader)
        m_loader->AddLayer(Core::Ptr<Shape::LayerRenderer>(m_shapeRenderer.GetRaw()));
}

// The layers go last. A vector layer holds its own reference to the shape renderer, so it can
// still take its shape layers out of it after the member here has been cleared.
MapLayerRendererImpl::~MapLayerRendererImpl() {
    m_labels = nullptr;
    m_loader = nullptr;
    m_shapeRenderer = nullptr;
    m_quad.reset();
    m_currentLayer = nullptr;
    m_displayCrs = nullptr;
    m_camera = nullptr;
    m_device = nullptr;
    m_layers.clear();
}

void MapLayerRendererImpl::Draw() {
    if (m_native == nullptr || m_georeferencer == nullptr)
        return;
    if (m_anisotropic) {
        D3DCAPS9 caps{};
        const HRESULT hr = m_native->GetDeviceCaps(&caps);
        if (FAILED(hr))
            Shared::DebugOutputHRESULTCode(hr);
        m_native->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_ANISOTROPIC);
        m_native->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
        m_native->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, caps.MaxAnisotropy);
    } else {
        m_native->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_NONE);
    }
    // A copy: a layer's update may reach the list through the application. Each layer binds
    // the vertices it draws with (the quad, or its shapes' own buffers).
    const LayerList layers = m_layers;
    for (const Core::Ptr<MapLayerBaseImpl>& layer : layers) {
        // A hidden layer skips all three steps, so it neither updates nor takes in arrived tiles
        // until it is shown again.
        if (!layer->IsVisible())
            continue;
        layer->Update(*m_georeferencer);
        layer->ProcessArrivedTiles();
        layer->Draw(*m_quad, *m_georeferencer);
    }
    // Sampler state belongs to the device and outlives this call, so stage 0 is put back to point
    // filtering for whatever draws next.
    m_native->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    m_native->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
}

// Any tile type other than 0 gives a vector layer. The layer gets its CRS and channel order and is
// reset before it joins the list, so Draw never meets a half-configured one. It is appended and
// therefore drawn on top. A null fetcher throws.
Core::Ptr<MapLayerBaseImpl> MapLayerRendererImpl::AddLayerObject(const Core::Ptr<Fetcher>& fetcher) {
    if (!fetcher)
        Core::detail::ThrowNotAccessible(Core::TypeName<Fetcher>());
    Core::Ptr<MapLayerBaseImpl> layer;
    const bool vector = fetcher->GetTileType() != 0;
    if (vector)
        layer = Core::MakeObject<MapLayerVectorImpl>(m_device, m_camera, fetcher,
                                                     Core::Ptr<Shape::LayerRenderer>(m_shapeRenderer.GetRaw()));
    else
        layer = Core::MakeObject<MapLayerRasterImpl>(m_device, m_camera, fetcher);
    layer->SetTargetCrs(m_displayCrs.GetRaw());
    layer->SetSwapRedBlue(m_swapRedBlue);
    layer->Reset();
    m_layers.push_back(layer);
    // Raster layers add nothing to the labels, as RefreshLabels collects from layers of kind 1
    // only.
    if (vector)
        RefreshLabels();
    return layer;
}

// Matches by address, not by content. A null fetcher finds nothing, and if one fetcher was added
// twice the layer nearer the front is returned.
Core::Ptr<MapLayerBaseImpl> MapLayerRendererImpl::FindLayer(const Fetcher* fetcher) const {
    for (const Core::Ptr<MapLayerBaseImpl>& layer : m_layers)
        if (fetcher != nullptr && layer->GetTileFetcher().GetRaw() == fetcher)
            return layer;
    return {};
}

// Gives -1 for null as well, because the list holds no null layers. Callers can therefore pass the
// result of FindLayer straight in.
std::int32_t MapLayerRendererImpl::IndexOf(const MapLayerBaseImpl* layer) const {
    for (std::size_t i = 0; i < m_layers.size(); ++i)
        if (m_layers[i].GetRaw() == layer)
            return static_cast<std::int32_t>(i);
    return -1;
}

MapLayerRendererImpl::AppResult MapLayerRendererImpl::RemoveLayerObject(const Fetcher* fetcher) {
    std::lock_guard hold(m_lock);
    if (fetcher == nullptr)
        return {LevelError, __func__, __FILE__, __LINE__, "layer == nullptr"};
    // This reference keeps the layer alive past the erase below, until the function returns.
    const Core::Ptr<MapLayerBaseImpl> layer = FindLayer(fetcher);
    const std::int32_t index = IndexOf(layer.GetRaw());
    if (!layer || index < 0)
        return {LevelWarn, __func__, __FILE__, __LINE__, "MapLayer doesn't exist in current LayerRenderer!"};
    // Otherwise m_currentLayer would keep a removed layer alive and still current.
    if (m_currentLayer == layer)
        m_currentLayer = nullptr;
    m_layers.erase(m_layers.begin() + index);
    RefreshLabels();
    AppResult result(true);
    return result;
}

MapLayerRendererImpl::AppResult MapLayerRendererImpl::MoveLayerUp(const Fetcher* fetcher) {
    if (fetcher == nullptr)
        return {LevelError, __func__, __FILE__, __LINE__, "Nullptr!"};
    const std::int32_t i = IndexOf(FindLayer(fetcher).GetRaw());
    if (i < 0)
        return {LevelWarn, __func__, __FILE__, __LINE__, "ShapeLayer doesn't belong to the current LayerRenderer!"};
    // Up means towards the front, so the layer is drawn earlier: moving C up in A, B, C gives A,
    // C, B. The first layer stays where it is and the call still succeeds.
    if (i > 0)
        std::swap(m_layers[static_cast<std::size_t>(i)], m_layers[static_cast<std::size_t>(i) - 1]);
    return AppResult(true);
}

MapLayerRendererImpl::AppResult MapLayerRendererImpl::MoveLayerDown(const Fetcher* fetcher) {
    if (fetcher == nullptr)
        return {LevelError, __func__, __FILE__, __LINE__, "Nullptr!"};
    const std::int32_t i = IndexOf(FindLayer(fetcher).GetRaw());
    if (i < 0)
        return {LevelWarn, __func__, __FILE__, __LINE__, "ShapeLayer doesn't belong to the current LayerRenderer!"};
    // Towards the back, drawn later: moving A down in A, B, C gives B, A, C. The last layer stays
    // put, which also counts as success.
    if (static_cast<std::size_t>(i) + 1 < m_layers.size())
        std::swap(m_layers[static_cast<std::size_t>(i)], m_layers[static_cast<std::size_t>(i) + 1]);
    return AppResult(true);
}

void MapLayerRendererImpl::RemoveAllLayers() {
    LayerList layers;
    // The list is emptied before the layers are destroyed, so code reached from their destructors
    // sees no layer that is going away.
    layers.swap(m_layers);
    layers.clear();
    RefreshLabels();
}

void MapLayerRendererImpl::SetTargetCrs(const Core::Ptr<ZR::Interfaces::ICrs>& crs) {
    for (const Core::Ptr<MapLayerBaseImpl>& layer : m_layers) {
        Core::Ptr<ZR::Interfaces::ICrs> copy = crs;
        layer->SetTargetCrs(copy.GetRaw());
    }
    // Kept for layers added later, which receive it in AddLayerObject.
    m_displayCrs = crs;
}

// Hands the labelling the current shape layers of all visible vector layers, in drawing order. It
// does nothing while no labelling is set.
void MapLayerRendererImpl::RefreshLabels() {
    if (!m_labels)
        return;
    if (m_labels->FontCache().size() > CacheLimit)
        m_labels->FontCache().clear();
    if (m_labels->BrushCache().size() > CacheLimit)
        m_labels->BrushCache().clear();
    m_labels->RequestLabelling();
    std::vector<Core::Ptr<MapLayerVectorImpl::ShapeLayer>> shapeLayers;
    for (const Core::Ptr<MapLayerBaseImpl>& layer : m_layers) {
        if (!layer->IsVisible() || layer->GetKind() != 1)
            continue;
        // Kind 1 is the value the MapLayerVectorImpl constructor sets, and the cast relies on it.
        auto* vector = Core::PtrCast<MapLayerVectorImpl>(layer);
        const Core::Ptr<MapLayerVectorImpl::Reader>& reader = vector->GetTileReader();
        if (!reader)
            Core::detail::ThrowNotAccessible(Core::TypeName<MapLayerVectorImpl::Reader>());
        for (const auto& shapes : reader->GetCurrentLayers())
            shapeLayers.push_back(shapes);
    }
    m_labels->SetLayers(shapeLayers);
}

} // namespace ZR::Renderers::Maps::impl

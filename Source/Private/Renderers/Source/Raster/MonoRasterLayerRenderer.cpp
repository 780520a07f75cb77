/*
 * Renders raster layers into Direct3D 9 textures and draws them as quads placed in the scene.
 * StartTextureRendering queues the image work on a named worker thread, and the finished images
 * come back through a dispatcher, where they are cut into texture tiles. Each raster object moves
 * from QueuedForRendering through RenderingTextures to Ready, or back to None on failure, and
 * completions check that state to discard outdated results. A layer with visible colour channels
 * also gets one composed image, whose tiles Draw prefers to those of the single objects.
 * MonoRasterLayerRenderer owns the layer objects and the six-vertex buffer they share.
 */
#include <ZR/Renderers/Raster/MonoRasterLayerRenderer.h>

#include <Core/LogRecord.h>
#include <Core/ObjectLock.h>
#include <Core/TypeName.h>
#include <Platform/Threading/Threading.h>
#include <ZR/Renderers/Shared/HResult.h>
#include <ZR/Spatial/Raster/RasterLayer.h>
#include <ZR/Spatial/Raster/RasterObject.h>
#include <ZR/Spatial/Raster/RasterVisualization.h>

#include <cmath>
#include <cstring>
#include <utility>

namespace ZR::Renderers::Raster {

namespace {

using Platform::Logger::LevelError;
using Platform::Logger::LevelWarn;

constexpr const char* WorkerName = "Texture rendering thread";
constexpr const char* RendererSource = "Source/Private/Renderers/Raster/MonoRasterLayerRenderer";
constexpr const char* RemoveFunction = "ZR::Renderers::Raster::MonoRasterLayerRenderer::RemoveLayerObject";

// Colouring values that UsesValueLimits looks for among the layer's objects.
constexpr std::int32_t Red = 3;
constexpr std::int32_t Green = 4;
constexpr std::int32_t Blue = 5;

// Narrows the elements to float and keeps rows and columns as they are, without transposing.
D3DMATRIX ToFloats(const GraphicsEngine::Matrix4& m) noexcept {
    D3DMATRIX out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = static_cast<float>(m(r, c));
    return out;
}

bool IsChannelComposite(ZR::Interfaces::IRasterLayer* layer) { return layer->HasVisibleColorChannels(); }

// A layer of another implementation has no flag to ask here and counts as visible.
bool LayerIsVisible(ZR::Interfaces::IRasterLayer* layer) {
    auto* concrete = dynamic_cast<ZR::Spatial::Raster::impl::RasterLayer*>(layer);
    return concrete == nullptr || concrete->IsVisible();
}

// The default is the opposite of LayerIsVisible: an object of another implementation gets no
// filtering.
bool FilteringOf(ZR::Interfaces::IRasterObject* object) {
    auto* concrete = dynamic_cast<ZR::Spatial::Raster::impl::RasterObject*>(object);
    return concrete != nullptr && concrete->isTextureFilteringEnabled;
}

// True when the first object of the colouring has limits that differ (unordered counts).
bool FirstHasLimits(ZR::Interfaces::IRasterLayer* layer, std::int32_t coloring) {
    for (std::size_t i = 0; i < layer->GetRasterObjectCount(); ++i) {
        ZR::Interfaces::IRasterObject* object = layer->GetRasterObject(i);
        // The first match decides alone, and later objects of the same colouring are not looked
        // at. Limits 0 and 255 give true, 0 and 0 give false.
        if (object != nullptr && object->GetRasterColoring() == coloring)
            return !(object->GetMinValueLimit() == object->GetMaxValueLimit());
    }
    return false;
}

// The layer's red, green, blue (and alpha) objects as one RGBA image; empty without them.
Pixmill::ImageBase ComposeLayerChannels(const Core::Ptr<ZR::Interfaces::IRasterLayer>& layer, bool swap,
                                        bool useLimits) {
    ZR::Interfaces::IRasterObject* red = layer->GetRedChannelObject();
    ZR::Interfaces::IRasterObject* green = layer->GetGreenChannelObject();
    ZR::Interfaces::IRasterObject* blue = layer->GetBlueChannelObject();
    // All three channels must exist, but one visible channel is enough to compose the image.
    if (red == nullptr || green == nullptr || blue == nullptr ||
        !(red->IsVisible() || green->IsVisible() || blue->IsVisible()))
        return {};
    ZR::Spatial::Raster::RasterLayerVisualization visualization(layer);
    visualization.swapRedBlue = swap;
    visualization.useObjectLimits = useLimits;
    visualization.rgbMode = true;
    visualization.Visualize();
    return visualization.GetImage();
}

using DeviceLock = Core::ObjectLock<Core::IObject>;

} // namespace

// ---------------------------------------------------------------------------------------------
// TextureTile

TextureTile& TextureTile::operator=(TextureTile&& other) noexcept {
    // A tile owns one COM reference to its texture. The old texture is released before the new one
    // is taken over, and the source is left with null so that its destructor does not release the
    // same reference again. Without the self check, a tile assigned to itself would release the
    // texture it goes on using.
    if (this != &other) {
        if (texture != nullptr)
            texture->Release();
        height = other.height;
        width = other.width;
        row = other.row;
        column = other.column;
        filtering = other.filtering;
        corners = other.corners;
        texture = std::exchange(other.texture, nullptr);
    }
    return *this;
}

// Also frees the texture of a tile that BuildTextureTiles abandons halfway. A tile that was moved
// from holds null and releases nothing.
TextureTile::~TextureTile() {
    if (texture != nullptr)
        texture->Release();
}

// ---------------------------------------------------------------------------------------------
// RasterLayerObject

RasterLayerObject::RasterLayerObject(Core::Ptr<GraphicsEngine::IGraphicsDevice> device,
                                     Core::Ptr<GraphicsEngine::impl::Camera> camera,
                                     Core::Ptr<ZR::Interfaces::IRasterLayer> layer)
    : m_layer(std::move(layer)), m_device(std::move(device)), m_camera(std::move(camera)) {
    // A missing device is tolerated: with m_native null, no tiles are built and Draw returns at
    // once.
    m_native = m_device ? m_device->GetNativeDevice() : nullptr;
}

RasterLayerObject::~RasterLayerObject() = default;

// Decides both the channel order requested from the visualisations and the texture format in
// BuildTextureTiles. The two must agree, or red and blue change places on screen. A device that is
// not the engine's own class counts as swapping.
bool RasterLayerObject::SwapsRedBlue() const noexcept {
    auto* engine = dynamic_cast<GraphicsEngine::impl::GraphicsDevice*>(m_device.GetRaw());
    return engine == nullptr || !engine->Is9On12();
}

// Looks the object up without adding it, so an object that was never queued reads as None.
RenderState RasterLayerObject::GetState(ZR::Interfaces::IRasterObject* object) const {
    auto found = m_states.find(object);
    return found == m_states.end() ? RenderState::None : found->second;
}

// Drops all tiles and renders the layer anew. Until the new images arrive, Draw shows placeholders
// for the queued visible objects.
void RasterLayerObject::StartTextureRendering() {
    m_layerTiles.clear();
    m_objectTiles.clear();
    if (!m_layer)
        return;
    auto worker = Platform::Threading::GetThreadWorker(WorkerName);
    Core::Ptr<Platform::Threading::impl::ThreadDispatcher> dispatcher = Platform::Threading::CreateThreadDispatcher();
    const bool swap = SwapsRedBlue();
    for (std::size_t i = 0; i < m_layer->GetRasterObjectCount(); ++i) {
        Core::Ptr<ZR::Interfaces::IRasterObject> object(m_layer->GetRasterObject(i));
        if (!object)
            continue;
        RenderState& state = m_states[object.GetRaw()];
        // A waiting object is not queued twice. One that is being rendered is queued again, and
        // the result of its running task is discarded by OnObjectImageReady if it arrives before
        // the new task has begun.
        if (state == RenderState::QueuedForRendering)
            continue;
        state = RenderState::QueuedForRendering;
        ++m_requests;
        // An object without an image fails in its task, with the others going on.
        Core::Ptr<Pixmill::ITiffImage> image;
        try {
            // The image is fetched here, before the task is posted. If that throws, the pointer
            // stays null and RenderObjectImage reports the failure.
            image = object->GetImage();
        } catch (const std::exception&) {
        }
        Core::Ptr<RasterLayerObject> self(this);
        // The task gives its references away with its completion, so the last reference to
        // this object is never dropped on the worker.
        (void)worker->PostVoid([self, image, object, dispatcher, swap]() mutable {
            RenderObjectImage(self, image, object, dispatcher, swap);
        });
    }
    // The tasks for the single objects run for such a layer too, but OnObjectImageReady builds no
    // tiles from them.
    if (IsChannelComposite(m_layer.GetRaw())) {
        // Determined before posting, so the task gets a fixed answer instead of asking the layer
        // on the worker.
        const bool useLimits = UsesValueLimits(m_layer.GetRaw());
        Core::Ptr<RasterLayerObject> self(this);
        Core::Ptr<ZR::Interfaces::IRasterLayer> layer = m_layer;
        (void)worker->PostVoid([self, layer, dispatcher, swap, useLimits]() mutable {
            ComposeLayerImage(self, layer, useLimits, dispatcher, swap);
        });
    }
}

// Runs on the worker and touches the object's state only through the dispatcher: first a message
// that rendering has begun, then exactly one with either the image or the failure. self and object
// come by reference so that the last message can move them out of the task.
void RasterLayerObject::RenderObjectImage(Core::Ptr<RasterLayerObject>& self,
                                          const Core::Ptr<Pixmill::ITiffImage>& image,
                                          Core::Ptr<ZR::Interfaces::IRasterObject>& object,
                                          const Core::Ptr<Platform::Threading::impl::ThreadDispatcher>& dispatcher,
                                          bool swap) {
    // Copies for the first message, because self and object are still needed here and are given
    // away only with the completion.
    Core::Ptr<RasterLayerObject> started = self;
    Core::Ptr<ZR::Interfaces::IRasterObject> startedObject = object;
    (void)dispatcher->PostVoid(
        [started, startedObject] { started->SetState(startedObject.GetRaw(), RenderState::RenderingTextures); });
    Pixmill::ImageBase result;
    try {
        // Thrown so that a missing image takes the same path as a failed visualisation.
        if (!image)
            throw std::runtime_error("pImage = null");
        ZR::Spatial::Raster::RasterObjectVisualization visualization(object, swap);
        visualization.Visualize();
        result = visualization.GetImage();
    } catch (const std::exception& e) {
        Platform::Logger::AppResult failed(LevelError, "ZR::Renderers::Raster::RasterLayerObject::RenderObjectImage",
                                           __FILE__, __LINE__, "Exception: %s", e.what());
        (void)dispatcher->PostVoid([self = std::move(self), object = std::move(object)] {
            // Only a state this task set itself is reverted. If the object has been queued again
            // meanwhile, that state must survive.
            if (self->GetState(object.GetRaw()) == RenderState::RenderingTextures)
                self->SetState(object.GetRaw(), RenderState::None);
        });
        return;
    }
    (void)dispatcher->PostVoid([self = std::move(self), object = std::move(object), result] {
        self->OnObjectImageReady(object.GetRaw(), result);
    });
}

// The composed image has no state of its own. When composing fails, an empty image is posted,
// which OnLayerImageReady ignores; the message is sent even then, since it also carries the
// reference to the layer object away from the worker.
void RasterLayerObject::ComposeLayerImage(Core::Ptr<RasterLayerObject>& self,
                                          const Core::Ptr<ZR::Interfaces::IRasterLayer>& layer, bool useLimits,
                                          const Core::Ptr<Platform::Threading::impl::ThreadDispatcher>& dispatcher,
                                          bool swap) {
    Pixmill::ImageBase result;
    try {
        result = ComposeLayerChannels(layer, swap, useLimits);
    } catch (const std::exception& e) {
        Platform::Logger::AppResult failed(LevelError, "ZR::Renderers::Raster::RasterLayerObject::ComposeLayerImage",
                                           __FILE__, __LINE__, "Exception: %s", e.what());
    }
    (void)dispatcher->PostVoid([self = std::move(self), result] { self->OnLayerImageReady(result); });
}

// One colour with differing limits is enough to switch limits on for the whole composition.
bool RasterLayerObject::UsesValueLimits(ZR::Interfaces::IRasterLayer* layer) {
    return layer != nullptr &&
           (FirstHasLimits(layer, Red) || FirstHasLimits(layer, Green) || FirstHasLimits(layer, Blue));
}

void RasterLayerObject::OnObjectImageReady(ZR::Interfaces::IRasterObject* object, const Pixmill::ImageBase& image) {
    // Any other state means the object was queued again or reset after this task began, so the
    // image is out of date.
    if (GetState(object) != RenderState::RenderingTextures)
        return;
    // A composed layer is drawn from m_layerTiles, so textures for its single objects would only
    // take up memory.
    if (!IsChannelComposite(m_layer.GetRaw()))
        m_objectTiles[object] = BuildTextureTiles(image, FilteringOf(object));
    // Set even when no tile could be built. Draw checks for that and shows neither image nor
    // placeholder.
    m_states[object] = RenderState::Ready;
}

void RasterLayerObject::OnLayerImageReady(const Pixmill::ImageBase& image) {
    // Composed tiles are filtered regardless of the setting on the single objects.
    if (!image.IsEmpty())
        m_layerTiles = BuildTextureTiles(image, true);
}

// Cuts the image, column by column, into textures of at most m_tileSize pixels a side and computes
// the world position of each one's corners. An empty image or a missing device gives no tiles. A
// tile whose texture cannot be created or locked is left out and the others are kept, so the
// picture may have a hole.
std::vector<TextureTile> RasterLayerObject::BuildTextureTiles(const Pixmill::ImageBase& image, bool filtering) {
    std::vector<TextureTile> tiles;
    if (image.IsEmpty() || m_native == nullptr)
        return tiles;
    const std::int32_t T = m_tileSize;
    const std::int32_t W = image.Width();
    const std::int32_t H = image.Height();
    if (W <= 0 || H <= 0)
        return tiles;
    const D3DFORMAT format = SwapsRedBlue() ? D3DFMT_A8R8G8B8 : D3DFMT_A8B8G8R8;
    Core::Ptr<Pixmill::ITransform> transform;
    image.GetImage()->GetTransform(transform.GetAddressOf());
    // Maps pixel edges to world coordinates. For an image without a transform, the pixel
    // coordinates themselves serve as world coordinates.
    auto toWorld = [&](double column, double row) {
        Geometry::Point2<double> world{column, row};
        if (transform) {
            double z = 0.0;
            transform->PixelToWorld(column, row, &world.x, &world.y, &z);
        }
        return world;
    };
    // Division rounded up, so a remainder gets a narrower tile of its own. With T = 256 and W =
    // 1000 there are 3 + 1 = 4 columns, the last one min(256, 1000 - 768) = 232 pixels wide.
    const std::int32_t columns = W / T + (W % T != 0 ? 1 : 0);
    const std::int32_t rows = H / T + (H % T != 0 ? 1 : 0);
    for (std::int32_t c = 0; c < columns; ++c) {
        const std::int32_t w = std::min(T, W - c * T);
        for (std::int32_t r = 0; r < rows; ++r) {
            const std::int32_t h = std::min(T, H - r * T);
            IDirect3DTexture9* texture = nullptr;
            // A texture in the default pool can be locked only if it is dynamic, and
            // D3DLOCK_DISCARD below requires that usage as well.
            HRESULT hr = m_native->CreateTexture(static_cast<UINT>(w), static_cast<UINT>(h), 1, D3DUSAGE_DYNAMIC,
                                                 format, D3DPOOL_DEFAULT, &texture, nullptr);
            if (FAILED(hr) || texture == nullptr) {
                // A call that succeeded but returned no texture is logged as E_FAIL, so the log
                // does not show a success code.
                Shared::DebugOutputHRESULTCodeDirectX(FAILED(hr) ? hr : E_FAIL);
                continue;
            }
            TextureTile tile;
            // From here on the tile owns the texture, so the early exits below release it through
            // the destructor.
            tile.texture = texture;
            D3DLOCKED_RECT locked{};
            hr = texture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD);
            if (FAILED(hr) || locked.pBits == nullptr) {
                // Nothing is written through a failed lock: the tile is left out.
                Shared::DebugOutputHRESULTCodeDirectX(FAILED(hr) ? hr : E_FAIL);
                continue;
            }
            auto* destination = static_cast<std::uint8_t*>(locked.pBits);
            // Rows are copied one at a time because the texture's pitch may exceed the w * 4 bytes
            // of a row. A single copy of the block would then shear the picture.
            for (std::int32_t y = r * T; y < r * T + h; ++y, destination += locked.Pitch)
                std::memcpy(destination, image.GetPixelAddress(c * T, y), static_cast<std::size_t>(w) * 4);
            hr = texture->UnlockRect(0);
            if (FAILED(hr))
                Shared::DebugOutputHRESULTCodeDirectX(hr);
            tile.height = h;
            tile.width = w;
            tile.row = r;
            tile.column = c;
            tile.filtering = filtering;
            // The order is bottom-left, bottom-right, top-right, top-left in image terms, and Quad
            // depends on it. For c = 1, r = 0 and T = 256 the corners are (256, h), (256 + w, h),
            // (256 + w, 0) and (256, 0).
            tile.corners = {toWorld(c * T, r * T + h), toWorld(c * T + w, r * T + h), toWorld(c * T + w, r * T),
                            toWorld(c * T, r * T)};
            tiles.push_back(std::move(tile));
        }
    }
    return tiles;
}

// Multiplies the texture by an opaque white constant, which leaves colour and alpha unchanged. The
// constant takes the place of the vertex colour, which is black in these quads and would turn
// every pixel black if it were multiplied in.
void RasterLayerObject::SetTextureStages() {
    m_native->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_native->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_native->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CONSTANT);
    m_native->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    m_native->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    m_native->SetTextureStageState(0, D3DTSS_CONSTANT, 0xFFFFFFFFu);
    m_native->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CONSTANT);
}

namespace {

// Six vertices of a quad, texture v growing downward from corner 3 (top-left).
void Quad(const float (&xy)[4][2], GraphicsEngine::TexturedVertex (&quad)[6]) {
    auto vertex = [&](int corner, float u, float v) {
        return GraphicsEngine::TexturedVertex{xy[corner][0], xy[corner][1], 0.0f, 0xFF000000u, u, v};
    };
    // The triangles are 0-1-2 and 2-3-0, sharing the diagonal between corners 0 and 2. Corner 3
    // gets texture coordinate (0, 0), the first pixel of the tile.
    quad[0] = vertex(0, 0, 1);
    quad[1] = vertex(1, 1, 1);
    quad[2] = vertex(2, 1, 0);
    quad[3] = vertex(2, 1, 0);
    quad[4] = vertex(3, 0, 0);
    quad[5] = vertex(0, 0, 1);
}

} // namespace

// Draws each tile as its own quad, moving its corners from the layer's CRS to the scene and then
// relative to the camera. A tile with a corner that cannot be placed is skipped and the rest are
// still drawn.
void RasterLayerObject::DrawTiles(VertexBuffer& vertices, const Georeference::WorldGeoreferencer& georeferencer,
                                  const std::vector<TextureTile>& tiles) {
    const auto& cameraOfView = georeferencer.GetCamera();
    const Geometry::Point3<double> position = cameraOfView ? cameraOfView->GetPosition() : m_camera->GetPosition();
    // The vertices are already positioned relative to the camera, so no world matrix is needed.
    const D3DMATRIX world = ToFloats(GraphicsEngine::Matrix4::Identity());
    const D3DMATRIX view = ToFloats(m_camera->GetViewMatrix());
    const D3DMATRIX projection = ToFloats(m_camera->GetProjectionMatrix());
    const bool transformed = m_pointTransform && m_pointTransform->HasTransformation() && !m_pointTransform->IsNoOp();
    for (const TextureTile& tile : tiles) {
        m_native->SetTexture(0, tile.texture);
        float xy[4][2];
        bool placed = true;
        for (int i = 0; i < 4 && placed; ++i) {
            Geometry::Point3<double> point{tile.corners[i].x, tile.corners[i].y, 0.0};
            if (transformed) {
                try {
                    m_pointTransform->TransformPlanar(point);
                } catch (const std::exception&) {
                    // One corner outside the range of the transformation costs this tile only. The
                    // remaining corners stay unset, which is why placed must be false before xy
                    // could be used.
                    placed = false;
                    break;
                }
            }
            const auto scene = georeferencer.FromWorld({point.x, point.y, 0.0});
            // Subtracted before narrowing to float. Near 5,000,000 neighbouring floats are 0.5
            // apart, so absolute coordinates would make the tiles jitter, while small offsets from
            // the camera keep their precision.
            xy[i][0] = static_cast<float>(scene.x - position.x);
            xy[i][1] = static_cast<float>(scene.y - position.y);
            // A transformation may also yield infinity or NaN without throwing, and such vertices
            // must not reach the device.
            placed = std::isfinite(xy[i][0]) && std::isfinite(xy[i][1]);
        }
        if (!placed)
            continue;
        GraphicsEngine::TexturedVertex quad[6];
        Quad(xy, quad);
        // All tiles share one six-vertex buffer, so each upload has to be followed by its draw
        // call before the next tile overwrites it.
        vertices.Upload(quad);
        if (tile.filtering) {
            D3DCAPS9 caps{};
            m_native->GetDeviceCaps(&caps);
            m_native->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_ANISOTROPIC);
            m_native->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
            m_native->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, caps.MaxAnisotropy);
        } else {
            m_native->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
            m_native->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        }
        m_native->SetTransform(D3DTS_WORLD, &world);
        m_native->SetTransform(D3DTS_VIEW, &view);
        m_native->SetTransform(D3DTS_PROJECTION, &projection);
        m_native->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
        // Back to point sampling after each tile, so that one tile's filtering does not carry over
        // to what is drawn next.
        m_native->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        m_native->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    }
}

// Fills the outline of the whole layer with an untextured quad while an object is still being
// rendered. The corners are used as the layer supplies them, without m_pointTransform, and must
// come in the order Quad expects. If one of them is not finite, nothing is drawn.
void RasterLayerObject::DrawPlaceholder(VertexBuffer& vertices, const Georeference::WorldGeoreferencer& georeferencer) {
    const auto corners = m_layer->GetTransformedCorners();
    const Geometry::Point3<double>& position = m_camera->GetPosition();
    float xy[4][2];
    for (int i = 0; i < 4; ++i) {
        const auto scene = georeferencer.FromWorld({corners[i].x, corners[i].y, 0.0});
        xy[i][0] = static_cast<float>(scene.x - position.x);
        xy[i][1] = static_cast<float>(scene.y - position.y);
        if (!std::isfinite(xy[i][0]) || !std::isfinite(xy[i][1]))
            return;
    }
    m_native->SetTexture(0, nullptr);
    GraphicsEngine::TexturedVertex quad[6];
    Quad(xy, quad);
    vertices.Upload(quad);
    const D3DMATRIX world = ToFloats(GraphicsEngine::Matrix4::Identity());
    const D3DMATRIX view = ToFloats(m_camera->GetViewMatrix());
    const D3DMATRIX projection = ToFloats(m_camera->GetProjectionMatrix());
    m_native->SetTransform(D3DTS_WORLD, &world);
    m_native->SetTransform(D3DTS_VIEW, &view);
    m_native->SetTransform(D3DTS_PROJECTION, &projection);
    m_native->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
}

// Chooses what to show for the layer: the composed tiles if there are any, otherwise, object by
// object, its own tiles, a placeholder or nothing.
void RasterLayerObject::Draw(VertexBuffer& vertices, const Georeference::WorldGeoreferencer& georeferencer) {
    if (!m_layer || m_native == nullptr || !LayerIsVisible(m_layer.GetRaw()))
        return;
    // Created anew on each draw, so a change of the layer's source or target CRS takes effect with
    // the next one.
    m_pointTransform = ZR::Spatial::Shape::CreateCrsTransformation(m_layer->GetSourceCrs(), m_layer->GetTargetCrs());
    if (!m_layerTiles.empty()) {
        SetTextureStages();
        DrawTiles(vertices, georeferencer, m_layerTiles);
        // The composed image stands for all objects of the layer, so none of them is drawn on its
        // own.
        return;
    }
    for (std::size_t i = 0; i < m_layer->GetRasterObjectCount(); ++i) {
        ZR::Interfaces::IRasterObject* object = m_layer->GetRasterObject(i);
        if (object == nullptr)
            continue;
        const RenderState state = GetState(object);
        const bool visible = object->IsVisible();
        // A finished object without tiles falls through to the last branch, since its state is not
        // one of those waiting for an image.
        if (visible && state == RenderState::Ready && !m_objectTiles[object].empty()) {
            SetTextureStages();
            DrawTiles(vertices, georeferencer, m_objectTiles[object]);
        } else if (visible && (state == RenderState::QueuedForRendering || state == RenderState::RenderingTextures ||
                               state == RenderState::RedrawRequired)) {
            DrawPlaceholder(vertices, georeferencer);
        } else {
            // Unbinds the texture of the object drawn before, so that it does not stay on stage 0.
            m_native->SetTexture(0, nullptr);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// MonoRasterLayerRenderer

MonoRasterLayerRenderer::MonoRasterLayerRenderer(Core::Ptr<GraphicsEngine::IGraphicsDevice> device,
                                                 Core::Ptr<GraphicsEngine::impl::Camera> camera,
                                                 Georeference::WorldGeoreferencer* georeferencer)
    : m_device(std::move(device)), m_camera(std::move(camera)), m_georeferencer(georeferencer) {
    m_native = m_device ? m_device->GetNativeDevice() : nullptr;
    // Without a native device there is no buffer, and Draw then returns before using either.
    if (m_native != nullptr)
        m_vertices = std::make_unique<RasterLayerObject::VertexBuffer>(m_native, 6);
}

MonoRasterLayerRenderer::~MonoRasterLayerRenderer() = default;

// Rendering starts before the object is listed, so its first draws show the placeholder. A layer
// added twice gets two objects, of which FindLayerObject and RemoveLayerObject reach the earlier
// one first. A null layer gives an object that renders and draws nothing.
Core::Ptr<RasterLayerObject>
MonoRasterLayerRenderer::AddLayerObject(const Core::Ptr<ZR::Interfaces::IRasterLayer>& layer) {
    auto object = Core::MakeObject<RasterLayerObject>(m_device, m_camera, layer);
    object->StartTextureRendering();
    m_objects.push_back(object);
    return object;
}

// Compares layers by address and returns null when there is no match.
Core::Ptr<RasterLayerObject>
MonoRasterLayerRenderer::FindLayerObject(const Core::Ptr<ZR::Interfaces::IRasterLayer>& layer) {
    for (const auto& object : m_objects)
        if (object->GetRasterLayer().GetRaw() == layer.GetRaw())
            return object;
    return nullptr;
}

// Removes the first object for the layer. Tasks already posted hold their own references, so the
// object may live on until they have completed. A null layer is reported as an error, an unknown
// one as a warning.
MonoRasterLayerRenderer::AppResult
MonoRasterLayerRenderer::RemoveLayerObject(const Core::Ptr<ZR::Interfaces::IRasterLayer>& layer) {
    DeviceLock lock(this);
    if (!layer)
        return {LevelError, RemoveFunction, RendererSource, __LINE__, "layer == nullptr"};
    for (auto it = m_objects.begin(); it != m_objects.end(); ++it) {
        if ((*it)->GetRasterLayer().GetRaw() == layer.GetRaw()) {
            // The erase invalidates the iterator, so the loop must be left here.
            m_objects.erase(it);
            AppResult done(true);
            return done;
        }
    }
    return {LevelWarn, RemoveFunction, RendererSource, __LINE__, "RasterLayer doesn't exist in current LayerRenderer!"};
}

void MonoRasterLayerRenderer::Draw() {
    if (m_native == nullptr || !m_vertices || !m_vertices->IsValid() || m_georeferencer == nullptr)
        return;
    // Vertex format and stream are set once for all objects, because each of them uploads its
    // quads into this same buffer.
    m_native->SetFVF(GraphicsEngine::TexturedVertex::Format);
    m_native->SetStreamSource(0, m_vertices->GetBuffer(), 0, sizeof(GraphicsEngine::TexturedVertex));
    for (const auto& object : m_objects)
        object->Draw(*m_vertices, *m_georeferencer);
    m_native->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    m_native->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
}

} // namespace ZR::Renderers::Raster

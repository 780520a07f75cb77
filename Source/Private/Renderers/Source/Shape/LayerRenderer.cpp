/*
 * Keeps one drawable object per created shape layer in two lists, regular and support, which own
 * those objects and delete them on removal. A created object starts in the regular list and can
 * later be moved to the support list; the foreground pointer is a non-owning alias to one of them.
 * A loader copies its set of renderers on each pass and asks them to rebuild objects, while the
 * drawing class commits buffers and draws in a fixed sequence. Creation takes the device lock,
 * then the layer's lock, then the list lock, and code that changes the lists holds the list lock.
 */
#include <ZR/Renderers/Shape/LayerRenderer.h>

#include <Core/LogRecord.h>
#include <Core/ObjectLock.h>
#include <ZR/Renderers/Shape/LayerObjectLine.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <algorithm>
#include <cstring>

namespace ZR::Renderers::Shape {

namespace {

// These values serve both as logger levels and as the level of a returned AppResult.
constexpr std::int32_t LevelInfo = 4;
constexpr std::int32_t LevelWarn = 5;
constexpr std::int32_t LevelError = 6;

// Rows and columns keep their places, so m(3, 0) lands in out.m[3][0]. That matches the world
// matrix in DrawObjectBounds, which has its translation in row 3.
D3DMATRIX ToFloats(const GraphicsEngine::Matrix4& m) noexcept {
    D3DMATRIX out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = static_cast<float>(m(r, c));
    return out;
}

// Takes the pointer out of the list without deleting the object, so the caller decides whether it
// is freed or moved to the other list. Returns false if the pointer was not there.
bool Erase(std::vector<LayerObject*>& list, LayerObject* object) {
    auto found = std::find(list.begin(), list.end(), object);
    if (found == list.end())
        return false;
    list.erase(found);
    return true;
}

} // namespace

LayerRenderer::LayerRenderer(const Core::Ptr<GraphicsEngine::IGraphicsDevice>& device,
                             const Core::Ptr<GraphicsEngine::impl::Camera>& camera,
                             Georeference::WorldGeoreferencer* georeferencer)
    : m_device(device), m_camera(camera), m_georeferencer(georeferencer) {
    // The native device is fetched once and kept as a raw pointer; without a device it stays null,
    // which the bounds and information box drawing test before they use it.
    m_native = m_device ? m_device->GetNativeDevice() : nullptr;
}

LayerRenderer::~LayerRenderer() {
    std::lock_guard lock(m_listLock);
    DeleteAll();
}

// Takes no lock itself; the destructor and RemoveAllLayerObjects hold m_listLock around the call.
void LayerRenderer::DeleteAll() {
    // The foreground points at an object owned by one of the lists, so it must be dropped together
    // with them or the next Draw would use freed memory.
    m_foreground = nullptr;
    for (LayerObject* object : m_regular)
        delete object;
    for (LayerObject* object : m_support)
        delete object;
    m_regular.clear();
    m_support.clear();
}

std::size_t LayerRenderer::GetLayerCount() { return m_regular.size(); }

// Searches the regular list before the support list and returns null when neither has the layer.
// Callers must hold m_listLock, since the result is valid only while the object stays listed.
LayerObject* LayerRenderer::Find(ShapeLayer* layer) const {
    for (LayerObject* object : m_regular)
        if (object->GetShapeLayer() == layer)
            return object;
    for (LayerObject* object : m_support)
        if (object->GetShapeLayer() == layer)
            return object;
    return nullptr;
}

LayerObject* LayerRenderer::FindLayerObject(ShapeLayer* layer) {
    std::lock_guard lock(m_listLock);
    return Find(layer);
}

// Builds the object that fits the layer's geometry, sets it up and appends it to the regular list,
// so a new layer is the last of the regular ones to be drawn. The renderer keeps ownership of the
// returned pointer. A null layer or an unknown geometry gives null and leaves the lists unchanged.
LayerObject* LayerRenderer::CreateLayerObject(ShapeLayer* layer) {
    // Locks the device for the whole function. Being declared first, it is released last, also on
    // the early returns.
    struct DeviceLock {
        GraphicsEngine::IGraphicsDevice* device;
        explicit DeviceLock(GraphicsEngine::IGraphicsDevice* d) : device(d) {
            if (device != nullptr)
                device->Lock();
        }
        ~DeviceLock() {
            if (device != nullptr)
                device->Unlock();
        }
    } device(m_device.GetRaw());
    if (layer == nullptr) {
        Platform::Logger::Log(LevelError, __func__, __FILE__, __LINE__, "BadPtr!");
        return nullptr;
    }
    LayerObject* object = nullptr;
    {
        // The object reads the layer's type, style and size under the layer's lock, which is
        // free again before the list's lock is taken.
        Core::ObjectLock<ShapeLayer> hold(layer);
        // Points, lines and polygons, also with Z or M (the drawing's sketch layers carry Z).
        namespace GeometryTypes = ZR::Api::Spatial::GeometryTypes;
        // Clearing the Z and M flags leaves the base type, so a polygon with Z still reaches case
        // 3.
        switch (layer->GetGeometryType() & ~(GeometryTypes::ZFlag | GeometryTypes::MFlag)) {
        case 1: object = new LayerObjectPoint(layer, m_device, m_camera); break;
        case 2: object = new LayerObjectLine(layer, m_device, m_camera); break;
        case 3: object = new LayerObjectPolygon(layer, m_device, m_camera); break;
        default: Platform::Logger::Log(LevelWarn, __func__, __FILE__, __LINE__, "Invalid shape type!"); return nullptr;
        }
    }
    // The object gets its georeferencer, texture and DPI before it is listed, because
    // RebuildPendingObjects may pick it up as soon as the list lock is free.
    object->SetGeoreferencer(m_georeferencer);
    object->SetPointTexture(m_pointTexture.GetRaw());
    object->SetDpi(m_dpi);
    std::lock_guard lock(m_listLock);
    m_regular.push_back(object);
    return object;
}

// Ownership moves from one list to the other and the object itself is kept. For a layer that is
// already a support layer, the erase finds nothing and the search below prevents a second entry,
// which would lead to a double delete.
void LayerRenderer::ChangeToSupportLayer(ShapeLayer* layer) {
    std::lock_guard lock(m_listLock);
    LayerObject* object = Find(layer);
    if (object == nullptr) {
        Platform::Logger::Log(LevelError, __func__, __FILE__, __LINE__,
                              "Layer rendering object does not exists for given layer!");
        return;
    }
    Erase(m_regular, object);
    if (std::find(m_support.begin(), m_support.end(), object) == m_support.end())
        m_support.push_back(object);
}

// Removes the layer's object after those of its dependent layers. The dependents are gone even
// when the layer itself has no object and the result is a warning.
LayerRenderer::AppResult LayerRenderer::RemoveLayerObject(ShapeLayer* layer) {
    std::lock_guard lock(m_listLock);
    if (layer == nullptr)
        return {LevelError, __func__, __FILE__, __LINE__, "pLayer = nullptr!"};
    // Layers that follow this one's shapes (their parent is this layer) go with it.
    for (const auto& link : layer->GetLayerLinks()) {
        if (!link.Layer || link.Layer->GetParentLayer() != layer)
            continue;
        LayerObject* dependent = Find(link.Layer.GetRaw());
        // Erase succeeds only for the regular list, so a dependent that was made a support layer
        // stays.
        if (dependent != nullptr && Erase(m_regular, dependent)) {
            m_foreground = nullptr;
            delete dependent;
        }
    }
    LayerObject* object = Find(layer);
    if (object != nullptr && (Erase(m_regular, object) || Erase(m_support, object))) {
        // The foreground is cleared whichever object it named, so it cannot point at the one
        // deleted next.
        m_foreground = nullptr;
        delete object;
        return AppResult(true);
    }
    return {LevelWarn, __func__, __FILE__, __LINE__, "ShapeLayer doesn't exist in current LayerRenderer!"};
}

// Up means one place nearer the front of the regular list, which is also the drawing order: with
// A, B, C, moving C up gives A, C, B.
LayerRenderer::AppResult LayerRenderer::MoveLayerUp(ShapeLayer* layer) {
    std::lock_guard lock(m_listLock);
    if (layer == nullptr)
        return {LevelError, __func__, __FILE__, __LINE__, "Nullptr!"};
    LayerObject* object = Find(layer);
    if (object == nullptr)
        return {LevelWarn, __func__, __FILE__, __LINE__, "ShapeLayer doesn't belong to the current LayerRenderer!"};
    auto found = std::find(m_regular.begin(), m_regular.end(), object);
    // A support object is not found in m_regular and gets the same answer as the first entry. The
    // check also keeps found - 1 inside the list.
    if (found == m_regular.end() || found == m_regular.begin())
        return {LevelInfo, __func__, __FILE__, __LINE__, "ShapeLayer is on top!"};
    std::iter_swap(found, found - 1);
    return AppResult(true);
}

LayerRenderer::AppResult LayerRenderer::MoveLayerDown(ShapeLayer* layer) {
    std::lock_guard lock(m_listLock);
    if (layer == nullptr)
        return {LevelError, __func__, __FILE__, __LINE__, "Nullptr!"};
    LayerObject* object = Find(layer);
    if (object == nullptr)
        return {LevelWarn, __func__, __FILE__, __LINE__, "ShapeLayer doesn't belong to the current LayerRenderer!"};
    auto found = std::find(m_regular.begin(), m_regular.end(), object);
    // The test for end() must come first, because found + 1 may not be formed from the end
    // iterator.
    if (found == m_regular.end() || found + 1 == m_regular.end())
        return {LevelWarn, __func__, __FILE__, __LINE__, "ShapeLayer is on bottom!"};
    std::iter_swap(found, found + 1);
    return AppResult(true);
}

void LayerRenderer::RemoveAllLayerObjects() {
    std::lock_guard lock(m_listLock);
    DeleteAll();
}

bool LayerRenderer::ContainsLayerObject(LayerObject* object) {
    std::lock_guard lock(m_listLock);
    return std::find(m_regular.begin(), m_regular.end(), object) != m_regular.end() ||
           std::find(m_support.begin(), m_support.end(), object) != m_support.end();
}

// A null layer clears the foreground and returns a result built from false. A layer without an
// object gives an error and leaves the current foreground as it was.
LayerRenderer::AppResult LayerRenderer::SetForegroundLayer(ShapeLayer* layer) {
    std::lock_guard lock(m_listLock);
    if (layer == nullptr) {
        m_foreground = nullptr;
        return AppResult(false);
    }
    if (LayerObject* object = Find(layer)) {
        m_foreground = object;
        return AppResult(true);
    }
    const char* name = layer->GetName();
    return {LevelError,
            __func__,
            __FILE__,
            __LINE__,
            "ShapeLayer [%s] does not belong to the current renderer!",
            name != nullptr ? name : ""};
}

// Only stores the texture; CreateLayerObject passes it to the objects it makes afterwards.
void LayerRenderer::SetPointTexture(const Core::Ptr<GraphicsEngine::Texture>& texture) { m_pointTexture = texture; }

// Updates the objects in both lists and keeps the value for those created later.
void LayerRenderer::SetDpi(int dpi) {
    std::lock_guard lock(m_listLock);
    m_dpi = dpi;
    for (LayerObject* object : m_regular)
        object->SetDpi(dpi);
    for (LayerObject* object : m_support)
        object->SetDpi(dpi);
}

void LayerRenderer::InvalidateLayerObjects() {
    for (LayerObject* object : m_regular)
        object->ClearPending();
    for (LayerObject* object : m_support)
        object->ClearPending();
}

// Calls Rebuild on the objects whose IsPending result has Success false. The list lock is held
// throughout, so RemoveLayerObject cannot delete an object while it is being rebuilt.
void LayerRenderer::RebuildPendingObjects() {
    std::lock_guard lock(m_listLock);
    const std::size_t count = GetLayerCount();
    for (std::size_t i = 0; i < count && i < m_regular.size(); ++i)
        if (!m_regular[i]->IsPending().Success)
            m_regular[i]->Rebuild();
    for (LayerObject* object : m_support)
        if (!object->IsPending().Success)
            object->Rebuild();
}

// Collects the bounding boxes of the shapes in view from visible regular layers and draws them as
// one line list. Does nothing unless the bounds are switched on and both the native device and the
// georeferencer exist.
void LayerRenderer::DrawObjectBounds() {
    if (!m_drawBounds || m_native == nullptr || m_georeferencer == nullptr)
        return;
    using Vertex = GraphicsEngine::ColouredVertex;
    // The buffers are created on first use and kept for later frames.
    if (!m_boundsVertices)
        m_boundsVertices = std::make_unique<GraphicsEngine::DynamicVertexBuffer<Vertex>>(m_native, 10);
    if (!m_boundsIndices)
        m_boundsIndices = std::make_unique<GraphicsEngine::DynamicIndexBuffer>(m_native, 10);
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    for (LayerObject* object : m_regular) {
        ShapeLayer* layer = object->GetShapeLayer();
        // A layer that follows another's shapes shows no boxes of its own.
        if (layer == nullptr || !layer->IsVisible() || layer->GetParentLayer() != nullptr)
            continue;
        Georeference::WorldGeoreferencer::Box2 view;
        m_georeferencer->GetViewExtent(view);
        for (auto* shape : layer->GetShapesInBoundingBox(view)) {
            const auto& box = shape->Box;
            const auto lo = m_georeferencer->FromWorld({box.min.x, box.min.y, 0.0});
            const auto hi = m_georeferencer->FromWorld({box.max.x, box.max.y, 0.0});
            // Index of this box's first corner. The second box starts at 4 and adds 4,5, 5,6, 6,7,
            // 7,4: eight indices for its four edges.
            const auto a = static_cast<std::uint32_t>(vertices.size());
            const std::uint32_t colour = 0xFFBF100Au;
            vertices.push_back({static_cast<float>(lo.x), static_cast<float>(lo.y), 0.0f, colour});
            vertices.push_back({static_cast<float>(hi.x), static_cast<float>(lo.y), 0.0f, colour});
            vertices.push_back({static_cast<float>(hi.x), static_cast<float>(hi.y), 0.0f, colour});
            vertices.push_back({static_cast<float>(lo.x), static_cast<float>(hi.y), 0.0f, colour});
            for (std::uint32_t k : {0u, 1u, 1u, 2u, 2u, 3u, 3u, 0u})
                indices.push_back(a + k);
        }
    }
    const auto& position = m_camera->GetPosition();
    // Shifts the boxes by the negative camera position, so they are drawn relative to the camera.
    // The translation sits in row 3 because Direct3D multiplies row vectors.
    D3DMATRIX world{};
    world.m[0][0] = world.m[1][1] = world.m[2][2] = world.m[3][3] = 1.0f;
    world.m[3][0] = static_cast<float>(-position.x);
    world.m[3][1] = static_cast<float>(-position.y);
    world.m[3][2] = static_cast<float>(-position.z);
    const D3DMATRIX view = ToFloats(m_camera->GetViewMatrix()), projection = ToFloats(m_camera->GetProjectionMatrix());
    m_native->SetTransform(D3DTS_WORLD, &world);
    m_native->SetTransform(D3DTS_VIEW, &view);
    m_native->SetTransform(D3DTS_PROJECTION, &projection);
    m_native->SetTexture(0, nullptr);
    m_boundsVertices->Upload(vertices.data(), 0, static_cast<std::uint32_t>(vertices.size()));
    m_boundsIndices->Upload(indices.data(), static_cast<std::uint32_t>(indices.size()));
    if (vertices.empty())
        return;
    m_native->SetFVF(Vertex::Format);
    m_native->SetStreamSource(0, m_boundsVertices->GetBuffer(), 0, sizeof(Vertex));
    m_native->SetIndices(m_boundsIndices->GetBuffer());
    // Two indices make one line: three boxes give 12 vertices, 24 indices and 12 lines.
    m_native->DrawIndexedPrimitive(D3DPT_LINELIST, 0, 0, static_cast<UINT>(vertices.size()), 0,
                                   static_cast<UINT>(indices.size() / 2));
}

MonoLayerRenderer::MonoLayerRenderer(const Core::Ptr<GraphicsEngine::IGraphicsDevice>& device,
                                     const Core::Ptr<GraphicsEngine::impl::Camera>& camera,
                                     Georeference::WorldGeoreferencer* georeferencer)
    : LayerRenderer(device, camera, georeferencer) {
    // The base constructor has already run, so m_native is set here. Six vertices are enough for
    // the two triangles of the box.
    m_informationBox = std::make_unique<GraphicsEngine::DynamicVertexBuffer<GraphicsEngine::ScreenVertex>>(m_native, 6);
}

MonoLayerRenderer::~MonoLayerRenderer() = default;

// Commits both lists, including the foreground and draw-excluded objects that the regular loop in
// Draw skips. The result is always true.
bool MonoLayerRenderer::CommitLayerObjectsWithMode(std::uint32_t mode) {
    for (LayerObject* object : m_regular)
        object->CommitBuffers(mode);
    for (LayerObject* object : m_support)
        object->CommitBuffers(mode);
    return true;
}

int MonoLayerRenderer::CommitLayerObjectsFinal() {
    CommitLayerObjectsWithMode(255);
    return 0;
}

// Draws in the order bounds, regular layers, information box, foreground, support layers, so later
// ones go over earlier ones where depth testing does not decide otherwise. Buffers are committed
// right before each object is drawn.
void MonoLayerRenderer::Draw() {
    DrawObjectBounds();
    for (LayerObject* object : m_regular) {
        // The foreground object is left out here because it gets its own turn after the
        // information box. That later draw does not ask IsDrawExcluded.
        if (object == m_foreground || object->IsDrawExcluded() != 0)
            continue;
        object->CommitBuffers(0);
        object->Draw();
    }
    if (!m_informationText.empty())
        DrawInformationBox();
    else
        m_informationRectangle = {0, 0, 0, 0};
    if (m_foreground != nullptr) {
        m_foreground->CommitBuffers(0);
        m_foreground->Draw();
    }
    for (LayerObject* object : m_support) {
        object->CommitBuffers(0);
        object->Draw();
    }
}

void MonoLayerRenderer::DrawInformationBox() {
    if (m_native == nullptr)
        return;
    const std::uint32_t c = m_informationColour;
    // Two triangles cover 210 by 110 pixels from the top left corner and share the diagonal from
    // (210, 0) to (0, 110). The same size is stored in m_informationRectangle below.
    const GraphicsEngine::ScreenVertex box[6] = {{0, 0, 0, 1, c},   {210, 0, 0, 1, c},   {0, 110, 0, 1, c},
                                                 {0, 110, 0, 1, c}, {210, 110, 0, 1, c}, {210, 0, 0, 1, c}};
    m_informationBox->Upload(box);
    m_native->SetFVF(GraphicsEngine::ScreenVertex::Format);
    m_native->SetStreamSource(0, m_informationBox->GetBuffer(), 0, sizeof(GraphicsEngine::ScreenVertex));
    // The colour is the vertex colour plus the constant's RGB, which is zero, so
    // m_informationColour comes through unchanged. Alpha is the texture's alpha times the
    // constant's 0x7F, or 127/255, about one half; the alpha of m_informationColour is not used.
    m_native->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
    m_native->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_CURRENT);
    m_native->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CONSTANT);
    m_native->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    m_native->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    m_native->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CONSTANT);
    m_native->SetTextureStageState(0, D3DTSS_CONSTANT, 0x7F000000u);
    // Disabling stage 1 ends the blending chain, so states left there by earlier drawing have no
    // effect.
    m_native->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    m_native->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    m_native->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
    m_informationRectangle = {0, 0, 210, 110};
}

namespace impl {

// Sets the name, period and body that the base class works with. The body captures this, so it
// must not run once the loader is gone.
LayerLoader::LayerLoader() {
    m_name = "LayerLoader";
    m_period = 25;
    m_body = [this] { Pass(); };
}

LayerLoader::~LayerLoader() {
    // Stop comes before the lock is taken: Pass needs m_lock too, so waiting for a running pass
    // while holding it would deadlock.
    Stop();
    std::lock_guard lock(m_lock);
    m_renderers.clear();
}

void LayerLoader::AddLayer(const Core::Ptr<LayerRenderer>& renderer) {
    std::lock_guard lock(m_lock);
    m_renderers.push_back(renderer);
}

// Works on a copy of the list, so m_lock is held only while copying. AddLayer need not wait for a
// long rebuild, and its push_back cannot invalidate the loop below.
void LayerLoader::Pass() {
    std::vector<Core::Ptr<LayerRenderer>> renderers;
    {
        std::lock_guard lock(m_lock);
        renderers = m_renderers;
    }
    for (const auto& renderer : renderers)
        renderer->RebuildPendingObjects();
}

} // namespace impl

} // namespace ZR::Renderers::Shape

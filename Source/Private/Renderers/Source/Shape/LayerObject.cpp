/*
 * Holds the CPU arrays and Direct3D buffers behind a drawn shape layer and carries the layer's
 * points from a build to the screen. A rebuild computes geometry relative to a view position and
 * writes it into the arrays under m_mutex, a commit or upload copies the arrays to the buffers,
 * and a draw shifts the vertices by build position minus camera position. The steps are tied
 * together by m_pending, m_uploaded and m_requests. The base class supplies the reserving,
 * uploading, transform and sprite steps, and the point layer at the end joins them into the
 * simplest complete sequence.
 */
#include <ZR/Renderers/Shape/LayerObject.h>

#include <Core/LogRecord.h>
#include <UI/Theme.h>
#include <ZR/Renderers/GraphicsEngine/Texture.h>
#include <ZR/Renderers/Shape/LayerGeometry.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>

namespace ZR::Renderers::Shape {

using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Structures::_STYLE;
using ZR::Structures::_SYMBOL;

namespace {

constexpr std::int32_t LevelDebug = 1;
constexpr std::int32_t LevelError = 6;

// The exchange returns the old value, so reading 0 means the lock was taken here. While it is
// held, waiters only load the word and pause 1, 2, 4 and up to 64 times between loads, which keeps
// them from writing the shared cache line. The lock is not recursive: a holder that locks again
// spins forever.
void SpinLock(std::atomic<std::uint32_t>& word) noexcept {
    while (word.exchange(1, std::memory_order_acquire) == 1) {
        int pauses = 1;
        while (word.load(std::memory_order_relaxed) != 0) {
            for (int i = 0; i < pauses; ++i)
                _mm_pause();
            pauses = std::min(pauses * 2, 64);
        }
    }
}
void SpinUnlock(std::atomic<std::uint32_t>& word) noexcept { word.store(0, std::memory_order_release); }

// Written as a negated comparison so that NaN also ends at 0 instead of reaching the integer cast.
// Fractions are cut, not rounded: 0.5 gives 127.5 and then 127, and values above 1 end at 255.
std::uint8_t ToByte(float value) noexcept {
    const float scaled = value * 255.0f;
    if (!(scaled > 0.0f))
        return 0;
    return static_cast<std::uint8_t>(std::min(scaled, 255.0f));
}

// SetRenderState takes a DWORD even for float states, so the bit pattern is passed: 1.0f becomes
// 0x3F800000, not 1.
DWORD Bits(float value) noexcept {
    DWORD bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

D3DMATRIX ToFloats(const GraphicsEngine::Matrix4& m) noexcept {
    D3DMATRIX out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = static_cast<float>(m(r, c));
    return out;
}

// The limit is applied in 64 bits before narrowing, so a huge count cannot wrap to a small one. A
// null layer counts 0.
std::uint32_t CountOf(ShapeLayerImpl* layer) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(layer != nullptr ? layer->CountPoints(2) : 0, MaxLayerVertices));
}

} // namespace

// Packs alpha into the highest byte, then red, green and blue, the order Direct3D expects of a
// diffuse colour. Alpha 1, red 1, green 0.5 and blue 0 give 0xFFFF7F00.
std::uint32_t ToVertexColour(const ZR::Structures::_COLOR& colour) noexcept {
    return (static_cast<std::uint32_t>(ToByte(colour.a)) << 24) | (static_cast<std::uint32_t>(ToByte(colour.r)) << 16) |
           (static_cast<std::uint32_t>(ToByte(colour.g)) << 8) | ToByte(colour.b);
}

LayerObject::LayerObject(ShapeLayerImpl* layer, const Core::Ptr<GraphicsEngine::IGraphicsDevice>& graphicsDevice,
                         const Core::Ptr<GraphicsEngine::impl::Camera>& camera)
    : m_graphicsDevice(graphicsDevice), m_camera(camera), m_layer(layer) {
    // Without a graphics device m_device stays null; the draw methods test for that before they
    // use it.
    m_device = m_graphicsDevice ? m_graphicsDevice->GetNativeDevice() : nullptr;
    // Made by the layer's owner, as CountOf reads it.
    if (layer != nullptr) {
        m_layerSnapshot.Style = *layer->GetStyleRecord();
        m_layerSnapshot.ShapeCount = layer->GetShapeObjectCount();
        m_layerSnapshot.BaseGeometryType = layer->GetBaseGeometryType();
    }
    // One count sizes both the arrays and their buffers, and the capacity members must keep
    // stating the array sizes, because the reserve methods compare against them and never ask the
    // vectors.
    const std::uint32_t n = CountOf(layer);
    m_mainArray.resize(n);
    m_markedArray.resize(n);
    m_mainCapacity = m_markedCapacity = n;
    m_mainBuffer = new VertexBuffer(m_device, n);
    m_markedBuffer = new VertexBuffer(m_device, n);
    // Base geometry type 1 gets no index buffer, so m_indexBuffer can be null for the whole life
    // of the object and its users have to test it. Other types start with room for six indices per
    // point.
    if (layer != nullptr && layer->GetBaseGeometryType() != 1) {
        m_indexArray.resize(static_cast<std::size_t>(n) * 6);
        m_indexBuffer = new IndexBuffer(m_device, n * 6);
        m_indexCapacity = n * 6;
    }
    // These colours have an alpha byte of 0. The build adds 0xFF000000 when a vertex is to show,
    // so using one of them unchanged gives a transparent vertex.
    const bool dark = UI::IsDarkMode();
    m_selectedLineColour = dark ? 0x5D94C1u : 0x00CACAu;
    m_selectedColour = dark ? 0x5384ADu : 0x00AFAFu;
    m_hoverColour = 0xA0A0A0u;
}

// The buffers are owned through raw pointers, and the texture holds the reference that
// SetPointTexture took.
LayerObject::~LayerObject() {
    delete m_mainBuffer;
    delete m_markedBuffer;
    delete m_indexBuffer;
    if (m_pointTexture != nullptr)
        m_pointTexture->Release();
}

// Returns the new capacity, or 0 when the present room is enough, so callers store the result only
// when it is not 0. Growing overwrites the old contents, which means reserving has to come before
// writing. With a growth factor of 0.5, a need of 100 gives 151 entries.
std::uint32_t LayerObject::ReserveVertexArray(std::uint32_t needed, std::vector<Vertex>& array,
                                              std::uint32_t capacity) {
    if (needed <= capacity)
        return 0;
    const auto c = needed + static_cast<std::uint32_t>(static_cast<float>(needed) * m_growthFactor) + 1;
    array.assign(c, Vertex{});
    return c;
}

// Here needed counts vertices while capacity and the result count indices, six to a vertex. A
// capacity of 600 serves 100 vertices; a need of 101 with a growth factor of 0.5 gives (101 + 50 +
// 1) x 6 = 912.
std::uint32_t LayerObject::ReserveIndexArray(std::uint32_t needed, std::vector<std::uint32_t>& array,
                                             std::uint32_t capacity) {
    if (needed <= capacity / 6)
        return 0;
    const auto c = (needed + static_cast<std::uint32_t>(static_cast<float>(needed) * m_growthFactor) + 1) * 6;
    array.assign(c, 0u);
    return c;
}

// The position is copied whole under its own lock, so a draw cannot combine coordinates of two
// different builds.
LayerObject::Point LayerObject::GetBuildPosition() {
    SpinLock(m_buildLock);
    const Point p = m_buildPosition;
    SpinUnlock(m_buildLock);
    return p;
}

void LayerObject::SetBuildPosition(const Point& position) {
    SpinLock(m_buildLock);
    m_buildPosition = position;
    SpinUnlock(m_buildLock);
}

LayerObject::Point LayerObject::GetViewPosition() {
    SpinLock(m_viewLock);
    const Point p = m_viewPosition;
    SpinUnlock(m_viewLock);
    return p;
}

// Called at the end of each draw; the position stored here becomes the reference of the next
// build. The camera is read before the lock is taken, which keeps the locked part down to one
// copy.
void LayerObject::UpdateViewPosition() {
    const Point p = m_camera ? m_camera->GetPosition() : Point{};
    SpinLock(m_viewLock);
    m_viewPosition = p;
    SpinUnlock(m_viewLock);
}

// The three arguments are ignored and the counts come from the last build. Runs inside UploadWith,
// whose caller holds m_mutex, since a rebuild writes the same arrays.
void LayerObject::SetPointsToVertexBuffers(std::uint32_t, std::uint32_t, std::uint32_t) {
    if (m_mainBuffer == nullptr) {
        Platform::Logger::Log(LevelError, __func__, __FILE__, __LINE__, "VertexBuffer not initialized ");
        return;
    }
    m_mainBuffer->Upload(m_mainArray.data(), 0, m_mainCount);
    if (m_markedBuffer != nullptr)
        m_markedBuffer->Upload(m_markedArray.data(), 0, m_markedCount);
    m_pending.store(1);
}

void LayerObject::SetIndicesToIndexBuffer(std::uint32_t, std::uint32_t, std::uint32_t) {
    if (m_indexBuffer == nullptr) {
        Platform::Logger::Log(LevelError, __func__, __FILE__, __LINE__, "IndexBuffer not initialized ");
        return;
    }
    m_indexBuffer->Upload(m_indexArray.data(), m_indexCount);
    m_pending.store(1);
}

// The caller must hold m_mutex. Setting m_uploaded last is what stops CommitWith from sending the
// same content again.
void LayerObject::UploadWith(bool indices) {
    SetPointsToVertexBuffers(0, 0, m_mainCount);
    if (indices)
        SetIndicesToIndexBuffer(0, 0, m_indexCount);
    ++m_uploads;
    m_uploaded.store(1);
}

// Uploads only in the state a rebuild leaves: pending 1, uploaded 0. A commit with mode 0 then
// sets uploaded to 1 and keeps pending at 1, so a second one does nothing. Modes 1 and 255 also
// clear pending.
void LayerObject::CommitWith(std::uint32_t mode, bool indices) {
    if (m_pending.load() != 0 && m_uploaded.load() == 0) {
        std::lock_guard lock(m_mutex);
        UploadWith(indices);
    }
    // A final commit asks for a rebuild, as ClearPending does.
    if (mode == 1 || mode == 255) {
        // A rebuild that began earlier compares this count at its end; finding it changed, it does
        // not mark its result as pending.
        m_requests.fetch_add(1);
        m_pending.store(0);
    }
}

// Changes only the CPU array and then restores the pending 1, uploaded 0 state, so the next commit
// sends the new colour. A later rebuild writes the whole array again and the change is gone.
void LayerObject::SetPointColor(std::uint32_t index, std::uint32_t colour) {
    std::lock_guard lock(m_mutex);
    // An index past the written vertices would name nothing the next upload carries.
    if (index >= m_mainCount)
        return;
    m_mainArray[index].colour = colour;
    m_pending.store(1);
    m_uploaded.store(0);
}

ShapeLayerImpl* LayerObject::GetShapeLayer() { return m_layer.GetRaw(); }

ShapeLayerImpl::SpatialIndex* LayerObject::GetSpatialIndex() { return m_layer ? m_layer->GetSpatialIndex() : nullptr; }

// Without a layer the box is left untouched, so callers have to look at the result before using
// it.
Platform::Logger::AppResult LayerObject::GetBoundingBox(Box2& box) {
    if (!m_layer)
        return {LevelError, __func__, __FILE__, __LINE__, "Nullptr!"};
    m_layer->GetExtent(box);
    return Platform::Logger::AppResult(true);
}

std::uint64_t LayerObject::GetPointCount() {
    Platform::Logger::Log(LevelDebug, __func__, __FILE__, __LINE__, "Method Not Implemented!");
    return 0;
}

Platform::Logger::AppResult LayerObject::IsPending() { return Platform::Logger::AppResult(m_pending.load() != 0); }

// CommitBuffers(255) counts a second request. That makes no difference, because RebuildWith only
// asks whether the count changed, not by how much.
void LayerObject::ClearPending() {
    m_requests.fetch_add(1);
    // The uploaded flag first: a loader that sees pending 0 finds the upload cleared too.
    m_uploaded.store(0);
    m_pending.store(0);
    CommitBuffers(255);
}

// The new texture gains its reference before the old one loses it, so that passing the texture
// already set cannot destroy it in between. Null clears the texture.
void LayerObject::SetPointTexture(Core::IObject* texture) {
    if (texture != nullptr)
        texture->AddReference();
    if (m_pointTexture != nullptr)
        m_pointTexture->Release();
    m_pointTexture = texture;
}

// The build uses the dpi for its sizes, so a change needs new geometry: mode 255 sends what is
// still waiting and then asks for a rebuild.
void LayerObject::SetDpi(std::int32_t dpi) {
    m_dpi = dpi;
    CommitBuffers(255);
}

// While RebuildWith is writing, m_buildView is set and its camera answers; at other times the live
// camera does. The result is a borrowed pointer and may be null.
const GraphicsEngine::impl::Camera* LayerObject::BuildCamera() const {
    if (m_buildView && m_buildView->GetCamera())
        return m_buildView->GetCamera().GetRaw();
    return m_camera.GetRaw();
}

// Each doubling of the camera's distance adds one level, so larger values mean further out. With a
// scale of 1, a z of 262144 gives 262144 / 256 = 1024 and level 10; anything up to 256 gives 0, as
// the maximum with 1 keeps the logarithm from going negative.
double LayerObject::ZoomLevel() const {
    const GraphicsEngine::impl::Camera* camera = BuildCamera();
    const double z = camera != nullptr ? std::fabs(camera->GetPosition().z) : 0.0;
    const Georeference::WorldGeoreferencer* georeferencer = m_buildView ? m_buildView.GetRaw() : m_georeferencer;
    const double scale = georeferencer != nullptr ? std::fabs(georeferencer->GetScale().z) : 1.0;
    return std::log2(std::max(1.0, z / (scale * 256.0)));
}

// Vertices are stored relative to the build position, and the translation moves them to be
// relative to the camera. Built at x 500000 and seen from 500010, tx is -10 and a vertex stored at
// 25 lands at 15. Needs a device and a camera; view and projection come from the live camera, not
// from the build's.
void LayerObject::SetTransforms(float tx, float ty, float tz) {
    D3DMATRIX world{};
    world.m[0][0] = world.m[1][1] = world.m[2][2] = world.m[3][3] = 1.0f;
    world.m[3][0] = tx;
    world.m[3][1] = ty;
    world.m[3][2] = tz;
    m_device->SetTransform(D3DTS_WORLD, &world);
    const D3DMATRIX view = ToFloats(m_camera->GetViewMatrix());
    const D3DMATRIX projection = ToFloats(m_camera->GetProjectionMatrix());
    m_device->SetTransform(D3DTS_VIEW, &view);
    m_device->SetTransform(D3DTS_PROJECTION, &projection);
}

// The width cancels out, (w x h) / (w / h) being h squared. At 96 dpi, size 10 gives s = 7000, and
// a height of 1000 gives a = 7000. Direct3D draws larger sprites for smaller values, so a larger
// size lowers the result, and a shrink of 0.75, leaving 1750, enlarges the sprite.
float LayerObject::PointScale(float size, float shrink, bool scaleByDpi) const {
    const float d = static_cast<float>(m_dpi) / 96.0f;
    const float s = std::fabs(70000.0f / (d * size));
    float a = 70000.0f;
    const auto& viewport = m_camera->GetViewport();
    if (viewport.height > 1.0) {
        const float w = static_cast<float>(viewport.width), h = static_cast<float>(viewport.height);
        a = (w * h) / (w / h) * s * 1e-6f;
        if (scaleByDpi)
            a /= d;
    }
    return a - a * shrink;
}

// The constant is black with full alpha, so adding it leaves the vertex colour unchanged. Alpha is
// the texture's times the vertex's: the texture gives the sprite its shape and the vertex decides
// whether it shows.
void LayerObject::SetSpriteStates(float pointScale) {
    m_device->SetRenderState(D3DRS_POINTSCALE_A, Bits(pointScale));
    m_device->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    m_device->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_CURRENT);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CONSTANT);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    m_device->SetTextureStageState(0, D3DTSS_CONSTANT, 0xFF000000u);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    m_device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    m_device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

void LayerObject::BindPointTexture() {
    if (m_pointTexture == nullptr)
        return;
    Core::Ptr<Core::IObject> held(m_pointTexture);
    auto texture = held.Cast<GraphicsEngine::Texture>();
    if (texture->GetNativeTexture() != nullptr && texture->GetNativeDevice() != nullptr)
        texture->GetNativeDevice()->SetTexture(0, texture->GetNativeTexture());
}

// Shared by the marker, marked and end point buffers of the line layers, hence the test for either
// symbol; the caller checks the one it means.
void LayerObject::DrawPoints(VertexBuffer* vertexBuffer, float tx, float ty, float tz, float size, float shrink) {
    if (m_device == nullptr || vertexBuffer == nullptr || !m_layer)
        return;
    const float a = PointScale(size, shrink, true);
    const _STYLE* style = m_layer->GetStyleRecord();
    if (!IsDrawn(style->Symbols[_STYLE::Point]) && !IsDrawn(style->Symbols[_STYLE::Breakpoint]))
        return;
    m_device->SetFVF(Vertex::Format);
    m_device->SetStreamSource(0, vertexBuffer->GetBuffer(), 0, sizeof(Vertex));
    SetSpriteStates(a);
    BindPointTexture();
    SetTransforms(tx, ty, tz);
    // The count comes from the buffer, not from m_mainCount, because a rebuild may have changed
    // the arrays since the last upload.
    const HRESULT hr = m_device->DrawPrimitive(D3DPT_POINTLIST, 0, vertexBuffer->GetCount());
    if (FAILED(hr))
        Platform::Logger::Log(LevelError, __func__, __FILE__, __LINE__,
                              Core::StringFormat("DrawPrimitive failed (0x%x)", static_cast<unsigned>(hr)).c_str());
    // Unbinds the sprite texture so that untextured draws that follow do not sample it.
    m_device->SetTexture(0, nullptr);
}

// Copies the shared members under m_mutex and computes the geometry outside it, so uploads do not
// wait for a long build. Returns false, with nothing built, when the layer, georeferencer or
// camera is missing.
bool LayerObject::BuildInputs(Parts& parts, PartStyles& partStyles, std::vector<_STYLE>& records, Point& reference,
                              LayerSnapshot& snapshot, Core::Ptr<Georeference::WorldGeoreferencer>& view) {
    Core::Ptr<ShapeLayerImpl> layer;
    Core::Ptr<Georeference::WorldGeoreferencer> georeferencer;
    int dpi = 96;
    {
        std::lock_guard lock(m_mutex);
        reference = GetViewPosition();
        layer = m_layer;
        georeferencer = Core::Ptr<Georeference::WorldGeoreferencer>(m_georeferencer);
        dpi = m_dpi;
    }
    if (!layer || !georeferencer || !m_camera)
        return false;
    // The owner's thread moves the camera while this runs: the build reads one whole view.
    view = georeferencer->Snapshot();
    return BuildLayerGeometry(layer, view, view->GetCamera(), dpi, reference, parts, partStyles, records, &snapshot);
}

// The request count is read before any input, so a request arriving during the build is noticed.
// The build runs unlocked and only the write into the arrays is locked. When the inputs are
// missing, the arrays and flags stay as they were.
void LayerObject::RebuildWith(const std::function<void(const Parts&, const PartStyles&)>& write) {
    const std::uint32_t requests = m_requests.load();
    Parts parts;
    PartStyles styles;
    std::vector<_STYLE> records;
    Point reference;
    LayerSnapshot snapshot;
    Core::Ptr<Georeference::WorldGeoreferencer> view;
    if (!BuildInputs(parts, styles, records, reference, snapshot, view))
        return;
    std::lock_guard lock(m_mutex);
    // Stored before write runs, because the write step reads the style and counts from
    // m_layerSnapshot instead of the live layer.
    m_layerSnapshot = std::move(snapshot);
    m_buildView = view;
    // m_buildView has to be cleared on both ways out, or BuildCamera and ZoomLevel would go on
    // answering from this snapshot. After an exception the build position and flags keep their
    // earlier values.
    try {
        write(parts, styles);
    } catch (...) {
        m_buildView.Reset();
        throw;
    }
    m_buildView.Reset();
    SetBuildPosition(reference);
    // Cleared before pending is set, so that a commit seeing the new pending flag also finds the
    // upload still to be done.
    m_uploaded.store(0);
    // Built from what stood before a later request: that request's view or content is built
    // by the next pass, not covered by this one.
    if (m_requests.load() == requests)
        m_pending.store(1);
}

// Points: one vertex per point in the point symbol's colour, selection and hover over it.
void LayerObject::SetPoints(const Parts& parts, const PartStyles& partStyles) {
    std::uint64_t total = 0;
    for (const auto& part : parts)
        total += part.Points.size();
    const auto sum = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, MaxLayerVertices));
    if (auto c = ReserveVertexArray(sum, m_mainArray, m_mainCapacity))
        m_mainCapacity = c;
    if (auto c = ReserveVertexArray(sum, m_markedArray, m_markedCapacity))
        m_markedCapacity = c;
    const _STYLE& layerStyle = m_layerSnapshot.Style;
    const double zoom = ZoomLevel();
    std::uint32_t written = 0, marked = 0;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const auto& part = parts[p];
        const _STYLE* own = p < partStyles.size() ? partStyles[p] : nullptr;
        // The choice is made symbol by symbol: a part's own style counts only where that symbol is
        // enabled, and the layer's fills the rest.
        auto pick = [&](int k) -> const _SYMBOL& {
            return own != nullptr && own->Symbols[k].Enable ? own->Symbols[k] : layerStyle.Symbols[k];
        };
        const _SYMBOL& symbol = pick(_STYLE::Point);
        const _SYMBOL& markedSymbol = pick(6);
        // A part is written whole or not at all, and the first one that would reach the limit ends
        // the layer. This keeps written within the room reserved for sum.
        if (written + part.Points.size() >= MaxLayerVertices)
            break;
        if (zoom < symbol.MinZoom || zoom > symbol.MaxZoom)
            continue;
        const std::uint32_t base = ToVertexColour(symbol.Color);
        // Later tests win, so hover covers selection. Selected in the dark theme, a vertex becomes
        // 0x5384AD and, if flagged visible and drawn, 0xFF5384AD.
        for (std::size_t i = 0; i < part.Points.size(); ++i) {
            const auto flags = part.Flags[i];
            std::uint32_t colour = base;
            if (flags[2] != 0)
                colour = m_selectedColour;
            if (flags[1] != 0)
                colour = m_hoverColour;
            if (flags[3] != 0 && IsDrawn(symbol))
                colour |= 0xFF000000u;
            const auto& q = part.Points[i];
            // Narrowing to float is acceptable because the coordinates are relative to the build's
            // reference and so stay small near the view.
            m_mainArray[written++] = {static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z),
                                      colour};
            if (flags[4] != 0)
                m_markedArray[marked++] = {static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z),
                                           ToVertexColour(markedSymbol.Color)};
        }
    }
    m_mainCount = written;
    m_markedCount = marked;
}

LayerObjectPoint::LayerObjectPoint(ShapeLayerImpl* layer,
                                   const Core::Ptr<GraphicsEngine::IGraphicsDevice>& graphicsDevice,
                                   const Core::Ptr<GraphicsEngine::impl::Camera>& camera)
    : LayerObject(layer, graphicsDevice, camera) {}

LayerObjectPoint::~LayerObjectPoint() = default;

// Point layers draw without indices, so only vertices are committed.
void LayerObjectPoint::CommitBuffers(std::uint32_t mode) { CommitWith(mode, false); }

// Uploads whatever the arrays hold, without looking at the pending flags as a commit does.
void LayerObjectPoint::UploadBuffers() {
    std::lock_guard lock(m_mutex);
    UploadWith(false);
}

void LayerObjectPoint::Rebuild() {
    RebuildWith([this](const Parts& parts, const PartStyles& styles) { SetPoints(parts, styles); });
}

void LayerObjectPoint::Draw() {
    const _STYLE* style = m_layer ? m_layer->GetStyleRecord() : nullptr;
    if (m_device != nullptr && style != nullptr && m_layer->IsVisible() && IsDrawn(style->Symbols[_STYLE::Point])) {
        SetSpriteStates(PointScale(style->Symbols[_STYLE::Point].Size, 0.0f, false));
        BindPointTexture();
        m_device->SetFVF(Vertex::Format);
        m_device->SetStreamSource(0, m_mainBuffer->GetBuffer(), 0, sizeof(Vertex));
        float tx = 0.0f, ty = 0.0f, tz = 0.0f;
        if (m_georeferencer != nullptr) {
            const Point build = GetBuildPosition(), camera = m_camera->GetPosition();
            // Subtracted before narrowing to float; narrowing two large positions first would lose
            // the small difference between them.
            tx = static_cast<float>(build.x - camera.x);
            ty = static_cast<float>(build.y - camera.y);
            tz = static_cast<float>(build.z - camera.z);
        }
        SetTransforms(tx, ty, tz);
        m_device->DrawPrimitive(D3DPT_POINTLIST, 0, m_mainBuffer->GetCount());
        // Takes stage 0 off the add and modulate operations again, so they do not carry over into
        // the next draw.
        m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    }
    // Runs even when nothing was drawn, so the next build still centres on the current camera.
    UpdateViewPosition();
}

} // namespace ZR::Renderers::Shape

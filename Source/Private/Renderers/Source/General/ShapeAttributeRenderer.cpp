/*
 * Chooses which shape labels fit on the screen without overlapping and draws them through a
 * Direct2D canvas. RequestLabelling copies the view state on the UI thread and posts a pass to the
 * worker, where ComputeLabels picks labels from estimated boxes. The result is posted back to
 * ApplyLabels, which makes fonts, brushes and text layouts, and Draw paints that set until another
 * replaces it. One pass is pending at a time; requests made meanwhile are folded into a retry or
 * an owed pass. Layer events arrive through a shared guard that can outlive the renderer.
 */
#include <ZR/Renderers/General/ShapeAttributeRenderer.h>

#include <Core/ObjectLock.h>
#include <Geometry/RTree.h>
#include <Platform/Threading/Threading.h>
#include <ZR/Spatial/Algorithm/InteriorPoint.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace ZR::Renderers::General {

namespace {

using Structures::_STYLE;
using Structures::_SYMBOL;
using AcceptedLabels = Geometry::RTree<int, double, 2, double, 8, 4>;

constexpr const char* LabelFamily = "Segoe UI";
// Symbol changes that concern labels: the label text and its background.
constexpr std::uint32_t LabelSymbolFlags = 0x410;

bool Shown(const _SYMBOL& symbol) noexcept { return symbol.Enable && symbol.Show; }

// Both ends belong to the range, and a NaN on either side gives false.
bool InRange(float value, const std::array<float, 2>& range) noexcept { return range[0] <= value && value <= range[1]; }

// Maps 0..1 to 0..65535 by truncation, so 0.5 becomes 32767.
std::uint64_t PackChannel(float value) noexcept {
    const double scaled = static_cast<double>(value) * 65535.0;
    if (!(scaled > 0.0)) // also NaN
        return 0;
    // The clamp keeps a channel within 16 bits; a larger value would spill into the next channel
    // of the packed key.
    return scaled >= 65535.0 ? 65535u : static_cast<std::uint64_t>(scaled);
}

LabelAppearance AppearanceOf(const _STYLE& style) {
    const _SYMBOL& text = style.Symbols[_STYLE::Text];
    const _SYMBOL& background = style.Symbols[_STYLE::TextShade];
    LabelAppearance appearance;
    appearance.fontSize = text.Size;
    appearance.textColourKey = PackColourKey({text.Color.r, text.Color.g, text.Color.b, text.Color.a});
    appearance.backgroundColourKey =
        PackColourKey({background.Color.r, background.Color.g, background.Color.b, background.Color.a});
    // Adding 1 leaves 0 free to mean no background: identifier 0 becomes shape 1, which Draw fills
    // as a rectangle, and identifier 1 becomes shape 2, an ellipse.
    appearance.backgroundShape = Shown(background) ? background.Identifier + 1 : 0;
    appearance.backgroundPadding = background.Size;
    appearance.textZoomRange = {text.MinZoom, text.MaxZoom};
    appearance.backgroundZoomRange = {background.MinZoom, background.MaxZoom};
    appearance.textShown = Shown(text);
    return appearance;
}

Geometry::Point3<double> BoxCentre(const Box3& box) noexcept {
    return {box.min.x + (box.max.x - box.min.x) / 2.0, box.min.y + (box.max.y - box.min.y) / 2.0,
            box.min.z + (box.max.z - box.min.z) / 2.0};
}

} // namespace

std::size_t LabellingResult::LabelCount() const noexcept {
    std::size_t count = 0;
    for (const StyleLabels& style : styles)
        count += style.labels.size();
    return count;
}

// Red takes the lowest 16 bits and alpha the highest, so opaque red (1, 0, 0, 1) gives
// 0xFFFF00000000FFFF. Colours that truncate to the same key share one cached brush.
std::uint64_t PackColourKey(const Geometry::Color4<float>& colour) noexcept {
    return PackChannel(colour.r) | PackChannel(colour.g) << 16 | PackChannel(colour.b) << 32 |
           PackChannel(colour.a) << 48;
}

// Reverses PackColourKey up to its truncation: 0.5 was stored as 32767 and returns as about
// 0.49999.
Geometry::Color4<float> UnpackColourKey(std::uint64_t key) noexcept {
    auto channel = [key](int shift) { return static_cast<float>((key >> shift) & 0xFFFFu) / 65535.0f; };
    return {channel(0), channel(16), channel(32), channel(48)};
}

// Guesses a label's size without a text layout, as the worker has none. Each byte counts as size -
// 2 wide and lines wrap at 100, so 25 bytes at size 12 give length 250, width 100, 3 lines and
// height 36. With the margin of 5 the box is {-55, -23, 55, 23} around the anchor. A character of
// several UTF-8 bytes counts several times.
LabelRect EstimateLabelBox(float fontSize, std::size_t bytes) noexcept {
    // The floor of 3 keeps size - 2 at 1 or more, so text that is not empty has a positive width;
    // an infinite or NaN size is also taken as 3.
    const double size = std::isfinite(fontSize) ? std::max(static_cast<double>(fontSize), 3.0) : 3.0;
    const double length = (size - 2.0) * static_cast<double>(bytes);
    const double width = std::min(length, 100.0);
    // Zero bytes give zero width, and this branch avoids dividing 0 by 0.
    const double lines = width > 0.0 ? std::ceil(length / width) : 1.0;
    const double height = lines * size;
    return {static_cast<float>(-width / 2.0 - 5.0), static_cast<float>(-height / 2.0 - 5.0),
            static_cast<float>(width / 2.0 + 5.0), static_cast<float>(height / 2.0 + 5.0)};
}

// Checks in x and y that the turns at the corners go the same way round. The last point is taken
// to repeat the first, so a closed square of 5 points is tested as 4 corners.
bool IsConvexRing(const Geometry::PolygonView<Geometry::Point3<double>>& ring) noexcept {
    if (ring.count < 1)
        return true;
    const std::uint64_t m = ring.count - 1;
    if (m <= 2)
        return true;
    double previous = 0.0;
    for (std::uint64_t i = 0; i < m; ++i) {
        const auto& a = ring.points[i];
        // The modulo wraps past the last distinct point, so the corners at the seam of the ring
        // are tested too.
        const auto& b = ring.points[(i + 1) % m];
        const auto& c = ring.points[(i + 2) % m];
        const double z = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
        // A zero product means collinear or repeated points; skipping it keeps the last real turn
        // direction for the next comparison.
        if (z == 0.0)
            continue;
        if (previous != 0.0 && (z > 0.0) != (previous > 0.0))
            return false;
        previous = z;
    }
    return true;
}

// Gives the place a label is centred on. A single point comes back as a box with equal corners, so
// BoxCentre yields that point again; types without a rule of their own get the whole shape box.
Box3 GetLabelAnchor(const ShapeObject& shape, const ShapeLayer& layer) {
    const std::int32_t type = const_cast<ShapeLayer&>(layer).GetGeometryType();
    auto pointBox = [](const Geometry::Point3<double>& p) { return Box3{p, p}; };
    // The centre of a bent line's box can lie well off the line, so the vertex nearest to it is
    // used and the label sits on the line.
    if (type == 2) {
        const Geometry::Point3<double> c = BoxCentre(shape.Box);
        const Geometry::Point3<double>* best = nullptr;
        double bestDistance = std::numeric_limits<double>::infinity();
        for (const auto& part : shape.Parts)
            for (const auto& p : part.Points) {
                const double d = std::hypot(p.x - c.x, p.y - c.y, p.z - c.z);
                // The null test accepts the first vertex whatever its distance, and the strict
                // comparison keeps the earlier of two equally near ones.
                if (best == nullptr || d < bestDistance) {
                    best = &p;
                    bestDistance = d;
                }
            }
        return best != nullptr ? pointBox(*best) : shape.Box;
    }
    // Just the first part places the label. A convex ring contains its vertex mean, but for a
    // concave one the mean can fall outside, so an interior point is sought and the mean is the
    // fallback.
    if (type == 3 && !shape.Parts.empty()) {
        const auto& points = shape.Parts.front().Points;
        const Geometry::PolygonView<Geometry::Point3<double>> ring{points.data(), points.size()};
        const Geometry::Point3<double> mean = Geometry::GetVertexMean(ring);
        if (IsConvexRing(ring))
            return pointBox(mean);
        Geometry::Point3<double> inside{};
        return pointBox(Geometry::GetInteriorPoint(ring, inside) ? inside : mean);
    }
    return shape.Box;
}

// Counts the doublings of camera height over 256 scale units: camera z 1024 with scale 1 gives
// ratio 4 and zoom 2. Ratios below 1 are raised to 1, so the zoom is never negative.
float ComputeZoom(double cameraZ, double scaleZ) noexcept {
    const double ratio = std::fabs(cameraZ) / (std::fabs(scaleZ) * 256.0);
    // A scale of zero divides to infinity or NaN, which ends here as zoom 0.
    if (!std::isfinite(ratio))
        return 0.0f;
    return static_cast<float>(std::log2(std::max(1.0, ratio)));
}

// Projects a world position at height 0 to the screen and converts pixels to units of 1/96 inch:
// pixel 400 at 192 dpi becomes 200. Both dpi values must be nonzero; RequestLabelling and Draw put
// 96 in place of values that are not positive.
Geometry::Point2<double> LabelPosition(const GraphicsEngine::impl::Camera& camera,
                                       const Georeference::WorldGeoreferencer& georeferencer,
                                       const Geometry::Point2<double>& world, const Geometry::Point2<float>& dpi) {
    const GraphicsEngine::ScreenPoint p = camera.GroundToScreen(georeferencer.FromWorld({world.x, world.y, 0.0}));
    return {p.x * 96.0 / dpi.x, p.y * 96.0 / dpi.y};
}

// Selected shapes move to the front because ComputeLabels gives room to whoever comes first. The
// stable partition keeps the order within the selected and the unselected.
void GetLabelCandidates(ShapeLayer& layer, const Box2& query, std::vector<ShapeObject*>& candidates) {
    layer.GetShapesInBoundingBox(query, candidates, false);
    if (layer.GetSelectedShapeObjectCount() > 0)
        std::stable_partition(candidates.begin(), candidates.end(),
                              [&](const ShapeObject* shape) { return layer.IsSelected(shape); });
}

// Places labels greedily: a label is accepted if its estimated box meets none accepted before, so
// earlier layers and earlier candidates win. It runs on the worker and takes the view from the
// input's copies, not from the renderer.
LabellingResult ComputeLabels(const LabellingInput& input) {
    LabellingResult result;
    if (!input.georeferencer || !input.camera)
        return result;
    const GraphicsEngine::impl::Camera& camera = *input.camera;
    const Georeference::WorldGeoreferencer& georeferencer = *input.georeferencer;
    Box2 query = input.extent;
    query.min.x -= 10.0;
    query.max.x += 10.0;
    AcceptedLabels accepted;
    std::int32_t count = 0;
    // A negative maximum counts as 0.
    const std::int32_t maximum = std::max(input.maxLabels, 0);
    const auto zoom = static_cast<float>(input.zoomLevel);
    std::unordered_map<const ZR::Interfaces::IShapeStyle*, std::size_t> styleIndex;
    std::vector<ShapeObject*> candidates;
    for (const Core::Ptr<ShapeLayer>& layer : input.layers) {
        // For the layer whose visibility event started the pass, the value carried by the event
        // replaces IsVisible. The changedLayer pointer is just compared, never dereferenced.
        if (!layer || !(layer.GetRaw() == input.changedLayer ? input.changedVisible : layer->IsVisible()))
            continue;
        // The candidates are raw pointers to the layer's shapes, so the layer stays locked until
        // the last of them has been handled.
        Core::ObjectLock hold(layer.GetRaw());
        GetLabelCandidates(*layer, query, candidates);
        for (ShapeObject* shape : candidates) {
            const Core::Ptr<ZR::Interfaces::IShapeStyle>& style = shape->Style;
            if (!style)
                continue;
            // One copy of the record serves both the visibility test and the stored appearance, so
            // the two cannot disagree.
            const _STYLE record(*style->GetStyleRecord());
            const _SYMBOL& text = record.Symbols[_STYLE::Text];
            if (!Shown(text) || !(text.MinZoom <= zoom && zoom <= text.MaxZoom))
                continue;
            auto found = styleIndex.find(style.GetRaw());
            // Labels are grouped by style object. The map stores an index and not a pointer
            // because push_back may move the entries. An entry is made before the text and overlap
            // tests, so a style can end up with no labels.
            if (found == styleIndex.end()) {
                StyleLabels entry{style, AppearanceOf(record), {}};
                result.neededFontSizes.insert(entry.appearance.fontSize);
                result.neededColourKeys.insert(entry.appearance.textColourKey);
                result.neededColourKeys.insert(entry.appearance.backgroundColourKey);
                found = styleIndex.emplace(style.GetRaw(), result.styles.size()).first;
                result.styles.push_back(std::move(entry));
            }
            // Reaching the maximum ends the whole pass, not just this layer; the labels accepted
            // so far are the result.
            if (count >= maximum)
                return result;
            std::string label = shape->GetLabelText();
            if (label.empty())
                continue;
            StyleLabels& entry = result.styles[found->second];
            const Box3 anchor = GetLabelAnchor(*shape, *layer);
            const LabelRect box = EstimateLabelBox(entry.appearance.fontSize, label.size());
            const Geometry::Point3<double> c = BoxCentre(anchor);
            const Geometry::Point2<double> position = LabelPosition(camera, georeferencer, {c.x, c.y}, input.dpi);
            // The estimated box is relative to the anchor, so adding the screen position gives the
            // rectangle to compare with the accepted ones.
            const double low[2] = {box[0] + position.x, box[1] + position.y};
            const double high[2] = {box[2] + position.x, box[3] + position.y};
            bool meets = false;
            accepted.Search(low, high, [&meets](const int&) {
                meets = true;
                // Returning false stops the search, as one hit is enough to reject the label.
                return false;
            });
            if (meets)
                continue;
            // Rejected labels are never inserted, so they do not block later ones.
            accepted.Insert(low, high, count);
            ++count;
            // The layout stays null here; ApplyLabels creates it on the UI thread, where the
            // canvas is used.
            entry.labels.push_back({nullptr, std::move(label), anchor, box});
        }
    }
    return result;
}

// ---- the renderer ------------------------------------------------------------------------

ShapeAttributeRenderer::ShapeAttributeRenderer(Core::Ptr<Platform::Threading::impl::ThreadWorker> worker)
    : m_canvas(Graphics::CanvasRendererDirect2D, false), m_camera(Core::MakeObject<GraphicsEngine::impl::Camera>()),
      m_uiDispatcher(Platform::Threading::CreateThreadDispatcher()), m_worker(std::move(worker)),
      m_guard(std::make_shared<HandlerGuard>()) {
    // Layer handlers and posted steps hold this guard in place of the renderer, so they can run
    // after the renderer is gone. The constructing thread is recorded as the UI thread, so the
    // renderer must be created there.
    m_guard->renderer = this;
    m_guard->dispatcher = m_uiDispatcher;
    m_guard->uiThread = std::this_thread::get_id();
}

ShapeAttributeRenderer::~ShapeAttributeRenderer() {
    {
        // Clearing the pointer under the guard's lock comes first: an event in progress finishes
        // before the teardown, and a later one finds null and does nothing.
        std::lock_guard hold(m_guard->lock);
        m_guard->renderer = nullptr;
    }
    for (const Core::Ptr<ShapeLayer>& layer : m_layerList)
        RemoveHandlers(layer.GetRaw());
    ReleaseLabelLayouts();
}

std::size_t ShapeAttributeRenderer::GetLabelCount() const noexcept {
    std::size_t count = 0;
    for (const StyleLabels& style : m_labels)
        count += style.labels.size();
    return count;
}

void ShapeAttributeRenderer::SetLayers(const std::vector<Core::Ptr<ShapeLayer>>& layers) {
    std::set<ShapeLayer*> next;
    std::vector<Core::Ptr<ShapeLayer>> list;
    // Null layers and repeats are dropped; the first occurrence keeps its place.
    for (const Core::Ptr<ShapeLayer>& layer : layers)
        if (layer && next.insert(layer.GetRaw()).second)
            list.push_back(layer);
    if (next == m_layerSet)
        return;
    // Handlers come off the layers that leave and go on the new ones alone, so a layer that stays
    // keeps its registration.
    for (ShapeLayer* layer : m_layerSet)
        if (next.count(layer) == 0)
            RemoveHandlers(layer);
    for (ShapeLayer* layer : next)
        if (m_handlerIds.count(layer) == 0)
            AddHandlers(layer);
    // Labelled in the order given; the old references go only after the handlers are gone.
    m_layerList.swap(list);
    m_layerSet.swap(next);
    RequestLabelling();
}

void ShapeAttributeRenderer::AddHandlers(ShapeLayer* layer) {
    LayerHandlers ids;
    const std::shared_ptr<HandlerGuard> guard = m_guard;
    ids.symbol = layer->NextHandlerId();
    layer->StyleChangedHandlers.Add(ids.symbol, [guard](auto*, auto*, auto*, std::uint32_t flags) {
        // Style changes that touch neither the label text nor its background start no pass.
        if ((flags & LabelSymbolFlags) != 0)
            HandleLayerEvent(guard);
        return false;
    });
    ids.visibility = layer->NextHandlerId();
    layer->VisibilityHandlers.Add(ids.visibility, [guard, layer](auto*, auto* shape, bool visible) {
        // A null shape means the event concerns the whole layer, so its new visibility is passed
        // on; for a single shape a plain request is enough.
        if (shape == nullptr)
            HandleLayerEvent(guard, layer, visible);
        else
            HandleLayerEvent(guard);
        return false;
    });
    ids.geometry = layer->NextHandlerId();
    layer->PointChangedHandlers.Add(ids.geometry,
                                    [guard](auto*, std::int32_t, std::int32_t) { HandleLayerEvent(guard); });
    m_handlerIds[layer] = ids;
}

// A layer without registered ids is left alone, so a second call for the same layer does nothing.
void ShapeAttributeRenderer::RemoveHandlers(ShapeLayer* layer) {
    auto found = m_handlerIds.find(layer);
    if (found == m_handlerIds.end())
        return;
    layer->RemoveHandler(found->second.symbol);
    layer->RemoveHandler(found->second.visibility);
    layer->RemoveHandler(found->second.geometry);
    m_handlerIds.erase(found);
}

void ShapeAttributeRenderer::HandleLayerEvent(const std::shared_ptr<HandlerGuard>& guard,
                                              const ShapeLayer* changedLayer, bool changedVisible) {
    // Away from the UI thread the event posts itself there with the guard held by value, so the
    // posted step stays valid whatever happens to the renderer.
    if (std::this_thread::get_id() != guard->uiThread) {
        guard->dispatcher->Post(
            [guard, changedLayer, changedVisible] { HandleLayerEvent(guard, changedLayer, changedVisible); });
        return;
    }
    // The lock is held through the request, so the destructor, which needs it first, cannot
    // proceed meanwhile.
    std::lock_guard hold(guard->lock);
    if (guard->renderer != nullptr)
        guard->renderer->RequestLabelling(changedLayer, changedVisible);
}

// The options are just stored and take effect when ApplyLabels next builds layouts; no pass is
// requested here.
void ShapeAttributeRenderer::SetTextLayoutOptions(std::int32_t singleLine, std::int32_t multiLine,
                                                  std::int32_t paragraph, const std::array<float, 2>& maxSize) {
    m_alignments = {singleLine, multiLine, paragraph};
    m_maxLayoutSize = maxSize;
}

void ShapeAttributeRenderer::SetMaximumLabels(std::int32_t count) {
    m_maxLabels = count;
    RequestLabelling();
}

// A null target is accepted: it leaves an empty viewport and m_hasTarget false, and Draw then
// returns at once.
void ShapeAttributeRenderer::SetRenderTarget(const Core::Ptr<Graphics::IRenderTarget>& target) {
    m_canvas->SetRenderTarget(target.GetRaw());
    m_canvas->CreateNativeResources();
    m_hasTarget = static_cast<bool>(target);
    m_viewportRect = {0.0f, 0.0f, target ? static_cast<float>(target->GetWidth()) : 0.0f,
                      target ? static_cast<float>(target->GetHeight()) : 0.0f};
}

void ShapeAttributeRenderer::ReleaseRenderTarget() {
    if (!m_hasTarget)
        return;
    // The layouts are taken out of the canvas while m_labels still lists them and before the
    // native resources go.
    ReleaseLabelLayouts();
    m_canvas->ReleaseNativeResources();
    m_canvas->SetRenderTarget(nullptr);
    std::lock_guard hold(m_lock);
    m_hasTarget = false;
    // The sizes and colours in use are noted before the caches are emptied, so the next
    // ApplyLabels makes these fonts and brushes again.
    for (const auto& font : m_fontCache)
        m_neededFontSizes.insert(font.first);
    for (const auto& brush : m_brushCache)
        m_neededColourKeys.insert(brush.first);
    m_labels.clear();
    m_fontCache.clear();
    m_brushCache.clear();
}

void ShapeAttributeRenderer::SetDpi(std::int32_t dpi) {
    m_canvas->SetDpi({static_cast<float>(dpi), static_cast<float>(dpi)});
}

// Needs both the camera and the georeferencer; the callers test them first.
float ShapeAttributeRenderer::CurrentZoom() const {
    return ComputeZoom(m_camera->GetPosition().z, m_georeferencer->GetScale().z);
}

// A null layer matches no listed layer, so the pass asks each one's own IsVisible.
void ShapeAttributeRenderer::RequestLabelling() { RequestLabelling(nullptr, false); }

void ShapeAttributeRenderer::RequestLabelling(const ShapeLayer* changedLayer, bool changedVisible) {
    // The detour through the guard means a posted request does nothing if the renderer has ended
    // by then.
    if (std::this_thread::get_id() != m_guard->uiThread) {
        const std::shared_ptr<HandlerGuard> guard = m_guard;
        m_uiDispatcher->Post([guard] { HandleLayerEvent(guard); });
        return;
    }
    // While a pass is pending, the first request posts one retry and further ones mark a pass as
    // owed.
    if (m_pendingPass) {
        if (!m_retryPosted) {
            m_retryPosted = true;
            Core::Ptr<ShapeAttributeRenderer> self(this);
            m_uiDispatcher->Post([self] {
                // The flag is still set during this call. If the pass is still pending, the
                // request therefore lands in the owed branch and does not post another retry,
                // which would otherwise repeat until the pass ended.
                self->RequestLabelling();
                self->m_retryPosted = false;
            });
        } else {
            // The retry found the pass still running: the end of the pass asks again, so no
            // change is left unlabelled.
            m_requestOwed = true;
        }
        return;
    }
    if (!m_georeferencer || !m_camera)
        return;
    // Everything the pass reads is taken here, on the UI thread.
    LabellingInput input;
    input.layers = m_layerList;
    // The worker gets a clone of the camera and a georeferencer built on it, so moving the view
    // during the pass cannot mix two views in one result.
    input.camera = m_camera->Clone();
    input.georeferencer = Core::MakeObject<Georeference::WorldGeoreferencer>(input.camera);
    input.georeferencer->SetOrigin(m_georeferencer->GetOrigin());
    input.georeferencer->SetScale(m_georeferencer->GetScale());
    // The extent is remembered so that Draw can see when the view has moved away from the one
    // labelled.
    m_georeferencer->GetViewExtent(m_passExtent);
    input.extent = m_passExtent;
    // Before the first frame the zoom comes from the camera and positions use 96 dots per inch.
    input.zoomLevel = m_drawn ? m_zoomLevel : static_cast<std::int32_t>(CurrentZoom());
    input.dpi = m_drawn && m_dpi.x > 0.0f && m_dpi.y > 0.0f ? m_dpi : Geometry::Point2<float>{96.0f, 96.0f};
    input.maxLabels = m_maxLabels;
    input.changedLayer = changedLayer;
    input.changedVisible = changedVisible;
    Core::Ptr<ShapeAttributeRenderer> self(this);
    Platform::Threading::AsyncTask task = m_worker->Post(
        [self = std::move(self), input = std::move(input)]() mutable { RunLabellingPass(std::move(self), input); });
    // The pass reports its end through a step posted to this same thread, so m_pendingPass cannot
    // be cleared before it is set here.
    m_pendingPass = task.GetInterface();
    ++m_passes;
}

// Runs on the worker. Each way out posts a step that clears m_pendingPass, directly or in
// ApplyLabels, and then starts an owed pass.
void ShapeAttributeRenderer::RunLabellingPass(Core::Ptr<ShapeAttributeRenderer> self, const LabellingInput& input) {
    // The dispatcher is copied first because self is moved into the posted step.
    const Core::Ptr<Platform::Threading::impl::ThreadDispatcher> dispatcher = self->m_uiDispatcher;
    if (input.layers.empty()) {
        dispatcher->Post([self = std::move(self)] {
            self->m_pendingPass = nullptr;
            if (!self->m_labels.empty())
                self->ClearLabels();
            self->RequestOwedPass();
        });
        return;
    }
    std::shared_ptr<LabellingResult> result;
    try {
        result = std::make_shared<LabellingResult>(ComputeLabels(input));
    } catch (...) {
        // The pass ends all the same, or no pass would ever start again.
        dispatcher->Post([self = std::move(self)] {
            self->m_pendingPass = nullptr;
            self->RequestOwedPass();
        });
        throw;
    }
    // The step takes the last reference the worker holds, so the renderer never ends here.
    dispatcher->Post([self = std::move(self), result] {
        self->ApplyLabels(*result);
        self->RequestOwedPass();
    });
}

// Must be called after m_pendingPass is cleared, or the request would find a pass pending and
// start nothing.
void ShapeAttributeRenderer::RequestOwedPass() {
    if (!m_requestOwed)
        return;
    m_requestOwed = false;
    RequestLabelling();
}

void ShapeAttributeRenderer::ClearLabels() {
    ReleaseLabelLayouts();
    m_labels.clear();
}

// Each layout is removed from the canvas before its reference is dropped; clearing m_labels alone
// would skip that removal.
void ShapeAttributeRenderer::ReleaseLabelLayouts() {
    for (StyleLabels& style : m_labels)
        for (PlacedLabel& label : style.labels)
            if (label.layout) {
                m_canvas->RemoveResource(label.layout.GetRaw());
                label.layout = nullptr;
            }
}

// A null cache entry counts as absent, so a font that could not be made is tried again on the next
// call. The returned pointer is held by the cache and must not be kept past its clearing.
Graphics::IFont* ShapeAttributeRenderer::FontOf(float size) {
    auto found = m_fontCache.find(size);
    if (found == m_fontCache.end() || !found->second)
        found = m_fontCache.insert_or_assign(size, m_canvas.CreateFont(LabelFamily, size)).first;
    return found->second.GetRaw();
}

// Works like FontOf, with the colour rebuilt from the key, so the key alone is enough to make a
// brush again.
Graphics::ISolidBrush* ShapeAttributeRenderer::BrushOf(std::uint64_t key) {
    auto found = m_brushCache.find(key);
    if (found == m_brushCache.end() || !found->second) {
        const Geometry::Color4<float> colour = UnpackColourKey(key);
        found =
            m_brushCache.insert_or_assign(key, m_canvas.CreateSolidBrush(colour.r, colour.g, colour.b, colour.a)).first;
    }
    return found->second.GetRaw();
}

void ShapeAttributeRenderer::ApplyLabels(LabellingResult& result) {
    m_pendingPass = nullptr;
    // The set may already hold what ReleaseRenderTarget noted; both are created together and the
    // lists then start empty.
    m_neededFontSizes.insert(result.neededFontSizes.begin(), result.neededFontSizes.end());
    m_neededColourKeys.insert(result.neededColourKeys.begin(), result.neededColourKeys.end());
    for (float size : m_neededFontSizes)
        FontOf(size);
    for (std::uint64_t key : m_neededColourKeys)
        BrushOf(key);
    m_neededFontSizes.clear();
    m_neededColourKeys.clear();
    // The old layouts must leave the canvas before m_labels is cleared, as the list is what finds
    // them.
    ReleaseLabelLayouts();
    m_labels.clear();
    for (StyleLabels& style : result.styles) {
        StyleLabels entry{style.style, style.appearance, {}};
        Graphics::IFont* font = FontOf(style.appearance.fontSize);
        for (PlacedLabel& label : style.labels) {
            label.layout = m_canvas.CreateTextLayout(label.text, font);
            // A label whose layout could not be made is left out, and the rest of its style goes
            // on.
            if (!label.layout)
                continue;
            const bool multiLine = label.text.find('\n') != std::string::npos;
            label.layout->SetTextAlignment(multiLine ? m_alignments[1] : m_alignments[0]);
            label.layout->SetParagraphAlignment(m_alignments[2]);
            // The maximum size is set before measuring, since it affects where the text wraps and
            // so the bounds.
            label.layout->SetMaxSize(m_maxLayoutSize[0], m_maxLayoutSize[1]);
            const Graphics::CanvasBox metrics = label.layout->GetBounds();
            const float w = metrics.max.x - metrics.min.x;
            const float h = metrics.max.y - metrics.min.y;
            // The measured size replaces the estimate, with the same margin of 5: text 60 by 16
            // gives {-35, -13, 35, 13}. Which labels were accepted still rests on the estimates.
            label.box = {-w / 2.0f - 5.0f, -h / 2.0f - 5.0f, w / 2.0f + 5.0f, h / 2.0f + 5.0f};
            entry.labels.push_back(std::move(label));
        }
        m_labels.push_back(std::move(entry));
    }
}

void ShapeAttributeRenderer::Draw() {
    if (!m_georeferencer || !m_camera || !m_hasTarget)
        return;
    Box2 extent;
    m_georeferencer->GetViewExtent(extent);
    // A moved view asks for a new pass, while the present labels are still drawn, at positions
    // computed afresh in each frame.
    if (extent != m_passExtent)
        RequestLabelling();
    m_dpi = m_canvas->GetDpi();
    if (!(m_dpi.x > 0.0f) || !(m_dpi.y > 0.0f))
        m_dpi = {96.0f, 96.0f};
    const float zoom = CurrentZoom();
    // Passes work with the whole zoom level, so 12.7 is kept as 12, while the range tests below
    // use the exact value.
    m_zoomLevel = static_cast<std::int32_t>(zoom);
    m_drawn = true;
    // Returning after the dpi and zoom are stored leaves them ready for the next pass even when
    // there is nothing to draw.
    if (m_labels.empty())
        return;
    m_canvas->BeginDraw();
    // The viewport grows by a tenth on each side, so a width of 1000 accepts centres from -100 to
    // 1100. The test looks at the centre alone, and the extra strip keeps labels that reach in
    // from outside.
    const float growX = (m_viewportRect[2] - m_viewportRect[0]) * 0.1f;
    const float growY = (m_viewportRect[3] - m_viewportRect[1]) * 0.1f;
    const LabelRect cull{m_viewportRect[0] - growX, m_viewportRect[1] - growY, m_viewportRect[2] + growX,
                         m_viewportRect[3] + growY};
    for (const StyleLabels& style : m_labels) {
        const LabelAppearance& appearance = style.appearance;
        // The zoom may have changed since the pass, so the range is tested again for this frame.
        if (!appearance.textShown || !InRange(zoom, appearance.textZoomRange))
            continue;
        const bool background = appearance.backgroundShape != 0 && InRange(zoom, appearance.backgroundZoomRange);
        // The owner may have emptied the caches: what the shown labels use is made again.
        FontOf(appearance.fontSize);
        for (const PlacedLabel& label : style.labels) {
            if (!label.layout)
                continue;
            const Geometry::Point3<double> c = BoxCentre(label.anchorBox);
            const Geometry::Point2<double> position = LabelPosition(*m_camera, *m_georeferencer, {c.x, c.y}, m_dpi);
            if (position.x < cull[0] || position.x > cull[2] || position.y < cull[1] || position.y > cull[3])
                continue;
            const auto x = static_cast<float>(position.x);
            const auto y = static_cast<float>(position.y);
            const Graphics::CanvasBox rect{{label.box[0] + x, label.box[1] + y}, {label.box[2] + x, label.box[3] + y}};
            // The padding enlarges the background and not the text rectangle. A shape other than 1
            // or 2 gets no fill, but its text is still drawn.
            if (background) {
                const float pad = appearance.backgroundPadding;
                const Graphics::CanvasBox grown{{rect.min.x - pad, rect.min.y - pad},
                                                {rect.max.x + pad, rect.max.y + pad}};
                if (appearance.backgroundShape == 1)
                    m_canvas->FillRectangle(BrushOf(appearance.backgroundColourKey), grown);
                else if (appearance.backgroundShape == 2)
                    m_canvas->FillEllipse(BrushOf(appearance.backgroundColourKey), grown);
            }
            // The text comes after the background so that it lies on top.
            m_canvas->DrawTextLayout(label.layout.GetRaw(), rect, BrushOf(appearance.textColourKey));
        }
    }
    m_canvas->EndDraw();
}

} // namespace ZR::Renderers::General

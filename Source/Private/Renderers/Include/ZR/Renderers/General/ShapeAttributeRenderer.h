#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Geometry/BoundingBox.h>
#include <Geometry/Color4.h>
#include <Geometry/Point.h>
#include <Graphics/Canvas.h>
#include <Platform/Interfaces/IAsyncTask.h>
#include <Platform/Threading/ThreadDispatcher.h>
#include <Platform/Threading/ThreadWorker.h>
#include <ZR/Interfaces/IShapeStyle.h>
#include <ZR/Renderers/Georeference/WorldGeoreferencer.h>
#include <ZR/Renderers/GraphicsEngine/Camera.h>
#include <ZR/Spatial/Algorithm/ComposedPolygon.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ZR::Spatial::Shape::impl {
class ShapeLayerImpl;
class ShapeObjectImpl;
} // namespace ZR::Spatial::Shape::impl

namespace ZR::Renderers::General {

using ShapeLayer = ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ShapeObject = ZR::Spatial::Shape::impl::ShapeObjectImpl;
using Box2 = Geometry::BoundingBox<Geometry::Point2<double>>;
using Box3 = Geometry::BoundingBox<Geometry::Point3<double>>;
// Min x, min y, max x, max y in device-independent pixels.
using LabelRect = std::array<float, 4>;

struct PlacedLabel {
    Core::Ptr<Graphics::ITextLayout> layout;
    std::string text;
    Box3 anchorBox = Box3::Empty();
    // Relative to the label's screen position.
    LabelRect box{};
};

struct LabelAppearance {
    float fontSize = 0.0f;
    std::uint64_t textColourKey = 0;
    std::uint64_t backgroundColourKey = 0;
    // 0 none, 1 rectangle, 2 ellipse.
    std::int32_t backgroundShape = 0;
    float backgroundPadding = 0.0f;
    std::array<float, 2> textZoomRange{0.0f, 16.0f};
    std::array<float, 2> backgroundZoomRange{0.0f, 16.0f};
    bool textShown = false;
};

// The labels of one style object; styles keep the order in which a pass first met them.
struct StyleLabels {
    Core::Ptr<ZR::Interfaces::IShapeStyle> style;
    LabelAppearance appearance;
    std::vector<PlacedLabel> labels;
};

struct LabellingResult {
    std::vector<StyleLabels> styles;
    // What the labels need of the caches.
    std::unordered_set<float> neededFontSizes;
    std::unordered_set<std::uint64_t> neededColourKeys;

    std::size_t LabelCount() const noexcept;
};

// What a pass reads, taken on the UI thread when the pass is requested.
struct LabellingInput {
    std::vector<Core::Ptr<ShapeLayer>> layers;
    Box2 extent = Box2::Empty();
    std::int32_t zoomLevel = 0;
    std::int32_t maxLabels = 0;
    Geometry::Point2<float> dpi{96.0f, 96.0f};
    // A clone of the view's camera and a georeferencer bound to it with the view's origin and scale.
    Core::Ptr<GraphicsEngine::impl::Camera> camera;
    Core::Ptr<Georeference::WorldGeoreferencer> georeferencer;
    // A layer whose visibility handlers asked for this pass: its new flag, which the layer
    // stores only after its handlers return.
    const ShapeLayer* changedLayer = nullptr;
    bool changedVisible = false;
};

// 16 bits a channel, red lowest: each component times 65535, clamped and truncated.
std::uint64_t PackColourKey(const Geometry::Color4<float>& colour) noexcept;
Geometry::Color4<float> UnpackColourKey(std::uint64_t key) noexcept;
// The estimated rectangle of a text of that many bytes: at most 100 wide, lines of the font
// size, 5 of margin. Sizes of 2 and below count as 3 (the estimate has no width for them).
LabelRect EstimateLabelBox(float fontSize, std::size_t bytes) noexcept;
// Convex when no two non-zero turns have opposite signs; the ring repeats its first point.
bool IsConvexRing(const Geometry::PolygonView<Geometry::Point3<double>>& ring) noexcept;
// The world box a shape's label is centred on: a line's vertex nearest its box centre, a
// polygon's vertex mean (convex) or interior point, otherwise the shape's box.
Box3 GetLabelAnchor(const ShapeObject& shape, const ShapeLayer& layer);
// log2 of the camera distance over 256 scene units per world unit, at least 0.
float ComputeZoom(double cameraZ, double scaleZ) noexcept;
// The screen position of a world point in device-independent pixels.
Geometry::Point2<double> LabelPosition(const GraphicsEngine::impl::Camera& camera,
                                       const Georeference::WorldGeoreferencer& georeferencer,
                                       const Geometry::Point2<double>& world, const Geometry::Point2<float>& dpi);
// The layer's shapes whose box meets the query box, selected ones first; the caller holds
// the layer's lock.
void GetLabelCandidates(ShapeLayer& layer, const Box2& query, std::vector<ShapeObject*>& candidates);
// The pass: candidates of the visible layers in list order (selected shapes first), the
// estimated rectangles accepted unless they meet an accepted one, at most maxLabels.
LabellingResult ComputeLabels(const LabellingInput& input);

// Text labels of the shapes of a set of layers on the 2-D view: chosen on a worker, laid out
// on the UI thread and drawn every frame at their shapes' screen positions.
class ShapeAttributeRenderer final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    explicit ShapeAttributeRenderer(Core::Ptr<Platform::Threading::impl::ThreadWorker> worker);
    ShapeAttributeRenderer(const ShapeAttributeRenderer&) = delete;
    ShapeAttributeRenderer& operator=(const ShapeAttributeRenderer&) = delete;

    void SetLayers(const std::vector<Core::Ptr<ShapeLayer>>& layers);
    void SetTextLayoutOptions(std::int32_t singleLine, std::int32_t multiLine, std::int32_t paragraph,
                              const std::array<float, 2>& maxSize);
    void SetMaximumLabels(std::int32_t count);
    void SetRenderTarget(const Core::Ptr<Graphics::IRenderTarget>& target);
    void ReleaseRenderTarget();
    void Draw();
    void Update() { RequestLabelling(); }
    void SetDpi(std::int32_t dpi);
    void SetCamera(const Core::Ptr<GraphicsEngine::impl::Camera>& camera) { m_camera = camera; }
    void SetGeoreferencer(const Core::Ptr<Georeference::WorldGeoreferencer>& georeferencer) {
        m_georeferencer = georeferencer;
    }
    // Starts a pass, or queues one retry while a pass is in flight. On another thread than the
    // UI thread it posts itself to the UI thread.
    void RequestLabelling();

    // The owner empties the caches when they grow past 32 entries.
    std::unordered_map<float, Core::Ptr<Graphics::IFont>>& FontCache() noexcept { return m_fontCache; }
    std::unordered_map<std::uint64_t, Core::Ptr<Graphics::ISolidBrush>>& BrushCache() noexcept { return m_brushCache; }

    const std::vector<StyleLabels>& GetLabels() const noexcept { return m_labels; }
    std::size_t GetLabelCount() const noexcept;
    bool IsPassPending() const noexcept { return static_cast<bool>(m_pendingPass); }
    // No pass in flight and no retry queued.
    bool IsIdle() const noexcept { return !m_pendingPass && !m_retryPosted && !m_requestOwed; }
    // Passes started so far.
    std::uint32_t GetPassCount() const noexcept { return m_passes; }
    const Box2& GetPassExtent() const noexcept { return m_passExtent; }
    std::int32_t GetZoomLevel() const noexcept { return m_zoomLevel; }
    const std::vector<Core::Ptr<ShapeLayer>>& GetLayerList() const noexcept { return m_layerList; }
    std::int32_t GetMaximumLabels() const noexcept { return m_maxLabels; }
    const Graphics::CanvasRenderer& GetCanvas() const noexcept { return m_canvas; }
    const LabelRect& GetViewportRect() const noexcept { return m_viewportRect; }
    const std::array<std::int32_t, 3>& GetAlignments() const noexcept { return m_alignments; }
    const std::array<float, 2>& GetMaxLayoutSize() const noexcept { return m_maxLayoutSize; }

private:
    // Shared with the layer handlers: a handler run after the renderer went finds no renderer.
    struct HandlerGuard {
        std::mutex lock;
        ShapeAttributeRenderer* renderer = nullptr;
        Core::Ptr<Platform::Threading::impl::ThreadDispatcher> dispatcher;
        std::thread::id uiThread;
    };
    struct LayerHandlers {
        std::uint64_t symbol = 0;
        std::uint64_t visibility = 0;
        std::uint64_t geometry = 0;
    };

    ~ShapeAttributeRenderer() override;

    static void RunLabellingPass(Core::Ptr<ShapeAttributeRenderer> self, const LabellingInput& input);
    void ApplyLabels(LabellingResult& result);
    void ClearLabels();
    void RequestOwedPass();
    void ReleaseLabelLayouts();
    void AddHandlers(ShapeLayer* layer);
    void RemoveHandlers(ShapeLayer* layer);
    static void HandleLayerEvent(const std::shared_ptr<HandlerGuard>& guard, const ShapeLayer* changedLayer = nullptr,
                                 bool changedVisible = false);
    void RequestLabelling(const ShapeLayer* changedLayer, bool changedVisible);
    Graphics::IFont* FontOf(float size);
    Graphics::ISolidBrush* BrushOf(std::uint64_t key);
    float CurrentZoom() const;

    std::mutex m_lock;
    Graphics::CanvasRenderer m_canvas;
    bool m_hasTarget = false;
    Box2 m_passExtent = Box2::Empty();
    std::set<ShapeLayer*> m_layerSet;
    std::vector<Core::Ptr<ShapeLayer>> m_layerList;
    LabelRect m_viewportRect{0.0f, 0.0f, 0.0f, 0.0f};
    std::int32_t m_maxLabels = 800;
    std::unordered_set<float> m_neededFontSizes;
    std::unordered_set<std::uint64_t> m_neededColourKeys;
    std::unordered_map<float, Core::Ptr<Graphics::IFont>> m_fontCache;
    std::unordered_map<std::uint64_t, Core::Ptr<Graphics::ISolidBrush>> m_brushCache;
    std::vector<StyleLabels> m_labels;
    std::unordered_map<ShapeLayer*, LayerHandlers> m_handlerIds;
    std::int32_t m_zoomLevel = 0;
    bool m_drawn = false;
    Geometry::Point2<float> m_dpi{0.0f, 0.0f};
    Core::Ptr<GraphicsEngine::impl::Camera> m_camera;
    Core::Ptr<Georeference::WorldGeoreferencer> m_georeferencer;
    Core::Ptr<Platform::Threading::impl::ThreadDispatcher> m_uiDispatcher;
    Core::Ptr<Platform::Threading::impl::ThreadWorker> m_worker;
    Core::Ptr<Platform::Interfaces::IAsyncTask> m_pendingPass;
    bool m_retryPosted = false;
    bool m_requestOwed = false;
    std::array<std::int32_t, 3> m_alignments{2, 0, 2}; // single line, multi line, paragraph
    std::array<float, 2> m_maxLayoutSize{100.0f, 100.0f};
    std::uint32_t m_passes = 0;
    std::shared_ptr<HandlerGuard> m_guard;
};

} // namespace ZR::Renderers::General

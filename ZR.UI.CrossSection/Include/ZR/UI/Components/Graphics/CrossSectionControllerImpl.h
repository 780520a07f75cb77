#pragma once

// The heart of the cross-section view: it reads the LiDAR points of a band around one segment
// of a path shape from the LAS files of the selected footprints, keeps them per point class,
// projects them into the current view (across, along or from above) and keeps the plot, the
// class list and the band and viewing edge on the map in step. UI thread only.

#include <ZR/UI/Components/Graphics/CrossSectionRendererImpl.h>
#include <ZR/UI/Components/Graphics/CrossSectionUIImpl.h>
#include <ZR/UI/Components/Graphics/ShapeViewHandler.h>

#include <UI/ContextMenu.h>

#include <ZR/Spatial/Drawing/ShapeDrawingImpl.h>
#include <ZR/Spatial/Lidar/LasObjectImpl.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>
#include <ZR/UI/Components/TextTable.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>
#include <Graphics/Canvas/Plotting/PlotSeriesImpl.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZR::UI::Components::Graphics {

// 0 across the segment against height, 1 along it against height, 2 from above.
enum CrossSectionView : std::int32_t { XZPerpendicularView = 0, YZParallelView = 1, XYTopDownView = 2 };

// The controller's text ids; the key of each is its name.
enum class CrossSectionText : std::int32_t {
    Refresh = 0,
    ResetView,
    InsertNewPointAtStart,
    InsertNewPointAtEnd,
    ApplyHeightHighPoint,
    ApplyHeightLowPoint,
    ApplyHeightHighPointsNotFound,
    ApplyHeightLowPointsNotFound,
    SetHeightForLeftPoint,
    SetHeightForRightPoint,
    InsertPointHere,
    SelectAllSeries,
    DeselectAllSeries,
    XZXAxisName,
    XZYAxisName,
    YZXAxisName,
    YZYAxisName,
    XYXAxisName,
    XYYAxisName,
    Reclassify,
};

// The key of a text id ("Refresh", ...).
const char* CrossSectionTextKey(CrossSectionText id);

namespace impl {

using LasObjectPtr = Core::Ptr<ZR::Spatial::Lidar::impl::LasObjectImpl>;

// One cached LiDAR point, in the system of the path shape's layer.
struct SectionPoint {
    std::uint64_t index = 0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    LasObjectPtr las;
};

// A cached point turned into the segment frame (absolute: the segment start is not subtracted).
struct ProjectedSectionPoint {
    LasObjectPtr las;
    std::uint64_t index = 0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    std::int32_t classCode = 0;
};

using SectionVertex = Geometry::Point3<double>;
// The two vertices of the shown segment.
struct SectionSegment {
    SectionVertex a;
    SectionVertex b;
};

class CrossSectionControllerImpl : public Core::impl::ObjectImpl<Core::IObject> {
public:
    using Layer = ZR::Spatial::Shape::impl::ShapeLayerImpl;
    using Shape = ZR::Spatial::Shape::impl::ShapeObjectImpl;
    using LayerPtr = Core::Ptr<Layer>;
    using ShapePtr = Core::Ptr<Shape>;
    using Drawing = ZR::Spatial::Drawing::impl::ShapeDrawingImpl;
    using Series = ::Graphics::Canvas::Plotting::impl::PlotSeriesImpl;
    using Box3 = Geometry::BoundingBox<Geometry::Point3<double>>;
    using Box2 = Geometry::BoundingBox<Geometry::Point2<double>>;
    using ReclassifiedCallback = std::function<void(const std::vector<LasObjectPtr>&)>;

    CrossSectionControllerImpl(const Core::Ptr<CrossSectionUIImpl>& window,
                               const Core::Ptr<CrossSectionRendererImpl>& renderer, const LayerPtr& pathLayer,
                               const LayerPtr& lasFootprints, const Core::Ptr<Drawing>& drawing);
    ~CrossSectionControllerImpl() override;

    void SetSource(const LayerPtr& layer, const ShapePtr& shape, std::int32_t part, std::int32_t segment);
    void SetReclassifiedCallback(ReclassifiedCallback callback) { onReclassified = std::move(callback); }
    void SelectShape(const ShapePtr& shape, std::int32_t part, std::int32_t segment);
    void UpdateData(bool immediate);
    void UpdateDataOnShape(const ShapePtr& shape, std::int32_t part, std::int32_t segment);
    void UpdateProjection();
    void RefreshLinkedShapes();
    void ApplyClassVisibility();
    std::vector<ProjectedSectionPoint> CollectSectionPoints(const SectionSegment& segment) const;
    // Left start, left end, right end, right start, left start again.
    std::vector<SectionVertex> BuildSectionArea(const SectionSegment& segment, bool wholeSegment) const;
    void Render();
    void ReleaseResources();

    // ---- the user's commands in the view
    // Box handles: 0 none, 1 left, 2 top, 3 right, 4 bottom edge, 5 top left, 6 top right,
    // 7 bottom left, 8 bottom right corner, 9 inside.
    std::int32_t HitTestSelectionBox(const Geometry::Point2<float>& point) const;
    void OnMouseDown(std::int32_t x, std::int32_t y, std::int32_t button);
    void OnMouseMove(std::int32_t x, std::int32_t y, std::uint32_t flags);
    void OnMouseUp(std::int32_t x, std::int32_t y, std::int32_t button);
    void OnMouseWheel(std::int16_t delta, std::uint16_t keys);
    void DragSelectionBox(std::uint32_t flags, const Geometry::Point2<float>& delta, const std::array<float, 4>& mask);
    void ShowSelectionBox();
    void MoveSegmentSideways(double distance);
    std::pair<double, double> FindEndHeights(bool high) const;
    // The same with whether a point was found at each end (a height of 0 m or below is found too).
    std::pair<std::optional<double>, std::optional<double>> SearchEndHeights(bool high) const;
    void ApplyHeights(const std::pair<double, double>& heights);
    void SetVertexHeight(float x, float y, bool right);
    void InsertPointAt(float x, float y);
    void InsertPointAlongSegment(double distance);
    // The context menu of a client point, empty outside the plot area; OnContextMenu shows it.
    Core::Ptr<::UI::impl::ContextMenuImpl> BuildContextMenu(std::int32_t x, std::int32_t y);
    void OnContextMenu(std::int32_t x, std::int32_t y);
    // Writes the class into the LAS files for the selected points of visible classes.
    void ReclassifyLidar(std::int32_t code);
    // The path analysis of the current slab: grid, local surfaces, the features page's rows and images.
    void AnalyzeSection();
    // The analysis skips grids of more cells (a zoomed-out slab on the UI thread).
    static constexpr std::int64_t MaxAnalysisCells = 4'000'000;
    // A client pixel in device-independent pixels.
    Geometry::Point2<float> ToDip(std::int32_t x, std::int32_t y) const;

    // Zoom stays within these, so the band stays finite.
    static constexpr double MinZoom = 1.0 / 1024.0;
    static constexpr double MaxZoom = 1024.0;

    // Whether pathShape names a shape of a layer.
    bool IsCurrentShapeValid() const;
    // The text of an id in the controller's language.
    std::string Text(CrossSectionText id) const;
    // A class row's and series' label, "code - name", the name in the controller's language.
    std::string ClassLabel(std::int32_t code, const std::string& key, const std::string& name) const;
    // The pointer's place in the plot, in the controller's language.
    std::string CoordinatesText(double x, double y) const;
    // A point (x, y) turned about the segment start so that the segment runs along +Y.
    static Geometry::Point2<double> RotateIntoSegmentFrame(const SectionSegment& segment, double x, double y);
    // A LAS path taken from layer data: a regular file (links resolved) named ".las" in any case.
    static std::filesystem::path CheckedLasPath(const std::string& text);

    TextTable texts;
    Core::Ptr<CrossSectionUIImpl> window;
    Core::Ptr<CrossSectionRendererImpl> renderer;
    LayerPtr pathLayer;
    LayerPtr areaLayer;
    LayerPtr viewportLayer;
    LayerPtr lasFootprints;
    ShapePtr pathShape;
    Core::Ptr<Drawing> drawing;
    std::int32_t updateTimerId = 0;
    std::int32_t updateDelayMs = 1000;
    std::int32_t partIndex = 0;
    std::int32_t segmentIndex = 0;
    double sectionWidth = 30.0;
    double baseScale = 20.0;
    double zoom = 1.0;
    double depthEnd = 1.0;
    double depthStart = 0.0;
    std::vector<Core::Ptr<Series>> classSeries;
    std::unordered_map<std::int32_t, Core::Ptr<Series>> seriesByClass;
    std::unordered_map<std::int32_t, std::vector<SectionPoint>> pointsByClass;
    Box3 cachedBox = Box3::Empty();
    // The footprint paths the cache was filled from.
    std::vector<std::string> cachedPaths;
    // Size and modification time (ns) of every file read this session, by the LAS object's path:
    // only those files, unchanged, are rewritten.
    std::unordered_map<std::string, std::pair<std::uint64_t, std::int64_t>> readFiles;
    std::int32_t view = XZPerpendicularView;
    ReclassifiedCallback onReclassified;
    double heightSearchDivisor = 50.0;
    bool classUpdatePending = false;
    std::unordered_map<std::int32_t, Box2> selectionBoxes;
    std::optional<Geometry::Point2<float>> downPosition;
    struct DragHandle {
        std::int32_t handle = 0;
        bool active = false;
    } dragHandle;
    bool draggingLine = false;
    Geometry::Point2<std::int32_t> lastMouse{0, 0};
    Core::Ptr<ShapeViewHandler> shapeViewHandler;

private:
    // The setup, step by step (CrossSectionControllerSetup.cpp).
    void Initialize();
    void HandleWindowMessages();
    void ApplySizeAndColours();
    void ShowPathLayer();
    void HandleViewCommands();
    void FillClassList();
    void StyleGuidesAndAxes();
    void InitializeCrossSectionLayer();
    void InitializeTexts();
    void InitializeClassSeries();
    // The viewing band of the current segment when the source is the current shape.
    std::optional<std::vector<SectionVertex>> LinkedBand(Shape* source) const;
    Shape* LinkAreaShape(Shape* source, Layer* target);
    Shape* LinkViewportShape(Shape* source, Layer* target);
    void RemoveLayersFromDrawingAndLinks();
    void ReloadPoints(const std::vector<SectionVertex>& band, Layer* shapeLayer);
    void ReadFootprint(const std::string& path, const std::vector<SectionVertex>& band, Layer* shapeLayer);
    void ProjectSectionPoints(const SectionSegment& segment);
    void FitViewAndGuides(const SectionSegment& segment);
    void SetViewAxisTitles();
    void QueueClassVisibility();
    // After an edit of the path shape: index, box, modified flag, linked shapes, the drawing's layers.
    void GeometryChanged();
    // The current segment's vertices, when the shape has that segment.
    std::optional<std::pair<Layer::Point*, Layer::Point*>> CurrentVertices();
    void SetCursorKind(LPCWSTR cursor, int kind);

    // Cleared by the destructor: handlers and the shape view's handler hold it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace impl

// The controller as a value. The sixth argument is not used.
class CrossSectionController {
public:
    using Layer = impl::CrossSectionControllerImpl::Layer;
    using Shape = impl::CrossSectionControllerImpl::Shape;

    CrossSectionController(const CrossSectionUI& view, const CrossSectionRenderer& renderer,
                           const Core::Ptr<Layer>& lineLayer, const Core::Ptr<Layer>& footprints,
                           const Core::Ptr<impl::CrossSectionControllerImpl::Drawing>& drawing,
                           const Core::Ptr<Core::IObject>& unused = {})
        : m_controller(Core::MakeObject<impl::CrossSectionControllerImpl>(view.GetPtr(), renderer, lineLayer,
                                                                          footprints, drawing)) {
        (void)unused;
    }
    impl::CrossSectionControllerImpl* operator->() const { return m_controller.operator->(); }
    const Core::Ptr<impl::CrossSectionControllerImpl>& GetPtr() const noexcept { return m_controller; }
    // Shows the section along the line; empty references clear the view's source.
    void SetCrossSectionLine(const Core::Ptr<Layer>& layer, const Core::Ptr<Shape>& shape, std::int32_t part,
                             std::int32_t segment) {
        m_controller->SetSource(layer, shape, part, segment);
    }
    void SetReclassifiedCallback(impl::CrossSectionControllerImpl::ReclassifiedCallback callback) {
        m_controller->SetReclassifiedCallback(std::move(callback));
    }

private:
    Core::Ptr<impl::CrossSectionControllerImpl> m_controller;
};

} // namespace ZR::UI::Components::Graphics

#pragma once

// The base of every map work mode: the map canvas with its camera and georeference, the
// renderers, the editing, measuring and support drawings, the zoom operations, the map
// editing commands of the ribbon and the standard shortcuts.

#include <Arb/Components/ComponentBase.h>
#include <Core/DownCast.h>
#include <Core/Ptr.h>
#include <Graphics/Canvas.h>
#include <Graphics/GraphicsWrappers.h>
#include <Platform/Threading/ThreadWorker.h>
#include <UI/ContextMenu.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Renderers/General/ShapeAttributeRenderer.h>
#include <ZR/Renderers/Georeference/WorldGeoreferencer.h>
#include <ZR/Renderers/GraphicsEngine/Camera.h>
#include <ZR/Renderers/GraphicsEngine/GraphicsDevice.h>
#include <ZR/Renderers/Maps/MapLayerRenderer.h>
#include <ZR/Renderers/Raster/MonoRasterLayerRenderer.h>
#include <ZR/Renderers/Shape/LayerRenderer.h>
#include <ZR/Spatial/Drawing/RasterDrawingImpl.h>
#include <ZR/Spatial/Drawing/ShapeDrawingImpl.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>
#include <ZR/UI/Components/CanvasControlImpl.h>
// After the renderers: these open ZR::Data, which would hide ::Data from their headers.
#include <Arb/Components/MapLegend.h>
#include <Arb/ShapeClasses.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Arb::Components {

// The arguments every component is made with, in their order.
struct ComponentArguments {
    VegetationModuleInstance moduleInstance;
    UI::Control parentControl;
    UI::RibbonFramework ribbon;
    Tasks::TaskManager taskManager;
    ZR::UI::Components::StatusBarD2D statusBar;
    ZR::Renderers::GraphicsEngine::GraphicsDevice rendererDevice;
    Graphics::GraphicsInfrastructure graphicsInfrastructure;
    Graphics::GraphicsDevice graphicsDevice;
};

} // namespace Arb::Components

namespace Arb::Components::impl {

// Ribbon commands of the map editing set.
namespace MapCommands {
inline constexpr int Select = 60;
inline constexpr int Draw = 61;
inline constexpr int SnapPoint = 63;
inline constexpr int DuplicateObject = 64;
inline constexpr int SnapLine = 65;
inline constexpr int SnapSelected = 66;
inline constexpr int Unsnap = 67;
inline constexpr int Rotate = 68;
inline constexpr int Move = 69;
inline constexpr int InsertPoints = 70;
inline constexpr int SelectPoints = 71;
inline constexpr int MovePoints = 72;
inline constexpr int Undo = 73;
inline constexpr int Redo = 74;
inline constexpr int ShowPoints = 75;
inline constexpr int ShowLines = 76;
inline constexpr int ShowFill = 77;
inline constexpr int LinearMeasurement = 78;
inline constexpr int PolygonMeasurement = 79;
} // namespace MapCommands

class MapUIComponentBaseImpl : public UIComponentBaseImpl {
public:
    using Box2 = Geometry::BoundingBox<Geometry::Point2<double>>;
    // The shape model's classes (ShapeClasses.h says where the program needs them).
    using ShapeLayer = ShapeLayerClass;
    using ShapeObject = ShapeObjectClass;
    using ShapeDrawing = ZR::Spatial::Drawing::impl::ShapeDrawingImpl;
    using RasterDrawing = ZR::Spatial::Drawing::impl::RasterDrawingImpl;
    using CanvasControl = ZR::UI::Components::impl::CanvasControlImpl;
    using Camera = ZR::Renderers::GraphicsEngine::impl::Camera;
    using Georeferencer = ZR::Renderers::Georeference::WorldGeoreferencer;
    using ShapeRenderer = ZR::Renderers::Shape::MonoLayerRenderer;
    using RasterRenderer = ZR::Renderers::Raster::MonoRasterLayerRenderer;
    using LabelRenderer = ZR::Renderers::General::ShapeAttributeRenderer;
    using MapLayerRenderer = ZR::Renderers::Maps::impl::MapLayerRendererImpl;
    using TileFetcher = MapServices::Interfaces::ITileFetcher;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The selection rectangle's "id".
    static constexpr std::int64_t SelectionRectangleId = 16;
    // Read-outs are rewritten at most once per this interval.
    static constexpr std::chrono::milliseconds ReadOutInterval{64};
    // Overlay layers are drawn only while the camera is nearer than this.
    static constexpr double OverlayDistance = 3500.0;

    // What the map base last wrote into a status-bar item.
    struct ReadOut {
        std::string text;
        bool visible = false;
        std::uint32_t background = 0;
        std::uint32_t textColor = 0;
    };

    // The process-wide colour-order flag of the program's entry; the map-layer renderers get
    // its negation.
    static inline bool ColorOrderFlag = true;

    // UIComponentBaseImpl
    void Activate() override;
    void Deactivate() override;
    void SetRibbonExecuteEvents() override;
    void SetRibbonUpdateEvents() override;
    void SetEvents() override;
    void InitializeShortcuts(CommandShortcuts* shortcuts) override;

    virtual void OnCanvasContextMenu(UI::ContextMenu menu, Geometry::Point2<int> pixel) = 0;
    virtual void OnSelectionChanged() = 0;
    virtual void OnViewExtentChanged() = 0;
    virtual void SetCanvasEvents();
    virtual void OnCursorMoved(Geometry::Point3<double> world);
    virtual Geometry::Point3<double> AdjustInputPoint(Geometry::Point3<double> point);
    virtual Geometry::Point3<double> PostProcessInputPoint(Geometry::Point3<double> point);
    virtual Geometry::Point3<double> ScreenToWorld(Geometry::Point2<int> pixel);
    virtual void ReleaseObject(Core::Ptr<Core::IObject> object);
    virtual void SaveChanges();
    // Whether the mode holds edits not yet stored (which closing the program would drop).
    virtual bool HasUnsavedChanges() const { return false; }

    Core::Ptr<CanvasControl> GetCanvasControl() const { return m_canvasControl; }
    Core::Ptr<Camera> GetCamera() const { return m_camera; }
    Core::Ptr<Georeferencer> GetGeoreferencer() const { return m_georeferencer; }
    Core::Ptr<ShapeDrawing> GetShapeDrawing() const { return m_shapeDrawing; }
    Core::Ptr<ShapeDrawing> GetMeasurementDrawing() const { return m_measurementDrawing; }
    Core::Ptr<ShapeDrawing> GetSupportDrawing() const { return m_supportDrawing; }
    Core::Ptr<RasterDrawing> GetRasterDrawing() const { return m_rasterDrawing; }
    Core::Ptr<ShapeRenderer> GetShapeRenderer() const { return m_shapeRenderer; }
    Core::Ptr<ShapeRenderer> GetSupportRenderer() const { return m_supportRenderer; }
    Core::Ptr<RasterRenderer> GetRasterRenderer() const { return m_rasterRenderer; }
    Core::Ptr<LabelRenderer> GetLabelRenderer() const { return m_labelRenderer; }
    Core::Ptr<MapLayerRenderer> GetBaseMapRenderer() const { return m_baseMapRenderer; }
    Core::Ptr<MapLayerRenderer> GetOverlayRenderer() const { return m_overlayRenderer; }
    ZR::Renderers::GraphicsEngine::GraphicsDevice GetEngineDevice() const { return m_engineDevice; }
    Graphics::GraphicsDevice GetGraphicsDevice() const { return m_graphicsDevice; }
    Graphics::GraphicsInfrastructure GetGraphicsInfrastructure() const { return m_graphicsInfrastructure; }
    Core::Ptr<ShapeLayer> GetMeasurementLayer() const { return m_measurementLayer; }
    Core::Ptr<ShapeLayer> GetSelectionRectangleLayer() const { return m_selectionRectangleLayer; }
    int GetMeasurementMode() const noexcept { return m_measurementMode; }

    // The view.
    void ZoomToExtent(const Box2& box);
    void ZoomToExtent(const Box2& box, bool keepDistance);
    void ZoomToPoint(Geometry::Point2<double> point);
    void ZoomToShapeLayer(const Core::Ptr<ShapeLayer>& layer, bool keepDistance);
    void ZoomToShapeObject(const Core::Ptr<ShapeObject>& object, bool keepDistance);
    void ClearAllSelections();
    // Brings the camera's projection in line with its distance before the next frame does.
    void RefreshProjection();
    void SetDpi(int dpi);
    void SetViewChangedCallback(std::function<void()> callback) { m_viewChanged = std::move(callback); }
    void SetTargetCrs(const Core::Ptr<ZR::Interfaces::ICrs>& crs);
    // The pick tolerance from the view's world extent (diagonal / 64) for every drawing, and
    // an eighth of it as the drawings' marker scale; 100 until first computed.
    void UpdatePickTolerance();
    double GetPickTolerance() const noexcept { return m_pickTolerance; }

    // The editing commands.
    void SetMeasurementMode(int mode);
    void RefreshCommandStates();
    void RefreshMeasurementReadOut();
    // Whether the ribbon shows the command checked; false for commands without a state.
    bool IsCommandChecked(int command) const;
    // The action of a map command; nothing for other ids.
    void ExecuteMapCommand(int command);
    // The last state written into a status item by the map base (empty when never).
    ReadOut GetReadOut(const std::string& item) const;

    // The layers every component shows, as the main window hands them in.
    void SetBaseMaps(const std::vector<Core::Ptr<TileFetcher>>& fetchers);
    void SetRasterProductLayers(const std::vector<RasterProductLayer>& entries);
    void SetVectorProductLayers(const std::vector<Core::Ptr<ShapeLayer>>& layers);
    // Every overlay layer drops its loaded tiles, so that they are fetched again.
    void RefreshOverlayLayers();
    const MapLegend& GetLegend() const noexcept { return m_legend; }

    // Runs the work as a binding of the component: an escaping exception becomes the error box.
    template <class F>
    void RunGuarded(F work) {
        Guard(std::move(work))();
    }

    // The time source of the read-out throttle (the steady clock unless set).
    void SetReadOutClock(Clock clock) { m_clock = std::move(clock); }
    // Whether the first adapter is a software one and the canvas's render timer was set to
    // one frame a second.
    bool IsSoftwareRendering() const noexcept { return m_softwareRendering; }
    // The frame's drawing: the map scene, then labels and legend over it.
    void DrawScene();
    // Content on its way without input: tiles in flight, shape layers being built, labels being
    // placed. The canvas keeps drawing while it is.
    bool IsSceneBusy();
    void DrawOverlay(float width, float height);

protected:
    explicit MapUIComponentBaseImpl(const ComponentArguments& arguments);
    ~MapUIComponentBaseImpl() override;

    // Handlers of the canvas (key data as in WM_KEYDOWN: bit 30 set for a repeated key).
    bool OnCanvasKeyDown(int key, std::int64_t keyData);
    bool OnCanvasKeyUp(int key);
    void OnCanvasMouseMove(const CanvasControl::Mouse& mouse);
    void OnCanvasLeftPress(const CanvasControl::Mouse& mouse);
    void OnCanvasRelease(const CanvasControl::Mouse& mouse);
    void OnCanvasRightPress(const CanvasControl::Mouse& mouse);
    void OnCanvasRightRelease(const CanvasControl::Mouse& mouse);
    void OnCanvasWheel(const CanvasControl::Mouse& mouse, int delta);
    void OnRenderTargetCreated(const Core::Ptr<Graphics::IRenderTarget>& target);
    void OnRenderTargetReleased();
    // A point of the measured figure at a world point: a finished figure gives way to a new one.
    void AddMeasurementPoint(std::uint32_t keyState, const Geometry::Point3<double>& world);
    // The menu of a plain right click: filled by the component, shown at the pixel.
    virtual void ShowContextMenu(UI::ContextMenu menu, Geometry::Point2<int> pixel);

    bool m_panning = false;
    bool m_contextMenuPending = false;
    int m_pressX = 0, m_pressY = 0;
    // While measuring, a plain press that is released where it was pressed (no drag: a drag
    // pans) adds a point to the measured figure, as a press with Ctrl does.
    static constexpr int MeasureClickSlop = 4;
    bool m_measureClickPending = false;
    int m_lastMouseX = 0, m_lastMouseY = 0;

private:
    void ToggleDrawingMode(int mode);
    void ToggleTransformMode(int mode);
    void ToggleSnapMode(int mode);
    void ToggleStylePart(int part);
    bool IsStylePartShown(int part) const;
    void ClearEditSelection();
    void WriteReadOut(const std::string& item, const ReadOut& readOut, bool writeText);
    void WriteProjectionReadOut();
    void WritePositionReadOuts(const Geometry::Point3<double>& point);
    void WriteText(const std::string& item, const std::string& text);
    bool ReadOutDue();
    void CommitRenderers();
    void LimitFrameRateOnSoftwareAdapter();
    ShapeObject* FindSelectionRectangle() const;

    ZR::Renderers::GraphicsEngine::GraphicsDevice m_engineDevice;
    Graphics::GraphicsDevice m_graphicsDevice;
    Graphics::GraphicsInfrastructure m_graphicsInfrastructure{Core::Ptr<Graphics::IGraphicsInfrastructure>()};
    Core::Ptr<CanvasControl> m_canvasControl;
    Core::Ptr<Platform::Threading::impl::ThreadWorker> m_textWorker;
    Core::Ptr<Camera> m_camera;
    Core::Ptr<Georeferencer> m_georeferencer;
    Core::Ptr<ShapeRenderer> m_shapeRenderer;
    Core::Ptr<ShapeRenderer> m_supportRenderer;
    Core::Ptr<RasterRenderer> m_rasterRenderer;
    Core::Ptr<LabelRenderer> m_labelRenderer;
    Core::Ptr<MapLayerRenderer> m_baseMapRenderer;
    Core::Ptr<MapLayerRenderer> m_overlayRenderer;
    // Builds the geometry of both shape renderers' layers; runs from the first activation.
    Core::Ptr<ZR::Renderers::Shape::impl::LayerLoader> m_layerLoader;
    Graphics::CanvasRenderer m_overlayCanvas;
    Core::Ptr<RasterDrawing> m_rasterDrawing;
    Core::Ptr<ShapeDrawing> m_shapeDrawing;
    Core::Ptr<ShapeDrawing> m_measurementDrawing;
    Core::Ptr<ShapeDrawing> m_supportDrawing;
    Core::Ptr<ShapeLayer> m_measurementLayer;
    Core::Ptr<ShapeLayer> m_selectionRectangleLayer;
    std::chrono::steady_clock::time_point m_lastReadOutTime{};
    std::function<void()> m_viewChanged;
    int m_measurementMode = 0;
    double m_pickTolerance = 100.0;
    MapLegend m_legend;
    std::unordered_map<std::string, ReadOut> m_readOuts;
    Clock m_clock;
    bool m_softwareRendering = false;
    Geometry::Point3<double> m_pressWorld{0.0, 0.0, 0.0};
    // From the display system to longitude and latitude, made on first use.
    std::optional<ZR::Spatial::Shape::CrsTransformationChoice> m_toGeographic;
    bool m_geographicFailed = false;
    bool m_labelsReleased = false;
};

} // namespace Arb::Components::impl

namespace Arb::Components {

// The map component behind a component interface, or null for any other (and for null): the one
// named way from another library to its implementation. A const pointer gives a const one.
template <class From>
auto AsMapUIComponentBaseImpl(From* from) noexcept {
    return Core::DownCast<impl::MapUIComponentBaseImpl>(from);
}

} // namespace Arb::Components

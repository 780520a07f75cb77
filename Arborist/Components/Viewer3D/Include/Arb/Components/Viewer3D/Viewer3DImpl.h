#pragma once

// The 3-D viewer: a top-level window with its own ribbon and status bar over a render window,
// showing one rectangular area of the network in depth. The main window constructs it for an
// area and delivers the area's data sets one by one; the status bar counts them.

#include <Arb/Components/Viewer3D/CrossSectionOverlay.h>
#include <Arb/Components/Viewer3D/PointCloudRenderer.h>
#include <Arb/Components/Viewer3D/SceneData.h>
#include <Arb/Components/Viewer3D/SceneRenderer.h>
#include <Arb/Components/Viewer3D/ViewerCamera.h>

#include <UI/DynamicLayout.h>
#include <UI/RibbonFramework.h>
#include <UI/Window.h>

#include <Core/Ptr.h>
#include <Geometry/BoundingBox.h>
#include <Geometry/Color4.h>
#include <Geometry/Point.h>
#include <Graphics/GraphicsWrappers.h>
#include <Graphics/RendererImpl.h>
#include <Pixmill/ImageBase.h>
#include <Platform/Interfaces/ITimer.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/UI/Components/StatusBarD2D.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace Arb::Components::impl {

// The show/hide animation of one layer.
struct AnimatedToggle {
    float from = 0; // value while off
    float to = 0;   // value while on
    float value = 0;
    float step = 0; // progress per frame
    float progress = 0;
    bool enabled = false;
    bool animating = false;
    bool direction = false; // true while running from `from` to `to`

    AnimatedToggle() = default;
    AnimatedToggle(float offValue, float onValue, float frameStep, bool on)
        : from(offValue), to(onValue), value(offValue), step(frameStep), enabled(on), animating(on), direction(on) {}
    void Toggle(bool newEnabled) {
        enabled = newEnabled;
        direction = !direction;
        animating = true;
    }
    bool IsEnabled() const { return enabled; }
    bool IsVisible() const { return animating || enabled; }
    float Value() const { return value; }
    // One frame of the animation (eased, counted in frames).
    void Advance();
};

// Mouse and keys as the window messages leave them.
struct InputState {
    int unused = 0;
    float mouse[3] = {0, 0, 0};
    float previousMouse[3] = {0, 0, 0};
    std::uint8_t keys[256] = {}; // by the low byte of the virtual-key code, 1 = held
};

// The float view of a delivered raster: the raster itself when it is a TIFF image of the image
// library, otherwise a converted copy.
using FloatRaster = Pixmill::TiffImage<float>;

// The first sample of a raster's pixels as the viewer reads them (see ToFloatImage); pixels
// at the raster's declared no-data value are NaN. Empty for an empty raster.
FloatImage ToFloatImage(const Pixmill::ImageBase& image);
FloatImage RasterHeights(const Core::Ptr<Pixmill::IImage>& raster);

// The ribbon's spinners (filter transparency 206, field of view 188, vegetation density 189,
// camera speed 190): their ranges, and a new value brought into them (NaN gives the minimum).
UI::SpinnerInitValues ViewerSpinner(int command);
double WithinSpinner(int command, double value);

class Viewer3DImpl : public Graphics::impl::RendererImpl {
public:
    // Throws std::runtime_error "Ribbon cannot be loaded" without the "VIEWER_RIBBON" markup,
    // and the graphics errors of the device set-up.
    Viewer3DImpl(Graphics::GraphicsInfrastructure infrastructure, Graphics::GraphicsDevice device,
                 Graphics::DeviceContext context, const std::u16string& title, int width, int height,
                 Geometry::BoundingBox<Geometry::Point2<float>> area);
    ~Viewer3DImpl() override;

    // The renderer's operations, in its order.
    void InitializeGraphics() override;
    void Reserved7(Core::IObject*) override {}
    void Reserved8() override {}
    void Resize(std::int32_t width, std::int32_t height) override;
    bool OnReleaseTargets() override { return false; }
    bool OnCreateTargets() override; // CreateStates
    void Update(double seconds) override;
    std::int32_t Render() override;
    void Reserved14(Core::IObject*) override {}
    bool OnMouseDown(std::uint32_t buttons, std::uint32_t reserved, std::int32_t x, std::int32_t y) override;
    bool OnMouseUp(std::uint32_t buttons, std::uint32_t reserved, std::int32_t x, std::int32_t y) override;
    bool OnMouseMove(std::uint32_t reserved1, std::uint32_t reserved2, std::int32_t x, std::int32_t y) override;
    bool OnFocusLost() override; // ReleaseButtons
    bool Reserved19(std::uint32_t, std::uint32_t, std::int32_t) override { return false; }
    bool OnKeyDown(std::uint32_t key, std::uint32_t reserved) override;
    bool OnKeyUp(std::uint32_t key, std::uint32_t reserved) override;

    void CreateStates();

    // Deliveries: each counts once and refreshes the progress text; an empty raster is ignored
    // but counted. SetTerrainHeights throws "Height map is not available for bounding box
    // [%f %f, %f %f]" (uncounted) when the raster holds only NaN and 0.
    void SetTerrainHeights(const Core::Ptr<Pixmill::IImage>& raster);
    void SetTerrainNormals(const Core::Ptr<Pixmill::IImage>& raster);
    void SetLowVegetationHeights(const Core::Ptr<Pixmill::IImage>& raster);
    void SetMediumVegetationHeights(const Core::Ptr<Pixmill::IImage>& raster);
    void SetHighVegetationHeights(const Core::Ptr<Pixmill::IImage>& raster);
    void SetAllowedHeights(const Core::Ptr<Pixmill::IImage>& raster);
    void SetMediumVegetationPrediction(const Core::Ptr<Pixmill::IImage>& raster);
    void SetHighVegetationPrediction(const Core::Ptr<Pixmill::IImage>& raster);
    // Kind 0 terrain, 1 normals, 2-4 low, medium, high vegetation, 5 allowed heights, 6-7
    // predicted medium and high vegetation; nothing for an empty raster or a kind above 7.
    void SetTexture(const Core::Ptr<Pixmill::IImage>& raster, int kind);

    // Back to the start view: the flight keys and C released, the cross section left, the
    // perspective and the camera reset.
    void ResetView();
    // One step of the C cycle: top view, normal, section, normal, the next point's top view.
    // Nothing while the camera is in a transition or before the axis points arrived.
    void ToggleCrossSection();
    // The camera's target never below 5 m over the terrain under it.
    void KeepAboveTerrain();
    // In the cross-section mode, every frame: the section point, the measurement and the rays.
    void UpdateSectionOverlay();

    void RebuildVegetationInstances();
    void BuildPredictionInstances();
    // "Gostota vegetacije": the value clamped to its spinner and truncated; the vegetation is
    // placed anew, the prediction points stay.
    void SetVegetationDensity(double value);
    // The conductors' and power-line axes' shape layers (a missing layer has no objects), and
    // the same as line objects (parts of map X, Y, height).
    void SetConductors(const Core::Ptr<ZR::Interfaces::IShapeLayer>& conductors);
    void SetPowerlineAxis(const Core::Ptr<ZR::Interfaces::IShapeLayer>& axes,
                          Geometry::BoundingBox<Geometry::Point2<double>> area);
    void SetConductors(std::span<const LineObject> conductors);
    void SetPowerlineAxis(std::span<const LineObject> axes, Geometry::BoundingBox<Geometry::Point2<double>> area);
    void AddPoints(std::span<const MapPoint> points, const std::array<float, 4>& colour);

    // One coloured set of point records; with mapCoordinates only those inside the box, placed
    // around its centre (x - cx, height, y - cy), else (x, y, z) as they are. Counts one layer.
    void AddPointSet(std::span<const Geometry::Point3<double>> points, const Geometry::Color4<float>& colour,
                     bool mapCoordinates);
    // The box as constructed, widened to double, and its stored minimum corner.
    Geometry::BoundingBox<Geometry::Point2<double>> GetBox() const { return GetArea(); }
    float GetBoxMinX() const { return m_area.min.x; }
    float GetBoxMinY() const { return m_area.min.y; }

    bool IsClosed() const { return m_closed; }
    // Whether the 16 ms frame timer exists (until Close).
    bool HasFrameTimer() const { return !m_timer.IsEmpty(); }
    Geometry::BoundingBox<Geometry::Point2<double>> GetArea() const;
    void Close();
    // Called once, at the end of Close (inside the window's own handler: the owner lets go of the
    // viewer later, not in the call).
    void SetOnClosed(std::function<void()> closed) { m_onClosed = std::move(closed); }
    void UpdateProgress();

    // For the owner and tests.
    UI::Window& GetWindow() { return m_window; }
    UI::Window& GetRenderWindow() { return m_renderWindow; }
    const ZR::UI::Components::StatusBarD2D& GetStatusBar() const { return m_statusBar; }
    const UI::RibbonFramework& GetRibbon() const { return m_ribbon; }
    std::uint64_t GetFramesSinceTransitionToggle() const { return m_framesSinceTransitionToggle; }
    // The text of the status bar's "currentView" item.
    const std::string& GetCurrentViewText() const { return m_currentViewText; }
    CrossSectionOverlay& GetOverlay() { return m_overlay; }
    const InputState& GetInput() const { return m_input; }
    bool IsCrossSectionMode() const { return m_crossSectionMode; }
    int GetVegetationDensity() const { return m_vegetationDensity; }
    double GetFilterTransparency() const { return m_filterTransparency; }
    int GetLoadedCount() const { return m_loadedCount; }
    // The text of the status bar's "percentageLoaded" item.
    const std::string& GetProgressText() const { return m_progressText; }
    ViewerCamera& GetCamera() { return m_camera; }
    SceneRenderer& GetSceneRenderer() { return *m_scene; }
    const PointCloudRenderer& GetPointClouds() const { return *m_pointClouds; }
    const FloatImage& GetTerrainHeights() const { return m_terrain; }
    const std::vector<Geometry::Point3<double>>& GetAxisPoints() const { return m_axisPoints; }
    int GetHighVegetationCount() const { return m_highVegetationCount; }
    int GetMediumVegetationCount() const { return m_mediumVegetationCount; }
    int GetHighPredictionCount() const { return m_highPredictionCount; }
    int GetMediumPredictionCount() const { return m_mediumPredictionCount; }
    int GetConductorVertexCount() const { return m_conductorVertexCount; }
    bool IsAxisReady() const { return m_axisReady; }
    bool ArePredictionsReady() const { return m_predictionsReady; }
    const Graphics::SwapChain& GetSwapChain() const { return m_swapChain; }
    // What the next frame shows.
    FrameLayers Layers() const;

private:
    void InitControls();
    void AddRibbonControls();
    void Delivered();
    void UpdateFrameConstants();
    void PlaceCrossSection();
    // The camera's home over the area at the ground height, and the camera placed there.
    void PlaceHome(float ground);

    AnimatedToggle m_filterFade{4, 1, 0.025f, false};
    bool m_showHighVegetation = true;
    bool m_showMediumVegetation = true;
    bool m_showHighPrediction = false;
    bool m_showMediumPrediction = false;
    AnimatedToggle m_terrainFade{0, 1, 0.04f, true};
    AnimatedToggle m_pointCloudFade{4, 1, 0.025f, false};
    AnimatedToggle m_conductorFade{4, 1, 0.025f, false};
    bool m_showSectionPlane = true;
    bool m_showOverlayFrame = true;
    bool m_showMeasurement = true;
    UI::Window m_renderWindow;
    int m_width = 0, m_height = 0;
    Graphics::SwapChain m_swapChain;
    std::uint64_t m_frameCounter = 0;
    std::uint64_t m_framesSinceTransitionToggle = 0;
    float m_time = 0;
    float m_frameTime = 0;
    int m_loadedCount = 0;
    std::random_device m_randomDevice;
    std::mt19937 m_random;
    UI::Window m_window;
    UI::RibbonFramework m_ribbon;
    UI::StackLayout m_layout;
    Core::Ptr<UI::impl::EmptyLayoutImpl> m_ribbonSpacer;
    ZR::UI::Components::StatusBarD2D m_statusBar;
    bool m_closed = false;
    std::function<void()> m_onClosed;
    std::string m_progressText;
    std::string m_currentViewText = "Vizualizacija";
    std::vector<Geometry::Point3<double>> m_axisPoints;
    int m_axisIndex = 0;
    bool m_sectionPlaced = false;
    bool m_axisReady = false;
    bool m_predictionsReady = false;
    int m_conductorVertexCount = 0;
    CrossSectionOverlay m_overlay;
    std::unique_ptr<PointCloudRenderer> m_pointClouds;
    Geometry::BoundingBox<Geometry::Point2<float>> m_area;
    bool m_keyCLatch = false;
    bool m_crossSectionMode = false;
    bool m_nextIsTopView = true;
    Geometry::Point2<float> m_crossSectionPos1{0, 0}, m_crossSectionPos2{0, 0};
    InputState m_input;
    bool m_conductorsReady = false;
    bool m_heightTextureReady = false;
    bool m_normalTextureReady = false;
    double m_filterTransparency = 70;
    bool m_allowedHeightsTextureReady = false;
    FloatRaster m_allowedHeights;
    FloatRaster m_terrainHeights;
    std::array<FloatRaster, 5> m_vegetationHeights;
    // Plain copies of the rasters the placement and the textures read.
    FloatImage m_terrain;
    std::array<FloatImage, 5> m_vegetation;
    int m_highVegetationCount = 0;
    int m_highPredictionCount = 0;
    int m_mediumVegetationCount = 0;
    int m_mediumPredictionCount = 0;
    ViewerCamera m_camera{{100, 300, 100}, {0, 2, -1}};
    // The device side: pipeline objects, textures, buffers, states and passes.
    std::unique_ptr<SceneRenderer> m_scene;
    Core::Ptr<Platform::Interfaces::ITimer> m_timer;
    std::chrono::steady_clock::time_point m_lastTick;
    bool m_leftButtonDown = false;
    bool m_rightButtonDown = false;
    int m_vegetationDensity = 3;
    ID3D11Device* m_nativeDevice = nullptr;
    ComPtr<ID3D11DeviceContext> m_nativeContext;
};

} // namespace Arb::Components::impl

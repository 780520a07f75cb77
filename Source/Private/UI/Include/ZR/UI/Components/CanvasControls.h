/*
 * Puts a plot and a pie chart into windows drawn through Direct3D and Direct2D. The base class
 * holds the device objects, swap chain, render targets and canvas renderer, while a derived
 * control supplies the content through three hooks: OnCreate receives the device, context and
 * renderer, OnRender draws, and OnCanvasResize takes a new size. Construction takes no arguments;
 * the parent and the graphics objects arrive afterwards through InitControls.
 */
#pragma once

#include <UI/ControlBase.h>

#include <Core/Ptr.h>
#include <Geometry/Color4.h>
#include <Geometry/Point.h>
#include <Graphics/Canvas.h>
#include <Graphics/Canvas/PieChart/PieChartImpl.h>
#include <Graphics/Canvas/Plotting/PlotImpl.h>
#include <Graphics/GraphicsWrappers.h>
#include <Graphics/Interfaces.h>

#include <cstdint>

namespace ZR::UI::Components {

namespace impl {

// A window with its own swap chain and a multisampled colour target that a Direct2D canvas
// draws into; each paint clears, lets the derived control draw, resolves and presents.
class CanvasControlBaseImpl : public ::UI::impl::BasicControlImpl {
public:
    // The largest sample count up to 8 the device offers for the swap chain's format.
    static std::uint32_t ChooseSampleCount(Graphics::IGraphicsDevice* device);

    // A separate step from construction because the hooks are pure virtual: a base constructor
    // cannot reach a derived control's OnCreate.
    void InitControls(::UI::IControl* parent, const Graphics::GraphicsInfrastructure& infrastructure,
                      const Graphics::GraphicsDevice& device, const Graphics::DeviceContext& context);
    void Render();
    void OnSize(int width, int height);

    // Stores the colour and requests no repaint itself.
    virtual void SetBackgroundColor(const Geometry::Color4<float>& color) { m_backgroundColor = color; }
    virtual void OnCreate(const Graphics::GraphicsDevice& device, const Graphics::DeviceContext& context,
                          const Graphics::CanvasRenderer& renderer) = 0;
    virtual void OnRender() = 0;
    virtual void OnCanvasResize(int width, int height) = 0;

    Graphics::CanvasRenderer GetCanvasRenderer() const { return m_canvasRenderer; }
    const Geometry::Color4<float>& GetBackgroundColor() const noexcept { return m_backgroundColor; }
    // Width and height start at 0, so code that divides by them must allow for a control that has
    // not been sized yet.
    int GetCanvasWidth() const noexcept { return m_width; }
    int GetCanvasHeight() const noexcept { return m_height; }
    std::uint32_t GetSampleCount() const noexcept { return m_sampleCount; }
    // What the control presents, for tests.
    const Core::Ptr<Graphics::ISwapChain>& GetSwapChain() const noexcept { return m_swapChain; }

protected:
    CanvasControlBaseImpl();
    ~CanvasControlBaseImpl() override;

    // Pixels of this window's DPI to 96-DPI units.
    Geometry::Point2<int> ToDip(int x, int y);

private:
    void MakeTargets();

    // Members are destroyed in reverse order of declaration, so the renderer, textures and views
    // drop their references before the swap chain, context and device do. Keep that order when
    // adding fields.
    Graphics::GraphicsInfrastructure m_infrastructure{Core::Ptr<Graphics::IGraphicsInfrastructure>()};
    Graphics::GraphicsDevice m_device;
    Graphics::DeviceContext m_context;
    Core::Ptr<Graphics::ISwapChain> m_swapChain;
    Core::Ptr<Graphics::IRenderTargetView> m_colorView;
    Core::Ptr<Graphics::IDepthStencilView> m_depthView;
    Core::Ptr<Graphics::IRenderTarget> m_colorTexture;
    // Direct3D requires a depth buffer bound together with a colour target to match its size and
    // sample count, so the two textures have to change together.
    Core::Ptr<Graphics::IDepthStencilBuffer> m_depthTexture;
    Geometry::Color4<float> m_backgroundColor{0.1f, 0.1f, 0.1f, 1.0f};
    Graphics::CanvasRenderer m_canvasRenderer;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    // Starts at the cap of ChooseSampleCount, not at a count some device was found to offer.
    std::uint32_t m_sampleCount = 8;
};

// A plot with mouse panning, wheel zoom, range reset and dragging of a series.
class PlotControlImpl : public CanvasControlBaseImpl {
public:
    PlotControlImpl() = default;

    void OnCreate(const Graphics::GraphicsDevice& device, const Graphics::DeviceContext& context,
                  const Graphics::CanvasRenderer& renderer) override;
    void OnRender() override;
    void OnCanvasResize(int width, int height) override;

    // Null on a newly constructed control, since m_plot has no initial value.
    Core::Ptr<Graphics::Canvas::Plotting::impl::PlotImpl> GetPlot() const { return m_plot; }

    bool WheelZoomsY = false;
    bool WheelZoomsBothAxes = false;
    bool PanBothAxes = false;

private:
    void Pan(int dx, int dy, bool shift);

    Core::Ptr<Graphics::Canvas::Plotting::impl::PlotImpl> m_plot;
    // (0, 0) is also a real position, so this value alone cannot tell whether a drag is running.
    Geometry::Point2<int> m_lastPosition{0, 0};
    bool m_dragging = false;
    // Holds its own reference, so the series stays alive while it is set here.
    Core::Ptr<Graphics::Canvas::Plotting::impl::PlotSeriesImpl> m_draggedSeries;
};

class PieChartControlImpl : public CanvasControlBaseImpl {
public:
    PieChartControlImpl() = default;

    // The stored colour is private to the base, so this override can change it only by calling the
    // base version; without that call GetBackgroundColor would keep returning the old colour.
    void SetBackgroundColor(const Geometry::Color4<float>& color) override;
    void OnCreate(const Graphics::GraphicsDevice& device, const Graphics::DeviceContext& context,
                  const Graphics::CanvasRenderer& renderer) override;
    void OnRender() override;
    void OnCanvasResize(int width, int height) override;

    Core::Ptr<Graphics::Canvas::PieChart::impl::PieChartImpl> GetChart() const { return m_chart; }

private:
    Core::Ptr<Graphics::Canvas::PieChart::impl::PieChartImpl> m_chart;
};

} // namespace impl

using PlotControl = Core::Ptr<impl::PlotControlImpl>;
using PieChartControl = Core::Ptr<impl::PieChartControlImpl>;

PlotControl CreatePlotControl(::UI::IControl* parent, const Graphics::GraphicsInfrastructure& infrastructure,
                              const Graphics::GraphicsDevice& device, const Graphics::DeviceContext& context);
PieChartControl CreatePieChartControl(::UI::IControl* parent, const Graphics::GraphicsInfrastructure& infrastructure,
                                      const Graphics::GraphicsDevice& device, const Graphics::DeviceContext& context);

} // namespace ZR::UI::Components

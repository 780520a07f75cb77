/*
 * Hosts Direct2D charts in child windows. The base class owns the swap chain and draws each frame
 * into its own colour and depth targets, which are then copied to the back buffer and presented.
 * The plot and pie-chart classes plug in through OnCreate, OnCanvasResize and OnRender.
 * InitControls has to run first; the targets exist only after the first non-empty WM_SIZE, and
 * until then Render does nothing. The plot also turns mouse messages into pans, zooms and lane
 * shifts, and redraws after each.
 */
#include <ZR/UI/Components/CanvasControls.h>

#include <Platform/Logger.h>
#include <UI/Theme.h>

#include <Outside/User/User.h>

#include <cstdio>
#include <exception>
#include <mutex>
#include <stdexcept>

namespace ZR::UI::Components {

namespace impl {

namespace {

using Graphics::Canvas::PieChart::impl::PieChartImpl;
using Graphics::Canvas::Plotting::impl::PlotImpl;
using Graphics::Canvas::Plotting::impl::PlotPanRequest;

// Shared by the swap chain, the sample-count query and the colour target, because the finished
// frame is copied from one to the other. Change it in one place only.
constexpr Graphics::PixelFormat CanvasFormat = Graphics::FormatB8G8R8A8;
constexpr std::uint32_t WantedSamples = 8;

[[noreturn]] void SlotNotEmpty() {
    throw std::runtime_error(
        "Must be nullptr to prevent memory leaks. Maybe default constructor initialized the object?");
}

// The cast to short keeps the sign. With the mouse captured, a pointer left of the window gives
// negative coordinates: 0xFFFF must read as -1, not 65535.
int SignedLow(LPARAM value) { return static_cast<short>(LOWORD(value)); }
int SignedHigh(LPARAM value) { return static_cast<short>(HIWORD(value)); }

} // namespace

CanvasControlBaseImpl::CanvasControlBaseImpl() : m_canvasRenderer(Graphics::CanvasRendererDirect2D, false) {}

CanvasControlBaseImpl::~CanvasControlBaseImpl() = default;

// Tries 8, 4 and 2 samples and takes the first count the device reports a quality for. When none
// is offered, or each query throws, the result stays 1, which means no multisampling.
std::uint32_t CanvasControlBaseImpl::ChooseSampleCount(Graphics::IGraphicsDevice* device) {
    std::uint32_t chosen = 1;
    for (std::uint32_t count = WantedSamples; count > 1; count /= 2) {
        try {
            if (device->GetSupportedMultisampleQuality(count, CanvasFormat) != 0) {
                chosen = count;
                break;
            }
        } catch (const std::exception&) {
            // Not offered: try fewer samples.
        }
    }
    // Logged once per process, so the message gives the count of the first control only.
    static std::once_flag logged;
    std::call_once(logged, [chosen] {
        char message[96];
        std::snprintf(message, sizeof message, "Chart controls draw with %u samples per pixel.", chosen);
        Platform::Logger::Log(Platform::Logger::LevelInfo, "ZR::UI::Components::impl::CanvasControlBaseImpl", __FILE__,
                              __LINE__, message);
    });
    return chosen;
}

void CanvasControlBaseImpl::InitControls(::UI::IControl* parent, const Graphics::GraphicsInfrastructure& infrastructure,
                                         const Graphics::GraphicsDevice& device,
                                         const Graphics::DeviceContext& context) {
    // The host window must exist before the swap chain, which is bound to m_window.
    CreateHost(parent);
    m_infrastructure = infrastructure;
    m_device = device;
    m_context = context;
    // The 10 by 10 size is a placeholder that OnSize replaces. The back buffer has a single
    // sample, since multisampling happens in the control's own colour target.
    m_swapChain = m_infrastructure
                      .CreateDxgiSwapChain(
                          m_device, m_window,
                          Graphics::SwapChainDescription(10, 10, CanvasFormat, 1, Graphics::SampleQuality::None), false)
                      .GetPtr();
    m_sampleCount = ChooseSampleCount(m_device.Get());

    m_canvasRenderer = Graphics::CanvasRenderer(Graphics::CanvasRendererDirect2D, false);
    // Without a parent, 96 DPI is assumed, which is a scale of 100 percent.
    const auto parentDpi = static_cast<float>(parent != nullptr ? GetDpiForWindow(parent->GetHandle()) : 96u);
    m_canvasRenderer->SetDpi({parentDpi, parentDpi});

    AddMessageHandler(WM_SIZE, [this](HWND, WPARAM, LPARAM lParam, LRESULT&) {
        OnSize(LOWORD(lParam), HIWORD(lParam));
        return false;
    });
    // BeginPaint and EndPaint mark the window as drawn. Without them Windows would keep sending
    // WM_PAINT.
    AddMessageHandler(WM_PAINT, [this](HWND window, WPARAM, LPARAM, LRESULT& result) {
        PAINTSTRUCT paint{};
        BeginPaint(window, &paint);
        Render();
        EndPaint(window, &paint);
        result = 0;
        return true;
    });
    if (!::UI::IsDarkMode())
        m_backgroundColor = {0.95f, 0.95f, 0.95f, 1.0f};
    // Comes last because the derived classes use the device, the context, the renderer and the
    // background colour set above.
    OnCreate(m_device, m_context, m_canvasRenderer);
}

// Converts pixels to units of 1/96 inch, the units the plot is given for pointer positions. At 144
// DPI, pixel 150 becomes 100. Integer division drops the fraction, and a DPI of zero falls back to
// 96.
Geometry::Point2<int> CanvasControlBaseImpl::ToDip(int x, int y) {
    const int dpi = GetDpi() > 0 ? GetDpi() : 96;
    return {x * 96 / dpi, y * 96 / dpi};
}

void CanvasControlBaseImpl::OnSize(int width, int height) {
    // Every non-empty size is taken, so small panes paint too.
    if (width <= 0 || height <= 0 || !m_swapChain)
        return;
    // References to the old targets go first: the renderer's, then those bound in the context,
    // then the control's own. DXGI refuses to resize buffers that are still referenced, and
    // MakeTargets demands empty slots.
    m_canvasRenderer->SetRenderTarget(nullptr);
    m_context->ClearState();
    m_colorView.Reset();
    m_depthView.Reset();
    m_colorTexture.Reset();
    m_depthTexture.Reset();
    m_width = width;
    m_height = height;
    m_swapChain->Resize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    // The chart learns the new size before the targets are made, and the renderer gets the new
    // colour texture only once it exists.
    OnCanvasResize(width, height);
    MakeTargets();
    m_canvasRenderer->SetRenderTarget(m_colorTexture.GetRaw());
}

void CanvasControlBaseImpl::MakeTargets() {
    // The create calls write through raw addresses, so a pointer still held in a slot would be
    // overwritten without being released.
    if (m_colorTexture || m_colorView || m_depthTexture || m_depthView)
        SlotNotEmpty();
    const auto width = static_cast<std::uint32_t>(m_width), height = static_cast<std::uint32_t>(m_height);
    const std::uint32_t quality = m_device->GetSupportedMultisampleQuality(m_sampleCount, CanvasFormat);
    // The order matters, as each view is made from the texture created just before it. The chain
    // stops at the first failure and throws. Colour and depth use the same sample count, which
    // Direct3D requires of targets bound together.
    if (!m_device->CreateRenderTargetEx(m_colorTexture.GetAddressOf(), width, height, CanvasFormat, m_sampleCount,
                                        static_cast<Graphics::SampleQuality>(quality)) ||
        !m_device->CreateRenderTargetView(m_colorTexture.GetRaw(), m_colorView.GetAddressOf()) ||
        !m_device->CreateDepthStencilBuffer(m_depthTexture.GetAddressOf(), width, height, m_sampleCount, quality) ||
        !m_device->CreateDepthStencilView(m_depthTexture.GetRaw(), m_depthView.GetAddressOf()))
        throw std::runtime_error("The chart control's render targets could not be made!");
}

void CanvasControlBaseImpl::Render() {
    // No targets yet, as when a paint arrives before the first non-empty size.
    if (!m_colorView || !m_depthView)
        return;
    const Geometry::Color4<float>& c = m_backgroundColor;
    m_context->ClearRenderTargetView(m_colorView.GetRaw(), c.r, c.g, c.b, c.a);
    m_context->ClearDepthStencilView(m_depthView.GetRaw(), Graphics::ClearFlags::Depth, 1.0f, 0);
    // Clearing a view does not need it to be bound, so the state may be reset after the clears. It
    // also drops targets and viewport, so both are set again for this frame.
    m_context->ClearState();
    m_context->SetRenderTargets({m_colorView.GetRaw()}, m_depthView.GetRaw());
    m_context->SetViewport(0, 0, static_cast<float>(m_width), static_cast<float>(m_height), 0.0f, 1.0f);
    // Read anew for each frame, so a window moved to a monitor with another scale draws at the
    // right size.
    const auto dpi = static_cast<float>(GetDpi());
    m_canvasRenderer->SetDpi({dpi, dpi});
    OnRender();
    // The back buffer is fetched again for each frame and released on return, so no reference is
    // left to block the next resize.
    Core::Ptr<Graphics::IRenderTarget> back;
    m_swapChain->GetRenderTarget(back.GetAddressOf());
    m_device.GetImmediateDeviceContext()->CopyRenderTarget(m_colorTexture.GetRaw(), back.GetRaw());
    m_swapChain->Present();
}

// Plot control.

void PlotControlImpl::OnCreate(const Graphics::GraphicsDevice& device, const Graphics::DeviceContext& context,
                               const Graphics::CanvasRenderer& renderer) {
    m_plot = Core::MakeObject<PlotImpl>(device.Get(), context.Get(), renderer.GetPtr().GetRaw());
    if (!::UI::IsDarkMode())
        m_plot->UseLightColours();

    AddMessageHandler(WM_LBUTTONDOWN, [this](HWND window, WPARAM, LPARAM lParam, LRESULT&) {
        m_lastPosition = ToDip(SignedLow(lParam), SignedHigh(lParam));
        // Keeps the drag going when the pointer leaves the window, until the button is released.
        SetCapture(window);
        return true;
    });
    AddMessageHandler(WM_LBUTTONUP, [this](HWND, WPARAM, LPARAM lParam, LRESULT&) {
        m_lastPosition = ToDip(SignedLow(lParam), SignedHigh(lParam));
        ReleaseCapture();
        m_dragging = false;
        m_draggedSeries.Reset();
        return true;
    });
    AddMessageHandler(WM_RBUTTONUP, [this](HWND, WPARAM, LPARAM lParam, LRESULT&) {
        // A right click in the middle of a series drag is swallowed, so the lane ranges do not
        // change under the drag.
        if (m_dragging)
            return true;
        const auto p = ToDip(SignedLow(lParam), SignedHigh(lParam));
        if (m_plot->IsInPlotArea(static_cast<float>(p.x), static_cast<float>(p.y))) {
            m_plot->UnifyLaneRanges();
            Render();
        }
        return true;
    });
    AddMessageHandler(WM_MOUSEMOVE, [this](HWND, WPARAM wParam, LPARAM lParam, LRESULT&) {
        if ((wParam & MK_LBUTTON) == 0)
            return false;
        const auto p = ToDip(SignedLow(lParam), SignedHigh(lParam));
        // Measured from the new position back to the last one, so moving right or down gives
        // negative values.
        const int dx = m_lastPosition.x - p.x, dy = m_lastPosition.y - p.y;
        const Geometry::Point2<float> at{static_cast<float>(p.x), static_cast<float>(p.y)};
        // The series is picked on a move, not on the press. While none has been found, each move
        // inside the plot area tries again, and until then the drag pans the whole plot.
        if (!m_dragging && m_plot->IsInPlotArea(at.x, at.y)) {
            m_draggedSeries = m_plot->SeriesAtLane(at);
            m_dragging = m_draggedSeries.GetRaw() != nullptr;
        }
        const bool shift = (wParam & MK_SHIFT) != 0;
        if (m_dragging) {
            if (m_plot->LaneMode) {
                auto& [low, high] = m_draggedSeries->LaneRange;
                const auto area = m_plot->GetPlotArea();
                const double areaHeight = area.max.y - area.min.y;
                if (areaHeight > 0) {
                    // Scales the move to the lane's own range. In an area 400 high with a range of
                    // 0 to 100, dragging down by 40 gives dy = -40 and a move of +10, so the range
                    // becomes 10 to 110. Its span stays the same.
                    const double move = -static_cast<double>(dy) / areaHeight * (high - low);
                    low += move;
                    high += move;
                }
                Render();
            } else {
                Pan(0, dy, shift);
            }
        } else {
            Pan(dx, dy, shift);
        }
        m_lastPosition = p;
        return true;
    });
    AddMessageHandler(WM_MOUSEWHEEL, [this](HWND window, WPARAM wParam, LPARAM lParam, LRESULT&) {
        // Counts whole notches only; a delta smaller than 120 gives 0.
        const auto notches = static_cast<float>(static_cast<short>(HIWORD(wParam)) / 120);
        // Wheel messages carry screen coordinates, unlike the other mouse messages here, so they
        // are converted to client pixels before ToDip.
        POINT screen{SignedLow(lParam), SignedHigh(lParam)};
        ScreenToClient(window, &screen);
        const auto p = ToDip(screen.x, screen.y);
        const Geometry::Point2<float> at{static_cast<float>(p.x), static_cast<float>(p.y)};
        const bool shift = (LOWORD(wParam) & MK_SHIFT) != 0;
        // Unless both axes zoom together, Shift swaps the axis: with WheelZoomsY false, the plain
        // wheel zooms x and Shift with the wheel zooms y.
        if (WheelZoomsBothAxes)
            m_plot->Zoom(at, notches, notches);
        else if (WheelZoomsY != shift)
            m_plot->Zoom(at, 0, notches);
        else
            m_plot->Zoom(at, notches, 0);
        Render();
        return true;
    });
    AddMessageHandler(WM_LBUTTONDBLCLK, [this](HWND, WPARAM, LPARAM lParam, LRESULT&) {
        const auto p = ToDip(SignedLow(lParam), SignedHigh(lParam));
        m_plot->ResetLaneRange({static_cast<float>(p.x), static_cast<float>(p.y)});
        Render();
        return true;
    });
}

// Shifts the bounds by a distance in screen units. When the pan is vertical, the lane range of
// each series moves by the same distance in data units.
void PlotControlImpl::Pan(int dx, int dy, bool shift) {
    const bool vertical = PanBothAxes || shift;
    const PlotPanRequest request{dx, dy, vertical, false, m_plot.GetRaw()};
    // Both points are converted before SetBounds, since new bounds can change the mapping. Their
    // difference is the distance in data units, whatever value lies at the screen origin.
    const auto origin = m_plot->ScreenToData(0.0f, 0.0f);
    const auto moved = m_plot->ScreenToData(static_cast<float>(dx), static_cast<float>(dy));
    m_plot->SetBounds(request.Shift(m_plot->GetBounds()));
    if (vertical)
        for (const auto& series : m_plot->GetSeries()) {
            series->LaneRange.first += moved.y - origin.y;
            series->LaneRange.second += moved.y - origin.y;
        }
    Render();
}

void PlotControlImpl::OnRender() { m_plot->Draw(); }

void PlotControlImpl::OnCanvasResize(int width, int height) {
    const auto dpi = static_cast<float>(GetDpi());
    // The DPI is set before the plot lays itself out for the new size.
    GetCanvasRenderer()->SetDpi({dpi, dpi});
    m_plot->Resize(width, height);
}

// Pie-chart control.

void PieChartControlImpl::OnCreate(const Graphics::GraphicsDevice& device, const Graphics::DeviceContext& context,
                                   const Graphics::CanvasRenderer& renderer) {
    m_chart = Core::MakeObject<PieChartImpl>(device.Get(), context.Get(), renderer);
    // Applies the colour again now that the chart exists; InitControls may have chosen it before
    // there was a chart to receive it.
    SetBackgroundColor(GetBackgroundColor());
    if (::UI::IsDarkMode())
        m_chart->TextBrush->SetColor(0.9f, 0.9f, 0.9f, 1.0f);
    else
        m_chart->TextBrush->SetColor(0.0f, 0.0f, 0.0f, 1.0f);
}

void PieChartControlImpl::SetBackgroundColor(const Geometry::Color4<float>& color) {
    CanvasControlBaseImpl::SetBackgroundColor(color);
    // Before OnCreate only the base class stores the colour, and OnCreate passes it on later.
    if (!m_chart)
        return;
    m_chart->BackgroundColour = color;
    m_chart->BackgroundBrush->SetColor(color);
}

void PieChartControlImpl::OnRender() { m_chart->Draw(); }

// Gives the chart its size both in pixels and in units of 1/96 inch. At 144 DPI, 1500 pixels
// become 1000; fractions are cut off.
void PieChartControlImpl::OnCanvasResize(int width, int height) {
    const Geometry::Point2<float> dpi = GetCanvasRenderer()->GetDpi();
    m_chart->WidthPx = static_cast<float>(width);
    m_chart->HeightPx = static_cast<float>(height);
    m_chart->WidthDip = static_cast<std::int32_t>(static_cast<float>(width) * 96.0f / dpi.x);
    m_chart->HeightDip = static_cast<std::int32_t>(static_cast<float>(height) * 96.0f / dpi.y);
}

} // namespace impl

PlotControl CreatePlotControl(::UI::IControl* parent, const Graphics::GraphicsInfrastructure& infrastructure,
                              const Graphics::GraphicsDevice& device, const Graphics::DeviceContext& context) {
    // Set up in two steps because InitControls calls OnCreate, which would not reach the derived
    // class from a base constructor.
    auto control = Core::MakeObject<impl::PlotControlImpl>();
    control->InitControls(parent, infrastructure, device, context);
    return control;
}

PieChartControl CreatePieChartControl(::UI::IControl* parent, const Graphics::GraphicsInfrastructure& infrastructure,
                                      const Graphics::GraphicsDevice& device, const Graphics::DeviceContext& context) {
    auto control = Core::MakeObject<impl::PieChartControlImpl>();
    control->InitControls(parent, infrastructure, device, context);
    return control;
}

} // namespace ZR::UI::Components

/*
 * Tests the plot and pie chart controls in real windows on an X server. Each test makes a parent
 * window and a control, feeds the control Win32 messages or direct calls, and checks the bounds,
 * series ranges or pixels that result. Messages go straight to the control, so their effect on the
 * bounds can be read as soon as the call returns, while drawn pixels may need a wait. The plot has
 * no canvas until its first WM_SIZE, so sizing comes before any rendering. Two tests compare the
 * window with a stored picture.
 */
#include <ZR/UI/Components/CanvasControls.h>

#include <Graphics/GraphicsWrappers.h>
#include <Outside/User/User.h>

#include <gtest/gtest.h>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include "GraphicsDeviceSuite.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Graphics::Canvas::Plotting::impl::DataBox;
using Graphics::Canvas::Plotting::impl::PlotSeriesImpl;
using ZR::UI::Components::CreatePieChartControl;
using ZR::UI::Components::CreatePlotControl;
using ZR::UI::Components::PieChartControl;
using ZR::UI::Components::PlotControl;
using ZrTesting::PixelAt;
using ZrTesting::PumpUntil;

// Packs the channels as 0xRRGGBB, the form in which window pixels are compared: Rgb(242, 242, 242)
// is 0xF2F2F2.
constexpr unsigned long Rgb(int r, int g, int b) { return (r << 16) | (g << 8) | b; }

// The casts keep the low 16 bits, so a negative coordinate stays in its own half: -5 becomes
// 0xFFFB.
LPARAM At(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }
// Keys go in the low word and the signed delta in the high word. A delta of -120 is stored as
// 0xFF88; read back as unsigned it would be 65416, which is 545 notches of 120 instead of -1.
WPARAM Wheel(int keys, int delta) { return MAKEWPARAM(static_cast<WORD>(keys), static_cast<WORD>(delta)); }

// One X server and one graphics device for the suite; every test its own window and control.
class CanvasControlsXvfb : public UITesting::GraphicsDeviceSuite {
protected:
    static void SetUpTestSuite() { StartXServer({.screen = "1024x768x24", .fonts = ZR_TEST_FONTS_CONF}); }
    CanvasControlsXvfb() : GraphicsDeviceSuite(u"chart") {}
    // The controls were made from the base's window, device and context, so they are released
    // before the base takes those down.
    void TearDown() override {
        m_plot.Reset();
        m_chart.Reset();
        GraphicsDeviceSuite::TearDown();
    }

    // Leaves m_plot sized and its view at 0 to 100 on both axes, the start from which the expected
    // bounds are counted. The ASSERT macros need a function returning void, so the plot is handed
    // over in the member rather than returned.
    void MakePlot(int width = 400, int height = 300) {
        MakeParent(width, height);
        m_plot = CreatePlotControl(m_parent.GetRaw(), m_infrastructure, m_device, m_context);
        ASSERT_TRUE(m_plot);
        // No targets before the first WM_SIZE, which the owner's layout brings.
        ASSERT_EQ(m_plot->GetCanvasWidth(), 0);
        Send(WM_SIZE, 0, At(width, height));
        ASSERT_EQ(m_plot->GetCanvasWidth(), width);
        ASSERT_EQ(m_plot->GetCanvasHeight(), height);
        m_plot->GetPlot()->SetBounds({{0, 0}, {100, 100}});
    }
    // Works on m_plot only; the pie chart test sends to m_chart itself.
    LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) { return m_plot->SendMessage(message, wParam, lParam); }
    DataBox Bounds() { return m_plot->GetPlot()->GetBounds(); }
    // A drag with the left button from one pixel to another, in two messages.
    void Drag(int x0, int y0, int x1, int y1, WPARAM keys = 0) {
        Send(WM_LBUTTONDOWN, MK_LBUTTON | keys, At(x0, y0));
        Send(WM_MOUSEMOVE, MK_LBUTTON | keys, At(x1, y1));
        // The release carries no MK_LBUTTON, because the key state of WM_LBUTTONUP describes the
        // buttons after the left one went up.
        Send(WM_LBUTTONUP, keys, At(x1, y1));
    }

    // A test fills one of these two and leaves the other null, so TearDown can reset both without
    // asking which was used.
    PlotControl m_plot;
    PieChartControl m_chart;
};

TEST_F(CanvasControlsXvfb, TargetsTakeTheLargestSampleCountUpToEightTheDeviceOffers) {
    MakePlot();
    const std::uint32_t samples = m_plot->GetSampleCount();
    EXPECT_TRUE(samples == 1 || samples == 2 || samples == 4 || samples == 8) << samples;
    // One sample is plain drawing without multisampling, so support is asked for only above that.
    if (samples > 1) {
        EXPECT_NE(m_device->GetSupportedMultisampleQuality(samples, Graphics::FormatB8G8R8A8), 0u);
    }
    // The next larger count must have no quality levels, or the control should have chosen it.
    // With 4 samples, for example, the device must refuse 8; at 8 the upper limit is reached and
    // nothing is left to ask.
    if (samples < 8) {
        EXPECT_EQ(m_device->GetSupportedMultisampleQuality(samples * 2, Graphics::FormatB8G8R8A8), 0u);
    }
}

TEST_F(CanvasControlsXvfb, ASmallPaneIsPaintedAndEmptySizesKeepTheTargets) {
    // 200 x 400 is below the old "both sides above 200" rule: it must still paint.
    MakePlot(200, 400);
    EXPECT_EQ(m_plot->GetCanvasWidth(), 200);
    m_plot->Render();
    EXPECT_TRUE(Shows(3, 3, Rgb(242, 242, 242))) << "the light background";
    // Only the width is empty here, yet the height must stay at 400 as well: the 50 is not taken
    // on its own.
    m_plot->OnSize(0, 50);
    EXPECT_EQ(m_plot->GetCanvasWidth(), 200) << "an empty size keeps the last one";
    EXPECT_EQ(m_plot->GetCanvasHeight(), 400);
}

TEST_F(CanvasControlsXvfb, TheWheelZoomsTheAxisItsSwitchesAndShiftChoose) {
    MakePlot();
    // Each whole notch of 120 adds 1 to the chosen axis's first number and takes 2 from its
    // second, so 240 gives 2 and 96, and -120 gives -1 and 102. Shift and WheelZoomsY cancel each
    // other out when both are on, and WheelZoomsBothAxes overrides the two.
    const struct {
        bool zoomsY, both;
        int keys, delta;
        DataBox expected;
    } cases[] = {
        {false, false, 0, 120, {{1, 0}, {98, 100}}},        // plain: x
        {false, false, MK_SHIFT, 120, {{0, 1}, {100, 98}}}, // Shift: y
        {true, false, 0, 120, {{0, 1}, {100, 98}}},         // WheelZoomsY: y
        {true, false, MK_SHIFT, 120, {{1, 0}, {98, 100}}},  // both: x again
        {false, true, 0, 120, {{1, 1}, {98, 98}}},          // both axes
        {false, true, MK_SHIFT, 120, {{1, 1}, {98, 98}}},   // Shift has no effect
        {false, false, 0, -120, {{-1, 0}, {102, 100}}},     // a notch back is -1, not 545
        {false, false, 0, 240, {{2, 0}, {96, 100}}},        // two notches
        {false, false, 0, 100, {{0, 0}, {100, 100}}},       // less than a notch
    };
    for (const auto& c : cases) {
        // The same plot serves all the cases, so without this the zooms would add up from one case
        // to the next.
        m_plot->GetPlot()->SetBounds({{0, 0}, {100, 100}});
        m_plot->WheelZoomsY = c.zoomsY;
        m_plot->WheelZoomsBothAxes = c.both;
        EXPECT_EQ(Send(WM_MOUSEWHEEL, Wheel(c.keys, c.delta), At(200, 150)), 0);
        EXPECT_EQ(Bounds(), c.expected) << c.zoomsY << c.both << " keys " << c.keys << " delta " << c.delta;
    }
}

TEST_F(CanvasControlsXvfb, ALeftDragPansHorizontallyUnlessShiftOrPanBothAxes) {
    MakePlot();
    auto plot = m_plot->GetPlot();
    // The expected pan is measured with the plot's own mapping, before a drag changes it. Taking
    // the difference of two points cancels the mapping's offset, so the test does not depend on
    // where the plot area lies in the window.
    const auto origin = plot->ScreenToData(0, 0);
    const auto moved = plot->ScreenToData(-10, -20);
    const double dx = moved.x - origin.x, dy = moved.y - origin.y;
    // A zero span would let the checks below pass without any panning.
    ASSERT_NE(dx, 0.0);
    ASSERT_NE(dy, 0.0);

    // The pointer moves right 10 and down 20: the view moves by the data span of (-10, -20).
    Drag(150, 150, 160, 170);
    EXPECT_DOUBLE_EQ(Bounds().min.x, dx);
    EXPECT_DOUBLE_EQ(Bounds().min.y, 0.0) << "no vertical pan without Shift";

    // Back to a minimum of 0, so that the next drag's result equals its own shift and not the sum
    // of two.
    plot->SetBounds({{0, 0}, {100, 100}});
    Drag(150, 150, 160, 170, MK_SHIFT);
    EXPECT_DOUBLE_EQ(Bounds().min.y, dy) << "Shift pans vertically too";

    plot->SetBounds({{0, 0}, {100, 100}});
    m_plot->PanBothAxes = true;
    Drag(150, 150, 160, 170);
    EXPECT_DOUBLE_EQ(Bounds().min.x, dx);
    EXPECT_DOUBLE_EQ(Bounds().min.y, dy);

    // Without the left button a move is left to the default procedure.
    plot->SetBounds({{0, 0}, {100, 100}});
    Send(WM_MOUSEMOVE, 0, At(300, 250));
    EXPECT_EQ(Bounds(), (DataBox{{0, 0}, {100, 100}}));
}

TEST_F(CanvasControlsXvfb, PointerPositionsAreInNinetySixDpiUnits) {
    // Set before the window and the control are made, so the plot starts at twice 96 DPI and
    // pointer distances in pixels count half.
    ZRUser_SetSystemDpi(192);
    MakePlot();
    ASSERT_EQ(m_plot->GetDpi(), 192);
    auto plot = m_plot->GetPlot();
    const auto origin = plot->ScreenToData(0, 0);
    const auto five = plot->ScreenToData(-5, 0);
    // 10 pixels at 192 DPI are 5 units.
    Drag(100, 100, 110, 100);
    EXPECT_DOUBLE_EQ(Bounds().min.x, five.x - origin.x);
}

TEST_F(CanvasControlsXvfb, ARightClickAlignsTheSeriesRangesOnlyInsideThePlotArea) {
    MakePlot();
    auto plot = m_plot->GetPlot();
    // Each series starts with a range that ends at its own top, so an alignment shows as 5 turning
    // into 9. LaneRange is written last, after AddPoints and AddSeries, so nothing they do to it
    // can alter the start value.
    auto series = [&](double top) {
        auto made = Core::MakeObject<PlotSeriesImpl>(m_plot->GetCanvasRenderer().Get(), "s",
                                                     Geometry::Color4<float>{1, 0, 0, 1}, "");
        made->AddPoints({{0, 0}, {1, top}});
        plot->AddSeries(made.GetRaw());
        made->LaneRange = {0, top};
        return made;
    };
    auto a = series(5), b = series(9);
    const auto area = plot->GetPlotArea();
    // Five pixels left of the area but level with it, so it is x alone that puts the click
    // outside.
    Send(WM_RBUTTONUP, 0, At(static_cast<int>(area.min.x) - 5, static_cast<int>(area.min.y) + 5));
    EXPECT_EQ(a->LaneRange, (std::pair<double, double>{0, 5})) << "outside: nothing changes";
    const int inX = static_cast<int>(area.min.x), inY = static_cast<int>(area.min.y);
    Send(WM_RBUTTONUP, 0, At(inX, inY));
    EXPECT_EQ(a->LaneRange, (std::pair<double, double>{0, 9})) << "the edge is inside";
    EXPECT_EQ(b->LaneRange, (std::pair<double, double>{0, 9}));
}

TEST_F(CanvasControlsXvfb, ADoubleClickResetsTheSeriesRangesToTheirData) {
    MakePlot();
    auto plot = m_plot->GetPlot();
    auto series = Core::MakeObject<PlotSeriesImpl>(m_plot->GetCanvasRenderer().Get(), "s",
                                                   Geometry::Color4<float>{1, 0, 0, 1}, "");
    series->AddPoints({{0, 2}, {1, 7}});
    plot->AddSeries(series.GetRaw());
    // Far wider than the data, so a reset to the lowest and highest y, 2 and 7, cannot be confused
    // with a range left alone.
    series->LaneRange = {-50, 50};
    EXPECT_EQ(Send(WM_LBUTTONDBLCLK, MK_LBUTTON, At(200, 150)), 0);
    EXPECT_EQ(series->LaneRange, (std::pair<double, double>{2, 7}));
}

TEST_F(CanvasControlsXvfb, APlotLooksAsStored) {
    MakePlot(400, 300);
    auto plot = m_plot->GetPlot();
    plot->ClearInformationText();
    plot->SetAxisTitles("Distance", "Height");
    auto series = Core::MakeObject<PlotSeriesImpl>(m_plot->GetCanvasRenderer().Get(), "line",
                                                   Geometry::Color4<float>{0.8f, 0.1f, 0.1f, 1}, "");
    // Gives 21 points from x = 0 to x = 100 whose y stays between 10 and 90, so the whole curve
    // fits the bounds set below.
    std::vector<Geometry::Point2<double>> points;
    for (int i = 0; i <= 20; ++i)
        points.push_back({i * 5.0, 50 + 40 * std::sin(i / 3.0)});
    series->AddPoints(points);
    series->SetPointSize(8);
    plot->AddSeries(series.GetRaw());
    plot->SetBounds({{0, 0}, {100, 100}});
    plot->UpdatePointBuffer();
    m_plot->Render();
    // The picture may be compared only once the frame has reached the window; either of the two
    // greys at this pixel counts as drawn.
    ASSERT_TRUE(PumpUntil([&] { return Pixel(2, 2) == Rgb(242, 242, 242) || Pixel(2, 2) == Rgb(229, 229, 229); }));
    ZrTesting::ExpectLooksLike(m_display, m_native, Picture("PlotControl.png"));
}

TEST_F(CanvasControlsXvfb, APieChartLooksAsStoredAndFollowsTheBackground) {
    // The ring (radius 120) takes the left half, the legend the right one.
    MakeParent(640, 300);
    m_chart = CreatePieChartControl(m_parent.GetRaw(), m_infrastructure, m_device, m_context);
    m_chart->SendMessage(WM_SIZE, 0, At(640, 300));
    ASSERT_EQ(m_chart->GetCanvasWidth(), 640);
    using Graphics::Canvas::PieChart::impl::PieChartSeriesImpl;
    auto chart = m_chart->GetChart();
    // The values 3 and 1 give slices of three quarters and one quarter. The Ptr is a temporary
    // that lets go at the end of the statement, so the series lives on through the chart's own
    // reference.
    chart->AddSeries(
        Core::MakeObject<PieChartSeriesImpl>("a", 3.0f, Geometry::Color4<float>{0.9f, 0.2f, 0.2f, 1}, "a").GetRaw());
    chart->AddSeries(
        Core::MakeObject<PieChartSeriesImpl>("b", 1.0f, Geometry::Color4<float>{0.2f, 0.4f, 0.9f, 1}, "b").GetRaw());
    m_chart->SetBackgroundColor({1, 1, 1, 1});
    EXPECT_EQ(chart->BackgroundColour, (Geometry::Color4<float>{1, 1, 1, 1}));
    // The slices grow over some frames; the last one draws fresh labels.
    for (int i = 0; i < 60; ++i) {
        // Moving the last update a second into the past makes the labels due on this frame. The
        // loop could otherwise finish before their next update, leaving labels from slices that
        // were still growing.
        if (i == 59)
            chart->LastLabelUpdate -= std::chrono::seconds(1);
        m_chart->Render();
    }
    ASSERT_TRUE(Shows(2, 2, Rgb(255, 255, 255)));
    ZrTesting::ExpectLooksLike(m_display, m_native, Picture("PieChartControl.png"));
}

} // namespace

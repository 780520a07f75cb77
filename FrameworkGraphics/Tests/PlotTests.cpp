/*
 * Tests the plot from its arithmetic up to finished pictures: tick steps and labels, margins,
 * lanes, zooming, picking, series data and rendering. Most tests use a plot without a Direct3D
 * device and read its fields directly or draw it through the canvas into a cairo surface in
 * memory. One test creates a real device to cover the point pass. Adding the first series sets the
 * plot's bounds, so tests that need other bounds call SetBounds after adding. A test that hands
 * the canvas a local target detaches it again before that target goes away.
 */
#include "Dxgi/GraphicsInfrastructureImpl.h"
#include <Graphics/Canvas/Plotting/PlotImpl.h>

#include <Graphics/Canvas.h>

#include <Core/ObjectImpl.h>
#include <Outside/Gdi/Gdi.h>
#include <ZrTesting/Exceptions.h>

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace Graphics;
using namespace Graphics::Canvas::Plotting::impl;

// The initialiser exists for its side effects, which must happen before fonts or the software
// renderer are first used; the constant's value is not read.
const int g_fonts = [] {
    setenv("FONTCONFIG_FILE", ZR_TEST_FONTS_CONF, 1);
    setenv("ZR_WINDOW_BACKEND", "offscreen", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    // One rendering thread: leak checks at exit stop every thread, and Mesa's pool can
    // keep them from doing so on a loaded machine.
    setenv("LP_NUM_THREADS", "0", 0);
    return 0;
}();

// A render target backed by a cairo image, so a test can draw without a graphics device and read
// the pixels straight from memory. It owns the image from construction to destruction and lends it
// out through Surface, so callers must not destroy that pointer.
class SurfaceTarget final : public Core::impl::ObjectImpl<IRenderTarget> {
public:
    SurfaceTarget(int width, int height)
        : m_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)), m_width(width), m_height(height) {}
    ~SurfaceTarget() override { cairo_surface_destroy(m_surface); }
    bool GetDC(bool, HDC* dc) override {
        // Each call makes a new DC on the same image and keeps it in m_dc for ReleaseDC to delete.
        // One DC is tracked at a time, so calls have to come in pairs.
        m_dc = ZRGdi_CreateSurfaceDC(m_surface, 0, 0, nullptr);
        *dc = m_dc;
        return m_dc != nullptr;
    }
    void ReleaseDC(RECT*) override {
        ZRGdi_DeleteDC(m_dc);
        m_dc = nullptr;
    }
    // The image keeps the size given to the constructor, which GetWidth and GetHeight go on
    // reporting.
    void ResizeBuffers(std::uint32_t, std::uint32_t) override {}
    RenderTargetType GetType() override { return RenderTargetType::Software; }
    std::uint32_t GetWidth() override { return static_cast<std::uint32_t>(m_width); }
    std::uint32_t GetHeight() override { return static_cast<std::uint32_t>(m_height); }
    // Matches CAIRO_FORMAT_ARGB32 on a little-endian machine, where the 32-bit value 0xAARRGGBB
    // lies in memory as blue, green, red, alpha.
    PixelFormat GetFormat() override { return FormatB8G8R8A8; }
    bool IsGdiCompatible() override { return true; }
    bool IsMultisampled() override { return false; }
    cairo_surface_t* Surface() const noexcept { return m_surface; }

private:
    cairo_surface_t* m_surface;
    HDC m_dc = nullptr;
    int m_width;
    int m_height;
};

// Time spans are counted in units of 100 ns, ten million to the second. A day is 864,000,000,000
// units, which is why these need 64 bits.
constexpr std::int64_t Second = 10000000;
constexpr std::int64_t Day = 86400 * Second;

// Holds a 400 by 300 plot without device or context, so drawing goes through the canvas. The
// canvas is declared before the plot, so it is built first and destroyed last. The pixel positions
// in the tests depend on this size unless they call Resize.
class Plot : public ::testing::Test {
protected:
    Plot() : m_canvas(CanvasRendererDirect2D, false) {
        m_plot = Core::MakeObject<PlotImpl>(nullptr, nullptr, m_canvas.Get());
        m_plot->Resize(400, 300);
    }

    // Points go in before the series joins the plot, because the plot takes its bounds from the
    // first series at that moment. With add set to false the caller can style and fill the series
    // first, or choose the order of adding.
    Core::Ptr<PlotSeriesImpl> AddSeries(const std::string& name, const std::vector<Geometry::Point2<double>>& points,
                                        bool add = true) {
        auto series = Core::MakeObject<PlotSeriesImpl>(m_canvas.Get(), name, Geometry::Color4<float>{1, 0, 0, 1}, "");
        series->AddPoints(points);
        if (add)
            m_plot->AddSeries(series.GetRaw());
        return series;
    }
    std::string Label(const std::vector<Core::Ptr<ITextLayout>>& pool, std::size_t k) {
        const std::u16string text = pool[k]->GetText();
        return {text.begin(), text.end()};
    }

    CanvasRenderer m_canvas;
    Core::Ptr<PlotImpl> m_plot;
};

TEST_F(Plot, TickStepsFollowTheLogarithmOfTheRange) {
    // The expected steps fit the power of ten at or above the range, halved while the fraction of
    // the range's logarithm is below one half. That limit lies at the square root of 1000, about
    // 31.6, so 31 gives 50 and 32 gives 100. An exact power such as 10 has a fraction of 0 and
    // gives 5.
    const struct {
        double range, step;
    } cases[] = {{100, 50}, {50, 100}, {20, 50}, {31, 50}, {32, 100}, {1, 0.5}, {10, 5}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(m_plot->GetTickStep(0, c.range), c.step) << c.range;
}

TEST_F(Plot, NumericTicksRunTwoStepsInTenthsInsideThePlotArea) {
    const CanvasBox area{{0, 0}, {100, 100}};
    // The step for a range of 100 is 50, and ticks stand a tenth of it apart, so every 5 units.
    // The area is 100 pixels wide, so one unit is one pixel. The tick at the far end, 100, is left
    // out, which makes 20 ticks and not 21.
    auto ticks = m_plot->ComputeNumericTicks(0, 0, 100, area, m_plot->XLabels, "m");
    ASSERT_EQ(ticks.size(), 20u);
    EXPECT_FLOAT_EQ(ticks.front(), 0.0f);
    EXPECT_FLOAT_EQ(ticks.back(), 95.0f);
    EXPECT_EQ(Label(m_plot->XLabels, 1), "5 m");
    EXPECT_EQ(Label(m_plot->XLabels, 20), "000.00"); // beyond the ticks: untouched

    const struct {
        double min, max;
        std::string unit, second;
    } labels[] = {{0, 1, "", "0.05"}, {0, 10, "", "0.5"}, {0, 100, "km", "5 km"}};
    for (const auto& c : labels) {
        // Every call writes its labels into the same pool from index 0, so the checks look at the
        // text of the latest call. For 0 to 1 the step is 0.5 and the second label 0.05.
        m_plot->ComputeNumericTicks(0, c.min, c.max, area, m_plot->XLabels, c.unit);
        EXPECT_EQ(Label(m_plot->XLabels, 1), c.second) << c.max;
    }
    // A step of 0.5 gives two decimals.
    m_plot->ComputeNumericTicks(1, 0, 1, area, m_plot->YLabels, "");
    EXPECT_EQ(Label(m_plot->YLabels, 0), "0.00");

    // Neither an empty nor a reversed range has a logarithm to take a step from, so both must
    // return without ticks.
    EXPECT_TRUE(m_plot->ComputeNumericTicks(0, 5, 5, area, m_plot->XLabels, "").empty());
    EXPECT_TRUE(m_plot->ComputeNumericTicks(0, 7, 3, area, m_plot->XLabels, "").empty());
}

// The rows sit around the limits between units: 90 days still count in days, 91 already in months.
// A row's span is in 100 ns units, so the bare 30 stands for 3 microseconds.
TEST_F(Plot, TimeUnitsAndStepsFollowTheSpan) {
    const struct {
        std::int64_t span;
        TimeTickUnit unit;
        std::int64_t step;
    } cases[] = {
        {90 * Day, TimeTickUnit::Days, 20},
        {91 * Day, TimeTickUnit::Months, 1},
        {400 * Day, TimeTickUnit::Months, 2},
        {4 * Second / 1000, TimeTickUnit::Microseconds, 500},
        {3 * Second / 1000, TimeTickUnit::Microseconds, 500},
        {30, TimeTickUnit::Nanoseconds, 500},
        {5 * Second, TimeTickUnit::Milliseconds, 500},
        {30 * Second, TimeTickUnit::Seconds, 5},
        {2 * 3600 * Second, TimeTickUnit::Minutes, 10},
        {20 * 3600 * Second, TimeTickUnit::Hours, 2},
        {3000 * Day, TimeTickUnit::Years, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlotImpl::GetTimeTickUnit(c.span), c.unit) << c.span;
        EXPECT_EQ(PlotImpl::GetTimeStep(c.unit, c.span), c.step) << c.span;
    }
}

TEST_F(Plot, TimeTicksStartFromWholeUnitsAndCarryTheirLabels) {
    const CanvasBox area{{0, 0}, {1000, 100}};
    // 4 ms from 2024-03-01 12:00:00.0013: every 500 us from the whole millisecond.
    const double start = 1709294400.0013;
    // The whole millisecond, 1000 us, lies before the start at 1300 us, so the first tick shown is
    // 1500 us. Labels count microseconds within the second. A double near 1.7e9 resolves about
    // 0.24 us, fine enough for these steps.
    auto ticks = m_plot->ComputeTimeTicks(0, start, start + 0.004, area, m_plot->XLabels);
    ASSERT_EQ(ticks.size(), 7u);
    EXPECT_EQ(Label(m_plot->XLabels, 0), "12:00:00 001500us\n2024-03-01");
    EXPECT_EQ(Label(m_plot->XLabels, 1), "12:00:00 002000us\n2024-03-01");

    // 90 days from 2024-01-15: every 20 days from the 1st, back to the 1st in a new month.
    const double january15 = 1705276800.0;
    // Counting begins on 1 January, which lies before the range, so 21 January is the first label.
    // Another 20 days would reach 10 February, but a new month restarts at its 1st. The range ends
    // on 14 April, before the 21st.
    ticks = m_plot->ComputeTimeTicks(0, january15, january15 + 90 * 86400.0, area, m_plot->XLabels);
    std::vector<std::string> days;
    for (std::size_t k = 0; k < ticks.size(); ++k)
        days.push_back(Label(m_plot->XLabels, k));
    EXPECT_EQ(days, (std::vector<std::string>{"2024-01-21", "2024-02-01", "2024-02-21", "2024-03-01", "2024-03-21",
                                              "2024-04-01"}));

    // Months before 1600 give no ticks.
    const double year1500 = -14831769600.0;
    // A span of 200 days is above the 90-day limit for days, so this goes through the month unit.
    EXPECT_TRUE(m_plot->ComputeTimeTicks(0, year1500, year1500 + 200 * 86400.0, area, m_plot->XLabels).empty());
}

TEST_F(Plot, NanosecondTicksAlwaysAdvance) {
    const CanvasBox area{{0, 0}, {1000, 100}};
    // Spans below 100 ns and far outside the clamped range end, with at most 101 ticks.
    const double base = 1709294400.0;
    // Near 1.7e9 neighbouring doubles are about 2.4e-7 apart, so adding 1e-9 or 5e-8 gives back
    // the base itself and the span is zero. The 3e-6 case is the one here with a real width, about
    // 30 units of 100 ns.
    for (double span : {0.0, 1e-9, 5e-8, 3e-6}) {
        auto ticks = m_plot->ComputeTimeTicks(0, base, base + span, area, m_plot->XLabels);
        EXPECT_LE(ticks.size(), 101u);
    }
    // These limits do not fit a 64-bit tick count, so they have to be clamped before conversion.
    // In the next call a NaN start makes every ordered comparison false, so the loop's end must
    // not hang on one. The checks limit the tick count and say nothing about positions.
    auto ticks = m_plot->ComputeTimeTicks(0, -1e300, 1e300, area, m_plot->XLabels);
    EXPECT_LE(ticks.size(), 101u);
    ticks = m_plot->ComputeTimeTicks(0, std::nan(""), base, area, m_plot->XLabels);
    EXPECT_LE(ticks.size(), 101u);
}

TEST_F(Plot, UnitsAndTheirErrors) {
    m_plot->SetUnits("s", "kg");
    EXPECT_EQ(m_plot->GetUnit(0), "s");
    EXPECT_EQ(m_plot->GetUnit(1), "kg");
    // Axis 0 is x and axis 1 is y. Any other number has no unit, and the first one past them must
    // throw and not return an empty text.
    ZR_EXPECT_THROW_MESSAGE(m_plot->GetUnit(2), "Invalid enum");
    m_plot->SetBounds({{0, 0}, {12.5, 3}});
    const std::u16string caption = m_plot->BoundsLayout->GetText();
    EXPECT_EQ(std::string(caption.begin(), caption.end()), "Bounds:\nX: 12.50 s\nY: 3.00 kg\n");
}

TEST_F(Plot, MarginsAndLanes) {
    // The margin is 10 pixels on each side. Titles and labels take another 70 on the left and 70
    // at the bottom, which gives 80 and 220. With both switched off, only the plain margin is
    // left.
    EXPECT_EQ(m_plot->GetPlotArea(), (CanvasBox{{80, 10}, {390, 220}}));
    m_plot->SetAxisTitles("", "");
    m_plot->ShowXLabels = m_plot->ShowYLabels = false;
    EXPECT_EQ(m_plot->GetPlotArea(), (CanvasBox{{10, 10}, {390, 290}}));
    EXPECT_FALSE(m_plot->IsInPlotArea(9.9f, 50));
    EXPECT_TRUE(m_plot->IsInPlotArea(10, 10));
    // At 15 by 15 the margins overlap: the area would run from 10 to 5, so no point can lie inside
    // it.
    m_plot->Resize(15, 15);
    EXPECT_FALSE(m_plot->IsInPlotArea(12, 12));
    m_plot->Resize(400, 300);

    m_plot->LaneMode = true;
    auto first = AddSeries("a", {{0, 0}, {1, 5}});
    auto second = AddSeries("b", {{0, 2}, {1, 9}});
    auto third = AddSeries("c", {{0, 1}, {1, 2}});
    // Each of the three lanes takes 30 pixels left of the plot area, which moves its edge from 10
    // to 10 + 3 * 30 = 100.
    EXPECT_EQ(m_plot->GetPlotArea().min.x, 100.0f);
    const CanvasBox strip = m_plot->GetLaneStrip();
    EXPECT_EQ(strip.min.x, 10.0f);
    EXPECT_EQ(strip.max.x, 100.0f);
    // Lanes run leftwards from the plot area in the order the series were added. The changes fall
    // between 66 and 65 and between 36 and 35, 30 pixels apart, and a position right of the strip
    // belongs to no series.
    const struct {
        float x;
        PlotSeriesImpl* series;
    } lanes[] = {{100, first.GetRaw()}, {66, first.GetRaw()}, {65, second.GetRaw()},
                 {36, second.GetRaw()}, {35, third.GetRaw()}, {10, third.GetRaw()}};
    for (const auto& c : lanes)
        EXPECT_EQ(m_plot->SeriesAtLane({c.x, 50}).GetRaw(), c.series) << c.x;
    EXPECT_EQ(m_plot->SeriesAtLane({101, 50}).GetRaw(), nullptr);
    // Later series take the first series' lane range; the first sets the bounds.
    EXPECT_EQ(second->LaneRange, (std::pair<double, double>{0, 5}));
    EXPECT_EQ(m_plot->GetBounds(), (DataBox{{0, 0}, {1, 5}}));

    // The series span 0 to 5, 2 to 9 and 1 to 2, and the smallest range that holds them all is 0
    // to 9. ResetLaneRange then returns the lane under the given point to its own data; x = 80
    // lies in the first lane.
    m_plot->UnifyLaneRanges();
    for (const auto& series : m_plot->GetSeries())
        EXPECT_EQ(series->LaneRange, (std::pair<double, double>{0, 9}));
    m_plot->ResetLaneRange({80, 50});
    EXPECT_EQ(first->LaneRange, (std::pair<double, double>{0, 5}));
    EXPECT_EQ(second->LaneRange, (std::pair<double, double>{0, 9}));
    // Over a lane, zooming changes that lane's range and leaves the plot's bounds alone. Ten steps
    // take a tenth of the range of 5 off the top, which gives 4.5.
    m_plot->Zoom({80, 50}, 0, 10);
    EXPECT_DOUBLE_EQ(first->LaneRange.second, 4.5);
    EXPECT_EQ(m_plot->GetBounds(), (DataBox{{0, 0}, {1, 5}}));
}

TEST_F(Plot, ZoomAndStretchMoveTheEdgesByShares) {
    // Zoom and Stretch work on the current bounds, so each check sets them back to 0 to 100 first,
    // where a move of one unit is one percent.
    m_plot->SetBounds({{0, 0}, {100, 100}});
    m_plot->Zoom({200, 100}, 1, 0);
    EXPECT_EQ(m_plot->GetBounds(), (DataBox{{1, 0}, {98, 100}}));
    m_plot->SetBounds({{0, 0}, {100, 100}});
    m_plot->Zoom({200, 100}, -1, 0);
    EXPECT_EQ(m_plot->GetBounds(), (DataBox{{-1, 0}, {102, 100}}));
    m_plot->SetBounds({{0, 0}, {100, 100}});
    m_plot->Stretch({200, 100}, 0, 1);
    EXPECT_EQ(m_plot->GetBounds(), (DataBox{{0, 0}, {100, 99}}));

    // A pan of the pixel delta moves x, and y only when asked.
    m_plot->SetBounds({{0, 0}, {310, 210}});
    PlotPanRequest pan{10, 10, false, false, m_plot.GetRaw()};
    EXPECT_EQ(pan.Shift({{0, 0}, {310, 210}}), (DataBox{{10, 0}, {320, 210}}));
    pan.PanVertically = true;
    EXPECT_EQ(pan.Shift({{0, 0}, {310, 210}}), (DataBox{{10, -10}, {320, 200}}));
}

TEST_F(Plot, PickingFindsTheNearestPointOfTheEarlierSeries) {
    auto first = AddSeries("a", {{1, 1}, {5, 5}});
    auto second = AddSeries("b", {{1, 1}, {2, 2}});
    // Both series have a point at (1, 1), at the same distance from the query. A tie has to go to
    // the series added first, so a later equal distance must not replace the find.
    auto found = m_plot->FindNearestPoint(1.2, 1.2, 2, 2);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first.GetRaw(), first.GetRaw());
    EXPECT_EQ(found->second, (Geometry::Point2<double>{1, 1}));
    // A window of zero width finds nothing, even with a point exactly at the query position.
    EXPECT_FALSE(m_plot->FindNearestPoint(1, 1, 0, 2));
    first->Interactive = false;
    EXPECT_EQ(m_plot->FindNearestPoint(1.9, 1.9, 2, 2)->first.GetRaw(), second.GetRaw());

    m_plot->SetBounds({{0, 0}, {10, 10}});
    EXPECT_DOUBLE_EQ(m_plot->GetMaxYInWindow(1.5, 1), 2);
    EXPECT_DOUBLE_EQ(m_plot->GetMinYInWindow(1.5, 1), 1);
    // No point lies near x = 8, and both functions then return 0, so a caller cannot tell an empty
    // window from a real extreme of 0.
    EXPECT_DOUBLE_EQ(m_plot->GetMaxYInWindow(8, 1), 0);
    EXPECT_DOUBLE_EQ(m_plot->GetMinYInWindow(8, 1), 0);
}

TEST_F(Plot, SeriesKeepTheirPointsLabelsAndExtraValues) {
    auto series = AddSeries("a", {}, false);
    // Points added while a series is hidden are stored and get an extra value of 0, but they do
    // not widen the bounding box. Labels have no such default entry, so asking for a missing one
    // throws and HasPointLabel is the way to check first.
    series->Visible = false;
    series->AddPoints({{1, 2}});
    EXPECT_EQ(series->BoundingBox, DataBox::Empty());
    EXPECT_DOUBLE_EQ(series->GetExtraValue({1, 2}), 0);
    EXPECT_FALSE(series->HasPointLabel({1, 2}));
    ZR_EXPECT_THROW_MESSAGE(series->GetPointLabel({1, 2}), "invalid unordered_map<K, T> key");
    ZR_EXPECT_THROW_MESSAGE(series->GetExtraValue({3, 3}), "invalid unordered_map<K, T> key");
    series->SetPointLabel({1, 2}, "span 4");
    series->SetPointLabel({1, 2}, "span 5");
    EXPECT_EQ(series->GetPointLabel({1, 2}), "span 5");

    series->Visible = true;
    series->AddPoints({{3, 4}, {-1, 7}});
    // Showing the series again does not bring the earlier point into the box: with (1, 2) counted,
    // the lower y would be 2 and not 4. The point itself is still there, hence the size of 3.
    EXPECT_EQ(series->BoundingBox, (DataBox{{-1, 4}, {3, 7}}));
    EXPECT_EQ(series->Points.size(), 3u);
}

// Compares a render with a stored picture: at most 1% of the pixels may differ by more than
// 64 in a channel. ZR_UPDATE_PICTURES=1 stores the render instead.
void ExpectLooksLike(cairo_surface_t* shot, const std::string& name) {
    cairo_surface_flush(shot);
    const std::string path = std::string(ZR_TEST_PICTURES) + "/" + name;
    if (const char* update = std::getenv("ZR_UPDATE_PICTURES"); update != nullptr && std::string(update) == "1") {
        EXPECT_EQ(cairo_surface_write_to_png(shot, path.c_str()), CAIRO_STATUS_SUCCESS);
        return;
    }
    cairo_surface_t* stored = cairo_image_surface_create_from_png(path.c_str());
    const int width = cairo_image_surface_get_width(shot), height = cairo_image_surface_get_height(shot);
    ASSERT_EQ(cairo_surface_status(stored), CAIRO_STATUS_SUCCESS) << path;
    ASSERT_EQ(cairo_image_surface_get_width(stored), width);
    ASSERT_EQ(cairo_image_surface_get_height(stored), height);
    cairo_surface_flush(stored);
    int differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The stride is in bytes and may include padding, so the row is found on the byte
            // pointer before the cast to 32-bit pixels.
            const std::uint32_t a = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(shot) +
                                                                           y * cairo_image_surface_get_stride(shot))[x];
            const std::uint32_t b = reinterpret_cast<const std::uint32_t*>(
                cairo_image_surface_get_data(stored) + y * cairo_image_surface_get_stride(stored))[x];
            for (int shift : {0, 8, 16, 24})
                if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 64) {
                    ++differing;
                    // Leaving after the first channel that is too far off counts a pixel once. For
                    // a 400 by 300 picture the limit is 1200 pixels.
                    break;
                }
        }
    cairo_surface_destroy(stored);
    EXPECT_LE(differing, width * height / 100) << name;
}

TEST_F(Plot, ATimeSeriesLooksLikeItsStoredPicture) {
    auto target = Core::MakeObject<SurfaceTarget>(400, 300);
    m_canvas->SetRenderTarget(target.GetRaw());
    // The plot has no device here, so the points have to be drawn by the canvas.
    m_plot->Direct3DPoints = false;
    m_plot->TimeAxisX = true;
    m_plot->SetAxisTitles("Date", "Height");
    m_plot->SetUnits("", "m");
    const double day = 86400.0, start = 1704067200.0; // 2024-01-01
    std::vector<Geometry::Point2<double>> heights, trend;
    for (int i = 0; i <= 60; ++i) {
        heights.push_back({start + i * day, 10 + 6 * std::sin(i / 6.0) + i * 0.1});
        trend.push_back({start + i * day, 10 + i * 0.1});
    }
    auto line = AddSeries("trend", trend);
    line->SetKind(PlotSeriesPolyline);
    line->SetBorderColor({0.9f, 0.6f, 0.2f, 1});
    auto points = AddSeries("height", heights);
    points->SetFillColor({0.3f, 0.8f, 0.4f, 1});
    points->SetPointSize(6);
    // Set after both series were added, since the first one replaced the bounds with its own. The
    // data covers 60 days, which puts the axis in days with a step of 20.
    m_plot->SetBounds({{start, 0}, {start + 60 * day, 25}});
    m_plot->AddMarker({{start + 20 * day, 0}, {start + 20 * day, 25}});
    m_plot->Selection = DataBox{{start + 30 * day, 5}, {start + 45 * day, 20}};
    m_plot->SetInformationText("Height 12.4 m");
    m_plot->Draw();
    ExpectLooksLike(target->Surface(), "plot-time-series.png");
    // The canvas belongs to the fixture and outlives the local target, so it must let go of the
    // target before the test returns.
    m_canvas->SetRenderTarget(nullptr);
}

// A box plot (box, whisker, level marks) beside a time series of width 4, the legend
// listing only the series with their legend flag, and a marker of one point drawn as a ring.
TEST_F(Plot, ALegendWhiskersAndAMarkedPointLookLikeTheirStoredPicture) {
    auto target = Core::MakeObject<SurfaceTarget>(400, 300);
    m_canvas->SetRenderTarget(target.GetRaw());
    m_plot->Direct3DPoints = false;
    m_plot->ShowXLabels = false;
    m_plot->SetAxisTitles("Species", "Height");
    m_plot->SetUnits("", "m");
    m_plot->SetLegend(true);
    const Geometry::Color4<float> fill{0.3f, 0.6f, 0.9f, 0.8f}, line{0.1f, 0.2f, 0.5f, 1};
    // Makes a styled series without points that is not yet part of the plot; the caller fills it
    // and then decides the order of adding.
    auto made = [&](const std::string& name, std::int32_t kind, bool legend) {
        auto series = AddSeries(name, {}, false);
        series->SetKind(kind);
        series->SetFillColor(fill);
        series->SetBorderColor(line);
        series->SetShowInLegend(legend);
        return series;
    };
    auto minimum = made("Height", PlotSeriesLevelLines, false), whiskers = made("Height", PlotSeriesRangeLines, false);
    auto box = made("Height", PlotSeriesRangeBars, true), maximum = made("Height", PlotSeriesLevelLines, false);
    StrokeStyle whisker;
    whisker.miterLimit = 10.0f;
    whiskers->SetStrokeStyle(whisker);
    whiskers->SetLineWidth(2.0f);
    for (int k = 0; k < 3; ++k) {
        const double x = -1.5 + k, low = 2 + k, high = 12 + 2 * k;
        minimum->AddPoints({{x, low}});
        maximum->AddPoints({{x, high}});
        whiskers->AddPoints({{x, low}});
        // AddPoints has entered 0 for this point and the real value replaces it. The key is a pair
        // of doubles, so it must come from the same expression as the point. For k = 0 low is 2
        // and high is 12: the whisker gets 10, and the box at 7 gets 2.5.
        whiskers->ExtraValues[{x, low}] = high - low;
        box->AddPoints({{x, (low + high) / 2}});
        box->ExtraValues[{x, (low + high) / 2}] = (high - low) / 4;
        box->SetPointLabel({x, (low + high) / 2}, k == 0 ? "oak" : k == 1 ? "ash" : "elm");
    }
    for (auto* series : {&minimum, &whiskers, &box, &maximum})
        m_plot->AddSeries(series->GetRaw());
    auto trend = made("Trend", PlotSeriesPolyline, true);
    trend->SetBorderColor({0.9f, 0.4f, 0.1f, 1});
    trend->SetLineWidth(4.0f);
    trend->AddPoints({{-2.5, 4}, {-1, 9}, {0, 7}, {1.5, 16}});
    m_plot->AddSeries(trend.GetRaw());
    m_plot->SetBounds({{-2.5, 0}, {2.5, 20}});
    m_plot->ClearInformationText();
    m_plot->AddMarker({{-0.5, 9}, {-0.5, 9}});
    m_plot->Draw();
    // Four of the five series are called Height, but the box alone among them has the legend flag.
    // The legend follows the order of adding, so the box comes before the trend.
    ASSERT_EQ(m_plot->LegendLabels.size(), 2u) << "the box and the trend";
    EXPECT_EQ(Label(m_plot->LegendLabels, 0), "Height");
    EXPECT_EQ(Label(m_plot->LegendLabels, 1), "Trend");
    // The line width was set after the stroke style, so this shows that changing the width and
    // drawing keep the style on the pen.
    EXPECT_EQ(whiskers->Pen->GetStrokeStyle().miterLimit, 10.0f);
    ExpectLooksLike(target->Surface(), "plot-legend.png");
    m_canvas->SetRenderTarget(nullptr);
}

TEST_F(Plot, BarsShareTheirSlotBetweenGroups) {
    auto target = Core::MakeObject<SurfaceTarget>(400, 300);
    m_canvas->SetRenderTarget(target.GetRaw());
    m_plot->SetAxisTitles("", "");
    m_plot->ShowXLabels = m_plot->ShowYLabels = false;
    m_plot->ShowVerticalGrid = m_plot->ShowHorizontalGrid = false;
    m_plot->ClearInformationText();
    // Plot area x 10..390: one point per series gives a slot of 380, bars of 380 / 6.
    for (int group = 0; group < 3; ++group) {
        auto bars = AddSeries("g", {{50, 100}});
        bars->Group = group;
        bars->SetKind(PlotSeriesBars);
        bars->SetFillColor({0, 0, 1, 1});
        // The border has the fill's colour, so it cannot break the run of blue pixels counted
        // below.
        bars->SetBorderColor({0, 0, 1, 1});
    }
    m_plot->SetBounds({{0, 0}, {100, 100}});
    m_plot->Draw();
    cairo_surface_flush(target->Surface());
    // Row 150 lies halfway down the plot area of 10 to 290, and a value of 100 fills the full
    // height, so the row crosses every bar. The opaque blue compared below leaves out blended edge
    // pixels, hence the tolerance of 3.
    const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(target->Surface()) +
                                                             150 * cairo_image_surface_get_stride(target->Surface()));
    int blue = 0, first = -1, last = -1;
    for (int x = 0; x < 400; ++x)
        if (row[x] == 0xFF0000FFu) {
            ++blue;
            first = first < 0 ? x : first;
            last = x;
        }
    // The group spans half the slot, 190 units around x = 200, without gaps.
    EXPECT_NEAR(blue, 190, 3);
    EXPECT_EQ(last - first + 1, blue);
    EXPECT_NEAR((first + last) / 2.0, 200, 2);
    m_canvas->SetRenderTarget(nullptr);
}

TEST_F(Plot, BezierShapesNeedFourPointsAndTakeOneSegmentPerTriple) {
    auto target = Core::MakeObject<SurfaceTarget>(120, 120);
    m_canvas->SetRenderTarget(target.GetRaw());
    m_plot->Resize(120, 120);
    m_plot->SetAxisTitles("", "");
    m_plot->ShowXLabels = m_plot->ShowYLabels = false;
    m_plot->ShowVerticalGrid = m_plot->ShowHorizontalGrid = false;
    m_plot->ClearInformationText();
    // Plot area 10..110 over data 0..100: a square in the left half and one in the right.
    auto shape = AddSeries("shape", {{0, 0}, {0, 100}, {0, 100}, {0, 100}, {50, 100}, {50, 0}, {0, 0}});
    shape->SetKind(PlotSeriesBezierShape);
    shape->SetFillColor({0, 0, 1, 1});
    m_plot->SetBounds({{0, 0}, {100, 100}});
    const auto blue = [&](int x, int y) {
        // The plot draws again between calls, so pending drawing is flushed before each read of
        // the image memory.
        cairo_surface_flush(target->Surface());
        return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(target->Surface()) +
                                                      y * cairo_image_surface_get_stride(target->Surface()))[x] ==
               0xFF0000FFu;
    };
    m_plot->Draw();
    // One data unit is one pixel, offset by 10, so x = 35 is data 25, left of the curve's 37.5,
    // and x = 85 is data 75.
    EXPECT_TRUE(blue(35, 60));  // inside the two segments' figure
    EXPECT_FALSE(blue(85, 60)); // right of it

    // Three points are one short of a start and a triple. The pixel tested below is data (85, 50),
    // which would be blue if these points were filled as a triangle.
    auto three = AddSeries("three", {{60, 0}, {100, 100}, {100, 0}});
    three->SetKind(PlotSeriesBezierShape);
    three->SetFillColor({0, 0, 1, 1});
    m_plot->Draw();
    EXPECT_FALSE(blue(95, 60)); // three points stay empty
    m_canvas->SetRenderTarget(nullptr);
}

// The two colours take 16 bytes each, from 64 to 96. The last field starts at 104, and the size is
// rounded up to a multiple of 16 as constant buffers require.
TEST(PlotConstants, AreTheShadersBlockOfOneHundredAndTwelveBytes) {
    EXPECT_EQ(offsetof(Constants, FillColor), 64u);
    EXPECT_EQ(offsetof(Constants, BorderColor), 80u);
    EXPECT_EQ(offsetof(Constants, ViewSize), 96u);
    EXPECT_EQ(offsetof(Constants, PointSize), 104u);
    EXPECT_EQ(sizeof(Constants), 112u);
}

TEST_F(Plot, PointSeriesGoThroughTheDirect3DPass) {
    Core::Ptr<IGraphicsInfrastructure> infrastructure;
    Core::Ptr<IGraphicsDevice> device;
    Core::Ptr<IDeviceContext> context;
    ASSERT_TRUE(impl::CreateGraphicsInfrastructure(infrastructure.GetAddressOf()));
    ASSERT_TRUE(infrastructure->CreateGraphicsDevice(AdapterType::Any, 0, false, device.GetAddressOf()));
    ASSERT_TRUE(device->GetImmediateDeviceContext(context.GetAddressOf()));
    Core::Ptr<IRenderTarget> target;
    ASSERT_TRUE(device->CreateRenderTarget(target.GetAddressOf(), 400, 300));
    Core::Ptr<IRenderTargetView> view;
    ASSERT_TRUE(device->CreateRenderTargetView(target.GetRaw(), view.GetAddressOf()));
    context->SetRenderTargets({view.GetRaw()}, nullptr);
    context->ClearRenderTargetView(view.GetRaw(), 0, 0, 0, 1);
    m_canvas->SetRenderTarget(target.GetRaw());
    {
        auto plot = Core::MakeObject<PlotImpl>(device.GetRaw(), context.GetRaw(), m_canvas.Get());
        plot->Resize(400, 300);
        plot->ClearInformationText();
        plot->ShowVerticalGrid = plot->ShowHorizontalGrid = false;
        auto seen = Core::MakeObject<PlotSeriesImpl>(m_canvas.Get(), "seen", Geometry::Color4<float>{1, 0, 0, 1}, "");
        seen->AddPoints({{25, 150}, {75, 150}});
        seen->SetPointSize(16);
        auto hidden =
            Core::MakeObject<PlotSeriesImpl>(m_canvas.Get(), "hidden", Geometry::Color4<float>{0, 0, 1, 1}, "");
        // This point lies between the other two in x and higher in y, clear of their discs, so
        // blue at its centre could come only from this series.
        hidden->AddPoints({{50, 175}});
        hidden->SetPointSize(16);
        hidden->Visible = false;
        plot->AddSeries(seen.GetRaw());
        plot->AddSeries(hidden.GetRaw());
        plot->SetBounds({{0, 100}, {100, 200}});
        // Called here so the ranges can be checked before drawing. The hidden series still gets
        // its own entry, and it begins at 2 because the two visible points come first in the
        // buffer.
        plot->UpdatePointBuffer();
        ASSERT_EQ(plot->DrawRanges.size(), 2u);
        EXPECT_EQ(std::get<0>(plot->DrawRanges[1]), 2);
        plot->Draw();

        HDC dc = nullptr;
        ASSERT_TRUE(target->GetDC(false, &dc));
        int x = 0, y = 0;
        auto* surface = static_cast<cairo_surface_t*>(ZRGdi_GetDCSurface(dc, &x, &y));
        ASSERT_NE(surface, nullptr);
        cairo_surface_flush(surface);
        // Cuts the screen position to whole pixels, which may be off by part of a pixel. Points of
        // size 16 are large enough for the centre to stay inside the disc.
        const auto pixel = [surface](Geometry::Point2<float> p) {
            return reinterpret_cast<const std::uint32_t*>(
                cairo_image_surface_get_data(surface) +
                static_cast<int>(p.y) * cairo_image_surface_get_stride(surface))[static_cast<int>(p.x)];
        };
        // The visible series' discs are red at their centres; the invisible one is not drawn,
        // and the canvas draws no point series while the pass is on.
        EXPECT_EQ(pixel(plot->DataToScreen({25, 150})), 0xFFFF0000u);
        EXPECT_EQ(pixel(plot->DataToScreen({75, 150})), 0xFFFF0000u);
        EXPECT_NE(pixel(plot->DataToScreen({50, 175})) & 0xFFu, 0xFFu);
        cairo_surface_destroy(surface);
        target->ReleaseDC(nullptr);
    }
    m_canvas->SetRenderTarget(nullptr);
}

} // namespace

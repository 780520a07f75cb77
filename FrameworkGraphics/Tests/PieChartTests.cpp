/*
 * Draws pie charts on an offscreen render target and checks the animated slice boundaries, the
 * constants handed to the shader, the label texts and a stored picture. The fixture binds one
 * target to both the device context and the canvas, so the Direct3D pass and the text land in the
 * same image. Tests add series, run frames through Settle and then read the chart's public fields.
 * Draw advances the animation by one step per call, so the number of frames is part of what each
 * test expects.
 */
#include "Dxgi/GraphicsInfrastructureImpl.h"
#include <Graphics/Canvas/PieChart/PieChartImpl.h>

#include <Graphics/Canvas.h>

#include <Outside/Gdi/Gdi.h>

#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace Graphics;
using Graphics::Canvas::PieChart::impl::PieChartConstants;
using Graphics::Canvas::PieChart::impl::PieChartImpl;
using Graphics::Canvas::PieChart::impl::PieChartSeriesImpl;

// Runs during static initialisation, before a test body can load fonts or create a device, since
// libraries may read these variables just once. An overwrite argument of 0 keeps a value the
// caller has already exported; 1 replaces it.
const int g_environment = [] {
    setenv("FONTCONFIG_FILE", ZR_TEST_FONTS_CONF, 1);
    setenv("ZR_WINDOW_BACKEND", "offscreen", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    // One rendering thread: leak checks at exit stop every thread, and Mesa's pool can
    // keep them from doing so on a loaded machine.
    setenv("LP_NUM_THREADS", "0", 0);
    return 0;
}();

// Cuts each UTF-16 unit down to one char, which is exact for ASCII text such as the names and
// percentages compared here.
std::string Text(ITextLayout* layout) {
    const std::u16string text = layout->GetText();
    return {text.begin(), text.end()};
}

// Gives each test its own device, target and chart. If an ASSERT in SetUp fails, the test body is
// skipped but TearDown still runs, so TearDown has to cope with a chart that was never made.
class PieChart : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(impl::CreateGraphicsInfrastructure(m_infrastructure.GetAddressOf()));
        ASSERT_TRUE(m_infrastructure->CreateGraphicsDevice(AdapterType::Any, 0, false, m_device.GetAddressOf()));
        ASSERT_TRUE(m_device->GetImmediateDeviceContext(m_context.GetAddressOf()));
        ASSERT_TRUE(m_device->CreateRenderTarget(m_target.GetAddressOf(), Width, Height));
        ASSERT_TRUE(m_device->CreateRenderTargetView(m_target.GetRaw(), m_view.GetAddressOf()));
        m_context->SetRenderTargets({m_view.GetRaw()}, nullptr);
        m_canvas->SetRenderTarget(m_target.GetRaw());
        m_chart = Core::MakeObject<PieChartImpl>(m_device.GetRaw(), m_context.GetRaw(), m_canvas);
        m_chart->WidthPx = m_chart->WidthDip = Width;
        m_chart->HeightPx = m_chart->HeightDip = Height;
    }
    void TearDown() override {
        // The chart goes first because it was built on the canvas, device and context. The canvas
        // then lets go of the target before the members are destroyed.
        m_chart = nullptr;
        m_canvas->SetRenderTarget(nullptr);
    }
    void Add(const std::string& name, float value, Geometry::Color4<float> colour) {
        // The temporary Ptr gives up its reference at the end of this statement, so from then on
        // the series lives through the chart's own reference.
        m_chart->AddSeries(Core::MakeObject<PieChartSeriesImpl>(name, value, colour, name).GetRaw());
    }
    // Frames until the animation has settled, the last one with fresh labels.
    void Settle(int frames = 60) {
        for (int i = 0; i < frames; ++i) {
            // Labels are renewed by elapsed time, not on every frame. Moving the last update back
            // one second makes the final frame write them however fast the loop ran.
            if (i == frames - 1)
                m_chart->LastLabelUpdate -= std::chrono::seconds(1);
            m_context->ClearRenderTargetView(m_view.GetRaw(), 0.95f, 0.95f, 0.95f, 1);
            EXPECT_TRUE(m_chart->Draw());
        }
    }

    static constexpr int Width = 640;
    static constexpr int Height = 340;
    Core::Ptr<IGraphicsInfrastructure> m_infrastructure;
    Core::Ptr<IGraphicsDevice> m_device;
    Core::Ptr<IDeviceContext> m_context;
    Core::Ptr<IRenderTarget> m_target;
    Core::Ptr<IRenderTargetView> m_view;
    CanvasRenderer m_canvas{CanvasRendererDirect2D, false};
    Core::Ptr<PieChartImpl> m_chart;
};

// The shader reads this block by byte offset, so a moved field would give wrong colours or radii
// without a compile error. The array starts on a 16-byte boundary at 64 and takes 1088 - 64 = 1024
// bytes, which is 64 entries of 16 bytes.
TEST(PieChartConstantsLayout, MatchesTheShadersBlock) {
    EXPECT_EQ(offsetof(PieChartConstants, backgroundColor), 16u);
    EXPECT_EQ(offsetof(PieChartConstants, resolution), 32u);
    EXPECT_EQ(offsetof(PieChartConstants, elements), 40u);
    EXPECT_EQ(offsetof(PieChartConstants, radius_i), 48u);
    EXPECT_EQ(offsetof(PieChartConstants, radius_o), 52u);
    EXPECT_EQ(offsetof(PieChartConstants, color), 64u);
    EXPECT_EQ(sizeof(PieChartConstants), 1088u);
}

TEST_F(PieChart, SlicesCloseAFifthOfTheirDistancePerFrameAndGetTheirLabels) {
    Add("Oak", 1, {1, 0, 0, 1});
    Add("Pine", 3, {0, 1, 0, 1});
    m_context->ClearRenderTargetView(m_view.GetRaw(), 0, 0, 0, 1);
    EXPECT_TRUE(m_chart->Draw());
    // Boundaries start at 1 and move a fifth of the way to their goal. Oak's goal is 1 / (1 + 3) =
    // 0.25, so the first frame gives 1 - 0.75 * 0.2 = 0.85. After 61 frames the remaining distance
    // is 0.75 * 0.8^61, about one millionth.
    EXPECT_FLOAT_EQ(m_chart->Cumulative[0], 1 + (0.25f - 1) * 0.2f);
    EXPECT_FLOAT_EQ(m_chart->Cumulative[1], 1.0f);
    EXPECT_FLOAT_EQ(m_chart->Cumulative[2], 1.0f);
    Settle();
    EXPECT_NEAR(m_chart->Cumulative[0], 0.25f, 1e-3);
    EXPECT_NEAR(m_chart->Cumulative[1], 1.0f, 1e-6);
    const PieChartConstants& c = *m_chart->Constants;
    EXPECT_EQ(c.elements, 2);
    EXPECT_FLOAT_EQ(c.resolution[0], Width / 2.0f);
    EXPECT_FLOAT_EQ(c.radius_o, 120.0f);
    EXPECT_FLOAT_EQ(c.color[2][0], 0.95f); // the background after the last slice
    EXPECT_EQ(Text(m_chart->PercentLabels[0].GetRaw()), "25%");
    EXPECT_EQ(Text(m_chart->LegendLabels[1].GetRaw()), "Pine               75%");
    EXPECT_FALSE(m_chart->Series[1]->Changed);

    // A new value without the changed flag renews the percentage, not the legend.
    m_chart->Series[0]->Value = 3;
    // One frame is enough because it is also the last one, which renews the labels. Oak now has 3
    // of 6, while its legend keeps the old 25%.
    Settle(1);
    EXPECT_EQ(Text(m_chart->PercentLabels[0].GetRaw()), "50%");
    EXPECT_EQ(Text(m_chart->LegendLabels[0].GetRaw()), "Oak                25%");
}

TEST_F(PieChart, ManySeriesStopAtSixtyThreeSlices) {
    for (int i = 0; i < 70; ++i)
        Add("s" + std::to_string(i), 1, {0, 0, 1, 1});
    Settle(2);
    // The colour array has 64 entries and one must stay free for the background after the last
    // slice, which leaves 63 for slices. Index 62 is therefore the last slice and index 63 the
    // background.
    EXPECT_EQ(m_chart->Constants->elements, 63);
    EXPECT_FLOAT_EQ(m_chart->Constants->color[63][0], 0.95f);
    EXPECT_EQ(Text(m_chart->PercentLabels[62].GetRaw()), "1%");
}

TEST_F(PieChart, AZeroTotalDrawsAnEmptyRing) {
    Add("Oak", 0, {1, 0, 0, 1});
    Add("Pine", 0, {0, 1, 0, 1});
    Settle();
    for (int i = 0; i < 2; ++i) {
        // Dividing 0 by a total of 0 would give NaN, which would then stay in the boundary through
        // every later step. The goal is 0 instead, and 0.8^60 brings the boundary well below the
        // tolerance.
        EXPECT_FALSE(std::isnan(m_chart->Cumulative[i]));
        EXPECT_NEAR(m_chart->Cumulative[i], 0.0f, 1e-4);
    }
    EXPECT_EQ(Text(m_chart->PercentLabels[0].GetRaw()), "0%");
}

// At most 1% of the pixels may differ by more than 64 in a channel from the stored picture;
// ZR_UPDATE_PICTURES=1 stores the render instead.
void ExpectLooksLike(cairo_surface_t* shot, const std::string& name) {
    cairo_surface_flush(shot);
    const std::string path = std::string(ZR_TEST_PICTURES) + "/" + name;
    if (const char* update = std::getenv("ZR_UPDATE_PICTURES"); update != nullptr && std::string(update) == "1") {
        EXPECT_EQ(cairo_surface_write_to_png(shot, path.c_str()), CAIRO_STATUS_SUCCESS);
        return;
    }
    cairo_surface_t* stored = cairo_image_surface_create_from_png(path.c_str());
    const int width = cairo_image_surface_get_width(shot), height = cairo_image_surface_get_height(shot);
    // Cairo reports a missing or broken file through the surface's status, not a null pointer. The
    // size checks come before the loop because it indexes both pictures with the same x and y.
    ASSERT_EQ(cairo_surface_status(stored), CAIRO_STATUS_SUCCESS) << path;
    ASSERT_EQ(cairo_image_surface_get_width(stored), width);
    ASSERT_EQ(cairo_image_surface_get_height(stored), height);
    cairo_surface_flush(stored);
    int differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t a = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(shot) +
                                                                           y * cairo_image_surface_get_stride(shot))[x];
            const std::uint32_t b = reinterpret_cast<const std::uint32_t*>(
                cairo_image_surface_get_data(stored) + y * cairo_image_surface_get_stride(stored))[x];
            for (int shift : {0, 8, 16, 24})
                if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 64) {
                    ++differing;
                    break;
                }
        }
    cairo_surface_destroy(stored);
    EXPECT_LE(differing, width * height / 100) << name;
}

// A geometry shader that emits nothing, as a pass before the chart may leave bound.
const char* const SwallowingGeometryShader = "struct Corner { float4 position : SV_POSITION; };\n"
                                             "[maxvertexcount(3)]\n"
                                             "void main(triangle float4 input[3] : SV_POSITION,\n"
                                             "          inout TriangleStream<Corner> stream) {}\n";

class PieChartPicture : public PieChart, public ::testing::WithParamInterface<bool> {};

// The true case leaves a geometry shader bound that discards every triangle, so the chart must
// replace or unbind it to match the same picture. The values add up to 100, so each one is also
// its slice's percentage.
TEST_P(PieChartPicture, EightSlicesLookLikeTheirStoredPicture) {
    if (GetParam()) {
        Core::Ptr<IShader> leftOver;
        ASSERT_TRUE(m_device->CreateGeometryShaderFromSource(SwallowingGeometryShader, leftOver.GetAddressOf()));
        m_context->SetGeometryShader(leftOver.GetRaw());
    }
    const char* names[] = {"Oak", "Pine", "Birch", "Spruce", "Willow", "Alder", "Ash", "Other"};
    const float values[] = {30, 20, 15, 10, 9, 8, 6, 2};
    for (int i = 0; i < 8; ++i)
        Add(names[i], values[i], Geometry::Color4<float>::FromRgb(40 + 25 * i, 200 - 20 * i, 90 + 18 * i));
    m_chart->Title->SetText(std::string("Species"));
    Settle();
    HDC dc = nullptr;
    ASSERT_TRUE(m_target->GetDC(false, &dc));
    int x = 0, y = 0;
    auto* surface = static_cast<cairo_surface_t*>(ZRGdi_GetDCSurface(dc, &x, &y));
    ASSERT_NE(surface, nullptr);
    ExpectLooksLike(surface, "pie-chart.png");
    cairo_surface_destroy(surface);
    m_target->ReleaseDC(nullptr);
}

INSTANTIATE_TEST_SUITE_P(AloneAndAfterAGeometryShader, PieChartPicture, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "AfterAGeometryShader" : "Alone");
                         });

} // namespace

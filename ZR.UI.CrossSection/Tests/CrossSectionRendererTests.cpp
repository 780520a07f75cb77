// The chart controls first: the renderer's namespace ZR::UI::Components::Graphics would hide
// ::Graphics from them.
#include <ZR/UI/Components/CanvasControls.h>

#include <ZR/UI/Components/Graphics/CrossSectionRendererImpl.h>

#include <Graphics/Canvas/Plotting/PlotSeriesImpl.h>
#include <Outside/User/User.h>

#include <gtest/gtest.h>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using ZR::UI::Components::Graphics::CrossSectionRenderer;
using ZR::UI::Components::Graphics::impl::CrossSectionRendererImpl;
using ZrTesting::PixelAt;
using ZrTesting::PumpUntil;

// Packs three channels as the server's 24-bit pixel. The clear colour 0.95 gives 0.95 * 255 =
// 242.25, so the background reads as Rgb(242, 242, 242).
constexpr unsigned long Rgb(int r, int g, int b) { return (r << 16) | (g << 8) | b; }

// Runs the renderer against a real window on a virtual X server. The tests read pixels back from
// m_native, the native window under m_top, so they see what Present has brought to the screen.
class CrossSectionRendererXvfb : public ZrTesting::XServerTest<> {
protected:
    static void SetUpTestSuite() { StartXServer({.screen = "1024x768x24", .fonts = ZR_TEST_FONTS_CONF}); }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(XServerTest::SetUp());
        // The DPI is fixed at 96 before the windows are made, so that one device-independent pixel
        // is one screen pixel in the tests. TearDown sets it back to 0.
        ZRUser_SetSystemDpi(96);
        Core::Ptr<::Graphics::IGraphicsDevice> device;
        ASSERT_TRUE(
            m_infrastructure->CreateGraphicsDevice(::Graphics::AdapterType::Any, 0, false, device.GetAddressOf()));
        m_device = ::Graphics::GraphicsDevice(device);
        // The drawing host is a child of the window, as in the cross-section view.
        m_top = Core::MakeObject<UI::impl::BasicControlImpl>();
        m_top->CreateEx(0, u"section", WS_POPUP | WS_CLIPCHILDREN, 0, 0, Width, Height, nullptr);
        m_top->Show(SW_SHOW);
        m_native = ZRUser_GetNativeWindow(m_top->GetHandle());
        m_host = Core::MakeObject<UI::impl::BasicControlImpl>();
        m_host->CreateHost(m_top->GetHandle());
        // The chain has the full window size and one sample, while the renderer's own target may
        // have more samples.
        m_chain =
            m_infrastructure
                .CreateDxgiSwapChain(m_device, m_host->GetHandle(),
                                     ::Graphics::SwapChainDescription(Width, Height, ::Graphics::FormatB8G8R8A8, 1,
                                                                      static_cast<::Graphics::SampleQuality>(0)),
                                     false)
                .GetPtr();
        // The renderer is made without a Resize, which the first test depends on.
        m_renderer = Core::MakeObject<CrossSectionRendererImpl>(m_device);
        m_renderer->clearColour = {0.95f, 0.95f, 0.95f, 1.0f};
    }
    // Releases in reverse order of creation: the renderer and the chain go before the windows they
    // draw to, and the windows before the server connection is closed.
    void TearDown() override {
        m_renderer.Reset();
        m_chain.Reset();
        m_host.Reset();
        m_top.Reset();
        XServerTest::TearDown();
        ZRUser_SetSystemDpi(0);
    }
    unsigned long Pixel(int x, int y) { return PixelAt(m_display, m_native, x, y); }

    static constexpr int Width = 320;
    static constexpr int Height = 240;
    ::Graphics::GraphicsInfrastructure m_infrastructure;
    ::Graphics::GraphicsDevice m_device;
    Core::Ptr<UI::impl::BasicControlImpl> m_top;
    Core::Ptr<UI::impl::BasicControlImpl> m_host;
    Core::Ptr<::Graphics::ISwapChain> m_chain;
    CrossSectionRenderer m_renderer;
    unsigned long m_native = 0;
};

// Render without targets has to return before Present, so the pixel stays what it was. The same
// call after a Resize then paints the background, which shows that the missing targets were the
// cause.
TEST_F(CrossSectionRendererXvfb, RenderBeforeAResizePresentsNothing) {
    const unsigned long before = Pixel(10, 10);
    m_renderer->Render(m_host.GetRaw(), m_chain.GetRaw());
    // Several rounds of messages give a wrongly presented picture time to arrive before the pixel
    // is compared.
    for (int i = 0; i < 5; ++i)
        PumpUntil([] { return true; });
    EXPECT_EQ(Pixel(10, 10), before);
    EXPECT_FALSE(m_renderer->colourTarget);

    m_renderer->Resize(Width, Height);
    m_renderer->Render(m_host.GetRaw(), m_chain.GetRaw());
    EXPECT_TRUE(PumpUntil([&] { return Pixel(2, 2) == Rgb(242, 242, 242); })) << std::hex << Pixel(2, 2);
}

// Checks both sides of Resize: a narrow size makes new targets, and a zero or negative side
// changes nothing.
TEST_F(CrossSectionRendererXvfb, AnySizeIsTakenAndAnEmptyOneKeepsTheTargets) {
    // 200 x 800 was below the old "both sides above 200" rule: a narrow pane paints too.
    m_renderer->Resize(200, 800);
    EXPECT_EQ(m_renderer->width, 200);
    EXPECT_EQ(m_renderer->colourTarget->GetWidth(), 200u);
    EXPECT_EQ(m_renderer->colourTarget->GetHeight(), 800u);
    // Keeping the raw address is enough to tell whether the target was made anew, since the
    // renderer holds the object throughout.
    auto* target = m_renderer->colourTarget.GetRaw();
    m_renderer->Resize(0, 300);
    // Width 300 is valid here and the height is not. One bad side must reject the whole call, so
    // the height below is still 800.
    m_renderer->Resize(300, -1);
    EXPECT_EQ(m_renderer->colourTarget.GetRaw(), target);
    EXPECT_EQ(m_renderer->height, 800);
    const std::int32_t samples = m_renderer->sampleCount;
    EXPECT_TRUE(samples == 1 || samples == 2 || samples == 4 || samples == 8) << samples;
    EXPECT_EQ(m_renderer->colourTarget->IsMultisampled(), samples > 1);
}

// Draws the same three points once through Direct3D and once through the canvas, and compares both
// pictures at the points' centres and just beside them.
TEST_F(CrossSectionRendererXvfb, CanvasAndDirect3DPointPathsDrawTheSameSquares) {
    m_renderer->Resize(Width, Height);
    auto plot = m_renderer->plot;
    plot->ClearInformationText();
    plot->UseLightColours();
    using Graphics::Canvas::Plotting::impl::PlotSeriesImpl;
    auto series = Core::MakeObject<PlotSeriesImpl>(m_renderer->canvasRenderer.GetRaw(), "class 5",
                                                   Geometry::Color4<float>{0.1f, 0.6f, 0.1f, 1}, "");
    series->AddPoints({{20, 20}, {50, 60}, {80, 40}});
    plot->AddSeries(series.GetRaw());
    // Bounds of 0 to 100 on both axes make the mapping in pixelOf a plain percentage of the plot
    // area.
    plot->SetBounds({{0, 0}, {100, 100}});
    plot->UpdatePointBuffer();
    const auto area = plot->GetPlotArea();
    // The pixel of a data point (the plot's y grows upwards).
    auto pixelOf = [&](double x, double y) {
        const double px = area.min.x + (area.max.x - area.min.x) * x / 100.0;
        // The data point (20, 20) lies a fifth of the way from the left and a fifth above the
        // bottom, so its y is subtracted from area.max.y.
        const double py = area.max.y - (area.max.y - area.min.y) * y / 100.0;
        return std::pair<int, int>{static_cast<int>(px), static_cast<int>(py)};
    };
    auto picture = [&](bool direct3D) {
        plot->SetDirect3DPoints(direct3D);
        m_renderer->Render(m_host.GetRaw(), m_chain.GetRaw());
        // Present reaches the server asynchronously; the background colour in the corner is the
        // sign waited for before the shot.
        PumpUntil([&] { return Pixel(2, 2) == Rgb(242, 242, 242); });
        cairo_surface_t* shot = ZrTesting::Screenshot(m_display, m_native);
        return shot;
    };
    cairo_surface_t* viaDirect3D = picture(true);
    cairo_surface_t* viaCanvas = picture(false);
    ASSERT_NE(viaDirect3D, nullptr);
    ASSERT_NE(viaCanvas, nullptr);
    for (const auto& [x, y] : {pixelOf(20, 20), pixelOf(50, 60), pixelOf(80, 40)}) {
        // The mask drops the top byte, which carries no colour.
        const std::uint32_t a = ZrTesting::PixelOf(viaDirect3D, x, y) & 0xFFFFFF;
        const std::uint32_t b = ZrTesting::PixelOf(viaCanvas, x, y) & 0xFFFFFF;
        for (int shift : {0, 8, 16}) // the two paths round a channel apart by one at most
            EXPECT_LE(std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)), 1)
                << std::hex << a << " " << b << " at " << std::dec << x << ", " << y;
        // The series is {0.1, 0.6, 0.1}, so green has to exceed red. Without this, two pictures
        // that both lack the points would pass the comparison.
        EXPECT_GT((a >> 8) & 0xFF, (a >> 16) & 0xFF) << "green, the class colour";
        // Three device-independent pixels wide: four pixels off is the background in both.
        EXPECT_EQ(ZrTesting::PixelOf(viaDirect3D, x + 4, y) & 0xFFFFFF,
                  ZrTesting::PixelOf(viaCanvas, x + 4, y) & 0xFFFFFF);
    }
    cairo_surface_destroy(viaDirect3D);
    cairo_surface_destroy(viaCanvas);
}

} // namespace

/*
 * Presents a hundred frames of a moving triangle to a window and checks that the X server shows
 * the same pixels as the swap chain's buffer. The fixture makes the window first, then the
 * infrastructure, the device and its immediate context, each obtained from the one before. The
 * test draws through that context, reads the render target back through a GDI device context, and
 * has an external command capture the window. Both pictures end up as three bytes per pixel, top
 * row first, so they compare directly.
 */
#include "Dxgi/GraphicsInfrastructureImpl.h"

#include <Graphics/Interfaces.h>
#include <Graphics/States.h>

#include <Outside/Gdi/Gdi.h>
#include <Outside/User/User.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace Graphics;

LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

constexpr int Width = 320;
constexpr int Height = 240;

// A swap chain on a window of the X server: frames presented there are what a screenshot of the
// window shows.
class SwapChainsOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from here and the test body does not run, but TearDown still does,
        // with every member still null.
        if (std::strcmp(ZRUser_GetBackendName(), "x11") != 0)
            GTEST_SKIP() << "needs the X11 back end (run under xvfb-run with ZR_WINDOW_BACKEND=x11)";
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &Procedure;
        wc.lpszClassName = u"SwapChainWindow";
        RegisterClassExW(&wc);
        // A popup has no frame or caption, so its client area is the full 320 x 240, the size of
        // the swap chain and of the capture.
        m_window = CreateWindowExW(0, u"SwapChainWindow", u"swap chain", WS_POPUP, 10, 10, Width, Height, nullptr,
                                   nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        // Without a window manager the server maps the window at once: what this client draws
        // after it lands on the mapped window, and an exposure shows the window's drawing again.
        ShowWindow(m_window, SW_SHOW);
        ASSERT_TRUE(impl::CreateGraphicsInfrastructure(m_infrastructure.GetAddressOf()));
        ASSERT_TRUE(m_infrastructure->CreateGraphicsDevice(AdapterType::Any, 0, false, m_device.GetAddressOf()));
        ASSERT_TRUE(m_device->GetImmediateDeviceContext(m_context.GetAddressOf()));
    }
    void TearDown() override {
        // The context and device go before the window they drew to; the swap chain is a local of
        // the test body and is already released by then.
        m_context = nullptr;
        m_device = nullptr;
        // Null when SetUp skipped or failed before the window was made.
        if (m_window != nullptr)
            DestroyWindow(m_window);
    }

    HWND m_window = nullptr;
    Core::Ptr<IGraphicsInfrastructure> m_infrastructure;
    Core::Ptr<IGraphicsDevice> m_device;
    Core::Ptr<IDeviceContext> m_context;
};

TEST_F(SwapChainsOnX11, AScreenshotOfTheWindowIsTheLastFramePresented) {
    Core::Ptr<ISwapChain> chain;
    ASSERT_TRUE(m_infrastructure->CreateDxgiSwapChain(
        m_device.GetRaw(), m_window, SwapChainDescription(Width, Height, FormatB8G8R8A8), true, chain.GetAddressOf()));
    Core::Ptr<IRenderTarget> target;
    ASSERT_TRUE(chain->GetRenderTarget(target.GetAddressOf()));
    Core::Ptr<IRenderTargetView> view;
    ASSERT_TRUE(m_device->CreateRenderTargetView(target.GetRaw(), view.GetAddressOf()));
    Core::Ptr<IShader> vertex;
    Core::Ptr<IShader> pixel;
    // The corners come from the vertex number alone, so no vertex buffer or input layout is bound.
    // They span the whole viewport, with the tip at the middle of its top edge.
    ASSERT_TRUE(m_device->CreateVertexShaderFromSource(
        "float4 main(uint id : SV_VertexID) : SV_Position {\n"
        "    float2 corners[3] = { float2(-1, -1), float2(0, 1), float2(1, -1) };\n"
        "    return float4(corners[id], 0, 1);\n"
        "}\n",
        vertex.GetAddressOf()));
    ASSERT_TRUE(m_device->CreatePixelShaderFromSource("float4 main() : SV_Target { return float4(1, 0.5, 0, 1); }",
                                                      pixel.GetAddressOf()));
    // Without culling the triangle is drawn whichever way its corners wind.
    RasterizerDescription both;
    both.CullMode = CullMode::None;
    Core::Ptr<IRasterizerState> rasterizer = CreateRasterizerState(both);

    // A triangle moving right, 1.5 pixels a frame.
    for (int frame = 0; frame < 100; ++frame) {
        m_context->SetRenderTargets({view.GetRaw()}, nullptr);
        m_context->ClearRenderTargetView(view.GetRaw(), 0.1f, 0.2f, 0.3f, 1.0f);
        // The last frame, 99, puts the left edge at 148.5 and the right at 308.5, still inside the
        // 320 pixels. Odd frames start on half a pixel, so edges fall between pixel centres too.
        m_context->SetViewport(1.5f * frame, 40, 160, 160, 0, 1);
        m_context->SetRasterizerState(rasterizer.GetRaw());
        m_context->SetPrimitiveTopology(PrimitiveTopology::TriangleList);
        m_context->SetVertexShader(vertex.GetRaw());
        m_context->SetPixelShader(pixel.GetRaw());
        m_context->Draw(3, 0);
        ASSERT_TRUE(chain->Present()) << frame;
    }

    // The last frame read back from the swap chain's buffer.
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(Width) * Height * 3);
    HDC dc = nullptr;
    ASSERT_TRUE(target->GetDC(false, &dc));
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            const COLORREF color = GetPixel(dc, x, y);
            std::uint8_t* p = &frame[(static_cast<std::size_t>(y) * Width + x) * 3];
            // Red, green, blue is the byte order of the raw capture below.
            p[0] = GetRValue(color);
            p[1] = GetGValue(color);
            p[2] = GetBValue(color);
        }
    // An empty rectangle, as the device context was only read from.
    RECT nothing{0, 0, 0, 0};
    target->ReleaseDC(&nothing);
    const auto at = [&](int x, int y) { return &frame[(static_cast<std::size_t>(y) * Width + x) * 3]; };
    // The triangle stands where the last frame put it, and no longer where the first did.
    EXPECT_EQ(at(228, 150)[0], 255);
    EXPECT_EQ(at(228, 150)[2], 0);
    // In frame 0 the axis was at 80, so this pixel was covered then. Now it must equal the corner
    // (0, 0), which lies above the viewport and only ever gets the clear colour.
    EXPECT_NE(std::memcmp(at(80, 150), at(228, 150), 3), 0);
    EXPECT_EQ(std::memcmp(at(80, 150), at(0, 0), 3), 0);

    ZrTesting::TempFolder folder;
    const std::string shot = (folder.Path() / "window.rgb").string();
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", ZRUser_GetNativeWindow(m_window));
    // ImageMagick's import runs as a separate client, so it sees what the server holds, not this
    // process's buffers. The rgb: format at depth 8 is bare bytes without a header.
    const ZrTesting::CommandResult result =
        ZrTesting::RunCommand({"import", "-window", id, "-depth", "8", "rgb:" + shot}, true);
    ASSERT_EQ(result.status, 0) << result.output;
    std::ifstream in(shot, std::ios::binary);
    const std::vector<std::uint8_t> screen{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Must hold before the loop, which indexes both pictures with the same offset.
    ASSERT_EQ(screen.size(), frame.size());
    // Counts pixels, not bytes, so a failure tells how much of the window is wrong.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < frame.size(); i += 3)
        if (std::memcmp(&frame[i], &screen[i], 3) != 0)
            ++differing;
    EXPECT_EQ(differing, 0u);
}

} // namespace

/*
 * Tests the map canvas, a control that lets a handler draw a Direct3D 9 scene, carries it over to
 * a second graphics device through a shared surface and presents it there together with an
 * overlay. A test makes a parent window and a canvas, installs handlers and causes frames by Draw,
 * a timer tick or a resize. It then looks at the pixels the X server shows, at counters in the
 * handlers or at the log. Input goes straight to the control through Send, or through XTest where
 * the way through the window system matters. Failures are forced with switches that TearDown puts
 * back.
 */
#include <ZR/UI/Components/CanvasControlImpl.h>

#include <Graphics/Canvas.h>
#include <Graphics/GraphicsWrappers.h>
#include <Outside/Direct3D/D3D11.h>
#include <Outside/Direct3D9/D3D9.h>
#include <Outside/User/User.h>
#include <Platform/Logger.h>
#include <UI/Theme.h>
#include <ZR/Renderers/Georeference/WorldGeoreferencer.h>
#include <ZR/Renderers/Shape/LayerRenderer.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <gtest/gtest.h>

#include <ZrTesting/LogCapture.h>
// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include "GraphicsDeviceSuite.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ZR::Renderers::GraphicsEngine::Mouse;
using ZR::Renderers::GraphicsEngine::ScreenPoint;
using ZR::UI::Components::CanvasControl;
using ZR::UI::Components::CreateCanvasControl;
using ZR::UI::Components::impl::CanvasControlImpl;
using ZrTesting::LogCapture;
using ZrTesting::PixelAt;
using ZrTesting::PumpUntil;

using EngineDevice = ZR::Renderers::GraphicsEngine::impl::GraphicsDevice;

constexpr unsigned long Rgb(int r, int g, int b) { return (r << 16) | (g << 8) | b; }
// The background seen where neither scene nor overlay draws, as 0xRRGGBB; it holds for the light
// theme.
constexpr unsigned long LightClear = 0xE2E2DF;
constexpr UINT KeyReturn = 36;

LPARAM At(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }
// The cast to WORD keeps the bits of a negative delta: -120 travels as 0xFF88 in the high word and
// reads as -120 again when taken as a signed short.
WPARAM Wheel(int keys, int delta) { return MAKEWPARAM(static_cast<WORD>(keys), static_cast<WORD>(delta)); }

// The order of the members has to match the vertex format used below, position with rhw first and
// the diffuse colour after it. Such vertices are already in pixels, so the camera has no effect on
// them.
struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};

// A red triangle in pixels, drawn in the frame's scene.
void DrawTriangle(IDirect3DDevice9* device) {
    const D3DCOLOR red = D3DCOLOR_ARGB(255, 220, 30, 30);
    // The tests probe this triangle at 100, 100: in that row it reaches from about x 53 to x 170.
    // The probe at 5, 5 lies outside it.
    const ScreenVertex vertices[] = {{40, 40, 0.5f, 1, red}, {200, 60, 0.5f, 1, red}, {80, 220, 0.5f, 1, red}};
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof vertices, D3DUSAGE_WRITEONLY, D3DFVF_XYZRHW | D3DFVF_DIFFUSE,
                                         D3DPOOL_DEFAULT, &buffer, nullptr),
              S_OK);
    void* data = nullptr;
    buffer->Lock(0, sizeof vertices, &data, 0);
    std::memcpy(data, vertices, sizeof vertices);
    buffer->Unlock();
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetStreamSource(0, buffer, 0, sizeof(ScreenVertex));
    // Stage 0 passes on the vertex colour and alpha alone, so the exact red can be expected
    // whatever texture state was set before.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), S_OK);
    // The device holds a reference to the bound buffer, so it is unbound before the test gives up
    // its own.
    device->SetStreamSource(0, nullptr, 0, 0);
    buffer->Release();
}

// One X server for the suite; every test its own engine device, window and canvas.
class MapCanvasXvfb : public UITesting::GraphicsDeviceSuite {
protected:
    static void SetUpTestSuite() { StartXServer({.screen = "1024x768x24", .fonts = ZR_TEST_FONTS_CONF}); }
    // The thread's windows stay unaware of DPI.
    MapCanvasXvfb() : GraphicsDeviceSuite(u"map", false) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(GraphicsDeviceSuite::SetUp());
        m_engine = Core::Ptr<ZR::Renderers::GraphicsEngine::IGraphicsDevice>::Adopt(new EngineDevice());
    }
    void TearDown() override {
        // This switch and the quality below belong to the whole process, so they are reset here,
        // where they are also reached after a failed assertion; otherwise the next test would
        // inherit them.
        ZRDirect3D9_SetTestFailures(0);
        ZR::UI::Components::impl::Direct3DSurfaceImpl::GraphicsQuality = 0;
        // The canvases go before the parent window they sit in and before the engine device they
        // draw with.
        m_second.Reset();
        m_canvas.Reset();
        m_parent.Reset();
        m_engine.Reset();
        GraphicsDeviceSuite::TearDown();
    }

    // A canvas filling a shown parent of that size.
    void MakeCanvas(int width = 400, int height = 300) {
        MakeParent(width, height);
        m_canvas = CreateCanvasControl(m_engine, m_device, m_parent->GetHandle());
        ASSERT_TRUE(m_canvas);
        ASSERT_EQ(m_canvas->IsInitialized(), 1);
        // A new canvas measures 100 x 100 pixels, so it is stretched over the parent here. This
        // resize also draws a first frame, before the test has installed any handler.
        SetWindowPos(m_canvas->GetHandle(), nullptr, 0, 0, width, height, SWP_NOZORDER);
    }
    EngineDevice& Engine() { return dynamic_cast<EngineDevice&>(*m_engine.GetRaw()); }
    LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) { return m_canvas->SendMessage(message, wParam, lParam); }
    // Marks the back buffer of the canvas's Direct3D 9 chain, which the surface never draws
    // into: a present then shows in the chain's front buffer.
    void MarkBackBuffer() {
        IDirect3DSurface9* back = nullptr;
        ASSERT_EQ(m_canvas->GetDirect3DSwapChain()->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
        IDirect3DDevice9* device = Engine().GetNativeDevice();
        device->SetRenderTarget(0, back);
        // Magenta, a colour that neither the background nor the test drawings use, so it can be
        // recognised after a present.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF00FFu, 1.0f, 0);
        back->Release();
    }
    // Whether the Direct3D 9 chain of the canvas presented since MarkBackBuffer.
    bool Direct3DPresented() {
        // The front buffer cannot be read directly; it is copied into a system memory surface of
        // the back buffer's size, and the first pixel tells whether the mark got there.
        IDirect3DSwapChain9* chain = m_canvas->GetDirect3DSwapChain();
        D3DPRESENT_PARAMETERS parameters{};
        chain->GetPresentParameters(&parameters);
        IDirect3DDevice9* device = Engine().GetNativeDevice();
        IDirect3DSurface9* copy = nullptr;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(parameters.BackBufferWidth, parameters.BackBufferHeight,
                                                      D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
                  S_OK);
        chain->GetFrontBufferData(copy);
        D3DLOCKED_RECT locked{};
        copy->LockRect(&locked, nullptr, 0);
        bool any = false;
        const auto* bytes = static_cast<const unsigned char*>(locked.pBits);
        // BGRA bytes of the mark's first pixel.
        any = bytes[0] == 0xFF && bytes[1] == 0x00 && bytes[2] == 0xFF;
        copy->UnlockRect();
        copy->Release();
        return any;
    }
    // XTest input at client pixels of the canvas (the parent sits at the screen's origin).
    void MoveTo(int x, int y) {
        // XTest takes screen coordinates. They equal client coordinates here because parent and
        // canvas both start at 0, 0.
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), x, y, CurrentTime);
        XFlush(m_display);
    }
    void Button(unsigned button, bool down) {
        XTestFakeButtonEvent(m_display, button, down ? True : False, CurrentTime);
        XFlush(m_display);
    }
    void Key(unsigned keysym, bool down) {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, keysym), down ? True : False, CurrentTime);
        XFlush(m_display);
    }

    Core::Ptr<ZR::Renderers::GraphicsEngine::IGraphicsDevice> m_engine;
    CanvasControl m_canvas;
    CanvasControl m_second;
};

// --- the surface ---------------------------------------------------------------------------

TEST_F(MapCanvasXvfb, TheFirstSurfaceInitialisesTheDeviceAndASecondMakesItsOwnChain) {
    // The canvas is created without MakeCanvas, which would resize it and hide the initial 100 x
    // 100 pixels checked below.
    MakeParent(400, 300);
    m_canvas = CreateCanvasControl(m_engine, m_device, m_parent->GetHandle());
    EXPECT_EQ(m_canvas->IsInitialized(), 1);
    ASSERT_EQ(Engine().GetChains().size(), 1u);
    EXPECT_EQ(m_canvas->GetChain().GetRaw(), Engine().GetChains().front().GetRaw());
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(m_canvas->GetHandle(), GWL_STYLE));
    EXPECT_EQ(style & 0x56000000u, 0x56000000u);
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, 0u);
    EXPECT_EQ(GetParent(m_canvas->GetHandle()), m_parent->GetHandle());
    RECT client{};
    GetClientRect(m_canvas->GetHandle(), &client);
    EXPECT_EQ(client.right, 100);
    EXPECT_EQ(client.bottom, 100);
    EXPECT_NE(m_canvas->GetSharedHandle(), nullptr) << "a 9Ex device shares the copy surface";
    EXPECT_TRUE(m_canvas->GetCamera());
    // The camera starts 50 units from the ground plane; the pixel sizes worked out in later tests
    // rest on this height.
    EXPECT_DOUBLE_EQ(m_canvas->GetCamera()->GetPosition().z, -50.0);

    m_second = CreateCanvasControl(m_engine, m_device, m_parent->GetHandle());
    EXPECT_EQ(m_second->IsInitialized(), 1);
    ASSERT_EQ(Engine().GetChains().size(), 2u);
    EXPECT_NE(m_second->GetChain().GetRaw(), m_canvas->GetChain().GetRaw());
    EXPECT_NE(m_second->GetCamera().GetRaw(), m_canvas->GetCamera().GetRaw());

    // The render timer is the control's first.
    EXPECT_TRUE(m_canvas->ChangeTimer(1, 1000));
    EXPECT_FALSE(m_canvas->ChangeTimer(9, 1000));
}

TEST_F(MapCanvasXvfb, EightSamplesAskedForFallBackToOneWhereTheDeviceHasNotThem) {
    // A static setting shared by all surfaces, so it has to be in place before MakeCanvas builds
    // this one.
    ZR::UI::Components::impl::Direct3DSurfaceImpl::GraphicsQuality = 2;
    MakeCanvas(300, 200);
    // The expected outcome is eight samples with antialiasing switched on in the device, and a
    // frame that still arrives with the triangle's plain colour.
    EXPECT_EQ(m_canvas->GetMultiSampleType(), 8);
    DWORD antialias = 0;
    Engine().GetNativeDevice()->GetRenderState(D3DRS_MULTISAMPLEANTIALIAS, &antialias);
    EXPECT_EQ(antialias, 1u);
    IDirect3DDevice9* native = Engine().GetNativeDevice();
    m_canvas->SetRenderHandler([&](CanvasControlImpl::Camera&) { DrawTriangle(native); });
    m_canvas->Draw();
    EXPECT_TRUE(Shows(100, 100, Rgb(220, 30, 30)));
}

TEST_F(MapCanvasXvfb, TheSharedHandleOpensOnTheGraphicsDeviceOnlyIntoAnEmptyPointer) {
    MakeCanvas(300, 200);
    Core::Ptr<Graphics::IResource> texture;
    ASSERT_TRUE(m_device->OpenSharedResource(m_canvas->GetSharedHandle(), texture.GetAddressOf()));
    auto* opened = dynamic_cast<Graphics::ITexture2D*>(texture.GetRaw());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->GetWidth(), 300u);
    EXPECT_EQ(opened->GetHeight(), 200u);
    // A plain copy of the pointer, so the call gets an out pointer that is not null. It has to
    // throw and leave the pointer alone, because overwriting it would lose a reference.
    Graphics::IResource* filled = texture.GetRaw();
    try {
        m_device->OpenSharedResource(m_canvas->GetSharedHandle(), &filled);
        ADD_FAILURE() << "a filled out pointer is refused";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Must be nullptr to prevent memory leaks. Maybe default constructor initialized the "
                               "object?");
    }
    Core::Ptr<Graphics::IResource> none;
    // A handle that belongs to no shared surface gives false and no exception.
    EXPECT_FALSE(m_device->OpenSharedResource(reinterpret_cast<void*>(0x3), none.GetAddressOf()));
}

TEST_F(MapCanvasXvfb, NarrowOrEmptySizesKeepEveryTarget) {
    MakeCanvas(400, 300);
    IDirect3DSwapChain9* before = m_canvas->GetDirect3DSwapChain();
    const HANDLE shared = m_canvas->GetSharedHandle();
    // Each of these sizes is ignored as a whole, with chain, shared handle and camera viewport
    // kept. A width of 10 is still too small and so is a height of 0, while the 11 x 1 further
    // down is accepted.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{10, 200}, {5, 5}, {300, 0}}) {
        m_canvas->OnResize(w, h);
        EXPECT_EQ(m_canvas->GetDirect3DSwapChain(), before) << w << " x " << h;
        EXPECT_EQ(m_canvas->GetSharedHandle(), shared);
        EXPECT_DOUBLE_EQ(m_canvas->GetCamera()->GetViewport().width, 400.0);
    }
    int resizes = 0;
    m_canvas->SetResizeHandler([&] { ++resizes; });
    m_canvas->OnResize(11, 1);
    EXPECT_EQ(resizes, 1);
    // An accepted size replaces the Direct3D 9 chain, so a pointer fetched before a resize must
    // not be used after it.
    EXPECT_NE(m_canvas->GetDirect3DSwapChain(), before);
    D3DPRESENT_PARAMETERS parameters{};
    m_canvas->GetDirect3DSwapChain()->GetPresentParameters(&parameters);
    EXPECT_EQ(parameters.BackBufferWidth, 11u);
    EXPECT_EQ(parameters.BackBufferHeight, 1u);
    EXPECT_EQ(m_canvas->GetSwapChain()->GetDescription()->Width, 11u);
}

TEST_F(MapCanvasXvfb, AHiddenSurfaceDrawsNothingAndWithoutContentTheOverlayStillPresents) {
    MakeCanvas(300, 200);
    int rendered = 0, overlays = 0;
    m_canvas->SetPostRenderHandler([&](CanvasControlImpl::Camera&, Graphics::RenderTarget target) {
        ++overlays;
        HDC dc = nullptr;
        ASSERT_TRUE(target->GetDC(false, &dc));
        HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
        const RECT box{0, 0, 300, 200};
        FillRect(dc, &box, brush);
        DeleteObject(brush);
        target->ReleaseDC(nullptr);
    });
    // Marked before drawing, so that a Direct3D 9 present would carry the magenta to the front
    // buffer and give itself away.
    MarkBackBuffer();
    m_canvas->Draw();
    EXPECT_EQ(overlays, 1);
    EXPECT_TRUE(Shows(150, 100, Rgb(0, 0, 255))) << "the overlay presents";
    EXPECT_FALSE(Direct3DPresented()) << "no Direct3D 9 frame without a render handler";

    m_canvas->SetRenderHandler([&](CanvasControlImpl::Camera&) { ++rendered; });
    m_canvas->Show(SW_HIDE);
    m_canvas->Draw();
    // Neither counter has moved: a hidden canvas skips the scene and the overlay alike.
    EXPECT_EQ(rendered, 0);
    EXPECT_EQ(overlays, 1);
    m_canvas->Show(SW_SHOW);
    m_canvas->Draw();
    EXPECT_EQ(rendered, 1);
    EXPECT_EQ(overlays, 2);
    // The mark set before the first Draw is still in the back buffer, so this first frame with a
    // render handler brings it to the front.
    EXPECT_TRUE(Direct3DPresented());
}

// The render timer's tick draws only a frame that is due: one asked for, one after
// a resize, a camera change or a message, and any while the owner is busy; none while nothing
// changes.
TEST_F(MapCanvasXvfb, ATickDrawsOnlyWhenSomethingChanged) {
    MakeCanvas(300, 240);
    // With no settling time a dispatched message does not keep further frames due, so the first
    // ticks depend on the listed causes alone.
    m_canvas->SetSettleTime(std::chrono::milliseconds(0));
    int rendered = 0;
    bool busy = false;
    m_canvas->SetRenderHandler([&](CanvasControlImpl::Camera&) { ++rendered; });
    m_canvas->SetBusyHandler([&] { return busy; });
    // Returns how many frames a single tick drew, 0 or 1 in the checks below.
    const auto tick = [&] {
        const int before = rendered;
        m_canvas->OnRenderTick();
        return rendered - before;
    };
    EXPECT_EQ(tick(), 0) << "the sizing drew the first frame";
    EXPECT_EQ(tick(), 0);
    EXPECT_EQ(tick(), 0);
    m_canvas->RequestFrame();
    EXPECT_EQ(tick(), 1) << "asked for";
    EXPECT_EQ(tick(), 0);
    auto camera = m_canvas->GetCamera();
    // The camera is moved directly and no frame is asked for, so the canvas has to notice the
    // change by itself.
    camera->SetPosition(10.0, 0.0, -50.0);
    camera->UpdateView();
    EXPECT_EQ(tick(), 1) << "the camera moved";
    EXPECT_EQ(tick(), 0);
    SetWindowPos(m_canvas->GetHandle(), nullptr, 0, 0, 320, 200, SWP_NOZORDER);
    // Whether this tick draws is left open; the check is that the one after it has nothing left to
    // do.
    m_canvas->OnRenderTick();
    EXPECT_EQ(tick(), 0) << "the resize drew its frame";
    busy = true;
    EXPECT_EQ(tick(), 1);
    EXPECT_EQ(tick(), 1) << "every tick while busy";
    busy = false;
    EXPECT_EQ(tick(), 0);
    // A message dispatched (input, a posted result) draws the frames of the settling time.
    m_canvas->SetSettleTime(std::chrono::milliseconds(60000));
    PostMessageW(m_canvas->GetHandle(), WM_USER + 7, 0, 0);
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
    EXPECT_EQ(tick(), 1);
    EXPECT_EQ(tick(), 1);
    m_canvas->Show(SW_HIDE);
    // Hiding wins over the settling time, which is still running at this point.
    EXPECT_EQ(tick(), 0) << "a hidden canvas draws nothing";
}

TEST_F(MapCanvasXvfb, AFrameShowsTheHandlersTriangleUnderTheOverlay) {
    MakeCanvas(300, 240);
    // The expected background colour and the stored picture are those of the light theme, so there
    // is no point in going on in the dark one.
    ASSERT_FALSE(UI::IsDarkMode());
    IDirect3DDevice9* native = Engine().GetNativeDevice();
    m_canvas->SetRenderHandler([&](CanvasControlImpl::Camera&) { DrawTriangle(native); });
    Graphics::CanvasRenderer overlay(Graphics::CanvasRendererDirect2D, false);
    m_canvas->SetPostRenderHandler([&](CanvasControlImpl::Camera&, Graphics::RenderTarget target) {
        // The target belongs to the canvas, so it is set for this frame and taken away again after
        // EndDraw; the renderer then holds on to nothing between frames.
        overlay->SetRenderTarget(target.Get());
        overlay->BeginDraw();
        auto brush = overlay.CreateSolidBrush(0.1f, 0.4f, 0.9f, 1.0f);
        overlay->FillRectangle(brush.GetRaw(), {{180, 150}, {280, 220}});
        overlay->EndDraw();
        overlay->SetRenderTarget(nullptr);
    });
    m_canvas->Draw();
    EXPECT_TRUE(Shows(5, 5, LightClear));
    EXPECT_TRUE(Shows(100, 100, Rgb(220, 30, 30))) << "the triangle";
    EXPECT_FALSE(m_canvas->IsLegacyCopyMode());
    ZrTesting::ExpectLooksLike(m_display, m_native, Picture("MapSurface.png"));
}

// The scene draws into the off-screen target; after the frame, also one whose handler throws,
// the device draws into its own target again (render target 0 is never empty).
TEST_F(MapCanvasXvfb, AFrameGivesTheDeviceItsOwnTargetBack) {
    MakeCanvas(300, 240);
    IDirect3DDevice9* native = Engine().GetNativeDevice();
    // GetRenderTarget adds a reference, which is given back at once. The returned pointer serves
    // for comparing addresses and is not to be used as a surface.
    const auto boundTarget = [&] {
        IDirect3DSurface9* bound = nullptr;
        EXPECT_EQ(native->GetRenderTarget(0, &bound), S_OK);
        if (bound != nullptr)
            bound->Release(); // the device keeps its own reference
        return bound;
    };
    IDirect3DSurface9* const own = boundTarget();
    ASSERT_NE(own, nullptr);
    // The normal frame comes first, the throwing one second, and both have to end with the
    // device's own target bound.
    for (const bool throwing : {false, true}) {
        SCOPED_TRACE(throwing);
        IDirect3DSurface9* inScene = nullptr;
        m_canvas->SetRenderHandler([&](CanvasControlImpl::Camera&) {
            inScene = boundTarget();
            DrawTriangle(native);
            if (throwing)
                throw std::runtime_error("handler failed");
        });
        // The handler's exception has to come out of Draw, but not before the target has been put
        // back.
        if (throwing)
            EXPECT_THROW(m_canvas->Draw(), std::runtime_error);
        else
            m_canvas->Draw();
        EXPECT_NE(inScene, own) << "the scene draws off screen";
        EXPECT_EQ(boundTarget(), own);
    }
}

TEST_F(MapCanvasXvfb, AThrowingCopySwitchesToBitBltForGoodWithTheSamePixels) {
    MakeCanvas(300, 240);
    IDirect3DDevice9* native = Engine().GetNativeDevice();
    m_canvas->SetRenderHandler([&](CanvasControlImpl::Camera&) { DrawTriangle(native); });
    // A frame drawn by the normal copy comes first, which shows that the pixels checked later are
    // the same before and after the switch.
    m_canvas->Draw();
    ASSERT_TRUE(Shows(100, 100, Rgb(220, 30, 30)));
    ID3D11DeviceContext* context = nullptr;
    // GetImmediateContext hands out a reference, which is released at the end of the test after
    // copies have been allowed again.
    dynamic_cast<Graphics::ID3DGraphicsDevice&>(*m_device.Get()).GetNativeDevice()->GetImmediateContext(&context);
    ASSERT_TRUE(ZRDirect3D_FailCopies(context, TRUE));

    // The overlay is cleared in between so that each frame must bring the map again.
    bool clear = true;
    m_canvas->SetTargetsCreatedHandler([](Graphics::RenderTarget) {});
    LogCapture log;
    // The first frame meets the failing copy and switches; the next two show that the mode stays
    // and that the frames keep coming.
    for (int frame = 0; frame < 3; ++frame) {
        if (clear) {
            HDC dc = nullptr;
            Graphics::RenderTarget target = Graphics::SwapChain(m_canvas->GetSwapChain()).GetRenderTarget();
            ASSERT_TRUE(target->GetDC(true, &dc));
            target->ReleaseDC(nullptr);
        }
        m_canvas->Draw();
        EXPECT_TRUE(m_canvas->IsLegacyCopyMode());
        EXPECT_TRUE(Shows(100, 100, Rgb(220, 30, 30))) << "frame " << frame;
        EXPECT_TRUE(Shows(5, 5, LightClear)) << "frame " << frame;
    }
    const auto lines = log.Messages(Platform::Logger::LevelError, "Graphics stack failed!");
    // Three frames but one line: after the switch the failing copy is not tried and reported
    // again.
    ASSERT_EQ(lines.size(), 1u) << log.All();
    EXPECT_EQ(lines[0],
              "Graphics stack failed! Switching to legacy BitBlt model for surface sharing! The resource copy "
              "failed.");
    ZRDirect3D_FailCopies(context, FALSE);
    context->Release();
}

TEST_F(MapCanvasXvfb, OutOfVideoMemoryStopsDirect3DPresentsAlsoAfterAResize) {
    MakeCanvas(300, 200);
    // Without a render handler there would be no Direct3D 9 frame at all, so an empty one is
    // enough to reach the present that fails.
    m_canvas->SetRenderHandler([](CanvasControlImpl::Camera&) {});
    ZRDirect3D9_SetTestFailures(ZRD3D9_FAIL_PRESENT);
    LogCapture log;
    m_canvas->Draw();
    // Switched off right after the one failing frame. From here on presents would work, so their
    // absence comes from what the surface remembers.
    ZRDirect3D9_SetTestFailures(0);
    EXPECT_TRUE(m_canvas->ArePresentsDisabled());
    EXPECT_EQ(log.Messages(Platform::Logger::LevelError, "HRESULT ERROR : [8876017c]").size(), 1u) << log.All();
    MarkBackBuffer();
    m_canvas->Draw();
    EXPECT_FALSE(Direct3DPresented());
    SetWindowPos(m_canvas->GetHandle(), nullptr, 0, 0, 280, 190, SWP_NOZORDER);
    ASSERT_EQ(m_canvas->GetSwapChain()->GetDescription()->Width, 280u);
    // The resize made a new chain with a back buffer of its own, so the mark has to be set again.
    MarkBackBuffer();
    m_canvas->Draw();
    EXPECT_FALSE(Direct3DPresented()) << "after the resize too";
    EXPECT_TRUE(Shows(5, 5, LightClear)) << "the frames still reach the overlay";
}

TEST_F(MapCanvasXvfb, AFailedDeviceLeavesAQuietUninitialisedSurface) {
    MakeParent(300, 200);
    ZRDirect3D9_SetTestFailures(ZRD3D9_FAIL_CREATE_DEVICE);
    LogCapture log;
    m_canvas = CreateCanvasControl(m_engine, m_device, m_parent->GetHandle());
    // The failure is needed only while the canvas is created. The call still returns a control,
    // one that reports itself as not initialised.
    ZRDirect3D9_SetTestFailures(0);
    EXPECT_EQ(m_canvas->IsInitialized(), 0);
    const auto lines = log.Lines();
    bool found = false;
    for (const auto& line : lines)
        found = found || (line.Message == "D3D Initialization failed!" &&
                          line.Function == "ZR::UI::Components::impl::Direct3DSurfaceImpl::DirectXInitialize");
    EXPECT_TRUE(found) << log.All();
    // Ticks and input neither throw nor log.
    LogCapture quiet;
    for (int i = 0; i < 5; ++i)
        m_canvas->Draw();
    Send(WM_LBUTTONDOWN, MK_LBUTTON, At(10, 10));
    Send(WM_MOUSEMOVE, MK_LBUTTON, At(30, 30));
    Send(WM_LBUTTONUP, 0, At(30, 30));
    Send(WM_MOUSEWHEEL, Wheel(0, 120), At(30, 30));
    EXPECT_EQ(quiet.Lines().size(), 0u) << quiet.All();
}

TEST_F(MapCanvasXvfb, AVertexBufferFailureShowsTheBoxAndInitialisationGoesOn) {
    MakeParent(300, 200);
    ZRDirect3D9_SetTestFailures(ZRD3D9_FAIL_CREATE_VERTEX_BUFFER);
    // The box runs its own loop: a timer inside it answers.
    static HWND s_box;
    s_box = nullptr;
    // CreateCanvasControl does not return while the box is up. The timer belongs to the thread and
    // not to a window, so the box's own message loop dispatches it.
    const UINT_PTR timer = SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR id, DWORD) {
        s_box = GetForegroundWindow();
        // Stopped on its first tick, so Enter is sent once and not to whatever window is in front
        // later.
        KillTimer(nullptr, id);
        ZRUser_InjectKey(s_box, KeyReturn, TRUE);
        ZRUser_InjectKey(s_box, KeyReturn, FALSE);
    });
    ASSERT_NE(timer, 0u);
    m_canvas = CreateCanvasControl(m_engine, m_device, m_parent->GetHandle());
    ZRDirect3D9_SetTestFailures(0);
    EXPECT_NE(s_box, nullptr) << "the box was up";
    // Without a box the foreground window could simply be the parent, and the check above would
    // pass for the wrong reason.
    EXPECT_NE(s_box, m_parent->GetHandle());
    EXPECT_EQ(m_canvas->IsInitialized(), 1);
}

TEST_F(MapCanvasXvfb, TheMapEnginesLineLayerDrawsThroughTheSurface) {
    MakeCanvas(300, 200);
    using ZR::Spatial::Shape::ShapePart;
    using ZR::Structures::_STYLE;
    auto camera = m_canvas->GetCamera();
    auto geo = Core::MakeObject<ZR::Renderers::Georeference::WorldGeoreferencer>(camera);
    // With the origin at 0 and a scale of 1, layer coordinates and scene units are the same
    // numbers.
    geo->SetOrigin({0.0, 0.0, 0.0});
    geo->SetScale({1.0, 1.0, 1.0});
    auto renderer = Core::MakeObject<ZR::Renderers::Shape::MonoLayerRenderer>(m_engine, camera, geo.GetRaw());
    // A red band of 10 pixels from x -8 to 8 scene units: at z -50 a pixel is 50/512 units.
    auto layer = Core::MakeObject<ZR::Spatial::Shape::impl::ShapeLayerImpl>(2);
    _STYLE style = *layer->GetStyleRecord();
    // All symbols are switched off first, so the outline enabled below is the only thing drawn and
    // any red pixel comes from it.
    for (auto& symbol : style.Symbols)
        symbol.Enable = symbol.Show = false;
    auto& outline = style.Symbols[_STYLE::Outline];
    outline.Enable = outline.Show = true;
    outline.Color = {1.0f, 0.0f, 0.0f, 1.0f};
    outline.Size = 10.0f;
    outline.MinZoom = 0.0f;
    outline.MaxZoom = 16.0f;
    layer->SetStyleRecord(style);
    layer->AddShapeObject({ShapePart(std::vector<Geometry::Point3<double>>{{-8.0, 0.0, 0.0}, {8.0, 0.0, 0.0}})}, {});
    auto* object = renderer->CreateLayerObject(layer.GetRaw());
    ASSERT_NE(object, nullptr);
    object->Rebuild();
    renderer->CommitLayerObjects(false);
    IDirect3DDevice9* native = Engine().GetNativeDevice();
    m_canvas->SetRenderHandler([&](CanvasControlImpl::Camera&) {
        // Culling is off so that the band shows whichever way round its triangles run.
        native->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        renderer->Draw();
    });
    m_canvas->Draw();
    // The band's half length of 8 units is 8 * 512 / 50, about 82 pixels: 60 to the right is still
    // on it and 95 is past the end. It is 10 pixels wide, so 20 below the centre is clear of it.
    const auto centre = camera->GroundToScreen({0.0, 0.0, 0.0});
    EXPECT_TRUE(Shows(centre.x, centre.y, Rgb(255, 0, 0))) << "the band";
    EXPECT_TRUE(Shows(centre.x + 60, centre.y, Rgb(255, 0, 0))) << "along it";
    EXPECT_TRUE(Shows(centre.x, centre.y + 20, LightClear)) << "beside it";
    EXPECT_TRUE(Shows(centre.x + 95, centre.y, LightClear)) << "past its end";
}

// --- the canvas ----------------------------------------------------------------------------

TEST_F(MapCanvasXvfb, ALeftDragKeepsTheGroundPointUnderThePointer) {
    MakeCanvas(640, 480);
    auto camera = m_canvas->GetCamera();
    // Taken before the press; after the drag the same ground point has to lie under the pointer's
    // new position.
    const auto grabbed = camera->ScreenToGround({400, 300});
    std::vector<Mouse> moves;
    m_canvas->SetMouseHandler(CanvasControlImpl::MouseMove, [&](const Mouse& mouse) { moves.push_back(mouse); });
    MoveTo(400, 300);
    Button(1, true);
    // The capture shows that the control has handled the press, so the motions that follow belong
    // to the drag.
    ASSERT_TRUE(PumpUntil([&] { return GetCapture() == m_canvas->GetHandle(); }));
    MoveTo(450, 320);
    MoveTo(500, 350);
    // Waits for the final position instead of counting moves, since motions may be merged on the
    // way.
    ASSERT_TRUE(PumpUntil([&] { return !moves.empty() && moves.back().X == 500.0f && moves.back().Y == 350.0f; }));
    Button(1, false);
    ASSERT_TRUE(PumpUntil([&] { return GetCapture() == nullptr; }));
    const auto under = camera->ScreenToGround({500, 350});
    // One screen pixel in ground units, 50 / 512 or about 0.098 at the starting height, is the
    // error allowed for pointer positions in whole pixels.
    const double pixel = std::abs(camera->GetPosition().z) / 512.0;
    EXPECT_NEAR(under.x, grabbed.x, pixel);
    EXPECT_NEAR(under.y, grabbed.y, pixel);
    EXPECT_TRUE(moves.back().HasFlags(Mouse::LeftButton));

    // Without a press the pointer moves nothing.
    const auto position = camera->GetPosition();
    MoveTo(300, 200);
    ASSERT_TRUE(PumpUntil([&] { return moves.back().X == 300.0f; }));
    EXPECT_EQ(camera->GetPosition().x, position.x);
    EXPECT_EQ(camera->GetPosition().y, position.y);
}

TEST_F(MapCanvasXvfb, ACtrlDragLeavesTheCameraAndReachesTheHandlers) {
    MakeCanvas(640, 480);
    auto camera = m_canvas->GetCamera();
    const auto position = camera->GetPosition();
    std::vector<Mouse> downs, moves;
    m_canvas->SetMouseHandler(CanvasControlImpl::LeftButtonDown, [&](const Mouse& mouse) { downs.push_back(mouse); });
    m_canvas->SetMouseHandler(CanvasControlImpl::MouseMove, [&](const Mouse& mouse) { moves.push_back(mouse); });
    // Sent for its flags: the press below reports the key state of the message before it, which is
    // Ctrl alone, without the left button.
    Send(WM_MOUSEMOVE, MK_CONTROL, At(100, 100));
    Send(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, At(100, 100));
    Send(WM_MOUSEMOVE, MK_LBUTTON | MK_CONTROL, At(180, 140));
    Send(WM_LBUTTONUP, MK_CONTROL, At(180, 140));
    EXPECT_EQ(camera->GetPosition().x, position.x);
    EXPECT_EQ(camera->GetPosition().y, position.y);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].KeyState, static_cast<std::uint32_t>(MK_CONTROL)) << "the flags of the message before";
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[1].X, 180.0f);
    EXPECT_TRUE(moves[1].HasFlags(Mouse::LeftButton | Mouse::Control));
}

TEST_F(MapCanvasXvfb, TheWheelZoomsNotchByNotchAndReachesTheHandler) {
    MakeCanvas(400, 300);
    auto camera = m_canvas->GetCamera();
    std::vector<int> deltas;
    m_canvas->SetMouseWheelHandler([&](const Mouse&, int delta) { deltas.push_back(delta); });
    struct Case {
        int keys, delta;
        double factor;
    };
    // Whole notches of 120 count and each multiplies the height: 10/512 less or more per notch,
    // 60/512 with Shift. From 50 units one notch forward gives 49.0234375, and one with Shift
    // would give 44.140625. A delta of 119 or -60 is no full notch and changes nothing.
    const Case cases[] = {
        {0, 120, 0.98046875},
        {MK_SHIFT, 120, 0.8828125},
        {0, -120, 1.01953125},
        {0, 119, 1.0},
        {0, -60, 1.0},
        {0, 240, 0.98046875 * 0.98046875},
        {MK_SHIFT, -360, std::pow(1.1171875, 3)},
    };
    for (const Case& c : cases) {
        // Read again for each case, because every zoom starts from the height the case before it
        // left.
        const double z = camera->GetPosition().z;
        EXPECT_EQ(Send(WM_MOUSEWHEEL, Wheel(c.keys, c.delta), At(10, 10)), 0);
        EXPECT_NEAR(std::abs(camera->GetPosition().z), std::abs(z) * c.factor, 1e-9) << c.delta;
        EXPECT_EQ(deltas.back(), c.delta) << "the handler gets the delta as given";
    }
    // Many notches in one message never cross the ground.
    Send(WM_MOUSEWHEEL, Wheel(MK_SHIFT, 120 * 200), At(10, 10));
    // 200 notches make a delta of 24000, which still fits a signed 16-bit word. The height is
    // multiplied and not reduced by a fixed amount, so it shrinks towards 0 without reaching it.
    EXPECT_LT(camera->GetPosition().z, 0.0);
    const std::size_t before = deltas.size();
    MoveTo(50, 50);
    // X reports a wheel turned forward as button 4; one press and release is one notch and arrives
    // as a delta of 120.
    XTestFakeButtonEvent(m_display, 4, True, CurrentTime);
    XTestFakeButtonEvent(m_display, 4, False, CurrentTime);
    XFlush(m_display);
    EXPECT_TRUE(PumpUntil([&] { return deltas.size() > before && deltas.back() == 120; }));
}

TEST_F(MapCanvasXvfb, ASecondHandlerReplacesTheFirstAndKeyHandlersSeeTheKeyDown) {
    MakeCanvas(300, 200);
    int first = 0, second = 0;
    m_canvas->SetMouseHandler(CanvasControlImpl::RightButtonUp, [&](const Mouse&) { ++first; });
    m_canvas->SetMouseHandler(CanvasControlImpl::RightButtonUp, [&](const Mouse&) { ++second; });
    Send(WM_RBUTTONDOWN, MK_RBUTTON, At(20, 20));
    Send(WM_RBUTTONUP, 0, At(20, 20));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(m_canvas->GetMouse().X, 20.0f);

    std::vector<int> seen;
    m_canvas->SetKeyHandler(CanvasControlImpl::KeyDown, [&](const std::uint8_t* keys) { seen.push_back(keys['A']); });
    m_canvas->SetKeyHandler(CanvasControlImpl::KeyUp, [&](const std::uint8_t* keys) { seen.push_back(keys['A']); });
    Send(WM_KEYDOWN, 'A', 0);
    Send(WM_KEYUP, 'A', 0);
    // The second release shows when the key table changes: the first release still finds the key
    // down because its entry is cleared after the handler has run, and this one finds 0.
    Send(WM_KEYUP, 'A', 0);
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 0})) << "down as it goes down, down while it comes up";
    // A middle-button release reaches the left-button-up handlers.
    int ups = 0;
    m_canvas->SetMouseHandler(CanvasControlImpl::LeftButtonUp, [&](const Mouse&) { ++ups; });
    Send(WM_MBUTTONUP, 0, At(5, 5));
    EXPECT_EQ(ups, 1);
}

} // namespace

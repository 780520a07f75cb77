// Presenting a 1920 x 1080 swap chain into a window of the X server, frame after frame, against
// plain OpenGL presenting the same size with GLX (as glxgears does), both on Mesa's software
// rasteriser. Needs a display as large: run under xvfb-run -s "-screen 0 1920x1080x24".
#include <Graphics/GraphicsWrappers.h>
#include <Graphics/Interfaces.h>

#include <Outside/Gdi/Gdi.h>
#include <Outside/User/User.h>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;

const int g_environment = [] {
    setenv("ZR_WINDOW_BACKEND", "x11", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    return 0;
}();

LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// The window of a frame loop and the device, context, swap chain and render target over it.
struct Surface {
    HWND window = nullptr;
    Core::Ptr<Graphics::IGraphicsDevice> device;
    Core::Ptr<Graphics::IDeviceContext> context;
    Core::Ptr<Graphics::ISwapChain> chain;
    Core::Ptr<Graphics::IRenderTarget> target;
};

// Presents frames into a swap chain of the bench's size over a window as large (GDI-compatible
// when asked), counted as "fps". A Painter is made from the surface before the frames (Ready
// false skips the run) and draws each frame before it is presented (Draw false ends the run).
template <class Painter>
void PresentFrames(benchmark::State& state, bool gdiCompatible) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Procedure;
    wc.lpszClassName = u"Bench.SwapChain";
    RegisterClassExW(&wc);
    HWND window = CreateWindowExW(0, u"Bench.SwapChain", u"swap chain", WS_POPUP | WS_VISIBLE, 0, 0, Width, Height,
                                  nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr || std::string(ZRUser_GetBackendName()) != "x11") {
        state.SkipWithError("needs an X display");
        return;
    }
    {
        Surface surface;
        surface.window = window;
        Core::Ptr<Graphics::IGraphicsInfrastructure> infrastructure;
        if (!Graphics::CreateGraphicsInfrastructure(infrastructure.GetAddressOf()) ||
            !infrastructure->CreateGraphicsDevice(Graphics::AdapterType::Any, 0, false,
                                                  surface.device.GetAddressOf()) ||
            !surface.device->GetImmediateDeviceContext(surface.context.GetAddressOf()) ||
            !infrastructure->CreateDxgiSwapChain(
                surface.device.GetRaw(), window,
                Graphics::SwapChainDescription(Width, Height, Graphics::FormatB8G8R8A8), gdiCompatible,
                surface.chain.GetAddressOf()) ||
            !surface.chain->GetRenderTarget(surface.target.GetAddressOf())) {
            state.SkipWithError("no swap chain");
        } else {
            Painter painter(surface);
            if (!painter.Ready()) {
                state.SkipWithError("no swap chain");
            } else {
                int frame = 0;
                for (auto _ : state) {
                    if (!painter.Draw(state, frame++))
                        break;
                    benchmark::DoNotOptimize(surface.chain->Present());
                }
                state.counters["fps"] =
                    benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
            }
        }
    }
    DestroyWindow(window);
}

// Each frame cleared to a new colour through a render-target view of the swap chain's buffer.
class ClearPainter {
public:
    explicit ClearPainter(const Surface& surface)
        : m_context(surface.context),
          m_ready(surface.device->CreateRenderTargetView(surface.target.GetRaw(), m_view.GetAddressOf())) {}
    bool Ready() const { return m_ready; }
    bool Draw(benchmark::State&, int frame) {
        const float shade = static_cast<float>(frame % 256) / 255.0f;
        m_context->SetRenderTargets({m_view.GetRaw()}, nullptr);
        m_context->ClearRenderTargetView(m_view.GetRaw(), shade, 0.5f, 1.0f - shade, 1.0f);
        return true;
    }

private:
    Core::Ptr<Graphics::IDeviceContext> m_context;
    Core::Ptr<Graphics::IRenderTargetView> m_view;
    bool m_ready;
};

void BM_DxgiSwapChainPresent(benchmark::State& state) { PresentFrames<ClearPainter>(state, false); }
BENCHMARK(BM_DxgiSwapChainPresent)->Unit(benchmark::kMillisecond)->UseRealTime();

// The map surface's copy without a shared texture: each frame a full-size BitBlt into a
// discarding GDI context of the swap chain's buffer, then the present.
class BitBltPainter {
public:
    explicit BitBltPainter(const Surface& surface) : m_target(surface.target) {
        HDC screen = GetDC(surface.window);
        m_frame = CreateCompatibleDC(screen);
        m_bitmap = CreateCompatibleBitmap(screen, Width, Height);
        m_previous = SelectObject(m_frame, m_bitmap);
        ReleaseDC(surface.window, screen);
    }
    ~BitBltPainter() {
        SelectObject(m_frame, m_previous);
        DeleteObject(m_bitmap);
        DeleteDC(m_frame);
    }
    BitBltPainter(const BitBltPainter&) = delete;
    BitBltPainter& operator=(const BitBltPainter&) = delete;

    bool Ready() const { return true; }
    bool Draw(benchmark::State& state, int frame) {
        // A new picture each frame, as the map's copy surface has.
        HBRUSH brush = CreateSolidBrush(RGB(frame % 256, 128, 64));
        const int top = ((frame + 1) * 7) % Height;
        const RECT band{0, top, Width, top + 16};
        FillRect(m_frame, &band, brush);
        DeleteObject(brush);
        HDC dc = nullptr;
        if (!m_target->GetDC(true, &dc)) {
            state.SkipWithError("no device context");
            return false;
        }
        BitBlt(dc, 0, 0, Width, Height, m_frame, 0, 0, SRCCOPY);
        m_target->ReleaseDC(nullptr);
        return true;
    }

private:
    Core::Ptr<Graphics::IRenderTarget> m_target;
    HDC m_frame = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_previous = nullptr;
};

void BM_DxgiBitBltFramePresent(benchmark::State& state) { PresentFrames<BitBltPainter>(state, true); }
BENCHMARK(BM_DxgiBitBltFramePresent)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GlxSwapBuffers(benchmark::State& state) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        state.SkipWithError("needs an X display");
        return;
    }
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
    XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
    if (visual == nullptr) {
        state.SkipWithError("no GLX visual");
        XCloseDisplay(display);
        return;
    }
    const ::Window root = RootWindow(display, visual->screen);
    XSetWindowAttributes set{};
    set.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    const ::Window window = XCreateWindow(display, root, 0, 0, Width, Height, 0, visual->depth, InputOutput,
                                          visual->visual, CWColormap, &set);
    XMapWindow(display, window);
    GLXContext context = glXCreateContext(display, visual, nullptr, True);
    glXMakeCurrent(display, window, context);
    glViewport(0, 0, Width, Height);
    int frame = 0;
    for (auto _ : state) {
        const float shade = static_cast<float>(frame++ % 256) / 255.0f;
        glClearColor(shade, 0.5f, 1.0f - shade, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glXSwapBuffers(display, window);
    }
    glFinish();
    XSync(display, False);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    glXMakeCurrent(display, None, nullptr);
    glXDestroyContext(display, context);
    XDestroyWindow(display, window);
    XFreeColormap(display, set.colormap);
    XFree(visual);
    XCloseDisplay(display);
}
BENCHMARK(BM_GlxSwapBuffers)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

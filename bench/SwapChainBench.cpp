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

void BM_DxgiSwapChainPresent(benchmark::State& state) {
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
        Core::Ptr<Graphics::IGraphicsInfrastructure> infrastructure;
        Core::Ptr<Graphics::IGraphicsDevice> device;
        Core::Ptr<Graphics::IDeviceContext> context;
        Core::Ptr<Graphics::ISwapChain> chain;
        Core::Ptr<Graphics::IRenderTarget> target;
        Core::Ptr<Graphics::IRenderTargetView> view;
        if (!Graphics::CreateGraphicsInfrastructure(infrastructure.GetAddressOf()) ||
            !infrastructure->CreateGraphicsDevice(Graphics::AdapterType::Any, 0, false, device.GetAddressOf()) ||
            !device->GetImmediateDeviceContext(context.GetAddressOf()) ||
            !infrastructure->CreateDxgiSwapChain(
                device.GetRaw(), window, Graphics::SwapChainDescription(Width, Height, Graphics::FormatB8G8R8A8), false,
                chain.GetAddressOf()) ||
            !chain->GetRenderTarget(target.GetAddressOf()) ||
            !device->CreateRenderTargetView(target.GetRaw(), view.GetAddressOf())) {
            state.SkipWithError("no swap chain");
            DestroyWindow(window);
            return;
        }
        int frame = 0;
        for (auto _ : state) {
            const float shade = static_cast<float>(frame++ % 256) / 255.0f;
            context->SetRenderTargets({view.GetRaw()}, nullptr);
            context->ClearRenderTargetView(view.GetRaw(), shade, 0.5f, 1.0f - shade, 1.0f);
            benchmark::DoNotOptimize(chain->Present());
        }
        state.counters["fps"] =
            benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    }
    DestroyWindow(window);
}
BENCHMARK(BM_DxgiSwapChainPresent)->Unit(benchmark::kMillisecond)->UseRealTime();

// The map surface's copy without a shared texture: each frame a full-size BitBlt into a
// discarding GDI context of the swap chain's buffer, then the present.
void BM_DxgiBitBltFramePresent(benchmark::State& state) {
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
    HDC screen = GetDC(window);
    HDC frame = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, Width, Height);
    HGDIOBJ previous = SelectObject(frame, bitmap);
    ReleaseDC(window, screen);
    {
        Core::Ptr<Graphics::IGraphicsInfrastructure> infrastructure;
        Core::Ptr<Graphics::IGraphicsDevice> device;
        Core::Ptr<Graphics::ISwapChain> chain;
        Core::Ptr<Graphics::IRenderTarget> target;
        if (!Graphics::CreateGraphicsInfrastructure(infrastructure.GetAddressOf()) ||
            !infrastructure->CreateGraphicsDevice(Graphics::AdapterType::Any, 0, false, device.GetAddressOf()) ||
            !infrastructure->CreateDxgiSwapChain(
                device.GetRaw(), window, Graphics::SwapChainDescription(Width, Height, Graphics::FormatB8G8R8A8), true,
                chain.GetAddressOf()) ||
            !chain->GetRenderTarget(target.GetAddressOf())) {
            state.SkipWithError("no swap chain");
        } else {
            int number = 0;
            for (auto _ : state) {
                // A new picture each frame, as the map's copy surface has.
                HBRUSH brush = CreateSolidBrush(RGB(number++ % 256, 128, 64));
                const RECT band{0, (number * 7) % Height, Width, (number * 7) % Height + 16};
                FillRect(frame, &band, brush);
                DeleteObject(brush);
                HDC dc = nullptr;
                if (!target->GetDC(true, &dc)) {
                    state.SkipWithError("no device context");
                    break;
                }
                BitBlt(dc, 0, 0, Width, Height, frame, 0, 0, SRCCOPY);
                target->ReleaseDC(nullptr);
                benchmark::DoNotOptimize(chain->Present());
            }
            state.counters["fps"] =
                benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
        }
    }
    SelectObject(frame, previous);
    DeleteObject(bitmap);
    DeleteDC(frame);
    DestroyWindow(window);
}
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

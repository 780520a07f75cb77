// One Draw of a 1920 x 1080 map surface with an empty render handler: clear, resolve into the
// shared copy surface, copy into the overlay swap chain (through the shared texture, or by
// BitBlt after a failed copy), both presents. Mesa's software rasteriser; needs a display:
// run under xvfb-run -s "-screen 0 1920x1080x24".
// The floor beside it does only what a frame cannot avoid here, in plain EGL, GL and Xlib:
// Mesa clears a 1920 x 1080 target and copies it into a second texture (the shared one), reads
// that back into an MIT-SHM segment, and one put with XSync sends it to the server.
#include <ZR/UI/Components/CanvasControlImpl.h>

#include <Graphics/GraphicsWrappers.h>
#include <Outside/Direct3D/D3D11.h>
#include <Outside/User/User.h>

#include <benchmark/benchmark.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A namespace-scope constant is initialised before main runs, so both variables are set before a
// benchmark opens a window or a GL device. The last argument, 1, replaces values already in the
// environment.
const int g_environment = [] {
    setenv("ZR_WINDOW_BACKEND", "x11", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    return 0;
}();

// Times Draw on one of the two copy paths. The path is settled by a first, untimed Draw, with
// copies made to fail when legacy is asked for, and is checked before the loop starts.
void DrawMap(benchmark::State& state, bool legacy) {
    ZRUser_SetSystemDpi(96);
    auto parent = Core::MakeObject<UI::impl::BasicControlImpl>();
    parent->CreateEx(0, u"map", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 1920, 1080, nullptr);
    // The environment only asks for a backend; the name tells which one is really in use once a
    // window exists.
    if (std::string(ZRUser_GetBackendName()) != "x11") {
        state.SkipWithError("needs an X display");
        return;
    }
    parent->Show(SW_SHOW);
    Graphics::GraphicsInfrastructure infrastructure;
    Core::Ptr<Graphics::IGraphicsDevice> device;
    if (!infrastructure->CreateGraphicsDevice(Graphics::AdapterType::Any, 0, false, device.GetAddressOf())) {
        state.SkipWithError("no graphics device");
        return;
    }
    auto engine = Core::Ptr<ZR::Renderers::GraphicsEngine::IGraphicsDevice>::Adopt(
        new ZR::Renderers::GraphicsEngine::impl::GraphicsDevice());
    auto canvas =
        ZR::UI::Components::CreateCanvasControl(engine, Graphics::GraphicsDevice(device), parent->GetHandle());
    if (canvas->IsInitialized() != 1) {
        state.SkipWithError("the map engine's device could not be made");
        return;
    }
    SetWindowPos(canvas->GetHandle(), nullptr, 0, 0, 1920, 1080, SWP_NOZORDER);
    // The handler draws nothing, so the loop times the surface's own work and no map content.
    canvas->SetRenderHandler([](ZR::UI::Components::impl::CanvasControlImpl::Camera&) {});
    ID3D11DeviceContext* context = nullptr;
    dynamic_cast<Graphics::ID3DGraphicsDevice&>(*device.GetRaw()).GetNativeDevice()->GetImmediateContext(&context);
    // Copies fail during this one Draw only. The canvas has to stay in the legacy mode by itself
    // after the failure is switched off again, which the test below confirms.
    if (legacy)
        ZRDirect3D_FailCopies(context, TRUE);
    canvas->Draw();
    ZRDirect3D_FailCopies(context, FALSE);
    // GetImmediateContext handed out a reference of its own, which is given back here.
    context->Release();
    if (canvas->IsLegacyCopyMode() != legacy) {
        state.SkipWithError("the copy took the other path");
        return;
    }
    for (auto _ : state)
        canvas->Draw();
}

void BM_DrawThroughTheSharedTexture(benchmark::State& state) { DrawMap(state, false); }
void BM_DrawByBitBlt(benchmark::State& state) { DrawMap(state, true); }

// The floor: one context of Mesa's software device, one X window with one shared segment.
class Floor {
public:
    // The same size as the surface in DrawMap, so both sides move the same number of pixels per
    // frame.
    static constexpr int Width = 1920;
    static constexpr int Height = 1080;

    // Builds the chain in order, EGL device, context, textures, X window, shared segment, and
    // returns at the first step that fails. What was made by then stays in the members for the
    // destructor, and m_attached is set only at the very end.
    Floor() {
        auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
        auto deviceString =
            reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
        auto platformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (queryDevices == nullptr || deviceString == nullptr || platformDisplay == nullptr)
            return;
        EGLDeviceEXT devices[16];
        EGLint count = 0;
        if (!queryDevices(16, devices, &count))
            return;
        // Takes the first device that names itself Mesa's software one and also initialises; if
        // that fails, the search goes on with the next device.
        for (EGLint i = 0; i < count && m_egl == EGL_NO_DISPLAY; ++i) {
            const char* extensions = deviceString(devices[i], EGL_EXTENSIONS);
            if (extensions == nullptr || std::strstr(extensions, "EGL_MESA_device_software") == nullptr)
                continue;
            EGLDisplay display = platformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
            EGLint major = 0, minor = 0;
            if (display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor))
                m_egl = display;
        }
        if (m_egl == EGL_NO_DISPLAY)
            return;
        eglBindAPI(EGL_OPENGL_API);
        const EGLint attributes[] = {
            EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        // No config and no surface are needed, since all drawing goes into framebuffer objects.
        // Version 4.5 brings the glCreate and glNamed calls used below.
        m_context = eglCreateContext(m_egl, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (m_context == EGL_NO_CONTEXT || eglMakeCurrent(m_egl, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context) != EGL_TRUE)
            return;
        glCreateTextures(GL_TEXTURE_2D, 2, m_textures);
        for (GLuint texture : m_textures)
            glTextureStorage2D(texture, 1, GL_RGBA8, Width, Height);
        glCreateFramebuffers(2, m_framebuffers);
        glNamedFramebufferTexture(m_framebuffers[0], GL_COLOR_ATTACHMENT0, m_textures[0], 0);
        glNamedFramebufferTexture(m_framebuffers[1], GL_COLOR_ATTACHMENT0, m_textures[1], 0);

        m_x = XOpenDisplay(nullptr);
        if (m_x == nullptr || !XShmQueryExtension(m_x))
            return;
        const int screen = DefaultScreen(m_x);
        XSetWindowAttributes window{};
        // Keeps the window manager from placing, framing or resizing the window, so it stays at 0,
        // 0 in full size.
        window.override_redirect = True;
        m_window = XCreateWindow(m_x, RootWindow(m_x, screen), 0, 0, Width, Height, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect, &window);
        XMapWindow(m_x, m_window);
        m_gc = XCreateGC(m_x, m_window, 0, nullptr);
        m_shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(Width) * Height * 4, IPC_CREAT | 0600);
        if (m_shm.shmid < 0)
            return;
        m_shm.shmaddr = static_cast<char*>(shmat(m_shm.shmid, nullptr, 0));
        // Marks the segment for removal while it is attached: the kernel frees it with the last
        // detach, even if the process dies. Linux still lets the X server attach by the id after
        // this. Standing before the test, it also removes a segment that could not be attached.
        shmctl(m_shm.shmid, IPC_RMID, nullptr);
        if (m_shm.shmaddr == reinterpret_cast<char*>(-1)) {
            m_shm.shmaddr = nullptr;
            return;
        }
        m_shm.readOnly = False;
        m_image = XShmCreateImage(m_x, DefaultVisual(m_x, screen), static_cast<unsigned>(DefaultDepth(m_x, screen)),
                                  ZPixmap, m_shm.shmaddr, &m_shm, Width, Height);
        // glReadPixels writes rows of 1920 * 4 = 7680 bytes without gaps, so an image with any
        // other row length would show them skewed and is refused.
        if (m_image == nullptr || m_image->bytes_per_line != Width * 4 || !XShmAttach(m_x, &m_shm))
            return;
        m_attached = true;
        // XShmAttach is only queued; the round trip has the server attach before the first timed
        // frame.
        XSync(m_x, False);
    }
    // Undoes the constructor as far as it came. The server's attachment goes before our own, the X
    // objects before their connection, and the GL objects while the context is still current.
    ~Floor() {
        if (m_attached)
            XShmDetach(m_x, &m_shm);
        if (m_image != nullptr) {
            // The pixels belong to the shared segment, not to the image, so the image must not
            // take them along; shmdt lets go of them below.
            m_image->data = nullptr;
            XDestroyImage(m_image);
        }
        if (m_shm.shmaddr != nullptr)
            shmdt(m_shm.shmaddr);
        if (m_x != nullptr) {
            if (m_gc != nullptr)
                XFreeGC(m_x, m_gc);
            if (m_window != 0)
                XDestroyWindow(m_x, m_window);
            XCloseDisplay(m_x);
        }
        if (m_context != EGL_NO_CONTEXT) {
            glDeleteFramebuffers(2, m_framebuffers);
            glDeleteTextures(2, m_textures);
            eglMakeCurrent(m_egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(m_egl, m_context);
        }
    }
    // The destructor releases raw handles, so a copy would release them twice.
    Floor(const Floor&) = delete;
    Floor& operator=(const Floor&) = delete;

    bool Ready() const { return m_attached; }

    // Mesa: the clear, the copy into the shared texture, the read-back into the segment.
    void Render(float shade) {
        const GLfloat colour[4] = {shade, 0.886f, 0.875f, 1.0f};
        glClearNamedFramebufferfv(m_framebuffers[0], GL_COLOR, 0, colour);
        glCopyImageSubData(m_textures[0], GL_TEXTURE_2D, 0, 0, 0, 0, m_textures[1], GL_TEXTURE_2D, 0, 0, 0, 0, Width,
                           Height, 1);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffers[1]);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // Returns when the pixels are in the segment, and so waits for the clear and the copy
        // before it; no glFinish is needed.
        glReadPixels(0, 0, Width, Height, GL_BGRA, GL_UNSIGNED_BYTE, m_shm.shmaddr);
    }
    // The X server: one put of the segment, and the wait until it is done with it.
    void Put() {
        XShmPutImage(m_x, m_window, m_gc, m_image, 0, 0, 0, 0, Width, Height, False);
        // No completion event is asked for, so this round trip is the wait. Without it the next
        // Render could overwrite the segment while the server still reads it.
        XSync(m_x, False);
    }

private:
    EGLDisplay m_egl = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
    GLuint m_textures[2] = {};
    GLuint m_framebuffers[2] = {};
    Display* m_x = nullptr;
    Window m_window = 0;
    GC m_gc = nullptr;
    XShmSegmentInfo m_shm{};
    XImage* m_image = nullptr;
    bool m_attached = false;
};

enum class FloorPart { All, Rasteriser, Put };

// With Put alone the segment is never rewritten and the same pixels are sent each time; with
// Rasteriser alone nothing reaches the server.
void RunFloor(benchmark::State& state, FloorPart part) {
    Floor floor;
    if (!floor.Ready()) {
        state.SkipWithError("needs Mesa's software device and an X display with MIT-SHM");
        return;
    }
    // Two shades in turn, so that no frame equals the last.
    int frame = 0;
    for (auto _ : state) {
        // The counter is raised first: frame 1 is odd and gets 0.886, frame 2 gets 0.114, and so
        // on in turn.
        const float shade = (++frame & 1) != 0 ? 0.886f : 0.114f;
        if (part != FloorPart::Put)
            floor.Render(shade);
        if (part != FloorPart::Rasteriser)
            floor.Put();
    }
}

void BM_FloorOfAFrame(benchmark::State& state) { RunFloor(state, FloorPart::All); }
void BM_FloorRasteriserOnly(benchmark::State& state) { RunFloor(state, FloorPart::Rasteriser); }
void BM_FloorPutOnly(benchmark::State& state) { RunFloor(state, FloorPart::Put); }

BENCHMARK(BM_DrawThroughTheSharedTexture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawByBitBlt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorOfAFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorRasteriserOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorPutOnly)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

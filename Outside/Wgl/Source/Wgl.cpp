/*
 * Carries the WGL calls over to GLX on one X connection that the whole process shares. A program
 * chooses a format number, sets it on a window, which creates an X subwindow with a GLX drawable,
 * then creates a context for that window and makes it current. Surfaces and contexts live in maps
 * of a single State, guarded by one mutex, while the current context and DC are kept per thread.
 * The drawable follows its window's position and size when buffers are swapped or a context is
 * made current. Surfaces of destroyed windows are cleaned up when they are next looked up.
 */
#include <Outside/Gdi/TextMetrics.h>
#include <Outside/User/User.h>
#include <Outside/Wgl/WglExt.h>

#include <GL/glx.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Windows error codes the layer reports through SetLastError.
#define ERROR_INVALID_HANDLE 6
#define ERROR_INVALID_PARAMETER 87
#define ERROR_INVALID_PIXEL_FORMAT 2000
#define ERROR_INVALID_VERSION_ARB 0x2095

namespace {

// A window with a pixel format: its GL drawable covers the window's client area.
struct Surface {
    // The number from 1 that programs see; 0 means no format.
    int Format = 0;
    ::Window Window = 0;
    GLXWindow Drawable = 0;
    // Created for the surface's own visual, so it must be freed with the surface.
    Colormap Colors = 0;
    // The rectangle last given to the X server, which Follow compares to skip needless requests.
    RECT Placed{};
};

// The format is kept because wglMakeCurrent accepts only a window with the same one.
struct Context {
    GLXContext Native = nullptr;
    int Format = 0;
};

// The layer's process state: one X connection, the frame-buffer configurations that can
// draw to a window, the windows with a format and the contexts.
struct State {
    Display* Connection = nullptr;
    // The order must stay as it is once filled, since programs hold positions in this list as
    // format numbers.
    std::vector<GLXFBConfig> Configs; // format n is Configs[n - 1]
    std::string Extensions;           // GLX's own
    std::unordered_map<HWND, Surface> Surfaces;
    // Keyed by the number that is handed out as the HGLRC, so a handle is looked up here and not
    // dereferenced.
    std::unordered_map<std::uintptr_t, Context> Contexts;
    // Starts at 1 because 0 would be a null handle. Numbers are not used again, so the handle of a
    // deleted context matches no later one.
    std::uintptr_t NextContext = 1;
    std::unordered_set<std::string> Hidden;
    // Not recursive: SurfaceOf, Follow and Choose expect their caller to hold it and must not lock
    // it themselves.
    std::mutex Lock;
};

State& GetState();

// A lost X server ends the connection, not the process.
std::atomic<bool> g_lost{false};
// Xlib would otherwise end the process after an I/O error; with this handler set, the failing call
// returns and the flag remains for CloseAtExit.
void ConnectionLost(Display*, void*) { g_lost = true; }

// At exit the contexts, drawables and the connection go, with what GLX keeps for them.
void CloseAtExit() {
    State& s = GetState();
    // The state stays marked as opened: nothing connects again after this.
    std::lock_guard lock(s.Lock);
    if (s.Connection == nullptr)
        return;
    // A round trip to the server, so that a connection already broken is noticed here and sets the
    // flag before the clean-up relies on it.
    XSync(s.Connection, False);
    if (g_lost)
        return;
    // Released first, because GLX puts off the destruction of a context that is still current.
    glXMakeContextCurrent(s.Connection, None, None, nullptr);
    for (const auto& entry : s.Contexts)
        glXDestroyContext(s.Connection, entry.second.Native);
    s.Contexts.clear();
    for (const auto& entry : s.Surfaces)
        glXDestroyWindow(s.Connection, entry.second.Drawable);
    s.Surfaces.clear();
    XCloseDisplay(s.Connection);
    // Null tells later calls that there is no display; ValidFormat, Choose and wglGetProcAddress
    // test for it.
    s.Connection = nullptr;
    s.Configs.clear();
}

// Connects to the X server and lists the configurations that draw to windows.
void Open(State& s) {
    // A null name takes the display from the DISPLAY variable. On failure the connection stays
    // null and nothing else is set, so GetState can simply try again.
    s.Connection = XOpenDisplay(nullptr);
    if (s.Connection == nullptr)
        return;
    XSetIOErrorExitHandler(s.Connection, &ConnectionLost, nullptr);
    // Registered after the connection succeeded, and so once, since GetState opens no second one.
    std::atexit(&CloseAtExit);
    const int screen = DefaultScreen(s.Connection);
    if (const char* extensions = glXQueryExtensionsString(s.Connection, screen))
        s.Extensions = extensions;
    int count = 0;
    GLXFBConfig* configs = glXGetFBConfigs(s.Connection, screen, &count);
    // Keeps the configurations that can draw to a window in RGBA and have an X visual of the
    // TrueColor class. What is left out here gets no format number, and Choose drops it too.
    for (int i = 0; i < count; ++i) {
        int drawable = 0, render = 0, renderable = 0;
        glXGetFBConfigAttrib(s.Connection, configs[i], GLX_DRAWABLE_TYPE, &drawable);
        glXGetFBConfigAttrib(s.Connection, configs[i], GLX_RENDER_TYPE, &render);
        glXGetFBConfigAttrib(s.Connection, configs[i], GLX_X_RENDERABLE, &renderable);
        if ((drawable & GLX_WINDOW_BIT) == 0 || (render & GLX_RGBA_BIT) == 0 || !renderable)
            continue;
        // A subwindow may be deeper than its parent (it brings its own colormap).
        XVisualInfo* visual = glXGetVisualFromFBConfig(s.Connection, configs[i]);
        if (visual == nullptr)
            continue;
        const bool fits = visual->c_class == TrueColor;
        XFree(visual);
        if (fits)
            s.Configs.push_back(configs[i]);
    }
    // This frees the array alone; the configurations copied out of it belong to the display and
    // stay valid until it closes.
    if (configs != nullptr)
        XFree(configs);
}

// The process state; until a display opens, every call tries again.
State& GetState() {
    // Allocated and not deleted, so the state still exists when exit handlers and late destructors
    // use it.
    static State* state = new State;
    static std::mutex opening;
    static std::atomic<bool> opened{false};
    // The acquire load pairs with the release store below: a thread that sees true also sees the
    // finished connection, formats and extension string, without taking the mutex.
    if (!opened.load(std::memory_order_acquire)) {
        std::lock_guard lock(opening);
        // Tested again under the mutex, because another thread may have connected while this one
        // waited.
        if (!opened.load(std::memory_order_relaxed)) {
            Open(*state);
            if (state->Connection != nullptr)
                opened.store(true, std::memory_order_release);
        }
    }
    return *state;
}

// Per thread, as in GLX, where a context is current to a thread and not to the process.
thread_local HGLRC t_context = nullptr;
thread_local HDC t_dc = nullptr;

// The format must have passed ValidFormat, as the index is not checked here. A failed query leaves
// 0.
int Attribute(const State& s, int format, int name) {
    int value = 0;
    glXGetFBConfigAttrib(s.Connection, s.Configs[static_cast<std::size_t>(format - 1)], name, &value);
    return value;
}

// With three configurations, 1 to 3 are valid; without a connection none is.
bool ValidFormat(const State& s, int format) {
    return s.Connection != nullptr && format >= 1 && format <= static_cast<int>(s.Configs.size());
}

// Compares whole words, since a plain text search for "GLX_EXT_swap_control" would also find
// "GLX_EXT_swap_control_tear".
bool HasGlx(const State& s, const char* name) {
    std::istringstream words(s.Extensions);
    for (std::string word; words >> word;)
        if (word == name)
            return true;
    return false;
}

// The formats that meet GLX attributes, best first (GLX's order).
std::vector<int> Choose(const State& s, const std::vector<int>& glx) {
    std::vector<int> attributes = glx;
    // These conditions repeat the ones Open filters by, and the None at the end closes the list
    // that GLX reads.
    attributes.insert(attributes.end(),
                      {GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_X_RENDERABLE, True, None});
    std::vector<int> formats;
    if (s.Connection == nullptr)
        return formats;
    int count = 0;
    GLXFBConfig* chosen = glXChooseFBConfig(s.Connection, DefaultScreen(s.Connection), attributes.data(), &count);
    for (int i = 0; i < count; ++i) {
        // GLX may return a configuration that Open left out for its visual; it has no number and
        // is skipped. One found at position 0 becomes format 1.
        const auto found = std::find(s.Configs.begin(), s.Configs.end(), chosen[i]);
        if (found != s.Configs.end())
            formats.push_back(static_cast<int>(found - s.Configs.begin()) + 1);
    }
    if (chosen != nullptr)
        XFree(chosen);
    return formats;
}

// The window's surface, or null; a surface of a window that is gone is forgotten.
Surface* SurfaceOf(State& s, HWND window) {
    const auto found = s.Surfaces.find(window);
    if (found == s.Surfaces.end())
        return nullptr;
    if (!IsWindow(window)) {
        // The drawable went with the top-level window, or goes now.
        ZRUser_WatchExposures(nullptr, found->second.Window);
        // From the inside out: the GLX drawable goes before the X window it was made on, and the
        // colormap after the window that uses it.
        glXDestroyWindow(s.Connection, found->second.Drawable);
        XDestroyWindow(s.Connection, found->second.Window);
        XFreeColormap(s.Connection, found->second.Colors);
        s.Surfaces.erase(found);
        return nullptr;
    }
    return &found->second;
}

// Where the window's client area lies in its top-level window.
RECT Placement(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    MapWindowPoints(window, GetAncestor(window, GA_ROOT), &origin, 1);
    return {origin.x, origin.y, origin.x + std::max<LONG>(1, client.right),
            origin.y + std::max<LONG>(1, client.bottom)};
}

// Follows the window's moves and size changes.
void Follow(State& s, HWND window, Surface& surface) {
    // RECT is four integers without padding, so comparing its bytes compares the rectangles.
    const RECT placed = Placement(window);
    if (std::memcmp(&placed, &surface.Placed, sizeof placed) == 0)
        return;
    XMoveResizeWindow(s.Connection, surface.Window, placed.left, placed.top,
                      static_cast<unsigned>(placed.right - placed.left),
                      static_cast<unsigned>(placed.bottom - placed.top));
    // Waits until the server has handled the move, so the GL calls that follow meet the new size.
    XSync(s.Connection, False);
    surface.Placed = placed;
}

// FALSE means a malformed request. A well-formed one that nothing can meet returns TRUE with a
// count of 0, which is why several cases below leave early with TRUE after the count was zeroed.
BOOL ChoosePixelFormatARB(HDC dc, const int* attributes, const float* floatAttributes, UINT maxFormats, int* formats,
                          UINT* count) {
    State& s = GetState();
    if (count == nullptr || (formats == nullptr && maxFormats > 0) || WindowFromDC(dc) == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *count = 0;
    // A float list may be passed when it is empty, that is, when it starts with 0; no float
    // attribute is understood.
    if (floatAttributes != nullptr && floatAttributes[0] != 0.0f) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<int> glx;
    // Pairs of name and value up to a name of 0; a null list asks for nothing.
    // {WGL_DEPTH_BITS_ARB, 24, 0} becomes {GLX_DEPTH_SIZE, 24}, to which Choose adds its own
    // conditions and the end mark.
    for (const int* a = attributes; a != nullptr && a[0] != 0; a += 2) {
        const int value = a[1];
        switch (a[0]) {
        case WGL_DRAW_TO_WINDOW_ARB:
        case WGL_SUPPORT_OPENGL_ARB:
            // Every format of the layer draws to windows with OpenGL.
            if (!value)
                return TRUE;
            break;
        case WGL_ACCELERATION_ARB:
            // GLX reports no acceleration; every renderer counts as the full one.
            if (value == WGL_NO_ACCELERATION_ARB)
                return TRUE;
            break;
        case WGL_DOUBLE_BUFFER_ARB: glx.insert(glx.end(), {GLX_DOUBLEBUFFER, value ? True : False}); break;
        case WGL_PIXEL_TYPE_ARB:
            if (value != WGL_TYPE_RGBA_ARB)
                return TRUE;
            break;
        // GLX takes this and the sizes below as minimums, so a request for 24 bits may also bring
        // formats with 32.
        case WGL_COLOR_BITS_ARB: glx.insert(glx.end(), {GLX_BUFFER_SIZE, value}); break;
        case WGL_RED_BITS_ARB: glx.insert(glx.end(), {GLX_RED_SIZE, value}); break;
        case WGL_GREEN_BITS_ARB: glx.insert(glx.end(), {GLX_GREEN_SIZE, value}); break;
        case WGL_BLUE_BITS_ARB: glx.insert(glx.end(), {GLX_BLUE_SIZE, value}); break;
        case WGL_ALPHA_BITS_ARB: glx.insert(glx.end(), {GLX_ALPHA_SIZE, value}); break;
        case WGL_DEPTH_BITS_ARB: glx.insert(glx.end(), {GLX_DEPTH_SIZE, value}); break;
        case WGL_STENCIL_BITS_ARB: glx.insert(glx.end(), {GLX_STENCIL_SIZE, value}); break;
        case WGL_SAMPLE_BUFFERS_ARB: glx.insert(glx.end(), {GLX_SAMPLE_BUFFERS, value}); break;
        case WGL_SAMPLES_ARB: glx.insert(glx.end(), {GLX_SAMPLES, value}); break;
        default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
        }
    }
    std::lock_guard lock(s.Lock);
    const std::vector<int> found = Choose(s, glx);
    // With five matches and room for two, the best two are written and the count is 2. With a
    // maximum of 0 nothing is written, so `formats` may be null then.
    const std::size_t n = std::min<std::size_t>(found.size(), maxFormats);
    std::copy_n(found.begin(), n, formats);
    *count = static_cast<UINT>(n);
    return TRUE;
}

// The window of the DC must have its pixel format by now, since the context is created for that
// same configuration.
HGLRC CreateContextAttribsARB(HDC dc, HGLRC share, const int* attributes) {
    State& s = GetState();
    std::vector<int> glx;
    for (const int* a = attributes; a != nullptr && a[0] != 0; a += 2) {
        switch (a[0]) {
        // The context attributes of WGL and GLX share their numbers.
        case WGL_CONTEXT_MAJOR_VERSION_ARB:
        case WGL_CONTEXT_MINOR_VERSION_ARB:
        case WGL_CONTEXT_FLAGS_ARB:
        case WGL_CONTEXT_PROFILE_MASK_ARB: glx.insert(glx.end(), {a[0], a[1]}); break;
        default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
        }
    }
    // GLX needs the end mark even when no attribute was given.
    glx.push_back(None);
    using Create = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
    // Looked up by name because it belongs to a GLX extension and may be absent; a null result
    // ends in the version error below.
    auto create =
        reinterpret_cast<Create>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    std::lock_guard lock(s.Lock);
    HWND window = WindowFromDC(dc);
    Surface* surface = window != nullptr ? SurfaceOf(s, window) : nullptr;
    if (surface == nullptr) {
        SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return nullptr;
    }
    GLXContext shared = nullptr;
    if (share != nullptr) {
        // `share` is a number of this layer, so it has to be turned into the GLX context first; an
        // unknown or deleted one is refused.
        const auto found = s.Contexts.find(reinterpret_cast<std::uintptr_t>(share));
        if (found == s.Contexts.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        shared = found->second.Native;
    }
    GLXContext native =
        create != nullptr
            ? create(s.Connection, s.Configs[static_cast<std::size_t>(surface->Format - 1)], shared, True, glx.data())
            : nullptr;
    if (native == nullptr) {
        SetLastError(ERROR_INVALID_VERSION_ARB);
        return nullptr;
    }
    const std::uintptr_t id = s.NextContext++;
    // The format is stored with the context for the comparison in wglMakeCurrent.
    s.Contexts[id] = {native, surface->Format};
    return reinterpret_cast<HGLRC>(id);
}

// The layer's WGL extensions, as far as GLX can carry them.
std::vector<std::string> OfferedExtensions(const State& s) {
    std::vector<std::string> names = {"WGL_ARB_extensions_string", "WGL_ARB_pixel_format", "WGL_ARB_create_context",
                                      "WGL_ARB_create_context_profile"};
    if (HasGlx(s, "GLX_ARB_multisample"))
        names.emplace_back("WGL_ARB_multisample");
    // Either GLX extension is enough, as SwapIntervalEXT can work with both.
    if (HasGlx(s, "GLX_EXT_swap_control") || HasGlx(s, "GLX_MESA_swap_control"))
        names.emplace_back("WGL_EXT_swap_control");
    return names;
}

const char* GetExtensionsStringARB(HDC) {
    State& s = GetState();
    // Belongs to the calling thread, so the returned pointer stays valid until that thread asks
    // again, whatever other threads do.
    static thread_local std::string text;
    std::lock_guard lock(s.Lock);
    text.clear();
    for (const std::string& name : OfferedExtensions(s))
        if (s.Hidden.count(name) == 0)
            text += (text.empty() ? "" : " ") + name;
    return text.c_str();
}

// Works on the window of the thread's current DC, so a context must have been made current first.
// Negative intervals are refused.
BOOL SwapIntervalEXT(int interval) {
    State& s = GetState();
    if (t_dc == nullptr || interval < 0)
        return FALSE;
    std::lock_guard lock(s.Lock);
    Surface* surface = SurfaceOf(s, WindowFromDC(t_dc));
    if (surface == nullptr)
        return FALSE;
    // Tried first because this function names its drawable; the MESA one below applies to the
    // current context and reports success as 0.
    if (HasGlx(s, "GLX_EXT_swap_control")) {
        using Swap = void (*)(Display*, GLXDrawable, int);
        if (auto swap =
                reinterpret_cast<Swap>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")))) {
            swap(s.Connection, surface->Drawable, interval);
            return TRUE;
        }
    }
    using SwapMesa = int (*)(unsigned);
    if (auto swap =
            reinterpret_cast<SwapMesa>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA"))))
        return swap(static_cast<unsigned>(interval)) == 0;
    return FALSE;
}

} // namespace

extern "C" {

int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* descriptor) {
    State& s = GetState();
    if (descriptor == nullptr || WindowFromDC(dc) == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Total colour, depth and stencil bits are passed on as minimums; the other size fields of the
    // descriptor have no influence.
    std::vector<int> glx = {GLX_BUFFER_SIZE,        descriptor->cColorBits, GLX_DEPTH_SIZE,
                            descriptor->cDepthBits, GLX_STENCIL_SIZE,       descriptor->cStencilBits};
    // Without the flag nothing is asked about double buffering, so either kind may be chosen.
    if ((descriptor->dwFlags & PFD_DOUBLEBUFFER) != 0)
        glx.insert(glx.end(), {GLX_DOUBLEBUFFER, True});
    std::lock_guard lock(s.Lock);
    // The strict search comes first. When it finds nothing, the requested sizes are dropped
    // altogether, so a caller gets some usable format and should read its real values with
    // DescribePixelFormat.
    std::vector<int> found = Choose(s, glx);
    if (found.empty()) {
        // The closest format: any that draws to a window.
        found = Choose(s, {});
    }
    if (found.empty()) {
        SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return 0;
    }
    return found.front();
}

int DescribePixelFormat(HDC dc, int format, UINT size, PIXELFORMATDESCRIPTOR* descriptor) {
    State& s = GetState();
    if (WindowFromDC(dc) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::lock_guard lock(s.Lock);
    // Zero when no display could be opened.
    const int count = static_cast<int>(s.Configs.size());
    if (descriptor == nullptr)
        return count;
    // The caller's size must cover the whole structure, since all of it is written below.
    if (!ValidFormat(s, format) || size < sizeof(PIXELFORMATDESCRIPTOR)) {
        SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return 0;
    }
    // Starts zeroed, so the shift, accumulation, auxiliary and mask fields report 0.
    PIXELFORMATDESCRIPTOR d{};
    d.nSize = sizeof d;
    d.nVersion = 1;
    d.dwFlags =
        PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | (Attribute(s, format, GLX_DOUBLEBUFFER) ? PFD_DOUBLEBUFFER : 0);
    d.iPixelType = PFD_TYPE_RGBA;
    d.cColorBits = static_cast<BYTE>(Attribute(s, format, GLX_BUFFER_SIZE));
    d.cRedBits = static_cast<BYTE>(Attribute(s, format, GLX_RED_SIZE));
    d.cGreenBits = static_cast<BYTE>(Attribute(s, format, GLX_GREEN_SIZE));
    d.cBlueBits = static_cast<BYTE>(Attribute(s, format, GLX_BLUE_SIZE));
    d.cAlphaBits = static_cast<BYTE>(Attribute(s, format, GLX_ALPHA_SIZE));
    d.cDepthBits = static_cast<BYTE>(Attribute(s, format, GLX_DEPTH_SIZE));
    d.cStencilBits = static_cast<BYTE>(Attribute(s, format, GLX_STENCIL_SIZE));
    d.iLayerType = PFD_MAIN_PLANE;
    *descriptor = d;
    return count;
}

BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR*) {
    State& s = GetState();
    HWND window = WindowFromDC(dc);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard lock(s.Lock);
    if (!ValidFormat(s, format)) {
        SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return FALSE;
    }
    // A window's format is set once.
    if (Surface* existing = SurfaceOf(s, window)) {
        // Setting the same format again succeeds and changes nothing; the existing drawable stays.
        if (existing->Format == format)
            return TRUE;
        SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return FALSE;
    }
    // The subwindow hangs under the native window of the top-level window, also for a child
    // control, which matches the coordinates that Placement returns.
    const ::Window parent = ZRUser_GetNativeWindow(GetAncestor(window, GA_ROOT));
    XVisualInfo* visual = glXGetVisualFromFBConfig(s.Connection, s.Configs[static_cast<std::size_t>(format - 1)]);
    if (parent == 0 || visual == nullptr) {
        if (visual != nullptr)
            XFree(visual);
        SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return FALSE;
    }
    Surface surface;
    surface.Format = format;
    surface.Placed = Placement(window);
    // X requires a colormap that fits the visual, and the parent's may belong to another one.
    surface.Colors = XCreateColormap(s.Connection, parent, visual->visual, AllocNone);
    XSetWindowAttributes attributes{};
    attributes.colormap = surface.Colors;
    // Without a background the server does not paint over the area before GL draws to it.
    attributes.background_pixmap = None;
    // Must be given: when the depth differs from the parent's, the inherited border would make X
    // refuse the window.
    attributes.border_pixel = 0;
    // Input passes through to the window system's own window.
    surface.Window = XCreateWindow(s.Connection, parent, surface.Placed.left, surface.Placed.top,
                                   static_cast<unsigned>(surface.Placed.right - surface.Placed.left),
                                   static_cast<unsigned>(surface.Placed.bottom - surface.Placed.top), 0, visual->depth,
                                   InputOutput, visual->visual, CWColormap | CWBackPixmap | CWBorderPixel, &attributes);
    XFree(visual);
    if (surface.Window != 0)
        surface.Drawable =
            glXCreateWindow(s.Connection, s.Configs[static_cast<std::size_t>(format - 1)], surface.Window, nullptr);
    // Reached with a zero drawable when either creation failed, so one clean-up serves both; the
    // surface is not in the map yet.
    if (surface.Drawable == 0) {
        if (surface.Window != 0)
            XDestroyWindow(s.Connection, surface.Window);
        XFreeColormap(s.Connection, surface.Colors);
        SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return FALSE;
    }
    XMapWindow(s.Connection, surface.Window);
    // The server has created and mapped the window before its id is passed on below.
    XSync(s.Connection, False);
    s.Surfaces[window] = surface;
    // The drawable keeps no picture: what another window uncovers of it, the window paints again.
    ZRUser_WatchExposures(window, surface.Window);
    return TRUE;
}

// Returns 0 with an error for a window whose format has not been set; 0 is no valid format number.
int GetPixelFormat(HDC dc) {
    State& s = GetState();
    HWND window = WindowFromDC(dc);
    std::lock_guard lock(s.Lock);
    Surface* surface = window != nullptr ? SurfaceOf(s, window) : nullptr;
    if (surface == nullptr) {
        SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return 0;
    }
    return surface->Format;
}

BOOL SwapBuffers(HDC dc) {
    State& s = GetState();
    HWND window = WindowFromDC(dc);
    std::lock_guard lock(s.Lock);
    Surface* surface = window != nullptr ? SurfaceOf(s, window) : nullptr;
    if (surface == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The swap precedes the move because the finished picture was drawn for the old size; the next
    // one gets the new size.
    glXSwapBuffers(s.Connection, surface->Drawable);
    Follow(s, window, *surface);
    return TRUE;
}

HGLRC wglCreateContext(HDC dc) {
    State& s = GetState();
    HWND window = WindowFromDC(dc);
    std::lock_guard lock(s.Lock);
    Surface* surface = window != nullptr ? SurfaceOf(s, window) : nullptr;
    if (surface == nullptr) {
        SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return nullptr;
    }
    // Shares no objects with another context and asks for direct rendering; sharing goes through
    // CreateContextAttribsARB.
    GLXContext native = glXCreateNewContext(s.Connection, s.Configs[static_cast<std::size_t>(surface->Format - 1)],
                                            GLX_RGBA_TYPE, nullptr, True);
    if (native == nullptr) {
        SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return nullptr;
    }
    const std::uintptr_t id = s.NextContext++;
    s.Contexts[id] = {native, surface->Format};
    return reinterpret_cast<HGLRC>(id);
}

BOOL wglDeleteContext(HGLRC context) {
    State& s = GetState();
    std::lock_guard lock(s.Lock);
    const auto found = s.Contexts.find(reinterpret_cast<std::uintptr_t>(context));
    if (found == s.Contexts.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A context current on the calling thread is released first, and the thread's two variables
    // are cleared so that they do not name a deleted context.
    if (t_context == context) {
        glXMakeContextCurrent(s.Connection, None, None, nullptr);
        t_context = nullptr;
        t_dc = nullptr;
    }
    glXDestroyContext(s.Connection, found->second.Native);
    s.Contexts.erase(found);
    return TRUE;
}

BOOL wglMakeCurrent(HDC dc, HGLRC context) {
    State& s = GetState();
    // Releasing ignores the DC and succeeds even when nothing is current; GLX is called only when
    // this thread has a context.
    if (context == nullptr) {
        if (s.Connection != nullptr && t_context != nullptr) {
            std::lock_guard lock(s.Lock);
            glXMakeContextCurrent(s.Connection, None, None, nullptr);
        }
        t_context = nullptr;
        t_dc = nullptr;
        return TRUE;
    }
    HWND window = WindowFromDC(dc);
    std::lock_guard lock(s.Lock);
    const auto found = s.Contexts.find(reinterpret_cast<std::uintptr_t>(context));
    // This lookup may erase a surface but leaves the contexts alone, so `found` stays valid.
    Surface* surface = window != nullptr ? SurfaceOf(s, window) : nullptr;
    if (found == s.Contexts.end() || surface == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The context and the window must share their pixel format.
    if (found->second.Format != surface->Format) {
        SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return FALSE;
    }
    // Before the context becomes current, because GL takes its first viewport from the size of the
    // drawable at that moment.
    Follow(s, window, *surface);
    if (!glXMakeContextCurrent(s.Connection, surface->Drawable, surface->Drawable, found->second.Native)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Recorded after GLX agreed, so a failed call leaves the thread's earlier context and DC in
    // place.
    t_context = context;
    t_dc = dc;
    return TRUE;
}

HGLRC wglGetCurrentContext(void) { return t_context; }

HDC wglGetCurrentDC(void) { return t_dc; }

PROC wglGetProcAddress(const char* name) {
    if (name == nullptr)
        return nullptr;
    State& s = GetState();
    {
        // The lock covers the hidden names and the connection. The extension string read further
        // down does not change after opening.
        std::lock_guard lock(s.Lock);
        if (s.Hidden.count(name) != 0 || s.Connection == nullptr)
            return nullptr;
    }
    const std::string n = name;
    if (n == "wglChoosePixelFormatARB")
        return reinterpret_cast<PROC>(&ChoosePixelFormatARB);
    if (n == "wglCreateContextAttribsARB")
        return HasGlx(s, "GLX_ARB_create_context") ? reinterpret_cast<PROC>(&CreateContextAttribsARB) : nullptr;
    if (n == "wglGetExtensionsStringARB")
        return reinterpret_cast<PROC>(&GetExtensionsStringARB);
    if (n == "wglSwapIntervalEXT")
        return reinterpret_cast<PROC>(&SwapIntervalEXT);
    // "glGenBuffers" is passed on to GLX, while "glXSwapBuffers" is refused, as GLX is no part of
    // the WGL interface. GLX may return an address for a function the driver lacks, so callers
    // still have to check the extension or version.
    if (n.rfind("gl", 0) == 0 && n.rfind("glX", 0) != 0)
        return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
    return nullptr;
}

BOOL wglUseFontBitmapsW(HDC dc, DWORD first, DWORD count, DWORD listBase) {
    using NewList = void (*)(GLuint, GLenum);
    using EndList = void (*)();
    using Bitmap = void (*)(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*);
    using PixelStore = void (*)(GLenum, GLint);
    using ClientAttrib = void (*)(GLbitfield);
    using PopClientAttrib = void (*)();
    // The GL functions are fetched at run time; if one is missing, the call fails before anything
    // is drawn or changed.
    const auto resolve = [](const char* name) { return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)); };
    const auto newList = reinterpret_cast<NewList>(resolve("glNewList"));
    const auto endList = reinterpret_cast<EndList>(resolve("glEndList"));
    const auto bitmap = reinterpret_cast<Bitmap>(resolve("glBitmap"));
    const auto pixelStore = reinterpret_cast<PixelStore>(resolve("glPixelStorei"));
    const auto pushClient = reinterpret_cast<ClientAttrib>(resolve("glPushClientAttrib"));
    const auto popClient = reinterpret_cast<PopClientAttrib>(resolve("glPopClientAttrib"));
    if (t_context == nullptr || dc == nullptr || newList == nullptr || endList == nullptr || bitmap == nullptr ||
        pixelStore == nullptr || pushClient == nullptr || popClient == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The DC's selected font, drawn white on black into a memory DC glyph by glyph.
    const HGDIOBJ font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SelectObject(dc, font);
    const HDC memory = CreateCompatibleDC(dc);
    if (memory == nullptr)
        return FALSE;
    if (font != nullptr)
        SelectObject(memory, font);
    TEXTMETRICW metrics{};
    if (!GetTextMetricsW(memory, &metrics) || metrics.tmHeight <= 0) {
        DeleteDC(memory);
        return FALSE;
    }
    SetBkMode(memory, TRANSPARENT);
    SetTextColor(memory, 0x00FFFFFF);
    // Saves the caller's unpack settings, which popClient restores after the loop; no return may
    // come in between.
    pushClient(GL_CLIENT_PIXEL_STORE_BIT);
    // Rows are packed to whole bytes below, so GL must not expect padding to four bytes, its
    // default.
    pixelStore(GL_UNPACK_ALIGNMENT, 1);
    pixelStore(GL_UNPACK_LSB_FIRST, GL_FALSE);
    pixelStore(GL_UNPACK_ROW_LENGTH, 0);
    pixelStore(GL_UNPACK_SKIP_ROWS, 0);
    pixelStore(GL_UNPACK_SKIP_PIXELS, 0);
    const int height = static_cast<int>(metrics.tmHeight);
    std::vector<GLubyte> bits;
    for (DWORD i = 0; i < count; ++i) {
        const DWORD code = first + i;
        // A code beyond 16 bits does not fit one char16_t and is drawn as the replacement
        // character.
        const char16_t glyph = code <= 0xFFFF ? static_cast<char16_t>(code) : u'\uFFFD';
        SIZE size{};
        GetTextExtentPoint32W(memory, &glyph, 1, &size);
        const int width = std::max<int>(size.cx, 0);
        // At least one pixel wide, as a glyph may have no width.
        const HBITMAP canvas = CreateCompatibleBitmap(memory, std::max(width, 1), height);
        const HGDIOBJ previous = canvas != nullptr ? SelectObject(memory, canvas) : nullptr;
        // Rounded up to whole bytes: a width of 8 takes one byte, 9 takes two.
        const int stride = (width + 7) / 8;
        bits.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0);
        // The low byte of a pixel is its red part, enough for white text on black; smoothed edges
        // count from half brightness. In a glyph 16 high with a stride of 2, the pixel x = 9, y =
        // 0 sets bit 0x40 in byte 15 * 2 + 1 = 31, the second byte of the topmost row.
        if (canvas != nullptr && width > 0) {
            TextOutW(memory, 0, 0, &glyph, 1);
            // glBitmap's rows run bottom up, the high bit leftmost.
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    if ((GetPixel(memory, x, y) & 0xFF) >= 0x80)
                        bits[static_cast<std::size_t>(height - 1 - y) * static_cast<std::size_t>(stride) +
                             static_cast<std::size_t>(x / 8)] |= static_cast<GLubyte>(0x80 >> (x % 8));
        }
        // The canvas must be deselected before it can be deleted.
        if (previous != nullptr)
            SelectObject(memory, previous);
        if (canvas != nullptr)
            DeleteObject(canvas);
        // A list is made even for an empty glyph, so the numbers have no gaps: with `first` 32 and
        // `listBase` 1000, the character 65 becomes list 1033.
        newList(listBase + i, GL_COMPILE);
        // The descent as vertical origin puts the baseline at the raster position: with a descent
        // of 4, the lowest four rows lie below it. The list keeps its own copy of the bits, so the
        // buffer can serve the next glyph.
        bitmap(width, height, 0.0f, static_cast<GLfloat>(metrics.tmDescent), static_cast<GLfloat>(width), 0.0f,
               bits.data());
        endList();
    }
    popClient();
    DeleteDC(memory);
    return TRUE;
}

BOOL wglUseFontBitmapsA(HDC dc, DWORD first, DWORD count, DWORD listBase) {
    // Codes past Latin-1 have no character of their own.
    if (first > 0xFF || count > 0x100 - first) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return wglUseFontBitmapsW(dc, first, count, listBase);
}

void ZRWgl_HideNames(const char* names) {
    State& s = GetState();
    std::lock_guard lock(s.Lock);
    // Each call replaces the earlier set. Names are matched exactly, so an extension and its
    // functions have to be listed separately, and addresses already handed out keep working.
    s.Hidden.clear();
    std::istringstream words(names != nullptr ? names : "");
    for (std::string word; words >> word;)
        s.Hidden.insert(word);
}

} // extern "C"

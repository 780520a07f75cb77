/*
 * Puts the graphics device, its immediate context and the swap chain of a window into one object
 * over a single WGL context. AttachToWin32Window makes a throwaway context to look up the WGL
 * functions, then chooses a pixel format and creates the real context. Apart from SetViewport, the
 * setters only store into m_state; the draw methods send that to OpenGL through Apply and undo the
 * bindings with ResetBindings. Drawing belongs between Begin, which makes the context current, and
 * End, which lets it go. Names released while the context is not current wait in a locked list.
 */
#include "OpenGLImpl.h"

#include <UI/Window.h>

#include <Graphics/GraphicsHelpers.h>
#include <Graphics/States.h>

#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Outside/User/User.h>
#include <Outside/Wgl/WglExt.h>
#include <Platform/Logger.h>

#include <map>
#include <memory>
#include <stdexcept>

namespace Graphics::OpenGL {

namespace {

// The driver's message goes in as an argument for %s, so a percent sign inside it is not read as a
// format.
constexpr const char* DebugMessageFormat = "[\n\tSource = 0x%x,\n\tSeverity = 0x%x,\n\tMessage = %s\n]";

// The file and line recorded are those of this helper, so the function argument is what tells the
// log lines apart.
void Log(std::int32_t level, const char* function, const std::string& message) {
    Platform::Logger::Log(level, function, __FILE__, __LINE__, message.c_str());
}

} // namespace

// Drops messages of type OTHER, logs errors with a stack trace and sends the remaining types, such
// as performance warnings, to the info level whatever their severity. The signature is fixed by
// OpenGL.
void OpenGLMessageCallback(GLenum source, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message,
                           const void*) {
    if (type == GL_DEBUG_TYPE_OTHER)
        return;
    const char* text = message != nullptr ? message : "";
    if (type == GL_DEBUG_TYPE_ERROR) {
        Log(Platform::Logger::LevelError, "Graphics::OpenGL::OpenGLMessageCallback",
            Core::StringFormat((std::string("OpenGL Error: ") + DebugMessageFormat).c_str(), source, severity, text));
        Platform::Logger::LogStackTrace();
        return;
    }
    Log(Platform::Logger::LevelInfo, "Graphics::OpenGL::OpenGLMessageCallback",
        Core::StringFormat((std::string("OpenGL Info: ") + DebugMessageFormat).c_str(), source, severity, text));
}

namespace impl {

namespace {

constexpr const char* Init = "Graphics::OpenGL::impl::OpenGLImpl::AttachToWin32Window";

void Info(const char* text) { Log(Platform::Logger::LevelInfo, Init, text); }

// The pixel formats of the process. The legacy one is chosen once; an ARB format is chosen
// once per attribute list, so devices that ask for other attributes get their own.
struct LegacyFormat {
    // The first initialisation to arrive makes the choice; others wait for it and then read
    // Format.
    std::once_flag Once;
    // Still 0 after the choice if ChoosePixelFormat failed. The flag is used up by then, so later
    // devices in the process see the same failure.
    int Format = 0;
};
LegacyFormat g_legacy;

// The outcome of one wglChoosePixelFormatARB call, kept whether it worked or not. The call can
// succeed without finding a match, which leaves Count at 0, so both Success and Count have to be
// checked.
struct ArbFormat {
    std::once_flag Once;
    bool Success = false;
    int Format = 0;
    UINT Count = 0;
};
// Guards the map alone. The choice itself runs outside this lock under the entry's own flag, so
// devices with different attributes do not wait for each other's driver call.
std::mutex g_arbLock;
std::map<std::vector<int>, std::unique_ptr<ArbFormat>> g_arbFormats;

// The reference stays valid after the lock is gone: entries are held by pointer and are not
// erased, so later insertions do not move them. The whole attribute list is the key, including its
// closing zero.
ArbFormat& ArbFormatFor(const std::vector<int>& attributes) {
    std::lock_guard lock(g_arbLock);
    std::unique_ptr<ArbFormat>& entry = g_arbFormats[attributes];
    if (!entry)
        entry = std::make_unique<ArbFormat>();
    return *entry;
}

// The WGL functions of the process, fetched again by every initialisation.
std::atomic<PFNWGLCHOOSEPIXELFORMATARBPROC> g_choosePixelFormat{nullptr};
// These pointers are atomic because devices may initialise on different threads, each storing the
// pointers while another reads them.
std::atomic<PFNWGLCREATECONTEXTATTRIBSARBPROC> g_createContextAttribs{nullptr};
std::atomic<PFNWGLGETEXTENSIONSSTRINGARBPROC> g_getExtensionsString{nullptr};
using AcquireFramebuffer = std::uint32_t (*)(HDC);
using ReleaseFramebuffer = void (*)(HDC, std::uint32_t);
// Optional: both functions stay null where the driver does not offer them, and their users check
// for that.
std::atomic<AcquireFramebuffer> g_acquireFramebuffer{nullptr};
std::atomic<ReleaseFramebuffer> g_releaseFramebuffer{nullptr};

bool Contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// Describes the format for the throwaway context only. Nothing is drawn with it, so it asks for
// neither double buffering nor a stencil buffer; the real window gets its format from
// PixelFormatAttributes.
PIXELFORMATDESCRIPTOR LegacyDescriptor() {
    PIXELFORMATDESCRIPTOR descriptor{};
    descriptor.nSize = sizeof descriptor;
    descriptor.nVersion = 1;
    descriptor.dwFlags = PFD_SUPPORT_OPENGL;
    descriptor.iPixelType = PFD_TYPE_RGBA;
    descriptor.cColorBits = 32;
    descriptor.cDepthBits = 16;
    return descriptor;
}

// The fake window's device context, given back on every way out.
struct WindowDC {
    HWND Window;
    HDC Dc;
    // GetDC may have failed, in which case there is nothing to give back.
    ~WindowDC() {
        if (Dc != nullptr)
            ReleaseDC(Window, Dc);
    }
};

// Values without a case become GL_ONE instead of failing, so that state can be sent in the middle
// of a draw without an error path. The other three translators likewise fall back to a fixed
// value.
GLenum ToBlend(Blend value) noexcept {
    switch (value) {
    case Blend::Zero: return GL_ZERO;
    case Blend::One: return GL_ONE;
    case Blend::SrcColor: return GL_SRC_COLOR;
    case Blend::InvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case Blend::SrcAlpha: return GL_SRC_ALPHA;
    case Blend::InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case Blend::DestAlpha: return GL_DST_ALPHA;
    case Blend::InvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case Blend::DestColor: return GL_DST_COLOR;
    case Blend::InvDestColor: return GL_ONE_MINUS_DST_COLOR;
    default: return GL_ONE;
    }
}

GLenum ToBlendOperation(BlendOperation value) noexcept {
    switch (value) {
    case BlendOperation::Add: return GL_FUNC_ADD;
    case BlendOperation::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOperation::RevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOperation::Min: return GL_MIN;
    case BlendOperation::Max: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

GLenum ToComparison(ComparisonFunc value) noexcept {
    switch (value) {
    case ComparisonFunc::Never: return GL_NEVER;
    case ComparisonFunc::Less: return GL_LESS;
    case ComparisonFunc::Equal: return GL_EQUAL;
    case ComparisonFunc::LessEqual: return GL_LEQUAL;
    case ComparisonFunc::Greater: return GL_GREATER;
    case ComparisonFunc::NotEqual: return GL_NOTEQUAL;
    case ComparisonFunc::GreaterEqual: return GL_GEQUAL;
    case ComparisonFunc::Always: return GL_ALWAYS;
    default: return GL_NEVER;
    }
}

// The names cross over here: OpenGL's plain GL_INCR and GL_DECR clamp at the ends, so they match
// the saturating operations, while Incr and Decr wrap and need the _WRAP forms. With 8 stencil
// bits, IncrSat leaves 255 at 255 and Incr turns it into 0.
GLenum ToStencilOperation(StencilOperation value) noexcept {
    switch (value) {
    case StencilOperation::Keep: return GL_KEEP;
    case StencilOperation::Zero: return GL_ZERO;
    case StencilOperation::Replace: return GL_REPLACE;
    case StencilOperation::IncrSat: return GL_INCR;
    case StencilOperation::DecrSat: return GL_DECR;
    case StencilOperation::Invert: return GL_INVERT;
    case StencilOperation::Incr: return GL_INCR_WRAP;
    case StencilOperation::Decr: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

void Enable(GLenum capability, bool on) {
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}

// The Differ overloads compare field by field, so two separate state objects with equal contents
// count as the same state. A field added to a description has to be added here too, or a change in
// it alone would go unnoticed.
bool Differ(const BlendDescription& a, const BlendDescription& b) noexcept {
    return a.BlendEnable != b.BlendEnable || a.SrcBlend != b.SrcBlend || a.DestBlend != b.DestBlend ||
           a.BlendOp != b.BlendOp || a.SrcBlendAlpha != b.SrcBlendAlpha || a.DestBlendAlpha != b.DestBlendAlpha ||
           a.BlendOpAlpha != b.BlendOpAlpha || a.RenderTargetWriteMask != b.RenderTargetWriteMask ||
           a.AlphaToCoverageEnable != b.AlphaToCoverageEnable;
}

bool Differ(const StencilOperationDescription& a, const StencilOperationDescription& b) noexcept {
    return a.StencilFailOp != b.StencilFailOp || a.StencilDepthFailOp != b.StencilDepthFailOp ||
           a.StencilPassOp != b.StencilPassOp || a.StencilFunc != b.StencilFunc;
}

// Each face is compared through the overload for stencil operations.
bool Differ(const DepthStencilDescription& a, const DepthStencilDescription& b) noexcept {
    return a.DepthEnable != b.DepthEnable || a.DepthWriteMask != b.DepthWriteMask || a.DepthFunc != b.DepthFunc ||
           a.StencilEnable != b.StencilEnable || a.StencilReadMask != b.StencilReadMask ||
           a.StencilWriteMask != b.StencilWriteMask || Differ(a.FrontFace, b.FrontFace) ||
           Differ(a.BackFace, b.BackFace);
}

bool Differ(const RasterizerDescription& a, const RasterizerDescription& b) noexcept {
    return a.FillMode != b.FillMode || a.CullMode != b.CullMode || a.FrontCounterClockwise != b.FrontCounterClockwise ||
           a.DepthBias != b.DepthBias || a.DepthBiasClamp != b.DepthBiasClamp ||
           a.SlopeScaledDepthBias != b.SlopeScaledDepthBias || a.DepthClipEnable != b.DepthClipEnable ||
           a.ScissorEnable != b.ScissorEnable || a.MultisampleEnable != b.MultisampleEnable ||
           a.AntialiasedLineEnable != b.AntialiasedLineEnable;
}

// Takes a new state into the cache: a null or foreign one is a default state; the flag
// tells whether it differs from the one it replaces.
template <class State, class Make>
void TakeState(Core::Ptr<State>& cached, IState* given, bool& dirty, Make&& makeDefault) {
    Core::Ptr<State> next(dynamic_cast<State*>(given));
    if (next.IsEmpty())
        next = makeDefault();
    // StateCache fills all three states on construction and this function stores only non-null
    // ones, so an empty cache means a broken invariant, not bad input.
    if (cached.IsEmpty())
        throw std::runtime_error("Unreachable");
    dirty = next.GetRaw() == cached.GetRaw() ? false : Differ(*next->GetDescription(), *cached->GetDescription());
    cached = next;
}

} // namespace

// The three state objects exist from the start because Apply and TakeState read their descriptions
// without checking for null.
StateCache::StateCache()
    : Blend(CreateBlendState({})), DepthStencil(CreateDepthStencilState({})), Rasterizer(CreateRasterizerState({})) {}

// --- life ----------------------------------------------------------------------------------

OpenGLImpl::OpenGLImpl(HWND window, const SwapChainDescription& description, bool debug)
    : m_surface(description, this), m_hwnd(window), m_debug(debug) {
    // No OpenGL call has been made yet: the device context, the rendering context and the device
    // name come with Initialize.
    Log(Platform::Logger::LevelDebug, "Graphics::OpenGL::impl::OpenGLImpl::OpenGLImpl", "CREATED");
}

// The steps run from the inside out: the framebuffer handle needs the device context, and the
// rendering context goes before the device context it was made for. Each step checks its handle,
// so an object whose initialisation stopped halfway can be destroyed too.
OpenGLImpl::~OpenGLImpl() {
    const ReleaseFramebuffer release = g_releaseFramebuffer.load();
    if (m_framebufferHandle != 0 && release != nullptr)
        release(m_hdc, m_framebufferHandle);
    if (m_hglrc != nullptr) {
        // Another device's context current on this thread stays current.
        if (wglGetCurrentContext() == m_hglrc)
            wglMakeCurrent(nullptr, nullptr);
        // Deleting the context deletes the names still waiting for it.
        wglDeleteContext(m_hglrc);
    }
    if (m_hwnd != nullptr && m_hdc != nullptr)
        ReleaseDC(m_hwnd, m_hdc);
    if (m_inUse)
        Log(Platform::Logger::LevelError, "Graphics::OpenGL::impl::OpenGLImpl::~OpenGLImpl",
            "Context is still in use! Call End() before destroying the context!");
    Log(Platform::Logger::LevelDebug, "Graphics::OpenGL::impl::OpenGLImpl::~OpenGLImpl", "DESTROYED");
}

// Keeps the result in m_attached as well as returning it. Most failures inside do not come back as
// false but leave through Fail.
bool OpenGLImpl::Initialize() {
    m_attached = AttachToWin32Window();
    return m_attached;
}

// Builds the name and value pairs that wglChoosePixelFormatARB reads up to a closing zero. The
// multisample pairs are added only if the driver lists the extension, since a driver may refuse
// names it does not know. With multisampling on and a count of 4 they are 1 and 4; with it off,
// both are 0 whatever the count. As the list is also the key of the format cache, another sample
// count gets a format of its own.
std::vector<int> OpenGLImpl::PixelFormatAttributes(const std::string& extensions, bool multisample,
                                                   std::uint32_t sampleCount) {
    std::vector<int> attributes = {WGL_DRAW_TO_WINDOW_ARB, 1,  WGL_SUPPORT_OPENGL_ARB, 1,
                                   WGL_DOUBLE_BUFFER_ARB,  1,  WGL_PIXEL_TYPE_ARB,     WGL_TYPE_RGBA_ARB,
                                   WGL_COLOR_BITS_ARB,     32, WGL_DEPTH_BITS_ARB,     24,
                                   WGL_STENCIL_BITS_ARB,   8,  WGL_ACCELERATION_ARB,   WGL_FULL_ACCELERATION_ARB};
    if (Contains(extensions, "WGL_ARB_multisample")) {
        attributes.insert(attributes.end(), {WGL_SAMPLE_BUFFERS_ARB, multisample ? 1 : 0, WGL_SAMPLES_ARB,
                                             multisample ? static_cast<int>(sampleCount) : 0});
    }
    attributes.push_back(0);
    return attributes;
}

// Works in two stages, because the functions that choose a modern format and context can only be
// looked up while some context is current. The first stage uses a fake window, as Windows lets a
// window's pixel format be set only once and the real window must keep that chance for the final
// format. The second stage sets up the real window and leaves its context current on the calling
// thread.
bool OpenGLImpl::AttachToWin32Window() {
    if (m_hwnd == nullptr)
        GraphicsHelpers::Fail(Init, "OpenGL window is not created!");
    Info("Initializing OpenGL...");

    Info("Preparing SwapChain surfaces...");
    // A client rectangle starts at 0, 0, so right and bottom are its width and height.
    RECT client{};
    GetClientRect(m_hwnd, &client);
    Resize(static_cast<std::uint32_t>(client.right), static_cast<std::uint32_t>(client.bottom));
    // A device context obtained by an earlier call is kept, so it is not fetched twice and
    // released once.
    if (m_hdc == nullptr)
        m_hdc = GetDC(m_hwnd);
    if (m_surface.GetDescription()->Format != FormatR8G8B8A8)
        GraphicsHelpers::Fail(Init, "OpenGL supports only R8G8B8A8_UNORM as a surface format!");
    m_surface.SetRenderTarget(nullptr);

    // Filled inside the block but needed after it, for the multisample attributes and the swap
    // interval. It stays empty if the driver has no extension query, and both features are then
    // left out.
    std::string extensions;
    {
        Info("Initializing Legacy OpenGL Context...");
        // The window and its device context end with this block. The device context is declared
        // second and so is released before its window is destroyed.
        UI::Window fake(u"Fake OpenGL Window", 0, 0);
        WindowDC fakeDC{fake->GetHandle(), GetDC(fake->GetHandle())};

        Info("Choosing PixelFormat");
        const PIXELFORMATDESCRIPTOR legacy = LegacyDescriptor();
        // Later devices reuse the format index found by the first, but each still has to set it on
        // its own fake window.
        std::call_once(g_legacy.Once, [&] { g_legacy.Format = ChoosePixelFormat(fakeDC.Dc, &legacy); });

        Info("Creating Legacy OpenGL Context");
        if (g_legacy.Format == 0)
            GraphicsHelpers::Fail(Init, "Opengl is not supported on your device: ChoosePixelFormat() failed.");
        if (!SetPixelFormat(fakeDC.Dc, g_legacy.Format, &legacy))
            GraphicsHelpers::Fail(Init, "Opengl is not supported on your device: SetPixelFormat() failed.");
        HGLRC context = wglCreateContext(fakeDC.Dc);
        if (context == nullptr)
            GraphicsHelpers::Fail(Init, "Opengl is not supported on your device: wglCreateContext() failed.");
        if (!wglMakeCurrent(fakeDC.Dc, context)) {
            // Deleted before Fail, because nothing after that call would run.
            wglDeleteContext(context);
            GraphicsHelpers::Fail(Init, "Opengl is not supported on your device: wglMakeCurrent() failed.");
        }

        Info("Obtaining OpenGL procedures based on current context...");
        // wglGetProcAddress answers only while a context is current, so the lookups have to come
        // before the legacy context is let go below.
        g_choosePixelFormat =
            reinterpret_cast<PFNWGLCHOOSEPIXELFORMATARBPROC>(wglGetProcAddress("wglChoosePixelFormatARB"));
        g_createContextAttribs =
            reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(wglGetProcAddress("wglCreateContextAttribsARB"));
        g_getExtensionsString =
            reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(wglGetProcAddress("wglGetExtensionsStringARB"));
        if (const PFNWGLGETEXTENSIONSSTRINGARBPROC get = g_getExtensionsString.load())
            extensions = get(fakeDC.Dc);
        Log(Platform::Logger::LevelDebug, Init, Core::StringFormat("Supported extensions: %s", extensions));

        Info("Destroying Legacy OpenGL Context...");
        // The context is taken off the thread before it is deleted and before the window it draws
        // to disappears.
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(context);
    }
    if (g_createContextAttribs.load() == nullptr)
        GraphicsHelpers::Fail(Init, "Opengl is not supported on your device: wglCreateContextAttribsARB() failed.");

    Info("Initializing OpenGL Context...");
    const std::vector<int> attributes = PixelFormatAttributes(extensions, GetOption(OpenGLOption::Multisample),
                                                              m_surface.GetDescription()->SampleCount);
    // The entry is shared by every device of the process that asks for the same attributes.
    ArbFormat& chosen = ArbFormatFor(attributes);
    // Only the first device with this list calls the driver, using its own device context. Others
    // take over the format index or the failure. Without the WGL function Success stays false and
    // the check below reports it.
    std::call_once(chosen.Once, [&] {
        Info("Determining PixelFormat...");
        if (const PFNWGLCHOOSEPIXELFORMATARBPROC choose = g_choosePixelFormat.load())
            chosen.Success = choose(m_hdc, attributes.data(), nullptr, 1, &chosen.Format, &chosen.Count) != FALSE;
    });
    if (!chosen.Success || chosen.Count == 0)
        GraphicsHelpers::Fail(Init, "Opengl is not supported on your device: wglChoosePixelFormatARB() failed.");

    Info("Setting PixelFormat...");
    // SetPixelFormat wants a descriptor beside the index, so the chosen format is described first.
    PIXELFORMATDESCRIPTOR described{};
    DescribePixelFormat(m_hdc, chosen.Format, sizeof described, &described);
    SetPixelFormat(m_hdc, chosen.Format, &described);

    Info("Creating OpenGL Context...");
    // Pairs again, closed by a zero: version 4.0 in the core profile. The driver may answer with a
    // later compatible version, which is why the debug code below asks for the actual number.
    const int contextAttributes[] = {
        WGL_CONTEXT_MAJOR_VERSION_ARB,    4, WGL_CONTEXT_MINOR_VERSION_ARB, 0, WGL_CONTEXT_PROFILE_MASK_ARB,
        WGL_CONTEXT_CORE_PROFILE_BIT_ARB, 0};
    // The null second argument means that this context shares no objects with another, so names
    // made in one device mean nothing in the next.
    m_hglrc = g_createContextAttribs.load()(m_hdc, nullptr, contextAttributes);
    if (m_hglrc == nullptr)
        GraphicsHelpers::Fail(
            Init, Core::StringFormat("wglCreateContextAttribsARB() failed. OpenGL %d.%d is not supported!", 4, 0));

    // The entry points are GLVND's, which resolve through GLX once the context is current.
    wglMakeCurrent(m_hdc, m_hglrc);

    if (m_debug) {
        Info("Enabling Debug mode...");
        GLint major = 0, minor = 0;
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        glGetIntegerv(GL_MINOR_VERSION, &minor);
        // Debug output entered core OpenGL with 4.3. The version becomes one number for the test:
        // 4.6 gives 46 and passes, 4.0 gives 40 and does not. A missing feature is logged and
        // initialisation goes on.
        if (major * 10 + minor >= 43 && wglGetProcAddress("glDebugMessageCallback") != nullptr) {
            glEnable(GL_DEBUG_OUTPUT);
            // Synchronous output makes the driver call back from inside the failing OpenGL call,
            // on the same thread. Without it the stack trace logged by the callback need not lead
            // to the cause.
            glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
            glDebugMessageCallback(&OpenGLMessageCallback, nullptr);
            // Don't-care for source, type and severity switches on every message; the callback
            // does its own filtering.
            glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
        } else {
            Log(Platform::Logger::LevelError, Init, "Graphics card does not support OpenGL debugging!");
        }
    }

    Info("Obtaining additional procedures...");
    g_acquireFramebuffer = reinterpret_cast<AcquireFramebuffer>(wglGetProcAddress("wglAcquireDCFramebuffer"));
    g_releaseFramebuffer = reinterpret_cast<ReleaseFramebuffer>(wglGetProcAddress("wglReleaseDCFramebuffer"));
    // The handle is kept for the destructor, which returns it with the matching release function.
    if (const AcquireFramebuffer acquire = g_acquireFramebuffer.load())
        m_framebufferHandle = acquire(m_hdc);

    Info("Determining OpenGL Device...");
    const auto* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // glGetString can return null, which must not reach the %s arguments.
    m_deviceName = Core::StringFormat("%s %s", vendor != nullptr ? vendor : "", renderer != nullptr ? renderer : "");
    Log(Platform::Logger::LevelInfo, Init, Core::StringFormat("Using OpenGL Device: %s", m_deviceName));
    // The string is widened char by char, without decoding.
    m_adapter = Core::MakeObject<OpenGLAdapter>(std::wstring(m_deviceName.begin(), m_deviceName.end()));

    // An interval of 0 makes SwapBuffers stop waiting for the vertical refresh. The function is
    // looked up now because the real context is current.
    if (Contains(extensions, "WGL_EXT_swap_control")) {
        Info("Disabling VSYNC");
        if (auto swapInterval = reinterpret_cast<PFNWGLSWAPINTERVALEXTPROC>(wglGetProcAddress("wglSwapIntervalEXT")))
            swapInterval(0);
    }

    // Reads and drops an error recorded during initialisation, so that a later check does not take
    // it for its own.
    glGetError();
    Info("OpenGL Context Initialized");
    return true;
}

// --- swap chain ----------------------------------------------------------------------------

bool OpenGLImpl::Present() {
    // Failure is logged and returned, not raised, so the caller decides whether a lost frame
    // matters.
    if (!SwapBuffers(m_hdc)) {
        Log(Platform::Logger::LevelError, "Graphics::OpenGL::impl::OpenGLImpl::Present",
            Core::StringFormat("SwapBuffers failed! %d", static_cast<int>(GetLastError())));
        return false;
    }
    return true;
}

bool OpenGLImpl::GetRenderTarget(IRenderTarget** target) { return m_surface.GetRenderTarget(target); }

// The window's default framebuffer follows the window itself.
void OpenGLImpl::Resize(std::uint32_t width, std::uint32_t height) { m_surface.Resize(width, height); }

// --- device --------------------------------------------------------------------------------

void OpenGLImpl::NotSupported(const char* operation) {
    GraphicsHelpers::Fail((std::string("Graphics::OpenGL::impl::OpenGLImpl::") + operation).c_str(),
                          "Not Supported By OpenGL");
}

bool OpenGLImpl::CreateDeferedDeviceContext(IDeviceContext**) {
    GraphicsHelpers::Fail("Graphics::OpenGL::impl::OpenGLImpl::CreateDeferedDeviceContext", "Method not supported!");
}

// The device is its own immediate context. The out pointer is filled from a new Ptr to this
// object, so the caller's context counts as a reference of its own.
bool OpenGLImpl::GetImmediateDeviceContext(IDeviceContext** context) {
    Core::Ptr<IDeviceContext> self(static_cast<IDeviceContext*>(this));
    self.MoveTo(context);
    return true;
}

// Gives 1 only while this device's context is current on the calling thread, and 0 otherwise. The
// null test matters: without a context, null would equal the null that WGL reports for a thread
// with none.
std::uint32_t OpenGLImpl::GetDeviceKind() { return m_hglrc != nullptr && wglGetCurrentContext() == m_hglrc ? 1 : 0; }

// Null data creates the buffer without an upload, whatever length says. With data, the upload goes
// through this object in its role as device context.
bool OpenGLImpl::CreateVertexBuffer(const Usage& usage, const CpuAccessFlags& access, const void* data,
                                    std::size_t length, IBuffer** buffer) {
    if (buffer == nullptr)
        return false;
    auto created = Core::MakeObject<VertexBufferImpl>(static_cast<IGraphicsDevice*>(this), usage, access);
    if (data != nullptr)
        created->SetData(static_cast<IDeviceContext*>(this), data, static_cast<std::uint32_t>(length));
    created.MoveTo(buffer);
    return true;
}

// Usage and access are accepted for the interface's sake but not passed on; the constant buffer
// below treats them the same way.
bool OpenGLImpl::CreateIndexBuffer(const Usage&, const CpuAccessFlags&, const void* data, std::size_t length,
                                   IBuffer** buffer) {
    if (buffer == nullptr)
        return false;
    auto created = Core::MakeObject<IndexBufferImpl>(static_cast<IGraphicsDevice*>(this));
    if (data != nullptr)
        created->SetData(static_cast<IDeviceContext*>(this), data, static_cast<std::uint32_t>(length));
    created.MoveTo(buffer);
    return true;
}

bool OpenGLImpl::CreateConstantBuffer(const Usage&, const CpuAccessFlags&, const void* data, std::size_t length,
                                      IBuffer** buffer) {
    if (buffer == nullptr)
        return false;
    auto created = Core::MakeObject<ConstantBufferImpl>();
    if (data != nullptr)
        created->SetData(static_cast<IDeviceContext*>(this), data, static_cast<std::uint32_t>(length));
    created.MoveTo(buffer);
    return true;
}

bool OpenGLImpl::CreateInputLayout(IInputLayout** layout) {
    if (layout == nullptr)
        return false;
    Core::MakeObject<InputLayoutImpl>().MoveTo(layout);
    return true;
}

// There is no return because Fail does not come back.
bool OpenGLImpl::CreateTexture2D(const Texture2DDescription&, ITexture2D**) {
    GraphicsHelpers::Fail("Graphics::OpenGL::impl::OpenGLImpl::CreateTexture2D", "Not Implemented!");
}

bool OpenGLImpl::CreateSampler(const SamplerDescription&, ISamplerState**) {
    GraphicsHelpers::Fail("Graphics::OpenGL::impl::OpenGLImpl::CreateSampler", "Not Implemented!");
}

// Runs the factory only when there is somewhere to store the result, so a null out pointer costs
// no shader object. The five source-based methods below differ only in the kind number they pass
// to ShaderImpl.
template <class Make>
bool OpenGLImpl::MakeShader(IShader** shader, Make&& make) {
    if (shader == nullptr)
        return false;
    Core::Ptr<ShaderImpl> created = make();
    created.MoveTo(shader);
    return true;
}

bool OpenGLImpl::CreateVertexShaderFromSource(const char* source, IShader** shader) {
    return MakeShader(shader,
                      [&] { return Core::MakeObject<ShaderImpl>(static_cast<IGraphicsDevice*>(this), 1, source); });
}

bool OpenGLImpl::CreateGeometryShaderFromSource(const char* source, IShader** shader) {
    return MakeShader(shader,
                      [&] { return Core::MakeObject<ShaderImpl>(static_cast<IGraphicsDevice*>(this), 4, source); });
}

bool OpenGLImpl::CreateComputeShaderFromSource(const char*, IShader**) {
    GraphicsHelpers::Fail("Graphics::OpenGL::impl::OpenGLImpl::CreateComputeShaderFromSource", "Not Implemented!");
}

bool OpenGLImpl::CreatePixelShaderFromSourceAlt(const char* source, IShader** shader) {
    return MakeShader(shader,
                      [&] { return Core::MakeObject<ShaderImpl>(static_cast<IGraphicsDevice*>(this), 5, source); });
}

bool OpenGLImpl::CreateHullShaderFromSourceAlt(const char* source, IShader** shader) {
    return MakeShader(shader,
                      [&] { return Core::MakeObject<ShaderImpl>(static_cast<IGraphicsDevice*>(this), 2, source); });
}

bool OpenGLImpl::CreateDomainShaderFromSourceAlt(const char* source, IShader** shader) {
    return MakeShader(shader,
                      [&] { return Core::MakeObject<ShaderImpl>(static_cast<IGraphicsDevice*>(this), 3, source); });
}

// The three compiled-shader methods throw directly, so unlike the calls to Fail they leave no log
// record here.
bool OpenGLImpl::CreateVertexShader(const std::vector<std::uint8_t>&, IShader**) {
    throw std::runtime_error("Not implemented!");
}
bool OpenGLImpl::CreateComputeShader(const std::vector<std::uint8_t>&, IShader**) {
    throw std::runtime_error("Not implemented!");
}
bool OpenGLImpl::CreatePixelShader(const std::vector<std::uint8_t>&, IShader**) {
    throw std::runtime_error("Not implemented!");
}

// The size arguments are not used. This object and the two views below only satisfy the interface;
// the clear methods ignore the views and work on the framebuffer that is bound.
bool OpenGLImpl::CreateDepthStencilBuffer(IDepthStencilBuffer** buffer, std::uint32_t, std::uint32_t, std::uint32_t,
                                          std::uint32_t) {
    Core::MakeObject<OpenGLDepthStencilBuffer>().MoveTo(buffer);
    return true;
}

bool OpenGLImpl::CreateRenderTargetView(IResource*, IRenderTargetView** view) {
    Core::MakeObject<OpenGLRenderTargetView>().MoveTo(view);
    return true;
}

bool OpenGLImpl::CreateDepthStencilView(IDepthStencilBuffer*, IDepthStencilView** view) {
    Core::MakeObject<OpenGLDepthStencilView>().MoveTo(view);
    return true;
}

bool OpenGLImpl::CreateShaderResourceView(IResource*, const PixelFormat&, IShaderResourceView**) {
    throw std::runtime_error("Not implemented.");
}

bool OpenGLImpl::OpenSharedResource(void*, IResource**) {
    GraphicsHelpers::Fail("Graphics::OpenGL::impl::OpenGLImpl::OpenSharedResource",
                          "Failed to open shared resource. Reason: Not yet implemented!");
}

bool OpenGLImpl::CreateQuery(IQuery**, QueryKind) { throw std::runtime_error("Not Implemented!"); }

// --- names of released resources -----------------------------------------------------------

namespace {

// Needs the context that owns the name to be current, as OpenGL applies the call to whichever
// context that is. The callers see to this.
void DeleteNow(GlName kind, GLuint name) {
    switch (kind) {
    case GlName::Buffer: glDeleteBuffers(1, &name); break;
    case GlName::VertexArray: glDeleteVertexArrays(1, &name); break;
    case GlName::Shader: glDeleteShader(name); break;
    case GlName::Program: glDeleteProgram(name); break;
    case GlName::Texture: glDeleteTextures(1, &name); break;
    }
}

} // namespace

// Lets a resource be released on any thread. With this device's context current the name goes at
// once; otherwise it is queued until Begin, End or Apply next empties the list. Name 0 stands for
// no object and is skipped.
void OpenGLImpl::DeleteName(GlName kind, GLuint name) {
    if (name == 0)
        return;
    if (m_hglrc != nullptr && wglGetCurrentContext() == m_hglrc) {
        DeleteNow(kind, name);
        return;
    }
    std::lock_guard lock(m_pendingLock);
    m_pending.emplace_back(kind, name);
}

// Swaps the list out under the lock and deletes outside it, so threads that are queueing names do
// not wait for OpenGL. Names queued meanwhile go into the now empty list and are handled next
// time. The context has to be current.
void OpenGLImpl::DeletePendingNames() {
    std::vector<std::pair<GlName, GLuint>> pending;
    {
        std::lock_guard lock(m_pendingLock);
        pending.swap(m_pending);
    }
    for (const auto& [kind, name] : pending)
        DeleteNow(kind, name);
}

// --- device context ------------------------------------------------------------------------

void OpenGLImpl::Begin() {
    // Stays true when the context was already current, which avoids a needless switch.
    bool current = true;
    if (wglGetCurrentContext() != m_hglrc)
        current = wglMakeCurrent(m_hdc, m_hglrc) != FALSE;
    m_inUse = true;
    // Names are deleted only if the switch worked. The null test covers a device without a
    // context, for which null compared with null would pass as current.
    if (current && m_hglrc != nullptr)
        DeletePendingNames();
}

// The cached references are dropped first, while the context is normally still current, so a name
// that reaches DeleteName because of this can be deleted directly. A later Begin starts from a
// fresh cache.
void OpenGLImpl::End() {
    m_state = StateCache();
    // Another device's context on this thread is left alone, and the waiting names then stay
    // queued.
    if (m_hglrc != nullptr && wglGetCurrentContext() == m_hglrc) {
        DeletePendingNames();
        wglMakeCurrent(nullptr, nullptr);
    }
    m_inUse = false;
}

void OpenGLImpl::Flush() { glFlush(); }

void OpenGLImpl::ClearState() {
    m_state.VertexBuffer.Reset();
    m_state.IndexBuffer.Reset();
    m_state.ConstantBuffers.clear();
    m_state.Program.Reset();
    m_state.InputLayout.Reset();
    m_state.Topology = PrimitiveTopology::PointList;
    // Null asks for the default state. Going through the setters, not writing the cache directly,
    // also works out whether Apply has to send anything.
    SetBlendState(nullptr);
    SetDepthStencilState(nullptr, 0);
    SetRasterizerState(nullptr);
}

// The view is not used: the clear hits the colour buffer of the framebuffer that is bound, and it
// happens at once, not at the next draw.
void OpenGLImpl::ClearRenderTargetView(IRenderTargetView*, float r, float g, float b, float a) {
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Only the buffers named in flags are cleared; with neither flag the mask is 0 and the clear does
// nothing. The clear values are set either way.
void OpenGLImpl::ClearDepthStencilView(IDepthStencilView*, ClearFlags flags, float depth, std::uint8_t stencil) {
    glClearDepth(depth);
    glClearStencil(stencil & 0xFF);
    GLbitfield mask = 0;
    const auto bits = static_cast<std::uint32_t>(flags);
    if ((bits & static_cast<std::uint32_t>(ClearFlags::Depth)) != 0)
        mask |= GL_DEPTH_BUFFER_BIT;
    if ((bits & static_cast<std::uint32_t>(ClearFlags::Stencil)) != 0)
        mask |= GL_STENCIL_BUFFER_BIT;
    glClear(mask);
}

void OpenGLImpl::SetBlendState(IBlendState* state) {
    TakeState(m_state.Blend, state, m_state.BlendDirty, [] { return CreateBlendState({}); });
}

void OpenGLImpl::SetDepthStencilState(IDepthStencilState* state, std::uint32_t stencilReference) {
    TakeState(m_state.DepthStencil, state, m_state.DepthStencilDirty, [] { return CreateDepthStencilState({}); });
    // The flag is only raised here and is lowered by Apply, so it survives several calls between
    // two draws. It is separate from the state's own flag so that a new reference alone does not
    // send the whole state again.
    if (stencilReference != m_state.StencilReference)
        m_state.StencilReferenceDirty = true;
    m_state.StencilReference = stencilReference;
}

void OpenGLImpl::SetRasterizerState(IRasterizerState* state) {
    TakeState(m_state.Rasterizer, state, m_state.RasterizerDirty, [] { return CreateRasterizerState({}); });
}

void OpenGLImpl::GetRasterizerState(IRasterizerState** state) {
    // MoveTo empties its source, so it works on a copy and the cache keeps its state.
    Core::Ptr<IRasterizerState> copy = m_state.Rasterizer;
    copy.MoveTo(state);
}

// Goes straight to OpenGL and so needs the context current, unlike the cached setters. Fractions
// are cut off: a width of 640.7 becomes 640.
void OpenGLImpl::SetViewport(float x, float y, float width, float height, float minDepth, float maxDepth) {
    glViewport(static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glDepthRange(minDepth, maxDepth);
}

// Slots from 32 on are ignored: four samplers from slot 30 fill 30 and 31 and the last two are
// dropped. Slots outside the given run keep their textures.
void OpenGLImpl::SetSamplers(std::uint32_t start, const std::vector<ISamplerState*>& samplers) {
    for (std::size_t i = 0; start + i < 32 && i < samplers.size(); ++i) {
        auto* texture = Core::PtrCast<Texture2DSamplerImpl>(samplers[i]);
        m_state.Textures[start + i] = Core::Ptr<ITexture2D>(static_cast<ITexture2D*>(texture));
    }
}

// The sum is taken in 64 bits, so a large count cannot wrap round to a small end. Start 30 with
// count 5 clears 30 and 31; a start of 32 or more clears nothing.
void OpenGLImpl::ClearSamplers(std::uint32_t start, std::uint32_t count) {
    // count slots from start, within the 32.
    const std::uint64_t end = std::min<std::uint64_t>(static_cast<std::uint64_t>(start) + count, 32);
    for (std::uint64_t slot = start; slot < end; ++slot)
        m_state.Textures[slot].Reset();
}

// Null unsets the program; Apply then binds neither program nor textures and sends no constants.
void OpenGLImpl::SetShaderGroup(IShaderGroup* group) {
    m_state.Program = group != nullptr ? Core::Ptr<ProgramImpl>(Core::PtrCast<ProgramImpl>(group)) : nullptr;
}

void OpenGLImpl::SetInputLayout(IInputLayout* layout) {
    m_state.InputLayout =
        layout != nullptr ? Core::Ptr<InputLayoutImpl>(Core::PtrCast<InputLayoutImpl>(layout)) : nullptr;
}

// Only the first binding's buffer is used. An empty list unsets the vertex buffer.
void OpenGLImpl::SetVertexBuffers(const std::vector<VertexBufferBinding>& buffers) {
    if (buffers.empty()) {
        m_state.VertexBuffer.Reset();
        return;
    }
    m_state.VertexBuffer = Core::Ptr<VertexBufferImpl>(Core::PtrCast<VertexBufferImpl>(buffers.front().Buffer));
}

// Replaces the whole set. The new list is complete before the swap, so an exception while building
// it leaves the old buffers in place.
void OpenGLImpl::SetConstantsBuffers(const std::vector<IBuffer*>& buffers) {
    std::vector<Core::Ptr<ConstantBufferImpl>> list;
    list.reserve(buffers.size());
    for (IBuffer* buffer : buffers)
        list.emplace_back(Core::PtrCast<ConstantBufferImpl>(buffer));
    m_state.ConstantBuffers.swap(list);
}

void OpenGLImpl::SetIndexBuffer(IBuffer* buffer) {
    m_state.IndexBuffer =
        buffer != nullptr ? Core::Ptr<IndexBufferImpl>(Core::PtrCast<IndexBufferImpl>(buffer)) : nullptr;
}

// The listed numbers are the only ones accepted; 0 or 6, for instance, end in Fail. The draw
// methods call this before Apply, so a bad topology stops the draw before any state has been sent.
GLenum OpenGLImpl::ToOpenGLPrimitive(PrimitiveTopology topology) {
    switch (static_cast<std::uint32_t>(topology)) {
    case 1: return GL_POINTS;
    case 2: return GL_LINES;
    case 3: return GL_LINE_STRIP;
    case 4: return GL_TRIANGLES;
    case 5: return GL_TRIANGLE_STRIP;
    case 10: return GL_LINES_ADJACENCY;
    case 11: return GL_LINE_STRIP_ADJACENCY;
    case 12: return GL_TRIANGLES_ADJACENCY;
    case 13: return GL_TRIANGLE_STRIP_ADJACENCY;
    case 35: return GL_PATCHES;
    default:
        GraphicsHelpers::Fail("Graphics::OpenGL::impl::OpenGLImpl::ToOpenGLPrimitive",
                              "Primitive type not supported by OpenGL");
    }
}

// Sends the cached state to OpenGL just before a draw. Blend, depth-stencil and rasterizer state
// persist in the context and are sent only when flagged; programs, textures and buffers are bound
// for each draw, because ResetBindings removes them afterwards. The context has to be current, as
// the first step already deletes names.
void OpenGLImpl::Apply() {
    DeletePendingNames();
    if (m_state.BlendDirty) {
        const BlendDescription& d = *m_state.Blend->GetDescription();
        Enable(GL_BLEND, d.BlendEnable);
        glBlendFuncSeparate(ToBlend(d.SrcBlend), ToBlend(d.DestBlend), ToBlend(d.SrcBlendAlpha),
                            ToBlend(d.DestBlendAlpha));
        glBlendEquationSeparate(ToBlendOperation(d.BlendOp), ToBlendOperation(d.BlendOpAlpha));
        m_state.BlendDirty = false;
    }
    const DepthStencilDescription& ds = *m_state.DepthStencil->GetDescription();
    // OpenGL sets comparison, reference and read mask in a single call per face, so a new
    // reference means sending all three again. Both flags below therefore need this step.
    const auto stencilFunctions = [&] {
        glStencilFuncSeparate(GL_BACK, ToComparison(ds.BackFace.StencilFunc),
                              static_cast<GLint>(m_state.StencilReference), ds.StencilReadMask);
        glStencilFuncSeparate(GL_FRONT, ToComparison(ds.FrontFace.StencilFunc),
                              static_cast<GLint>(m_state.StencilReference), ds.StencilReadMask);
    };
    if (m_state.DepthStencilDirty) {
        Enable(GL_DEPTH_TEST, ds.DepthEnable);
        glDepthFunc(ToComparison(ds.DepthFunc));
        glDepthMask(ds.DepthWriteMask == DepthWriteMask::All ? GL_TRUE : GL_FALSE);
        Enable(GL_STENCIL_TEST, ds.StencilEnable);
        stencilFunctions();
        glStencilOpSeparate(GL_BACK, ToStencilOperation(ds.BackFace.StencilFailOp),
                            ToStencilOperation(ds.BackFace.StencilDepthFailOp),
                            ToStencilOperation(ds.BackFace.StencilPassOp));
        glStencilOpSeparate(GL_FRONT, ToStencilOperation(ds.FrontFace.StencilFailOp),
                            ToStencilOperation(ds.FrontFace.StencilDepthFailOp),
                            ToStencilOperation(ds.FrontFace.StencilPassOp));
        m_state.DepthStencilDirty = false;
    }
    if (m_state.StencilReferenceDirty) {
        stencilFunctions();
        m_state.StencilReferenceDirty = false;
    }
    if (m_state.RasterizerDirty) {
        const RasterizerDescription& r = *m_state.Rasterizer->GetDescription();
        switch (r.CullMode) {
        // With culling off the face is still set to GL_BACK, so the context holds a known value
        // when culling is enabled again.
        case CullMode::None:
            glDisable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            break;
        case CullMode::Front:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_FRONT);
            break;
        case CullMode::Back:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            break;
        default: break;
        }
        glFrontFace(r.FrontCounterClockwise ? GL_CCW : GL_CW);
        Enable(GL_MULTISAMPLE, r.MultisampleEnable);
        if (r.FillMode == FillMode::Wireframe)
            glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        else if (r.FillMode == FillMode::Solid)
            glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        m_state.RasterizerDirty = false;
    }
    // Textures are bound only along with a program, since nothing would sample them without one.
    if (m_state.Program) {
        glUseProgram(m_state.Program->GetName());
        for (std::size_t slot = 0; slot < m_state.Textures.size(); ++slot) {
            if (!m_state.Textures[slot])
                continue;
            auto* texture = dynamic_cast<Texture2DSamplerImpl*>(m_state.Textures[slot].GetRaw());
            if (texture == nullptr || texture->GetTarget() == 0)
                continue;
            // The slot number is the texture unit: slot 3 becomes GL_TEXTURE0 + 3. The unit has to
            // be active before the bind, which acts on the active unit.
            glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + slot));
            glBindTexture(texture->GetTarget(), texture->GetName());
        }
    }
    // The vertex array comes before the attributes and the index buffer, because OpenGL records
    // both in the vertex array that is bound.
    if (m_state.VertexBuffer)
        glBindVertexArray(m_state.VertexBuffer->GetVertexArray());
    if (m_state.InputLayout && m_state.VertexBuffer) {
        InputLayoutImpl& layout = *m_state.InputLayout;
        const std::uint64_t buffer = m_state.VertexBuffer->GetSerial();
        // Attribute pointers live in the vertex array of one buffer, so the layout remembers by
        // serial which buffers it has set up. At the first draw of a buffer with three attributes
        // all three are pending; at the next, with none of them dirty, the list is empty and the
        // pointer calls are skipped.
        const bool prepared = layout.IsPrepared(buffer);
        std::vector<const VertexAttribute*> pending;
        for (const auto& [index, attribute] : layout.GetAttributes())
            if (!prepared || layout.IsDirty(index))
                pending.push_back(&attribute);
        if (!pending.empty()) {
            // glVertexAttribPointer records the array buffer bound at that moment, so the vertex
            // buffer has to be bound first. It can be unbound afterwards without losing the
            // pointers.
            glBindBuffer(GL_ARRAY_BUFFER, m_state.VertexBuffer->GetBuffer());
            for (const VertexAttribute* attribute : pending) {
                glEnableVertexAttribArray(attribute->Index);
                glVertexAttribPointer(attribute->Index, static_cast<GLint>(attribute->Size), attribute->Type, GL_FALSE,
                                      static_cast<GLsizei>(attribute->Stride),
                                      reinterpret_cast<const void*>(static_cast<std::uintptr_t>(attribute->Offset)));
                // Setup leaves the attribute off; the loop further down switches on only those the
                // layout has enabled.
                glDisableVertexAttribArray(attribute->Index);
                layout.ClearDirty(attribute->Index);
            }
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            layout.SetPrepared(buffer);
        }
        // Runs for every draw, even with the pointers already set, because ResetBindings switches
        // all the layout's attributes off.
        for (const auto& [index, attribute] : layout.GetAttributes())
            if (layout.IsEnabled(index))
                glEnableVertexAttribArray(index);
    }
    // Constants go out after glUseProgram, so the program that receives them is already the one in
    // use.
    if (m_state.Program)
        for (const auto& buffer : m_state.ConstantBuffers)
            buffer->SendTo(*m_state.Program);
    // Comes after the vertex array is bound, because the index buffer binding is part of that
    // vertex array.
    if (m_state.IndexBuffer)
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_state.IndexBuffer->GetBuffer());
}

// Undoes the bindings made by Apply so that they do not leak into later OpenGL work. Blend,
// depth-stencil and rasterizer state stay as they are, since their flags assume that the context
// still holds what was last sent.
void OpenGLImpl::ResetBindings() {
    // The index buffer and the attributes are reset while the vertex array is still bound, because
    // they belong to it. After glBindVertexArray(0) these calls would no longer reach it.
    if (m_state.IndexBuffer)
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    if (m_state.InputLayout && m_state.VertexBuffer)
        for (const auto& [index, attribute] : m_state.InputLayout->GetAttributes())
            glDisableVertexAttribArray(index);
    if (m_state.VertexBuffer)
        glBindVertexArray(0);
    for (std::size_t slot = 0; slot < m_state.Textures.size(); ++slot) {
        auto* texture = dynamic_cast<Texture2DSamplerImpl*>(m_state.Textures[slot].GetRaw());
        if (texture == nullptr || texture->GetTarget() == 0)
            continue;
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + slot));
        glBindTexture(texture->GetTarget(), 0);
    }
    if (m_state.Program)
        glUseProgram(0);
}

// The four draw methods follow one order: translate the topology, apply the state, draw, unbind.
// Only the OpenGL call in the middle differs.
void OpenGLImpl::Draw(std::uint32_t vertexCount, std::uint32_t startVertex) {
    const GLenum mode = ToOpenGLPrimitive(m_state.Topology);
    Apply();
    glDrawArrays(mode, static_cast<GLint>(startVertex), static_cast<GLsizei>(vertexCount));
    ResetBindings();
}

void OpenGLImpl::DrawInstanced(std::uint32_t vertexCountPerInstance, std::uint32_t instanceCount,
                               std::uint32_t startVertex, std::uint32_t startInstance) {
    const GLenum mode = ToOpenGLPrimitive(m_state.Topology);
    Apply();
    // The start instance needs OpenGL 4.2; without one the 4.0 call does.
    if (startInstance == 0)
        glDrawArraysInstanced(mode, static_cast<GLint>(startVertex), static_cast<GLsizei>(vertexCountPerInstance),
                              static_cast<GLsizei>(instanceCount));
    else
        glDrawArraysInstancedBaseInstance(mode, static_cast<GLint>(startVertex),
                                          static_cast<GLsizei>(vertexCountPerInstance),
                                          static_cast<GLsizei>(instanceCount), startInstance);
    ResetBindings();
}

void OpenGLImpl::DrawIndexed(std::uint32_t indexCount, std::uint32_t startIndex, std::int32_t baseVertex) {
    const GLenum mode = ToOpenGLPrimitive(m_state.Topology);
    Apply();
    // With an index buffer bound the pointer argument is a byte offset. Indices are 32-bit, so
    // start index 6 becomes offset 24; the value is widened before the multiplication. baseVertex
    // is added to each index read and may be negative.
    glDrawElementsBaseVertex(mode, static_cast<GLsizei>(indexCount), GL_UNSIGNED_INT,
                             reinterpret_cast<const void*>(static_cast<std::uintptr_t>(startIndex) * 4), baseVertex);
    ResetBindings();
}

void OpenGLImpl::DrawIndexedInstanced(std::uint32_t indexCountPerInstance, std::uint32_t instanceCount,
                                      std::uint32_t startIndex, std::int32_t baseVertex, std::uint32_t startInstance) {
    const GLenum mode = ToOpenGLPrimitive(m_state.Topology);
    Apply();
    const void* offset = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(startIndex) * 4);
    // Makes the same split as DrawInstanced: the call with a base instance is used only when the
    // start instance is not 0.
    if (startInstance == 0)
        glDrawElementsInstancedBaseVertex(mode, static_cast<GLsizei>(indexCountPerInstance), GL_UNSIGNED_INT, offset,
                                          static_cast<GLsizei>(instanceCount), baseVertex);
    else
        glDrawElementsInstancedBaseVertexBaseInstance(mode, static_cast<GLsizei>(indexCountPerInstance),
                                                      GL_UNSIGNED_INT, offset, static_cast<GLsizei>(instanceCount),
                                                      baseVertex, startInstance);
    ResetBindings();
}

void OpenGLImpl::BeginQuery(IQuery*) { throw std::runtime_error("Not Implemented!"); }
void OpenGLImpl::EndQuery(IQuery*) { throw std::runtime_error("Not Implemented!"); }
QueryData OpenGLImpl::GetQueryData(IQuery*) { throw std::runtime_error("Not Implemented!"); }

} // namespace impl

// For resources that know their device only as an interface. An OpenGL device decides between
// deleting now and queueing; with a null or different device there is no queue, so the name is
// deleted at once in whichever context is current.
void impl::DeleteGlName(IGraphicsDevice* device, GlName kind, GLuint name) {
    if (auto* owner = dynamic_cast<OpenGLImpl*>(device)) {
        owner->DeleteName(kind, name);
        return;
    }
    DeleteNow(kind, name);
}

} // namespace Graphics::OpenGL

/*
 * Renders a Direct3D 9 scene off screen, moves it into a second swap chain through a shared
 * surface, and lets owners draw over it before that chain is presented. Initialize stores the
 * devices and Create must follow it, because Create builds the chains and targets and starts the
 * timer and message handlers. A timer tick draws only when IsFrameDue finds a reason, while a size
 * change goes through OnResize and then draws at once. The camera viewport is the shared measure
 * of size: chains and targets are made from it. m_initialized, m_resizing and m_targetsReleased
 * decide whether drawing and resizing may touch those targets.
 */
#include <ZR/UI/Components/Direct3DSurfaceImpl.h>

#include <Core/Utf.h>
#include <Platform/Logger.h>
#include <UI/Theme.h>
#include <ZR/Renderers/Shared/HResult.h>

#include <Outside/User/User.h>

#include <cstdlib>
#include <exception>
#include <stdexcept>

namespace ZR::UI::Components::impl {

namespace {

using Renderers::GraphicsEngine::impl::Chain;
using Renderers::Shared::DebugOutputHRESULTCodeDirectX;
using Renderers::Shared::ThrowHResultError;

constexpr char SurfaceClass[] = "ZR::UI::Components::impl::Direct3DSurfaceImpl";
// Both colours are packed as alpha, red, green, blue with full alpha, so DarkClear is red 29,
// green 29, blue 32.
constexpr D3DCOLOR DarkClear = 0xFF1D1D20u;
constexpr D3DCOLOR LightClear = 0xFFE2E2DFu;

// Guards a slot that is about to be filled from a raw out pointer; overwriting a chain already
// held there would lose track of it.
[[noreturn]] void SlotNotEmpty() {
    throw std::runtime_error(
        "Must be nullptr to prevent memory leaks. Maybe default constructor initialized the object?");
}

// Takes the pointer by reference so that the caller's variable itself becomes null. A second call
// on the same slot therefore does nothing, which lets the clean-up paths overlap freely.
template <class T>
void ReleaseAndClear(T*& pointer) {
    if (pointer != nullptr) {
        pointer->Release();
        pointer = nullptr;
    }
}

// Only negative HRESULT values count as failures, so S_FALSE passes. Callers must release local
// COM pointers and locks first, because the throw skips the rest of their code.
void Check(HRESULT hr) {
    if (FAILED(hr))
        ThrowHResultError(hr);
}

#ifndef WM_MOUSELEAVE
constexpr UINT WM_MOUSELEAVE = 0x02A3;
#endif

// The cast to short keeps the sign of a 16-bit coordinate. With the mouse captured, a point left
// of the window can arrive as 0xFFFB, which must be read as -5 and not 65531.
int SignedLow(LPARAM value) { return static_cast<short>(LOWORD(value)); }
int SignedHigh(LPARAM value) { return static_cast<short>(HIWORD(value)); }

} // namespace

// Prepares only what needs no parent or device: a helper window, the message font and the theme
// flag. The helper sits far off screen with opacity 0 and later serves DirectXInitialize as the
// second window when the engine has no device yet.
Direct3DSurfaceImpl::Direct3DSurfaceImpl() : m_canvasRenderer(Graphics::CanvasRendererDirect2D, false) {
    m_deviceWindow = Core::MakeObject<::UI::impl::BasicControlImpl>();
    m_deviceWindow->CreateEx(WS_EX_TOOLWINDOW | WS_EX_LAYERED, u"", WS_OVERLAPPEDWINDOW, -30000, 30000, 100, 100,
                             nullptr);
    m_deviceWindow->SetOpacity(0);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    // The metrics are asked for at 96 DPI, so the font size does not depend on the monitor.
    // lfHeight is negative when it gives the character height, hence the abs: -12 becomes 12. If
    // the call fails, m_messageFont is left unset.
    if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, 96))
        m_messageFont = m_canvasRenderer.CreateFont(Core::Utf::ToUtf8(metrics.lfMessageFont.lfFaceName),
                                                    static_cast<float>(std::abs(metrics.lfMessageFont.lfHeight)));
    m_dark = ::UI::IsDarkMode();
}

Direct3DSurfaceImpl::~Direct3DSurfaceImpl() {
    // Messages that reach the window while it goes draw nothing.
    m_initialized = 0;
    m_deviceWindow.Reset();
    // The handlers go before the graphics objects, so whatever their captures hold is dropped
    // while the devices are still referenced here.
    m_renderHandler = nullptr;
    m_postRenderHandler = nullptr;
    m_busyHandler = nullptr;
    m_targetsCreatedHandler = nullptr;
    m_targetsReleasedHandler = nullptr;
    m_resizeHandler = nullptr;
    m_auxiliary1.Reset();
    m_auxiliary2.Reset();
    ReleaseAndClear(m_vertexBuffer);
    m_messageFont.Reset();
    m_sharedTexture.Reset();
    m_overlayChain.Reset();
    m_engineDevice.Reset();
    m_chain.Reset();
    m_camera.Reset();
    ReleaseAndClear(m_depth);
    ReleaseAndClear(m_copy);
    ReleaseAndClear(m_offscreen);
    ReleaseAndClear(m_d3dChain);
    // The device reference goes last, after the surfaces, buffer and chain that were created from
    // it.
    ReleaseAndClear(m_d3dDevice);
}

// Stores the inputs for Create and drops what an earlier set-up left. m_initialized stays 0 until
// Create succeeds, so no frame can start in between.
void Direct3DSurfaceImpl::Initialize(const Core::Ptr<Renderers::GraphicsEngine::IGraphicsDevice>& engineDevice,
                                     const Graphics::GraphicsDevice& graphicsDevice, HWND parent,
                                     std::uint32_t renderInterval) {
    CreateHost(parent);
    m_renderInterval = renderInterval;
    m_engineDevice = engineDevice;
    m_graphicsDevice = graphicsDevice;
    ReleaseAndClear(m_d3dDevice);
    m_camera.Reset();
    m_sharedTexture.Reset();
    ReleaseAndClear(m_d3dChain);
    m_initialized = 0;
    m_parent = parent;
    m_userValue = 4;
    m_infrastructure = Graphics::GraphicsInfrastructure();
}

// A null parent keeps the one given to Initialize. With a parent, the window changes from a
// top-level style to a visible child; without one it keeps its style and size. The handlers are
// installed even when the set-up fails, and Draw then returns early because m_initialized is 0.
Platform::Logger::AppResult Direct3DSurfaceImpl::Create(HWND parent) {
    if (parent != nullptr)
        m_parent = parent;
    if (m_parent != nullptr) {
        ::SetParent(m_window, m_parent);
        RemoveStyle(WS_OVERLAPPEDWINDOW);
        SetSize(0, 0);
        AddStyle(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    }
    ReleaseAndClear(m_d3dDevice);
    // The member keeps a reference of its own, which the AddRef below takes, so that
    // ReleaseAndClear stays balanced. The pointer may still be null here; DirectXInitialize then
    // makes the device and reads it again.
    m_d3dDevice = m_engineDevice->GetNativeDevice();
    if (m_d3dDevice != nullptr)
        m_d3dDevice->AddRef();
    Platform::Logger::AppResult result = DirectXInitialize();
    m_initialized = result.Success ? 1 : 0;
    // The WM_SIZE handler is only added by InitEvents below, so this first size does not run
    // OnResize through it.
    if (m_parent != nullptr)
        SetSize(100, 100);
    InitEvents();
    return result;
}

// Takes one of two ways to a chain. If the engine already has a device, this window gets an
// additional chain on it; otherwise the engine creates its device for this window and its first
// chain is used. Everything after that is the same for both.
Platform::Logger::AppResult Direct3DSurfaceImpl::DirectXInitialize() {
    // The cast gives null for an empty pointer as well as for another implementation of the
    // interface, so both end in the exception below.
    auto* engine = dynamic_cast<Renderers::GraphicsEngine::impl::GraphicsDevice*>(m_engineDevice.GetRaw());
    if (engine == nullptr)
        throw std::runtime_error("The surface needs the map engine's graphics device!");
    if (engine->GetNativeDevice() != nullptr) {
        if (m_chain)
            SlotNotEmpty();
        Chain* made = nullptr;
        const HRESULT hr = engine->CreateChain(m_window, m_window, &made);
        Check(hr);
        m_chain = Core::Ptr<Chain>::Adopt(made);
    } else {
        const HRESULT hr = engine->InitializeGraphicsDevice(m_window, m_deviceWindow->GetHandle());
        // The chain list is tested as well as the result, because front() on an empty list is
        // undefined.
        if (FAILED(hr) || engine->GetChains().empty())
            return Platform::Logger::AppResult(Platform::Logger::LevelError,
                                               "ZR::UI::Components::impl::Direct3DSurfaceImpl::DirectXInitialize",
                                               __FILE__, __LINE__, "D3D Initialization failed!");
        m_chain = engine->GetChains().front();
    }
    m_camera = m_chain->Camera;
    // Read again because the second branch has only now created the device. The old reference is
    // dropped before the new one is taken.
    ReleaseAndClear(m_d3dDevice);
    m_d3dDevice = engine->GetNativeDevice();
    m_d3dDevice->AddRef();
    ReleaseAndClear(m_d3dChain);
    m_d3dChain = m_chain->SwapChain;
    if (m_d3dChain != nullptr)
        m_d3dChain->AddRef();

    IDirect3DVertexBuffer9* buffer = nullptr;
    // A vertex here is three floats and one packed colour, 12 + 4 = 16 bytes, so 80 bytes hold
    // five vertices.
    if (FAILED(m_d3dDevice->CreateVertexBuffer(80, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPOOL_DEFAULT,
                                               &buffer, nullptr)))
        MessageBoxW(nullptr, u"CreateVertexBuffer error!", nullptr, MB_OK);
    ReleaseAndClear(m_vertexBuffer);
    m_vertexBuffer = buffer;

    m_camera->SetPosition(0.0, 0.0, -50.0);
    m_camera->UpdateView();
    m_camera->LookAt(m_camera->GetPosition(), {0.0, 0.0, 0.0}, m_camera->GetUp());
    const auto& viewport = m_camera->GetViewport();
    m_camera->SetViewport(viewport.width, viewport.height);

    m_d3dDevice->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, GetMultiSampleType() != 0 ? 1 : 0);

    // The overlay chain must come first: CreateRenderTargets passes its render target to the
    // targets-created handler.
    CreateOverlayChain();
    CreateRenderTargets();
    return Platform::Logger::AppResult(true);
}

// Sizes the chain from the camera viewport, so the viewport must be set beforehand. B8G8R8A8 has
// the same byte order in memory as the D3DFMT_A8R8G8B8 used for the Direct3D 9 surfaces.
void Direct3DSurfaceImpl::CreateOverlayChain() {
    const auto width = static_cast<std::uint32_t>(m_camera->GetViewport().width);
    const auto height = static_cast<std::uint32_t>(m_camera->GetViewport().height);
    m_overlayChain = m_infrastructure
                         .CreateDxgiSwapChain(m_graphicsDevice, m_window,
                                              Graphics::SwapChainDescription(width, height, Graphics::FormatB8G8R8A8, 1,
                                                                             Graphics::SampleQuality::None),
                                              true)
                         .GetPtr();
}

// Makes three surfaces of viewport size: a possibly multisampled colour target and its depth
// buffer for the scene, and a single-sampled copy that can be shared with the other graphics
// device. Each new surface exists before the old one is released. A failure throws and can leave a
// slot null, which Draw checks for.
void Direct3DSurfaceImpl::CreateRenderTargets() {
    const auto width = static_cast<UINT>(m_camera->GetViewport().width);
    const auto height = static_cast<UINT>(m_camera->GetViewport().height);
    IDirect3D9* direct3d = nullptr;
    Check(m_d3dDevice->GetDirect3D(&direct3d));
    auto type = static_cast<D3DMULTISAMPLE_TYPE>(GetMultiSampleType());
    DWORD levels = 0, quality = 0;
    // An unsupported sample type is no error: the surface falls back to no multisampling, with
    // quality 0.
    if (FAILED(direct3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, TRUE, type, &levels))) {
        type = D3DMULTISAMPLE_NONE;
    } else {
        const HRESULT again =
            direct3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, TRUE, type, &levels);
        if (FAILED(again)) {
            // Released before the throw, which would skip the release further down.
            direct3d->Release();
            ThrowHResultError(again);
        }
        // The call reports how many quality levels exist, while the surface wants an index from 0.
        // Four levels make 3 the highest, and one level gives 0.
        quality = levels > 0 ? levels - 1 : 0;
    }
    direct3d->Release();

    IDirect3DSurface9* surface = nullptr;
    Check(m_d3dDevice->CreateRenderTarget(width, height, D3DFMT_A8R8G8B8, type, quality, FALSE, &surface, nullptr));
    ReleaseAndClear(m_offscreen);
    // The exchange empties the local variable for the next call, so ownership of a surface sits in
    // one place only.
    m_offscreen = std::exchange(surface, nullptr);
    // Type and quality repeat those of the colour target, because Direct3D 9 needs both to match
    // when the two are bound together.
    Check(m_d3dDevice->CreateDepthStencilSurface(width, height, D3DFMT_D24S8, type, quality, FALSE, &surface, nullptr));
    ReleaseAndClear(m_depth);
    m_depth = std::exchange(surface, nullptr);

    IDirect3DDevice9Ex* ex = nullptr;
    HANDLE shared = nullptr;
    // The query only asks whether the device is a Direct3D 9Ex one, since sharing surfaces needs
    // that; the reference it adds is given back at once. On a plain device the handle stays null
    // and Draw skips the sharing step.
    if (SUCCEEDED(m_d3dDevice->QueryInterface(ZR_UUIDOF(IDirect3DDevice9Ex), reinterpret_cast<void**>(&ex)))) {
        ex->Release();
        // The shared copy is made lockable; the BitBlt path in Draw reads it through GetDC.
        Check(m_d3dDevice->CreateRenderTarget(width, height, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &surface,
                                              &shared));
    } else {
        Check(m_d3dDevice->CreateRenderTarget(width, height, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &surface,
                                              nullptr));
    }
    ReleaseAndClear(m_copy);
    m_copy = surface;
    m_sharedHandle = shared;

    // Owners hear of the new overlay target once all Direct3D 9 surfaces are in place, but before
    // the shared texture has been opened.
    if (m_targetsCreatedHandler)
        m_targetsCreatedHandler(Graphics::SwapChain(m_overlayChain).GetRenderTarget());
    if (m_sharedHandle != nullptr) {
        Core::Ptr<Graphics::IResource> opened;
        if (m_graphicsDevice->OpenSharedResource(m_sharedHandle, opened.GetAddressOf()))
            m_sharedTexture = opened;
        else
            m_sharedTexture.Reset();
    }
}

// Drops the size-dependent Direct3D 9 objects and the shared texture. m_chain->SwapChain holds a
// separate reference to the chain, so callers must release that too before the chain really goes.
void Direct3DSurfaceImpl::ReleaseTargets() {
    ReleaseAndClear(m_offscreen);
    ReleaseAndClear(m_copy);
    ReleaseAndClear(m_depth);
    m_sharedTexture.Reset();
    ReleaseAndClear(m_d3dChain);
    m_sharedHandle = nullptr;
}

// Frees the targets of a surface that is not being shown. It does nothing before a successful
// set-up or when called twice. The camera, the device and m_chain itself stay, so RestoreTargets
// can rebuild from them.
void Direct3DSurfaceImpl::ReleaseTargetsWhileHidden() {
    if (m_initialized == 0 || m_targetsReleased || !m_chain)
        return;
    m_engineDevice->Lock();
    ReleaseTargets();
    m_chain->Lock();
    ReleaseAndClear(m_chain->SwapChain);
    m_chain->Unlock();
    m_engineDevice->Unlock();
    // The overlay chain goes once nobody holds its target: with it go its buffer, the GDI
    // picture over it and the frame copies the window shows.
    if (m_targetsReleasedHandler)
        m_targetsReleasedHandler();
    m_overlayChain.Reset();
    // From here on OnResize only records the new viewport, until RestoreTargets clears the flag.
    m_targetsReleased = true;
}

void Direct3DSurfaceImpl::RestoreTargets() {
    if (!m_targetsReleased)
        return;
    // Must be cleared before OnResize is called, which would otherwise return early and build
    // nothing.
    m_targetsReleased = false;
    m_frameRequested = true;
    // OnResize resizes the overlay chain without testing it, so one has to exist by then. It
    // starts with the last recorded viewport size and is then fitted to the client area.
    if (!m_overlayChain)
        CreateOverlayChain();
    RECT client{};
    GetClientRect(m_window, &client);
    OnResize(client.right - client.left, client.bottom - client.top);
}

// Rebuilds everything that depends on size, in a fixed order: viewport, old targets out, new
// Direct3D chain, overlay chain, new targets. A width up to 10 or a height of 0, as when the
// window is minimized, is ignored and the old targets stay; 11 by 1 is accepted.
void Direct3DSurfaceImpl::OnResize(int width, int height) {
    // Resizing the overlay chain sizes the window to it, which reports the same size again.
    if (!m_camera || width <= 10 || height <= 0 || m_resizing)
        return;
    // Released while hidden: the targets are made at the new size when the surface is shown.
    if (m_targetsReleased) {
        m_camera->SetViewport(width, height);
        if (m_resizeHandler)
            m_resizeHandler();
        return;
    }
    m_resizing = true;
    m_frameRequested = true;
    // Clears m_resizing on every way out, including the throws from Check. A flag left set would
    // block all later resizes and frames.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_resizing};
    m_camera->SetViewport(width, height);
    // The handler sees the new viewport while the old targets still exist.
    if (m_resizeHandler)
        m_resizeHandler();
    ReleaseTargets();
    // The chain's second reference, next to the one ReleaseTargets has just dropped. It also
    // empties the slot that CreateAdditionalSwapChain writes to.
    ReleaseAndClear(m_chain->SwapChain);

    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = static_cast<UINT>(width);
    parameters.BackBufferHeight = static_cast<UINT>(height);
    parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    parameters.BackBufferCount = 1;
    parameters.MultiSampleType = D3DMULTISAMPLE_NONE;
    parameters.MultiSampleQuality = 0;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = m_chain->OwnerWindow;
    parameters.Windowed = TRUE;
    // No automatic depth buffer: the scene uses m_depth with the off-screen target. The back
    // buffer is not multisampled either, as smoothing happens in m_offscreen.
    parameters.EnableAutoDepthStencil = FALSE;
    parameters.AutoDepthStencilFormat = D3DFMT_D16;
    parameters.Flags = 0;
    parameters.FullScreen_RefreshRateInHz = 0;
    // Present does not wait for the vertical blank, so it does not hold up the thread that draws.
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    m_chain->Lock();
    const HRESULT hr = m_d3dDevice->CreateAdditionalSwapChain(&parameters, &m_chain->SwapChain);
    m_chain->Unlock();
    // The result is checked after Unlock, so a throw cannot leave the chain locked.
    Check(hr);

    // Resized before CreateRenderTargets, whose handler call hands out the render target of this
    // chain.
    m_overlayChain->Resize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    CreateRenderTargets();
    m_d3dChain = m_chain->SwapChain;
    m_d3dChain->AddRef();
}

// Copies the view, projection and world matrices and then the viewport into one flat array.
// Comparing two such copies reveals any camera change, even one made directly on the camera
// without telling the surface. Without a camera the array is all zeros.
Direct3DSurfaceImpl::CameraState Direct3DSurfaceImpl::ReadCameraState() const {
    CameraState state{};
    if (!m_camera)
        return state;
    std::size_t i = 0;
    for (const auto* matrix :
         {&m_camera->GetViewMatrix(), &m_camera->GetProjectionMatrix(), &m_camera->GetWorldMatrix()})
        for (const auto& row : matrix->m)
            for (double value : row)
                state[i++] = value;
    const auto& v = m_camera->GetViewport();
    for (double value : {v.x, v.y, v.width, v.height, v.minDepth, v.maxDepth})
        state[i++] = value;
    return state;
}

// Decides whether a tick is worth a frame, with the cheap tests first and the owner's busy handler
// last. An idle surface with an unchanged camera draws nothing.
bool Direct3DSurfaceImpl::IsFrameDue() {
    const auto now = std::chrono::steady_clock::now();
    const unsigned long long activity = ZRUser_GetActivitySerial();
    // Each new activity serial moves the end of the settling period forward. If m_settleTime were
    // 500 ms, activity seen at 2.0 s would keep every tick drawing until 2.5 s, so effects that
    // follow the input still reach the screen.
    if (activity != m_seenActivity) {
        m_seenActivity = activity;
        m_settleUntil = now + m_settleTime;
    }
    if (m_frameRequested || now < m_settleUntil || ReadCameraState() != m_drawnCamera)
        return true;
    RECT client{};
    GetClientRect(m_window, &client);
    // Catches a client area that differs from the viewport; Draw then sets the viewport to the
    // client size.
    if (m_camera && (m_camera->GetViewport().width != client.right - client.left ||
                     m_camera->GetViewport().height != client.bottom - client.top))
        return true;
    return m_busyHandler && m_busyHandler();
}

// The timer's way into Draw. WM_SIZE calls Draw directly and so does not ask IsFrameDue.
void Direct3DSurfaceImpl::OnRenderTick() {
    if (m_initialized == 0 || m_resizing || !IsWindowVisible(m_window))
        return;
    if (IsFrameDue())
        Draw();
}

void Direct3DSurfaceImpl::Draw() {
    // A surface without a device has nothing to draw: skipping keeps the ticks quiet.
    if (m_initialized == 0 || m_resizing || !IsWindowVisible(m_window))
        return;
    // A resize whose targets could not be made leaves none: no frame until the next one.
    if (m_offscreen == nullptr || m_copy == nullptr || m_depth == nullptr || !m_overlayChain)
        return;
    // Cleared before the handlers run, so a request made while this frame is drawn survives for
    // the next tick.
    m_frameRequested = false;
    ++m_frames;
    // Both presents go into this window: the screen shows the last one only.
    struct PresentBatch {
        // Tied to the scope, so the batch also ends when a handler throws.
        PresentBatch() { ZRUser_BeginPresentBatch(); }
        ~PresentBatch() { ZRUser_EndPresentBatch(); }
        PresentBatch(const PresentBatch&) = delete;
        PresentBatch& operator=(const PresentBatch&) = delete;
    } batch;
    Graphics::RenderTarget target = Graphics::SwapChain(m_overlayChain).GetRenderTarget();
    RECT client{};
    GetClientRect(m_window, &client);
    m_camera->SetViewport(client.right - client.left, client.bottom - client.top);
    Camera camera(m_camera);

    // Without a render handler the whole Direct3D 9 part is skipped, but the post-render handler
    // and the overlay present still run.
    if (m_renderHandler) {
        // The lock covers the scene, the copy and the Direct3D 9 present. The outer catch releases
        // it before passing an exception on.
        m_engineDevice->Lock();
        try {
            IDirect3DDevice9* d = m_d3dDevice;
            // Render target 0 is never empty: the device's own target is bound again after the scene.
            struct Restore {
                IDirect3DDevice9* Device;
                IDirect3DSurface9* Target = nullptr;
                // GetRenderTarget added a reference, which is given back here. Setting Target to
                // null makes the destructor's call harmless after the normal path; when an
                // exception unwinds, the destructor does the work while the engine is still
                // locked.
                void Now() {
                    if (Target != nullptr) {
                        Device->SetRenderTarget(0, Target);
                        Target->Release();
                        Target = nullptr;
                    }
                }
                ~Restore() { Now(); }
            } restore{d};
            d->GetRenderTarget(0, &restore.Target);
            d->SetRenderTarget(0, m_offscreen);
            d->SetDepthStencilSurface(m_depth);
            // Runs before SetViewport on purpose: binding a target resets the viewport to its full
            // size, so the clear reaches all of it. Depth 1.0 is the far end.
            d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, m_dark ? DarkClear : LightClear,
                     1.0f, 0);
            const auto& v = m_camera->GetViewport();
            const D3DVIEWPORT9 viewport{static_cast<DWORD>(v.x),        static_cast<DWORD>(v.y),
                                        static_cast<DWORD>(v.width),    static_cast<DWORD>(v.height),
                                        static_cast<float>(v.minDepth), static_cast<float>(v.maxDepth)};
            d->SetViewport(&viewport);
            d->BeginScene();
            try {
                m_renderHandler(camera);
            } catch (...) {
                // BeginScene needs its EndScene even when the handler throws, or the next
                // BeginScene on this device fails.
                d->EndScene();
                throw;
            }
            d->EndScene();
            restore.Now();
            d->SetDepthStencilSurface(nullptr);
            // Resolves the possibly multisampled scene into the single-sampled copy. Both have the
            // same size, so no filter is needed.
            d->StretchRect(m_offscreen, nullptr, m_copy, nullptr, D3DTEXF_NONE);

            if (m_sharedHandle != nullptr) {
                if (!m_legacyCopy) {
                    try {
                        m_graphicsDevice.GetImmediateDeviceContext()->CopyResource(m_sharedTexture.GetRaw(),
                                                                                   target.Get());
                    } catch (const std::exception& e) {
                        Platform::Logger::AppResult(
                            Platform::Logger::LevelError, "ZR::UI::Components::impl::Direct3DSurfaceImpl::Draw",
                            __FILE__, __LINE__,
                            "Graphics stack failed! Switching to legacy BitBlt model for surface sharing! %s",
                            e.what());
                        // The test below is a separate if, so the frame that failed here still
                        // goes through BitBlt. Later frames skip the attempt above.
                        m_legacyCopy = true;
                    }
                }
                if (m_legacyCopy) {
                    HDC source = nullptr, destination = nullptr;
                    const HRESULT hr = m_copy->GetDC(&source);
                    if (FAILED(hr))
                        DebugOutputHRESULTCodeDirectX(hr);
                    target->GetDC(true, &destination);
                    BitBlt(destination, 0, 0, static_cast<int>(target->GetWidth()),
                           static_cast<int>(target->GetHeight()), source, 0, 0, SRCCOPY);
                    if (source != nullptr)
                        m_copy->ReleaseDC(source);
                    target->ReleaseDC(nullptr);
                }
            }
            // Skipped in legacy mode, where BitBlt has already put the picture into the overlay
            // target.
            if (!m_legacyCopy && !m_presentsDisabled && m_d3dChain != nullptr) {
                const HRESULT hr = m_d3dChain->Present(nullptr, nullptr, nullptr, nullptr, 0x80000000u);
                if (FAILED(hr)) {
                    DebugOutputHRESULTCodeDirectX(hr);
                    // Running out of video memory turns these presents off for later frames too;
                    // other failures are logged and tried again with the next frame.
                    if (hr == D3DERR_OUTOFVIDEOMEMORY)
                        m_presentsDisabled = true;
                }
            }
        } catch (...) {
            m_engineDevice->Unlock();
            throw;
        }
        m_engineDevice->Unlock();
    }
    // Draws over the finished scene, after the engine lock has been released.
    if (m_postRenderHandler)
        m_postRenderHandler(camera, target);
    m_overlayChain->Present();
    // What the handlers did to the camera is part of this frame.
    m_drawnCamera = ReadCameraState();
}

// Connects the timer and the window messages to this object. The lambdas capture this, so they
// must not run after it is gone. Mouse positions go through SignedLow and SignedHigh, as they can
// be negative.
void Direct3DSurfaceImpl::InitEvents() {
    AddTimer(m_renderInterval, [this] { OnRenderTick(); });
    // The window layer reports every size change of SetWindowPos as WM_SIZE.
    AddMessageHandler(WM_SIZE, [this](HWND, WPARAM, LPARAM lParam, LRESULT& result) {
        // Client sizes are never negative, so the unsigned words are right here. Drawing straight
        // afterwards fills the rebuilt targets without waiting for a tick.
        OnResize(LOWORD(lParam), HIWORD(lParam));
        Draw();
        result = 0;
        return true;
    });
    AddMessageHandler(WM_LBUTTONUP, [this](HWND, WPARAM wParam, LPARAM lParam, LRESULT&) {
        OnLeftButtonUp(static_cast<std::uint32_t>(wParam), SignedLow(lParam), SignedHigh(lParam));
        return true;
    });
    // Taking the focus on a click is what brings later key messages to this window.
    AddMessageHandler(WM_LBUTTONDOWN, [this](HWND window, WPARAM wParam, LPARAM lParam, LRESULT&) {
        ::SetFocus(window);
        OnLeftButtonDown(static_cast<std::uint32_t>(wParam), SignedLow(lParam), SignedHigh(lParam));
        return true;
    });
    AddMessageHandler(WM_RBUTTONUP, [this](HWND, WPARAM wParam, LPARAM lParam, LRESULT&) {
        OnRightButtonUp(static_cast<std::uint32_t>(wParam), SignedLow(lParam), SignedHigh(lParam));
        return true;
    });
    AddMessageHandler(WM_RBUTTONDOWN, [this](HWND window, WPARAM wParam, LPARAM lParam, LRESULT&) {
        ::SetFocus(window);
        OnRightButtonDown(static_cast<std::uint32_t>(wParam), SignedLow(lParam), SignedHigh(lParam));
        return true;
    });
    // A middle-button release reaches the left-button-up hook: owners read it as "left or
    // middle button up".
    AddMessageHandler(WM_MBUTTONUP, [this](HWND window, WPARAM wParam, LPARAM lParam, LRESULT&) {
        ::SetFocus(window);
        OnLeftButtonUp(static_cast<std::uint32_t>(wParam), SignedLow(lParam), SignedHigh(lParam));
        return true;
    });
    AddMessageHandler(WM_MBUTTONDOWN, [this](HWND, WPARAM wParam, LPARAM lParam, LRESULT&) {
        OnMiddleButtonDown(static_cast<std::uint32_t>(wParam), SignedLow(lParam), SignedHigh(lParam));
        return true;
    });
    AddMessageHandler(WM_MOUSEMOVE, [this](HWND, WPARAM wParam, LPARAM lParam, LRESULT&) {
        OnMouseMove(static_cast<std::uint32_t>(wParam), SignedLow(lParam), SignedHigh(lParam));
        return true;
    });
    AddMessageHandler(WM_MOUSELEAVE, [this](HWND, WPARAM, LPARAM, LRESULT&) {
        OnMouseLeave();
        return true;
    });
    // Unlike the other mouse messages, WM_MOUSEWHEEL carries screen coordinates, and they are
    // passed on unconverted. The low word of wParam holds the key flags.
    AddMessageHandler(WM_MOUSEWHEEL, [this](HWND window, WPARAM wParam, LPARAM lParam, LRESULT&) {
        ::SetFocus(window);
        // The delta is the signed high word: a notch back is -120.
        OnMouseWheel(LOWORD(wParam), static_cast<short>(HIWORD(wParam)), SignedLow(lParam), SignedHigh(lParam));
        return true;
    });
    AddMessageHandler(WM_KEYDOWN, [this](HWND, WPARAM wParam, LPARAM lParam, LRESULT&) {
        OnKeyDown(wParam, lParam);
        return true;
    });
    AddMessageHandler(WM_KEYUP, [this](HWND, WPARAM wParam, LPARAM lParam, LRESULT&) {
        OnKeyUp(wParam, lParam);
        return true;
    });
    AddMessageHandler(WM_SETCURSOR, [this](HWND, WPARAM, LPARAM, LRESULT& result) {
        // A result of 1 tells Windows that the cursor has been set, which stops further processing
        // of the message.
        result = OnSetCursor() ? 1 : 0;
        return true;
    });
}

} // namespace ZR::UI::Components::impl

#pragma once

#include <UI/ControlBase.h>

#include <Core/Ptr.h>
#include <Graphics/Canvas.h>
#include <Graphics/GraphicsWrappers.h>
#include <Graphics/Interfaces.h>
#include <Outside/Direct3D9/D3D9.h>
#include <Platform/AppResult.h>
#include <ZR/Renderers/GraphicsEngine/Camera.h>
#include <ZR/Renderers/GraphicsEngine/GraphicsDevice.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>

namespace ZR::UI::Components::impl {

// The window the map engine draws on: the engine's swap chain of this window with its
// camera, each frame copied into a GDI-compatible swap chain of the Direct3D 11 stack so that
// owners can draw 2-D overlays over the map. The surface draws nothing of its own: owners give
// each frame's content by handlers. A render timer's tick draws a frame only when one is due:
// asked for, the size or the camera changed, messages came in (for a while after them), or
// the owner's busy handler says content is still arriving or moving.
class Direct3DSurfaceImpl : public ::UI::impl::BasicControlImpl {
public:
    using Camera = Renderers::GraphicsEngine::Camera;
    using RenderHandler = std::function<void(Camera&)>;
    using PostRenderHandler = std::function<void(Camera&, Graphics::RenderTarget)>;
    using TargetsCreatedHandler = std::function<void(Graphics::RenderTarget)>;
    using TargetsReleasedHandler = std::function<void()>;
    using ResizeHandler = std::function<void()>;
    using BusyHandler = std::function<bool()>;

    // How long after the last message the ticks keep drawing: what the message started (a
    // request answered, a layer loaded) shows without a handler telling of it.
    static constexpr std::chrono::milliseconds SettleTime{2500};

    // The application's graphics quality: 2 asks surfaces for eight samples.
    static inline int GraphicsQuality = 0;

    Direct3DSurfaceImpl();
    ~Direct3DSurfaceImpl() override;

    void Initialize(const Core::Ptr<Renderers::GraphicsEngine::IGraphicsDevice>& engineDevice,
                    const Graphics::GraphicsDevice& graphicsDevice, HWND parent, std::uint32_t renderInterval);
    Platform::Logger::AppResult Create(HWND parent);

    virtual void InitEvents();
    virtual Platform::Logger::AppResult DirectXInitialize();
    virtual void OnLeftButtonDown(std::uint32_t, int, int) {}
    virtual void OnLeftButtonUp(std::uint32_t, int, int) {}
    virtual void OnRightButtonDown(std::uint32_t, int, int) {}
    virtual void OnRightButtonUp(std::uint32_t, int, int) {}
    virtual void OnMiddleButtonDown(std::uint32_t, int, int) {}
    virtual void ReservedHook1() {}
    virtual void ReservedHook2() {}
    virtual void OnResize(int width, int height);
    virtual std::int64_t OnMouseWheel(std::uint32_t, int, int, int) { return 0; }
    virtual void OnMouseMove(std::uint32_t, int, int) {}
    virtual void OnMouseLeave() {}
    virtual void OnKeyUp(WPARAM, LPARAM) {}
    virtual void OnKeyDown(WPARAM, LPARAM) {}
    virtual bool OnSetCursor() { return false; }
    virtual std::int32_t GetMultiSampleType() { return GraphicsQuality == 2 ? 8 : 0; }
    virtual void Draw();
    // The render timer's tick: Draw when a frame is due.
    void OnRenderTick();
    // The next tick draws.
    void RequestFrame() noexcept { m_frameRequested = true; }
    bool IsFrameDue();
    void SetSettleTime(std::chrono::milliseconds time) noexcept { m_settleTime = time; }
    std::uint64_t GetFrameCount() const noexcept { return m_frames; }
    virtual void ReservedHook3() {}
    virtual void SetAuxiliaryObject1(Core::IObject* object) { m_auxiliary1 = Core::Ptr<Core::IObject>(object); }
    virtual void SetAuxiliaryObject2(Core::IObject* object) { m_auxiliary2 = Core::Ptr<Core::IObject>(object); }
    virtual void ReservedHook4() {}

    void SetRenderHandler(RenderHandler handler) { m_renderHandler = std::move(handler); }
    void SetPostRenderHandler(PostRenderHandler handler) { m_postRenderHandler = std::move(handler); }
    void SetTargetsCreatedHandler(TargetsCreatedHandler handler) { m_targetsCreatedHandler = std::move(handler); }
    // Called before a hidden surface gives its overlay target back: whoever holds the target
    // lets it go, and gets the new one from the created handler when the surface is shown.
    void SetTargetsReleasedHandler(TargetsReleasedHandler handler) { m_targetsReleasedHandler = std::move(handler); }
    void SetResizeHandler(ResizeHandler handler) { m_resizeHandler = std::move(handler); }
    // True while the content changes without input: tiles or layers on their way, an animation.
    void SetBusyHandler(BusyHandler handler) { m_busyHandler = std::move(handler); }

    Core::Ptr<Renderers::GraphicsEngine::impl::Camera> GetCamera() const { return m_camera; }
    Core::Ptr<Graphics::ISwapChain> GetSwapChain() const { return m_overlayChain; }

    // State the owner and tests read.
    std::int32_t IsInitialized() const noexcept { return m_initialized; }
    bool IsLegacyCopyMode() const noexcept { return m_legacyCopy; }
    bool ArePresentsDisabled() const noexcept { return m_presentsDisabled; }
    HANDLE GetSharedHandle() const noexcept { return m_sharedHandle; }
    IDirect3DSwapChain9* GetDirect3DSwapChain() const noexcept { return m_d3dChain; }
    const Core::Ptr<Renderers::GraphicsEngine::impl::Chain>& GetChain() const noexcept { return m_chain; }

    // A surface nobody sees gives its render targets, its device swap chain and its overlay
    // swap chain with the frames it keeps back (they are the size of the window); RestoreTargets
    // makes them again at the window's size.
    void ReleaseTargetsWhileHidden();
    void RestoreTargets();
    bool AreTargetsReleased() const noexcept { return m_targetsReleased; }

protected:
    void CreateRenderTargets();
    // The GDI-compatible chain the owners' overlays draw into, at the camera's viewport size.
    void CreateOverlayChain();

    // 1 while the key of that virtual-key code is down.
    std::array<std::uint8_t, 256> m_keys{};
    Renderers::GraphicsEngine::Mouse m_mouse;
    float m_previousX = 0.0f;
    float m_previousY = 0.0f;

private:
    void ReleaseTargets();
    using CameraState = std::array<double, 3 * 16 + 6>;
    CameraState ReadCameraState() const;

    IDirect3DDevice9* m_d3dDevice = nullptr;
    IDirect3DSwapChain9* m_d3dChain = nullptr;
    IDirect3DSurface9* m_offscreen = nullptr;
    IDirect3DSurface9* m_copy = nullptr;
    IDirect3DSurface9* m_depth = nullptr;
    Core::Ptr<Renderers::GraphicsEngine::impl::Camera> m_camera;
    Core::Ptr<Renderers::GraphicsEngine::impl::Chain> m_chain;
    Core::Ptr<Renderers::GraphicsEngine::IGraphicsDevice> m_engineDevice;
    Graphics::GraphicsInfrastructure m_infrastructure{Core::Ptr<Graphics::IGraphicsInfrastructure>()};
    Core::Ptr<Graphics::ISwapChain> m_overlayChain;
    Core::Ptr<Graphics::IResource> m_sharedTexture;
    Graphics::GraphicsDevice m_graphicsDevice;
    Graphics::CanvasRenderer m_canvasRenderer;
    Core::Ptr<Graphics::IFont> m_messageFont;
    bool m_dark = false;
    IDirect3DVertexBuffer9* m_vertexBuffer = nullptr;
    std::int32_t m_initialized = 0;
    HWND m_parent = nullptr;
    bool m_presentsDisabled = false;
    bool m_legacyCopy = false;
    bool m_resizing = false;
    bool m_targetsReleased = false;
    Core::Ptr<Core::IObject> m_auxiliary1;
    Core::Ptr<Core::IObject> m_auxiliary2;
    RenderHandler m_renderHandler;
    PostRenderHandler m_postRenderHandler;
    TargetsCreatedHandler m_targetsCreatedHandler;
    TargetsReleasedHandler m_targetsReleasedHandler;
    ResizeHandler m_resizeHandler;
    BusyHandler m_busyHandler;
    bool m_frameRequested = true;
    CameraState m_drawnCamera{};
    unsigned long long m_seenActivity = 0;
    std::chrono::steady_clock::time_point m_settleUntil{};
    std::chrono::milliseconds m_settleTime = SettleTime;
    std::uint64_t m_frames = 0;
    Core::Ptr<::UI::impl::BasicControlImpl> m_deviceWindow;
    HANDLE m_sharedHandle = nullptr;
    std::uint32_t m_renderInterval = 16;
    int m_userValue = 0;
};

} // namespace ZR::UI::Components::impl

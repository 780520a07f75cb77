#pragma once

#include <Core/Export.h>
#include <Core/IObject.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Outside/Direct3D9/D3D9.h>
#include <ZR/Renderers/GraphicsEngine/Camera.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace ZR::Renderers::GraphicsEngine {

// The one Direct3D 9 device of the process.
struct ZR_INTERFACE IGraphicsDevice : Core::IObject {
    // The native device, borrowed; null until initialised.
    virtual IDirect3DDevice9* GetNativeDevice() = 0;
};

namespace impl {

// A swap chain bound to one host window, with the camera of that view. The host reads and
// writes the fields itself; the chain's lock guards the swap chain's replacement on resize.
class Chain final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    Chain(HWND owner, HWND device, Core::Ptr<impl::Camera> camera, IDirect3DDevice9* nativeDevice);
    ~Chain() override;

    HWND OwnerWindow = nullptr;
    HWND DeviceWindow = nullptr;
    Core::Ptr<impl::Camera> Camera;
    IDirect3DSwapChain9* SwapChain = nullptr;
    IDirect3DDevice9* NativeDevice = nullptr;
};

// The Direct3D entry points the device is made with (the system's, or a test's).
struct Direct3DEntryPoints {
    HRESULT (*Create9On12Ex)(UINT sdkVersion, D3D9ON12_ARGS* overrides, UINT count, IDirect3D9Ex** direct3d);
    IDirect3D9* (*Create9)(UINT sdkVersion);
};
Direct3DEntryPoints SystemEntryPoints() noexcept;

class GraphicsDevice final : public IGraphicsDevice {
public:
    explicit GraphicsDevice(IUnknown* d3d12Device = nullptr,
                            const Direct3DEntryPoints& entryPoints = SystemEntryPoints());
    GraphicsDevice(const GraphicsDevice&) = delete;
    GraphicsDevice& operator=(const GraphicsDevice&) = delete;

    void AddReference() noexcept override { m_count.fetch_add(1); }
    void Release() noexcept override {
        if (m_count.fetch_sub(1) == 1)
            delete this;
    }
    // Recursive: the host holds it for a frame while the drawing code takes it again.
    void Lock() override { m_lock.lock(); }
    bool TryLock() override { return m_lock.try_lock(); }
    void Unlock() override { m_lock.unlock(); }
    IDirect3DDevice9* GetNativeDevice() override { return m_device; }

    // Creates the native device on the windows: S_OK, or E_FAIL when no device can be made;
    // throws when the machine has no adapter.
    HRESULT InitializeGraphicsDevice(HWND focusWindow, HWND deviceWindow);
    // An additional swap chain for another host window; the out pointer gets one reference.
    HRESULT CreateChain(HWND ownerWindow, HWND deviceWindow, Chain** chain);

    const std::vector<Core::Ptr<Chain>>& GetChains() const noexcept { return m_chains; }
    bool Is9On12() const noexcept { return m_9on12; }
    IDirect3D9* GetDirect3D() const noexcept { return m_direct3d; }

private:
    ~GraphicsDevice() override;
    void SetDefaults();

    IDirect3DDevice9* m_device = nullptr;
    IDirect3D9* m_direct3d = nullptr;
    std::recursive_mutex m_lock;
    std::vector<Core::Ptr<Chain>> m_chains;
    std::atomic<std::int32_t> m_count{1};
    IUnknown* m_d3d12 = nullptr;
    bool m_9on12 = false;
    Direct3DEntryPoints m_entryPoints;
};

} // namespace impl

// The value type the application passes to every host surface and renderer.
class GraphicsDevice {
public:
    GraphicsDevice() = default;
    explicit GraphicsDevice(Core::Ptr<IGraphicsDevice> device) : m_device(std::move(device)) {}
    IGraphicsDevice* operator->() const { return m_device.operator->(); }
    const Core::Ptr<IGraphicsDevice>& GetPtr() const noexcept { return m_device; }

private:
    Core::Ptr<IGraphicsDevice> m_device;
};

// The mouse record handed to mouse callbacks.
struct Mouse {
    static constexpr std::uint32_t LeftButton = 1;
    static constexpr std::uint32_t RightButton = 2;
    static constexpr std::uint32_t Shift = 4;
    static constexpr std::uint32_t Control = 8;
    static constexpr std::uint32_t MiddleButton = 16;

    std::uint32_t KeyState = 0;
    float X = 0.0f;
    float Y = 0.0f;

    // True when every bit of the mask is set.
    bool HasFlags(std::uint32_t mask) const noexcept { return (KeyState & mask) == mask; }
    // The position, each coordinate truncated toward zero.
    ScreenPoint GetPoint() const noexcept { return {static_cast<std::int32_t>(X), static_cast<std::int32_t>(Y)}; }
};

} // namespace ZR::Renderers::GraphicsEngine

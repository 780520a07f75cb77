#pragma once

// Shared parts of the Direct3D layer: counted objects, the EGL renderers behind the
// adapters and the current-context guard of a device.

#include <Outside/Com/ComCounted.h>
#include <Outside/Direct3D/D3D12.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZrD3D {

// AddRef, Release and QueryInterface over the identifiers an object answers to.
template <class Interface>
using Counted = Outside::Com::Answering<Interface>;

// One EGL device (a renderer) with its initialised display.
struct Renderer {
    EGLDisplay Display = EGL_NO_DISPLAY;
    bool Software = false;
    std::u16string Name;
    UINT VendorId = 0;
    UINT DeviceId = 0;
    SIZE_T DedicatedVideoMemory = 0;
    SIZE_T SharedSystemMemory = 0;
    LUID Luid{};
};

// The renderers of the process: hardware ones first, then the software one (WARP).
const std::vector<Renderer>& Renderers();
// The software renderer, or null when EGL offers none.
const Renderer* SoftwareRenderer();
// The renderer an adapter object of this layer stands for, or null.
const Renderer* RendererOf(IUnknown* adapter);

// A GL 4.5 core context of one device. The guard makes it current on the calling thread
// and holds the device's lock; a thread other than the creating one gives it back after.
class GlContext {
public:
    GlContext(const Renderer& renderer, bool debug);
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    bool Valid() const noexcept { return m_context != EGL_NO_CONTEXT; }
    const Renderer& Owner() const noexcept { return m_renderer; }

    class Guard {
    public:
        explicit Guard(GlContext& context);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        bool Ok() const noexcept { return m_ok; }

    private:
        GlContext& m_context;
        std::unique_lock<std::recursive_mutex> m_lock;
        bool m_ok = false;
        bool m_release = false;
    };

private:
    const Renderer& m_renderer;
    EGLContext m_context = EGL_NO_CONTEXT;
    std::recursive_mutex m_mutex;
    std::thread::id m_home;
};

// Creates the Direct3D 11 device over a renderer (D3D11CreateDevice and 11 on 12).
HRESULT CreateDevice(const Renderer& renderer, UINT flags, D3D_FEATURE_LEVEL level, ID3D11Device** device,
                     ID3D11DeviceContext** immediate);

// A swap chain of a device of this layer on a window of the window layer (SwapChain.cpp).
HRESULT CreateSwapChain(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc, IDXGISwapChain1** swapChain);

// The highest level this layer offers and the one a list asks for (0 when none fits).
constexpr D3D_FEATURE_LEVEL HighestLevel = D3D_FEATURE_LEVEL_11_1;
D3D_FEATURE_LEVEL ChooseLevel(const D3D_FEATURE_LEVEL* levels, UINT count);

} // namespace ZrD3D

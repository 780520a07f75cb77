#pragma once

// Shared parts of the Direct3D 9 layer: counted objects and the GL context of a device.

#include <Outside/Com/ComCounted.h>
#include <Outside/Direct3D9/D3D9.h>

#define GL_GLEXT_PROTOTYPES
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

namespace ZrD3D9 {

template <class Interface>
using Counted = Outside::Com::Answering<Interface>;

// The GL 4.5 core context of one device, on its renderer's EGL display. A guard makes it
// current on the calling thread and holds the device's recursive lock; a thread other
// than the creating one gives the context back when its outermost guard ends.
class GlContext {
public:
    explicit GlContext(EGLDisplay display);
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;
    bool Valid() const noexcept { return m_context != EGL_NO_CONTEXT; }
    EGLDisplay Display() const noexcept { return m_display; }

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
    EGLDisplay m_display;
    EGLContext m_context = EGL_NO_CONTEXT;
    std::recursive_mutex m_mutex;
    std::thread::id m_home;
};

// The EGL displays behind the adapters: the hardware renderers, or the software one when
// there is none (as DXGI lists them).
UINT AdapterCount();
EGLDisplay AdapterDisplay(UINT adapter);

// Creates a device over an adapter (CreateDevice and CreateDeviceEx).
HRESULT CreateDevice(IDirect3D9* parent, bool ex, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                     D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9Ex** device);
void FillCaps(UINT adapter, D3DCAPS9* caps);

// The sample counts above one that render targets of an adapter may have, ascending.
const std::vector<UINT>& SupportedSamples(UINT adapter);

// The failures tests switched on (ZRDirect3D9_SetTestFailures).
DWORD TestFailures();
void SetTestFailures(DWORD failures);

} // namespace ZrD3D9

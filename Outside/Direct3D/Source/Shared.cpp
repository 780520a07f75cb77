/*
 * Lets devices of one renderer use the same GL texture through numeric handles.
 * ZRDirect3D_GetShareContext makes one EGL context for each renderer display,
 * ZRDirect3D_ShareTexture enters a texture in a table and gives out its handle, and
 * Device::OpenSharedResource wraps the entry in a new Texture2D. ZRDirect3D_ReleaseSharedTexture
 * takes a holder away again. The contexts and the table live in one process-wide state behind one
 * mutex.
 */
#include "Device.h"

#include <Outside/Direct3D/Renderers.h>

#include <cstdint>
#include <map>
#include <mutex>

namespace ZrD3D {

namespace {

struct SharedTexture {
    EGLDisplay Display = EGL_NO_DISPLAY;
    GLuint Name = 0;
    UINT Width = 0;
    UINT Height = 0;
    DXGI_FORMAT Format = DXGI_FORMAT_UNKNOWN;
    // Starts at 1 for the sharer and grows with each opening; the entry is erased when releases
    // bring it to zero.
    UINT Holders = 0;
};

struct Shares {
    std::mutex Mutex;
    std::map<EGLDisplay, EGLContext> Contexts;
    std::map<std::uintptr_t, SharedTexture> Textures;
    std::uintptr_t Next = 0x1000;
};

Shares& ShareState() {
    static Shares* shares = new Shares; // lives as long as the contexts that share through it
    return *shares;
}

bool IsRendererDisplay(EGLDisplay display) {
    for (const Renderer& renderer : Renderers())
        if (renderer.Display == display)
            return true;
    return false;
}

} // namespace

HRESULT Device::OpenSharedResource(HANDLE handle, REFIID riid, void** resource) {
    if (resource == nullptr)
        return E_INVALIDARG;
    *resource = nullptr;
    SharedTexture shared;
    {
        Shares& state = ShareState();
        std::lock_guard lock(state.Mutex);
        const auto found = state.Textures.find(reinterpret_cast<std::uintptr_t>(handle));
        if (found == state.Textures.end())
            return E_INVALIDARG;
        // Only a device of the same renderer is in the texture's share group.
        if (found->second.Display != Gl.Owner().Display)
            return E_INVALIDARG;
        // Counted under the same lock as the lookup, so a release on another thread cannot erase
        // the entry in between.
        ++found->second.Holders;
        shared = found->second;
    }
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = shared.Width;
    desc.Height = shared.Height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = shared.Format;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    desc.MiscFlags = D3D11_RESOURCE_MISC_SHARED;
    auto* texture = new Texture2D(*this, desc);
    texture->Name = shared.Name;
    texture->Target = GL_TEXTURE_2D;
    texture->Shared = handle;
    const HRESULT hr = texture->QueryInterface(riid, resource);
    // A successful QueryInterface took its own reference, so the caller's is the one left; after a
    // failed one this ends the new object.
    texture->Release();
    return hr;
}

} // namespace ZrD3D

void* ZRDirect3D_GetShareContext(void* eglDisplay) {
    auto display = static_cast<EGLDisplay>(eglDisplay);
    if (display == EGL_NO_DISPLAY || !ZrD3D::IsRendererDisplay(display))
        return nullptr;
    ZrD3D::Shares& state = ZrD3D::ShareState();
    // Held through the creation below, so two threads asking at once get the same context.
    std::lock_guard lock(state.Mutex);
    const auto found = state.Contexts.find(display);
    if (found != state.Contexts.end())
        return found->second;
    // eglCreateContext makes a context for the API bound to the calling thread, so desktop OpenGL
    // is bound first.
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    // A failure is not stored, so the next call tries again.
    if (context == EGL_NO_CONTEXT)
        return nullptr;
    state.Contexts.emplace(display, context);
    return context;
}

HANDLE ZRDirect3D_ShareTexture(void* eglDisplay, UINT glTexture, UINT width, UINT height, DXGI_FORMAT format) {
    if (glTexture == 0 || width == 0 || height == 0 || ZrD3D::FormatOf(format).Internal == 0)
        return nullptr;
    ZrD3D::Shares& state = ZrD3D::ShareState();
    std::lock_guard lock(state.Mutex);
    // Handles run 0x1000, 0x1004, 0x1008 and so on; they are table keys, not addresses.
    const std::uintptr_t handle = state.Next;
    state.Next += 4;
    state.Textures[handle] = {static_cast<EGLDisplay>(eglDisplay), glTexture, width, height, format, 1};
    return reinterpret_cast<HANDLE>(handle);
}

BOOL ZRDirect3D_ReleaseSharedTexture(HANDLE handle) {
    ZrD3D::Shares& state = ZrD3D::ShareState();
    std::lock_guard lock(state.Mutex);
    const auto found = state.Textures.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == state.Textures.end())
        return FALSE;
    // TRUE tells the caller it was the last holder. A texture shared and opened once counts 2: the
    // first release gives FALSE, the second TRUE.
    if (--found->second.Holders > 0)
        return FALSE;
    state.Textures.erase(found);
    return TRUE;
}

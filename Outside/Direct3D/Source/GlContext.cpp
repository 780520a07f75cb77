/*
 * Creates a device's OpenGL context and lends it to threads through Guard, whose Ok() must be
 * checked before any GL call.
 */
#include "Layer.h"

#include <Outside/Direct3D/Renderers.h>

namespace ZrD3D {

// --- the context of a device -----------------------------------------------------------

GlContext::GlContext(const Renderer& renderer, bool debug) : m_renderer(renderer), m_home(std::this_thread::get_id()) {
    // The bound API is per thread and starts as OpenGL ES, so this must precede eglCreateContext.
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 4,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_CONTEXT_OPENGL_DEBUG,
                                 debug ? EGL_TRUE : EGL_FALSE,
                                 EGL_NONE};
    // One share group per display, so that textures travel between the layers' devices.
    auto* share = static_cast<EGLContext>(ZRDirect3D_GetShareContext(renderer.Display));
    m_context =
        eglCreateContext(renderer.Display, EGL_NO_CONFIG_KHR, share != nullptr ? share : EGL_NO_CONTEXT, attributes);
}

GlContext::~GlContext() {
    if (m_context == EGL_NO_CONTEXT)
        return;
    // A context that is still current would only be marked for deletion.
    if (eglGetCurrentContext() == m_context)
        eglMakeCurrent(m_renderer.Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(m_renderer.Display, m_context);
}

GlContext::Guard::Guard(GlContext& context) : m_context(context), m_lock(context.m_mutex) {
    // A nested guard ends here with m_release false, so it does not take the context from the
    // outer one.
    if (eglGetCurrentContext() == context.m_context) {
        m_ok = true;
        return;
    }
    m_ok = eglMakeCurrent(context.m_renderer.Display, EGL_NO_SURFACE, EGL_NO_SURFACE, context.m_context) == EGL_TRUE;
    // The creating thread keeps the context current, which lets its next guard return early.
    m_release = m_ok && std::this_thread::get_id() != context.m_home;
}

GlContext::Guard::~Guard() {
    // Runs before m_lock is destroyed, so the context is given up while still locked.
    if (m_release)
        eglMakeCurrent(m_context.m_renderer.Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

} // namespace ZrD3D

/*
 * Ties the immediate context's lifetime to its device: Initialize creates it, GetImmediateContext
 * lends it out and the destructor destroys it.
 */
#include "ContextImpl.h"

namespace ZrD3D {

// --- the immediate context of a device ------------------------------------------------------

Device::~Device() {
    if (m_immediate != nullptr)
        m_immediate->Destroy();
    // Either name may still be 0, which the GL delete calls ignore.
    if (WriteProgram != 0 || WriteVertexArray != 0) {
        GlContext::Guard guard(Gl);
        glDeleteProgram(WriteProgram);
        glDeleteVertexArrays(1, &WriteVertexArray);
    }
}

HRESULT Device::Initialize() {
    if (!Gl.Valid())
        return E_FAIL;
    GlContext::Guard guard(Gl);
    if (!guard.Ok())
        return E_FAIL;
    m_immediate = new Context(*this);
    m_immediate->Setup();
    return S_OK;
}

void Device::GetImmediateContext(ID3D11DeviceContext** context) {
    if (context == nullptr)
        return;
    // The reference is counted on the device, whose destructor ends the context.
    AddRef();
    *context = m_immediate;
}

} // namespace ZrD3D

BOOL ZRDirect3D_FailCopies(ID3D11DeviceContext* context, BOOL fail) {
    auto* own = dynamic_cast<ZrD3D::Context*>(context);
    // A null context also lands here, since dynamic_cast passes null through.
    if (own == nullptr)
        return FALSE;
    own->FailCopies = fail != FALSE;
    return TRUE;
}

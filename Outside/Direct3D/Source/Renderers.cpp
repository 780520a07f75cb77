/*
 * Exposes the renderer list through plain functions, for callers that do not use the C++ types.
 */
#include <Outside/Direct3D/Renderers.h>

#include "Layer.h"

UINT ZRDirect3D_GetRendererCount(void) { return static_cast<UINT>(ZrD3D::Renderers().size()); }

// Each output may be null; an index past the end returns FALSE and writes nothing.
BOOL ZRDirect3D_GetRenderer(UINT index, void** eglDisplay, BOOL* software, LUID* luid) {
    const auto& renderers = ZrD3D::Renderers();
    if (index >= renderers.size())
        return FALSE;
    const ZrD3D::Renderer& renderer = renderers[index];
    if (eglDisplay != nullptr)
        *eglDisplay = renderer.Display;
    if (software != nullptr)
        *software = renderer.Software ? TRUE : FALSE;
    if (luid != nullptr)
        *luid = renderer.Luid;
    return TRUE;
}

#pragma once

// The EGL renderers behind the adapters of this layer, for the other graphics layers of the
// process (Direct3D 9), so that all of them work on the same EGL displays and their
// contexts can share objects.

#include <Outside/Direct3D/Dxgi.h>

// The number of renderers the adapters are made from: hardware ones first, then the
// software one.
ZR_D3D_EXPORT UINT ZRDirect3D_GetRendererCount(void);
// The initialised EGL display of renderer `index` (an EGLDisplay), whether it is the
// software one, and its adapter LUID; FALSE for an index past the end.
ZR_D3D_EXPORT BOOL ZRDirect3D_GetRenderer(UINT index, void** eglDisplay, BOOL* software, LUID* luid);

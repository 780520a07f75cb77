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

// The context (an EGLContext) that every GL context of the graphics layers on a display
// shares its objects with; made on first use, null for a display that is not a renderer's.
ZR_D3D_EXPORT void* ZRDirect3D_GetShareContext(void* eglDisplay);

// Shared textures: a layer registers a GL 2-D texture of its share group and hands out the
// handle; ID3D11Device::OpenSharedResource opens it. Each holder releases once; TRUE tells
// the last one, which deletes the GL texture in a context of the group.
ZR_D3D_EXPORT HANDLE ZRDirect3D_ShareTexture(void* eglDisplay, UINT glTexture, UINT width, UINT height,
                                             DXGI_FORMAT format);
ZR_D3D_EXPORT BOOL ZRDirect3D_ReleaseSharedTexture(HANDLE handle);

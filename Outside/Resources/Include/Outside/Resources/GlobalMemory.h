#pragma once

// Movable global memory blocks and a stream over one, as the image loaders use them.

#include <Outside/Com/ObjIdl.h>
#include <Outside/Resources/Resources.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040

ZRRES_API HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
ZRRES_API LPVOID GlobalLock(HGLOBAL memory);
ZRRES_API BOOL GlobalUnlock(HGLOBAL memory);
ZRRES_API SIZE_T GlobalSize(HGLOBAL memory);
// Null when the block was freed, the block otherwise.
ZRRES_API HGLOBAL GlobalFree(HGLOBAL memory);

// A stream over the block (a new one when memory is null); with deleteOnRelease the
// stream frees the block when its last reference is released.
ZRRES_API HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, IStream** stream);

#ifdef __cplusplus
}
#endif

#pragma once

// Bitmaps of the window system layer: GDI bitmap objects over Cairo image surfaces
// (premultiplied ARGB, 32 bits a pixel, top row first), and the image decoder that
// makes them from PNG, BMP and ICO data.

#include <Outside/Gdi/Gdi.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OBJ_BITMAP 7

typedef struct tagBITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
} BITMAP;

// A device-dependent bitmap; only 1 plane of 32 bits a pixel is made (premultiplied
// blue, green, red, alpha bytes, rows without gaps, top row first). Null bits give a
// transparent black bitmap.
ZRGDI_API HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);

// What ZRGdi_DecodeImage reads.
#define ZRGDI_IMAGE_ANY 0        // a PNG, BMP or ICO file, told apart by its first bytes
#define ZRGDI_IMAGE_DIB 1        // a bitmap without its file header (a bitmap resource)
#define ZRGDI_IMAGE_ICON_IMAGE 2 // one image of an icon: PNG, or a DIB of twice the height with its mask

// Decodes an image into a new Cairo ARGB32 image surface (the caller destroys it), or
// null when the data is not a readable image within the limits of Limits.h; then, when
// `error` is given, a text that says why (at most errorSize bytes with its NUL).
ZRGDI_API void* ZRGdi_DecodeImage(const void* data, size_t size, UINT kind, char* error, int errorSize);
// A bitmap (or, with icon TRUE, an icon) object over a Cairo ARGB32 image surface; the
// object takes a reference of its own.
ZRGDI_API HGDIOBJ ZRGdi_CreateBitmapFromSurface(void* cairoImageSurface, BOOL icon);
// The image surface of a bitmap or icon object, with a reference for the caller; null otherwise.
ZRGDI_API void* ZRGdi_GetBitmapSurface(HGDIOBJ object);
// A new ARGB32 surface with a rectangle of an ARGB32 image surface in grey (its luminance, its
// alpha kept): how disabled commands draw their pictures. Null for other formats or a
// rectangle outside the image.
ZRGDI_API void* ZRGdi_CreateGreyedSurface(void* cairoImageSurface, int x, int y, int width, int height);
// The same of a rectangle of a bitmap object, as a new bitmap object (null on failure).
ZRGDI_API HBITMAP ZRGdi_CreateGreyedBitmap(HGDIOBJ bitmap, int x, int y, int width, int height);
// Whether a handle is an icon object of ZRGdi_CreateBitmapFromSurface.
ZRGDI_API BOOL ZRGdi_IsIcon(HGDIOBJ object);

#ifdef __cplusplus
}
static_assert(sizeof(BITMAP) == 32);
#endif

#pragma once

// OpenGL on windows of the window system layer, with the WGL names and constants the
// programs use, over GLX: a window's pixel format is a GLX frame-buffer configuration,
// and setting it gives the window a GL drawable (an X subwindow over its client area).

#include <Outside/WinDef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZRWGL_API __attribute__((visibility("default")))

ZR_DECLARE_HANDLE(HGLRC);
typedef void (*PROC)(void);

typedef struct tagPIXELFORMATDESCRIPTOR {
    WORD nSize;
    WORD nVersion;
    DWORD dwFlags;
    BYTE iPixelType;
    BYTE cColorBits;
    BYTE cRedBits;
    BYTE cRedShift;
    BYTE cGreenBits;
    BYTE cGreenShift;
    BYTE cBlueBits;
    BYTE cBlueShift;
    BYTE cAlphaBits;
    BYTE cAlphaShift;
    BYTE cAccumBits;
    BYTE cAccumRedBits;
    BYTE cAccumGreenBits;
    BYTE cAccumBlueBits;
    BYTE cAccumAlphaBits;
    BYTE cDepthBits;
    BYTE cStencilBits;
    BYTE cAuxBuffers;
    BYTE iLayerType;
    BYTE bReserved;
    DWORD dwLayerMask;
    DWORD dwVisibleMask;
    DWORD dwDamageMask;
} PIXELFORMATDESCRIPTOR;

#define PFD_TYPE_RGBA 0
#define PFD_MAIN_PLANE 0
#define PFD_DOUBLEBUFFER 0x00000001
#define PFD_DRAW_TO_WINDOW 0x00000004
#define PFD_SUPPORT_OPENGL 0x00000020

// Pixel formats of a device context's window (numbered from 1).
ZRWGL_API int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* descriptor);
// Once per window; the format also gives the window its drawable.
ZRWGL_API BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* descriptor);
ZRWGL_API int GetPixelFormat(HDC dc);
// The number of formats; fills the descriptor of one when it is given.
ZRWGL_API int DescribePixelFormat(HDC dc, int format, UINT size, PIXELFORMATDESCRIPTOR* descriptor);
ZRWGL_API BOOL SwapBuffers(HDC dc);

ZRWGL_API HGLRC wglCreateContext(HDC dc);
ZRWGL_API BOOL wglDeleteContext(HGLRC context);
ZRWGL_API BOOL wglMakeCurrent(HDC dc, HGLRC context);
ZRWGL_API HGLRC wglGetCurrentContext(void);
ZRWGL_API HDC wglGetCurrentDC(void);
// The WGL extension functions and the OpenGL functions by name.
ZRWGL_API PROC wglGetProcAddress(const char* name);

// Display lists listBase .. listBase + count - 1 for the characters first .. first + count - 1
// of the DC's selected font, each one glBitmap of the glyph (1 bit a pixel, the raster
// position on the baseline, moved on by the advance), for the current context. The A form
// reads the codes as Latin-1.
ZRWGL_API BOOL wglUseFontBitmapsW(HDC dc, DWORD first, DWORD count, DWORD listBase);
ZRWGL_API BOOL wglUseFontBitmapsA(HDC dc, DWORD first, DWORD count, DWORD listBase);

// For tests: names (space-separated) that wglGetProcAddress and the extension string
// leave out, as a driver without them would; null or "" shows everything again.
ZRWGL_API void ZRWgl_HideNames(const char* names);

#ifdef __cplusplus
}
#endif

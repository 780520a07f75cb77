#pragma once

// Device contexts and drawing objects of the window system layer, over Cairo
// (shapes) and Pango (text). Names, constants and behaviour as the programs use them.

#include <Outside/WinDef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZRGDI_API __attribute__((visibility("default")))

#define CLR_INVALID 0xFFFFFFFFu

// Background modes.
#define TRANSPARENT 1
#define OPAQUE 2

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17

// Pen styles.
#define PS_SOLID 0
#define PS_DASH 1 // 18 pixels on, 6 off; styled pens wider than 1 pixel draw solid
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5

// Font weights, character sets, precisions and qualities.
#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define CLEARTYPE_QUALITY 5

// DrawTextW formats.
#define DT_TOP 0x0
#define DT_LEFT 0x0
#define DT_CENTER 0x1
#define DT_RIGHT 0x2
#define DT_VCENTER 0x4
#define DT_BOTTOM 0x8
#define DT_WORDBREAK 0x10
#define DT_SINGLELINE 0x20
#define DT_NOCLIP 0x100
#define DT_CALCRECT 0x400
#define DT_END_ELLIPSIS 0x8000

// Object kinds of GetObjectType.
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_FONT 6

typedef struct tagLOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    ULONG_PTR lbHatch;
} LOGBRUSH;
#define BS_SOLID 0
#define BS_NULL 1

ZRGDI_API HBRUSH CreateSolidBrush(COLORREF color);
ZRGDI_API HPEN CreatePen(int style, int width, COLORREF color);
ZRGDI_API HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                            DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                            DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName);
ZRGDI_API HFONT CreateFontIndirectW(const LOGFONTW* font);
ZRGDI_API HGDIOBJ GetStockObject(int index);
ZRGDI_API BOOL DeleteObject(HGDIOBJ object);
ZRGDI_API DWORD GetObjectType(HGDIOBJ object);
// LOGFONTW of a font, LOGBRUSH of a brush; the bytes written (0 on failure).
ZRGDI_API int GetObjectW(HGDIOBJ object, int size, LPVOID buffer);

ZRGDI_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
ZRGDI_API COLORREF SetTextColor(HDC dc, COLORREF color);
ZRGDI_API COLORREF GetTextColor(HDC dc);
ZRGDI_API COLORREF SetBkColor(HDC dc, COLORREF color);
ZRGDI_API COLORREF GetBkColor(HDC dc);
ZRGDI_API int SetBkMode(HDC dc, int mode);
ZRGDI_API int GetBkMode(HDC dc);

ZRGDI_API int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
ZRGDI_API int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
ZRGDI_API BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
ZRGDI_API BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
ZRGDI_API BOOL LineTo(HDC dc, int x, int y);
// The ellipse inside the box (right and bottom excluded), and the closed polygon through
// the points (alternate filling), each filled with the selected brush and outlined with
// the selected pen, as Rectangle is.
ZRGDI_API BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
ZRGDI_API BOOL Polygon(HDC dc, const POINT* points, int count);
// A line from the current position to the arc's start, then the arc of the circle about
// (x, y) from startAngle sweeping sweepAngle degrees (anticlockwise on the screen for a
// positive sweep); the current position ends at the arc's end.
ZRGDI_API BOOL AngleArc(HDC dc, int x, int y, DWORD radius, float startAngle, float sweepAngle);
ZRGDI_API BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int length);
ZRGDI_API int DrawTextW(HDC dc, LPCWSTR text, int length, RECT* rect, UINT format);
ZRGDI_API BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int length, SIZE* size);
ZRGDI_API COLORREF GetPixel(HDC dc, int x, int y);

// Memory device contexts and block transfers. A memory DC starts with a 1 x 1 bitmap
// selected; SelectObject of a bitmap (into a memory DC only) gives back the previous one.
// Compatible bitmaps are 32-bit bitmaps, black when made. Only SRCCOPY is offered; a
// failed transfer answers FALSE with the reason in GetLastError.
#define SRCCOPY 0x00CC0020u
#define DIB_RGB_COLORS 0
#define BI_RGB 0

typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight; // negative: the top row comes first
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER;
typedef struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD;
typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
} BITMAPINFO;

ZRGDI_API HDC CreateCompatibleDC(HDC dc);
ZRGDI_API HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
ZRGDI_API BOOL DeleteDC(HDC dc);
ZRGDI_API BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                      DWORD rop);
ZRGDI_API BOOL StretchBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                          int sourceWidth, int sourceHeight, DWORD rop);
// Blends the source over the destination by the source's alpha (AC_SRC_ALPHA; only AC_SRC_OVER)
// and SourceConstantAlpha, scaled from the source rectangle to the destination's.
#define AC_SRC_OVER 0x00
#define AC_SRC_ALPHA 0x01
typedef struct _BLENDFUNCTION {
    BYTE BlendOp;
    BYTE BlendFlags;
    BYTE SourceConstantAlpha;
    BYTE AlphaFormat;
} BLENDFUNCTION;
ZRGDI_API BOOL AlphaBlend(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                          int sourceWidth, int sourceHeight, BLENDFUNCTION blend);
// 32-bit BI_RGB pixels (blue, green, red, unused) only; the number of lines drawn.
ZRGDI_API int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int sourceX, int sourceY,
                                UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);

// The layer's own entry points for the window layer and the tests.
// A device context drawing into a Cairo image surface: (originX, originY) of the
// surface is the DC's (0, 0); drawing is clipped to `clip` (surface coordinates)
// when it is given.
ZRGDI_API HDC ZRGdi_CreateSurfaceDC(void* cairoImageSurface, int originX, int originY, const RECT* clip);
ZRGDI_API BOOL ZRGdi_DeleteDC(HDC dc);
// The Cairo context (cairo_t) a device context draws with, for layers that draw with
// Cairo and Pango themselves; null for an unknown DC.
ZRGDI_API void* ZRGdi_GetCairoContext(HDC dc);
// The Cairo image surface a DC draws into, with a reference for the caller, and where the
// DC's (0, 0) lies on it; null for an unknown DC.
ZRGDI_API void* ZRGdi_GetDCSurface(HDC dc, int* originX, int* originY);
// The installed family that a font's face name resolves to, in UTF-8; the bytes written.
ZRGDI_API int ZRGdi_ResolveFontFamily(HFONT font, char* buffer, int size);

#ifdef __cplusplus
}
static_assert(sizeof(BITMAPINFOHEADER) == 40 && sizeof(BITMAPINFO) == 44);
#endif

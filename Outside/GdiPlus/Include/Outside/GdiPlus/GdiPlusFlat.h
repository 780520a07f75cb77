#pragma once

// The flat GDI+ functions the framework calls: bitmaps decoded from streams or made
// from pixels, drawn scaled into one another, converted to and from GDI bitmaps.
// Images are premultiplied ARGB (Cairo image surfaces) inside.

#include <Outside/Com/ObjIdl.h>
#include <Outside/Gdi/Images.h>

extern "C" {

#define ZRGDIPLUS_API __attribute__((visibility("default")))

typedef enum {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
} GpStatus;

typedef DWORD ARGB;
typedef INT PixelFormat;
#define PixelFormat32bppRGB 0x00022009
#define PixelFormat32bppARGB 0x0026200A
#define PixelFormat32bppPARGB 0x000E200B

#define ImageLockModeRead 0x0001
#define ImageLockModeWrite 0x0002

typedef struct GpRect {
    INT X;
    INT Y;
    INT Width;
    INT Height;
} GpRect;

typedef struct BitmapData {
    UINT Width;
    UINT Height;
    INT Stride;
    PixelFormat PixelFormat;
    void* Scan0;
    UINT_PTR Reserved;
} BitmapData;

typedef struct GdiplusStartupInput {
    uint32_t GdiplusVersion;
    void* DebugEventCallback;
    BOOL SuppressBackgroundThread;
    BOOL SuppressExternalCodecs;
} GdiplusStartupInput;
typedef struct GdiplusStartupOutput {
    void* NotificationHook;
    void* NotificationUnhook;
} GdiplusStartupOutput;

typedef struct GpImage GpImage;
typedef GpImage GpBitmap;
typedef struct GpGraphics GpGraphics;
typedef void* HPALETTE;

// Every other function answers GdiplusNotInitialized until GDI+ is started; each
// start needs its shutdown.
ZRGDIPLUS_API GpStatus GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
ZRGDIPLUS_API void GdiplusShutdown(ULONG_PTR token);

// Decodes a PNG, BMP or ICO image from the stream (read to its end, within the image limits).
ZRGDIPLUS_API GpStatus GdipCreateBitmapFromStream(IStream* stream, GpBitmap** bitmap);
// A new bitmap; with scan0 the pixels are copied from it (stride bytes a row). Only the
// 32-bit formats are made.
ZRGDIPLUS_API GpStatus GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0,
                                                 GpBitmap** bitmap);
ZRGDIPLUS_API GpStatus GdipCreateBitmapFromHBITMAP(HBITMAP source, HPALETTE palette, GpBitmap** bitmap);
// A new GDI bitmap of the image drawn over the background colour (0: the premultiplied pixels as they are).
ZRGDIPLUS_API GpStatus GdipCreateHBITMAPFromBitmap(GpBitmap* bitmap, HBITMAP* result, ARGB background);
ZRGDIPLUS_API GpStatus GdipDisposeImage(GpImage* image);
ZRGDIPLUS_API GpStatus GdipGetImageWidth(GpImage* image, UINT* width);
ZRGDIPLUS_API GpStatus GdipGetImageHeight(GpImage* image, UINT* height);
ZRGDIPLUS_API GpStatus GdipBitmapGetPixel(GpBitmap* bitmap, INT x, INT y, ARGB* color);
ZRGDIPLUS_API GpStatus GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, UINT flags, PixelFormat format,
                                          BitmapData* data);
ZRGDIPLUS_API GpStatus GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* data);
ZRGDIPLUS_API GpStatus GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics);
ZRGDIPLUS_API GpStatus GdipDeleteGraphics(GpGraphics* graphics);
// A graphics drawing into what a GDI device context draws into; GetDC hands out one
// device context of the graphics' surface at a time (ObjectBusy while one is out).
ZRGDIPLUS_API GpStatus GdipCreateFromHDC(HDC dc, GpGraphics** graphics);
ZRGDIPLUS_API GpStatus GdipGetDC(GpGraphics* graphics, HDC* dc);
ZRGDIPLUS_API GpStatus GdipReleaseDC(GpGraphics* graphics, HDC dc);
// Draws the whole image into the rectangle, filtered bilinearly.
ZRGDIPLUS_API GpStatus GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width, INT height);

// Solid brushes, pens and matrices; shapes filled and outlined in world coordinates.
typedef float REAL;
typedef struct GpSolidFill GpSolidFill;
typedef struct GpPen GpPen;
typedef struct GpMatrix GpMatrix;
#define UnitWorld 0
#define MatrixOrderPrepend 0
#define MatrixOrderAppend 1

ZRGDIPLUS_API GpStatus GdipCreateSolidFill(ARGB color, GpSolidFill** brush);
ZRGDIPLUS_API GpStatus GdipSetSolidFillColor(GpSolidFill* brush, ARGB color);
ZRGDIPLUS_API GpStatus GdipGetSolidFillColor(GpSolidFill* brush, ARGB* color);
ZRGDIPLUS_API GpStatus GdipDeleteBrush(GpSolidFill* brush);
ZRGDIPLUS_API GpStatus GdipCreatePen1(ARGB color, REAL width, INT unit, GpPen** pen);
ZRGDIPLUS_API GpStatus GdipSetPenColor(GpPen* pen, ARGB color);
ZRGDIPLUS_API GpStatus GdipSetPenWidth(GpPen* pen, REAL width);
ZRGDIPLUS_API GpStatus GdipDeletePen(GpPen* pen);
ZRGDIPLUS_API GpStatus GdipCreateMatrix(GpMatrix** matrix);
ZRGDIPLUS_API GpStatus GdipDeleteMatrix(GpMatrix* matrix);
// Elements m11, m12, m21, m22, dx, dy (row vectors: x' = x m11 + y m21 + dx).
ZRGDIPLUS_API GpStatus GdipSetMatrixElements(GpMatrix* matrix, REAL m11, REAL m12, REAL m21, REAL m22, REAL dx,
                                             REAL dy);
ZRGDIPLUS_API GpStatus GdipGetMatrixElements(const GpMatrix* matrix, REAL* elements);
ZRGDIPLUS_API GpStatus GdipTranslateMatrix(GpMatrix* matrix, REAL dx, REAL dy, INT order);
ZRGDIPLUS_API GpStatus GdipRotateMatrix(GpMatrix* matrix, REAL degrees, INT order);
ZRGDIPLUS_API GpStatus GdipScaleMatrix(GpMatrix* matrix, REAL sx, REAL sy, INT order);
ZRGDIPLUS_API GpStatus GdipSetWorldTransform(GpGraphics* graphics, GpMatrix* matrix);
ZRGDIPLUS_API GpStatus GdipResetWorldTransform(GpGraphics* graphics);
ZRGDIPLUS_API GpStatus GdipFillRectangle(GpGraphics* graphics, GpSolidFill* brush, REAL x, REAL y, REAL width,
                                         REAL height);
ZRGDIPLUS_API GpStatus GdipFillEllipse(GpGraphics* graphics, GpSolidFill* brush, REAL x, REAL y, REAL width,
                                       REAL height);
ZRGDIPLUS_API GpStatus GdipDrawRectangle(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height);
ZRGDIPLUS_API GpStatus GdipDrawEllipse(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height);
ZRGDIPLUS_API GpStatus GdipDrawLine(GpGraphics* graphics, GpPen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
ZRGDIPLUS_API GpStatus GdipDrawImageRect(GpGraphics* graphics, GpImage* image, REAL x, REAL y, REAL width, REAL height);

// Fonts (regular style, pixel units; a family that is not installed falls back to sans-serif)
// and string formats; text laid out with Pango.
typedef struct GpFont GpFont;
typedef struct GpStringFormat GpStringFormat;
typedef struct RectF {
    REAL X;
    REAL Y;
    REAL Width;
    REAL Height;
} RectF;
#define StringFormatFlagsDirectionVertical 0x00000002
#define StringAlignmentNear 0
#define StringAlignmentCenter 1
#define StringAlignmentFar 2

ZRGDIPLUS_API GpStatus GdipCreateFontFromName(const char16_t* family, REAL size, GpFont** font);
ZRGDIPLUS_API GpStatus GdipGetFontSize(GpFont* font, REAL* size);
ZRGDIPLUS_API GpStatus GdipDeleteFont(GpFont* font);
ZRGDIPLUS_API GpStatus GdipCreateStringFormat(INT flags, uint16_t language, GpStringFormat** format);
ZRGDIPLUS_API GpStatus GdipDeleteStringFormat(GpStringFormat* format);
ZRGDIPLUS_API GpStatus GdipSetStringFormatFlags(GpStringFormat* format, INT flags);
ZRGDIPLUS_API GpStatus GdipSetStringFormatAlign(GpStringFormat* format, INT alignment);
ZRGDIPLUS_API GpStatus GdipSetStringFormatLineAlign(GpStringFormat* format, INT alignment);
// Trimming 0 none, 1 character, 2 word, 3 ellipsis character, 4 ellipsis word, 5 ellipsis path.
ZRGDIPLUS_API GpStatus GdipSetStringFormatTrimming(GpStringFormat* format, INT trimming);
// A layout rectangle of width or height 0 is unbounded in that direction; format may be null.
ZRGDIPLUS_API GpStatus GdipDrawString(GpGraphics* graphics, const char16_t* text, INT length, const GpFont* font,
                                      const RectF* layout, const GpStringFormat* format, const GpSolidFill* brush);
ZRGDIPLUS_API GpStatus GdipMeasureString(GpGraphics* graphics, const char16_t* text, INT length, const GpFont* font,
                                         const RectF* layout, const GpStringFormat* format, RectF* bounds);

} // extern "C"

/*
 * Gives the layer its fixed-width integers, handle types, plain structs and the macros that pack
 * and unpack colours and message words. The macros build on one another: MAKELPARAM and its
 * siblings wrap MAKELONG, and GET_X_LPARAM undoes the packing through LOWORD. The size checks at
 * C++ compile time hold the structs to a fixed layout.
 */
#pragma once

// Basic types of the window system layer, with the sizes the original platform
// gives them (LONG and DWORD are 32 bits, WCHAR is a UTF-16 unit).

#include <stddef.h>
#include <stdint.h>

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int32_t BOOL;
typedef char16_t WCHAR;
typedef const WCHAR* LPCWSTR;
typedef WCHAR* LPWSTR;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef DWORD COLORREF;
typedef WORD ATOM;
typedef void* HANDLE;
typedef void* HGDIOBJ;
typedef void* LPVOID;

// Handles are numbers of the layer's tables, never addresses of its objects.
#define ZR_DECLARE_HANDLE(name)                                                                                        \
    struct name##__;                                                                                                   \
    typedef struct name##__* name
// Each handle is a pointer to its own incomplete struct, so passing an HPEN for an HBRUSH fails to
// compile, while HGDIOBJ, a void pointer, accepts them all.
ZR_DECLARE_HANDLE(HWND);
ZR_DECLARE_HANDLE(HDC);
ZR_DECLARE_HANDLE(HBRUSH);
ZR_DECLARE_HANDLE(HPEN);
ZR_DECLARE_HANDLE(HFONT);
ZR_DECLARE_HANDLE(HBITMAP);
ZR_DECLARE_HANDLE(HICON);
ZR_DECLARE_HANDLE(HINSTANCE);
ZR_DECLARE_HANDLE(HMENU);
ZR_DECLARE_HANDLE(HRGN);
typedef HICON HCURSOR;
typedef HINSTANCE HMODULE;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT;

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT;

typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE;

#define LF_FACESIZE 32
typedef struct tagLOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW;

typedef struct _SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME;

typedef struct _FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME;

#ifdef __cplusplus
static_assert(sizeof(RECT) == 16 && sizeof(POINT) == 8 && sizeof(SIZE) == 8);
// 5 LONGs, 8 BYTEs and 32 two-byte units: 20 + 8 + 64 = 92.
static_assert(sizeof(LOGFONTW) == 92);
static_assert(sizeof(SYSTEMTIME) == 16 && sizeof(FILETIME) == 8);
#endif

// Red sits in the lowest byte: RGB(0x11, 0x22, 0x33) is 0x00332211.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) ((BYTE)(rgb))
#define GetGValue(rgb) ((BYTE)(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) ((BYTE)((rgb) >> 16))
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define MAKELONG(a, b)                                                                                                 \
    ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
// The step through DWORD prevents sign extension: MAKELONG(0, 0x8000) is a negative LONG, yet the
// 64-bit result is 0x80000000 with its upper half zero.
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELRESULT(l, h) ((LRESULT)(DWORD)MAKELONG(l, h))
// Going through short keeps the sign of coordinates left of or above the origin: a low word of
// 0xFFFB gives -5, not 65531.
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))

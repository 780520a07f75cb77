#pragma once

// Resources of a module (the program or a shared library): string tables, bitmaps,
// icons, dialog templates and data that the resource compiler (cmake/ZrResources.cmake)
// put into the module, found by name and type as the original platform finds them.
// A module handle is the address where the module is loaded.

#include <Outside/WinDef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZRRES_API __attribute__((visibility("default")))

#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define IS_INTRESOURCE(p) ((((ULONG_PTR)(p)) >> 16) == 0)

ZR_DECLARE_HANDLE(HRSRC);
typedef HANDLE HGLOBAL;
typedef size_t SIZE_T;
typedef const void* LPCVOID;

#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)

// The module named (a shared library's file name, with or without its folder), or the
// program for a null name; null when no such module is loaded.
ZRRES_API HMODULE GetModuleHandleW(LPCWSTR moduleName);

typedef struct _MEMORY_BASIC_INFORMATION {
    LPVOID BaseAddress;
    LPVOID AllocationBase; // the module handle of the module that holds the address
    DWORD AllocationProtect;
    SIZE_T RegionSize;
    DWORD State;
    DWORD Protect;
    DWORD Type;
} MEMORY_BASIC_INFORMATION;
// A compiled resource file (the resource compiler's --blob output) as a module of resources
// only: LOAD_LIBRARY_AS_DATAFILE is required, the file is read as data and never mapped or
// run as code. The path is used as given (no search). Null with errno set when the file
// cannot be read or holds no valid resources. FreeLibrary releases it (the last release
// frees its bytes); FALSE for a handle that is no such module.
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
ZRRES_API HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags);
ZRRES_API BOOL FreeLibrary(HMODULE module);

// Only addresses inside a loaded module are known: 0 for any other address.
ZRRES_API SIZE_T VirtualQuery(LPCVOID address, MEMORY_BASIC_INFORMATION* buffer, SIZE_T length);

// A null module is the program. Names and types are numbers (MAKEINTRESOURCEW) or
// texts, compared without letter case.
ZRRES_API HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
ZRRES_API DWORD SizeofResource(HMODULE module, HRSRC resource);
ZRRES_API HGLOBAL LoadResource(HMODULE module, HRSRC resource);
// The resource's bytes, read-only, valid while the module is loaded.
ZRRES_API LPVOID LockResource(HGLOBAL resource);
ZRRES_API BOOL FreeResource(HGLOBAL resource);

// A string of the module's string tables: with bufferMax 0 the buffer receives a
// read-only pointer to the string (not terminated) and the result is its length;
// otherwise at most bufferMax - 1 units and a NUL are copied and their count returned.
// 0 when the string does not exist.
ZRRES_API int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax);
// A bitmap resource as a new bitmap object (the caller deletes it); null when there is
// none or it cannot be read.
ZRRES_API HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
// An icon group resource as a shared icon of the standard size (32 x 32): the same handle
// for every load, never destroyed. LoadIconW of the window layer calls it for modules.
ZRRES_API HICON ZRResources_LoadIcon(HINSTANCE instance, LPCWSTR name);
// The group's image nearest to a square of the size (the deepest colours among equals), shared
// and never destroyed like those of ZRResources_LoadIcon. LoadImageW of the window layer calls it.
ZRRES_API HICON ZRResources_LoadIconOfSize(HINSTANCE instance, LPCWSTR name, int size);

#ifdef __cplusplus
}
#endif

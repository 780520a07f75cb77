#pragma once

// Version information of a module: the VERSIONINFO resource (type RT_VERSION, name 1) that
// the resource compiler builds, read by module file name and searched by block path.

#include <Outside/Resources/Resources.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RT_VERSION MAKEINTRESOURCEW(16)
#define VS_FFI_SIGNATURE 0xFEEF04BDu

typedef struct tagVS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

// The module is named by its file: the program (its path or file name), a loaded shared
// library (path or file name), or a resource file loaded as data (its path). The size of
// the block, 0 with errno ENOENT when the module or its version resource is not found;
// handle receives 0.
ZRRES_API DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, DWORD* handle);
// Copies the block (at most size bytes; FALSE when it does not fit).
ZRRES_API BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD size, LPVOID data);
// A value of the block: "\\" the fixed information, "\\StringFileInfo\\<language>\\<name>"
// a text (length in characters with its NUL), "\\VarFileInfo\\Translation" words. The
// pointer is into the block.
ZRRES_API BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length);

#ifdef __cplusplus
}
#endif

#pragma once

// The shell's folder browser, item id lists and known folders. An item id list here
// holds one absolute file-system path; it is allocated with the shell's allocator
// (CoTaskMemAlloc) and freed with CoTaskMemFree.

#include <Outside/Shell/ShObjIdl.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef MAX_PATH
#define MAX_PATH 260
#endif

typedef struct _ITEMIDLIST ITEMIDLIST;
typedef ITEMIDLIST* LPITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;
typedef ITEMIDLIST* PIDLIST_ABSOLUTE;
typedef const ITEMIDLIST* PCIDLIST_ABSOLUTE;

typedef int (*BFFCALLBACK)(HWND window, UINT message, LPARAM lParam, LPARAM data);

#define BIF_RETURNONLYFSDIRS 0x00000001
#define BIF_EDITBOX 0x00000010
#define BIF_NEWDIALOGSTYLE 0x00000040
#define BIF_USENEWUI (BIF_NEWDIALOGSTYLE | BIF_EDITBOX)

typedef struct _browseinfoW {
    HWND hwndOwner;
    PCIDLIST_ABSOLUTE pidlRoot; // null: the desktop
    LPWSTR pszDisplayName;      // MAX_PATH units: receives the chosen folder's name
    LPCWSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn; // not called
    LPARAM lParam;
    int iImage;
} BROWSEINFOW;
typedef BROWSEINFOW* LPBROWSEINFOW;

// The folder browser, modal over its owner: the chosen folder's id list, or null when the
// user cancels. Only file-system folders can be chosen.
ZRSHELL_API PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW info);
// The path of an id list into path (MAX_PATH units); FALSE when it does not fit or the
// list holds no path.
ZRSHELL_API BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE list, LPWSTR path);
ZRSHELL_API void ILFree(PIDLIST_ABSOLUTE list);

#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_FLAG_CREATE 0x8000
#define SHGFP_TYPE_CURRENT 0

// A known folder into path (MAX_PATH units). The application-data folders are
// $XDG_DATA_HOME (default ~/.local/share): per user, since nothing here is shared between
// users. With CSIDL_FLAG_CREATE a missing folder is made (0700). E_FAIL when the folder
// is unknown or cannot be made, E_INVALIDARG for other folders.
ZRSHELL_API HRESULT SHGetFolderPathW(HWND window, int folder, HANDLE token, DWORD flags, LPWSTR path);

#ifdef __cplusplus
}
#endif

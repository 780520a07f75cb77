#pragma once

// The shell's common item dialogs and shell items, with the names, identifiers and
// constants the programs use. The dialogs are windows of this layer drawn with the
// standard controls: a folder tree, the file list of the selected file type, the type
// list and a name field.

#include <Outside/Com/ComBase.h>
#include <Outside/Com/ComMemory.h>
#include <Outside/Com/PropIdl.h>
#include <Outside/Com/Unknwn.h>
#include <Outside/User/User.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZRSHELL_API __attribute__((visibility("default")))

typedef const WCHAR* PCWSTR;
typedef GUID* LPCLSID;
typedef struct IBindCtx IBindCtx;
typedef struct IPropertyDescriptionList IPropertyDescriptionList;
typedef struct IFileDialogEvents IFileDialogEvents;
typedef struct IShellItemFilter IShellItemFilter;
typedef struct IEnumShellItems IEnumShellItems;
typedef struct IFileOperationProgressSink IFileOperationProgressSink;
typedef DWORD FILEOPENDIALOGOPTIONS;
typedef ULONG SFGAOF;
typedef DWORD SICHINTF;

typedef struct _COMDLG_FILTERSPEC {
    LPCWSTR pszName;
    LPCWSTR pszSpec;
} COMDLG_FILTERSPEC;

#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_CANCELLED 1223L

#define FOS_OVERWRITEPROMPT 0x00000002
#define FOS_STRICTFILETYPES 0x00000004
#define FOS_NOCHANGEDIR 0x00000008
#define FOS_PICKFOLDERS 0x00000020
#define FOS_FORCEFILESYSTEM 0x00000040
#define FOS_ALLNONSTORAGEITEMS 0x00000080
#define FOS_NOVALIDATE 0x00000100
#define FOS_ALLOWMULTISELECT 0x00000200
#define FOS_PATHMUSTEXIST 0x00000800
#define FOS_FILEMUSTEXIST 0x00001000
#define FOS_CREATEPROMPT 0x00002000
#define FOS_NOREADONLYRETURN 0x00008000
#define FOS_DEFAULTNOMINIMODE 0x20000000

typedef enum _SIGDN {
    SIGDN_NORMALDISPLAY = 0,
    SIGDN_PARENTRELATIVEPARSING = (int)0x80018001,
    SIGDN_DESKTOPABSOLUTEPARSING = (int)0x80028000,
    SIGDN_PARENTRELATIVEEDITING = (int)0x80031001,
    SIGDN_DESKTOPABSOLUTEEDITING = (int)0x8004c000,
    SIGDN_FILESYSPATH = (int)0x80058000,
    SIGDN_URL = (int)0x80068000,
} SIGDN;

#define SFGAO_FOLDER 0x20000000L
#define SFGAO_FILESYSTEM 0x40000000L
#define SICHINT_CANONICAL 0x10000000

typedef enum FDAP { FDAP_BOTTOM = 0, FDAP_TOP = 1 } FDAP;

#ifdef __cplusplus
}
#endif

// {43826D1E-E718-42EE-BC55-A1E261C37BFE}
inline constexpr IID IID_IShellItem = {0x43826d1e, 0xe718, 0x42ee, {0xbc, 0x55, 0xa1, 0xe2, 0x61, 0xc3, 0x7b, 0xfe}};
// {B63EA76D-1F85-456F-A19C-48159EFA858B}
inline constexpr IID IID_IShellItemArray = {
    0xb63ea76d, 0x1f85, 0x456f, {0xa1, 0x9c, 0x48, 0x15, 0x9e, 0xfa, 0x85, 0x8b}};
// {B4DB1657-70D7-485E-8E3E-6FCB5A5C1802}
inline constexpr IID IID_IModalWindow = {0xb4db1657, 0x70d7, 0x485e, {0x8e, 0x3e, 0x6f, 0xcb, 0x5a, 0x5c, 0x18, 0x02}};
// {42F85136-DB7E-439C-85F1-E4075D135FC8}
inline constexpr IID IID_IFileDialog = {0x42f85136, 0xdb7e, 0x439c, {0x85, 0xf1, 0xe4, 0x07, 0x5d, 0x13, 0x5f, 0xc8}};
// {D57C7288-D4AD-4768-BE02-9D969532D960}
inline constexpr IID IID_IFileOpenDialog = {
    0xd57c7288, 0xd4ad, 0x4768, {0xbe, 0x02, 0x9d, 0x96, 0x95, 0x32, 0xd9, 0x60}};
// {84BCCD23-5FDE-4CDB-AEA4-AF64B83D78AB}
inline constexpr IID IID_IFileSaveDialog = {
    0x84bccd23, 0x5fde, 0x4cdb, {0xae, 0xa4, 0xaf, 0x64, 0xb8, 0x3d, 0x78, 0xab}};
// {DC1C5A9C-E88A-4DDE-A5A1-60F82A20AEF7}
inline constexpr CLSID CLSID_FileOpenDialog = {
    0xdc1c5a9c, 0xe88a, 0x4dde, {0xa5, 0xa1, 0x60, 0xf8, 0x2a, 0x20, 0xae, 0xf7}};
// {C0B4E2F3-BA21-4773-8DBA-335EC946EB8B}
inline constexpr CLSID CLSID_FileSaveDialog = {
    0xc0b4e2f3, 0xba21, 0x4773, {0x8d, 0xba, 0x33, 0x5e, 0xc9, 0x46, 0xeb, 0x8b}};

struct ZRSHELL_API IShellItem : IUnknown {
    virtual HRESULT BindToHandler(IBindCtx* context, REFGUID handler, REFIID riid, void** object) = 0;
    virtual HRESULT GetParent(IShellItem** parent) = 0;
    // The name in the form asked for, allocated with CoTaskMemAlloc.
    virtual HRESULT GetDisplayName(SIGDN form, LPWSTR* name) = 0;
    virtual HRESULT GetAttributes(SFGAOF mask, SFGAOF* attributes) = 0;
    // 0 in *order when both name the same item.
    virtual HRESULT Compare(IShellItem* other, SICHINTF hint, int* order) = 0;

protected:
    ~IShellItem() = default;
};

struct ZRSHELL_API IShellItemArray : IUnknown {
    virtual HRESULT BindToHandler(IBindCtx* context, REFGUID handler, REFIID riid, void** object) = 0;
    virtual HRESULT GetPropertyStore(int flags, REFIID riid, void** object) = 0;
    virtual HRESULT GetPropertyDescriptionList(const PROPERTYKEY* type, REFIID riid, void** object) = 0;
    virtual HRESULT GetAttributes(int flags, SFGAOF mask, SFGAOF* attributes) = 0;
    virtual HRESULT GetCount(DWORD* count) = 0;
    virtual HRESULT GetItemAt(DWORD index, IShellItem** item) = 0;
    virtual HRESULT EnumItems(IEnumShellItems** items) = 0;

protected:
    ~IShellItemArray() = default;
};

struct ZRSHELL_API IModalWindow : IUnknown {
    // Runs the dialog's modal loop on the calling thread; HRESULT_FROM_WIN32(ERROR_CANCELLED) when cancelled.
    virtual HRESULT Show(HWND owner) = 0;

protected:
    ~IModalWindow() = default;
};

struct ZRSHELL_API IFileDialog : IModalWindow {
    virtual HRESULT SetFileTypes(UINT count, const COMDLG_FILTERSPEC* types) = 0;
    virtual HRESULT SetFileTypeIndex(UINT index) = 0;
    // 1-based; 0 when the dialog has no file types.
    virtual HRESULT GetFileTypeIndex(UINT* index) = 0;
    virtual HRESULT Advise(IFileDialogEvents* events, DWORD* cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;
    virtual HRESULT SetOptions(FILEOPENDIALOGOPTIONS options) = 0;
    virtual HRESULT GetOptions(FILEOPENDIALOGOPTIONS* options) = 0;
    virtual HRESULT SetDefaultFolder(IShellItem* folder) = 0;
    virtual HRESULT SetFolder(IShellItem* folder) = 0;
    virtual HRESULT GetFolder(IShellItem** folder) = 0;
    virtual HRESULT GetCurrentSelection(IShellItem** item) = 0;
    virtual HRESULT SetFileName(LPCWSTR name) = 0;
    virtual HRESULT GetFileName(LPWSTR* name) = 0;
    virtual HRESULT SetTitle(LPCWSTR title) = 0;
    virtual HRESULT SetOkButtonLabel(LPCWSTR text) = 0;
    virtual HRESULT SetFileNameLabel(LPCWSTR label) = 0;
    virtual HRESULT GetResult(IShellItem** item) = 0;
    virtual HRESULT AddPlace(IShellItem* item, FDAP place) = 0;
    virtual HRESULT SetDefaultExtension(LPCWSTR extension) = 0;
    virtual HRESULT Close(HRESULT result) = 0;
    virtual HRESULT SetClientGuid(REFGUID guid) = 0;
    virtual HRESULT ClearClientData() = 0;
    virtual HRESULT SetFilter(IShellItemFilter* filter) = 0;

protected:
    ~IFileDialog() = default;
};

struct ZRSHELL_API IFileOpenDialog : IFileDialog {
    virtual HRESULT GetResults(IShellItemArray** items) = 0;
    virtual HRESULT GetSelectedItems(IShellItemArray** items) = 0;

protected:
    ~IFileOpenDialog() = default;
};

struct ZRSHELL_API IFileSaveDialog : IFileDialog {
    virtual HRESULT SetSaveAsItem(IShellItem* item) = 0;
    virtual HRESULT SetProperties(IPropertyStore* store) = 0;
    virtual HRESULT SetCollectedProperties(IPropertyDescriptionList* list, BOOL appendDefault) = 0;
    virtual HRESULT GetProperties(IPropertyStore** store) = 0;
    virtual HRESULT ApplyProperties(IShellItem* item, IPropertyStore* store, HWND window,
                                    IFileOperationProgressSink* sink) = 0;

protected:
    ~IFileSaveDialog() = default;
};

#ifdef __cplusplus
extern "C" {
#endif

// The shell item of an absolute file-system path that exists.
ZRSHELL_API HRESULT SHCreateItemFromParsingName(PCWSTR path, IBindCtx* context, REFIID riid, void** item);

// The shell's component classes (the two dialogs).
ZRSHELL_API HRESULT ZRShell_CreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object);

// Ids of the dialog's controls, for a responder.
#define ZRSHELL_ID_FOLDER 1101 /* edit: the current folder */
#define ZRSHELL_ID_TREE 1102   /* list box: the folder tree, ancestors then subfolders */
#define ZRSHELL_ID_FILES 1103  /* list box: the folder's entries of the selected type */
#define ZRSHELL_ID_TYPES 1104  /* drop-down list: the file types */
#define ZRSHELL_ID_NAME 1105   /* edit: the name, or several names in double quotes */
#define ZRSHELL_ID_STATUS 1106 /* static: why the last OK was refused */

// Tests answer the dialogs instead of a person: the responder runs on the dialog's
// thread inside its modal loop, once the dialog is shown, and works its controls
// (IDOK and IDCANCEL are its buttons). Null removes it.
typedef void (*ZRShell_DialogResponder)(HWND dialog, void* data);
ZRSHELL_API void ZRShell_SetDialogResponder(ZRShell_DialogResponder responder, void* data);

// The in-process server's class objects (CoCreateInstance finds the dialogs here).
ZRSHELL_API HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object);

#ifdef __cplusplus
}
#endif

// The folder browser over the open dialog in its folder mode, item id lists and the
// known folders.

#include <Outside/Shell/ShlObj.h>

#include <Core/Utf.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

// Allocated with room for the whole path behind the struct, so a list is never copied by value or
// measured with sizeof.
struct _ITEMIDLIST {
    char Marker[4]; // "ZRID"
    WCHAR Path[1];  // the path and its NUL
};

namespace {

PIDLIST_ABSOLUTE MakeList(const std::u16string& path) {
    // For "/srv" that is 4 bytes of marker and 5 units of 2 bytes, 14 in all.
    const std::size_t bytes = offsetof(_ITEMIDLIST, Path) + (path.size() + 1) * sizeof(WCHAR);
    auto* list = static_cast<_ITEMIDLIST*>(CoTaskMemAlloc(bytes));
    if (list == nullptr)
        return nullptr;
    std::memcpy(list->Marker, "ZRID", 4);
    std::memcpy(list->Path, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    return list;
}

void CopyOut(const std::u16string& text, LPWSTR buffer) {
    // Cuts the text at 259 units to leave room for the NUL. The path callers check the length
    // first, so just a display name can be cut.
    const std::size_t count = std::min<std::size_t>(text.size(), MAX_PATH - 1);
    std::memcpy(buffer, text.data(), count * sizeof(WCHAR));
    buffer[count] = 0;
}

// $XDG_DATA_HOME when absolute, else ~/.local/share.
std::string DataHome() {
    // A relative value is ignored, as it would depend on the current folder.
    if (const char* value = std::getenv("XDG_DATA_HOME"); value != nullptr && value[0] == '/')
        return value;
    const char* home = std::getenv("HOME");
    // Empty tells SHGetFolderPathW that there is no usable folder.
    if (home == nullptr || home[0] != '/')
        return {};
    return std::string(home) + "/.local/share";
}

} // namespace

extern "C" {

PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW info) {
    if (info == nullptr)
        return nullptr;
    IFileOpenDialog* dialog = nullptr;
    if (FAILED(ZRShell_CreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                      reinterpret_cast<void**>(&dialog))))
        return nullptr;
    // Folder mode: the dialog then lists folders alone and refuses a name that is not an existing
    // folder.
    dialog->SetOptions(FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    if (info->lpszTitle != nullptr)
        dialog->SetTitle(info->lpszTitle);
    PIDLIST_ABSOLUTE result = nullptr;
    if (SUCCEEDED(dialog->Show(info->hwndOwner))) {
        IShellItem* item = nullptr;
        // Each step down to the path may fail; result then stays null, which the caller sees as a
        // cancelled dialog.
        if (SUCCEEDED(dialog->GetResult(&item)) && item != nullptr) {
            LPWSTR path = nullptr;
            if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path != nullptr) {
                const std::u16string chosen(path);
                CoTaskMemFree(path);
                result = MakeList(chosen);
                if (info->pszDisplayName != nullptr) {
                    const std::size_t slash = chosen.find_last_of(u'/');
                    // "/srv/data" gives "data". The root "/" is kept whole, since nothing follows
                    // its slash.
                    CopyOut(slash == std::u16string::npos || chosen.size() == 1 ? chosen : chosen.substr(slash + 1),
                            info->pszDisplayName);
                }
            }
            item->Release();
        }
    }
    dialog->Release();
    return result;
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE list, LPWSTR path) {
    // The marker is compared before Path is read, so a block without it yields FALSE.
    if (list == nullptr || path == nullptr || std::memcmp(list->Marker, "ZRID", 4) != 0)
        return FALSE;
    const std::u16string text(list->Path);
    // 259 units still fit with their NUL; from 260 on the buffer gets an empty text rather than a
    // cut path.
    if (text.size() >= MAX_PATH) {
        path[0] = 0;
        return FALSE;
    }
    CopyOut(text, path);
    return TRUE;
}

void ILFree(PIDLIST_ABSOLUTE list) { CoTaskMemFree(list); }

HRESULT SHGetFolderPathW(HWND, int folder, HANDLE, DWORD, LPWSTR path) {
    if (path == nullptr)
        return E_INVALIDARG;
    // The buffer holds an empty text on each failure below.
    path[0] = 0;
    // The create flag shares the argument with the folder number and is masked off before the
    // comparison.
    const int which = folder & ~CSIDL_FLAG_CREATE;
    if (which != CSIDL_APPDATA && which != CSIDL_LOCAL_APPDATA && which != CSIDL_COMMON_APPDATA)
        return E_INVALIDARG;
    const std::string data = DataHome();
    if (data.empty())
        return E_FAIL;
    std::error_code error;
    // False as well when the path exists but is no folder, or cannot be examined.
    if (!std::filesystem::is_directory(data, error)) {
        if ((folder & CSIDL_FLAG_CREATE) == 0)
            return E_FAIL;
        // Missing parents are made too. The mode is set after this step, so a folder that existed
        // before keeps its own.
        std::filesystem::create_directories(data, error);
        if (error)
            return E_FAIL;
        ::chmod(data.c_str(), 0700);
    }
    const std::u16string text = Core::Utf::ToUtf16(data);
    if (text.size() >= MAX_PATH)
        return E_FAIL;
    CopyOut(text, path);
    return S_OK;
}

} // extern "C"

/*
 * Shows the shell's open, save and folder dialogs and hands the choice back as UTF-8 paths. The
 * FileDialog methods pass themselves to the impl functions, which create a COM dialog, set its
 * options, title, filters and start folder, show it, and then read the filter index and the chosen
 * items. FolderPicker::Show goes through similar steps by itself, without filters. Setup has to
 * come before the dialog is shown and the results after it. An empty optional covers both a
 * cancelled dialog and one that could not be created, while a start folder that cannot become a
 * shell item throws out of the call.
 */
#include <UI/FolderPicker.h>

#include <Outside/Gdi/Utf16.h>
#include <Platform/AppResult.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace UI {

namespace impl {

namespace {

constexpr std::int32_t LevelFatal = 7;
constexpr const char* SourceFile = "FrameworkGui/Source/FolderPicker";

// The dialog's UTF-16 copies of the filters, alive while it is shown.
struct FilterSpecs {
    // The specs hold raw pointers into texts, so they are filled in a second pass, once texts has
    // stopped growing. Short strings keep their characters inside the string object, so moving a
    // pair after its pointer was taken would leave that pointer dangling. Copying the whole struct
    // would break the specs in the same way.
    explicit FilterSpecs(const std::vector<std::pair<std::string, std::string>>& filters) {
        texts.reserve(filters.size());
        for (const auto& [description, pattern] : filters)
            texts.emplace_back(Outside::ToUtf16(description), Outside::ToUtf16(pattern));
        for (const auto& [description, pattern] : texts)
            specs.push_back({description.c_str(), pattern.c_str()});
    }
    std::vector<std::pair<std::u16string, std::u16string>> texts;
    std::vector<COMDLG_FILTERSPEC> specs;
};

// Gives no value for a null item and for items without a file system path, such as virtual shell
// folders, for which SIGDN_FILESYSPATH fails.
std::optional<std::string> FileSystemPath(IShellItem* item) {
    LPWSTR name = nullptr;
    if (item == nullptr || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) || name == nullptr)
        return std::nullopt;
    // The shell allocates the name and leaves freeing it to the caller, so the text is converted
    // into an own string before CoTaskMemFree.
    std::string path = Outside::ToUtf8(name);
    CoTaskMemFree(name);
    return path;
}

// An empty folder leaves the choice of start folder to the dialog. Otherwise PathToShellItem
// throws std::runtime_error if the folder cannot be resolved, and since nothing here catches it,
// the dialog is then not shown.
void SetInitialFolder(IFileDialog* dialog, const std::string& folder) {
    if (folder.empty())
        return;
    const Outside::ComPtr<IShellItem> item = PathToShellItem(Outside::ToUtf16(folder));
    dialog->SetFolder(item.Get());
}

// The owner a dialog is shown over: none once its window is gone (the dialog shows anyway).
HWND OwnerOf(HWND owner) { return owner != nullptr && IsWindow(owner) ? owner : nullptr; }

// The shell counts file types from 1, with 0 for none, while the result counts from 0 like
// AddFilter. A typeIndex of 2 gives 1; both 0 and 1 give 0, so a caller who must tell "no type"
// from "first type" has to look at typeIndex.
std::int32_t FilterIndexOf(IFileDialog* dialog, UINT& typeIndex) {
    typeIndex = 0;
    if (FAILED(dialog->GetFileTypeIndex(&typeIndex)))
        typeIndex = 0;
    return typeIndex == 0 ? 0 : static_cast<std::int32_t>(typeIndex) - 1;
}

} // namespace

// Serves both ShowOpen and ShowSave. typeIndex returns the shell's own 1-based index, or 0 when
// the function leaves before reading it, and ShowSave needs it to find the extension.
std::optional<FileDialogResult> ShowFileDialog(const FileDialog& description, const std::string& fileName,
                                               const std::string& caption, bool save, UINT& typeIndex) {
    typeIndex = 0;
    Outside::ComPtr<IFileDialog> dialog;
    // Both concrete interfaces derive from IFileDialog, so either pointer can be kept in the base
    // type and the rest of the function needs no second branch.
    const HRESULT created = save ? CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                                    IID_IFileSaveDialog, dialog.PutVoid())
                                 : CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                                    IID_IFileOpenDialog, dialog.PutVoid());
    if (FAILED(created) || !dialog)
        return std::nullopt;
    dialog->SetOptions(save ? (FOS_OVERWRITEPROMPT | FOS_DEFAULTNOMINIMODE)
                            : (FOS_FILEMUSTEXIST | FOS_DEFAULTNOMINIMODE));
    if (!caption.empty())
        dialog->SetTitle(Outside::ToUtf16(caption).c_str());
    // Kept as a local of the function, so the strings behind the specs outlive the Show call
    // below.
    const FilterSpecs filters(description.filters);
    if (!filters.specs.empty())
        dialog->SetFileTypes(static_cast<UINT>(filters.specs.size()), filters.specs.data());
    if (!fileName.empty())
        dialog->SetFileName(Outside::ToUtf16(fileName).c_str());
    SetInitialFolder(dialog.Get(), description.initialFolder);
    // Cancelling also comes back as a failed HRESULT, so it ends here, before a result is asked
    // for.
    if (FAILED(dialog->Show(OwnerOf(description.owner))))
        return std::nullopt;
    const std::int32_t filterIndex = FilterIndexOf(dialog.Get(), typeIndex);
    Outside::ComPtr<IShellItem> item;
    if (FAILED(dialog->GetResult(item.Put())))
        return std::nullopt;
    std::optional<std::string> path = FileSystemPath(item.Get());
    if (!path)
        return std::nullopt;
    return FileDialogResult{std::move(*path), filterIndex};
}

std::optional<FileDialogMultiResult> ShowOpenMultipleDialog(const FileDialog& description, const std::string& caption) {
    Outside::ComPtr<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                dialog.PutVoid())) ||
        !dialog)
        return std::nullopt;
    dialog->SetOptions(FOS_ALLOWMULTISELECT | FOS_PATHMUSTEXIST);
    if (!caption.empty())
        dialog->SetTitle(Outside::ToUtf16(caption).c_str());
    const FilterSpecs filters(description.filters);
    dialog->SetFileTypes(static_cast<UINT>(filters.specs.size()), filters.specs.data());
    SetInitialFolder(dialog.Get(), description.initialFolder);
    // The outcome of Show is not examined here; whether GetResults delivers an array decides
    // between a result and no value.
    dialog->Show(OwnerOf(description.owner));
    UINT typeIndex = 0;
    const std::int32_t filterIndex = FilterIndexOf(dialog.Get(), typeIndex);
    Outside::ComPtr<IShellItemArray> items;
    if (FAILED(dialog->GetResults(items.Put())) || !items)
        return std::nullopt;
    // Starts at 0 so that a failing GetCount leaves the loop with nothing to do.
    DWORD count = 0;
    items->GetCount(&count);
    FileDialogMultiResult result{{}, filterIndex};
    for (DWORD i = 0; i < count; ++i) {
        Outside::ComPtr<IShellItem> item;
        std::optional<std::string> path;
        if (SUCCEEDED(items->GetItemAt(i, item.Put())))
            path = FileSystemPath(item.Get());
        if (path)
            result.paths.push_back(std::move(*path));
        else if (i + 1 == count)
            return std::nullopt;
    }
    return result;
}

} // namespace impl

// Returns the 0-based position of the new filter, the same numbering as the filter index in the
// dialog results: the first filter added gives 0, the second 1.
int FileDialog::AddFilter(const std::string& description, const std::string& pattern) {
    filters.emplace_back(description, pattern);
    return static_cast<int>(filters.size()) - 1;
}

std::optional<FileDialogResult> FileDialog::ShowOpen(const std::string& fileName, const std::string& caption) {
    UINT typeIndex = 0;
    return impl::ShowFileDialog(*this, fileName, caption, false, typeIndex);
}

std::optional<FileDialogMultiResult> FileDialog::ShowOpenMultiple(const std::string& caption) {
    return impl::ShowOpenMultipleDialog(*this, caption);
}

std::optional<FileDialogResult> FileDialog::ShowSave(const std::string& fileName, const std::string& caption) {
    UINT typeIndex = 0;
    std::optional<FileDialogResult> result = impl::ShowFileDialog(*this, fileName, caption, true, typeIndex);
    // The extension can only be looked up for a type that exists in filters. typeIndex is 1-based,
    // so it may equal filters.size() but not exceed it, and 0 would underflow the subscript below.
    if (!result || typeIndex == 0 || filters.empty() || typeIndex > filters.size())
        return result;
    // The first pattern of the selected type without its stars: "*.csv" gives ".csv".
    const std::string& pattern = filters[typeIndex - 1].second;
    std::string first;
    // Looks for the first non-empty piece between semicolons. For ";*.csv" the piece at 0 is
    // empty, so start moves to 1 and "*.csv" is taken. An empty pattern runs the loop once and
    // leaves first empty.
    for (std::size_t start = 0; start <= pattern.size();) {
        std::size_t end = pattern.find(';', start);
        if (end == std::string::npos)
            end = pattern.size();
        if (end > start) {
            first = pattern.substr(start, end - start);
            break;
        }
        start = end + 1;
    }
    std::erase(first, '*');
    std::string& path = result->path;
    // Appends the extension unless the path already ends with it: "report" becomes "report.csv",
    // "report.csv" stays. The length test comes first because the subtraction would wrap around
    // for a shorter path. An empty extension matches at the end of any path, so nothing is added.
    if (path.size() < first.size() || path.compare(path.size() - first.size(), first.size(), first) != 0)
        path += first;
    return result;
}

// No value means that the dialog could not be created or was closed without a choice. An empty
// vector means that it was confirmed but no usable path came out of it.
std::optional<std::vector<std::string>> FolderPicker::Show(bool allowMultiple) {
    Outside::ComPtr<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_ALL, IID_IFileOpenDialog, dialog.PutVoid())) ||
        !dialog)
        return std::nullopt;
    dialog->SetOptions(FOS_PICKFOLDERS | FOS_PATHMUSTEXIST | (allowMultiple ? FOS_ALLOWMULTISELECT : 0));
    if (!initialFolder.empty()) {
        const Outside::ComPtr<IShellItem> item = PathToShellItem(Outside::ToUtf16(initialFolder));
        dialog->SetFolder(item.Get());
    }
    if (FAILED(dialog->Show(impl::OwnerOf(owner))))
        return std::nullopt;
    std::vector<std::string> paths;
    Outside::ComPtr<IShellItemArray> items;
    if (FAILED(dialog->GetResults(items.Put())) || !items)
        return paths;
    DWORD count = 0;
    items->GetCount(&count);
    for (DWORD i = 0; i < count; ++i) {
        Outside::ComPtr<IShellItem> item;
        // Items that cannot be fetched or have no file system path are left out, so the vector can
        // be shorter than the selection.
        if (FAILED(items->GetItemAt(i, item.Put())))
            continue;
        if (std::optional<std::string> path = impl::FileSystemPath(item.Get()))
            paths.push_back(std::move(*path));
    }
    return paths;
}

// The returned item is never null: failure to create it is logged and thrown as
// std::runtime_error, which lets callers pass it on without a check.
Outside::ComPtr<IShellItem> PathToShellItem(const std::u16string& path) {
    std::error_code error;
    // Resolves links and dot segments in the part of the path that exists and normalises the rest,
    // so a missing tail alone is no error. If resolving does fail, the path is tried as it was
    // given.
    std::filesystem::path normal =
        std::filesystem::weakly_canonical(std::filesystem::path(Outside::ToUtf8(path)), error);
    if (error)
        normal = std::filesystem::path(Outside::ToUtf8(path));
    Outside::ComPtr<IShellItem> item;
    const HRESULT hr =
        SHCreateItemFromParsingName(Outside::ToUtf16(normal.string()).c_str(), nullptr, IID_IShellItem, item.PutVoid());
    if (FAILED(hr) || !item) {
        const Platform::Logger::AppResult result(impl::LevelFatal, "UI::PathToShellItem", impl::SourceFile, __LINE__,
                                                 "Failed to create shell item from path %s",
                                                 Outside::ToUtf8(path).c_str());
        Platform::Logger::LogStackTrace();
        throw std::runtime_error(result.Message);
    }
    return item;
}

} // namespace UI

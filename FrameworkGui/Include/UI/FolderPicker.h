#pragma once

#include <Outside/Com/ComPtr.h>
#include <Outside/Shell/ShObjIdl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace UI {

struct FileDialogResult {
    std::string path;
    std::int32_t filterIndex = 0;
};

struct FileDialogMultiResult {
    std::vector<std::string> paths;
    std::int32_t filterIndex = 0;
};

// An open or save dialog of the shell: file types offered and the folder shown first.
// Texts are UTF-8; an empty caption keeps the dialog's own title ("Open", "Save As"); an empty
// result means not shown, cancelled or no file-system path. With an owner (a window of the
// program), the dialog stays above the owner's top-level window, which is disabled while it shows.
struct FileDialog {
    std::vector<std::pair<std::string, std::string>> filters; // description, patterns separated by ";"
    std::string initialFolder;
    HWND owner = nullptr;

    int AddFilter(const std::string& description, const std::string& pattern);
    std::optional<FileDialogResult> ShowOpen(const std::string& fileName, const std::string& caption);
    std::optional<FileDialogMultiResult> ShowOpenMultiple(const std::string& caption);
    // Completes the name with the extension of the selected type.
    std::optional<FileDialogResult> ShowSave(const std::string& fileName, const std::string& caption);
};

// The open dialog in folder mode.
struct FolderPicker {
    std::string initialFolder;
    HWND owner = nullptr; // as the file dialog's

    std::optional<std::vector<std::string>> Show(bool allowMultiple);
};

// The shell item of a path, normalised first; throws (and logs at FATAL) when the shell
// cannot make one.
Outside::ComPtr<IShellItem> PathToShellItem(const std::u16string& path);

} // namespace UI

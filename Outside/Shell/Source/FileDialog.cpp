// The common item dialogs: one window of standard controls, run modally on the caller's
// thread. Listing a folder never follows a link that leads out of it.

#include "ShellItems.h"

#include <Core/StringFunctions.h>
#include <Outside/Gdi/Utf16.h>
#include <Outside/User/Language.h>
#include <Outside/User/WindowText.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fnmatch.h>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace Outside::Shell {

namespace {

namespace fs = std::filesystem;

// Posted by Show once the dialog is visible and handled in Procedure, so the responder runs from
// within the modal loop.
constexpr UINT WM_RESPOND = WM_APP + 0x51;
constexpr const char16_t* ClassName = u"ZR.FileDialog";

// Guards the two variables below as a pair, since the responder may be set on another thread than
// the dialog's.
std::mutex g_responderMutex;
ZRShell_DialogResponder g_responder = nullptr;
void* g_responderData = nullptr;

// Turns a measure for 96 DPI into one for dpi, rounding toward zero: 12 at 144 DPI gives 12 * 144
// / 96 = 18. The product is taken in long long so that it does not overflow int.
int Scale(int value, UINT dpi) { return static_cast<int>(static_cast<long long>(value) * dpi / 96); }

// The dialog's own texts, in the thread's interface language.
enum class Say {
    // The values index both tables in Text, so a new text goes to the same place here and in each
    // table.
    LookIn,
    Folder,
    FileName,
    SelectFolder,
    Save,
    Open,
    Cancel,
    SaveAs,
    NoFolder,
    OnlyOne,
    NotAFile,
    NoFile,
    Replace,
    ConfirmSaveAs
};

// The language is looked up at each call; anything but Slovenian gets English.
const char16_t* Text(Say what) {
    static constexpr const char16_t* English[] = {u"Look in:",
                                                  u"Folder:",
                                                  u"File name:",
                                                  u"Select Folder",
                                                  u"Save",
                                                  u"Open",
                                                  u"Cancel",
                                                  u"Save As",
                                                  u"The folder does not exist.",
                                                  u"Only one item can be chosen.",
                                                  u"A folder is not a file.",
                                                  u"File not found.",
                                                  u" already exists.\nDo you want to replace it?",
                                                  u"Confirm Save As"};
    static constexpr const char16_t* Slovenian[] = {u"Išči v:",
                                                    u"Mapa:",
                                                    u"Ime datoteke:",
                                                    u"Izberi mapo",
                                                    u"Shrani",
                                                    u"Odpri",
                                                    u"Prekliči",
                                                    u"Shrani kot",
                                                    u"Mapa ne obstaja.",
                                                    u"Izberete lahko le en element.",
                                                    u"Mapa ni datoteka.",
                                                    u"Datoteke ni mogoče najti.",
                                                    u" že obstaja.\nAli jo želite zamenjati?",
                                                    u"Potrditev shranjevanja"};
    // Catches a text added to one table alone, but not two tables in a different order.
    static_assert(std::size(English) == std::size(Slovenian));
    const auto index = static_cast<std::size_t>(what);
    return PRIMARYLANGID(GetThreadUILanguage()) == LANG_SLOVENIAN ? Slovenian[index] : English[index];
}

// Strips spaces and tabs at both ends and keeps those inside; a text of blanks alone becomes
// empty.
std::u16string Trim(std::u16string_view text) {
    const auto first = text.find_first_not_of(u" \t");
    if (first == std::u16string_view::npos)
        return {};
    const auto last = text.find_last_not_of(u" \t");
    return std::u16string(text.substr(first, last - first + 1));
}

// The patterns of a type: split at ";", blanks trimmed, "*.*" matching every name.
std::vector<std::string> PatternsOf(const std::u16string& spec) {
    std::vector<std::string> patterns;
    std::size_t start = 0;
    // In "*.las; *.laz" the first piece ends at 5 and the next starts at 6, its blank trimmed off.
    // The last piece ends at the text's size, which puts start one beyond it and ends the loop.
    while (start <= spec.size()) {
        std::size_t end = spec.find(u';', start);
        if (end == std::u16string::npos)
            end = spec.size();
        const std::u16string piece = Trim(std::u16string_view(spec).substr(start, end - start));
        // fnmatch would demand a dot for "*.*" and so drop a name such as README; "*" takes it
        // too.
        if (!piece.empty())
            patterns.push_back(piece == u"*.*" ? "*" : Outside::ToUtf8(piece));
        start = end + 1;
    }
    return patterns;
}

bool Matches(const std::vector<std::string>& patterns, const std::string& name) {
    // No patterns means no restriction: the dialog has no types, or the type's spec holds nothing
    // but blanks and semicolons.
    if (patterns.empty())
        return true;
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
        // Case is ignored, so "*.las" takes SCAN.LAS. FNM_PERIOD keeps a wildcard from matching a
        // leading dot.
        return fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0;
    });
}

// Compares whole path components, so /data/a10 does not count as beneath /data/a1, as it would in
// a comparison of text prefixes. Both paths must be canonical, since ".." and links are not
// resolved here. A folder counts as beneath itself.
bool IsBeneath(const fs::path& folder, const fs::path& target) {
    auto f = folder.begin(), t = target.begin();
    for (; f != folder.end(); ++f, ++t)
        if (t == target.end() || *f != *t)
            return false;
    return true;
}

// For a link, Name is the link's own name and Folder tells what its target is.
struct Entry {
    std::string Name;
    bool Folder;
};

// The folder's visible entries, folders first, each group by name without letter case.
// A link counts only when it resolves inside the folder; others are not listed.
std::vector<Entry> ListFolder(const fs::path& folder) {
    std::vector<Entry> entries;
    std::error_code error;
    // Link targets are compared in canonical form below, so the folder must have that form too. A
    // folder that cannot be resolved gives an empty list.
    const fs::path real = fs::canonical(folder, error);
    if (error)
        return entries;
    fs::directory_iterator it(real, fs::directory_options::skip_permission_denied, error);
    // increment reports through error instead of throwing; a failure midway ends the loop and
    // keeps the entries found so far.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        std::error_code statusError;
        // symlink_status describes the entry itself; status would follow a link and hide that it
        // is one.
        const fs::file_status own = fs::symlink_status(path, statusError);
        if (statusError)
            continue;
        fs::file_status status = own;
        if (fs::is_symlink(own)) {
            // canonical follows a chain of links to its end and fails for a dangling or circular
            // one. Within /srv/data a link to /srv/data/sub/x is listed, a link to /etc is not.
            const fs::path target = fs::canonical(path, statusError);
            if (statusError || !IsBeneath(real, target))
                continue;
            status = fs::status(target, statusError);
            if (statusError)
                continue;
        }
        // Pipes, sockets and devices are neither folder nor regular file and are left out.
        if (fs::is_directory(status))
            entries.push_back({name, true});
        else if (fs::is_regular_file(status))
            entries.push_back({name, false});
    }
    const auto folded = [](const std::string& text) { return Core::ToLower(text); };
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.Folder != b.Folder)
            return a.Folder;
        // Names that differ in case alone compare equal, and the stable sort leaves them in the
        // order the directory gave.
        return folded(a.Name) < folded(b.Name);
    });
    return entries;
}

// Names typed into the name field: one name, or several in double quotes.
std::vector<std::u16string> NamesOf(const std::u16string& field) {
    std::vector<std::u16string> names;
    // Without quotes the whole field is one name, so "my survey.las" typed plainly stays together.
    if (field.find(u'"') == std::u16string::npos) {
        std::u16string one = Trim(field);
        if (!one.empty())
            names.push_back(std::move(one));
        return names;
    }
    std::size_t at = 0;
    // For "a.las" "b.las", each in its quotes, the first pair is at 0 and 6 and yields a.las; the
    // search goes on at 7 and finds the next pair at 8 and 14. Text between the pairs is ignored.
    while ((at = field.find(u'"', at)) != std::u16string::npos) {
        const std::size_t end = field.find(u'"', at + 1);
        // A quote that is never closed ends the search, and what follows it is dropped.
        if (end == std::u16string::npos)
            break;
        std::u16string name = field.substr(at + 1, end - at - 1);
        if (!name.empty())
            names.push_back(std::move(name));
        at = end + 1;
    }
    return names;
}

} // namespace

// What one dialog holds and how it runs.
class DialogCore {
public:
    // The defaults differ: saving asks before it replaces a file, opening demands that the file
    // exists. Both want an existing folder.
    explicit DialogCore(bool save) : m_save(save) {
        m_options = save ? (FOS_OVERWRITEPROMPT | FOS_NOREADONLYRETURN | FOS_PATHMUSTEXIST)
                         : (FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST);
    }

    HRESULT SetFileTypes(UINT count, const COMDLG_FILTERSPEC* types) {
        if (count > 0 && types == nullptr)
            return E_INVALIDARG;
        if (m_shown || !m_types.empty())
            return E_UNEXPECTED; // once, before the dialog is shown
        for (UINT i = 0; i < count; ++i) {
            if (types[i].pszName == nullptr || types[i].pszSpec == nullptr)
                return E_INVALIDARG;
            // The texts are copied, so the caller's array need not outlive the call.
            m_types.push_back({types[i].pszName, types[i].pszSpec});
        }
        // Counted from 1: the first type is preselected, and 0 stands for no types.
        m_typeIndex = count > 0 ? 1 : 0;
        return S_OK;
    }
    HRESULT SetFileTypeIndex(UINT index) {
        // With three types 1 to 3 are accepted; without types no index is, so SetFileTypes must
        // come first.
        if (index < 1 || index > m_types.size())
            return E_INVALIDARG;
        m_typeIndex = index;
        return S_OK;
    }
    HRESULT GetFileTypeIndex(UINT* index) const {
        if (index == nullptr)
            return E_POINTER;
        *index = m_typeIndex;
        return S_OK;
    }
    HRESULT SetOptions(FILEOPENDIALOGOPTIONS options) {
        // Replaces the whole set, the constructor's defaults included. To add one flag, a caller
        // combines it with what GetOptions returns.
        m_options = options;
        return S_OK;
    }
    HRESULT GetOptions(FILEOPENDIALOGOPTIONS* options) const {
        if (options == nullptr)
            return E_POINTER;
        *options = m_options;
        return S_OK;
    }
    HRESULT SetFolder(IShellItem* folder, bool orDefault) {
        const fs::path path = PathOf(folder);
        if (path.empty())
            return E_INVALIDARG;
        // A default folder gives way to one already set. As Navigate also writes m_folder, a
        // default given after the dialog has run no longer has an effect.
        if (!orDefault || m_folder.empty())
            m_folder = path;
        return S_OK;
    }
    HRESULT GetFolder(IShellItem** folder) const {
        if (folder == nullptr)
            return E_POINTER;
        *folder = new ShellItem(CurrentFolder());
        return S_OK;
    }
    HRESULT SetFileName(LPCWSTR name) {
        m_name = name != nullptr ? std::u16string(name) : std::u16string();
        // The field exists while the dialog runs; before that the text waits in m_name for
        // CreateControls.
        if (m_nameField != nullptr)
            SetWindowTextW(m_nameField, m_name.c_str());
        return S_OK;
    }
    HRESULT GetFileName(LPWSTR* name) const {
        if (name == nullptr)
            return E_POINTER;
        *name = DuplicateText(m_nameField != nullptr ? Outside::WindowText(m_nameField) : m_name);
        return *name != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT SetTitle(LPCWSTR title) {
        m_title = title != nullptr ? std::u16string(title) : std::u16string();
        // The flag keeps an empty title apart from none: empty text is shown as it is, null brings
        // back the built-in title.
        m_hasTitle = title != nullptr;
        return S_OK;
    }
    HRESULT SetOkLabel(LPCWSTR text) {
        m_okLabel = text != nullptr ? std::u16string(text) : std::u16string();
        return S_OK;
    }
    HRESULT GetResult(IShellItem** item) const {
        if (item == nullptr)
            return E_POINTER;
        *item = nullptr;
        // Results exist only after OK: Show clears them when it starts and cancelling clears them
        // again.
        if (m_results.empty())
            return E_UNEXPECTED;
        *item = new ShellItem(m_results.front());
        return S_OK;
    }
    HRESULT GetResults(IShellItemArray** items) const {
        if (items == nullptr)
            return E_POINTER;
        *items = nullptr;
        if (m_results.empty())
            return E_UNEXPECTED;
        *items = new ShellItemArray(m_results);
        return S_OK;
    }
    // Ends a running dialog from code, for instance from a responder; E_UNEXPECTED when no window
    // exists.
    HRESULT Close(HRESULT result) {
        if (m_window == nullptr)
            return E_UNEXPECTED;
        // Show returns a failure code given here. With a success code it still reports a cancelled
        // dialog, because no results have been set.
        m_outcome = result;
        DestroyWindow(m_window);
        return S_OK;
    }

    HRESULT Show(HWND owner);
    static LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    struct FileType {
        std::u16string Name;
        std::u16string Spec;
    };

    bool PickFolders() const { return (m_options & FOS_PICKFOLDERS) != 0; }
    // Where the dialog starts when no folder was set: the process's current folder, or the root if
    // that cannot be read.
    fs::path CurrentFolder() const {
        if (!m_folder.empty())
            return m_folder;
        std::error_code error;
        fs::path here = fs::current_path(error);
        return error ? fs::path("/") : here;
    }
    void CreateControls(UINT dpi);
    int TextWidth(const char16_t* text, UINT dpi) const;
    void Place(HWND owner) const;
    void Navigate(const fs::path& folder);
    void Refill();
    void OnOk();
    // Gives the reason in the status line and leaves the dialog open; the next successful Navigate
    // clears it.
    void Refuse(const char16_t* why) { SetWindowTextW(m_status, why); }
    // A relative name is taken from the folder shown and cleaned up as text: "../b" typed in
    // /srv/data becomes /srv/b. An absolute name stands on its own. The path need not exist.
    fs::path Resolve(const std::u16string& name) const {
        const fs::path typed = PathFromUtf16(name);
        return (typed.is_absolute() ? typed : m_folder / typed).lexically_normal();
    }

    bool m_save;
    FILEOPENDIALOGOPTIONS m_options;
    std::vector<FileType> m_types;
    // Refill copies the drop-down's choice here, so GetFileTypeIndex can still tell the chosen
    // type after the window is gone.
    UINT m_typeIndex = 0;
    // Empty until SetFolder or the first Show; canonical once Navigate has accepted it.
    fs::path m_folder;
    std::u16string m_name;
    std::u16string m_title;
    bool m_hasTitle = false;
    std::u16string m_okLabel;
    // OnOk fills it right before it destroys the window; empty after the loop means that nothing
    // was accepted.
    std::vector<fs::path> m_results;
    // True while Show runs, which bars a nested Show and a change of the types.
    bool m_shown = false;
    HRESULT m_outcome = S_OK;
    // One path per row of m_tree, in row order; a row number is used as an index, so both must be
    // cleared and filled together.
    std::vector<fs::path> m_treePaths;
    // The entries of m_folder as last read, which lets Refill apply another type without reading
    // the folder again.
    std::vector<Entry> m_listed;
    // Window handles are set while the dialog runs and null otherwise; Close, SetFileName and
    // GetFileName rely on that.
    HWND m_window = nullptr;
    HWND m_folderField = nullptr;
    HWND m_tree = nullptr;
    HWND m_files = nullptr;
    HWND m_typesBox = nullptr;
    HWND m_nameField = nullptr;
    HWND m_status = nullptr;
    // Owned by Show and shared by the controls, so it is deleted after they are gone.
    HFONT m_font = nullptr;
};

void DialogCore::CreateControls(UINT dpi) {
    // Takes positions and sizes for 96 DPI and scales them itself. For a child window the menu
    // argument carries the control's id, which WM_COMMAND reports later.
    auto make = [&](const char16_t* cls, const char16_t* text, DWORD style, int x, int y, int w, int h, int id) {
        HWND control = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, Scale(x, dpi), Scale(y, dpi),
                                       Scale(w, dpi), Scale(h, dpi), m_window,
                                       reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr, nullptr);
        // A new control does not take over its parent's font; it has to be told.
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
        return control;
    };
    const char16_t* nameLabel = PickFolders() ? Text(Say::Folder) : Text(Say::FileName);
    // The label column takes the wider label's text; the fields start after it.
    const int labels = std::max({70, TextWidth(Text(Say::LookIn), dpi), TextWidth(nameLabel, dpi)});
    // With labels of 70 the fields start at 80 and the folder field is 452 wide, so its right edge
    // stays at 532, in line with the file list.
    const int fields = 8 + labels + 2;
    make(u"Static", Text(Say::LookIn), SS_LEFT, 8, 10, labels, 18, 0);
    m_folderField = make(u"Edit", u"", ES_AUTOHSCROLL | ES_READONLY, fields, 8, 532 - fields, 22, ZRSHELL_ID_FOLDER);
    // Neither list has LBS_SORT: tree rows must stay in the order they are added, as their numbers
    // index m_treePaths, and the files keep ListFolder's order.
    m_tree = make(u"ListBox", u"", LBS_NOTIFY | WS_VSCROLL | WS_TABSTOP | LBS_NOINTEGRALHEIGHT, 8, 38, 180, 250,
                  ZRSHELL_ID_TREE);
    m_files = make(u"ListBox", u"", LBS_NOTIFY | WS_VSCROLL | WS_TABSTOP | LBS_NOINTEGRALHEIGHT, 196, 38, 336, 250,
                   ZRSHELL_ID_FILES);
    make(u"Static", nameLabel, SS_LEFT, 8, 300, labels, 18, 0);
    m_nameField =
        make(u"Edit", m_name.c_str(), ES_AUTOHSCROLL | WS_TABSTOP, fields, 298, 340 - fields, 22, ZRSHELL_ID_NAME);
    m_typesBox = make(u"ComboBox", u"", CBS_DROPDOWNLIST | WS_TABSTOP, 348, 298, 184, 200, ZRSHELL_ID_TYPES);
    for (const FileType& type : m_types) {
        // A name that shows its patterns already ("LAS File (*.LAS)") is not given them twice.
        const std::u16string shown = u"(" + type.Spec + u")";
        // A type named "Text" with "*.txt" is shown as "Text (*.txt)".
        const std::u16string entry =
            type.Name.find(shown) != std::u16string::npos ? type.Name : type.Name + u" " + shown;
        SendMessageW(m_typesBox, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
    }
    // The control counts from 0, m_typeIndex from 1. Setting the selection by message sends no
    // CBN_SELCHANGE, so the list is first filled by Navigate.
    if (m_typeIndex > 0)
        SendMessageW(m_typesBox, CB_SETCURSEL, m_typeIndex - 1, 0);
    if (m_types.empty() || PickFolders())
        EnableWindow(m_typesBox, FALSE);
    m_status = make(u"Static", u"", SS_LEFT, 8, 332, 340, 18, ZRSHELL_ID_STATUS);
    const std::u16string ok = !m_okLabel.empty() ? m_okLabel
                              : PickFolders()    ? Text(Say::SelectFolder)
                              : m_save           ? Text(Say::Save)
                                                 : Text(Say::Open);
    // IsDialogMessageW turns Enter into the default button's command and Escape into IDCANCEL, so
    // the two ids tie the keys to the buttons.
    make(u"Button", ok.c_str(), BS_DEFPUSHBUTTON | WS_TABSTOP, 356, 328, 86, 24, IDOK);
    make(u"Button", Text(Say::Cancel), BS_PUSHBUTTON | WS_TABSTOP, 446, 328, 86, 24, IDCANCEL);
}

// Width of a text in the dialog's font, in unscaled pixels, with room for the static's edge.
int DialogCore::TextWidth(const char16_t* text, UINT dpi) const {
    HDC dc = GetDC(m_window);
    if (dc == nullptr)
        return 0;
    // A fresh device context has a font of its own, so the dialog's must be selected for the
    // measure to be right; the old one goes back before the context is released.
    HGDIOBJ previous = SelectObject(dc, m_font);
    SIZE size{};
    const std::u16string value(text);
    const BOOL measured = GetTextExtentPoint32W(dc, value.c_str(), static_cast<int>(value.size()), &size);
    SelectObject(dc, previous);
    ReleaseDC(m_window, dc);
    if (!measured || dpi == 0)
        return 0;
    // Rounded up so the last letter is not cut: 106 pixels at 144 DPI are 70.67 unscaled, taken as
    // 71, and 4 more make 75.
    return static_cast<int>((static_cast<long long>(size.cx) * 96 + dpi - 1) / dpi) + 4;
}

// Centred over the owner, or over the work area without one, and kept in the work area.
void DialogCore::Place(HWND owner) const {
    RECT screen{};
    RECT frame{};
    if (!GetWindowRect(m_window, &frame))
        return;
    const bool known = SystemParametersInfoW(SPI_GETWORKAREA, 0, &screen, 0) != FALSE;
    // Without a visible owner the work area serves both as the place to centre over and as the
    // limit.
    RECT over = screen;
    if (owner != nullptr && IsWindowVisible(owner))
        GetWindowRect(owner, &over);
    else if (!known)
        return;
    // When the work area is unknown the owner's rectangle becomes the limit.
    if (!known)
        screen = over;
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    int x = over.left + (over.right - over.left - width) / 2;
    int y = over.top + (over.bottom - over.top - height) / 2;
    // For an owner from 1700 to 1900 and a dialog 560 wide, centring gives 1520; in a work area
    // ending at 1920 that is pulled back to 1360. The outer max comes last, so a dialog larger
    // than the work area keeps its left and top edges in view.
    x = std::max(screen.left, std::min(x, screen.right - width));
    y = std::max(screen.top, std::min(y, screen.bottom - height));
    SetWindowPos(m_window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Makes folder the current one and rebuilds both lists from it. It needs the controls, so Show
// calls it after CreateControls.
void DialogCore::Navigate(const fs::path& folder) {
    std::error_code error;
    // Resolves links and "..", and fails for a missing folder; the folder and lists shown so far
    // then stay as they are.
    const fs::path real = fs::canonical(folder, error);
    if (error || !fs::is_directory(real, error)) {
        Refuse(Text(Say::NoFolder));
        return;
    }
    // From here on m_folder is used instead of folder: a click in the tree passes an element of
    // m_treePaths, which is cleared below.
    m_folder = real;
    SetWindowTextW(m_folderField, PathToUtf16(m_folder).c_str());
    SetWindowTextW(m_status, u"");
    // The tree: the folder's ancestors from the root, then its subfolders one level in.
    m_treePaths.clear();
    SendMessageW(m_tree, LB_RESETCONTENT, 0, 0);
    std::vector<fs::path> chain;
    // Climbs to the root, whose parent is itself, so the loop needs its own end. For /srv/data it
    // collects /srv/data, /srv and /, which the reversal turns round.
    for (fs::path p = m_folder;; p = p.parent_path()) {
        chain.push_back(p);
        if (p == p.root_path() || p.parent_path() == p)
            break;
    }
    std::reverse(chain.begin(), chain.end());
    int depth = 0;
    auto add = [&](const fs::path& path, int level) {
        // Two blanks per level: for /srv/data the root has none, srv two, data four and the
        // subfolders six.
        std::u16string label(static_cast<std::size_t>(level) * 2, u' ');
        // The root has no file name, so its path is shown instead.
        label += PathToUtf16(path == path.root_path() ? path : path.filename());
        SendMessageW(m_tree, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
        m_treePaths.push_back(path);
    };
    for (const fs::path& p : chain)
        add(p, depth++);
    // Must come before Refill, which filters m_listed.
    m_listed = ListFolder(m_folder);
    for (const Entry& entry : m_listed)
        if (entry.Folder)
            add(m_folder / entry.Name, depth);
    // Selects the current folder, the last row of the chain. A selection set by message sends no
    // LBN_SELCHANGE, so this does not lead back into Navigate.
    SendMessageW(m_tree, LB_SETCURSEL, chain.size() - 1, 0);
    Refill();
}

void DialogCore::Refill() {
    SendMessageW(m_files, LB_RESETCONTENT, 0, 0);
    // CB_ERR is -1 when nothing is selected, as with no types; m_typeIndex then keeps its value.
    const int selected = static_cast<int>(SendMessageW(m_typesBox, CB_GETCURSEL, 0, 0));
    if (selected >= 0)
        m_typeIndex = static_cast<UINT>(selected) + 1;
    std::vector<std::string> patterns;
    if (!PickFolders() && m_typeIndex > 0 && m_typeIndex <= m_types.size())
        patterns = PatternsOf(m_types[m_typeIndex - 1].Spec);
    for (const Entry& entry : m_listed) {
        // Folder mode lists folders alone. Otherwise folders pass whatever the type, so the user
        // can still open them, and files must match the patterns.
        if (PickFolders() ? !entry.Folder : (!entry.Folder && !Matches(patterns, entry.Name)))
            continue;
        std::u16string label = Outside::ToUtf16(entry.Name);
        // The slash tells Procedure that the row is a folder; a file name cannot contain one.
        if (entry.Folder)
            label += u"/";
        SendMessageW(m_files, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
    }
}

// Checks what was typed and, if all of it passes, stores the results and destroys the window,
// which ends Show's loop. Each early return but the empty name in folder mode leaves the dialog
// open.
void DialogCore::OnOk() {
    const bool multiple = (m_options & FOS_ALLOWMULTISELECT) != 0;
    std::vector<std::u16string> names = NamesOf(Outside::WindowText(m_nameField));
    // With no name typed, folder mode takes the folder shown; a file dialog just stays open.
    if (names.empty()) {
        if (PickFolders()) {
            m_results = {m_folder};
            DestroyWindow(m_window);
        }
        return;
    }
    if (names.size() > 1 && !multiple) {
        Refuse(Text(Say::OnlyOne));
        return;
    }
    // Collected apart from m_results, so a refusal at the third name leaves no half-made result
    // behind.
    std::vector<fs::path> chosen;
    for (const std::u16string& name : names) {
        const fs::path path = Resolve(name);
        std::error_code error;
        // A missing or unreadable path also gives false here and is sorted out by the checks
        // below.
        const bool isFolder = fs::is_directory(path, error);
        if (PickFolders()) {
            // Without FOS_PATHMUSTEXIST a folder that does not exist is accepted as typed.
            if (!isFolder && (m_options & FOS_PATHMUSTEXIST) != 0) {
                Refuse(Text(Say::NoFolder));
                return;
            }
            chosen.push_back(path);
            continue;
        }
        if (isFolder) {
            // One folder can be opened in place; among several names there is no single folder to
            // go to, so the whole choice is refused.
            if (names.size() == 1) {
                // A folder typed as a name opens it.
                SetWindowTextW(m_nameField, u"");
                Navigate(path);
                return;
            }
            Refuse(Text(Say::NotAFile));
            return;
        }
        const bool exists = fs::exists(path, error);
        // The open dialog sets this flag by default and the save dialog does not, so a new name
        // can be saved.
        if (!exists && (m_options & FOS_FILEMUSTEXIST) != 0) {
            Refuse(Text(Say::NoFile));
            return;
        }
        // Reached with a name that may be new: its folder must still be there.
        if (!fs::is_directory(path.parent_path(), error) && (m_options & FOS_PATHMUSTEXIST) != 0) {
            Refuse(Text(Say::NoFolder));
            return;
        }
        if (exists && m_save && (m_options & FOS_OVERWRITEPROMPT) != 0) {
            const std::u16string question = PathToUtf16(path.filename()) + Text(Say::Replace);
            // Asked once per existing file; any answer but Yes returns to the dialog with the name
            // still in its field.
            if (MessageBoxW(m_window, question.c_str(), Text(Say::ConfirmSaveAs), MB_YESNO | MB_ICONWARNING) != IDYES)
                return;
        }
        chosen.push_back(path);
    }
    m_results = std::move(chosen);
    DestroyWindow(m_window);
}

// Serves all dialogs of the window class: the DialogCore comes from the window's user data, and
// control messages are passed on to its methods.
LRESULT DialogCore::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // First chance to link window and object: lpCreateParams is the pointer Show gave to
    // CreateWindowExW. Messages that arrive earlier find null and get the default handling.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<DialogCore*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_RESPOND: {
        ZRShell_DialogResponder responder;
        void* data;
        {
            // The pair is copied under the lock and called after it is released: a responder may
            // call ZRShell_SetDialogResponder, which would otherwise wait on a mutex its own
            // thread holds.
            std::lock_guard lock(g_responderMutex);
            responder = g_responder;
            data = g_responderData;
        }
        if (responder != nullptr)
            responder(window, data);
        return 0;
    }
    case WM_COMMAND: {
        // The low word names the control, the high word what happened to it.
        const int id = LOWORD(wParam), code = HIWORD(wParam);
        if (id == IDOK) {
            self->OnOk();
        } else if (id == IDCANCEL) {
            self->m_results.clear();
            // Set before the window goes, since Show reads it as soon as its loop ends.
            self->m_outcome = HRESULT_FROM_WIN32(ERROR_CANCELLED);
            DestroyWindow(window);
        } else if (id == ZRSHELL_ID_TREE && (code == LBN_SELCHANGE || code == LBN_DBLCLK)) {
            const int at = static_cast<int>(SendMessageW(self->m_tree, LB_GETCURSEL, 0, 0));
            // Going to the folder already shown would only rebuild the lists, so that click is
            // passed over.
            if (at >= 0 && static_cast<std::size_t>(at) < self->m_treePaths.size() &&
                self->m_treePaths[static_cast<std::size_t>(at)] != self->m_folder)
                self->Navigate(self->m_treePaths[static_cast<std::size_t>(at)]);
        } else if (id == ZRSHELL_ID_FILES && (code == LBN_SELCHANGE || code == LBN_DBLCLK)) {
            const int at = static_cast<int>(SendMessageW(self->m_files, LB_GETCURSEL, 0, 0));
            if (at >= 0) {
                // LB_GETTEXTLEN does not count the NUL; the one LB_GETTEXT writes falls on the
                // string's own terminator.
                std::u16string name(static_cast<std::size_t>(SendMessageW(self->m_files, LB_GETTEXTLEN, at, 0)), u'\0');
                SendMessageW(self->m_files, LB_GETTEXT, at, reinterpret_cast<LPARAM>(name.data()));
                if (!name.empty() && name.back() == u'/') {
                    // A double click opens a folder in both modes. While choosing files, a single
                    // click on a folder changes nothing and keeps the typed name; in folder mode
                    // it goes on below, and the name is entered without its slash.
                    if (code == LBN_DBLCLK || !self->PickFolders()) {
                        name.pop_back();
                        if (code == LBN_DBLCLK)
                            self->Navigate(self->m_folder / PathFromUtf16(name));
                        else if (self->PickFolders())
                            SetWindowTextW(self->m_nameField, name.c_str());
                        return 0;
                    }
                    name.pop_back();
                }
                SetWindowTextW(self->m_nameField, name.c_str());
                // A double click on a file counts as a click followed by OK, with all of OnOk's
                // checks.
                if (code == LBN_DBLCLK && !self->PickFolders())
                    self->OnOk();
            }
        } else if (id == ZRSHELL_ID_TYPES && code == CBN_SELCHANGE) {
            self->Refill();
        }
        return 0;
    }
    // Sent through the cancel command so that the caption's close button leaves the same outcome
    // as Cancel.
    case WM_CLOSE: SendMessageW(window, WM_COMMAND, IDCANCEL, 0); return 0;
    // From here Close answers E_UNEXPECTED rather than using a dead handle.
    case WM_DESTROY: self->m_window = nullptr; break;
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Runs one dialog from creation to result. The window is built and filled while hidden, the owner
// is disabled, and a message loop runs until the window no longer exists. The controls leave their
// answer in m_results and m_outcome. The object can be shown again afterwards.
HRESULT DialogCore::Show(HWND owner) {
    if (m_shown)
        return E_UNEXPECTED;
    if (owner != nullptr && !IsWindow(owner))
        return E_INVALIDARG;
    // The class is registered once per process, at the first Show; the static's initialisation is
    // thread-safe. A failure is remembered as well, and each later Show returns E_FAIL.
    static const ATOM registered = [] {
        WNDCLASSEXW cls{};
        cls.cbSize = sizeof cls;
        cls.lpfnWndProc = &DialogCore::Procedure;
        cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        cls.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        cls.lpszClassName = ClassName;
        return RegisterClassExW(&cls);
    }();
    if (registered == 0)
        return E_FAIL;
    m_shown = true;
    m_results.clear();
    m_outcome = S_OK;
    // The owner may be a child window; the top-level window above it is the one to disable and to
    // take the DPI from.
    HWND top = owner != nullptr ? GetAncestor(owner, GA_ROOT) : nullptr;
    const UINT dpi = top != nullptr ? GetDpiForWindow(top) : GetDpiForSystem();
    LOGFONTW font{};
    // A negative height asks for the size of the letters rather than the line: -12 at 96 DPI, -18
    // at 144.
    font.lfHeight = -Scale(12, dpi);
    font.lfWeight = FW_NORMAL;
    const char16_t face[] = u"Segoe UI";
    // Nine units with the NUL, well within lfFaceName.
    std::copy(std::begin(face), std::end(face), font.lfFaceName);
    m_font = CreateFontIndirectW(&font);

    const std::u16string title = m_hasTitle      ? m_title
                                 : PickFolders() ? Text(Say::SelectFolder)
                                 : m_save        ? Text(Say::SaveAs)
                                                 : Text(Say::Open);
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    RECT frame{0, 0, Scale(540, dpi), Scale(360, dpi)};
    // The 540 by 360 of the layout is the client area; this adds the caption and borders for the
    // DPI.
    AdjustWindowRectExForDpi(&frame, style, FALSE, 0, dpi);
    m_window = CreateWindowExW(0, ClassName, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                               frame.right - frame.left, frame.bottom - frame.top, top, nullptr, nullptr, this);
    if (m_window == nullptr) {
        DeleteObject(m_font);
        m_font = nullptr;
        // Cleared so that a later Show is possible.
        m_shown = false;
        return E_FAIL;
    }
    // A copy for the loop, since WM_DESTROY sets m_window to null.
    HWND window = m_window;
    CreateControls(dpi);
    Navigate(CurrentFolder());
    Place(top);

    // An owner that was disabled already, say by another modal dialog, must not be enabled at the
    // end.
    const bool ownerEnabled = top != nullptr && IsWindowEnabled(top);
    if (ownerEnabled)
        EnableWindow(top, FALSE);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetFocus(m_nameField);
    // Posted, not sent: it waits in the queue until the loop below runs.
    PostMessageW(window, WM_RESPOND, 0, 0);
    MSG msg;
    while (IsWindow(window)) {
        // The null window takes messages for the whole thread, so its other windows go on painting
        // while the dialog is open.
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // The program is ending: its main loop sees the quit message too.
            PostQuitMessage(static_cast<int>(msg.wParam));
            m_results.clear();
            m_outcome = HRESULT_FROM_WIN32(ERROR_CANCELLED);
            DestroyWindow(window);
            break;
        }
        if (got < 0)
            break;
        // Handles Tab, Enter and Escape for the dialog; a message it has taken must not be
        // dispatched a second time.
        if (!IsDialogMessageW(window, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    if (ownerEnabled) {
        EnableWindow(top, TRUE);
        SetForegroundWindow(top);
    }
    DeleteObject(m_font);
    m_font = nullptr;
    // Back to null, so SetFileName and GetFileName use m_name again.
    m_folderField = m_tree = m_files = m_typesBox = m_nameField = m_status = nullptr;
    m_shown = false;
    // A failure from Cancel, Close or the end of the program comes before any look at the results.
    if (FAILED(m_outcome))
        return m_outcome;
    return m_results.empty() ? HRESULT_FROM_WIN32(ERROR_CANCELLED) : S_OK;
}

// The two dialogs over one core.
template <class Interface>
class FileDialogBase : public Counted<Interface> {
public:
    explicit FileDialogBase(bool save) : m_core(save) {}

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        // The interfaces form one line of single inheritance, so the same pointer serves for all
        // of them.
        if (riid == IID_IUnknown || riid == IID_IModalWindow || riid == IID_IFileDialog || riid == OwnIid()) {
            *object = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT Show(HWND owner) override { return m_core.Show(owner); }
    HRESULT SetFileTypes(UINT count, const COMDLG_FILTERSPEC* types) override {
        return m_core.SetFileTypes(count, types);
    }
    HRESULT SetFileTypeIndex(UINT index) override { return m_core.SetFileTypeIndex(index); }
    HRESULT GetFileTypeIndex(UINT* index) override { return m_core.GetFileTypeIndex(index); }
    HRESULT Advise(IFileDialogEvents*, DWORD* cookie) override {
        if (cookie != nullptr)
            *cookie = 0;
        return E_NOTIMPL;
    }
    HRESULT Unadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT SetOptions(FILEOPENDIALOGOPTIONS options) override { return m_core.SetOptions(options); }
    HRESULT GetOptions(FILEOPENDIALOGOPTIONS* options) override { return m_core.GetOptions(options); }
    // Differs from SetFolder in the flag alone: true means it counts only while no folder is set.
    HRESULT SetDefaultFolder(IShellItem* folder) override { return m_core.SetFolder(folder, true); }
    HRESULT SetFolder(IShellItem* folder) override { return m_core.SetFolder(folder, false); }
    HRESULT GetFolder(IShellItem** folder) override { return m_core.GetFolder(folder); }
    HRESULT GetCurrentSelection(IShellItem** item) override {
        if (item != nullptr)
            *item = nullptr;
        return E_NOTIMPL;
    }
    HRESULT SetFileName(LPCWSTR name) override { return m_core.SetFileName(name); }
    HRESULT GetFileName(LPWSTR* name) override { return m_core.GetFileName(name); }
    HRESULT SetTitle(LPCWSTR title) override { return m_core.SetTitle(title); }
    HRESULT SetOkButtonLabel(LPCWSTR text) override { return m_core.SetOkLabel(text); }
    HRESULT SetFileNameLabel(LPCWSTR) override { return S_OK; }
    HRESULT GetResult(IShellItem** item) override { return m_core.GetResult(item); }
    HRESULT AddPlace(IShellItem*, FDAP) override { return S_OK; }
    HRESULT SetDefaultExtension(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT Close(HRESULT result) override { return m_core.Close(result); }
    HRESULT SetClientGuid(REFGUID) override { return S_OK; }
    HRESULT ClearClientData() override { return S_OK; }
    HRESULT SetFilter(IShellItemFilter*) override { return E_NOTIMPL; }

protected:
    // The id of the most derived interface, chosen at compile time from the template argument.
    static const IID& OwnIid() {
        if constexpr (std::is_same_v<Interface, IFileSaveDialog>)
            return IID_IFileSaveDialog;
        else
            return IID_IFileOpenDialog;
    }
    // Holds all of the dialog's state; protected because FileOpenDialog reads the results from it.
    DialogCore m_core;
};

class FileOpenDialog final : public FileDialogBase<IFileOpenDialog> {
public:
    FileOpenDialog() : FileDialogBase(false) {}
    HRESULT GetResults(IShellItemArray** items) override { return m_core.GetResults(items); }
    HRESULT GetSelectedItems(IShellItemArray** items) override {
        if (items != nullptr)
            *items = nullptr;
        return E_NOTIMPL;
    }
};

class FileSaveDialog final : public FileDialogBase<IFileSaveDialog> {
public:
    FileSaveDialog() : FileDialogBase(true) {}
    HRESULT SetSaveAsItem(IShellItem*) override { return E_NOTIMPL; }
    HRESULT SetProperties(IPropertyStore*) override { return E_NOTIMPL; }
    HRESULT SetCollectedProperties(IPropertyDescriptionList*, BOOL) override { return E_NOTIMPL; }
    HRESULT GetProperties(IPropertyStore** store) override {
        if (store != nullptr)
            *store = nullptr;
        return E_NOTIMPL;
    }
    HRESULT ApplyProperties(IShellItem*, IPropertyStore*, HWND, IFileOperationProgressSink*) override {
        return E_NOTIMPL;
    }
};

} // namespace Outside::Shell

using namespace Outside::Shell;

extern "C" {

// Makes either dialog and asks it for riid. *object is null after each failure that follows the
// pointer check.
HRESULT ZRShell_CreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    // Aggregation is not offered, so an outer object is refused before anything is made.
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    if ((context & CLSCTX_INPROC_SERVER) == 0)
        return REGDB_E_CLASSNOTREG;
    IUnknown* created = nullptr;
    if (clsid == CLSID_FileOpenDialog)
        created = static_cast<IFileOpenDialog*>(new FileOpenDialog());
    else if (clsid == CLSID_FileSaveDialog)
        created = static_cast<IFileSaveDialog*>(new FileSaveDialog());
    else
        return REGDB_E_CLASSNOTREG;
    const HRESULT hr = created->QueryInterface(riid, object);
    // Drops the creating reference: on success the caller's own remains, and for an unsupported
    // riid the new dialog is destroyed here.
    created->Release();
    return hr;
}

void ZRShell_SetDialogResponder(ZRShell_DialogResponder responder, void* data) {
    // One lock for both, so a dialog never sees the function of one call with the data of another.
    std::lock_guard lock(g_responderMutex);
    g_responder = responder;
    g_responderData = data;
}

} // extern "C"

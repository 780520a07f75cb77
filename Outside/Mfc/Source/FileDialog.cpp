// The common file dialogs: CFileDialog over the shell's open and save dialogs.

#include <Outside/Mfc/AfxDlgs.h>

#include <Outside/Shell/ShObjIdl.h>

namespace {

// One value per thread, so a dialog on one thread leaves the error another thread reads alone.
// DoModal clears it on entry and sets it when the caller's buffer is too short.
thread_local DWORD t_lastError = 0;

// Gives back one COM reference when the scope ends, which covers the early returns in DoModal. A
// holder must not be copied: both copies would release the same reference.
template <typename T>
struct Releaser {
    T* Object = nullptr;
    ~Releaser() {
        if (Object != nullptr)
            Object->Release();
    }
};

// Borrows the item; the caller still releases it. A null item, or one without a file system path,
// gives an empty string.
CString PathOf(IShellItem* item) {
    LPWSTR name = nullptr;
    if (item == nullptr || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) || name == nullptr)
        return CString();
    CString path(name);
    // The shell allocates the name with the COM allocator and leaves it to the caller to free.
    CoTaskMemFree(name);
    return path;
}

} // namespace

extern "C" DWORD CommDlgExtendedError(void) { return t_lastError; }

IMPLEMENT_DYNAMIC(CFileDialog, CDialog)

CFileDialog::CFileDialog(BOOL openFileDialog, LPCTSTR defaultExtension, LPCTSTR fileName, DWORD flags, LPCTSTR filter,
                         CWnd* parent, DWORD, BOOL)
    : m_open(openFileDialog), m_defaultExtension(defaultExtension), m_fileName(fileName), m_filter(filter) {
    m_pParentWnd = parent;
    // Room for 260 characters and a NUL. m_ofn.lpstrFile points into this vector, so resizing it
    // later would leave that pointer dangling. A longer initial name is cut at 260.
    m_buffer.assign(261, u'\0');
    const std::u16string& name = m_fileName.Str();
    std::copy(name.begin(), name.begin() + std::min<size_t>(name.size(), 260), m_buffer.begin());
    m_ofn.lStructSize = sizeof m_ofn;
    m_ofn.Flags = flags | OFN_EXPLORER;
    m_ofn.lpstrFile = m_buffer.data();
    m_ofn.nMaxFile = 261;
    m_ofn.lpstrDefExt = m_defaultExtension.IsEmpty() ? nullptr : m_defaultExtension.GetString();
    m_ofn.nFilterIndex = 1;
    // "text|pattern|text|pattern|": pairs until an empty text.
    const std::u16string& all = m_filter.Str();
    // Take "Text|*.txt|All|*.*||": the first pair has its bars at 4 and 10, so the next starts at
    // 11. After the second pair `at` is 19, itself a bar, and the empty text ends the loop.
    size_t at = 0;
    while (at < all.size()) {
        const size_t bar = all.find(u'|', at);
        if (bar == std::u16string::npos || bar == at)
            break;
        const size_t end = all.find(u'|', bar + 1);
        const std::u16string text = all.substr(at, bar - at);
        // The last pattern may lack its closing bar; it then runs to the end of the string.
        const std::u16string pattern =
            all.substr(bar + 1, end == std::u16string::npos ? std::u16string::npos : end - bar - 1);
        m_filters.emplace_back(CString(text), CString(pattern));
        if (end == std::u16string::npos)
            break;
        at = end + 1;
    }
}

CFileDialog::~CFileDialog() = default;

// The index counts from zero; one out of range gives an empty string.
CString CFileDialog::GetFilterText(int index) const {
    return index >= 0 && index < GetFilterCount() ? m_filters[static_cast<size_t>(index)].first : CString();
}

CString CFileDialog::GetFilterPattern(int index) const {
    return index >= 0 && index < GetFilterCount() ? m_filters[static_cast<size_t>(index)].second : CString();
}

// Returns IDOK only after both m_results and the caller's buffer are filled. Cancelling, a dialog
// that can't be created and an empty result all give IDCANCEL; m_error is non-zero only for a
// short buffer.
INT_PTR CFileDialog::DoModal() {
    m_results.clear();
    m_error = 0;
    t_lastError = 0;
    IFileDialog* dialog = nullptr;
    const HRESULT made = m_open ? CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                                   IID_IFileOpenDialog, reinterpret_cast<void**>(&dialog))
                                : CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                                   IID_IFileSaveDialog, reinterpret_cast<void**>(&dialog));
    if (FAILED(made) || dialog == nullptr)
        return IDCANCEL;
    Releaser<IFileDialog> holder{dialog};
    // The specs hold bare pointers into the strings of m_filters, so the loop binds by reference
    // and m_filters must not change until the dialog is done.
    std::vector<COMDLG_FILTERSPEC> specs;
    for (const auto& [text, pattern] : m_filters)
        specs.push_back({text.GetString(), pattern.GetString()});
    if (!specs.empty()) {
        dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
        // The shell counts file types from 1, so an index of 0 is raised to 1.
        dialog->SetFileTypeIndex(std::max<DWORD>(1, m_ofn.nFilterIndex));
    }
    // Limits the choice to file system items, since PathOf asks for a file system path.
    FILEOPENDIALOGOPTIONS options = FOS_FORCEFILESYSTEM;
    if ((m_ofn.Flags & OFN_ALLOWMULTISELECT) != 0 && m_open)
        options |= FOS_ALLOWMULTISELECT;
    if ((m_ofn.Flags & OFN_OVERWRITEPROMPT) != 0 && !m_open)
        options |= FOS_OVERWRITEPROMPT;
    if ((m_ofn.Flags & OFN_FILEMUSTEXIST) != 0)
        options |= FOS_FILEMUSTEXIST;
    if ((m_ofn.Flags & OFN_PATHMUSTEXIST) != 0)
        options |= FOS_PATHMUSTEXIST;
    if ((m_ofn.Flags & OFN_NOCHANGEDIR) != 0)
        options |= FOS_NOCHANGEDIR;
    dialog->SetOptions(options);
    if (m_ofn.lpstrDefExt != nullptr && m_ofn.lpstrDefExt[0] != 0)
        dialog->SetDefaultExtension(m_ofn.lpstrDefExt);
    if (m_ofn.lpstrTitle != nullptr)
        dialog->SetTitle(m_ofn.lpstrTitle);
    if (m_ofn.lpstrFile != nullptr && m_ofn.lpstrFile[0] != 0)
        dialog->SetFileName(m_ofn.lpstrFile);
    HWND owner = m_ofn.hwndOwner;
    if (owner == nullptr && m_pParentWnd != nullptr)
        owner = m_pParentWnd->m_hWnd;
    // A child window may be given as parent; its top-level window is the one a modal dialog has to
    // disable.
    if (owner != nullptr)
        owner = GetAncestor(owner, GA_ROOT);
    // Show also reports the user's cancel as a failure code, so both leave here.
    if (FAILED(dialog->Show(owner)))
        return IDCANCEL;
    if (m_open) {
        // Valid because m_open also chose IID_IFileOpenDialog at creation.
        auto* open = static_cast<IFileOpenDialog*>(dialog);
        IShellItemArray* items = nullptr;
        if (SUCCEEDED(open->GetResults(&items)) && items != nullptr) {
            Releaser<IShellItemArray> itemsHolder{items};
            DWORD count = 0;
            items->GetCount(&count);
            for (DWORD i = 0; i < count; ++i) {
                IShellItem* item = nullptr;
                if (SUCCEEDED(items->GetItemAt(i, &item))) {
                    m_results.push_back(PathOf(item));
                    item->Release();
                }
            }
        }
    } else {
        IShellItem* item = nullptr;
        if (SUCCEEDED(dialog->GetResult(&item))) {
            m_results.push_back(PathOf(item));
            item->Release();
        }
    }
    // A saved name typed without an extension takes the default one.
    if (!m_open && !m_defaultExtension.IsEmpty() && !m_results.empty()) {
        // Only the part after the last slash is searched for a dot: with "txt", "/my.dir/report"
        // becomes "/my.dir/report.txt".
        CString& path = m_results.front();
        const size_t slash = path.Str().find_last_of(u'/');
        const std::u16string name = slash == std::u16string::npos ? path.Str() : path.Str().substr(slash + 1);
        if (!name.empty() && name.find(u'.') == std::u16string::npos)
            path += CString(u".") + m_defaultExtension;
    }
    // Written back so the caller can read which filter was in use; a second DoModal starts from
    // it.
    UINT type = 0;
    if (SUCCEEDED(dialog->GetFileTypeIndex(&type)) && type > 0)
        m_ofn.nFilterIndex = type;
    if (m_results.empty())
        return IDCANCEL;
    // The caller's buffer: one path, or the folder and each name, NUL-separated, ending in two NULs.
    std::u16string names;
    // "/a/x" and "/a/y" become "/a", NUL, "x", NUL, "y", NUL, and the last NUL is added after the
    // copy. The folder is that of the first result.
    if (m_results.size() == 1) {
        names = m_results.front().Str();
    } else {
        names = GetFolderPath().Str();
        for (const CString& path : m_results) {
            names += u'\0';
            const size_t slash = path.Str().find_last_of(u'/');
            names += slash == std::u16string::npos ? path.Str() : path.Str().substr(slash + 1);
        }
    }
    names += u'\0';
    // The size already counts one NUL, and the second needs one more place: an 8-character path
    // needs 10.
    if (m_ofn.lpstrFile == nullptr || names.size() + 1 > m_ofn.nMaxFile) {
        m_error = t_lastError = FNERR_BUFFERTOOSMALL;
        // Emptied so the path getters agree with the IDCANCEL returned.
        m_results.clear();
        return IDCANCEL;
    }
    std::copy(names.begin(), names.end(), m_ofn.lpstrFile);
    m_ofn.lpstrFile[names.size()] = 0;
    return IDOK;
}

CString CFileDialog::GetPathName() const { return m_results.empty() ? CString() : m_results.front(); }

CString CFileDialog::GetFileName() const {
    const CString whole = GetPathName();
    const std::u16string& path = whole.Str();
    const size_t slash = path.find_last_of(u'/');
    return CString(slash == std::u16string::npos ? path : path.substr(slash + 1));
}

// Takes what follows the last dot, without the dot: "x.tar.gz" gives "gz".
CString CFileDialog::GetFileExt() const {
    const std::u16string name = GetFileName().Str();
    const size_t dot = name.find_last_of(u'.');
    return CString(dot == std::u16string::npos ? std::u16string() : name.substr(dot + 1));
}

// The folder comes without its closing slash.
CString CFileDialog::GetFolderPath() const {
    const CString whole = GetPathName();
    const std::u16string& path = whole.Str();
    const size_t slash = path.find_last_of(u'/');
    return CString(slash == std::u16string::npos ? std::u16string() : path.substr(0, slash));
}

// A position is the index plus one, which keeps null free to mean the end.
POSITION CFileDialog::GetStartPosition() const {
    return m_results.empty() ? nullptr : reinterpret_cast<POSITION>(static_cast<UINT_PTR>(1));
}

CString CFileDialog::GetNextPathName(POSITION& position) const {
    // For a null position the subtraction wraps to a huge index, but the test below catches null
    // first. With two results the position goes 1, 2, null.
    const size_t index = static_cast<size_t>(reinterpret_cast<UINT_PTR>(position)) - 1;
    if (position == nullptr || index >= m_results.size()) {
        position = nullptr;
        return CString();
    }
    position = index + 1 < m_results.size() ? reinterpret_cast<POSITION>(static_cast<UINT_PTR>(index + 2)) : nullptr;
    return m_results[index];
}

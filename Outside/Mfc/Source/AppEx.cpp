// The extended application: settings in a JSON file in place of the user's registry key,
// the recent-file list, the idle pass and message boxes.

#include <Data/JsonReader.h>
#include <Outside/Mfc/AfxControlBars.h>

#include <Core/ReplaceFile.h>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

namespace {

// Called by Save, if set, after the new contents are written and before they replace the old file.
void (*g_beforeRename)() = nullptr;

// A relative XDG_CONFIG_HOME is ignored, as the XDG convention asks; ".config" in the home folder
// is used then.
std::filesystem::path ConfigHome() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "/tmp") / ".config";
}

// Folders made for the settings are the user's alone.
void MakeFolders(const std::filesystem::path& folder) {
    std::filesystem::path at;
    for (const auto& part : folder) {
        at /= part;
        // A level that already exists is passed over and keeps its mode. Any other error ends the
        // walk without a report.
        if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST)
            return;
    }
}

// A section name "A\B" is the object "B" inside the object "A".
std::vector<std::string> SectionPath(LPCTSTR section) {
    // Empty parts are dropped, so "A\\B" with a doubled separator still gives "A" and "B", and an
    // empty name gives an empty list, which Section takes as the document itself.
    std::vector<std::string> parts;
    std::string text = CString(section).ToUtf8();
    size_t start = 0;
    for (;;) {
        const size_t at = text.find('\\', start);
        std::string part = text.substr(start, at == std::string::npos ? std::string::npos : at - start);
        if (!part.empty())
            parts.push_back(part);
        if (at == std::string::npos)
            break;
        start = at + 1;
    }
    return parts;
}

} // namespace

// There is one hook for the process: a new one replaces the last, and null removes it.
extern "C" void ZRMfc_SetBeforeRenameHook(void (*hook)()) { g_beforeRename = hook; }

// The settings tree in memory and its file. The file is read once, at first use, and written whole
// on each save, so changes made to it by others after the load are not seen and are overwritten.
struct CWinAppEx::Store {
    std::filesystem::path Path;
    rapidjson::Document Document;
    bool Loaded = false;

    void Load() {
        if (Loaded)
            return;
        // Set before reading, so a missing or unreadable file is not tried again; the empty object
        // below then stands as the settings.
        Loaded = true;
        Document.SetObject();
        std::ifstream in(Path, std::ios::binary);
        if (!in)
            return;
        std::stringstream text;
        text << in.rdbuf();
        const std::string bytes = text.str();
        // Parsed into a separate document, so that a failed parse leaves Document as a valid empty
        // object.
        rapidjson::Document read;
        if (!Data::Json::Parse<Data::Json::ReadFlags | rapidjson::kParseStopWhenDoneFlag>(bytes, read) ||
            !read.IsObject()) {
            // Not ours to read: kept aside, the settings start from their defaults.
            std::error_code ignored;
            // An earlier ".bad" file is replaced. If the rename fails, loading still goes on with
            // empty settings.
            std::filesystem::rename(Path, Path.string() + ".bad", ignored);
            return;
        }
        // The swap exchanges the allocators too, so a reference to Document's allocator must not
        // be held across the first load.
        Document.Swap(read);
    }

    // Walks to the object for a section, loading the file first if needed. With create false a
    // missing part gives null and changes nothing; with create true the result is never null. The
    // pointer leads into the tree and holds only until the tree is next changed.
    rapidjson::Value* Section(LPCTSTR section, bool create) {
        Load();
        rapidjson::Value* at = &Document;
        for (const std::string& part : SectionPath(section)) {
            auto found = at->FindMember(part.c_str());
            if (found == at->MemberEnd() || !found->value.IsObject()) {
                if (!create)
                    return nullptr;
                // A plain value in the way of a section is given up: with {"A": 5}, creating "A\B"
                // leaves {"A": {"B": {}}}.
                if (found != at->MemberEnd())
                    at->RemoveMember(found);
                at->AddMember(rapidjson::Value(part.c_str(), Document.GetAllocator()),
                              rapidjson::Value(rapidjson::kObjectType), Document.GetAllocator());
                // Looked up again because adding a member can move the member array, which makes
                // the earlier iterator invalid.
                found = at->FindMember(part.c_str());
            }
            at = &found->value;
        }
        return at;
    }

    // Written beside the old file and renamed over it: a failed write leaves the old one.
    bool Save() {
        rapidjson::StringBuffer buffer;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        writer.SetIndent(' ', 2);
        Document.Accept(writer);
        // The folders are made only when there is something to save; reading settings creates
        // nothing.
        MakeFolders(Path.parent_path());
        try {
            Core::FileBeside file(Path, 0600);
            file.Write(std::string_view(buffer.GetString(), buffer.GetSize()));
            if (g_beforeRename != nullptr)
                g_beforeRename();
            file.Commit();
        } catch (const std::system_error&) {
            // The change stays in Document after a failed write, so the next successful save
            // includes it.
            return false;
        }
        return true;
    }
};

// The recent-file list.

CRecentFileList::CRecentFileList(UINT start, LPCTSTR section, LPCTSTR entryFormat, int size, int maxDisplayLength)
    : m_nSize(std::max(0, size)), m_nMaxDisplayLength(maxDisplayLength), m_nStart(start), m_strSectionName(section),
      m_strEntryFormat(entryFormat) {}

// An index out of range gives a shared empty string, emptied again at each such call, so anything
// a caller wrote into it does not last.
CString& CRecentFileList::operator[](int index) {
    if (index < 0 || index >= GetSize()) {
        m_none.Empty();
        return m_none;
    }
    return m_names[static_cast<size_t>(index)];
}

// Puts the path first and removes an equal one further down, so adding "b" to a, b, c gives b, a,
// c. When the list is full the oldest name drops off the end. A null or empty path changes
// nothing.
void CRecentFileList::Add(LPCTSTR path) {
    if (path == nullptr || path[0] == 0 || m_nSize == 0)
        return;
    const CString name(path);
    m_names.erase(std::remove(m_names.begin(), m_names.end(), name), m_names.end());
    m_names.insert(m_names.begin(), name);
    if (GetSize() > m_nSize)
        m_names.resize(static_cast<size_t>(m_nSize));
}

void CRecentFileList::Remove(int index) {
    if (index >= 0 && index < GetSize())
        m_names.erase(m_names.begin() + index);
}

namespace {
CString EntryName(const CString& format, int number) {
    // The format holds one "%d".
    std::string text = format.ToUtf8();
    // "File%d" with 1 gives "File1". The number is put in by hand, so other percent signs in the
    // format stay plain text.
    const size_t at = text.find("%d");
    if (at != std::string::npos)
        text.replace(at, 2, std::to_string(number));
    return CString::FromUtf8(text);
}
} // namespace

// Replaces the names with the stored ones, under numbers that start at 1. Empty or missing entries
// are skipped, so a gap closes up: File1 and File3 become indexes 0 and 1. Without a CWinAppEx the
// list is left as it was.
void CRecentFileList::ReadList() {
    auto* app = dynamic_cast<CWinAppEx*>(AfxGetApp());
    if (app == nullptr)
        return;
    m_names.clear();
    for (int i = 0; i < m_nSize; ++i) {
        CString name = app->GetProfileString(m_strSectionName, EntryName(m_strEntryFormat, i + 1), u"");
        if (!name.IsEmpty())
            m_names.push_back(name);
    }
}

void CRecentFileList::WriteList() {
    auto* app = dynamic_cast<CWinAppEx*>(AfxGetApp());
    if (app == nullptr)
        return;
    // Every slot is written, not just the used ones: null removes an entry, so with size 4 and two
    // names, File3 and File4 left from a longer list are deleted. Each call saves the whole file.
    for (int i = 0; i < m_nSize; ++i)
        app->WriteProfileString(m_strSectionName, EntryName(m_strEntryFormat, i + 1),
                                i < GetSize() ? m_names[static_cast<size_t>(i)].GetString() : nullptr);
}

// Gives the file name without its folders; the folder and length arguments are not used.
BOOL CRecentFileList::GetDisplayName(CString& name, int index, LPCTSTR, int, BOOL) const {
    if (index < 0 || index >= GetSize())
        return FALSE;
    const std::u16string& path = m_names[static_cast<size_t>(index)].Str();
    const size_t slash = path.find_last_of(u"/\\");
    std::u16string shown = slash == std::u16string::npos ? path : path.substr(slash + 1);
    // The limit includes the three dots: at 30, a name of 40 units keeps its first 27. A limit of
    // 3 or less means no shortening.
    if (m_nMaxDisplayLength > 3 && static_cast<int>(shown.size()) > m_nMaxDisplayLength)
        shown = shown.substr(0, static_cast<size_t>(m_nMaxDisplayLength - 3)) + u"...";
    name = CString(shown);
    return TRUE;
}

// The application.

IMPLEMENT_DYNAMIC(CWinAppEx, CWinApp)

BEGIN_MESSAGE_MAP(CWinAppEx, CWinApp)
ON_COMMAND(ID_APP_EXIT, OnAppExit)
END_MESSAGE_MAP()

CWinAppEx::CWinAppEx(BOOL) : m_store(std::make_unique<Store>()) {}

// The list is owned by the application and made by LoadStdProfileSettings.
CWinAppEx::~CWinAppEx() { delete m_pRecentFileList; }

// Chooses the settings file. Until this is called the store has no path: reads return their
// defaults and writes return FALSE. It has to come before LoadStdProfileSettings for stored values
// to be found.
void CWinAppEx::SetRegistryKey(LPCTSTR key) {
    m_registryKey = key;
    // The public pointers lead into the member strings and must be set again whenever those
    // strings change.
    m_pszRegistryKey = m_registryKey.GetString();
    // The profile is the application's title: its name, else string AFX_IDS_APP_TITLE.
    if (m_pszAppName != nullptr && m_pszAppName[0] != 0) {
        m_profileName = m_pszAppName;
    } else if (!m_profileName.LoadString(AFX_IDS_APP_TITLE)) {
        m_profileName = u"Application";
    }
    m_pszProfileName = m_profileName.GetString();
    const std::string title = m_profileName.ToUtf8(), name = m_registryKey.ToUtf8();
    // Names from the program's own resources; path separators in them do not nest folders.
    auto safe = [](std::string text) {
        std::replace(text.begin(), text.end(), '/', '_');
        // These names would otherwise address the folder itself or its parent, or add no level at
        // all.
        if (text == "." || text == ".." || text.empty())
            text = "_";
        return text;
    };
    // A new store forgets anything loaded before, and the next access reads from the new path.
    m_store = std::make_unique<Store>();
    m_store->Path = ConfigHome() / safe(name) / safe(title) / "registry.json";
}

void CWinAppEx::SetRegistryKey(UINT stringId) {
    CString key;
    key.LoadString(stringId);
    SetRegistryKey(key);
}

std::string CWinAppEx::GetRegistryPath() const { return m_store->Path.string(); }

// Returns the default when the section or entry is missing or the value is not a 32-bit integer.
UINT CWinAppEx::GetProfileInt(LPCTSTR section, LPCTSTR entry, int defaultValue) {
    if (m_store->Path.empty())
        return static_cast<UINT>(defaultValue);
    rapidjson::Value* at = m_store->Section(section, false);
    if (at == nullptr)
        return static_cast<UINT>(defaultValue);
    auto found = at->FindMember(CString(entry).ToUtf8().c_str());
    if (found == at->MemberEnd())
        return static_cast<UINT>(defaultValue);
    if (found->value.IsUint())
        return found->value.GetUint();
    // Negative numbers are not written by WriteProfileInt but are accepted here: -1 in the file is
    // returned as 4294967295.
    if (found->value.IsInt())
        return static_cast<UINT>(found->value.GetInt());
    return static_cast<UINT>(defaultValue);
}

CString CWinAppEx::GetProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR defaultValue) {
    const CString fallback(defaultValue);
    if (m_store->Path.empty())
        return fallback;
    rapidjson::Value* at = m_store->Section(section, false);
    if (at == nullptr)
        return fallback;
    auto found = at->FindMember(CString(entry).ToUtf8().c_str());
    if (found == at->MemberEnd() || !found->value.IsString())
        return fallback;
    // The length is passed along, so text with a null character inside is not cut short.
    return CString::FromUtf8(std::string_view(found->value.GetString(), found->value.GetStringLength()));
}

BOOL CWinAppEx::WriteProfileInt(LPCTSTR section, LPCTSTR entry, int value) {
    if (m_store->Path.empty())
        return FALSE;
    rapidjson::Value* at = m_store->Section(section, true);
    const std::string name = CString(entry).ToUtf8();
    // AddMember does not look for an existing name, so without this removal the object would hold
    // the entry twice.
    at->RemoveMember(name.c_str());
    // Fetched only after Section has loaded the file, since loading can replace the document's
    // allocator.
    auto& allocator = m_store->Document.GetAllocator();
    // A DWORD: stored as the unsigned value, as the registry holds it.
    at->AddMember(rapidjson::Value(name.c_str(), allocator), rapidjson::Value(static_cast<unsigned>(value)), allocator);
    return m_store->Save();
}

BOOL CWinAppEx::WriteProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR value) {
    if (m_store->Path.empty())
        return FALSE;
    auto& allocator = m_store->Document.GetAllocator();
    if (entry == nullptr) {
        // No entry: the whole section goes.
        rapidjson::Value* parent = &m_store->Document;
        // Only the last part is removed: "A\B" deletes B from A and keeps A's other contents. An
        // empty path is refused, so the whole document cannot be dropped this way.
        std::vector<std::string> path = SectionPath(section);
        if (path.empty())
            return FALSE;
        // This branch does not go through Section, so it has to load the file itself; otherwise
        // the walk would see an empty tree.
        m_store->Load();
        for (size_t i = 0; i + 1 < path.size(); ++i) {
            auto found = parent->FindMember(path[i].c_str());
            // If a parent section is missing there is nothing to delete, which counts as success
            // and writes no file.
            if (found == parent->MemberEnd() || !found->value.IsObject())
                return TRUE;
            parent = &found->value;
        }
        parent->RemoveMember(path.back().c_str());
        return m_store->Save();
    }
    rapidjson::Value* at = m_store->Section(section, true);
    const std::string name = CString(entry).ToUtf8();
    at->RemoveMember(name.c_str());
    // A null value deletes the entry, which the removal above has already done, while an empty
    // string is stored as an empty string.
    if (value != nullptr) {
        const std::string text = CString(value).ToUtf8();
        at->AddMember(rapidjson::Value(name.c_str(), allocator),
                      rapidjson::Value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), allocator),
                      allocator);
    }
    return m_store->Save();
}

// Calling it again deletes the previous list, so pointers to it must not be kept. With maxFiles 0
// there is no list, and AddToRecentFileList does nothing.
void CWinAppEx::LoadStdProfileSettings(UINT maxFiles) {
    delete m_pRecentFileList;
    m_pRecentFileList = nullptr;
    if (maxFiles > 0) {
        m_pRecentFileList = new CRecentFileList(0, u"Recent File List", u"File%d", static_cast<int>(maxFiles), 30);
        m_pRecentFileList->ReadList();
    }
    m_nNumPreviewPages = GetProfileInt(u"Settings", u"PreviewPages", 0);
}

// Changes the list in memory only; WriteList stores it.
void CWinAppEx::AddToRecentFileList(LPCTSTR path) {
    if (m_pRecentFileList != nullptr)
        m_pRecentFileList->Add(path);
}

// The docking layout is restored between the two hooks, so PreLoadState can prepare for it and
// LoadCustomState can rely on it. A frame that is not a CFrameWndEx skips the layout but still
// gets both hooks.
BOOL CWinAppEx::LoadState(CFrameWnd* frame) {
    PreLoadState();
    if (auto* framed = dynamic_cast<CFrameWndEx*>(frame))
        framed->LoadDockingLayout(this);
    LoadCustomState();
    return TRUE;
}

BOOL CWinAppEx::SaveState(CFrameWnd* frame) {
    if (auto* framed = dynamic_cast<CFrameWndEx*>(frame))
        framed->SaveDockingLayout(this);
    SaveCustomState();
    return TRUE;
}

BOOL CWinAppEx::OnIdle(LONG count) {
    if (count == 0) {
        // The first pass updates the elements of every frame of the thread.
        if (auto* frame = dynamic_cast<CFrameWnd*>(m_pMainWnd); frame != nullptr && frame->m_hWnd != nullptr)
            frame->OnUpdateFrameElements();
        // TRUE asks Run for one more pass. That pass comes with count 1, reaches the base class to
        // clear the temporary windows, and ends the idle work.
        return TRUE;
    }
    CWinApp::OnIdle(count);
    return FALSE;
}

BOOL CWinAppEx::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
    return CWinApp::OnCmdMsg(id, code, extra, handlerInfo);
}

// Leaving goes through the main window's WM_CLOSE, so whatever the window does on closing also
// happens here. Without a window the command does nothing.
void CWinAppEx::OnAppExit() {
    if (m_pMainWnd != nullptr && m_pMainWnd->m_hWnd != nullptr)
        m_pMainWnd->SendMessage(WM_CLOSE);
}

BOOL AfxOleInit() { return TRUE; }

void AfxEnableControlContainer() {}

// The caption is the first one available of the profile name, the application name and the title
// string. The cast gives null for a null or plain CWinApp, so the box also works before an
// application exists, then without an owner.
int AfxMessageBox(LPCTSTR text, UINT type, UINT) {
    CWinApp* app = AfxGetApp();
    HWND owner = app != nullptr && app->m_pMainWnd != nullptr ? app->m_pMainWnd->m_hWnd : nullptr;
    CString caption;
    if (auto* ex = dynamic_cast<CWinAppEx*>(app); ex != nullptr && ex->m_pszProfileName != nullptr)
        caption = ex->m_pszProfileName;
    else if (app != nullptr && app->m_pszAppName != nullptr)
        caption = app->m_pszAppName;
    else if (!caption.LoadString(AFX_IDS_APP_TITLE))
        caption = u"";
    return MessageBoxW(owner, text, caption, type);
}

int AfxMessageBox(UINT stringId, UINT type, UINT) {
    CString text;
    text.LoadString(stringId);
    return AfxMessageBox(text, type, 0);
}

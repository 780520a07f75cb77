/*
 * Drives shell items, file dialogs, the folder browser, the interface language and the data folder
 * against real temporary folders. For a dialog, a DialogScript is set up first; Show then runs its
 * steps inside the modal loop, where they read controls into locals and press buttons, and the
 * checks follow once Show has returned. The steps must end by closing the dialog, or Show would
 * not return. DialogFolder builds the files that the dialog tests count on. The thread's language
 * and environment variables outlast a test, so they are put back afterwards.
 */
#include "DialogScript.h"

#include <Outside/Shell/ShlObj.h>

#include <Outside/Com/ComPtr.h>
#include <Outside/Gdi/Utf16.h>
#include <Outside/User/Language.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace ShellTesting;

void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

std::u16string U16(const fs::path& path) { return Outside::ToUtf16(path.string()); }

std::u16string DisplayName(IShellItem* item, SIGDN form) {
    LPWSTR name = nullptr;
    // A failure becomes text that no expected name matches, so the comparison reports it and the
    // null name is never read.
    if (FAILED(item->GetDisplayName(form, &name)))
        return u"<failed>";
    std::u16string text(name);
    CoTaskMemFree(name);
    return text;
}

TEST(ShellItems, ParsingNamesAreAbsoluteExistingAndNormalised) {
    ZrTesting::TempFolder folder;
    fs::create_directories(folder.Path() / "a" / "b");
    Outside::ComPtr<IShellItem> item;
    // The text ends in "a/b/../.", so b and both dots must go and the item is "a" without a
    // trailing slash.
    ASSERT_EQ(SHCreateItemFromParsingName(U16(folder.Path() / "a" / "b" / ".." / ".").c_str(), nullptr, IID_IShellItem,
                                          item.PutVoid()),
              S_OK);
    EXPECT_EQ(DisplayName(item.Get(), SIGDN_FILESYSPATH), U16(folder.Path() / "a"));
    EXPECT_EQ(DisplayName(item.Get(), SIGDN_NORMALDISPLAY), u"a");
    SFGAOF attributes = 0;
    EXPECT_EQ(item->GetAttributes(SFGAO_FOLDER | SFGAO_FILESYSTEM, &attributes), S_OK);
    Outside::ComPtr<IShellItem> parent;
    ASSERT_EQ(item->GetParent(parent.Put()), S_OK);
    EXPECT_EQ(DisplayName(parent.Get(), SIGDN_FILESYSPATH), U16(folder.Path()));
    // Starts at 1 so that the 0 below has to come from Compare.
    int order = 1;
    EXPECT_EQ(item->Compare(item.Get(), SICHINT_CANONICAL, &order), S_OK);
    EXPECT_EQ(order, 0);

    struct Case {
        std::u16string Path;
        HRESULT Expected;
    };
    // A high surrogate followed by "x" instead of its low half, ended by 0 so that it reads as a
    // string.
    const char16_t lone[] = {u'/', 0xD800, u'x', 0};
    for (const Case& c : {Case{U16(folder.Path() / "missing"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
                          Case{u"relative/path", E_INVALIDARG}, Case{u"", E_INVALIDARG}, Case{lone, E_INVALIDARG}}) {
        // Begins as a non-null value, so the check for null shows that a refused call cleared it.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(SHCreateItemFromParsingName(c.Path.c_str(), nullptr, IID_IShellItem, &out), c.Expected)
            << Outside::ToUtf8(c.Path);
        EXPECT_EQ(out, nullptr);
    }
    void* out = nullptr;
    // The folder exists and an item is made, but it does not offer IFileDialog, so the final
    // QueryInterface decides the result.
    EXPECT_EQ(SHCreateItemFromParsingName(U16(folder.Path()).c_str(), nullptr, IID_IFileDialog, &out), E_NOINTERFACE);
    EXPECT_EQ(SHCreateItemFromParsingName(nullptr, nullptr, IID_IShellItem, &out), E_INVALIDARG);
}

TEST(FileDialogs, TheTwoClassesAndTheirInterfaces) {
    Outside::ComPtr<IFileOpenDialog> open;
    ASSERT_EQ(
        CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog, open.PutVoid()),
        S_OK);
    Outside::ComPtr<IFileDialog> base;
    EXPECT_EQ(open->QueryInterface(IID_IFileDialog, base.PutVoid()), S_OK);
    void* other = nullptr;
    EXPECT_EQ(open->QueryInterface(IID_IFileSaveDialog, &other), E_NOINTERFACE);
    Outside::ComPtr<IFileSaveDialog> save;
    EXPECT_EQ(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_ALL, IID_IFileSaveDialog, save.PutVoid()), S_OK);
    EXPECT_EQ(CoCreateInstance(IID_IShellItem, nullptr, CLSCTX_ALL, IID_IUnknown, &other), REGDB_E_CLASSNOTREG);
    // Starts at 9, so the 0 has to be written by the call. Types count from 1: with two set the
    // first is selected, and 3 is out of range.
    UINT index = 9;
    EXPECT_EQ(open->GetFileTypeIndex(&index), S_OK);
    EXPECT_EQ(index, 0u) << "no types";
    const COMDLG_FILTERSPEC types[] = {{u"CSV", u"*.csv"}, {u"All", u"*.*"}};
    EXPECT_EQ(open->SetFileTypes(2, types), S_OK);
    EXPECT_EQ(open->GetFileTypeIndex(&index), S_OK);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(open->SetFileTypeIndex(3), E_INVALIDARG);
    Outside::ComPtr<IShellItem> result;
    EXPECT_EQ(open->GetResult(result.Put()), E_UNEXPECTED) << "nothing chosen yet";
}

class DialogFolder : public ::testing::Test {
protected:
    // Of the four links, "away" and "away.csv" lead out of "work", while "near.csv" and "spans
    // link" stay inside. The tests compare whole lists and choose entries by index, so a file
    // added here changes what they must expect.
    void SetUp() override {
        fs::create_directories(m_folder.Path() / "work" / "Spans");
        fs::create_directories(m_folder.Path() / "outside");
        for (const char* name : {"b.csv", "A.CSV", "notes.txt", "scan.las", ".hidden.csv"})
            Touch(Work() / name);
        Touch(m_folder.Path() / "outside" / "secret.csv");
        fs::create_symlink(m_folder.Path() / "outside", Work() / "away");
        fs::create_symlink(m_folder.Path() / "outside" / "secret.csv", Work() / "away.csv");
        fs::create_symlink(Work() / "b.csv", Work() / "near.csv");
        fs::create_symlink(Work() / "Spans", Work() / "spans link");
    }
    fs::path Work() const { return m_folder.Path() / "work"; }

    Outside::ComPtr<IFileOpenDialog> OpenIn(const fs::path& folder) {
        Outside::ComPtr<IFileOpenDialog> dialog;
        // EXPECT and not ASSERT, since a fatal check returns without a value and so cannot stand
        // in a function with a result.
        EXPECT_EQ(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                   dialog.PutVoid()),
                  S_OK);
        Outside::ComPtr<IShellItem> item;
        EXPECT_EQ(SHCreateItemFromParsingName(U16(folder).c_str(), nullptr, IID_IShellItem, item.PutVoid()), S_OK);
        dialog->SetFolder(item.Get());
        return dialog;
    }

    ZrTesting::TempFolder m_folder;
};

TEST_F(DialogFolder, TheListShowsTheSelectedTypeAndNoLinkOutOfTheFolder) {
    auto dialog = OpenIn(Work());
    // The first type holds two patterns split by a semicolon; A.CSV must match *.csv whatever its
    // case, and scan.las shows only under the second type.
    const COMDLG_FILTERSPEC types[] = {{u"Tables", u"*.csv; *.txt"}, {u"LiDAR", u"*.las"}};
    dialog->SetFileTypes(2, types);
    dialog->SetTitle(u"Import");
    std::vector<std::u16string> first, second, tree, types_;
    std::u16string title, folderShown;
    DialogScript script([&](HWND window) {
        title = TextOf(window);
        folderShown = Text(window, ZRSHELL_ID_FOLDER);
        first = Items(window, ZRSHELL_ID_FILES);
        tree = Items(window, ZRSHELL_ID_TREE);
        // Choose sends the selection's notification and returns after it is handled, so the list
        // read next is already that of the second type.
        Choose(window, ZRSHELL_ID_TYPES, 1);
        second = Items(window, ZRSHELL_ID_FILES);
        Choose(window, ZRSHELL_ID_FILES, 2); // scan.las
        Press(window, IDOK);
    });
    ASSERT_EQ(dialog->Show(nullptr), S_OK);
    EXPECT_EQ(script.Runs(), 1);
    EXPECT_EQ(title, u"Import");
    // The dialog is expected to show the resolved folder, and canonical gives the same even where
    // the temporary folder lies behind a link.
    EXPECT_EQ(folderShown, U16(fs::canonical(Work())));
    // Folders first, then files by name whatever their case; the links that stay inside.
    EXPECT_EQ(first,
              (std::vector<std::u16string>{u"Spans/", u"spans link/", u"A.CSV", u"b.csv", u"near.csv", u"notes.txt"}));
    EXPECT_EQ(second, (std::vector<std::u16string>{u"Spans/", u"spans link/", u"scan.las"}));
    ASSERT_GE(tree.size(), 3u);
    // Tree entries may be indented by spaces, which are cut off before comparing. The two folders
    // are the last entries, and the size check above keeps size - 2 in range.
    EXPECT_EQ(tree[tree.size() - 2].substr(tree[tree.size() - 2].find_first_not_of(u' ')), u"Spans");
    EXPECT_EQ(tree.back().substr(tree.back().find_first_not_of(u' ')), u"spans link");
    UINT index = 0;
    dialog->GetFileTypeIndex(&index);
    // The type list counts from 0 and the dialog from 1, so entry 1 chosen above is type 2.
    EXPECT_EQ(index, 2u);
    Outside::ComPtr<IShellItem> result;
    ASSERT_EQ(dialog->GetResult(result.Put()), S_OK);
    EXPECT_EQ(DisplayName(result.Get(), SIGDN_FILESYSPATH), U16(fs::canonical(Work()) / "scan.las"));
}

TEST_F(DialogFolder, OpenRefusesMissingFilesAndCancelGivesNothing) {
    auto dialog = OpenIn(Work());
    std::u16string refusal, folderAfter;
    // One run covers all the steps: neither a refused name nor a folder's name closes the dialog,
    // so only the last press ends Show.
    DialogScript script([&](HWND window) {
        Type(window, u"missing.csv");
        Press(window, IDOK);
        refusal = Text(window, ZRSHELL_ID_STATUS);
        Type(window, u"Spans"); // a folder's name opens it
        Press(window, IDOK);
        folderAfter = Text(window, ZRSHELL_ID_FOLDER);
        Press(window, IDCANCEL);
    });
    EXPECT_EQ(dialog->Show(nullptr), HRESULT_FROM_WIN32(ERROR_CANCELLED));
    EXPECT_EQ(refusal, u"File not found.");
    EXPECT_EQ(folderAfter, U16(fs::canonical(Work()) / "Spans"));
    Outside::ComPtr<IShellItemArray> results;
    EXPECT_EQ(dialog->GetResults(results.Put()), E_UNEXPECTED);
}

TEST_F(DialogFolder, SeveralNamesInQuotesAndFoldersPicked) {
    auto dialog = OpenIn(Work());
    dialog->SetOptions(FOS_ALLOWMULTISELECT | FOS_PATHMUSTEXIST);
    DialogScript script([&](HWND window) {
        Type(window, u"\"notes.txt\" \"b.csv\"");
        Press(window, IDOK);
    });
    ASSERT_EQ(dialog->Show(nullptr), S_OK);
    Outside::ComPtr<IShellItemArray> results;
    ASSERT_EQ(dialog->GetResults(results.Put()), S_OK);
    DWORD count = 0;
    results->GetCount(&count);
    ASSERT_EQ(count, 2u);
    std::vector<std::u16string> names;
    for (DWORD i = 0; i < count; ++i) {
        Outside::ComPtr<IShellItem> item;
        ASSERT_EQ(results->GetItemAt(i, item.Put()), S_OK);
        names.push_back(DisplayName(item.Get(), SIGDN_NORMALDISPLAY));
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"notes.txt", u"b.csv"})) << "in the order typed";

    // Folder mode lists folders only; without a name it takes the folder shown.
    auto folders = OpenIn(m_folder.Path());
    folders->SetOptions(FOS_PICKFOLDERS | FOS_PATHMUSTEXIST);
    std::vector<std::u16string> listed;
    DialogScript pick([&](HWND window) {
        listed = Items(window, ZRSHELL_ID_FILES);
        // Entry 1 is "work/" after "outside/". The double click goes into it, so OK with no name
        // typed takes "work" itself.
        Choose(window, ZRSHELL_ID_FILES, 1, true); // into "work"
        Press(window, IDOK);
    });
    ASSERT_EQ(folders->Show(nullptr), S_OK);
    EXPECT_EQ(listed, (std::vector<std::u16string>{u"outside/", u"work/"}));
    ASSERT_EQ(folders->GetResults(results.Put()), S_OK);
    Outside::ComPtr<IShellItem> item;
    ASSERT_EQ(results->GetItemAt(0, item.Put()), S_OK);
    EXPECT_EQ(DisplayName(item.Get(), SIGDN_FILESYSPATH), U16(fs::canonical(Work())));
}

// Answers the overwrite question from inside its own modal loop.
int g_answer = IDNO;
int g_asked = 0;
// Runs every 10 ms from the question's message loop while Press waits. Until the foreground window
// has the question's title it returns and leaves the timer on, so the next tick tries again.
void AnswerQuestion(HWND, UINT, UINT_PTR id, DWORD) {
    HWND box = GetForegroundWindow();
    if (box == nullptr || TextOf(box) != u"Confirm Save As")
        return;
    // Stopped before answering, so each timer answers one question and g_asked counts questions.
    KillTimer(nullptr, id);
    ++g_asked;
    // Posted, so that this callback returns before the box handles its answer; the value is the id
    // of the button, IDNO or IDYES.
    PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(g_answer), 0);
}

TEST_F(DialogFolder, SavingOverAFileAsksFirst) {
    Outside::ComPtr<IFileSaveDialog> dialog;
    ASSERT_EQ(
        CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog, dialog.PutVoid()),
        S_OK);
    Outside::ComPtr<IShellItem> folder;
    ASSERT_EQ(SHCreateItemFromParsingName(U16(Work()).c_str(), nullptr, IID_IShellItem, folder.PutVoid()), S_OK);
    dialog->SetFolder(folder.Get());
    dialog->SetOptions(FOS_OVERWRITEPROMPT);
    dialog->SetFileName(u"b.csv");
    g_asked = 0;
    std::u16string stillOpen;
    DialogScript script([&](HWND window) {
        g_answer = IDNO;
        // The timer must be set before the press, which returns only after the question is
        // answered.
        SetTimer(nullptr, 0, 10, &AnswerQuestion);
        Press(window, IDOK);
        // The name is read only if the window still exists, so a dialog closed by No gives an
        // empty string and fails the check below.
        stillOpen = IsWindow(window) ? Text(window, ZRSHELL_ID_NAME) : u"";
        g_answer = IDYES;
        SetTimer(nullptr, 0, 10, &AnswerQuestion);
        Press(window, IDOK);
    });
    ASSERT_EQ(dialog->Show(nullptr), S_OK);
    EXPECT_EQ(g_asked, 2);
    EXPECT_EQ(stillOpen, u"b.csv") << "No keeps the dialog open";
    Outside::ComPtr<IShellItem> result;
    ASSERT_EQ(dialog->GetResult(result.Put()), S_OK);
    EXPECT_EQ(DisplayName(result.Get(), SIGDN_FILESYSPATH), U16(fs::canonical(Work()) / "b.csv"));
}

// The thread's interface language for one test, the user's again after it.
struct Language {
    explicit Language(LANGID language) { SetThreadUILanguage(language); }
    // Runs on an early return from a failed ASSERT too, so the language does not leak into the
    // next test.
    ~Language() { SetThreadUILanguage(0); }
};

TEST_F(DialogFolder, TheFolderPickerSpeaksTheThreadsLanguageOnTheDialogFace) {
    // Set before the dialog is created and put back after it is released, so that its labels and
    // messages are made in this language.
    const Language slovenian(MAKELANGID(LANG_SLOVENIAN, SUBLANG_DEFAULT));
    auto dialog = OpenIn(Work());
    dialog->SetOptions(FOS_PICKFOLDERS | FOS_PATHMUSTEXIST);
    std::u16string title, ok, cancel, refusal;
    COLORREF between = 0;
    DialogScript script([&](HWND window) {
        title = TextOf(window);
        ok = Text(window, IDOK);
        cancel = Text(window, IDCANCEL);
        Type(window, u"missing");
        Press(window, IDOK);
        refusal = Text(window, ZRSHELL_ID_STATUS);
        // Between the folder tree and the list: the dialog's own face, as every dialog's.
        UpdateWindow(window);
        // The line above paints first, else the pixel could be stale. The point depends on the
        // dialog's layout: moving the tree or the list may put it on a control.
        between = ZRUser_ReadPixel(window, 192, 150);
        Press(window, IDCANCEL);
    });
    EXPECT_EQ(dialog->Show(nullptr), HRESULT_FROM_WIN32(ERROR_CANCELLED));
    EXPECT_EQ(title, u"Izberi mapo");
    EXPECT_EQ(ok, u"Izberi mapo");
    EXPECT_EQ(cancel, u"Prekliči");
    EXPECT_EQ(refusal, u"Mapa ne obstaja.");
    EXPECT_EQ(between, GetSysColor(COLOR_BTNFACE));
}

// Where the dialog opens and whether its labels hold their text, in both languages.
TEST_F(DialogFolder, TheDialogOpensCentredOverItsOwnerOrTheScreenWithWholeLabels) {
    const Language slovenian(MAKELANGID(LANG_SLOVENIAN, SUBLANG_DEFAULT));
    HWND owner = CreateWindowExW(0, u"Static", u"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 180, 900, 640, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    RECT ownerRect{};
    GetWindowRect(owner, &ownerRect);
    struct Case {
        HWND owner;
        RECT over;
    };
    std::vector<Case> cases{{owner, ownerRect}};
    // Without an owner, the work area of a display (none offscreen).
    RECT screen{};
    if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &screen, 0))
        cases.push_back({nullptr, screen});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owner != nullptr ? "owned" : "no owner");
        auto dialog = OpenIn(Work());
        RECT frame{};
        std::vector<std::pair<std::u16string, int>> clipped;
        DialogScript script([&](HWND window) {
            GetWindowRect(window, &frame);
            // Every label is as wide as its text in the label's own font.
            std::vector<HWND> children;
            // The lambda captures nothing, as a callback pointer requires, so the vector travels
            // in the LPARAM.
            EnumChildWindows(
                window,
                [](HWND child, LPARAM data) -> BOOL {
                    reinterpret_cast<std::vector<HWND>*>(data)->push_back(child);
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&children));
            for (HWND child : children) {
                char16_t name[32] = {};
                GetClassNameW(child, name, 32);
                const std::u16string text = TextOf(child);
                if (std::u16string(name) != u"Static" || text.empty())
                    continue;
                HDC dc = GetDC(child);
                // The device context does not start with the label's font, and measuring would
                // give the wrong widths. The old font is selected again before the context is
                // released.
                HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(child, WM_GETFONT, 0, 0)));
                SIZE size{};
                GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
                SelectObject(dc, previous);
                ReleaseDC(child, dc);
                RECT client{};
                GetClientRect(child, &client);
                // A client rectangle starts at 0, so right is the width: a text of 92 pixels in a
                // label of 80 is recorded as 12 too wide.
                if (client.right < size.cx)
                    clipped.emplace_back(text, static_cast<int>(size.cx - client.right));
            }
            Press(window, IDCANCEL);
        });
        EXPECT_EQ(dialog->Show(c.owner), HRESULT_FROM_WIN32(ERROR_CANCELLED));
        // Without a run, frame stays zero and clipped stays empty, and the label check would pass
        // without having looked.
        ASSERT_EQ(script.Runs(), 1);
        // An owner at 300, 180 of 900 by 640 has its centre at 750, 500. Two pixels of slack cover
        // the halves lost in whole-number division.
        EXPECT_NEAR((frame.left + frame.right) / 2, (c.over.left + c.over.right) / 2, 2);
        EXPECT_NEAR((frame.top + frame.bottom) / 2, (c.over.top + c.over.bottom) / 2, 2);
        EXPECT_TRUE(clipped.empty()) << clipped.size() << " labels cut, the first by "
                                     << (clipped.empty() ? 0 : clipped[0].second) << " pixels";
    }
    DestroyWindow(owner);
}

TEST(InterfaceLanguage, TheUsersComesFromTheLocaleAndTheThreadsCanBeSet) {
    const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    // Optional keeps a variable that was unset apart from one set to nothing. The values are
    // copied because the getenv pointer may not survive unsetenv.
    std::vector<std::optional<std::string>> kept;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        kept.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        ::unsetenv(name);
    }
    const LANGID english = MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT);
    const LANGID slovenian = MAKELANGID(LANG_SLOVENIAN, SUBLANG_DEFAULT);
    EXPECT_EQ(GetThreadUILanguage(), english) << "nothing set";
    struct Case {
        const char* Name;
        const char* Value;
        LANGID Expected;
    };
    // "slk_XX" begins with "sl" but is another language, so the whole part before "_" or "." has
    // to match. In "sl:en" the first entry decides.
    for (const Case& c :
         {Case{"LANG", "sl_SI.UTF-8", slovenian}, Case{"LANG", "sl", slovenian}, Case{"LANG", "slk_XX", english},
          Case{"LANG", "de_DE.UTF-8", english}, Case{"LANGUAGE", "sl:en", slovenian}, Case{"LC_ALL", "C", english}}) {
        ::setenv(c.Name, c.Value, 1);
        EXPECT_EQ(GetThreadUILanguage(), c.Expected) << c.Name << "=" << c.Value;
        ::unsetenv(c.Name);
    }
    // The first one set decides.
    ::setenv("LC_MESSAGES", "en_GB.UTF-8", 1);
    ::setenv("LANG", "sl_SI.UTF-8", 1);
    EXPECT_EQ(GetThreadUILanguage(), english);
    // Set for the thread it holds there only; another language is English; 0 is the user's again.
    EXPECT_EQ(SetThreadUILanguage(slovenian), slovenian);
    LANGID other = 0;
    // Joined at once, so the result is there before it is compared. The new thread does not take
    // over Slovenian; it gets the user's English from LC_MESSAGES.
    std::thread([&] { other = GetThreadUILanguage(); }).join();
    EXPECT_EQ(other, english);
    EXPECT_EQ(SetThreadUILanguage(MAKELANGID(0x07, SUBLANG_DEFAULT)), english);
    ::unsetenv("LC_MESSAGES");
    // LC_MESSAGES is gone by now, so the user's language comes from LANG and is Slovenian.
    EXPECT_EQ(SetThreadUILanguage(0), slovenian);
    ::unsetenv("LANG");
    for (std::size_t i = 0; i < std::size(names); ++i)
        if (kept[i])
            ::setenv(names[i], kept[i]->c_str(), 1);
}

} // namespace

namespace {

TEST_F(DialogFolder, TheFolderBrowserGivesTheChosenFolderAsAnIdList) {
    std::u16string title;
    DialogScript pick([&](HWND window) {
        title = TextOf(window);
        Type(window, U16(Work() / "Spans"));
        Press(window, IDOK);
    });
    // Receives only the folder's own name, "Spans"; the whole path comes out of the id list.
    WCHAR name[MAX_PATH] = {};
    BROWSEINFOW info{};
    info.pszDisplayName = name;
    info.lpszTitle = u"Temporary files location";
    info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_RETURNONLYFSDIRS;
    PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(title, u"Temporary files location");
    WCHAR path[MAX_PATH] = {};
    ASSERT_TRUE(SHGetPathFromIDListW(list, path));
    EXPECT_EQ(std::u16string(path), U16(fs::canonical(Work() / "Spans")));
    EXPECT_EQ(std::u16string(name), u"Spans");
    CoTaskMemFree(list);

    DialogScript cancel([](HWND window) { Press(window, IDCANCEL); });
    EXPECT_EQ(SHBrowseForFolderW(&info), nullptr);
    EXPECT_FALSE(SHGetPathFromIDListW(nullptr, path));
}

TEST(KnownFolders, TheApplicationDataFolderIsTheUsersDataHome) {
    ZrTesting::TempFolder folder;
    const fs::path data = folder.Path() / "data";
    const char* previous = std::getenv("XDG_DATA_HOME");
    // Copied before setenv, which may make the pointer invalid. Later the pointer only tells
    // whether there was a value.
    const std::string saved = previous != nullptr ? previous : "";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    WCHAR path[MAX_PATH] = {};
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), E_FAIL)
        << "missing and not asked to make it";
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path),
              S_OK);
    EXPECT_EQ(std::u16string(path), U16(data));
    // The newly made folder is open to its owner alone, mode 0700.
    EXPECT_EQ(fs::status(data).permissions() & fs::perms::all, fs::perms::owner_all);
    // An id that is not offered is refused, not answered with the data home.
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x0005, nullptr, SHGFP_TYPE_CURRENT, path), E_INVALIDARG);
    if (previous != nullptr)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

} // namespace

// The extended application's settings file, its recent files, pane toolbars from their
// resource, message boxes and the file dialogs (answered by a script).

#include <Outside/Mfc/AfxDlgs.h>
#include <Outside/Mfc/AfxRibbonBar.h>
#include <Outside/Mfc/AtlConv.h>

#include "../../Shell/Tests/DialogScript.h"

#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;
using ZrTesting::RunPython;

namespace {

// Records the loop's idle passes and its end.
class SettingsApp : public CWinAppEx {
public:
    // The count is recorded before the base class works, so the list shows the passes in the order
    // the loop asked for them. The result is this method's own and the base's answer is dropped:
    // counts 0 and 1 return TRUE and ask for another pass, count 2 returns FALSE and lets the loop
    // wait.
    BOOL OnIdle(LONG count) override {
        Idle.push_back(count);
        CWinAppEx::OnIdle(count);
        // An empty std::function must not be called, hence the second test; tests that set no hook
        // pass through here too.
        if (count == 2 && AfterIdle)
            AfterIdle();
        return count < 2; // three passes each time the queue runs dry
    }
    // Counted so that the loop test can tell that Run ends through here exactly once, and with the
    // base's exit code.
    int ExitInstance() override {
        ++Exits;
        return CWinAppEx::ExitInstance();
    }
    std::vector<LONG> Idle;
    int Exits = 0;
    // Called at the last pass each time the queue runs dry.
    std::function<void()> AfterIdle;
};
// One application object serves all the tests here, so its settings, recent files, idle list and
// exit count outlive a test. A test that depends on them sets them afresh first.
SettingsApp theApp;

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, the same as an
// empty file, so a comparison with expected text fails instead of throwing.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test a settings folder of its own. The environment variable is set before
// SetRegistryKey, because the path of the settings file starts from it. Tests call SetRegistryKey
// again wherever the values must come from the file and not from what the application already
// holds.
class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", m_home.Path().c_str(), 1);
        theApp.SetRegistryKey(u"Halvern");
    }
    // The path is the configuration folder, then the registry key, then the application's title,
    // then a fixed file name. It is built here independently, so the first test can compare it
    // with the application's own answer.
    fs::path File() const { return m_home.Path() / "Halvern" / "Dalvo X.X" / "registry.json"; }
    ZrTesting::TempFolder m_home;
};

TEST_F(Settings, TheKeyAndTitleNameTheFileAndPythonReadsTheTypesWritten) {
    EXPECT_EQ(theApp.GetRegistryPath(), File().string());
    EXPECT_EQ(CString(theApp.m_pszProfileName).ToUtf8(), "Dalvo X.X") << "the title from string 57344";
    ASSERT_TRUE(theApp.WriteProfileString(u"Settings", u"DecompressPath", u"/data/Dalvo"));
    ASSERT_TRUE(theApp.WriteProfileInt(u"Settings", u"Language", 191));
    ASSERT_TRUE(theApp.WriteProfileInt(u"Settings", u"LoadingPoints", 10000000));
    // The backslash splits the section name into nested objects: the value lands in
    // d["Workspace"]["Pane-220"]. The accented letter checks that the file is written as UTF-8.
    ASSERT_TRUE(theApp.WriteProfileString(u"Workspace\\Pane-220", u"Name", u"File Properties \u00e9"));
    // Python's own JSON reader judges the file, so a mistake shared by the application's writer
    // and reader would still show. Comparing the whole section also catches keys that should not
    // be there, and the type checks catch a number stored as text.
    const auto result = RunPython(R"(
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
s = d["Settings"]
assert s == {"DecompressPath": "/data/Dalvo", "Language": 191, "LoadingPoints": 10000000}, s
assert type(s["Language"]) is int and type(s["DecompressPath"]) is str
assert d["Workspace"]["Pane-220"]["Name"] == "File Properties \u00e9", d
print("ok")
)",
                                  {File().string()});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "ok\n");
    // The user's alone: the file 0600, the folders made for it 0700.
    struct stat info {};
    ASSERT_EQ(stat(File().c_str(), &info), 0);
    // The mask drops the file type bits and leaves the nine permission bits for the comparison.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(File().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(File().parent_path().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(Settings, AFileWrittenByPythonReadsBackWithDefaultsForWhatIsMissing) {
    // No setting has been written in this test yet, so the folders do not exist and Python could
    // not create the file in them.
    fs::create_directories(File().parent_path());
    const auto wrote = RunPython(R"(
import json, sys
json.dump({"Settings": {"ApplicationLook": 216, "DecompressPath": "/x/y", "Bad": [1]}}, open(sys.argv[1], "w"))
)",
                                 {File().string()});
    ASSERT_EQ(wrote.status, 0) << wrote.output;
    // SetUp set the key while there was no file; setting it again makes the values below come from
    // what Python wrote.
    theApp.SetRegistryKey(u"Halvern");
    EXPECT_EQ(theApp.GetProfileInt(u"Settings", u"ApplicationLook", 219), 216u);
    EXPECT_EQ(theApp.GetProfileInt(u"Settings", u"Language", 190), 190u);
    EXPECT_EQ(theApp.GetProfileInt(u"Settings", u"Bad", 5), 5u) << "a value of another type reads as the default";
    EXPECT_EQ(theApp.GetProfileString(u"Settings", u"DecompressPath", u""), CString(u"/x/y"));
    EXPECT_EQ(theApp.GetProfileString(u"Missing", u"DecompressPath", u"none"), CString(u"none"));
}

TEST_F(Settings, SevenRecentFilesComeBackNewestFirst) {
    theApp.LoadStdProfileSettings(7);
    ASSERT_NE(theApp.m_pRecentFileList, nullptr);
    // Nine names go into a list of seven, so scan1 and scan2 drop off the end and 9, 8, 7, 6, 5,
    // 4, 3 remain. Adding scan5 again moves it instead of duplicating it: 5, 9, 8, 7, 6, 4, 3.
    for (int i = 1; i <= 9; ++i)
        theApp.AddToRecentFileList(CString::FromUtf8("/data/scan" + std::to_string(i) + ".las"));
    theApp.AddToRecentFileList(u"/data/scan5.las"); // moves to the head
    theApp.m_pRecentFileList->WriteList();
    // Setting the key and loading again replaces the list in memory, so the names checked below
    // have made the trip through the file.
    theApp.SetRegistryKey(u"Halvern");
    theApp.LoadStdProfileSettings(7);
    std::vector<std::string> names;
    for (int i = 0; i < theApp.m_pRecentFileList->GetSize(); ++i)
        names.push_back((*theApp.m_pRecentFileList)[i].ToUtf8());
    EXPECT_EQ(names,
              (std::vector<std::string>{"/data/scan5.las", "/data/scan9.las", "/data/scan8.las", "/data/scan7.las",
                                        "/data/scan6.las", "/data/scan4.las", "/data/scan3.las"}));
    // Printing the sorted keys shows that exactly seven entries are stored and that they are
    // numbered from 1, with File1 the newest.
    const auto result = RunPython(R"(
import json, sys
r = json.load(open(sys.argv[1]))["Recent File List"]
print(sorted(r), r["File1"], r["File7"])
)",
                                  {File().string()});
    EXPECT_EQ(result.output, "['File1', 'File2', 'File3', 'File4', 'File5', 'File6', 'File7'] "
                             "/data/scan5.las /data/scan3.las\n");
    CString shown;
    // The name has 40 characters and the display name is cut to 30: the first 27 are kept and
    // three dots follow.
    theApp.AddToRecentFileList(u"/data/a-very-long-name-of-a-scan-file-2026.las");
    ASSERT_TRUE(theApp.m_pRecentFileList->GetDisplayName(shown, 0, nullptr, 0));
    EXPECT_EQ(shown.GetLength(), 30);
    EXPECT_EQ(shown.ToUtf8(), "a-very-long-name-of-a-scan-...");
}

// Shows that a new version is written beside the settings file and then renamed over it, so a
// process that dies in between leaves the old contents whole.
TEST_F(Settings, AWriteKilledBeforeTheRenameLeavesTheOldFile) {
    ASSERT_TRUE(theApp.WriteProfileInt(u"Settings", u"Language", 190));
    const std::string before = Read(File());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The hook is set after the fork, so it exists in the child alone. _exit ends the child at
        // once, without running exit handlers or the test framework's code a second time.
        ZRMfc_SetBeforeRenameHook([] { _exit(7); });
        theApp.WriteProfileInt(u"Settings", u"Language", 191);
        // Reached only if the hook did not end the child; status 0 instead of 7 then tells the
        // parent that the write never stopped at the rename.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7) << "the child stopped between writing and renaming";
    EXPECT_EQ(Read(File()), before);
    // The parent still holds 190 in memory, so it has to read the file again for the next check to
    // mean anything.
    theApp.SetRegistryKey(u"Halvern");
    EXPECT_EQ(theApp.GetProfileInt(u"Settings", u"Language", 0), 190u);
}

TEST_F(Settings, AFileThatIsNotJsonReadsAsDefaultsAndIsKeptAside) {
    fs::create_directories(File().parent_path());
    // Three kinds of unusable file: text that does not parse, valid JSON whose top level is an
    // array and not an object, and no text at all.
    for (const char* text : {"not json {", "[1, 2]", ""}) {
        { std::ofstream(File()) << text; }
        // Removes the copy left by the previous round, so a copy found below was made in this one.
        // Removing a file that is not there is no error.
        fs::remove(File().string() + ".bad");
        theApp.SetRegistryKey(u"Halvern");
        EXPECT_EQ(theApp.GetProfileInt(u"Settings", u"Language", 190), 190u) << text;
        // For an empty file the test asks only for the default value; it makes no claim about a
        // copy.
        if (std::string(text).empty())
            continue;
        EXPECT_EQ(Read(File().string() + ".bad"), text) << "kept aside";
        // Writing after the failed read must start a good file and leave the copy as it was. The
        // next round truncates this good file, so its 191 cannot be mistaken for the default 190.
        ASSERT_TRUE(theApp.WriteProfileInt(u"Settings", u"Language", 191));
        EXPECT_EQ(Read(File().string() + ".bad"), text) << "not overwritten";
        theApp.SetRegistryKey(u"Halvern");
        EXPECT_EQ(theApp.GetProfileInt(u"Settings", u"Language", 190), 191u);
    }
}

TEST(ToolBar, ButtonsAndSeparatorsComeFromTheResource) {
    CWnd host;
    // The toolbar needs a parent window; this one is never shown, as the checks concern layout and
    // not drawing.
    ASSERT_TRUE(host.CreateEx(0, AfxRegisterWndClass(0), u"host", WS_OVERLAPPED, 0, 0, 300, 100, nullptr, nullptr));
    CMFCToolBar bar;
    ASSERT_TRUE(bar.Create(&host, AFX_DEFAULT_TOOLBAR_STYLE, 104));
    EXPECT_FALSE(bar.LoadToolBar(999, 0, 0, TRUE)) << "no such resource";
    ASSERT_TRUE(bar.LoadToolBar(104, 0, 0, TRUE));
    EXPECT_TRUE(bar.IsLocked());
    ASSERT_EQ(bar.GetCount(), 4);
    EXPECT_EQ(bar.GetItemID(0), 240u);
    EXPECT_EQ(bar.GetItemID(1), 241u);
    // A separator takes an index of its own, which is why the third button, 242, is found at index
    // 3.
    EXPECT_EQ(bar.GetButtonStyle(2), static_cast<UINT>(TBBS_SEPARATOR));
    EXPECT_EQ(bar.GetItemID(3), 242u);
    EXPECT_EQ(bar.GetItemRect(0).Width(), 23) << "16 x 15 images in 23 x 22 buttons";
    EXPECT_EQ(bar.GetItemRect(0).Height(), 22);
    // The separator is 8 pixels wide and stands between buttons 1 and 3, so their edges are that
    // far apart.
    EXPECT_EQ(bar.GetItemRect(3).left, bar.GetItemRect(1).right + 8);
    EXPECT_EQ(bar.GetButtonTooltip(0).ToUtf8(), "Expand");
    // The bar's width is the right edge of the last item and a margin of 2.
    EXPECT_EQ(bar.CalcFixedLayout(FALSE, TRUE).cx, bar.GetItemRect(3).right + 2);
}

TEST(Conversions, TheSystemCodePageIsUtf8) {
    // The two bytes c4 8d are the UTF-8 form of U+010D. The slash that follows is no hexadecimal
    // digit, so the escape ends where it should.
    const char* path = "/data/Pore\xc4\x8d/scan.las"; // "Poreč"
    const CA2T wide(path);
    EXPECT_EQ(std::u16string(static_cast<LPCTSTR>(wide)), u"/data/Pore\u010d/scan.las");
    const CT2A narrow(wide);
    EXPECT_STREQ(static_cast<const char*>(narrow), path);
    // A null pointer converts to an empty string, so the result can be used without a check.
    EXPECT_STREQ(static_cast<const char*>(CT2A(nullptr)), "");
}

// Ranges of update handlers, as the idle pass runs them.
class RangeTarget : public CCmdTarget {
public:
    // Records who was asked, and marks the current id alone, as a group of radio items would.
    void OnUpdateView(CCmdUI* ui) {
        Asked.push_back(ui->m_nID);
        ui->SetCheck(ui->m_nID == Current ? 1 : 0);
    }
    void OnView(UINT id) { Current = id; }
    UINT Current = 307;
    std::vector<UINT> Asked;
    DECLARE_MESSAGE_MAP()
};
// Both ends of a range belong to it: 307 and 314 reach the handlers, 315 does not.
BEGIN_MESSAGE_MAP(RangeTarget, CCmdTarget)
ON_UPDATE_COMMAND_UI_RANGE(307, 314, OnUpdateView)
ON_COMMAND_RANGE(307, 314, OnView)
END_MESSAGE_MAP()

TEST(CommandRanges, UpdateAndCommandRangesTakeEveryIdInThem) {
    RangeTarget target;
    // The first id, the last id and the one just past the end. Current starts at 307, so only that
    // one comes out checked.
    for (UINT id : {307u, 314u, 315u}) {
        CCmdUI ui;
        ui.m_nID = id;
        // TRUE asks for an item to be disabled when no handler is found for it, which is what
        // happens to 315.
        ui.DoUpdate(&target, TRUE);
        EXPECT_EQ(ui.m_nCheck, id == 307 ? 1 : 0) << id;
        EXPECT_EQ(ui.m_bEnabled, id != 315 ? TRUE : FALSE) << "without any handler it is disabled: " << id;
    }
    EXPECT_EQ(target.Asked, (std::vector<UINT>{307, 314}));
    EXPECT_TRUE(target.OnCmdMsg(312, CN_COMMAND, nullptr, nullptr));
    EXPECT_EQ(target.Current, 312u);
    // With a handler record passed, OnCmdMsg fills in the target and does not call the handler, so
    // Current stays at 312 instead of becoming 309.
    AFX_CMDHANDLERINFO info;
    EXPECT_TRUE(target.OnCmdMsg(309, CN_COMMAND, nullptr, &info));
    EXPECT_EQ(target.Current, 312u) << "asking who takes it runs nothing";
    EXPECT_EQ(info.pTarget, &target);
}

TEST(VisualManagers, TheChoiceIsKept) {
    EXPECT_TRUE(CMFCVisualManager::GetInstance()->IsKindOf(RUNTIME_CLASS(CMFCVisualManager)));
    CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerOffice2007));
    CMFCVisualManagerOffice2007::SetStyle(CMFCVisualManagerOffice2007::Office2007_ObsidianBlack);
    EXPECT_EQ(CMFCVisualManager::GetDefaultManager(), RUNTIME_CLASS(CMFCVisualManagerOffice2007));
    // Checked against the 2003 class, which the 2007 manager derives from; code that asks for the
    // older look must accept the newer one.
    EXPECT_TRUE(CMFCVisualManager::GetInstance()->IsKindOf(RUNTIME_CLASS(CMFCVisualManagerOffice2003)));
    EXPECT_EQ(CMFCVisualManagerOffice2007::GetStyle(), CMFCVisualManagerOffice2007::Office2007_ObsidianBlack);
    CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerWindows7));
    EXPECT_EQ(CString::FromUtf8(CMFCVisualManager::GetInstance()->GetRuntimeClass()->m_lpszClassName).ToUtf8(),
              "CMFCVisualManagerWindows7");
    CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CWnd)); // not a manager: the plain one
    EXPECT_EQ(CMFCVisualManager::GetDefaultManager(), RUNTIME_CLASS(CMFCVisualManager));
}

// Makes a folder of small files the current folder, where the dialogs start. The current folder
// belongs to the whole process, so TearDown puts the old one back, and does so before the
// temporary folder is removed with the fixture's members.
class FileDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = fs::current_path();
        for (const char* name : {"a.las", "b.las", "c.LAS", "d.lcmp", "notes.txt"})
            std::ofstream(m_folder.Path() / name) << "x";
        fs::current_path(m_folder.Path());
    }
    void TearDown() override { fs::current_path(m_previous); }
    ZrTesting::TempFolder m_folder;
    fs::path m_previous;
};

TEST_F(FileDialogs, ThreeChosenFilesComeInOrderThroughTheFilterOfTheOpenCommand) {
    CString filter;
    ASSERT_TRUE(filter.LoadString(60153));
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST, filter);
    // The dialog writes into this buffer, so it must outlive the DoModal call. It starts with
    // zeros because the text in it on entry is taken as the initial file name.
    std::u16string names(5221, u'\0');
    dialog.m_ofn.lpstrFile = names.data();
    dialog.m_ofn.nMaxFile = 5221;
    ASSERT_EQ(dialog.GetFilterCount(), 2);
    EXPECT_EQ(dialog.GetFilterText(0).ToUtf8(), "LAS File (*.LAS)");
    EXPECT_EQ(dialog.GetFilterPattern(0).ToUtf8(), "*.LAS");
    EXPECT_EQ(dialog.GetFilterText(1).ToUtf8(), "LCMP File (*.LCMP)");
    EXPECT_EQ(dialog.GetFilterPattern(1).ToUtf8(), "*.LCMP");
    int types = 0;
    // The script must exist before DoModal, which does not return until the dialog ends; the
    // script's function then acts on the dialog's window from within.
    ShellTesting::DialogScript script([&](HWND window) {
        types = static_cast<int>(SendMessageW(GetDlgItem(window, ZRSHELL_ID_TYPES), CB_GETCOUNT, 0, 0));
        // The typed order c, a, b is not alphabetical, so the checks below tell the typed order
        // from a sorted one.
        ShellTesting::Type(window, u"\"c.LAS\" \"a.las\" \"b.las\"");
        ShellTesting::Press(window, IDOK);
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(types, 2);
    // The temporary folder may be reached through a symbolic link, so the expected paths are built
    // from its resolved form.
    const std::string folder = fs::canonical(m_folder.Path()).string();
    std::vector<std::string> paths;
    // GetNextPathName moves the position on and sets it to null after the last name, which ends
    // the loop.
    for (POSITION at = dialog.GetStartPosition(); at != nullptr;)
        paths.push_back(dialog.GetNextPathName(at).ToUtf8());
    EXPECT_EQ(paths, (std::vector<std::string>{folder + "/c.LAS", folder + "/a.las", folder + "/b.las"}));
    EXPECT_EQ(dialog.GetPathName().ToUtf8(), folder + "/c.LAS");
    EXPECT_EQ(dialog.GetFileExt().ToUtf8(), "LAS");
    // The caller's buffer: the folder, then each name.
    EXPECT_EQ(std::u16string(names.c_str()), CString::FromUtf8(folder).Str());
    // With several names the buffer holds the folder, a zero, then the names, each ended by a
    // zero; the first name therefore starts one past the folder's length.
    EXPECT_EQ(std::u16string(names.c_str() + folder.size() + 1), u"c.LAS");
}

TEST_F(FileDialogs, NamesThatDoNotFitTheBufferCancelAndCancelLeavesNothing) {
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT, u"LAS File (*.LAS)|*.LAS|");
    std::u16string names(10, u'\0');
    dialog.m_ofn.lpstrFile = names.data();
    // Ten characters cannot hold the folder and both names, so OK fails and DoModal reports a
    // cancel.
    dialog.m_ofn.nMaxFile = 10;
    {
        ShellTesting::DialogScript script([&](HWND window) {
            ShellTesting::Type(window, u"\"a.las\" \"b.las\"");
            ShellTesting::Press(window, IDOK);
        });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    }
    // Both a failure and the user's Cancel return IDCANCEL; this error code is what tells them
    // apart. It is 0 after the real cancel below.
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
    EXPECT_TRUE(dialog.GetPathName().IsEmpty());
    // The first script ended with its block, so this one alone answers the second run of the same
    // dialog object.
    ShellTesting::DialogScript cancel([&](HWND window) { ShellTesting::Press(window, IDCANCEL); });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_EQ(dialog.GetStartPosition(), nullptr);
}

TEST_F(FileDialogs, ASavedNameWithoutExtensionTakesTheDefaultOne) {
    CFileDialog save(FALSE, u"las", nullptr, OFN_OVERWRITEPROMPT, u"LAS File (*.LAS)|*.LAS|");
    ShellTesting::DialogScript script([&](HWND window) {
        // No copy.las exists in the folder, so the overwrite prompt does not come up and the
        // script needs no answer for it.
        ShellTesting::Type(window, u"copy");
        ShellTesting::Press(window, IDOK);
    });
    ASSERT_EQ(save.DoModal(), IDOK);
    EXPECT_EQ(save.GetFileName().ToUtf8(), "copy.las");
}

// A window for the loop: F1 is kept by PreTranslateMessage, timers drive what comes next.
class LoopWindow : public CWnd {
public:
    // Returning TRUE tells the loop that the message is dealt with, so it is neither translated
    // nor dispatched and WindowProc does not see it.
    BOOL PreTranslateMessage(MSG* message) override {
        if (message->message == WM_KEYDOWN && message->wParam == VK_F1) {
            ++Kept;
            return TRUE;
        }
        return CWnd::PreTranslateMessage(message);
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Timer and character messages have numbers below WM_USER and are left out, so the list
        // stays the same whatever translation adds.
        if (message == WM_KEYDOWN || message >= WM_USER)
            Seen.push_back(message);
        // A timer repeats until killed, so each one is stopped at its first tick. Timer 1 posts
        // the message that wakes the idle passes again, timer 2 ends the loop with code 7.
        if (message == WM_TIMER) {
            ::KillTimer(m_hWnd, wParam);
            if (wParam == 1)
                PostMessage(WM_USER + 1);
            else
                ::PostQuitMessage(7);
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    std::vector<UINT> Seen;
    int Kept = 0;
};

TEST(ApplicationLoop, IdlePassesPreTranslationDispatchAndTheQuitCode) {
    LoopWindow window;
    ASSERT_TRUE(window.CreateEx(0, AfxRegisterWndClass(0), u"Loop", WS_POPUP, 0, 0, 40, 40, nullptr, nullptr));
    // Other code may have used the shared application object before, so the counts start again
    // from nothing.
    theApp.Idle.clear();
    theApp.Exits = 0;
    // Both keys are in the queue before Run starts, so they are handled ahead of the first idle
    // pass.
    window.PostMessage(WM_KEYDOWN, VK_F1, 0);
    window.PostMessage(WM_KEYDOWN, 'A', 0);
    ::SetTimer(window.m_hWnd, 1, 20, nullptr);
    // The second timer, which ends the loop, starts once the queue has run dry after the
    // posted message: started by that message, a busy machine could let it fire first.
    theApp.AfterIdle = [&window] {
        // The hook also runs after the two keys, when the last message seen is WM_KEYDOWN; the
        // comparison keeps the ending timer from starting that early.
        if (!window.Seen.empty() && window.Seen.back() == WM_USER + 1)
            ::SetTimer(window.m_hWnd, 2, 20, nullptr);
    };

    EXPECT_EQ(theApp.Run(), 7);
    // The hook refers to the local window, so it must not stay in the global object after this
    // test.
    theApp.AfterIdle = nullptr;
    EXPECT_EQ(window.Kept, 1);
    // F1 never reaches the window; 'A' does.
    EXPECT_EQ(window.Seen, (std::vector<UINT>{WM_KEYDOWN, WM_USER + 1}));
    // Idle passes once the queue is dry, again after the posted message, none for a timer.
    EXPECT_EQ(theApp.Idle, (std::vector<LONG>{0, 1, 2, 0, 1, 2}));
    EXPECT_EQ(theApp.Exits, 1);
    window.DestroyWindow();
}

} // namespace

// Dalvo's file commands and its About and Settings dialogs in the main frame of a test
// application on a real X server of the suite's own: the shell's dialogs answered by a
// script, copies compared with cmp, the About box against a stored picture.

#include "LasTestSupport.h"

#include <Shell/DalvoApp.h>
#include <Shell/DlgAbout.h>
#include <Shell/MainFrm.h>

#include <Outside/Gdi/Utf16.h>
#include <Outside/Shell/ShellApi.h>

#include "../../Outside/Shell/Tests/DialogScript.h"

#include <gtest/gtest.h>

#include <ZrTesting/RunCommand.h>
// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include "DalvoFrameTest.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ZrTesting::PumpUntil;

class TestApp : public CDalvoApp {};
// One application object serves the whole run, so a setting that one test changes is still there
// for the next; SetUp sets m_temporaryFiles to 0 before a test starts.
TestApp theApp;

// The frame as the program has it, with its message boxes recorded.
class TestFrame : public DalvoTesting::RecordingFrame {
public:
    // Returns at once instead of waiting for a click, so a command that reports something can
    // finish. The tests compare the whole list, so a second message fails them as surely as a
    // missing one.
    void ShowInfoMessage(const CString& text) override { Infos.push_back(text.ToUtf8()); }
    std::vector<std::string> Infos;
};

// Returns the bytes unchanged, line ends included. A file that cannot be opened gives an empty
// string rather than an error, so a caller that indexes the result needs a file known to be there.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// cmp, the peer: true when the two files hold the same bytes.
bool SameBytes(const std::string& a, const std::string& b) {
    // With -s cmp prints nothing and answers by its status: 0 for equal, 1 for different, 2 for
    // trouble. A missing file therefore counts as different.
    return ZrTesting::RunCommand({"cmp", "-s", a, b}).status == 0;
}

// Writes one byte into a file in place (the File Source ID of a LAS header).
void Touch(const std::string& path, char value) {
    // Opening for both reading and writing keeps the rest of the file; with out alone the stream
    // would truncate it to nothing. A missing file is not created.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    // Offset 4 follows the four signature bytes "LASF". The tests look at the same place with
    // ReadText(path)[4].
    file.seekp(4);
    file.put(value);
}

using DalvoTesting::ModalSteps;

// The window of the given caption that holds the focus (a modal dialog focuses its first
// control), or the foreground window of that caption.
HWND Foreground(const std::u16string& caption) {
    // The focused window may be a control inside the dialog, so GA_ROOT climbs to its top-level
    // window before the captions are compared. Null means that the dialog is not up yet; the steps
    // below answer false then and are tried again.
    for (HWND window : {GetFocus(), GetForegroundWindow()}) {
        if (window == nullptr)
            continue;
        HWND top = GetAncestor(window, GA_ROOT);
        if (top != nullptr && ShellTesting::TextOf(top) == caption)
            return top;
    }
    return nullptr;
}

// Gives a test a shown frame and a folder of its own. Commands go in as WM_COMMAND and the results
// are read from the view's file list, from the recorded messages and from the files on disk.
class DalvoFiles : public DalvoTesting::FrameTest<TestFrame> {
protected:
    void SetUp() override {
        // A fatal assertion in a called function leaves just that function. The wrapper makes
        // SetUp stop as well, so that it does not go on without a frame.
        ASSERT_NO_FATAL_FAILURE(FrameTest::SetUp());
        // Set before the frame is shown, so that what the program keeps under the XDG data folder
        // lands in the test's folder and not in the user's.
        setenv("XDG_DATA_HOME", (m_folder.Path() / "data").c_str(), 1);
        ASSERT_NO_FATAL_FAILURE(ShowFrame(theApp, 1600, 1200));
        ASSERT_TRUE(View().m_bGLReady);
        theApp.m_temporaryFiles = 0;
    }

    CDalvoView& View() { return m_frame->m_wndView; }
    // Asks the view anew at each call, because opening and closing change the pointer; it is null
    // after Close.
    CLoadedFiles* Files() { return View().m_pFiles; }
    // SendMessage returns when the handler is done, modal dialogs included. Whatever answers a
    // dialog must be set up before this call, and the results can be checked right after it.
    void Command(UINT id) { m_frame->SendMessage(WM_COMMAND, id); }
    std::string Path(const std::string& name) const { return (m_folder.Path() / name).string(); }
    std::string Make(const std::string& name, int seed = 1) {
        const std::string path = Path(name);
        DalvoTesting::MakeLasCli(path, {"--format", "1", "--points", "300", "--seed", std::to_string(seed)});
        return path;
    }
    // Opens through the Open command, the names typed into the dialog.
    void OpenTyped(const std::vector<std::string>& names) {
        // The dialog takes several names as quoted words: a.las and d.lcmp become "a.las" "d.lcmp"
        // with a space after each. The names are widened byte by byte, which is right for ASCII
        // names.
        std::u16string typed;
        for (const std::string& name : names)
            typed += u"\"" + std::u16string(name.begin(), name.end()) + u"\" ";
        // The script must exist before the command is sent, since Command does not return while
        // the dialog is open. One run at the end shows that exactly one dialog was answered.
        ShellTesting::DialogScript script([&](HWND window) {
            ShellTesting::Type(window, typed);
            ShellTesting::Press(window, IDOK);
        });
        Command(ID_FILE_OPEN);
        EXPECT_EQ(script.Runs(), 1);
    }
    void SaveAsTyped(const std::string& path) {
        ShellTesting::DialogScript script([&](HWND window) {
            ShellTesting::Type(window, std::u16string(path.begin(), path.end()));
            ShellTesting::Press(window, IDOK);
        });
        Command(ID_FILE_SAVE_AS);
        EXPECT_EQ(script.Runs(), 1);
    }
    // Gives the names in the order of the file list, and an empty list when nothing is open, so a
    // comparison with expected names also covers a failed opening.
    std::vector<std::string> OpenNames() {
        std::vector<std::string> names;
        if (CLoadedFiles* files = Files())
            for (std::uint32_t i = 0; i < files->GetFileCount(); ++i)
                names.push_back(files->GetFile(i).GetFileName());
        return names;
    }
};

TEST_F(DalvoFiles, OpenTakesTwentyFilesAndSaysWhenItDropsMore) {
    const std::string first = Make("f00.las");
    std::vector<std::string> names{"f00.las"};
    for (int i = 1; i < 25; ++i) {
        // The padded number makes alphabetical and numerical order agree (f07.las before f10.las),
        // so the first twenty are f00 to f19 whether the names are kept as typed or sorted.
        const std::string name = "f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".las";
        fs::copy_file(first, Path(name));
        names.push_back(name);
    }
    OpenTyped(names);
    const std::vector<std::string> expected(names.begin(), names.begin() + 20);
    EXPECT_EQ(OpenNames(), expected) << "the first twenty in the dialog's order";
    EXPECT_EQ(m_frame->Infos, std::vector<std::string>{"Only the first 20 of the chosen files are opened."});
    EXPECT_TRUE(View().m_bLoaded);
}

TEST_F(DalvoFiles, OpenComparesExtensionsWithoutCaseAndRefusesMixedSets) {
    const std::string las = Make("a.las");
    fs::copy_file(las, Path("b.Las"));
    fs::copy_file(las, Path("c.LAS"));
    // The same LAS bytes under the endings .lcmp and .txt show that the choice is made by the
    // extension and not by the content.
    fs::copy_file(las, Path("d.lcmp"));
    fs::copy_file(las, Path("e.txt"));
    OpenTyped({"b.Las", "c.LAS"});
    EXPECT_EQ(OpenNames(), (std::vector<std::string>{"b.Las", "c.LAS"}));
    EXPECT_TRUE(m_frame->Infos.empty());
    // A mixed set, or a file of another kind, is refused before anything closes.
    const std::vector<std::vector<std::string>> refused = {{"a.las", "d.lcmp"}, {"d.lcmp", "a.las"}, {"e.txt"}};
    for (const std::vector<std::string>& names : refused) {
        SCOPED_TRACE(names.front());
        // The list is compared as a whole, so the message of the previous round has to go first.
        m_frame->Infos.clear();
        OpenTyped(names);
        EXPECT_EQ(m_frame->Infos, std::vector<std::string>{"Choose LAS files or one LCMP archive."});
        EXPECT_EQ(OpenNames(), (std::vector<std::string>{"b.Las", "c.LAS"})) << "what was open stays";
        EXPECT_TRUE(View().m_bLoaded);
    }
}

TEST_F(DalvoFiles, ARecentFileInCapitalsReopensAndCloseClearsEverything) {
    const std::string las = Make("scan.LAS");
    // The newest entry stands first in the recent list, which is why ID_FILE_MRU_FILE1 below opens
    // this file.
    theApp.AddToRecentFileList(CString::FromUtf8(las));
    Command(ID_FILE_MRU_FILE1);
    EXPECT_EQ(OpenNames(), std::vector<std::string>{"scan.LAS"});
    EXPECT_TRUE(View().m_bLoaded);
    EXPECT_EQ(View().m_paintCount, 0);
    ASSERT_NE(m_frame->m_pLoadedFiles, nullptr);
    EXPECT_GT(m_frame->m_pLoadedFiles->GetSubItemCount(), 0);
    // Moves the view away from Top, so that the check after Close sees a real reset and not a
    // value that was there before.
    View().m_standardView = 310;

    Command(ID_FILE_CLOSE);
    EXPECT_EQ(Files(), nullptr);
    EXPECT_FALSE(View().m_bLoaded);
    EXPECT_TRUE(View().m_bNavigationLocked);
    EXPECT_EQ(View().m_pWaveFrame, nullptr);
    EXPECT_EQ(View().m_standardView, 307) << "back to the Top view";
    EXPECT_EQ(m_frame->m_pLoadedFiles->GetSubItemCount(), 0) << "the file lists are emptied";
    // An entry that no longer exists: the view reports it, the program goes on.
    fs::remove(las);
    Command(ID_FILE_MRU_FILE1);
    EXPECT_EQ(Files(), nullptr);
}

TEST_F(DalvoFiles, SaveCopiesTheWorkingCopiesHomeOnlyWithTemporaryFiles) {
    const std::string home = Make("home.las");
    const std::string original = ReadText(home);
    theApp.AddToRecentFileList(CString::FromUtf8(home));
    // Off: Save does nothing.
    Command(ID_FILE_MRU_FILE1);
    // Marks the opened file itself. If Save wrote anything back here, the 7 would be at risk; the
    // check below finds it still in place.
    Touch(home, 7);
    Command(ID_FILE_SAVE);
    EXPECT_TRUE(m_frame->Errors.empty());
    EXPECT_EQ(ReadText(home)[4], 7);
    // Puts the first bytes back for the second half. The unnamed stream closes at the end of the
    // statement, so the file is complete before it is opened again.
    std::ofstream(home, std::ios::binary) << original;

    // From here on, opening a file copies it into the work folder: GetFilePath names the copy, and
    // GetHomePath keeps the place it came from.
    theApp.m_temporaryFiles = 1;
    theApp.m_decompressPath = Path("work");
    fs::create_directories(theApp.m_decompressPath);
    Command(ID_FILE_MRU_FILE1);
    ASSERT_NE(Files(), nullptr);
    const std::string copy = Files()->GetFile(0).GetFilePath();
    EXPECT_EQ(copy, Path("work/home.las"));
    EXPECT_EQ(Files()->GetHomePath(0), home);
    // Changes the copy alone. The two files must differ before Save, otherwise their being equal
    // afterwards would prove nothing.
    Touch(copy, 9);
    EXPECT_FALSE(SameBytes(copy, home));
    Command(ID_FILE_SAVE);
    EXPECT_TRUE(m_frame->Errors.empty());
    EXPECT_TRUE(SameBytes(copy, home)) << "the working copy went home";

    // A working copy that is gone: the error is shown and home stays whole.
    fs::remove(copy);
    Command(ID_FILE_SAVE);
    EXPECT_EQ(m_frame->Errors, std::vector<std::string>{"CLASReader::CopyFile - File could not be open."});
    // The 9 came home with the Save before; together with the unchanged size it shows that the
    // failed Save neither truncated nor replaced the file.
    EXPECT_EQ(ReadText(home)[4], 9);
    EXPECT_EQ(ReadText(home).size(), original.size());
    for (const auto& entry : fs::directory_iterator(m_folder.Path()))
        EXPECT_EQ(entry.path().filename().string().find(".home.las."), std::string::npos) << "no temporary file left";
}

TEST_F(DalvoFiles, SaveAsCopiesTheVisibleFileAndTheNextSaveWritesThere) {
    const std::string a = Make("a.las");
    OpenTyped({"a.las"});
    ASSERT_NE(Files(), nullptr);
    // Without temporary files the program goes on with the new file.
    SaveAsTyped(Path("b.las"));
    EXPECT_TRUE(SameBytes(a, Path("b.las")));
    EXPECT_EQ(Files()->GetFile(0).GetFilePath(), Path("b.las"));
    // Onto itself, once the overwrite is confirmed: nothing is copied, nothing is lost.
    const std::string before = ReadText(Path("b.las"));
    {
        // The confirmation opens while SaveAsTyped is still waiting inside the command, so its
        // answer has to be prepared beforehand.
        ModalSteps confirm({[] {
            HWND box = Foreground(u"Confirm Save As");
            if (box == nullptr)
                return false;
            // Posted and not sent, so that the step returns before the box deals with the answer
            // and closes.
            PostMessageW(box, WM_COMMAND, IDYES, 0);
            return true;
        }});
        SaveAsTyped(Path("b.las"));
        EXPECT_EQ(confirm.Done(), 1u);
    }
    // A copy that opened its target for writing first would empty the file when source and target
    // are the same. Comparing with the bytes read earlier would show that.
    EXPECT_EQ(ReadText(Path("b.las")), before);
    EXPECT_TRUE(m_frame->Errors.empty());

    theApp.m_temporaryFiles = 1;
    theApp.m_decompressPath = Path("work");
    fs::create_directories(theApp.m_decompressPath);
    OpenTyped({"a.las"});
    const std::string copy = Files()->GetFile(0).GetFilePath();
    SaveAsTyped(Path("c.las"));
    EXPECT_TRUE(SameBytes(copy, Path("c.las")));
    EXPECT_EQ(Files()->GetFile(0).GetFilePath(), copy) << "still the working copy";
    // The 5 goes into the working copy after Save As, so it can reach c.las through the next Save
    // and in no other way. Neither a.las, the first home, nor b.las may receive it.
    Touch(copy, 5);
    Command(ID_FILE_SAVE);
    EXPECT_TRUE(SameBytes(copy, Path("c.las"))) << "Save writes where Save As chose";
    EXPECT_TRUE(SameBytes(a, Path("b.las"))) << "the earlier home is left alone";
    EXPECT_NE(ReadText(a)[4], 5);

    // A target in a folder that does not exist: an error, no file.
    SaveAsTyped(Path("nowhere/d.las"));
    EXPECT_FALSE(m_frame->Errors.empty());
    EXPECT_FALSE(fs::exists(Path("nowhere")));
}

TEST_F(DalvoFiles, SettingsChangeOnOkOnly) {
    theApp.m_decompressPath = Path("first");
    theApp.m_temporaryFiles = 0;
    fs::create_directories(Path("chosen"));
    // Cancel comes first because OK changes both settings, and each round expects to find the path
    // "first" and an empty check box.
    for (const int button : {IDCANCEL, IDOK}) {
        SCOPED_TRACE(button == IDOK ? "OK" : "Cancel");
        std::u16string shown, shownAfter, pickerTitle;
        // Starts as true, so the check for an empty box fails if the step did not run.
        bool checked = true;
        // The folder picker opens in the middle of the Settings step, when button 1009 is pressed,
        // so its script must already be waiting.
        ShellTesting::DialogScript picker([&](HWND window) {
            pickerTitle = ShellTesting::TextOf(window);
            ShellTesting::Type(window, Outside::ToUtf16(Path("chosen")));
            ShellTesting::Press(window, IDOK);
        });
        ModalSteps steps({[&] {
            HWND dialog = Foreground(u"Settings");
            if (dialog == nullptr)
                return false;
            shown = ShellTesting::Text(dialog, 1010);
            checked = IsDlgButtonChecked(dialog, 1008) == BST_CHECKED;
            // Comes back after the picker has closed, so field 1010 can be read again on the next
            // line.
            ShellTesting::Press(dialog, 1009);
            shownAfter = ShellTesting::Text(dialog, 1010);
            // Turns the box from off to on. With Cancel this change must be lost, with OK it must
            // arrive as 1.
            ShellTesting::Press(dialog, 1008);
            PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(button), 0);
            return true;
        }});
        Command(ID_APP_SETTINGS);
        EXPECT_EQ(steps.Done(), 1u);
        EXPECT_EQ(shown, Outside::ToUtf16(Path("first")));
        EXPECT_FALSE(checked);
        EXPECT_EQ(pickerTitle, u"Temporary files location");
        // The picker gives the folder with its links resolved. The expected path is made canonical
        // too, or the comparison would fail where the temporary folder lies behind a link.
        EXPECT_EQ(shownAfter, Outside::ToUtf16(fs::canonical(Path("chosen")).string()));
        if (button == IDCANCEL) {
            EXPECT_EQ(theApp.m_decompressPath, Path("first")) << "Cancel discards";
            EXPECT_EQ(theApp.m_temporaryFiles, 0);
        } else {
            EXPECT_EQ(theApp.m_decompressPath, fs::canonical(Path("chosen")).string());
            EXPECT_EQ(theApp.m_temporaryFiles, 1);
        }
    }
}

TEST_F(DalvoFiles, AboutShowsTheVersionAndOpensTheWebSite) {
    const fs::path opener = m_folder.Path() / "opener";
    const fs::path record = m_folder.Path() / "record";
    // The script writes one line per argument to record.part and then renames it. A rename within
    // a folder happens in one go, so once record exists its content is complete.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << record.string() << ".part\nmv " << record.string()
                          << ".part " << record.string() << "\n";
    fs::permissions(opener, fs::perms::owner_all);
    ZRShell_SetOpener(opener.c_str());
    std::u16string version, title, link;
    bool pictured = false;
    ModalSteps steps({[&] {
        HWND dialog = Foreground(u"About");
        if (dialog == nullptr)
            return false;
        version = ShellTesting::Text(dialog, 1001);
        title = ShellTesting::TextOf(dialog);
        link = ShellTesting::Text(dialog, 1005);
        // Paints what is still pending, so that the picture is compared with a finished dialog.
        UpdateWindow(dialog);
        ZrTesting::ExpectLooksLike(m_display, ZRUser_GetNativeWindow(dialog),
                                   std::string(ZR_TEST_PICTURES) + "/dalvo-about.png");
        pictured = true;
        ShellTesting::Press(dialog, 1005);
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        return true;
    }});
    Command(ID_APP_ABOUT);
    EXPECT_EQ(steps.Done(), 1u);
    EXPECT_TRUE(pictured);
    EXPECT_EQ(version, std::u16string(u"Version ") + ZR_PROJECT_VERSION_TEXT);
    EXPECT_EQ(title, u"About");
    EXPECT_EQ(link, u"https://www.halvern.example/");
    // The opener is a process of its own and may finish after the dialog has closed, so the test
    // polls for up to 30 seconds. If the record does not appear, ReadText gives an empty string
    // and the comparison fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ReadText(record), "https://www.halvern.example/\n");
    // The opener setting outlasts the test, but the script vanishes with the test's folder.
    ZRShell_SetOpener(nullptr);
}

// About says what the program reads (LAS 1.0 to 1.4), and Return typed on the keyboard closes it
// (the focus starts on Close, not on the link).
TEST_F(DalvoFiles, AboutSaysWhatIsReadAndReturnClosesIt) {
    const fs::path opener = m_folder.Path() / "opener";
    const fs::path record = m_folder.Path() / "record";
    std::ofstream(opener) << "#!/bin/sh\ntouch " << record.string() << "\n";
    fs::permissions(opener, fs::perms::owner_all);
    ZRShell_SetOpener(opener.c_str());
    std::u16string description;
    HWND about = nullptr;
    const auto typedAt = std::make_shared<std::chrono::steady_clock::time_point>();
    // The first step types Return. The second is a way out that cancels the dialog after ten
    // seconds, so a Return without effect fails the test and does not hang it; Done() is 1 when
    // the way out was not needed.
    ModalSteps steps({[&] {
                          about = Foreground(u"About");
                          // The key goes to whatever has the focus on the X server, so the step
                          // waits until the dialog can be seen.
                          if (about == nullptr || !::IsWindowVisible(about))
                              return false;
                          description = ShellTesting::Text(about, 1002);
                          ZrTesting::PressKey(m_display, XK_Return);
                          *typedAt = std::chrono::steady_clock::now();
                          return true;
                      },
                      [&] {
                          // Still open ten seconds after Return: closed for the test to go on.
                          if (std::chrono::steady_clock::now() - *typedAt < std::chrono::seconds(10))
                              return false;
                          PostMessageW(about, WM_COMMAND, IDCANCEL, 0);
                          return true;
                      }});
    const auto before = std::chrono::steady_clock::now();
    Command(ID_APP_ABOUT);
    EXPECT_EQ(steps.Done(), 1u) << "About stayed open after Return";
    // The limit lies below the ten seconds of the way out, so a dialog closed by that step fails
    // here too.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(9)) << "Return closes About";
    EXPECT_NE(Outside::ToUtf8(description).find("LAS files of versions 1.0 to 1.4"), std::string::npos)
        << Outside::ToUtf8(description);
    // Gives an opener that was started by mistake the time to create the record before its absence
    // is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(record)) << "Return opened the web site";
    ZRShell_SetOpener(nullptr);
}

TEST(DalvoAboutText, TheVersionFormatTakesNumbersOnly) {
    struct Case {
        const char16_t* format;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"Version %i.%i", u"Version 2.9"},      {u"Različica %d.%d", u"Različica 2.9"},
        {u"%i%% %s %n %i %i", u"2% %s %n 9 %i"}, {u"no numbers", u"no numbers"},
        {u"ends with %", u"ends with %"},
    };
    // The numbers 2 and 9 fill the first two %i or %d in turn, and %% becomes a single %. Other
    // letters, a third %i and a lone % at the end stay as written: "%i%% %s %n %i %i" gives "2% %s
    // %n 9 %i".
    for (const Case& c : cases)
        EXPECT_EQ(std::u16string(CDlgAbout::FormatNumbers(c.format, 2, 9).GetString()), c.expected);
}

} // namespace

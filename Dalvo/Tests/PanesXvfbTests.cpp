// Dalvo's property panes and the waveform window on an X server of the suite's own: the
// header and records of the loaded files against numpy's decoding, the picked point's
// fields, the waveform descriptors and the plot, its stepping and its picture.

#include "LasTestSupport.h"

#include <Las/PointRecords.h>
#include <Shell/DalvoApp.h>
#include <Shell/DlgDTMGeneration.h>
#include <Shell/MainFrm.h>
#include <Shell/WaveFrame.h>
#include <Terrain/CDtmGrid.h>
#include <Terrain/CRoadGrid.h>

#include "../../Outside/Shell/Tests/DialogScript.h"

#include <gtest/gtest.h>

#include <ZrTesting/RunCommand.h>
// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include "DalvoFrameTest.h"

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves the declaration of environ to the program. It is handed to posix_spawnp so that the
// child gets this process's environment.
extern char** environ;

using DalvoTesting::MakeLas;
using ZrTesting::PixelAt;
using ZrTesting::PumpUntil;

namespace {

// The application object lives at file scope and is therefore built before the tests run. The
// fixture hands it to ShowFrame, and some tests call its PreTranslateMessage and OnIdle directly,
// since no program loop runs here.
class TestApp : public CDalvoApp {};
TestApp theApp;

using TestFrame = DalvoTesting::RecordingFrame;
using DalvoTesting::Probe;

// The text comes from the row's own formatting, so the tests compare what the grid displays rather
// than the stored variant. For a group with a value list it is the joined text of its rows, such
// as "65535; 2; 3".
std::string Value(CMFCPropertyGridProperty* row) { return CString(row->FormatProperty()).ToUtf8(); }
std::string Name(const CMFCPropertyGridProperty* row) { return CString(row->GetName()).ToUtf8(); }

// One string holds all four edges, so a failed comparison prints both rectangles in full.
std::string Corners(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Every row below a row, depth first.
void Walk(CMFCPropertyGridProperty* row, const std::function<void(CMFCPropertyGridProperty*)>& visit) {
    // The row passed in is visited as well, so counts made with Walk include the top row itself.
    visit(row);
    for (int i = 0; i < row->GetSubItemsCount(); ++i)
        Walk(row->GetSubItem(i), visit);
}

// A program's standard output, read while this thread's messages run (xclip asks the
// program that owns the selection).
std::optional<std::string> OutputWhilePumping(const std::vector<std::string>& command) {
    // The read end must not block: while the child waits for the selection, this thread has to go
    // on running messages to answer it. Close-on-exec keeps the pipe's own descriptors out of the
    // child; the copy that adddup2 makes as descriptor 1 stays open there.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // The pointers refer to the strings in command, which outlive the spawn call. The cast only
    // satisfies the char* signature, and the list has to end with a null pointer.
    std::vector<char*> argv;
    for (const std::string& part : command)
        argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH and returns an error number instead of setting errno, so 0 is the
    // one result that means a child exists. The actions and the write end are released on both
    // outcomes.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return std::nullopt;
    }
    std::string output;
    int status = 0;
    bool done = false;
    // Each pass empties the pipe before it looks at the child, so long output does not pile up.
    // WNOHANG makes waitpid return 0 while the child runs and its pid once it has ended, which
    // also reaps it.
    PumpUntil([&] {
        char buffer[256];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
            output.append(buffer, static_cast<std::size_t>(n));
        done = waitpid(pid, &status, WNOHANG) == pid;
        return done;
    });
    // The child may write and exit between the last read and waitpid, so what is still in the pipe
    // is read once more.
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    // The child outlasted the wait: it is killed and then reaped with a blocking waitpid, so no
    // zombie stays behind. A child that is done has been reaped already, and its pid must not be
    // signalled.
    if (!done) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return std::nullopt;
    }
    // WEXITSTATUS has a meaning only after WIFEXITED, hence the order. Death by a signal or a
    // nonzero status gives nullopt, whatever was printed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? std::optional<std::string>(output) : std::nullopt;
}

// How many of them are shown.
int WindowsTitled(::Display* display, const std::string& title) {
    // IsViewable requires the window and its ancestors to be mapped, so one that exists but is
    // hidden counts as 0.
    int shown = 0;
    for (::Window window : ZrTesting::TopLevelsTitled(display, title)) {
        XWindowAttributes attributes{};
        shown += XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable ? 1 : 0;
    }
    return shown;
}

// Asks the server's windows of this title to close, as a window manager's close does.
void CloseWindowsTitled(::Display* display, const std::string& title) {
    // This only sends the requests. The windows go when this thread's messages run, so the caller
    // has to pump before it counts them again.
    for (::Window window : ZrTesting::TopLevelsTitled(display, title))
        ZrTesting::SendClose(display, window);
}

// The waveform test file (LAS 1.3, format 4): descriptor 1 of 8 bits, descriptor 2 of 16
// bits, and points whose packets test the plot's cases.
constexpr const char* WaveFile = R"(
import struct
wave = [abs(150 - 5 * i) * 2 for i in range(60)]          # largest 300, smallest 0
falling = [600 - 10 * i for i in range(60)]
negative = [-5] * 4
data = struct.pack('<60h', *wave) + struct.pack('<60h', *falling) + struct.pack('<4h', *negative)
def point(index, offset, size, x=123456):
    return dict(X=x, Y=7, Z=9, intensity=11, classification=2, scan_angle=-12, gps_time=1.5,
                wave_packet_index=index, wave_byte_offset=60 + offset, wave_packet_size=size,
                wave_return_location=2.5, wave_xt=0.25, wave_yt=0.5, wave_zt=0.75)
pts = [point(2, 0, 120), point(2, 120, 120, x=123457), point(0, 0, 120), point(1, 0, 120), point(3, 0, 120),
       point(2, 0, 1), point(2, 240, 8), point(2, 0, 100000)]
lw.write_las(out, pts, version=(1, 3), point_format=4, scale=0.01, offset=(500000, 0, 0),
             waveform_descriptors=[lw.WaveformDescriptor(1, bits_per_sample=8, samples=60, spacing_ps=1000, gain=0.5),
                                   lw.WaveformDescriptor(2, bits_per_sample=16, samples=60, spacing_ps=1000)],
             waveform_data=data)
)";

// Each test gets a frame of its own, shown on the suite's X server with a window manager. The
// usual course is Make, which writes a file with Python, then Open, then commands sent to the
// frame or a pane, and last a look at the members the panes keep. SendMessage returns when the
// handler is done, so its results can be checked at once; what goes through the X server or the
// window manager has to be waited for.
class DalvoPanes : public DalvoTesting::FrameTest<TestFrame> {
protected:
    // Runs the messages as the program's loop does (the application's PreTranslateMessage
    // first) until the condition holds; false after 30 s.
    bool PumpAsTheProgram(const std::function<bool()>& condition) {
        // A steady clock is unaffected by changes of the system time. The condition is tested
        // before the deadline, so one that already holds returns true without running a message.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // The wait ends after 20 ms even without input, so a condition that no message
            // announces is still polled. MWMO_INPUTAVAILABLE also wakes it for input that was
            // queued before the call.
            MsgWaitForMultipleObjectsEx(0, nullptr, 20, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            MSG msg;
            // A message that PreTranslateMessage has taken must not be dispatched as well. MFC
            // handles dialog keys at this point, which is how Escape reaches the terrain dialog in
            // the test below.
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                if (!theApp.PreTranslateMessage(&msg)) {
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                }
        }
        return true;
    }
    void SetUp() override {
        // An ASSERT inside a called function returns from that function only. The wrapper ends
        // SetUp too, so the later steps do not run without a frame.
        ASSERT_NO_FATAL_FAILURE(FrameTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(ShowFrame(theApp, 1600, 1200));
        // The frame's layout follows the manager's fitting at its WM_SIZE: the status bar at the
        // bottom of the smaller client area.
        ASSERT_TRUE(ZrTesting::PumpUntilAtClientBottom(m_hwnd, m_frame->m_wndStatusBar.m_hWnd));
    }
    // These three return references to members of the frame, so they are valid only while m_frame
    // is.
    CDalvoView& View() { return m_frame->m_wndView; }
    CPropertiesFileWnd& FilePane() { return m_frame->m_wndFileProperties; }
    CPropertiesPointWnd& PointPane() { return m_frame->m_wndPointProperties; }
    std::string Path(const std::string& name) { return (m_folder.Path() / name).string(); }
    // The files are closed first, so a test can call this repeatedly and file indices start at 0
    // again. Closing also destroys the open waveform windows: pointers to them must not be used
    // after this call.
    void Open(const std::vector<std::string>& paths) {
        m_frame->SendMessage(WM_COMMAND, ID_FILE_CLOSE);
        View().OpenLasFiles(paths.data(), static_cast<int>(paths.size()));
    }
    // The code is Python that uses the names out, the path to write, and lw, the LAS writer. The
    // path is returned so that the call can stand directly inside Open.
    std::string Make(const std::string& name, const std::string& code) {
        const std::string path = Path(name);
        MakeLas(path, code);
        return path;
    }
    // numpy's values of a file's header, in the pane's order.
    std::vector<std::string> NumpyHeader(const std::string& path) {
        // The script prints one value a line, and the lines have to come in the order of the
        // pane's m_rows because the tests compare the two lists whole. An empty line is kept as an
        // empty value. A failed run is reported here but does not stop the test.
        const ZrTesting::CommandResult result =
            ZrTesting::RunCommand({"/usr/bin/python3", DalvoTesting::TestingData("Las/dalvo_header_numpy.py"), path});
        EXPECT_EQ(result.status, 0);
        std::vector<std::string> lines;
        std::istringstream in(result.output);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Hidden rows are read too, so this works before and after files are loaded.
    std::vector<std::string> HeaderValues() {
        std::vector<std::string> values;
        for (CMFCPropertyGridProperty* row : FilePane().m_rows)
            values.push_back(Value(row));
        return values;
    }
    // SetCurSel changes the selection without telling the parent, so the notification that a
    // user's choice would cause is sent by hand.
    void SelectFile(int index) {
        FilePane().m_wndFileList.SetCurSel(index);
        FilePane().SendMessage(WM_COMMAND, MAKEWPARAM(ID_FILE_SELECTOR, CBN_SELCHANGE),
                               reinterpret_cast<LPARAM>(FilePane().m_wndFileList.m_hWnd));
    }
    // PixelAt on the root window and ClickAt need screen coordinates, while the layout code gives
    // client coordinates.
    POINT OnScreen(const CWnd& window, int x, int y) {
        POINT p{x, y};
        ::ClientToScreen(window.m_hWnd, &p);
        return p;
    }
};

// A small file of format 1 in LAS 1.2 with the header fields the cases need.
std::string HeaderCode(const std::string& overrides) {
    // The overrides are pasted in as further keyword arguments of write_las. They must not name
    // version or point_format again, since Python refuses a repeated keyword. The nine points run
    // from x 1000 to 1008 and y 2000 to 2016, which the image in the map colour test relies on.
    return "pts = [dict(x=1000 + i, y=2000 + 2 * i, z=30 + i, intensity=i, return_number=1 + i % 2,\n"
           "            number_of_returns=2, gps_time=10.5 * i) for i in range(9)]\n"
           "lw.write_las(out, pts, version=(1, 2), point_format=1, " +
           overrides + ")";
}

} // namespace

TEST_F(DalvoPanes, TheFilePaneListsTheFilesAndShowsNumpysHeaderOfTheChosenOne) {
    // b: GUID data 1 with only its top bit set, a system identifier of all 32 characters.
    const std::string b =
        Make("b.las", HeaderCode("guid=struct.pack('<IHH8B', 0x80000000, 7, 8, 1, 2, 3, 4, 5, 6, 7, 255),\n"
                                 "system_identifier='S' * 32, generating_software='gen', file_source_id=65535,\n"
                                 "creation=(366, 2024), scale=(0.001, 0.01, 0.1), offset=(1.5, -2.25, 3)")
                          .insert(0, "import struct\n"));
    // The second record fills its 16-byte user id and 32-byte description completely, so no zero
    // byte ends them. The third has a zero byte inside its data.
    const std::string a = Make("a.las", "pts = [dict(x=5, y=6, z=7)] * 3\n"
                                        "lw.write_las(out, pts, version=(1, 3), point_format=1, vlrs=[\n"
                                        "  lw.Vlr('first', 1, b'abc', 'one'), lw.Vlr('U' * 16, 65535, b'', 'D' * 32),\n"
                                        "  lw.Vlr('third', 3, b'xy\\0zz', 'three', reserved=43981)])");
    CPropertiesFileWnd& pane = FilePane();
    // The header group is in the list from the start and merely hidden, hence a count of 1 before
    // any file is open.
    EXPECT_EQ(pane.m_wndPropList.GetPropertyCount(), 1);
    EXPECT_FALSE(pane.m_pHeader->IsVisible()) << "empty until files are set";
    // A file that fails leaves no empty rows behind.
    Open({Path("no-such.las")});
    EXPECT_FALSE(pane.m_pHeader->IsVisible()) << "the header rows of no file";
    Open({b, a});
    ASSERT_EQ(pane.m_wndFileList.GetCount(), 2);
    CString first, second;
    pane.m_wndFileList.GetLBText(0, first);
    pane.m_wndFileList.GetLBText(1, second);
    // b was passed first and stays first: the list keeps the order of opening and does not sort.
    EXPECT_EQ(first.ToUtf8(), "b.las");
    EXPECT_EQ(second.ToUtf8(), "a.las");
    EXPECT_EQ(pane.m_wndFileList.GetCurSel(), 0);

    // The tree: the value rows, the points' bounds and ten groups, none editable.
    int values = 0, groups = 0, editable = 0;
    // The conditional picks the counter to raise. The walk finds one value row more than m_rows
    // holds, because the row of the points' bounds is not among them.
    Walk(pane.m_pHeader, [&](CMFCPropertyGridProperty* row) {
        (row->IsGroup() ? groups : values) += 1;
        editable += row->IsAllowEdit() ? 1 : 0;
    });
    EXPECT_EQ(values, static_cast<int>(CPropertiesFileWnd::HeaderRowCount) + 1);
    EXPECT_EQ(groups, 10);
    EXPECT_EQ(editable, 0);
    EXPECT_TRUE(pane.m_pHeader->IsVisible());

    // The comparison with numpy covers the whole header. The fixed values after it do not depend
    // on the script: GUID data 1 is 0x80000000, which is 2147483648 unsigned and would be negative
    // as a signed 32-bit number.
    std::vector<std::string> shown = HeaderValues();
    EXPECT_EQ(shown, NumpyHeader(b));
    EXPECT_EQ(shown[3], "2147483648") << "never negative";
    EXPECT_EQ(shown[16], std::string(32, 'S')) << "the identifier alone, not the software after it";
    EXPECT_EQ(shown[43], "0") << "a LAS 1.2 file has no waveform start";
    EXPECT_EQ(Name(pane.m_rows[6]), "[1]");
    EXPECT_EQ(Value(pane.m_groups[1]), "1; 2; 3; 4; 5; 6; 7; 255") << "the value list joins its rows";
    EXPECT_EQ(Name(pane.m_groups[3]), "The Return Number is the pulse return number for a given output pulse.");
    EXPECT_EQ(CString(pane.m_rows[0]->GetDescription()).ToUtf8(),
              "The file signature must contain the four Characters LASF, and is required by the LAS specification.");

    SelectFile(1);
    EXPECT_EQ(HeaderValues(), NumpyHeader(a));

    // Three records: one collapsed group, replaced (never doubled) by a second press.
    for (int press = 0; press < 2; ++press) {
        pane.SendMessage(WM_COMMAND, ID_FILE_SHOW_VLRS);
        ASSERT_NE(pane.m_pVLRs, nullptr);
        EXPECT_EQ(pane.m_wndPropList.GetPropertyCount(), 2);
    }
    CMFCPropertyGridProperty* vlrs = pane.m_pVLRs;
    EXPECT_EQ(Name(vlrs), "Variable Lenght Record");
    EXPECT_FALSE(vlrs->IsExpanded());
    ASSERT_EQ(vlrs->GetSubItemsCount(), 3);
    // The columns are reserved word, user id, record id, length, description and data. The third
    // record's data is five bytes, xy, a zero and zz: the length says 5 while the text ends at the
    // zero.
    const std::vector<std::vector<std::string>> records = {
        {"0", "first", "1", "3", "one", "abc"},
        {"0", std::string(16, 'U'), "65535", "0", std::string(32, 'D'), ""},
        {"43981", "third", "3", "5", "three", "xy"},
    };
    // The numbers in the names start at 1, the sub-items at 0.
    for (int i = 0; i < 3; ++i) {
        CMFCPropertyGridProperty* record = vlrs->GetSubItem(i);
        EXPECT_EQ(Name(record), "VRL " + std::to_string(i + 1));
        ASSERT_EQ(record->GetSubItemsCount(), 6);
        std::vector<std::string> got;
        for (int k = 0; k < 6; ++k)
            got.push_back(Value(record->GetSubItem(k)));
        EXPECT_EQ(got, records[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_EQ(Name(vlrs->GetSubItem(0)->GetSubItem(5)), "Data");
    // Another file removes the group and shows its own header.
    SelectFile(0);
    // The group that vlrs points to has been taken out of the list, so vlrs is not used from here
    // on.
    EXPECT_EQ(pane.m_pVLRs, nullptr);
    EXPECT_EQ(pane.m_wndPropList.GetPropertyCount(), 1);
    EXPECT_EQ(HeaderValues(), NumpyHeader(b));
    pane.SendMessage(WM_COMMAND, ID_FILE_SHOW_VLRS);
    EXPECT_EQ(pane.m_pVLRs, nullptr) << "b has no records";

    // Closing the files: the header stays visible with empty values and an empty list.
    m_frame->SendMessage(WM_COMMAND, ID_FILE_CLOSE);
    EXPECT_EQ(pane.m_wndFileList.GetCount(), 0);
    EXPECT_TRUE(pane.m_pHeader->IsVisible());
    // The rows themselves stay in place when the files close, so the count is still HeaderRowCount
    // and only the texts are empty.
    EXPECT_EQ(HeaderValues(), std::vector<std::string>(CPropertiesFileWnd::HeaderRowCount, ""));
    pane.SendMessage(WM_COMMAND, ID_FILE_SHOW_VLRS);
    EXPECT_EQ(pane.m_pVLRs, nullptr);
}

TEST_F(DalvoPanes, TheForcedRecordShowsOnlyTheBytesOfTheGap) {
    // The ten bytes of padding lie between the header and the points, far fewer than the 54 bytes
    // a LAS record header needs. The first two, '0' and '1', are 0x30 and 0x31, read as the
    // little-endian word 0x3130 = 12592. The other eight become the user id, and the four
    // remaining fields get nothing.
    const std::string gap = Make("gap.las", HeaderCode("padding=b'0123456789'"));
    Open({gap});
    CPropertiesFileWnd& pane = FilePane();
    EXPECT_EQ(Value(pane.m_rows[0]), "LASF");
    EXPECT_EQ(Value(pane.m_rows[22]), "1") << "the gap read as one record";
    pane.SendMessage(WM_COMMAND, ID_FILE_SHOW_VLRS);
    ASSERT_NE(pane.m_pVLRs, nullptr);
    ASSERT_EQ(pane.m_pVLRs->GetSubItemsCount(), 1);
    CMFCPropertyGridProperty* record = pane.m_pVLRs->GetSubItem(0);
    std::vector<std::string> got;
    for (int k = 0; k < record->GetSubItemsCount(); ++k)
        got.push_back(Value(record->GetSubItem(k)));
    // "01" as the reserved word, the user id from the 8 bytes left, nothing past the gap.
    EXPECT_EQ(got, (std::vector<std::string>{"12592", "23456789", "", "", "", ""}));
}

TEST_F(DalvoPanes, AlphabeticalOrderStopsExpandingAndTheSortButtonShowsPressed) {
    Open({Make("a.las", HeaderCode("system_identifier='alpha'"))});
    CPropertiesFileWnd& pane = FilePane();
    CMFCPropertyGridProperty* guid = pane.m_groups[1];
    // The group is collapsed first, so a command that expanded it would show.
    guid->Expand(FALSE);
    pane.SendMessage(WM_COMMAND, ID_PANE_SORT_ALPHABETIC);
    ASSERT_TRUE(pane.m_wndPropList.IsAlphabeticMode());
    pane.SendMessage(WM_COMMAND, ID_PANE_EXPAND_ALL);
    EXPECT_FALSE(guid->IsExpanded()) << "nothing expands in alphabetical order";
    // MFC refreshes the toolbar's checked and enabled states in idle processing. No program loop
    // runs in the test, so one idle pass is made by hand before the styles are read.
    theApp.OnIdle(0);
    CMFCToolBar& bar = pane.m_wndToolBar;
    ASSERT_EQ(bar.GetCount(), 4);
    EXPECT_EQ(bar.GetItemID(1), ID_PANE_SORT_ALPHABETIC);
    EXPECT_EQ(bar.GetButtonStyle(1) & TBBS_CHECKED, static_cast<UINT>(TBBS_CHECKED));
    EXPECT_EQ(bar.GetButtonStyle(3) & TBBS_DISABLED, 0u) << "242 is the pane's";
    EXPECT_FALSE(bar.AllowShowOnList());
    const CRect sort = bar.GetItemRect(1);
    // One pixel inside the button's corner lies on its background, clear of the icon. Painting
    // follows the state change later, so the colour is waited for.
    EXPECT_TRUE(PumpUntil([&] {
        const POINT p = OnScreen(bar, sort.left + 1, sort.top + 1);
        return PixelAt(m_display, DefaultRootWindow(m_display), p.x, p.y) == 0xFFE294;
    })) << "drawn pressed";
    // Back to the tree: the expand command opens every group again.
    const CRect expand = bar.GetItemRect(0);
    pane.SendMessage(WM_COMMAND, ID_PANE_SORT_ALPHABETIC);
    EXPECT_FALSE(pane.m_wndPropList.IsAlphabeticMode());
    // This time the command comes from a real click at the button's centre rather than from
    // SendMessage, so the path from the X server through the toolbar to the pane is tested as
    // well.
    const POINT click = OnScreen(bar, (expand.left + expand.right) / 2, (expand.top + expand.bottom) / 2);
    ZrTesting::ClickAt(m_display, click.x, click.y);
    EXPECT_TRUE(PumpUntil([&] { return guid->IsExpanded() != FALSE; })) << "the toolbar's click reaches the pane";
}

TEST_F(DalvoPanes, ReadOnlyValuesCanBeCopiedAndThePanesStay) {
    Open({Make("a.las", HeaderCode("system_identifier='Copied text'"))});
    CPropertiesFileWnd& pane = FilePane();
    CMFCPropertyGridCtrl& grid = pane.m_wndPropList;
    // Row 16 is the system identifier, set to the text that the clipboard is compared with.
    CMFCPropertyGridProperty* row = pane.m_rows[16];
    grid.EnsureVisible(row, TRUE);
    // Scrolling to the row does not give it a place at once; its rectangle is empty until the grid
    // has laid it out, and a click point taken from it earlier would be wrong.
    ASSERT_TRUE(PumpUntil([&] { return !row->GetRect().IsRectEmpty(); }));
    const CRect rect = row->GetRect();
    // Ten pixels in from the right edge lies in the value column, where a click opens the editor.
    const POINT p = OnScreen(grid, rect.right - 10, (rect.top + rect.bottom) / 2);
    ZrTesting::ClickAt(m_display, p.x, p.y);
    ASSERT_TRUE(PumpUntil([&] { return grid.GetInPlaceWnd() != nullptr; })) << "the editor opens read-only";
    CWnd* editor = grid.GetInPlaceWnd();
    EXPECT_NE(editor->GetStyle() & ES_READONLY, 0u);
    // Typed keys go to the window that has the focus, so nothing may be typed before the editor
    // has it.
    ASSERT_TRUE(PumpUntil([&] { return ::GetFocus() == editor->m_hWnd; }));
    // XTest takes keycodes, which depend on the server's keyboard map, so they are looked up from
    // the key symbols.
    const KeyCode control = XKeysymToKeycode(m_display, XK_Control_L), c = XKeysymToKeycode(m_display, XK_c),
                  x = XKeysymToKeycode(m_display, XK_x);
    // Typing changes nothing; Ctrl+C copies the selected text.
    XTestFakeKeyEvent(m_display, x, True, CurrentTime);
    XTestFakeKeyEvent(m_display, x, False, CurrentTime);
    XTestFakeKeyEvent(m_display, control, True, CurrentTime);
    XTestFakeKeyEvent(m_display, c, True, CurrentTime);
    XTestFakeKeyEvent(m_display, c, False, CurrentTime);
    XTestFakeKeyEvent(m_display, control, False, CurrentTime);
    // Xlib buffers requests. Without the flush the keys could stay in this process while the code
    // below waits for their effect.
    XFlush(m_display);
    std::optional<std::string> copied;
    EXPECT_TRUE(PumpUntil([&] {
        // xclip asks this process for the text, so its output has to be read while messages run.
        // It may also start before Ctrl+C has been handled; the condition then starts it again
        // until the text matches. A failed run gives nullopt, which compares unequal.
        copied = OutputWhilePumping({"xclip", "-o", "-selection", "clipboard", "-display", XServer().Display()});
        return copied == "Copied text";
    })) << copied.value_or("(xclip failed)");
    CString text;
    editor->GetWindowText(text);
    EXPECT_EQ(text.ToUtf8(), "Copied text");
    // Ending the edit with TRUE stores the editor's text in the row; the value and the unmodified
    // flag show that nothing was changed by it.
    EXPECT_TRUE(grid.EndEditItem(TRUE));
    EXPECT_EQ(Value(row), "Copied text");
    EXPECT_FALSE(row->IsModified());

    // Close requests leave both panes open; the point pane hands the focus to its grid.
    FilePane().SendMessage(WM_CLOSE);
    PointPane().SendMessage(WM_CLOSE);
    EXPECT_TRUE(FilePane().IsVisible());
    EXPECT_TRUE(PointPane().IsVisible());
    PointPane().SetFocus();
    // The two panes differ: the point pane passes the focus on to its grid, while the file pane
    // keeps it.
    EXPECT_EQ(::GetFocus(), PointPane().m_wndPropList.m_hWnd);
    FilePane().SetFocus();
    EXPECT_EQ(::GetFocus(), FilePane().m_hWnd);
}

TEST_F(DalvoPanes, ThePointPaneShowsThePickedPointsFieldsByItsFormat) {
    // The raw coordinates become file coordinates as raw x scale + offset: 123456 x 0.01 + 500000
    // = 501234.56. Class 31 fills the five class bits of the byte and the synthetic flag is the
    // next bit, so the row shows 31 + 32 = 63.
    const std::string one =
        Make("one.las", "lw.write_las(out, [dict(X=123456, Y=-5, Z=70000, intensity=65535, return_number=3,\n"
                        "  number_of_returns=5, scan_direction_flag=1, edge_of_flight_line=1, classification=31,\n"
                        "  synthetic=1, scan_angle=-12, user_data=250, point_source_id=65000, gps_time=12.25)],\n"
                        "  version=(1, 2), point_format=1, scale=0.01, offset=(500000, 0, 0))");
    const std::string two = Make("two.las", "lw.write_las(out, [dict(X=1, Y=2, Z=3, red=65535, green=2, blue=3)] * 2,\n"
                                            "  version=(1, 2), point_format=2)");
    Open({one, two});
    CPropertiesPointWnd& pane = PointPane();
    CPointRows& rows = pane.m_rows;
    EXPECT_FALSE(rows.m_pPoint->IsVisible()) << "empty until a point is set";
    // The first two arguments are the file and the point, both counted from 0; -1 for both,
    // further down, clears the pane.
    m_frame->ShowPointProperties(0, 0, 1);
    EXPECT_TRUE(rows.m_pPoint->IsVisible());
    // Fields that format 1 lacks, colour and waveform, hold zeros in hidden rows. What a format
    // offers is therefore told by visibility and not by the values.
    std::vector<std::string> values;
    for (CMFCPropertyGridProperty* row : rows.m_rows)
        values.push_back(Value(row));
    // The file's figures, in double to the scale's hundredths (not a float's 501234.562500).
    const std::vector<std::string> expected = {"501234.56 (123456)",
                                               "-0.05 (-5)",
                                               "700.00 (70000)",
                                               "65535",
                                               "3",
                                               "5",
                                               "1",
                                               "1",
                                               "63",
                                               "-12",
                                               "250",
                                               "65000",
                                               "12.250000",
                                               "0",
                                               "0",
                                               "0",
                                               "0",
                                               "0",
                                               "0",
                                               "0.000000",
                                               "0.000000",
                                               "0.000000",
                                               "0.000000"};
    EXPECT_EQ(values, expected);
    EXPECT_TRUE(rows.m_rows[CPointRows::GpsTime]->IsVisible());
    EXPECT_FALSE(rows.m_pColor->IsVisible());
    EXPECT_FALSE(rows.m_rows[CPointRows::WavePacketDescriptorIndex]->IsVisible());
    EXPECT_FALSE(rows.m_pWavePoint->IsVisible());
    EXPECT_FALSE(Probe(&pane, ID_POINT_WAVEFORM).Enabled) << "format 1 has no waveform";

    m_frame->ShowPointProperties(1, 1, 1);
    // Format 2 carries colour but no GPS time, the reverse of format 1, so both kinds of row have
    // to change when another file's point is chosen.
    EXPECT_FALSE(rows.m_rows[CPointRows::GpsTime]->IsVisible());
    EXPECT_TRUE(rows.m_pColor->IsVisible());
    EXPECT_EQ(Value(rows.m_pColor), "65535; 2; 3");
    EXPECT_FALSE(rows.m_pWavePoint->IsVisible());

    // A point past the file shows empty values, not a missing point.
    m_frame->ShowPointProperties(1, 2, 1);
    // The second file has two points, so index 2 is one past the last. No point is read and the
    // colour rows are hidden too, although the file's format has them.
    EXPECT_EQ(Value(rows.m_rows[CPointRows::X]), "");
    EXPECT_TRUE(rows.m_pPoint->IsVisible());
    EXPECT_FALSE(rows.m_pColor->IsVisible());

    m_frame->ShowPointProperties(-1, -1, 0);
    // The pane must let go of the file list along with the point.
    EXPECT_EQ(pane.m_pFiles, nullptr);
    for (CMFCPropertyGridProperty* row : rows.m_rows)
        EXPECT_EQ(Value(row), "") << Name(row);
    EXPECT_FALSE(rows.m_rows[CPointRows::GpsTime]->IsVisible());
    EXPECT_TRUE(rows.m_pPoint->IsVisible()) << "the base rows stay, empty";
    EXPECT_FALSE(Probe(&pane, ID_POINT_WAVEFORM).Enabled);
    int editable = 0;
    // The walk starts at the top group and so covers the hidden rows as well.
    Walk(rows.m_pPoint, [&](CMFCPropertyGridProperty* row) { editable += row->IsAllowEdit() ? 1 : 0; });
    EXPECT_EQ(editable, 0);
}

TEST_F(DalvoPanes, TheWaveformButtonOpensOneWindowPerPress) {
    Open({Make("wave.las", WaveFile)});
    CPropertiesPointWnd& pane = PointPane();
    m_frame->ShowPointProperties(0, 0, 1);
    EXPECT_TRUE(Probe(&pane, ID_POINT_WAVEFORM).Enabled);
    EXPECT_TRUE(pane.m_rows.m_pWavePoint->IsVisible());
    // The 120 bytes are 60 samples of two bytes.
    EXPECT_EQ(Value(pane.m_rows.m_rows[CPointRows::WaveformPacketSize]), "120");
    EXPECT_EQ(Value(pane.m_rows.m_pWavePoint), "0.250000; 0.500000; 0.750000");
    pane.SendMessage(WM_COMMAND, ID_POINT_WAVEFORM);
    pane.SendMessage(WM_COMMAND, ID_POINT_WAVEFORM);
    // The presses hand back no pointer, so the windows are found on the X server by their title.
    // Two presses have to give two windows, not one that is reused.
    EXPECT_TRUE(PumpUntil([&] { return WindowsTitled(m_display, "Wave Analyzer") == 2; }));
    // The windows close themselves when asked.
    CloseWindowsTitled(m_display, "Wave Analyzer");
    EXPECT_TRUE(PumpUntil([&] { return WindowsTitled(m_display, "Wave Analyzer") == 0; }));
}

TEST_F(DalvoPanes, TheWaveformPanesShowTheDescriptorsAndThePlottedPoint) {
    Open({Make("wave.las", WaveFile)});
    // This refers to the view's own pointer. Open stores the new window through its address, and
    // the window empties it again when it goes.
    CWaveFrame*& slot = View().m_pWaveFrame;
    CWaveFrame* frame = CWaveFrame::Open(&slot, m_frame, View().m_pFiles, 0, 0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(slot, frame);
    CMFCPropertyGridCtrl& descriptors = frame->m_wndDescriptors.m_wndPropList;
    // The second round comes after SetData with the same point. It finds two groups again only if
    // filling the pane replaces the old ones; appending would give four.
    for (int again = 0; again < 2; ++again) {
        ASSERT_EQ(descriptors.GetPropertyCount(), 2);
        for (int i = 0; i < 2; ++i) {
            CMFCPropertyGridProperty* group = descriptors.GetProperty(i);
            EXPECT_EQ(Name(group), "Waveform Packet Descriptor " + std::to_string(i + 1));
            EXPECT_FALSE(group->IsExpanded());
            EXPECT_EQ(group->GetSubItemsCount(), 6);
        }
        frame->SetData(View().m_pFiles, 0, 0);
    }
    std::vector<std::string> first;
    for (int k = 0; k < 6; ++k)
        first.push_back(Value(descriptors.GetProperty(0)->GetSubItem(k)));
    // In order: bits per sample, compression, number of samples, spacing in picoseconds, gain and
    // offset.
    EXPECT_EQ(first, (std::vector<std::string>{"8", "0", "60", "1000", "0.500000", "0.000000"}));
    EXPECT_EQ(Name(descriptors.GetProperty(0)->GetSubItem(0)), "Bits per Sample");

    CPropertiesWavePointWnd& point = frame->m_wndPoint;
    EXPECT_EQ(point.m_wndPropList.GetProperty(0), point.m_pIndex) << "the index first";
    // The point pane shows a scaled coordinate with the raw one in brackets, whereas this window
    // shows the raw integer alone.
    EXPECT_EQ(Value(point.m_rows.m_rows[CPointRows::X]), "123456") << "raw";
    EXPECT_EQ(Value(point.m_pIndex), "0");
    EXPECT_TRUE(point.m_rows.m_pWavePoint->IsVisible());
    EXPECT_FALSE(point.m_rows.m_pColor->IsVisible());
    frame->m_wndView.SendMessage(WM_KEYDOWN, VK_RIGHT);
    EXPECT_EQ(Value(point.m_pIndex), "1");
    // X differs by one between points 0 and 1, so the new value proves that the pane was filled
    // again and not merely renumbered.
    EXPECT_EQ(Value(point.m_rows.m_rows[CPointRows::X]), "123457");

    // A file without descriptors leaves the pane empty.
    Open({Make("plain.las", HeaderCode("system_identifier='x'"))});
    // The frame was destroyed inside Open, so frame, descriptors and point are dangling from here
    // on.
    EXPECT_EQ(slot, nullptr) << "closing the files closed the window";
    // A null slot is allowed: the window is then known only by the returned pointer, and the test
    // destroys it itself.
    CWaveFrame* plain = CWaveFrame::Open(nullptr, m_frame, View().m_pFiles, 0, 0);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->m_wndDescriptors.m_wndPropList.GetPropertyCount(), 0);
    EXPECT_EQ(plain->m_wndView.m_sampleCount, 0u);
    plain->DestroyWindow();
}

TEST_F(DalvoPanes, ThePlotFollowsThePacketAndEveryWindowSteps) {
    // The plots measure 890 x 730 and 890 x 740. Both sides are multiples of ten in both cases,
    // and five more pixels of client width leave the plot's width as it was.
    EXPECT_EQ(Corners(CWaveView::PlotRect(1000, 800)), "60,30,950,760");
    EXPECT_EQ(Corners(CWaveView::PlotRect(1005, 809)), "60,29,950,769");
    Open({Make("wave.las", WaveFile)});
    CWaveFrame* slot = nullptr;
    CWaveFrame* frame = CWaveFrame::Open(&slot, m_frame, View().m_pFiles, 0, 0);
    ASSERT_NE(frame, nullptr);
    CWaveView& view = frame->m_wndView;
    // The samples are |150 - 5i| x 2: 300 at i = 0, 0 at i = 30 and 290 at i = 59, the last.
    EXPECT_EQ(view.m_sampleCount, 60u) << "from the packet's 120 bytes";
    EXPECT_EQ(view.m_maximum, 300);
    EXPECT_EQ(view.m_minimum, 0);

    // The packets that cannot be plotted: no descriptor, the 8-bit one, one past the
    // count, a packet under two bytes, and one the file does not hold.
    struct Case {
        std::uint32_t point;
        std::uint32_t samples;
        int maximum;
    } cases[] = {{2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 4, -5}, {7, 0, 0}, {1, 60, 600}};
    // Point 6 has four samples of -5, so a maximum that started from 0 instead of the first sample
    // would be wrong. Point 1 comes last and loads normally, which shows that the failed packets
    // before it leave nothing behind.
    for (const Case& c : cases) {
        // The point is set directly and loaded by hand, which checks the loading apart from the
        // stepping keys.
        view.m_point = c.point;
        view.LoadWaveform();
        EXPECT_EQ(view.m_sampleCount, c.samples) << c.point;
        EXPECT_EQ(view.m_maximum, c.maximum) << c.point;
        // Painting is run for each case too. That includes plots without samples and point 6,
        // whose largest and smallest values are equal, so that its range is zero.
        view.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    }

    // Stepping stays within the file.
    view.m_point = 0;
    view.SendMessage(WM_KEYDOWN, VK_LEFT);
    EXPECT_EQ(view.m_point, 0u);
    view.m_point = 7;
    // The file has eight points, so 7 is the last and Right has to leave it; 0 is the same limit
    // for Left.
    view.SendMessage(WM_KEYDOWN, VK_RIGHT);
    EXPECT_EQ(view.m_point, 7u);
    view.SendMessage(WM_KEYDOWN, VK_LEFT);
    EXPECT_EQ(view.m_point, 6u);
    view.SendMessage(WM_KEYDOWN, VK_UP);
    EXPECT_EQ(view.m_point, 6u);

    frame->SendMessage(WM_CLOSE);
    // After the close, frame and view are no longer valid; only the slot, a variable of the test,
    // may still be read.
    EXPECT_EQ(slot, nullptr) << "closing empties the opener's slot";

    // A window opened without the view's slot (the point pane's) steps with the arrows typed
    // once the window manager gives it the keyboard, and goes with the files at File Close.
    CWaveFrame* loose = CWaveFrame::Open(nullptr, m_frame, View().m_pFiles, 0, 3);
    ASSERT_NE(loose, nullptr);
    // The handle is kept because File Close destroys the object behind loose. IsWindow can be
    // asked about a stale handle, but the pointer could not be followed.
    const HWND looseWindow = loose->m_hWnd;
    // The real key press goes to the focused window, and the focus arrives only when the window
    // manager activates the new frame.
    ASSERT_TRUE(PumpUntil([&] { return ::GetFocus() == loose->m_wndView.m_hWnd; }));
    ZrTesting::PressKey(m_display, XK_Right);
    EXPECT_TRUE(PumpUntil([&] { return loose->m_wndView.m_point == 4u; }));
    m_frame->SendMessage(WM_COMMAND, ID_FILE_CLOSE);
    EXPECT_FALSE(::IsWindow(looseWindow)) << "File Close destroys it with the files";
}

TEST_F(DalvoPanes, TheWaveformWindowLooksAsStored) {
    Open({Make("wave.las", WaveFile)});
    CWaveFrame* slot = nullptr;
    CWaveFrame* frame = CWaveFrame::Open(&slot, m_frame, View().m_pFiles, 0, 0);
    ASSERT_NE(frame, nullptr);
    CWaveView& view = frame->m_wndView;
    CRect client;
    view.GetClientRect(&client);
    const CRect plot = CWaveView::PlotRect(client.Width(), client.Height());
    // The plot rectangle the view keeps has to match the one worked out from its present client
    // size, because the pixel positions below are derived from it.
    EXPECT_EQ(Corners(view.m_plot), Corners(plot));
    const ::Window native = ZRUser_GetNativeWindow(frame->m_hWnd);
    // The pixels are read from the screen, so the window has to be viewable before anything is
    // sampled.
    ASSERT_TRUE(PumpUntil([&] { return Viewable(native); }));
    view.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    // Reading the root window gives what is really on the screen, including anything that might
    // cover the view.
    auto pixel = [&](int x, int y) {
        const POINT p = OnScreen(view, x, y);
        return PixelAt(m_display, DefaultRootWindow(m_display), p.x, p.y);
    };
    // The curve starts at the top left (sample 0 is the largest) and its last sample lies
    // one step short of the right edge; nothing red lies beyond it.
    ASSERT_TRUE(PumpUntil([&] { return pixel(plot.left + 1, plot.top + 1) == 0xFF0000; }));
    // The 60 samples are spaced at a sixtieth of the width, so sample 59 lies at 59/60 of it. Its
    // value of 290 in a range from 0 to 300 puts it at 290/300 of the height, measured up from the
    // bottom. The casts cut off the fraction.
    const int last = plot.left + static_cast<int>(static_cast<float>(plot.Width()) * (59.0f / 60.0f));
    const int lastY = plot.bottom - static_cast<int>(static_cast<float>(plot.Height()) * (290.0f / 300.0f));
    EXPECT_EQ(pixel(last - 1, lastY), 0xFF0000u);
    // The scan starts three pixels past the last sample to clear the thickness of the line.
    for (int x = last + 3; x < plot.right; x += 2)
        EXPECT_NE(pixel(x, lastY), 0xFF0000u) << x;
    EXPECT_EQ(pixel(plot.left, plot.top + (plot.Height()) / 2), 0x000000u) << "the axis";
    // The first vertical grid line lies a tenth of the width in, and five pixels above the bottom
    // is still within its first dash.
    EXPECT_EQ(pixel(plot.left + plot.Width() / 10, plot.bottom - 5), 0x7F7F7Fu) << "the dashed grid starts on";
    // The picture is compared as a whole, so the window must have stopped changing first.
    WaitUntilStill(native);
    ZrTesting::ExpectLooksLike(m_display, native, std::string(ZR_TEST_PICTURES) + "/dalvo-waveform.png");
    frame->DestroyWindow();
}

TEST_F(DalvoPanes, AFileThatCannotBeReadGivesEmptyValuesAndAnEmptyPlot) {
    const std::string path = Make("wave.las", WaveFile);
    Open({path});
    // The file is removed after loading. What was read then, the header and the waveform
    // descriptors, stays available, while points, records and packets are fetched from the path
    // later and fail.
    std::filesystem::remove(path);
    // The point, its records and its packet are read when asked: each read fails.
    m_frame->ShowPointProperties(0, 0, 1);
    CPointRows& rows = PointPane().m_rows;
    EXPECT_EQ(Value(rows.m_rows[CPointRows::X]), "");
    EXPECT_FALSE(rows.m_pWavePoint->IsVisible());
    FilePane().SendMessage(WM_COMMAND, ID_FILE_SHOW_VLRS);
    EXPECT_EQ(FilePane().m_pVLRs, nullptr);
    EXPECT_EQ(Value(FilePane().m_rows[22]), "2") << "the header read at loading stays";
    CWaveFrame* frame = CWaveFrame::Open(&View().m_pWaveFrame, m_frame, View().m_pFiles, 0, 0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->m_wndView.m_sampleCount, 0u);
    EXPECT_EQ(frame->m_wndDescriptors.m_wndPropList.GetPropertyCount(), 2) << "read with the file";
    EXPECT_EQ(Value(frame->m_wndPoint.m_pIndex), "0");
    // Stepping goes by the number of points known from loading, so the index moves on although
    // neither point can be read.
    frame->m_wndView.SendMessage(WM_KEYDOWN, VK_RIGHT);
    EXPECT_EQ(frame->m_wndView.m_point, 1u);
    // These failed reads show up as empty values only and raise no error box.
    EXPECT_TRUE(m_frame->Errors.empty());
    frame->DestroyWindow();
    EXPECT_EQ(View().m_pWaveFrame, nullptr);
}

// The tool commands: each asks for its file in the system's dialog (answered by a script).

namespace {

// The command line is parsed by sh, so quotes work in it, and a path joined to it must contain no
// blanks.
ZrTesting::CommandResult Shell(const std::string& command) { return ZrTesting::RunCommand({"/bin/sh", "-c", command}); }

// Answers the next file dialog with a path, or cancels it.
std::unique_ptr<ShellTesting::DialogScript> Answer(const std::string& path) {
    // The path is captured by value because the script runs when the dialog appears, after Answer
    // has returned. The returned object has to live until the command that opens the dialog is
    // over, which is why callers keep it in a block around SendMessage. An empty path stands for
    // Cancel.
    return std::make_unique<ShellTesting::DialogScript>([path](HWND window) {
        if (path.empty()) {
            ShellTesting::Press(window, IDCANCEL);
            return;
        }
        ShellTesting::Type(window, CString::FromUtf8(path).Str());
        ShellTesting::Press(window, IDOK);
    });
}

} // namespace

TEST_F(DalvoPanes, PrintWritesTheViewAsA32BitBitmapInTheDecompressFolder) {
    Open({Make("a.las", HeaderCode("system_identifier='p'"))});
    theApp.m_decompressPath = Path("unpacked");
    // The folder has to exist before the link is placed in it and the command writes there.
    std::filesystem::create_directories(theApp.m_decompressPath);
    const std::string bitmap = theApp.m_decompressPath + "/print.bmp";
    // A link in the bitmap's place is replaced, never followed.
    std::ofstream(Path("elsewhere")) << "keep";
    std::filesystem::create_symlink(Path("elsewhere"), bitmap);
    ::RedrawWindow(View().m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    m_frame->SendMessage(WM_COMMAND, ID_FILE_PRINT);
    // symlink_status looks at the entry itself. Plain status would follow a link that was still
    // there and report the regular file behind it. The next check shows that the link's target was
    // not written to.
    ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(bitmap)));
    EXPECT_EQ(Shell("cat " + Path("elsewhere")).output, "keep");
    const CGLContext& gl = View().m_gl;
    const std::string size = std::to_string(gl.width) + " x " + std::to_string(gl.height);
    EXPECT_NE(Shell("file " + bitmap).output.find("PC bitmap, Windows 3.x format, " + size + " x 32"),
              std::string::npos)
        << Shell("file " + bitmap).output;
    // The bitmap is what the screen shows of the view.
    cairo_surface_t* shot = ZrTesting::Screenshot(m_display, m_native);
    ASSERT_NE(shot, nullptr);
    const std::string screen = Path("screen.png");
    cairo_surface_write_to_png(shot, screen.c_str());
    // The caller owns the screenshot's surface and has to release it once the PNG is written.
    cairo_surface_destroy(shot);
    POINT corner{0, 0};
    ::ClientToScreen(View().m_hWnd, &corner);
    RECT frame{};
    ::GetWindowRect(m_hwnd, &frame);
    // The screenshot covers the whole frame, so the script cuts out the view: it starts at the
    // view's corner relative to the frame and takes the bitmap's size. It prints that size and the
    // mean difference of the worst of the three colour channels.
    const std::string script = "from PIL import Image, ImageChops, ImageStat\n"
                               "import sys\n"
                               "b = Image.open(sys.argv[1]).convert('RGB')\n"
                               "x, y = int(sys.argv[3]), int(sys.argv[4])\n"
                               "s = Image.open(sys.argv[2]).convert('RGB').crop((x, y, x + b.width, y + b.height))\n"
                               "print(b.width, b.height, max(ImageStat.Stat(ImageChops.difference(b, s)).mean))\n";
    const ZrTesting::CommandResult compared =
        ZrTesting::RunCommand({"/usr/bin/python3", "-c", script, bitmap, screen, std::to_string(corner.x - frame.left),
                               std::to_string(corner.y - frame.top)});
    ASSERT_EQ(compared.status, 0) << compared.output;
    std::istringstream in(compared.output);
    unsigned width = 0, height = 0;
    // If the width or the height does not parse, the stream stays failed and the mean keeps 99,
    // which is over the limit.
    double mean = 99;
    in >> width >> height >> mean;
    EXPECT_EQ(width, gl.width);
    EXPECT_EQ(height, gl.height);
    // A mean below 1 on a scale of 255 leaves room for small differences in a few pixels but not
    // for a shifted or flipped picture.
    EXPECT_LT(mean, 1.0);
}

TEST_F(DalvoPanes, MapColorsTakesTheChosenImageAndAlwaysEndsReady) {
    Open({Make("a.las", HeaderCode("system_identifier='m'"))});
    const int before = View().m_colorMode;
    {
        auto script = Answer("");
        m_frame->SendMessage(WM_COMMAND, ID_TOOLS_MAPCOLORS);
        // Exactly one dialog has to appear; without this check a command that opened none would
        // also leave the colours unchanged.
        EXPECT_EQ(script->Runs(), 1);
    }
    EXPECT_EQ(View().m_colorMode, before) << "Cancel changes nothing";
    EXPECT_EQ(m_frame->Statuses.back(), "Ready");
    // A red image over the points, placed by its world file.
    const std::string image = Path("ortho.tif");
    ASSERT_EQ(
        Shell("gdal_create -q -of GTiff -outsize 40 40 -bands 3 -ot Byte -burn 255 -burn 0 -burn 0 " + image).status,
        0);
    // The six lines are the x step, two rotations, the y step and the centre of the upper left
    // pixel. With 40 x 40 pixels of size 1 the image covers x 989.5 to 1029.5 and y 1990.5 to
    // 2030.5, which holds all nine points.
    std::ofstream(Path("ortho.tfw")) << "1\n0\n0\n-1\n990\n2030\n";
    {
        auto script = Answer(image);
        m_frame->SendMessage(WM_COMMAND, ID_TOOLS_MAPCOLORS);
    }
    EXPECT_EQ(View().m_colorMode, 0) << "image colours";
    EXPECT_EQ(m_frame->Statuses.back(), "Ready");
    // The progress bar has to be back at its start as well as the status text.
    EXPECT_EQ(m_frame->GetProgressBar()->GetPos(), 0);
    EXPECT_TRUE(m_frame->Errors.empty());
}

TEST_F(DalvoPanes, TerrainImportLoadsTheModelAndRoadsExtractionDropsTheOldGrid) {
    // The point list of the ".asc" reader: "x;y;z" lines.
    const std::string asc = Path("dtm.asc");
    {
        // The inner block closes the stream, so the 300 lines are on disk before the import reads
        // them.
        std::ofstream out(asc);
        for (int i = 0; i < 20; ++i)
            for (int j = 0; j < 15; ++j)
                out << 438125 + i << ";" << 139875 + j << ";" << 100 + (i * j) % 7 << "\n";
    }
    {
        auto script = Answer(asc);
        m_frame->SendMessage(WM_COMMAND, ID_TOOLS_DTM_IMPORT);
    }
    ASSERT_NE(View().m_pDtm, nullptr) << (m_frame->Errors.empty() ? "" : m_frame->Errors[0]);
    EXPECT_GT(View().m_pDtm->GetVertexCount(), 0u);
    // A later status replaces this text, so the recorded list is searched instead of its last
    // entry.
    EXPECT_NE(std::find(m_frame->Statuses.begin(), m_frame->Statuses.end(), "Loading Digital Terrain Model"),
              m_frame->Statuses.end());
    ASSERT_NE(m_frame->m_pRoadExtraction, nullptr);
    EXPECT_TRUE(m_frame->Errors.empty());
    // Cancel keeps the model; a file that gives no model shows why and leaves none.
    CDtmGrid* grid = View().m_pDtm;
    {
        auto script = Answer("");
        m_frame->SendMessage(WM_COMMAND, ID_TOOLS_DTM_IMPORT);
    }
    // The same pointer means that Cancel left the model alone and did not load it again.
    EXPECT_EQ(View().m_pDtm, grid);
    // The temporary stream is closed at the end of the statement, so the file is complete when the
    // dialog names it.
    std::ofstream(Path("broken.asc")) << "ncols 0\n";
    {
        auto script = Answer(Path("broken.asc"));
        m_frame->SendMessage(WM_COMMAND, ID_TOOLS_DTM_IMPORT);
    }
    // In contrast to Cancel, a file that was chosen and failed costs the earlier model and adds
    // one error.
    EXPECT_EQ(View().m_pDtm, nullptr);
    EXPECT_EQ(m_frame->Errors.size(), 1u);

    // Roads: the old grid goes before the dialog, so a cancelled one leaves none.
    const std::string las = Make("road.las", "pts = [dict(x=i % 20, y=i // 20, z=100, intensity=100,\n"
                                             "  classification=2) for i in range(400)]\n"
                                             "lw.write_las(out, pts, version=(1, 2), point_format=1)");
    {
        // The 400 points form a 20 x 20 square of ground at constant height and intensity.
        auto script = Answer(las);
        m_frame->SendMessage(WM_COMMAND, ID_ROADS_EXTRACTION);
    }
    ASSERT_NE(View().m_pRoads, nullptr);
    {
        // A cancelled dialog adds no grid, so a null pointer afterwards shows that the old one was
        // dropped before the question.
        auto script = Answer("");
        m_frame->SendMessage(WM_COMMAND, ID_ROADS_EXTRACTION);
    }
    EXPECT_EQ(View().m_pRoads, nullptr);
}

TEST_F(DalvoPanes, ShapefilesRoundTripAtTheDefaultOriginAndAtTheFiles) {
    // A line of two parts, written by GDAL.
    const std::string json = Path("line.geojson"), input = Path("line.shp");
    std::ofstream(json) << R"({"type": "FeatureCollection", "features": [{"type": "Feature",
        "properties": {"name": "wire", "color": 33023, "width": 3},
        "geometry": {"type": "MultiLineString", "coordinates": [[[438130.5, 139880.25, 10], [438140, 139890, 11]],
                                                                [[438150, 139870, 12], [438160.75, 139860, 13]]]}}]})";
    ASSERT_EQ(Shell("ogr2ogr -q -f 'ESRI Shapefile' " + input + " " + json).status, 0);
    {
        auto script = Answer(input);
        m_frame->SendMessage(WM_COMMAND, ID_DRAW_IMPORT);
    }
    CShapeDrawing& shapes = View().m_shapes;
    // Both parts of the line become one shape with 2 + 2 points.
    ASSERT_EQ(shapes.ShapeCount(), 1u);
    EXPECT_EQ(shapes.LastShape().points.size(), 4u);
    // The origin is subtracted before the value is kept as a float: 438130.5 - 438125 = 5.5. At
    // 438130 neighbouring floats are 0.03125 apart, so a small relative number keeps far more
    // detail.
    EXPECT_NEAR(shapes.LastShape().points[0][0], 5.5f, 1e-3) << "relative to 438125, 139875";
    EXPECT_NEAR(shapes.LastShape().points[0][1], 5.25f, 1e-3);
    const std::string output = Path("out.shp");
    {
        auto script = Answer(output);
        m_frame->SendMessage(WM_COMMAND, ID_DRAW_EXPORT);
    }
    // The export is read back with GDAL's own tool, so an error made alike in this program's
    // reading and writing would still show.
    const std::string info = Shell("ogrinfo -q -al " + output).output;
    EXPECT_NE(info.find("name (String) = wire"), std::string::npos) << info;
    // Only the end of the line is matched, which leaves the field's name and type open.
    EXPECT_NE(info.find(") = 33023"), std::string::npos) << "the colour; " << info;
    EXPECT_NE(info.find("width (Integer) = 3"), std::string::npos) << info;
    // One 3-D line with the vertices of both parts.
    const std::size_t line = info.find("LINESTRING Z (");
    ASSERT_NE(line, std::string::npos) << info;
    // The searched text is 14 characters long, so the numbers start 14 past it and end before the
    // closing bracket. Commas become blanks so that the stream can read the values one after
    // another.
    std::string numbers = info.substr(line + 14, info.find(')', line) - line - 14);
    std::replace(numbers.begin(), numbers.end(), ',', ' ');
    std::istringstream in(numbers);
    const double expected[] = {438130.5, 139880.25, 10, 438140, 139890, 11, 438150, 139870, 12, 438160.75, 139860, 13};
    for (double value : expected) {
        double got = 0;
        ASSERT_TRUE(static_cast<bool>(in >> got)) << info;
        EXPECT_NEAR(got, value, 1e-3);
    }
    // One more read has to fail, or the line would have a fifth vertex.
    double extra = 0;
    EXPECT_FALSE(static_cast<bool>(in >> extra)) << "four vertices";

    // With files loaded, the shapes are placed relative to them.
    Open({Make("a.las", HeaderCode("system_identifier='s'"))});
    // The shape of the first import is removed, so the count of 1 below belongs to the second one.
    shapes.RemoveAll();
    {
        auto script = Answer(input);
        m_frame->SendMessage(WM_COMMAND, ID_DRAW_IMPORT);
    }
    ASSERT_EQ(shapes.ShapeCount(), 1u);
    const float* target = View().m_pFiles->GetViewTarget();
    // Point 3 is the end of the second part. Its place is now measured from the loaded files' view
    // target and no longer from the default origin.
    EXPECT_NEAR(shapes.LastShape().points[3][0], 438160.75f - target[0], 1e-2);
    // A folder that cannot be written: the error box names the file.
    {
        // The folder in this path was never made, so the export fails when it creates the file.
        auto script = Answer(Path("missing/out.shp"));
        m_frame->SendMessage(WM_COMMAND, ID_DRAW_EXPORT);
    }
    ASSERT_EQ(m_frame->Errors.size(), 1u);
    EXPECT_NE(m_frame->Errors[0].find("out"), std::string::npos) << m_frame->Errors[0];
}

TEST_F(DalvoPanes, TheTerrainDialogGeneratesSmoothsAndFiltersTheFirstFile) {
    // The 60 x 60 points lie 0.5 apart, so x runs from 1000 to 1029.5 with its middle at 1014.75,
    // the number used below. One point in 97 is raised by 5 above the gentle wave.
    Open({Make("ground.las", "import math\n"
                             "pts = [dict(x=1000 + (i % 60) * 0.5, y=2000 + (i // 60) * 0.5,\n"
                             "  z=100 + math.sin(i % 60 / 9.0) + (5 if i % 97 == 0 else 0), classification=2,\n"
                             "  number_of_returns=1, return_number=1) for i in range(3600)]\n"
                             "lw.write_las(out, pts, version=(1, 2), point_format=1)"),
          Make("other.las", HeaderCode("system_identifier='o'"))});
    auto probe = [&](UINT id) { return Probe(m_frame, id).Enabled != FALSE; };
    EXPECT_TRUE(probe(ID_TOOLS_DTM_GENERATE));
    m_frame->SendMessage(WM_COMMAND, ID_TOOLS_DTM_GENERATE);
    // The dialog is modeless: the command returns while it is open, and the test works on it
    // through this pointer.
    CDlgDTMGeneration* dialog = m_frame->m_pDtmDialog;
    ASSERT_NE(dialog, nullptr);
    HWND window = dialog->m_hWnd;
    // The lambda refers to window itself, so it would read the new dialog after window is assigned
    // again.
    auto text = [&](int id) {
        char16_t buffer[64] = {};
        GetDlgItemTextW(window, id, buffer, 64);
        return CString(buffer).ToUtf8();
    };
    const std::vector<std::pair<int, std::string>> initial = {
        {1030, "0.5"},  {1031, "2.0"},  {1032, "10.0"}, {1020, "4.0"},   {1021, "0.25"}, {1022, "0.5"},
        {1023, "0.75"}, {1024, "0.25"}, {1025, "1000"}, {1026, "20000"}, {1027, "50"}};
    for (const auto& [id, expected] : initial)
        EXPECT_EQ(text(id), expected) << id;
    EXPECT_EQ(IsDlgButtonChecked(window, 1033), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(window, 1034), static_cast<UINT>(BST_UNCHECKED));
    char16_t caption[64] = {};
    GetWindowTextW(window, caption, 64);
    EXPECT_EQ(CString(caption).ToUtf8(), "Digital Terrain Model...");

    // Run before any Smooth only writes its line.
    dialog->SendMessage(WM_COMMAND, 1029);
    EXPECT_EQ(View().m_pDtm, nullptr);
    // Button 1029 is Run and 1028 is Smooth. Run filters a model that Smooth has made, so the
    // first press, without one, changes nothing on the view.
    dialog->SendMessage(WM_COMMAND, 1028);
    ASSERT_NE(View().m_pDtm, nullptr) << (m_frame->Errors.empty() ? "" : m_frame->Errors[0]);
    EXPECT_GT(View().m_pDtm->GetVertexCount(), 0u);
    const float* target = View().m_pFiles->GetViewTarget();
    const CBoundingBox box = View().m_pDtm->m_box;
    // The box is relative to the view target, so the middle of the file is shifted by the same
    // amount before the two are compared.
    EXPECT_LT(std::fabs((box.minX + box.maxX) * 0.5f - (1014.75f - target[0])), 1.0f) << "at the view's origin";
    ASSERT_NE(m_frame->m_pRoadExtraction, nullptr) << "remade on the new grid";
    CDtmGrid* smoothed = View().m_pDtm;
    dialog->SendMessage(WM_COMMAND, 1029);
    EXPECT_NE(View().m_pDtm, smoothed) << "the filtered model replaces it";
    const std::string log = DalvoTesting::LogText();
    // The first Run was pressed before Smooth, so its line has to come first; the search from
    // smooth onwards finds the line of the second press.
    const std::size_t run = log.find("Run DTM\n \n"), smooth = log.find("Smooth DTM\n \n");
    ASSERT_NE(run, std::string::npos) << log;
    ASSERT_NE(smooth, std::string::npos) << log;
    EXPECT_LT(run, smooth);
    EXPECT_NE(log.find("Run DTM", smooth), std::string::npos);

    // While it is open: Roads is off and Generate brings it forward.
    EXPECT_FALSE(probe(ID_TOOLS_DTM_ROAD));
    ::SetForegroundWindow(m_hwnd);
    // The main frame was brought forward just before, so the check for the dialog in the
    // foreground can fail if the command does nothing. The pointer shows that no second dialog was
    // made.
    m_frame->SendMessage(WM_COMMAND, ID_TOOLS_DTM_GENERATE);
    EXPECT_EQ(m_frame->m_pDtmDialog, dialog);
    EXPECT_EQ(::GetForegroundWindow(), window);

    // Escape typed into the dialog cancels it, as in every dialog, through the program's own
    // loop; the question that follows is answered No (its default): the cloud stays open.
    ::SetForegroundWindow(window);
    ::SetFocus(::GetDlgItem(window, 1030));
    ASSERT_TRUE(PumpUntil([&] { return ::GetFocus() == ::GetDlgItem(window, 1030); }));
    const KeyCode escape = XKeysymToKeycode(m_display, XK_Escape);
    XTestFakeKeyEvent(m_display, escape, True, CurrentTime);
    XTestFakeKeyEvent(m_display, escape, False, CurrentTime);
    XFlush(m_display);
    // PumpAsTheProgram is needed here because the key becomes a cancel in PreTranslateMessage.
    ASSERT_TRUE(PumpAsTheProgram([&] { return !::IsWindow(window); })) << "Escape closes the dialog";
    ASSERT_EQ(m_frame->Questions.size(), 1u);
    EXPECT_EQ(m_frame->Questions[0], "Close the point files too? The terrain model stays on show.");
    EXPECT_EQ(m_frame->m_pDtmDialog, nullptr);
    ASSERT_NE(View().m_pFiles, nullptr) << "the cloud stays open";
    EXPECT_EQ(View().m_pFiles->GetFileCount(), 2u);
    EXPECT_NE(View().m_pDtm, nullptr);

    // Its close box (as the window manager closes it) answered Yes closes the point files and
    // keeps the model.
    m_frame->SendMessage(WM_COMMAND, ID_TOOLS_DTM_GENERATE);
    // The old pointer and handle belong to the closed dialog, so both are fetched again.
    dialog = m_frame->m_pDtmDialog;
    ASSERT_NE(dialog, nullptr);
    window = dialog->m_hWnd;
    dialog->SendMessage(WM_COMMAND, 1028);
    // This sets the reply the recording frame gives to the next question; until now it was No.
    m_frame->Answer = true;
    dialog->SendMessage(WM_CLOSE);
    ASSERT_TRUE(PumpUntil([&] { return !::IsWindow(window); }));
    EXPECT_EQ(m_frame->Questions.size(), 2u);
    EXPECT_EQ(m_frame->m_pDtmDialog, nullptr);
    EXPECT_EQ(View().m_pFiles, nullptr);
    EXPECT_NE(View().m_pDtm, nullptr);
    // Roads is enabled again because the dialog is gone, and it needs the model but no open point
    // files.
    EXPECT_TRUE(probe(ID_TOOLS_DTM_ROAD));
    // The figures and the locator inset went with the files.
    EXPECT_EQ(View().m_paintCount, 0);
    EXPECT_EQ(CString(m_frame->m_wndStatusBar.FindElement(ID_STATUSBAR_DENSITY)->GetText()).ToUtf8(), "Density: 0.00");
    EXPECT_EQ(CString(m_frame->m_wndStatusBar.FindElement(ID_STATUSBAR_DRAWING)->GetText()).ToUtf8(),
              "Drawing points: 0");
}

TEST(DtmDialog, ZonesAreCountedInCellsAndFieldsReadTheirLeadingNumber) {
    // The zone is the first argument divided by the area of a cell: 50 / 0.5² = 200 cells and 50 /
    // 2² = 12.5 cells. The count is 20000 / 50 = 400 whatever the cell size.
    struct Case {
        double cell, zone;
        std::int64_t count;
    } cases[] = {{1.0, 50, 400}, {0.5, 200, 400}, {2.0, 12.5, 400}};
    for (const Case& c : cases) {
        double zone = 0;
        std::int64_t count = 0;
        CDlgDTMGeneration::FilterZones(50, 20000, c.cell, zone, count);
        EXPECT_DOUBLE_EQ(zone, c.zone) << c.cell;
        EXPECT_EQ(count, c.count) << c.cell;
    }
    double zone = 0;
    // The start value of 7 makes sure that the 0 is written by the function.
    std::int64_t count = 7;
    CDlgDTMGeneration::FilterZones(0, 20000, 1.0, zone, count);
    EXPECT_EQ(count, 0) << "no zone size: no number of zones";
    // Reading stops at the first character that cannot continue the number: "7m" gives 7,
    // "-1.5e1x" gives -15 and "1,5" gives 1, since a comma is no decimal point. Without a leading
    // number the result is 0.
    const std::vector<std::pair<const char16_t*, double>> texts = {
        {u"0.5", 0.5}, {u"  2.0", 2.0}, {u"+3", 3}, {u"7m", 7}, {u"-1.5e1x", -15}, {u"", 0}, {u"m", 0}, {u"1,5", 1}};
    for (const auto& [input, expected] : texts)
        EXPECT_DOUBLE_EQ(CDlgDTMGeneration::ReadNumber(input), expected) << CString(input).ToUtf8();
}

TEST_F(DalvoPanes, ThePanesAndTheTerrainDialogLookAsStored) {
    Open({Make("a.las", "pts = [dict(x=5, y=6, z=7)] * 3\n"
                        "lw.write_las(out, pts, version=(1, 3), point_format=1, system_identifier='Look',\n"
                        "  vlrs=[lw.Vlr('first', 1, b'abc', 'one'), lw.Vlr('second', 2, b'de', 'two')])")});
    // The records, a point and the dialog are all brought up first, so that the two stored
    // pictures cover them.
    FilePane().SendMessage(WM_COMMAND, ID_FILE_SHOW_VLRS);
    m_frame->ShowPointProperties(0, 1, 1);
    m_frame->SendMessage(WM_COMMAND, ID_TOOLS_DTM_GENERATE);
    ASSERT_NE(m_frame->m_pDtmDialog, nullptr);
    const ::Window dialog = ZRUser_GetNativeWindow(m_frame->m_pDtmDialog->m_hWnd);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(dialog); }));
    WaitUntilStill(dialog);
    ZrTesting::ExpectLooksLike(m_display, dialog, std::string(ZR_TEST_PICTURES) + "/dalvo-terrain-dialog.png");
    // The panes once the manager has taken the hidden dialog's frame off them (a slow manager
    // leaves it a while).
    const ::Window frame = ZrTesting::FrameOf(m_display, dialog);
    // The manager's frame had to be looked up while the dialog was still shown inside it. It is
    // waited for because it would otherwise lie over the panes in the second picture.
    m_frame->m_pDtmDialog->ShowWindow(SW_HIDE);
    ASSERT_TRUE(PumpUntil([&] { return !Viewable(frame); }));
    ::RedrawWindow(m_hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    // The redraw only starts the painting of all child windows, so the frame has to settle before
    // the comparison.
    WaitUntilStill(m_native);
    ZrTesting::ExpectLooksLike(m_display, m_native, std::string(ZR_TEST_PICTURES) + "/dalvo-property-panes.png");
}

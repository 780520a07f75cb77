// Dalvo's main frame on a real X server of the suite's own: the ribbon's enabling and
// marks, the status bar, loading LAS files into the point view, the colour modes read
// back from the GPU against numpy's decoding of the same files, navigation and drawing.

#include "LasTestSupport.h"
#include "LcmpEncoder.h"

#include <Shell/DalvoApp.h>
#include <Shell/DlgCompression.h>
#include <Shell/MainFrm.h>
#include <Terrain/CDtmGrid.h>
#include <Terrain/CRoadGrid.h>
#include <View/ColorModes.h>
#include <View/VertexBuffer.h>

#include <Outside/Shell/ShellApi.h>

#include "../../Outside/Shell/Tests/DialogScript.h"

#include <GL/glew.h>

#include <gtest/gtest.h>

#include <ZrTesting/RunCommand.h>
// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include "DalvoFrameTest.h"

#include <X11/Xatom.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using DalvoTesting::DecodeWithNumpy;
using DalvoTesting::MakeLas;
using ZrTesting::PixelAt;
using ZrTesting::PumpUntil;

namespace {

// The using declaration makes an inherited member callable from the tests, which run the
// command-line step by themselves without starting the whole program.
class TestApp : public CDalvoApp {
public:
    using CDalvoApp::OpenCommandLineFile;
};
// One application object serves all tests of the program, so a setting changed by one test is
// still there for the next. The fixture sets both point budgets anew, and tests that change other
// settings for a single step put them back.
TestApp theApp;

// The frame as the program has it, with its error boxes, status texts and system commands
// recorded.
class TestFrame : public DalvoTesting::RecordingFrame {
public:
    // The command is noted and then handed to the main frame, so it still takes effect: the
    // archive tests see both the record and the minimised frame.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_SYSCOMMAND)
            SysCommands.push_back(wParam);
        return CMainFrame::WindowProc(message, wParam, lParam);
    }
    // Keeping the text instead of showing a box avoids a modal loop that would wait for a user.
    void ShowInfoMessage(const CString& text) override { Infos.push_back(text.ToUtf8()); }
    std::vector<WPARAM> SysCommands;
    std::vector<std::string> Infos;
};

// The stream is a temporary and is closed at the end of its statement, so the content is complete
// before the permissions are set. They replace what was there, whatever the umask, and include no
// right to execute: a script written this way needs that added.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read | std::filesystem::perms::others_read);
}

// A file that cannot be opened gives an empty string, not an error. Callers use this to wait for a
// file that another process has yet to write.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Integer columns of one of numpy's lines.
std::vector<long long> Columns(const std::string& line) {
    std::istringstream in(line);
    std::vector<long long> values;
    long long v = 0;
    while (in >> v)
        values.push_back(v);
    return values;
}

// numpy columns: X Y Z intensity byte14 byte15 classification scan_angle ...
enum Column { X, Y, Z, Intensity, Byte14, Byte15, Classification, ScanAngle };

// Each test gets a frame of its own on the X server. Opening files, painting and the idle pass are
// separate helpers, since the tests look at the states between them: what a command changes at
// once, what the next frame changes and what waits for the idle pass.
class DalvoFrame : public DalvoTesting::FrameTest<TestFrame> {
protected:
    void SetUp() override {
        // A fatal assertion leaves only the function it stands in. The wrapper passes the failure
        // on, so set-up does not go on with a frame that was not made.
        ASSERT_NO_FATAL_FAILURE(FrameTest::SetUp());
        // Both budgets are far above the point counts of most tests, so files load with a sampling
        // step of 1 unless a test lowers the budget.
        theApp.m_loadingPoints = 10000000;
        theApp.m_drawingPoints = 5000000;
        ASSERT_NO_FATAL_FAILURE(ShowFrame(theApp, 1600, 1200));
        // A window manager fits the frame to the screen with its title bar: the frame's layout
        // follows at its WM_SIZE, the status bar at the bottom of the smaller client area.
        ASSERT_TRUE(ZrTesting::PumpUntilAtClientBottom(m_hwnd, m_frame->m_wndStatusBar.m_hWnd));
        ASSERT_TRUE(View().m_bGLReady);
        // The first idle pass gives the ribbon and status bar elements their states, so a test
        // starts from a settled frame.
        Idle();
    }
    // The width and height of each icon in the window's _NET_WM_ICON.
    std::vector<unsigned long> IconSizes(::Window native) { return ZrTesting::WindowIconSizes(m_display, native); }

    CDalvoView& View() { return m_frame->m_wndView; }
    // The tests send messages directly instead of waiting for an idle message loop, so they run
    // the update pass by hand before they read marks and texts that the elements hold themselves.
    void Idle() { static_cast<CFrameWnd*>(m_frame)->OnUpdateFrameElements(); }
    // The ribbon is searched first, with FALSE so that elements of categories not on show are
    // found too, and then the status bar. An id that neither knows fails the test and gives null.
    CMFCRibbonBaseElement* Element(UINT id) {
        CMFCRibbonBaseElement* element = m_frame->m_wndRibbonBar.FindByID(id, FALSE);
        if (element == nullptr)
            element = m_frame->m_wndStatusBar.FindElement(id);
        EXPECT_NE(element, nullptr) << id;
        return element;
    }
    // The state is asked for at the time of the call, so Enabled and Checked do not wait for an
    // idle pass. The marks stored in the elements do.
    DalvoTesting::ProbeUI Probe(UINT id) { return DalvoTesting::Probe(m_frame, id); }
    bool Enabled(UINT id) { return Probe(id).Enabled != FALSE; }
    bool Checked(UINT id) { return Probe(id).Check != 0; }
    // One frame drawn at once.
    void Paint() { ::RedrawWindow(View().m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }
    // OpenGL calls act on the context current in the thread, so buffers read outside a paint need
    // this first.
    void MakeCurrent() { wglMakeCurrent(View().m_gl.deviceContext, View().m_gl.renderingContext); }
    // Setting the paint count to 0 starts the sequence anew in which the second frame takes the
    // locator snapshot and lifts the navigation lock. Tests that use the mouse on loaded files
    // therefore paint twice after opening.
    void Open(const std::vector<std::string>& paths) {
        View().OpenLasFiles(paths.data(), static_cast<int>(paths.size()));
        View().m_paintCount = 0;
    }
    std::string Path(const std::string& name) { return (m_folder.Path() / name).string(); }
    // A file of points given as Python list code.
    std::string Make(const std::string& name, const std::string& points, int format = 1) {
        const std::string path = Path(name);
        MakeLas(path, "pts = " + points +
                          "\nlw.write_las(out, pts, version=(1, 2), point_format=" + std::to_string(format) + ")");
        return path;
    }
    // The colours of every sample of file i, read back from the GPU, in sample order.
    std::vector<RGBColor> ReadColours(int i) {
        MakeCurrent();
        std::map<int, RGBColor> byIndex;
        View().m_ppTrees[i]->ForEachLeaf([&](CQuadtreeNode& leaf) {
            if (leaf.pointCount == 0 || leaf.buffer == nullptr)
                return;
            // The buffer returns a new array of three bytes a sample, which the pointer frees at
            // the end of the leaf.
            std::unique_ptr<std::uint8_t[]> colours(leaf.buffer->ReadColours());
            for (std::uint32_t k = 0; k < leaf.pointCount; ++k)
                byIndex[leaf.indices[k]] = {colours[3 * k], colours[3 * k + 1], colours[3 * k + 2]};
        });
        std::vector<RGBColor> result;
        for (const auto& [index, colour] : byIndex) {
            EXPECT_EQ(index, static_cast<int>(result.size()));
            result.push_back(colour);
        }
        return result;
    }
    // The pixel is taken from the root window, so it is what the screen shows and not what OpenGL
    // holds. A frame may take a moment to get there, and callers poll with PumpUntil.
    unsigned long ViewPixel(int x, int y) {
        POINT p{x, y};
        ::ClientToScreen(View().m_hWnd, &p);
        return PixelAt(m_display, DefaultRootWindow(m_display), p.x, p.y);
    }
    CRect ViewRect() {
        CRect r;
        View().GetClientRect(&r);
        return r;
    }
    std::string Registry() { return ReadText(theApp.GetRegistryPath()); }
};

// Three points of distinct positions spread over a square: a small cloud of one file.
std::string Grid(int n, double x0, double span, const std::string& extra = "") {
    return "[dict(x=" + std::to_string(x0) + " + (i % " + std::to_string(n) + ") * " + std::to_string(span / n) +
           ", y=1000 + (i // " + std::to_string(n) + ") * " + std::to_string(span / n) +
           ", z=100 + (i * 7919 % 1000) / 10.0, intensity=(i * 7919) % 65536, classification=(i % 3) + 2" + extra +
           ") for i in range(" + std::to_string(n * n) + ")]";
}

} // namespace

TEST_F(DalvoFrame, AFreshFrameEnablesWhatNeedsNoFilesAndMarksEveryLayer) {
    for (UINT id : {57601u, 365u, 36037u, 381u, 200u, 201u, 57664u, 57607u, 36032u, 36033u, 36036u, 190u, 191u})
        EXPECT_TRUE(Enabled(id)) << id;
    for (UINT id : {57602u, 57603u, 57604u, 303u, 304u, 305u, 306u, 307u, 314u, 302u, 301u, 315u, 317u, 322u,
                    325u,   339u,   323u,   324u, 362u, 361u, 363u, 364u, 366u, 367u, 380u, 382u, 386u, 387u})
        EXPECT_FALSE(Enabled(id)) << id;
    // These fifteen ids are the layer toggles in class order, 325 for class 0: further on, 327
    // switches class 2.
    for (UINT id = 325; id <= 339; ++id)
        EXPECT_TRUE(Checked(id)) << id;
    EXPECT_TRUE(Checked(323));
    EXPECT_FALSE(Checked(324));
    EXPECT_TRUE(Checked(219)) << "the stored look";
    EXPECT_TRUE(m_frame->m_wndRibbonBar.IsWindows7Look());
    EXPECT_EQ(CString(Element(235)->GetText()).ToUtf8(), "Density: 0.00");
    EXPECT_EQ(CString(Element(236)->GetText()).ToUtf8(), "Drawing points: 0");
    EXPECT_EQ(CString(Element(232)->GetText()).ToUtf8(), "Ready");
    EXPECT_EQ(m_frame->m_pProgress->GetPos(), 0);
    // Road commands without a terrain grid or an import do nothing.
    m_frame->SendMessage(WM_COMMAND, 36032);
    m_frame->SendMessage(WM_COMMAND, 36033);
    m_frame->SendMessage(WM_COMMAND, 36036);
    // The panes: docked at the right, titled, without a close button; a close request stays.
    EXPECT_EQ(m_frame->m_wndFileProperties.GetTitle().ToUtf8(), "File Properties");
    EXPECT_EQ(m_frame->m_wndPointProperties.GetTitle().ToUtf8(), "Point Properties");
    EXPECT_EQ(m_frame->m_wndFileProperties.GetCurrentAlignment(), static_cast<DWORD>(CBRS_ALIGN_RIGHT));
    EXPECT_TRUE(m_frame->m_wndFileProperties.GetCloseButtonRect().IsRectEmpty());
    // The panes offer no close button, but a close message can still be sent to one. It must not
    // hide the pane, as the frame goes on writing to it.
    m_frame->m_wndPointProperties.SendMessage(WM_CLOSE);
    EXPECT_TRUE(m_frame->m_wndPointProperties.IsVisible());

    // A click on the LOD pane toggles level of detail; the mark follows at the next idle pass.
    // Elements outside menus take the same state at the idle pass.
    EXPECT_FALSE(Element(57601)->IsDisabled());
    EXPECT_TRUE(Element(303)->IsDisabled());
    EXPECT_TRUE(Element(325)->IsChecked());
    EXPECT_TRUE(View().m_bLevelOfDetail);
    EXPECT_TRUE(Element(234)->IsChecked());
    // The click goes through the X server as a user's would, so the pane's rectangle in the status
    // bar has to become screen coordinates first.
    const CRect r = Element(234)->GetRect();
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ::ClientToScreen(m_frame->m_wndStatusBar.m_hWnd, &p);
    ZrTesting::ClickAt(m_display, p.x, p.y);
    // The click comes back as an event some time later. The toggle itself is the thing to wait
    // for, and only then is the idle pass run that moves the mark.
    ASSERT_TRUE(PumpUntil([&] { return !View().m_bLevelOfDetail; }));
    Idle();
    EXPECT_FALSE(Element(234)->IsChecked());
}

TEST_F(DalvoFrame, FilesViewsShapesAndLooksFollowTheCommandTable) {
    const std::string a = Make("a.las", Grid(10, 0, 100)), b = Make("b.las", Grid(10, 50, 250)),
                      c = Make("c.las", Grid(10, 20, 50));
    Open({a, b, c});
    Idle();
    EXPECT_FALSE(Enabled(57604)) << "three visible files";
    // Commands from 33000 toggle the file of that index. Hiding files 0 and 2 leaves file 1 alone
    // in view, and 57604 is enabled just for a single visible file, not for none or several.
    m_frame->SendMessage(WM_COMMAND, 33000);
    m_frame->SendMessage(WM_COMMAND, 33002);
    Idle();
    EXPECT_FALSE(Checked(33000));
    EXPECT_TRUE(Checked(33001));
    EXPECT_TRUE(Enabled(57604)) << "one visible file";
    m_frame->SendMessage(WM_COMMAND, 33002);
    Idle();
    EXPECT_FALSE(Enabled(57604));
    EXPECT_TRUE(Enabled(57602));
    EXPECT_TRUE(Enabled(57603));
    // Items past the file count do nothing.
    m_frame->SendMessage(WM_COMMAND, 33005);
    m_frame->SendMessage(WM_COMMAND, 32007);

    // The loaded-files list: the names, a separator, All and None.
    auto* loaded = dynamic_cast<CMFCRibbonButton*>(Element(301));
    ASSERT_NE(loaded, nullptr);
    // Three names, one separator, All and None make six. The names come first, so the position of
    // an entry is also its file index.
    ASSERT_EQ(loaded->GetSubItemCount(), 6);
    const char* names[] = {"a.las", "b.las", "c.las"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(loaded->GetSubItem(i)->GetID(), 33000u + i);
        EXPECT_EQ(CString(loaded->GetSubItem(i)->GetText()).ToUtf8(), names[i]);
    }
    EXPECT_TRUE(loaded->GetSubItem(3)->IsSeparator());
    EXPECT_EQ(loaded->GetSubItem(4)->GetID(), 299u);
    EXPECT_EQ(CString(loaded->GetSubItem(4)->GetText()).ToUtf8(), "All");
    EXPECT_EQ(loaded->GetSubItem(5)->GetID(), 300u);
    EXPECT_EQ(CString(loaded->GetSubItem(5)->GetText()).ToUtf8(), "None");
    auto* zoom = dynamic_cast<CMFCRibbonButton*>(Element(302));
    ASSERT_EQ(zoom->GetSubItemCount(), 3);
    EXPECT_EQ(zoom->GetSubItem(2)->GetID(), 32002u);
    // None hides each file and All shows each again, whatever the single toggles were before.
    m_frame->SendMessage(WM_COMMAND, 300);
    EXPECT_FALSE(View().m_pFiles->IsFileVisible(1));
    m_frame->SendMessage(WM_COMMAND, 299);
    EXPECT_TRUE(View().m_pFiles->IsFileVisible(0) && View().m_pFiles->IsFileVisible(2));

    // Standard views: one marked, the split button's image follows.
    m_frame->SendMessage(WM_COMMAND, 314);
    Idle();
    for (UINT id = 307; id <= 314; ++id)
        EXPECT_EQ(Checked(id), id == 314) << id;
    EXPECT_EQ(dynamic_cast<CMFCRibbonButton*>(Element(306))->GetImageIndex(FALSE), 11);
    EXPECT_EQ(View().m_standardView, 314);

    // Shape kinds and the Draw button.
    m_frame->SendMessage(WM_COMMAND, 385);
    Idle();
    EXPECT_TRUE(Checked(385));
    EXPECT_FALSE(Checked(383));
    // TRUE asks for the large image and FALSE for the small one. The main button takes its picture
    // from the kind chosen last.
    EXPECT_EQ(dynamic_cast<CMFCRibbonButton*>(Element(382))->GetImageIndex(TRUE), 2);
    EXPECT_EQ(View().m_drawShape, 385);

    // Layers: toggling a class, None and All.
    m_frame->SendMessage(WM_COMMAND, 327);
    Idle();
    EXPECT_FALSE(Checked(327));
    EXPECT_FALSE(View().m_pFiles->IsClassVisible(2));
    EXPECT_FALSE(Checked(323));
    m_frame->SendMessage(WM_COMMAND, 324);
    Idle();
    EXPECT_TRUE(Checked(324));
    EXPECT_EQ(View().m_pFiles->GetClassMask(), 0u);
    m_frame->SendMessage(WM_COMMAND, 323);
    Idle();
    EXPECT_TRUE(Checked(323));
    EXPECT_EQ(View().m_pFiles->GetClassMask(), 0xFFFFFFFFu);

    // Looks: the id is stored at once and marked.
    m_frame->SendMessage(WM_COMMAND, 216);
    Idle();
    EXPECT_TRUE(Checked(216));
    EXPECT_FALSE(Checked(219));
    EXPECT_FALSE(m_frame->m_wndRibbonBar.IsWindows7Look());
    // The settings file is read straight after the command, so the look has to be written when it
    // is chosen and not when the program ends.
    EXPECT_NE(Registry().find("\"ApplicationLook\": 216"), std::string::npos) << Registry();
    m_frame->SendMessage(WM_COMMAND, 219);
    EXPECT_TRUE(m_frame->m_wndRibbonBar.IsWindows7Look());
    EXPECT_NE(Registry().find("\"ApplicationLook\": 219"), std::string::npos) << Registry();
    EXPECT_EQ(theApp.m_applicationLook, 219);

    // Close empties the lists.
    m_frame->SendMessage(WM_COMMAND, ID_FILE_CLOSE);
    Idle();
    // The list button itself outlives the close and only its entries go, so the pointer taken
    // above may still be used.
    EXPECT_EQ(loaded->GetSubItemCount(), 0);
    EXPECT_FALSE(Enabled(57602));
}

TEST_F(DalvoFrame, LoadingThinsToTheBudgetAndCentresTheFiles) {
    // The step is the total over the budget (integer division), at least 1.
    theApp.m_loadingPoints = 10;
    struct Case {
        int points;
        std::uint32_t step;
    };
    // The budget is a target and no hard limit: 11 / 10 is 1, so all 11 points load, and 25 / 10
    // is 2, which takes samples 0, 2, 4 up to 24, thirteen in all.
    for (const Case& c : {Case{10, 1}, Case{11, 1}, Case{20, 2}, Case{25, 2}}) {
        const std::string path =
            Make("n" + std::to_string(c.points) + ".las",
                 "[dict(x=i, y=i, z=i, intensity=i) for i in range(" + std::to_string(c.points) + ")]");
        m_frame->SendMessage(WM_COMMAND, ID_FILE_CLOSE);
        Open({path});
        ASSERT_NE(View().m_pFiles, nullptr);
        EXPECT_EQ(View().m_pFiles->GetSamplingStep(), c.step) << c.points;
        // The tree's box spans the whole file and not just the samples kept. With 20 points and a
        // step of 2 the last sample is at 18, while the box still reaches 19.
        EXPECT_EQ(View().m_ppTrees[0]->box.maxX - View().m_ppTrees[0]->box.minX, c.points - 1.0f);
    }
    // A box without area shows no density rather than an infinite one.
    m_frame->SendMessage(WM_COMMAND, ID_FILE_CLOSE);
    // A single point has a box without area, for which the file model gives infinity. The view
    // turns that into 0 before it gets to the status bar.
    Open({Make("one.las", "[dict(x=5, y=5, z=5)]")});
    EXPECT_EQ(View().m_density, 0.0f);
    Idle();
    EXPECT_EQ(CString(Element(235)->GetText()).ToUtf8(), "Density: 0.00");
    // Budgets below 1 read as the default.
    theApp.m_loadingPoints = 0;
    m_frame->SendMessage(WM_COMMAND, ID_FILE_CLOSE);
    Open({Path("n25.las")});
    EXPECT_EQ(View().m_pFiles->GetSamplingStep(), 1u);
    theApp.m_loadingPoints = 10000000;

    // Two boxes give one box; the view target is its centre; GPU x is world x less it.
    const std::string a = Make("a.las", "[dict(x=0, y=0, z=5, intensity=1), dict(x=100, y=10, z=6, intensity=2)]");
    const std::string b = Make("b.las", "[dict(x=50, y=0, z=1, intensity=1), dict(x=300, y=10, z=9, intensity=3)]");
    const std::string c = Make("c.las", "[dict(x=60, y=5, z=2, intensity=4)] * 3");
    m_frame->SendMessage(WM_COMMAND, ID_FILE_CLOSE);
    m_frame->Statuses.clear();
    Open({a, b, c});
    const CBoundingBox& box = View().m_pFiles->BoundingBox();
    EXPECT_FLOAT_EQ(box.minX, 0);
    EXPECT_FLOAT_EQ(box.maxX, 300);
    EXPECT_FLOAT_EQ(box.centerX, 150);
    EXPECT_FLOAT_EQ(View().m_pFiles->GetViewTarget()[0], 150);
    EXPECT_FLOAT_EQ(View().m_ppTrees[0]->box.minX, -150);
    EXPECT_FLOAT_EQ(View().m_ppTrees[1]->box.maxX, 150);
    MakeCurrent();
    // The checks stand inside a callback that may not meet sample 0. The flag makes the test fail
    // if they did not run.
    bool found = false;
    View().m_ppTrees[0]->ForEachLeaf([&](CQuadtreeNode& leaf) {
        if (leaf.buffer == nullptr)
            return;
        std::unique_ptr<std::uint8_t[]> positions(leaf.buffer->ReadPositions());
        const auto* p = reinterpret_cast<const float*>(positions.get());
        for (std::uint32_t k = 0; k < leaf.pointCount; ++k)
            if (leaf.indices[k] == 0) {
                // A position takes four floats, so x is at 4k and z at 4k + 2. The centre is taken
                // off x, here 0 - 150, but z stays at the 5 of the file.
                EXPECT_FLOAT_EQ(p[4 * k], -150);
                EXPECT_FLOAT_EQ(p[4 * k + 2], 5);
                found = true;
            }
    });
    EXPECT_TRUE(found);
    EXPECT_NE(std::find(m_frame->Statuses.begin(), m_frame->Statuses.end(), "Preprocesing b.las file (2 from 3)"),
              m_frame->Statuses.end());
    EXPECT_EQ(m_frame->Statuses.back(), "Ready");
    EXPECT_TRUE(View().m_bLoaded);
    EXPECT_EQ(View().m_colorMode, 315) << "Intensity after loading";
    EXPECT_EQ(m_frame->m_pProgress->GetPos(), 0);
    // The pan speed is the square root of the box's ground area over 1000, here sqrt(10 x 300) /
    // 1000, about 0.055. It grows with the data, so a drag covers a similar share of a small and
    // of a large cloud.
    EXPECT_FLOAT_EQ(View().m_panSpeed, std::sqrt(10.0f * 300.0f) / 1000.0f) << "the home view";
    // 2 + 2 + 3 = 7 points on 3,000 square units is about 0.0023, which the status bar rounds to
    // 0.00.
    EXPECT_NEAR(View().m_density, 7.0f / 3000.0f, 1e-6);
    Idle();
    EXPECT_TRUE(Checked(315));
    EXPECT_EQ(CString(Element(235)->GetText()).ToUtf8(), "Density: 0.00");

    // The locator snapshot at the second frame, drawn from the third; the lock lifts then.
    EXPECT_TRUE(View().m_bNavigationLocked);
    Paint();
    EXPECT_EQ(View().m_paintCount, 1);
    EXPECT_TRUE(View().m_bNavigationLocked);
    EXPECT_EQ(View().m_gl.locator, nullptr);
    Paint();
    EXPECT_EQ(View().m_paintCount, 2);
    EXPECT_FALSE(View().m_bNavigationLocked);
    ASSERT_NE(View().m_gl.locator, nullptr);
    EXPECT_NE(View().m_gl.locator->texture, 0u);
    Paint();
    // The count stops at 2. It tells only whether the snapshot is still due and does not number
    // the frames.
    EXPECT_EQ(View().m_paintCount, 2);
    EXPECT_GT(View().m_drawnPoints, 0u);
    // The status bar says what the last frame drew, with no idle pass after it.
    EXPECT_EQ(CString(Element(236)->GetText()).ToUtf8(), "Drawing points: " + std::to_string(View().m_drawnPoints));

    // Closing takes the figures and the locator inset with the data.
    View().m_density = 41.34f;
    Idle();
    EXPECT_EQ(CString(Element(235)->GetText()).ToUtf8(), "Density: 41.34");
    m_frame->SendMessage(WM_COMMAND, ID_FILE_CLOSE);
    EXPECT_EQ(CString(Element(235)->GetText()).ToUtf8(), "Density: 0.00");
    EXPECT_EQ(CString(Element(236)->GetText()).ToUtf8(), "Drawing points: 0");
    EXPECT_EQ(View().m_paintCount, 0) << "no locator is drawn from the closed files";
    Paint();
    EXPECT_EQ(View().m_paintCount, 0);
    EXPECT_EQ(CString(Element(236)->GetText()).ToUtf8(), "Drawing points: 0");
}

TEST_F(DalvoFrame, AFileThatFailsWhileItsPointsLoadClosesTheDataAndShowsWhy) {
    const std::string a = Make("a.las", Grid(5, 0, 10));
    // A short file: the header promises more records than there are.
    const std::string shortened = Make("short.las", Grid(5, 0, 10));
    // The header ends at byte 227 and 25 records of 28 bytes end at 227 + 700 = 927. Taking 40
    // bytes off leaves 887: the last record is gone and the one before it is 12 bytes short. The
    // header itself stays readable, so the failure comes while the points are read.
    std::filesystem::resize_file(shortened, std::filesystem::file_size(shortened) - 40);
    // The good file goes first. Its points have been read when the second one fails, and the whole
    // load is still taken back, so there is no state with half of the files open.
    Open({a, shortened});
    EXPECT_EQ(View().m_pFiles, nullptr);
    EXPECT_FALSE(View().m_bLoaded);
    ASSERT_EQ(m_frame->Errors.size(), 1u);
    // The file, what is wrong with it, and the reader's own text.
    EXPECT_EQ(m_frame->Errors[0],
              shortened + "\n\nThe file is cut short: the header counts 25 points of 28 bytes from byte 227,"
                          " which end at byte 927, but the file has 887 bytes.\n\n"
                          "CLasFile::GetCoordinate - Can't read point");
    EXPECT_EQ(m_frame->m_pProgress->GetPos(), 0);
    // A paint and an idle pass straight after the failure show that nothing still refers to the
    // data just freed.
    Paint();
    Idle();
    EXPECT_FALSE(Enabled(57602));
    // The frame goes on: a good file opens after it.
    Open({a});
    EXPECT_TRUE(View().m_bLoaded);
    // A file that is no LAS file fails at its header: the same.
    m_frame->SendMessage(WM_COMMAND, ID_FILE_CLOSE);
    WriteText(Path("text.las"), "not a LAS file at all");
    Open({a, Path("text.las")});
    EXPECT_EQ(View().m_pFiles, nullptr);
    ASSERT_EQ(m_frame->Errors.size(), 2u);
    EXPECT_EQ(m_frame->Errors[1], Path("text.las") + "\n\nIt is not a LAS file: a LAS file starts with \"LASF\".\n\n"
                                                     "CLASReader::ReadHeader - Read Header");
    // Takes the list back to one error, so the next failure is again the second.
    m_frame->Errors.pop_back();
    // A file gone between header and points.
    m_frame->SendMessage(WM_COMMAND, ID_FILE_CLOSE);
    // Opening reads header and points in one call, which leaves no moment to delete the file
    // between them. The model is therefore put together by hand as it stands after the headers:
    // one file, an array of null trees and the total of 5 x 5 points.
    View().m_pFiles = new CLoadedFiles(1);
    View().m_ppTrees = new CPointQuadtree*[1]();
    View().m_pFiles->GetFile(0).LoadHeader(a);
    View().m_pFiles->SetTotalPoints(25);
    std::filesystem::remove(a);
    EXPECT_FALSE(View().BuildPointTrees());
    // BuildPointTrees reports the failure itself and clears the model it was working on, so the
    // caller is left with nothing to free.
    EXPECT_EQ(View().m_pFiles, nullptr);
    ASSERT_EQ(m_frame->Errors.size(), 2u);
    EXPECT_NE(m_frame->Errors[1].find("a.las"), std::string::npos) << m_frame->Errors[1];
}

TEST_F(DalvoFrame, ColoursReadBackEqualNumpysDecodingOfTheFiles) {
    // Distinct heights and intensities, classes 0-31 with flag bits, returns 1-7, angles.
    const std::string points =
        "[dict(x=(i % 40) * 2.5, y=(i // 40) * 2.5, z=100 + (i * 7919 % 2000) / 20.0, intensity=(i * 4099) % 65536,"
        " classification=i % 32, withheld=(i // 32) % 2, return_number=1 + i % 7, number_of_returns=7,"
        " scan_angle=(5 + i % 21) * (1 if i % 2 else -1)) for i in range(1600)]";
    const std::string a = Make("a.las", points), b = Make("b.las", points), c = Make("c.las", points);
    Open({a, b, c});
    // The decoder gets the step the view used, so its rows and the view's samples pair up by
    // index. It reads the file without the program's own reader.
    const auto numpy = DecodeWithNumpy(a, View().m_pFiles->GetSamplingStep());
    ASSERT_EQ(numpy.lines.size(), 1600u);
    std::vector<std::vector<long long>> rows;
    for (const std::string& line : numpy.lines)
        rows.push_back(Columns(line));

    m_frame->SendMessage(WM_COMMAND, 321);
    EXPECT_EQ(View().m_colorMode, 321);
    // This mode colours by the file's position in the list: all samples of a file share one
    // colour, which the set of size 1 proves.
    const RGBColor grey{105, 105, 105}, black{0, 0, 0}, brown{150, 75, 0};
    for (int i = 0; i < 3; ++i) {
        const std::vector<RGBColor> colours = ReadColours(i);
        ASSERT_EQ(colours.size(), 1600u);
        EXPECT_EQ(colours[0], (i == 0 ? grey : i == 1 ? black : brown)) << i;
        EXPECT_EQ(std::set<RGBColor>(colours.begin(), colours.end()).size(), 1u);
    }

    m_frame->SendMessage(WM_COMMAND, 317);
    EXPECT_EQ(View().m_colorMode, 317);
    std::vector<RGBColor> colours = ReadColours(1);
    bool sawWithheldGround = false, sawPurple = false;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        // The whole classification byte picks the colour, flag bits included. Class 2 with the
        // withheld flag is 128 + 2 = 130 and comes out black, although class 2 alone is brown.
        const auto byte = static_cast<std::uint8_t>(rows[k][Classification]);
        ASSERT_EQ(colours[k], ClassColor(byte)) << k;
        if (byte == 130) {
            EXPECT_EQ(colours[k], black);
            sawWithheldGround = true;
        }
        if (byte == 12) {
            EXPECT_EQ(colours[k], (RGBColor{160, 32, 240}));
            sawPurple = true;
        }
    }
    // The two colours are checked only for rows that have those bytes. The flags prove that the
    // file held both.
    EXPECT_TRUE(sawWithheldGround && sawPurple);

    m_frame->SendMessage(WM_COMMAND, 319);
    colours = ReadColours(2);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        // The low three bits of byte 14 are the return number. It goes through the same colour
        // table as the classes, so return 2 has the brown of class 2.
        const int ret = static_cast<int>(rows[k][Byte14] & 7);
        ASSERT_EQ(colours[k], ClassColor(static_cast<std::uint8_t>(ret))) << k;
        if (ret == 1) {
            EXPECT_EQ(colours[k], black);
        } else if (ret == 2) {
            EXPECT_EQ(colours[k], brown);
        } else if (ret == 7) {
            EXPECT_EQ(colours[k], (RGBColor{255, 255, 255}));
        }
    }

    // Intensity and Height: the ranks of numpy's heights and intensities.
    std::vector<float> heights;
    std::vector<std::uint16_t> intensities;
    for (const auto& row : rows) {
        // The decoder prints raw integers. Scaling by the file's 0.01 and rounding to float gives
        // the ranking the same kind of values as the view works with.
        heights.push_back(static_cast<float>(row[Z] * 0.01));
        intensities.push_back(static_cast<std::uint16_t>(row[Intensity]));
    }
    for (UINT mode : {315u, 320u}) {
        m_frame->SendMessage(WM_COMMAND, mode);
        EXPECT_EQ(View().m_colorMode, static_cast<int>(mode));
        std::vector<std::uint8_t> expected(3 * rows.size());
        // The ranking function is the program's own, but here its input comes from numpy. A sample
        // read from the wrong record or stored in the wrong place therefore shows as a wrong
        // colour.
        ColorizeByRank(heights.data(), intensities.data(), rows.size(), expected.data(),
                       mode == 315 ? GreyRamp() : HeightRamp());
        colours = ReadColours(0);
        for (std::size_t k = 0; k < rows.size(); ++k)
            ASSERT_EQ(colours[k], (RGBColor{expected[3 * k], expected[3 * k + 1], expected[3 * k + 2]}))
                << mode << " " << k;
    }

    // Scan angles 5 to 25 in absolute value give 0 to 255.
    m_frame->SendMessage(WM_COMMAND, 318);
    colours = ReadColours(0);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        // A negative angle is stored as a signed byte. The cast gives the sign back in case the
        // column holds 251 for -5, and the mode uses only the size of the angle.
        const long long angle = std::llabs(static_cast<long long>(static_cast<std::int8_t>(rows[k][ScanAngle])));
        // The range of the file, 5 to 25, is stretched over 0 to 255 and cut to a whole number: an
        // angle of 15 gives 10 / 20 * 255 = 127.5 and so 127.
        const auto grey = static_cast<std::uint8_t>(static_cast<float>(angle - 5) / 20.0f * 255.0f);
        ASSERT_EQ(colours[k], (RGBColor{grey, grey, grey})) << k;
        if (angle == 5) {
            EXPECT_EQ(grey, 0);
        } else if (angle == 25) {
            EXPECT_EQ(grey, 255);
        }
    }

    // A file removed before colouring stops the mode there; earlier files are coloured.
    std::filesystem::remove(c);
    m_frame->SendMessage(WM_COMMAND, 317);
    EXPECT_EQ(View().m_colorMode, 318) << "the mode stays";
    EXPECT_EQ(ReadColours(0)[1], ClassColor(static_cast<std::uint8_t>(rows[1][Classification])));
    const std::vector<RGBColor> untouched = ReadColours(2);
    EXPECT_EQ(untouched[0][0], untouched[0][1]) << "still grey";
    EXPECT_TRUE(m_frame->Errors.empty());
}

TEST_F(DalvoFrame, EqualIntensitiesShadeFullAndSmallFilesUseTheLowerRamp) {
    // Heights rise with the index, so a sample's rank is its index. The equal intensities leave no
    // range to shade by, and the ramp's colours must come out at full strength.
    const std::string equal =
        Make("equal.las", "[dict(x=i % 50, y=i // 50, z=i, intensity=700, classification=2) for i in range(2000)]");
    const std::string small = Make("small.las", "[dict(x=i % 25, y=i // 25, z=i, intensity=i) for i in range(500)]");
    Open({equal, small});
    m_frame->SendMessage(WM_COMMAND, 320);
    const std::vector<RGBColor> colours = ReadColours(0);
    const ColorRamp& ramp = HeightRamp();
    for (std::size_t k = 0; k < colours.size(); ++k) {
        // The ramp has 1000 entries and 2000 samples share them in pairs: ranks 0 and 1 take entry
        // 0, ranks 1998 and 1999 take entry 999. The minimum keeps the index inside the ramp.
        const std::size_t bin = std::min<std::size_t>(k / 2, 999);
        ASSERT_EQ(colours[k], (RGBColor{static_cast<std::uint8_t>(255 * ramp[bin][0]),
                                        static_cast<std::uint8_t>(255 * ramp[bin][1]),
                                        static_cast<std::uint8_t>(255 * ramp[bin][2])}))
            << k;
    }
    // 500 samples: the bin is the rank, entries 0 to 499.
    std::vector<float> heights(500);
    std::vector<std::uint16_t> intensities(500);
    for (int i = 0; i < 500; ++i) {
        heights[i] = static_cast<float>(i);
        intensities[i] = static_cast<std::uint16_t>(i);
    }
    std::vector<std::uint8_t> expected(1500);
    ColorizeByRank(heights.data(), intensities.data(), 500, expected.data(), ramp);
    const std::vector<RGBColor> low = ReadColours(1);
    for (int k = 0; k < 500; ++k)
        ASSERT_EQ(low[k], (RGBColor{expected[3 * k], expected[3 * k + 1], expected[3 * k + 2]})) << k;
    // This mode paints each sample white whatever its data.
    m_frame->SendMessage(WM_COMMAND, 316);
    for (const RGBColor& c : ReadColours(0))
        ASSERT_EQ(c, (RGBColor{255, 255, 255}));
}

TEST_F(DalvoFrame, ARightDragThroughTheServerPansTheCamera) {
    Open({Make("a.las", "[dict(x=0, y=0, z=0), dict(x=1000, y=4000, z=10)]")});
    // Two frames lift the navigation lock. Before that, mouse moves would be ignored.
    Paint();
    Paint();
    ASSERT_FALSE(View().m_bNavigationLocked);
    CCamera& camera = View().m_gl.camera;
    POINT from{300, 300};
    ::ClientToScreen(View().m_hWnd, &from);
    // The condition is only a deadline, so messages go on being handled while the time passes. A
    // plain sleep would leave the X events lying in the queue.
    auto pumpFor = [](int milliseconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        PumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
    };
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), from.x, from.y, CurrentTime);
    XFlush(m_display);
    pumpFor(100);
    // No press gives this value, so the wait below ends only at the press sent next and not at one
    // left over.
    View().m_pressX = -1;
    XTestFakeButtonEvent(m_display, 3, True, CurrentTime);
    XFlush(m_display);
    ASSERT_TRUE(PumpUntil([&] { return View().m_pressX == 300; })) << "the press arrives";
    // The pose is taken after the press has arrived and before the pointer moves, so the whole
    // distance comes from the drag.
    const Vec3 before = camera.eye;
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), from.x + 100, from.y, CurrentTime);
    XFlush(m_display);
    ASSERT_TRUE(PumpUntil([&] { return camera.eye != before; })) << "the drag arrives";
    XTestFakeButtonEvent(m_display, 3, False, CurrentTime);
    XFlush(m_display);
    pumpFor(100);
    // The box is 1000 x 4000, so the pan speed is sqrt(4,000,000) / 1000 = 2 a pixel, and 100
    // pixels move the camera by 200.
    EXPECT_NEAR(Geometry::Length({camera.eye[0] - before[0], camera.eye[1] - before[1], camera.eye[2] - before[2]}),
                200.0f, 0.05f);
}

TEST_F(DalvoFrame, TheMouseTheWheelAndTheKeysMoveTheCamera) {
    CCamera& camera = View().m_gl.camera;
    // Nothing loaded: Ctrl+wheel moves the camera, the point size stays.
    g_pointSize = 2.0f;
    Vec3 before = camera.eye;
    // The low word carries the keys and the high word the turn, where 120 is one notch.
    View().SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 120), 0);
    EXPECT_NE(camera.eye, before);
    EXPECT_FLOAT_EQ(g_pointSize, 2.0f);

    const std::string path = Make("a.las", "[dict(x=0, y=0, z=0), dict(x=1000, y=4000, z=10)]");
    Open({path});
    EXPECT_FLOAT_EQ(View().m_panSpeed, 2.0f);
    // Locked: mouse moves do nothing, keys work.
    ASSERT_TRUE(View().m_bNavigationLocked);
    before = camera.eye;
    View().SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(100, 100));
    // A complete drag is sent, press and release included, to show that the lock stops the right
    // button as well as plain moves.
    View().SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(100, 100));
    View().SendMessage(WM_MOUSEMOVE, MK_RBUTTON, MAKELPARAM(200, 100));
    View().SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(200, 100));
    EXPECT_EQ(camera.eye, before);
    // The lock covers the mouse only: a key moves the camera while the locator snapshot is still
    // due.
    View().SendMessage(WM_KEYDOWN, 'W', 0);
    EXPECT_NEAR(Geometry::Length({camera.eye[0] - before[0], camera.eye[1] - before[1], camera.eye[2] - before[2]}),
                10.0f, 1e-3);
    Paint();
    Paint();
    ASSERT_FALSE(View().m_bNavigationLocked);

    // A right drag of 100 pixels moves 100 x 2 units sideways; 50 times that with Shift.
    for (const auto& [flags, distance] :
         {std::pair<UINT, float>{MK_RBUTTON, 200.0f}, {MK_RBUTTON | MK_SHIFT, 10000.0f}}) {
        // A move without buttons sets the last known position first. The drag before it ended at
        // 200, and the distance must be measured from 100 each time.
        View().SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(100, 100));
        View().SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(100, 100));
        before = camera.eye;
        View().SendMessage(WM_MOUSEMOVE, flags, MAKELPARAM(200, 100));
        View().SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(200, 100));
        EXPECT_NEAR(Geometry::Length({camera.eye[0] - before[0], camera.eye[1] - before[1], camera.eye[2] - before[2]}),
                    distance, distance * 1e-4);
    }

    // A plain notch moves the pan speed, Shift 50 times that; the status bar says both.
    for (const auto& [flags, distance] : {std::pair<WORD, float>{0, 2.0f}, {MK_SHIFT, 100.0f}}) {
        before = camera.eye;
        // Clearing the texts makes the comparison exact: one notch gives one text, which names
        // both speeds whichever of them was used.
        m_frame->Statuses.clear();
        View().SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(flags, 120), 0);
        EXPECT_NEAR(Geometry::Length({camera.eye[0] - before[0], camera.eye[1] - before[1], camera.eye[2] - before[2]}),
                    distance, distance * 1e-4);
        EXPECT_EQ(m_frame->Statuses,
                  std::vector<std::string>{"Wheel: 2.00 a notch; Shift+wheel: 100.00 a notch; Ctrl+wheel: point size"});
    }

    // Ctrl+wheel with trees: the point size, never below 1.
    g_pointSize = 1.5f;
    before = camera.eye;
    // The turn is signed but travels in an unsigned word, so -120 is cast to keep its bit pattern.
    View().SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, static_cast<WORD>(-120)), 0);
    EXPECT_FLOAT_EQ(g_pointSize, 1.0f);
    EXPECT_EQ(camera.eye, before);
    View().SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 240), 0);
    EXPECT_FLOAT_EQ(g_pointSize, 3.0f);

    // Zoom to file, then Previous view: back to the pose of the last press.
    View().SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    View().SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    const Vec3 pressed = camera.eye;
    View().SendMessage(WM_KEYDOWN, 'A', 0);
    const Vec3 moved = camera.eye;
    m_frame->SendMessage(WM_COMMAND, 32000);
    EXPECT_NE(camera.eye, moved);
    m_frame->SendMessage(WM_COMMAND, 305);
    EXPECT_EQ(camera.eye, pressed);

    // I changes the polygon mode only.
    const float size = g_pointSize;
    // One key switches between lines and filled polygons, so a second press has to bring back the
    // starting mode. The point size must not change with it.
    View().SendMessage(WM_KEYDOWN, 'I', 0);
    EXPECT_EQ(View().m_polygonMode, static_cast<std::uint32_t>(GL_LINE));
    EXPECT_FLOAT_EQ(g_pointSize, size);
    View().SendMessage(WM_KEYDOWN, 'I', 0);
    EXPECT_EQ(View().m_polygonMode, static_cast<std::uint32_t>(GL_FILL));
    // L, B and R toggle.
    View().SendMessage(WM_KEYDOWN, 'L', 0);
    EXPECT_FALSE(View().m_bLevelOfDetail);
    View().SendMessage(WM_KEYDOWN, 'B', 0);
    EXPECT_TRUE(View().m_bNodeBoxes);
}

TEST_F(DalvoFrame, TheHomeViewFramesRoadGridThenFilesThenTerrain) {
    CellGrid cells(3, std::vector<CellPoint>(3));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            cells[i][j] = CellPoint{static_cast<float>(i * 10), static_cast<float>(j * 40), 1.0f};
    MakeCurrent();
    // The objects are handed to the view one after the other while the earlier ones stay. Each
    // step adds a source that ranks higher, so the pan speed shows which of those present was
    // framed.
    View().m_pDtm = new CDtmGrid(cells);
    View().m_pDtm->m_box = CBoundingBox(0, 0, 1, 20, 80, 1);
    View().ShowHomeView();
    // The three sources have different ground areas, which makes them easy to tell apart: 20 x 80
    // gives 0.04, 1000 x 4000 gives 2 and 100 x 100 gives 0.1.
    EXPECT_FLOAT_EQ(View().m_panSpeed, std::sqrt(20.0f * 80.0f) / 1000.0f) << "the terrain";
    const std::string path = Make("a.las", "[dict(x=0, y=0, z=0), dict(x=1000, y=4000, z=10)]");
    Open({path});
    EXPECT_FLOAT_EQ(View().m_panSpeed, 2.0f) << "files over the terrain";
    View().m_pRoads = new CRoadGrid(path);
    View().m_pRoads->m_min = {0, 0, 0};
    View().m_pRoads->m_max = {100, 100, 5};
    View().ShowHomeView();
    EXPECT_FLOAT_EQ(View().m_panSpeed, 0.1f) << "the road grid over the files";
}

TEST_F(DalvoFrame, FramesDrawPointsByClassAndFileAndClearToTheBackground) {
    // Nothing loaded: the background.
    Paint();
    const CRect r = ViewRect();
    // The red part may come out as 7F or 80, depending on how the colour is rounded, so both are
    // taken.
    ASSERT_TRUE(PumpUntil([&] {
        const unsigned long p = ViewPixel(r.Width() / 2, r.Height() / 2);
        return p == 0x7F99FF || p == 0x8099FF;
    })) << std::hex
        << ViewPixel(r.Width() / 2, r.Height() / 2);

    const std::string a = Make("a.las", Grid(30, 0, 100)), b = Make("b.las", Grid(30, 100, 100));
    Open({a, b});
    m_frame->SendMessage(WM_COMMAND, 317);
    Paint();
    Paint();
    Paint();
    // Two grids of 30 x 30 give 1800 points, all within the drawing budget. Hiding one file must
    // then halve the count exactly.
    const std::uint32_t all = View().m_drawnPoints;
    EXPECT_EQ(all, 1800u);
    m_frame->SendMessage(WM_COMMAND, 33001);
    Paint();
    EXPECT_EQ(View().m_drawnPoints, 900u) << "a hidden file is skipped";
    m_frame->SendMessage(WM_COMMAND, 33001);

    // "None": no points drawn, but the shapes and the section wall.
    m_frame->SendMessage(WM_COMMAND, 324);
    // The shape is placed in the view's own coordinates, whose origin is the centre of the data.
    // It runs from -100 to 100 and so crosses the middle column of the picture.
    View().m_shapes.BeginShape(ID_DRAW_POLYLINE);
    View().m_shapes.LastShape().colour = {255, 255, 0};
    View().m_shapes.LastShape().width = 5;
    View().m_shapes.AddPoint(-100, 0, 150);
    View().m_shapes.AddPoint(100, 0, 150);
    Paint();
    ASSERT_TRUE(PumpUntil([&] {
        bool yellow = false;
        // Only the middle column is searched. Steps of two pixels cannot miss a line five pixels
        // wide.
        for (int y = 0; y < r.Height() && !yellow; y += 2)
            yellow = ViewPixel(r.Width() / 2, y) == 0xFFFF00;
        return yellow;
    })) << "the shape is drawn";
    // The search for points runs only once the yellow line has been seen. Otherwise it might look
    // at the frame before and prove nothing about the new one.
    bool anyPoint = false;
    for (int y = 0; y < r.Height(); y += 3)
        for (int x = 0; x < r.Width(); x += 3) {
            const unsigned long p = ViewPixel(x, y);
            // These are the colours of classes 2, 3 and 4, the only ones in the files; 964B00 is
            // the brown 150, 75, 0 of class 2.
            anyPoint = anyPoint || p == 0x964B00 || p == 0x7CFC00 || p == 0x50C878;
        }
    EXPECT_FALSE(anyPoint) << "no class is shown";
    View().m_shapes.RemoveAll();
    View().m_pSectionLine = new CSectionLine;
    View().m_pSectionLine->SetStart(new float[3]{-50, 0, 0});
    View().m_pSectionLine->SetEnd(new float[3]{50, 0, 0});
    // From the front the wall faces the camera.
    m_frame->SendMessage(WM_COMMAND, 309);
    Paint();
    ASSERT_TRUE(PumpUntil([&] {
        const unsigned long p = ViewPixel(r.Width() / 2, r.Height() / 2);
        // The limits leave out the background, whose red is about 128 and whose green is 153, and
        // still allow for the wall being blended with what lies behind it.
        return ((p >> 16) & 0xFF) > 150 && ((p >> 8) & 0xFF) < 100;
    })) << "the section wall, red: "
        << std::hex << ViewPixel(r.Width() / 2, r.Height() / 2);
}

TEST_F(DalvoFrame, ATerrainGridAloneIsLitAndLiftsTheLock) {
    CellGrid cells(20, std::vector<CellPoint>(20));
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j)
            cells[i][j] = CellPoint{static_cast<float>(i * 5), static_cast<float>(j * 5), static_cast<float>(i % 3)};
    MakeCurrent();
    View().m_pDtm = new CDtmGrid(cells);
    View().m_pDtm->m_box = CBoundingBox(0, 0, 0, 95, 95, 2);
    View().ShowHomeView();
    ASSERT_TRUE(View().m_bNavigationLocked);
    // With a terrain and no files one frame lifts the lock, where loaded files take two because of
    // their locator snapshot.
    Paint();
    EXPECT_FALSE(View().m_bNavigationLocked);
    // Roads needs the grid; River runs on it; the others need the import's object.
    EXPECT_TRUE(Enabled(368));
    // Only the grid is present here, while the commands also work on roads and imported data. They
    // have to run without those.
    m_frame->SendMessage(WM_COMMAND, 36032);
    m_frame->SendMessage(WM_COMMAND, 368);
    m_frame->SendMessage(WM_COMMAND, 36033);
    m_frame->SendMessage(WM_COMMAND, 36036);
    const CRect r = ViewRect();
    ASSERT_TRUE(PumpUntil([&] {
        const unsigned long p = ViewPixel(r.Width() / 2, r.Height() / 2);
        return p != 0x7F99FF && p != 0x8099FF && p != 0xFFFFFFFF;
    })) << "the grid covers the centre";
    const unsigned long p = ViewPixel(r.Width() / 2, r.Height() / 2);
    // Equal red and blue mean grey. The background cannot pass, as its blue is FF and its red
    // about half of that.
    EXPECT_EQ((p >> 16) & 0xFF, p & 0xFF) << std::hex << p << ": lit grey";
}

namespace {

// The independent writer's counts of a file: the records, their box and how many lie within
// the header's box.
struct BoundsCount {
    std::uint64_t count = 0, inside = 0;
    double box[6] = {};
    double density = 0;
};

BoundsCount CountWithNumpy(const std::string& path) {
    const ZrTesting::CommandResult result = ZrTesting::RunCommand(
        {"/usr/bin/python3", DalvoTesting::TestingData("Dalvo/misbounded_las.py"), "count", path});
    // A fatal assertion may be used only in a function that returns nothing. A failed run is noted
    // here, and the zeros that come back fail the caller's count.
    EXPECT_EQ(result.status, 0) << result.errors;
    std::istringstream in(result.output);
    BoundsCount counted;
    in >> counted.count;
    for (double& v : counted.box)
        in >> v;
    in >> counted.inside >> counted.density;
    return counted;
}

} // namespace

// Headers whose bounds miss their points (rounded inwards, stale by half a scale step, the
// greatest X 50 ft too small), of point formats 0 to 5 at several scales and offsets: every
// point is in the trees and drawn, the density is the points' own, and the File Properties say
// that the header's bounds are wrong (and that exact ones hold). The points are counted by the
// writer's own numpy decoder; a reader that keeps only the header's box would count fewer.
TEST_F(DalvoFrame, PointsOutsideTheHeadersBoundsAreDrawnAndCounted) {
    // The budget is far above the largest case, so level of detail leaves nothing out and the
    // drawn count can be compared with the file's count exactly.
    theApp.m_drawingPoints = 50000000;
    struct Case {
        int format;
        const char* scale;
        std::vector<std::string> offset;
        const char* mode;
        int points;
    };
    const std::vector<Case> cases = {
        {0, "0.01", {"2000000", "600000", "0"}, "short50", 21932},
        {1, "0.001", {"500000", "5000000", "0"}, "stale", 8000},
        {2, "0.001", {"637000", "5213000", "0"}, "stale", 446},
        {3, "0.01", {"1000000", "2000000", "0"}, "rounded", 12000},
        {4, "0.0001", {"0", "0", "0"}, "rounded", 6000},
        {5, "0.001", {"21000000", "5000000", "0"}, "short50", 9000},
        {1, "0.01", {"1e9", "1e9", "0"}, "stale", 7000},
        {2, "0.01", {"300000", "4000000", "0"}, "exact", 5000},
    };
    int seed = 11;
    for (const Case& c : cases) {
        const std::string what = std::string("format ") + std::to_string(c.format) + " scale " + c.scale + " at " +
                                 c.offset[0] + ", " + c.mode;
        SCOPED_TRACE(what);
        const std::string path = Path("misbounded.las");
        std::vector<std::string> command{"/usr/bin/python3",
                                         DalvoTesting::TestingData("Dalvo/misbounded_las.py"),
                                         "write",
                                         path,
                                         std::to_string(c.format),
                                         c.scale};
        command.insert(command.end(), c.offset.begin(), c.offset.end());
        // Each case gets the next seed, starting from 11. The files differ from one another, yet
        // each run of the test writes the same ones.
        for (const std::string& more : {std::to_string(c.points), std::to_string(seed++), std::string(c.mode)})
            command.push_back(more);
        ASSERT_EQ(ZrTesting::RunCommand(command).status, 0);
        const BoundsCount numpy = CountWithNumpy(path);
        ASSERT_EQ(numpy.count, static_cast<std::uint64_t>(c.points));
        // A file whose header box held all its points would pass even with a reader that trusts
        // the header. The check makes sure that the case really tests something.
        if (std::string(c.mode) != "exact") {
            ASSERT_LT(numpy.inside, numpy.count) << "the header's box misses some points";
        }
        m_frame->SendMessage(WM_COMMAND, ID_FILE_CLOSE);
        Open({path});
        ASSERT_TRUE(m_frame->Errors.empty()) << m_frame->Errors.front();
        ASSERT_NE(View().m_ppTrees, nullptr);
        std::uint64_t inTrees = 0;
        // Points are counted in the leaves first and on the status bar further down. This tells a
        // point lost while loading from one left out while drawing.
        View().m_ppTrees[0]->ForEachLeaf([&](CQuadtreeNode& leaf) { inTrees += leaf.pointCount; });
        EXPECT_EQ(inTrees, numpy.count);
        // From straight above the whole cloud lies in view, so no leaf is left out for being off
        // the screen.
        m_frame->SendMessage(WM_COMMAND, 307);
        Paint();
        Paint();
        Paint();
        Idle();
        EXPECT_EQ(CString(Element(236)->GetText()).ToUtf8(), "Drawing points: " + std::to_string(numpy.count));
        char density[64];
        // The expected text is built from numpy's figure with the same two decimals, so the
        // comparison is of what a user reads.
        std::snprintf(density, sizeof density, "Density: %.2f", numpy.density);
        EXPECT_EQ(CString(Element(235)->GetText()).ToUtf8(), density);
        // The locator and the home view frame the points' own box.
        const CBoundingBox view = View().m_pFiles->GetViewBox();
        const float* target = View().m_pFiles->GetViewTarget();
        // The view box is relative to the view target, so the target is taken off numpy's world
        // coordinates. The tolerance of 0.01 covers the rounding to float.
        EXPECT_NEAR(view.minX, numpy.box[0] - target[0], 0.01);
        EXPECT_NEAR(view.minY, numpy.box[1] - target[1], 0.01);
        EXPECT_NEAR(view.maxX, numpy.box[3] - target[0], 0.01);
        EXPECT_NEAR(view.maxY, numpy.box[4] - target[1], 0.01);
        const std::string bounds = CString(m_frame->m_wndFileProperties.m_pBounds->FormatProperty()).ToUtf8();
        if (std::string(c.mode) == "exact")
            EXPECT_EQ(bounds, "Within the header's bounds");
        else
            EXPECT_EQ(bounds.rfind("Points lie outside the header's bounds. ", 0), 0u) << bounds;
        if (std::string(c.mode) == "short50") {
            EXPECT_NE(bounds.find("X: the points lie from "), std::string::npos) << bounds;
        }
    }
    // Twenty stale node files at once: all their points, none left at a file's edge.
    m_frame->SendMessage(WM_COMMAND, ID_FILE_CLOSE);
    std::vector<std::string> nodes;
    std::uint64_t total = 0;
    for (int node = 0; node < 20; ++node) {
        const std::string path = Path("node" + std::to_string(node) + ".las");
        // The nodes lie in five columns and four rows, 100 units apart: node 7 has column 2 and
        // row 1, so x 637200 and y 5213100. Neighbouring boxes meet, and points that stray over a
        // header's edge fall into the next node's area.
        const std::string x = std::to_string(637000 + 100 * (node % 5)), y = std::to_string(5213000 + 100 * (node / 5));
        // Counts grow by 7 from 400, so no two files have the same number and a file loaded twice
        // in place of another changes the total.
        ASSERT_EQ(ZrTesting::RunCommand({"/usr/bin/python3", DalvoTesting::TestingData("Dalvo/misbounded_las.py"),
                                         "write", path, "2", "0.001", x, y, "0", std::to_string(400 + 7 * node),
                                         std::to_string(100 + node), "stale", "80"})
                      .status,
                  0);
        total += CountWithNumpy(path).count;
        nodes.push_back(path);
    }
    Open(nodes);
    ASSERT_TRUE(m_frame->Errors.empty()) << m_frame->Errors.front();
    std::uint64_t inTrees = 0;
    for (std::uint32_t i = 0; i < nodes.size(); ++i)
        View().m_ppTrees[i]->ForEachLeaf([&](CQuadtreeNode& leaf) { inTrees += leaf.pointCount; });
    EXPECT_EQ(inTrees, total);
    m_frame->SendMessage(WM_COMMAND, 307);
    Paint();
    Paint();
    Paint();
    Idle();
    EXPECT_EQ(CString(Element(236)->GetText()).ToUtf8(), "Drawing points: " + std::to_string(total));
}

// The density is taken from the points' box in double: the same points at 2.1e7 and at 1e9
// have the same density.
TEST_F(DalvoFrame, TheDensityIsTheSameAtEveryOffset) {
    std::vector<std::string> said;
    // Format, scale, count and seed are the same, so only the offset differs. A float near 1e9 can
    // step only by 64 and one near 2.1e7 by 2, so a box held in float would give a wrong area at
    // the large offsets.
    for (const char* offset : {"21000000", "1e9", "0"}) {
        SCOPED_TRACE(offset);
        const std::string path = Path("far.las");
        ASSERT_EQ(ZrTesting::RunCommand({"/usr/bin/python3", DalvoTesting::TestingData("Dalvo/misbounded_las.py"),
                                         "write", path, "1", "0.01", offset, offset, "0", "20000", "5", "exact"})
                      .status,
                  0);
        const BoundsCount numpy = CountWithNumpy(path);
        m_frame->SendMessage(WM_COMMAND, ID_FILE_CLOSE);
        Open({path});
        ASSERT_TRUE(m_frame->Errors.empty()) << m_frame->Errors.front();
        Paint();
        Idle();
        char density[64];
        std::snprintf(density, sizeof density, "Density: %.2f", numpy.density);
        said.push_back(CString(Element(235)->GetText()).ToUtf8());
        EXPECT_EQ(said.back(), density);
    }
    // Each text has been compared with numpy's in the loop. This adds that the two large offsets
    // agree with each other.
    EXPECT_EQ(said[0], said[1]);
}

TEST_F(DalvoFrame, AThreeClassCloudFromAboveLooksAsStored) {
    const std::string path = Make("cloud.las", Grid(120, 0, 300));
    Open({path});
    m_frame->SendMessage(WM_COMMAND, 317);
    m_frame->SendMessage(WM_COMMAND, 307);
    Paint();
    Paint();
    Paint();
    Idle();
    // 120 x 120 gives 14400 points. Their spacing is 300 / 120 = 2.5, so the box is 297.5 wide and
    // the density 14400 / 297.5 squared, about 0.163.
    EXPECT_EQ(CString(Element(236)->GetText()).ToUtf8(), "Drawing points: 14400");
    EXPECT_EQ(CString(Element(235)->GetText()).ToUtf8(), "Density: 0.16");
    // What was drawn reaches the screen through the X server a little later. Handling messages for
    // 300 ms lets the last repaints arrive before the picture is compared.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    PumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
    ZrTesting::ExpectLooksLike(m_display, m_native, std::string(ZR_TEST_PICTURES) + "/dalvo-three-classes-top.png");
}

TEST_F(DalvoFrame, TheViewCategoryWithFilesLooksAsStored) {
    const std::string a = Make("a.las", Grid(30, 0, 100)), b = Make("b.las", Grid(30, 100, 100));
    Open({a, b});
    CMFCRibbonBar& ribbon = m_frame->m_wndRibbonBar;
    ASSERT_EQ(ribbon.GetCategoryCount(), 4);
    EXPECT_EQ(CString(ribbon.GetCategory(1)->GetName()).ToUtf8(), "View");
    // The category is made active before the frames and the idle pass, so its buttons have their
    // states by the time the ribbon is redrawn.
    ribbon.SetActiveCategory(ribbon.GetCategory(1));
    // Class 2 is switched off so that the stored picture holds a layer button without a mark
    // beside those with one.
    m_frame->SendMessage(WM_COMMAND, 327);
    Paint();
    Paint();
    Paint();
    Idle();
    ribbon.RedrawWindow();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    PumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
    ZrTesting::ExpectLooksLike(m_display, m_native, std::string(ZR_TEST_PICTURES) + "/dalvo-view-category.png");
}

TEST_F(DalvoFrame, TheToolsAndDrawCategoriesLookAsStored) {
    Open({Make("a.las", Grid(10, 0, 100))});
    CMFCRibbonBar& ribbon = m_frame->m_wndRibbonBar;
    for (int index : {2, 3}) {
        ribbon.SetActiveCategory(ribbon.GetCategory(index));
        Paint();
        Idle();
        ribbon.RedrawWindow();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        PumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
        // The name of the stored picture is built from the category's caption, so renaming a
        // category calls for renaming its picture too.
        const std::string name = CString(ribbon.GetCategory(index)->GetName()).ToUtf8();
        ZrTesting::ExpectLooksLike(m_display, m_native, std::string(ZR_TEST_PICTURES) + "/dalvo-" + name + ".png");
    }
}

TEST_F(DalvoFrame, EveryRibbonButtonShowsItsPicture) {
    Open({Make("a.las", Grid(10, 0, 100))});
    CMFCRibbonBar& ribbon = m_frame->m_wndRibbonBar;
    // Buttons are passed over for several reasons, so the count is compared with a minimum at the
    // end. Without it the test would pass even if no button had been looked at.
    int checked = 0;
    for (int index = 0; index < ribbon.GetCategoryCount(); ++index) {
        CMFCRibbonCategory* category = ribbon.GetCategory(index);
        ribbon.SetActiveCategory(category);
        Paint();
        Idle();
        ribbon.RedrawWindow();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        PumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
        cairo_surface_t* shot = ZrTesting::Screenshot(m_display, m_native);
        ASSERT_NE(shot, nullptr);
        // Button rectangles are relative to the ribbon, but the screenshot shows the whole frame.
        // The ribbon's corner within the frame links the two.
        POINT origin{0, 0};
        ::MapWindowPoints(ribbon.m_hWnd, m_hwnd, &origin, 1);
        for (int p = 0; p < category->GetPanelCount(); ++p)
            for (int e = 0; e < category->GetPanel(p)->GetCount(); ++e) {
                // Only buttons with a picture are measured. Other elements, check boxes and
                // buttons with neither a large nor a small image are skipped.
                auto* button = dynamic_cast<CMFCRibbonButton*>(category->GetPanel(p)->GetElement(e));
                if (button == nullptr || dynamic_cast<CMFCRibbonCheckBox*>(button) != nullptr ||
                    (button->GetImageIndex(TRUE) < 0 && button->GetImageIndex(FALSE) < 0))
                    continue;
                // Where the button draws its strip's cell: a large one above its label.
                const CRect r = button->GetRect();
                // An empty rectangle means the button has no place in the active category, and
                // measuring its pixels would say nothing about it.
                ASSERT_FALSE(r.IsRectEmpty()) << button->GetID();
                const bool large = button->IsLarge();
                const int size = large ? 32 : 16;
                // A large picture of 32 pixels is centred across the button, a small one of 16
                // begins 4 pixels from the left, and both start 3 pixels below the top. In a
                // button 50 wide the large one begins at left + 9.
                const int x = origin.x + (large ? r.left + (r.Width() - 32) / 2 : r.left + 4), y = origin.y + r.top + 3;
                // More than a twentieth of the cell must be drawn: 52 of the 1024 pixels of a
                // large picture, or 13 of the 256 of a small one. Thin icons pass and an empty
                // cell does not.
                EXPECT_GT(ZrTesting::DrawnShare(shot, x, y, size, size), 0.05)
                    << CString(category->GetName()).ToUtf8() << ": " << button->GetID() << " shows no picture";
                ++checked;
            }
        // The screenshot is a new surface for each category and belongs to the test, which has to
        // release it.
        cairo_surface_destroy(shot);
    }
    // The categories' whole pictures are the stored ones of the tests above and below.
    EXPECT_GE(checked, 34);
    // The program's icon in the frame's title bar and the task list.
    EXPECT_EQ(IconSizes(m_native), (std::vector<unsigned long>{16, 16, 32, 32}));
}

TEST_F(DalvoFrame, OpenLoadsTheChosenFilesInPlaceOfTheOpenOnes) {
    Make("a.las", Grid(5, 0, 10));
    Make("b.las", Grid(5, 20, 10));
    Open({Make("old.las", Grid(3, 0, 10))});
    Paint();
    Paint();
    // The count is at 2 before the new files are opened, so the 0 found afterwards can only come
    // from the open command.
    ASSERT_EQ(View().m_paintCount, 2);
    // The open command returns only after its dialog has closed. What is to be typed and pressed
    // must be in place before the command is sent.
    ShellTesting::DialogScript script([&](HWND window) {
        // Two names in quotes are how the dialog takes several files at once.
        ShellTesting::Type(window, u"\"a.las\" \"b.las\"");
        ShellTesting::Press(window, IDOK);
    });
    m_frame->SendMessage(WM_COMMAND, ID_FILE_OPEN);
    EXPECT_EQ(script.Runs(), 1);
    ASSERT_NE(View().m_pFiles, nullptr);
    ASSERT_EQ(View().m_pFiles->GetFileCount(), 2u);
    EXPECT_STREQ(View().m_pFiles->GetFile(1).GetFileName(), "b.las");
    EXPECT_EQ(View().m_paintCount, 0) << "a new locator snapshot";
    EXPECT_TRUE(View().m_bLoaded);
    // Cancel keeps what is open.
    ShellTesting::DialogScript cancel([&](HWND window) { ShellTesting::Press(window, IDCANCEL); });
    m_frame->SendMessage(WM_COMMAND, ID_FILE_OPEN);
    EXPECT_EQ(View().m_pFiles->GetFileCount(), 2u);
}

TEST_F(DalvoFrame, TemporaryFilesAreWorkedOnInTheDecompressFolder) {
    const std::string a = Make("a.las", Grid(5, 0, 10));
    // The setting is on just for the one call and goes back to 0 before the first assertion that
    // could end the test, since the next test uses the same application object.
    theApp.m_temporaryFiles = 1;
    theApp.m_decompressPath = Path("work");
    std::filesystem::create_directories(theApp.m_decompressPath);
    Open({a});
    theApp.m_temporaryFiles = 0;
    ASSERT_TRUE(View().m_bLoaded);
    EXPECT_EQ(View().m_pFiles->GetFile(0).GetFilePath(), Path("work/a.las"));
    EXPECT_NE(std::find(m_frame->Statuses.begin(), m_frame->Statuses.end(), "Creating temporary file"),
              m_frame->Statuses.end());
    EXPECT_TRUE(std::filesystem::exists(Path("work/a.las")));
    m_frame->SendMessage(WM_COMMAND, ID_FILE_CLOSE);
    // The setting is already off here. The copy is removed because the model lists it as its own,
    // not because of what the setting says at closing.
    EXPECT_FALSE(std::filesystem::exists(Path("work/a.las"))) << "the working copy goes with the data";
    EXPECT_TRUE(std::filesystem::exists(a));
}

// Help opens the help file where one is installed, else the README's Dalvo section that the
// build writes beside the program; with neither it says that no help is installed. F1 in the
// view is the Help command.
TEST_F(DalvoFrame, HelpOpensTheHelpFileOrTheReadmesDalvoSection) {
    const std::string record = Path("opened.txt");
    const std::string stub = Path("xdg-open");
    WriteText(stub, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + "'\n");
    // WriteText leaves a file without the right to execute, which the script needs to be run.
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    const std::string folder = CDalvoApp::GetProgramFolder();
    const std::string chm = folder + "/Dalvo Help.chm", section = folder + "/Dalvo-Help.md";
    // Both files lie beside the program and not in the test's own folder, and the test deletes
    // them at its end. It stops here if they exist, so that it does not remove somebody's help
    // file.
    ASSERT_FALSE(std::filesystem::exists(chm));
    ASSERT_FALSE(std::filesystem::exists(section));
    // The section as the build writes it, from the tree's README.
    const std::filesystem::path source = std::filesystem::path(ZR_TEST_PICTURES) / ".." / ".." / "..";
    // The script that the build uses is run here as well, so the test fails if the README's
    // headings change and the section can no longer be cut out.
    const ZrTesting::CommandResult wrote =
        ZrTesting::RunCommand({"cmake", "-DREADME=" + (source / "README.md").string(), "-DOUTPUT=" + section, "-P",
                               (source / "Dalvo/Resources/DalvoHelp.cmake").string()});
    ASSERT_EQ(wrote.status, 0) << wrote.errors;
    const std::string text = ReadText(section);
    EXPECT_EQ(text.rfind("## Run Dalvo\n", 0), 0u) << text.substr(0, 200);
    EXPECT_NE(text.find("make_demo_las.py"), std::string::npos);
    EXPECT_EQ(text.find("\n## "), std::string::npos) << "the Dalvo section alone";
    struct Case {
        const char* what;
        bool withChm;
        bool withSection;
    };
    ZRShell_SetOpener(stub.c_str());
    // The cases go from both files to none. The section is written once and only removed later,
    // and the first case shows that the help file wins where both exist.
    for (const Case& c : {Case{"the help file", true, true}, Case{"the README's section", false, true},
                          Case{"no help", false, false}}) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(record);
        m_frame->Infos.clear();
        if (c.withChm)
            WriteText(chm, "help");
        else
            std::filesystem::remove(chm);
        if (!c.withSection)
            std::filesystem::remove(section);
        for (bool byKey : {false, true}) {
            // Each way of asking for help needs an empty record of its own, or the key would pass
            // on what the command wrote.
            std::filesystem::remove(record);
            if (byKey)
                View().SendMessage(WM_KEYDOWN, VK_F1, 0);
            else
                m_frame->SendMessage(WM_COMMAND, 200);
            if (c.withSection) {
                // The opener is a process of its own and may still be starting. While its record
                // does not exist it reads as empty, so the wait goes on.
                ASSERT_TRUE(PumpUntil([&] { return !ReadText(record).empty(); }));
                EXPECT_EQ(ReadText(record), (c.withChm ? chm : section) + "\n");
                EXPECT_TRUE(m_frame->Infos.empty());
            } else {
                // The list is cleared for each case and not for each way of asking, so the command
                // leaves one message and the key adds the second.
                ASSERT_EQ(m_frame->Infos.size(), byKey ? 2u : 1u);
                EXPECT_EQ(m_frame->Infos.back(),
                          "No help is installed: the Dalvo section of README.md was not found beside the program.");
                EXPECT_FALSE(std::filesystem::exists(record));
            }
        }
    }
    ZRShell_SetOpener(nullptr);
    std::filesystem::remove(chm);
    std::filesystem::remove(section);
    EXPECT_TRUE(m_frame->Errors.empty());
}

// The Language menu takes English or Slovensko for the next start: the setting is written at
// once, the choice is checked and the user told when it takes effect.
TEST_F(DalvoFrame, TheLanguageMenuChoosesTheLanguageOfTheNextStart) {
    // The language is set directly so that the test does not depend on what earlier tests or the
    // stored settings left.
    theApp.m_language = 190;
    EXPECT_TRUE(Checked(190));
    EXPECT_FALSE(Checked(191));
    m_frame->SendMessage(WM_COMMAND, 191);
    ASSERT_EQ(m_frame->Infos.size(), 1u);
    EXPECT_EQ(m_frame->Infos[0], "The language changes at the next start of Dalvo.");
    EXPECT_NE(Registry().find("\"Language\": 191"), std::string::npos) << Registry();
    EXPECT_TRUE(Checked(191));
    EXPECT_FALSE(Checked(190));
    // The language in use chosen again says nothing.
    m_frame->SendMessage(WM_COMMAND, 191);
    EXPECT_EQ(m_frame->Infos.size(), 1u);
    // Going back is a change too, measured against the last choice and not against the language
    // the program started with, so the message comes again.
    m_frame->SendMessage(WM_COMMAND, 190);
    EXPECT_EQ(m_frame->Infos.size(), 2u);
    EXPECT_NE(Registry().find("\"Language\": 190"), std::string::npos) << Registry();
    EXPECT_TRUE(Checked(190));
}

TEST_F(DalvoFrame, TheErrorBoxShowsOverTheFrameAndReturns) {
    // The timer takes a plain function, so the lambda can capture nothing and the caption has to
    // be static. It is cleared for the case that the test runs more than once in a process.
    static std::string caption;
    caption.clear();
    // The error box runs its own message loop inside the call below. A timer without a window is
    // still served there, which is the way to act while the box is up.
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR id, DWORD) {
        HWND box = GetForegroundWindow();
        char16_t text[64] = {};
        GetWindowTextW(box, text, 64);
        // Until the box has come up, the foreground window may be another one or have no text.
        // Such ticks pass without doing anything.
        if (std::u16string(text) != u"Dalvo X.X" && text[0] != 0) {
            // The timer stops before the keys are sent, so that no further tick presses Return a
            // second time.
            KillTimer(nullptr, id);
            caption = CString(text).ToUtf8();
            ZRUser_InjectKey(box, 36 /* Return */, TRUE);
            ZRUser_InjectKey(box, 36, FALSE);
        }
    });
    ASSERT_NE(timer, 0u);
    // The class name in front calls the program's own function and goes past the override that
    // only records the text. This is the one place where the real box is wanted.
    m_frame->CMainFrame::ShowErrorMessage(u"CLasFile::GetCoordinate - Can't read point");
    EXPECT_EQ(caption, "Dalvo");
    EXPECT_TRUE(::IsWindow(m_hwnd));
}

// A missing file on the command line is told in a box over the fresh frame, whose ribbon shows
// the commands' states meanwhile: the status bar is shown and the locator is on.
TEST_F(DalvoFrame, WhileTheMissingFileBoxIsUpTheRibbonShowsTheBarsAndTheLocatorChecked) {
    struct Seen {
        std::string Text;
        bool StatusBar = false, Locator = false;
        int Ticks = 0;
    };
    // The timer and the child window callbacks are plain functions without captures, so what they
    // see and the frame they look at have to be static.
    static Seen seen;
    static TestFrame* frame = nullptr;
    seen = {};
    // A frame as start-up leaves it before its first idle pass.
    auto* fresh = new TestFrame;
    ASSERT_TRUE(fresh->LoadFrame(100, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE));
    const HWND freshWindow = fresh->m_hWnd;
    fresh->ShowWindow(SW_SHOW);
    fresh->UpdateWindow();
    frame = fresh;
    // The message box is placed over the application's main window, so the fresh frame takes that
    // role until the call has returned.
    theApp.m_pMainWnd = fresh;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR id, DWORD) {
        HWND box = GetForegroundWindow();
        char16_t name[64] = {};
        // The box is known by its window class, so ticks that find the frame or nothing in front
        // do no harm.
        if (box == nullptr || GetClassNameW(box, name, 64) == 0 || std::u16string(name) != u"ZR.MessageBox")
            return;
        // A few ticks inside the box's own loop, as a user looks at the ribbon behind it.
        if (++seen.Ticks < 5)
            return;
        KillTimer(nullptr, id);
        // Returning FALSE ends the search at the first static text, so no later child overwrites
        // what was read.
        EnumChildWindows(
            box,
            [](HWND child, LPARAM) -> BOOL {
                char16_t kind[64] = {}, text[128] = {};
                GetClassNameW(child, kind, 64);
                if (std::u16string(kind) != u"Static")
                    return TRUE;
                GetWindowTextW(child, text, 128);
                seen.Text = CString(text).ToUtf8();
                return FALSE;
            },
            0);
        // The checks are read while the box is still open. No idle pass has been run by the test
        // on this frame, so the program has to have set them itself.
        seen.StatusBar = frame->m_wndRibbonBar.FindByID(ID_VIEW_STATUS_BAR, FALSE)->IsChecked();
        seen.Locator = frame->m_wndRibbonBar.FindByID(ID_LOCATOR, FALSE)->IsChecked();
        // Ends the box as its OK button would. Without it the call that opened the file would not
        // return.
        SendMessageW(box, WM_COMMAND, IDOK, 0);
    });
    ASSERT_NE(timer, 0u);
    // Both states are taken before the box comes up and tested at the end, when the frame no
    // longer exists.
    const bool shown = fresh->m_wndStatusBar.IsWindowVisible(), locator = fresh->m_wndView.m_bLocator;
    theApp.SetArguments({(m_folder.Path() / "no-such-cloud.las").string()});
    theApp.OpenCommandLineFile();
    theApp.SetArguments({});
    // The fixture's frame becomes the main window again before the fresh one is destroyed, so the
    // application does not keep a pointer to a deleted frame. The assertions follow only after
    // this, so a failure cannot skip it.
    theApp.m_pMainWnd = m_frame;
    ::DestroyWindow(freshWindow);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(locator);
    EXPECT_EQ(seen.Text, (m_folder.Path() / "no-such-cloud.las").string() + "\n\nFile does not exist!");
    EXPECT_TRUE(seen.StatusBar);
    EXPECT_TRUE(seen.Locator);
}

TEST_F(DalvoFrame, BudgetsBelowOneAndImagesWithoutPixelsChangeNothingElse) {
    // The drawing budget goes into the level of detail factor. A budget of 0 must count as the
    // default there, or the factor would not stay finite and points would be lost from view.
    theApp.m_drawingPoints = 0;
    Open({Make("a.las", Grid(20, 0, 100))});
    Paint();
    Paint();
    Paint();
    EXPECT_EQ(View().m_drawnPoints, 400u) << "the default budget draws all";
    EXPECT_TRUE(std::isfinite(g_lodFactor));
    theApp.m_drawingPoints = 5000000;
    // An image that cannot be read colours nothing: the mode stays.
    m_frame->SendMessage(WM_COMMAND, 317);
    const std::string missing = Path("missing.tif");
    // The function gives back the mode in force afterwards. For a path that does not exist and for
    // a file of no bytes that is the mode from before, 317, and no error box appears.
    EXPECT_EQ(View().MapColorsFromImage(missing.c_str()), 317);
    WriteText(Path("empty.tif"), "");
    EXPECT_EQ(View().MapColorsFromImage(Path("empty.tif").c_str()), 317);
    EXPECT_TRUE(m_frame->Errors.empty());
}

TEST_F(DalvoFrame, StoredColoursNeedColourFormatsAndEqualNumpysChannels) {
    const std::string plain = Make("plain.las", Grid(10, 0, 10));
    Open({plain});
    Idle();
    EXPECT_FALSE(Enabled(322)) << "format 1 has no colour";
    EXPECT_TRUE(Enabled(321));
    m_frame->SendMessage(WM_COMMAND, ID_FILE_CLOSE);
    const std::string coloured =
        Make("rgb.las",
             "[dict(x=i % 30, y=i // 30, z=i, red=(i * 997) % 65536, green=(i * 577) % 65536, blue=65535 - i)"
             " for i in range(900)]",
             2);
    Open({coloured});
    Idle();
    ASSERT_TRUE(Enabled(322));
    m_frame->SendMessage(WM_COMMAND, 322);
    EXPECT_EQ(View().m_colorMode, 322);
    const auto numpy = DecodeWithNumpy(coloured, 1);
    const std::vector<RGBColor> colours = ReadColours(0);
    ASSERT_EQ(colours.size(), numpy.lines.size());
    // A 16-bit channel is scaled to 8 bits and cut, not rounded: 32768 / 65535 * 255 is just over
    // 127.5 and gives 127, and 65535 gives 255. The steps are done in float, in the order the
    // view's result has to match.
    auto channel = [](long long v) { return static_cast<std::uint8_t>(static_cast<float>(v) / 65535.0f * 255.0f); };
    for (std::size_t k = 0; k < colours.size(); ++k) {
        const std::vector<long long> row = Columns(numpy.lines[k]);
        // Columns 11 to 13: red, green, blue.
        ASSERT_EQ(colours[k], (RGBColor{channel(row[11]), channel(row[12]), channel(row[13])})) << k;
    }
}

TEST_F(DalvoFrame, DrawCommandsBuildAndDropShapes) {
    Open({Make("a.las", Grid(10, 0, 10))});
    CShapeDrawing& shapes = View().m_shapes;
    // The kind is chosen first. Switching Draw on then begins a shape of that kind at once, so
    // there is one shape before any vertex has been set.
    m_frame->SendMessage(WM_COMMAND, 384);
    m_frame->SendMessage(WM_COMMAND, 382);
    Idle();
    EXPECT_TRUE(shapes.IsDrawing());
    EXPECT_TRUE(Checked(382));
    EXPECT_TRUE(Enabled(386));
    ASSERT_EQ(shapes.ShapeCount(), 1u);
    EXPECT_EQ(shapes.LastShape().kind, ID_DRAW_POLYLINE);
    // Draw off drops the shape being drawn once it has a vertex; so does Discard.
    shapes.AddPoint(1, 2, 3);
    m_frame->SendMessage(WM_COMMAND, 382);
    EXPECT_FALSE(shapes.IsDrawing());
    EXPECT_EQ(shapes.ShapeCount(), 0u);
    // The same start is made again, this time ended by Discard. Both ways have to leave neither
    // the drawing state nor a piece of the shape behind.
    m_frame->SendMessage(WM_COMMAND, 382);
    shapes.AddPoint(1, 2, 3);
    m_frame->SendMessage(WM_COMMAND, 386);
    EXPECT_FALSE(shapes.IsDrawing());
    EXPECT_EQ(shapes.ShapeCount(), 0u);
    Idle();
    EXPECT_FALSE(Enabled(386));
    EXPECT_FALSE(Enabled(387));
    EXPECT_FALSE(Enabled(380));
    m_frame->SendMessage(WM_COMMAND, 382);
    shapes.AddPoint(1, 2, 3);
    // Ending the drawing directly on the shapes keeps the shape, unlike the Draw button. The
    // commands that need a finished shape become available with it.
    shapes.SetDrawing(false);
    Idle();
    EXPECT_TRUE(Enabled(387));
    EXPECT_TRUE(Enabled(380));
    // Width and colour come from their ribbon elements.
    m_frame->m_pDrawWidth->SelectItem(3);
    m_frame->SendMessage(WM_COMMAND, 389);
    EXPECT_EQ(shapes.m_currentWidth, 4);
    m_frame->m_pDrawColor->SetColor(RGB(10, 20, 30));
    m_frame->SendMessage(WM_COMMAND, 388);
    EXPECT_EQ(shapes.m_currentColour, (std::array<std::uint8_t, 3>{10, 20, 30}));
    // Hiding the shapes does not remove them: the delete command after it still has one to drop.
    m_frame->SendMessage(WM_COMMAND, 390);
    Idle();
    EXPECT_FALSE(shapes.IsVisible());
    EXPECT_FALSE(Checked(390));
    m_frame->SendMessage(WM_COMMAND, 387);
    EXPECT_EQ(shapes.ShapeCount(), 0u);

    // Escape drops the pick, the section line (no section window) and the shape being drawn.
    m_frame->SendMessage(WM_COMMAND, 382);
    // All three things that Escape clears are set up together, so one key press must deal with
    // them all. The picked point is an array made with new, which the view has to release when it
    // sets its pointer to null.
    View().m_pPicked = new float[3]{1, 2, 3};
    View().m_pSectionLine = new CSectionLine;
    View().SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(View().m_pPicked, nullptr);
    EXPECT_EQ(View().m_pSectionLine, nullptr);
    EXPECT_FALSE(shapes.IsDrawing());
    EXPECT_EQ(shapes.ShapeCount(), 0u);
    // A file index of -1 stands for no point, so the pane no longer shows the one that was picked.
    EXPECT_EQ(m_frame->m_wndPointProperties.m_file, -1);
}

namespace {

// Steps run from a timer while the program's modal loops run.
using ModalScript = DalvoTesting::ModalSteps;

// The foreground window when its caption is the one given.
HWND Foreground(const std::u16string& caption) {
    HWND window = GetForegroundWindow();
    return window != nullptr && ShellTesting::TextOf(window) == caption ? window : nullptr;
}

std::vector<std::u16string> ComboItems(HWND combo) {
    std::vector<std::u16string> items;
    const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        // The length leaves out the closing zero, but the copy that follows writes it. It lands on
        // the string's own terminator, so no extra character ends up in the text.
        std::u16string item(static_cast<std::size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, i, 0)), u'\0');
        SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()));
        items.push_back(item);
    }
    return items;
}

std::vector<std::uint8_t> Bytes(const std::string& path) {
    const std::string text = ReadText(path);
    return {text.begin(), text.end()};
}

} // namespace

// The decompression dialog is modal: OpenArchive returns only when the dialog has ended. Its steps
// are therefore prepared as functions and run from a timer in the meantime. What they see is kept
// in the fixture's members, because the dialog is gone when the test gets to its assertions.
class DalvoArchive : public DalvoFrame {
protected:
    void SetUp() override {
        DalvoFrame::SetUp();
        theApp.m_decompressPath = Path("work");
        std::filesystem::create_directories(theApp.m_decompressPath);
    }
    // An archive of the given members, each a LAS file of n x n points.
    std::string Archive(const std::vector<std::pair<std::string, int>>& members) {
        std::vector<DalvoTesting::Lcmp::Member> encoded;
        for (const auto& [name, n] : members)
            encoded.push_back({name, Bytes(Make("source-" + name, Grid(n, 0, 10)))});
        const std::string path = Path("set.lcmp");
        const DalvoTesting::Lcmp::Bytes bytes = DalvoTesting::Lcmp::EncodeArchive(encoded);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // Waits for the dialog, keeps what it lists and chooses member index.
    std::function<bool()> Choose(int index) {
        return [this, index] {
            HWND dialog = Foreground(u"Decompressing");
            if (dialog == nullptr)
                return false;
            m_dialog = dialog;
            HWND combo = GetDlgItem(dialog, 1018);
            m_listed = ComboItems(combo);
            m_comboShown = IsWindowVisible(combo) != FALSE;
            m_prompt = ShellTesting::Text(dialog, 1016);
            m_file = ShellTesting::Text(dialog, 1014);
            // Setting the selection by message sends no notice to the dialog, so the notice is
            // added by hand. It is posted and not sent, so that the step has returned before the
            // dialog begins to unpack.
            SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(1018, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
            return true;
        };
    }
    // Answers the message box of the caption with button id, keeping the dialog's log.
    std::function<bool()> Answer(const std::u16string& caption, int id) {
        return [this, caption, id] {
            HWND box = Foreground(caption);
            if (box == nullptr)
                return false;
            // The log can be read only while the dialog exists, and the answer may let it end. It
            // is therefore copied before the answer is posted.
            if (m_dialog != nullptr)
                m_log = ShellTesting::Items(m_dialog, 1012);
            PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(id), 0);
            return true;
        };
    }
    bool Saw(const std::string& status) {
        return std::find(m_frame->Statuses.begin(), m_frame->Statuses.end(), status) != m_frame->Statuses.end();
    }

    // Stays set after the first step, so later steps can press the dialog's buttons while a
    // message box is in front of it.
    HWND m_dialog = nullptr;
    std::vector<std::u16string> m_listed;
    std::vector<std::u16string> m_log;
    std::u16string m_prompt, m_file;
    bool m_comboShown = false;
};

TEST_F(DalvoArchive, TheChosenMemberUnpacksIntoTheDecompressFolderAndLoads) {
    const std::string archive = Archive({{"one.las", 3}, {"two.las", 6}, {"three.las", 4}});
    // The script has to exist before the archive is opened, since that call does not return until
    // the member has been chosen.
    ModalScript script({Choose(1)});
    View().OpenArchive(archive);
    EXPECT_EQ(script.Done(), 1u);
    EXPECT_EQ(m_listed, (std::vector<std::u16string>{u"one.las", u"two.las", u"three.las"}));
    EXPECT_TRUE(m_comboShown);
    EXPECT_EQ(m_prompt, u"Choose a collection to expand:");
    EXPECT_EQ(CString(m_file.c_str()).ToUtf8(), archive);
    ASSERT_NE(View().m_pFiles, nullptr);
    // Member 1 is kept as 34000 + 1. The total of 36 = 6 x 6 further down confirms it, as the
    // other members have 9 and 16 points.
    EXPECT_EQ(View().m_pFiles->GetChosenMember(), 34001);
    const std::string unpacked = Path("work/two.las");
    ASSERT_EQ(View().m_pFiles->GetWorkingCopies(), std::vector<std::string>{unpacked});
    EXPECT_EQ(Bytes(unpacked), Bytes(Path("source-two.las")));
    EXPECT_TRUE(View().m_bLoaded);
    EXPECT_EQ(View().m_pFiles->GetTotalPoints(), 36u);
    EXPECT_TRUE(Saw("Decompressing"));
    EXPECT_TRUE(Saw("Decompressing file..."));
    EXPECT_FALSE(Saw("Aborted"));
    EXPECT_TRUE(m_frame->Errors.empty());
    // The status bar counts the member's points once they are drawn.
    Paint();
    Paint();
    EXPECT_GT(View().m_drawnPoints, 0u);
    EXPECT_EQ(CString(Element(236)->GetText()).ToUtf8(), "Drawing points: " + std::to_string(View().m_drawnPoints));
}

TEST_F(DalvoArchive, AnExistingOutputKeptWithCancelIsTheFileLoaded) {
    const std::string archive = Archive({{"one.las", 3}, {"two.las", 6}});
    // A file with the member's name is put into the target folder first. It holds 4 points against
    // the member's 36, so the total shows which of the two was loaded.
    const std::string old = Make("work/two.las", Grid(2, 0, 10));
    const auto before = Bytes(old);
    ModalScript script({Choose(1), Answer(u"Dalvo", IDCANCEL)});
    View().OpenArchive(archive);
    EXPECT_EQ(script.Done(), 2u);
    EXPECT_EQ(m_log, (std::vector<std::u16string>{u"Decompressing", u"Decompressing file two.las"}));
    ASSERT_TRUE(View().m_bLoaded);
    // Cancel refuses to overwrite but does not give up the loading: the file already there is
    // opened in the member's place.
    EXPECT_EQ(View().m_pFiles->GetTotalPoints(), 4u) << "the old file";
    EXPECT_EQ(Bytes(old), before);
    m_frame->SendMessage(WM_COMMAND, ID_FILE_CLOSE);
    // This file was not unpacked by the program, so it is no working copy and closing leaves it
    // alone.
    EXPECT_TRUE(std::filesystem::exists(old)) << "a file the program did not make stays";
}

TEST_F(DalvoArchive, AnExistingOutputAnsweredOkIsReplaced) {
    const std::string archive = Archive({{"one.las", 3}, {"two.las", 6}});
    Make("work/two.las", Grid(2, 0, 10));
    ModalScript script({Choose(1), Answer(u"Dalvo", IDOK)});
    View().OpenArchive(archive);
    EXPECT_EQ(script.Done(), 2u);
    ASSERT_TRUE(View().m_bLoaded);
    EXPECT_EQ(View().m_pFiles->GetTotalPoints(), 36u);
    // Comparing the bytes as well as the count shows that the old file was replaced as a whole,
    // with nothing of it left at the end.
    EXPECT_EQ(Bytes(Path("work/two.las")), Bytes(Path("source-two.las")));
}

TEST_F(DalvoArchive, ADamagedStreamShowsItsErrorAndLoadsNothing) {
    const std::string archive = Archive({{"one.las", 5}});
    // The replacement is as long as what it replaces, so sizes and positions in the archive stay
    // right. The list of members can still be read and the choice offered, and only the unpacking
    // fails. The first four bytes are left as they are.
    std::string bytes = ReadText(archive);
    // Every stream terminator of the member becomes FE FE 00.
    for (std::size_t k = 4; k + 2 < bytes.size(); ++k)
        if (bytes[k] == '\xFF' && bytes[k + 1] == '\xFF' && bytes[k + 2] == 0)
            bytes[k] = bytes[k + 1] = '\xFE';
    WriteText(archive, bytes);
    ModalScript script({Choose(0)});
    View().OpenArchive(archive);
    EXPECT_EQ(script.Done(), 1u);
    ASSERT_EQ(m_frame->Errors.size(), 1u);
    EXPECT_NE(m_frame->Errors[0].find("Unable to find stream"), std::string::npos) << m_frame->Errors[0];
    EXPECT_EQ(m_frame->Errors[0], "Cannot decompress one.las from the archive " + archive + ": Unable to find stream");
    EXPECT_FALSE(View().m_bLoaded);
    EXPECT_TRUE(Saw("Aborted"));
    // The output must not be left half written under the member's name, where a later run would
    // take it for an existing file.
    EXPECT_FALSE(std::filesystem::exists(Path("work/one.las")));
    ASSERT_NE(View().m_pFiles, nullptr) << "the archive model stays for another choice";
    EXPECT_EQ(View().m_pFiles->GetArchivePath(), archive);
    // The chosen member goes back to 0 after the failure, so the model does not name a member that
    // was not loaded.
    EXPECT_EQ(View().m_pFiles->GetChosenMember(), 0);
}

// An archive cut at half offers no choice: it is refused, naming it and why.
TEST_F(DalvoArchive, ACutArchiveIsRefusedNamingIt) {
    const std::string archive = Archive({{"one.las", 5}, {"two.las", 4}});
    std::string bytes = ReadText(archive);
    bytes.resize(bytes.size() / 2);
    WriteText(archive, bytes);
    // No script is running here: if the dialog did come up, nothing would answer it. The refusal
    // has to come before the choice.
    View().OpenArchive(archive);
    EXPECT_FALSE(View().m_bLoaded);
    ASSERT_EQ(m_frame->Errors.size(), 1u);
    const std::string prefix = "Cannot read the archive " + archive + ": ";
    EXPECT_EQ(m_frame->Errors[0].substr(0, prefix.size()), prefix) << m_frame->Errors[0];
    // Only the start of the text is fixed. What follows is the reason, which depends on where the
    // cut falls, so it just has to be there.
    EXPECT_GT(m_frame->Errors[0].size(), prefix.size());
    EXPECT_TRUE(Saw("Aborted"));
}

TEST_F(DalvoArchive, AbortAnsweredYesLeavesNoFileAndNoEndsTheExtraction) {
    // 300 x 300 = 90,000 points make a member with enough work in it for the script to press the
    // abort button while it is being unpacked.
    const std::string archive = Archive({{"big.las", 300}});
    {
        // The block ends the first script before a second one is made, so two timers do not work
        // on the same dialog.
        ModalScript script({Choose(0),
                            [&] {
                                PostMessageW(m_dialog, WM_COMMAND, 1011, 0);
                                return true;
                            },
                            Answer(u"Cancle decompression", IDYES)});
        View().OpenArchive(archive);
        EXPECT_EQ(script.Done(), 3u);
    }
    EXPECT_TRUE(Saw("Aborted"));
    EXPECT_FALSE(View().m_bLoaded);
    EXPECT_FALSE(std::filesystem::exists(Path("work/big.las")));
    EXPECT_TRUE(m_frame->Errors.empty());
    // With an error code the call does not throw. It answers false for a folder it cannot read,
    // which fails the check instead of ending the program.
    std::error_code ignored;
    EXPECT_TRUE(std::filesystem::is_empty(Path("work"), ignored)) << "no temporary file either";
    // The first part has left an abort text in the list. It must go before the second part can
    // show that none is added.
    m_frame->Statuses.clear();
    {
        ModalScript script({Choose(0),
                            [&] {
                                PostMessageW(m_dialog, WM_COMMAND, 1011, 0);
                                return true;
                            },
                            Answer(u"Cancle decompression", IDNO)});
        View().OpenArchive(archive);
        EXPECT_EQ(script.Done(), 3u);
    }
    // Answering No lets the unpacking go on from where it was: the file has all its bytes and no
    // abort is reported.
    EXPECT_FALSE(Saw("Aborted"));
    ASSERT_TRUE(View().m_bLoaded);
    EXPECT_EQ(View().m_pFiles->GetTotalPoints(), 90000u);
    EXPECT_EQ(Bytes(Path("work/big.las")), Bytes(Path("source-big.las")));
}

TEST_F(DalvoArchive, TheCloseBoxBeforeAChoiceEndsAsAnAbort) {
    const std::string archive = Archive({{"one.las", 3}});
    bool icons[2] = {false, false};
    bool dialogMinimised = false;
    std::vector<unsigned long> iconSizes;
    ModalScript script({[&] {
        HWND dialog = Foreground(u"Decompressing");
        if (dialog == nullptr)
            return false;
        // Icon 176 small and big, as the window manager reads them (its 16 and 32 pixel images).
        icons[0] = SendMessageW(dialog, WM_GETICON, ICON_SMALL, 0) != 0;
        icons[1] = SendMessageW(dialog, WM_GETICON, ICON_BIG, 0) != 0;
        iconSizes = IconSizes(ZRUser_GetNativeWindow(dialog));
        // Minimising the dialog takes the main window along.
        SendMessageW(dialog, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        dialogMinimised = (GetWindowLongPtrW(dialog, GWL_STYLE) & WS_MINIMIZE) != 0;
        // The close message is posted, so the step can finish before the dialog is taken down.
        PostMessageW(dialog, WM_CLOSE, 0, 0);
        return true;
    }});
    View().OpenArchive(archive);
    EXPECT_EQ(script.Done(), 1u);
    EXPECT_EQ(m_frame->SysCommands, std::vector<WPARAM>{SC_MINIMIZE});
    EXPECT_NE(m_frame->GetStyle() & WS_MINIMIZE, 0u);
    EXPECT_TRUE(dialogMinimised);
    EXPECT_TRUE(icons[0] && icons[1]);
    EXPECT_EQ(iconSizes, (std::vector<unsigned long>{16, 16, 32, 32}));
    EXPECT_TRUE(Saw("Aborted"));
    EXPECT_FALSE(View().m_bLoaded);
    ASSERT_NE(View().m_pFiles, nullptr);
    // No member was chosen, so nothing was unpacked. The model of the archive stays, as it does
    // after a failed extraction.
    EXPECT_TRUE(View().m_pFiles->GetWorkingCopies().empty());
    EXPECT_TRUE(std::filesystem::is_empty(Path("work")));
}

TEST_F(DalvoArchive, FileOpenSendsArchivesToTheDialog) {
    const std::string archive = Archive({{"one.las", 3}, {"two.las", 4}});
    // Two dialogs follow each other within one command: the file dialog and then the archive's.
    // Both scripts are made before the command, as neither can be started in between.
    ShellTesting::DialogScript open([&](HWND window) {
        ShellTesting::Type(window, u"set.lcmp");
        ShellTesting::Press(window, IDOK);
    });
    ModalScript script({Choose(0)});
    m_frame->SendMessage(WM_COMMAND, ID_FILE_OPEN);
    EXPECT_EQ(open.Runs(), 1);
    EXPECT_EQ(script.Done(), 1u);
    ASSERT_TRUE(View().m_bLoaded);
    EXPECT_EQ(View().m_pFiles->GetChosenMember(), 34000);
    EXPECT_EQ(View().m_pFiles->GetTotalPoints(), 9u);
}

TEST_F(DalvoArchive, AnOpenedArchiveReopensFromTheRecentFilesInAnyCase) {
    // The extension in capitals must be taken for an archive too, both when it is opened and when
    // it comes back from the list.
    const std::string archive = Path("SET.LCMP");
    std::filesystem::rename(Archive({{"one.las", 3}, {"two.las", 4}}), archive);
    {
        ModalScript script({Choose(1)});
        View().OpenArchive(archive);
        EXPECT_EQ(script.Done(), 1u);
    }
    ASSERT_TRUE(View().m_bLoaded);
    ASSERT_NE(theApp.m_pRecentFileList, nullptr);
    // Entry 0 is the file used last. The path is kept as it was written, capitals included.
    EXPECT_EQ(CString((*theApp.m_pRecentFileList)[0]).ToUtf8(), archive) << "the archive heads the list";
    m_frame->SendMessage(WM_COMMAND, ID_FILE_CLOSE);
    ASSERT_EQ(View().m_pFiles, nullptr);
    // The other member is chosen this time. Its 9 points differ from the 16 of the first opening,
    // so data left over from before cannot pass.
    ModalScript script({Choose(0)});
    m_frame->SendMessage(WM_COMMAND, ID_FILE_MRU_FILE1);
    EXPECT_EQ(script.Done(), 1u);
    EXPECT_EQ(m_listed, (std::vector<std::u16string>{u"one.las", u"two.las"}));
    ASSERT_TRUE(View().m_bLoaded);
    EXPECT_EQ(View().m_pFiles->GetArchivePath(), archive);
    EXPECT_EQ(View().m_pFiles->GetChosenMember(), 34000);
    EXPECT_EQ(View().m_pFiles->GetTotalPoints(), 9u);
    EXPECT_EQ(Bytes(Path("work/one.las")), Bytes(Path("source-one.las")));
}

TEST(DalvoArchiveRatio, TheRatioIsShownInWholePercent) {
    EXPECT_EQ(CDlgCompression::FormatRatio(57.3).ToUtf8(), "57 %");
    EXPECT_EQ(CDlgCompression::FormatRatio(0).ToUtf8(), "0 %");
    // The half goes up, so the figure is rounded and not cut: 99.5 is shown as 100 and 57.3 as 57.
    EXPECT_EQ(CDlgCompression::FormatRatio(99.5).ToUtf8(), "100 %");
}

// The test frame on a real X server: a ribbon with an element of every kind, a status bar
// with a progress bar, two docking panes (one with a toolbar) and an OpenGL view; clicks
// through XTest, what the server shows, and the idle passes of the message loop.

#include <Outside/Mfc/AfxRibbonBar.h>
#include <Outside/Wgl/Wgl.h>

#include <gtest/gtest.h>

#include <GL/gl.h>
// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/FrameOnXServer.h>
#include <ZrTesting/TempFolder.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using ZrTesting::ClickAt;
using ZrTesting::PixelAt;
using ZrTesting::PumpUntil;

namespace {

// Ids of the ribbon's and status bar's elements. kUnhandled has no entry in the frame's message
// map, which is what makes it appear greyed; kLocator has an empty handler, which is enough to
// keep its element enabled.
constexpr UINT kGo = 310, kUnhandled = 311, kBusy = 312, kMark = 313, kViews = 306, kZoom = 302, kColor = 388,
               kWidth = 389, kLocator = 298, kStatus = 232, kProgress = 233, kLod = 234, kDensity = 235;
// The view clears to a green of 160 out of 255, and 160 is A0 in hexadecimal. A pixel of this
// value on the screen means the view is visible there and has been drawn.
constexpr unsigned long kGlGreen = 0x00A000;

class FrameApp : public CWinAppEx {
public:
    // Records whether the frame was already on the screen when the state was read. VisibleAtLoad
    // starts as true, so a load that never happens also fails the check.
    void LoadCustomState() override {
        ++Loads;
        VisibleAtLoad = m_pMainWnd != nullptr && m_pMainWnd->m_hWnd != nullptr && m_pMainWnd->IsWindowVisible();
    }
    void SaveCustomState() override { ++Saves; }
    // Here the base class decides how many passes follow; this override only records them.
    BOOL OnIdle(LONG count) override {
        Idle.push_back(count);
        return CWinAppEx::OnIdle(count);
    }
    int Loads = 0, Saves = 0;
    bool VisibleAtLoad = true;
    std::vector<LONG> Idle;
};
// Shared by all the tests of the suite. The fixture resets Loads and Saves, but not Idle, so a
// test that reads the idle list clears it itself.
FrameApp theApp;

// The view: an OpenGL child that clears to green.
class GLView : public CWnd {
public:
    // Returning -1 makes the creation of the window fail. The pixel format has to be set on the
    // device context before the OpenGL context is made from it, and the device context is kept, as
    // painting uses it again.
    int OnCreate(CREATESTRUCTW* create) {
        if (CWnd::OnCreate(create) == -1)
            return -1;
        m_dc = ::GetDC(m_hWnd);
        PIXELFORMATDESCRIPTOR descriptor{};
        descriptor.nSize = sizeof descriptor;
        descriptor.nVersion = 1;
        descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        descriptor.iPixelType = PFD_TYPE_RGBA;
        descriptor.cColorBits = 24;
        const int format = ChoosePixelFormat(m_dc, &descriptor);
        if (format == 0 || !SetPixelFormat(m_dc, format, &descriptor))
            return -1;
        m_gl = wglCreateContext(m_dc);
        return m_gl != nullptr ? 0 : -1;
    }
    // The order matters: the context is released from the thread, then deleted, then the device
    // context it was made from is given back, while the window still exists. The null checks cover
    // a creation that stopped halfway.
    void OnDestroy() {
        if (m_gl != nullptr) {
            wglMakeCurrent(nullptr, nullptr);
            wglDeleteContext(m_gl);
            m_gl = nullptr;
        }
        if (m_dc != nullptr)
            ::ReleaseDC(m_hWnd, m_dc);
        m_dc = nullptr;
        CWnd::OnDestroy();
    }
    // BeginPaint and EndPaint mark the window as painted, without which the paint messages would
    // keep coming. The drawing itself goes through the device context kept since creation.
    void OnPaint() {
        PAINTSTRUCT paint;
        BeginPaint(m_hWnd, &paint);
        EndPaint(m_hWnd, &paint);
        ++Paints;
        // The context is made current at each paint, so the drawing does not depend on what was
        // current before. The viewport follows the client area, which changes as panes move.
        if (m_gl != nullptr && wglMakeCurrent(m_dc, m_gl)) {
            CRect client;
            GetClientRect(&client);
            glViewport(0, 0, client.Width(), client.Height());
            glClearColor(0.0f, 160.0f / 255.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            SwapBuffers(m_dc);
        }
    }
    // TRUE reports the background as erased, so no other colour is painted before the green that
    // fills the whole client area.
    BOOL OnEraseBkgnd(HDC) { return TRUE; }
    int Paints = 0;

private:
    HDC m_dc = nullptr;
    HGLRC m_gl = nullptr;
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(GLView, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

// A pane with a toolbar whose buttons its own handlers drive; it may refuse to close.
class TestPane : public CDockablePane {
public:
    // The flag decides whether WM_CLOSE reaches the base class, so one class serves as a pane that
    // closes and as one that does not.
    explicit TestPane(bool refuseClose) : m_refuseClose(refuseClose) {}
    int OnCreate(CREATESTRUCTW* create) {
        if (CDockablePane::OnCreate(create) == -1)
            return -1;
        if (!Bar.Create(this, AFX_DEFAULT_TOOLBAR_STYLE | CBRS_TOOLTIPS, 104) || !Bar.LoadToolBar(104, 0, 0, TRUE))
            return -1;
        // The pane is made the toolbar's owner and routing through the frame is switched off. The
        // buttons' commands and update requests then come to this pane, so two panes with the same
        // button ids keep separate states.
        Bar.SetOwner(this);
        Bar.SetRouteCommandsViaFrame(FALSE);
        Bar.ShowWindow(SW_SHOW);
        return 0;
    }
    void OnSize(UINT type, int cx, int cy) {
        CDockablePane::OnSize(type, cx, cy);
        // Size messages can arrive before the toolbar has a window. Afterwards it spans the pane's
        // width at the height its own layout asks for.
        if (Bar.m_hWnd != nullptr)
            Bar.MoveWindow(0, 0, cx, Bar.CalcFixedLayout(FALSE, TRUE).cy);
    }
    void OnClose() {
        // Leaving out the base call is the refusal: nothing else hides the pane.
        if (!m_refuseClose)
            CDockablePane::OnClose();
    }
    void OnSort() { Sorted = !Sorted; }
    void OnUpdateSort(CCmdUI* ui) { ui->SetCheck(Sorted ? 1 : 0); }
    void OnExpand() { ++Expanded; }
    CMFCToolBar Bar;
    bool Sorted = false;
    int Expanded = 0;

private:
    bool m_refuseClose;
    DECLARE_MESSAGE_MAP()
};
// Button 242 of the toolbar has no entry here, so the update pass disables it.
BEGIN_MESSAGE_MAP(TestPane, CDockablePane)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_CLOSE()
ON_COMMAND(241, OnSort)
ON_UPDATE_COMMAND_UI(241, OnUpdateSort)
ON_COMMAND(240, OnExpand)
END_MESSAGE_MAP()

class TestFrame : public CFrameWndEx {
public:
    // Files refuses to close and Points does not; the closing test relies on this difference.
    TestFrame() : Files(true), Points(false) {}
    // Builds the frame's contents from the middle outwards: the view, the ribbon, the status bar,
    // then the panes. Any failure returns -1 and the frame is not created.
    int OnCreate(CREATESTRUCTW* create) {
        if (CFrameWndEx::OnCreate(create) == -1)
            return -1;
        // The id AFX_IDW_PANE_FIRST marks the window that gets the area left over by the bars and
        // panes, so the size given here lasts only until the first layout.
        if (!View.CreateEx(0, AfxRegisterWndClass(0), u"view", WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), this,
                           AFX_IDW_PANE_FIRST))
            return -1;
        if (!Ribbon.Create(this) || !Ribbon.LoadFromResource(101))
            return -1;
        Ribbon.SetWindows7Look(TRUE);
        if (!StatusBar.Create(this))
            return -1;
        // The elements are created with new and belong to the status bar from then on; the frame
        // finds them again by id and does not delete them.
        StatusBar.AddElement(new CMFCRibbonStatusBarPane(kStatus, u"Ready", TRUE), u"Status");
        StatusBar.AddElement(new CMFCRibbonProgressBar(kProgress, 300, 22), u"");
        StatusBar.AddExtendedElement(new CMFCRibbonStatusBarPane(kLod, u"LOD", FALSE), u"Level of Details");
        // The last argument is the longest text the pane is to hold. The pane starts empty, so
        // without it there would be nothing to take its width from.
        StatusBar.AddExtendedElement(new CMFCRibbonStatusBarPane(kDensity, u"", TRUE, nullptr, u"Density: 0.00"),
                                     u"Density");
        StatusBar.RecalcLayout();
        CDockingManager::SetDockingMode(DT_SMART);
        EnableAutoHidePanes(CBRS_ALIGN_ANY);
        // CBRS_RIGHT puts both panes at the right edge, where later tests expect them.
        const DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | CBRS_RIGHT | CBRS_FLOAT_MULTI;
        // The last argument leaves out AFX_CBRS_CLOSE, so this pane has no close button. Points is
        // made without that argument and gets one by default.
        if (!Files.Create(u"File Properties", this, CRect(0, 0, 200, 200), TRUE, 220, style, AFX_CBRS_REGULAR_TABS,
                          AFX_CBRS_FLOAT | AFX_CBRS_RESIZE | AFX_CBRS_AUTOHIDE))
            return -1;
        if (!Points.Create(u"Point Properties", this, CRect(0, 0, 200, 200), TRUE, 221, style))
            return -1;
        Files.EnableDocking(CBRS_ALIGN_ANY);
        Points.EnableDocking(CBRS_ALIGN_ANY);
        // The frame and both panes must allow docking before DockPane is called. Files is docked
        // first and so stands above Points.
        EnableDocking(CBRS_ALIGN_ANY);
        DockPane(&Files);
        DockPane(&Points);
        return 0;
    }
    void OnGo() { ++Go; }
    // Holds the UI thread for two seconds without pumping messages, so a paint left waiting in the
    // queue would not show until the end. The status-bar test watches the screen from another
    // thread meanwhile.
    void OnBusy() {
        // Busy on the UI thread: only what is drawn at once reaches the screen.
        Busy = true;
        auto* pane = static_cast<CMFCRibbonStatusBarPane*>(StatusBar.FindElement(kStatus));
        pane->SetText(u"Working hard");
        // The new text may need another width, so the layout comes first; RedrawWindow then draws
        // without waiting for the message loop.
        StatusBar.RecalcLayout();
        StatusBar.RedrawWindow();
        auto* progress = static_cast<CMFCRibbonProgressBar*>(StatusBar.FindElement(kProgress));
        progress->SetRange(0, 100);
        const auto start = std::chrono::steady_clock::now();
        bool half = false;
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
            // For the first 700 milliseconds only the text has changed. The flag lets the progress
            // step happen once, leaving about 1.3 seconds in which it can be seen on the screen.
            if (!half && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(700)) {
                half = true;
                progress->SetPos(60);
                StatusBar.RecalcLayout();
                StatusBar.RedrawWindow();
            }
        }
        Busy = false;
    }
    void OnMark() { ++Marks; }
    void OnUpdateMark(CCmdUI* ui) {
        ui->Enable(MarkEnabled);
        ui->SetCheck(MarkChecked ? 1 : 0);
    }
    void OnViews() { ++Views; }
    void OnView(UINT id) { Chosen.push_back(id); }
    void OnZoomTo(UINT id) { Zoomed.push_back(id); }
    void OnLod() { Lod = !Lod; }
    void OnUpdateLod(CCmdUI* ui) { ui->SetCheck(Lod ? 1 : 0); }
    void OnLocator() {}
    void OnColor() { ++Colors; }
    void OnWidth() { ++Widths; }
    // Counts first, so a hook called from here sees the number of the current tick, beginning with
    // 1.
    void OnTimer(UINT_PTR) {
        ++Ticks;
        if (TimerHook)
            TimerHook();
    }

    GLView View;
    CMFCRibbonBar Ribbon;
    CMFCRibbonStatusBar StatusBar;
    TestPane Files, Points;
    int Go = 0, Marks = 0, Views = 0, Colors = 0, Widths = 0, Ticks = 0;
    // Atomic because the watcher thread of the status-bar test reads it while the UI thread sets
    // it.
    std::atomic<bool> Busy{false};
    bool MarkEnabled = true, MarkChecked = false, Lod = false;
    std::vector<UINT> Chosen, Zoomed;
    std::function<void()> TimerHook;
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TestFrame, CFrameWndEx)
ON_WM_CREATE()
ON_WM_TIMER()
ON_COMMAND(kGo, OnGo)
ON_COMMAND(kBusy, OnBusy)
ON_COMMAND(kMark, OnMark)
ON_UPDATE_COMMAND_UI(kMark, OnUpdateMark)
ON_COMMAND(kViews, OnViews)
ON_COMMAND_RANGE(307, 308, OnView)
ON_COMMAND_RANGE(32000, 32020, OnZoomTo)
ON_COMMAND(kLod, OnLod)
ON_UPDATE_COMMAND_UI(kLod, OnUpdateLod)
ON_COMMAND(kLocator, OnLocator)
ON_COMMAND(kColor, OnColor)
ON_COMMAND(kWidth, OnWidth)
END_MESSAGE_MAP()

// Chooses inside the menu's own loop, by keys: the item at an index.
int g_menuItem = 0;
// Must be called before the click that opens the menu: the menu runs a message loop of its own, so
// the code after the click would come too late. The timer fires inside that loop. The index is
// kept in a global, as a timer callback can capture nothing.
void ChooseMenuItemLater(int index) {
    g_menuItem = index;
    SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
        HWND level = ZRUser_GetMenuWindow();
        // The menu is not open yet; the timer goes on and looks again 10 milliseconds later.
        if (level == nullptr)
            return;
        // Stopped before the keys are posted, so a later tick cannot choose a second time.
        KillTimer(nullptr, id);
        // The first Down key selects the first item, so an index needs one key more than its
        // value: index 2 sends three Downs and then Return.
        for (int i = 0; i <= g_menuItem; ++i)
            PostMessageW(level, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(level, WM_KEYDOWN, VK_RETURN, 0);
    });
}

class FrameOnX : public ZrTesting::FrameOnXServer<TestFrame> {
protected:
    // The screen's size and the fonts are fixed for the suite, so positions, colours and stored
    // pictures compare alike from run to run.
    static void SetUpTestSuite() { StartXServer({.screen = "1024x768x24", .fonts = ZR_TEST_FONTS_CONF}); }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(FrameOnXServer::SetUp());
        // Set before the frame is made, because the frame reads its saved layout while it is being
        // created. A new folder for each test means that no layout is carried over from another
        // test.
        setenv("XDG_CONFIG_HOME", m_home.Path().c_str(), 1);
        theApp.Loads = theApp.Saves = 0;
        ASSERT_NO_FATAL_FAILURE(ShowFrame(theApp, 760, 540));
        // Waiting with PumpUntil runs no idle pass, so the first update of the elements' enabled
        // and checked states is asked for by hand.
        theApp.OnIdle(0);
        // Tests start only when the server shows the view's colour; clicks and pixel reads before
        // that could meet an unfinished window.
        ASSERT_TRUE(PumpUntil([&] { return Screen(ViewPoint()) == kGlGreen; })) << "the view is drawn";
    }
    // A point of a window in screen coordinates.
    static POINT OnScreen(const CWnd& window, int x, int y) {
        POINT p{x, y};
        ::ClientToScreen(window.m_hWnd, &p);
        return p;
    }
    // Reads from the root window, so the value is what a user would see at that point, including
    // another window that lies over the frame.
    unsigned long Screen(POINT p) { return PixelAt(m_display, DefaultRootWindow(m_display), p.x, p.y); }
    POINT ViewPoint() {
        CRect client;
        m_frame->View.GetClientRect(&client);
        return OnScreen(m_frame->View, client.Width() / 2, client.Height() / 2);
    }
    // The point is in the window's client coordinates; XTest needs it on the screen, and the click
    // then travels through the server as a real one does.
    void Click(const CWnd& window, POINT at) {
        const POINT p = OnScreen(window, at.x, at.y);
        ClickAt(m_display, p.x, p.y);
    }
    // Clicks the middle of the element's rectangle. An assertion that fails here leaves this
    // helper only; the test that called it carries on.
    void ClickElement(UINT id) {
        CMFCRibbonBaseElement* element = m_frame->Ribbon.FindByID(id);
        ASSERT_NE(element, nullptr) << id;
        const CRect r = element->GetRect();
        Click(m_frame->Ribbon, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
    // Whether the server has the frame where the program put it (a manager may take its time).
    bool PlacedAsAsked() {
        CRect asked;
        m_frame->GetWindowRect(&asked);
        const RECT placed = ZrTesting::PlacedOnScreen(m_display, m_native);
        // Compares all four edges, so a frame that has moved but is not yet resized does not pass.
        return placed.left == asked.left && placed.top == asked.top && placed.right == asked.right &&
               placed.bottom == asked.bottom;
    }
    // Pumps for the whole time with a condition that only the clock can meet. Tests use it where
    // nothing is expected to happen, as there is then no event to wait for.
    void PumpFor(int milliseconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        PumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
    }
    ZrTesting::TempFolder m_home;
};

TEST_F(FrameOnX, AClickSendsOneCommandAndAnElementWithoutHandlerIsGreyedAndSilent) {
    EXPECT_EQ(theApp.Loads, 1);
    EXPECT_FALSE(theApp.VisibleAtLoad) << "the application's state is read before the frame shows";
    EXPECT_FALSE(m_frame->Ribbon.FindByID(kGo)->IsDisabled());
    EXPECT_TRUE(m_frame->Ribbon.FindByID(kUnhandled)->IsDisabled());
    EXPECT_FALSE(m_frame->Ribbon.FindByID(ID_VIEW_STATUS_BAR)->IsDisabled()) << "the frame handles it";
    EXPECT_TRUE(m_frame->Ribbon.FindByID(ID_VIEW_STATUS_BAR)->IsChecked());
    ClickElement(kGo);
    ASSERT_TRUE(PumpUntil([&] { return m_frame->Go > 0; }));
    ClickElement(kUnhandled);
    // Time for a command from the greyed element, if there were one, to arrive before the count is
    // checked.
    PumpFor(300);
    EXPECT_EQ(m_frame->Go, 1) << "one command for one click; none from the greyed element";
    // The status-bar check box hides the bar; the next idle pass unmarks it.
    ClickElement(ID_VIEW_STATUS_BAR);
    ASSERT_TRUE(PumpUntil([&] { return !m_frame->StatusBar.IsWindowVisible(); }));
    theApp.OnIdle(0);
    EXPECT_FALSE(m_frame->Ribbon.FindByID(ID_VIEW_STATUS_BAR)->IsChecked());
}

TEST_F(FrameOnX, EnableAndCheckShowAfterTheNextIdlePass) {
    CMFCRibbonBaseElement* mark = m_frame->Ribbon.FindByID(kMark);
    const CRect r = mark->GetRect();
    // Two pixels inside the corner is background and not image or text, so the pixel changes with
    // the element's state.
    const POINT corner = OnScreen(m_frame->Ribbon, r.left + 2, r.top + 2);
    const unsigned long plain = Screen(corner);
    m_frame->MarkChecked = true;
    PumpFor(100);
    // The flag has changed, but the update handler is asked only in an idle pass, and pumping
    // alone runs none.
    EXPECT_FALSE(mark->IsChecked()) << "not before the idle pass";
    theApp.OnIdle(0);
    EXPECT_TRUE(mark->IsChecked());
    ASSERT_TRUE(PumpUntil([&] { return Screen(corner) == 0xFFE294; })) << "drawn checked";
    m_frame->MarkEnabled = false;
    theApp.OnIdle(0);
    EXPECT_TRUE(mark->IsDisabled());
    // The click reaches the program before the element is enabled again (a slow manager holds it).
    ClickElement(kMark);
    // Enabling the element while the click was still on its way would let the click count. Waiting
    // until it has been passed on keeps the check below about the disabled state.
    ASSERT_TRUE(ZrTesting::ClickPassedOn(m_display));
    PumpFor(300);
    EXPECT_EQ(m_frame->Marks, 0);
    m_frame->MarkEnabled = true;
    m_frame->MarkChecked = false;
    theApp.OnIdle(0);
    // The element must be seen in its first look again, enabled and unchecked, before it is
    // clicked.
    ASSERT_TRUE(PumpUntil([&] { return Screen(corner) == plain; }));
    ClickElement(kMark);
    ASSERT_TRUE(PumpUntil([&] { return m_frame->Marks != 0; }));
    EXPECT_EQ(m_frame->Marks, 1);
}

TEST_F(FrameOnX, ItemsAddedAtRunTimeReachTheRangeHandlerAndTheSplitButtonHasTwoParts) {
    auto* zoom = dynamic_cast<CMFCRibbonButton*>(m_frame->Ribbon.FindByID(kZoom));
    ASSERT_NE(zoom, nullptr);
    // Clears the items first, so those found afterwards are the ones this test adds. The lookup by
    // id covers sub-items too, which is why 32000 is gone.
    zoom->RemoveAllSubItems();
    EXPECT_EQ(m_frame->Ribbon.FindByID(32000), nullptr);
    // Adds ids 32000 to 32002, which lie inside the frame's command range 32000 to 32020. The
    // button owns the items it is given.
    for (int i = 0; i < 3; ++i)
        zoom->AddSubItem(new CMFCRibbonButton(32000 + i, CString::FromUtf8("scan" + std::to_string(i) + ".las")));
    EXPECT_NE(m_frame->Ribbon.FindByID(32002), nullptr);
    // Index 1 is the second item, so 32001 is the expected id.
    ChooseMenuItemLater(1);
    ClickElement(kZoom);
    ASSERT_TRUE(PumpUntil([&] { return !m_frame->Zoomed.empty(); }));
    EXPECT_EQ(m_frame->Zoomed, std::vector<UINT>{32001});
    // The split button: its upper part is its own command, the lower part its menu.
    auto* views = dynamic_cast<CMFCRibbonButton*>(m_frame->Ribbon.FindByID(kViews));
    ASSERT_NE(views, nullptr);
    const CRect r = views->GetRect();
    // Ten pixels below the top edge lies in the upper part of the split button, clear of the
    // arrow.
    Click(m_frame->Ribbon, {(r.left + r.right) / 2, r.top + 10});
    ASSERT_TRUE(PumpUntil([&] { return m_frame->Views == 1; }));
    ChooseMenuItemLater(1);
    const CRect arrow = views->GetMenuArrowRect();
    Click(m_frame->Ribbon, {(arrow.left + arrow.right) / 2, (arrow.top + arrow.bottom) / 2});
    ASSERT_TRUE(PumpUntil([&] { return !m_frame->Chosen.empty(); }));
    // Index 1 of the menu is 308, which arrives through the range handler. The button's own count
    // stays at 1, so opening the menu did not also send its command.
    EXPECT_EQ(m_frame->Chosen, std::vector<UINT>{308});
    EXPECT_EQ(m_frame->Views, 1);
}

TEST_F(FrameOnX, TheColourButtonsAutomaticColourAndTheComboList) {
    auto* colour = dynamic_cast<CMFCRibbonColorButton*>(m_frame->Ribbon.FindByID(kColor));
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->GetAutomaticColor(), RGB(255, 0, 255));
    // Before a choice is made, the button's current colour is the automatic one.
    EXPECT_EQ(colour->GetColor(), RGB(255, 0, 255));
    ChooseMenuItemLater(3); // after Automatic, Black and White: red
    ClickElement(kColor);
    ASSERT_TRUE(PumpUntil([&] { return m_frame->Colors == 1; }));
    EXPECT_EQ(colour->GetColor(), RGB(255, 0, 0));
    auto* combo = dynamic_cast<CMFCRibbonComboBox*>(m_frame->Ribbon.FindByID(kWidth));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetCount(), 3);
    EXPECT_EQ(combo->GetCurSel(), 0);
    // Index 2 is the third and last entry of the list, whose text is "3". The command comes after
    // the selection has changed, so the new value can be read once it has arrived.
    ChooseMenuItemLater(2);
    ClickElement(kWidth);
    ASSERT_TRUE(PumpUntil([&] { return m_frame->Widths == 1; }));
    EXPECT_EQ(combo->GetCurSel(), 2);
    EXPECT_EQ(combo->GetEditText().ToUtf8(), "3");
}

TEST_F(FrameOnX, StatusTextAndProgressShowWhileAHandlerIsBusyAndAnExtendedPaneSendsItsId) {
    CMFCRibbonBaseElement* status = m_frame->StatusBar.FindElement(kStatus);
    const CRect text = status->GetRect();
    // A row of points through the middle of the text, taken on the UI thread before the watcher
    // starts, so the watcher needs no calls on the windows.
    std::vector<POINT> textPoints;
    for (int x = text.left; x < text.right; ++x)
        textPoints.push_back(OnScreen(m_frame->StatusBar, x, (text.top + text.bottom) / 2));
    auto read = [&](::Display* display) {
        std::vector<unsigned long> pixels;
        for (POINT p : textPoints)
            pixels.push_back(PixelAt(display, DefaultRootWindow(display), p.x, p.y));
        return pixels;
    };
    const std::vector<unsigned long> before = read(m_display);
    std::atomic<bool> textShown{false}, progressShown{false}, sawBusy{false};
    std::atomic<bool> stop{false};
    // The progress bar begins 2 pixels after the text, and this point is 60 pixels into it. The
    // bar is 300 wide, so at position 60 of 100 the filled part reaches well past the point, and
    // at 0 it does not.
    const POINT progressAt = OnScreen(m_frame->StatusBar, text.right + 2 + 60, (text.top + text.bottom) / 2);
    // The UI thread is blocked during the handler, so another thread has to look at the screen. It
    // opens its own connection to the server and does not share the one the test uses.
    std::thread watcher([&] {
        ::Display* display = XOpenDisplay(XServer().Display().c_str());
        while (!stop) {
            if (m_frame->Busy) {
                sawBusy = true;
                // Any pixel of the row that differs from the first reading counts, whatever the
                // letters look like.
                if (read(display) != before)
                    textShown = true;
                // Green of the bar: the position reached the screen.
                const unsigned long p = PixelAt(display, DefaultRootWindow(display), progressAt.x, progressAt.y);
                if (p == 0x06B025)
                    progressShown = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        XCloseDisplay(display);
    });
    ClickElement(kBusy);
    // The handler runs inside this wait and blocks it for two seconds. Both conditions are needed:
    // Busy is also false before the handler has started.
    ASSERT_TRUE(PumpUntil([&] { return sawBusy.load() && !m_frame->Busy; }));
    stop = true;
    // The thread uses this function's local variables, so it must end before they are read for the
    // results and before they go away.
    watcher.join();
    EXPECT_TRUE(textShown) << "the status text reached the screen during the handler";
    EXPECT_TRUE(progressShown) << "the progress reached the screen during the handler";
    // The extended pane: a click sends its id; checked it is drawn pressed.
    const CRect lod = m_frame->StatusBar.FindElement(kLod)->GetRect();
    Click(m_frame->StatusBar, {(lod.left + lod.right) / 2, (lod.top + lod.bottom) / 2});
    ASSERT_TRUE(PumpUntil([&] { return m_frame->Lod; }));
    theApp.OnIdle(0);
    EXPECT_TRUE(m_frame->StatusBar.FindElement(kLod)->IsChecked());
    // Two pixels inside the corner again, away from the text, where the pressed background shows.
    ASSERT_TRUE(PumpUntil([&] { return Screen(OnScreen(m_frame->StatusBar, lod.left + 2, lod.top + 2)) == 0xBEC8DC; }));
    // A static pane sends nothing.
    const CRect density = m_frame->StatusBar.FindElement(kDensity)->GetRect();
    EXPECT_GE(density.Width(), 40) << "as wide as its longest text";
    Click(m_frame->StatusBar, {(density.left + density.right) / 2, (density.top + density.bottom) / 2});
    PumpFor(200);
    // The extended pane's state is unchanged, so the click on the static pane did not reach the
    // other pane's command.
    EXPECT_TRUE(m_frame->Lod);
}

TEST_F(FrameOnX, TwoPanesShareTheRightEdgeAndTheSplittersMoveThem) {
    CRect files, points, view;
    m_frame->Files.GetHostWindow()->GetWindowRect(&files);
    m_frame->Points.GetHostWindow()->GetWindowRect(&points);
    m_frame->View.GetWindowRect(&view);
    EXPECT_EQ(files.left, points.left);
    EXPECT_EQ(files.right, points.right);
    EXPECT_EQ(files.Width(), 200);
    // Splitters are 4 pixels wide, so the lower pane starts 4 below the bottom of the upper one;
    // the same distance separates the panes from the view.
    EXPECT_EQ(points.top, files.bottom + 4) << "a splitter between them";
    EXPECT_EQ(files.left, view.right + 4) << "a splitter between them and the view";
    const CRect edge = m_frame->GetEdgeSplitterRect(CBRS_ALIGN_RIGHT);
    ASSERT_FALSE(edge.IsRectEmpty());
    // Dragging the edge splitter 50 pixels left widens both (the steps apart, as a hand makes them).
    POINT grip = OnScreen(*m_frame, (edge.left + edge.right) / 2, (edge.top + edge.bottom) / 2);
    // The pointer is moved, pressed, moved and released as separate steps with pumping in between,
    // so the program takes the press at the grip before it sees the movement.
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), grip.x, grip.y, CurrentTime);
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    XFlush(m_display);
    PumpFor(100);
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), grip.x - 50, grip.y, CurrentTime);
    XFlush(m_display);
    PumpFor(100);
    XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
    XFlush(m_display);
    ASSERT_TRUE(PumpUntil([&] {
        m_frame->Files.GetHostWindow()->GetWindowRect(&files);
        // The panes stand at the right edge, so moving their left edge 50 pixels to the left makes
        // them wider: 200 becomes 250.
        return files.Width() == 250;
    }));
    m_frame->Points.GetHostWindow()->GetWindowRect(&points);
    EXPECT_EQ(points.Width(), 250);
    // The splitter between them moves the line between them.
    const int line = files.bottom;
    // The splitter covers the 4 pixels below the line, so line + 2 is its middle. Moving up by 40
    // takes 40 from the upper pane and gives it to the lower one.
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), files.left + 100, line + 2, CurrentTime);
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    XFlush(m_display);
    PumpFor(100);
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), files.left + 100, line + 2 - 40, CurrentTime);
    XFlush(m_display);
    PumpFor(100);
    XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
    XFlush(m_display);
    ASSERT_TRUE(PumpUntil([&] {
        m_frame->Files.GetHostWindow()->GetWindowRect(&files);
        return files.bottom == line - 40;
    }));
    m_frame->Points.GetHostWindow()->GetWindowRect(&points);
    // The lower pane follows: its top is the new line plus the splitter's 4 pixels.
    EXPECT_EQ(points.top, line - 40 + 4);
}

TEST_F(FrameOnX, CloseButtonsOnlyWithTheCloseStyleAndAPaneMayRefuseToClose) {
    EXPECT_TRUE(m_frame->Files.GetCloseButtonRect().IsRectEmpty()) << "made without AFX_CBRS_CLOSE";
    EXPECT_FALSE(m_frame->Points.GetCloseButtonRect().IsRectEmpty());
    // First the message alone, without a button. SendMessage returns after the pane has handled
    // it.
    m_frame->Files.SendMessage(WM_CLOSE);
    // Files was made without a close button; adding the style at run time gives it one, so the
    // refusal can also be tested by a real click.
    m_frame->Files.SetControlBarStyle(m_frame->Files.GetControlBarStyle() | AFX_CBRS_CLOSE);
    const CRect close = m_frame->Files.GetCloseButtonRect();
    Click(*m_frame->Files.GetHostWindow(), {(close.left + close.right) / 2, (close.top + close.bottom) / 2});
    PumpFor(300);
    EXPECT_TRUE(m_frame->Files.IsVisible()) << "the pane refused WM_CLOSE";
    const CRect other = m_frame->Points.GetCloseButtonRect();
    Click(*m_frame->Points.GetHostWindow(), {(other.left + other.right) / 2, (other.top + other.bottom) / 2});
    ASSERT_TRUE(PumpUntil([&] { return !m_frame->Points.IsVisible(); }));
    CRect files, view;
    m_frame->Files.GetHostWindow()->GetWindowRect(&files);
    m_frame->View.GetWindowRect(&view);
    // With Points hidden, the splitter goes as well and Files reaches down to the view's bottom
    // edge.
    EXPECT_EQ(files.bottom, view.bottom) << "the other pane takes the whole edge";
}

TEST_F(FrameOnX, AnAutoHidePaneSlidOutShowsOverTheOpenGLView) {
    m_frame->Points.SetAutoHideMode(TRUE, CBRS_ALIGN_RIGHT);
    ASSERT_TRUE(m_frame->Points.IsAutoHideMode());
    const CRect tab = m_frame->GetAutoHideTabRect(&m_frame->Points);
    ASSERT_FALSE(tab.IsRectEmpty());
    CRect view;
    m_frame->View.GetClientRect(&view);
    // Inside the view, near its right edge: where the slid-out pane will stand.
    const POINT covered = OnScreen(m_frame->View, view.right - 100, view.Height() / 2);
    // Putting the pane into auto-hide changes the layout, so the view must have been redrawn at
    // this point before the test can tell that something covers it.
    ASSERT_TRUE(PumpUntil([&] { return Screen(covered) == kGlGreen; }));
    Click(*m_frame, {(tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2});
    ASSERT_TRUE(PumpUntil([&] { return m_frame->Points.IsSlidOut(); }));
    // OpenGL draws into a window of its own on the server; the changed pixel shows that the pane
    // lies above that window and is not hidden behind it.
    ASSERT_TRUE(PumpUntil([&] { return Screen(covered) != kGlGreen; })) << "the pane covers the view";
    const CRect caption(0, 0, 200, 20);
    const POINT title = OnScreen(*m_frame->Points.GetHostWindow(), 150, 10);
    EXPECT_TRUE(PumpUntil([&] { return Screen(title) == 0x4D6082; })) << "its caption shows";
    // A second click on the same tab slides the pane back in, and the view must show its green
    // again where the pane was.
    Click(*m_frame, {(tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2});
    ASSERT_TRUE(PumpUntil([&] { return !m_frame->Points.IsSlidOut(); }));
    ASSERT_TRUE(PumpUntil([&] { return Screen(covered) == kGlGreen; }));
    m_frame->Points.SetAutoHideMode(FALSE, CBRS_ALIGN_RIGHT);
    EXPECT_TRUE(m_frame->GetAutoHideTabRect(&m_frame->Points).IsRectEmpty());
    (void)caption;
    // Floating: a window of its own over the view.
    const POINT corner = OnScreen(m_frame->View, 100, 100);
    ASSERT_TRUE(m_frame->Files.FloatPane(CRect(corner.x, corner.y, corner.x + 180, corner.y + 150)));
    EXPECT_TRUE(m_frame->Files.IsFloating());
    // A nonzero native window means that the floating pane has a window of its own on the server
    // instead of being drawn inside the frame.
    EXPECT_NE(ZRUser_GetNativeWindow(m_frame->Files.GetHostWindow()->m_hWnd), 0u);
    EXPECT_TRUE(PumpUntil([&] { return Screen({corner.x + 90, corner.y + 10}) == 0x4D6082; })) << "its caption";
    CRect points, viewOnScreen;
    m_frame->Points.GetHostWindow()->GetWindowRect(&points);
    m_frame->View.GetWindowRect(&viewOnScreen);
    EXPECT_EQ(points.bottom, viewOnScreen.bottom) << "the docked pane takes the edge alone";
    m_frame->DockPane(&m_frame->Files);
    EXPECT_FALSE(m_frame->Files.IsFloating());
}

TEST_F(FrameOnX, APanesToolbarTakesThePanesPressedStateAndSendsToThePane) {
    CMFCToolBar& bar = m_frame->Files.Bar;
    theApp.OnIdle(0);
    // Index 1 is button 241, whose handler enables it and leaves it unchecked as long as Sorted is
    // false.
    EXPECT_EQ(bar.GetButtonStyle(1) & (TBBS_CHECKED | TBBS_DISABLED), 0u);
    EXPECT_EQ(bar.GetButtonStyle(3) & TBBS_DISABLED, static_cast<UINT>(TBBS_DISABLED)) << "242 has no handler";
    const CRect sort = bar.GetItemRect(1);
    Click(bar, {(sort.left + sort.right) / 2, (sort.top + sort.bottom) / 2});
    ASSERT_TRUE(PumpUntil([&] { return m_frame->Files.Sorted; }));
    EXPECT_FALSE(m_frame->Points.Sorted) << "the pane's own handler, not the other pane's";
    // The click changed the pane's state; the button takes over the pressed look only when the
    // update handler is asked again.
    theApp.OnIdle(0);
    EXPECT_EQ(bar.GetButtonStyle(1) & TBBS_CHECKED, static_cast<UINT>(TBBS_CHECKED));
    EXPECT_TRUE(PumpUntil([&] { return Screen(OnScreen(bar, sort.left + 1, sort.top + 1)) == 0xFFE294; }))
        << "drawn pressed";
    // The other pane's toolbar has the same ids, so a state that leaked through the frame would
    // show here.
    EXPECT_EQ(m_frame->Points.Bar.GetButtonStyle(1) & TBBS_CHECKED, 0u);
    // Resting on a button shows its tooltip; leaving the bar hides it.
    const CRect expand = bar.GetItemRect(0);
    const POINT over = OnScreen(bar, (expand.left + expand.right) / 2, (expand.top + expand.bottom) / 2);
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), over.x, over.y, CurrentTime);
    XFlush(m_display);
    // Reads the tooltip's text into a buffer of 32 and cuts it to the length returned, so that no
    // trailing zeros disturb the comparison.
    auto tip = [&] {
        std::u16string text(32, u'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(bar.GetToolTipWindow(), text.data(), 32)));
        return text;
    };
    EXPECT_TRUE(PumpUntil([&] {
        // The null check comes first, as there may be no tooltip window until the pointer has
        // rested on a button.
        return bar.GetToolTipWindow() != nullptr && ::IsWindowVisible(bar.GetToolTipWindow()) && tip() == u"Expand";
    })) << "the second line of the command's string";
    const POINT away = ViewPoint();
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), away.x, away.y, CurrentTime);
    XFlush(m_display);
    EXPECT_TRUE(PumpUntil([&] { return !::IsWindowVisible(bar.GetToolTipWindow()); }));
}

TEST_F(FrameOnX, IdlePassesFollowAClickButNotATimer) {
    std::vector<LONG> afterTimers;
    bool clicked = false;
    // The test has to act from inside Run, so the timer drives it. At tick 2 the passes of the
    // start are thrown away, at tick 6 what ticks 3 to 6 brought is kept and the click is sent,
    // and later ticks wait for its result.
    m_frame->TimerHook = [&] {
        if (m_frame->Ticks == 2)
            theApp.Idle.clear();
        if (m_frame->Ticks == 6) {
            afterTimers = theApp.Idle;
            theApp.Idle.clear();
            ClickElement(kGo);
            clicked = true;
        }
        // Quits once the command has arrived and the last pass was number 1, so the burst of
        // passes is complete when Run returns.
        if (clicked && m_frame->Go == 1 && theApp.Idle.size() >= 2 && theApp.Idle.back() == 1)
            PostQuitMessage(0);
        // A way out if the click never arrives: 200 ticks of 20 milliseconds are about 4 seconds,
        // after which the checks below fail instead of the test hanging.
        if (m_frame->Ticks > 200)
            PostQuitMessage(1);
    };
    m_frame->SetTimer(1, 20);
    theApp.Run();
    m_frame->KillTimer(1);
    EXPECT_TRUE(afterTimers.empty()) << "timers start no idle pass";
    EXPECT_EQ(m_frame->Go, 1);
    // Each message of the click's burst starts again at pass 0; the burst ends with 0, 1.
    ASSERT_GE(theApp.Idle.size(), 2u);
    EXPECT_EQ(theApp.Idle.front(), 0);
    EXPECT_EQ(theApp.Idle.back(), 1);
    // Lists such as 0, 0, 1 or 0, 1, 0, 1 pass; a 1 without a 0 just before it does not.
    for (size_t i = 1; i < theApp.Idle.size(); ++i)
        if (theApp.Idle[i] == 1) {
            EXPECT_EQ(theApp.Idle[i - 1], 0) << "pass 1 follows pass 0, at " << i;
        }
    // No pass goes beyond number 1, so the base class asks for two passes at most.
    EXPECT_TRUE(std::all_of(theApp.Idle.begin(), theApp.Idle.end(), [](LONG count) { return count <= 1; }));
}

TEST_F(FrameOnX, ClosingTheWindowSavesTheStateOnce) {
    ZrTesting::SendClose(m_display, m_native); // the frame's close button
    // The close request has only gone to the server; nothing is handled until messages are pumped,
    // so the state is not saved yet.
    EXPECT_EQ(theApp.Saves, 0);
    ASSERT_TRUE(PumpUntil([&] { return !::IsWindow(m_hwnd); })) << "the window manager's close closes the frame";
    EXPECT_EQ(theApp.Saves, 1);
    // The frame is gone from here on, so nothing after the wait may use m_frame.
    EXPECT_EQ(theApp.m_pMainWnd, nullptr) << "the frame deleted itself";
}

// While a message box is up its owner is disabled: the frame's close button does nothing then,
// as on Windows, and closes the frame once the box is gone.
TEST_F(FrameOnX, ADisabledFrameIsNotClosedByTheWindowManager) {
    ::EnableWindow(m_hwnd, FALSE);
    ZrTesting::SendClose(m_display, m_native); // the frame's close button
    // Waits the full time, since a request that is ignored leaves no event to wait for.
    PumpFor(500);
    EXPECT_TRUE(::IsWindow(m_hwnd)) << "a disabled frame stays";
    EXPECT_EQ(theApp.Saves, 0);
    ::EnableWindow(m_hwnd, TRUE);
    ZrTesting::SendClose(m_display, m_native); // the frame's close button
    ASSERT_TRUE(PumpUntil([&] { return !::IsWindow(m_hwnd); })) << "enabled again, it closes";
    // A single save: the request made while the frame was disabled was dropped and not kept for
    // later.
    EXPECT_EQ(theApp.Saves, 1);
}

TEST_F(FrameOnX, TheElementUnderThePointerIsHighlightedUntilThePointerLeaves) {
    constexpr unsigned long kHot = 0xE5F1FB;
    // Looks the element up again at each call, so the point stays right if the layout changes.
    const auto cornerOf = [&](UINT id) {
        const CRect r = m_frame->Ribbon.FindByID(id)->GetRect();
        return OnScreen(m_frame->Ribbon, r.left + 2, r.top + 2);
    };
    const auto moveTo = [&](POINT p) {
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), p.x, p.y, CurrentTime);
        XFlush(m_display);
    };
    const unsigned long plain = Screen(cornerOf(kGo));
    // If the pointer already rested on the button, the first colour would be the highlight and the
    // comparisons below would prove nothing.
    ASSERT_NE(plain, kHot);
    const CRect go = m_frame->Ribbon.FindByID(kGo)->GetRect();
    moveTo(OnScreen(m_frame->Ribbon, (go.left + go.right) / 2, (go.top + go.bottom) / 2));
    ASSERT_TRUE(PumpUntil([&] { return Screen(cornerOf(kGo)) == kHot; })) << "highlighted under the pointer";
    EXPECT_TRUE(m_frame->Ribbon.FindByID(kGo)->IsHighlighted());
    // Onto the next button: the highlight moves with the pointer.
    const CRect mark = m_frame->Ribbon.FindByID(kMark)->GetRect();
    moveTo(OnScreen(m_frame->Ribbon, (mark.left + mark.right) / 2, (mark.top + mark.bottom) / 2));
    ASSERT_TRUE(PumpUntil([&] { return Screen(cornerOf(kMark)) == kHot; }));
    EXPECT_EQ(Screen(cornerOf(kGo)), plain);
    // A disabled element stays plain under the pointer.
    const CRect idle = m_frame->Ribbon.FindByID(kUnhandled)->GetRect();
    moveTo(OnScreen(m_frame->Ribbon, (idle.left + idle.right) / 2, (idle.top + idle.bottom) / 2));
    // The previous button losing its highlight shows that the pointer's move has been handled;
    // only then does the unchanged colour of the disabled element say anything.
    ASSERT_TRUE(PumpUntil([&] { return Screen(cornerOf(kMark)) == plain; }));
    PumpFor(200);
    EXPECT_EQ(Screen(cornerOf(kUnhandled)), plain);
    // Off the bar, onto the view: nothing stays highlighted.
    moveTo(OnScreen(m_frame->Ribbon, (mark.left + mark.right) / 2, (mark.top + mark.bottom) / 2));
    ASSERT_TRUE(PumpUntil([&] { return Screen(cornerOf(kMark)) == kHot; }));
    // The pointer goes straight from a highlighted button to another window, so the bar gets no
    // further move inside itself and must notice that the pointer has left.
    moveTo(ViewPoint());
    ASSERT_TRUE(PumpUntil([&] { return Screen(cornerOf(kMark)) == plain; })) << "the pointer left the bar";
    EXPECT_FALSE(m_frame->Ribbon.FindByID(kMark)->IsHighlighted());
}

TEST_F(FrameOnX, ANarrowFrameCollapsesPanelsFromTheRightIntoButtonsThatOpenTheirElements) {
    CMFCRibbonCategory* home = m_frame->Ribbon.GetActiveCategory();
    ASSERT_NE(home, nullptr);
    ASSERT_EQ(home->GetPanelCount(), 2);
    CMFCRibbonPanel* commands = home->GetPanel(0);
    CMFCRibbonPanel* view = home->GetPanel(1);
    EXPECT_FALSE(commands->IsCollapsed());
    EXPECT_FALSE(view->IsCollapsed());
    // The right panel's right edge is the least width that holds both panels in full. A frame 20
    // pixels narrower forces one of them to collapse.
    const int full = view->GetRect().right;
    // Narrower than both panels: the right one becomes its button, the left one keeps its size.
    m_frame->MoveWindow(0, 0, full - 20, 540);
    ASSERT_TRUE(PumpUntil([&] { return view->IsCollapsed(); }));
    EXPECT_FALSE(commands->IsCollapsed());
    // The element still exists and can be found by its id; an empty rectangle is how it is hidden.
    EXPECT_TRUE(m_frame->Ribbon.FindByID(kColor)->GetRect().IsRectEmpty()) << "a collapsed panel's elements hide";
    EXPECT_LT(view->GetRect().Width(), 80);
    CRect client;
    m_frame->Ribbon.GetClientRect(&client);
    EXPECT_LE(view->GetRect().right, client.right);
    // The picture is taken from the screen, so the window manager must have placed the frame at
    // its new size first.
    ASSERT_TRUE(PumpUntil([&] { return PlacedAsAsked(); }));
    PumpFor(300);
    ZrTesting::ExpectLooksLike(m_display, m_native, std::string(ZR_TEST_PICTURES) + "/mfc-ribbon-narrow.png");
    // Its button opens the panel's elements; the status-bar check box acts as on the bar.
    const CRect button = view->GetRect();
    // Item 0 of this panel's menu is the status-bar check box, so choosing it hides the bar.
    ChooseMenuItemLater(0);
    Click(m_frame->Ribbon, {(button.left + button.right) / 2, button.top + 20});
    ASSERT_TRUE(PumpUntil([&] { return !m_frame->StatusBar.IsWindowVisible(); })) << "chosen from the panel's menu";
    // Narrower still: every panel is a button.
    m_frame->MoveWindow(0, 0, 140, 540);
    ASSERT_TRUE(PumpUntil([&] { return commands->IsCollapsed(); }));
    EXPECT_TRUE(m_frame->Ribbon.FindByID(kGo)->GetRect().IsRectEmpty());
    // The same from the left panel, whose first element is Go.
    ChooseMenuItemLater(0);
    const CRect first = commands->GetRect();
    Click(m_frame->Ribbon, {(first.left + first.right) / 2, first.top + 20});
    ASSERT_TRUE(PumpUntil([&] { return m_frame->Go == 1; })) << "Go, the first of the panel's elements";
    // Wide again: the panels have their elements back.
    m_frame->MoveWindow(0, 0, 760, 540);
    // Both panels must be open again before an element is clicked, as ClickElement needs a
    // rectangle that is not empty.
    ASSERT_TRUE(PumpUntil([&] { return !view->IsCollapsed() && !commands->IsCollapsed(); }));
    EXPECT_FALSE(m_frame->Ribbon.FindByID(kColor)->GetRect().IsRectEmpty());
    ClickElement(kGo);
    // The second command: one came from the panel's menu, this one from the element itself.
    ASSERT_TRUE(PumpUntil([&] { return m_frame->Go == 2; }));
}

TEST_F(FrameOnX, AltShowsKeyTipsWhoseLettersOpenTabsAndClickElements) {
    CMFCRibbonBar& ribbon = m_frame->Ribbon;
    CMFCRibbonCategory* home = ribbon.GetCategory(0);
    CMFCRibbonCategory* view = ribbon.GetCategory(1);
    // Presses the letter while Alt is down and releases Alt last, as the shortcut is typed. The
    // key codes are looked up from the symbols because they depend on the server's keyboard map.
    const auto withAlt = [&](KeySym key) {
        const KeyCode alt = XKeysymToKeycode(m_display, XK_Alt_L);
        XTestFakeKeyEvent(m_display, alt, True, CurrentTime);
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, key), True, CurrentTime);
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, key), False, CurrentTime);
        XTestFakeKeyEvent(m_display, alt, False, CurrentTime);
        XFlush(m_display);
    };
    ::SetFocus(m_frame->View.m_hWnd);
    // Alt alone: the tab row's tips, drawn dark under the application button and the tabs.
    ZrTesting::PressKey(m_display, XK_Alt_L);
    ASSERT_TRUE(PumpUntil([&] { return ribbon.IsShowingKeyTips(); }));
    EXPECT_EQ(::GetFocus(), ribbon.m_hWnd) << "the bar takes the keys";
    const CRect app = ribbon.GetApplicationButton()->GetRect();
    // A point inside the application button's tip, which hangs below the button: 6 pixels left of
    // the middle keeps clear of the letter.
    const POINT tip = OnScreen(ribbon, (app.left + app.right) / 2 - 6, app.bottom + 2);
    ASSERT_TRUE(PumpUntil([&] { return Screen(tip) == 0x404040; })) << "the application button's tip";
    PumpFor(200);
    ZrTesting::ExpectLooksLike(m_display, m_native, std::string(ZR_TEST_PICTURES) + "/mfc-ribbon-keytips.png");
    // A tab's letter opens it and shows its elements' tips; Escape goes back to the tabs.
    ZrTesting::TypeText(m_display, "v");
    ASSERT_TRUE(PumpUntil([&] { return ribbon.GetKeyTipCategory() == view; }));
    EXPECT_EQ(ribbon.GetActiveCategory(), view);
    ZrTesting::PressKey(m_display, XK_Escape);
    // No category together with tips still showing means the top level, where the letters stand
    // for tabs.
    ASSERT_TRUE(PumpUntil([&] { return ribbon.GetKeyTipCategory() == nullptr; }));
    EXPECT_TRUE(ribbon.IsShowingKeyTips());
    // An element's letter clicks it and gives the keys back.
    ZrTesting::TypeText(m_display, "hg");
    // The h opens the first tab and the g clicks Go, so two letters typed in a row work without a
    // wait between them.
    ASSERT_TRUE(PumpUntil([&] { return m_frame->Go == 1; }));
    EXPECT_FALSE(ribbon.IsShowingKeyTips());
    // The view had the focus before Alt was pressed; the bar must give it back, or later keys
    // would still go to the ribbon.
    EXPECT_EQ(::GetFocus(), m_frame->View.m_hWnd);
    // Alt with a letter is Alt and then the letter; a tip of two letters takes both.
    withAlt(XK_h);
    // Alt and h together go straight to the tips of the first tab, without stopping at the tab
    // row.
    ASSERT_TRUE(PumpUntil([&] { return ribbon.GetKeyTipCategory() == home; }));
    ZrTesting::TypeText(m_display, "x");
    PumpFor(200);
    EXPECT_TRUE(ribbon.IsShowingKeyTips()) << "a letter of no tip changes nothing";
    ZrTesting::TypeText(m_display, "s");
    PumpFor(200);
    // The tip is SB, so after the s the bar waits for a second letter and nothing is carried out
    // yet.
    EXPECT_TRUE(m_frame->StatusBar.IsWindowVisible()) << "half of a tip";
    ZrTesting::TypeText(m_display, "b");
    ASSERT_TRUE(PumpUntil([&] { return !m_frame->StatusBar.IsWindowVisible(); }));
    // Alt twice shows and hides them; Escape at the top level hides them too.
    ZrTesting::PressKey(m_display, XK_Alt_L);
    ASSERT_TRUE(PumpUntil([&] { return ribbon.IsShowingKeyTips(); }));
    ZrTesting::PressKey(m_display, XK_Alt_L);
    ASSERT_TRUE(PumpUntil([&] { return !ribbon.IsShowingKeyTips(); }));
    ZrTesting::PressKey(m_display, XK_Alt_L);
    ASSERT_TRUE(PumpUntil([&] { return ribbon.IsShowingKeyTips(); }));
    ZrTesting::PressKey(m_display, XK_Escape);
    ASSERT_TRUE(PumpUntil([&] { return !ribbon.IsShowingKeyTips(); }));
    // None of the keys typed since the first command has clicked Go again.
    EXPECT_EQ(m_frame->Go, 1);
}

TEST_F(FrameOnX, TheFrameLooksAsStored) {
    theApp.OnIdle(0);
    // Lets outstanding paints reach the server before the picture is compared.
    PumpFor(300);
    ZrTesting::ExpectLooksLike(m_display, m_native, std::string(ZR_TEST_PICTURES) + "/mfc-frame.png");
}

// Drags by XTest in steps, the messages pumped between them as a hand gives them time. The
// moves start once the press has reached the program (a slow manager holds it a while).
void DragThrough(::Display* display, const std::vector<POINT>& path, const std::function<void()>& whileHeld = {}) {
    // The fixture's PumpFor is not available to a free function, so the same wait is made here.
    const auto pump = [](int milliseconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        PumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
    };
    XTestFakeMotionEvent(display, DefaultScreen(display), path.front().x, path.front().y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XFlush(display);
    // The high bit of GetAsyncKeyState is set while the button is down. Moving before the program
    // knows of the press would start the drag at the wrong place.
    ASSERT_TRUE(PumpUntil([] { return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0; })) << "the press";
    pump(100);
    // Starts at 1, because the first point is where the button was pressed.
    for (size_t i = 1; i < path.size(); ++i) {
        XTestFakeMotionEvent(display, DefaultScreen(display), path[i].x, path[i].y, CurrentTime);
        XFlush(display);
        pump(100);
    }
    // Runs at the last point with the button still down. States that exist only during a drag,
    // such as the markers, have to be checked here.
    if (whileHeld)
        whileHeld();
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    // Waiting for the release means that the drop has been received when this function returns, so
    // callers can check its result.
    ASSERT_TRUE(PumpUntil([] { return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) == 0; })) << "the release";
    pump(100);
}

POINT Centre(const CRect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

TEST_F(FrameOnX, APaneDraggedByItsCaptionFloatsAndDocksOnTheMarkerItIsDroppedOn) {
    TestPane& files = m_frame->Files;
    CRect docked;
    files.GetHostWindow()->GetWindowRect(&docked);
    // A point in the caption, 40 to the right and 10 below the pane's corner. The same offsets are
    // used below to work out where the floating pane must stand.
    const POINT grip{docked.left + 40, docked.top + 10};
    const POINT away{grip.x - 260, grip.y + 80};
    bool floatedWhileHeld = false, markersWhileHeld = false;
    CRect floating;
    // The first move is only 2 pixels, too few to begin a drag; the next one, 100 pixels from the
    // grip, floats the pane. The states are copied into variables because they end with the
    // release.
    DragThrough(m_display, {grip, {grip.x - 2, grip.y}, {grip.x - 100, grip.y + 30}, away}, [&] {
        floatedWhileHeld = files.IsFloating() && m_frame->IsDraggingPane();
        files.GetHostWindow()->GetWindowRect(&floating);
        markersWhileHeld = true;
        for (DWORD edge : {CBRS_ALIGN_LEFT, CBRS_ALIGN_RIGHT, CBRS_ALIGN_TOP, CBRS_ALIGN_BOTTOM})
            markersWhileHeld = markersWhileHeld && !m_frame->GetDockingMarkerRect(edge).IsRectEmpty();
    });
    EXPECT_TRUE(floatedWhileHeld) << "a move past a few pixels floats the pane";
    EXPECT_TRUE(markersWhileHeld) << "a marker at each edge";
    // The grip was 40 and 10 pixels inside the pane, so with the pointer at the end of the path
    // the pane's corner must be that much to the left of it and above it.
    EXPECT_EQ(floating.left, away.x - 40) << "the caption stays under the pointer";
    EXPECT_EQ(floating.top, away.y - 10);
    EXPECT_EQ(floating.Width(), docked.Width());
    // Dropped away from the markers: it stays floating there and the markers go.
    EXPECT_TRUE(files.IsFloating());
    EXPECT_FALSE(m_frame->IsDraggingPane());
    EXPECT_TRUE(m_frame->GetDockingMarkerRect(CBRS_ALIGN_LEFT).IsRectEmpty());
    CRect points, view;
    m_frame->Points.GetHostWindow()->GetWindowRect(&points);
    m_frame->View.GetWindowRect(&view);
    EXPECT_EQ(points.bottom, view.bottom) << "the other pane takes the edge alone";

    // Dragged again by the floating caption onto the left marker: highlighted while over it,
    // docked at the left edge when dropped.
    const POINT caption{floating.left + 40, floating.top + 10};
    POINT marker{};
    // The markers have no rectangle until a drag is under way. The pane is therefore moved a
    // little first, and the way to the marker is found while the button is held.
    DragThrough(m_display, {caption, {caption.x + 30, caption.y + 20}}, [&] {
        const CRect left = m_frame->GetDockingMarkerRect(CBRS_ALIGN_LEFT);
        ASSERT_FALSE(left.IsRectEmpty());
        marker = Centre(left);
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), marker.x, marker.y, CurrentTime);
        XFlush(m_display);
        // The release follows when this function returns, so the marker must be known to be
        // highlighted before then, or the drop could miss it.
        ASSERT_TRUE(PumpUntil([&] { return m_frame->GetHighlightedMarker() == CBRS_ALIGN_LEFT; }));
        ASSERT_TRUE(PumpUntil([&] {
            return Screen({left.left + 3, left.top + 3}) == 0x4D6082;
        })) << "the marker under the pointer is dark";
        // The middle of the top marker's width, 3 pixels below its upper edge: it must not have
        // the dark colour of the marker under the pointer.
        EXPECT_NE(Screen({Centre(m_frame->GetDockingMarkerRect(CBRS_ALIGN_TOP)).x,
                          m_frame->GetDockingMarkerRect(CBRS_ALIGN_TOP).top + 3}),
                  0x4D6082u)
            << "the others are light";
        PumpFor(200);
        // The screen's picture: the frame's own leaves out the windows over it.
        ZrTesting::ExpectLooksLike(m_display, DefaultRootWindow(m_display),
                                   std::string(ZR_TEST_PICTURES) + "/mfc-pane-drag.png");
    });
    ASSERT_TRUE(PumpUntil([&] { return !files.IsFloating(); }));
    EXPECT_EQ(files.GetCurrentAlignment(), static_cast<DWORD>(CBRS_ALIGN_LEFT));
    EXPECT_TRUE(m_frame->GetDockingMarkerRect(CBRS_ALIGN_LEFT).IsRectEmpty());
    CRect client, left;
    m_frame->GetClientRect(&client);
    files.GetHostWindow()->GetWindowRect(&left);
    m_frame->View.GetWindowRect(&view);
    // The pane's left edge is the left edge of the frame's client area.
    EXPECT_EQ(left.left, OnScreen(*m_frame, 0, 0).x);
    EXPECT_EQ(view.left, left.right + 4) << "the view moves over for it";
    // The pane keeps its width of 200 when it goes from floating to docked at another edge.
    EXPECT_EQ(left.Width(), 200);
    (void)client;
}

TEST_F(FrameOnX, AShortPressOnTheCaptionOrAPaneThatMayNotFloatStaysDocked) {
    // A pane whose style does not let it float.
    m_frame->Points.SetControlBarStyle(m_frame->Points.GetControlBarStyle() & ~AFX_CBRS_FLOAT);
    CRect files, points;
    m_frame->Files.GetHostWindow()->GetWindowRect(&files);
    m_frame->Points.GetHostWindow()->GetWindowRect(&points);
    // A move of 2 pixels across and 1 down stays under the distance that starts a drag.
    DragThrough(m_display, {{files.left + 40, files.top + 10}, {files.left + 42, files.top + 11}});
    EXPECT_FALSE(m_frame->Files.IsFloating()) << "two pixels are a click";
    // A move of 240 pixels would float a pane that may float, so here the missing style is what
    // keeps it docked.
    DragThrough(m_display, {{points.left + 40, points.top + 10}, {points.left - 200, points.top + 60}});
    EXPECT_FALSE(m_frame->Points.IsFloating());
    EXPECT_FALSE(m_frame->IsDraggingPane());
    CRect after;
    m_frame->Points.GetHostWindow()->GetWindowRect(&after);
    EXPECT_EQ(after.left, points.left);
}

TEST_F(FrameOnX, ThePanesLayoutAndTheRibbonTabAreKeptForTheNextStart) {
    const POINT corner = OnScreen(m_frame->View, 60, 80);
    // A size of 190 by 160 differs from the 200 by 200 the panes are created with, so a restored
    // default cannot pass for the saved place.
    const CRect place(corner.x, corner.y, corner.x + 190, corner.y + 160);
    ASSERT_TRUE(m_frame->Files.FloatPane(place));
    m_frame->Points.SetAutoHideMode(TRUE, CBRS_ALIGN_LEFT);
    ASSERT_TRUE(m_frame->Points.IsAutoHideMode());
    m_frame->Ribbon.SetActiveCategory(m_frame->Ribbon.GetCategory(1));
    // Closing the frame is what saves the layout. The pane states and the chosen tab must
    // therefore be set before this.
    m_frame->SendMessage(WM_CLOSE);
    ASSERT_TRUE(PumpUntil([&] { return !::IsWindow(m_hwnd); }));
    MSG quit;
    // Closing the main window leaves a quit message in the queue, which would end the waiting
    // loops that follow. The filter takes quit messages and leaves the others.
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    // The next start shows them as they were left.
    const auto start = [&] {
        // The fixture's members are set to the new frame and its windows, so the helpers work on
        // it. The earlier frame needs no delete here, as it removes itself when its window is
        // destroyed.
        m_frame = new TestFrame;
        theApp.m_pMainWnd = m_frame;
        // Loading the frame creates its panes and restores the saved layout.
        ASSERT_TRUE(m_frame->LoadFrame(100, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE));
        m_hwnd = m_frame->m_hWnd;
        m_native = ZRUser_GetNativeWindow(m_hwnd);
        m_frame->MoveWindow(0, 0, 760, 540);
        m_frame->ShowWindow(SW_SHOW);
        m_frame->UpdateWindow();
    };
    start();
    ASSERT_TRUE(m_frame->Files.IsFloating());
    CRect restored;
    m_frame->Files.GetHostWindow()->GetWindowRect(&restored);
    EXPECT_EQ(restored.left, place.left);
    EXPECT_EQ(restored.top, place.top);
    EXPECT_EQ(restored.Width(), place.Width());
    EXPECT_EQ(restored.Height(), place.Height());
    EXPECT_TRUE(m_frame->Points.IsAutoHideMode());
    EXPECT_EQ(m_frame->Points.GetCurrentAlignment(), static_cast<DWORD>(CBRS_ALIGN_LEFT));
    EXPECT_FALSE(m_frame->GetAutoHideTabRect(&m_frame->Points).IsRectEmpty());
    // The categories are objects of the new ribbon, so the comparison asks the new ribbon for
    // both.
    EXPECT_EQ(m_frame->Ribbon.GetActiveCategory(), m_frame->Ribbon.GetCategory(1));
    EXPECT_TRUE(PumpUntil([&] {
        return Screen({place.left + 100, place.top + 10}) == 0x4D6082;
    })) << "the floating pane's caption shows where it was";

    // Values that are no edge, no size or half a place leave the defaults.
    theApp.m_pMainWnd = nullptr;
    ::DestroyWindow(m_hwnd);
    // Written after the frame is gone, so it cannot replace these values with its own. Files was
    // left floating; an alignment that is no edge brings it back docked at the right.
    theApp.WriteProfileInt(u"DockingLayout\\Pane-220", u"Alignment", 3);
    theApp.WriteProfileInt(u"DockingLayout\\Pane-221", u"Size", 5);
    theApp.WriteProfileInt(u"DockingLayout\\Pane-221", u"AutoHide", 7);
    theApp.WriteProfileInt(u"DockingLayout\\Pane-221", u"Floating", 1);
    // The other parts of the floating place are not usable together with this width, so Points
    // stays docked even though Floating is 1.
    theApp.WriteProfileInt(u"DockingLayout\\Pane-221", u"FloatWidth", 100000);
    // There is no tab with index 40, so the ribbon opens its first one.
    theApp.WriteProfileInt(u"DockingLayout", u"RibbonTab", 40);
    start();
    EXPECT_FALSE(m_frame->Files.IsFloating());
    EXPECT_EQ(m_frame->Files.GetCurrentAlignment(), static_cast<DWORD>(CBRS_ALIGN_RIGHT));
    EXPECT_FALSE(m_frame->Points.IsFloating());
    EXPECT_FALSE(m_frame->Points.IsAutoHideMode());
    // The left edge saved by the first part of the test is a valid value and is kept; a bad entry
    // does not throw away the good ones beside it.
    EXPECT_EQ(m_frame->Points.GetCurrentAlignment(), static_cast<DWORD>(CBRS_ALIGN_LEFT));
    // The stored size of 5 is too small to use, so the pane has the 200 it was created with.
    EXPECT_EQ(m_frame->Points.m_nDockedSize, 200);
    EXPECT_EQ(m_frame->Ribbon.GetActiveCategory(), m_frame->Ribbon.GetCategory(0));
}

} // namespace

// Message maps: derived entries over their base's, notifications by child id and reflected,
// registered messages, commands and their updates, and temporaries of foreign windows.

#include <Outside/Mfc/AfxCmn.h>
#include <Outside/Mfc/AfxPropertyGridCtrl.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// A registered message gets its number at run time, so the map entry takes this variable and not a
// constant.
const UINT kLayerChanged = RegisterWindowMessageW(u"ZR test layer changed");

// Handlers leave a trail in Calls and return different numbers, so a test can tell from either
// which one answered.
class Base : public CWnd {
public:
    std::vector<std::string> Calls;
    LRESULT OnProbe(WPARAM, LPARAM) {
        Calls.push_back("base probe");
        return 1;
    }
    LRESULT OnOther(WPARAM, LPARAM) {
        Calls.push_back("base other");
        return 2;
    }
    // Runs during creation already, so Calls holds one entry before a test body starts.
    void OnSize(UINT, int cx, int cy) { Calls.push_back("size " + std::to_string(cx) + "x" + std::to_string(cy)); }
    DECLARE_MESSAGE_MAP()
};

// WM_APP + 1 is listed here and in Derived, WM_APP + 2 only here; the pair shows the lookup going
// from the derived map to the base's.
BEGIN_MESSAGE_MAP(Base, CWnd)
ON_MESSAGE(WM_APP + 1, OnProbe)
ON_MESSAGE(WM_APP + 2, OnOther)
ON_WM_SIZE()
END_MESSAGE_MAP()

class Derived : public Base {
public:
    std::vector<UINT> Notified;
    // Base::OnProbe is not virtual, so this only hides it. The choice between the two is made by
    // the message maps.
    LRESULT OnProbe(WPARAM, LPARAM) {
        Calls.push_back("derived probe");
        return 10;
    }
    LRESULT OnLayerChanged(WPARAM wParam, LPARAM) {
        Calls.push_back("layer " + std::to_string(wParam));
        return 5;
    }
    void OnTreeClick(NMHDR* header, LRESULT* result) {
        Notified.push_back(static_cast<UINT>(header->idFrom));
        *result = 3;
    }
    // Adds 1000 so that a hit through the range differs from one through the single id: 25 is
    // noted as 1025. The result is left alone, so the sender gets 0.
    void OnRangeClick(UINT id, NMHDR*, LRESULT*) { Notified.push_back(1000 + id); }
    void OnSave() { Calls.push_back("save"); }
    // The check mark is set whatever CanSave says, which proves the handler ran even when it
    // leaves the command disabled.
    void OnUpdateSave(CCmdUI* ui) {
        ui->Enable(CanSave);
        ui->SetCheck(1);
    }
    bool CanSave = false;
    DECLARE_MESSAGE_MAP()
};

// Both ends of the notify range belong to it: 20 and 29 match, 30 does not.
BEGIN_MESSAGE_MAP(Derived, Base)
ON_MESSAGE(WM_APP + 1, OnProbe)
ON_REGISTERED_MESSAGE(kLayerChanged, OnLayerChanged)
ON_NOTIFY(NM_CLICK, 11, OnTreeClick)
ON_NOTIFY_RANGE(NM_CLICK, 20, 29, OnRangeClick)
ON_COMMAND(501, OnSave)
ON_UPDATE_COMMAND_UI(501, OnUpdateSave)
END_MESSAGE_MAP()

// A child that handles its own clicks (reflected from its parent).
class SelfHandling : public CWnd {
public:
    int Clicks = 0;
    // Entered with ON_NOTIFY_REFLECT, which ends the routing here: the parent's own entry is not
    // called, and 9 is what the sender gets.
    void OnReflectedClick(NMHDR*, LRESULT* result) {
        ++Clicks;
        *result = 9;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SelfHandling, CWnd)
ON_NOTIFY_REFLECT(NM_CLICK, OnReflectedClick)
END_MESSAGE_MAP()

struct MessageMaps : ::testing::Test {
    // Runs once before the suite's first window is made; the final 1 replaces a value already in
    // the environment.
    static void SetUpTestSuite() { setenv("ZR_WINDOW_BACKEND", "offscreen", 1); }
    void SetUp() override {
        ASSERT_TRUE(window.CreateEx(0, AfxRegisterWndClass(0), u"Maps", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr));
    }
    // The header may live on the stack because SendMessage returns only after the handlers are
    // done with it. With a null sender there is no child to reflect to.
    LRESULT Notify(UINT id, HWND from = nullptr, UINT code = NM_CLICK) {
        NMHDR header{from, id, code};
        return window.SendMessage(WM_NOTIFY, id, reinterpret_cast<LPARAM>(&header));
    }
    Derived window;
};

TEST_F(MessageMaps, ADerivedEntryWinsOverItsBasesAndTheBaseStillAnswersTheRest) {
    ASSERT_EQ(window.Calls, (std::vector<std::string>{"size 200x100"})) << "handled from creation on";
    window.Calls.clear();
    EXPECT_EQ(window.SendMessage(WM_APP + 1), 10);
    EXPECT_EQ(window.SendMessage(WM_APP + 2), 2);
    window.MoveWindow(0, 0, 120, 80);
    EXPECT_EQ(window.Calls, (std::vector<std::string>{"derived probe", "base other", "size 120x80"}));
    EXPECT_TRUE(window.IsKindOf(RUNTIME_CLASS(CWnd)));
    EXPECT_EQ(window.SendMessage(WM_APP + 3), 0) << "no entry: the default procedure";
}

// Id 11 has its own entry and returns 3; 12 and 30 match nothing; 25 falls in the range, whose
// handler sets no result. The double click has the right id but another code, so only 11 and 1025
// are noted.
TEST_F(MessageMaps, NotificationsReachOnlyTheirChildIdAndRanges) {
    EXPECT_EQ(Notify(11), 3);
    EXPECT_EQ(Notify(12), 0);
    EXPECT_EQ(Notify(25), 0);
    EXPECT_EQ(Notify(30), 0);
    NMHDR other{nullptr, 11, NM_DBLCLK};
    window.SendMessage(WM_NOTIFY, 11, reinterpret_cast<LPARAM>(&other));
    EXPECT_EQ(window.Notified, (std::vector<UINT>{11, 1025}));
}

TEST_F(MessageMaps, AChildsReflectedEntryTakesItsNotificationFirst) {
    SelfHandling child;
    // The child takes id 11 on purpose: the parent has an entry for it, so Notified would fill if
    // the reflected handler did not stop the routing.
    ASSERT_TRUE(child.CreateEx(0, AfxRegisterWndClass(0), u"", WS_CHILD, 0, 0, 10, 10, window.m_hWnd,
                               reinterpret_cast<HMENU>(11)));
    EXPECT_EQ(Notify(11, child.m_hWnd), 9);
    EXPECT_EQ(child.Clicks, 1);
    EXPECT_TRUE(window.Notified.empty());
}

TEST_F(MessageMaps, RegisteredMessagesAreFoundByTheirNumber) {
    // Registered messages lie from 0xC000 to 0xFFFF, and a failed registration gives 0, which this
    // catches too.
    ASSERT_GE(kLayerChanged, 0xC000u);
    EXPECT_EQ(window.SendMessage(kLayerChanged, 4), 5);
    EXPECT_EQ(window.Calls.back(), "layer 4");
    const UINT other = RegisterWindowMessageW(u"ZR test other message");
    EXPECT_EQ(window.SendMessage(other), 0);
    // The grid's message number is the same from every thread.
    UINT fromThread = 0;
    // Joined before fromThread is read, so the variable needs no lock.
    std::thread([&] { fromThread = AFX_WM_PROPERTY_CHANGED; }).join();
    EXPECT_EQ(fromThread, static_cast<UINT>(AFX_WM_PROPERTY_CHANGED));
    EXPECT_EQ(fromThread, RegisterWindowMessageW(u"AFX_WM_PROPERTY_CHANGED"));
}

TEST_F(MessageMaps, CommandsAndTheirUpdatesRouteThroughTheMap) {
    // A high word of 0 and no control handle make this a menu command.
    window.SendMessage(WM_COMMAND, MAKEWPARAM(501, 0), 0);
    EXPECT_EQ(window.Calls.back(), "save");
    // No menu or control is attached, so the outcome is read from the object's own fields.
    CCmdUI ui;
    ui.m_nID = 501;
    EXPECT_TRUE(ui.DoUpdate(&window, TRUE));
    EXPECT_FALSE(ui.m_bEnabled);
    EXPECT_EQ(ui.m_nCheck, 1);
    window.CanSave = true;
    ui.DoUpdate(&window, TRUE);
    EXPECT_TRUE(ui.m_bEnabled);
    // A command without an update handler is enabled when some entry takes it, else disabled.
    CCmdUI missing;
    missing.m_nID = 777;
    EXPECT_FALSE(missing.DoUpdate(&window, TRUE));
    EXPECT_FALSE(missing.m_bEnabled);
    EXPECT_FALSE(window.OnCmdMsg(777, CN_COMMAND, nullptr, nullptr));
}

TEST_F(MessageMaps, ForeignWindowsGetTemporariesThatGoWhenTheOutermostMessageReturns) {
    HWND foreign = CreateWindowExW(0, u"Button", u"x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    CWnd* temporary = CWnd::FromHandle(foreign);
    ASSERT_NE(temporary, nullptr);
    // The permanent lookup knows only windows tied to an object of the program, not wrappers made
    // on demand.
    EXPECT_EQ(CWnd::FromHandlePermanent(foreign), nullptr);
    EXPECT_EQ(CWnd::FromHandle(foreign), temporary);
    EXPECT_EQ(CWnd::FromHandle(window.m_hWnd), &window);
    EXPECT_EQ(temporary->m_hWnd, foreign);
    window.SendMessage(WM_APP + 2); // a dispatched message returns: temporaries go
    // Compares handles, not addresses: the old wrapper is gone, and the pointer in temporary must
    // not be used from here on.
    EXPECT_EQ(CWnd::FromHandle(foreign)->m_hWnd, foreign) << "made again on demand";
    DestroyWindow(foreign);
}

TEST_F(MessageMaps, SubclassedControlsRouteThroughTheirObjectAndDetachOnDestruction) {
    // Made through the plain API, so the tree has no object until SubclassWindow ties it to
    // control.
    HWND tree = CreateWindowExW(0, WC_TREEVIEWW, u"", WS_CHILD, 0, 0, 100, 80, window.m_hWnd,
                                reinterpret_cast<HMENU>(40), nullptr, nullptr);
    CTreeCtrl control;
    ASSERT_TRUE(control.SubclassWindow(tree));
    HTREEITEM layer = control.InsertItem(u"Layer");
    HTREEITEM shape = control.InsertItem(u"Shape 1", layer);
    control.SetItemData(shape, 77);
    EXPECT_EQ(control.GetCount(), 2u);
    EXPECT_EQ(control.GetParentItem(shape), layer);
    EXPECT_EQ(control.GetChildItem(layer), shape);
    EXPECT_EQ(control.GetItemData(shape), 77u);
    EXPECT_EQ(control.GetItemText(shape), u"Shape 1");
    EXPECT_TRUE(control.SelectItem(shape));
    EXPECT_EQ(control.GetSelectedItem(), shape);
    EXPECT_TRUE(control.DeleteAllItems());
    EXPECT_EQ(control.GetCount(), 0u);
    control.DestroyWindow();
    EXPECT_EQ(control.m_hWnd, nullptr);
    // Asked through the raw handle, since control has already let go of it.
    EXPECT_FALSE(::IsWindow(tree));
}

// A dialog of the program's resources: its controls reach the members, Enter ends it.
class NameDialog : public CDialogEx {
public:
    NameDialog() : CDialogEx(200u) {}
    CTreeCtrl Tree;
    CString Name = u"Line 7";
    bool Initialised = false;
    // Serves both directions. On opening it attaches Tree to its control and writes Name into the
    // field; on OK it reads the field back into Name.
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Control(dx, 1003, Tree);
        DDX_Text(dx, 1001, Name);
    }
    BOOL OnInitDialog() override {
        // Must come first: it runs the data exchange that attaches Tree. Before it Tree has no
        // window, and the insertion below would have nothing to act on.
        CDialogEx::OnInitDialog();
        Initialised = Tree.m_hWnd != nullptr && Tree.GetDlgCtrlID() == 1003;
        Tree.InsertItem(u"Root");
        SetDlgItemTextW(m_hWnd, 1001, u"Line 8");
        // Posted, not sent, so OnInitDialog returns first and OK arrives in the modal loop.
        PostMessage(WM_COMMAND, IDOK);
        return TRUE;
    }
};

TEST_F(MessageMaps, AModalDialogExchangesItsDataAndEndsWithOk) {
    NameDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(dialog.Initialised);
    EXPECT_EQ(dialog.Name, u"Line 8");
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    EXPECT_EQ(dialog.Tree.m_hWnd, nullptr);
    // With no dialog to create, DoModal returns -1, which differs from both IDOK and IDCANCEL.
    CDialog missing(999u);
    EXPECT_EQ(missing.DoModal(), -1);
}

// A control that sees its own clicks first and may keep them from its parent.
class SelfClicking : public CWnd {
public:
    int Clicks = 0;
    BOOL Keep = FALSE;
    // With the _EX entry the return value decides: TRUE ends the routing here, FALSE lets the
    // parent's entry run as well.
    BOOL OnClicked() {
        ++Clicks;
        return Keep;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SelfClicking, CWnd)
ON_CONTROL_REFLECT_EX(BN_CLICKED, OnClicked)
END_MESSAGE_MAP()

TEST_F(MessageMaps, AControlsReflectedCommandComesFirstAndMayKeepIt) {
    SelfClicking child;
    // Shares id 501 with the parent's save command. BN_CLICKED is 0, as in a menu command, so only
    // the control handle in the LPARAM tells the two apart.
    ASSERT_TRUE(child.CreateEx(0, AfxRegisterWndClass(0), u"", WS_CHILD, 0, 0, 10, 10, window.m_hWnd,
                               reinterpret_cast<HMENU>(501)));
    const auto click = [&] {
        window.SendMessage(WM_COMMAND, MAKEWPARAM(501, BN_CLICKED), reinterpret_cast<LPARAM>(child.m_hWnd));
    };
    window.Calls.clear();
    click();
    EXPECT_EQ(child.Clicks, 1);
    EXPECT_EQ(window.Calls, std::vector<std::string>{"save"}) << "the parent hears of it too";
    child.Keep = TRUE;
    window.Calls.clear();
    click();
    EXPECT_EQ(child.Clicks, 2);
    EXPECT_TRUE(window.Calls.empty());
    // A menu command (no control) is the parent's alone.
    window.SendMessage(WM_COMMAND, MAKEWPARAM(501, 0), 0);
    EXPECT_EQ(child.Clicks, 2);
    EXPECT_EQ(window.Calls, std::vector<std::string>{"save"});
}

} // namespace

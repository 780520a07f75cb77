// The property control on a real X server: the context menu under the right button, keys
// in the grid and its in-place editor, and the colours of the dark and the light look.

#include "PropertyControlInternal.h"
#include "PropertyTestSupport.h"

#include <gtest/gtest.h>

#include <UI/Theme.h>
// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <X11/keysym.h>
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace MfcPrivateTests;
using ZR::Interfaces::IPropertyItem;
using ZR::Interfaces::PropertyItemType;
using ZR::UI::Components::impl::PropertyControlImpl;
using ZR::UI::Components::impl::PropertyControlInternal;
using ZR::UI::Components::impl::PropertyItemImpl;
using ZrTesting::ClickAt;
using ZrTesting::PixelAt;
using ZrTesting::PumpUntil;

namespace {

// Sends the key through the X server, so it reaches the focused window the way a real key does.
// XFlush only sends the request; the caller has to pump messages until the effect shows. No
// modifier is pressed, so only unshifted symbols come out as asked.
void Press(::Display* display, KeySym symbol) {
    const KeyCode code = XKeysymToKeycode(display, symbol);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
}

void Type(::Display* display, const std::string& text) {
    for (char c : text)
        Press(display, static_cast<KeySym>(c));
}

// Button 3 is the right one. The pointer is moved first because a button event carries no
// position; x and y are screen coordinates.
void RightClickAt(::Display* display, int x, int y) {
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    XTestFakeButtonEvent(display, 3, True, CurrentTime);
    XTestFakeButtonEvent(display, 3, False, CurrentTime);
    XFlush(display);
}

// For checks that something does not happen: it leaves time for a late event that would break the
// expectation.
void PumpFor(int milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    PumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
}

// Runs `user` once the menu's window is up, from inside the menu's own loop.
std::function<void(HWND)> g_whenMenu;
// Arm this before the click, since the menu's loop blocks the code that opens it. The timer looks
// every 20 milliseconds and goes on until the menu window is visible, so a slow start is only
// waited out.
void WhenMenuOpen(std::function<void(HWND)> user) {
    g_whenMenu = std::move(user);
    SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR id, DWORD) {
        HWND menu = ZRUser_GetMenuWindow();
        if (menu == nullptr || !IsWindowVisible(menu))
            return;
        // Stopped before the function runs, because the function may pump messages and the timer
        // would fire again.
        KillTimer(nullptr, id);
        auto run = std::move(g_whenMenu);
        g_whenMenu = nullptr;
        if (run)
            run(menu);
    });
}

// Gives each entry as one string, "-" for a separator and " (grey)" after a disabled text, so a
// whole menu compares with one list.
std::vector<std::string> EntriesOf(HMENU menu) {
    std::vector<std::string> entries;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        char16_t text[128] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STRING | MIIM_STATE | MIIM_FTYPE;
        info.dwTypeData = text;
        info.cch = 128;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        entries.push_back((info.fType & MFT_SEPARATOR) != 0
                              ? "-"
                              : CString(text).ToUtf8() + ((info.fState & MFS_GRAYED) != 0 ? " (grey)" : ""));
    }
    return entries;
}

// Records edits and additions only; removals and renames leave no trace, so an empty list says
// nothing about them.
class Recorder final : public Core::impl::ObjectImpl<ZR::Interfaces::IPropertyControlHandler> {
public:
    bool Allow = true;
    std::vector<std::string> Calls;
    bool OnValueChanging(PropertyControlImpl*, IPropertyItem* item, const Data::Structures::_VARIANT*) override {
        Calls.push_back(std::string("changing ") + item->GetName());
        return Allow;
    }
    void OnValueChanged(PropertyControlImpl*, IPropertyItem* item) override {
        Calls.push_back(std::string("changed ") + item->GetName());
    }
    void OnReserved(PropertyControlImpl*, IPropertyItem*) override {}
    void OnItemAdded(PropertyControlImpl*, IPropertyItem* item) override {
        Calls.push_back(std::string("added ") + item->GetName());
    }
    void OnItemRemoving(PropertyControlImpl*, IPropertyItem*) override {}
    void OnItemRenamed(PropertyControlImpl*, IPropertyItem*, const char*) override {}
};

class ControlOnX : public ZrTesting::XServerTest<> {
protected:
    // One server serves the whole suite, so each test has to clean up its own windows.
    static void SetUpTestSuite() { StartXServer({.fonts = ZR_TEST_FONTS_CONF}); }
    void TearDown() override {
        // The control goes before its parent, and both before the base class ends its part of the
        // display. The dark mode is global and is reset so that it does not reach the next test.
        Grid = nullptr;
        Made = nullptr;
        Parent = nullptr;
        UI::Internal::SetDarkMode(false);
        XServerTest::TearDown();
    }
    // A parent pop-up with the control filling it, one group "Span" holding "Count" (5).
    void Build(bool dark) {
        // Set before any window is made, so that the control is created under the requested mode.
        UI::Internal::SetDarkMode(dark);
        Parent = Core::MakeObject<UI::impl::BasicControlImpl>();
        Parent->CreateEx(0, u"Parent", WS_POPUP, 40, 40, 360, 300, nullptr);
        Made = PropertyControlImpl::CreateInstance();
        Grid = static_cast<PropertyControlInternal*>(Made.Get());
        Grid->Create(Parent->GetHandle(), u"Properties");
        // Without the description area the rows' background reaches the bottom edge, which the
        // clicks and pixel checks below the rows depend on.
        Grid->EnableDescriptionArea(false);
        Grid->SetHandler(Handler.Get());
        // The menu is off by default, so right clicks would show nothing without this.
        Grid->EnableContextMenu(true);
        Span = Grid->AddItem("Span", PropertyItemType::Group, nullptr);
        const Data::Variant five(static_cast<std::int32_t>(5));
        Count = Span->AddItem("Count", &five, nullptr);
        Parent->Show(SW_SHOW);
        Grid->SetSize(360, 300);
        Native = ZRUser_GetNativeWindow(Parent->GetHandle());
    }
    CMFCPropertyGridProperty* RowOf(IPropertyItem* item) {
        return static_cast<PropertyItemImpl*>(item)->GetGridProperty();
    }
    // A screen point on a row: its name (left) or its value.
    POINT On(IPropertyItem* item, bool value) {
        // The rectangle is only meaningful after the grid has laid out its rows, so wait for
        // Drawn() first. The point lies at half the row's height: a row from 20 to 40 gives y 30.
        const CRect rect = RowOf(item)->GetRect();
        POINT point{value ? Grid->GetGrid().GetLeftColumnWidth() + 40 : 30, (rect.top + rect.bottom) / 2};
        ClientToScreen(Grid->GetGrid().m_hWnd, &point);
        return point;
    }
    // Pixels are read from the parent's native window, hence the conversion from screen
    // coordinates. `dx` counts from the name point at x 30, so 200 means x 230 in the grid.
    POINT InParent(IPropertyItem* item, int dx) {
        POINT point = On(item, false);
        ScreenToClient(Parent->GetHandle(), &point);
        point.x += dx;
        return point;
    }
    // Waits for both a painted pixel and a laid-out row, because the tests take their click points
    // from the row rectangles.
    bool Drawn() {
        return PumpUntil(
            [&] { return PixelAt(m_display, Native, 200, 250) != 0xFFFFFFFF && RowOf(Count)->GetRect().bottom > 0; });
    }

    Core::Ptr<UI::impl::BasicControlImpl> Parent;
    Core::Ptr<PropertyControlImpl> Made;
    PropertyControlInternal* Grid = nullptr;
    Core::Ptr<Recorder> Handler = Core::MakeObject<Recorder>();
    IPropertyItem* Span = nullptr;
    IPropertyItem* Count = nullptr;
    ::Window Native = 0;
};

TEST_F(ControlOnX, TheRightButtonShowsTheMenuInItsOrderAndNewInt8AddsToTheGroup) {
    Build(false);
    ASSERT_TRUE(Drawn());
    HMENU shown = nullptr;
    // The menu's handle is only seen in this message. The first one is kept, because opening the
    // submenu sends the message again with the submenu's handle.
    Grid->GetGridControl()->AddMessageHandler(WM_INITMENUPOPUP, [&](HWND, WPARAM menu, LPARAM, LRESULT&) {
        if (shown == nullptr)
            shown = reinterpret_cast<HMENU>(menu);
        return false;
    });

    // No row selected: Rename and Remove are grey; the menu is dismissed.
    std::vector<std::string> entries;
    WhenMenuOpen([&](HWND) {
        entries = EntriesOf(shown);
        Press(m_display, XK_Escape);
    });
    RECT below{};
    GetWindowRect(Grid->GetGrid().m_hWnd, &below);
    // 20 pixels above the bottom edge lies below the two rows, so the click hits empty grid and
    // selects nothing.
    RightClickAt(m_display, below.left + 150, below.bottom - 20);
    ASSERT_TRUE(PumpUntil([&] { return !entries.empty(); }));
    EXPECT_EQ(entries, (std::vector<std::string>{"New group", "New item", "-", "Rename (grey)", "-", "Remove (grey)",
                                                 "Remove all"}));
    // Time for the dismissed menu to finish, so that a command wrongly sent by it would show up in
    // Calls.
    PumpFor(200);
    EXPECT_TRUE(Handler->Calls.empty());

    // On the group: New item, Int8, by the keyboard.
    shown = nullptr;
    const POINT span = On(Span, false);
    // The menu is built for the selected row, so the group is selected with the left button and
    // the selection awaited first.
    ClickAt(m_display, span.x, span.y);
    ASSERT_TRUE(PumpUntil([&] { return Grid->GetGrid().GetCurSel() == RowOf(Span); }));
    entries.clear();
    WhenMenuOpen([&](HWND) {
        entries = EntriesOf(shown);
        // Two Downs reach "New item" and Right opens its submenu on "DateTime". Three more Downs
        // pass "String" and "Boolean" to "Int8", and Return chooses it.
        for (KeySym key : {XK_Down, XK_Down, XK_Right, XK_Down, XK_Down, XK_Down, XK_Return})
            Press(m_display, key);
    });
    RightClickAt(m_display, span.x, span.y);
    ASSERT_TRUE(PumpUntil([&] { return !Handler->Calls.empty(); }));
    // The fourth entry has lost its " (grey)" now that a row is selected.
    EXPECT_EQ(entries[3], "Rename");
    EXPECT_EQ(Handler->Calls, std::vector<std::string>{"added Property1"});
    IPropertyItem* added = Span->GetItem("Property1", nullptr);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(ValueOf(added).GetType(), Data::Structures::ValueType::SByte);
    EXPECT_EQ(ValueOf(added).ToInt32(), 0);
    EXPECT_EQ(RowText(RowOf(added)), "0");
}

TEST_F(ControlOnX, EnterEditsWithAllTextSelectedEnterCommitsAndEscapeDiscards) {
    Build(false);
    ASSERT_TRUE(Drawn());
    const POINT count = On(Count, false);
    ClickAt(m_display, count.x, count.y);
    // Both are awaited, since the next key goes to whichever window has the focus.
    ASSERT_TRUE(
        PumpUntil([&] { return Grid->GetGrid().GetCurSel() == RowOf(Count) && GetFocus() == Grid->GetGrid().m_hWnd; }));
    Press(m_display, XK_Return);
    ASSERT_TRUE(PumpUntil([&] { return Grid->GetInPlaceEdit() && GetFocus() == Grid->GetInPlaceEdit()->GetHandle(); }));
    // Start values that differ from the expected 0 and 1, so a message that fills in nothing
    // cannot pass.
    DWORD from = 1, to = 0;
    SendMessageW(Grid->GetInPlaceEdit()->GetHandle(), EM_GETSEL, reinterpret_cast<WPARAM>(&from),
                 reinterpret_cast<LPARAM>(&to));
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(to, 1u) << "all of \"5\"";
    // With everything selected, typing replaces the old text; otherwise the result would be 512 or
    // 125 instead of 12.
    Type(m_display, "12");
    Press(m_display, XK_Return);
    ASSERT_TRUE(PumpUntil([&] { return Handler->Calls.size() == 2; }));
    EXPECT_EQ(Handler->Calls, (std::vector<std::string>{"changing Count", "changed Count"}));
    EXPECT_EQ(ValueOf(Count).ToInt32(), 12);
    EXPECT_FALSE(Grid->GetInPlaceEdit()) << "the editor is gone";

    // Return opens the editor again without another click, so the focus must have come back to the
    // grid after the commit.
    Press(m_display, XK_Return);
    ASSERT_TRUE(PumpUntil([&] { return static_cast<bool>(Grid->GetInPlaceEdit()); }));
    Type(m_display, "99");
    Press(m_display, XK_Escape);
    ASSERT_TRUE(PumpUntil([&] { return !Grid->GetInPlaceEdit(); }));
    // Closing the editor could still bring a late commit; after this pause the value must be 12
    // and no third call may have come.
    PumpFor(200);
    EXPECT_EQ(ValueOf(Count).ToInt32(), 12);
    EXPECT_EQ(RowText(RowOf(Count)), "12");
    EXPECT_EQ(Handler->Calls.size(), 2u);

    // A vetoing handler: the row and the item stay as they were.
    Handler->Allow = false;
    Handler->Calls.clear();
    Press(m_display, XK_Return);
    ASSERT_TRUE(PumpUntil([&] { return static_cast<bool>(Grid->GetInPlaceEdit()); }));
    Type(m_display, "7");
    Press(m_display, XK_Return);
    ASSERT_TRUE(PumpUntil([&] { return !Handler->Calls.empty(); }));
    // "changing" has arrived, but a wrong "changed" would follow a moment later, so the check
    // waits for it.
    PumpFor(200);
    EXPECT_EQ(Handler->Calls, std::vector<std::string>{"changing Count"});
    EXPECT_EQ(ValueOf(Count).ToInt32(), 12);
    EXPECT_EQ(RowText(RowOf(Count)), "12");

    // Escape on the grid hands the focus to the parent.
    ASSERT_TRUE(PumpUntil([&] { return GetFocus() == Grid->GetGrid().m_hWnd; }));
    Press(m_display, XK_Escape);
    EXPECT_TRUE(PumpUntil([&] { return GetFocus() == Parent->GetHandle(); }));
}

TEST_F(ControlOnX, TheColourTablesReachTheScreen) {
    struct Case {
        bool Dark;
        unsigned long Grid;
        unsigned long Group;
    };
    // Both looks run in one test, so each pass builds the control anew.
    for (const Case& c : {Case{true, 0x303030, 0x202020}, Case{false, 0xE6E6E6, 0xEFEFEF}}) {
        Build(c.Dark);
        ASSERT_TRUE(Drawn());
        // The group's row and a value row, right of the names.
        const POINT group = InParent(Span, 200);
        const POINT value = InParent(Count, 200);
        // Five pixels above the middle of the row and well to the right of the names, so that
        // background is read and not text.
        EXPECT_TRUE(PumpUntil([&] { return PixelAt(m_display, Native, group.x, group.y - 5) == c.Group; }))
            << std::hex << PixelAt(m_display, Native, group.x, group.y - 5);
        EXPECT_TRUE(PumpUntil([&] { return PixelAt(m_display, Native, value.x, value.y - 5) == c.Grid; }))
            << std::hex << PixelAt(m_display, Native, value.x, value.y - 5);
        EXPECT_EQ(PixelAt(m_display, Native, 300, 280), c.Grid) << "below the rows";
        // A colour row shows its colour in the swatch at the start of its value.
        IPropertyItem* green = Span->AddColorItem("Colour", 0x00FF00, nullptr);
        ASSERT_NE(green, nullptr);
        EXPECT_EQ(Grid->GetGrid().GetLeftColumnWidth(), 100) << "the name column";
        // InParent starts at x 30, so 100 - 30 + 10 = 80 leads to x 110, ten pixels into the value
        // column.
        const POINT swatch = InParent(green, 100 - 30 + 10);
        EXPECT_TRUE(PumpUntil([&] { return PixelAt(m_display, Native, swatch.x, swatch.y) == 0x00FF00; }))
            << std::hex << PixelAt(m_display, Native, swatch.x, swatch.y);
        // The fixture is reset by hand between the passes. SetUp follows even the last one, so
        // that the framework's own TearDown finds a fixture that is set up.
        TearDown();
        SetUp();
    }
}

} // namespace

/*
 * Tests context menus, a list view with its header, and a rich-text control on real windows. Keys
 * and mouse events are injected, mostly into the host window, and the tests then check which
 * handlers ran, what state the controls report and what was painted. Injected input takes effect
 * as messages are run, so a test pumps the queue before it checks. A menu holds the thread in its
 * own loop, so its input is left beforehand in one shared callback that a timer runs from inside
 * that loop. The list and text fixtures own a host window and the control in it.
 */
#include <UI/ContextMenu.h>
#include <UI/HeaderControl.h>
#include <UI/ListView.h>
#include <UI/TextControl.h>
#include <UI/Window.h>

#include <UI/Theme.h>
#include <ZrTesting/Exceptions.h>

#include <Outside/Resources/GlobalMemory.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using UI::impl::BasicControlImpl;

// Codes in the numbering ZRUser_InjectKey takes, which is not that of the VK_ constants: KeyReturn
// is 36 where VK_RETURN is 13.
constexpr UINT KeyEscape = 9, KeyReturn = 36, KeyTab = 23, KeyShift = 50, KeyControl = 37, KeyA = 38, KeyC = 54,
               KeyUp = 111, KeyDown = 116, KeyRight = 114, KeyEnd = 115, KeyHome = 110, KeyNext = 117;

// Drains the queue without waiting: PeekMessageW returns zero once it is empty, where GetMessageW
// would block. Characters that TranslateMessage posts for a key-down are picked up by the same
// loop. If a dispatched message opens a menu, this does not return until that menu closes.
void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Leaves the messages unhandled: the caller pumps afterwards or is already inside a loop that
// takes them.
void Press(HWND window, UINT key) {
    ZRUser_InjectKey(window, key, TRUE);
    ZRUser_InjectKey(window, key, FALSE);
}

// A chord: the modifier held around the key, with the messages run in between.
void Chord(HWND window, UINT modifier, UINT key) {
    ZRUser_InjectKey(window, modifier, TRUE);
    // Run in steps so that the key is handled while the modifier is down, whether the control asks
    // for the queue's key state or the current one.
    Pump();
    Press(window, key);
    Pump();
    ZRUser_InjectKey(window, modifier, FALSE);
    Pump();
}

// Runs `user` from inside the next modal loop of this thread (a menu's), once.
std::function<void()> g_inside;
// Must come before the call that opens the menu, since that call does not return until the menu is
// closed. The timer procedure cannot capture, so the callback travels through g_inside; a second
// call before the timer fires replaces the first callback.
void WhenInsideLoop(std::function<void()> user) {
    g_inside = std::move(user);
    // Without a window the id passed in is ignored and a new one is made, which the procedure
    // receives and uses to stop the timer.
    SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR id, DWORD) {
        // Stopped before the callback runs, because the callback may run messages itself and the
        // timer would repeat.
        KillTimer(nullptr, id);
        auto user = std::move(g_inside);
        // A moved-from std::function has an unspecified value, so it is emptied by hand. Doing so
        // before the call lets the callback schedule another one, and a timer that finds nothing
        // left does nothing.
        g_inside = nullptr;
        if (user)
            user();
    });
}

// The caller has to keep the returned pointer for as long as it uses the window or controls placed
// in it.
Core::Ptr<BasicControlImpl> MakeHost(int width = 400, int height = 300) {
    auto host = Core::MakeObject<BasicControlImpl>();
    host->Create(u"Host", width, height);
    host->Show(SW_SHOW);
    return host;
}

// Gives an empty string both when the clipboard cannot be opened and when it holds no Unicode
// text.
std::u16string ClipboardText() {
    std::u16string text;
    if (!OpenClipboard(nullptr))
        return text;
    if (HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
        // Copies up to the terminating zero while the block is locked. The block belongs to the
        // clipboard, so it is unlocked but not freed.
        text = static_cast<const char16_t*>(GlobalLock(block));
        GlobalUnlock(block);
    }
    CloseClipboard();
    return text;
}

// ---- Context menus

TEST(ContextMenu, CommandIdsStartAtTwoAndAreSharedByAllMenus) {
    // The ids run on from one menu to the next: 2 and 3 in the first, 4 and 5 in the second. A
    // disabled line uses up an id, while the separator between 4 and 5 does not.
    UI::ContextMenu first;
    EXPECT_EQ(first->AddItem("a", [] {}), 2);
    EXPECT_EQ(first->AddItem("b", [] {}), 3);
    UI::ContextMenu second;
    EXPECT_EQ(second->AddDisabledItem("info"), 4);
    second->AddSeparator();
    EXPECT_EQ(second->AddItem("c", [] {}), 5);
    // The separator does count as a position: "info", the separator and "c" make three.
    EXPECT_EQ(GetMenuItemCount(second->GetHandle()), 3);
    MENUITEMINFOW info{};
    // The size has to be filled in before the call, and the mask names the fields to be returned.
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE | MIIM_ID;
    // TRUE makes the 0 a position instead of a command id.
    ASSERT_TRUE(GetMenuItemInfoW(second->GetHandle(), 0, TRUE, &info));
    EXPECT_EQ(info.fState, 3u) << "a grey, disabled line";
    EXPECT_EQ(info.wID, 4u);
}

// A submenu's commands become known to the outer menu when AddSubMenu is called. "Inner" was there
// by then and runs through either menu; "Late" came afterwards and can be run through the submenu
// alone.
TEST(ContextMenu, SubmenuItemsRunFromTheOuterMenuWithTrimmedBreadcrumbs) {
    UI::ContextMenu outer;
    UI::ContextMenu sub;
    std::vector<std::string> ran;
    const int inner = sub->AddItem("Inner", [&] { ran.push_back("inner"); });
    outer->AddSubMenu(" -<Trasse, Mast>.\t", sub.GetPtr());
    const int late = sub->AddItem("Late", [&] { ran.push_back("late"); });
    outer->InvokeCommand(inner);
    EXPECT_EQ(ran, std::vector<std::string>{"inner"});
    // The blanks, dash, brackets, full stop and tab at the ends of the label are trimmed off,
    // while the comma and blank inside it stay. The arrow is put in front of what is left.
    EXPECT_EQ(outer->GetCommands().at(inner).front().Breadcrumb, " \u2B9C Trasse, Mast");
    // An unknown id ends in the exception of a failed map lookup, not in a silent return.
    ZR_EXPECT_THROW_MESSAGE(outer->InvokeCommand(late), "invalid unordered_map<K, T> key");
    sub->InvokeCommand(late);
    EXPECT_EQ(ran.back(), "late") << "the submenu itself knows it";
    ZR_EXPECT_THROW_MESSAGE(outer->InvokeCommand(12345), "invalid unordered_map<K, T> key");
}

TEST(ContextMenu, ShowRunsTheItemChosenWithTheKeyboard) {
    auto host = MakeHost();
    UI::ContextMenu menu;
    UI::ContextMenu sub;
    std::vector<std::string> ran;
    menu->AddItem("First", [&] { ran.push_back("first"); });
    menu->AddDisabledItem("Info");
    menu->AddSeparator();
    // Added before AddSubMenu, because the outer menu would not know a command that came later.
    sub->AddItem("Deep", [&] { ran.push_back("deep"); });
    menu->AddSubMenu("Sub", sub.GetPtr());
    menu->AddItem("Last", [&] { ran.push_back("last"); });
    HWND window = host->GetHandle();

    // Down onto "First", Down past the grey line and the separator onto "Sub", Right
    // into it, Return on "Deep".
    WhenInsideLoop([&] {
        // Shows that the callback really runs while the menu is open. The keys below need no Pump,
        // as the menu's own loop handles them.
        EXPECT_NE(ZRUser_GetMenuWindow(), nullptr);
        for (UINT key : {KeyDown, KeyDown, KeyRight, KeyReturn})
            Press(window, key);
    });
    // Returns after the menu has closed and the chosen handler has run, so the checks can follow
    // at once.
    menu->Show(host.Get(), 50, 50);
    EXPECT_EQ(ran, std::vector<std::string>{"deep"});
    EXPECT_EQ(ZRUser_GetMenuWindow(), nullptr);

    // Up from nothing wraps to the last item.
    WhenInsideLoop([&] {
        Press(window, KeyUp);
        Press(window, KeyReturn);
    });
    menu->Show(host.Get(), 50, 50);
    EXPECT_EQ(ran.back(), "last");

    // Emptied so that the two checks below can tell "ran nothing" from the earlier choices.
    ran.clear();
    WhenInsideLoop([&] { Press(window, KeyEscape); });
    menu->Show(host.Get(), 50, 50);
    EXPECT_TRUE(ran.empty()) << "a dismissed menu runs nothing";
    // No callback is waiting here, so with a null owner the call has to come back without any
    // input.
    menu->Show(nullptr, 50, 50);
    EXPECT_TRUE(ran.empty());
}

// Positions for the menu window are in its own client coordinates, those for the click outside in
// the host's.
TEST(ContextMenu, MouseChoosesAnItemAndAClickOutsideDismisses) {
    auto host = MakeHost();
    UI::ContextMenu menu;
    int first = 0, second = 0;
    menu->AddItem("One", [&] { ++first; });
    menu->AddItem("Two", [&] { ++second; });
    WhenInsideLoop([&] {
        HWND level = ZRUser_GetMenuWindow();
        RECT r{};
        GetClientRect(level, &r);
        // The second of two equal rows, pressed and released.
        const int y = r.bottom - 2 - (r.bottom - 4) / 4;
        // y is the middle of the lower row, taking 2 pixels of border above and below. With a
        // client height of 44 the rows fill 40, a quarter of that is half a row, and 44 - 2 - 10
        // gives 32, the middle of the row from 22 to 42.
        ZRUser_InjectMouse(level, WM_MOUSEMOVE, 20, y);
        ZRUser_InjectMouse(level, WM_LBUTTONDOWN, 20, y);
        ZRUser_InjectMouse(level, WM_LBUTTONUP, 20, y);
    });
    menu->Show(host.Get(), 10, 10);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    WhenInsideLoop([&] {
        // Near the far corner of the 400 by 300 host, well away from a small menu opened at 10,
        // 10.
        ZRUser_InjectMouse(host->GetHandle(), WM_LBUTTONDOWN, 390, 290);
        ZRUser_InjectMouse(host->GetHandle(), WM_LBUTTONUP, 390, 290);
    });
    menu->Show(host.Get(), 10, 10);
    EXPECT_EQ(first + second, 1) << "a press outside closes the menu";
}

// ---- The list view and its header

struct ListFixture {
    // Declared before List, whose constructor needs it as parent. Members are destroyed in reverse
    // order, so the list goes before its host.
    Core::Ptr<BasicControlImpl> Host = MakeHost(500, 400);
    // The enumerator UI::ListView hides the class of that name.
    std::optional<class UI::ListView> List;

    // By default the list is virtual: with LVS_OWNERDATA it stores no rows and asks for their
    // texts when it needs them. A test that wants stored rows passes LVS_REPORT alone.
    explicit ListFixture(DWORD style = LVS_REPORT | LVS_OWNERDATA) {
        List.emplace(7, Host.Get(), 0, 0, 480, 380, style);
    }
    // Lets a test write list->AddColumn for the control's own methods and list.Cell for the
    // helpers here.
    UI::impl::ListViewImpl* operator->() { return List->operator->(); }
    HWND Window() { return List->GetHandle(); }
    // Reads a cell the way any other program would, through the window message. The zeroed buffer
    // gives an empty string when the control supplies no text, and a text beyond 255 characters is
    // cut.
    std::u16string Cell(int row, int column) {
        char16_t buffer[256] = {};
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = buffer;
        item.cchTextMax = 256;
        SendMessageW(Window(), LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        return buffer;
    }
    // A client point in the middle of a cell.
    POINT PointOf(int row, int column) {
        RECT r{};
        // LVM_GETSUBITEMRECT takes its input from the rectangle it fills: the column in top and
        // the wanted part in left. Both are overwritten by the result.
        r.top = column;
        r.left = LVIR_LABEL;
        SendMessageW(Window(), LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        // Turned from the list's coordinates into the host's, because mouse input and pixel reads
        // go through the host.
        MapWindowPoints(Window(), Host->GetHandle(), &p, 1);
        return p;
    }
    // The caller picks the button through the two messages. The handlers have run on return. If
    // the click opens a menu, the Pump inside stays in that menu's loop, so WhenInsideLoop has to
    // be called first.
    void Click(UINT down, UINT up, int row, int column) {
        const POINT p = PointOf(row, column);
        ZRUser_InjectMouse(Host->GetHandle(), down, p.x, p.y);
        ZRUser_InjectMouse(Host->GetHandle(), up, p.x, p.y);
        Pump();
    }
};

TEST(ListView, ColumnsScaleWithDpiAndTheLastTextProviderWins) {
    // Set before the fixture is made, so that its windows are created at this DPI: 144 is one and
    // a half times 96.
    ZRUser_SetSystemDpi(144);
    // Without this a thread may be shown a virtual DPI of 96, and nothing would be scaled.
    const DPI_AWARENESS_CONTEXT previous = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    ListFixture list;
    std::vector<int> widths;
    // Records the width that reaches the control; returning false lets the message go on to it, so
    // the column is still inserted.
    list->AddMessageHandler(LVM_INSERTCOLUMNW, [&](HWND, WPARAM, LPARAM lParam, LRESULT&) {
        widths.push_back(reinterpret_cast<const LVCOLUMNW*>(lParam)->cx);
        return false;
    });
    EXPECT_EQ(list->AddColumn("Name", 100), 0);
    EXPECT_EQ(list->AddColumn("Höhe", -1), 1);
    // The context belongs to the thread and would carry over into later tests, so it is put back
    // before anything is checked.
    SetThreadDpiAwarenessContext(previous);
    ZRUser_SetSystemDpi(0);
    // 100 * 144 / 96 is 150. The -1 is passed on unscaled.
    EXPECT_EQ(widths, (std::vector<int>{150, -1}));
    EXPECT_EQ(SendMessageW(list.Window(), LVM_GETCOLUMNWIDTH, 0, 0), 150);
    EXPECT_EQ(list->GetColumnName(1, false), "Höhe");
    // The flag decides what an index out of range does: false gives an empty name, true throws.
    EXPECT_EQ(list->GetColumnName(5, false), "");
    ZR_EXPECT_THROW_MESSAGE(list->GetColumnName(5, true), "Invalid index");

    // A million rows are cheap here because the virtual list stores none of them.
    list->SetItemCount(1000000);
    EXPECT_EQ(SendMessageW(list.Window(), LVM_GETITEMCOUNT, 0, 0), 1000000);
    std::vector<std::string> asked;
    list->SetItemTextProvider([](int, const std::string&, int) { return std::string("first"); });
    // This provider replaces the first one completely. When it returns nothing for row 3, the cell
    // stays empty and does not fall back to "first".
    list->SetItemTextProvider([&](int column, const std::string& name, int row) -> std::optional<std::string> {
        asked.push_back(name);
        if (row == 3)
            return std::nullopt;
        return name + ":" + std::to_string(row);
    });
    EXPECT_EQ(list.Cell(999999, 1), u"Höhe:999999");
    EXPECT_EQ(list.Cell(3, 0), u"") << "no text from the last provider leaves the cell empty";
    // One call for each of the two reads. No messages were run in between, so painting has not
    // asked for further cells.
    EXPECT_EQ(asked, (std::vector<std::string>{"Höhe", "Name"}));
    list->ClearColumns();
    EXPECT_EQ(
        SendMessageW(reinterpret_cast<HWND>(SendMessageW(list.Window(), LVM_GETHEADER, 0, 0)), HDM_GETITEMCOUNT, 0, 0),
        0);
    // After clearing, the numbering of columns starts again at 0.
    EXPECT_EQ(list->AddColumn("Again", 10), 0);
}

// Selection changes made by the program and by keys reach the same handlers, so the recorded lists
// hold both.
TEST(ListView, KeyboardMovesTheSelectionAndHandlersHearBothWays) {
    ListFixture list;
    list->AddColumn("A", 100);
    list->SetItemCount(1000000);
    std::vector<std::pair<int, int>> selections;
    std::vector<int> changed;
    list->AddItemSelectionEvent(
        [&](int, const std::string&, int row, UI::ItemSelectionState state) { selections.emplace_back(row, state); });
    list->AddItemChangedEvent([&](int, const std::string&, int row) { changed.push_back(row); });
    list->SelectItem(10, false);
    SetFocus(list.Window());
    Pump();
    // The page size depends on the font and the window's height, so the expected rows below are
    // worked out from it.
    const int page = static_cast<int>(SendMessageW(list.Window(), LVM_GETCOUNTPERPAGE, 0, 0));
    ASSERT_GT(page, 3);
    // Injected into the host; the focus set above takes the key to the list.
    Press(list.Host->GetHandle(), KeyDown);
    Pump();
    EXPECT_EQ(list->GetSelectedItems(), std::vector<int>{11});
    // Row 10 is selected by the call. The Down key then deselects 10 and selects 11, in that
    // order.
    EXPECT_EQ(selections,
              (std::vector<std::pair<int, int>>{{10, UI::Selected}, {10, UI::Deselected}, {11, UI::Selected}}));
    EXPECT_EQ(changed, (std::vector<int>{10, 10, 11})) << "deselecting calls them too";

    Press(list.Host->GetHandle(), KeyNext);
    Pump();
    EXPECT_EQ(list->GetSelectedItems(), std::vector<int>{page - 1}) << "to the bottom of the page";
    Press(list.Host->GetHandle(), KeyNext);
    Pump();
    // The first Page Down moves to the last visible row, the second scrolls so that this row
    // becomes the top one. With 20 rows to a page: from 11 to 19, then to 38 with row 19 on top.
    EXPECT_EQ(list->GetSelectedItems(), std::vector<int>{2 * page - 2});
    EXPECT_EQ(SendMessageW(list.Window(), LVM_GETTOPINDEX, 0, 0), page - 1);
    Press(list.Host->GetHandle(), KeyEnd);
    Pump();
    EXPECT_EQ(list->GetSelectedItems(), std::vector<int>{999999});
    // The last page is filled completely: with 20 rows to a page the top row is 999980.
    EXPECT_EQ(SendMessageW(list.Window(), LVM_GETTOPINDEX, 0, 0), 1000000 - page);
    Press(list.Host->GetHandle(), KeyHome);
    Pump();
    EXPECT_EQ(list->GetSelectedItems(), std::vector<int>{0});
    EXPECT_EQ(list->GetSelectedCount(), 1);
    list->ClearSelection();
    EXPECT_EQ(list->GetSelectedCount(), 0);
}

TEST(ListView, CtrlASelectsAllUnlessSingleSelectionAndCtrlCCopiesTheCells) {
    for (const bool single : {true, false}) {
        // A new host and list for each pass, so no selection is carried from one mode to the
        // other.
        ListFixture list(LVS_REPORT | LVS_OWNERDATA | (single ? LVS_SINGLESEL : 0));
        list->AddColumn("Art", 50);
        list->AddColumn("Notiz", 50);
        list->SetItemCount(4);
        // The cells cover the special cases of copying: quotes, a line break, a tab and an empty
        // last cell.
        const std::vector<std::vector<std::string>> cells = {
            {"Fichte", "say \"hi\""}, {"Kiefer", "two\nlines"}, {"Eiche", "a\tb"}, {"Ahorn", ""}};
        list->SetItemTextProvider([&](int column, const std::string&, int row) -> std::optional<std::string> {
            return cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
        });
        SetFocus(list.Window());
        Chord(list.Host->GetHandle(), KeyControl, KeyA);
        if (single) {
            EXPECT_EQ(list->GetSelectedCount(), 0) << "Ctrl+A in a single-selection list";
            // With nothing selected there is nothing to copy, so the rest is for multiple
            // selection.
            continue;
        }
        EXPECT_EQ(list->GetSelectedItems(), (std::vector<int>{0, 1, 2, 3}));
        Chord(list.Host->GetHandle(), KeyControl, KeyC);
        // The captions come first, cells are separated by tabs and rows by a line feed, with none
        // after the last row. Quotes inside a cell are doubled, but the cell itself is put in
        // quotes for a tab or line break, so the first row's note has doubled quotes and no outer
        // ones.
        EXPECT_EQ(ClipboardText(),
                  u"Art\tNotiz\nFichte\tsay \"\"hi\"\"\nKiefer\t\"two\nlines\"\nEiche\t\"a\tb\"\nAhorn\t")
            << "an empty last cell keeps its separator";
    }
}

// Row 7 is given the focus and row 3 the cut mark beforehand, to show that selecting everything
// resets both.
TEST(ListView, CtrlAOnAHugeListChangesEveryRowAtOnce) {
    ListFixture list;
    list->AddColumn("A", 100);
    list->SetItemCount(1000000);
    std::vector<int> changed;
    list->AddItemChangedEvent([&](int, const std::string&, int row) { changed.push_back(row); });
    list->SelectItem(7, false);
    SendMessageW(list.Window(), LVM_SETITEMSTATE, 3, [] {
        // Static because the lambda hands out its address and SendMessageW reads it after the
        // lambda has returned.
        static LVITEMW cut{};
        cut.state = cut.stateMask = LVIS_CUT;
        return reinterpret_cast<LPARAM>(&cut);
    }());
    // Drops the changes that the preparation above recorded.
    changed.clear();
    SetFocus(list.Window());
    Chord(list.Host->GetHandle(), KeyControl, KeyA);
    // Row -1 stands for the whole list, so a handler must not use the number as an index without
    // checking it.
    EXPECT_EQ(changed, std::vector<int>{-1}) << "one change for all rows";
    EXPECT_EQ(list->GetSelectedCount(), 1000000);
    // Starting at -1 makes the search begin with the first row. Finding 999999 therefore also says
    // that no earlier row has the focus.
    EXPECT_EQ(SendMessageW(list.Window(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 999999)
        << "one focused row, the last";
    EXPECT_EQ(SendMessageW(list.Window(), LVM_GETITEMSTATE, 3, LVIS_CUT), 0) << "as SelectItem's mask";
    EXPECT_EQ(SendMessageW(list.Window(), LVM_GETITEMSTATE, 7, LVIS_FOCUSED), 0);
}

TEST(ListView, RightClicksRunHandlersOrOnlyTheMenu) {
    ListFixture list;
    list->AddColumn("A", 100);
    list->AddColumn("B", 100);
    list->SetItemCount(5);
    std::vector<std::string> events;
    list->AddItemRightClickedEvent([&](int column, const std::string& name, int row) {
        events.push_back("right " + name + std::to_string(column) + "/" + std::to_string(row));
    });
    list->AddItemClickedEvent([&](int column, const std::string&, int row) {
        events.push_back("click " + std::to_string(column) + "/" + std::to_string(row));
    });
    // Left on row 2, then right on row 3: the click handler gets the left click, the right-click
    // handler the other, with the column's name and number.
    list.Click(WM_LBUTTONDOWN, WM_LBUTTONUP, 2, 1);
    list.Click(WM_RBUTTONDOWN, WM_RBUTTONUP, 3, 0);
    EXPECT_EQ(events, (std::vector<std::string>{"click 1/2", "right A0/3"}));
    EXPECT_EQ(list->GetSelectedItems(), std::vector<int>{3}) << "a right click selects its row";

    events.clear();
    int ran = 0;
    // The handler is given a menu to fill, and the list shows it afterwards. "Zoom" runs after
    // this handler has returned, so it must capture things that live longer, such as ran.
    list->AddContextMenuEvent([&](UI::ContextMenu menu, int column, const std::string& name, int row) {
        events.push_back("menu " + name + std::to_string(row));
        menu->AddItem("Zoom", [&] { ++ran; });
    });
    // Scheduled before the click, since Click does not return until the menu is closed.
    WhenInsideLoop([&] {
        Press(list.Host->GetHandle(), KeyDown);
        Press(list.Host->GetHandle(), KeyReturn);
    });
    list.Click(WM_RBUTTONDOWN, WM_RBUTTONUP, 1, 1);
    // The right-click handler is still registered but is passed over once a menu handler exists.
    EXPECT_EQ(events, std::vector<std::string>{"menu B1"}) << "with a menu handler only the menu";
    EXPECT_EQ(ran, 1);
}

TEST(ListView, CheckedStatesAndTheFirstCheckHandler) {
    ListFixture list;
    list->SetExtendedStyle(LVS_EX_CHECKBOXES);
    list->AddColumn("A", 100);
    list->SetItemCount(3);
    // A check box is a state image: 0 for none, 1 for an empty box, 2 for a ticked one. A row that
    // has never been set has 0 and reads as checked.
    EXPECT_TRUE(list->GetItemChecked(0)) << "a row without a state image";
    std::vector<std::pair<int, bool>> seen;
    list->SetItemCheckedHandler([&](int row, bool checked) {
        seen.emplace_back(row, checked);
        return true;
    });
    // Unlike the text provider, where the last one wins, the first check handler stays in charge.
    list->SetItemCheckedHandler([&](int, bool) {
        ADD_FAILURE() << "only the first check handler runs";
        return true;
    });
    list->SetItemChecked(1, false);
    EXPECT_FALSE(list->GetItemChecked(1));
    list->SetItemChecked(1, true);
    EXPECT_TRUE(list->GetItemChecked(1));
    // Setting the row to unchecked went from no image to image 1 and was not reported; the step
    // from 1 to 2 was.
    EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{1, true}})) << "1 to 2 flips the checked bit";
}

TEST(ListView, RowsOfAListWithItemsTakeTheirImagesFromTheProvider) {
    // Without LVS_OWNERDATA the control stores rows itself, so SetItemCount has to create them.
    ListFixture list(LVS_REPORT);
    list->AddColumn("A", 100);
    list->SetItemCount(3);
    EXPECT_EQ(SendMessageW(list.Window(), LVM_GETITEMCOUNT, 0, 0), 3);
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = 2;
    ASSERT_TRUE(SendMessageW(list.Window(), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    // The image index of row 2 is its row number.
    EXPECT_EQ(item.iImage, 2);
    list->SetItemTextProvider([](int, const std::string&, int row) { return std::to_string(row * 10); });
    EXPECT_EQ(list.Cell(2, 0), u"20") << "texts always come from the provider";
}

TEST(ListView, StylesPaintTheCellBackground) {
    ListFixture list;
    list->AddColumn("A", 100);
    list->AddColumn("B", 100);
    list->SetItemCount(3);
    // Empty texts, so that no letter covers the pixel read from the middle of a cell.
    list->SetItemTextProvider([](int, const std::string&, int) { return std::string(); });
    list->SetItemStyleProvider([](int column, const std::string&, int row) -> std::optional<UI::ListViewItemStyle> {
        if (row != 1 || column != 1)
            return std::nullopt;
        UI::ListViewItemStyle style;
        style.backgroundColor = {1.0f, 0.0f, 0.0f, 1.0f};
        return style;
    });
    InvalidateRect(list.Window(), nullptr, TRUE);
    // Paints at once, without waiting for a WM_PAINT from the queue.
    UpdateWindow(list.Window());
    const POINT inside = list.PointOf(1, 1), other = list.PointOf(1, 0);
    EXPECT_EQ(ZRUser_ReadPixel(list.Host->GetHandle(), inside.x, inside.y), RGB(255, 0, 0));
    // A cell of the same row without a style, to show that the colour stays within its cell.
    EXPECT_NE(ZRUser_ReadPixel(list.Host->GetHandle(), other.x, other.y), RGB(255, 0, 0));
}

TEST(HeaderControl, HandlersInOrderUntilOneClaimsAndErrorsGoToTheCallback) {
    ListFixture list;
    list->AddColumn("A", 100);
    list->AddColumn("B", 100);
    Core::Ptr<UI::impl::HeaderControlImpl> header = list->GetHeader();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header.Get(), list->GetHeader().Get()) << "one header object";
    ZR_EXPECT_THROW_MESSAGE(header->ItemClicked.Add(nullptr), "Invalid handler");
    std::vector<std::string> calls;
    std::vector<std::pair<int, std::string>> errors;
    // The callback throws as well. That exception must not escape, nor keep the next handler from
    // running.
    header->ItemClicked.SetErrorCallback([&](int id, const std::string& message) {
        errors.emplace_back(id, message);
        throw std::runtime_error("ignored");
    });
    // Gets id 1, so the null handler refused above has not used up a number.
    EXPECT_EQ(header->ItemClicked.Add([&](int) -> bool { throw std::runtime_error("broken"); }), 1);
    EXPECT_EQ(header->ItemClicked.Add([&](int column) {
        calls.push_back("second " + std::to_string(column));
        return true;
    }),
              2);
    EXPECT_EQ(header->ItemClicked.Add([&](int) {
        calls.push_back("third");
        return false;
    }),
              3);
    // A click on the second column's caption.
    HWND window = header->GetHandle();
    // The click is aimed at the second caption: its rectangle comes in header coordinates and is
    // mapped to the host's.
    RECT r{};
    SendMessageW(window, HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    MapWindowPoints(window, list.Host->GetHandle(), &p, 1);
    ZRUser_InjectMouse(list.Host->GetHandle(), WM_LBUTTONDOWN, p.x, p.y);
    ZRUser_InjectMouse(list.Host->GetHandle(), WM_LBUTTONUP, p.x, p.y);
    Pump();
    // The first handler throws, which is reported with its id, and the event moves on. The second
    // returns true and so claims it, and the third does not run.
    EXPECT_EQ(calls, std::vector<std::string>{"second 1"});
    EXPECT_EQ(errors, (std::vector<std::pair<int, std::string>>{{1, "broken"}}));
}

TEST(HeaderControl, SortArrowsAreWrittenOnlyWhenTheyChange) {
    ListFixture list;
    list->AddColumn("A", 100);
    list->AddColumn("B", 100);
    auto header = list->GetHeader();
    int writes = 0;
    // Counts the writes on their way to the control; false lets them through, otherwise no arrow
    // would be set.
    header->AddMessageHandler(HDM_SETITEMW, [&](HWND, WPARAM, LPARAM, LRESULT&) {
        ++writes;
        return false;
    });
    // Reads the column's format back and keeps just the two arrow bits, so 0 means no arrow.
    const auto format = [&](int column) {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        SendMessageW(header->GetHandle(), HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
        return item.fmt & (HDF_SORTUP | HDF_SORTDOWN);
    };
    // The second argument is 2 for up, 1 for down and 0 for none.
    header->SetSortArrow(1, 2);
    EXPECT_EQ(format(1), HDF_SORTUP);
    header->SetSortArrow(1, 2);
    EXPECT_EQ(writes, 1) << "the up arrow again sends nothing";
    header->SetSortArrow(1, 1);
    EXPECT_EQ(format(1), HDF_SORTDOWN);
    header->SetSortArrow(1, 0);
    EXPECT_EQ(format(1), 0);
    header->SetSortArrow(0, 7);
    EXPECT_EQ(format(0), 0) << "other values are none";
    header->SetSortArrow(0, 1);
    header->SetSortArrow(1, 2);
    // Both columns have an arrow at this point, so clearing costs two writes and clearing again
    // costs none.
    writes = 0;
    header->ClearSortArrows();
    EXPECT_EQ(format(0) | format(1), 0);
    EXPECT_EQ(writes, 2);
    header->ClearSortArrows();
    EXPECT_EQ(writes, 2) << "columns without arrows are left alone";
}

TEST(HeaderControl, ARightClickBesideTheColumnsAsksForAMenuWithColumnMinusOne) {
    ListFixture list;
    list->AddColumn("A", 100);
    auto header = list->GetHeader();
    std::vector<int> columns;
    int ran = 0;
    header->ContextMenuRequested.Add([&](UI::ContextMenu menu, int column) {
        columns.push_back(column);
        menu->AddItem("Hide", [&] { ++ran; });
        // The menu is shown although the handler returns false: "Hide" is run below.
        return false;
    });
    RECT r{};
    GetClientRect(header->GetHandle(), &r);
    // The first menu is dismissed with Escape, so it adds nothing to ran. Both menus need their
    // keys scheduled before the Pump that opens them.
    WhenInsideLoop([&] { Press(list.Host->GetHandle(), KeyEscape); });
    // 300 lies to the right of the single column, which is 100 wide, and gives -1; 20 further down
    // lies inside it and gives 0. The press alone opens the menu, no release is sent.
    ZRUser_InjectMouse(list.Host->GetHandle(), WM_RBUTTONDOWN, 300, r.bottom / 2);
    Pump();
    WhenInsideLoop([&] {
        Press(list.Host->GetHandle(), KeyDown);
        Press(list.Host->GetHandle(), KeyReturn);
    });
    ZRUser_InjectMouse(list.Host->GetHandle(), WM_RBUTTONDOWN, 20, r.bottom / 2);
    Pump();
    EXPECT_EQ(columns, (std::vector<int>{-1, 0}));
    EXPECT_EQ(ran, 1);
}

// The header's filter bar as the program sees it: a filter typed and taken with Return raises
// FilterChanged with its column, a filter button FilterButtonClicked, clearing every filter
// FilterChanged with -1.
TEST(HeaderControl, TheFilterBarRaisesItsEvents) {
    ListFixture list;
    list->AddColumn("Span", 100);
    list->AddColumn("Species", 100);
    auto header = list->GetHeader();
    HWND window = header->GetHandle();
    // The filter bar is switched on by adding its bit to the current style, which keeps the other
    // bits.
    SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) | HDS_FILTERBAR);
    std::vector<std::string> events;
    header->FilterChanged.Add([&](int column) {
        events.push_back("filter " + std::to_string(column));
        return true;
    });
    header->FilterButtonClicked.Add([&](int column) {
        events.push_back("button " + std::to_string(column));
        return true;
    });
    // Opens the edit field of column 1's filter and moves the focus into it, which is how the next
    // line finds its window.
    ASSERT_TRUE(SendMessageW(window, HDM_EDITFILTER, 1, FALSE));
    HWND edit = GetFocus();
    ASSERT_NE(edit, nullptr);
    ASSERT_EQ(GetParent(edit), window);
    // Setting the text raises no event yet; the filter counts as changed once Return takes it.
    SetWindowTextW(edit, u"oak");
    Press(edit, KeyReturn);
    Pump();
    EXPECT_EQ(events, std::vector<std::string>{"filter 1"});

    RECT r{};
    SendMessageW(window, HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
    // The button sits at the right end of the lower half, below the caption. With a header from 0
    // to 40 the point is at height 30, 9 pixels in from the right edge.
    POINT button{r.right - 9, (r.top + r.bottom) * 3 / 4};
    MapWindowPoints(window, list.Host->GetHandle(), &button, 1);
    ZRUser_InjectMouse(list.Host->GetHandle(), WM_LBUTTONDOWN, button.x, button.y);
    ZRUser_InjectMouse(list.Host->GetHandle(), WM_LBUTTONUP, button.x, button.y);
    Pump();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], "button 0");
    // -1 means the filters of all columns. The message is sent, not posted, so the event has been
    // raised on return.
    SendMessageW(window, HDM_CLEARFILTER, static_cast<WPARAM>(-1), 0);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2], "filter -1");
}

// ---- The rich-text control

struct TextFixture {
    // Declared first so that it exists when Text is created in it and is destroyed after it.
    Core::Ptr<BasicControlImpl> Host = MakeHost();
    Core::Ptr<UI::impl::TextControlImpl> Text = Core::MakeObject<UI::impl::TextControlImpl>();
    TextFixture() {
        // Creates the window that the position and size below apply to.
        Text->Create(Host.Get());
        Text->SetPosition(0, 0);
        Text->SetSize(380, 280);
    }
    HWND Window() { return Text->GetHandle(); }
    // The buffer has one place more than the length for the terminating zero, which the count
    // returned by GetWindowTextW leaves out again. Line breaks come back as a single \r.
    std::u16string Content() {
        std::u16string text(static_cast<std::size_t>(GetWindowTextLengthW(Window())) + 1, u'\0');
        text.resize(static_cast<std::size_t>(GetWindowTextW(Window(), text.data(), static_cast<int>(text.size()))));
        return text;
    }
    // The text goes in first, because replacing it would reset the selection.
    void Set(const std::u16string& text, LONG from, LONG to) {
        SetWindowTextW(Window(), text.c_str());
        CHARRANGE range{from, to};
        SendMessageW(Window(), EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    }
    CHARRANGE Selection() {
        CHARRANGE range{};
        SendMessageW(Window(), EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
        return range;
    }
    // The character is sent straight to the control, while Shift is pressed through the host and
    // pumped first, so that it is down when the control handles the tab.
    void Tab(bool shift) {
        if (shift)
            ZRUser_InjectKey(Host->GetHandle(), KeyShift, TRUE);
        Pump();
        SendMessageW(Window(), WM_CHAR, 9, 0);
        if (shift)
            ZRUser_InjectKey(Host->GetHandle(), KeyShift, FALSE);
        Pump();
    }
};

TEST(TextControl, TabStopsEveryFourCharacters) {
    TextFixture text;
    text.Text->SetFocus();
    struct Case {
        std::u16string Before;
        LONG From, To;
        bool Shift;
        std::u16string After;
    };
    // Blanks are added up to the next multiple of four, counted from the line's start: "abc" gets
    // one. Shift removes blanks back to the previous multiple, 6 to 4, and leaves other characters
    // alone. A selection inside one line is replaced. Over several lines the indents change
    // instead: 0, 2 and 5 become 4, 4 and 8. A line of nothing but blanks gets a full four, 3 to
    // 7.
    const Case cases[] = {
        {u"abc", 3, 3, false, u"abc "},
        {u"", 0, 0, false, u"    "},
        {u"x\ry", 2, 2, false, u"x\r    y"},
        {u"      ", 6, 6, true, u"    "},
        {u"    ", 4, 4, true, u""},
        {u"ab  ", 4, 4, true, u"ab"},
        {u"abcdef", 6, 6, true, u"abcdef"},
        {u"ab", 0, 0, true, u"ab"},
        {u"abcdef", 1, 3, false, u"a   def"},
        {u"abcdef", 1, 3, true, u"abcdef"},
        {u"a\r  b\r     c", 0, 12, false, u"    a\r    b\r        c"},
        {u"    a\r      b\rc", 0, 15, true, u"a\r    b\rc"},
        {u"x\r   \ry", 0, 7, false, u"    x\r       \r    y"},
    };
    for (const Case& c : cases) {
        text.Set(c.Before, c.From, c.To);
        text.Tab(c.Shift);
        EXPECT_EQ(text.Content(), c.After) << std::string(c.Before.begin(), c.Before.end()) << " shift " << c.Shift;
    }
    // Over several lines the selection grows by what was added.
    text.Set(u"a\r  b\r     c", 0, 12);
    text.Tab(false);
    EXPECT_EQ(text.Selection().cpMin, 0);
    // The three lines gain 4, 2 and 3 blanks, which moves the end from 12 to 21, while the start
    // stays at the beginning of the first line.
    EXPECT_EQ(text.Selection().cpMax, 12 + 4 + 2 + 3);
}

TEST(TextControl, AppendedTextTakesTheTextColourWithTheCaretAfterIt) {
    TextFixture text;
    SetWindowTextW(text.Window(), u"abc\rdef");
    // From 0 to -1 selects the whole text.
    CHARRANGE all{0, -1};
    SendMessageW(text.Window(), EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&all));
    text.Text->SetSelectionColor(RGB(200, 0, 0));
    // The caret is put near the start to show that appending goes to the end wherever it stands.
    CHARRANGE start{1, 1};
    SendMessageW(text.Window(), EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&start));
    text.Text->AppendText(u"xyz\r");
    EXPECT_EQ(text.Content(), u"abc\rdefxyz\r");
    // Seven old characters and four new ones, counting \r as one.
    EXPECT_EQ(text.Selection().cpMin, 11);
    EXPECT_EQ(text.Selection().cpMax, 11);
    // Selects the range to read its format, so it moves the caret and has to come after the caret
    // checks. The returned mask lacks CFM_COLOR when the range has several colours; the value
    // given then has its top byte set, which no RGB colour has.
    const auto colorOf = [&](LONG from, LONG to) {
        CHARRANGE range{from, to};
        SendMessageW(text.Window(), EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
        CHARFORMAT2W format{};
        format.cbSize = sizeof format;
        const auto mask = static_cast<DWORD>(
            SendMessageW(text.Window(), EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format)));
        return (mask & CFM_COLOR) != 0 ? format.crTextColor : 0xFFFFFFFFu;
    };
    const COLORREF textColor = UI::GetThemeColors().text.ToColorRef();
    EXPECT_EQ(colorOf(7, 11), textColor);
    EXPECT_EQ(colorOf(0, 7), RGB(200, 0, 0)) << "the old text keeps its colour";
    text.Text->Clear();
    EXPECT_EQ(text.Content(), u"");
}

TEST(TextControl, TextAppendedInAColourKeepsItAndLaterTextTakesTheTextColour) {
    TextFixture text;
    // These five characters take positions 0 to 4, so "body" begins at 5.
    text.Text->AppendText(u"head\r", RGB(240, 112, 32));
    text.Text->AppendText(u"body");
    EXPECT_EQ(text.Content(), u"head\rbody");
    const auto colorOf = [&](LONG from, LONG to) {
        CHARRANGE range{from, to};
        SendMessageW(text.Window(), EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
        CHARFORMAT2W format{};
        format.cbSize = sizeof format;
        const auto mask = static_cast<DWORD>(
            SendMessageW(text.Window(), EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format)));
        return (mask & CFM_COLOR) != 0 ? format.crTextColor : 0xFFFFFFFFu;
    };
    // Equality also shows that the range has one colour throughout, as a mixed range gives
    // 0xFFFFFFFF.
    EXPECT_EQ(colorOf(0, 4), RGB(240, 112, 32));
    EXPECT_EQ(colorOf(5, 9), UI::GetThemeColors().text.ToColorRef());
}

TEST(TextControl, TheOleCallbackGivesSubStoragesAndItsInterfaces) {
    TextFixture text;
    // A plain pointer that holds no reference of its own; it is good for as long as the control
    // keeps the callback.
    UI::impl::RichEditOleCallback* callback = text.Text->GetOleCallback()->GetCallback();
    EXPECT_EQ(callback->GetReferenceCount(), 1) << "the control holds it";
    void* object = nullptr;
    // A successful query adds a reference, which the Release below gives back.
    EXPECT_EQ(callback->QueryInterface(IID_IRichEditOleCallback, &object), S_OK);
    EXPECT_EQ(object, static_cast<IRichEditOleCallback*>(callback));
    callback->Release();
    // For an interface it does not have, the callback also sets the pointer to null, so the old
    // value cannot be mistaken for a result.
    EXPECT_EQ(callback->QueryInterface(IID_IStorage, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    IStorage* storage = nullptr;
    ASSERT_EQ(callback->GetNewStorage(&storage), S_OK);
    IStream* stream = nullptr;
    ASSERT_EQ(storage->CreateStream(u"CONTENTS", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream),
              S_OK);
    ULONG written = 0;
    EXPECT_EQ(stream->Write("abc", 3, &written), S_OK);
    // Released before the stream is opened again, since it was opened for exclusive use.
    stream->Release();
    ASSERT_EQ(storage->OpenStream(u"CONTENTS", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream), S_OK);
    char read[4] = {};
    ULONG count = 0;
    // Four bytes are asked for and three are there, so the read reports S_FALSE with a count of 3.
    EXPECT_EQ(stream->Read(read, 4, &count), S_FALSE);
    EXPECT_EQ(std::string(read, count), "abc");
    stream->Release();
    storage->Release();
    // Starts as a value other than null, so that the check below proves the call cleared it.
    HMENU menu = reinterpret_cast<HMENU>(1);
    EXPECT_TRUE(FAILED(callback->GetContextMenu(0, nullptr, nullptr, &menu)));
    EXPECT_EQ(menu, nullptr);
    EXPECT_EQ(callback->GetClipboardData(nullptr, 0, nullptr), E_NOTIMPL);
    // The control is dropped here while its host still exists. callback must not be used after
    // this.
    text.Text = nullptr;
}

} // namespace

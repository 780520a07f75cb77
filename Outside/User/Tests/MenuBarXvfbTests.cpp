// A window's menu bar on a real X server: drawn above the client area, opened by a press on
// an item, by Alt with an underlined letter, by Alt or F10 and the arrows, and a pick sent
// to the window as WM_COMMAND. A bar wider than its window wraps onto more rows, measured
// again when the window's width or DPI changes.

#include "TestWindows.h"

#include <gtest/gtest.h>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <X11/extensions/XTest.h>

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace OutsideTests;
using ZrTesting::ExpectLooksLike;
using ZrTesting::PumpUntil;

namespace {

struct Opened {
    HMENU Menu;
    int Position;
};

class MenuBarOnX : public ZrTesting::XServerTest<> {
protected:
    static void SetUpTestSuite() { StartXServer({.fonts = ZR_TEST_FONTS_CONF}); }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(XServerTest::SetUp());
        m_handler = [this](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            switch (message) {
            case WM_COMMAND: m_commands.push_back(LOWORD(wParam)); return 0;
            case WM_INITMENUPOPUP: m_opened.push_back({reinterpret_cast<HMENU>(wParam), LOWORD(lParam)}); return 0;
            case WM_EXITMENULOOP: ++m_loopsEnded; return 0;
            case WM_SIZE: m_sizes.push_back({LOWORD(lParam), HIWORD(lParam)}); return 0;
            case WM_DPICHANGED: {
                RECT client{};
                GetClientRect(window, &client);
                m_clientsAtDpiChange.push_back({client.right, client.bottom});
                return 0;
            }
            default: return DefWindowProcW(window, message, wParam, lParam);
            }
        };
        m_top = MakeWindow(&m_handler, 320, 200);
        m_bar = CreateMenu();
        m_file = CreatePopupMenu();
        m_edit = CreatePopupMenu();
        AddMenuItem(m_file, u"&Open\tCtrl+O", 101);
        AddMenuItem(m_file, u"&Save", 102);
        AddMenuItem(m_file, u"E&xit", 103);
        AddMenuItem(m_edit, u"&Copy", 201);
        AddMenuItem(m_edit, u"&Paste", 202);
        AddMenuItem(m_edit, u"Select &all", 203, MFS_GRAYED);
        AddSubmenu(m_bar, u"&File", m_file);
        AddSubmenu(m_bar, u"&Edit", m_edit);
        AddMenuItem(m_bar, u"&Help", 301);
        ASSERT_TRUE(SetMenu(m_top, m_bar));
        m_native = static_cast<::Window>(ZRUser_GetNativeWindow(m_top));
        ASSERT_NO_FATAL_FAILURE(ShowAndFocus(m_top));
    }
    void TearDown() override {
        if (IsWindow(m_top))
            DestroyWindow(m_top);
        XServerTest::TearDown();
    }

    // Pumps a while, so that the server shows what was drawn.
    void Settle(int milliseconds = 200) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        PumpUntil([&] { return std::chrono::steady_clock::now() > until; });
        XSync(m_display, False);
    }

    int BarHeight() const { return BarHeightOf(m_top); }
    static int BarHeightOf(HWND top) {
        RECT window{}, client{};
        GetWindowRect(top, &window);
        GetClientRect(top, &client);
        return (window.bottom - window.top) - client.bottom;
    }
    // One row of a bar at a DPI: what a window around a client area grows by with a bar.
    static int RowHeight(UINT dpi) {
        RECT rect{0, 0, 100, 100};
        AdjustWindowRectExForDpi(&rect, WS_OVERLAPPEDWINDOW, TRUE, 0, dpi);
        return -rect.top;
    }

    // Where the labels stand on a bar of a width, in the window's coordinates: each as wide as
    // its text in the GUI font at the DPI and 7 pixels (at 96 DPI) either side, side by side,
    // a label that does not fit in the rest of its row starting the next row.
    static std::vector<RECT> Layout(const std::vector<std::u16string>& labels, int barWidth, UINT dpi = 96) {
        LOGFONTW font{};
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
        font.lfHeight = font.lfHeight * static_cast<LONG>(dpi) / 96;
        HFONT scaled = dpi == 96 ? nullptr : CreateFontIndirectW(&font);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ previous = SelectObject(dc, scaled != nullptr ? scaled : GetStockObject(DEFAULT_GUI_FONT));
        const int row = RowHeight(dpi);
        std::vector<RECT> cells;
        int x = 0, top = 0;
        for (const std::u16string& label : labels) {
            SIZE size{};
            GetTextExtentPoint32W(dc, label.c_str(), static_cast<int>(label.size()), &size);
            const int width = size.cx + 14 * static_cast<int>(dpi) / 96;
            if (x > 0 && x + width > barWidth) {
                x = 0;
                top += row;
            }
            cells.push_back({x, top, x + width, top + row});
            x += width;
        }
        SelectObject(dc, previous);
        DeleteDC(dc);
        if (scaled != nullptr)
            DeleteObject(scaled);
        return cells;
    }
    static int Rows(const std::vector<RECT>& cells, UINT dpi = 96) {
        return static_cast<int>(cells.back().bottom) / RowHeight(dpi);
    }
    static POINT OnCell(HWND top, const RECT& cell) {
        RECT window{};
        GetWindowRect(top, &window);
        return {window.left + (cell.left + cell.right) / 2, window.top + (cell.top + cell.bottom) / 2};
    }
    // Shows a top-level window and gives it the focus, once the server shows it.
    void ShowAndFocus(HWND top) {
        ASSERT_TRUE(ZrTesting::ShowAndFocus(m_display, top));
        Settle();
    }

    // The screen point in the middle of a bar item, from the widths of the labels before it.
    POINT OnBarItem(int index) const {
        const char16_t* labels[] = {u"File", u"Edit", u"Help"};
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ previous = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        int left = 0, width = 0;
        for (int i = 0; i <= index; ++i) {
            SIZE size{};
            GetTextExtentPoint32W(dc, labels[i], 4, &size);
            left += width;
            width = size.cx + 14;
        }
        SelectObject(dc, previous);
        DeleteDC(dc);
        RECT window{};
        GetWindowRect(m_top, &window);
        return {window.left + left + width / 2, window.top + BarHeight() / 2};
    }

    // The screen point in the middle of an item of the open pop-up (all of one height).
    static POINT OnPopUpItem(int index, int count) {
        RECT level{};
        GetWindowRect(ZRUser_GetMenuWindow(), &level);
        const int height = (level.bottom - level.top - 4) / count;
        return {(level.left + level.right) / 2, level.top + 2 + height * index + height / 2};
    }

    void Keys(std::vector<KeySym> keys) {
        for (KeySym key : keys)
            ZrTesting::PressKey(m_display, key);
        XSync(m_display, False);
    }
    void AltWith(KeySym key) {
        const KeyCode alt = XKeysymToKeycode(m_display, XK_Alt_L);
        XTestFakeKeyEvent(m_display, alt, True, CurrentTime);
        if (key != 0)
            ZrTesting::PressKey(m_display, key);
        XTestFakeKeyEvent(m_display, alt, False, CurrentTime);
        XSync(m_display, False);
    }
    void Press(POINT at) { ZrTesting::ClickAt(m_display, at.x, at.y); }
    void MoveTo(POINT at) {
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), at.x, at.y, CurrentTime);
        XSync(m_display, False);
    }

    // Steps run from a timer, inside the menu's own loop, each once its condition holds.
    void Then(std::function<bool()> ready, std::function<void()> act) {
        s_steps.push_back({std::move(ready), std::move(act)});
        if (s_timer == 0)
            s_timer = SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR, DWORD) {
                if (s_steps.empty() || !s_steps.front().first())
                    return;
                auto act = std::move(s_steps.front().second);
                s_steps.pop_front();
                act();
            });
    }
    static bool PopUpShown(::Display* display) {
        HWND level = ZRUser_GetMenuWindow();
        if (level == nullptr)
            return false;
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display, static_cast<::Window>(ZRUser_GetNativeWindow(level)), &attributes) != 0 &&
               attributes.map_state == IsViewable;
    }
    // Runs until the menu loop ended `loops` times in all and the steps are done.
    void RunUntilEnded(int loops) {
        EXPECT_TRUE(PumpUntil([&] { return m_loopsEnded >= loops && s_steps.empty(); }));
        if (s_timer != 0)
            KillTimer(nullptr, s_timer);
        s_timer = 0;
        s_steps.clear();
        Settle(100);
    }

    Handler m_handler;
    HWND m_top = nullptr;
    ::Window m_native = 0;
    HMENU m_bar = nullptr, m_file = nullptr, m_edit = nullptr;
    std::vector<UINT> m_commands;
    std::vector<Opened> m_opened;
    std::vector<std::pair<int, int>> m_sizes;
    std::vector<std::pair<int, int>> m_clientsAtDpiChange;
    int m_loopsEnded = 0;

private:
    static inline std::deque<std::pair<std::function<bool()>, std::function<void()>>> s_steps;
    static inline UINT_PTR s_timer = 0;
};

TEST_F(MenuBarOnX, TheBarTakesItsRowAboveTheClientAreaAndGoesWithItsWindow) {
    const int bar = BarHeight();
    EXPECT_GT(bar, 12);
    EXPECT_LT(bar, 40);
    EXPECT_EQ(GetMenu(m_top), m_bar);
    RECT adjusted{0, 0, 320, 200 - bar};
    AdjustWindowRectEx(&adjusted, WS_OVERLAPPEDWINDOW, TRUE, 0);
    EXPECT_EQ(adjusted.bottom - adjusted.top, 200) << "the window around a client area with a bar";
    ASSERT_FALSE(m_sizes.empty());
    EXPECT_EQ(m_sizes.back(), (std::pair<int, int>{320, 200 - bar})) << "WM_SIZE tells the smaller client area";
    // The client area starts under the bar: a child at its origin shows there.
    Handler plain;
    HWND child = MakeWindow(&plain, 40, 20, m_top, 0, 0);
    POINT origin{0, 0};
    ClientToScreen(child, &origin);
    RECT window{};
    GetWindowRect(m_top, &window);
    EXPECT_EQ(origin.y, window.top + bar);
    DestroyWindow(child);
    Settle();
    ExpectLooksLike(m_display, m_native, ZR_TEST_PICTURES "/menubar.png");
    // A bar is for top-level windows only.
    HWND other = MakeWindow(&plain, 40, 20, m_top, 0, 0);
    EXPECT_FALSE(SetMenu(other, m_bar));
    DestroyWindow(other);
    // Without the bar the client area takes the whole window again.
    ASSERT_TRUE(SetMenu(m_top, nullptr));
    EXPECT_EQ(BarHeight(), 0);
    EXPECT_EQ(m_sizes.back(), (std::pair<int, int>{320, 200}));
    ASSERT_TRUE(SetMenu(m_top, m_bar));
    DestroyWindow(m_top);
    EXPECT_FALSE(IsMenu(m_bar)) << "the window destroys its menu";
    EXPECT_FALSE(IsMenu(m_file));
}

TEST_F(MenuBarOnX, AltWithAnUnderlinedLetterOpensItsPopUpWhereALetterPicksTheItem) {
    Then([&] { return PopUpShown(m_display); }, [&] { Keys({XK_x}); });
    AltWith(XK_f);
    RunUntilEnded(1);
    EXPECT_EQ(m_commands, std::vector<UINT>{103}) << "Alt+F, then x: Exit";
    ASSERT_EQ(m_opened.size(), 1u);
    EXPECT_EQ(m_opened[0].Menu, m_file);
    EXPECT_EQ(m_opened[0].Position, 0);

    Then([&] { return PopUpShown(m_display); }, [&] { Keys({XK_p}); });
    AltWith(XK_e);
    RunUntilEnded(2);
    EXPECT_EQ(m_commands.back(), 202u) << "Alt+E, then p: Paste";
    EXPECT_EQ(m_opened.back().Menu, m_edit);
    EXPECT_EQ(m_opened.back().Position, 1);

    // An item of the bar that is a command runs at once; a letter of no item does nothing.
    AltWith(XK_h);
    EXPECT_TRUE(PumpUntil([&] { return m_commands.size() == 3; }));
    EXPECT_EQ(m_commands.back(), 301u);
    AltWith(XK_q);
    Settle();
    EXPECT_EQ(m_commands.size(), 3u);
    EXPECT_EQ(ZRUser_GetMenuWindow(), nullptr);
}

TEST_F(MenuBarOnX, AltOrF10AloneSelectTheBarAndTheArrowsMoveAlongIt) {
    // Alt alone highlights File; Right moves to Edit, Down opens it on Copy.
    Then([&] { return PopUpShown(m_display); },
         [&] {
             HWND level = ZRUser_GetMenuWindow();
             UpdateWindow(level);
             Settle(300);
             // The bar marks Edit, whose pop-up opens under it on its first item (the screen as
             // the user sees it, the pop-up over the window).
             ExpectLooksLike(m_display, DefaultRootWindow(m_display), ZR_TEST_PICTURES "/menubar-open.png");
             RECT popUp{}, window{};
             GetWindowRect(level, &popUp);
             GetWindowRect(m_top, &window);
             const POINT edit = OnBarItem(1);
             EXPECT_EQ(popUp.top, window.top + BarHeight());
             EXPECT_LT(popUp.left, edit.x);
             EXPECT_GT(popUp.left, OnBarItem(0).x);
             Keys({XK_Return});
         });
    AltWith(0);
    Keys({XK_Right, XK_Down});
    RunUntilEnded(1);
    EXPECT_EQ(m_commands, std::vector<UINT>{201});

    // F10, Down opens File; Right in it goes on to Edit; Down, Return: Paste.
    Then([&] { return PopUpShown(m_display) && !m_opened.empty() && m_opened.back().Menu == m_edit; },
         [&] {
             Keys({XK_Down, XK_Return});
         });
    Keys({XK_F10, XK_Down, XK_Right});
    RunUntilEnded(2);
    EXPECT_EQ(m_commands.back(), 202u);
    ASSERT_GE(m_opened.size(), 3u);
    EXPECT_EQ(m_opened[m_opened.size() - 2].Menu, m_file);

    // Left from File goes round to Help, a command: Return runs it.
    Keys({XK_F10, XK_Left, XK_Return});
    RunUntilEnded(3);
    EXPECT_EQ(m_commands.back(), 301u);

    // Escape closes the pop-up back to the bar, a second one leaves the bar: nothing runs.
    Then([&] { return PopUpShown(m_display); }, [&] { Keys({XK_Escape, XK_Escape}); });
    Keys({XK_F10, XK_Down});
    RunUntilEnded(4);
    EXPECT_EQ(m_commands.size(), 3u);
    EXPECT_EQ(ZRUser_GetMenuWindow(), nullptr);
}

TEST_F(MenuBarOnX, APressOnABarItemOpensItsPopUpAndTheHighlightFollowsThePointer) {
    // Press on File, pick Save in its pop-up.
    Then([&] { return PopUpShown(m_display); }, [&] { Press(OnPopUpItem(1, 3)); });
    Press(OnBarItem(0));
    RunUntilEnded(1);
    EXPECT_EQ(m_commands, std::vector<UINT>{102});
    ASSERT_EQ(m_opened.size(), 1u);
    EXPECT_EQ(m_opened[0].Menu, m_file);

    // Press on File, move along the bar to Edit: its pop-up replaces File's; pick Copy.
    Then([&] { return PopUpShown(m_display); }, [&] { MoveTo(OnBarItem(1)); });
    Then([&] { return PopUpShown(m_display) && m_opened.back().Menu == m_edit; }, [&] { Press(OnPopUpItem(0, 3)); });
    Press(OnBarItem(0));
    RunUntilEnded(2);
    EXPECT_EQ(m_commands.back(), 201u);

    // A press on the open item closes it; a greyed item runs nothing.
    Then([&] { return PopUpShown(m_display); }, [&] { Press(OnBarItem(1)); });
    Press(OnBarItem(1));
    RunUntilEnded(3);
    Then([&] { return PopUpShown(m_display); }, [&] { Press(OnPopUpItem(2, 3)); });
    Then([] { return true; }, [&] { Keys({XK_Escape, XK_Escape}); });
    Press(OnBarItem(1));
    RunUntilEnded(4);
    EXPECT_EQ(m_commands.size(), 2u);

    // A press on Help, a command on the bar, runs it.
    Press(OnBarItem(2));
    EXPECT_TRUE(PumpUntil([&] { return m_commands.size() == 3; }));
    EXPECT_EQ(m_commands.back(), 301u);
}

// Items that do not fit in the window's width wrap onto a second row: the client area starts
// under both rows and WM_SIZE tells it; a press on a second-row item opens its pop-up under
// that row. The rows follow the width the program or the window manager gives the window.
TEST_F(MenuBarOnX, ABarWiderThanItsWindowWrapsOntoMoreRows) {
    const int row = RowHeight(96);
    ASSERT_EQ(BarHeight(), row);
    HMENU view = CreatePopupMenu();
    AddMenuItem(view, u"Zoom &in", 501);
    AddMenuItem(view, u"Zoom &out", 502);
    AddSubmenu(m_bar, u"&View", view);
    AddMenuItem(m_bar, u"&Tools", 401);
    AddMenuItem(m_bar, u"&Window", 402);
    const std::vector<std::u16string> labels{u"File", u"Edit", u"Help", u"View", u"Tools", u"Window"};
    // The items added take their place once the bar is drawn again.
    ASSERT_TRUE(DrawMenuBar(m_top));
    EXPECT_EQ(BarHeight(), Rows(Layout(labels, 320)) * row);

    // The window manager makes the window narrow: View starts the second row.
    const int narrow = static_cast<int>(Layout(labels, 10000)[3].right) - 10;
    const std::vector<RECT> cells = Layout(labels, narrow);
    ASSERT_GE(Rows(cells), 2);
    ASSERT_EQ(cells[3].left, 0) << "View starts a row";
    ASSERT_EQ(cells[3].top, row);
    XResizeWindow(m_display, m_native, static_cast<unsigned>(narrow), 200);
    XSync(m_display, False);
    ASSERT_TRUE(PumpUntil([&] {
        RECT client{};
        GetClientRect(m_top, &client);
        return client.right == narrow;
    }));
    EXPECT_EQ(BarHeight(), Rows(cells) * row);
    EXPECT_TRUE(PumpUntil([&] {
        return m_sizes.back() == std::pair<int, int>{narrow, 200 - Rows(cells) * row};
    })) << "WM_SIZE tells the client area under the rows";
    RECT adjusted{0, 0, narrow, 100};
    AdjustWindowRectEx(&adjusted, WS_OVERLAPPEDWINDOW, TRUE, 0);
    EXPECT_EQ(-adjusted.top, row) << "the frame around a client area counts one row, as a wrapped bar is not known";
    Settle();
    ExpectLooksLike(m_display, m_native, ZR_TEST_PICTURES "/menubar-wrapped.png");

    // A press on View opens its pop-up under the second row; a press on Zoom out picks it.
    Then([&] { return PopUpShown(m_display); },
         [&] {
             RECT popUp{}, window{};
             GetWindowRect(ZRUser_GetMenuWindow(), &popUp);
             GetWindowRect(m_top, &window);
             EXPECT_EQ(popUp.top, window.top + cells[3].bottom);
             EXPECT_EQ(popUp.left, window.left + cells[3].left);
             Press(OnPopUpItem(1, 2));
         });
    Press(OnCell(m_top, cells[3]));
    RunUntilEnded(1);
    EXPECT_EQ(m_commands, std::vector<UINT>{502});
    ASSERT_EQ(m_opened.size(), 1u);
    EXPECT_EQ(m_opened[0].Menu, view);
    EXPECT_EQ(m_opened[0].Position, 3);
    // A command on the second row runs at once.
    Press(OnCell(m_top, cells[5]));
    EXPECT_TRUE(PumpUntil([&] { return m_commands.size() == 2; }));
    EXPECT_EQ(m_commands.back(), 402u);

    // The program widens the window: the bar goes back to one row.
    ASSERT_TRUE(SetWindowPos(m_top, nullptr, 0, 0, 600, 200, SWP_NOMOVE | SWP_NOZORDER));
    EXPECT_EQ(BarHeight(), row);
    EXPECT_EQ(m_sizes.back(), (std::pair<int, int>{600, 200 - row}));
}

// A DPI change measures the bar again before the window hears of it: at 144 DPI the items
// that filled one row take two, the client area shrinks by the new rows (WM_SIZE), and the
// cells follow the larger text; back at 96 DPI the bar is one row again.
TEST_F(MenuBarOnX, ADpiChangeMeasuresTheBarAgain) {
    struct SystemDpi {
        ~SystemDpi() { ZRUser_SetSystemDpi(0); }
    } restore;
    ZRUser_SetSystemDpi(96);
    const std::vector<std::u16string> labels{u"File", u"Edit", u"Help"};
    const int width = static_cast<int>(Layout(labels, 10000).back().right) + 8;
    const std::vector<RECT> large = Layout(labels, width, 144);
    ASSERT_EQ(Rows(Layout(labels, width)), 1);
    ASSERT_EQ(Rows(large, 144), 2);
    const DPI_AWARENESS_CONTEXT previous = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    HWND top = MakeWindow(&m_handler, width, 200);
    SetThreadDpiAwarenessContext(previous);
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AddMenuItem(file, u"&Open", 601);
    AddSubmenu(bar, u"&File", file);
    AddMenuItem(bar, u"&Edit", 602);
    AddMenuItem(bar, u"&Help", 603);
    ASSERT_TRUE(SetMenu(top, bar));
    ASSERT_NO_FATAL_FAILURE(ShowAndFocus(top));
    EXPECT_EQ(BarHeightOf(top), RowHeight(96));

    ZRUser_SetSystemDpi(144);
    RECT suggested{};
    GetWindowRect(top, &suggested);
    m_sizes.clear();
    SendMessageW(top, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    const int rows = 2 * RowHeight(144);
    EXPECT_EQ(BarHeightOf(top), rows);
    ASSERT_EQ(m_sizes.size(), 1u);
    EXPECT_EQ(m_sizes.back(), (std::pair<int, int>{width, 200 - rows}));
    ASSERT_EQ(m_clientsAtDpiChange.size(), 1u);
    EXPECT_EQ(m_clientsAtDpiChange.back(), (std::pair<int, int>{width, 200 - rows}))
        << "measured before the window hears";
    Settle();
    ExpectLooksLike(m_display, static_cast<::Window>(ZRUser_GetNativeWindow(top)),
                    ZR_TEST_PICTURES "/menubar-144dpi.png");
    // Help, alone on the second row at 144 DPI, runs where it is drawn.
    ASSERT_EQ(large[2].top, RowHeight(144));
    Press(OnCell(top, large[2]));
    EXPECT_TRUE(PumpUntil([&] { return !m_commands.empty(); }));
    EXPECT_EQ(m_commands, std::vector<UINT>{603});

    ZRUser_SetSystemDpi(96);
    SendMessageW(top, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(BarHeightOf(top), RowHeight(96));
    EXPECT_EQ(m_sizes.back(), (std::pair<int, int>{width, 200 - RowHeight(96)}));
    DestroyWindow(top);
}

} // namespace

// Menus on a real X server: the letters after "&" are underlined and typing one picks its item.

#include "TestWindows.h"

#include <gtest/gtest.h>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace OutsideTests;
using ZrTesting::ExpectLooksLike;
using ZrTesting::PumpUntil;

namespace {

// Each test gets its own focused window and its own pair of menus. A test calls Track with a
// callback that types keys through Type, and checks the command id that comes back.
class MenusOnX : public ZrTesting::XServerTest<> {
protected:
    static void SetUpTestSuite() { StartXServer({.fonts = ZR_TEST_FONTS_CONF}); }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(XServerTest::SetUp());
        m_top = MakeWindow(&m_plain, 300, 200);
        ASSERT_TRUE(ZrTesting::ShowAndFocus(m_display, m_top));
        m_menu = CreatePopupMenu();
        m_preview = CreatePopupMenu();
        AddMenuItem(m_menu, u"&Open", 1);
        AddMenuItem(m_menu, u"&Save", 2);
        AddMenuItem(m_menu, u"Save &As\u2026", 3);
        AddMenuItem(m_menu, u"&Settings", 4);
        AddMenuItem(m_menu, u"Fill && &Hatch", 6);
        AddMenuItem(m_menu, u"&Grey", 7, MFS_GRAYED);
        AddMenuItem(m_preview, u"&Points", 11);
        AddMenuItem(m_preview, u"&Lines", 12);
        MENUITEMINFOW sub{};
        sub.cbSize = sizeof sub;
        sub.fMask = MIIM_SUBMENU | MIIM_STRING;
        sub.hSubMenu = m_preview;
        sub.dwTypeData = const_cast<LPWSTR>(u"Pre&view");
        // Position -1 with TRUE (by position) appends the item. It carries no command id, since
        // fMask names just the submenu and the string. Once attached, m_preview belongs to m_menu,
        // so TearDown destroys it along with m_menu and must not destroy it separately.
        InsertMenuItemW(m_menu, static_cast<UINT>(-1), TRUE, &sub);
        AddMenuItem(m_menu, u"E&xit\tAlt+F4", 5);
    }
    void TearDown() override {
        DestroyMenu(m_menu);
        DestroyWindow(m_top);
        XServerTest::TearDown();
    }

    // Opens the menu and, once its window shows, runs `inside` (which types through XTest);
    // the command the menu returns.
    UINT Track(std::function<void()> inside) {
        s_inside = std::move(inside);
        s_display = m_display;
        // The timer has to be set before TrackPopupMenuEx, which doesn't return until the menu
        // closes; the callback runs from the menu's own message loop.
        SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
            HWND level = ZRUser_GetMenuWindow();
            if (level == nullptr)
                return;
            // A menu window can exist before the server has mapped it. Until it is viewable the
            // tick returns and the next one, 50 ms later, looks again.
            XWindowAttributes attributes{};
            const auto native = static_cast<::Window>(ZRUser_GetNativeWindow(level));
            if (XGetWindowAttributes(s_display, native, &attributes) == 0 || attributes.map_state != IsViewable)
                return;
            // Killed before the callback runs, so that keys are typed once per Track even if the
            // callback dispatches messages.
            KillTimer(nullptr, id);
            auto inside = std::move(s_inside);
            if (inside)
                inside();
        });
        // With TPM_RETURNCMD the result is the id of the chosen item, or 0 when the menu closes
        // without a choice.
        return static_cast<UINT>(TrackPopupMenuEx(m_menu, TPM_RETURNCMD, 20, 20, m_top, nullptr));
    }

    void Type(std::vector<KeySym> keys) {
        for (KeySym key : keys) {
            // A capital is sent as its lower-case key with Shift held: XK_A becomes XK_A - XK_A +
            // XK_a = XK_a with upper true.
            const bool upper = key >= XK_A && key <= XK_Z;
            ZrTesting::PressKey(m_display, upper ? key - XK_A + XK_a : key, upper);
        }
        XSync(m_display, False);
    }

    Handler m_plain;
    HWND m_top = nullptr;
    HMENU m_menu = nullptr;
    HMENU m_preview = nullptr;

private:
    // Static because the timer callback is a plain function pointer and can't capture the fixture.
    static inline std::function<void()> s_inside;
    static inline ::Display* s_display = nullptr;
};

TEST_F(MenusOnX, TheMnemonicsAreUnderlinedAndTheOnlyItemOfALetterRuns) {
    EXPECT_EQ(Track([&] {
                  HWND level = ZRUser_GetMenuWindow();
                  UpdateWindow(level);
                  // Let the server show the painted level before the picture is taken.
                  const auto shown = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
                  // The callback runs inside the menu's loop, which can't dispatch meanwhile, so
                  // paints for this level are dispatched here for 200 ms.
                  while (std::chrono::steady_clock::now() < shown) {
                      MSG msg;
                      while (PeekMessageW(&msg, level, WM_PAINT, WM_PAINT, PM_REMOVE))
                          DispatchMessageW(&msg);
                  }
                  XSync(m_display, False);
                  ExpectLooksLike(m_display, static_cast<::Window>(ZRUser_GetNativeWindow(level)),
                                  ZR_TEST_PICTURES "/menu-mnemonics.png");
                  Type({XK_x});
              }),
              5u)
        << "x runs Exit, in either case";
    EXPECT_EQ(Track([&] { Type({XK_A}); }), 3u) << "A (Shift+a) runs Save As";
    EXPECT_EQ(Track([&] { Type({XK_h}); }), 6u) << "the letter after \"&&\" is no mnemonic, the next \"&\" is";
}

TEST_F(MenusOnX, SeveralItemsOfALetterTakeTheHighlightInTurnAndASubmenuOpens) {
    // "Save &As" has A as its letter, so s moves between Save (2) and Settings (4) alone; a third
    // s comes back to 2. Return is needed because a shared letter just moves the highlight.
    EXPECT_EQ(Track([&] { Type({XK_s, XK_s, XK_Return}); }), 4u) << "Save, then Settings";
    EXPECT_EQ(Track([&] { Type({XK_s, XK_s, XK_s, XK_Return}); }), 2u) << "round again to Save";
    EXPECT_EQ(Track([&] { Type({XK_v, XK_l}); }), 12u) << "v opens Preview, l runs Lines in it";
    // Neither g nor q closes the menu, so Escape must, or Track would not return.
    EXPECT_EQ(Track([&] { Type({XK_g, XK_q, XK_Escape}); }), 0u) << "a greyed item or no item: nothing runs";
}

} // namespace

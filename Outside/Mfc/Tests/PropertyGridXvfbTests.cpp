// The property grid on a real X server: clicks and keys through XTest, pictures in a light
// and a dark look.

#include "GridScene.h"

#include <gtest/gtest.h>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <X11/keysym.h>
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <chrono>
#include <cstdlib>
#include <string>

using MfcTests::GridScene;
using ZrTesting::ClickAt;
using ZrTesting::ExpectLooksLike;
using ZrTesting::PixelAt;
using ZrTesting::PumpUntil;

namespace {

void Type(::Display* display, const std::string& text) {
    for (char c : text) {
        const KeySym symbol = c == '.' ? XK_period : static_cast<KeySym>(c);
        const KeyCode code = XKeysymToKeycode(display, symbol);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
    }
    XFlush(display);
}

// Runs the thread's messages for a while (for what must not arrive, and for drawing to settle).
void PumpFor(int milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    PumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
}

void Press(::Display* display, KeySym symbol) {
    const KeyCode code = XKeysymToKeycode(display, symbol);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
}

class PropertyGridOnX : public ZrTesting::XServerTest<> {
protected:
    static void SetUpTestSuite() { StartXServer({.fonts = ZR_TEST_FONTS_CONF}); }
    // Waits until the grid's background reaches the server.
    bool Shown(GridScene& scene, COLORREF background) {
        const ::Window native = ZRUser_GetNativeWindow(scene.Host.m_hWnd);
        return PumpUntil([&] { return PixelAt(m_display, native, 200, 60) == background; });
    }
    // A click on a row: on its value (or its fold box with box = true).
    void Click(GridScene& scene, CMFCPropertyGridProperty* row, bool box = false) {
        RECT window{};
        ::GetWindowRect(scene.Host.m_hWnd, &window);
        const CRect rect = row->GetRect();
        const int x = box ? rect.left + scene.Grid.GetRowHeight() / 2 : scene.Grid.GetLeftColumnWidth() + 40;
        ClickAt(m_display, window.left + x, window.top + (rect.top + rect.bottom) / 2);
    }
};

TEST_F(PropertyGridOnX, ClickTypeEnterCommitsOneChangeWithTheRowsType) {
    struct Case {
        CMFCPropertyGridProperty* GridScene::*Row;
        std::string Typed;
        VARTYPE Type;
    };
    const Case cases[] = {
        {&GridScene::Count, "42", VT_I4}, {&GridScene::Height, "2.75", VT_R8}, {&GridScene::Name, "line 9", VT_BSTR}};
    for (const Case& c : cases) {
        GridScene scene(false);
        ASSERT_TRUE(Shown(scene, 0xFFFFFF));
        CMFCPropertyGridProperty* row = scene.*c.Row;
        Click(scene, row);
        ASSERT_TRUE(PumpUntil([&] {
            return scene.Grid.GetInPlaceWnd() != nullptr && ::GetFocus() == scene.Grid.GetInPlaceWnd()->m_hWnd;
        })) << c.Typed;
        EXPECT_EQ(scene.Grid.GetInPlaceWnd()->GetDlgCtrlID(), AFX_PROPLIST_ID_INPLACE);
        Type(m_display, c.Typed);
        Press(m_display, XK_Return);
        ASSERT_TRUE(PumpUntil([&] { return !scene.Host.Changes.empty(); })) << c.Typed;
        PumpFor(300); // nothing more arrives
        ASSERT_EQ(scene.Host.Changes.size(), 1u);
        EXPECT_EQ(scene.Host.Changes[0].Id, 77u);
        EXPECT_EQ(scene.Host.Changes[0].Row, row);
        EXPECT_EQ(scene.Host.Changes[0].Value.vt, c.Type);
        EXPECT_EQ(CString(row->FormatProperty()).ToUtf8(), c.Typed);
        EXPECT_TRUE(row->IsModified());
        EXPECT_EQ(scene.Grid.GetInPlaceWnd(), nullptr);
        EXPECT_EQ(::GetFocus(), scene.Grid.m_hWnd);
    }
}

TEST_F(PropertyGridOnX, EscapeDiscardsAndTextThatDoesNotParseKeepsTheEditorOpen) {
    GridScene scene(false);
    ASSERT_TRUE(Shown(scene, 0xFFFFFF));
    Click(scene, scene.Count);
    ASSERT_TRUE(PumpUntil([&] { return scene.Grid.GetInPlaceWnd() != nullptr; }));
    Type(m_display, "abc");
    Press(m_display, XK_Return);
    PumpFor(300);
    ASSERT_NE(scene.Grid.GetInPlaceWnd(), nullptr) << "the editor stays open";
    EXPECT_TRUE(scene.Host.Changes.empty());
    Press(m_display, XK_Escape);
    ASSERT_TRUE(PumpUntil([&] { return scene.Grid.GetInPlaceWnd() == nullptr; }));
    EXPECT_TRUE(scene.Host.Changes.empty());
    EXPECT_EQ(scene.Count->GetValue().lVal, 5);
    EXPECT_FALSE(scene.Count->IsModified());
}

TEST_F(PropertyGridOnX, AClickOnTheFoldBoxFoldsAndOpensAGroup) {
    GridScene scene(false);
    ASSERT_TRUE(Shown(scene, 0xFFFFFF));
    Click(scene, scene.General, true);
    ASSERT_TRUE(PumpUntil([&] { return !scene.General->IsExpanded(); }));
    EXPECT_TRUE(scene.Count->GetRect().IsRectEmpty());
    EXPECT_EQ(scene.Dates->GetRect().top, scene.General->GetRect().bottom) << "the next group moves up";
    Click(scene, scene.General, true);
    ASSERT_TRUE(PumpUntil([&] { return scene.General->IsExpanded(); }));
    EXPECT_FALSE(scene.Count->GetRect().IsRectEmpty());
}

TEST_F(PropertyGridOnX, LightAndDarkPictures) {
    for (bool dark : {false, true}) {
        GridScene scene(dark);
        ASSERT_TRUE(Shown(scene, dark ? 0x1E1E1E : 0xFFFFFF));
        scene.Grid.SetCurSel(scene.Height);
        scene.Height->SetValue(COleVariant(3.5)); // drawn bold: modified
        PumpFor(300);
        ExpectLooksLike(m_display, ZRUser_GetNativeWindow(scene.Host.m_hWnd),
                        std::string(ZR_TEST_PICTURES) + (dark ? "/mfc-grid-dark.png" : "/mfc-grid-light.png"));
    }
}

// A value its cell cuts short shows whole in a tip over the cell while the pointer rests on
// it; a value that fits gets none, and the tip goes when the pointer leaves the grid.
TEST_F(PropertyGridOnX, ATextCutShortShowsWholeInATipOverItsCell) {
    GridScene scene(false);
    ASSERT_TRUE(Shown(scene, 0xFFFFFF));
    scene.Name->SetValue(COleVariant(u"Line 7 from the substation Beričevo to the switchyard at Podlog"));
    PumpFor(100);
    RECT window{};
    ::GetWindowRect(scene.Host.m_hWnd, &window);
    const ::Window root = DefaultRootWindow(m_display);
    const auto moveTo = [&](CMFCPropertyGridProperty* row) {
        const CRect rect = row->GetRect();
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), window.left + scene.Grid.GetLeftColumnWidth() + 40,
                             window.top + (rect.top + rect.bottom) / 2, CurrentTime);
        XFlush(m_display);
    };
    const CRect name = scene.Name->GetRect();
    const int tipY = window.top + (name.top + name.bottom) / 2 + 2;
    // The tip starts over the value cell (its frame, then its pale ground) and runs past the
    // grid's right edge.
    const int insideX = window.left + scene.Grid.GetLeftColumnWidth() + 4, pastX = window.right + 40;
    const unsigned long pale = 0xFFFFE1;

    moveTo(scene.Name);
    ASSERT_TRUE(PumpUntil([&] { return PixelAt(m_display, root, pastX, tipY) == pale; })) << "no tip";
    EXPECT_EQ(PixelAt(m_display, root, insideX, tipY), pale);

    moveTo(scene.Count); // "5" fits its cell
    ASSERT_TRUE(PumpUntil([&] { return PixelAt(m_display, root, pastX, tipY) != pale; })) << "the tip stays";
    PumpFor(300);
    const CRect count = scene.Count->GetRect();
    EXPECT_NE(PixelAt(m_display, root, window.right + 20, window.top + (count.top + count.bottom) / 2), pale);

    moveTo(scene.Name);
    ASSERT_TRUE(PumpUntil([&] { return PixelAt(m_display, root, pastX, tipY) == pale; }));
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), window.right + 200, window.bottom + 100, CurrentTime);
    XFlush(m_display);
    EXPECT_TRUE(PumpUntil([&] { return PixelAt(m_display, root, pastX, tipY) != pale; })) << "left the grid";

    // Switched off, nothing shows.
    scene.Grid.EnableToolTips(FALSE);
    moveTo(scene.Count);
    PumpFor(100);
    moveTo(scene.Name);
    PumpFor(400);
    EXPECT_NE(PixelAt(m_display, root, pastX, tipY), pale);
}

} // namespace

// Grid rows with a button: their settings, and a click on the X server that shows the
// button pressed while the callback runs and released after.

#include "ButtonProperty.h"

#include <gtest/gtest.h>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <cstdlib>
#include <optional>

using ZrTesting::ClickAt;
using ZrTesting::PixelAt;
using ZrTesting::PumpUntil;

namespace {

// Pins the settings that come from the constructor alone, so neither a grid nor a window is
// needed.
TEST(ButtonProperty, HasOnlyTheButtonFlagAndNoInPlaceEditing) {
    ZR::UI::Components::impl::CMFCPropertyGridButtonProperty items(L"Password", L"<Hidden>", 42, nullptr);
    // The number is checked beside the named constant, so a changed AFX_PROP_HAS_BUTTON would fail
    // too.
    EXPECT_EQ(items.m_dwFlags, 2u);
    EXPECT_EQ(items.m_dwFlags, static_cast<DWORD>(AFX_PROP_HAS_BUTTON));
    EXPECT_FALSE(items.IsAllowEdit());
    EXPECT_TRUE(items.HasButton());
    EXPECT_EQ(items.GetValue().vt, VT_BSTR);
    EXPECT_EQ(CString(items.FormatProperty()), u"<Hidden>");
    EXPECT_EQ(CString(items.GetDescription()), u"");
    EXPECT_EQ(items.GetData(), 42u);
    // The second record comes from a temporary that is gone when the loop body runs. That works
    // because a runtime class record is static data of the class, not of the object.
    for (CRuntimeClass* record :
         {items.GetRuntimeClass(), CMFCPropertyGridButtonProperty(L"", L"", 0, nullptr).GetRuntimeClass()}) {
        EXPECT_STREQ(record->m_lpszClassName, "CMFCPropertyGridButtonProperty");
        // A schema of 0xFFFF and a null creation function are what MFC's plain dynamic declaration
        // gives: the class can be identified at run time, but not created by name or serialized.
        EXPECT_EQ(record->m_wSchema, 0xFFFFu);
        EXPECT_EQ(record->m_pfnCreateObject, nullptr);
        EXPECT_EQ(record->m_pfnGetBaseClass(), RUNTIME_CLASS(CMFCPropertyGridProperty));
    }
    EXPECT_TRUE(items.IsKindOf(RUNTIME_CLASS(CMFCPropertyGridProperty)));
}

class ButtonRowOnX : public ZrTesting::XServerTest<> {
protected:
    static void SetUpTestSuite() { StartXServer({.fonts = ZR_TEST_FONTS_CONF}); }
};

TEST_F(ButtonRowOnX, AClickShowsTheButtonPressedWhileTheCallbackRunsAndGivesItTheRowsData) {
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, AfxRegisterWndClass(0), u"Rows", WS_POPUP, 40, 40, 300, 200, nullptr, nullptr));
    CMFCPropertyGridCtrl grid;
    ASSERT_TRUE(grid.Create(WS_VISIBLE | WS_CHILD, CRect(0, 0, 300, 200), &host, 9));
    grid.EnableDescriptionArea(FALSE);
    const ::Window native = ZRUser_GetNativeWindow(host.m_hWnd);
    // Optional, so that a callback that never ran differs from one that received 0.
    std::optional<std::uint64_t> seen;
    unsigned long pressed = 0;
    // Declared before it is assigned because the callback captures it by reference and reads it
    // only on the click, when it points to the finished row.
    CMFCPropertyGridButtonProperty* row = nullptr;
    row = new CMFCPropertyGridButtonProperty(L"Geometry", L"Edit…", 0xABCDEF, [&](std::uint64_t data) {
        seen = data;
        const CRect rect = row->GetRect();
        // The pixel is read inside the callback, so the pressed face must already be drawn by
        // then; merely invalidating the row would fail. Row coordinates serve as host coordinates
        // because the grid sits at 0, 0 in the host.
        pressed = PixelAt(m_display, native, rect.right - 4, rect.top + 4);
    });
    // The grid owns the row from here and deletes it, hence no delete in the test.
    grid.AddProperty(row);
    host.ShowWindow(SW_SHOW);
    const CRect rect = row->GetRect();
    ASSERT_FALSE(rect.IsRectEmpty());
    // Waits for the white area below the single row, which shows that the grid has painted.
    // Otherwise the released colour below could be sampled from an unpainted window.
    ASSERT_TRUE(PumpUntil([&] { return PixelAt(m_display, native, 150, 100) == 0xFFFFFF; }));
    const unsigned long released = PixelAt(m_display, native, rect.right - 4, rect.top + 4);
    RECT window{};
    ::GetWindowRect(host.m_hWnd, &window);
    // Aims half a row height in from the right edge, in screen coordinates. With the window at 40,
    // a right edge of 300 and a row height of 20, x is 40 + 300 - 10 = 330.
    ClickAt(m_display, window.left + rect.right - grid.GetRowHeight() / 2, window.top + (rect.top + rect.bottom) / 2);
    ASSERT_TRUE(PumpUntil([&] { return seen.has_value(); }));
    EXPECT_EQ(*seen, 0xABCDEFu);
    EXPECT_NE(pressed, released) << "drawn pressed while the callback runs";
    EXPECT_EQ(pressed, 0xCCE4F7u) << "the pressed face";
    EXPECT_FALSE(row->m_bButtonIsDown);
    // The flag is cleared at once, but the released face may need another paint, so this check
    // pumps messages.
    EXPECT_TRUE(PumpUntil([&] { return PixelAt(m_display, native, rect.right - 4, rect.top + 4) == released; }));
    EXPECT_EQ(::GetFocus(), grid.m_hWnd) << "the focus goes back to the grid";
    EXPECT_EQ(grid.GetInPlaceWnd(), nullptr) << "no in-place editor";
}

// Calls OnClickButton directly, without a click on the X server. The row has to pass over the null
// callback, clear its pressed flag and keep its value unmodified.
TEST_F(ButtonRowOnX, AnEmptyCallbackChangesNothing) {
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, AfxRegisterWndClass(0), u"Rows", WS_POPUP, 40, 40, 300, 200, nullptr, nullptr));
    CMFCPropertyGridCtrl grid;
    ASSERT_TRUE(grid.Create(WS_VISIBLE | WS_CHILD, CRect(0, 0, 300, 200), &host, 9));
    auto* row = new ZR::UI::Components::impl::CMFCPropertyGridButtonProperty(L"Secret", L"<Hidden>", 1, nullptr);
    grid.AddProperty(row);
    host.ShowWindow(SW_SHOW);
    row->OnClickButton(CPoint(0, 0));
    EXPECT_FALSE(row->m_bButtonIsDown);
    EXPECT_EQ(CString(row->FormatProperty()), u"<Hidden>");
    EXPECT_FALSE(row->IsModified());
}

} // namespace

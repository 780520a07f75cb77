// A list view's header on a real X server: its columns dragged to another place with the
// marker showing where they go, and its filter bar typed into through XTest.

#include "TestWindows.h"

#include <gtest/gtest.h>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace OutsideTests;
using ZrTesting::ClickAt;
using ZrTesting::ExpectLooksLike;
using ZrTesting::PumpUntil;

namespace {

class HeaderOnX : public ZrTesting::XServerTest<> {
protected:
    static void SetUpTestSuite() { StartXServer({.fonts = ZR_TEST_FONTS_CONF}); }
    // Waits a little with the messages pumped, for the server to show what was drawn.
    static void Settle(int milliseconds = 150) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        PumpUntil([&] { return std::chrono::steady_clock::now() > end; });
    }
};

// Three columns of spans; the list, subclassed as a program's control does, records what its
// header tells it.
struct Spans {
    std::vector<int> FilterChanges; // HDN_FILTERCHANGE's items
    std::vector<int> FilterButtons;
    BOOL AnswerButtons = FALSE;
    WNDPROC ListProcedure = nullptr;
    static LRESULT Hear(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        auto* self = reinterpret_cast<Spans*>(GetWindowLongPtrW(w, GWLP_USERDATA));
        if (m == WM_NOTIFY) {
            const auto* header = reinterpret_cast<const NMHEADERW*>(lp);
            if (header->hdr.code == HDN_FILTERCHANGE)
                self->FilterChanges.push_back(header->iItem);
            if (header->hdr.code == HDN_FILTERBTNCLICK) {
                self->FilterButtons.push_back(reinterpret_cast<const NMHDFILTERBTNCLICK*>(lp)->iItem);
                return self->AnswerButtons;
            }
        }
        return CallWindowProcW(self->ListProcedure, w, m, wp, lp);
    }
    HWND Top = nullptr;
    HWND List = nullptr;
    HWND Header = nullptr;
    HFONT Font =
        CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, u"Segoe UI");

    explicit Spans(DWORD headerStyle = 0) {
        Top = CreateWindowExW(0, TestClass(), u"Spans", WS_POPUP, 40, 40, 280, 140, nullptr, nullptr, nullptr, nullptr);
        List = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 280, 140, Top,
                               reinterpret_cast<HMENU>(5), nullptr, nullptr);
        SetWindowLongPtrW(List, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        ListProcedure = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(List, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(static_cast<WNDPROC>(&Hear))));
        SendMessageW(List, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
        Header = reinterpret_cast<HWND>(SendMessageW(List, LVM_GETHEADER, 0, 0));
        SendMessageW(Header, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
        if (headerStyle != 0)
            SetWindowLongPtrW(Header, GWL_STYLE, GetWindowLongPtrW(Header, GWL_STYLE) | headerStyle);
        const char16_t* titles[] = {u"Span", u"Species", u"Height"};
        const int widths[] = {80, 90, 80};
        for (int c = 0; c < 3; ++c) {
            LVCOLUMNW column{};
            column.mask = LVCF_TEXT | LVCF_WIDTH;
            column.pszText = const_cast<LPWSTR>(titles[c]);
            column.cx = widths[c];
            SendMessageW(List, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
        }
        const char16_t* rows[][3] = {{u"S-1", u"Oak", u"12 m"}, {u"S-2", u"Pine", u"18 m"}, {u"S-3", u"Birch", u"9 m"}};
        for (int r = 0; r < 3; ++r) {
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = r;
            item.pszText = const_cast<LPWSTR>(rows[r][0]);
            SendMessageW(List, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
            for (int c = 1; c < 3; ++c) {
                item.iSubItem = c;
                item.pszText = const_cast<LPWSTR>(rows[r][c]);
                SendMessageW(List, LVM_SETITEMTEXTW, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&item));
            }
        }
        ShowWindow(Top, SW_SHOW);
    }
    ~Spans() {
        DestroyWindow(Top);
        DeleteObject(Font);
    }
    std::vector<int> Order() const {
        std::vector<int> order(3, -1);
        SendMessageW(List, LVM_GETCOLUMNORDERARRAY, 3, reinterpret_cast<LPARAM>(order.data()));
        return order;
    }
    RECT Cell(int row, int subItem) const {
        RECT r{};
        r.top = subItem;
        r.left = LVIR_BOUNDS;
        SendMessageW(List, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
        return r;
    }
    RECT HeaderItem(int index) const {
        RECT r{};
        SendMessageW(Header, HDM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
        return r;
    }
    std::u16string Filter(int index) const {
        char16_t text[64] = {};
        HD_TEXTFILTERW filter{text, 64};
        HDITEMW item{};
        item.mask = HDI_FILTER;
        item.type = HDFT_ISSTRING;
        item.pvFilter = &filter;
        SendMessageW(Header, HDM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
        return text;
    }
};

// The user drags "Height" to the front by its header: while it moves, it follows the pointer
// and a marker stands where it would go; dropped, the cells move with their column.
TEST_F(HeaderOnX, ColumnsAreReorderedByDraggingTheirHeaders) {
    Spans spans;
    SendMessageW(spans.List, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_HEADERDRAGDROP, LVS_EX_HEADERDRAGDROP);
    EXPECT_NE(GetWindowLongPtrW(spans.Header, GWL_STYLE) & HDS_DRAGDROP, 0);
    ASSERT_EQ(spans.Order(), (std::vector<int>{0, 1, 2}));
    Settle();
    RECT window{};
    GetWindowRect(spans.Top, &window);
    const RECT height = spans.HeaderItem(2);
    const int y = window.top + (height.top + height.bottom) / 2;
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), window.left + height.left + 20, y, CurrentTime);
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    XFlush(m_display);
    Settle(50);
    for (const int x : {140, 80, 20, 12}) {
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), window.left + x, y, CurrentTime);
        XFlush(m_display);
        Settle(40);
    }
    Settle();
    const ::Window native = ZRUser_GetNativeWindow(spans.Top);
    EXPECT_EQ(ZrTesting::PixelAt(m_display, native, 0, 10), 0x0078D7u) << "the marker at the front";
    ExpectLooksLike(m_display, native, std::string(ZR_TEST_PICTURES) + "/header-column-drag.png");
    XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
    XFlush(m_display);
    ASSERT_TRUE(PumpUntil([&] { return spans.Order() == std::vector<int>{2, 0, 1}; }));
    EXPECT_EQ(spans.Cell(0, 2).left, 0) << "the heights' cells come first";
    EXPECT_EQ(spans.Cell(0, 1).left, 80 + 80);
    Settle();
    ExpectLooksLike(m_display, native, std::string(ZR_TEST_PICTURES) + "/header-column-dropped.png");

    // The order set by the program; one that does not name every column once is refused.
    int bad[] = {0, 0, 1};
    EXPECT_FALSE(SendMessageW(spans.List, LVM_SETCOLUMNORDERARRAY, 3, reinterpret_cast<LPARAM>(bad)));
    EXPECT_EQ(spans.Order(), (std::vector<int>{2, 0, 1}));
    int back[] = {0, 1, 2};
    EXPECT_TRUE(SendMessageW(spans.List, LVM_SETCOLUMNORDERARRAY, 3, reinterpret_cast<LPARAM>(back)));
    EXPECT_EQ(spans.Cell(0, 2).left, 80 + 90);

    // Without the style the header stays as it is.
    SendMessageW(spans.List, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_HEADERDRAGDROP, 0);
    EXPECT_EQ(GetWindowLongPtrW(spans.Header, GWL_STYLE) & HDS_DRAGDROP, 0);
}

// A click on a filter cell opens it for typing; the parent hears of the filter once the typing
// has rested for the timeout, at once on Return, not for Escape's going back to what was
// heard; a filter button's click is told, and a yes to it is followed by a filter change.
TEST_F(HeaderOnX, TheFilterBarIsTypedIntoAndToldAfterItsTimeout) {
    Spans spans(HDS_FILTERBAR);
    EXPECT_EQ(SendMessageW(spans.Header, HDM_SETFILTERCHANGETIMEOUT, 0, 300), 1000) << "the default";
    Settle();
    RECT header{};
    GetClientRect(spans.Header, &header);
    EXPECT_GE(header.bottom, 2 * 20) << "room for the titles and the filters";
    const RECT first = spans.Cell(0, 0);
    EXPECT_GE(first.top, header.bottom) << "the rows start under the filters";
    RECT window{};
    GetWindowRect(spans.Top, &window);
    const RECT species = spans.HeaderItem(1);
    const int filterY = window.top + header.bottom * 3 / 4;
    XSetInputFocus(m_display, ZRUser_GetNativeWindow(spans.Top), RevertToParent, CurrentTime);
    SetFocus(spans.List);
    ClickAt(m_display, window.left + species.left + 20, filterY);
    HWND edit = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (edit = GetFocus()) != nullptr && GetParent(edit) == spans.Header; }))
        << "the filter cell opens for typing";
    ZrTesting::TypeText(m_display, "pi");
    ASSERT_TRUE(PumpUntil([&] { return spans.Filter(1) == u"pi"; }));
    EXPECT_TRUE(spans.FilterChanges.empty()) << "not while typing";
    ASSERT_TRUE(PumpUntil([&] { return spans.FilterChanges.size() == 1; })) << "after the timeout";
    EXPECT_EQ(spans.FilterChanges[0], 1);
    ZrTesting::TypeText(m_display, "ne");
    Settle(100);
    ExpectLooksLike(m_display, ZRUser_GetNativeWindow(spans.Top),
                    std::string(ZR_TEST_PICTURES) + "/header-filter-typed.png");
    ZrTesting::PressKey(m_display, XK_Return);
    ASSERT_TRUE(PumpUntil([&] { return spans.FilterChanges.size() == 2; })) << "Return tells at once";
    EXPECT_EQ(spans.Filter(1), u"pine");
    EXPECT_NE(GetParent(GetFocus()), spans.Header) << "the edit is gone";
    Settle(400);
    EXPECT_EQ(spans.FilterChanges.size(), 2u) << "told once";

    // Escape goes back to the filter as it was: heard already, so nothing is told.
    EXPECT_TRUE(SendMessageW(spans.Header, HDM_EDITFILTER, 1, FALSE));
    ZrTesting::TypeText(m_display, "x");
    ZrTesting::PressKey(m_display, XK_Escape);
    ASSERT_TRUE(PumpUntil([&] { return GetParent(GetFocus()) != spans.Header; }));
    Settle(400);
    EXPECT_EQ(spans.Filter(1), u"pine");
    EXPECT_EQ(spans.FilterChanges.size(), 2u);

    // The button beside the filter: told, and followed by a filter change when answered yes.
    const RECT span = spans.HeaderItem(0);
    ClickAt(m_display, window.left + span.right - 9, filterY);
    ASSERT_TRUE(PumpUntil([&] { return spans.FilterButtons.size() == 1; }));
    EXPECT_EQ(spans.FilterButtons[0], 0);
    EXPECT_EQ(spans.FilterChanges.size(), 2u);
    spans.AnswerButtons = TRUE;
    ClickAt(m_display, window.left + span.right - 9, filterY);
    ASSERT_TRUE(PumpUntil([&] { return spans.FilterChanges.size() == 3; }));
    EXPECT_EQ(spans.FilterChanges[2], 0);

    // Clearing every filter tells the parent once, for all of them.
    EXPECT_TRUE(SendMessageW(spans.Header, HDM_CLEARFILTER, static_cast<WPARAM>(-1), 0));
    EXPECT_EQ(spans.Filter(1), u"");
    ASSERT_EQ(spans.FilterChanges.size(), 4u);
    EXPECT_EQ(spans.FilterChanges[3], -1);
    EXPECT_FALSE(SendMessageW(spans.Header, HDM_EDITFILTER, 7, FALSE)) << "no such item";
}

} // namespace

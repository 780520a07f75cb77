#include "TestWindows.h"

#include <Outside/Com/Storage.h>
#include <Outside/Gdi/Utf16.h>
#include <Outside/Resources/GlobalMemory.h>
#include <Outside/User/RichEdit.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace OutsideTests;

namespace {

constexpr UINT KeyEscape = 9, KeyDown = 116, KeyReturn = 36;

// A top-level window that records its notifications and commands.
struct Host {
    std::vector<NMLISTVIEW> Changes;
    std::vector<std::pair<UINT, int>> Headers; // code, item
    std::vector<WPARAM> Commands;
    Handler Procedure = [this](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_COMMAND)
            Commands.push_back(wp);
        if (m == WM_NOTIFY) {
            const auto* header = reinterpret_cast<const NMHDR*>(lp);
            if (header->code == LVN_ITEMCHANGED)
                Changes.push_back(*reinterpret_cast<const NMLISTVIEW*>(lp));
            if (header->code == LVN_GETDISPINFOW) {
                auto* info = reinterpret_cast<NMLVDISPINFOW*>(lp);
                const std::u16string text = u"row " + Outside::ToUtf16(std::to_string(info->item.iItem));
                std::copy(text.begin(), text.end(), info->item.pszText);
                info->item.pszText[text.size()] = 0;
            }
        }
        return DefWindowProcW(w, m, wp, lp);
    };
    HWND Top = MakeWindow(&Procedure, 400, 300);
    ~Host() { DestroyWindow(Top); }
    HWND List(DWORD style) {
        HWND list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | style, 0, 0, 380, 280,
                                    Top, reinterpret_cast<HMENU>(static_cast<intptr_t>(3)), nullptr, nullptr);
        LVCOLUMNW column{};
        column.mask = LVCF_WIDTH | LVCF_TEXT;
        column.cx = 100;
        column.pszText = const_cast<LPWSTR>(u"A");
        SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
        return list;
    }
};

void SetState(HWND list, int row, UINT state, UINT mask) {
    LVITEMW item{};
    item.state = state;
    item.stateMask = mask;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

std::vector<int> Selected(HWND list) {
    std::vector<int> rows;
    for (int row = -1;
         (row = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED))) != -1;)
        rows.push_back(row);
    return rows;
}

TEST(ListViewControl, OwnerDataRowsKeepOnlyTheirStatesAndOneFocus) {
    Host host;
    HWND list = host.List(LVS_OWNERDATA);
    SendMessageW(list, LVM_SETITEMCOUNT, 2000000000, 0);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 2000000000);
    SetState(list, 5, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    SetState(list, 1999999999, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(Selected(list), (std::vector<int>{5, 1999999999}));
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 1999999999) << "focus moves";
    ASSERT_EQ(host.Changes.size(), 3u);
    EXPECT_EQ(host.Changes[1].iItem, 5);
    EXPECT_EQ(host.Changes[1].uOldState, static_cast<UINT>(LVIS_SELECTED | LVIS_FOCUSED));
    EXPECT_EQ(host.Changes[1].uNewState, static_cast<UINT>(LVIS_SELECTED));
    EXPECT_EQ(host.Changes[1].uChanged, static_cast<UINT>(LVIF_STATE));
    SetState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 0);
    char16_t text[32] = {};
    LVITEMW item{};
    item.pszText = text;
    item.cchTextMax = 32;
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMTEXTW, 1999999999, reinterpret_cast<LPARAM>(&item)), 14);
    EXPECT_EQ(std::u16string(text), u"row 1999999999");
    SetState(list, 7, LVIS_SELECTED, LVIS_SELECTED);
    SendMessageW(list, LVM_SETITEMCOUNT, 6, 0);
    EXPECT_TRUE(Selected(list).empty()) << "rows past the end lose their states";
    EXPECT_FALSE(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)) >= 0)
        << "an owner-data list stores no items";
}

TEST(ListViewControl, SingleSelectionAndStoredItemsMoveWithInsertions) {
    Host host;
    HWND list = host.List(LVS_SINGLESEL);
    for (int i = 0; i < 3; ++i) {
        std::u16string text = u"item" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = i;
        item.pszText = text.data();
        item.lParam = 100 + i;
        EXPECT_EQ(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), i);
    }
    SetState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
    SetState(list, 2, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(Selected(list), std::vector<int>{2}) << "one selected row";
    LVITEMW first{};
    first.mask = LVIF_TEXT;
    first.iItem = 0;
    first.pszText = const_cast<LPWSTR>(u"new");
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&first));
    EXPECT_EQ(Selected(list), std::vector<int>{3}) << "the state moves with its row";
    SendMessageW(list, LVM_DELETEITEM, 1, 0);
    EXPECT_EQ(Selected(list), std::vector<int>{2});
    char16_t text[16] = {};
    LVITEMW read{};
    read.mask = LVIF_TEXT | LVIF_PARAM;
    read.iItem = 2;
    read.pszText = text;
    read.cchTextMax = 16;
    ASSERT_TRUE(SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&read)));
    EXPECT_EQ(std::u16string(text), u"item2");
    EXPECT_EQ(read.lParam, 102);
}

TEST(ListViewControl, DraggingAHeaderDividerResizesTheColumn) {
    Host host;
    HWND list = host.List(LVS_OWNERDATA);
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    ASSERT_NE(header, nullptr);
    RECT r{};
    SendMessageW(header, HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
    const int y = (r.top + r.bottom) / 2;
    ZRUser_InjectMouse(host.Top, WM_LBUTTONDOWN, r.right, y);
    ZRUser_InjectMouse(host.Top, WM_MOUSEMOVE, r.right + 25, y);
    ZRUser_InjectMouse(host.Top, WM_LBUTTONUP, r.right + 25, y);
    Pump();
    EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0), 125);
    HDHITTESTINFO hit{};
    hit.pt = {10, y};
    EXPECT_EQ(SendMessageW(header, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 0);
    EXPECT_EQ(hit.flags, static_cast<UINT>(HHT_ONHEADER));
    hit.pt = {300, y};
    EXPECT_EQ(SendMessageW(header, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);
}

TEST(ListViewControl, ColumnsWiderThanTheListScrollSidewaysWithTheirHeader) {
    Host host;
    HWND list = host.List(LVS_OWNERDATA);
    for (int c = 1; c < 5; ++c) {
        LVCOLUMNW column{};
        column.mask = LVCF_WIDTH;
        column.cx = 100;
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
    }
    SendMessageW(list, LVM_SETITEMCOUNT, 10, 0);
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    const auto cellLeft = [&](int column) {
        RECT r{};
        r.top = column;
        r.left = LVIR_LABEL;
        SendMessageW(list, LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
        return static_cast<int>(r.left);
    };
    const auto headerLeft = [&] {
        POINT p{0, 0};
        MapWindowPoints(header, list, &p, 1);
        return static_cast<int>(p.x);
    };
    EXPECT_EQ(cellLeft(3), 300);
    SendMessageW(list, WM_HSCROLL, SB_LINERIGHT, 0);
    EXPECT_EQ(cellLeft(3), 280);
    EXPECT_EQ(headerLeft(), -20) << "the header moves with the cells";
    SendMessageW(list, WM_HSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(cellLeft(4) + 100, 380) << "the last column ends at the right edge";
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(list, SB_HORZ, &info));
    EXPECT_EQ(info.nPos, 120);
    SendMessageW(list, WM_HSCROLL, SB_TOP, 0);
    EXPECT_EQ(headerLeft(), 0);
    LVHITTESTINFO hit{};
    hit.pt = {250, 40};
    SendMessageW(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    EXPECT_EQ(hit.iSubItem, 2);
}

// ---- Menus

std::function<void()> g_inside;
void WhenInsideLoop(std::function<void()> user) {
    g_inside = std::move(user);
    SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        auto user = std::move(g_inside);
        if (user)
            user();
    });
}

MENUITEMINFOW StringItem(const char16_t* text, UINT id, UINT state = MFS_ENABLED) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING | MIIM_ID | MIIM_STATE;
    info.dwTypeData = const_cast<LPWSTR>(text);
    info.wID = id;
    info.fState = state;
    return info;
}

TEST(Menus, ItemsByPositionOrIdAndSubmenusGoWithTheirMenu) {
    HMENU menu = CreatePopupMenu();
    HMENU sub = CreatePopupMenu();
    MENUITEMINFOW a = StringItem(u"Alpha", 10), b = StringItem(u"Beta", 20, MFS_CHECKED);
    ASSERT_TRUE(InsertMenuItemW(menu, static_cast<UINT>(-1), TRUE, &a));
    ASSERT_TRUE(InsertMenuItemW(menu, 10, FALSE, &b)) << "before the item with id 10";
    MENUITEMINFOW submenu{};
    submenu.cbSize = sizeof submenu;
    submenu.fMask = MIIM_SUBMENU | MIIM_STRING;
    submenu.hSubMenu = sub;
    submenu.dwTypeData = const_cast<LPWSTR>(u"More");
    ASSERT_TRUE(InsertMenuItemW(menu, static_cast<UINT>(-1), TRUE, &submenu));
    EXPECT_EQ(GetMenuItemCount(menu), 3);
    char16_t text[3] = {};
    MENUITEMINFOW read{};
    read.cbSize = sizeof read;
    read.fMask = MIIM_STRING | MIIM_ID | MIIM_STATE;
    read.dwTypeData = text;
    read.cch = 3;
    ASSERT_TRUE(GetMenuItemInfoW(menu, 0, TRUE, &read));
    EXPECT_EQ(std::u16string(text), u"Be") << "cut to the room given";
    EXPECT_EQ(read.wID, 20u);
    EXPECT_EQ(read.fState, static_cast<UINT>(MFS_CHECKED));
    EXPECT_FALSE(GetMenuItemInfoW(menu, 99, FALSE, &read));
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_FALSE(IsMenu(sub)) << "a submenu is destroyed with its menu";
    EXPECT_FALSE(DestroyMenu(menu));
}

TEST(Menus, TrackingNotifiesTheOwnerOrReturnsTheChoice) {
    Host host;
    HMENU menu = CreatePopupMenu();
    MENUITEMINFOW a = StringItem(u"Grey", 5, MFS_GRAYED), b = StringItem(u"Go", 6);
    InsertMenuItemW(menu, static_cast<UINT>(-1), TRUE, &a);
    InsertMenuItemW(menu, static_cast<UINT>(-1), TRUE, &b);
    WhenInsideLoop([&] {
        ZRUser_InjectKey(host.Top, KeyDown, TRUE);
        ZRUser_InjectKey(host.Top, KeyReturn, TRUE);
    });
    EXPECT_TRUE(TrackPopupMenuEx(menu, 0, 20, 20, host.Top, nullptr));
    Pump();
    EXPECT_EQ(host.Commands, std::vector<WPARAM>{6}) << "the grey item is passed over";
    WhenInsideLoop([] { EndMenu(); });
    EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 20, 20, host.Top, nullptr), 0);
    WhenInsideLoop([] { PostQuitMessage(3); });
    EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 20, 20, host.Top, nullptr), 0);
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit is posted again";
    EXPECT_EQ(msg.wParam, 3u);
    WhenInsideLoop([&] { ZRUser_InjectKey(host.Top, KeyEscape, TRUE); });
    EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 20, 20, host.Top, nullptr), 0);
    EXPECT_FALSE(TrackPopupMenuEx(reinterpret_cast<HMENU>(0x1234), TPM_RETURNCMD, 0, 0, host.Top, nullptr));
    DestroyMenu(menu);
    HMENU empty = CreatePopupMenu();
    WhenInsideLoop([&] {
        for (UINT key : {KeyDown, KeyReturn, KeyEscape})
            ZRUser_InjectKey(host.Top, key, TRUE);
    });
    EXPECT_EQ(TrackPopupMenuEx(empty, TPM_RETURNCMD, 20, 20, host.Top, nullptr), 0) << "an empty menu";
    DestroyMenu(empty);
}

// ---- Rich text, the clipboard and storage

TEST(RichEdit, ColoursFollowTheTextAndParagraphsEndWithOneReturn) {
    Host host;
    HWND edit = CreateWindowExW(0, MSFTEDIT_CLASS, u"", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, 200, 100, host.Top,
                                nullptr, nullptr, nullptr);
    const auto color = [&](COLORREF value, WPARAM scope) {
        CHARFORMAT2W format{};
        format.cbSize = sizeof format;
        format.dwMask = CFM_COLOR;
        format.crTextColor = value;
        SendMessageW(edit, EM_SETCHARFORMAT, scope, reinterpret_cast<LPARAM>(&format));
    };
    const auto select = [&](LONG from, LONG to) {
        CHARRANGE range{from, to};
        SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    };
    color(RGB(1, 2, 3), SCF_SELECTION);
    SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"ab\r\ncd\nef"));
    EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 3);
    char16_t text[32] = {};
    GetWindowTextW(edit, text, 32);
    EXPECT_EQ(std::u16string(text), u"ab\rcd\ref");
    EXPECT_EQ(SendMessageW(edit, EM_LINEINDEX, 2, 0), 6);
    select(3, 5);
    color(RGB(9, 9, 9), SCF_SELECTION);
    CHARFORMAT2W read{};
    read.cbSize = sizeof read;
    select(0, 8);
    EXPECT_EQ(SendMessageW(edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&read)), 0)
        << "mixed colours";
    select(3, 5);
    EXPECT_EQ(SendMessageW(edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&read)), CFM_COLOR);
    EXPECT_EQ(read.crTextColor, RGB(9, 9, 9));
    select(5, 5);
    SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"X"));
    select(5, 6);
    SendMessageW(edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&read));
    EXPECT_EQ(read.crTextColor, RGB(9, 9, 9)) << "typed text takes the colour before it";

    struct Callback final : IRichEditOleCallback {
        int Count = 0;
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG AddRef() override { return static_cast<ULONG>(++Count); }
        ULONG Release() override { return static_cast<ULONG>(--Count); }
        HRESULT GetNewStorage(IStorage**) override { return E_NOTIMPL; }
        HRESULT GetInPlaceContext(IOleInPlaceFrame**, IOleInPlaceUIWindow**, OLEINPLACEFRAMEINFO*) override {
            return E_NOTIMPL;
        }
        HRESULT ShowContainerUI(BOOL) override { return S_OK; }
        HRESULT QueryInsertObject(CLSID*, IStorage*, LONG) override { return S_OK; }
        HRESULT DeleteObject(IOleObject*) override { return S_OK; }
        HRESULT QueryAcceptData(IDataObject*, CLIPFORMAT*, DWORD, BOOL, HANDLE) override { return S_OK; }
        HRESULT ContextSensitiveHelp(BOOL) override { return S_OK; }
        HRESULT GetClipboardData(CHARRANGE*, DWORD, IDataObject**) override { return E_NOTIMPL; }
        HRESULT GetDragDropEffect(BOOL, DWORD, DWORD*) override { return S_OK; }
        HRESULT GetContextMenu(WORD, IOleObject*, CHARRANGE*, HMENU*) override { return E_NOTIMPL; }
    } callback;
    SendMessageW(edit, EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(&callback));
    EXPECT_EQ(callback.Count, 1);
    DestroyWindow(edit);
    EXPECT_EQ(callback.Count, 0) << "the control lets go of it";
}

TEST(Clipboard, TextGoesInAMovableBlockAndComesBack) {
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, nullptr), nullptr);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_FALSE(OpenClipboard(nullptr)) << "open once";
    EXPECT_TRUE(EmptyClipboard());
    // A block with no null at its end: the text stops at the block's end.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 6);
    std::copy_n(u"a\u00E9b", 3, static_cast<char16_t*>(GlobalLock(block)));
    GlobalUnlock(block);
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
    EXPECT_EQ(SetClipboardData(CF_TEXT, block), nullptr);
    HANDLE back = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(back))), u"a\u00E9b");
    GlobalUnlock(back);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard());
}

TEST(Storage, ATemporaryStorageHoldsStreamsAndSubStorages) {
    IStorage* root = nullptr;
    EXPECT_EQ(StgCreateDocfile(u"file.doc", STGM_CREATE | STGM_READWRITE, 0, &root), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(StgCreateDocfile(nullptr, STGM_READ, 0, &root), STG_E_INVALIDFLAG);
    ASSERT_EQ(
        StgCreateDocfile(nullptr, STGM_TRANSACTED | STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, &root),
        S_OK);
    const DWORD mode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    IStorage* first = nullptr;
    ASSERT_EQ(root->CreateStorage(u"", mode, 0, 0, &first), S_OK);
    IStorage* again = nullptr;
    EXPECT_EQ(root->CreateStorage(u"", STGM_READWRITE, 0, 0, &again), STG_E_FILEALREADYEXISTS);
    ASSERT_EQ(root->CreateStorage(u"", mode, 0, 0, &again), S_OK) << "STGM_CREATE replaces";
    IStream* stream = nullptr;
    ASSERT_EQ(first->CreateStream(u"data", mode, 0, 0, &stream), S_OK) << "a replaced storage still works";
    ULONG done = 0;
    EXPECT_EQ(stream->Write("12345", 5, &done), S_OK);
    LARGE_INTEGER move{};
    move.QuadPart = -2;
    ULARGE_INTEGER at{};
    EXPECT_EQ(stream->Seek(move, STREAM_SEEK_END, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 3u);
    IStream* clone = nullptr;
    ASSERT_EQ(stream->Clone(&clone), S_OK);
    stream->Release();
    char buffer[8] = {};
    EXPECT_EQ(clone->Read(buffer, 8, &done), S_FALSE);
    EXPECT_EQ(std::string(buffer, done), "45");
    clone->Release();
    EXPECT_EQ(first->RenameElement(u"data", u"moved"), S_OK);
    EXPECT_EQ(first->OpenStream(u"data", nullptr, STGM_READ, 0, &stream), STG_E_FILENOTFOUND);
    ASSERT_EQ(first->OpenStream(u"moved", nullptr, STGM_READ, 0, &stream), S_OK);
    STATSTG stat{};
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 5u);
    stream->Release();
    EXPECT_EQ(first->DestroyElement(u"moved"), S_OK);
    EXPECT_EQ(first->DestroyElement(u"moved"), STG_E_FILENOTFOUND);
    first->Release();
    again->Release();
    root->Release();
}

} // namespace

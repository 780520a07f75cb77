/*
 * Drives the tree view and image list controls through their messages and through injected mouse
 * and keyboard input, then checks their answers, notifications and painted pixels. Each tree test
 * builds a TreeHost, whose window procedure is the tree's parent: notifications arrive there,
 * those of interest are logged, and OnNotify then gives the answer the tree acts on. The logs grow
 * until a test clears them, so a test clears them before a step whose notes it counts. Input is
 * injected at the top-level window; the tree sits at that window's client origin, so the tree's
 * own points serve for both.
 */
#include "TestWindows.h"

#include <Outside/Gdi/Images.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace OutsideTests;

namespace {

// xkb key codes of the evdev layout.
constexpr UINT KeyUp = 111, KeyDown = 116, KeyLeft = 113, KeyRight = 114, KeyHome = 110, KeyEnd = 115,
               KeyPageDown = 117, KeyAdd = 86, KeySubtract = 82, KeyShift = 50, KeyF10 = 76;

// A notification the tree sent its parent, with what it said.
struct Note {
    UINT Code;
    // A TVE_ value in expansion notes and a TVC_ value in selection notes. Click notes are built
    // from the code alone, so this stays 0 and both items stay null.
    UINT Action = 0;
    HTREEITEM Old = nullptr;
    HTREEITEM New = nullptr;
};

// A top-level window holding a tree, recording its notifications; OnNotify may answer them.
struct TreeHost {
    std::vector<Note> Notes;
    // Handles in the order their deletion was announced. The items are gone by the time a test
    // looks, so the handles serve only for comparison.
    std::vector<HTREEITEM> Deleted;
    std::vector<std::pair<WPARAM, LPARAM>> ContextMenus;
    std::function<LRESULT(NMHDR*)> OnNotify;
    // Captures this, and the window keeps the address of this very member, so a TreeHost must stay
    // where it was built: a copy's lambda would still write to the first host's logs.
    Handler Procedure = [this](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_CONTEXTMENU) {
            ContextMenus.emplace_back(wp, lp);
            return 0;
        }
        if (m != WM_NOTIFY)
            return DefWindowProcW(w, m, wp, lp);
        auto* header = reinterpret_cast<NMHDR*>(lp);
        // A second view of the same lParam, as NMHDR is the first member of NMTREEVIEWW. Its
        // further fields are read only under the codes that carry this structure; the click codes
        // below use the header alone.
        const auto* tree = reinterpret_cast<const NMTREEVIEWW*>(lp);
        switch (header->code) {
        case TVN_SELCHANGINGW:
        case TVN_SELCHANGEDW:
        case TVN_ITEMEXPANDINGW:
        case TVN_ITEMEXPANDEDW:
            // Logged before OnNotify answers, so a change that the handler goes on to refuse still
            // leaves its "changing" or "expanding" note.
            Notes.push_back({header->code, tree->action, tree->itemOld.hItem, tree->itemNew.hItem});
            break;
        case TVN_DELETEITEMW: Deleted.push_back(tree->itemOld.hItem); break;
        case NM_CLICK:
        case NM_DBLCLK:
        case NM_RCLICK: Notes.push_back({header->code}); break;
        default: break;
        }
        // Notifications that are not logged, such as NM_CUSTOMDRAW, reach the handler too. Without
        // a handler the answer is 0, which lets selection and expansion go ahead.
        return OnNotify ? OnNotify(header) : 0;
    };
    // Members are initialised in the order they are declared: Procedure has to exist before Top,
    // whose creation already sends messages to it, and Top before Tree, which needs it as its
    // parent.
    HWND Top = MakeWindow(&Procedure, 300, 200);
    HWND Tree = CreateWindowExW(0, WC_TREEVIEWW, u"", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT, 0, 0,
                                300, 200, Top, reinterpret_cast<HMENU>(7), nullptr, nullptr);
    TreeHost() { ShowWindow(Top, SW_SHOW); }
    // Destroying the top window destroys the tree with it. The members outlive this body, so
    // notifications sent on the way still find the logs.
    ~TreeHost() { DestroyWindow(Top); }

    // Returns null when the tree refuses the insertion. Only text and param are put in the mask,
    // so the item makes no claim of its own about children or state.
    HTREEITEM Add(const char16_t* text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST, LPARAM param = 0) {
        TVINSERTSTRUCTW insert{};
        insert.hParent = parent;
        insert.hInsertAfter = after;
        insert.item.mask = TVIF_TEXT | TVIF_PARAM;
        insert.item.pszText = const_cast<LPWSTR>(text);
        insert.item.lParam = param;
        return TreeView_InsertItem(Tree, &insert);
    }
    std::u16string TextOf(HTREEITEM item) {
        char16_t buffer[128] = {};
        TVITEMW info{};
        info.mask = TVIF_TEXT;
        info.hItem = item;
        info.pszText = buffer;
        info.cchTextMax = 128;
        return TreeView_GetItem(Tree, &info) ? std::u16string(buffer) : u"<none>";
    }
    HTREEITEM Next(HTREEITEM item, UINT code) { return TreeView_GetNextItem(Tree, item, code); }
    // Starts at the top line of the view, so lines scrolled off above it are left out, as are the
    // children of closed items.
    std::vector<std::u16string> Shown() {
        std::vector<std::u16string> texts;
        for (HTREEITEM item = Next(nullptr, TVGN_FIRSTVISIBLE); item != nullptr; item = Next(item, TVGN_NEXTVISIBLE))
            texts.push_back(TextOf(item));
        return texts;
    }
    // With label the rectangle covers the item's text alone, otherwise its whole line. ASSERT
    // macros need a function returning void, so a failure here is only recorded and the empty
    // rectangle is returned.
    RECT Rect(HTREEITEM item, bool label) {
        RECT r{};
        EXPECT_TRUE(TreeView_GetItemRect(Tree, item, &r, label ? TRUE : FALSE));
        return r;
    }
    // Copies the matching notes and removes nothing: a second call returns them again until the
    // test clears Notes.
    std::vector<Note> Take(UINT code) {
        std::vector<Note> out;
        for (const Note& n : Notes)
            if (n.Code == code)
                out.push_back(n);
        return out;
    }
    // Sets no focus itself. Tests first click in the tree or call SetFocus, then send keys.
    void Key(UINT code) {
        ZRUser_InjectKey(Top, code, TRUE);
        ZRUser_InjectKey(Top, code, FALSE);
        Pump();
    }
    void Click(UINT down, UINT up, POINT at) {
        ZRUser_InjectMouse(Top, down, at.x, at.y);
        ZRUser_InjectMouse(Top, up, at.x, at.y);
        Pump();
    }
};

POINT Middle(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

TEST(TreeView, InsertsWhereAskedAndWalksItsItems) {
    TreeHost host;
    // B comes first, A goes in front of it, D at the end and C right after B, so the order is A,
    // B, C, D although the handles were made as b, a, d, c.
    HTREEITEM b = host.Add(u"B");
    HTREEITEM a = host.Add(u"A", TVI_ROOT, TVI_FIRST);
    HTREEITEM d = host.Add(u"D");
    HTREEITEM c = host.Add(u"C", TVI_ROOT, b);
    ASSERT_TRUE(a && b && c && d);
    EXPECT_EQ(host.Next(nullptr, TVGN_ROOT), a);
    EXPECT_EQ(host.Shown(), (std::vector<std::u16string>{u"A", u"B", u"C", u"D"}));
    HTREEITEM child = host.Add(u"B1", b, TVI_LAST, 42);
    HTREEITEM first = host.Add(u"B0", b, TVI_FIRST);
    EXPECT_EQ(host.Next(b, TVGN_CHILD), first);
    EXPECT_EQ(host.Next(first, TVGN_NEXT), child);
    EXPECT_EQ(host.Next(child, TVGN_PREVIOUS), first);
    EXPECT_EQ(host.Next(child, TVGN_PARENT), b);
    EXPECT_EQ(host.Next(b, TVGN_PARENT), nullptr);
    EXPECT_EQ(host.Next(nullptr, TVGN_CHILD), a) << "the roots are the children of TVI_ROOT";
    // Four roots and two children: the count includes items hidden under a closed parent, unlike
    // the shown lines checked next.
    EXPECT_EQ(TreeView_GetCount(host.Tree), 6u);
    EXPECT_EQ(host.Shown().size(), 4u) << "B is closed";
    EXPECT_EQ(host.Add(u"x", child, a), nullptr) << "after an item of another parent";
    EXPECT_EQ(host.Add(u"x", reinterpret_cast<HTREEITEM>(999999)), nullptr) << "no such parent";

    TVITEMW info{};
    info.mask = TVIF_PARAM | TVIF_CHILDREN | TVIF_STATE;
    info.hItem = child;
    // Only state bits inside this mask are asked for; TVIS_EXPANDED, tested below, is one of them.
    info.stateMask = 0xFF;
    ASSERT_TRUE(TreeView_GetItem(host.Tree, &info));
    EXPECT_EQ(info.lParam, 42);
    EXPECT_EQ(info.cChildren, 0);
    info.hItem = b;
    ASSERT_TRUE(TreeView_GetItem(host.Tree, &info));
    // A flag and not a count: B has two children and still answers 1.
    EXPECT_EQ(info.cChildren, 1);
    EXPECT_EQ(info.state & TVIS_EXPANDED, 0u);
    TVITEMW rename{};
    rename.mask = TVIF_TEXT | TVIF_STATE;
    rename.hItem = d;
    rename.pszText = const_cast<LPWSTR>(u"Delta");
    rename.state = TVIS_BOLD;
    rename.stateMask = TVIS_BOLD;
    ASSERT_TRUE(TreeView_SetItem(host.Tree, &rename));
    EXPECT_EQ(host.TextOf(d), u"Delta");
    EXPECT_EQ(SendMessageW(host.Tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(d), TVIS_BOLD), TVIS_BOLD);
    info.hItem = reinterpret_cast<HTREEITEM>(999999);
    EXPECT_FALSE(TreeView_GetItem(host.Tree, &info));
    // The setter answers the colour it replaces. -1 stands for "no colour set yet", so the second
    // call is the one that proves the first was stored.
    EXPECT_EQ(TreeView_SetBkColor(host.Tree, RGB(1, 2, 3)), static_cast<COLORREF>(-1));
    EXPECT_EQ(TreeView_SetBkColor(host.Tree, RGB(4, 5, 6)), RGB(1, 2, 3));
}

TEST(TreeView, ExpandingNotifiesAndShowsChildrenMadeThen) {
    TreeHost host;
    HTREEITEM layer = host.Add(u"Layer");
    // An empty child gives the layer something to open before its real children exist.
    HTREEITEM placeholder = host.Add(u"", layer);
    host.Add(u"Other");
    // The shape view's way: the placeholder goes and the real children come when it opens.
    host.OnNotify = [&](NMHDR* header) -> LRESULT {
        const auto* note = reinterpret_cast<const NMTREEVIEWW*>(header);
        // Acts only once the item has opened; without the action test, closing it would rebuild
        // the children too.
        if (header->code == TVN_ITEMEXPANDEDW && note->action == TVE_EXPAND) {
            SendMessageW(host.Tree, WM_SETREDRAW, FALSE, 0);
            // Asks for the first child afresh each round, because a deleted handle can no longer
            // lead to its sibling.
            while (HTREEITEM child = host.Next(note->itemNew.hItem, TVGN_CHILD))
                TreeView_DeleteItem(host.Tree, child);
            for (const char16_t* text : {u"Shape 1", u"Shape 2"})
                host.Add(text, note->itemNew.hItem);
            SendMessageW(host.Tree, WM_SETREDRAW, TRUE, 0);
        }
        return 0;
    };
    ASSERT_TRUE(TreeView_Expand(host.Tree, layer, TVE_EXPAND));
    // The deletions and insertions made inside the handler add nothing to Notes; the deletion is
    // logged in Deleted instead.
    ASSERT_EQ(host.Notes.size(), 2u);
    EXPECT_EQ(host.Notes[0].Code, TVN_ITEMEXPANDINGW);
    EXPECT_EQ(host.Notes[1].Code, TVN_ITEMEXPANDEDW);
    for (const Note& n : host.Notes) {
        EXPECT_EQ(n.New, layer);
        EXPECT_EQ(n.Action, static_cast<UINT>(TVE_EXPAND));
    }
    EXPECT_EQ(host.Shown(), (std::vector<std::u16string>{u"Layer", u"Shape 1", u"Shape 2", u"Other"}));
    EXPECT_EQ(host.Deleted, std::vector<HTREEITEM>{placeholder});

    // Once expanded, TVM_EXPAND changes the item silently; the user's toggles always tell.
    host.Notes.clear();
    ASSERT_TRUE(TreeView_Expand(host.Tree, layer, TVE_COLLAPSE));
    EXPECT_TRUE(host.Notes.empty());
    EXPECT_EQ(host.Shown().size(), 2u);
    const RECT row = host.Rect(layer, false);
    const RECT label = host.Rect(layer, true);
    TVHITTESTINFO hit{};
    // Ten pixels left of the text and halfway down the line lies on the expand button; the hit
    // test confirms this before the point is clicked.
    hit.pt = {label.left - 10, (row.top + row.bottom) / 2};
    ASSERT_EQ(TreeView_HitTest(host.Tree, &hit), layer);
    EXPECT_EQ(hit.flags, static_cast<UINT>(TVHT_ONITEMBUTTON));
    host.Click(WM_LBUTTONDOWN, WM_LBUTTONUP, hit.pt);
    EXPECT_EQ(host.Take(TVN_ITEMEXPANDEDW).size(), 1u) << "a click on the button";
    // Opening by click runs the handler again: the two shapes are deleted and two new ones added,
    // so the lines are again Layer, two shapes and Other.
    EXPECT_EQ(host.Shown().size(), 4u);
    host.Notes.clear();
    TreeView_SelectItem(host.Tree, layer);
    // The layer is open at this point, so minus closes it and plus opens it again, which is the
    // order of the two actions checked below.
    host.Key(KeySubtract);
    host.Key(KeyAdd);
    const auto expanded = host.Take(TVN_ITEMEXPANDEDW);
    ASSERT_EQ(expanded.size(), 2u);
    EXPECT_EQ(expanded[0].Action, static_cast<UINT>(TVE_COLLAPSE));
    EXPECT_EQ(expanded[1].Action, static_cast<UINT>(TVE_EXPAND));

    // A parent that refuses keeps the item as it is.
    host.OnNotify = [](NMHDR* header) -> LRESULT { return header->code == TVN_ITEMEXPANDINGW ? TRUE : 0; };
    host.Notes.clear();
    host.Key(KeyLeft);
    // Left on an open item asks to close it. The refusal leaves the question in the log but no
    // "expanded" note, and all four lines stay.
    EXPECT_EQ(host.Take(TVN_ITEMEXPANDINGW).size(), 1u);
    EXPECT_TRUE(host.Take(TVN_ITEMEXPANDEDW).empty());
    EXPECT_EQ(host.Shown().size(), 4u);
    // An item without children has nothing to open.
    HTREEITEM other = host.Next(layer, TVGN_NEXT);
    EXPECT_FALSE(TreeView_Expand(host.Tree, other, TVE_EXPAND));
}

TEST(TreeView, ClicksAndKeysMoveTheSelectionAndSayFromWhere) {
    TreeHost host;
    HTREEITEM a = host.Add(u"Alpha");
    HTREEITEM a1 = host.Add(u"Alpha one", a);
    HTREEITEM b = host.Add(u"Beta");
    HTREEITEM c = host.Add(u"Gamma");
    host.Click(WM_LBUTTONDOWN, WM_LBUTTONUP, Middle(host.Rect(b, true)));
    auto changed = host.Take(TVN_SELCHANGEDW);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].Old, nullptr);
    EXPECT_EQ(changed[0].New, b);
    EXPECT_EQ(changed[0].Action, static_cast<UINT>(TVC_BYMOUSE));
    EXPECT_EQ(host.Take(NM_CLICK).size(), 1u);
    EXPECT_EQ(host.Next(nullptr, TVGN_CARET), b);

    // Starting from Beta: Down reaches Gamma and stops there, Up returns to Beta and Home goes to
    // Alpha. The first Right only opens Alpha, the second enters its child, and Left returns to
    // the parent. End goes to Gamma, and Page Down has nowhere further to go.
    const std::pair<UINT, HTREEITEM> steps[] = {{KeyDown, c}, {KeyDown, c},  {KeyUp, b},
                                                {KeyHome, a}, {KeyRight, a}, {KeyRight, a1},
                                                {KeyLeft, a}, {KeyEnd, c},   {KeyPageDown, c}};
    for (const auto& [key, expected] : steps) {
        host.Notes.clear();
        HTREEITEM before = host.Next(nullptr, TVGN_CARET);
        host.Key(key);
        EXPECT_EQ(host.Next(nullptr, TVGN_CARET), expected) << "key " << key;
        changed = host.Take(TVN_SELCHANGEDW);
        // A key that leaves the caret in place must not announce a change. This covers the second
        // Down, the Right that only opens Alpha, and Page Down on the last line.
        if (expected == before) {
            EXPECT_TRUE(changed.empty()) << "key " << key;
            continue;
        }
        ASSERT_EQ(changed.size(), 1u) << "key " << key;
        EXPECT_EQ(changed[0].Old, before);
        EXPECT_EQ(changed[0].New, expected);
        EXPECT_EQ(changed[0].Action, static_cast<UINT>(TVC_BYKEYBOARD));
        EXPECT_EQ(host.Take(TVN_SELCHANGINGW).size(), 1u);
    }
    EXPECT_EQ(SendMessageW(host.Tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(c), TVIS_SELECTED), TVIS_SELECTED);
    EXPECT_EQ(SendMessageW(host.Tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(a), TVIS_SELECTED), 0);

    // A parent that refuses the change keeps the caret.
    host.OnNotify = [](NMHDR* header) -> LRESULT { return header->code == TVN_SELCHANGINGW ? TRUE : 0; };
    EXPECT_FALSE(TreeView_SelectItem(host.Tree, a));
    EXPECT_EQ(host.Next(nullptr, TVGN_CARET), c);
}

TEST(TreeView, DeletingTheSelectionMovesItOnceToTheNextThePreviousOrTheParent) {
    TreeHost host;
    HTREEITEM parent = host.Add(u"Parent");
    HTREEITEM one = host.Add(u"One", parent);
    HTREEITEM two = host.Add(u"Two", parent);
    HTREEITEM three = host.Add(u"Three", parent);
    HTREEITEM deep = host.Add(u"Deep", two);
    TreeView_Expand(host.Tree, parent, TVE_EXPAND);
    TreeView_Expand(host.Tree, two, TVE_EXPAND);
    // The cases build on each other. Deep is selected inside the deleted Two, so the caret goes to
    // Two's next sibling, Three. Three has no next sibling, so One follows; One is then the last
    // child, so the parent does.
    const struct {
        HTREEITEM Select;
        HTREEITEM Delete;
        HTREEITEM Then;
    } cases[] = {{deep, two, three}, {three, three, one}, {one, one, parent}};
    for (const auto& c : cases) {
        ASSERT_TRUE(TreeView_SelectItem(host.Tree, c.Select));
        // Cleared after the selection, which logs a change of its own, so that only the change
        // caused by the deletion is counted.
        host.Notes.clear();
        host.Deleted.clear();
        ASSERT_TRUE(TreeView_DeleteItem(host.Tree, c.Delete));
        EXPECT_EQ(host.Next(nullptr, TVGN_CARET), c.Then);
        const auto changed = host.Take(TVN_SELCHANGEDW);
        ASSERT_EQ(changed.size(), 1u);
        EXPECT_EQ(changed[0].Old, c.Select);
        EXPECT_EQ(changed[0].New, c.Then);
        EXPECT_EQ(changed[0].Action, static_cast<UINT>(TVC_UNKNOWN));
        EXPECT_EQ(host.Deleted.back(), c.Delete) << "children are announced before their parent";
    }
    // Deleted is cleared for each case, so this holds the last case alone: One went without
    // children.
    EXPECT_EQ(host.Deleted.size(), 1u);
    EXPECT_EQ(TreeView_GetCount(host.Tree), 1u);
    host.Add(u"More");
    host.Notes.clear();
    ASSERT_TRUE(TreeView_DeleteAllItems(host.Tree));
    EXPECT_EQ(TreeView_GetCount(host.Tree), 0u);
    EXPECT_EQ(host.Next(nullptr, TVGN_CARET), nullptr);
    EXPECT_TRUE(host.Take(TVN_SELCHANGEDW).empty()) << "nothing is left to select";
    EXPECT_FALSE(TreeView_DeleteItem(host.Tree, parent)) << "gone already";
}

TEST(TreeView, NothingIsPaintedWhileRedrawIsOff) {
    TreeHost host;
    int paints = 0;
    host.OnNotify = [&](NMHDR* header) -> LRESULT {
        // Counts only the stage that opens a paint pass, so one pass adds one however many items
        // it draws.
        if (header->code == NM_CUSTOMDRAW && reinterpret_cast<NMCUSTOMDRAW*>(header)->dwDrawStage == CDDS_PREPAINT)
            ++paints;
        return CDRF_DODEFAULT;
    };
    host.Add(u"First");
    UpdateWindow(host.Top);
    Pump();
    // Shows that the counter works; without this the zero expected below would prove nothing.
    ASSERT_GT(paints, 0);
    SendMessageW(host.Tree, WM_SETREDRAW, FALSE, 0);
    paints = 0;
    for (int i = 0; i < 50; ++i)
        host.Add(u"Item");
    InvalidateRect(host.Tree, nullptr, TRUE);
    UpdateWindow(host.Top);
    Pump();
    EXPECT_EQ(paints, 0);
    SendMessageW(host.Tree, WM_SETREDRAW, TRUE, 0);
    UpdateWindow(host.Top);
    Pump();
    EXPECT_GT(paints, 0);
}

TEST(TreeView, CustomDrawTellsLevelsAndPaintsTheColoursSet) {
    TreeHost host;
    HTREEITEM layer = host.Add(u"Layer", TVI_ROOT, TVI_LAST, 1);
    HTREEITEM shape = host.Add(u"Shape", layer, TVI_LAST, 2);
    TreeView_Expand(host.Tree, layer, TVE_EXPAND);
    std::vector<std::pair<LPARAM, int>> levels;
    host.OnNotify = [&](NMHDR* header) -> LRESULT {
        if (header->code != NM_CUSTOMDRAW)
            return 0;
        auto* draw = reinterpret_cast<NMTVCUSTOMDRAW*>(header);
        // Asks for a call per item. Without this answer the item stage would not be sent and
        // levels would stay empty.
        if (draw->nmcd.dwDrawStage == CDDS_PREPAINT)
            return CDRF_NOTIFYITEMDRAW;
        if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
            levels.emplace_back(draw->nmcd.lItemlParam, draw->iLevel);
            if (draw->nmcd.lItemlParam == 2) {
                // The tree reads the colours back from this structure after the handler returns,
                // so they have to be written into it and not into a copy.
                draw->clrTextBk = RGB(185, 212, 235);
                draw->clrText = RGB(173, 48, 152);
                return CDRF_NOTIFYPOSTPAINT;
            }
        }
        return CDRF_DODEFAULT;
    };
    InvalidateRect(host.Tree, nullptr, TRUE);
    UpdateWindow(host.Top);
    Pump();
    // At least two, since a further paint pass would append the same levels again; the first two
    // entries are the ones checked.
    ASSERT_GE(levels.size(), 2u);
    EXPECT_EQ(levels[0], (std::pair<LPARAM, int>{1, 0}));
    EXPECT_EQ(levels[1], (std::pair<LPARAM, int>{2, 1}));
    const RECT label = host.Rect(shape, true);
    // One pixel in from the label's corner, to read the background and not a letter.
    EXPECT_EQ(ZRUser_ReadPixel(host.Top, label.left + 1, label.top + 1), RGB(185, 212, 235));
    const RECT other = host.Rect(layer, true);
    EXPECT_EQ(ZRUser_ReadPixel(host.Top, other.left + 1, other.top + 1), RGB(255, 255, 255));
}

TEST(TreeView, RightClicksAskForTheContextMenuInScreenPoints) {
    TreeHost host;
    HTREEITEM item = host.Add(u"Item");
    const POINT at = Middle(host.Rect(item, true));
    host.Click(WM_RBUTTONDOWN, WM_RBUTTONUP, at);
    EXPECT_EQ(host.Take(NM_RCLICK).size(), 1u);
    ASSERT_EQ(host.ContextMenus.size(), 1u);
    POINT screen = at;
    // The click was given in client points, while WM_CONTEXTMENU carries screen points, so the
    // expected point is converted.
    ClientToScreen(host.Tree, &screen);
    EXPECT_EQ(host.ContextMenus[0].first, reinterpret_cast<WPARAM>(host.Tree));
    EXPECT_EQ(GET_X_LPARAM(host.ContextMenus[0].second), screen.x);
    EXPECT_EQ(GET_Y_LPARAM(host.ContextMenus[0].second), screen.y);
    // A parent that answers the click shows its own menu.
    host.OnNotify = [](NMHDR* header) -> LRESULT { return header->code == NM_RCLICK ? 1 : 0; };
    host.Click(WM_RBUTTONDOWN, WM_RBUTTONUP, at);
    // Still one: the non-zero answer to NM_RCLICK kept the second WM_CONTEXTMENU from being sent.
    EXPECT_EQ(host.ContextMenus.size(), 1u);
    // Shift+F10 from the keyboard: no point.
    SetFocus(host.Tree);
    // Shift is pressed and released separately because Key lets go of its key at once, and F10 has
    // to arrive while Shift is down.
    ZRUser_InjectKey(host.Top, KeyShift, TRUE);
    host.Key(KeyF10);
    ZRUser_InjectKey(host.Top, KeyShift, FALSE);
    Pump();
    ASSERT_EQ(host.ContextMenus.size(), 2u);
    EXPECT_EQ(GET_X_LPARAM(host.ContextMenus[1].second), -1);
    EXPECT_EQ(GET_Y_LPARAM(host.ContextMenus[1].second), -1);
}

TEST(TreeView, ScrollsToWhatIsSelectedOrMadeVisible) {
    TreeHost host;
    std::vector<HTREEITEM> items;
    for (int i = 0; i < 100; ++i)
        items.push_back(host.Add(u"Row"));
    HTREEITEM hidden = host.Add(u"Inside", items[50]);
    UpdateWindow(host.Top);
    SCROLLINFO bar{sizeof bar, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(host.Tree, SB_VERT, &bar));
    // A hundred lines numbered from 0 to 99; the child inside the closed row 50 takes no line yet.
    EXPECT_EQ(bar.nMax, 99);
    const int page = static_cast<int>(SendMessageW(host.Tree, TVM_GETVISIBLECOUNT, 0, 0));
    EXPECT_EQ(static_cast<int>(bar.nPage), page);
    EXPECT_LT(page, 100);
    TreeView_SelectItem(host.Tree, items[0]);
    SetFocus(host.Tree);
    host.Key(KeyEnd);
    EXPECT_EQ(host.Next(nullptr, TVGN_CARET), items[99]);
    // The last line ends up at the bottom, so the top one is 100 less a page: with a page of 10,
    // row 90.
    EXPECT_EQ(host.Next(nullptr, TVGN_FIRSTVISIBLE), items[static_cast<std::size_t>(100 - page)]);
    RECT client{};
    GetClientRect(host.Tree, &client);
    const RECT last = host.Rect(items[99], false);
    EXPECT_GE(last.top, 0);
    EXPECT_LE(last.bottom, client.bottom);
    SendMessageW(host.Tree, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
    // One wheel notch forward scrolls three lines up: with a page of 10, from row 90 to row 87.
    EXPECT_EQ(host.Next(nullptr, TVGN_FIRSTVISIBLE), items[static_cast<std::size_t>(100 - page - 3)]);
    // Made visible: its parent opens (telling the parent) and the lines scroll to it.
    host.Notes.clear();
    ASSERT_TRUE(TreeView_EnsureVisible(host.Tree, hidden));
    EXPECT_EQ(host.Take(TVN_ITEMEXPANDEDW).size(), 1u);
    const RECT inside = host.Rect(hidden, false);
    EXPECT_GE(inside.top, 0);
    EXPECT_LE(inside.bottom, client.bottom);
    TVHITTESTINFO hit{};
    hit.pt = {10, -5};
    EXPECT_EQ(TreeView_HitTest(host.Tree, &hit), nullptr);
    EXPECT_EQ(hit.flags, static_cast<UINT>(TVHT_ABOVE));
    // A double click on an item opens or closes it.
    ASSERT_TRUE(TreeView_EnsureVisible(host.Tree, items[50]));
    host.Notes.clear();
    const POINT on = Middle(host.Rect(items[50], true));
    // Two ordinary press and release pairs at one point: the second press has to be recognised as
    // the double click, as no double-click message is injected.
    ZRUser_InjectMouse(host.Top, WM_LBUTTONDOWN, on.x, on.y);
    ZRUser_InjectMouse(host.Top, WM_LBUTTONUP, on.x, on.y);
    ZRUser_InjectMouse(host.Top, WM_LBUTTONDOWN, on.x, on.y);
    ZRUser_InjectMouse(host.Top, WM_LBUTTONUP, on.x, on.y);
    Pump();
    EXPECT_EQ(host.Take(NM_DBLCLK).size(), 1u);
    // EnsureVisible had opened this row to show its child, so the double click closes it.
    EXPECT_EQ(SendMessageW(host.Tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(items[50]), TVIS_EXPANDED), 0);
}

TEST(TreeView, SelectionShowsWithoutFocusOnlyWhenAskedAndFullRowsSelectAcross) {
    struct Case {
        DWORD Style;
        bool ShownUnfocused;
        bool Across;
    };
    for (const Case& c : {Case{0, false, false}, Case{TVS_SHOWSELALWAYS, true, false},
                          Case{TVS_SHOWSELALWAYS | TVS_FULLROWSELECT, true, true}}) {
        TreeHost host;
        // The style is added to a tree that already exists, so it has to take effect without being
        // given at creation.
        SetWindowLongPtrW(host.Tree, GWL_STYLE, GetWindowLongPtrW(host.Tree, GWL_STYLE) | c.Style);
        SetWindowTheme(host.Tree, u"Explorer", nullptr);
        HTREEITEM first = host.Add(u"First");
        HTREEITEM second = host.Add(u"Second");
        TreeView_SelectItem(host.Tree, first);
        SetFocus(host.Top); // away from the tree
        InvalidateRect(host.Tree, nullptr, TRUE);
        UpdateWindow(host.Top);
        const RECT label = host.Rect(first, true);
        EXPECT_EQ(ZRUser_ReadPixel(host.Top, label.left + 1, label.top + 1),
                  c.ShownUnfocused ? RGB(217, 217, 217) : RGB(255, 255, 255))
            << c.Style;
        // A click right of the label selects only across full rows.
        const RECT row = host.Rect(second, false);
        // Five pixels from the right end of the line, well past the short text, so without
        // full-row selection the caret stays on the first item.
        host.Click(WM_LBUTTONDOWN, WM_LBUTTONUP, {row.right - 5, (row.top + row.bottom) / 2});
        EXPECT_EQ(host.Next(nullptr, TVGN_CARET), c.Across ? second : first) << c.Style;
        UpdateWindow(host.Top);
        if (c.Across) {
            EXPECT_EQ(ZRUser_ReadPixel(host.Top, row.right - 5, row.top + 1), RGB(204, 232, 255)) << "the whole row";
        }
    }
}

TEST(TreeView, TextsAndChildrenMayComeFromTheParent) {
    TreeHost host;
    int asked = 0;
    host.OnNotify = [&](NMHDR* header) -> LRESULT {
        if (header->code != TVN_GETDISPINFOW)
            return 0;
        auto* info = reinterpret_cast<NMTVDISPINFOW*>(header);
        ++asked;
        if ((info->item.mask & TVIF_TEXT) != 0) {
            // Builds one digit from the param, which works for 0 to 9; the items here carry 1 and
            // 2.
            const std::u16string text = u"Layer " + std::u16string(1, static_cast<char16_t>(u'0' + info->item.lParam));
            std::copy(text.begin(), text.end(), info->item.pszText);
            // The copy above brings no terminator, so it is written separately into the tree's
            // buffer.
            info->item.pszText[text.size()] = 0;
        }
        if ((info->item.mask & TVIF_CHILDREN) != 0)
            info->item.cChildren = info->item.lParam == 2 ? 1 : 0;
        return 0;
    };
    HTREEITEM items[2];
    for (int i = 0; i < 2; ++i) {
        TVINSERTSTRUCTW insert{};
        insert.hParent = TVI_ROOT;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
        // Neither text nor child flag is stored with the item: both callback values make the tree
        // ask its parent when it needs them.
        insert.item.pszText = LPSTR_TEXTCALLBACKW;
        insert.item.lParam = i + 1;
        insert.item.cChildren = I_CHILDRENCALLBACK;
        items[i] = TreeView_InsertItem(host.Tree, &insert);
    }
    EXPECT_EQ(host.TextOf(items[0]), u"Layer 1");
    EXPECT_EQ(host.TextOf(items[1]), u"Layer 2");
    EXPECT_GT(asked, 0);
    EXPECT_FALSE(TreeView_Expand(host.Tree, items[0], TVE_EXPAND)) << "the parent says it has no children";
    host.Notes.clear();
    // No child item exists; the parent's answer of 1 is enough for the tree to start opening.
    EXPECT_TRUE(TreeView_Expand(host.Tree, items[1], TVE_EXPAND)) << "children to come";
    EXPECT_EQ(host.Take(TVN_ITEMEXPANDINGW).size(), 1u);
}

TEST(TreeView, SizesFollowTheDpi) {
    // A window takes its thread's awareness when it is created, so this comes before the hosts are
    // built.
    const DPI_AWARENESS_CONTEXT previous = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    ZRUser_SetSystemDpi(96);
    int indent96, height96;
    {
        TreeHost host;
        indent96 = static_cast<int>(SendMessageW(host.Tree, TVM_GETINDENT, 0, 0));
        height96 = static_cast<int>(SendMessageW(host.Tree, TVM_GETITEMHEIGHT, 0, 0));
    }
    ZRUser_SetSystemDpi(192);
    {
        TreeHost host;
        EXPECT_EQ(SendMessageW(host.Tree, TVM_GETINDENT, 0, 0), 2 * indent96);
        // The indent must double exactly, but the row height may fall up to 8 short: a height of
        // 18 at 96 dpi needs at least 28 here.
        EXPECT_GE(SendMessageW(host.Tree, TVM_GETITEMHEIGHT, 0, 0), 2 * height96 - 8);
    }
    ZRUser_SetSystemDpi(0);
    // The thread's awareness would outlast this test, so the earlier context is put back for those
    // that follow.
    SetThreadDpiAwarenessContext(previous);
}

// A bitmap strip is cut into pictures of the list's width; icons are scaled to the list's
// size; bad handles and indices are refused.
TEST(ImageList, HoldsPicturesOfOneSize) {
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32, 4, 4);
    ASSERT_NE(list, nullptr);
    int width = 0, height = 0;
    EXPECT_TRUE(ImageList_GetIconSize(list, &width, &height));
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 16);
    // 53 pixels wide: three pictures of 16 and 5 pixels over.
    HBITMAP strip = CreateBitmap(16 * 3 + 5, 16, 1, 32, nullptr);
    EXPECT_EQ(ImageList_Add(list, strip, nullptr), 0) << "three whole pictures; the rest is left";
    EXPECT_EQ(ImageList_GetImageCount(list), 3);
    // The answer is the index of the first picture added, here 3, after the three already in the
    // list.
    EXPECT_EQ(ImageList_Add(list, strip, nullptr), 3);
    EXPECT_EQ(ImageList_GetImageCount(list), 6);
    HBITMAP narrow = CreateBitmap(8, 16, 1, 32, nullptr);
    EXPECT_EQ(ImageList_Add(list, narrow, nullptr), -1) << "narrower than one picture";
    EXPECT_EQ(ImageList_Add(list, nullptr, nullptr), -1);
    EXPECT_TRUE(ImageList_Remove(list, 1));
    EXPECT_EQ(ImageList_GetImageCount(list), 5);
    // Five pictures are left, with indices 0 to 4, so 5 is just past the end.
    EXPECT_FALSE(ImageList_Remove(list, 5));
    EXPECT_EQ(ImageList_ReplaceIcon(list, 7, nullptr), -1);
    // Index -1 removes all pictures at once.
    EXPECT_TRUE(ImageList_Remove(list, -1));
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
    EXPECT_FALSE(ImageList_Draw(list, 0, nullptr, 0, 0, ILD_NORMAL));
    EXPECT_TRUE(ImageList_Destroy(list));
    EXPECT_FALSE(ImageList_Destroy(list)) << "once only";
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
    EXPECT_EQ(ImageList_Create(0, 16, ILC_COLOR32, 1, 1), nullptr);
    // The list copies the pixels it is given, so the bitmaps still belong to the test and are
    // deleted here.
    DeleteObject(strip);
    DeleteObject(narrow);
}

// The tree keeps both lists and answers the one it had; its rows are as high as a picture
// needs; other kinds of list are refused.
TEST(TreeView, KeepsItsImageListsAndMakesRoomForThem) {
    TreeHost host;
    HTREEITEM item = host.Add(u"Layer");
    const int plain = static_cast<int>(SendMessageW(host.Tree, TVM_GETITEMHEIGHT, 0, 0));
    HIMAGELIST images = ImageList_Create(24, 24, ILC_COLOR32, 1, 1);
    HIMAGELIST states = ImageList_Create(12, 12, ILC_COLOR32, 1, 1);
    RECT before{};
    TreeView_GetItemRect(host.Tree, item, &before, TRUE);
    EXPECT_EQ(TreeView_SetImageList(host.Tree, images, TVSIL_NORMAL), nullptr);
    EXPECT_EQ(TreeView_SetImageList(host.Tree, states, TVSIL_STATE), nullptr);
    // The null answer alone would also fit "no earlier list", so the two reads below confirm that
    // neither list was replaced.
    EXPECT_EQ(TreeView_SetImageList(host.Tree, images, 1), nullptr) << "no such kind";
    EXPECT_EQ(TreeView_GetImageList(host.Tree, TVSIL_NORMAL), images);
    EXPECT_EQ(TreeView_GetImageList(host.Tree, TVSIL_STATE), states);
    // The taller of the two wins: a picture needs 24 and 2 more, 26, unless the text rows were
    // already higher.
    EXPECT_EQ(static_cast<int>(SendMessageW(host.Tree, TVM_GETITEMHEIGHT, 0, 0)), std::max(plain, 24 + 2));
    RECT after{};
    TreeView_GetItemRect(host.Tree, item, &after, TRUE);
    // The label moves right by 39 in all.
    EXPECT_EQ(after.left - before.left, 12 + 24 + 3) << "the state picture, then the picture and a gap";
    // Setting null detaches the list and hands it back. The tree does not own its lists, so the
    // test destroys them after detaching both.
    EXPECT_EQ(TreeView_SetImageList(host.Tree, nullptr, TVSIL_NORMAL), images);
    EXPECT_EQ(TreeView_SetImageList(host.Tree, nullptr, TVSIL_STATE), states);
    EXPECT_EQ(static_cast<int>(SendMessageW(host.Tree, TVM_GETITEMHEIGHT, 0, 0)), plain);
    ImageList_Destroy(images);
    ImageList_Destroy(states);
}

} // namespace

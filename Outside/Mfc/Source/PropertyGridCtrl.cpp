// The property grid control: layout, drawing, selection, folding and in-place editing.

#include <Outside/Mfc/AfxPropertyGridCtrl.h>
#include <Outside/Mfc/AfxRibbonBar.h>

#include "WindowParts.h"

#include <algorithm>

// Draws and edits a tree of named values as a two-column list inside one window. Rows flattens the
// tree into the rows shown, and AdjustLayout turns that list into rectangles stored in the
// properties themselves; painting, hit testing, the tip and the editor then read those rectangles.
// A change to the tree, folding, scroll position or size therefore has to go through AdjustLayout
// before the result can be seen or clicked. One editor can be open at a time, and it belongs to
// the selected property: EditItem opens it, EndEditItem closes it and tells the owner window about
// a changed value.
IMPLEMENT_DYNAMIC(CMFCPropertyGridCtrl, CWnd)

// The in-place editor: Enter commits, Escape discards, the grid keeps the focus rules.
class CPropertyGridInPlace : public CWnd {
public:
    explicit CPropertyGridInPlace(CMFCPropertyGridCtrl* grid) : m_grid(grid) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Claims all keys, so that inside a dialog Enter, Escape and the arrows reach the editor
        // rather than the dialog's own key handling.
        if (message == WM_GETDLGCODE)
            return DLGC_WANTALLKEYS | DLGC_WANTCHARS | DLGC_WANTARROWS;
        if (message == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
            if (!m_grid->SendMessage(WM_GETDLGCODE)) {
            }
            // A successful EndEditItem destroys this window, and PostNcDestroy then deletes this
            // object. The grid pointer is copied to the stack first, and no member may be read
            // after the call.
            CMFCPropertyGridCtrl* grid = m_grid;
            if (wParam == VK_RETURN)
                grid->EndEditItem(TRUE);
            else
                grid->EndEditItem(FALSE);
            return 0;
        }
        // Up and Down step the value of a row that has a spin button but no list. In a list row
        // the keys go on to the combo box, which uses them to move through its options.
        if (message == WM_KEYDOWN && (wParam == VK_UP || wParam == VK_DOWN)) {
            CMFCPropertyGridProperty* row = m_grid->GetCurSel();
            if (row != nullptr && (row->m_dwFlags & AFX_PROP_HAS_SPIN) != 0 &&
                (row->m_dwFlags & AFX_PROP_HAS_LIST) == 0) {
                row->SpinBy(wParam == VK_UP ? 1 : -1);
                return 0;
            }
        }
        // The key press is followed by its character. If a commit was refused, the editor is still
        // open and receives it, and a single-line edit control would beep.
        if (message == WM_CHAR && (wParam == u'\r' || wParam == 0x1B))
            return 0;
        return CWnd::WindowProc(message, wParam, lParam);
    }
    // The object lives on the heap and frees itself with its window, so code that closes the
    // editor calls DestroyWindow and never delete.
    void PostNcDestroy() override { delete this; }

private:
    CMFCPropertyGridCtrl* m_grid;
};

BEGIN_MESSAGE_MAP(CMFCPropertyGridCtrl, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_KEYDOWN()
ON_WM_VSCROLL()
ON_WM_MOUSEWHEEL()
ON_WM_GETDLGCODE()
ON_WM_DESTROY()
ON_WM_MOUSEMOVE()
ON_WM_TIMER()
ON_MESSAGE(WM_SETFONT, OnSetFont)
ON_MESSAGE(WM_GETFONT, OnGetFont)
END_MESSAGE_MAP()

CMFCPropertyGridCtrl::CMFCPropertyGridCtrl() { std::fill(std::begin(m_colors), std::end(m_colors), CLR_INVALID); }

// The top-level properties belong to the grid once AddProperty has accepted them, as do both
// fonts, so callers must not delete either.
CMFCPropertyGridCtrl::~CMFCPropertyGridCtrl() {
    for (CMFCPropertyGridProperty* property : m_lstProps)
        delete property;
    m_lstProps.clear();
    if (m_hFont != nullptr)
        DeleteObject(m_hFont);
    if (m_hFontBold != nullptr)
        DeleteObject(m_hFontBold);
}

// The grid draws with copies of the font it is given, regular and bold.
LRESULT CMFCPropertyGridCtrl::OnSetFont(WPARAM wParam, LPARAM lParam) {
    LOGFONTW font{};
    // GetObjectW returns the number of bytes it wrote, so a handle that is not a font fails the
    // size test and the current fonts stay in use.
    if (wParam == 0 || GetObjectW(reinterpret_cast<HGDIOBJ>(wParam), sizeof font, &font) != sizeof font)
        return 0;
    HFONT regular = CreateFontIndirectW(&font);
    font.lfWeight = FW_BOLD;
    HFONT bold = CreateFontIndirectW(&font);
    // Both new fonts must exist before the old pair is released. If one fails, the other is freed
    // and the grid goes on with the fonts it had.
    if (regular == nullptr || bold == nullptr) {
        if (regular != nullptr)
            DeleteObject(regular);
        if (bold != nullptr)
            DeleteObject(bold);
        return 0;
    }
    if (m_hFont != nullptr)
        DeleteObject(m_hFont);
    if (m_hFontBold != nullptr)
        DeleteObject(m_hFontBold);
    m_hFont = regular;
    m_hFontBold = bold;
    // The header and an open editor hold the font handle themselves and must be given the new one,
    // since the old one has just been deleted.
    if (m_wndHeader.m_hWnd != nullptr)
        m_wndHeader.SetFont(m_hFont, FALSE);
    if (m_pInPlace != nullptr)
        m_pInPlace->SetFont(m_hFont, FALSE);
    AdjustLayout();
    if (lParam != 0)
        Invalidate();
    return 0;
}

// The handle returned still belongs to the grid and dies with the next accepted WM_SETFONT, so a
// caller must not delete or keep it.
LRESULT CMFCPropertyGridCtrl::OnGetFont(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(m_hFont); }

BOOL CMFCPropertyGridCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // Without CS_DBLCLKS the window would never receive the double-click message that
    // OnLButtonDblClk handles.
    LPCTSTR className = AfxRegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW));
    // WS_CLIPCHILDREN keeps row painting from drawing over the header, the scroll bar and the open
    // editor. Size messages can arrive during this call, before those children exist, which is why
    // AdjustLayout tests their handles.
    if (!CWnd::CreateEx(0, className, nullptr, style | WS_CHILD | WS_CLIPCHILDREN, rect, parent, id))
        return FALSE;
    // A negative height asks for the height of the characters without the internal leading; a
    // positive one would mean the whole cell.
    m_hFont = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, u"Segoe UI");
    m_hFontBold = CreateFontW(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, u"Segoe UI");
    m_wndHeader.CreateEx(0, WC_HEADERW, nullptr, WS_CHILD | WS_VISIBLE | HDS_HORZ, CRect(0, 0, 0, 0), this, 1);
    m_wndHeader.SetFont(m_hFont, FALSE);
    for (int i = 0; i < 2; ++i) {
        HDITEMW item{};
        item.mask = HDI_TEXT | HDI_WIDTH;
        item.pszText = const_cast<LPWSTR>(i == 0 ? m_strHeaderLeft.GetString() : m_strHeaderRight.GetString());
        // A provisional width: AdjustLayout, called at the end of Create, sets both header items
        // to the real column widths.
        item.cxy = 100;
        m_wndHeader.SendMessage(HDM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
    m_wndScrollVert.CreateEx(0, u"ScrollBar", nullptr, WS_CHILD | SBS_VERT, CRect(0, 0, 0, 0), this, 2);
    CRect client;
    GetClientRect(&client);
    m_nLeftColumnWidth = client.Width() / 2;
    AdjustLayout();
    return TRUE;
}

// Looks up one of seven colors by index: background, text, group background, group text,
// description background, description text, line. The index is not checked and must be 0 to 6. An
// entry left at CLR_INVALID falls back to the table of the current look, so colors can be
// overridden one by one.
COLORREF CMFCPropertyGridCtrl::Color(int which) const {
    if (m_colors[which] != CLR_INVALID)
        return m_colors[which];
    static const COLORREF classic[] = {RGB(255, 255, 255),    RGB(0, 0, 0), RGB(0xF0, 0xF0, 0xF0), RGB(0, 0, 0),
                                       RGB(0xF0, 0xF0, 0xF0), RGB(0, 0, 0), RGB(0xF0, 0xF0, 0xF0)};
    static const COLORREF dotNet[] = {RGB(255, 255, 255),    RGB(0, 0, 0), RGB(0xE3, 0xE3, 0xE3), RGB(0, 0, 0),
                                      RGB(0xF0, 0xF0, 0xF0), RGB(0, 0, 0), RGB(0xE3, 0xE3, 0xE3)};
    return m_bVSDotNetLook ? dotNet[which] : classic[which];
}

void CMFCPropertyGridCtrl::SetCustomColors(COLORREF background, COLORREF text, COLORREF groupBackground,
                                           COLORREF groupText, COLORREF descriptionBackground, COLORREF descriptionText,
                                           COLORREF line) {
    // The order here is the index order that Color and GetCustomColors rely on, so all three have
    // to change together.
    const COLORREF given[] = {background,      text, groupBackground, groupText, descriptionBackground,
                              descriptionText, line};
    std::copy(std::begin(given), std::end(given), m_colors);
    // A dark background gets the dark look of the header and the scroll bar too.
    const bool dark =
        background != CLR_INVALID && GetRValue(background) + GetGValue(background) + GetBValue(background) < 384;
    // The darkness test adds the three channels, 765 at most, and takes a sum below 384 as dark:
    // RGB(32, 32, 32) gives 96 and is dark, white gives 765 and is light. CLR_INVALID counts as
    // light. Passing a null theme name puts a child back to its normal theme.
    for (CWnd* child : {&m_wndHeader, &m_wndScrollVert})
        if (child->m_hWnd != nullptr)
            SetWindowTheme(child->m_hWnd, dark ? u"DarkMode_Explorer" : nullptr, nullptr);
    if (m_hWnd != nullptr)
        Invalidate();
}

void CMFCPropertyGridCtrl::GetCustomColors(COLORREF& background, COLORREF& text, COLORREF& groupBackground,
                                           COLORREF& groupText, COLORREF& descriptionBackground,
                                           COLORREF& descriptionText, COLORREF& line) const {
    // These are the raw entries, so CLR_INVALID tells the caller that the color comes from the
    // current look.
    background = m_colors[0];
    text = m_colors[1];
    groupBackground = m_colors[2];
    groupText = m_colors[3];
    descriptionBackground = m_colors[4];
    descriptionText = m_colors[5];
    line = m_colors[6];
}

void CMFCPropertyGridCtrl::SetBoolLabels(LPCTSTR trueText, LPCTSTR falseText) {
    m_strTrue = trueText;
    m_strFalse = falseText;
    std::vector<CMFCPropertyGridProperty*> all;
    for (CMFCPropertyGridProperty* property : m_lstProps)
        property->SetOwnerList(this);
    if (m_hWnd != nullptr)
        Invalidate();
}

void CMFCPropertyGridCtrl::SetLeftColumnWidth(int width) {
    // A negative width becomes 0, and AdjustLayout replaces 0, or a width as large as the list,
    // with half the list. Create sets the column to half as well, so a chosen width has to be set
    // after it.
    m_nLeftColumnWidth = std::max(width, 0);
    AdjustLayout();
}

// Takes ownership of a top-level property and returns its index. Null, a property that already has
// a parent and one already in the list are refused with -1, and then the caller still owns it;
// accepting a duplicate would delete it twice later.
int CMFCPropertyGridCtrl::AddProperty(CMFCPropertyGridProperty* property, BOOL redraw, BOOL adjustLayout) {
    if (property == nullptr || property->m_pParent != nullptr ||
        std::find(m_lstProps.begin(), m_lstProps.end(), property) != m_lstProps.end())
        return -1;
    property->SetOwnerList(this);
    m_lstProps.push_back(property);
    if (adjustLayout)
        AdjustLayout();
    if (redraw && m_hWnd != nullptr)
        RedrawWindow();
    return static_cast<int>(m_lstProps.size()) - 1;
}

// Drops the grid's own pointers to a property that is about to go away. It must run while the
// property is still alive, because it reads its fields.
void CMFCPropertyGridCtrl::ForgetProperty(CMFCPropertyGridProperty* property) {
    // Hiding the tip also resets m_pTipProperty, which might otherwise point to the deleted
    // property.
    ShowToolTip(nullptr);
    // The walk climbs from the selection through its parents, so deleting a group also clears a
    // selection that lies deeper inside it.
    for (CMFCPropertyGridProperty* at = m_pSel; at != nullptr; at = at->m_pParent) {
        if (at == property) {
            if (property->m_bInPlaceEdit)
                EndEditItem(FALSE);
            m_pSel = nullptr;
            break;
        }
    }
}

// Removes a property at any depth. The pointer comes by reference so that a top-level property
// leaves the caller with null after it is deleted.
BOOL CMFCPropertyGridCtrl::DeleteProperty(CMFCPropertyGridProperty*& property, BOOL redraw, BOOL adjustLayout) {
    if (property == nullptr)
        return FALSE;
    auto found = std::find(m_lstProps.begin(), m_lstProps.end(), property);
    BOOL removed = FALSE;
    if (found != m_lstProps.end()) {
        // Has to come before the erase and delete, while the selection and the property can still
        // be examined.
        ForgetProperty(property);
        m_lstProps.erase(found);
        delete property;
        property = nullptr;
        removed = TRUE;
    } else {
        // A property that is not at the top is offered to each top-level property in turn, until
        // one reports that it removed it.
        for (CMFCPropertyGridProperty* top : m_lstProps) {
            if (top->RemoveSubItem(property, TRUE)) {
                removed = TRUE;
                break;
            }
        }
    }
    if (removed && adjustLayout)
        AdjustLayout();
    if (removed && redraw && m_hWnd != nullptr)
        RedrawWindow();
    return removed;
}

void CMFCPropertyGridCtrl::RemoveAll() {
    // The edit is discarded first because EndEditItem works on m_pSel, which must still point to a
    // living property. After that the tip and selection are dropped, and then the properties can
    // be deleted.
    EndEditItem(FALSE);
    ShowToolTip(nullptr);
    m_pSel = nullptr;
    for (CMFCPropertyGridProperty* property : m_lstProps)
        delete property;
    m_lstProps.clear();
    m_nScrollPos = 0;
    AdjustLayout();
}

CMFCPropertyGridProperty* CMFCPropertyGridCtrl::GetProperty(int index) const {
    return index >= 0 && index < GetPropertyCount() ? m_lstProps[static_cast<size_t>(index)] : nullptr;
}

namespace {
// Searches depth first and tests a property before its children, so with equal data the one
// nearest the top of its branch wins. With deep off, just the property itself is tested.
CMFCPropertyGridProperty* FindData(CMFCPropertyGridProperty* property, DWORD_PTR data, BOOL deep) {
    if (property->GetData() == data)
        return property;
    if (!deep)
        return nullptr;
    for (int i = 0; i < property->GetSubItemsCount(); ++i) {
        if (auto* found = FindData(property->GetSubItem(i), data, deep))
            return found;
    }
    return nullptr;
}
} // namespace

CMFCPropertyGridProperty* CMFCPropertyGridCtrl::FindItemByData(DWORD_PTR data, BOOL searchSubItems) const {
    for (CMFCPropertyGridProperty* property : m_lstProps) {
        if (auto* found = FindData(property, data, searchSubItems))
            return found;
    }
    return nullptr;
}

// The rows shown, in order: a tree by groups, or every value row by name in alphabetic mode.
void CMFCPropertyGridCtrl::Rows(CMFCPropertyGridProperty* property, int level,
                                std::vector<CMFCPropertyGridProperty*>& out) const {
    // An invisible property hides its whole subtree, in both modes.
    if (!property->m_bVisible)
        return;
    // The level is stored on the property as a side effect; HitTest, DrawRow and ShowToolTip later
    // turn it into an indent. In alphabetic mode it is 0 for every row.
    property->m_nLevel = level;
    if (m_bAlphabeticMode) {
        // Alphabetic mode leaves out plain groups but still visits their children, whether the
        // group is open or closed. A value list counts as a single row and its parts are not
        // listed.
        if (!property->m_bGroup || property->m_bIsValueList || property->m_pParent != nullptr)
            if (!property->m_bGroup || property->m_bIsValueList)
                out.push_back(property);
        if (!property->m_bIsValueList)
            for (CMFCPropertyGridProperty* child : property->m_lstSubItems)
                Rows(child, 0, out);
        return;
    }
    out.push_back(property);
    // In tree mode a closed property ends its branch, so nothing below it gets a row or a
    // rectangle.
    if (property->m_bExpanded)
        for (CMFCPropertyGridProperty* child : property->m_lstSubItems)
            Rows(child, level + 1, out);
}

void CMFCPropertyGridCtrl::Rows(std::vector<CMFCPropertyGridProperty*>& out) const {
    for (CMFCPropertyGridProperty* property : m_lstProps)
        Rows(property, 0, out);
    // The sort ignores case and is stable, so rows with equal names keep their order from the
    // tree.
    if (m_bAlphabeticMode)
        std::stable_sort(out.begin(), out.end(),
                         [](auto* a, auto* b) { return CString(a->GetName()).CompareNoCase(b->GetName()) < 0; });
}

// Computes every rectangle the grid uses. The order matters: areas first, then the row count and
// scroll range, then the list width without the scroll bar, then the columns, and last the rows
// and the editor that depend on them.
void CMFCPropertyGridCtrl::AdjustLayout() {
    // Without a window there is nothing to measure. This lets the setters be called before Create,
    // which runs the layout itself.
    if (m_hWnd == nullptr)
        return;
    CRect client;
    GetClientRect(&client);
    m_nHeaderHeight = m_bHeaderCtrl ? m_nRowHeight + 2 : 0;
    // Each description row is four pixels lower than a list row, plus eight for the borders. With
    // a row height of 20 and three rows that is 3 * 16 + 8 = 56.
    const int description = m_bDescriptionArea ? m_nDescrRows * (m_nRowHeight - 4) + 8 : 0;
    // The lower bound keeps the description from sliding up over the header when the window is
    // very low.
    m_rectDescr = CRect(client.left, std::max(client.top + m_nHeaderHeight, client.bottom - description), client.right,
                        client.bottom);
    // With a description shown, the list stops three pixels above it; DrawDescription paints that
    // strip.
    m_rectList =
        CRect(client.left, client.top + m_nHeaderHeight, client.right, m_rectDescr.top - (description ? 3 : 0));

    std::vector<CMFCPropertyGridProperty*> rows;
    Rows(rows);
    // Whole rows alone count: a list 105 high with rows of 20 shows five, and the last five pixels
    // stay blank.
    m_nVisibleRows = std::max(0, m_rectList.Height() / m_nRowHeight);
    const int total = static_cast<int>(rows.size());
    const bool scroll = total > m_nVisibleRows;
    // The scroll position is put into range here, so callers may store any value. With 30 rows and
    // 10 visible it ends up between 0 and 20.
    m_nScrollPos = std::clamp(m_nScrollPos, 0, std::max(0, total - m_nVisibleRows));
    const int scrollWidth = scroll ? 17 : 0;
    if (m_wndScrollVert.m_hWnd != nullptr) {
        // Placed while the right edge of m_rectList still includes the bar; the list is narrowed
        // further down.
        m_wndScrollVert.MoveWindow(m_rectList.right - 17, m_rectList.top, 17, m_rectList.Height(), FALSE);
        m_wndScrollVert.ShowWindow(scroll ? SW_SHOWNA : SW_HIDE);
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        info.nMin = 0;
        // The maximum is the index of the last row. Windows stops the thumb at nMax - nPage + 1,
        // so for 30 rows and a page of 10 that is 29 - 10 + 1 = 20, the same limit as the clamp
        // above.
        info.nMax = std::max(0, total - 1);
        info.nPage = static_cast<UINT>(m_nVisibleRows);
        info.nPos = m_nScrollPos;
        SetScrollInfo(m_wndScrollVert.m_hWnd, SB_CTL, &info, TRUE);
    }
    m_rectList.right -= scrollWidth;
    // Checked after the list has been narrowed. A column that would leave no room for values, or
    // none for names, goes back to half the width.
    if (m_nLeftColumnWidth <= 0 || m_nLeftColumnWidth >= m_rectList.Width())
        m_nLeftColumnWidth = m_rectList.Width() / 2;

    if (m_wndHeader.m_hWnd != nullptr) {
        m_wndHeader.ShowWindow(m_bHeaderCtrl ? SW_SHOWNA : SW_HIDE);
        m_wndHeader.MoveWindow(client.left, client.top, client.Width(), m_nHeaderHeight, FALSE);
        // The header spans the full client width, scroll bar included, so the second title takes
        // all that the first column leaves.
        const int widths[] = {m_nLeftColumnWidth, client.Width() - m_nLeftColumnWidth};
        const CString* titles[] = {&m_strHeaderLeft, &m_strHeaderRight};
        for (int i = 0; i < 2; ++i) {
            HDITEMW item{};
            item.mask = HDI_WIDTH | HDI_TEXT;
            item.cxy = widths[i];
            item.pszText = const_cast<LPWSTR>(titles[i]->GetString());
            m_wndHeader.SendMessage(HDM_SETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        }
    }

    std::vector<CMFCPropertyGridProperty*> all;
    // Every rectangle in the tree is emptied first. An empty rectangle is how the rest of the code
    // knows that a row is folded away, hidden or scrolled out, and a stale one would still be
    // painted and clicked.
    std::function<void(CMFCPropertyGridProperty*)> clear = [&](CMFCPropertyGridProperty* property) {
        property->m_Rect = CRect();
        property->m_rectButton = CRect();
        for (CMFCPropertyGridProperty* child : property->m_lstSubItems)
            clear(child);
    };
    for (CMFCPropertyGridProperty* property : m_lstProps)
        clear(property);
    // Rows inside the scrolled window get their place. With a list top of 22, a row height of 20
    // and a scroll position of 4, row 6 starts at 22 + 2 * 20 = 62.
    for (int i = m_nScrollPos; i < total && i - m_nScrollPos < m_nVisibleRows; ++i) {
        CMFCPropertyGridProperty* property = rows[static_cast<size_t>(i)];
        const int top = m_rectList.top + (i - m_nScrollPos) * m_nRowHeight;
        property->m_Rect = CRect(m_rectList.left, top, m_rectList.right, top + m_nRowHeight);
        if (!property->m_bGroup || property->m_bIsValueList) {
            // The button is nearly square and sits at the right end of the value; plain groups
            // never get one.
            if (property->HasButton())
                property->m_rectButton =
                    CRect(m_rectList.right - m_nRowHeight + 1, top + 1, m_rectList.right, top + m_nRowHeight - 1);
        }
    }
    // Comes after the rows because the editor follows the new rectangle of its property.
    ReposEditor();
    Invalidate();
}

// The value cell starts one pixel right of the divider, leaves the bottom pixel to the grid line
// and stops at the button, so an open editor does not cover the button. The row needs a current
// rectangle from AdjustLayout.
CRect CMFCPropertyGridCtrl::ValueRect(const CMFCPropertyGridProperty* property) const {
    CRect value = property->m_Rect;
    value.left = m_rectList.left + m_nLeftColumnWidth + 1;
    value.bottom -= 1;
    if (!property->m_rectButton.IsRectEmpty())
        value.right = property->m_rectButton.left;
    return value;
}

void CMFCPropertyGridCtrl::ReposEditor() {
    if (m_pInPlace == nullptr || m_pSel == nullptr)
        return;
    // When the row is folded or scrolled away, the editor is hidden but kept, together with the
    // text typed so far.
    if (m_pSel->m_Rect.IsRectEmpty()) {
        m_pInPlace->ShowWindow(SW_HIDE);
        return;
    }
    CRect value = ValueRect(m_pSel);
    const bool combo = (m_pSel->m_dwFlags & AFX_PROP_HAS_LIST) != 0;
    // A combo box counts its dropped list in its window height, hence the extra 120. An edit
    // control is inset instead, so that its text sits inside the cell.
    m_pInPlace->MoveWindow(value.left + (combo ? 0 : 3), value.top + (combo ? 0 : 2), value.Width() - (combo ? 0 : 3),
                           combo ? value.Height() + 120 : value.Height() - 2);
    m_pInPlace->ShowWindow(SW_SHOW);
}

// Moves the selection; null clears it. An edit still open on the old row is discarded, so a caller
// that wants to keep the typed text has to call EndEditItem(TRUE) first, as EditItem and
// OnLButtonDown do.
void CMFCPropertyGridCtrl::SetCurSel(CMFCPropertyGridProperty* property, BOOL redraw) {
    if (property == m_pSel)
        return;
    // Must happen before m_pSel changes, because EndEditItem finds the edited property through it.
    if (m_pSel != nullptr && m_pSel->m_bInPlaceEdit)
        EndEditItem(FALSE);
    CMFCPropertyGridProperty* old = m_pSel;
    m_pSel = property;
    if (redraw) {
        // Two rows and the description change their look, so the rest of the list is not
        // repainted.
        if (old != nullptr)
            InvalidateRect(&old->m_Rect, TRUE);
        if (property != nullptr)
            InvalidateRect(&property->m_Rect, TRUE);
        InvalidateRect(&m_rectDescr, TRUE);
        UpdateWindow();
    }
}

// Finds the row under a point and, on request, its area: 0 for the name, 1 for the value, 2 for
// the fold box, 3 for the button, and -1 when no row is hit. It uses the rectangles of the last
// AdjustLayout, in which rows out of view are empty and can't match.
CMFCPropertyGridProperty* CMFCPropertyGridCtrl::HitTest(CPoint point, int* area) const {
    if (area != nullptr)
        *area = -1;
    std::vector<CMFCPropertyGridProperty*> rows;
    Rows(rows);
    for (CMFCPropertyGridProperty* property : rows) {
        if (!property->m_Rect.PtInRect(point))
            continue;
        if (area != nullptr) {
            const int indent = m_nRowHeight * property->m_nLevel;
            // The fold zone reaches from the left edge of the list to the end of the box column,
            // indent included. At level 1 with a row height of 20, the first 40 pixels fold the
            // row. Alphabetic mode has no fold boxes.
            if (property->m_bGroup && !m_bAlphabeticMode && point.x < m_rectList.left + indent + m_nRowHeight)
                *area = 2;
            else if (!property->m_rectButton.IsRectEmpty() && property->m_rectButton.PtInRect(point))
                *area = 3;
            else if (point.x > m_rectList.left + m_nLeftColumnWidth &&
                     (!property->m_bGroup || property->m_bIsValueList))
                *area = 1;
            else
                *area = 0;
        }
        return property;
    }
    return nullptr;
}

void CMFCPropertyGridCtrl::EnsureVisible(CMFCPropertyGridProperty* property, BOOL expandParents) {
    if (property == nullptr)
        return;
    // The parents are opened before the rows are collected, because a property below a closed one
    // has no row to scroll to.
    if (expandParents)
        for (CMFCPropertyGridProperty* at = property->m_pParent; at != nullptr; at = at->m_pParent)
            at->m_bExpanded = TRUE;
    std::vector<CMFCPropertyGridProperty*> rows;
    Rows(rows);
    auto found = std::find(rows.begin(), rows.end(), property);
    if (found == rows.end())
        return;
    const int index = static_cast<int>(found - rows.begin());
    // Scrolls as little as possible. With 10 visible rows and position 0, row 12 gives 12 - 10 + 1
    // = 3 and becomes the last row shown.
    if (index < m_nScrollPos)
        m_nScrollPos = index;
    else if (index >= m_nScrollPos + m_nVisibleRows)
        m_nScrollPos = index - m_nVisibleRows + 1;
    AdjustLayout();
}

void CMFCPropertyGridCtrl::ExpandAll(BOOL expand) {
    // The recursion also enters closed groups, so groups out of sight change too. The flag is set
    // directly and the layout runs once at the end.
    std::function<void(CMFCPropertyGridProperty*)> each = [&](CMFCPropertyGridProperty* property) {
        if (property->m_bGroup)
            property->m_bExpanded = expand;
        for (CMFCPropertyGridProperty* child : property->m_lstSubItems)
            each(child);
    };
    for (CMFCPropertyGridProperty* property : m_lstProps)
        each(property);
    AdjustLayout();
}

CWnd* CMFCPropertyGridCtrl::GetInPlaceWnd() const { return m_pInPlace; }

// Opens the in-place editor for a value: a combo box for a row with options, otherwise an edit
// control. Returns FALSE for null, a disabled row, a plain group, a failed window or a previous
// edit whose text is refused. The point passed in is not used.
BOOL CMFCPropertyGridCtrl::EditItem(CMFCPropertyGridProperty* property, LPPOINT) {
    if (property == nullptr || !property->m_bEnabled || (property->m_bGroup && !property->m_bIsValueList))
        return FALSE;
    // A color property gets the plain text editor even if it is flagged as having a list.
    const bool list = (property->m_dwFlags & AFX_PROP_HAS_LIST) != 0 &&
                      !property->IsKindOf(RUNTIME_CLASS(CMFCPropertyGridColorProperty));
    // A text row with editing off still opens, read-only: its text can be selected and copied.
    const bool readOnly = !property->m_bAllowEdit && !list;
    // Commits the previous edit first. If its text does not parse, that editor stays open and no
    // new one is made.
    if (m_pInPlace != nullptr && !EndEditItem(TRUE))
        return FALSE;
    // The selection has to move before the editor is recorded, because ReposEditor and EndEditItem
    // take the edited property from m_pSel.
    SetCurSel(property, TRUE);
    EnsureVisible(property);
    auto* editor = new CPropertyGridInPlace(this);
    // The editor is created empty and invisible; ReposEditor gives it its place and shows it once
    // it has been filled.
    const CRect none(0, 0, 0, 0);
    BOOL made = FALSE;
    if (list) {
        // A row that allows editing takes typed text too (not the true/false rows).
        const bool typing = property->m_bAllowEdit && property->m_varValue.vt != VT_BOOL;
        made = editor->CreateEx(0, u"ComboBox", nullptr,
                                WS_CHILD | WS_VSCROLL | (typing ? CBS_DROPDOWN | CBS_AUTOHSCROLL : CBS_DROPDOWNLIST),
                                none, this, AFX_PROPLIST_ID_INPLACE);
    } else {
        made = editor->CreateEx(0, u"Edit", nullptr, WS_CHILD | ES_AUTOHSCROLL | (readOnly ? ES_READONLY : 0), none,
                                this, AFX_PROPLIST_ID_INPLACE);
    }
    if (!made) {
        delete editor;
        return FALSE;
    }
    editor->SetFont(m_hFont, FALSE);
    const CString text = property->FormatProperty();
    if (list) {
        // Stays -1 if the current text equals none of the options, which makes CB_SETCURSEL clear
        // the selection.
        int current = -1;
        for (int i = 0; i < property->GetOptionCount(); ++i) {
            editor->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(property->GetOption(i)));
            if (text == property->GetOption(i))
                current = i;
        }
        editor->SendMessage(CB_SETCURSEL, static_cast<WPARAM>(current), 0);
        // The low two style bits hold the combo box type. A value that is not among the options
        // can be shown just by the type with a text field, so it is written there.
        if (current < 0 && (editor->GetStyle() & 0x3) == CBS_DROPDOWN)
            editor->SetWindowText(text);
    } else {
        editor->SetWindowText(text);
        // Selects the whole text, so that typing replaces it.
        editor->SendMessage(EM_SETSEL, 0, -1);
    }
    // The grid and the property are marked as editing after the window exists, so a failed
    // creation leaves no half-open state behind.
    m_pInPlace = editor;
    property->m_pWndInPlace = editor;
    property->m_bInPlaceEdit = TRUE;
    ReposEditor();
    editor->SetFocus();
    return TRUE;
}

// Closes the editor, saving the text or dropping it. TRUE means that no editor is open any more,
// also when there was none; FALSE means that the text was refused, and callers then give up the
// click, scroll or new edit they had begun.
BOOL CMFCPropertyGridCtrl::EndEditItem(BOOL updateData) {
    if (m_pInPlace == nullptr)
        return TRUE;
    CMFCPropertyGridProperty* property = m_pSel;
    // If the selection is missing or not marked as edited, there is no property to write to, so
    // the window is just destroyed.
    if (property == nullptr || !property->m_bInPlaceEdit) {
        CWnd* editor = m_pInPlace;
        m_pInPlace = nullptr;
        editor->DestroyWindow();
        return TRUE;
    }
    if (updateData) {
        if (!property->OnUpdateValue())
            return FALSE; // the text does not parse: the editor stays open
    } else {
        // Clearing the flag makes sure that a discarded edit is not reported to the owner.
        property->m_bValueChanged = FALSE;
    }
    const bool changed = property->m_bValueChanged;
    property->m_bValueChanged = FALSE;
    // All pointers and flags are reset before the window is destroyed. A message sent during the
    // destruction that leads back here then finds no open editor and returns.
    CWnd* editor = m_pInPlace;
    m_pInPlace = nullptr;
    property->m_pWndInPlace = nullptr;
    property->m_bInPlaceEdit = FALSE;
    // Asked before the window is gone. The grid takes the focus back just when the editor had it,
    // so it does not pull the focus from a control the user has moved to.
    const bool hadFocus = ::GetFocus() == editor->m_hWnd;
    editor->DestroyWindow();
    if (hadFocus)
        SetFocus();
    property->Redraw();
    // Reported last: the owner's handler runs inside this call and finds the editor closed and the
    // value stored.
    if (changed)
        OnPropertyChanged(property);
    return TRUE;
}

void CMFCPropertyGridCtrl::OnPropertyChanged(CMFCPropertyGridProperty* property) const {
    // The message is sent, not posted, so the owner has handled it when this returns. It carries
    // the control ID and a pointer to the property, which still belongs to the grid.
    CWnd* owner = GetOwner();
    if (owner != nullptr)
        owner->SendMessage(AFX_WM_PROPERTY_CHANGED, static_cast<WPARAM>(GetDlgCtrlID()),
                           reinterpret_cast<LPARAM>(property));
}

BOOL CMFCPropertyGridCtrl::OnCommand(WPARAM wParam, LPARAM lParam) {
    // A choice made in the in-place list commits at once.
    if (LOWORD(wParam) == AFX_PROPLIST_ID_INPLACE && HIWORD(wParam) == CBN_SELCHANGE && m_pInPlace != nullptr &&
        reinterpret_cast<HWND>(lParam) == m_pInPlace->m_hWnd) {
        // Moving through the options with the arrow keys sends the same notification as a mouse
        // choice, so that commits as well.
        EndEditItem(TRUE);
        return TRUE;
    }
    return CWnd::OnCommand(wParam, lParam);
}

void CMFCPropertyGridCtrl::EnableHeaderCtrl(BOOL enable, LPCTSTR left, LPCTSTR right) {
    m_bHeaderCtrl = enable;
    // The titles are kept in the grid, and AdjustLayout copies them into the header along with the
    // widths.
    m_strHeaderLeft = left;
    m_strHeaderRight = right;
    AdjustLayout();
}

void CMFCPropertyGridCtrl::EnableDescriptionArea(BOOL enable) {
    m_bDescriptionArea = enable;
    AdjustLayout();
}

void CMFCPropertyGridCtrl::SetDescriptionRows(int rows) {
    // At least one row is kept, so the height computed in AdjustLayout can't turn negative.
    m_nDescrRows = std::max(rows, 1);
    AdjustLayout();
}

void CMFCPropertyGridCtrl::SetVSDotNetLook(BOOL set) {
    m_bVSDotNetLook = set;
    if (m_hWnd != nullptr)
        Invalidate();
}

void CMFCPropertyGridCtrl::SetAlphabeticMode(BOOL set) {
    if (m_bAlphabeticMode == set)
        return;
    // The edit is dropped and the list goes back to the top, because the same scroll position
    // would mean other rows in the new order.
    EndEditItem(FALSE);
    m_bAlphabeticMode = set;
    m_nScrollPos = 0;
    AdjustLayout();
}

void CMFCPropertyGridCtrl::MarkModifiedProperties(BOOL mark, BOOL redraw) {
    // Affects just the font of the values, which DrawRow turns bold for modified properties, so no
    // new layout is needed.
    m_bMarkModifiedProperties = mark;
    if (redraw && m_hWnd != nullptr)
        Invalidate();
}

// Drawing.

namespace {
void Fill(HDC dc, const RECT& rect, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}
// LineTo leaves out the end point, which callers allow for. The old pen is selected again first,
// because a pen still in use by the device context must not be deleted.
void Line(HDC dc, int x1, int y1, int x2, int y2, COLORREF color) {
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
    SelectObject(dc, old);
    DeleteObject(pen);
}
} // namespace

// Reports the background as erased, since OnPaint fills it itself and erasing first would flicker.
BOOL CMFCPropertyGridCtrl::OnEraseBkgnd(HDC) { return TRUE; }

void CMFCPropertyGridCtrl::DrawRow(HDC dc, CMFCPropertyGridProperty* property) {
    const CRect row = property->m_Rect;
    const COLORREF background = Color(0);
    const COLORREF text = Color(1);
    const COLORREF groupBackground = Color(2);
    const COLORREF groupText = Color(3);
    const COLORREF line = Color(6);
    // Focus in the editor counts as focus in the grid, so the selected row keeps its active color
    // while its value is edited.
    const bool focused = ::GetFocus() == m_hWnd || (m_pInPlace != nullptr && ::GetFocus() == m_pInPlace->m_hWnd);
    const int indent = m_bAlphabeticMode ? 0 : m_nRowHeight * property->m_nLevel;
    const int margin = m_rectList.left + m_nRowHeight;
    // A value list is a group with a value of its own: it gets a fold box like a group, but a
    // divider, a value and perhaps a button like an ordinary row.
    const bool group = property->m_bGroup && !property->m_bIsValueList;

    // The margin column, and the whole row for a group in the Visual Studio look.
    Fill(dc, CRect(m_rectList.left, row.top, margin, row.bottom), groupBackground);
    Fill(dc, CRect(margin, row.top, row.right, row.bottom), group && m_bVSDotNetLook ? groupBackground : background);
    SetBkMode(dc, TRANSPARENT);

    if (property->m_bGroup && !m_bAlphabeticMode) {
        // The fold box: a square with a minus (open) or a plus (closed).
        const int size = 9;
        // Centers the box in its column: with a row height of 20 it starts (20 - 9) / 2 = 5 pixels
        // in.
        const int x = m_rectList.left + indent + (m_nRowHeight - size) / 2;
        const int y = row.top + (m_nRowHeight - size) / 2;
        const CRect box(x, y, x + size, y + size);
        Fill(dc, box, background);
        HBRUSH frame = CreateSolidBrush(RGB(0x80, 0x80, 0x80));
        FrameRect(dc, &box, frame);
        DeleteObject(frame);
        // With the end point left out, the stroke covers offsets 2 to 6 of the nine pixels and is
        // centered on 4, as is the upright one for the plus.
        Line(dc, x + 2, y + size / 2, x + size - 2, y + size / 2, text);
        if (!property->m_bExpanded)
            Line(dc, x + size / 2, y + 2, x + size / 2, y + size - 2, text);
    }

    const int nameLeft = m_rectList.left + indent + m_nRowHeight;
    const int divider = m_rectList.left + m_nLeftColumnWidth;
    // A plain group has no value, so its name may run over the full row. The last pixel is left
    // for the grid line.
    CRect name(nameLeft, row.top, group ? row.right : divider, row.bottom - 1);
    if (property == m_pSel) {
        // Without focus the selection turns gray, dark or light to suit the background, judged by
        // its red channel alone.
        const COLORREF selected = focused
                                      ? RGB(0x33, 0x99, 0xFF)
                                      : (GetRValue(background) < 128 ? RGB(0x50, 0x50, 0x50) : RGB(0xCC, 0xCC, 0xCC));
        Fill(dc, CRect(nameLeft - 1, row.top, group ? row.right : divider, row.bottom - 1), selected);
        SetTextColor(dc, focused ? RGB(255, 255, 255) : (group ? groupText : text));
    } else {
        SetTextColor(dc, !property->m_bEnabled ? RGB(0x80, 0x80, 0x80) : (group ? groupText : text));
    }
    SelectObject(dc, group ? m_hFontBold : m_hFont);
    CRect nameText = name;
    nameText.left += 2;
    DrawTextW(dc, property->GetName(), -1, &nameText, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);

    if (!group) {
        Line(dc, divider, row.top, divider, row.bottom, line);
        const bool bold = m_bMarkModifiedProperties && property->m_bIsModified;
        SelectObject(dc, bold ? m_hFontBold : m_hFont);
        SetTextColor(dc, property->m_bEnabled ? text : RGB(0x80, 0x80, 0x80));
        // While the editor is open it shows the value itself, so drawing the old one beneath it is
        // skipped.
        if (!property->m_bInPlaceEdit)
            property->OnDrawValue(dc, ValueRect(property));
        if (!property->m_rectButton.IsRectEmpty()) {
            // The value may have left the bold font selected, and the button is meant to use the
            // regular one.
            SelectObject(dc, m_hFont);
            property->OnDrawButton(dc, property->m_rectButton);
        }
    }
    Line(dc, margin, row.bottom - 1, row.right, row.bottom - 1, line);
}

void CMFCPropertyGridCtrl::DrawDescription(HDC dc, const CRect& area) {
    if (area.IsRectEmpty())
        return;
    // Fills the three-pixel strip that AdjustLayout leaves between the list and the description.
    Fill(dc, CRect(area.left, area.top - 3, area.right, area.top), Color(2));
    Fill(dc, area, Color(4));
    // A line color equal to the background would make the frame vanish, so a fixed gray stands in
    // for it.
    HBRUSH frame = CreateSolidBrush(Color(6) == Color(4) ? RGB(0xA0, 0xA0, 0xA0) : Color(6));
    FrameRect(dc, &area, frame);
    DeleteObject(frame);
    if (m_pSel == nullptr)
        return;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, Color(5));
    CRect title(area.left + 4, area.top + 3, area.right - 4, area.top + 3 + m_nRowHeight - 4);
    SelectObject(dc, m_hFontBold);
    DrawTextW(dc, m_pSel->GetName(), -1, &title, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS);
    CRect body(area.left + 4, title.bottom + 2, area.right - 4, area.bottom - 2);
    SelectObject(dc, m_hFont);
    // No word wrap is asked for: the text breaks at its own line ends, and what runs past the
    // rectangle is clipped.
    DrawTextW(dc, m_pSel->GetDescription(), -1, &body, DT_LEFT);
}

void CMFCPropertyGridCtrl::OnPaint() {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(m_hWnd, &paint);
    CRect client;
    GetClientRect(&client);
    // Covers the list from edge to edge, including the strip below the last whole row, which no
    // row paints. The margin column is then drawn down to the end of the list as well.
    Fill(dc, CRect(client.left, m_rectList.top, client.right, m_rectDescr.top), Color(0));
    Fill(dc, CRect(m_rectList.left, m_rectList.top, m_rectList.left + m_nRowHeight, m_rectList.bottom), Color(2));
    std::vector<CMFCPropertyGridProperty*> rows;
    Rows(rows);
    for (CMFCPropertyGridProperty* property : rows) {
        // Rows scrolled out of view have empty rectangles and are skipped.
        if (!property->m_Rect.IsRectEmpty())
            DrawRow(dc, property);
    }
    if (m_bDescriptionArea)
        DrawDescription(dc, m_rectDescr);
    EndPaint(m_hWnd, &paint);
}

void CMFCPropertyGridCtrl::OnSize(UINT, int, int) { AdjustLayout(); }

// Runs while the window still exists. An open edit is dropped without being committed or reported,
// and the property's editor pointer is cleared so that it does not outlive the window.
void CMFCPropertyGridCtrl::OnDestroy() {
    if (m_hToolTip != nullptr) {
        ::DestroyWindow(m_hToolTip);
        m_hToolTip = nullptr;
    }
    m_pTipProperty = nullptr;
    if (m_pInPlace != nullptr) {
        CWnd* editor = m_pInPlace;
        m_pInPlace = nullptr;
        if (m_pSel != nullptr) {
            m_pSel->m_bInPlaceEdit = FALSE;
            m_pSel->m_pWndInPlace = nullptr;
        }
        editor->DestroyWindow();
    }
    Default();
}

void CMFCPropertyGridCtrl::OnLButtonDown(UINT, CPoint point) {
    ShowToolTip(nullptr);
    // A click first commits the open edit. If the text is refused, the click is ignored and the
    // user stays in the editor.
    if (m_pInPlace != nullptr && !EndEditItem(TRUE))
        return;
    SetFocus();
    int area = -1;
    CMFCPropertyGridProperty* property = HitTest(point, &area);
    if (property == nullptr)
        return;
    // A click on the fold box selects the row too, but never starts an edit.
    if (area == 2) {
        property->Expand(!property->m_bExpanded);
        SetCurSel(property);
        return;
    }
    SetCurSel(property);
    if (area == 3 && property->m_bEnabled) {
        property->OnClickButton(point);
        return;
    }
    // A click on the value opens the editor if editing is allowed, or read-only if the row has no
    // list. A list row with editing off does not open this way; the keyboard still opens it
    // through EditItem.
    if (area == 1 && property->m_bEnabled && (property->m_bAllowEdit || (property->m_dwFlags & AFX_PROP_HAS_LIST) == 0))
        EditItem(property, &point);
}

void CMFCPropertyGridCtrl::OnLButtonDblClk(UINT flags, CPoint point) {
    int area = -1;
    CMFCPropertyGridProperty* property = HitTest(point, &area);
    if (property != nullptr && property->m_bGroup && !property->m_bIsValueList && area == 0) {
        property->Expand(!property->m_bExpanded);
        return;
    }
    // A double click replaces the second button press, so it is handled as one here; otherwise a
    // quick second click on a fold box or button would be lost. A plain group's name, handled
    // above, folds instead.
    OnLButtonDown(flags, point);
}

namespace {
constexpr UINT_PTR kTipTimer = 0x7A02;
} // namespace

void CMFCPropertyGridCtrl::OnMouseMove(UINT, CPoint point) {
    int area = -1;
    CMFCPropertyGridProperty* property = m_bToolTips ? HitTest(point, &area) : nullptr;
    // Acts just when the pointer enters another row or area, so movement within a cell does not
    // measure its text again.
    if (property != m_pTipProperty || area != m_nTipArea)
        ShowToolTip(property, area);
}

// Shows the full text of a name or value that is cut short, and hides the tip in all other cases.
// Calling it with null is how the rest of the class removes the tip.
void CMFCPropertyGridCtrl::ShowToolTip(CMFCPropertyGridProperty* property, int area) {
    // Remembered even if no tip appears, since OnMouseMove compares against it to skip repeated
    // work.
    m_pTipProperty = property;
    m_nTipArea = area;
    CString text;
    CRect cell;
    HFONT font = m_hFont;
    if (property != nullptr && area == 0) {
        const bool group = property->m_bGroup && !property->m_bIsValueList;
        const int indent = m_bAlphabeticMode ? 0 : m_nRowHeight * property->m_nLevel;
        // Repeats the geometry and font DrawRow uses for the name, bold for a plain group. The two
        // must stay in step, or the tip would misjudge whether the text fits.
        cell =
            CRect(m_rectList.left + indent + m_nRowHeight + 2, property->m_Rect.top,
                  group ? property->m_Rect.right : m_rectList.left + m_nLeftColumnWidth, property->m_Rect.bottom - 1);
        text = property->GetName();
        font = group ? m_hFontBold : m_hFont;
    } else if (property != nullptr && area == 1 && !property->m_bInPlaceEdit) {
        cell = ValueRect(property);
        cell.left += 4;
        text = property->FormatProperty();
        if (m_bMarkModifiedProperties && property->m_bIsModified)
            font = m_hFontBold;
    }
    // Only a text its cell cuts short gets a tip.
    CSize size(0, 0);
    if (!text.IsEmpty()) {
        if (HDC dc = ::GetDC(m_hWnd)) {
            HGDIOBJ old = SelectObject(dc, font);
            GetTextExtentPoint32W(dc, text, text.GetLength(), &size);
            SelectObject(dc, old);
            ::ReleaseDC(m_hWnd, dc);
        }
    }
    // Also reached when there is no text. The window handle is tested because the tip can be
    // dismissed before the grid has been created, for example by RemoveAll.
    if (text.IsEmpty() || size.cx <= cell.Width()) {
        if (m_hToolTip != nullptr)
            ::ShowWindow(m_hToolTip, SW_HIDE);
        if (m_hWnd != nullptr)
            KillTimer(kTipTimer);
        return;
    }
    // The tip window is made the first time it is needed and then reused until OnDestroy.
    if (m_hToolTip == nullptr && AfxRibbonDraw::TipWindowClass() != nullptr)
        m_hToolTip = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, AfxRibbonDraw::TipWindowClass(), u"", WS_POPUP,
                                     0, 0, 10, 10, m_hWnd, nullptr, nullptr, nullptr);
    if (m_hToolTip == nullptr)
        return;
    // Measures the text again in the tip's own device context, and uses the size from the grid if
    // none is available.
    const CSize drawn = [&] {
        HDC dc = ::GetDC(m_hToolTip);
        const CSize measured = dc != nullptr ? AfxRibbonDraw::TextSize(dc, text) : size;
        if (dc != nullptr)
            ::ReleaseDC(m_hToolTip, dc);
        return measured;
    }();
    POINT at{cell.left - 3, cell.top};
    // The tip is a popup window and is placed in screen coordinates. It starts at the cell's
    // corner and is at least as tall as the cell, so it lies over the shortened text.
    ClientToScreen(&at);
    Outside::Mfc::ShowTip(m_hToolTip, at, text, drawn.cx + 10, std::max<int>(drawn.cy + 6, cell.Height()));
    // Hidden again once the pointer leaves the grid.
    SetTimer(kTipTimer, 100);
}

void CMFCPropertyGridCtrl::OnTimer(UINT_PTR id) {
    if (id != kTipTimer) {
        Default();
        return;
    }
    // ShowToolTip(nullptr) also stops the timer, so the polling ends with the tip.
    if (Outside::Mfc::PointerLeft(*this))
        ShowToolTip(nullptr);
}

// Enter and Tab are not claimed, so in a dialog they keep their usual meaning while the grid
// itself has the focus.
UINT CMFCPropertyGridCtrl::OnGetDlgCode() { return DLGC_WANTARROWS | DLGC_WANTCHARS; }

void CMFCPropertyGridCtrl::OnKeyDown(UINT key, UINT, UINT) {
    std::vector<CMFCPropertyGridProperty*> rows;
    Rows(rows);
    if (rows.empty())
        return;
    // The end position means no selection, or a selected row that is not shown at present, such as
    // one inside a closed group.
    auto at = std::find(rows.begin(), rows.end(), m_pSel);
    switch (key) {
    case VK_DOWN:
        // Down starts at the first row when there is no current one, and stays put on the last. Up
        // does nothing without a current row.
        if (at == rows.end())
            SetCurSel(rows.front());
        else if (at + 1 != rows.end())
            SetCurSel(*(at + 1));
        EnsureVisible(m_pSel);
        break;
    case VK_UP:
        if (at != rows.end() && at != rows.begin())
            SetCurSel(*(at - 1));
        EnsureVisible(m_pSel);
        break;
    case VK_LEFT:
    case VK_SUBTRACT:
        if (m_pSel != nullptr && m_pSel->m_bGroup)
            m_pSel->Expand(FALSE);
        break;
    case VK_RIGHT:
    case VK_ADD:
        if (m_pSel != nullptr && m_pSel->m_bGroup)
            m_pSel->Expand(TRUE);
        break;
    case VK_RETURN:
    // VK_F1 + 1 is F2. Both keys fold or unfold a plain group and open the editor on any other
    // row, value lists included.
    case VK_F1 + 1:
        if (m_pSel != nullptr) {
            if (m_pSel->m_bGroup && !m_pSel->m_bIsValueList)
                m_pSel->Expand(!m_pSel->m_bExpanded);
            else
                EditItem(m_pSel);
        }
        break;
    default: break;
    }
}

void CMFCPropertyGridCtrl::OnVScroll(UINT code, UINT position, CWnd*) {
    std::vector<CMFCPropertyGridProperty*> rows;
    Rows(rows);
    int pos = m_nScrollPos;
    // The new position may run out of range here, as AdjustLayout clamps it. For SB_BOTTOM with 30
    // rows and 10 visible, 30 becomes 20.
    switch (code) {
    case SB_LINEUP: --pos; break;
    case SB_LINEDOWN: ++pos; break;
    case SB_PAGEUP: pos -= std::max(1, m_nVisibleRows); break;
    case SB_PAGEDOWN: pos += std::max(1, m_nVisibleRows); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: pos = static_cast<int>(position); break;
    case SB_TOP: pos = 0; break;
    case SB_BOTTOM: pos = static_cast<int>(rows.size()); break;
    // Other codes, such as the one that ends a scroll, return before the open edit is touched.
    default: return;
    }
    // Scrolling commits the open edit, and a refused text stops the scroll so that the editor
    // stays in view.
    if (m_pInPlace != nullptr && !EndEditItem(TRUE))
        return;
    ShowToolTip(nullptr);
    m_nScrollPos = pos;
    AdjustLayout();
}

BOOL CMFCPropertyGridCtrl::OnMouseWheel(UINT, short delta, CPoint) {
    // Moves one row per wheel message, whatever the size of the delta, and shares the edit and
    // range handling of the scroll bar.
    OnVScroll(delta > 0 ? SB_LINEUP : SB_LINEDOWN, 0, nullptr);
    return TRUE;
}

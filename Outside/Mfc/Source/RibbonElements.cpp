// Ribbon elements: their sizes, pictures and clicks; drop-downs open as pop-up menus.

#include <Outside/Mfc/AfxRibbonBar.h>

#include <Outside/Gdi/Images.h>

#include "WindowParts.h"

#include <algorithm>

namespace {

constexpr COLORREF kText = RGB(30, 30, 30);
constexpr COLORREF kDisabledText = RGB(160, 160, 160);
constexpr COLORREF kChecked = RGB(255, 226, 148);
constexpr COLORREF kCheckedBorder = RGB(194, 155, 41);
constexpr COLORREF kHot = RGB(229, 241, 251);
constexpr COLORREF kHotBorder = RGB(126, 180, 234);
constexpr int kSmallHeight = 22;
constexpr int kLargeHeight = 66;

// The frame (or other owner) that gets an element's commands.
HWND CommandWindow(CWnd* bar) {
    if (bar == nullptr || bar->m_hWnd == nullptr)
        return nullptr;
    if (auto* pane = dynamic_cast<CBasePane*>(bar))
        if (CFrameWnd* frame = pane->GetParentFrame())
            return frame->m_hWnd;
    HWND parent = ::GetParent(bar->m_hWnd);
    return parent != nullptr ? parent : bar->m_hWnd;
}

void AppendItem(HMENU menu, UINT id, const CString& text, UINT state) {
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_ID | MIIM_STRING | MIIM_STATE | MIIM_FTYPE;
    item.fType = MFT_STRING;
    item.fState = state;
    item.wID = id;
    std::u16string label = text.Str();
    item.dwTypeData = label.data();
    item.cch = static_cast<UINT>(label.size());
    InsertMenuItemW(menu, static_cast<UINT>(-1), TRUE, &item);
}

void AppendSeparator(HMENU menu) {
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_FTYPE;
    item.fType = MFT_SEPARATOR;
    InsertMenuItemW(menu, static_cast<UINT>(-1), TRUE, &item);
}

UINT StateOf(HWND target, UINT id) {
    CWnd* window = CWnd::FromHandlePermanent(target);
    if (window == nullptr || id == 0)
        return MFS_ENABLED;
    Outside::Mfc::RecordedCmdUI ui; // what the frame's update handlers give the item
    ui.m_nID = id;
    ui.DoUpdate(window, TRUE);
    UINT state = ui.m_bEnableChanged && !ui.Enabled ? MFS_GRAYED : MFS_ENABLED;
    if (ui.Checked)
        state |= MFS_CHECKED;
    return state;
}

// Shows a menu under a rectangle of the bar; the chosen id, or 0.
UINT Track(HMENU menu, CWnd* bar, const CRect& under) {
    POINT corner{under.left, under.bottom};
    ::ClientToScreen(bar->m_hWnd, &corner);
    const UINT chosen = static_cast<UINT>(
        TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, corner.x, corner.y, bar->m_hWnd, nullptr));
    DestroyMenu(menu);
    return chosen;
}

// The ground of an element under the pointer.
void DrawHot(HDC dc, const CRect& rect) {
    AfxRibbonDraw::Fill(dc, rect, kHot);
    AfxRibbonDraw::Frame(dc, rect, kHotBorder);
}

} // namespace

// Drawing.

namespace AfxRibbonDraw {

HFONT Font() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

CSize TextSize(HDC dc, LPCTSTR text) {
    if (text == nullptr || text[0] == 0)
        return CSize(0, 13);
    HGDIOBJ old = SelectObject(dc, Font());
    RECT r{0, 0, 1000, 100};
    DrawTextW(dc, text, -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_LEFT);
    SelectObject(dc, old);
    return CSize(r.right - r.left, r.bottom - r.top);
}

void Text(HDC dc, const CRect& rect, LPCTSTR text, COLORREF color, UINT format) {
    if (text == nullptr)
        return;
    HGDIOBJ old = SelectObject(dc, Font());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, color);
    RECT r = rect;
    DrawTextW(dc, text, -1, &r, format);
    SelectObject(dc, old);
}

void Fill(HDC dc, const CRect& rect, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

void Frame(HDC dc, const CRect& rect, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FrameRect(dc, &rect, brush);
    DeleteObject(brush);
}

void Image(HDC dc, int x, int y, int size, int index, BOOL disabled) {
    if (index < 0)
        return;
    static const COLORREF colours[] = {RGB(52, 101, 164), RGB(78, 154, 6), RGB(204, 0, 0),   RGB(196, 160, 0),
                                       RGB(117, 80, 123), RGB(206, 92, 0), RGB(6, 152, 154), RGB(85, 87, 83),
                                       RGB(32, 74, 135),  RGB(143, 89, 2), RGB(164, 0, 0),   RGB(78, 154, 160)};
    const COLORREF colour = disabled ? RGB(200, 200, 200) : colours[static_cast<size_t>(index) % 12];
    Fill(dc, CRect(x + 1, y + 1, x + size - 1, y + size - 1), colour);
    Frame(dc, CRect(x, y, x + size, y + size), disabled ? RGB(170, 170, 170) : RGB(40, 40, 40));
}

} // namespace AfxRibbonDraw

using namespace AfxRibbonDraw;

namespace {

// The tooltip window: its text on a pale ground.
LRESULT TipProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        if (HDC dc = BeginPaint(window, &paint)) {
            RECT client{};
            GetClientRect(window, &client);
            Fill(dc, client, RGB(255, 255, 225));
            Frame(dc, client, RGB(118, 118, 118));
            std::u16string text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, u'\0');
            text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
            Text(dc, client, text.c_str(), RGB(0, 0, 0), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            EndPaint(window, &paint);
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

LPCTSTR AfxRibbonDraw::TipWindowClass() {
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &TipProcedure;
        windowClass.lpszClassName = u"ZrAfxToolTip";
        return RegisterClassExW(&windowClass) != 0;
    }();
    return registered ? u"ZrAfxToolTip" : nullptr;
}

// The base element.

IMPLEMENT_DYNAMIC(CMFCRibbonBaseElement, CObject)

CMFCRibbonBaseElement::CMFCRibbonBaseElement() = default;
CMFCRibbonBaseElement::~CMFCRibbonBaseElement() = default;

void CMFCRibbonBaseElement::SetText(LPCTSTR text) { m_strText = text; }

CMFCRibbonBaseElement* CMFCRibbonBaseElement::FindByID(UINT id) { return id != 0 && m_nID == id ? this : nullptr; }

CMFCRibbonBar* CMFCRibbonBaseElement::GetTopLevelRibbonBar() const { return dynamic_cast<CMFCRibbonBar*>(m_pBar); }

void CMFCRibbonBaseElement::Redraw() {
    if (m_pBar != nullptr && m_pBar->m_hWnd != nullptr)
        m_pBar->InvalidateRect(&m_rect, FALSE);
}

CSize CMFCRibbonBaseElement::GetRegularSize(HDC dc) {
    const CSize text = TextSize(dc, m_strText);
    return CSize(text.cx + 8, kSmallHeight);
}

void CMFCRibbonBaseElement::OnDraw(HDC dc) {
    Text(dc, m_rect, m_strText, m_bIsDisabled ? kDisabledText : kText, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}

void CMFCRibbonBaseElement::OnClick(CPoint) {
    if (!m_bIsDisabled)
        NotifyCommand(m_nID);
}

void CMFCRibbonBaseElement::SetParentBar(CWnd* bar) { m_pBar = bar; }

void CMFCRibbonBaseElement::DrawImage(HDC dc, int x, int y, int size, int index) {
    HBITMAP strip = size > 16 ? m_largeStrip : m_smallStrip;
    BITMAP info{};
    if (index >= 0 && strip != nullptr && GetObjectW(strip, sizeof info, &info) != 0 &&
        (index + 1) * size <= info.bmWidth) {
        // The strip's cell over the background; a disabled element's cell grey and faint.
        const int height = std::min<int>(size, info.bmHeight);
        HBITMAP cell = m_bIsDisabled ? ZRGdi_CreateGreyedBitmap(strip, index * size, 0, size, height) : nullptr;
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, cell != nullptr ? cell : strip);
        const BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(m_bIsDisabled ? 128 : 255), AC_SRC_ALPHA};
        AlphaBlend(dc, x, y, size, height, source, cell != nullptr ? 0 : index * size, 0, size, height, blend);
        SelectObject(source, old);
        DeleteDC(source);
        if (cell != nullptr)
            DeleteObject(cell);
        return;
    }
    Image(dc, x, y, size, index, m_bIsDisabled);
}

void CMFCRibbonBaseElement::NotifyCommand(UINT id) {
    if (id == 0)
        return;
    if (HWND target = CommandWindow(m_pBar))
        SendMessageW(target, WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

// Buttons.

IMPLEMENT_DYNAMIC(CMFCRibbonButton, CMFCRibbonBaseElement)

CMFCRibbonButton::CMFCRibbonButton() = default;

CMFCRibbonButton::CMFCRibbonButton(UINT id, LPCTSTR text, int smallImage, int largeImage, BOOL)
    : m_nSmallImageIndex(smallImage), m_nLargeImageIndex(largeImage) {
    m_nID = id;
    SetText(text);
}

CMFCRibbonButton::~CMFCRibbonButton() = default;

void CMFCRibbonButton::SetImageIndex(int index, BOOL large) {
    (large ? m_nLargeImageIndex : m_nSmallImageIndex) = index;
    Redraw();
}

void CMFCRibbonButton::AddSubItem(CMFCRibbonBaseElement* item, int index) {
    if (item == nullptr)
        return;
    item->m_pParentElement = this;
    item->SetParentBar(m_pBar);
    std::unique_ptr<CMFCRibbonBaseElement> owned(item);
    if (index < 0 || index >= static_cast<int>(m_subItems.size()))
        m_subItems.push_back(std::move(owned));
    else
        m_subItems.insert(m_subItems.begin() + index, std::move(owned));
}

void CMFCRibbonButton::RemoveAllSubItems() { m_subItems.clear(); }

CMFCRibbonBaseElement* CMFCRibbonButton::GetSubItem(int index) const {
    return index >= 0 && index < GetSubItemCount() ? m_subItems[static_cast<size_t>(index)].get() : nullptr;
}

CMFCRibbonBaseElement* CMFCRibbonButton::FindByID(UINT id) {
    if (CMFCRibbonBaseElement* self = CMFCRibbonBaseElement::FindByID(id))
        return self;
    for (auto& item : m_subItems)
        if (CMFCRibbonBaseElement* found = item->FindByID(id))
            return found;
    return nullptr;
}

BOOL CMFCRibbonButton::IsLarge() const { return m_bIsAlwaysLarge || m_nLargeImageIndex >= 0; }

CSize CMFCRibbonButton::GetRegularSize(HDC dc) {
    const CSize text = TextSize(dc, m_strText);
    const int arrow = HasMenu() ? 10 : 0;
    if (IsLarge())
        return CSize(std::max(42, text.cx + 8 + (HasMenu() && text.cx + 8 < 42 ? 0 : arrow / 2)), kLargeHeight);
    return CSize(4 + 16 + 4 + text.cx + arrow + 6, kSmallHeight);
}

CRect CMFCRibbonButton::GetMenuArrowRect() const {
    if (!HasMenu())
        return CRect();
    if (!m_bIsDefaultCommand)
        return m_rect;
    if (IsLarge())
        return CRect(m_rect.left, m_rect.top + 38, m_rect.right, m_rect.bottom);
    return CRect(m_rect.right - 12, m_rect.top, m_rect.right, m_rect.bottom);
}

void CMFCRibbonButton::OnDraw(HDC dc) {
    if (m_bIsChecked) {
        Fill(dc, m_rect, kChecked);
        Frame(dc, m_rect, kCheckedBorder);
    } else if (m_bIsHighlighted && !m_bIsDisabled) {
        DrawHot(dc, m_rect);
    }
    const COLORREF colour = m_bIsDisabled ? kDisabledText : kText;
    if (IsLarge()) {
        DrawImage(dc, m_rect.left + (m_rect.Width() - 32) / 2, m_rect.top + 3, 32,
                  m_nLargeImageIndex >= 0 ? m_nLargeImageIndex : m_nSmallImageIndex);
        CRect text(m_rect.left, m_rect.top + 38, m_rect.right, m_rect.top + 54);
        Text(dc, text, m_strText, colour, DT_CENTER | DT_TOP | DT_SINGLELINE);
        if (HasMenu()) {
            const int x = m_rect.left + m_rect.Width() / 2, y = m_rect.top + 58;
            Fill(dc, CRect(x - 3, y, x + 4, y + 1), colour);
            Fill(dc, CRect(x - 2, y + 1, x + 3, y + 2), colour);
            Fill(dc, CRect(x - 1, y + 2, x + 2, y + 3), colour);
        }
        if (m_bIsDefaultCommand && HasMenu())
            Fill(dc, CRect(m_rect.left + 2, m_rect.top + 37, m_rect.right - 2, m_rect.top + 38), RGB(200, 200, 200));
        return;
    }
    DrawImage(dc, m_rect.left + 4, m_rect.top + 3, 16, m_nSmallImageIndex);
    CRect text(m_rect.left + 24, m_rect.top, m_rect.right - (HasMenu() ? 12 : 2), m_rect.bottom);
    Text(dc, text, m_strText, colour, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    if (HasMenu()) {
        const int x = m_rect.right - 7, y = m_rect.top + 10;
        Fill(dc, CRect(x - 3, y, x + 4, y + 1), colour);
        Fill(dc, CRect(x - 2, y + 1, x + 3, y + 2), colour);
        Fill(dc, CRect(x - 1, y + 2, x + 2, y + 3), colour);
    }
}

void CMFCRibbonButton::OnClick(CPoint point) {
    if (m_bIsDisabled)
        return;
    if (HasMenu() && (!m_bIsDefaultCommand || GetMenuArrowRect().PtInRect(point))) {
        ShowDropDown();
        return;
    }
    NotifyCommand(m_nID);
}

void CMFCRibbonButton::ShowDropDown() {
    if (m_pBar == nullptr || m_pBar->m_hWnd == nullptr)
        return;
    HWND target = CommandWindow(m_pBar);
    HMENU menu = CreatePopupMenu();
    for (auto& item : m_subItems) {
        if (item->IsSeparator())
            AppendSeparator(menu);
        else
            AppendItem(menu, item->GetID(), item->GetText(), StateOf(target, item->GetID()));
    }
    const UINT chosen = Track(menu, m_pBar, m_rect);
    if (chosen != 0 && target != nullptr)
        SendMessageW(target, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
}

// Check boxes.

IMPLEMENT_DYNAMIC(CMFCRibbonCheckBox, CMFCRibbonButton)

CSize CMFCRibbonCheckBox::GetRegularSize(HDC dc) {
    return CSize(4 + 13 + 5 + TextSize(dc, m_strText).cx + 6, kSmallHeight);
}

void CMFCRibbonCheckBox::OnDraw(HDC dc) {
    const COLORREF colour = m_bIsDisabled ? kDisabledText : kText;
    if (m_bIsHighlighted && !m_bIsDisabled)
        DrawHot(dc, m_rect);
    const CRect box(m_rect.left + 4, m_rect.top + 4, m_rect.left + 17, m_rect.top + 17);
    Fill(dc, box, RGB(255, 255, 255));
    Frame(dc, box, m_bIsDisabled ? kDisabledText : RGB(112, 112, 112));
    if (m_bIsChecked) {
        HPEN pen = CreatePen(PS_SOLID, 2, colour);
        HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, box.left + 3, box.top + 6, nullptr);
        LineTo(dc, box.left + 5, box.top + 9);
        LineTo(dc, box.left + 10, box.top + 3);
        SelectObject(dc, old);
        DeleteObject(pen);
    }
    Text(dc, CRect(m_rect.left + 22, m_rect.top, m_rect.right, m_rect.bottom), m_strText, colour,
         DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}

// Colour buttons.

IMPLEMENT_DYNAMIC(CMFCRibbonColorButton, CMFCRibbonButton)

CMFCRibbonColorButton::CMFCRibbonColorButton(UINT id, LPCTSTR text, int smallImage, COLORREF color)
    : CMFCRibbonButton(id, text, smallImage), m_color(color) {}

void CMFCRibbonColorButton::EnableAutomaticButton(LPCTSTR label, COLORREF color, BOOL enable, LPCTSTR, BOOL, BOOL) {
    m_hasAutomatic = enable;
    m_automaticLabel = label;
    m_automatic = color;
    m_color = color;
}

void CMFCRibbonColorButton::OnDraw(HDC dc) {
    CMFCRibbonButton::OnDraw(dc);
    // The colour under the picture.
    if (IsLarge())
        Fill(dc,
             CRect(m_rect.left + (m_rect.Width() - 32) / 2, m_rect.top + 30, m_rect.left + (m_rect.Width() + 32) / 2,
                   m_rect.top + 35),
             m_color);
    else
        Fill(dc, CRect(m_rect.left + 4, m_rect.top + 15, m_rect.left + 20, m_rect.top + 19), m_color);
}

void CMFCRibbonColorButton::OnClick(CPoint) {
    // The palette drops down from the whole button.
    if (!m_bIsDisabled)
        ShowDropDown();
}

void CMFCRibbonColorButton::ShowDropDown() {
    if (m_pBar == nullptr || m_pBar->m_hWnd == nullptr)
        return;
    struct Named {
        const char16_t* Name;
        COLORREF Colour;
    };
    static const Named palette[] = {{u"Black", RGB(0, 0, 0)},      {u"White", RGB(255, 255, 255)},
                                    {u"Red", RGB(255, 0, 0)},      {u"Green", RGB(0, 128, 0)},
                                    {u"Blue", RGB(0, 0, 255)},     {u"Yellow", RGB(255, 255, 0)},
                                    {u"Cyan", RGB(0, 255, 255)},   {u"Magenta", RGB(255, 0, 255)},
                                    {u"Orange", RGB(255, 165, 0)}, {u"Grey", RGB(128, 128, 128)}};
    HMENU menu = CreatePopupMenu();
    constexpr UINT kFirst = 1;
    if (m_hasAutomatic)
        AppendItem(menu, kFirst, m_automaticLabel.IsEmpty() ? CString(u"Automatic") : m_automaticLabel,
                   m_color == m_automatic ? MFS_CHECKED : MFS_ENABLED);
    for (size_t i = 0; i < std::size(palette); ++i)
        AppendItem(menu, kFirst + 1 + static_cast<UINT>(i), palette[i].Name,
                   m_color == palette[i].Colour && !(m_hasAutomatic && m_color == m_automatic) ? MFS_CHECKED
                                                                                               : MFS_ENABLED);
    const UINT chosen = Track(menu, m_pBar, m_rect);
    if (chosen == 0)
        return;
    m_color = chosen == kFirst ? m_automatic : palette[chosen - kFirst - 1].Colour;
    Redraw();
    NotifyCommand(m_nID);
}

// Combo boxes: a list that drops down as a menu.

IMPLEMENT_DYNAMIC(CMFCRibbonComboBox, CMFCRibbonButton)

CMFCRibbonComboBox::CMFCRibbonComboBox(UINT id, BOOL, int width, LPCTSTR label, int image)
    : CMFCRibbonButton(id, label, image), m_width(width > 0 ? width : 60) {}

int CMFCRibbonComboBox::AddItem(LPCTSTR text, DWORD_PTR) {
    m_items.emplace_back(text);
    return GetCount() - 1;
}

LPCTSTR CMFCRibbonComboBox::GetItem(int index) const {
    return index >= 0 && index < GetCount() ? m_items[static_cast<size_t>(index)].GetString() : nullptr;
}

BOOL CMFCRibbonComboBox::SelectItem(int index) {
    if (index < -1 || index >= GetCount())
        return FALSE;
    m_selected = index;
    Redraw();
    return TRUE;
}

void CMFCRibbonComboBox::RemoveAllItems() {
    m_items.clear();
    m_selected = -1;
}

CString CMFCRibbonComboBox::GetEditText() const {
    return m_selected >= 0 ? m_items[static_cast<size_t>(m_selected)] : CString();
}

CSize CMFCRibbonComboBox::GetRegularSize(HDC dc) {
    const int label = m_strText.IsEmpty() ? 0 : TextSize(dc, m_strText).cx + 6;
    return CSize(4 + label + m_width + 4, kSmallHeight);
}

void CMFCRibbonComboBox::OnDraw(HDC dc) {
    const COLORREF colour = m_bIsDisabled ? kDisabledText : kText;
    if (m_bIsHighlighted && !m_bIsDisabled)
        DrawHot(dc, m_rect);
    const int label = m_strText.IsEmpty() ? 0 : TextSize(dc, m_strText).cx + 6;
    Text(dc, CRect(m_rect.left + 4, m_rect.top, m_rect.left + 4 + label, m_rect.bottom), m_strText, colour,
         DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    const CRect box(m_rect.right - 4 - m_width, m_rect.top + 2, m_rect.right - 4, m_rect.bottom - 2);
    Fill(dc, box, RGB(255, 255, 255));
    Frame(dc, box, RGB(171, 173, 179));
    Text(dc, CRect(box.left + 3, box.top, box.right - 14, box.bottom), GetEditText(), colour,
         DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    const int x = box.right - 7, y = box.top + 8;
    Fill(dc, CRect(x - 3, y, x + 4, y + 1), colour);
    Fill(dc, CRect(x - 2, y + 1, x + 3, y + 2), colour);
    Fill(dc, CRect(x - 1, y + 2, x + 2, y + 3), colour);
}

void CMFCRibbonComboBox::OnClick(CPoint) {
    if (!m_bIsDisabled)
        ShowDropDown();
}

void CMFCRibbonComboBox::ShowDropDown() {
    if (m_pBar == nullptr || m_pBar->m_hWnd == nullptr || m_items.empty())
        return;
    HMENU menu = CreatePopupMenu();
    for (int i = 0; i < GetCount(); ++i)
        AppendItem(menu, static_cast<UINT>(i + 1), m_items[static_cast<size_t>(i)], i == m_selected ? MFS_CHECKED : 0);
    const UINT chosen = Track(menu, m_pBar, m_rect);
    if (chosen == 0)
        return;
    SelectItem(static_cast<int>(chosen) - 1);
    NotifyCommand(m_nID);
}

// Separators and labels.

IMPLEMENT_DYNAMIC(CMFCRibbonSeparator, CMFCRibbonBaseElement)
IMPLEMENT_DYNAMIC(CMFCRibbonLabel, CMFCRibbonBaseElement)

CSize CMFCRibbonSeparator::GetRegularSize(HDC) { return m_horizontal ? CSize(20, 6) : CSize(6, kLargeHeight); }

void CMFCRibbonSeparator::OnDraw(HDC dc) {
    const int x = m_rect.left + m_rect.Width() / 2;
    Fill(dc, CRect(x, m_rect.top + 2, x + 1, m_rect.bottom - 2), RGB(200, 200, 200));
}

// The application button and its menu.

IMPLEMENT_DYNAMIC(CMFCRibbonApplicationButton, CMFCRibbonButton)
IMPLEMENT_DYNAMIC(CMFCRibbonMainPanelButton, CMFCRibbonButton)

int CMFCRibbonApplicationButton::GetImageWidth() const {
    BITMAP info{};
    return m_image != nullptr && GetObjectW(m_image, sizeof info, &info) != 0 ? std::max<int>(0, info.bmWidth) : 0;
}

void CMFCRibbonApplicationButton::OnDraw(HDC dc) {
    Fill(dc, m_rect, RGB(25, 121, 202));
    CRect text = m_rect;
    BITMAP info{};
    if (m_image != nullptr && GetObjectW(m_image, sizeof info, &info) != 0 && info.bmWidth > 0 && info.bmHeight > 0) {
        // The program's picture at the left, the text centred in what is left.
        const int height = std::min<int>(info.bmHeight, m_rect.Height());
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, m_image);
        const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        AlphaBlend(dc, m_rect.left + 8, m_rect.top + (m_rect.Height() - height) / 2, info.bmWidth, height, source, 0, 0,
                   info.bmWidth, height, blend);
        SelectObject(source, old);
        DeleteDC(source);
        text.left += 8 + info.bmWidth;
    }
    Text(dc, text, m_strText.IsEmpty() ? CString(u"File") : m_strText, RGB(255, 255, 255),
         DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void CMFCRibbonApplicationButton::OnClick(CPoint) {
    auto* bar = dynamic_cast<CMFCRibbonBar*>(m_pBar);
    if (bar == nullptr || bar->GetMainPanel() == nullptr)
        return;
    POINT corner{m_rect.left, m_rect.bottom};
    ::ClientToScreen(bar->m_hWnd, &corner);
    bar->GetMainPanel()->ShowMenu(bar, corner);
}

IMPLEMENT_DYNAMIC(CMFCRibbonPanel, CObject)
IMPLEMENT_DYNAMIC(CMFCRibbonMainPanel, CMFCRibbonPanel)
IMPLEMENT_DYNAMIC(CMFCRibbonCategory, CObject)

CMFCRibbonPanel::CMFCRibbonPanel(LPCTSTR name) : m_name(name) {}
CMFCRibbonPanel::~CMFCRibbonPanel() = default;

void CMFCRibbonPanel::Add(CMFCRibbonBaseElement* element) {
    if (element != nullptr)
        m_elements.emplace_back(element);
}

CMFCRibbonBaseElement* CMFCRibbonPanel::GetElement(int index) const {
    return index >= 0 && index < GetCount() ? m_elements[static_cast<size_t>(index)].get() : nullptr;
}

CMFCRibbonBaseElement* CMFCRibbonPanel::FindByID(UINT id) const {
    for (auto& element : m_elements)
        if (CMFCRibbonBaseElement* found = element->FindByID(id))
            return found;
    return nullptr;
}

void CMFCRibbonPanel::DrawCollapsed(HDC dc, BOOL highlighted) {
    const CRect button(m_rect.left + 1, m_rect.top + 2, m_rect.right - 1, m_rect.bottom - 2);
    if (highlighted)
        DrawHot(dc, button);
    const int x = button.left + button.Width() / 2;
    for (auto& element : m_elements) {
        const auto* picture = dynamic_cast<CMFCRibbonButton*>(element.get());
        if (picture == nullptr)
            continue;
        if (const int large = picture->GetImageIndex(TRUE); large >= 0) {
            element->DrawImage(dc, x - 16, button.top + 6, 32, large);
            break;
        }
        if (const int small = picture->GetImageIndex(FALSE); small >= 0) {
            element->DrawImage(dc, x - 8, button.top + 14, 16, small);
            break;
        }
    }
    Text(dc, CRect(button.left, button.top + 42, button.right, button.top + 58), m_name, kText,
         DT_CENTER | DT_TOP | DT_SINGLELINE);
    const int y = button.top + 62;
    Fill(dc, CRect(x - 3, y, x + 4, y + 1), kText);
    Fill(dc, CRect(x - 2, y + 1, x + 3, y + 2), kText);
    Fill(dc, CRect(x - 1, y + 2, x + 2, y + 3), kText);
}

void CMFCRibbonPanel::ShowPopup(CWnd* bar) {
    if (bar == nullptr || bar->m_hWnd == nullptr)
        return;
    // Menu ids are the elements' places: ids may repeat or be 0.
    HMENU menu = CreatePopupMenu();
    for (size_t i = 0; i < m_elements.size(); ++i) {
        CMFCRibbonBaseElement* element = m_elements[i].get();
        if (element->IsSeparator())
            AppendSeparator(menu);
        else if (!element->IsStatic() && element->IsVisible())
            AppendItem(menu, static_cast<UINT>(i + 1), element->GetText(),
                       (element->IsDisabled() ? MFS_GRAYED : MFS_ENABLED) | (element->IsChecked() ? MFS_CHECKED : 0u));
    }
    const UINT chosen = Track(menu, bar, m_rect);
    if (chosen == 0 || chosen > m_elements.size())
        return;
    // The element acts from the panel's button: its drop-down opens there.
    CMFCRibbonBaseElement* element = m_elements[chosen - 1].get();
    if (element->IsDisabled())
        return;
    const HWND window = bar->m_hWnd;
    element->SetRect(m_rect);
    element->OnClick(CPoint(m_rect.left, m_rect.top));
    // The command may have closed the frame and the bar with it.
    if (::IsWindow(window) && m_collapsed)
        element->SetRect(CRect());
}

void CMFCRibbonMainPanel::AddRecentFilesList(LPCTSTR label, int width, BOOL) {
    m_recent = TRUE;
    m_recentLabel = label;
    m_recentWidth = width;
}

void CMFCRibbonMainPanel::AddToBottom(CMFCRibbonMainPanelButton* button) {
    if (button != nullptr)
        m_bottom.emplace_back(button);
}

CMFCRibbonBaseElement* CMFCRibbonMainPanel::GetBottom(int index) const {
    return index >= 0 && index < GetBottomCount() ? m_bottom[static_cast<size_t>(index)].get() : nullptr;
}

CMFCRibbonBaseElement* CMFCRibbonMainPanel::FindBottomByID(UINT id) const {
    for (auto& element : m_bottom)
        if (CMFCRibbonBaseElement* found = element->FindByID(id))
            return found;
    return nullptr;
}

void CMFCRibbonMainPanel::ShowMenu(CWnd* bar, CPoint screen) {
    HWND target = CommandWindow(bar);
    HMENU menu = CreatePopupMenu();
    for (auto& element : m_elements) {
        if (element->IsSeparator())
            AppendSeparator(menu);
        else
            AppendItem(menu, element->GetID(), element->GetText(), StateOf(target, element->GetID()));
    }
    auto* app = dynamic_cast<CWinAppEx*>(AfxGetApp());
    if (m_recent && app != nullptr && app->m_pRecentFileList != nullptr && app->m_pRecentFileList->GetSize() > 0) {
        AppendSeparator(menu);
        for (int i = 0; i < app->m_pRecentFileList->GetSize(); ++i) {
            CString name;
            app->m_pRecentFileList->GetDisplayName(name, i, nullptr, 0);
            AppendItem(menu, ID_FILE_MRU_FILE1 + static_cast<UINT>(i), name, MFS_ENABLED);
        }
    }
    if (!m_bottom.empty())
        AppendSeparator(menu);
    for (auto& element : m_bottom)
        AppendItem(menu, element->GetID(), element->GetText(), StateOf(target, element->GetID()));
    const UINT chosen = static_cast<UINT>(
        TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, screen.x, screen.y, bar->m_hWnd, nullptr));
    DestroyMenu(menu);
    if (chosen != 0 && target != nullptr)
        SendMessageW(target, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
}

CMFCRibbonCategory::CMFCRibbonCategory(LPCTSTR name) : m_name(name) {}
CMFCRibbonCategory::~CMFCRibbonCategory() = default;

CMFCRibbonPanel* CMFCRibbonCategory::AddPanel(LPCTSTR name, HICON) {
    m_panels.push_back(std::make_unique<CMFCRibbonPanel>(name));
    return m_panels.back().get();
}

CMFCRibbonPanel* CMFCRibbonCategory::GetPanel(int index) const {
    return index >= 0 && index < GetPanelCount() ? m_panels[static_cast<size_t>(index)].get() : nullptr;
}

CMFCRibbonBaseElement* CMFCRibbonCategory::FindByID(UINT id) const {
    for (auto& panel : m_panels)
        if (CMFCRibbonBaseElement* found = panel->FindByID(id))
            return found;
    return nullptr;
}

// Status-bar panes and the progress bar.

IMPLEMENT_DYNAMIC(CMFCRibbonStatusBarPane, CMFCRibbonButton)
IMPLEMENT_DYNAMIC(CMFCRibbonProgressBar, CMFCRibbonBaseElement)

CMFCRibbonStatusBarPane::CMFCRibbonStatusBarPane(UINT id, LPCTSTR text, BOOL isStatic, HICON, LPCTSTR almostLargeText,
                                                 BOOL)
    : CMFCRibbonButton(id, text), m_static(isStatic), m_almostLarge(almostLargeText) {}

CSize CMFCRibbonStatusBarPane::GetRegularSize(HDC dc) {
    const int text = std::max(TextSize(dc, m_strText).cx, TextSize(dc, m_almostLarge).cx);
    return CSize(text + 14, 22);
}

void CMFCRibbonStatusBarPane::OnDraw(HDC dc) {
    if (m_bIsChecked) {
        // Checked: drawn pressed.
        Fill(dc, m_rect, RGB(190, 200, 220));
        Frame(dc, m_rect, RGB(120, 130, 150));
    }
    Text(dc, CRect(m_rect.left + 7, m_rect.top, m_rect.right - 4, m_rect.bottom), m_strText,
         m_bIsDisabled ? kDisabledText : kText, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}

void CMFCRibbonStatusBarPane::OnClick(CPoint) {
    if (!m_static && !m_bIsDisabled)
        NotifyCommand(m_nID);
}

CMFCRibbonProgressBar::CMFCRibbonProgressBar(UINT id, int width, int height, BOOL) : m_width(width), m_height(height) {
    m_nID = id;
}

void CMFCRibbonProgressBar::SetRange(int minimum, int maximum) {
    m_min = minimum;
    m_max = std::max(minimum, maximum);
    m_pos = std::clamp(m_pos, m_min, m_max);
}

void CMFCRibbonProgressBar::SetPos(int position, BOOL redraw) {
    m_pos = std::clamp(position, m_min, m_max);
    if (redraw)
        Redraw();
}

CSize CMFCRibbonProgressBar::GetRegularSize(HDC) { return m_pos == 0 ? CSize(0, m_height) : CSize(m_width, m_height); }

void CMFCRibbonProgressBar::OnDraw(HDC dc) {
    if (m_pos == 0 || m_rect.IsRectEmpty())
        return;
    CRect bar = m_rect;
    bar.DeflateRect(2, 4);
    Fill(dc, bar, RGB(230, 230, 230));
    Frame(dc, bar, RGB(160, 160, 160));
    const int span = std::max(1, m_max - m_min);
    CRect done = bar;
    done.DeflateRect(1, 1);
    done.right = done.left + static_cast<int>(static_cast<long long>(done.Width()) * (m_pos - m_min) / span);
    Fill(dc, done, RGB(6, 176, 37));
}

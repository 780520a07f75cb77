// Pane toolbars: the buttons of a TOOLBAR resource, their states from the idle update.

#include <Outside/Mfc/AfxRibbonBar.h>

#include <Outside/Gdi/Images.h>

#include "WindowParts.h"

#include <algorithm>
#include <cstring>

using namespace AfxRibbonDraw;
using Outside::Mfc::ClientPaint;

namespace {

std::vector<CMFCToolBar*>& ToolBars() {
    thread_local std::vector<CMFCToolBar*> bars;
    return bars;
}

constexpr int kSeparator = 8;
constexpr UINT_PTR kTipTimer = 0x7A01;

} // namespace

const std::vector<CMFCToolBar*>& AfxGetToolBars() { return ToolBars(); }

IMPLEMENT_DYNAMIC(CMFCToolBar, CPane)

BEGIN_MESSAGE_MAP(CMFCToolBar, CPane)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_TIMER()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CMFCToolBar::CMFCToolBar() { ToolBars().push_back(this); }

CMFCToolBar::~CMFCToolBar() {
    if (m_images != nullptr)
        DeleteObject(m_images);
    auto& bars = ToolBars();
    bars.erase(std::remove(bars.begin(), bars.end(), this), bars.end());
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
}

BOOL CMFCToolBar::Create(CWnd* parent, DWORD style, UINT id) {
    return CreateEx(parent, 0, style, CRect(1, 1, 1, 1), id);
}

BOOL CMFCToolBar::CreateEx(CWnd* parent, DWORD, DWORD style, CRect, UINT id) {
    if (parent == nullptr || parent->m_hWnd == nullptr)
        return FALSE;
    m_dwStyle = style & 0x0040FFFF;
    LPCTSTR name = AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW));
    return CWnd::CreateEx(0, name, u"ToolBar", (style & 0xFFBF0000) | WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 100, 26,
                          parent->m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
}

BOOL CMFCToolBar::LoadToolBar(UINT resourceId, UINT, UINT, BOOL locked, UINT, UINT, UINT) {
    HINSTANCE instance = AfxGetResourceHandle();
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(resourceId), RT_TOOLBAR);
    if (found == nullptr)
        return FALSE;
    const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(instance, found)));
    const DWORD size = SizeofResource(instance, found);
    auto word = [&](size_t at) {
        std::uint16_t value = 0;
        std::memcpy(&value, bytes + at * 2, 2);
        return value;
    };
    if (bytes == nullptr || size < 8 || word(0) != 1)
        return FALSE;
    const size_t count = word(3);
    if (size < 8 + count * 2)
        return FALSE;
    m_buttonSize = CSize(word(1), word(2));
    m_buttons.clear();
    int image = 0;
    for (size_t i = 0; i < count; ++i) {
        const UINT id = word(4 + i);
        if (id == 0)
            m_buttons.push_back({0, TBBS_SEPARATOR, -1});
        else
            m_buttons.push_back({id, TBBS_BUTTON, image++});
    }
    m_locked = locked;
    // The bitmap of the same id, when there is one, holds the images.
    LoadBitmap(resourceId, 0, 0, locked);
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
    return TRUE;
}

BOOL CMFCToolBar::LoadBitmap(UINT resourceId, UINT, UINT, BOOL locked, UINT, UINT) {
    m_locked = locked;
    HBITMAP strip = LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(resourceId));
    if (strip == nullptr)
        return FALSE;
    if (m_images != nullptr)
        DeleteObject(m_images);
    m_images = strip;
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
    return TRUE;
}

UINT CMFCToolBar::GetItemID(int index) const {
    return index >= 0 && index < GetCount() ? m_buttons[static_cast<size_t>(index)].Id : 0;
}

UINT CMFCToolBar::GetButtonStyle(int index) const {
    return index >= 0 && index < GetCount() ? m_buttons[static_cast<size_t>(index)].Style : 0;
}

CRect CMFCToolBar::GetItemRect(int index) const {
    int x = 2;
    const int width = m_buttonSize.cx + 7, height = m_buttonSize.cy + 7;
    for (int i = 0; i < GetCount(); ++i) {
        const bool separator = (m_buttons[static_cast<size_t>(i)].Style & TBBS_SEPARATOR) != 0;
        const int w = separator ? kSeparator : width;
        if (i == index)
            return CRect(x, 2, x + w, 2 + height);
        x += w;
    }
    return CRect();
}

CSize CMFCToolBar::CalcFixedLayout(BOOL stretch, BOOL) {
    const CRect last = GetItemRect(GetCount() - 1);
    CRect client;
    if (m_hWnd != nullptr)
        GetClientRect(&client);
    const int width = stretch && m_hWnd != nullptr ? std::max<int>(client.Width(), last.right + 2) : last.right + 2;
    return CSize(width, m_buttonSize.cy + 7 + 4);
}

CString CMFCToolBar::GetButtonTooltip(int index) const {
    CString text;
    if (!text.LoadString(GetItemID(index)))
        return CString();
    const int newline = text.Find(u'\n');
    return newline >= 0 ? text.Mid(newline + 1) : text;
}

CCmdTarget* CMFCToolBar::CommandTarget() const {
    if (m_viaFrame)
        if (CFrameWnd* frame = GetParentFrame())
            return frame;
    return GetOwner();
}

void CMFCToolBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
    // Callers pass their command target in the frame's place (a pane, say).
    CCmdTarget* through = reinterpret_cast<CCmdTarget*>(target);
    if (through == nullptr)
        through = CommandTarget();
    bool changed = false;
    for (Button& button : m_buttons) {
        if ((button.Style & TBBS_SEPARATOR) != 0)
            continue;
        Outside::Mfc::RecordedCmdUI ui;
        ui.m_nID = button.Id;
        ui.DoUpdate(through, disableIfNoHandler);
        UINT style = button.Style & ~(TBBS_DISABLED | TBBS_CHECKED);
        if (ui.m_bEnableChanged && !ui.Enabled)
            style |= TBBS_DISABLED;
        if (ui.Checked)
            style |= TBBS_CHECKED;
        if (style != button.Style) {
            button.Style = style;
            changed = true;
        }
    }
    if (changed && m_hWnd != nullptr)
        Invalidate(FALSE);
}

void CMFCToolBar::OnPaint() {
    ClientPaint paint(this);
    HDC dc = paint.m_hDC;
    if (dc == nullptr)
        return;
    const CRect& client = paint.Client;
    Fill(dc, client, RGB(240, 240, 240));
    for (int i = 0; i < GetCount(); ++i) {
        const Button& button = m_buttons[static_cast<size_t>(i)];
        const CRect r = GetItemRect(i);
        if ((button.Style & TBBS_SEPARATOR) != 0) {
            Fill(dc, CRect(r.left + 3, r.top + 2, r.left + 4, r.bottom - 2), RGB(190, 190, 190));
            continue;
        }
        const bool disabled = (button.Style & TBBS_DISABLED) != 0;
        if ((button.Style & TBBS_CHECKED) != 0 || (i == m_pressed && !disabled)) {
            Fill(dc, r, RGB(255, 226, 148));
            Frame(dc, r, RGB(194, 155, 41));
        }
        const int x = r.left + (r.Width() - m_buttonSize.cx) / 2, y = r.top + (r.Height() - m_buttonSize.cy) / 2;
        BITMAP info{};
        if (m_images != nullptr && GetObjectW(m_images, sizeof info, &info) != 0 &&
            (button.Image + 1) * m_buttonSize.cx <= info.bmWidth) {
            // The button's image out of the strip.
            HDC source = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(source, m_images);
            BitBlt(dc, x, y, m_buttonSize.cx, m_buttonSize.cy, source, button.Image * m_buttonSize.cx, 0, SRCCOPY);
            SelectObject(source, old);
            DeleteDC(source);
            if (disabled)
                Frame(dc, CRect(x, y, x + m_buttonSize.cx, y + m_buttonSize.cy), RGB(200, 200, 200));
        } else {
            Image(dc, x, y, std::min(m_buttonSize.cx, m_buttonSize.cy), button.Image, disabled);
        }
    }
}

void CMFCToolBar::OnLButtonDown(UINT, CPoint point) {
    m_pressed = -1;
    for (int i = 0; i < GetCount(); ++i)
        if (GetItemRect(i).PtInRect(point) && (GetButtonStyle(i) & (TBBS_SEPARATOR | TBBS_DISABLED)) == 0)
            m_pressed = i;
    if (m_pressed >= 0) {
        SetCapture();
        InvalidateRect(GetItemRect(m_pressed), FALSE);
    }
}

void CMFCToolBar::OnLButtonUp(UINT, CPoint point) {
    const int pressed = m_pressed;
    m_pressed = -1;
    if (pressed < 0)
        return;
    ReleaseCapture();
    InvalidateRect(GetItemRect(pressed), FALSE);
    if (!GetItemRect(pressed).PtInRect(point))
        return;
    CWnd* target = m_viaFrame ? static_cast<CWnd*>(GetParentFrame()) : GetOwner();
    if (target != nullptr && target->m_hWnd != nullptr)
        target->SendMessage(WM_COMMAND, MAKEWPARAM(GetItemID(pressed), 0), 0);
}

void CMFCToolBar::OnMouseMove(UINT, CPoint point) {
    int hot = -1;
    for (int i = 0; i < GetCount(); ++i)
        if (GetItemRect(i).PtInRect(point) && (GetButtonStyle(i) & TBBS_SEPARATOR) == 0)
            hot = i;
    if (hot != m_hot)
        ShowTip(hot);
    m_hot = hot;
}

void CMFCToolBar::ShowTip(int index) {
    const CString text = index >= 0 && (m_dwStyle & CBRS_TOOLTIPS) != 0 ? GetButtonTooltip(index) : CString();
    if (text.IsEmpty()) {
        if (m_tip != nullptr)
            ::ShowWindow(m_tip, SW_HIDE);
        KillTimer(kTipTimer);
        return;
    }
    if (m_tip == nullptr && TipWindowClass() != nullptr)
        m_tip = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, TipWindowClass(), u"", WS_POPUP, 0, 0, 10, 10, m_hWnd,
                                nullptr, nullptr, nullptr);
    if (m_tip == nullptr)
        return;
    HDC dc = ::GetDC(m_hWnd);
    const CSize size = dc != nullptr ? TextSize(dc, text) : CSize(60, 13);
    if (dc != nullptr)
        ::ReleaseDC(m_hWnd, dc);
    const CRect button = GetItemRect(index);
    POINT at{button.left, button.bottom + 2};
    ClientToScreen(&at);
    Outside::Mfc::ShowTip(m_tip, at, text, size.cx + 10, size.cy + 6);
    // Hidden again once the pointer leaves the bar.
    SetTimer(kTipTimer, 100);
}

void CMFCToolBar::OnTimer(UINT_PTR id) {
    if (id != kTipTimer) {
        Default();
        return;
    }
    if (Outside::Mfc::PointerLeft(*this)) {
        m_hot = -1;
        ShowTip(-1);
    }
}

void CMFCToolBar::OnDestroy() {
    KillTimer(kTipTimer);
    if (m_tip != nullptr)
        ::DestroyWindow(m_tip);
    m_tip = nullptr;
    Default();
}

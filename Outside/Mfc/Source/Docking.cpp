// Pane drags and the docking layout: a pane dragged by its caption floats under the pointer
// and docks at the edge whose marker it is dropped on; the panes' places and the ribbon's
// tab are kept in the application's settings between runs.

#include "PaneHost.h"
#include "WindowParts.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

using namespace AfxPaneLook;

namespace {

constexpr int kDragThreshold = 4; // pixels the pointer moves before a press becomes a drag
constexpr COLORREF kMarkerGround = RGB(240, 243, 250);
constexpr DWORD kEdges[4] = {CBRS_ALIGN_RIGHT, CBRS_ALIGN_LEFT, CBRS_ALIGN_BOTTOM, CBRS_ALIGN_TOP};
constexpr int kLargest = 8192; // sizes and places read back from the settings stay under this

// A marker's place in the frame's client area: the middle of its edge of the docking area.
CRect MarkerPlace(const CRect& area, DWORD edge) {
    const int midX = (area.left + area.right) / 2 - kMarker / 2, midY = (area.top + area.bottom) / 2 - kMarker / 2;
    switch (edge) {
    case CBRS_ALIGN_RIGHT: return CRect(area.right - 8 - kMarker, midY, area.right - 8, midY + kMarker);
    case CBRS_ALIGN_LEFT: return CRect(area.left + 8, midY, area.left + 8 + kMarker, midY + kMarker);
    case CBRS_ALIGN_BOTTOM: return CRect(midX, area.bottom - 8 - kMarker, midX + kMarker, area.bottom - 8);
    default: return CRect(midX, area.top + 8, midX + kMarker, area.top + 8 + kMarker);
    }
}

// A square with an arrow towards its edge, filled dark while the pointer is on it.
class DockMarker : public CWnd {
public:
    DockMarker(const CFrameWndEx* frame, DWORD edge) : m_frame(frame), m_edge(edge) {}
    void OnPaint() {
        Outside::Mfc::ClientPaint paint(this);
        HDC dc = paint.m_hDC;
        if (dc == nullptr)
            return;
        const CRect& r = paint.Client;
        const bool hot = m_frame->GetHighlightedMarker() == m_edge;
        AfxRibbonDraw::Fill(dc, r, hot ? kCaptionColour : kMarkerGround);
        AfxRibbonDraw::Frame(dc, r, kCaptionColour);
        const int x = r.Width() / 2, y = r.Height() / 2;
        POINT arrow[3];
        switch (m_edge) {
        case CBRS_ALIGN_RIGHT: arrow[0] = {x + 8, y}, arrow[1] = {x - 4, y - 8}, arrow[2] = {x - 4, y + 8}; break;
        case CBRS_ALIGN_LEFT: arrow[0] = {x - 8, y}, arrow[1] = {x + 4, y - 8}, arrow[2] = {x + 4, y + 8}; break;
        case CBRS_ALIGN_BOTTOM: arrow[0] = {x, y + 8}, arrow[1] = {x - 8, y - 4}, arrow[2] = {x + 8, y - 4}; break;
        default: arrow[0] = {x, y - 8}, arrow[1] = {x - 8, y + 4}, arrow[2] = {x + 8, y + 4}; break;
        }
        const COLORREF ink = hot ? kCaptionText : kCaptionColour;
        HBRUSH brush = CreateSolidBrush(ink);
        HPEN pen = CreatePen(PS_SOLID, 1, ink);
        HGDIOBJ oldBrush = SelectObject(dc, brush), oldPen = SelectObject(dc, pen);
        Polygon(dc, arrow, 3);
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DeleteObject(brush);
        DeleteObject(pen);
    }
    BOOL OnEraseBkgnd(HDC) { return TRUE; }

private:
    const CFrameWndEx* m_frame;
    DWORD m_edge;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(DockMarker, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

bool IsEdge(UINT align) {
    return std::find(std::begin(kEdges), std::end(kEdges), static_cast<DWORD>(align)) != std::end(kEdges);
}

// What a window over the frame uncovers is drawn again, its OpenGL children too (they keep
// no copy the server could put back).
void RedrawUnder(CFrameWndEx* frame, const CRect& screen) {
    if (frame->m_hWnd == nullptr || screen.IsRectEmpty())
        return;
    POINT corner{screen.left, screen.top};
    frame->ScreenToClient(&corner);
    const CRect area(corner.x, corner.y, corner.x + screen.Width(), corner.y + screen.Height());
    frame->RedrawWindow(area, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

CString PaneSection(int id) { return CString(u"DockingLayout\\Pane-") + CString::FromUtf8(std::to_string(id)); }

} // namespace

// The caption's input.

void CPaneHost::OnLButtonDown(UINT, CPoint point) {
    Pressed = Pane->GetCloseButtonRect().PtInRect(point) ? 1
              : Pane->GetPinButtonRect().PtInRect(point) ? 2
              : point.y < kCaption                       ? 3
                                                         : 0;
    if (Pressed != 3)
        return;
    // Only a pane that may float is dragged; an auto-hidden one keeps its tab.
    if ((Pane->GetControlBarStyle() & AFX_CBRS_FLOAT) == 0 || Pane->m_frame == nullptr || Pane->IsAutoHideMode()) {
        Pressed = 0;
        return;
    }
    PressedAt = point;
    ClientToScreen(&PressedAt);
    Dragging = false;
    SetCapture();
}

void CPaneHost::OnMouseMove(UINT, CPoint point) {
    if (Pressed != 3 || Pane->m_frame == nullptr)
        return;
    CPoint screen = point;
    ClientToScreen(&screen);
    if (!Dragging) {
        if (std::abs(screen.x - PressedAt.x) < kDragThreshold && std::abs(screen.y - PressedAt.y) < kDragThreshold)
            return;
        Dragging = true;
        CRect host;
        GetWindowRect(&host);
        Pane->m_frame->BeginPaneDrag(Pane, screen, CPoint(PressedAt.x - host.left, PressedAt.y - host.top));
    }
    Pane->m_frame->MovePaneDrag(screen);
}

void CPaneHost::OnLButtonUp(UINT, CPoint point) {
    const int pressed = Pressed;
    Pressed = 0;
    if (pressed == 3) {
        const bool dragging = Dragging;
        Dragging = false;
        if (::GetCapture() == m_hWnd)
            ReleaseCapture();
        if (dragging && Pane->m_frame != nullptr) {
            CPoint screen = point;
            ClientToScreen(&screen);
            Pane->m_frame->EndPaneDrag(screen);
        }
    } else if (pressed == 1 && Pane->GetCloseButtonRect().PtInRect(point)) {
        Pane->SendMessage(WM_CLOSE);
    } else if (pressed == 2 && Pane->GetPinButtonRect().PtInRect(point)) {
        Pane->SetAutoHideMode(!Pane->IsAutoHideMode(), Pane->GetCurrentAlignment());
    }
}

void CPaneHost::OnCancelMode() {
    // The pane stays where the drag left it.
    if (Pressed == 3 && Dragging && Pane->m_frame != nullptr)
        Pane->m_frame->EndPaneDrag(CPoint(), TRUE);
    Pressed = 0;
    Dragging = false;
    if (::GetCapture() == m_hWnd)
        ReleaseCapture();
}

// The frame's side of a drag.

CRect CFrameWndEx::DockArea() const {
    CRect area;
    GetClientRect(&area);
    if (m_ribbon != nullptr && m_ribbon->m_hWnd != nullptr && (m_ribbon->GetStyle() & WS_VISIBLE) != 0)
        area.top += m_ribbon->CalcFixedLayout(TRUE, TRUE).cy;
    if (m_status != nullptr && m_status->m_hWnd != nullptr && (m_status->GetStyle() & WS_VISIBLE) != 0)
        area.bottom -= m_status->CalcFixedLayout(TRUE, TRUE).cy;
    return area;
}

void CFrameWndEx::BeginPaneDrag(CDockablePane* pane, CPoint screen, CPoint offset) {
    if (pane == nullptr || pane->m_hWnd == nullptr || m_hWnd == nullptr)
        return;
    if (m_dragPane != nullptr)
        EndPaneDrag(screen, TRUE);
    if (!pane->IsFloating()) {
        CRect host;
        pane->GetHostWindow()->GetWindowRect(&host);
        const CRect place(screen.x - offset.x, screen.y - offset.y, screen.x - offset.x + host.Width(),
                          screen.y - offset.y + host.Height());
        if (!pane->FloatPane(place))
            return;
    }
    m_dragPane = pane;
    m_dragOffset = offset;
    m_hotMarker = 0;
    // A marker at each edge that both the frame and the pane allow, above the floating pane.
    const CRect area = DockArea();
    LPCTSTR markerClass = AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW));
    for (int i = 0; i < 4; ++i) {
        const DWORD edge = kEdges[i];
        if ((m_dockAlign & edge) == 0 || (pane->GetEnabledAlignment() & edge) == 0)
            continue;
        CRect place = MarkerPlace(area, edge);
        POINT corner{place.left, place.top};
        ClientToScreen(&corner);
        auto marker = std::make_unique<DockMarker>(this, edge);
        if (!marker->CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, markerClass, u"", WS_POPUP, corner.x, corner.y, kMarker,
                              kMarker, m_hWnd, nullptr))
            continue;
        marker->ShowWindow(SW_SHOWNA);
        marker->UpdateWindow();
        m_markers[i] = std::move(marker);
    }
}

DWORD CFrameWndEx::MarkerAt(CPoint screen) const {
    for (int i = 0; i < 4; ++i)
        if (m_markers[i] && m_markers[i]->m_hWnd != nullptr) {
            CRect r;
            m_markers[i]->GetWindowRect(&r);
            if (r.PtInRect(screen))
                return kEdges[i];
        }
    return 0;
}

CRect CFrameWndEx::GetDockingMarkerRect(DWORD align) const {
    for (int i = 0; i < 4; ++i)
        if (kEdges[i] == align && m_markers[i] && m_markers[i]->m_hWnd != nullptr) {
            CRect r;
            m_markers[i]->GetWindowRect(&r);
            return r;
        }
    return CRect();
}

void CFrameWndEx::MovePaneDrag(CPoint screen) {
    if (m_dragPane == nullptr)
        return;
    if (CWnd* host = m_dragPane->GetHostWindow(); host != nullptr && m_dragPane->IsFloating()) {
        CRect r;
        host->GetWindowRect(&r);
        host->MoveWindow(screen.x - m_dragOffset.x, screen.y - m_dragOffset.y, r.Width(), r.Height());
        RedrawUnder(this, r);
    }
    const DWORD hot = MarkerAt(screen);
    if (hot == m_hotMarker)
        return;
    m_hotMarker = hot;
    for (auto& marker : m_markers)
        if (marker && marker->m_hWnd != nullptr) {
            marker->Invalidate(FALSE);
            marker->UpdateWindow();
        }
}

void CFrameWndEx::EndPaneDrag(CPoint screen, BOOL cancel) {
    CDockablePane* pane = m_dragPane;
    if (pane == nullptr)
        return;
    const DWORD edge = cancel ? 0 : MarkerAt(screen);
    m_dragPane = nullptr;
    m_hotMarker = 0;
    for (auto& marker : m_markers) {
        if (marker && marker->m_hWnd != nullptr) {
            CRect r;
            marker->GetWindowRect(&r);
            marker->DestroyWindow();
            RedrawUnder(this, r);
        }
        marker.reset();
    }
    if (edge != 0) {
        CRect floating;
        if (CWnd* host = pane->GetHostWindow())
            host->GetWindowRect(&floating);
        pane->m_align = edge;
        DockPane(pane);
        RedrawUnder(this, floating);
    }
}

// The layout in the settings.

void CFrameWndEx::SaveDockingLayout(CWinAppEx* app) {
    if (app == nullptr)
        return;
    for (CDockablePane* pane : m_panes) {
        const int id = pane->m_hWnd != nullptr ? pane->GetDlgCtrlID() : 0;
        if (id == 0)
            continue;
        const CString section = PaneSection(id);
        app->WriteProfileInt(section, u"Alignment", static_cast<int>(pane->m_align));
        app->WriteProfileInt(section, u"Size", pane->m_nDockedSize);
        app->WriteProfileInt(section, u"Share", pane->m_nShare);
        app->WriteProfileInt(section, u"Visible", pane->IsVisible() ? 1 : 0);
        app->WriteProfileInt(section, u"AutoHide", pane->m_autoHide ? 1 : 0);
        app->WriteProfileInt(section, u"Floating", pane->m_floating ? 1 : 0);
        if (pane->m_floating && pane->m_popup_host && pane->m_popup_host->m_hWnd != nullptr) {
            CRect r;
            pane->m_popup_host->GetWindowRect(&r);
            app->WriteProfileInt(section, u"FloatLeft", r.left);
            app->WriteProfileInt(section, u"FloatTop", r.top);
            app->WriteProfileInt(section, u"FloatWidth", r.Width());
            app->WriteProfileInt(section, u"FloatHeight", r.Height());
        }
    }
    if (m_ribbon != nullptr && m_ribbon->m_hWnd != nullptr)
        for (int i = 0; i < m_ribbon->GetCategoryCount(); ++i)
            if (m_ribbon->GetCategory(i) == m_ribbon->GetActiveCategory())
                app->WriteProfileInt(u"DockingLayout", u"RibbonTab", i);
}

void CFrameWndEx::LoadDockingLayout(CWinAppEx* app) {
    if (app == nullptr)
        return;
    // A value in range, else none (a missing, damaged or edited value leaves the default).
    const auto read = [&](const CString& section, LPCTSTR entry, int low, int high) -> std::optional<int> {
        const int value = static_cast<int>(app->GetProfileInt(section, entry, std::numeric_limits<int>::min()));
        return value >= low && value <= high ? std::optional<int>(value) : std::nullopt;
    };
    for (CDockablePane* pane : std::vector<CDockablePane*>(m_panes)) {
        const int id = pane->m_hWnd != nullptr ? pane->GetDlgCtrlID() : 0;
        if (id == 0)
            continue;
        const CString section = PaneSection(id);
        const std::optional<int> align = read(section, u"Alignment", 1, 0xFFFF);
        if (!align || !IsEdge(static_cast<UINT>(*align)))
            continue; // nothing kept for this pane
        pane->m_align = static_cast<DWORD>(*align);
        if (const auto size = read(section, u"Size", 40, kLargest))
            pane->m_nDockedSize = *size;
        if (const auto share = read(section, u"Share", 1, kLargest))
            pane->m_nShare = *share;
        const auto left = read(section, u"FloatLeft", -kLargest, kLargest);
        const auto top = read(section, u"FloatTop", -kLargest, kLargest);
        const auto width = read(section, u"FloatWidth", 40, kLargest);
        const auto height = read(section, u"FloatHeight", 40, kLargest);
        if (read(section, u"Floating", 1, 1) && left && top && width && height)
            pane->FloatPane(CRect(*left, *top, *left + *width, *top + *height));
        else if (read(section, u"AutoHide", 1, 1) == 1)
            pane->SetAutoHideMode(TRUE, pane->m_align);
        else
            DockPane(pane);
        if (read(section, u"Visible", 0, 0))
            pane->ShowPane(FALSE, FALSE, FALSE);
    }
    if (m_ribbon != nullptr && m_ribbon->m_hWnd != nullptr)
        if (const auto tab = read(u"DockingLayout", u"RibbonTab", 0, m_ribbon->GetCategoryCount() - 1))
            m_ribbon->SetActiveCategory(m_ribbon->GetCategory(*tab));
    RecalcLayout();
}

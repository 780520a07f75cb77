// Frames, docking panes and visual managers: the frame lays out its ribbon, status bar and
// panes around its view, routes commands view first, and runs the idle update.

#include "PaneHost.h"
#include "WindowParts.h"

#include <algorithm>

namespace {

using namespace AfxPaneLook;

constexpr COLORREF kTabColour = RGB(240, 240, 240);
constexpr COLORREF kTabBorder = RGB(142, 155, 188);

// Frames enter this list in their constructor and leave it in their destructor. It is kept per
// thread, so RedrawAll reaches only the frames constructed on the calling thread.
std::vector<CFrameWnd*>& Frames() {
    thread_local std::vector<CFrameWnd*> frames;
    return frames;
}

// The update state of a ribbon or status-bar element while its handler runs.
class RibbonCmdUI : public CCmdUI {
public:
    explicit RibbonCmdUI(CMFCRibbonBaseElement* element) : Element(element) { m_nID = element->GetID(); }
    // The base call matters: CRibbonCmdUI::Update reads m_bEnableChanged, which nothing in this
    // class sets.
    void Enable(BOOL on) override {
        CCmdUI::Enable(on);
        Enabled = on;
    }
    void SetCheck(int check) override {
        CCmdUI::SetCheck(check);
        Checked = check;
    }
    void SetText(LPCTSTR text) override {
        CCmdUI::SetText(text);
        Text = text;
        TextSet = true;
    }
    CMFCRibbonBaseElement* Element;
    BOOL Enabled = TRUE;
    // Stays -1 until a handler calls SetCheck, so an element whose handler says nothing about its
    // check keeps the one it has.
    int Checked = -1;
    CString Text;
    // Tells a handler that set an empty text from one that set none.
    bool TextSet = false;
};

} // namespace

// Runs the update of one element through a target; true when its look changed.
class CRibbonCmdUI {
public:
    // Lets the handler write into a RibbonCmdUI first, then copies over only what differs from the
    // element. The result therefore tells the caller whether a redraw is due; the element itself
    // is not repainted here.
    static bool Update(CMFCRibbonBaseElement* element, CCmdTarget* target) {
        if (element->GetID() == 0 || element->IsStatic())
            return false;
        RibbonCmdUI ui(element);
        // A menu button is a way to its items: without a handler of its own it stays usable.
        const auto* button = dynamic_cast<const CMFCRibbonButton*>(element);
        const bool menuOnly = button != nullptr && button->HasMenu() && !button->IsDefaultCommand();
        // The second argument asks for an element without a handler to be disabled. It is FALSE
        // for a button that only opens a menu.
        const BOOL handled = ui.DoUpdate(target, menuOnly ? FALSE : TRUE);
        bool changed = false;
        // When nobody called Enable, the element counts as enabled, so one that was disabled
        // earlier comes back to life.
        const BOOL disabled = ui.m_bEnableChanged ? !ui.Enabled : FALSE;
        (void)handled;
        if (element->m_bIsDisabled != disabled) {
            element->m_bIsDisabled = disabled;
            changed = true;
        }
        // Any non-zero check state counts as checked; the element has no third state.
        if (ui.Checked >= 0 && element->m_bIsChecked != (ui.Checked != 0)) {
            element->m_bIsChecked = ui.Checked != 0;
            changed = true;
        }
        if (ui.TextSet && !(element->m_strText == ui.Text)) {
            element->m_strText = ui.Text;
            changed = true;
        }
        return changed;
    }
};

// Paints the caption strip only, since the pane's own window covers the area below it. The button
// rectangles are asked from the pane at each paint, and an empty one means the pane has no such
// button now.
void CPaneHost::OnPaint() {
    Outside::Mfc::ClientPaint paint(this);
    HDC dc = paint.m_hDC;
    if (dc == nullptr)
        return;
    const CRect& client = paint.Client;
    CRect caption(0, 0, client.right, kCaption);
    AfxRibbonDraw::Fill(dc, caption, kCaptionColour);
    CRect text = caption;
    text.left += 6;
    // The pane's icon (SetIcon) before its title.
    if (Pane->m_icon != nullptr &&
        DrawIconEx(dc, text.left, (kCaption - 16) / 2, Pane->m_icon, 16, 16, 0, nullptr, DI_NORMAL))
        text.left += 20;
    // The title ends 2 pixels before the pin. Without a pin, 24 pixels at the right are kept free.
    text.right = Pane->GetPinButtonRect().IsRectEmpty() ? client.right - 24 : Pane->GetPinButtonRect().left - 2;
    AfxRibbonDraw::Text(dc, text, Pane->GetTitle(), kCaptionText, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    const CRect close = Pane->GetCloseButtonRect();
    if (!close.IsRectEmpty()) {
        // A cross.
        HPEN pen = CreatePen(PS_SOLID, 2, kCaptionText);
        HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, close.left + 4, close.top + 4, nullptr);
        LineTo(dc, close.right - 4, close.bottom - 4);
        MoveToEx(dc, close.right - 4, close.top + 4, nullptr);
        LineTo(dc, close.left + 4, close.bottom - 4);
        // The old pen must go back before the delete, because GDI does not delete a pen that is
        // still selected into a device context.
        SelectObject(dc, old);
        DeleteObject(pen);
    }
    const CRect pin = Pane->GetPinButtonRect();
    if (!pin.IsRectEmpty()) {
        // A pin: upright while docked, lying while hidden.
        CRect head = pin;
        head.DeflateRect(4, 4);
        if (Pane->IsAutoHideMode())
            head.top += 3;
        else
            head.left += 3;
        AfxRibbonDraw::Frame(dc, head, kCaptionText);
    }
}

// A pane can have two hosts, docked and popup, but is a child of one at a time. The parent test
// keeps the other host from resizing a pane it does not hold.
void CPaneHost::OnSize(UINT, int cx, int cy) {
    if (Pane->m_hWnd != nullptr && ::GetParent(Pane->m_hWnd) == m_hWnd)
        ::MoveWindow(Pane->m_hWnd, 0, kCaption, cx, std::max(0, cy - kCaption), TRUE);
    Invalidate(FALSE);
}

BEGIN_MESSAGE_MAP(CPaneHost, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_CANCELMODE()
END_MESSAGE_MAP()

// Bars.

IMPLEMENT_DYNAMIC(CBasePane, CWnd)
IMPLEMENT_DYNAMIC(CPane, CBasePane)

void CBasePane::SetControlBarStyle(DWORD style) { m_dwControlBarStyle = style; }

// A bar takes no room unless its class overrides this; CFrameWndEx::RecalcLayout reads the height
// from it.
CSize CBasePane::CalcFixedLayout(BOOL, BOOL) { return CSize(0, 0); }

// The delay and activate arguments are ignored: the frame is laid out at once and the bar is shown
// without taking the focus.
void CBasePane::ShowPane(BOOL show, BOOL, BOOL) {
    if (m_hWnd == nullptr)
        return;
    ShowWindow(show ? SW_SHOWNOACTIVATE : SW_HIDE);
    if (CFrameWnd* frame = GetParentFrame())
        frame->RecalcLayout();
}

// Climbs the parent windows and skips those without a permanent C++ object. On reaching a pane
// host it answers with the frame the pane remembers, which can be null for a pane that belongs to
// no frame.
CFrameWnd* CBasePane::GetParentFrame() const {
    for (HWND at = m_hWnd != nullptr ? ::GetParent(m_hWnd) : nullptr; at != nullptr; at = ::GetParent(at)) {
        CWnd* object = CWnd::FromHandlePermanent(at);
        if (auto* frame = dynamic_cast<CFrameWnd*>(object))
            return frame;
        if (auto* host = dynamic_cast<CPaneHost*>(object))
            return host->Pane->m_frame;
    }
    return nullptr;
}

// Docking panes.

IMPLEMENT_DYNAMIC(CDockablePane, CPane)

BEGIN_MESSAGE_MAP(CDockablePane, CPane)
ON_WM_CLOSE()
ON_WM_SIZE()
END_MESSAGE_MAP()

CDockablePane::CDockablePane() = default;

// Leaves the frame's lists before the window goes, so that no layout or paint set off by the
// destruction can reach this pane through them.
CDockablePane::~CDockablePane() {
    if (m_frame != nullptr)
        m_frame->RemovePane(this);
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
}

// Builds two windows: a host, child of the parent, which paints the caption, and the pane itself
// inside it. The pane is not in the frame's list yet; DockPane puts it there. Fails without a
// parent window or when the pane already has a window.
BOOL CDockablePane::Create(LPCTSTR caption, CWnd* parent, const RECT& rect, BOOL, UINT id, DWORD style, DWORD,
                           DWORD controlBarStyle) {
    if (parent == nullptr || parent->m_hWnd == nullptr || m_hWnd != nullptr)
        return FALSE;
    m_title = caption;
    m_dwStyle = style & 0x0040FFFF;
    m_dwControlBarStyle = controlBarStyle;
    // Where several edges are given, the first of right, left, top, bottom wins; with none,
    // m_align keeps its value.
    for (DWORD align : {CBRS_ALIGN_RIGHT, CBRS_ALIGN_LEFT, CBRS_ALIGN_TOP, CBRS_ALIGN_BOTTOM})
        if ((style & align) != 0) {
            m_align = align;
            break;
        }
    // Null when the parent is not a CFrameWndEx. Slide and FloatPane then refuse until DockPane
    // sets a frame.
    m_frame = dynamic_cast<CFrameWndEx*>(parent);
    const CRect r(rect);
    // The docked size is measured across the edge and the share along it. A 200 by 400 pane gets
    // size 200 and share 400 at the right, but size 400 and share 200 at the top. Neither goes
    // below 40.
    m_nDockedSize = (m_align == CBRS_ALIGN_LEFT || m_align == CBRS_ALIGN_RIGHT) ? std::max(40, r.Width())
                                                                                : std::max(40, r.Height());
    m_nShare = std::max(40, (m_align == CBRS_ALIGN_LEFT || m_align == CBRS_ALIGN_RIGHT) ? r.Height() : r.Width());
    LPCTSTR hostClass = AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW));
    m_docked_host = std::make_unique<CPaneHost>(this, false);
    // Made without WS_VISIBLE: the frame's RecalcLayout shows the host once it has a place.
    if (!m_docked_host->CreateEx(0, hostClass, caption, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, r.left, r.top,
                                 std::max(1, r.Width()), std::max(1, r.Height()), parent->m_hWnd, nullptr)) {
        m_docked_host.reset();
        return FALSE;
    }
    LPCTSTR paneClass = AfxRegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW),
                                            static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetOwner(parent);
    // Starts at kCaption, below the strip in which the host draws its caption.
    if (!CreateEx(0, paneClass, caption, (style & 0xFFFF0000) | WS_CHILD | WS_CLIPCHILDREN, 0, kCaption,
                  std::max(1, r.Width()), std::max(1, r.Height() - kCaption), m_docked_host->m_hWnd,
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)))) {
        m_docked_host.reset();
        return FALSE;
    }
    return TRUE;
}

// The pane goes first because it is a child of one of the hosts; destroying that host first would
// take the pane's window with it.
BOOL CDockablePane::DestroyWindow() {
    const BOOL done = CWnd::DestroyWindow();
    if (m_popup_host && m_popup_host->m_hWnd != nullptr)
        m_popup_host->DestroyWindow();
    if (m_docked_host && m_docked_host->m_hWnd != nullptr)
        m_docked_host->DestroyWindow();
    return done;
}

// The style decides which caption buttons exist, and it is the host that paints them, so the host
// is redrawn.
void CDockablePane::SetControlBarStyle(DWORD style) {
    m_dwControlBarStyle = style;
    if (CWnd* host = GetHostWindow(); host != nullptr && host->m_hWnd != nullptr)
        host->Invalidate(FALSE);
}

// Goes by the real parent window, not by the floating or slid-out flags, which change a few steps
// before or after Rehost moves the window. The docked host is the answer for any parent but the
// popup host.
CWnd* CDockablePane::GetHostWindow() const {
    if (m_hWnd == nullptr)
        return nullptr;
    HWND parent = ::GetParent(m_hWnd);
    if (m_popup_host && m_popup_host->m_hWnd == parent)
        return m_popup_host.get();
    return m_docked_host.get();
}

// In the host's client coordinates: a square at the right end of the caption, or an empty
// rectangle when the pane has no window or its style has no close button.
CRect CDockablePane::GetCloseButtonRect() const {
    CWnd* host = GetHostWindow();
    if (host == nullptr || (m_dwControlBarStyle & AFX_CBRS_CLOSE) == 0)
        return CRect();
    CRect client;
    host->GetClientRect(&client);
    return CRect(client.right - kCaption, 0, client.right, kCaption);
}

// Sits at the right end, or one button width further left when there is a close button. A floating
// pane has no pin.
CRect CDockablePane::GetPinButtonRect() const {
    CWnd* host = GetHostWindow();
    if (host == nullptr || (m_dwControlBarStyle & AFX_CBRS_AUTOHIDE) == 0 || m_floating)
        return CRect();
    CRect client;
    host->GetClientRect(&client);
    const int right = (m_dwControlBarStyle & AFX_CBRS_CLOSE) != 0 ? client.right - kCaption : client.right;
    return CRect(right - kCaption, 0, right, kCaption);
}

// Moves the pane's window into the given host and fits it below the caption. The size is set even
// when the parent is unchanged, so the host should have its final size before this is called. A
// host shorter than its caption gives the pane height 0.
void CDockablePane::Rehost(CWnd* host) {
    if (m_hWnd == nullptr || host == nullptr || host->m_hWnd == nullptr)
        return;
    if (::GetParent(m_hWnd) != host->m_hWnd)
        ::SetParent(m_hWnd, host->m_hWnd);
    CRect client;
    host->GetClientRect(&client);
    ::MoveWindow(m_hWnd, 0, kCaption, client.Width(), std::max(0, client.Height() - kCaption), TRUE);
    host->Invalidate(FALSE);
}

// Closing only hides the pane; its windows and its place in the frame stay, so ShowPane can bring
// it back.
void CDockablePane::OnClose() { ShowPane(FALSE, FALSE, FALSE); }

void CDockablePane::OnSize(UINT, int, int) { Default(); }

// Sets the pane's own visible bit first, because RecalcLayout decides by it which panes get room.
// Hiding also ends a slide-out and hides both hosts. When a docked pane is shown, its host is left
// to the layout; only a popup host is shown here.
void CDockablePane::ShowPane(BOOL show, BOOL, BOOL) {
    if (m_hWnd == nullptr)
        return;
    ShowWindow(show ? SW_SHOWNOACTIVATE : SW_HIDE);
    if (!show) {
        if (m_popup_host && m_popup_host->m_hWnd != nullptr)
            m_popup_host->ShowWindow(SW_HIDE);
        m_slidOut = FALSE;
        if (m_docked_host)
            m_docked_host->ShowWindow(SW_HIDE);
    } else if (m_floating && m_popup_host) {
        m_popup_host->ShowWindow(SW_SHOWNA);
    }
    if (m_frame != nullptr)
        m_frame->RecalcLayout();
}

// Reads the pane's own style bit, so a pane counts as visible even while its host or frame is
// hidden. RecalcLayout depends on this, since it hides and shows the hosts itself.
BOOL CDockablePane::IsVisible() const { return m_hWnd != nullptr && (GetStyle() & WS_VISIBLE) != 0; }

// Only swaps the handles; neither icon is copied or destroyed, and the old one goes back to the
// caller.
HICON CDockablePane::SetIcon(HICON icon, BOOL) {
    HICON old = m_icon;
    m_icon = icon;
    return old;
}

// Turning the mode on needs the auto-hide style; turning it off does not. A new edge is taken even
// when the mode itself stays the same.
void CDockablePane::SetAutoHideMode(BOOL mode, DWORD align, void*, BOOL) {
    if (mode && (m_dwControlBarStyle & AFX_CBRS_AUTOHIDE) == 0)
        return;
    if ((align & CBRS_ALIGN_ANY) != 0)
        for (DWORD each : {CBRS_ALIGN_RIGHT, CBRS_ALIGN_LEFT, CBRS_ALIGN_TOP, CBRS_ALIGN_BOTTOM})
            if ((align & each) != 0) {
                m_align = each;
                break;
            }
    if (mode == m_autoHide)
        return;
    // Pulls a slid-out pane back in while it is still marked auto-hide, so it returns to its
    // docked host before the mode changes.
    Slide(FALSE);
    m_autoHide = mode;
    // The docked pass of the layout takes only panes that are marked docked, so the flag is set
    // along with the move back to the docked host.
    if (!mode && m_docked_host) {
        Rehost(m_docked_host.get());
        m_docked = TRUE;
    }
    if (m_frame != nullptr)
        m_frame->RecalcLayout();
}

// Shows an auto-hidden pane in its popup host over the view, or puts it away again. Sliding in
// when already in only clears the flag, so callers may do it without asking first.
void CDockablePane::Slide(BOOL out) {
    if (m_hWnd == nullptr || m_frame == nullptr)
        return;
    if (!out) {
        if (m_slidOut && m_popup_host && m_popup_host->m_hWnd != nullptr) {
            m_popup_host->ShowWindow(SW_HIDE);
            // Back into the docked host, which stays hidden as long as the pane is auto-hidden.
            if (m_docked_host)
                Rehost(m_docked_host.get());
        }
        m_slidOut = FALSE;
        return;
    }
    if (!m_autoHide || m_slidOut)
        return;
    if (!MakePopupHost())
        return;
    // The order counts: RecalcLayout places only panes whose flag is set, and Rehost then takes
    // the pane's size from the host just placed.
    m_slidOut = TRUE;
    m_frame->RecalcLayout(); // places the slid-out host
    Rehost(m_popup_host.get());
    ShowWindow(SW_SHOWNOACTIVATE);
    m_popup_host->SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Shown without being activated, so the focus stays where it was; UpdateWindow then paints the
    // host at once.
    m_popup_host->ShowWindow(SW_SHOWNA);
    m_popup_host->UpdateWindow();
}

// Made on first need and then kept, for sliding out and floating alike. Needs m_frame, which both
// callers check; the frame's window becomes the owner, which keeps the popup above it. The 100 by
// 100 size only lasts until a caller places the host.
bool CDockablePane::MakePopupHost() {
    if (m_popup_host)
        return true;
    m_popup_host = std::make_unique<CPaneHost>(this, true);
    LPCTSTR hostClass = AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW));
    if (!m_popup_host->CreateEx(WS_EX_TOOLWINDOW, hostClass, m_title, WS_POPUP | WS_CLIPCHILDREN, 0, 0, 100, 100,
                                m_frame->m_hWnd, nullptr)) {
        m_popup_host.reset();
        return false;
    }
    return true;
}

// Needs a window, a frame and the float style. Floating ends auto-hide, and m_docked is left as it
// is: the layout skips the pane because of m_floating, which DockPane clears again.
BOOL CDockablePane::FloatPane(const RECT& screenRect) {
    if (m_hWnd == nullptr || m_frame == nullptr || (m_dwControlBarStyle & AFX_CBRS_FLOAT) == 0)
        return FALSE;
    Slide(FALSE);
    m_autoHide = FALSE;
    if (!MakePopupHost())
        return FALSE;
    m_floating = TRUE;
    // Placed before Rehost, which sizes the pane from the host's client area.
    m_popup_host->MoveWindow(screenRect);
    Rehost(m_popup_host.get());
    if (m_docked_host)
        m_docked_host->ShowWindow(SW_HIDE);
    ShowWindow(SW_SHOWNOACTIVATE);
    m_popup_host->ShowWindow(SW_SHOWNA);
    m_frame->RecalcLayout();
    return TRUE;
}

// Frames.

namespace {

// The frame's window as PreCreateWindow leaves the request, hidden until its layout is done
// (`visible` whether it shows then); false where either refuses.
bool CreateHidden(CFrameWnd& frame, CREATESTRUCTW& create, CWnd* parent, bool& visible) {
    create.hwndParent = parent != nullptr ? parent->m_hWnd : nullptr;
    create.lpszName = frame.m_strTitle;
    if (!frame.PreCreateWindow(create))
        return false;
    // Read after PreCreateWindow, so an override there can still decide whether the frame starts
    // out visible.
    visible = (create.style & WS_VISIBLE) != 0;
    return frame.CreateEx(create.dwExStyle, create.lpszClass, frame.m_strTitle, create.style & ~WS_VISIBLE, create.x,
                          create.y, create.cx, create.cy, create.hwndParent, nullptr) != FALSE;
}

} // namespace

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_ERASEBKGND()
ON_WM_PAINT()
END_MESSAGE_MAP()

CFrameWnd::CFrameWnd() { Frames().push_back(this); }

// Without this, RedrawAll would walk into a destroyed frame.
CFrameWnd::~CFrameWnd() {
    auto& frames = Frames();
    frames.erase(std::remove(frames.begin(), frames.end(), this), frames.end());
}

// Fills in a window class only where none is given, so a class name passed to Create is kept.
BOOL CFrameWnd::PreCreateWindow(CREATESTRUCTW& create) {
    if (create.lpszClass == nullptr)
        create.lpszClass = AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW));
    return TRUE;
}

BOOL CFrameWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, void*) {
    CString title;
    if (title.LoadString(resourceId)) {
        // The resource string can hold several parts split by newlines, and only the first is the
        // title: "Editor" from "Editor\nDocument". Without such a string m_strTitle stays as it
        // was.
        const int end = title.Find(u'\n');
        m_strTitle = end >= 0 ? title.Left(end) : title;
    }
    CREATESTRUCTW create{};
    create.style = style & ~static_cast<DWORD>(FWS_ADDTOTITLE | 0x4000 | 0x2000);
    create.x = 0;
    create.y = 0;
    create.cx = 800;
    create.cy = 600;
    bool visible = false;
    if (!CreateHidden(*this, create, parent, visible))
        return FALSE;
    // The resource's icon in the title bar and the task list, unless the frame chose its own.
    if (SendMessageW(m_hWnd, WM_GETICON, ICON_BIG, 0) == 0) {
        const HINSTANCE resources = AfxGetResourceHandle();
        if (HANDLE big = LoadImageW(resources, MAKEINTRESOURCEW(resourceId), IMAGE_ICON, 32, 32, 0)) {
            SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
            // The small icon is looked for only once the large one has been found and set.
            if (HANDLE small = LoadImageW(resources, MAKEINTRESOURCEW(resourceId), IMAGE_ICON, 16, 16, 0))
                SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
        }
    }
    // Laid out while still hidden, so the frame first appears with its children in place.
    RecalcLayout();
    if (visible)
        ShowWindow(SW_SHOW);
    return TRUE;
}

BOOL CFrameWnd::Create(LPCTSTR className, LPCTSTR title, DWORD style, const RECT& rect, CWnd* parent, LPCTSTR,
                       DWORD exStyle, void*) {
    m_strTitle = title;
    CREATESTRUCTW create{};
    // FWS_ADDTOTITLE is a flag of the framework, not a window style, so it is taken out before the
    // window is created.
    create.style = style & ~static_cast<DWORD>(FWS_ADDTOTITLE);
    create.dwExStyle = exStyle;
    create.x = rect.left;
    create.y = rect.top;
    create.cx = rect.right - rect.left;
    create.cy = rect.bottom - rect.top;
    create.lpszClass = className;
    bool visible = false;
    if (!CreateHidden(*this, create, parent, visible))
        return FALSE;
    RecalcLayout();
    if (visible)
        ShowWindow(SW_SHOW);
    return TRUE;
}

int CFrameWnd::OnCreate(CREATESTRUCTW* create) { return CWnd::OnCreate(create); }

void CFrameWnd::OnSize(UINT, int, int) { RecalcLayout(); }

void CFrameWnd::OnClose() { DestroyWindow(); }

// Only the main window ends the message loop. The test works because m_pMainWnd is still set here;
// PostNcDestroy clears it later.
void CFrameWnd::OnDestroy() {
    CWinApp* app = AfxGetApp();
    if (app != nullptr && app->m_pMainWnd == this)
        PostQuitMessage(0);
    Default();
}

// Claims the erase as done, which avoids a flash of background; OnPaint fills what shows.
BOOL CFrameWnd::OnEraseBkgnd(HDC) { return TRUE; }

void CFrameWnd::OnPaint() {
    PAINTSTRUCT paint;
    if (HDC dc = BeginPaint(m_hWnd, &paint)) {
        AfxRibbonDraw::Fill(dc, paint.rcPaint, kFrameColour);
        EndPaint(m_hWnd, &paint);
    }
}

// The frame deletes itself once its window is gone, so it must be created with new and not touched
// after DestroyWindow. The application's pointer is cleared first so that it does not dangle.
void CFrameWnd::PostNcDestroy() {
    CWinApp* app = AfxGetApp();
    if (app != nullptr && app->m_pMainWnd == this)
        app->m_pMainWnd = nullptr;
    delete this;
}

// The view is whichever child has the id AFX_IDW_PANE_FIRST. Null when there is no such child or
// it has no permanent C++ object.
CWnd* CFrameWnd::GetActiveView() const {
    return m_hWnd != nullptr ? CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, AFX_IDW_PANE_FIRST)) : nullptr;
}

// In the plain frame the view fills the whole client area; CFrameWndEx replaces this with a layout
// that has bars and panes.
void CFrameWnd::RecalcLayout(BOOL) {
    if (m_hWnd == nullptr)
        return;
    CRect client;
    GetClientRect(&client);
    if (CWnd* view = GetActiveView())
        view->MoveWindow(client);
}

BOOL CFrameWnd::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
    // The view first, then the frame's own map, then the application.
    if (CWnd* view = GetActiveView(); view != nullptr && view != this && view->OnCmdMsg(id, code, extra, handlerInfo))
        return TRUE;
    if (CWnd::OnCmdMsg(id, code, extra, handlerInfo))
        return TRUE;
    CWinApp* app = AfxGetApp();
    return app != nullptr && app->OnCmdMsg(id, code, extra, handlerInfo);
}

// Takes only the toolbars whose parent frame is this one; those of other frames wait for their own
// frame's update.
void CFrameWnd::OnUpdateFrameElements() {
    for (CMFCToolBar* bar : AfxGetToolBars())
        if (bar->m_hWnd != nullptr && bar->GetParentFrame() == this)
            bar->OnUpdateCmdUI(reinterpret_cast<CFrameWnd*>(bar->CommandTarget()), TRUE);
}

void CFrameWnd::ShowControlBar(CBasePane* bar, BOOL show, BOOL delay) {
    if (bar != nullptr)
        bar->ShowPane(show, delay, FALSE);
}

// The extended frame.

IMPLEMENT_DYNCREATE(CFrameWndEx, CFrameWnd)

BEGIN_MESSAGE_MAP(CFrameWndEx, CFrameWnd)
ON_COMMAND(ID_VIEW_STATUS_BAR, OnViewStatusBar)
ON_UPDATE_COMMAND_UI(ID_VIEW_STATUS_BAR, OnUpdateViewStatusBar)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_PAINT()
ON_WM_CLOSE()
ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

CFrameWndEx::CFrameWndEx() = default;

// Windows uses the low four bits of the command itself, hence the mask. A zero lParam means Alt or
// F10 alone, which shows the key tips; otherwise it holds the letter pressed with Alt. Returning
// without Default keeps the system's menu mode from starting. Without a visible ribbon, the
// default handling applies.
void CFrameWndEx::OnSysCommand(UINT id, LPARAM lParam) {
    if ((id & 0xFFF0) == SC_KEYMENU && m_ribbon != nullptr && m_ribbon->m_hWnd != nullptr &&
        m_ribbon->IsWindowVisible()) {
        if (lParam == 0)
            m_ribbon->ShowKeyTips();
        else
            m_ribbon->ProcessKeyTip(static_cast<TCHAR>(lParam));
        return;
    }
    Default();
}

// Panes can outlive the frame. Their destructor calls RemovePane through m_frame, so the pointer
// must be cleared here.
CFrameWndEx::~CFrameWndEx() {
    for (CDockablePane* pane : m_panes)
        pane->m_frame = nullptr;
}

// Holds back WS_VISIBLE from the base class, which would otherwise show the frame before the saved
// state is loaded. That state can alter bars and panes, hence the second layout before the frame
// is shown.
BOOL CFrameWndEx::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, void* context) {
    const bool visible = (style & WS_VISIBLE) != 0;
    if (!CFrameWnd::LoadFrame(resourceId, style & ~WS_VISIBLE, parent, context))
        return FALSE;
    // The application's state, before anyone sees the frame.
    if (auto* app = dynamic_cast<CWinAppEx*>(AfxGetApp()))
        app->LoadState(this);
    RecalcLayout();
    if (visible)
        ShowWindow(SW_SHOW);
    return TRUE;
}

// Saves before the base class destroys the window, while the panes and bars still exist. Only the
// application's main frame does so, and only when m_bSaveState is set.
void CFrameWndEx::OnClose() {
    auto* app = dynamic_cast<CWinAppEx*>(AfxGetApp());
    if (app != nullptr && app->m_pMainWnd == this && app->m_bSaveState)
        app->SaveState(this);
    CFrameWnd::OnClose();
}

BOOL CFrameWndEx::EnableDocking(DWORD align) {
    m_dockAlign = align;
    return TRUE;
}

BOOL CFrameWndEx::EnableAutoHidePanes(DWORD align) {
    m_autoHideAlign = align;
    return TRUE;
}

// Also brings back a floating pane and can be called again for one already docked. The edge comes
// from the pane's m_align; the bar id and rectangle are ignored. Bars that are not dockable panes
// are left alone.
void CFrameWndEx::DockPane(CBasePane* bar, UINT, const RECT*) {
    auto* pane = dynamic_cast<CDockablePane*>(bar);
    if (pane == nullptr || pane->m_hWnd == nullptr)
        return;
    pane->m_frame = this;
    // A pane listed twice would be given two places at its edge. The order of this list is also
    // the order of the panes along an edge.
    if (std::find(m_panes.begin(), m_panes.end(), pane) == m_panes.end())
        m_panes.push_back(pane);
    pane->m_docked = TRUE;
    pane->m_floating = FALSE;
    if (pane->m_popup_host && pane->m_popup_host->m_hWnd != nullptr)
        pane->m_popup_host->ShowWindow(SW_HIDE);
    // The pane must be in its docked host and visible before the layout, which passes over panes
    // that are not.
    pane->Rehost(pane->m_docked_host.get());
    pane->ShowWindow(SW_SHOWNOACTIVATE);
    RecalcLayout();
}

// The tabs go as well, because they hold plain pointers to their pane that OnPaint would follow.
// The layout is not redone here.
void CFrameWndEx::RemovePane(CDockablePane* pane) {
    m_panes.erase(std::remove(m_panes.begin(), m_panes.end(), pane), m_panes.end());
    m_tabs.erase(std::remove_if(m_tabs.begin(), m_tabs.end(), [&](const Tab& t) { return t.Pane == pane; }),
                 m_tabs.end());
}

void CFrameWndEx::PanesChanged() { RecalcLayout(); }

// As the last RecalcLayout left it; empty for a pane that has no tab.
CRect CFrameWndEx::GetAutoHideTabRect(const CDockablePane* pane) const {
    for (const Tab& tab : m_tabs)
        if (tab.Pane == pane)
            return tab.Rect;
    return CRect();
}

CRect CFrameWndEx::GetEdgeSplitterRect(DWORD align) const {
    for (const Splitter& s : m_splitters)
        if (s.Align == align && s.Index < 0)
            return s.Rect;
    return CRect();
}

// Cuts the client area down step by step: ribbon, status bar, auto-hide strips, docked panes, and
// the view gets the rest. Each step takes its piece from what the earlier ones left, so their
// order decides who gets the corners. Tabs and splitters are rebuilt each time, and painting and
// the mouse handlers read those lists.
void CFrameWndEx::RecalcLayout(BOOL) {
    if (m_hWnd == nullptr)
        return;
    CRect rest;
    GetClientRect(&rest);
    const CRect all = rest;
    // Tests the bar's own style bit, because layouts also run while the frame is hidden and
    // IsWindowVisible would then be false for each child.
    if (m_ribbon != nullptr && m_ribbon->m_hWnd != nullptr && (m_ribbon->GetStyle() & WS_VISIBLE) != 0) {
        const int height = m_ribbon->CalcFixedLayout(TRUE, TRUE).cy;
        m_ribbon->MoveWindow(rest.left, rest.top, rest.Width(), height);
        rest.top += height;
    }
    if (m_status != nullptr && m_status->m_hWnd != nullptr && (m_status->GetStyle() & WS_VISIBLE) != 0) {
        const int height = m_status->CalcFixedLayout(TRUE, TRUE).cy;
        m_status->MoveWindow(rest.left, rest.bottom - height, rest.Width(), height);
        rest.bottom -= height;
    }
    m_tabs.clear();
    m_splitters.clear();
    // Right and left come first and take the full height; bottom and top fit between them.
    const DWORD edges[] = {CBRS_ALIGN_RIGHT, CBRS_ALIGN_LEFT, CBRS_ALIGN_BOTTOM, CBRS_ALIGN_TOP};
    // Auto-hide tabs: a strip at the edge, one tab per pane.
    for (DWORD edge : edges) {
        std::vector<CDockablePane*> hidden;
        for (CDockablePane* pane : m_panes)
            if (pane->m_autoHide && pane->m_align == edge && pane->m_hWnd != nullptr)
                hidden.push_back(pane);
        if (hidden.empty())
            continue;
        const bool side = edge == CBRS_ALIGN_RIGHT || edge == CBRS_ALIGN_LEFT;
        CRect strip = rest;
        if (edge == CBRS_ALIGN_RIGHT)
            strip.left = rest.right - kTabStrip, rest.right = strip.left;
        else if (edge == CBRS_ALIGN_LEFT)
            strip.right = rest.left + kTabStrip, rest.left = strip.right;
        else if (edge == CBRS_ALIGN_BOTTOM)
            strip.top = rest.bottom - kTabStrip, rest.bottom = strip.top;
        else
            strip.bottom = rest.top + kTabStrip, rest.top = strip.bottom;
        int at = side ? strip.top + 2 : strip.left + 2;
        for (CDockablePane* pane : hidden) {
            // About 8 pixels a character and 16 for margins, but at least 60: a title of 6
            // characters gets 64, one of 4 gets 60 instead of 48.
            const int length = std::max(60, pane->m_title.GetLength() * 8 + 16);
            const CRect tab = side ? CRect(strip.left + 2, at, strip.right - 2, at + length)
                                   : CRect(at, strip.top + 2, at + length, strip.bottom - 2);
            m_tabs.push_back({pane, tab});
            at += length + 2;
            if (pane->m_docked_host)
                pane->m_docked_host->ShowWindow(SW_HIDE);
        }
        m_splitters.push_back({strip, edge, -2}); // the strip itself: painted, not dragged
    }
    // Docked panes: a column (or row) per edge, the edge's panes sharing it.
    for (DWORD edge : edges) {
        // Panes of this edge that are hidden or floating drop out here, and their docked host is
        // hidden. Auto-hidden ones were dealt with in the pass above.
        std::vector<CDockablePane*> docked;
        for (CDockablePane* pane : m_panes)
            if (pane->m_docked && !pane->m_autoHide && !pane->m_floating && pane->m_align == edge && pane->IsVisible())
                docked.push_back(pane);
            else if (pane->m_align == edge && pane->m_docked_host && !pane->m_autoHide)
                pane->m_docked_host->ShowWindow(SW_HIDE);
        if (docked.empty())
            continue;
        const bool side = edge == CBRS_ALIGN_RIGHT || edge == CBRS_ALIGN_LEFT;
        // Keeps 40 pixels for the rest of the frame. With 300 left and a docked size of 280, the
        // column gets 260. In a very small window the size ends at 0, not below. The first pane's
        // size counts for the whole column.
        const int room = (side ? rest.Width() : rest.Height()) - 40;
        const int size = std::max(0, std::min(docked.front()->m_nDockedSize, room));
        CRect column = rest, splitter = rest;
        if (edge == CBRS_ALIGN_RIGHT) {
            column.left = rest.right - size;
            splitter.right = column.left, splitter.left = column.left - kSplitter;
            rest.right = splitter.left;
        } else if (edge == CBRS_ALIGN_LEFT) {
            column.right = rest.left + size;
            splitter.left = column.right, splitter.right = column.right + kSplitter;
            rest.left = splitter.right;
        } else if (edge == CBRS_ALIGN_BOTTOM) {
            column.top = rest.bottom - size;
            splitter.bottom = column.top, splitter.top = column.top - kSplitter;
            rest.bottom = splitter.top;
        } else {
            column.bottom = rest.top + size;
            splitter.top = column.bottom, splitter.bottom = column.bottom + kSplitter;
            rest.top = splitter.bottom;
        }
        // Index -1 marks the splitter that resizes the whole column; from 0 up, the index is that
        // of the pane before the gap.
        m_splitters.push_back({splitter, edge, -1});
        int total = 0;
        for (CDockablePane* pane : docked)
            total += std::max(1, pane->m_nShare);
        // The gaps between the panes come off first, one fewer than there are panes; the shares
        // divide what is left.
        const int length = (side ? column.Height() : column.Width()) - kSplitter * static_cast<int>(docked.size() - 1);
        int at = side ? column.top : column.left;
        for (size_t i = 0; i < docked.size(); ++i) {
            CDockablePane* pane = docked[i];
            // The last pane takes all that remains, so rounding leaves no gap: a length of 100
            // with three equal shares gives 33, 33 and 34.
            const int part = i + 1 == docked.size() ? (side ? column.bottom : column.right) - at
                                                    : length * std::max(1, pane->m_nShare) / std::max(1, total);
            const CRect place = side ? CRect(column.left, at, column.right, at + part)
                                     : CRect(at, column.top, at + part, column.bottom);
            pane->m_docked_host->MoveWindow(place);
            pane->m_docked_host->ShowWindow(SW_SHOWNOACTIVATE);
            at += part;
            if (i + 1 < docked.size()) {
                const CRect between = side ? CRect(column.left, at, column.right, at + kSplitter)
                                           : CRect(at, column.top, at + kSplitter, column.bottom);
                m_splitters.push_back({between, edge, static_cast<int>(i)});
                at += kSplitter;
            }
        }
    }
    m_centre = rest;
    if (CWnd* view = GetActiveView())
        view->MoveWindow(rest);
    // Slid-out panes stand over the view, against their tab strip.
    for (CDockablePane* pane : m_panes) {
        if (!pane->m_slidOut || !pane->m_popup_host)
            continue;
        // Lies over the view without making it smaller. The size is at least 40, but the pane
        // never reaches beyond the area left to the view.
        const int size = std::max(40, pane->m_nDockedSize);
        CRect place = rest;
        if (pane->m_align == CBRS_ALIGN_RIGHT)
            place.left = std::max(rest.left, rest.right - size);
        else if (pane->m_align == CBRS_ALIGN_LEFT)
            place.right = std::min(rest.right, rest.left + size);
        else if (pane->m_align == CBRS_ALIGN_BOTTOM)
            place.top = std::max(rest.top, rest.bottom - size);
        else
            place.bottom = std::min(rest.bottom, rest.top + size);
        // The popup host is a top-level window, so it has to be placed in screen coordinates.
        POINT corner{place.left, place.top};
        ClientToScreen(&corner);
        pane->m_popup_host->MoveWindow(corner.x, corner.y, place.Width(), place.Height());
    }
    (void)all;
    // The splitters and tabs are no windows of their own; the frame paints them and must redraw
    // when they move.
    Invalidate(FALSE);
}

namespace {
COLORREF TabColour(const CDockablePane* pane) { return pane->IsSlidOut() ? RGB(255, 255, 255) : kTabColour; }
} // namespace

// Paints only the strips and gaps between the child windows. The tabs come after the splitters
// because the strip they stand on is itself in the splitter list and would cover them.
void CFrameWndEx::OnPaint() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    if (dc == nullptr)
        return;
    for (const Splitter& s : m_splitters)
        AfxRibbonDraw::Fill(dc, s.Rect, kFrameColour);
    for (const Tab& tab : m_tabs) {
        AfxRibbonDraw::Fill(dc, tab.Rect, TabColour(tab.Pane));
        AfxRibbonDraw::Frame(dc, tab.Rect, kTabBorder);
        // The title down the tab, a letter a line, at a side edge.
        const bool side = tab.Rect.Height() > tab.Rect.Width();
        if (side) {
            int y = tab.Rect.top + 6;
            // Each letter takes 12 pixels; letters that would reach the end of the tab are left
            // out.
            for (int i = 0; i < tab.Pane->m_title.GetLength() && y + 12 < tab.Rect.bottom; ++i, y += 12) {
                const TCHAR letter[2] = {tab.Pane->m_title[i], 0};
                AfxRibbonDraw::Text(dc, CRect(tab.Rect.left, y, tab.Rect.right, y + 12), letter, RGB(0, 0, 0),
                                    DT_CENTER | DT_SINGLELINE | DT_VCENTER);
            }
        } else {
            AfxRibbonDraw::Text(dc, tab.Rect, tab.Pane->m_title, RGB(0, 0, 0), DT_CENTER | DT_SINGLELINE | DT_VCENTER);
        }
    }
    EndPaint(m_hWnd, &paint);
}

// A click on a tab slides its pane out or in; a press on a splitter starts a drag. The values at
// the start are stored so that OnMouseMove can work from them.
void CFrameWndEx::OnLButtonDown(UINT, CPoint point) {
    for (const Tab& tab : m_tabs)
        if (tab.Rect.PtInRect(point)) {
            // Sliding out runs RecalcLayout, which rebuilds m_tabs and leaves `tab` dangling. So
            // nothing may use it after this call, and the loop must not go on.
            tab.Pane->Slide(!tab.Pane->IsSlidOut());
            Invalidate(FALSE);
            return;
        }
    for (size_t i = 0; i < m_splitters.size(); ++i) {
        const Splitter& s = m_splitters[i];
        // Skips the auto-hide strips, whose index is -2.
        if (s.Index < -1 || !s.Rect.PtInRect(point))
            continue;
        m_dragging = static_cast<int>(i);
        m_dragFrom = point;
        // Must pick the same panes in the same order as the docked pass of RecalcLayout, because
        // s.Index is a place in that list. OnMouseMove repeats the test as well, so a change to
        // one belongs in all three.
        std::vector<CDockablePane*> docked;
        for (CDockablePane* pane : m_panes)
            if (pane->m_docked && !pane->m_autoHide && !pane->m_floating && pane->m_align == s.Align &&
                pane->IsVisible())
                docked.push_back(pane);
        if (docked.empty()) {
            m_dragging = -1;
            return;
        }
        m_dragStartSize = docked.front()->m_nDockedSize;
        if (s.Index >= 0 && static_cast<size_t>(s.Index + 1) < docked.size()) {
            // The real sizes in pixels are taken, not m_nShare, which is only a ratio and cannot
            // be added to a mouse distance.
            CRect a, b;
            docked[static_cast<size_t>(s.Index)]->m_docked_host->GetWindowRect(&a);
            docked[static_cast<size_t>(s.Index) + 1]->m_docked_host->GetWindowRect(&b);
            const bool side = s.Align == CBRS_ALIGN_RIGHT || s.Align == CBRS_ALIGN_LEFT;
            m_dragStartShares[0] = side ? a.Height() : a.Width();
            m_dragStartShares[1] = side ? b.Height() : b.Width();
        }
        // With the capture, moves and the button's release still arrive when the pointer leaves
        // the frame.
        SetCapture();
        return;
    }
}

// Works from the point and sizes stored at the press, not from the last move, so rounding does not
// add up and going back to the start restores the old sizes.
void CFrameWndEx::OnMouseMove(UINT, CPoint point) {
    if (m_dragging < 0 || static_cast<size_t>(m_dragging) >= m_splitters.size())
        return;
    const Splitter s = m_splitters[static_cast<size_t>(m_dragging)];
    const bool side = s.Align == CBRS_ALIGN_RIGHT || s.Align == CBRS_ALIGN_LEFT;
    std::vector<CDockablePane*> docked;
    for (CDockablePane* pane : m_panes)
        if (pane->m_docked && !pane->m_autoHide && !pane->m_floating && pane->m_align == s.Align && pane->IsVisible())
            docked.push_back(pane);
    if (s.Index < 0) {
        int delta = side ? point.x - m_dragFrom.x : point.y - m_dragFrom.y;
        // At the right and bottom the pane grows as the pointer moves away from the edge, towards
        // smaller coordinates: 30 pixels to the left turns a size of 200 into 230.
        if (s.Align == CBRS_ALIGN_RIGHT || s.Align == CBRS_ALIGN_BOTTOM)
            delta = -delta;
        // All panes of the edge get the new size, so the column keeps its width when another pane
        // becomes the first.
        for (CDockablePane* pane : docked)
            pane->m_nDockedSize = std::max(40, m_dragStartSize + delta);
    } else if (static_cast<size_t>(s.Index + 1) < docked.size()) {
        const int delta = side ? point.y - m_dragFrom.y : point.x - m_dragFrom.x;
        const int sum = m_dragStartShares[0] + m_dragStartShares[1];
        // Leaves each of the two at least its caption. When both together are shorter than two
        // captions, the upper limit is raised to kCaption, as std::clamp needs a limit not below
        // the lower one.
        const int first = std::clamp(m_dragStartShares[0] + delta, kCaption, std::max(kCaption, sum - kCaption));
        // Shares of the two; the others keep theirs in the same scale.
        for (CDockablePane* pane : docked) {
            CRect r;
            pane->m_docked_host->GetWindowRect(&r);
            pane->m_nShare = side ? r.Height() : r.Width();
        }
        // Their sum stays the same, so the other panes do not move: 100 and 100 dragged by 20
        // become 120 and 80.
        docked[static_cast<size_t>(s.Index)]->m_nShare = first;
        docked[static_cast<size_t>(s.Index) + 1]->m_nShare = sum - first;
    }
    // The list of splitters is rebuilt by the layout, but the same panes give the same order, so
    // the index still names the splitter being dragged.
    const int dragging = m_dragging;
    RecalcLayout();
    m_dragging = dragging;
}

// Gives up the capture only when a drag of this frame took it.
void CFrameWndEx::OnLButtonUp(UINT, CPoint) {
    if (m_dragging >= 0)
        ReleaseCapture();
    m_dragging = -1;
}

// Flips the bar's own visible bit, the same one the check mark and the layout read; the layout
// then gives its height to the view or takes it back.
void CFrameWndEx::OnViewStatusBar() {
    if (m_status == nullptr || m_status->m_hWnd == nullptr)
        return;
    m_status->ShowWindow((m_status->GetStyle() & WS_VISIBLE) != 0 ? SW_HIDE : SW_SHOWNOACTIVATE);
    RecalcLayout();
}

void CFrameWndEx::OnUpdateViewStatusBar(CCmdUI* ui) {
    ui->SetCheck(m_status != nullptr && m_status->m_hWnd != nullptr && (m_status->GetStyle() & WS_VISIBLE) != 0 ? 1
                                                                                                                : 0);
}

// Runs the update of each ribbon and status bar element with this frame as the target, so commands
// take the route of OnCmdMsg. A bar is redrawn once, and only when one of its elements changed;
// otherwise each idle pass would repaint it.
void CFrameWndEx::OnUpdateFrameElements() {
    CFrameWnd::OnUpdateFrameElements();
    std::vector<CMFCRibbonBaseElement*> elements;
    if (m_ribbon != nullptr && m_ribbon->m_hWnd != nullptr) {
        m_ribbon->GetElementsToUpdate(elements);
        // In the loop Update stands left of `||`, so it runs for each element even after one has
        // changed.
        bool changed = false;
        for (CMFCRibbonBaseElement* element : elements)
            changed = CRibbonCmdUI::Update(element, this) || changed;
        if (changed)
            m_ribbon->Invalidate(FALSE);
    }
    if (m_status != nullptr && m_status->m_hWnd != nullptr) {
        elements.clear();
        m_status->GetElementsToUpdate(elements);
        bool changed = false;
        for (CMFCRibbonBaseElement* element : elements)
            changed = CRibbonCmdUI::Update(element, this) || changed;
        if (changed)
            m_status->Invalidate(FALSE);
    }
}

// Visual managers.

IMPLEMENT_DYNCREATE(CMFCVisualManager, CObject)
IMPLEMENT_DYNCREATE(CMFCVisualManagerOfficeXP, CMFCVisualManager)
IMPLEMENT_DYNCREATE(CMFCVisualManagerOffice2003, CMFCVisualManagerOfficeXP)
IMPLEMENT_DYNCREATE(CMFCVisualManagerVS2005, CMFCVisualManagerOffice2003)
IMPLEMENT_DYNCREATE(CMFCVisualManagerVS2008, CMFCVisualManagerVS2005)
IMPLEMENT_DYNCREATE(CMFCVisualManagerWindows7, CMFCVisualManager)
IMPLEMENT_DYNCREATE(CMFCVisualManagerWindows, CMFCVisualManager)
IMPLEMENT_DYNCREATE(CMFCVisualManagerOffice2007, CMFCVisualManagerOffice2003)

namespace {
// The chosen class and its one object. The object can be missing while no manager has been asked
// for or set.
struct Manager {
    CRuntimeClass* Class = nullptr;
    std::unique_ptr<CObject> Instance;
};
// One for the whole process, unlike the list of frames, which each thread has for itself.
Manager& CurrentManager() {
    static Manager manager;
    return manager;
}
} // namespace

// A null class, or one not derived from CMFCVisualManager, falls back to the base manager. The old
// object is destroyed here, so a pointer from an earlier GetInstance must not be kept across this
// call.
void CMFCVisualManager::SetDefaultManager(CRuntimeClass* managerClass) {
    Manager& manager = CurrentManager();
    if (managerClass == nullptr || !managerClass->IsDerivedFrom(RUNTIME_CLASS(CMFCVisualManager)))
        managerClass = RUNTIME_CLASS(CMFCVisualManager);
    manager.Class = managerClass;
    manager.Instance.reset(managerClass->CreateObject());
    RedrawAll();
}

// Never null: the base class stands in until one has been set.
CRuntimeClass* CMFCVisualManager::GetDefaultManager() {
    return CurrentManager().Class != nullptr ? CurrentManager().Class : RUNTIME_CLASS(CMFCVisualManager);
}

// Creates the manager on first use through SetDefaultManager, which also redraws the frames. The
// cast holds because that method accepts only classes derived from CMFCVisualManager.
CMFCVisualManager* CMFCVisualManager::GetInstance() {
    Manager& manager = CurrentManager();
    if (!manager.Instance)
        SetDefaultManager(GetDefaultManager());
    return static_cast<CMFCVisualManager*>(manager.Instance.get());
}

// Frames without a window yet are passed over. The flags take in the children and the window
// borders, so bars and panes are redrawn in the new look too.
void CMFCVisualManager::RedrawAll() {
    for (CFrameWnd* frame : Frames())
        if (frame->m_hWnd != nullptr)
            frame->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

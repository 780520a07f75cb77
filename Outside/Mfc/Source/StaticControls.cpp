// Static texts and bitmaps, buttons and the link button.

#include <Outside/Mfc/AfxWin.h>
#include <Outside/Shell/ShellApi.h>

#include <algorithm>

IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CMFCLinkCtrl, CButton)

HBITMAP CStatic::SetBitmap(HBITMAP bitmap) {
    return reinterpret_cast<HBITMAP>(SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
}

HBITMAP CStatic::GetBitmap() const { return reinterpret_cast<HBITMAP>(SendMessage(STM_GETIMAGE, IMAGE_BITMAP, 0)); }

int CButton::GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }

void CButton::SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }

BEGIN_MESSAGE_MAP(CMFCLinkCtrl, CButton)
ON_CONTROL_REFLECT_EX(BN_CLICKED, OnClicked)
END_MESSAGE_MAP()

namespace {
// The platform's link colour.
constexpr COLORREF LinkColour = RGB(0, 102, 204);
// The show state of a window opened normally.
constexpr INT ShowNormal = 1;
} // namespace

void CMFCLinkCtrl::PreSubclassWindow() { CButton::PreSubclassWindow(); }

CString CMFCLinkCtrl::TargetOf() const {
    CString target = m_strPrefix;
    if (!m_strURL.IsEmpty()) {
        target += m_strURL;
    } else {
        CString text;
        GetWindowText(text);
        target += text;
    }
    return target;
}

BOOL CMFCLinkCtrl::OnClicked() {
    const CString target = TargetOf();
    if (!target.IsEmpty())
        ShellExecuteW(nullptr, u"open", target, nullptr, nullptr, ShowNormal);
    // The parent hears of the click too.
    return FALSE;
}

void CMFCLinkCtrl::SizeToContent() {
    if (m_hWnd == nullptr)
        return;
    CString text;
    GetWindowText(text);
    HDC dc = ::GetDC(m_hWnd);
    HGDIOBJ previous = SelectObject(dc, GetFont() != nullptr ? GetFont() : GetStockObject(DEFAULT_GUI_FONT));
    SIZE size{};
    GetTextExtentPoint32W(dc, text, text.GetLength(), &size);
    SelectObject(dc, previous);
    ::ReleaseDC(m_hWnd, dc);
    SetWindowPos(nullptr, 0, 0, size.cx + 2, size.cy + 2, SWP_NOMOVE | SWP_NOZORDER);
}

LRESULT CMFCLinkCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(m_hWnd, &paint);
        if (dc == nullptr)
            return 0;
        RECT client{};
        ::GetClientRect(m_hWnd, &client);
        HWND parent = ::GetParent(m_hWnd);
        auto brush = parent != nullptr
                         ? reinterpret_cast<HBRUSH>(::SendMessageW(parent, WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc),
                                                                   reinterpret_cast<LPARAM>(m_hWnd)))
                         : nullptr;
        if (brush != nullptr) {
            FillRect(dc, &client, brush);
        } else {
            HBRUSH face = CreateSolidBrush(RGB(240, 240, 240));
            FillRect(dc, &client, face);
            DeleteObject(face);
        }
        LOGFONTW font{};
        HFONT base = GetFont() != nullptr ? GetFont() : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
        GetObjectW(base, sizeof font, &font);
        font.lfUnderline = TRUE;
        HFONT underlined = CreateFontIndirectW(&font);
        HGDIOBJ previous = SelectObject(dc, underlined);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, LinkColour);
        CString text;
        GetWindowText(text);
        DrawTextW(dc, text, text.GetLength(), &client, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        SelectObject(dc, previous);
        DeleteObject(underlined);
        EndPaint(m_hWnd, &paint);
        return 0;
    }
    if (message == WM_ERASEBKGND)
        return 1;
    if (message == WM_SETCURSOR) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
    }
    return CButton::WindowProc(message, wParam, lParam);
}

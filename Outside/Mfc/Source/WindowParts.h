// Pieces the framework's own windows share: a paint of the whole client area, the state an
// update handler gives a command, and a tool tip shown beside the pointer.

#pragma once

#include <Outside/Mfc/AfxGdi.h>
#include <Outside/Mfc/AfxWin.h>

namespace Outside::Mfc {

// BeginPaint for the window, with its client rectangle; the paint ends with the object.
// m_hDC is null where the window has nothing to paint.
class ClientPaint : public CPaintDC {
public:
    explicit ClientPaint(CWnd* window) : CPaintDC(window) { window->GetClientRect(&Client); }
    CRect Client;
};

// What a command's update handler set (enabled unless it said otherwise, unchecked).
class RecordedCmdUI : public CCmdUI {
public:
    void Enable(BOOL on) override {
        CCmdUI::Enable(on);
        Enabled = on;
    }
    void SetCheck(int check) override {
        CCmdUI::SetCheck(check);
        Checked = check != 0;
    }
    BOOL Enabled = TRUE;
    bool Checked = false;
};

// Shows a tool tip window with the text at a point of the screen, of the size.
inline void ShowTip(HWND tip, POINT screen, LPCWSTR text, int width, int height) {
    ::SetWindowTextW(tip, text);
    ::SetWindowPos(tip, nullptr, screen.x, screen.y, width, height, SWP_NOACTIVATE);
    ::ShowWindow(tip, SW_SHOWNA);
    ::InvalidateRect(tip, nullptr, TRUE);
}

// Whether the pointer is outside the window (or its place unknown): a tip shown for it goes.
inline bool PointerLeft(const CWnd& window) {
    POINT cursor{};
    CRect rect;
    window.GetWindowRect(&rect);
    return !GetCursorPos(&cursor) || !rect.PtInRect(cursor);
}

} // namespace Outside::Mfc

// The window a docking pane lives in, shared by the frame's layout and the pane drag.

#pragma once

#include <Outside/Mfc/AfxRibbonBar.h>

namespace AfxPaneLook {
inline constexpr int kCaption = 20;  // a pane's caption
inline constexpr int kSplitter = 4;  // between panes, and between the panes and the view
inline constexpr int kTabStrip = 24; // the strip of auto-hide tabs
inline constexpr int kMarker = 32;   // a docking marker
inline constexpr COLORREF kFrameColour = RGB(214, 219, 233);
inline constexpr COLORREF kCaptionColour = RGB(77, 96, 130);
inline constexpr COLORREF kCaptionText = RGB(255, 255, 255);
} // namespace AfxPaneLook

// Its caption above the pane, docked in the frame, slid out from an auto-hide tab or
// floating (then a window of its own above the frame). The caption's buttons click; the
// rest of the caption drags the pane.
struct CPaneHost : public CWnd {
    CPaneHost(CDockablePane* pane, bool popup) : Pane(pane), Popup(popup) {}
    CDockablePane* Pane;
    bool Popup;
    int Pressed = 0;  // 1 close, 2 pin, 3 the caption
    CPoint PressedAt; // on the screen
    bool Dragging = false;

    void OnPaint();
    BOOL OnEraseBkgnd(HDC) { return TRUE; }
    void OnSize(UINT, int cx, int cy);
    void OnLButtonDown(UINT, CPoint point);
    void OnLButtonUp(UINT, CPoint point);
    void OnMouseMove(UINT, CPoint point);
    void OnCancelMode();
    DECLARE_MESSAGE_MAP()
};

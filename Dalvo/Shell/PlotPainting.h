#pragma once

// The painting of the tool windows' plots (the cross section, the waveform): through a memory
// DC on white, with axes of a dashed grid of ten steps each way over the plot, each vertical
// line labelled below it and each horizontal line left of it, then the left and bottom axes in
// a thick black pen.

#include <Outside/Mfc/AfxGdi.h>

// Paints the window through a memory DC cleared to white; draw(dc) draws on it.
template <class Draw>
void PaintOnWhite(CWnd* window, Draw&& draw) {
    CPaintDC paint(window);
    CMemDC memory(paint, window);
    CDC& dc = memory.GetDC();
    CRect client;
    window->GetClientRect(&client);
    CBrush white;
    white.CreateStockObject(WHITE_BRUSH);
    dc.FillRect(&client, &white);
    draw(dc);
}

// below(i) and left(i) give the labels of line i (counted from the left and from the top);
// beside(i, y, flags) may draw more at that line's height.
template <class Below, class Left, class Beside>
void DrawPlotAxes(CDC& dc, const CRect& r, Below&& below, Left&& left, Beside&& beside) {
    const int dx = (r.right - r.left) / 10, dy = (r.bottom - r.top) / 10;
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(0, 0, 0));
    CPen grid(PS_DASH, 1, RGB(127, 127, 127));
    HGDIOBJ old = dc.SelectObject(&grid);
    constexpr UINT line = DT_SINGLELINE | DT_NOCLIP;
    for (int i = 0; i <= 10; ++i) {
        const int x = r.left + i * dx, y = r.top + i * dy;
        dc.MoveTo(x, r.top);
        dc.LineTo(x, r.bottom + 10);
        const CString under = below(i);
        CSize size = dc.GetTextExtent(under);
        CRect box(x - size.cx / 2, r.bottom + size.cy / 2 + 15, x - size.cx / 2 + size.cx,
                  r.bottom + size.cy / 2 + 15 + size.cy);
        dc.DrawText(under, &box, line | DT_CENTER | DT_VCENTER);
        dc.MoveTo(r.right, y);
        dc.LineTo(r.left - 10, y);
        const CString height = left(i);
        size = dc.GetTextExtent(height);
        CRect before(r.left - 10 - size.cx, y - size.cy / 2, r.left - 10, y - size.cy / 2 + size.cy);
        dc.DrawText(height, &before, line | DT_RIGHT | DT_VCENTER);
        beside(i, y, line);
    }
    CPen axes(PS_SOLID, 3, RGB(0, 0, 0));
    dc.SelectObject(&axes);
    dc.MoveTo(r.left, r.top);
    dc.LineTo(r.left, r.bottom);
    dc.LineTo(r.right, r.bottom);
    dc.SelectObject(old);
}

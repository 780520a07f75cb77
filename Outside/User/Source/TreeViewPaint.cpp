// The tree view's painting: lines, buttons, labels and the selection, with the parent's
// custom draw at each stage.
#include "TreeViewDetail.h"

#include <algorithm>

namespace Outside::User::TreeViewDetail {

namespace {

// Draws the expand button centred on (cx, cy): a chevron in the Explorer look, otherwise a framed
// box with a minus, to which a closed item adds the upright stroke of a plus.
void PaintButton(HDC dc, int cx, int cy, int size, bool open, const Look& look, COLORREF glyph, COLORREF back) {
    if (look.Explorer) {
        // A chevron: right while closed, down while open.
        HPEN pen = CreatePen(PS_SOLID, 1, glyph);
        HGDIOBJ previous = SelectObject(dc, pen);
        // For size 9, h is 4, and the open chevron runs from (cx - 4, cy - 2) to (cx, cy + 2) and
        // up again.
        const int h = std::max(2, size / 2);
        if (open) {
            MoveToEx(dc, cx - h, cy - h / 2, nullptr);
            LineTo(dc, cx, cy + h / 2);
            // LineTo leaves out its end pixel, so the last stroke aims one pixel further.
            LineTo(dc, cx + h + 1, cy - h / 2 - 1);
        } else {
            MoveToEx(dc, cx - h / 2, cy - h, nullptr);
            LineTo(dc, cx + h / 2, cy);
            LineTo(dc, cx - h / 2 - 1, cy + h + 1);
        }
        // The pen must be out of the DC before it is deleted.
        SelectObject(dc, previous);
        DeleteObject(pen);
        return;
    }
    // An odd size puts the centre pixel on (cx, cy): size 9 gives a box from cx - 4 up to cx + 5.
    // Paint makes the size odd for this.
    const int half = size / 2;
    const RECT box{cx - half, cy - half, cx - half + size, cy - half + size};
    FillColor(dc, box, back);
    FrameColor(dc, box, look.Dark ? RGB(140, 140, 140) : RGB(145, 145, 145));
    FillColor(dc, {box.left + 2, cy, box.right - 2, cy + 1}, glyph);
    if (!open)
        FillColor(dc, {cx, box.top + 2, cx + 1, box.bottom - 2}, glyph);
}

// A check box from `left`, centred on the row's middle, ticked when checked.
void PaintCheck(HDC dc, int left, int cy, int size, bool checked, COLORREF glyph, COLORREF back) {
    const RECT box{left, cy - size / 2, left + size, cy - size / 2 + size};
    FillColor(dc, box, back);
    FrameColor(dc, box, glyph);
    if (!checked)
        return;
    // The pen grows with the box but stays at least 1 wide. For size 13 it is 2 wide, and the tick
    // runs through (2, 6), (5, 9) and (11, 3), counted from the box's corner.
    HPEN pen = CreatePen(PS_SOLID, std::max(1, size / 6), glyph);
    HGDIOBJ previous = SelectObject(dc, pen);
    MoveToEx(dc, box.left + size / 5, box.top + size / 2, nullptr);
    LineTo(dc, box.left + size * 2 / 5, box.top + size * 3 / 4);
    LineTo(dc, box.right - size / 5, box.top + size / 4);
    SelectObject(dc, previous);
    DeleteObject(pen);
}

// Dotted lines: every other pixel.
void DottedLine(HDC dc, int x0, int y0, int x1, int y1, COLORREF color) {
    // Starts are rounded up to an even coordinate, so the dots of neighbouring rows join without a
    // break. From 21 to 40 the dots lie at 22, 24 and so on to 38; the end itself is left out.
    if (x0 == x1)
        for (int y = std::min(y0, y1) + (std::min(y0, y1) & 1); y < std::max(y0, y1); y += 2)
            FillColor(dc, {x0, y, x0 + 1, y + 1}, color);
    else
        for (int x = std::min(x0, x1) + (std::min(x0, x1) & 1); x < std::max(x0, x1); x += 2)
            FillColor(dc, {x, y0, x + 1, y0 + 1}, color);
}

} // namespace

// Works out the colours, asks the parent with CDDS_PREPAINT, then draws the rows from Top down
// that touch the update area, and puts the scroll bar on last. Drawing also measures: wider labels
// raise WidestText, and the bars are updated once painting is over.
void Paint(HWND window, TreeData& data) {
    PAINTSTRUCT paint;
    HDC dc = BeginControlPaint(window, paint, data.Redraw);
    if (dc == nullptr)
        return;
    const Look look = LookOf(window);
    const COLORREF back = BackOf(data, look);
    const COLORREF text = TextOf(data, look);
    const bool darkBack = IsDarkColor(back);
    const COLORREF glyph = darkBack ? RGB(200, 200, 200) : RGB(96, 96, 96);
    const COLORREF lineColor = data.LineColor != DefaultColor ? data.LineColor : RGB(160, 160, 160);
    const bool focused = data.Focused;
    const DWORD style = Style(window);
    // Without the focus the selection is shown only if the style asks for it.
    const bool showSelection = focused || (style & TVS_SHOWSELALWAYS) != 0;
    COLORREF selectedBack, selectedText;
    if (look.Explorer) {
        selectedBack = focused ? (darkBack ? RGB(77, 77, 77) : RGB(204, 232, 255))
                               : (darkBack ? RGB(60, 60, 60) : RGB(217, 217, 217));
        selectedText = text;
    } else {
        selectedBack = focused ? RGB(0, 120, 215) : (darkBack ? RGB(70, 70, 70) : RGB(240, 240, 240));
        selectedText = focused ? RGB(255, 255, 255) : text;
    }
    Settle(window, data);
    const RECT client = ClientOf(window);
    FillColor(dc, client, back);
    HGDIOBJ previousFont =
        SelectObject(dc, data.Font != nullptr ? data.Font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    // Kept to tell at the end whether a wider label was met.
    const int widest = data.WidestText;

    NMTVCUSTOMDRAW draw{};
    draw.nmcd.hdr.code = NM_CUSTOMDRAW;
    draw.nmcd.hdc = dc;
    draw.nmcd.dwDrawStage = CDDS_PREPAINT;
    draw.nmcd.rc = client;
    draw.clrText = text;
    draw.clrTextBk = back;
    // The answer rules the whole pass: it can skip the rows altogether, or ask for item and
    // post-paint notifications.
    const LRESULT whole = Notify(window, draw.nmcd.hdr);
    if ((whole & CDRF_SKIPDEFAULT) == 0) {
        const auto& lines = Lines(data);
        const int indent = IndentOf(window, data);
        // The lowest bit makes the size odd, so that the plus has a true middle pixel.
        const int button = Scaled(window, 9) | 1;
        const bool hasLines = (style & TVS_HASLINES) != 0 && (style & TVS_FULLROWSELECT) == 0;
        const bool atRoot = (style & TVS_LINESATROOT) != 0;
        const int last = std::min(static_cast<int>(lines.size()), data.Top + RowsPerPage(window, data) + 1);
        for (int line = data.Top; line < last; ++line) {
            Node* node = lines[static_cast<std::size_t>(line)];
            const RECT row = LineRect(window, data, line);
            if (row.top >= client.bottom)
                break;
            // Rows outside the update area are passed over, and the parent is not asked about them
            // either.
            if (paint.rcPaint.bottom <= row.top || paint.rcPaint.top >= row.bottom)
                continue;
            HFONT font = FontFor(data, node);
            SelectObject(dc, font);
            const bool selected = (node->State & TVIS_SELECTED) != 0 || node == data.DropHilite;
            // A drop target is marked even where the selection stays hidden for want of focus.
            const bool marked = selected && (showSelection || node == data.DropHilite);
            RECT label = LabelRect(window, data, node, line);
            // Adding ScrollX makes the width independent of the scroll position: a label ending at
            // 180 with ScrollX 40 counts as 222.
            data.WidestText = std::max(data.WidestText, static_cast<int>(label.right + data.ScrollX + 2));
            LRESULT item = CDRF_DODEFAULT;
            // Set again for each row, because the parent may have changed both colours for the row
            // before.
            draw.clrText = marked ? selectedText : text;
            draw.clrTextBk = marked ? selectedBack : back;
            if ((whole & CDRF_NOTIFYITEMDRAW) != 0) {
                draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
                draw.nmcd.rc = row;
                draw.nmcd.dwItemSpec = reinterpret_cast<DWORD_PTR>(HandleOf(node));
                draw.nmcd.uItemState =
                    (selected ? CDIS_SELECTED : 0) | (node == data.Selected && focused ? CDIS_FOCUS : 0);
                draw.nmcd.lItemlParam = node->Param;
                draw.iLevel = node->Level;
                item = Notify(window, draw.nmcd.hdr);
                // The node and the line list may be stale after the notification, so the item is
                // looked up by its handle and the loop ends if it has gone.
                if (data.Nodes.count(reinterpret_cast<std::uintptr_t>(draw.nmcd.dwItemSpec)) == 0)
                    break; // the parent changed the tree while drawing
                if ((item & CDRF_SKIPDEFAULT) != 0)
                    continue;
            }
            const int middle = (row.top + row.bottom) / 2;
            const bool showButton =
                (style & TVS_HASBUTTONS) != 0 && (node->Level > 0 || atRoot) && HasChildren(window, data, node);
            // The middle of the button column. With ItemLeft 60, an indent of 20 and no scaling it
            // is 60 - 3 - 10 - 1 = 46, inside the range HitTest uses.
            const int buttonX = ItemLeft(window, data, node) - Scaled(window, 3) - indent / 2 - 1;
            if (hasLines && (node->Level > 0 || atRoot)) {
                // To the parent's line and on to the next sibling; each open ancestor with a
                // later sibling carries its own line through the row.
                const int top = node->Previous != nullptr || node->Parent != nullptr ? row.top : middle;
                const int bottom = node->Next != nullptr ? row.bottom : middle;
                DottedLine(dc, buttonX, top, buttonX, bottom + 1, lineColor);
                DottedLine(dc, buttonX, middle, ItemLeft(window, data, node) - Scaled(window, 2), middle, lineColor);
                // One indent to the left for each level climbed, which is where that ancestor's
                // own button stands.
                int x = buttonX - indent;
                for (const Node* up = node->Parent; up != nullptr && (up->Level > 0 || atRoot);
                     up = up->Parent, x -= indent)
                    if (up->Next != nullptr)
                        DottedLine(dc, x, row.top, x, row.bottom, lineColor);
            }
            if (showButton)
                PaintButton(dc, buttonX, middle, button, Expanded(node), look, glyph, back);
            // The parent's state images come before the built-in box, and the check number serves
            // directly as the image index. In the built-in box 2 means ticked.
            if (data.StateImages != nullptr && CheckOf(node) != 0) {
                int width = 0, height = 0;
                ImageList_GetIconSize(data.StateImages, &width, &height);
                ImageList_Draw(data.StateImages, static_cast<int>(CheckOf(node)), dc, ItemLeft(window, data, node),
                               middle - height / 2, ILD_TRANSPARENT);
            } else if (CheckRoom(window, data) != 0 && CheckOf(node) != 0) {
                PaintCheck(dc, ItemLeft(window, data, node), middle, Scaled(window, 13), CheckOf(node) == 2, glyph,
                           back);
            }
            if (const int image = ImageOf(window, data, node); image >= 0) {
                int width = 0, height = 0;
                ImageList_GetIconSize(data.Images, &width, &height);
                ImageList_Draw(data.Images, image, dc, ImageLeft(window, data, node), middle - height / 2,
                               ILD_TRANSPARENT);
            }
            const RECT fill = (style & TVS_FULLROWSELECT) != 0 ? row : label;
            // Plain rows need no fill, as the background is already painted. DefaultColor from the
            // parent also means none.
            if (draw.clrTextBk != back && draw.clrTextBk != DefaultColor)
                FillColor(dc, fill, draw.clrTextBk);
            const std::u16string words = TextOfNode(window, data, node);
            // The rectangle runs far past the row's right end, so it does not cut a long label
            // short.
            DrawLabel(dc, words, {TextLeft(window, data, node), row.top, row.right + 4096, row.bottom},
                      DT_LEFT | DT_VCENTER | DT_SINGLELINE, draw.clrText);
            if (node == data.Selected && focused && !look.Explorer)
                FrameColor(dc, fill, darkBack ? RGB(150, 150, 150) : RGB(0, 84, 153));
            // The post-paint call reuses the structure filled in for this row, so it still names
            // the item.
            if ((item & CDRF_NOTIFYPOSTPAINT) != 0) {
                draw.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
                draw.nmcd.rc = row;
                Notify(window, draw.nmcd.hdr);
            }
        }
    }
    if ((whole & CDRF_NOTIFYPOSTPAINT) != 0) {
        draw.nmcd.dwDrawStage = CDDS_POSTPAINT;
        draw.nmcd.rc = client;
        // No single item belongs to the closing stage.
        draw.nmcd.dwItemSpec = 0;
        Notify(window, draw.nmcd.hdr);
    }
    Palette bar{};
    bar.Dark = look.Dark || darkBack;
    bar.Disabled = bar.Dark ? RGB(90, 90, 90) : RGB(160, 160, 160);
    // Drawn after the rows, so that they cannot cover the bar.
    PaintWindowBar(window, dc, bar);
    // The first font goes back into the DC before EndPaint gives it up.
    SelectObject(dc, previousFont);
    EndPaint(window, &paint);
    if (data.WidestText != widest)
        UpdateBars(window, data); // wider items came into view
}

} // namespace Outside::User::TreeViewDetail

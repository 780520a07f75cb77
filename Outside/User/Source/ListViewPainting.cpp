/*
 * Paints the list from the background up: the visible lines from Top down, each a group's band or
 * a row of cells, and the window's bar last. Along the way the parent is notified of each custom
 * draw stage it asked for, and its answers can replace, recolor or extend the drawing. One
 * notification structure serves the whole paint, so its fields are set again before a stage that
 * depends on them. Cell text is either read from the item or requested from the parent while
 * painting. Positions come from the layout functions, which also keep the grouped lines up to
 * date.
 */
#include "ListViewData.h"

#include <algorithm>
#include <iterator>

namespace Outside::User::ListViews {

namespace {

void PaintCheck(HDC dc, const RECT& cell, bool checked, COLORREF color) {
    const int top = (cell.top + cell.bottom - CheckSize) / 2;
    const RECT box{cell.left + 4, top, cell.left + 4 + CheckSize, top + CheckSize};
    FrameColor(dc, box, color);
    if (!checked)
        return;
    // The old pen goes back into the device context before this one is deleted, since a selected
    // pen must not be deleted.
    HPEN pen = CreatePen(PS_SOLID, 2, color);
    HGDIOBJ previous = SelectObject(dc, pen);
    MoveToEx(dc, box.left + 3, box.top + 6, nullptr);
    LineTo(dc, box.left + 5, box.top + 9);
    LineTo(dc, box.left + 10, box.top + 3);
    SelectObject(dc, previous);
    DeleteObject(pen);
}

// Weighs the channels by how bright they look, in thousandths. Pure red gives 76 and counts as
// dark; pure green gives 149 and counts as light.
bool IsDark(COLORREF c) { return (GetRValue(c) * 299 + GetGValue(c) * 587 + GetBValue(c) * 114) / 1000 < 128; }

// A group's band: its header, a line to the right and, when it can collapse, an arrow
// that points down while open and right while collapsed.
void PaintBand(HDC dc, const ListData& data, const Group& group, const RECT& band, bool dark) {
    const COLORREF color = dark ? RGB(140, 180, 255) : RGB(30, 57, 145);
    const COLORREF rule = dark ? RGB(90, 110, 150) : RGB(200, 210, 230);
    const bool collapsible = (group.State & LVGS_COLLAPSIBLE) != 0;
    const int arrow = 9;
    // Title and rule both end here, short of the arrow when there is one.
    const int right = band.right - CellPadding - (collapsible ? arrow + CellPadding : 0);
    const int width = MeasureText(data.Font, group.Header).cx;
    DrawLabel(dc, group.Header, {band.left + CellPadding, band.top, right, band.bottom},
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, color);
    const int middle = (band.top + band.bottom) / 2;
    const int from = band.left + CellPadding + width + CellPadding;
    // A title that fills the band leaves no room for the rule; DrawLabel then shortens it with an
    // ellipsis.
    if (from < right)
        FillColor(dc, {from, middle, right, middle + 1}, rule);
    if (!collapsible)
        return;
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HGDIOBJ previous = SelectObject(dc, pen);
    const int x = band.right - CellPadding - arrow;
    if ((group.State & LVGS_COLLAPSED) != 0) {
        MoveToEx(dc, x + 2, middle - 4, nullptr);
        LineTo(dc, x + 6, middle);
        LineTo(dc, x + 2, middle + 4);
    } else {
        MoveToEx(dc, x, middle - 2, nullptr);
        LineTo(dc, x + 4, middle + 2);
        LineTo(dc, x + 8, middle - 2);
    }
    SelectObject(dc, previous);
    DeleteObject(pen);
}

} // namespace

int SubItemOf(int column) { return column; }

// The text of a cell: stored, or asked from the parent.
std::u16string CellText(HWND window, ListData& data, int row, int subItem) {
    // Guards the indexing of Items below; a row out of range has empty text.
    if (row < 0 || row >= data.Count)
        return {};
    if (!OwnerData(window)) {
        const Item& item = data.Items[static_cast<std::size_t>(row)];
        // A stored sub text wins even for a callback item. A missing one is blank for an ordinary
        // item, while a callback item goes on to ask the parent, as does column 0 of a callback
        // item.
        if (subItem > 0) {
            auto it = item.SubTexts.find(subItem);
            if (it != item.SubTexts.end())
                return it->second;
        } else if (!item.Callback) {
            return item.Text;
        }
        if (subItem > 0 && !item.Callback)
            return {};
    }
    char16_t buffer[TextRoom];
    // Ending the buffer first makes an unanswered request come back as empty text.
    buffer[0] = 0;
    NMLVDISPINFOW info{};
    info.hdr.code = LVN_GETDISPINFOW;
    info.item.mask = LVIF_TEXT;
    info.item.iItem = row;
    info.item.iSubItem = subItem;
    info.item.pszText = buffer;
    info.item.cchTextMax = static_cast<int>(TextRoom);
    // An owner-data list has no stored item to take the parameter from.
    if (!OwnerData(window))
        info.item.lParam = data.Items[static_cast<std::size_t>(row)].Param;
    SendNotify(window, info.hdr);
    // The parent may have filled the buffer or replaced the pointer, so the pointer is read again
    // after the call.
    const char16_t* text = info.item.pszText;
    if (text == nullptr || text == LPSTR_TEXTCALLBACKW)
        return {};
    if (text == buffer) {
        // Ends the text even if the parent filled the buffer to its last character.
        buffer[TextRoom - 1] = 0;
        return buffer;
    }
    return text; // the parent pointed at a text of its own
}

// The room includes the closing zero: "abcdef" with room 4 becomes "abc".
void CopyText(const std::u16string& text, LPWSTR out, int room) {
    if (out == nullptr || room <= 0)
        return;
    const std::size_t count = std::min<std::size_t>(text.size(), static_cast<std::size_t>(room) - 1);
    std::copy_n(text.begin(), count, out);
    out[count] = 0;
}

void Paint(HWND window, ListData& data) {
    PAINTSTRUCT paint;
    HDC dc = BeginControlPaint(window, paint, data.Redraw);
    if (dc == nullptr)
        return;
    const RECT client = Client(window);
    // Kept for the whole paint, because a custom draw handler may select a font of its own; it is
    // selected again after each cell.
    HGDIOBJ ownFont = data.Font != nullptr ? data.Font : GetStockObject(DEFAULT_GUI_FONT);
    HGDIOBJ previousFont = SelectObject(dc, ownFont);
    const int header = HeaderHeight(window, data);
    FillColor(dc, {client.left, header, client.right, client.bottom}, data.Back);
    const bool dark = IsDark(data.Back);
    const COLORREF selected =
        data.Focused ? (dark ? RGB(56, 86, 124) : RGB(204, 232, 255)) : (dark ? RGB(70, 70, 70) : RGB(217, 217, 217));
    const COLORREF lines = dark ? RGB(80, 80, 80) : RGB(220, 220, 220);

    NMLVCUSTOMDRAW draw{};
    draw.nmcd.hdr.code = NM_CUSTOMDRAW;
    draw.nmcd.hdc = dc;
    draw.nmcd.dwDrawStage = CDDS_PREPAINT;
    draw.nmcd.rc = client;
    draw.clrText = data.Text;
    draw.clrTextBk = data.Back;
    // The answer to this first stage decides whether item stages and the final stage are sent at
    // all.
    const LRESULT whole = SendNotify(window, draw.nmcd.hdr);
    const auto edges = ColumnEdges(data);
    const int rowHeight = RowHeight(data);
    // One line more than a page covers a row cut off at the bottom. LineCount also rebuilds a
    // dirty grouped layout, so data.Lines, read directly for bands below, is current.
    const int last = std::min(LineCount(window, data), data.Top + RowsPerPage(window, data) + 1);
    for (int line = data.Top; line < last; ++line) {
        const int y = header + (line - data.Top) * rowHeight;
        if (y >= client.bottom)
            break;
        const int row = RowAt(window, data, line);
        if (row < 0) {
            const RECT band{client.left, y, client.right, y + rowHeight};
            // Bands and rows outside the update rectangle are skipped, which also spares the
            // parent their notifications.
            if (paint.rcPaint.bottom > band.top && paint.rcPaint.top < band.bottom)
                PaintBand(dc, data,
                          data.Groups[static_cast<std::size_t>(data.Lines[static_cast<std::size_t>(line)].Group)], band,
                          dark);
            continue;
        }
        const RECT rowRect{0, y, edges.empty() ? 0 : ColumnsRight(edges), y + rowHeight};
        if (paint.rcPaint.bottom <= rowRect.top || paint.rcPaint.top >= rowRect.bottom)
            continue;
        const UINT state = StateOfRow(data, row);
        const bool on = (state & LVIS_SELECTED) != 0;
        LRESULT item = CDRF_DODEFAULT;
        if ((whole & CDRF_NOTIFYITEMDRAW) != 0) {
            draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
            draw.nmcd.rc = rowRect;
            draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row);
            draw.nmcd.uItemState = (on ? CDIS_SELECTED : 0) | (row == data.Focus ? CDIS_FOCUS : 0);
            draw.iSubItem = 0;
            // Reset for each item, since the handler may have changed the colors for the one
            // before.
            draw.clrText = data.Text;
            draw.clrTextBk = data.Back;
            item = SendNotify(window, draw.nmcd.hdr);
            // The parent drew the row itself: selection, cells, grid line, focus frame and
            // post-paint stage are all left out.
            if ((item & CDRF_SKIPDEFAULT) != 0)
                continue;
        }
        // Filled before the cells, so their text and check boxes lie on top.
        if (on)
            FillColor(dc, rowRect, selected);
        for (std::size_t c = 0; c < edges.size(); ++c) {
            const int sub = SubItemOf(static_cast<int>(c));
            const RECT cell{edges[c].first, y, edges[c].second, y + rowHeight};
            COLORREF color = data.Text;
            LRESULT drawn = CDRF_DODEFAULT;
            if ((item & CDRF_NOTIFYSUBITEMDRAW) != 0) {
                draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
                draw.nmcd.rc = cell;
                draw.iSubItem = sub;
                draw.dwItemType = 0;
                draw.clrText = data.Text;
                draw.clrTextBk = data.Back;
                drawn = SendNotify(window, draw.nmcd.hdr);
                if ((drawn & CDRF_SKIPDEFAULT) != 0) {
                    // A handler that drew the cell itself may still have changed the font.
                    SelectObject(dc, ownFont);
                    continue;
                }
                color = draw.clrText;
                // The selection color wins over a cell's own background. A background equal to the
                // list's, or to one of the two excluded values, needs no fill.
                if (!on && draw.clrTextBk != data.Back && draw.clrTextBk != DefaultColor &&
                    draw.clrTextBk != 0xFFFFFFFF)
                    FillColor(dc, cell, draw.clrTextBk);
            }
            int left = cell.left + CellPadding;
            if (c == 0 && (data.ExStyle & LVS_EX_CHECKBOXES) != 0) {
                // Every row has its box; a row without a state image is unchecked.
                const UINT image = (state & LVIS_STATEIMAGEMASK) >> 12;
                // The state image number sits in bits 12 to 15: 0x2000 gives 2, the checked image.
                PaintCheck(dc, cell, image == 2, color);
                // The box starts 4 in from the cell and is followed by a gap of 4.
                left = cell.left + CheckSize + 8;
            }
            const std::u16string text = CellText(window, data, row, sub);
            DrawLabel(dc, text, {left, cell.top, cell.right - CellPadding, cell.bottom},
                      DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, color);
            // Sent after the label, so that the parent can draw over the finished cell.
            if ((drawn & CDRF_NOTIFYPOSTPAINT) != 0) {
                draw.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT | CDDS_SUBITEM;
                draw.nmcd.rc = cell;
                draw.iSubItem = sub;
                SendNotify(window, draw.nmcd.hdr);
            }
            SelectObject(dc, ownFont);
        }
        // Drawn after the cells, whose background fills would otherwise cover the line.
        if ((data.ExStyle & LVS_EX_GRIDLINES) != 0)
            FillColor(dc, {rowRect.left, rowRect.bottom - 1, rowRect.right, rowRect.bottom}, lines);
        if (row == data.Focus && data.Focused)
            FrameColor(dc, rowRect, dark ? RGB(150, 150, 150) : RGB(102, 167, 232));
        if ((item & CDRF_NOTIFYPOSTPAINT) != 0) {
            draw.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
            draw.nmcd.rc = rowRect;
            draw.iSubItem = 0;
            SendNotify(window, draw.nmcd.hdr);
        }
    }
    if ((whole & CDRF_NOTIFYPOSTPAINT) != 0) {
        draw.nmcd.dwDrawStage = CDDS_POSTPAINT;
        draw.nmcd.rc = client;
        SendNotify(window, draw.nmcd.hdr);
    }
    Palette bar{};
    bar.Dark = dark;
    bar.Disabled = dark ? RGB(90, 90, 90) : RGB(160, 160, 160);
    // Comes after the rows and the parent's last stage, so neither covers the bar.
    PaintWindowBar(window, dc, bar);
    SelectObject(dc, previousFont);
    EndPaint(window, &paint);
}

} // namespace Outside::User::ListViews

// The header control: column items with text, width, format and sort arrows, resized
// by dragging a divider, clicked as buttons and (with HDS_DRAGDROP) dragged to another
// place; notifications go to the parent.

#include "StandardControls.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace Outside::User {

namespace {

constexpr int DividerSlack = 4;
constexpr int DragSlack = 5; // how far a pressed item moves before it is dragged

struct HeaderItem {
    int Width = 100;
    std::u16string Text;
    int Format = HDF_LEFT | HDF_STRING;
    LPARAM Param = 0;
};

struct HeaderData : ControlData {
    std::vector<HeaderItem> Items;
    std::vector<int> Order; // the item at each place from the left
    int Tracking = -1;      // the item whose divider is dragged
    int TrackStartX = 0;
    int TrackStartWidth = 0;
    int Pressed = -1;
    int PressX = 0;
    bool Dragging = false;
};

int PlaceOf(const HeaderData& data, int index) {
    const auto at = std::find(data.Order.begin(), data.Order.end(), index);
    return at == data.Order.end() ? -1 : static_cast<int>(at - data.Order.begin());
}

void MoveTo(HeaderData& data, int index, int place) {
    const int from = PlaceOf(data, index);
    if (from < 0)
        return;
    place = std::clamp(place, 0, static_cast<int>(data.Order.size()) - 1);
    data.Order.erase(data.Order.begin() + from);
    data.Order.insert(data.Order.begin() + place, index);
}

bool Valid(const HeaderData& data, WPARAM index) {
    return static_cast<int>(index) >= 0 && static_cast<std::size_t>(static_cast<int>(index)) < data.Items.size();
}

RECT ItemRect(HWND window, const HeaderData& data, std::size_t index) {
    RECT client{};
    GetClientRect(window, &client);
    int x = 0;
    for (int i : data.Order) {
        if (static_cast<std::size_t>(i) == index)
            break;
        x += data.Items[static_cast<std::size_t>(i)].Width;
    }
    return {x, client.top, x + data.Items[index].Width, client.bottom};
}

LRESULT Notify(HWND window, UINT code, int item, HDITEMW* changed) {
    HWND parent = GetParent(window);
    if (parent == nullptr)
        return 0;
    NMHEADERW header{};
    header.hdr = {window, static_cast<UINT_PTR>(GetDlgCtrlID(window)), code};
    header.iItem = item;
    header.pitem = changed;
    return SendMessageW(parent, WM_NOTIFY, header.hdr.idFrom, reinterpret_cast<LPARAM>(&header));
}

// The item and the part of it under a client point.
int HitTest(HWND window, const HeaderData& data, POINT point, UINT& flags) {
    RECT client{};
    GetClientRect(window, &client);
    flags = HHT_NOWHERE;
    if (point.y < client.top || point.y >= client.bottom)
        return -1;
    int x = 0;
    for (int index : data.Order) {
        const std::size_t i = static_cast<std::size_t>(index);
        const int right = x + data.Items[i].Width;
        if (point.x >= right - DividerSlack && point.x <= right + DividerSlack) {
            // The divider belongs to the item on its left, unless the next begins wider.
            flags = HHT_ONDIVIDER;
            return static_cast<int>(i);
        }
        if (point.x >= x && point.x < right) {
            flags = HHT_ONHEADER;
            return static_cast<int>(i);
        }
        x = right;
    }
    flags = HHT_NOWHERE | HHT_TORIGHT;
    return -1;
}

void SetWidth(HWND window, HeaderData& data, int index, int width) {
    HDITEMW change{};
    change.mask = HDI_WIDTH;
    change.cxy = std::max(0, width);
    if (Notify(window, HDN_ITEMCHANGINGW, index, &change) != 0)
        return;
    data.Items[static_cast<std::size_t>(index)].Width = change.cxy;
    Notify(window, HDN_TRACKW, index, &change);
    Notify(window, HDN_ITEMCHANGEDW, index, &change);
    InvalidateRect(window, nullptr, TRUE);
}

void PaintArrow(HDC dc, const RECT& r, bool up, COLORREF color) {
    const int cx = r.right - 10, cy = (r.top + r.bottom) / 2;
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HGDIOBJ previous = SelectObject(dc, pen);
    for (int k = 0; k <= 3; ++k) {
        const int y = up ? cy - 2 + k : cy + 1 - k;
        MoveToEx(dc, cx - k, y, nullptr);
        LineTo(dc, cx + k + 1, y);
    }
    SelectObject(dc, previous);
    DeleteObject(pen);
}

void Paint(HWND window, HeaderData& data) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (dc == nullptr)
        return;
    Palette p = AskPalette(window, dc, WM_CTLCOLORSTATIC);
    if (!p.Dark && DarkVisualStyle(window)) {
        p.Background = RGB(43, 43, 43);
        p.Text = RGB(240, 240, 240);
        p.Face = RGB(70, 70, 70);
        p.Border = RGB(99, 99, 99);
        p.Dark = true;
    }
    RECT client{};
    GetClientRect(window, &client);
    HGDIOBJ previousFont = SelectObject(dc, data.Font != nullptr ? data.Font : GetStockObject(DEFAULT_GUI_FONT));
    FillColor(dc, client, p.Background);
    HWND parent = GetParent(window);
    NMCUSTOMDRAW draw{};
    draw.hdr = {window, static_cast<UINT_PTR>(GetDlgCtrlID(window)), NM_CUSTOMDRAW};
    draw.hdc = dc;
    draw.dwDrawStage = CDDS_PREPAINT;
    draw.rc = client;
    const auto send = [&] {
        return parent != nullptr ? SendMessageW(parent, WM_NOTIFY, draw.hdr.idFrom, reinterpret_cast<LPARAM>(&draw))
                                 : 0;
    };
    const LRESULT whole = send();
    for (int index : data.Order) {
        const std::size_t i = static_cast<std::size_t>(index);
        const HeaderItem& item = data.Items[i];
        const RECT r = ItemRect(window, data, i);
        COLORREF color = p.Text;
        LRESULT drawn = CDRF_DODEFAULT;
        if ((whole & CDRF_NOTIFYITEMDRAW) != 0) {
            SetTextColor(dc, p.Text);
            draw.dwDrawStage = CDDS_ITEMPREPAINT;
            draw.rc = r;
            draw.dwItemSpec = i;
            draw.lItemlParam = item.Param;
            drawn = send();
            if ((drawn & CDRF_SKIPDEFAULT) != 0)
                continue;
            if ((drawn & CDRF_NEWFONT) != 0)
                color = GetTextColor(dc);
        }
        if (static_cast<int>(i) == data.Pressed && (StyleOf(window) & HDS_BUTTONS) != 0)
            FillColor(dc, r, p.Face);
        FillColor(dc, {r.right - 1, r.top + 3, r.right, r.bottom - 3}, p.Border);
        const UINT align = (item.Format & HDF_JUSTIFYMASK) == HDF_RIGHT    ? DT_RIGHT
                           : (item.Format & HDF_JUSTIFYMASK) == HDF_CENTER ? DT_CENTER
                                                                           : DT_LEFT;
        const bool arrow = (item.Format & (HDF_SORTUP | HDF_SORTDOWN)) != 0;
        DrawLabel(dc, item.Text, {r.left + 6, r.top, r.right - (arrow ? 18 : 6), r.bottom},
                  align | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, color);
        if (arrow)
            PaintArrow(dc, r, (item.Format & HDF_SORTUP) != 0, color);
        if ((drawn & CDRF_NOTIFYPOSTPAINT) != 0) {
            draw.dwDrawStage = CDDS_ITEMPOSTPAINT;
            send();
        }
    }
    FillColor(dc, {client.left, client.bottom - 1, client.right, client.bottom}, p.Border);
    SelectObject(dc, previousFont);
    EndPaint(window, &paint);
}

void CopyOut(const HeaderItem& item, int order, HDITEMW& info) {
    if ((info.mask & HDI_WIDTH) != 0)
        info.cxy = item.Width;
    if ((info.mask & HDI_FORMAT) != 0)
        info.fmt = item.Format;
    if ((info.mask & HDI_LPARAM) != 0)
        info.lParam = item.Param;
    if ((info.mask & HDI_ORDER) != 0)
        info.iOrder = order;
    if ((info.mask & HDI_TEXT) != 0 && info.pszText != nullptr && info.cchTextMax > 0) {
        const std::size_t count =
            std::min<std::size_t>(item.Text.size(), static_cast<std::size_t>(info.cchTextMax) - 1);
        std::copy_n(item.Text.begin(), count, info.pszText);
        info.pszText[count] = 0;
    }
}

void CopyIn(HeaderItem& item, const HDITEMW& info) {
    if ((info.mask & HDI_WIDTH) != 0)
        item.Width = std::max(0, info.cxy);
    if ((info.mask & HDI_FORMAT) != 0)
        item.Format = info.fmt;
    if ((info.mask & HDI_LPARAM) != 0)
        item.Param = info.lParam;
    if ((info.mask & HDI_TEXT) != 0)
        item.Text = info.pszText != nullptr && info.pszText != LPSTR_TEXTCALLBACKW ? std::u16string(info.pszText)
                                                                                   : std::u16string();
}

} // namespace

LRESULT HeaderProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (message == WM_NCCREATE)
        AttachData(window, std::make_unique<HeaderData>());
    if (FontMessage(window, message, wParam, lParam, result))
        return result;
    auto* data = StateOf<HeaderData>(window);
    if (data == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_NCDESTROY: DetachData(window); break;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: Paint(window, *data); return 0;
    case HDM_GETITEMCOUNT: return static_cast<LRESULT>(data->Items.size());
    case HDM_INSERTITEMW: {
        const auto* info = reinterpret_cast<const HDITEMW*>(lParam);
        if (info == nullptr)
            return -1;
        HeaderItem item;
        CopyIn(item, *info);
        const std::size_t at = std::min<std::size_t>(
            static_cast<std::size_t>(static_cast<int>(wParam) < 0 ? data->Items.size() : wParam), data->Items.size());
        data->Items.insert(data->Items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
        for (int& i : data->Order)
            i += i >= static_cast<int>(at) ? 1 : 0;
        const int place = (info->mask & HDI_ORDER) != 0 && info->iOrder >= 0
                              ? std::min(info->iOrder, static_cast<int>(data->Order.size()))
                              : static_cast<int>(std::min(at, data->Order.size()));
        data->Order.insert(data->Order.begin() + place, static_cast<int>(at));
        InvalidateRect(window, nullptr, TRUE);
        return static_cast<LRESULT>(at);
    }
    case HDM_DELETEITEM:
        if (!Valid(*data, wParam))
            return FALSE;
        data->Items.erase(data->Items.begin() + static_cast<std::ptrdiff_t>(wParam));
        data->Order.erase(data->Order.begin() + PlaceOf(*data, static_cast<int>(wParam)));
        for (int& i : data->Order)
            i -= i > static_cast<int>(wParam) ? 1 : 0;
        data->Tracking = data->Pressed = -1;
        data->Dragging = false;
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    case HDM_GETITEMW: {
        auto* info = reinterpret_cast<HDITEMW*>(lParam);
        if (info == nullptr || !Valid(*data, wParam))
            return FALSE;
        CopyOut(data->Items[wParam], PlaceOf(*data, static_cast<int>(wParam)), *info);
        return TRUE;
    }
    case HDM_SETITEMW: {
        const auto* info = reinterpret_cast<const HDITEMW*>(lParam);
        if (info == nullptr || !Valid(*data, wParam))
            return FALSE;
        HDITEMW change = *info;
        if (Notify(window, HDN_ITEMCHANGINGW, static_cast<int>(wParam), &change) != 0)
            return FALSE;
        CopyIn(data->Items[wParam], *info);
        if ((info->mask & HDI_ORDER) != 0)
            MoveTo(*data, static_cast<int>(wParam), info->iOrder);
        Notify(window, HDN_ITEMCHANGEDW, static_cast<int>(wParam), &change);
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    }
    case HDM_ORDERTOINDEX:
        return static_cast<int>(wParam) >= 0 && wParam < data->Order.size() ? data->Order[wParam]
                                                                            : static_cast<LRESULT>(wParam);
    case HDM_GETORDERARRAY: {
        auto* out = reinterpret_cast<int*>(lParam);
        if (out == nullptr || wParam != data->Order.size())
            return FALSE;
        std::copy(data->Order.begin(), data->Order.end(), out);
        return TRUE;
    }
    case HDM_SETORDERARRAY: {
        // Every item once: anything else is refused and the order stays.
        const auto* in = reinterpret_cast<const int*>(lParam);
        if (in == nullptr || wParam != data->Order.size())
            return FALSE;
        std::vector<int> order(in, in + wParam), sorted = order;
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 0; i < sorted.size(); ++i)
            if (sorted[i] != static_cast<int>(i))
                return FALSE;
        data->Order = std::move(order);
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    }
    case HDM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (rect == nullptr || !Valid(*data, wParam))
            return FALSE;
        *rect = ItemRect(window, *data, wParam);
        return TRUE;
    }
    case HDM_HITTEST: {
        auto* info = reinterpret_cast<HDHITTESTINFO*>(lParam);
        if (info == nullptr)
            return -1;
        info->iItem = HitTest(window, *data, info->pt, info->flags);
        return info->iItem;
    }
    case WM_LBUTTONDOWN: {
        UINT flags = 0;
        const int at = HitTest(window, *data, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, flags);
        if (at < 0)
            return 0;
        if ((flags & HHT_ONDIVIDER) != 0) {
            HDITEMW info{};
            info.mask = HDI_WIDTH;
            info.cxy = data->Items[static_cast<std::size_t>(at)].Width;
            if (Notify(window, HDN_BEGINTRACKW, at, &info) != 0)
                return 0;
            data->Tracking = at;
            data->TrackStartX = GET_X_LPARAM(lParam);
            data->TrackStartWidth = info.cxy;
        } else if ((StyleOf(window) & (HDS_BUTTONS | HDS_DRAGDROP)) != 0) {
            data->Pressed = at;
            data->PressX = GET_X_LPARAM(lParam);
            data->Dragging = false;
            InvalidateRect(window, nullptr, TRUE);
        }
        SetCapture(window);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (data->Tracking >= 0 && static_cast<std::size_t>(data->Tracking) < data->Items.size()) {
            const int width = data->TrackStartWidth + GET_X_LPARAM(lParam) - data->TrackStartX;
            if (width != data->Items[static_cast<std::size_t>(data->Tracking)].Width)
                SetWidth(window, *data, data->Tracking, width);
        } else if (data->Pressed >= 0 && !data->Dragging && (StyleOf(window) & HDS_DRAGDROP) != 0 &&
                   std::abs(GET_X_LPARAM(lParam) - data->PressX) > DragSlack) {
            // The parent may keep the item where it is.
            data->Dragging = Notify(window, HDN_BEGINDRAG, data->Pressed, nullptr) == 0;
        }
        return 0;
    case WM_LBUTTONUP: {
        const int tracked = data->Tracking, pressed = data->Pressed;
        const bool dragged = data->Dragging;
        data->Tracking = data->Pressed = -1;
        data->Dragging = false;
        if (GetCapture() == window)
            ReleaseCapture();
        if (tracked >= 0 && static_cast<std::size_t>(tracked) < data->Items.size()) {
            HDITEMW info{};
            info.mask = HDI_WIDTH;
            info.cxy = data->Items[static_cast<std::size_t>(tracked)].Width;
            Notify(window, HDN_ENDTRACKW, tracked, &info);
        } else if (pressed >= 0 && dragged && static_cast<std::size_t>(pressed) < data->Items.size()) {
            // The place whose middle the pointer passed, counted without the dragged item.
            const int x = GET_X_LPARAM(lParam);
            int place = 0, left = 0;
            for (int index : data->Order) {
                if (index == pressed)
                    continue;
                const int width = data->Items[static_cast<std::size_t>(index)].Width;
                if (x >= left + width / 2)
                    ++place;
                left += width;
            }
            HDITEMW info{};
            info.mask = HDI_ORDER;
            info.iOrder = place;
            if (Notify(window, HDN_ENDDRAG, pressed, &info) == 0)
                MoveTo(*data, pressed, place);
            InvalidateRect(window, nullptr, TRUE);
        } else if (pressed >= 0) {
            InvalidateRect(window, nullptr, TRUE);
            UINT flags = 0;
            if ((StyleOf(window) & HDS_BUTTONS) != 0 &&
                HitTest(window, *data, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, flags) == pressed &&
                (flags & HHT_ONHEADER) != 0)
                Notify(window, HDN_ITEMCLICKW, pressed, nullptr);
        }
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        UINT flags = 0;
        const int at = HitTest(window, *data, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, flags);
        if (at >= 0 && (flags & HHT_ONDIVIDER) != 0)
            Notify(window, HDN_DIVIDERDBLCLICKW, at, nullptr);
        return 0;
    }
    case WM_CAPTURECHANGED:
        if (reinterpret_cast<HWND>(lParam) != window && (data->Tracking >= 0 || data->Pressed >= 0)) {
            data->Tracking = data->Pressed = -1;
            data->Dragging = false;
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    case WM_RBUTTONUP: {
        NMHDR header{window, static_cast<UINT_PTR>(GetDlgCtrlID(window)), NM_RCLICK};
        if (HWND parent = GetParent(window))
            SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
        return 0;
    }
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace Outside::User

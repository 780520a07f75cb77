// Static texts and buttons: push buttons, check boxes, radio buttons and group boxes.

#include "StandardControls.h"

#include <Outside/Gdi/Gdi.h>
#include <Outside/Gdi/Images.h>

#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace Outside::User {

namespace {

// State of one button, attached at WM_NCCREATE and detached at WM_NCDESTROY. Pushed is how the
// button looks; Tracking and SpaceDown tell which input holds it down. BM_SETSTATE sets Pushed
// alone, so a pressed look doesn't imply a pending click.
struct ButtonData : ControlData {
    // Stays within 0 to 2 (unchecked, checked, indeterminate): Click and BM_SETCHECK store nothing
    // else, and BM_GETSTATE relies on it when it adds further bits.
    int Check = BST_UNCHECKED;
    bool Pushed = false;   // drawn pressed
    bool Tracking = false; // mouse held since a press on the button
    // Set by the space key going down; WM_KEYUP clicks only if it is still set, so a space pressed
    // elsewhere and released here does nothing.
    bool SpaceDown = false;
    bool Focused = false;
    // The caller's icon or bitmap of BM_SETIMAGE (kept and given back); a push button draws
    // it before its text.
    HANDLE Image = nullptr;
};

// The type is a number in the low style bits, not a set of flags, so it must be compared as a
// whole. It is read afresh each time because BM_SETSTYLE can change it.
DWORD TypeOf(HWND window) { return StyleOf(window) & BS_TYPEMASK; }

bool IsCheck(DWORD type) {
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
}
bool IsRadio(DWORD type) { return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON; }

// A disc, or a ring of one pixel, inside a rectangle of the device context.
void Round(HDC dc, const RECT& r, COLORREF color, bool filled) {
    // Filled in with the place of the device context's origin on the surface; cairo draws in
    // surface coordinates, so both are added to the centre.
    int x = 0, y = 0;
    auto* surface = static_cast<cairo_surface_t*>(ZRGdi_GetDCSurface(dc, &x, &y));
    if (surface == nullptr)
        return;
    cairo_t* cr = cairo_create(surface);
    // A stroke lies half on each side of its path. In a box 14 wide the ring gets radius 6.5 and
    // its one-pixel line covers 6 to 7, ending at the same edge as a disc of radius 7.
    const double radius = (r.right - r.left) / 2.0 - (filled ? 0.0 : 0.5);
    cairo_arc(cr, x + (r.left + r.right) / 2.0, y + (r.top + r.bottom) / 2.0, radius, 0, 6.283185307179586);
    cairo_set_source_rgb(cr, GetRValue(color) / 255.0, GetGValue(color) / 255.0, GetBValue(color) / 255.0);
    if (filled) {
        cairo_fill(cr);
    } else {
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
    }
    cairo_destroy(cr);
    cairo_surface_mark_dirty(surface);
    cairo_surface_destroy(surface);
}

RECT ClientOf(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    return r;
}

// The siblings of a radio button's group: from the WS_GROUP before it to the next WS_GROUP.
std::vector<HWND> GroupOf(HWND button) {
    // Filled in the order of enumeration, which is the order the group is cut from.
    std::vector<HWND> siblings;
    HWND parent = GetParent(button);
    struct Walk {
        HWND Parent;
        std::vector<HWND>* Out;
    } walk{parent, &siblings};
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM data) -> BOOL {
            auto* w = reinterpret_cast<Walk*>(data);
            // EnumChildWindows also visits children of children; those belong to other parents and
            // would break up the run of siblings.
            if (GetParent(child) == w->Parent)
                w->Out->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&walk));
    const auto at = std::find(siblings.begin(), siblings.end(), button);
    if (at == siblings.end())
        return {button};
    // Walks back to the nearest sibling with WS_GROUP, the button itself included, or to the first
    // sibling. With A (WS_GROUP), B, C, D (WS_GROUP) and the button C, it stops at A.
    auto first = at;
    while (first != siblings.begin() && (StyleOf(*first) & WS_GROUP) == 0)
        --first;
    // Starts one past the button, so that its own WS_GROUP doesn't end the range at once. The end
    // is exclusive: in the example it stops at D, giving A, B and C.
    auto last = at + 1;
    while (last != siblings.end() && (StyleOf(*last) & WS_GROUP) == 0)
        ++last;
    return {first, last};
}

// The common end of a mouse click, a space press and BM_CLICK. Only the automatic types change
// their own check here; for the others the parent gets BN_CLICKED and decides, using BM_SETCHECK.
void Click(HWND window, ButtonData& data) {
    const DWORD type = TypeOf(window);
    if (type == BS_AUTOCHECKBOX) {
        data.Check = data.Check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    } else if (type == BS_AUTO3STATE) {
        // Cycles 0, 1, 2 and back to 0: unchecked, checked, indeterminate.
        data.Check = (data.Check + 1) % 3;
    } else if (type == BS_AUTORADIOBUTTON) {
        // The others are cleared by message because their state belongs to their own windows. This
        // happens before the parent is told, so a handler of BN_CLICKED already sees a single
        // choice.
        for (HWND other : GroupOf(window))
            if (other != window && IsRadio(TypeOf(other)))
                SendMessageW(other, BM_SETCHECK, BST_UNCHECKED, 0);
        data.Check = BST_CHECKED;
    }
    InvalidateRect(window, nullptr, TRUE);
    // Kept last: the parent's handler may change or destroy the button, so data must not be used
    // after this call.
    NotifyParent(window, BN_CLICKED);
}

// 16, 32 or 48 pixels by the window's DPI.
int IconSizeFor(HWND window) {
    // At 96 DPI the result is 16, at 120 and 144 it is 32, and from 168 on it is 48. Steps are
    // used instead of a proportional size.
    const UINT dpi = GetDpiForWindow(window);
    return dpi >= 168 ? 48 : dpi >= 120 ? 32 : 16;
}

// An icon object's image scaled to width by height at (x, y) of the device context (its own
// size for 0); greyed and faint, as disabled pictures are, when asked.
bool PaintIcon(HDC dc, HANDLE icon, int x, int y, int size, int height = -1, bool greyed = false) {
    // A size of 0 is valid and means the image's own width, so only negative sizes are refused.
    if (size < 0 || icon == nullptr)
        return false;
    auto* image = static_cast<cairo_surface_t*>(ZRGdi_GetBitmapSurface(static_cast<HGDIOBJ>(icon)));
    if (image == nullptr)
        return false;
    // The grey copy replaces the image, whose reference is dropped at once, leaving one surface to
    // release at the end. If no copy can be made, the picture is drawn in colour at full strength.
    if (greyed) {
        auto* grey = static_cast<cairo_surface_t*>(ZRGdi_CreateGreyedSurface(
            image, 0, 0, cairo_image_surface_get_width(image), cairo_image_surface_get_height(image)));
        if (grey != nullptr) {
            cairo_surface_destroy(image);
            image = grey;
        } else {
            greyed = false;
        }
    }
    int originX = 0, originY = 0;
    auto* surface = static_cast<cairo_surface_t*>(ZRGdi_GetDCSurface(dc, &originX, &originY));
    const int width = cairo_image_surface_get_width(image), high = cairo_image_surface_get_height(image);
    // A height of 0 takes the image's own height, and a negative one follows the width. For an
    // image of 48 by 32, size 0 with height 0 gives 48 by 32, while size 32 with the default
    // height gives 32 by 32.
    const int toWidth = size > 0 ? size : width, toHeight = height > 0 ? height : height == 0 ? high : toWidth;
    // Checked before the scale is worked out, since an empty image would mean a division by zero.
    const bool drawn = surface != nullptr && width > 0 && high > 0;
    if (drawn) {
        cairo_t* cr = cairo_create(surface);
        // Moved before scaling, so that the position counts in surface pixels. After the scale,
        // one unit is one pixel of the image.
        cairo_translate(cr, originX + x, originY + y);
        cairo_scale(cr, static_cast<double>(toWidth) / width, static_cast<double>(toHeight) / high);
        cairo_set_source_surface(cr, image, 0, 0);
        // Filter and extend mode belong to the source pattern, so they must follow the call that
        // sets the source; setting a new one would lose them.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        // The edge pixels keep their colour when scaled, without blending into nothing.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        // The rectangle is the image in its own units. Without this clip the padding would smear
        // the edge pixels over the rest of the surface.
        cairo_rectangle(cr, 0, 0, width, high);
        cairo_clip(cr);
        cairo_paint_with_alpha(cr, greyed ? 0.5 : 1.0);
        cairo_destroy(cr);
        cairo_surface_mark_dirty(surface);
    }
    if (surface != nullptr)
        cairo_surface_destroy(surface);
    cairo_surface_destroy(image);
    return drawn;
}

// Draws the whole button from its current state, including the background, because WM_ERASEBKGND
// erases nothing. The type picks one of three looks: push button, group box, or a mark with a
// label.
void PaintButton(HWND window, ButtonData& data) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (dc == nullptr)
        return;
    const DWORD type = TypeOf(window);
    // Types numbered above BS_AUTORADIOBUTTON, such as BS_OWNERDRAW, are drawn as push buttons
    // too.
    const bool push = type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type > BS_AUTORADIOBUTTON;
    const Palette p = AskPalette(window, dc, push ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC);
    const RECT client = ClientOf(window);
    const bool enabled = IsWindowEnabled(window) != 0;
    const COLORREF text = enabled ? p.Text : p.Disabled;
    HGDIOBJ previousFont = SelectObject(dc, data.Font != nullptr ? data.Font : GetStockObject(DEFAULT_GUI_FONT));
    // A group box is drawn over its siblings: it paints its frame and label only, never
    // its interior, or a repaint would hide the controls inside it.
    if (type != BS_GROUPBOX)
        FillColor(dc, client, p.Background);
    const std::u16string label = TextOf(window);
    const int line = LineHeight(data.Font);
    if (push) {
        const bool flat = (StyleOf(window) & BS_FLAT) != 0;
        COLORREF face = p.Face;
        if (data.Pushed)
            face = p.Dark ? RGB(80, 80, 80) : RGB(204, 228, 247);
        // A flat button that isn't pressed keeps the background already filled in.
        if (!flat || data.Pushed)
            FillColor(dc, client, face);
        // Focus and being the default look alike: a second frame one pixel further in makes the
        // accent border two pixels thick. A disabled button keeps the plain border.
        const bool strong = data.Focused || type == BS_DEFPUSHBUTTON;
        FrameColor(dc, client, strong && enabled ? p.Accent : p.Border);
        if (strong && enabled)
            FrameColor(dc, {client.left + 1, client.top + 1, client.right - 1, client.bottom - 1}, p.Accent);
        // BS_CENTER holds both the left and the right bit.
        const DWORD align = StyleOf(window) & BS_CENTER;
        // An icon at the icon size of the window's DPI, a bitmap at its own size.
        int icon = 0, high = 0;
        if (ZRGdi_IsIcon(data.Image)) {
            // Both stay 0 when there is no usable image. The drawing below is then skipped, which
            // matters because PaintIcon would take 0 as the image's own size.
            icon = high = IconSizeFor(window);
        } else if (BITMAP info{}; data.Image != nullptr && GetObjectW(data.Image, sizeof info, &info) != 0) {
            icon = std::max(0, static_cast<int>(info.bmWidth));
            high = std::max(0, static_cast<int>(info.bmHeight));
        }
        const int top = client.top + (client.bottom - client.top - high) / 2;
        const int gap = icon > 0 ? 4 : 0;
        if (align == BS_LEFT) {
            if (icon > 0)
                PaintIcon(dc, data.Image, client.left + 4, top, icon, high, !enabled);
            DrawLabel(dc, label, {client.left + 4 + icon + gap, client.top, client.right, client.bottom},
                      DT_LEFT | DT_VCENTER | DT_SINGLELINE, text);
        } else {
            // The image and the text centred together.
            const int width = icon + gap + static_cast<int>(MeasureText(data.Font, label).cx);
            const int left = client.left + std::max(0, (client.right - client.left - width) / 2);
            if (icon > 0)
                PaintIcon(dc, data.Image, left, top, icon, high, !enabled);
            if (icon > 0)
                DrawLabel(dc, label, {left + icon + gap, client.top, client.right, client.bottom},
                          DT_LEFT | DT_VCENTER | DT_SINGLELINE, text);
            else
                DrawLabel(dc, label, client, DT_CENTER | DT_VCENTER | DT_SINGLELINE, text);
        }
    } else if (type == BS_GROUPBOX) {
        const SIZE size = MeasureText(data.Font, label);
        // The top edge of the frame runs through the middle of the label's line: a line of 16 puts
        // it 8 below the top.
        const int half = line / 2;
        FrameColor(dc, {client.left, client.top + half, client.right, client.bottom}, p.Border);
        if (!label.empty()) {
            // Clears a piece of the frame behind the label, with two pixels to spare on each side:
            // the gap starts at 6, the text at 8, and the gap ends at 10 plus the text's width.
            const RECT gap{client.left + 6, client.top, client.left + 10 + size.cx, client.top + line};
            FillColor(dc, gap, p.Background);
            DrawLabel(dc, label, {gap.left + 2, gap.top, gap.right, gap.bottom}, DT_LEFT | DT_SINGLELINE, text);
        }
    } else {
        // The mark follows the font, within the control's height but not under 9 pixels. A line of
        // 16 in a control 20 high gives a box of 14 with its top at 3.
        const int box = std::max(9, std::min<int>(line - 2, client.bottom - client.top));
        const int top = client.top + (client.bottom - client.top - box) / 2;
        const RECT mark{client.left, top, client.left + box, top + box};
        const COLORREF pushed = p.Dark ? RGB(80, 80, 80) : RGB(204, 228, 247);
        const COLORREF frame = enabled ? (data.Check != BST_UNCHECKED ? p.Accent : p.Text) : p.Disabled;
        if (IsRadio(type)) {
            // A ring, with a disc inside when chosen.
            FillColor(dc, mark, p.Background);
            if (data.Pushed)
                Round(dc, mark, pushed, true);
            Round(dc, mark, frame, false);
            if (data.Check == BST_CHECKED) {
                // A box of 14 gives an inset of 4, so the disc is 6 wide.
                const int inset = box / 4 + 1;
                Round(dc, {mark.left + inset, mark.top + inset, mark.right - inset, mark.bottom - inset},
                      enabled ? p.Accent : p.Disabled, true);
            }
        } else {
            FillColor(dc, mark, data.Pushed ? pushed : p.Background);
            FrameColor(dc, mark, frame);
        }
        if (IsRadio(type)) {
            // drawn above
        } else if (data.Check == BST_CHECKED) {
            // Covers the frame and any pressed shade drawn just before; the tick then goes on top.
            FillColor(dc, mark, enabled ? p.Accent : p.Disabled);
            HPEN pen = CreatePen(PS_SOLID, std::max(1, box / 7), p.AccentText);
            HGDIOBJ previousPen = SelectObject(dc, pen);
            // The tick's three points scale with the box. For 14 they are (2, 7), (5, 9) and (11,
            // 3) from its corner, with a pen 2 wide.
            MoveToEx(dc, mark.left + box / 5, mark.top + box / 2, nullptr);
            LineTo(dc, mark.left + box * 2 / 5, mark.top + box * 7 / 10);
            LineTo(dc, mark.left + box * 4 / 5, mark.top + box / 4);
            // The pen must be out of the device context before it is deleted.
            SelectObject(dc, previousPen);
            DeleteObject(pen);
        } else if (data.Check == BST_INDETERMINATE) {
            const int inset = box / 4 + 1;
            FillColor(dc, {mark.left + inset, mark.top + inset, mark.right - inset, mark.bottom - inset},
                      enabled ? p.Accent : p.Disabled);
        }
        RECT area{mark.right + 5, client.top, client.right, client.bottom};
        DrawLabel(dc, label, area, DT_LEFT | DT_VCENTER | DT_SINGLELINE, text);
        // These types show the focus as a frame around the text, two pixels wider at the sides and
        // one above and below. Without a label there is nothing to frame.
        if (data.Focused && !label.empty()) {
            const SIZE size = MeasureText(data.Font, label);
            const int textTop = client.top + (client.bottom - client.top - size.cy) / 2;
            FrameColor(dc, {area.left - 2, textTop - 1, area.left + size.cx + 2, textTop + size.cy + 1}, p.Border);
        }
    }
    SelectObject(dc, previousFont);
    EndPaint(window, &paint);
}

struct StaticData : ControlData {
    // Replaced by STM_SETIMAGE, which hands back the old handle; nothing here deletes it.
    HBITMAP Image = nullptr; // the caller's; a bitmap static draws it
};

// The image at its own size: centred with SS_CENTERIMAGE, else at the top left.
void PaintImage(HDC dc, const RECT& client, DWORD style, HBITMAP image) {
    BITMAP info{};
    if (image == nullptr || GetObjectW(image, sizeof info, &info) == 0)
        return;
    int x = 0;
    int y = 0;
    if ((style & SS_CENTERIMAGE) != 0) {
        // Negative for a bitmap larger than the control, so its middle shows: 140 in a client of
        // 100 starts at -20.
        x = (client.right - client.left - info.bmWidth) / 2;
        y = (client.bottom - client.top - info.bmHeight) / 2;
    }
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ previous = SelectObject(source, image);
    BitBlt(dc, x, y, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
    // Takes the caller's bitmap out of the memory context before that goes away, leaving the
    // caller free to select or delete it.
    SelectObject(source, previous);
    DeleteDC(source);
}

void PaintStatic(HWND window, ControlData& data) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (dc == nullptr)
        return;
    const Palette p = AskPalette(window, dc, WM_CTLCOLORSTATIC);
    const RECT client = ClientOf(window);
    const DWORD style = StyleOf(window);
    // A bitmap static paints no text. Without an image it still fills its background, since
    // WM_ERASEBKGND leaves that to painting.
    if ((style & SS_TYPEMASK) == SS_BITMAP) {
        FillColor(dc, client, p.Background);
        if (auto* state = dynamic_cast<StaticData*>(&data))
            PaintImage(dc, client, style, state->Image);
        EndPaint(window, &paint);
        return;
    }
    HGDIOBJ previousFont = SelectObject(dc, data.Font != nullptr ? data.Font : GetStockObject(DEFAULT_GUI_FONT));
    FillColor(dc, client, p.Background);
    UINT format = DT_LEFT;
    if ((style & 0x1F) == SS_CENTER)
        format = DT_CENTER;
    else if ((style & 0x1F) == SS_RIGHT)
        format = DT_RIGHT;
    // For text this style means vertical centring, and DT_VCENTER takes effect only together with
    // DT_SINGLELINE.
    if ((style & SS_CENTERIMAGE) != 0)
        format |= DT_VCENTER | DT_SINGLELINE;
    DrawLabel(dc, TextOf(window), client, format, IsWindowEnabled(window) ? p.Text : p.Disabled);
    SelectObject(dc, previousFont);
    EndPaint(window, &paint);
}

} // namespace

LRESULT StaticProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // The state is attached before anything else looks for it. The message then goes on to
    // DefWindowProcW, whose result lets the creation continue.
    if (message == WM_NCCREATE)
        AttachData(window, std::make_unique<StaticData>());
    if (FontMessage(window, message, wParam, lParam, result))
        return result;
    switch (message) {
    case WM_NCDESTROY: DetachData(window); break;
    case WM_ERASEBKGND: return 1;
    case STM_SETIMAGE:
        // Other image types are ignored and answered with 0, leaving the stored bitmap in place.
        if (auto* state = StateOf<StaticData>(window); state != nullptr && wParam == IMAGE_BITMAP) {
            HBITMAP previous = state->Image;
            state->Image = reinterpret_cast<HBITMAP>(lParam);
            InvalidateRect(window, nullptr, TRUE);
            return reinterpret_cast<LRESULT>(previous);
        }
        return 0;
    case STM_GETIMAGE:
        if (auto* state = StateOf<StaticData>(window); state != nullptr && wParam == IMAGE_BITMAP)
            return reinterpret_cast<LRESULT>(state->Image);
        return 0;
    case WM_PAINT:
        if (ControlData* data = DataOf(window)) {
            PaintStatic(window, *data);
            return 0;
        }
        break;
    case WM_SETTEXT:
    case WM_ENABLE:
        // The default handling stores the new text or state first; the repaint then reads it.
        result = DefWindowProcW(window, message, wParam, lParam);
        InvalidateRect(window, nullptr, TRUE);
        return result;
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_LBUTTONDOWN:
        if ((StyleOf(window) & SS_NOTIFY) != 0)
            NotifyParent(window, 0);
        return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT ButtonProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (message == WM_NCCREATE)
        AttachData(window, std::make_unique<ButtonData>());
    if (FontMessage(window, message, wParam, lParam, result))
        return result;
    // Messages can arrive before WM_NCCREATE or after WM_NCDESTROY, when there is no state; they
    // get the default handling.
    auto* data = StateOf<ButtonData>(window);
    if (data == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    const DWORD type = TypeOf(window);
    switch (message) {
    case WM_NCDESTROY: DetachData(window); break;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintButton(window, *data); return 0;
    case WM_SETTEXT:
    case WM_ENABLE:
        result = DefWindowProcW(window, message, wParam, lParam);
        InvalidateRect(window, nullptr, TRUE);
        return result;
    // Tells the dialog manager how to treat the button, such as moving the choice among radio
    // buttons with the arrow keys or shifting the default push button.
    case WM_GETDLGCODE:
        if (type == BS_GROUPBOX)
            return DLGC_STATIC;
        if (IsRadio(type))
            return DLGC_BUTTON | DLGC_RADIOBUTTON;
        if (type == BS_DEFPUSHBUTTON)
            return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        if (type == BS_PUSHBUTTON)
            return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        return DLGC_BUTTON;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        data->Focused = message == WM_SETFOCUS;
        // A press of the mouse or the space bar ends with the focus; the state BM_SETSTATE gave stays.
        if (!data->Focused && (data->Tracking || data->SpaceDown)) {
            // Cleared before the capture is released, so that the WM_CAPTURECHANGED this sends
            // finds no press to cancel.
            data->Pushed = data->Tracking = data->SpaceDown = false;
            if (GetCapture() == window)
                ReleaseCapture();
        }
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_LBUTTONDOWN:
    // The second press of a double click counts as an ordinary press, so two quick clicks both
    // register.
    case WM_LBUTTONDBLCLK:
        if (type == BS_GROUPBOX)
            return 0;
        SetFocus(window);
        SetCapture(window);
        data->Tracking = data->Pushed = true;
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_MOUSEMOVE:
        if (data->Tracking) {
            const RECT client = ClientOf(window);
            // The coordinates are signed: while the mouse is captured they can lie left of or
            // above the client area.
            const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            const bool inside =
                at.x >= client.left && at.x < client.right && at.y >= client.top && at.y < client.bottom;
            // Repaints only when the pointer crosses the edge. Leaving lifts the button but keeps
            // Tracking, so coming back presses it again.
            if (inside != data->Pushed) {
                data->Pushed = inside;
                InvalidateRect(window, nullptr, TRUE);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        if (data->Tracking) {
            // Read before the flags are cleared. Pushed is false if the pointer was outside at its
            // last move, and then the release doesn't click.
            const bool click = data->Pushed;
            data->Tracking = data->Pushed = false;
            ReleaseCapture();
            InvalidateRect(window, nullptr, TRUE);
            if (click)
                Click(window, *data);
        }
        return 0;
    case WM_CAPTURECHANGED:
        // Another window took the capture, so the press is dropped without a click. WM_LBUTTONUP
        // clears Tracking before its own release and doesn't come through here.
        if (data->Tracking && reinterpret_cast<HWND>(lParam) != window) {
            data->Tracking = data->Pushed = false;
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_SPACE && type != BS_GROUPBOX) {
            // Key repeat merely sets the same flags again; the click waits for the key to come up.
            data->SpaceDown = data->Pushed = true;
            InvalidateRect(window, nullptr, TRUE);
            return 0;
        }
        break;
    case WM_KEYUP:
        if (wParam == VK_SPACE && data->SpaceDown) {
            // No repaint is asked for here because Click does that.
            data->SpaceDown = data->Pushed = false;
            Click(window, *data);
            return 0;
        }
        break;
    case WM_CHAR: return 0;
    case BM_CLICK:
        if (IsWindowEnabled(window))
            Click(window, *data);
        return 0;
    case BM_GETCHECK: return IsCheck(type) || IsRadio(type) ? data->Check : BST_UNCHECKED;
    case BM_SETCHECK:
        if (IsCheck(type) || IsRadio(type)) {
            const int check = static_cast<int>(wParam);
            // Indeterminate is kept only by the three-state types; elsewhere a nonzero value
            // counts as checked, so 2 sent to a plain check box stores 1.
            data->Check = check == BST_INDETERMINATE && (type == BS_3STATE || type == BS_AUTO3STATE) ? check
                          : check != BST_UNCHECKED                                                   ? BST_CHECKED
                                                                                                     : BST_UNCHECKED;
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    case BM_SETIMAGE: {
        if (wParam != IMAGE_ICON && wParam != IMAGE_BITMAP)
            return 0;
        HANDLE previous = data->Image;
        data->Image = reinterpret_cast<HANDLE>(lParam);
        InvalidateRect(window, nullptr, TRUE);
        // The old handle goes back to the caller, who still owns it.
        return reinterpret_cast<LRESULT>(previous);
    }
    case BM_GETIMAGE: return reinterpret_cast<LRESULT>(data->Image);
    // The check uses the two lowest bits and the flags lie above them: checked with the focus
    // gives 1 + 8 = 9.
    case BM_GETSTATE: return data->Check | (data->Pushed ? BST_PUSHED : 0) | (data->Focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
        data->Pushed = wParam != 0;
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case BM_SETSTYLE:
        // Replaces the low 16 bits, which hold the button styles, and keeps the high ones, such as
        // WS_VISIBLE and WS_GROUP.
        SetWindowLongPtrW(window, GWL_STYLE,
                          static_cast<LONG_PTR>((StyleOf(window) & ~0xFFFFu) | (static_cast<DWORD>(wParam) & 0xFFFFu)));
        if (LOWORD(lParam) != 0)
            InvalidateRect(window, nullptr, TRUE);
        return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace Outside::User

// Draws through the same routine as the buttons. A width or height of 0 means the icon's own,
// whatever the flags say, and at least one of the two bits of DI_NORMAL must be set.
extern "C" BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT, HBRUSH, UINT flags) {
    if (dc == nullptr || icon == nullptr || (flags & DI_NORMAL) == 0 || width < 0 || height < 0) {
        errno = EINVAL;
        return FALSE;
    }
    return Outside::User::PaintIcon(dc, icon, x, y, width, height) ? TRUE : FALSE;
}

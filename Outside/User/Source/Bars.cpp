// Progress bars (with the marquee) and scroll bars, and the scroll state of windows.

#include "StandardControls.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>

namespace Outside::User {

namespace {

// No RGB value has its top byte set, so this marks a colour as not chosen while black stays usable
// as a real bar or background colour.
constexpr COLORREF DefaultColor = 0xFF000000u;

// Atomic because it can be set while a window is being painted; null means every bar keeps its own
// look.
std::atomic<int (*)(HWND)> g_darkBarsTest{nullptr};

// The dark look of a bar that its own colours leave light.
void MakeDark(Palette& p) {
    // PaintBar reads only these two fields of a palette, so changing them is enough to switch the
    // whole look of a bar.
    p.Dark = true;
    p.Disabled = RGB(90, 90, 90);
}

// The light look of a bar whose parent's colours would make it dark.
void MakeLight(Palette& p) {
    p.Dark = false;
    p.Disabled = RGB(160, 160, 160);
}
// Identifies the marquee's timer within its progress bar, so that WM_TIMER messages with another
// id still reach the default procedure.
constexpr UINT_PTR MarqueeTimer = 1;

// Attached at WM_NCCREATE and detached at WM_NCDESTROY. SetPosition keeps Position from Low up to
// High, or at Low when the range is reversed.
struct ProgressData : ControlData {
    int Low = 0;
    int High = 100;
    int Position = 0;
    int Step = 10;
    COLORREF Bar = DefaultColor;
    COLORREF Back = DefaultColor;
    bool Marquee = false;
    // Pixels travelled so far. It only grows, and painting takes it modulo the cycle length, so a
    // marquee switched off and on again goes on from where it stood.
    int MarqueeAt = 0;
};

void PaintProgress(HWND window, ProgressData& data) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (dc == nullptr)
        return;
    const Palette p = AskPalette(window, dc, WM_CTLCOLORSTATIC);
    RECT client{};
    GetClientRect(window, &client);
    FillColor(dc, client, data.Back != DefaultColor ? data.Back : p.Dark ? RGB(40, 40, 40) : RGB(230, 230, 230));
    FrameColor(dc, client, p.Border);
    const RECT inner{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1};
    const int width = std::max<int>(0, inner.right - inner.left);
    const COLORREF bar = data.Bar != DefaultColor ? data.Bar : RGB(6, 176, 37);
    // The marquee needs both the PBS_MARQUEE style and PBM_SETMARQUEE; with only one of them the
    // bar shows its position.
    if (data.Marquee && (StyleOf(window) & PBS_MARQUEE) != 0) {
        // The block enters from beyond the left edge and leaves beyond the right one. With an
        // inner width of 100 the block is 25 and the cycle 125; at MarqueeAt 30 it starts at 5 and
        // ends at 30. The fill below cuts it to the inner rectangle at both ends.
        const int block = std::max(8, width / 4);
        const int left = inner.left + data.MarqueeAt % (width + block) - block;
        FillColor(dc,
                  {std::max<int>(left, inner.left), inner.top, std::min<int>(left + block, inner.right), inner.bottom},
                  bar);
    } else if (data.High > data.Low) {
        // The branch condition keeps the divisor above zero, and the product is taken in 64 bits
        // because width times position can pass an int. An inner width of 200 at position 37 of 0
        // to 100 fills 74 pixels.
        const long long filled = static_cast<long long>(width) * (data.Position - data.Low) / (data.High - data.Low);
        FillColor(dc, {inner.left, inner.top, inner.left + static_cast<int>(filled), inner.bottom}, bar);
    }
    EndPaint(window, &paint);
}

// Takes 64 bits so that a position plus a delta is clamped before it is narrowed, not wrapped. The
// inner max keeps the clamp's bounds in order when High lies below Low.
void SetPosition(HWND window, ProgressData& data, long long position) {
    data.Position = static_cast<int>(std::clamp<long long>(position, data.Low, std::max(data.Low, data.High)));
    InvalidateRect(window, nullptr, TRUE);
}

// Scroll bars.

struct ScrollState {
    // A scroll bar control starts with the range 0 to 100, no page and position 0.
    SCROLLINFO Info{sizeof(SCROLLINFO), 0, 0, 100, 0, 0, 0};
};

// The highest position the thumb can reach. nMax is itself a valid unit, so the last full page
// starts nPage - 1 before it: 0 to 99 with a page of 10 gives 90. A page of 0 or 1 gives nMax.
int MaxPosition(const SCROLLINFO& info) {
    return std::max(info.nMin, info.nMax - std::max(static_cast<int>(info.nPage) - 1, 0));
}

// Merges the fields chosen by from.fMask into a stored state. The order matters: the page is
// limited by the new range, and the position by both. The mask of the stored state stays as it
// was.
void Apply(SCROLLINFO& to, const SCROLLINFO& from) {
    if ((from.fMask & SIF_RANGE) != 0) {
        to.nMin = from.nMin;
        // A reversed range collapses to the single position nMin, which keeps the bounds of the
        // later clamps in order.
        to.nMax = std::max(from.nMin, from.nMax);
    }
    if ((from.fMask & SIF_PAGE) != 0)
        to.nPage = std::min<UINT>(from.nPage, static_cast<UINT>(to.nMax - to.nMin + 1));
    if ((from.fMask & SIF_POS) != 0)
        to.nPos = from.nPos;
    // Runs whatever the mask holds, so shrinking the range or growing the page also pulls the
    // position back: with 0 to 99 and a page of 10, position 95 becomes 90.
    to.nPos = std::clamp(to.nPos, to.nMin, MaxPosition(to));
    to.nTrackPos = std::clamp(to.nTrackPos, to.nMin, MaxPosition(to));
}

// Here the mask of the receiving structure chooses, so the caller sets fMask first; fields it did
// not ask for keep their values.
void Read(const SCROLLINFO& from, SCROLLINFO& to) {
    if ((to.fMask & SIF_RANGE) != 0) {
        to.nMin = from.nMin;
        to.nMax = from.nMax;
    }
    if ((to.fMask & SIF_PAGE) != 0)
        to.nPage = from.nPage;
    if ((to.fMask & SIF_POS) != 0)
        to.nPos = from.nPos;
    if ((to.fMask & SIF_TRACKPOS) != 0)
        to.nTrackPos = from.nTrackPos;
}

struct ScrollBarData : ControlData {
    ScrollState State;
    // The part the button went down on, kept until the button is released or the capture is lost.
    enum class Part { None, Less, More, PageLess, PageMore, Thumb } Held = Part::None;
    // Distance along the bar from the thumb's start to the press, so that the thumb does not jump
    // under the pointer when a drag begins.
    int GrabOffset = 0;
};

bool Vertical(HWND window) { return (StyleOf(window) & SBS_VERT) != 0; }

struct Geometry {
    int Length;    // along the bar
    int Thickness; // across it
    int ThumbStart;
    int ThumbLength;
};

// Painting and hit testing both use this, so a press lands on what is drawn. A vertical bar 17
// wide and 217 long, range 0 to 99, page 10, position 45: the arrows take 17 each, the track is
// 183, the thumb 18, and it starts at 17 + 165 * 45 / 90 = 99.
Geometry MeasureIn(const RECT& r, bool vertical, const SCROLLINFO& info, int position) {
    Geometry g{};
    g.Length = vertical ? r.bottom - r.top : r.right - r.left;
    g.Thickness = vertical ? r.right - r.left : r.bottom - r.top;
    // In a bar shorter than two full arrows, the arrows share the length and leave a track of at
    // most one pixel.
    const int arrow = std::min(g.Thickness, g.Length / 2);
    const int track = std::max(0, g.Length - 2 * arrow);
    const int range = info.nMax - info.nMin + 1;
    // With a page the thumb takes the page's share of the track but at least 8 pixels; without one
    // it is about as long as the bar is thick. A short track caps both.
    g.ThumbLength = info.nPage > 0
                        ? std::max(std::min(track, 8),
                                   static_cast<int>(static_cast<long long>(track) * info.nPage / std::max(range, 1)))
                        : std::min(track, std::max(8, g.Thickness));
    // Zero when the page covers the range or there is a single position; the thumb then rests
    // against the first arrow and nothing is divided by zero.
    const int span = MaxPosition(info) - info.nMin;
    g.ThumbStart =
        arrow + (span > 0
                     ? static_cast<int>(static_cast<long long>(track - g.ThumbLength) * (position - info.nMin) / span)
                     : 0);
    return g;
}

Geometry Measure(HWND window, const SCROLLINFO& info, int position) {
    RECT r{};
    GetClientRect(window, &r);
    return MeasureIn(r, Vertical(window), info, position);
}

// An arrow glyph pointing up/left (less) or down/right, as wide as a third of the bar.
void PaintArrow(HDC dc, const RECT& r, bool vertical, bool less, COLORREF color) {
    const int thickness = vertical ? r.right - r.left : r.bottom - r.top;
    const int half = std::max(2, thickness / 4);
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    // A thickness of 17 gives half = 4: rows 2, 4, 6 and 8 pixels wide, at offsets -2 to 1 from
    // the centre for the less arrow and 2 down to -1 for the other.
    for (int step = 0; step < half; ++step) {
        // Rows from the tip: the tip is 1 or 2 pixels wide, each row one pixel wider each side.
        const int along = (less ? -half / 2 + step : half / 2 - step);
        if (vertical)
            FillColor(dc, {cx - step - 1, cy + along, cx + step + 1, cy + along + 1}, color);
        else
            FillColor(dc, {cx + along, cy - step - 1, cx + along + 1, cy + step + 1}, color);
    }
}

// A bar in a rectangle of a DC: the track, the two arrows and the thumb at a position.
void PaintBar(HDC dc, const RECT& client, bool vertical, const SCROLLINFO& info, int position, const Palette& p,
              bool enabled) {
    FillColor(dc, client, p.Dark ? RGB(23, 23, 23) : RGB(240, 240, 240));
    const Geometry g = MeasureIn(client, vertical, info, position);
    // Has to match the arrow size in MeasureIn, or the arrows would be drawn over the thumb's
    // track.
    const int arrow = std::min(g.Thickness, g.Length / 2);
    // Turns a stretch along the bar into a rectangle across its full thickness, so the drawing
    // below needs no case for each direction.
    const auto span = [&](int start, int length) {
        return vertical ? RECT{client.left, client.top + start, client.right, client.top + start + length}
                        : RECT{client.left + start, client.top, client.left + start + length, client.bottom};
    };
    const COLORREF mark = enabled ? (p.Dark ? RGB(160, 160, 160) : RGB(96, 96, 96)) : p.Disabled;
    PaintArrow(dc, span(0, arrow), vertical, true, mark);
    PaintArrow(dc, span(g.Length - arrow, arrow), vertical, false, mark);
    RECT thumb = span(g.ThumbStart, g.ThumbLength);
    if (vertical) {
        thumb.left += 2;
        thumb.right -= 2;
    } else {
        thumb.top += 2;
        thumb.bottom -= 2;
    }
    // A disabled bar, or one with a single position, shows its arrows and track without a thumb.
    if (enabled && info.nMax > info.nMin)
        FillColor(dc, thumb, p.Dark ? RGB(77, 77, 77) : RGB(192, 192, 192));
}

// Tells the parent and names this control in lParam. The message carries only the low 16 bits of
// the position; the whole one is in nTrackPos, which callers store before a thumb message. Without
// a parent nothing is sent.
void SendScroll(HWND window, int code, int position) {
    if (HWND parent = GetParent(window))
        SendMessageW(parent, Vertical(window) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(position)),
                     reinterpret_cast<LPARAM>(window));
}

void PaintScrollBar(HWND window, ScrollBarData& data) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (dc == nullptr)
        return;
    Palette p = AskPalette(window, dc, WM_CTLCOLORSCROLLBAR);
    const int look = ScrollBarLook(window);
    // A dark visual style or a dark answer from the test wins over the parent's colours; a light
    // answer only undoes a dark palette, and otherwise the palette stays as asked.
    if (DarkVisualStyle(window) || look == ZRUSER_BARS_DARK) {
        if (!p.Dark)
            MakeDark(p);
    } else if (look == ZRUSER_BARS_LIGHT && p.Dark) {
        MakeLight(p);
    }
    RECT client{};
    GetClientRect(window, &client);
    const SCROLLINFO& info = data.State.Info;
    // During a drag the thumb follows nTrackPos, since the mouse code leaves nPos alone: it
    // changes only when a message sets the scroll state.
    PaintBar(dc, client, Vertical(window), info, data.Held == ScrollBarData::Part::Thumb ? info.nTrackPos : info.nPos,
             p, IsWindowEnabled(window) != 0);
    EndPaint(window, &paint);
}

// Guards the map below. It is not recursive and must be free while a scroll message is sent,
// because the handler may call SetScrollInfo or GetScrollInfo, which lock it again.
std::mutex g_barsMutex;
// Scroll states of windows' own bars, by window and SB_HORZ or SB_VERT. The map is never
// destroyed, so it stays usable while static objects are torn down at exit.
std::map<std::pair<HWND, int>, SCROLLINFO>& WindowBars() {
    static auto* bars = new std::map<std::pair<HWND, int>, SCROLLINFO>();
    return *bars;
}

// The window whose bar thumb is dragged, and where it was grabbed.
struct BarDrag {
    HWND Window = nullptr;
    int GrabOffset = 0;
};
// Set by a press on a thumb in WindowBarMouse; cleared by the release, by loss of the capture, or
// when the bar is found hidden during the drag.
BarDrag g_drag;

// Returns a copy, so callers can measure and send messages without the lock; a change has to be
// written back to the map. Empty when no vertical state was set for the window.
std::optional<SCROLLINFO> VerticalInfo(HWND window) {
    std::lock_guard lock(g_barsMutex);
    const auto it = WindowBars().find({window, SB_VERT});
    if (it == WindowBars().end())
        return std::nullopt;
    return it->second;
}

// A bar shows only when a page is set and does not cover the range: 0 to 99 shows with a page of
// 99 and hides with 100. The width is computed in 64 bits because a full int range does not fit in
// an int.
bool Shown(const SCROLLINFO& info) {
    return info.nPage > 0 && static_cast<long long>(info.nMax) - info.nMin + 1 > static_cast<long long>(info.nPage);
}

// The window's own bar lies inside the client area at its right edge, and takes the full width of
// a client area narrower than the bar.
RECT BarRect(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    r.left = std::max(r.left, r.right - WindowBarSize);
    return r;
}

// A zero lParam tells the window that its own bar scrolled, not a scroll bar control.
void SendOwnScroll(HWND window, int code, int position) {
    SendMessageW(window, WM_VSCROLL, MAKEWPARAM(code, static_cast<WORD>(position)), 0);
}

} // namespace

// The width the content has to leave free at the right; zero while the bar is hidden.
int WindowBarWidth(HWND window) {
    const auto info = VerticalInfo(window);
    return info && Shown(*info) ? WindowBarSize : 0;
}

// Matches by prefix, so every theme name beginning with DarkMode counts. The zeroed buffer reads
// as an empty name if nothing is written to it.
bool DarkVisualStyle(HWND window) {
    char16_t name[32] = {};
    ZRUser_GetWindowTheme(window, name, 32);
    return std::u16string_view(name).starts_with(u"DarkMode");
}

int ScrollBarLook(HWND window) {
    // Loaded once, so that the pointer tested is the one called even if another thread replaces it
    // in between.
    int (*test)(HWND) = g_darkBarsTest.load();
    return test != nullptr ? test(window) : ZRUSER_BARS_OWN;
}

void PaintWindowBar(HWND window, HDC dc, const Palette& p) {
    const auto info = VerticalInfo(window);
    if (!info || !Shown(*info))
        return;
    // A window's own bar keeps the window's colours when the test says light.
    Palette bar = p;
    if (!bar.Dark && ScrollBarLook(window) == ZRUSER_BARS_DARK)
        MakeDark(bar);
    // The stored nPos changes only through SetScrollInfo, so a dragged thumb is drawn at the
    // tracked position.
    const bool dragging = g_drag.Window == window;
    PaintBar(dc, BarRect(window), true, *info, dragging ? info->nTrackPos : info->nPos, bar,
             IsWindowEnabled(window) != 0);
}

// Turns a WM_VSCROLL into the new top line. The result is not limited to the content (a line up
// from 0 gives -1), which is left to the caller. Codes that move nothing, such as SB_ENDSCROLL,
// give no value.
std::optional<int> ScrolledTop(HWND window, WPARAM wParam, int top, int page, int bottom) {
    switch (LOWORD(wParam)) {
    case SB_LINEUP: return top - 1;
    case SB_LINEDOWN: return top + 1;
    case SB_PAGEUP: return top - page;
    case SB_PAGEDOWN: return top + page;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: {
        // The whole position, past the 16 bits of the message.
        SCROLLINFO track{sizeof track, SIF_TRACKPOS, 0, 0, 0, 0, 0};
        // Position 70000 arrives in the message as 4464, so the stored one is preferred; the
        // message's word serves only when the window has no stored state.
        return GetScrollInfo(window, SB_VERT, &track) ? track.nTrackPos : static_cast<WORD>(HIWORD(wParam));
    }
    case SB_TOP: return 0;
    case SB_BOTTOM: return bottom;
    default: return std::nullopt;
    }
}

// Returns true when the bar used the message up; on false the window goes on to treat it as its
// own.
bool WindowBarMouse(HWND window, UINT message, LPARAM lParam) {
    if (message != WM_LBUTTONDOWN && message != WM_LBUTTONDBLCLK && message != WM_MOUSEMOVE &&
        message != WM_LBUTTONUP && message != WM_CAPTURECHANGED)
        return false;
    const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // lParam holds a window handle here, not a point, so the decoded position must not be used.
    // The message is passed on, as the window may have a capture of its own to end.
    if (message == WM_CAPTURECHANGED) {
        if (g_drag.Window == window)
            g_drag.Window = nullptr;
        return false;
    }
    const bool dragging = g_drag.Window == window;
    // Moves and releases belong to the bar only during a drag of this window's thumb.
    if (message != WM_LBUTTONDOWN && message != WM_LBUTTONDBLCLK && !dragging)
        return false;
    const auto info = VerticalInfo(window);
    if (!info || !Shown(*info)) {
        // The bar can vanish in the middle of a drag when the range or page changes; the drag then
        // ends, while one in another window is kept.
        g_drag.Window = dragging ? nullptr : g_drag.Window;
        return false;
    }
    const RECT bar = BarRect(window);
    const Geometry g = MeasureIn(bar, true, *info, info->nPos);
    const int arrow = std::min(g.Thickness, g.Length / 2);
    const int y = at.y - bar.top;
    // A window class with double clicks gets the second of two fast presses as WM_LBUTTONDBLCLK,
    // which counts here as one more press.
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
        if (at.x < bar.left || at.x >= bar.right || y < 0 || y >= g.Length)
            return false;
        if (y < arrow) {
            SendOwnScroll(window, SB_LINEUP, 0);
        } else if (y >= g.Length - arrow) {
            SendOwnScroll(window, SB_LINEDOWN, 0);
        } else if (y < g.ThumbStart) {
            SendOwnScroll(window, SB_PAGEUP, 0);
        } else if (y >= g.ThumbStart + g.ThumbLength) {
            SendOwnScroll(window, SB_PAGEDOWN, 0);
        } else {
            g_drag = {window, y - g.ThumbStart};
            {
                // The info above is a copy, so the start of tracking goes into the map, looked up
                // again because the lock was released meanwhile. Beginning at nPos means that a
                // drag without movement reports the old position.
                std::lock_guard lock(g_barsMutex);
                auto it = WindowBars().find({window, SB_VERT});
                if (it != WindowBars().end())
                    it->second.nTrackPos = it->second.nPos;
            }
            // The capture keeps moves and the release coming when the pointer leaves the window.
            // The SB_ENDSCROLL of a drag waits for that release.
            SetCapture(window);
            return true;
        }
        // A press on an arrow or the track scrolls once and ends at once. The redraw comes after
        // the messages, since their handler may have moved the position.
        SendOwnScroll(window, SB_ENDSCROLL, 0);
        InvalidateRect(window, &bar, FALSE);
        return true;
    }
    if (message == WM_MOUSEMOVE) {
        // The inverse of the thumb's start in MeasureIn. With a bar 17 by 217, range 0 to 99 and
        // page 10, the thumb travels 165 pixels; grabbed at offset 5 and moved to 105 it gives
        // (105 - 5 - 17) * 90 / 165 = 45. The minimum of 1 avoids dividing by zero when the thumb
        // fills the track.
        const int track = std::max(1, g.Length - 2 * arrow - g.ThumbLength);
        const int span = MaxPosition(*info) - info->nMin;
        const int position = std::clamp(
            info->nMin + static_cast<int>(static_cast<long long>(y - g_drag.GrabOffset - arrow) * span / track),
            info->nMin, MaxPosition(*info));
        // Only a changed position is reported. It is stored before the message goes out, because
        // ScrolledTop reads it back from there, and the lock is released first.
        if (position != info->nTrackPos) {
            {
                std::lock_guard lock(g_barsMutex);
                auto it = WindowBars().find({window, SB_VERT});
                if (it != WindowBars().end())
                    it->second.nTrackPos = position;
            }
            SendOwnScroll(window, SB_THUMBTRACK, position);
            InvalidateRect(window, &bar, FALSE);
        }
        return true;
    }
    if (message == WM_LBUTTONUP) {
        // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back to this window while
        // it runs.
        g_drag.Window = nullptr;
        ReleaseCapture();
        SendOwnScroll(window, SB_THUMBPOSITION, info->nTrackPos);
        SendOwnScroll(window, SB_ENDSCROLL, 0);
        InvalidateRect(window, &bar, FALSE);
        return true;
    }
    return false;
}

LRESULT ProgressProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // The data has to exist before StateOf is asked for it; messages that come without data go to
    // the default procedure.
    if (message == WM_NCCREATE)
        AttachData(window, std::make_unique<ProgressData>());
    if (FontMessage(window, message, wParam, lParam, result))
        return result;
    auto* data = StateOf<ProgressData>(window);
    if (data == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_NCDESTROY: DetachData(window); break;
    // Claims the background as erased, since painting fills the whole client area and a separate
    // erase would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintProgress(window, *data); return 0;
    case WM_TIMER:
        if (wParam == MarqueeTimer) {
            data->MarqueeAt += 3;
            InvalidateRect(window, nullptr, TRUE);
            return 0;
        }
        break;
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
        // The old range is packed as two 16-bit halves, so wider limits from PBM_SETRANGE32 come
        // back cut.
        const LRESULT previous = MAKELONG(static_cast<WORD>(data->Low), static_cast<WORD>(data->High));
        if (message == PBM_SETRANGE) {
            data->Low = LOWORD(lParam);
            data->High = HIWORD(lParam);
        } else {
            data->Low = static_cast<int>(wParam);
            data->High = static_cast<int>(lParam);
        }
        // Setting the same position again fits it to the new range: 80 becomes 50 when the range
        // shrinks to 0 to 50.
        SetPosition(window, *data, data->Position);
        return previous;
    }
    case PBM_GETRANGE:
        if (auto* range = reinterpret_cast<PBRANGE*>(lParam))
            *range = {data->Low, data->High};
        return wParam != 0 ? data->Low : data->High;
    case PBM_SETPOS: {
        const int previous = data->Position;
        SetPosition(window, *data, static_cast<int>(wParam));
        return previous;
    }
    case PBM_DELTAPOS: {
        const int previous = data->Position;
        SetPosition(window, *data, static_cast<long long>(data->Position) + static_cast<int>(wParam));
        return previous;
    }
    case PBM_GETPOS: return data->Position;
    case PBM_SETSTEP: {
        const int previous = data->Step;
        data->Step = static_cast<int>(wParam);
        return previous;
    }
    case PBM_STEPIT: {
        const int previous = data->Position;
        // With a range of 0 to 100 and a step of 10, position 95 goes to 105 and so to 5. A
        // negative step stops at Low instead of wrapping.
        long long next = static_cast<long long>(data->Position) + data->Step;
        // Past the end it starts again from the beginning.
        if (next > data->High)
            next = data->Low + (next - data->High);
        SetPosition(window, *data, next);
        return previous;
    }
    case PBM_SETBARCOLOR:
    case PBM_SETBKCOLOR: {
        // One reference serves both messages; sending DefaultColor brings back the built-in
        // colour.
        COLORREF& color = message == PBM_SETBARCOLOR ? data->Bar : data->Back;
        const COLORREF previous = color;
        color = static_cast<COLORREF>(lParam);
        InvalidateRect(window, nullptr, TRUE);
        return previous;
    }
    case PBM_SETMARQUEE:
        data->Marquee = wParam != 0;
        // An interval of 0 means 30 milliseconds. Setting the timer again under the same id
        // replaces the running one, so repeated calls only change the speed.
        if (data->Marquee)
            SetTimer(window, MarqueeTimer, lParam != 0 ? static_cast<UINT>(lParam) : 30, nullptr);
        else
            KillTimer(window, MarqueeTimer);
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT ScrollBarProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (message == WM_NCCREATE)
        AttachData(window, std::make_unique<ScrollBarData>());
    if (FontMessage(window, message, wParam, lParam, result))
        return result;
    auto* data = StateOf<ScrollBarData>(window);
    if (data == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    SCROLLINFO& info = data->State.Info;
    using Part = ScrollBarData::Part;
    switch (message) {
    case WM_NCDESTROY: DetachData(window); break;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintScrollBar(window, *data); return 0;
    case WM_LBUTTONDOWN: {
        // Only the coordinate along the bar counts; the parts are told apart from its two ends
        // inwards, and what remains is the thumb.
        const int at = Vertical(window) ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam);
        const Geometry g = Measure(window, info, info.nPos);
        const int arrow = std::min(g.Thickness, g.Length / 2);
        if (at < arrow)
            data->Held = Part::Less;
        else if (at >= g.Length - arrow)
            data->Held = Part::More;
        else if (at < g.ThumbStart)
            data->Held = Part::PageLess;
        else if (at >= g.ThumbStart + g.ThumbLength)
            data->Held = Part::PageMore;
        else {
            data->Held = Part::Thumb;
            data->GrabOffset = at - g.ThumbStart;
            info.nTrackPos = info.nPos;
        }
        SetCapture(window);
        // Arrows and track scroll once for each press, however long it is held; the thumb sends
        // nothing until it moves.
        switch (data->Held) {
        case Part::Less: SendScroll(window, SB_LINEUP, 0); break;
        case Part::More: SendScroll(window, SB_LINEDOWN, 0); break;
        case Part::PageLess: SendScroll(window, SB_PAGEUP, 0); break;
        case Part::PageMore: SendScroll(window, SB_PAGEDOWN, 0); break;
        default: break;
        }
        return 0;
    }
    case WM_MOUSEMOVE:
        if (data->Held == Part::Thumb) {
            const int at = Vertical(window) ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam);
            const Geometry g = Measure(window, info, info.nPos);
            const int arrow = std::min(g.Thickness, g.Length / 2);
            // The same inverse mapping as in WindowBarMouse, with the same lower limit of 1 for
            // the divisor.
            const int track = std::max(1, g.Length - 2 * arrow - g.ThumbLength);
            const int span = MaxPosition(info) - info.nMin;
            const int position =
                info.nMin + static_cast<int>(static_cast<long long>(at - data->GrabOffset - arrow) * span / track);
            const int clamped = std::clamp(position, info.nMin, MaxPosition(info));
            if (clamped != info.nTrackPos) {
                // Stored before sending, so that a parent asking with SIF_TRACKPOS in its handler
                // gets the whole position.
                info.nTrackPos = clamped;
                SendScroll(window, SB_THUMBTRACK, clamped);
                InvalidateRect(window, nullptr, TRUE);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        if (data->Held != Part::None) {
            // Remembered first, because Held is reset before ReleaseCapture, whose
            // WM_CAPTURECHANGED comes back into this procedure.
            const bool thumb = data->Held == Part::Thumb;
            data->Held = Part::None;
            ReleaseCapture();
            if (thumb)
                SendScroll(window, SB_THUMBPOSITION, info.nTrackPos);
            SendScroll(window, SB_ENDSCROLL, 0);
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    // A capture lost to another window ends the hold without SB_THUMBPOSITION or SB_ENDSCROLL.
    case WM_CAPTURECHANGED: data->Held = Part::None; return 0;
    case SBM_SETSCROLLINFO: {
        const auto* in = reinterpret_cast<const SCROLLINFO*>(lParam);
        if (in == nullptr)
            return info.nPos;
        Apply(info, *in);
        if (wParam != 0)
            InvalidateRect(window, nullptr, TRUE);
        // The position after clamping, which may differ from the one asked for.
        return info.nPos;
    }
    case SBM_GETSCROLLINFO: {
        auto* out = reinterpret_cast<SCROLLINFO*>(lParam);
        if (out == nullptr)
            return FALSE;
        Read(info, *out);
        return TRUE;
    }
    case SBM_SETPOS: {
        const int previous = info.nPos;
        SCROLLINFO in{sizeof in, SIF_POS, 0, 0, 0, static_cast<int>(wParam), 0};
        Apply(info, in);
        if (lParam != 0)
            InvalidateRect(window, nullptr, TRUE);
        return previous;
    }
    case SBM_GETPOS: return info.nPos;
    case SBM_SETRANGE: {
        SCROLLINFO in{sizeof in, SIF_RANGE, static_cast<int>(wParam), static_cast<int>(lParam), 0, 0, 0};
        Apply(info, in);
        InvalidateRect(window, nullptr, TRUE);
        return info.nPos;
    }
    case SBM_GETRANGE:
        // Either pointer may be null when the caller wants only one limit.
        if (auto* low = reinterpret_cast<int*>(wParam))
            *low = info.nMin;
        if (auto* high = reinterpret_cast<int*>(lParam))
            *high = info.nMax;
        return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace Outside::User

using namespace Outside::User;

extern "C" {

int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL redraw) {
    if (info == nullptr || !IsWindow(window))
        return 0;
    if (bar == SB_CTL)
        return static_cast<int>(SendMessageW(window, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
    if (bar != SB_HORZ && bar != SB_VERT)
        return 0;
    std::lock_guard lock(g_barsMutex);
    auto& bars = WindowBars();
    // Entries of destroyed windows are dropped here, on each store, since nothing else removes
    // them from the map.
    for (auto it = bars.begin(); it != bars.end();)
        it = IsWindow(it->first.first) ? std::next(it) : bars.erase(it);
    // A new bar starts with the range 0 to 0, so a first call that sets only a position ends at 0,
    // and the bar stays hidden until a range and a page are set.
    auto [it, added] = bars.try_emplace({window, bar}, SCROLLINFO{sizeof(SCROLLINFO), 0, 0, 0, 0, 0, 0});
    Apply(it->second, *info);
    return it->second.nPos;
}

// Null restores each bar's own look. Nothing is redrawn here; bars take the new look when they are
// next painted.
void ZRUser_SetDarkScrollBarTest(int (*test)(HWND window)) { Outside::User::g_darkBarsTest = test; }

BOOL GetScrollInfo(HWND window, int bar, SCROLLINFO* info) {
    if (info == nullptr || !IsWindow(window))
        return FALSE;
    if (bar == SB_CTL)
        return static_cast<BOOL>(SendMessageW(window, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
    std::lock_guard lock(g_barsMutex);
    auto it = WindowBars().find({window, bar});
    // A bar whose state was never set fails and leaves the caller's structure untouched, which
    // ScrolledTop relies on for its fallback.
    if (it == WindowBars().end())
        return FALSE;
    Read(it->second, *info);
    return TRUE;
}

} // extern "C"

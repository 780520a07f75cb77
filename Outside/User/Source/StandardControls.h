#pragma once

// Shared parts of the standard controls: per-window state, the palette asked from the
// parent through WM_CTLCOLOR*, text measuring and the parent's notifications.

#include <Outside/User/User.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Outside::User {

// Adds the standard control classes to the class table; under the window lock.
void RegisterStandardClasses();

struct ControlData {
    virtual ~ControlData() = default;
    HFONT Font = nullptr;
};

// The state of a control window, made at WM_NCCREATE and dropped at WM_NCDESTROY.
void AttachData(HWND window, std::unique_ptr<ControlData> data);
ControlData* DataOf(HWND window);
void DetachData(HWND window);

template <class T>
T* StateOf(HWND window) {
    return dynamic_cast<T*>(DataOf(window));
}

// Colours a control paints with: what the parent's WM_CTLCOLOR* handler set in the DC and
// returned, else the light palette.
struct Palette {
    COLORREF Background;
    COLORREF Text;
    COLORREF Face; // buttons, the drop-down arrow's part
    COLORREF Border;
    COLORREF Accent; // selection, progress, focus
    COLORREF AccentText;
    COLORREF Disabled;
    bool Dark;
};
Palette AskPalette(HWND window, HDC dc, UINT colorMessage);

void FillColor(HDC dc, const RECT& rect, COLORREF color);
void FrameColor(HDC dc, const RECT& rect, COLORREF color);
// Text in a rectangle with the DrawTextW format, in a colour, without background.
void DrawLabel(HDC dc, std::u16string_view text, RECT rect, UINT format, COLORREF color);

// Width and height of a text in a font (the default font for null).
SIZE MeasureText(HFONT font, std::u16string_view text);
int LineHeight(HFONT font);

// WM_COMMAND with a notification code to the parent.
void NotifyParent(HWND window, UINT code);
DWORD StyleOf(HWND window);
std::u16string TextOf(HWND window);

// Code points: the start of the one before, the end of the one at `at`.
std::size_t PreviousPoint(std::u16string_view text, std::size_t at);
std::size_t NextPoint(std::u16string_view text, std::size_t at);

// BeginPaint for a control that WM_SETREDRAW may have stopped: null, with the paint ended,
// where nothing is to be drawn.
HDC BeginControlPaint(HWND window, PAINTSTRUCT& paint, bool redraw);

// Handles WM_SETFONT, WM_GETFONT; true when the message was one of them.
bool FontMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

// The clipboard's text (the back end's: CLIPBOARD as UTF8_STRING under X11).
void SetClipboardText(const std::u16string& text);
std::u16string GetClipboardText();

// A window's own vertical scroll bar (its SB_VERT state), which a list or edit control draws
// along the right edge of its client area while its range holds more than a page.
constexpr int WindowBarSize = 17;
int WindowBarWidth(HWND window); // 0 while no bar is shown
void PaintWindowBar(HWND window, HDC dc, const Palette& p);
// A visual style whose name starts with "DarkMode" (SetWindowTheme) draws the control dark.
bool DarkVisualStyle(HWND window);
// How the scroll bars of a window draw (ZRUSER_BARS_*): the test ZRUser_SetDarkScrollBarTest set.
int ScrollBarLook(HWND window);
// Presses, moves and releases on that bar scroll the window (WM_VSCROLL to itself, the track
// position in SIF_TRACKPOS while the thumb is dragged); true when the message was the bar's.
bool WindowBarMouse(HWND window, UINT message, LPARAM lParam);
// The first line a WM_VSCROLL of the window's own bar asks for, from the first line now, the
// lines of a page and the line SB_BOTTOM goes to (the whole track position while the thumb
// is dragged); none for a code it does not know.
std::optional<int> ScrolledTop(HWND window, WPARAM wParam, int top, int page, int bottom);

LRESULT StaticProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT ButtonProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT EditProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT ListBoxProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT ComboBoxProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT ComboListProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT ProgressProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT ScrollBarProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT DatePickerProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT MessageBoxProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT MenuProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT HeaderProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT ListViewProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT TreeViewProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT TooltipProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT DialogProcedure(HWND, UINT, WPARAM, LPARAM);

} // namespace Outside::User

namespace Outside::User {
// Whether a window is of a class (compared without case).
bool ClassIs(HWND window, std::u16string_view name);
} // namespace Outside::User

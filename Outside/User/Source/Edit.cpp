// The edit control: one or more lines of UTF-16 text with a selection, a caret, the
// clipboard and one step of undo. The caret never stands inside a surrogate pair.

#include "StandardControls.h"
#include "WindowState.h"

#include <Outside/User/RichEdit.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace Outside::User {

namespace {

// Gap in pixels that TextArea leaves between the border and the text on the left and right; the
// gap above and below is one pixel.
constexpr int Margin = 2;
// Both limits count UTF-16 units, so a character beyond the first plane uses up two of them.
constexpr std::size_t SingleLineLimit = 0x7FFE;
constexpr std::size_t MultiLineLimit = 0x7FFFFFFE;
// Stands for "no colour of its own". A colour set through EM_SETCHARFORMAT is masked to its low 24
// bits, so no real colour can equal this value.
constexpr COLORREF AutoColor = 0xFF000000;

// State of one edit window, attached at WM_NCCREATE and detached at WM_NCDESTROY. Positions are
// indexes into Text in UTF-16 units, and lines are not stored but worked out from Text by LinesOf
// whenever they are needed.
struct EditData : ControlData {
    std::u16string Text;
    // Anchor is the end of the selection that stays put and Caret the end that moves. Either may
    // be the greater, so code that needs a range takes their min and max; equal values mean that
    // nothing is selected.
    std::size_t Anchor = 0;
    std::size_t Caret = 0;
    // The whole text and selection as they were before the last undoable edit. Undo swaps them
    // with the current ones.
    std::u16string UndoText;
    std::size_t UndoAnchor = 0;
    std::size_t UndoCaret = 0;
    bool CanUndo = false;
    bool Typing = false; // the undo step covers the characters typed since it was taken
    bool Modified = false;
    char16_t Password = 0;
    // Most units that an insertion may bring Text to. It binds ReplaceSelection; WM_SETTEXT stores
    // its text whatever the length.
    std::size_t Limit = SingleLineLimit;
    // Horizontal scroll is in pixels, vertical scroll in whole lines.
    int ScrollX = 0;
    int ScrollLine = 0;
    bool Focused = false;
    // True while a drag with the left button extends the selection, from the button press until
    // its release, a change of focus or the loss of capture.
    bool Selecting = false;
    // First half of a surrogate pair waiting for its second WM_CHAR; zero when none waits.
    char16_t PendingHigh = 0;
    // Rich text: a colour per character (AutoColor for the default one), the colour
    // for text inserted at an empty selection, the background and the object callback.
    bool Rich = false;
    // Runs parallel to Text, one entry per UTF-16 unit. Code that indexes it first resizes it to
    // Text.size() or checks the index against its size.
    std::vector<COLORREF> Colors;
    // Says whether InsertColor applies. The flag is needed because InsertColor may itself be
    // AutoColor, chosen on purpose. The next insertion uses it up, and moving the selection with
    // SetSelection drops it.
    bool HasInsertColor = false;
    COLORREF InsertColor = AutoColor;
    COLORREF DefaultColor = AutoColor;
    bool HasBackground = false;
    COLORREF Background = 0;
    // A counted reference held by the control: taken at EM_SETOLECALLBACK, released when replaced
    // or at WM_NCDESTROY.
    IRichEditOleCallback* Callback = nullptr;
};

// A half-open range of Text without its line break. The next line's Start is one or two units past
// End, depending on the break.
struct Line {
    std::size_t Start;
    std::size_t End; // before the line break
};

bool Multi(HWND window) { return (StyleOf(window) & ES_MULTILINE) != 0; }

// Lines end with CR LF or LF; in rich text with a CR of its own.
std::vector<Line> LinesOf(const std::u16string& text, bool multi, bool rich) {
    // The result holds at least one line, even for empty text, and callers index it without
    // checking. Text that ends in a break yields an empty last line.
    std::vector<Line> lines;
    if (!multi)
        return {{0, text.size()}};
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' || (text[i] == u'\r' && ((i + 1 < text.size() && text[i + 1] == u'\n') || rich))) {
            lines.push_back({start, i});
            // CR LF is one break, so the LF is stepped over. For "a\r\nb" the lines are {0, 1} and
            // {3, 4}; without the step the LF would count as a second break and add an empty line.
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    lines.push_back({start, text.size()});
    return lines;
}

// An index equal to a line's End still belongs to that line. An index between CR and LF falls to
// the following line, and one past the text gives the last line.
std::size_t LineOfIndex(const std::vector<Line>& lines, std::size_t at) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (at <= lines[i].End)
            return i;
    // Relies on lines not being empty, which LinesOf ensures; with no lines the subtraction would
    // wrap around.
    return lines.size() - 1;
}

// What is drawn for a piece of text: the password character once per code point.
std::u16string Shown(const EditData& data, std::u16string_view text) {
    if (data.Password == 0)
        return std::u16string(text);
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); i = NextPoint(text, i))
        out += data.Password;
    return out;
}

// Pixel distance from the start of the line to index at, before scrolling. It measures the shown
// text, so with a password character the caret and hit tests follow the drawn marks and not the
// hidden letters. The index must lie within the line, or the unsigned length wraps.
int XOf(const EditData& data, const Line& line, std::size_t at) {
    return MeasureText(data.Font, Shown(data, std::u16string_view(data.Text).substr(line.Start, at - line.Start))).cx;
}

// The part of the client area that holds text, inside the border, the margins and a multi-line
// edit's bar. With a border and no bar, a client width of 100 gives left 3 and right 97.
RECT TextArea(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    const int border = (StyleOf(window) & WS_BORDER) != 0 || (exStyle & WS_EX_CLIENTEDGE) != 0 ? 1 : 0;
    const int bar = Multi(window) ? WindowBarWidth(window) : 0;
    return {r.left + border + Margin, r.top + border + 1, r.right - border - Margin - bar, r.bottom - border - 1};
}

int VisibleLines(HWND window, const EditData& data);

// With WS_VSCROLL a multi-line edit's vertical bar follows its lines.
void SyncBar(HWND window, const EditData& data) {
    if (!Multi(window) || (StyleOf(window) & WS_VSCROLL) == 0)
        return;
    const auto count = static_cast<int>(LinesOf(data.Text, true, data.Rich).size());
    // The range is by line index, so 20 lines give 0 to 19, and the page is the number of lines
    // that fit.
    SCROLLINFO info{sizeof info,
                    SIF_RANGE | SIF_PAGE | SIF_POS,
                    0,
                    std::max(0, count - 1),
                    static_cast<UINT>(VisibleLines(window, data)),
                    data.ScrollLine,
                    0};
    SetScrollInfo(window, SB_VERT, &info, TRUE);
}

// Top of the first drawn line. A single line is centred: a 20 pixel area with 16 pixel text starts
// 2 pixels down. When the text is taller than the area, max keeps it at the area's top.
int FirstLineTop(HWND window, const EditData& data) {
    const RECT area = TextArea(window);
    if (Multi(window))
        return area.top;
    return area.top + std::max(0, static_cast<int>(area.bottom - area.top - LineHeight(data.Font)) / 2);
}

// Turns a client point into the nearest caret position. Points outside the text are accepted and
// land on the closest row and the closest end of that row, which a captured mouse drag depends on.
std::size_t HitTest(HWND window, const EditData& data, int x, int y) {
    const std::vector<Line> lines = LinesOf(data.Text, Multi(window), data.Rich);
    const int height = LineHeight(data.Font);
    int row = data.ScrollLine + (y - FirstLineTop(window, data)) / height;
    // Division rounds toward zero, so a point just above the text would count as the first visible
    // row. Naming the row before it lets a drag or the Up key reach lines scrolled off the top.
    if (y < FirstLineTop(window, data))
        row = data.ScrollLine - 1;
    const Line& line = lines[static_cast<std::size_t>(std::clamp(row, 0, static_cast<int>(lines.size()) - 1))];
    const int target = x - TextArea(window).left + data.ScrollX;
    std::size_t best = line.Start;
    int previousX = 0;
    for (std::size_t i = line.Start; i < line.End;) {
        const std::size_t next = NextPoint(data.Text, i);
        const int nextX = XOf(data, line, next);
        // A click left of a character's middle puts the caret before it, otherwise after it. With
        // characters 10 pixels wide, target 14 passes the first middle at 5 but not the second at
        // 15, so the result is the position after the first character.
        if (target < (previousX + nextX) / 2)
            return best;
        // Stepping by NextPoint keeps the result from landing between the halves of a surrogate
        // pair.
        best = next;
        previousX = nextX;
        i = next;
    }
    return best;
}

// Counts whole lines that fit, and at least one, so that the page size and the scroll arithmetic
// stay positive in a tiny window.
int VisibleLines(HWND window, const EditData& data) {
    const RECT area = TextArea(window);
    return std::max(1, static_cast<int>(area.bottom - area.top) / LineHeight(data.Font));
}

// Adjusts both scroll offsets until the caret is in view, then updates the bar. It runs after
// changes to text, selection, font or size. WM_VSCROLL leaves it out, because it would pull the
// view straight back to the caret.
void KeepCaretVisible(HWND window, EditData& data) {
    const RECT area = TextArea(window);
    const int width = std::max<int>(1, area.right - area.left);
    const std::vector<Line> lines = LinesOf(data.Text, Multi(window), data.Rich);
    const std::size_t row = LineOfIndex(lines, data.Caret);
    const int x = XOf(data, lines[row], data.Caret);
    // Jumps so the caret lands three quarters across, which spares a scroll on each further
    // character. With width 100, offset 0 and the caret at 250, the offset becomes 175 and the
    // caret shows at 75. Going left, it lands one quarter across instead.
    if (x - data.ScrollX > width - 1)
        data.ScrollX = x - width * 3 / 4;
    if (x < data.ScrollX)
        data.ScrollX = std::max(0, x - width / 4);
    // No farther than the widest line needs: text that fits a widened box shows from its start.
    int widest = 0;
    for (const Line& line : lines)
        widest = std::max(widest, XOf(data, line, line.End));
    data.ScrollX = std::min(data.ScrollX, std::max(0, widest - width + 1));
    if (Multi(window)) {
        const int visible = std::max(1, static_cast<int>(area.bottom - area.top) / LineHeight(data.Font));
        if (static_cast<int>(row) < data.ScrollLine)
            data.ScrollLine = static_cast<int>(row);
        // Scrolls just far enough to make the caret's row the last visible one: with 5 visible
        // rows and row 7 the top becomes 3, showing rows 3 to 7.
        if (static_cast<int>(row) >= data.ScrollLine + visible)
            data.ScrollLine = static_cast<int>(row) - visible + 1;
    }
    SyncBar(window, data);
}

// Last step of each edit, called once Text, Anchor and Caret agree. The parent is notified at the
// very end, so a handler that queries the control sees the finished state.
void Changed(HWND window, EditData& data) {
    // Keeps the window's own copy of the text in step, as WM_GETTEXT has no case in EditProcedure
    // and goes to the default. Calling DefWindowProcW directly, rather than sending the message,
    // avoids the WM_SETTEXT case, which would reset the selection and the undo step.
    DefWindowProcW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(data.Text.c_str()));
    KeepCaretVisible(window, data);
    InvalidateRect(window, nullptr, TRUE);
    NotifyParent(window, EN_UPDATE);
    NotifyParent(window, EN_CHANGE);
}

// For changes of caret, selection or look that leave the text alone: no notification goes to the
// parent.
void Redraw(HWND window, EditData& data) {
    KeepCaretVisible(window, data);
    InvalidateRect(window, nullptr, TRUE);
}

// Must run before the edit touches Text or the selection, since it copies them as they stand. It
// overwrites the previous step.
void TakeUndo(EditData& data) {
    data.UndoText = data.Text;
    data.UndoAnchor = data.Anchor;
    data.UndoCaret = data.Caret;
    data.CanUndo = true;
}

// Text as the style lets it in: digits only, upper or lower case, one line.
std::u16string Filter(HWND window, std::u16string_view text) {
    const DWORD style = StyleOf(window);
    std::u16string out;
    // Works unit by unit and changes the case of ASCII letters only. With ES_NUMBER, "1-2" comes
    // out as "12"; in a single-line edit "ab\r\ncd" comes out as "ab".
    for (char16_t c : text) {
        if ((style & ES_MULTILINE) == 0 && (c == u'\r' || c == u'\n'))
            break; // a single line takes the first line of what is pasted
        if ((style & ES_NUMBER) != 0 && (c < u'0' || c > u'9'))
            continue;
        if ((style & ES_UPPERCASE) != 0 && c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
        if ((style & ES_LOWERCASE) != 0 && c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        out += c;
    }
    return out;
}

// Replaces the selection; false when nothing could change.
bool ReplaceSelection(HWND window, EditData& data, std::u16string_view insert, bool undoable, bool typing) {
    // Filtering and line break conversion come before the length check, because the conversion can
    // change the number of units: in a plain multi-line edit "a\nb" grows from 3 to 4.
    std::u16string text = Filter(window, insert);
    if (data.Rich) {
        // One CR ends a paragraph.
        std::u16string fixed;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == u'\n' && i > 0 && text[i - 1] == u'\r')
                continue;
            // A lone LF becomes a CR, and the LF of a CR LF pair was dropped just above, so either
            // kind of break is stored as one unit in rich text.
            fixed += text[i] == u'\n' ? u'\r' : text[i];
        }
        text = std::move(fixed);
    } else if (Multi(window)) {
        // Line breaks are CR LF inside the control.
        std::u16string fixed;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Completes half breaks from both sides: a lone LF gets a CR before it, a lone CR gets
            // an LF after it, and a full pair passes through unchanged.
            if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r'))
                fixed += u'\r';
            fixed += text[i];
            if (text[i] == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n'))
                fixed += u'\n';
        }
        text = std::move(fixed);
    }
    const std::size_t from = std::min(data.Anchor, data.Caret), to = std::max(data.Anchor, data.Caret);
    // The selected text is about to go, so its length counts as free. With a limit of 10, 9 units
    // of text and 3 selected, the room is 10 - 6 = 4. The inner min keeps the subtraction from
    // wrapping when the limit was set below the present length.
    const std::size_t room = data.Limit - std::min(data.Limit, data.Text.size() - (to - from));
    bool cut = false;
    if (text.size() > room) {
        std::size_t keep = 0;
        // Cuts at a whole code point, so a pair that fits by half is left out altogether.
        while (NextPoint(text, keep) <= room && keep < text.size())
            keep = NextPoint(text, keep);
        text.resize(keep);
        cut = true;
    }
    // Sent even when nothing at all fits. The edit still goes on then if there is a selection to
    // delete.
    if (cut)
        NotifyParent(window, EN_MAXTEXT);
    if (text.empty() && from == to)
        return false;
    // Consecutive typed characters share one step: typing "abc" takes the undo copy before the "a"
    // alone, and Undo removes all three. Moving the caret, pasting or deleting clears Typing, so
    // the next typed character starts a new step.
    if (undoable && !(typing && data.Typing))
        TakeUndo(data);
    data.Typing = typing;
    if (data.Rich) {
        // Brings Colors to one entry per unit of the old text, which the index reads and the erase
        // and insert ranges below rely on.
        data.Colors.resize(data.Text.size(), AutoColor);
        // New text takes the colour set for the insertion point, else that of the character before
        // it, else that of the first character it replaces. This has to be read before the erase.
        COLORREF color = data.HasInsertColor ? data.InsertColor
                         : from > 0          ? data.Colors[from - 1]
                         : to > from         ? data.Colors[from]
                                             : AutoColor;
        data.Colors.erase(data.Colors.begin() + static_cast<std::ptrdiff_t>(from),
                          data.Colors.begin() + static_cast<std::ptrdiff_t>(to));
        data.Colors.insert(data.Colors.begin() + static_cast<std::ptrdiff_t>(from), text.size(), color);
        // The colour has served its purpose: the characters typed next pick it up from the one
        // before them.
        data.HasInsertColor = false;
    }
    data.Text.replace(from, to - from, text);
    data.Anchor = data.Caret = from + text.size();
    data.Modified = true;
    Changed(window, data);
    return true;
}

// Read from the style each time, so EM_SETREADONLY needs to change nothing but the style bit.
bool ReadOnly(HWND window) { return (StyleOf(window) & ES_READONLY) != 0; }

void Copy(HWND window, EditData& data) {
    // A password never leaves the control.
    if (data.Password != 0 || data.Anchor == data.Caret)
        return;
    const std::size_t from = std::min(data.Anchor, data.Caret), to = std::max(data.Anchor, data.Caret);
    SetClipboardText(data.Text.substr(from, to - from));
    (void)window;
}

void Paste(HWND window, EditData& data) {
    if (!ReadOnly(window))
        ReplaceSelection(window, data, GetClipboardText(), true, false);
}

// Deletion is a replacement with empty text, which gives it the same undo, colour and notification
// handling as an insertion.
void Clear(HWND window, EditData& data) {
    if (!ReadOnly(window) && data.Anchor != data.Caret)
        ReplaceSelection(window, data, u"", true, false);
}

void Undo(HWND window, EditData& data) {
    if (!data.CanUndo || ReadOnly(window))
        return;
    // Undoing twice brings the edit back, as the one step swaps with the text.
    std::swap(data.Text, data.UndoText);
    std::swap(data.Anchor, data.UndoAnchor);
    std::swap(data.Caret, data.UndoCaret);
    data.Anchor = std::min(data.Anchor, data.Text.size());
    data.Caret = std::min(data.Caret, data.Text.size());
    data.Typing = false;
    data.Modified = true;
    Changed(window, data);
}

// Everything from 0x80 up counts as part of a word. That covers both halves of surrogate pairs, so
// word moves do not stop inside one, and it must be tested before the cast, which would reduce
// 0x0141 to 0x41, the letter A.
bool IsWordChar(char16_t c) { return c == u'_' || c >= 0x80 || std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Skips the separators before the position, then the word before them: in "ab  cd" it goes from 4
// to 0. WordRight skips the word first and then the separators, going from 0 to 4, so both stop at
// word starts.
std::size_t WordLeft(const std::u16string& text, std::size_t at) {
    while (at > 0 && !IsWordChar(text[at - 1]))
        --at;
    while (at > 0 && IsWordChar(text[at - 1]))
        --at;
    return at;
}

std::size_t WordRight(const std::u16string& text, std::size_t at) {
    while (at < text.size() && IsWordChar(text[at]))
        ++at;
    while (at < text.size() && !IsWordChar(text[at]))
        ++at;
    return at;
}

// Returns true when the key is used up; on false the caller passes it to the default procedure.
// Plain caret moves leave the switch by break and share the ending that updates the selection,
// while editing keys return on their own.
bool KeyDown(HWND window, EditData& data, WPARAM key) {
    // The edit field of a combo box leaves the list's keys to it.
    if (key == VK_UP || key == VK_DOWN || key == VK_F4 || key == VK_RETURN || key == VK_ESCAPE || key == VK_PRIOR ||
        key == VK_NEXT)
        if (HWND parent = GetParent(window); parent != nullptr && ClassIs(parent, u"ComboBox")) {
            SendMessageW(parent, WM_KEYDOWN, key, 0);
            return true;
        }
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    const std::vector<Line> lines = LinesOf(data.Text, Multi(window), data.Rich);
    const std::size_t row = LineOfIndex(lines, data.Caret);
    std::size_t caret = data.Caret;
    switch (key) {
    case VK_LEFT:
        // With a selection and neither Shift nor Ctrl, the arrow drops the selection and goes to
        // its near edge instead of moving by one character.
        if (!shift && data.Anchor != data.Caret && !control)
            caret = std::min(data.Anchor, data.Caret);
        else if (control)
            caret = WordLeft(data.Text, caret);
        else if (row > 0 && caret == lines[row].Start)
            caret = lines[row - 1].End;
        else
            caret = PreviousPoint(data.Text, caret);
        break;
    case VK_RIGHT:
        if (!shift && data.Anchor != data.Caret && !control)
            caret = std::max(data.Anchor, data.Caret);
        else if (control)
            caret = WordRight(data.Text, caret);
        else if (row + 1 < lines.size() && caret == lines[row].End)
            caret = lines[row + 1].Start;
        else
            caret = NextPoint(data.Text, caret);
        break;
    case VK_HOME: caret = control ? 0 : lines[row].Start; break;
    case VK_END: caret = control ? data.Text.size() : lines[row].End; break;
    case VK_UP:
    case VK_DOWN: {
        if (!Multi(window))
            return false;
        // Stays on the same row at the first and last line. The caret does not move then, but
        // without Shift the selection still collapses below.
        const std::size_t target = key == VK_UP ? (row == 0 ? row : row - 1) : std::min(row + 1, lines.size() - 1);
        if (target == row)
            break;
        const int x = XOf(data, lines[row], caret);
        const int top =
            FirstLineTop(window, data) + (static_cast<int>(target) - data.ScrollLine) * LineHeight(data.Font);
        // HitTest expects client coordinates and adds the scroll offset back. With x 30, area left
        // 3 and offset 10 it is given 23, and it works out 23 - 3 + 10 = 30 again.
        caret = HitTest(window, data, x + TextArea(window).left - data.ScrollX, top);
        break;
    }
    case VK_DELETE:
        if (ReadOnly(window))
            return true;
        if (shift) {
            Copy(window, data);
            Clear(window, data);
            return true;
        }
        // With nothing selected, the next character is selected and then cleared; a line break
        // counts as one piece. The undo copy is taken with this widened selection, so Undo brings
        // the character back selected.
        if (data.Anchor == data.Caret) {
            std::size_t end = NextPoint(data.Text, data.Caret);
            if (Multi(window) && row + 1 < lines.size() && data.Caret == lines[row].End)
                end = lines[row + 1].Start;
            data.Anchor = end;
        }
        Clear(window, data);
        return true;
    case VK_INSERT:
        if (control)
            Copy(window, data);
        else if (shift)
            Paste(window, data);
        return true;
    default: return false;
    }
    // Shift keeps Anchor where it is and so extends the selection; otherwise Anchor joins the
    // caret and nothing stays selected.
    data.Caret = caret;
    if (!shift)
        data.Anchor = caret;
    data.Typing = false;
    Redraw(window, data);
    return true;
}

// Takes the characters of WM_CHAR, where Ctrl with a letter arrives as a control code: 0x03 is
// Ctrl+C, 0x16 Ctrl+V, 0x18 Ctrl+X and 0x1A Ctrl+Z.
void Character(HWND window, EditData& data, char16_t c) {
    switch (c) {
    case 0x01: // Ctrl+A
        data.Anchor = 0;
        data.Caret = data.Text.size();
        Redraw(window, data);
        return;
    case 0x03: Copy(window, data); return;
    case 0x16: Paste(window, data); return;
    case 0x18:
        if (!ReadOnly(window) && data.Password == 0) {
            Copy(window, data);
            Clear(window, data);
        }
        return;
    case 0x1A: Undo(window, data); return;
    case u'\b': {
        if (ReadOnly(window))
            return;
        // Backspace mirrors the Delete key: it selects the character or the whole line break
        // before the caret, then clears it.
        if (data.Anchor == data.Caret) {
            const std::vector<Line> lines = LinesOf(data.Text, Multi(window), data.Rich);
            const std::size_t row = LineOfIndex(lines, data.Caret);
            data.Anchor =
                row > 0 && data.Caret == lines[row].Start ? lines[row - 1].End : PreviousPoint(data.Text, data.Caret);
        }
        Clear(window, data);
        return;
    }
    default: break;
    }
    if (ReadOnly(window))
        return;
    if (c == u'\r') {
        // Not counted as typing, so each Enter is an undo step of its own and the text typed after
        // it starts another. In rich text ReplaceSelection shortens the pair to one CR.
        if (Multi(window))
            ReplaceSelection(window, data, u"\r\n", true, false);
        return;
    }
    if (c == u'\t') {
        if (Multi(window))
            ReplaceSelection(window, data, u"\t", true, true);
        return;
    }
    // Control codes without a meaning above are dropped and do not enter the text.
    if (c < 0x20 || c == 0x7F)
        return;
    // A character beyond the first plane comes as two messages: keep the first half.
    if (c >= 0xD800 && c <= 0xDBFF) {
        data.PendingHigh = c;
        return;
    }
    // The halves go in together, so the length check, the undo step and the caret see one
    // character. A second half with no first half waiting is ignored.
    if (c >= 0xDC00 && c <= 0xDFFF) {
        if (data.PendingHigh == 0)
            return;
        const char16_t pair[] = {data.PendingHigh, c};
        data.PendingHigh = 0;
        ReplaceSelection(window, data, std::u16string_view(pair, 2), true, true);
        return;
    }
    // An ordinary character cancels a waiting first half, so it cannot join a later, unrelated
    // second half.
    data.PendingHigh = 0;
    ReplaceSelection(window, data, std::u16string_view(&c, 1), true, true);
}

// Draws in layers: background, border, then for each visible line its text, the selection over it
// and the caret, and the scroll bar last. Positions come from the same helpers that HitTest uses,
// so clicks match what is drawn.
void Paint(HWND window, EditData& data) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (dc == nullptr)
        return;
    const bool enabled = IsWindowEnabled(window) != 0;
    // A read-only or disabled edit asks for its colours as a static control does, so the parent
    // can tell the two looks apart.
    const Palette p = AskPalette(window, dc, ReadOnly(window) || !enabled ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
    RECT client{};
    GetClientRect(window, &client);
    HGDIOBJ previousFont = SelectObject(dc, data.Font != nullptr ? data.Font : GetStockObject(DEFAULT_GUI_FONT));
    FillColor(dc, client, data.Rich && data.HasBackground ? data.Background : p.Background);
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    if ((StyleOf(window) & WS_BORDER) != 0 || (exStyle & WS_EX_CLIENTEDGE) != 0)
        FrameColor(dc, client, data.Focused && enabled ? p.Accent : p.Border);
    const RECT area = TextArea(window);
    const std::vector<Line> lines = LinesOf(data.Text, Multi(window), data.Rich);
    const int height = LineHeight(data.Font);
    const std::size_t from = std::min(data.Anchor, data.Caret), to = std::max(data.Anchor, data.Caret);
    const bool showSelection = data.Focused || (StyleOf(window) & ES_NOHIDESEL) != 0;
    int y = FirstLineTop(window, data);
    const COLORREF textColor = enabled ? p.Text : p.Disabled;
    // Starts at the first scrolled line and stops below the text area, so lines out of view are
    // neither measured nor drawn.
    for (std::size_t row = static_cast<std::size_t>(std::max(0, data.ScrollLine));
         row < lines.size() && y < area.bottom; ++row, y += height) {
        const Line& line = lines[row];
        const int x0 = area.left - data.ScrollX;
        const std::u16string shown =
            Shown(data, std::u16string_view(data.Text).substr(line.Start, line.End - line.Start));
        if (data.Rich) {
            // Runs of one colour each.
            data.Colors.resize(data.Text.size(), AutoColor);
            const COLORREF automatic = data.DefaultColor != AutoColor ? data.DefaultColor : textColor;
            // Each run extends while the stored colour stays the same and is placed by its
            // distance from the line start. A disabled control ignores the stored colours.
            for (std::size_t a = line.Start; a < line.End;) {
                std::size_t b = a + 1;
                while (b < line.End && data.Colors[b] == data.Colors[a])
                    ++b;
                const COLORREF color = enabled && data.Colors[a] != AutoColor ? data.Colors[a] : automatic;
                const int xa = XOf(data, line, a);
                DrawLabel(dc, std::u16string_view(data.Text).substr(a, b - a), {x0 + xa, y, x0 + 100000, y + height},
                          DT_LEFT | DT_SINGLELINE | DT_NOCLIP, color);
                a = b;
            }
        } else {
            DrawLabel(dc, shown, {x0, y, x0 + 100000, y + height}, DT_LEFT | DT_SINGLELINE | DT_NOCLIP, textColor);
        }
        // The selected part is drawn a second time over the plain text, in the accent colours. The
        // comparisons include both line ends so that an empty line or a selected break inside the
        // selection is not passed over.
        if (showSelection && from < to && from <= line.End && to >= line.Start) {
            const std::size_t a = std::max(from, line.Start), b = std::min(to, line.End);
            // A selection that runs on past the line shows its break as 4 extra pixels, which also
            // makes selected empty lines visible.
            const int xa = XOf(data, line, a), xb = XOf(data, line, b) + (to > line.End ? 4 : 0);
            FillColor(dc, {x0 + xa, y, x0 + xb, y + height}, p.Accent);
            const std::u16string part = Shown(data, std::u16string_view(data.Text).substr(a, b - a));
            DrawLabel(dc, part, {x0 + xa, y, x0 + xb + 100, y + height}, DT_LEFT | DT_SINGLELINE | DT_NOCLIP,
                      p.AccentText);
        }
        // The caret is a filled bar one pixel wide, drawn with the text, so it moves when the
        // window is repainted.
        if (data.Focused && LineOfIndex(lines, data.Caret) == row) {
            const int x = x0 + XOf(data, line, data.Caret);
            FillColor(dc, {x, y, x + 1, y + height}, p.Text);
        }
    }
    // The control's font must not stay selected in the device context after painting, so the
    // earlier one goes back before EndPaint.
    SelectObject(dc, previousFont);
    PaintWindowBar(window, dc, p);
    EndPaint(window, &paint);
}

// Sets the selection in the terms of EM_SETSEL. With start 0 and end -1 the clamp turns -1 into
// the text size, which selects everything; a start of -1 drops the selection at the caret.
void SetSelection(HWND window, EditData& data, WPARAM start, LPARAM end) {
    const auto size = static_cast<long long>(data.Text.size());
    // Going through int first turns a 32-bit -1 held in a 64-bit WPARAM back into -1.
    const auto s = static_cast<long long>(static_cast<int>(start));
    const auto e = static_cast<long long>(static_cast<int>(end));
    if (s == -1) {
        data.Anchor = data.Caret; // drops the selection
    } else {
        const auto clamp = [&](long long v) {
            std::size_t at = static_cast<std::size_t>(v < 0 || v > size ? size : v);
            // Never between the halves of a pair.
            if (at > 0 && at < data.Text.size() && data.Text[at] >= 0xDC00 && data.Text[at] <= 0xDFFF &&
                data.Text[at - 1] >= 0xD800 && data.Text[at - 1] <= 0xDBFF)
                --at;
            return at;
        };
        data.Anchor = clamp(s);
        data.Caret = clamp(e);
    }
    data.Typing = false;
    data.HasInsertColor = false;
    Redraw(window, data);
}

// With a selection this is the colour of its first character. Without one it is the colour that
// text typed now would take: the one set for insertion, else that of the character before the
// caret.
COLORREF ColorOfSelection(const EditData& data) {
    const std::size_t from = std::min(data.Anchor, data.Caret), to = std::max(data.Anchor, data.Caret);
    if (from == to && data.HasInsertColor)
        return data.InsertColor;
    if (from < to && from < data.Colors.size())
        return data.Colors[from];
    return from > 0 && from - 1 < data.Colors.size() ? data.Colors[from - 1] : AutoColor;
}

// The rich-text messages; false for others.
bool RichMessage(HWND window, EditData& data, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // Done before the switch so that the cases below may index Colors with any position inside
    // Text.
    data.Colors.resize(data.Text.size(), AutoColor);
    switch (message) {
    case EM_EXGETSEL: {
        auto* range = reinterpret_cast<CHARRANGE*>(lParam);
        if (range != nullptr) {
            range->cpMin = static_cast<LONG>(std::min(data.Anchor, data.Caret));
            range->cpMax = static_cast<LONG>(std::max(data.Anchor, data.Caret));
        }
        result = 0;
        return true;
    }
    case EM_EXSETSEL: {
        const auto* range = reinterpret_cast<const CHARRANGE*>(lParam);
        // Goes through SetSelection, so -1 and positions past the end mean the same as in
        // EM_SETSEL.
        if (range != nullptr)
            SetSelection(window, data, static_cast<WPARAM>(static_cast<int>(range->cpMin)),
                         static_cast<LPARAM>(range->cpMax));
        result = static_cast<LRESULT>(std::max(data.Anchor, data.Caret));
        return true;
    }
    case EM_SETCHARFORMAT: {
        const auto* format = reinterpret_cast<const CHARFORMAT2W*>(lParam);
        result = FALSE;
        // Colour is the one attribute kept. A format without CFM_COLOR is answered with TRUE and
        // changes nothing.
        if (format == nullptr || (format->dwMask & CFM_COLOR) == 0) {
            result = format != nullptr ? TRUE : FALSE;
            return true;
        }
        const COLORREF color = (format->dwEffects & CFE_AUTOCOLOR) != 0 ? AutoColor : format->crTextColor & 0xFFFFFF;
        const std::size_t from = std::min(data.Anchor, data.Caret), to = std::max(data.Anchor, data.Caret);
        if ((wParam & SCF_ALL) != 0) {
            std::fill(data.Colors.begin(), data.Colors.end(), color);
        } else if ((wParam & SCF_SELECTION) != 0) {
            // With nothing selected there is no character to colour, so the colour waits for the
            // next insertion.
            if (from == to) {
                data.HasInsertColor = true;
                data.InsertColor = color;
            } else {
                std::fill(data.Colors.begin() + static_cast<std::ptrdiff_t>(from),
                          data.Colors.begin() + static_cast<std::ptrdiff_t>(to), color);
            }
        } else {
            // Without a selection or all flag the default changes, which affects the characters
            // that are still AutoColor when they are drawn.
            data.DefaultColor = color;
        }
        InvalidateRect(window, nullptr, TRUE);
        result = TRUE;
        return true;
    }
    case EM_GETCHARFORMAT: {
        auto* format = reinterpret_cast<CHARFORMAT2W*>(lParam);
        result = 0;
        if (format == nullptr)
            return true;
        COLORREF color = (wParam & SCF_SELECTION) != 0 ? ColorOfSelection(data) : data.DefaultColor;
        DWORD mask = CFM_COLOR;
        if ((wParam & SCF_SELECTION) != 0) {
            const std::size_t from = std::min(data.Anchor, data.Caret), to = std::max(data.Anchor, data.Caret);
            // Compares the stored values, so it has to run before AutoColor is replaced by the
            // default below. One differing character clears the mask, which tells the caller that
            // the colour is not uniform.
            for (std::size_t i = from; i < to; ++i)
                if (data.Colors[i] != color)
                    mask = 0; // mixed
        }
        if (color == AutoColor && (wParam & SCF_SELECTION) != 0)
            color = data.DefaultColor;
        format->dwMask = mask;
        format->dwEffects = color == AutoColor ? CFE_AUTOCOLOR : 0;
        format->crTextColor = color == AutoColor ? 0 : color;
        result = mask;
        return true;
    }
    case EM_SETBKGNDCOLOR: {
        // The answer is the previous background, white when none was set, so it has to be read
        // before the new one is stored.
        result = static_cast<LRESULT>(data.HasBackground ? data.Background : RGB(255, 255, 255));
        data.HasBackground = wParam == 0;
        data.Background = static_cast<COLORREF>(lParam);
        InvalidateRect(window, nullptr, TRUE);
        return true;
    }
    case EM_SETOLECALLBACK: {
        auto* callback = reinterpret_cast<IRichEditOleCallback*>(lParam);
        // The new reference is taken before the old one is released. If both are the same object,
        // the other order could destroy it in between.
        if (callback != nullptr)
            callback->AddRef();
        if (data.Callback != nullptr)
            data.Callback->Release();
        data.Callback = callback;
        result = TRUE;
        return true;
    }
    default: return false;
    }
}

} // namespace

// Messages pass through in a fixed order: creation attaches the state, then come the font
// messages, the rich-text messages and the scroll bar's mouse handling, and last the switch. Cases
// that break out of the switch also get the default handling.
LRESULT EditProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (message == WM_NCCREATE) {
        auto data = std::make_unique<EditData>();
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        if (create != nullptr) {
            data->Rich = create->lpszClass != nullptr && Lower(create->lpszClass) == Lower(MSFTEDIT_CLASS);
            if ((create->style & ES_MULTILINE) != 0 || data->Rich)
                data->Limit = MultiLineLimit;
            if ((create->style & ES_PASSWORD) != 0)
                data->Password = u'\u25CF';
        }
        AttachData(window, std::move(data));
    }
    // Text widths and line heights depend on the font, so a new one can leave the caret out of
    // view until the offsets are worked out again.
    if (FontMessage(window, message, wParam, lParam, result)) {
        if (message == WM_SETFONT)
            if (auto* data = StateOf<EditData>(window))
                KeepCaretVisible(window, *data);
        return result;
    }
    auto* data = StateOf<EditData>(window);
    // Messages can arrive before WM_NCCREATE has attached the state or after WM_NCDESTROY has
    // detached it.
    if (data == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    // Tried before the switch and for rich controls only; in a plain edit these messages reach the
    // default procedure.
    if (data->Rich && RichMessage(window, *data, message, wParam, lParam, result))
        return result;
    // Mouse input used by the bar ends here, so it does not also move the caret or start a
    // selection.
    if (Multi(window) && WindowBarMouse(window, message, lParam))
        return 0;
    switch (message) {
    case WM_NCCREATE: {
        // The default procedure runs first because it stores the window's initial text, which is
        // then copied into Text.
        result = DefWindowProcW(window, message, wParam, lParam);
        data->Text = TextOf(window);
        return result;
    }
    case WM_NCDESTROY:
        if (data->Callback != nullptr)
            data->Callback->Release();
        data->Callback = nullptr;
        // The state must not be used past this point; the break leads to the default procedure,
        // which is given the window alone.
        DetachData(window);
        break;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: Paint(window, *data); return 0;
    case WM_SIZE: KeepCaretVisible(window, *data); break;
    case WM_VSCROLL: {
        if (!Multi(window))
            return 0;
        const int rows = VisibleLines(window, *data);
        const auto count = static_cast<int>(LinesOf(data->Text, true, data->Rich).size());
        const std::optional<int> top = ScrolledTop(window, wParam, data->ScrollLine, rows, count);
        if (!top)
            return 0;
        // The last page stays full: with 20 lines and 5 visible rows the top line goes no farther
        // than 15.
        data->ScrollLine = std::clamp(*top, 0, std::max(0, count - rows));
        SyncBar(window, *data);
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    }
    case WM_SETTEXT: {
        const auto* text = reinterpret_cast<LPCWSTR>(lParam);
        data->Text = text != nullptr ? std::u16string(text) : std::u16string();
        data->Colors.assign(data->Text.size(), AutoColor);
        // Positions and offsets from the old text mean nothing in the new one, so all of them go
        // back to zero before Changed measures anything. The undo step is dropped for the same
        // reason.
        data->Anchor = data->Caret = 0;
        data->ScrollX = data->ScrollLine = 0;
        data->CanUndo = data->Typing = data->Modified = false;
        Changed(window, *data);
        return TRUE;
    }
    case WM_GETDLGCODE: {
        // IsDialogMessageW acts on these flags: DLGC_HASSETSEL makes it select the whole text when
        // Tab reaches the edit, and DLGC_WANTARROWS keeps it from using the arrow keys to move
        // within a group.
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        const auto* msg = reinterpret_cast<const MSG*>(lParam);
        // In a dialog, Tab moves on and Enter presses the default button, unless the edit asks
        // for Enter (ES_WANTRETURN) or Ctrl is held; Escape always goes to the dialog.
        bool dialogKey = false;
        if (msg != nullptr && (msg->message == WM_KEYDOWN || msg->message == WM_CHAR)) {
            const bool keyDown = msg->message == WM_KEYDOWN;
            const auto key = static_cast<UINT>(msg->wParam);
            const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
            const bool tab = keyDown ? key == VK_TAB : key == u'\t';
            const bool enter = keyDown ? key == VK_RETURN : key == u'\r';
            const bool escape = keyDown ? key == VK_ESCAPE : key == 0x1B;
            dialogKey = escape || (!control && (tab || (enter && (StyleOf(window) & ES_WANTRETURN) == 0)));
        }
        // A multi-line edit claims all other keys, and also answers so when no message is given. A
        // single-line edit does not claim them, so Enter and Tab go to the dialog.
        if (Multi(window) && !dialogKey)
            code |= DLGC_WANTALLKEYS;
        if (HWND parent = GetParent(window); parent != nullptr && ClassIs(parent, u"ComboBox"))
            code |= SendMessageW(parent, WM_GETDLGCODE, wParam, lParam);
        return code;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        data->Focused = message == WM_SETFOCUS;
        // A change of focus ends a drag in progress.
        data->Selecting = false;
        InvalidateRect(window, nullptr, TRUE);
        NotifyParent(window, data->Focused ? EN_SETFOCUS : EN_KILLFOCUS);
        return 0;
    case WM_ENABLE: InvalidateRect(window, nullptr, TRUE); break;
    case WM_LBUTTONDOWN: {
        // Focus comes first, as the resulting WM_SETFOCUS clears Selecting; set any earlier, the
        // flag would be lost and the drag would not select.
        if (GetFocus() != window)
            SetFocus(window);
        // Capture keeps the mouse moves coming when the pointer leaves the window, so the
        // selection can be extended past its edges.
        SetCapture(window);
        data->Selecting = true;
        data->Caret = HitTest(window, *data, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        if ((wParam & MK_SHIFT) == 0)
            data->Anchor = data->Caret;
        data->Typing = false;
        Redraw(window, *data);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (data->Selecting) {
            data->Caret = HitTest(window, *data, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            Redraw(window, *data);
        }
        return 0;
    case WM_LBUTTONUP:
        if (data->Selecting) {
            data->Selecting = false;
            ReleaseCapture();
        }
        return 0;
    case WM_LBUTTONDBLCLK: {
        const std::size_t at = HitTest(window, *data, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        // Grows from the clicked position in both directions over word characters. Between two
        // separators both ends stay put and nothing is selected.
        std::size_t a = at, b = at;
        while (a > 0 && IsWordChar(data->Text[a - 1]))
            --a;
        while (b < data->Text.size() && IsWordChar(data->Text[b]))
            ++b;
        data->Anchor = a;
        data->Caret = b;
        Redraw(window, *data);
        return 0;
    }
    // Another window may take the capture without a button release here; later moves must not go
    // on selecting.
    case WM_CAPTURECHANGED: data->Selecting = false; return 0;
    case WM_KEYDOWN:
        if (KeyDown(window, *data, wParam))
            return 0;
        break;
    case WM_SYSKEYDOWN:
        // Alt with Up or Down arrives as a system key and belongs to the combo box around the
        // edit, if there is one.
        if (wParam == VK_DOWN || wParam == VK_UP)
            if (HWND parent = GetParent(window); parent != nullptr && ClassIs(parent, u"ComboBox"))
                return SendMessageW(parent, message, wParam, lParam);
        break;
    case WM_CHAR: Character(window, *data, static_cast<char16_t>(wParam)); return 0;
    case WM_COPY: Copy(window, *data); return 0;
    case WM_CUT:
        if (!ReadOnly(window) && data->Password == 0) {
            Copy(window, *data);
            Clear(window, *data);
        }
        return 0;
    case WM_PASTE: Paste(window, *data); return 0;
    case WM_CLEAR: Clear(window, *data); return 0;
    case WM_UNDO:
    case EM_UNDO: Undo(window, *data); return data->CanUndo ? TRUE : FALSE;
    case EM_CANUNDO: return data->CanUndo ? TRUE : FALSE;
    case EM_EMPTYUNDOBUFFER:
        data->CanUndo = data->Typing = false;
        data->UndoText.clear();
        return 0;
    case EM_GETSEL: {
        const auto from = static_cast<DWORD>(std::min(data->Anchor, data->Caret));
        const auto to = static_cast<DWORD>(std::max(data->Anchor, data->Caret));
        if (auto* start = reinterpret_cast<DWORD*>(wParam))
            *start = from;
        if (auto* end = reinterpret_cast<DWORD*>(lParam))
            *end = to;
        // The return value has 16 bits for each end, so larger positions are cut to 0xFFFF; the
        // two pointers receive the full values.
        return static_cast<LRESULT>(MAKELONG(std::min<DWORD>(from, 0xFFFF), std::min<DWORD>(to, 0xFFFF)));
    }
    case EM_SETSEL: SetSelection(window, *data, wParam, lParam); return 0;
    case EM_SCROLLCARET: Redraw(window, *data); return TRUE;
    case EM_REPLACESEL: {
        const auto* text = reinterpret_cast<LPCWSTR>(lParam);
        // A null string counts as empty text and so deletes the selection. wParam decides whether
        // the edit can be undone.
        ReplaceSelection(window, *data, text != nullptr ? std::u16string_view(text) : std::u16string_view(),
                         wParam != 0, false);
        return 0;
    }
    case EM_GETMODIFY: return data->Modified ? TRUE : FALSE;
    case EM_SETMODIFY: data->Modified = wParam != 0; return 0;
    case EM_LIMITTEXT:
        data->Limit = wParam == 0 ? (Multi(window) ? MultiLineLimit : 0x7FFFFFFE) : static_cast<std::size_t>(wParam);
        return 0;
    case EM_GETLIMITTEXT: return static_cast<LRESULT>(data->Limit);
    case EM_SETPASSWORDCHAR: {
        data->Password = static_cast<char16_t>(wParam);
        DWORD style = StyleOf(window);
        // The style bit follows the password character, so code that looks at the window's style
        // sees the same mode. The marks differ in width from the letters, hence Redraw and its new
        // scroll offset.
        style = data->Password != 0 ? style | ES_PASSWORD : style & ~static_cast<DWORD>(ES_PASSWORD);
        SetWindowLongPtrW(window, GWL_STYLE, static_cast<LONG_PTR>(style));
        Redraw(window, *data);
        return 0;
    }
    case EM_GETPASSWORDCHAR: return data->Password;
    case EM_SETREADONLY: {
        DWORD style = StyleOf(window);
        style = wParam != 0 ? style | ES_READONLY : style & ~static_cast<DWORD>(ES_READONLY);
        SetWindowLongPtrW(window, GWL_STYLE, static_cast<LONG_PTR>(style));
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    }
    case EM_GETLINECOUNT: return static_cast<LRESULT>(LinesOf(data->Text, Multi(window), data->Rich).size());
    case EM_LINEINDEX: {
        const std::vector<Line> lines = LinesOf(data->Text, Multi(window), data->Rich);
        const auto row = static_cast<int>(wParam);
        // Row -1 asks for the line that holds the caret; a row outside the text is answered with
        // -1.
        if (row == -1)
            return static_cast<LRESULT>(lines[LineOfIndex(lines, data->Caret)].Start);
        return row >= 0 && static_cast<std::size_t>(row) < lines.size() ? static_cast<LRESULT>(lines[row].Start) : -1;
    }
    case EM_LINEFROMCHAR: {
        const std::vector<Line> lines = LinesOf(data->Text, Multi(window), data->Rich);
        const auto at = static_cast<int>(wParam);
        return static_cast<LRESULT>(
            LineOfIndex(lines, at < 0 ? std::min(data->Anchor, data->Caret) : static_cast<std::size_t>(at)));
    }
    case EM_LINELENGTH: {
        const std::vector<Line> lines = LinesOf(data->Text, Multi(window), data->Rich);
        // The parameter is a character index, not a row; a negative one means the caret's line.
        // The length leaves out the line break.
        const auto at = static_cast<int>(wParam);
        const Line& line = lines[LineOfIndex(lines, at < 0 ? data->Caret : static_cast<std::size_t>(at))];
        return static_cast<LRESULT>(line.End - line.Start);
    }
    case EM_GETLINE: {
        const std::vector<Line> lines = LinesOf(data->Text, Multi(window), data->Rich);
        auto* buffer = reinterpret_cast<LPWSTR>(lParam);
        if (buffer == nullptr || wParam >= lines.size())
            return 0;
        // The caller passes the buffer's capacity in its first element, so it has to be read
        // before the copy overwrites it. No terminating zero is written; the returned count tells
        // the length.
        const std::size_t room = static_cast<WORD>(buffer[0]);
        const Line& line = lines[wParam];
        const std::size_t count = std::min(room, line.End - line.Start);
        std::copy_n(data->Text.begin() + static_cast<std::ptrdiff_t>(line.Start), count, buffer);
        return static_cast<LRESULT>(count);
    }
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace Outside::User

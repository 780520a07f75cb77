/*
 * Registers the built-in control classes and gives their procedures shared helpers for per-window
 * data, colours, painting, text measuring and parent notification. Each control's data hangs on
 * its window handle in one table: AttachData puts it there, DataOf lends it out and DetachData
 * destroys it. That table has its own mutex, while window text and class names are read under
 * g_lock. Measuring uses a private drawing context per thread, so it needs no window and no lock
 * here.
 */
#include "StandardControls.h"

#include "WindowState.h"

#include <cairo.h>

#include <mutex>
#include <unordered_map>

namespace Outside::User {

namespace {

std::mutex g_dataMutex;
// The table is allocated once and never freed, so windows torn down late in the process's exit
// still find it.
std::unordered_map<HWND, std::unique_ptr<ControlData>>& DataTable() {
    static auto* table = new std::unordered_map<HWND, std::unique_ptr<ControlData>>();
    return *table;
}

// A name already registered keeps its first entry, so registering again changes nothing and uses
// up no atom.
void AddClass(const char16_t* name, WNDPROC procedure, UINT style, int extraBytes = 0) {
    const std::u16string key = ClassKey(name);
    if (g_classes.count(key) != 0)
        return;
    WindowClass& entry = g_classes[key];
    entry.Name = name;
    entry.Class.cbSize = sizeof(WNDCLASSEXW);
    entry.Class.style = style;
    entry.Class.lpfnWndProc = procedure;
    entry.Class.cbWndExtra = extraBytes;
    // This points into the entry's own copy of the name, so Name must stay unchanged while the
    // class is in use.
    entry.Class.lpszClassName = entry.Name.c_str();
    entry.Atom = g_nextAtom++;
}

// A surface of one pixel to measure text on, per thread.
struct Measurer {
    // Surface must stay declared before Dc, since members are initialised in that order and Dc is
    // built on it. The destructor goes the other way round.
    cairo_surface_t* Surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    HDC Dc = ZRGdi_CreateSurfaceDC(Surface, 0, 0, nullptr);
    // The GDI's tables stand to the process's end, so a thread ending late at exit still
    // deletes its context there.
    ~Measurer() {
        ZRGdi_DeleteDC(Dc);
        cairo_surface_destroy(Surface);
    }
};

} // namespace

// CS_DBLCLKS is what makes a class receive double-click messages; without it a second click
// arrives as a plain press. The dialog class also reserves DLGWINDOWEXTRA bytes in each window for
// its dialog data.
void RegisterStandardClasses() {
    AddClass(u"Static", &StaticProcedure, 0);
    AddClass(u"Button", &ButtonProcedure, CS_DBLCLKS);
    AddClass(u"Edit", &EditProcedure, CS_DBLCLKS);
    AddClass(u"ListBox", &ListBoxProcedure, CS_DBLCLKS);
    AddClass(u"ComboBox", &ComboBoxProcedure, CS_DBLCLKS);
    AddClass(u"ComboLBox", &ComboListProcedure, 0);
    AddClass(u"msctls_progress32", &ProgressProcedure, 0);
    AddClass(u"ScrollBar", &ScrollBarProcedure, 0);
    AddClass(u"SysDateTimePick32", &DatePickerProcedure, 0);
    AddClass(u"ZR.MessageBox", &MessageBoxProcedure, 0);
    AddClass(u"#32768", &MenuProcedure, 0);
    AddClass(u"SysHeader32", &HeaderProcedure, CS_DBLCLKS);
    AddClass(u"SysListView32", &ListViewProcedure, CS_DBLCLKS);
    AddClass(u"RICHEDIT50W", &EditProcedure, CS_DBLCLKS);
    AddClass(u"SysTreeView32", &TreeViewProcedure, CS_DBLCLKS);
    AddClass(u"tooltips_class32", &TooltipProcedure, 0);
    AddClass(u"#32770", &DialogProcedure, CS_DBLCLKS, DLGWINDOWEXTRA);
}

void AttachData(HWND window, std::unique_ptr<ControlData> data) {
    std::lock_guard lock(g_dataMutex);
    DataTable()[window] = std::move(data);
}

// The lock covers the lookup only. The table still owns the object, so the pointer is good until
// the window's data is detached or replaced; null means the window has none.
ControlData* DataOf(HWND window) {
    std::lock_guard lock(g_dataMutex);
    auto it = DataTable().find(window);
    return it == DataTable().end() ? nullptr : it->second.get();
}

void DetachData(HWND window) {
    // Declared before the lock so that it is destroyed after the unlock: the control data's
    // destructor then runs without g_dataMutex and may call DataOf.
    std::unique_ptr<ControlData> gone;
    std::lock_guard lock(g_dataMutex);
    auto it = DataTable().find(window);
    if (it != DataTable().end()) {
        gone = std::move(it->second);
        DataTable().erase(it);
    }
}

// Starts from light defaults and lets the parent override them through its answer to the colour
// message. A window without a parent keeps the defaults, and its dc is left as it was.
Palette AskPalette(HWND window, HDC dc, UINT colorMessage) {
    Palette p{RGB(255, 255, 255), RGB(0, 0, 0),       RGB(225, 225, 225), RGB(122, 122, 122),
              RGB(0, 120, 215),   RGB(255, 255, 255), RGB(160, 160, 160), false};
    if (colorMessage == WM_CTLCOLORSTATIC || colorMessage == WM_CTLCOLORBTN || colorMessage == WM_CTLCOLORDLG)
        p.Background = RGB(240, 240, 240);
    HWND parent = GetParent(window);
    if (parent == nullptr)
        return p;
    // The defaults go into the dc first, so a parent that sets no text colour leaves p.Text
    // unchanged when it is read back below.
    SetTextColor(dc, p.Text);
    SetBkColor(dc, p.Background);
    const auto brush = reinterpret_cast<HBRUSH>(
        SendMessageW(parent, colorMessage, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(window)));
    // Only a solid brush yields a single background colour; for a null, patterned or unreadable
    // brush the default stays.
    LOGBRUSH logBrush{};
    if (brush != nullptr && GetObjectW(brush, sizeof logBrush, &logBrush) == sizeof logBrush &&
        logBrush.lbStyle == BS_SOLID)
        p.Background = logBrush.lbColor;
    p.Text = GetTextColor(dc);
    // Weighted brightness from 0 to 255. Pure green gives 255 * 587 / 1000 = 149 and counts as
    // light, pure blue gives 29 and counts as dark. The text colour stays the parent's choice
    // either way.
    const int luminance =
        (GetRValue(p.Background) * 299 + GetGValue(p.Background) * 587 + GetBValue(p.Background) * 114) / 1000;
    if (luminance < 128) {
        p.Dark = true;
        p.Face = RGB(51, 51, 51);
        p.Border = RGB(110, 110, 110);
        p.Disabled = RGB(120, 120, 120);
        p.Accent = RGB(0, 103, 192);
    }
    return p;
}

// With redraw off, the paint is begun and ended at once, which validates the window so that
// WM_PAINT does not keep coming back. Null tells the caller to draw nothing and not to call
// EndPaint.
HDC BeginControlPaint(HWND window, PAINTSTRUCT& paint, bool redraw) {
    HDC dc = BeginPaint(window, &paint);
    if (dc != nullptr && !redraw) {
        EndPaint(window, &paint);
        return nullptr;
    }
    return dc;
}

void FillColor(HDC dc, const RECT& rect, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

void FrameColor(HDC dc, const RECT& rect, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FrameRect(dc, &rect, brush);
    DeleteObject(brush);
}

// The rectangle is taken by value, so changes DrawTextW makes to it do not reach the caller. The
// dc gets its former text colour and background mode back.
void DrawLabel(HDC dc, std::u16string_view text, RECT rect, UINT format, COLORREF color) {
    const int mode = SetBkMode(dc, TRANSPARENT);
    const COLORREF previous = SetTextColor(dc, color);
    const std::u16string copy(text);
    DrawTextW(dc, copy.c_str(), static_cast<int>(copy.size()), &rect, format);
    SetTextColor(dc, previous);
    SetBkMode(dc, mode);
}

SIZE MeasureText(HFONT font, std::u16string_view text) {
    thread_local Measurer measurer;
    HGDIOBJ previous = SelectObject(measurer.Dc, font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT));
    SIZE size{};
    // Empty text is measured as sample letters to get the line's height, and its width is then set
    // to 0.
    const std::u16string copy(text.empty() ? std::u16string_view(u"Ag") : text);
    GetTextExtentPoint32W(measurer.Dc, copy.c_str(), static_cast<int>(copy.size()), &size);
    if (text.empty())
        size.cx = 0;
    // Putting the former font back keeps the thread's lasting dc from holding the caller's font,
    // which the caller may delete.
    SelectObject(measurer.Dc, previous);
    return size;
}

int LineHeight(HFONT font) {
    // Lists ask for it per row and per message: one measure per font face and size and thread.
    LOGFONTW logical{};
    // A font whose description can't be read has no key, so it is measured on each call and not
    // cached.
    if (GetObjectW(font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT), sizeof logical, &logical) !=
        static_cast<int>(sizeof logical))
        return std::max<int>(1, MeasureText(font, u"").cy);
    // A face name may fill the whole array without a terminator; the view's length bounds the
    // search, and the whole array is then used.
    std::u16string_view face(logical.lfFaceName, LF_FACESIZE);
    std::u16string key(face.substr(0, face.find(u'\0')));
    // Each number becomes a separator and two 16-bit halves, so none loses bits: a height of -12
    // is stored as 0xFFF4, 0xFFFF.
    for (const LONG value : {logical.lfHeight, logical.lfWidth, logical.lfWeight, LONG{logical.lfItalic},
                             LONG{logical.lfUnderline}, LONG{logical.lfStrikeOut}, LONG{logical.lfCharSet}})
        key.append({u'\0', static_cast<char16_t>(value & 0xFFFF), static_cast<char16_t>((value >> 16) & 0xFFFF)});
    thread_local std::unordered_map<std::u16string, int> heights;
    const auto found = heights.find(key);
    if (found != heights.end())
        return found->second;
    return heights[key] = std::max<int>(1, MeasureText(font, u"").cy);
}

// The control's id goes in the low word and the code in the high word: id 5 with code 2 gives
// 0x00020005. SendMessageW returns only after the parent has handled it, so the parent may have
// changed the control by then.
void NotifyParent(HWND window, UINT code) {
    if (HWND parent = GetParent(window))
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), code), reinterpret_cast<LPARAM>(window));
}

DWORD StyleOf(HWND window) { return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)); }

std::u16string TextOf(HWND window) {
    // The text is copied under the lock, so the result stays valid if the window's text changes or
    // the window goes away.
    std::lock_guard lock(g_lock);
    const Window* w = Find(window);
    return w != nullptr ? w->Text : std::u16string();
}

// Steps back one code point, never stopping inside a surrogate pair. With a letter at 0 and a pair
// at 1 and 2, going back from 3 lands on 1, then on 0.
std::size_t PreviousPoint(std::u16string_view text, std::size_t at) {
    if (at == 0)
        return 0;
    at = std::min(at, text.size()) - 1;
    if (at > 0 && text[at] >= 0xDC00 && text[at] <= 0xDFFF && text[at - 1] >= 0xD800 && text[at - 1] <= 0xDBFF)
        --at;
    return at;
}

// The forward counterpart: in that same text 1 leads to 3. A surrogate without its partner counts
// as one step, and the end stays the end.
std::size_t NextPoint(std::u16string_view text, std::size_t at) {
    if (at >= text.size())
        return text.size();
    if (text[at] >= 0xD800 && text[at] <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
        text[at + 1] <= 0xDFFF)
        return at + 2;
    return at + 1;
}

// Returns true if the message was handled here, with the answer in result. Otherwise result is
// untouched and the control's procedure must deal with the message.
bool FontMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    ControlData* data = DataOf(window);
    if (data == nullptr || (message != WM_SETFONT && message != WM_GETFONT))
        return false;
    if (message == WM_GETFONT) {
        result = reinterpret_cast<LRESULT>(data->Font);
    } else {
        // Only the handle is kept, so the font must outlive its use by the control.
        data->Font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam) != 0)
            InvalidateRect(window, nullptr, TRUE);
        result = 0;
    }
    return true;
}

void SetClipboardText(const std::u16string& text) { GetBackend().SetClipboard(ToUtf8(text)); }
std::u16string GetClipboardText() { return ToUtf16(GetBackend().GetClipboard()); }

} // namespace Outside::User

namespace Outside::User {

// Both names are lowered, so case does not matter. An unknown window matches no class.
bool ClassIs(HWND window, std::u16string_view name) {
    std::lock_guard lock(g_lock);
    const Window* w = Find(window);
    return w != nullptr && Lower(w->ClassName) == Lower(name);
}

} // namespace Outside::User

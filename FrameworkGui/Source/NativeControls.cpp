/*
 * Wraps the creation of Win32 controls in factory functions that return HwndControl objects
 * parented to the control passed in, with std::string text converted to UTF-16 on the way. The
 * combo box takes a longer path: its window is created directly, then themed, given a font and
 * filled through SetComboBoxItems, which callers can also use later to replace the list.
 */
#include <UI/HwndControl.h>

#include <Outside/Gdi/Utf16.h>
#include <UI/Theme.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace UI {

using Outside::ToUtf16;

HwndControl CreateLabel(const std::string& text, const Control& parent) {
    return HwndControl(Static, parent.GetHandle(), ToUtf16(text + ":"), 0, SS_CENTERIMAGE);
}

HwndControl CreateStatic(const std::string& text, const Control& parent, DWORD style, bool centerVertically) {
    return HwndControl(Static, parent.GetHandle(), ToUtf16(text), 0, style | (centerVertically ? SS_CENTERIMAGE : 0));
}

HwndControl CreateEdit(const std::string& text, bool readOnly, const Control& parent, int id) {
    return CreateEditEx(text, readOnly, false, parent, id);
}

HwndControl CreateEditEx(const std::string& text, bool readOnly, bool multiLine, const Control& parent, int id) {
    // A read-only edit gives up its tab stop, so the Tab key skips it. ES_AUTOHSCROLL stays on for
    // multi-line edits too, so long lines scroll instead of wrapping.
    DWORD style = ES_AUTOHSCROLL | (readOnly ? ES_READONLY : WS_TABSTOP);
    if (multiLine)
        style |= ES_MULTILINE;
    return HwndControl(Edit, parent.GetHandle(), ToUtf16(text), id, style);
}

HwndControl CreateNumberEdit(const std::string& text, const Control& parent, int id) {
    return HwndControl(Edit, parent.GetHandle(), ToUtf16(text), id, WS_TABSTOP | ES_NUMBER);
}

HwndControl CreateButton(const std::string& text, const Control& parent, int id) {
    return HwndControl(Button, parent.GetHandle(), ToUtf16(text), id, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
}

HwndControl CreateDatePicker(const std::string& text, const Control& parent, int id) {
    return HwndControl(DateTimePicker, parent.GetHandle(), ToUtf16(text), id,
                       DTS_SHORTDATECENTURYFORMAT | DTS_APPCANPARSE | DTS_RIGHTALIGN);
}

HwndControl CreateDateTimePicker(const std::string& text, const Control& parent, int id) {
    return CreateDatePicker(text, parent, id);
}

HwndControl CreateComboBox(const std::vector<std::string>& items, int comboKind, const Control& parent, int id,
                           IFont* font) {
    static const DWORD kinds[] = {CBS_SIMPLE, CBS_DROPDOWN, CBS_DROPDOWNLIST};
    // The kind is an index into the table above, so the range check has to come first.
    if (comboKind < 0 || comboKind > 2)
        throw std::invalid_argument("Unknown combo box kind: " + std::to_string(comboKind));
    const DWORD style =
        WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_HASSTRINGS | CBS_AUTOHSCROLL | kinds[comboKind];
    // For a child window the menu argument carries the control id. The window starts with zero
    // size, so it has to be placed afterwards.
    HWND window = CreateWindowExW(0, u"ComboBox", u"", style, 0, 0, 0, 0, parent.GetHandle(),
                                  reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr, nullptr);
    HwndControl combo(window, id);
    if (IsDarkMode())
        SetWindowTheme(window, u"DarkMode_CFD", u"ComboBox");
    HFONT handle = font != nullptr ? font->GetHandle() : (*combo->GetFont()).GetHandle();
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(handle), TRUE);
    SetComboBoxItems(combo, items);
    return combo;
}

void SetComboBoxItems(const HwndControl& comboBox, const std::vector<std::string>& items) {
    HWND window = comboBox.GetHandle();
    // Redraw is off while the list is rebuilt and has to be switched on again at the end, for an
    // empty list too.
    SendMessageW(window, WM_SETREDRAW, FALSE, 0);
    SendMessageW(window, CB_RESETCONTENT, 0, 0);
    if (!items.empty()) {
        std::size_t bytes = 0;
        // Two bytes per char plus two for the terminator: "ab" and "c" reserve 6 + 4 = 10. The sum
        // only sizes the preallocation.
        for (const std::string& item : items)
            bytes += item.size() * 2 + 2;
        SendMessageW(window, CB_INITSTORAGE, items.size(), static_cast<LPARAM>(bytes));
        for (const std::string& item : items) {
            const std::u16string text = ToUtf16(item);
            SendMessageW(window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        }
    }
    SendMessageW(window, WM_SETREDRAW, TRUE, 0);
}

void RemoveComboBoxItems(const HwndControl& comboBox, int first, int count) {
    // Deleting moves later entries down one index, so the index stays the same: first 1 and count
    // 2 on a, b, c, d remove b, then c.
    for (int i = 0; i < count; ++i)
        SendMessageW(comboBox.GetHandle(), CB_DELETESTRING, static_cast<WPARAM>(first), 0);
}

} // namespace UI

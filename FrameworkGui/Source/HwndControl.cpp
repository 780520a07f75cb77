/*
 * Creates or adopts windows of native control classes and connects them to the framework's event
 * handling. Create looks up the class name, makes the window, and then applies the font, the
 * subclass hook and the theme in that order. An adopted window gets none of this by itself; it is
 * hooked only once Subclass is called.
 */
#include <UI/HwndControl.h>

#include "Internal/EventHandler.h"

#include <UI/Theme.h>

namespace UI {

std::u16string NativeControlClass(int kind) {
    // Indexed by NativeControlKind, so the order must match the enum. Slot 6 has no enumerator and
    // holds an empty name to keep the later ones in place: 12 gives "Button".
    static const char16_t* const names[] = {u"SysDateTimePick32",
                                            u"SysLink",
                                            u"SysMonthCal32",
                                            u"NativeFontCtl",
                                            u"msctls_progress32",
                                            u"ReBarWindow32",
                                            u"",
                                            u"msctls_statusbar32",
                                            u"ToolbarWindow32",
                                            u"tooltips_class32",
                                            u"msctls_trackbar32",
                                            u"msctls_updown32",
                                            u"Button",
                                            u"Edit",
                                            u"Static",
                                            u"ListBox",
                                            u"SysListView32",
                                            u"SysTreeView32",
                                            u"ScrollBar",
                                            u"SysIPAddress32",
                                            u"ComboBox",
                                            u"ComboBoxEx32",
                                            u"RICHEDIT50W"};
    // Rejects values outside the table, which are possible because kind is a plain int.
    if (kind < 0 || kind >= static_cast<int>(std::size(names)))
        return {};
    return names[kind];
}

namespace impl {

HwndControlImpl::HwndControlImpl(HWND window) : HwndControlImpl(window, GetDlgCtrlID(window)) {}

HwndControlImpl::HwndControlImpl(HWND window, int id) : m_id(id) { m_window = window; }

// The window itself is not destroyed here, only the hook is taken out. If it cannot be removed at
// once, a message is posted so that the matter is taken up later from the window's queue.
HwndControlImpl::~HwndControlImpl() {
    if (m_subclassed && m_window != nullptr && !Internal::EventHandler::Current().Unsubclass(m_window))
        PostMessageW(m_window, Internal::DetachMessage, 0, 0);
}

void HwndControlImpl::Create(HWND parent, int kind, int id, const std::u16string& text, DWORD style, int x, int y,
                             int width, int height) {
    m_id = id;
    const std::u16string name = NativeControlClass(kind);
    // As on the platform, a window that cannot be made leaves the control without one.
    m_window = CreateWindowExW(0, name.c_str(), text.c_str(), style | WS_CHILD | WS_VISIBLE, x, y, width, height,
                               parent, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr, nullptr);
    // Font, hook and theme all need a window, so they are skipped and m_window stays null.
    if (m_window == nullptr)
        return;
    UpdateDefaultFont();
    Subclass();
    ApplyNativeTheme(kind);
}

// Kinds without a case keep the look the system gives them.
void HwndControlImpl::ApplyNativeTheme(int kind) {
    const ThemeColors palette = GetThemeColors();
    const bool dark = IsDarkMode();
    switch (kind) {
    case ProgressBar:
        // Bar colours set by message are ignored while a visual style is active, so the theme has
        // to be removed for the two colour messages below to show.
        SetWindowTheme(m_window, u"", u""); // the classic bar, in the palette's colours
        RemoveExStyle(WS_EX_STATICEDGE);
        SendMessageW(m_window, PBM_SETBKCOLOR, 0, static_cast<LPARAM>(palette.controlBackground.ToColorRef()));
        SendMessageW(m_window, PBM_SETBARCOLOR, 0, static_cast<LPARAM>(palette.accentDark.ToColorRef()));
        break;
    case Button:
        if (dark) {
            SetWindowTheme(m_window, u"DarkMode_Explorer", nullptr);
            SendMessageW(m_window, WM_THEMECHANGED, 0, 0);
        }
        break;
    case Edit:
        // The sunken edge is removed first in every case. Dark mode and systems before Windows 10
        // then get a plain border, and light mode on Windows 10 or later gets the edge back.
        RemoveExStyle(WS_EX_CLIENTEDGE);
        if (dark) {
            RefreshDarkMode(true);
            SendMessageW(m_window, WM_THEMECHANGED, 0, 0);
            AddStyle(WS_BORDER);
        } else if (IsWindows10OrGreater()) {
            AddExStyle(WS_EX_CLIENTEDGE);
        } else {
            AddStyle(WS_BORDER);
        }
        break;
    case ComboBox:
        if (dark) {
            SetWindowTheme(m_window, u"DarkMode_CFD", u"ComboBox");
            SendMessageW(m_window, WM_THEMECHANGED, 0, 0);
        }
        // Applied in both modes, since the palette already follows the current theme.
        SetBackgroundColor(palette.controlBackground.ToColorRef());
        SetTextColor(palette.text.ToColorRef());
        UpdateWindow(m_window);
        break;
    default: break;
    }
}

void HwndControlImpl::Subclass() {
    // Makes repeated calls harmless. m_subclassed records whether the hook succeeded, so after a
    // failure a later call tries again and the destructor does not unhook.
    if (m_subclassed || m_window == nullptr)
        return;
    // Set before the hook goes in, so the first message delivered to this object already finds it.
    SetDefaultEvents(false);
    m_subclassed = Internal::EventHandler::Current().Subclass(m_window, this);
}

} // namespace impl
} // namespace UI

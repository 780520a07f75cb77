/*
 * Translates keys as XKB describes them into the numbers Windows uses. One function takes a
 * keysym, the meaning the layout gives a key, to a virtual key code; the other takes a keycode,
 * the place of the key on the board, to a scan code. Neither calls the other or keeps any state,
 * and both answer 0 for a key they do not know.
 */
#include "Backend.h"

#include <xkbcommon/xkbcommon-keysyms.h>

namespace Outside::User {

// Runs that are consecutive on both sides are converted by offset, so XKB_KEY_F5 gives VK_F1 + 4,
// which is VK_F5. The rest goes through the table, which lists punctuation by its unshifted
// keysym: semicolon gives VK_OEM_1, while colon ends at 0.
UINT VirtualKeyFromKeysym(std::uint32_t sym) {
    // Both cases of a letter give one virtual key: c and C both become 'A' + 2. Whether Shift was
    // down is lost here.
    if (sym >= XKB_KEY_a && sym <= XKB_KEY_z)
        return 'A' + (sym - XKB_KEY_a);
    if (sym >= XKB_KEY_A && sym <= XKB_KEY_Z)
        return 'A' + (sym - XKB_KEY_A);
    if (sym >= XKB_KEY_0 && sym <= XKB_KEY_9)
        return '0' + (sym - XKB_KEY_0);
    if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F24)
        return VK_F1 + (sym - XKB_KEY_F1);
    if (sym >= XKB_KEY_KP_0 && sym <= XKB_KEY_KP_9)
        return VK_NUMPAD0 + (sym - XKB_KEY_KP_0);
    switch (sym) {
    case XKB_KEY_BackSpace: return VK_BACK;
    case XKB_KEY_Tab:
    // XKB layouts commonly give this keysym for Shift+Tab; without it that combination would end
    // at 0.
    case XKB_KEY_ISO_Left_Tab: return VK_TAB;
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter: return VK_RETURN;
    // Left and right modifiers share the general code. The side can still be told from
    // ScanCodeOfKeycode, where right Ctrl is 0x11D and left Ctrl 0x1D.
    case XKB_KEY_Shift_L:
    case XKB_KEY_Shift_R: return VK_SHIFT;
    case XKB_KEY_Control_L:
    case XKB_KEY_Control_R: return VK_CONTROL;
    case XKB_KEY_Alt_L:
    case XKB_KEY_Alt_R:
    case XKB_KEY_ISO_Level3_Shift: return VK_MENU;
    case XKB_KEY_Pause: return VK_PAUSE;
    case XKB_KEY_Caps_Lock: return VK_CAPITAL;
    case XKB_KEY_Escape: return VK_ESCAPE;
    case XKB_KEY_space: return VK_SPACE;
    case XKB_KEY_Prior: return VK_PRIOR;
    case XKB_KEY_Next: return VK_NEXT;
    case XKB_KEY_End: return VK_END;
    case XKB_KEY_Home: return VK_HOME;
    case XKB_KEY_Left: return VK_LEFT;
    case XKB_KEY_Up: return VK_UP;
    case XKB_KEY_Right: return VK_RIGHT;
    case XKB_KEY_Down: return VK_DOWN;
    case XKB_KEY_Print: return VK_SNAPSHOT;
    case XKB_KEY_Insert: return VK_INSERT;
    case XKB_KEY_Delete:
    case XKB_KEY_KP_Delete: return VK_DELETE;
    // The keypad has keysyms of its own for its navigation meanings, so one key gives VK_NUMPAD7
    // or VK_HOME depending on the keysym that arrives.
    case XKB_KEY_KP_Home: return VK_HOME;
    case XKB_KEY_KP_Left: return VK_LEFT;
    case XKB_KEY_KP_Up: return VK_UP;
    case XKB_KEY_KP_Right: return VK_RIGHT;
    case XKB_KEY_KP_Down: return VK_DOWN;
    case XKB_KEY_KP_Prior: return VK_PRIOR;
    case XKB_KEY_KP_Next: return VK_NEXT;
    case XKB_KEY_KP_End: return VK_END;
    case XKB_KEY_KP_Begin: return VK_CLEAR;
    case XKB_KEY_KP_Insert: return VK_INSERT;
    case XKB_KEY_KP_Space: return VK_SPACE;
    case XKB_KEY_KP_Tab: return VK_TAB;
    case XKB_KEY_KP_Separator: return VK_SEPARATOR;
    case XKB_KEY_Super_L: return VK_LWIN;
    case XKB_KEY_Super_R: return VK_RWIN;
    case XKB_KEY_Menu: return VK_APPS;
    case XKB_KEY_KP_Multiply: return VK_MULTIPLY;
    case XKB_KEY_KP_Add: return VK_ADD;
    case XKB_KEY_KP_Subtract: return VK_SUBTRACT;
    case XKB_KEY_KP_Decimal: return VK_DECIMAL;
    case XKB_KEY_KP_Divide: return VK_DIVIDE;
    case XKB_KEY_Num_Lock: return VK_NUMLOCK;
    case XKB_KEY_Scroll_Lock: return VK_SCROLL;
    case XKB_KEY_semicolon: return VK_OEM_1;
    case XKB_KEY_equal: return VK_OEM_PLUS;
    case XKB_KEY_comma: return VK_OEM_COMMA;
    case XKB_KEY_minus: return VK_OEM_MINUS;
    case XKB_KEY_period: return VK_OEM_PERIOD;
    case XKB_KEY_slash: return VK_OEM_2;
    case XKB_KEY_grave: return VK_OEM_3;
    case XKB_KEY_bracketleft: return VK_OEM_4;
    case XKB_KEY_backslash: return VK_OEM_5;
    case XKB_KEY_bracketright: return VK_OEM_6;
    case XKB_KEY_apostrophe: return VK_OEM_7;
    default: return 0;
    }
}

UINT ScanCodeOfKeycode(std::uint32_t keycode) {
    // The subtraction below is unsigned and would wrap to a huge code for anything under 8.
    if (keycode < 8)
        return 0;
    // Linux input codes (X key codes less 8) of the main block, 1 (Escape) to 88 (F12),
    // are the PC set-1 scan codes; Num Lock among them is an extended key.
    constexpr UINT Extended = 0x100;
    const std::uint32_t code = keycode - 8;
    // Has to come before the range test, which would return a plain 0x45 for 69. That value
    // belongs to Pause (code 119), and only the extended bit keeps the two apart.
    if (code == 69)
        return Extended | 0x45;
    if (code >= 1 && code <= 88)
        return code;
    switch (code) {
    case 96: return Extended | 0x1C;  // keypad Enter
    case 97: return Extended | 0x1D;  // right Ctrl
    case 98: return Extended | 0x35;  // keypad /
    case 99: return Extended | 0x37;  // Print Screen
    case 100: return Extended | 0x38; // right Alt
    case 102: return Extended | 0x47; // Home
    case 103: return Extended | 0x48; // Up
    case 104: return Extended | 0x49; // Page Up
    case 105: return Extended | 0x4B; // Left
    case 106: return Extended | 0x4D; // Right
    case 107: return Extended | 0x4F; // End
    case 108: return Extended | 0x50; // Down
    case 109: return Extended | 0x51; // Page Down
    case 110: return Extended | 0x52; // Insert
    case 111: return Extended | 0x53; // Delete
    case 119: return 0x45;            // Pause
    case 125: return Extended | 0x5B; // left Windows key
    case 126: return Extended | 0x5C; // right Windows key
    case 127: return Extended | 0x5D; // Menu
    default: return 0;
    }
}

} // namespace Outside::User

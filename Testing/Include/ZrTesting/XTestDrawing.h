#pragma once

// The user's hands on a map editor through XTest: Ctrl held with a click or a key, a polygon
// drawn corner by corner, and text with letters the US keyboard lacks. Include it after the
// window system's headers: X11's macros (None, Bool, True) would rewrite them.

#include <ZrTesting/X11Client.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ZrTesting {

// A click at a point of a window with Ctrl held, with the given button, paced as the user
// makes it: the pointer first, then Ctrl, the button, and Ctrl let go last, once the server has
// passed the click on.
inline void CtrlClickIn(::Display* display, ::Window window, int x, int y, unsigned button = 1) {
    using namespace std::chrono_literals;
    int screenX = 0, screenY = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &screenX, &screenY, &child);
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    XTestFakeMotionEvent(display, DefaultScreen(display), screenX, screenY, CurrentTime);
    XFlush(display);
    std::this_thread::sleep_for(150ms);
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    XFlush(display);
    std::this_thread::sleep_for(150ms);
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XFlush(display);
    std::this_thread::sleep_for(80ms);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XFlush(display);
    ClickPassedOn(display);
    std::this_thread::sleep_for(150ms);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XFlush(display);
    std::this_thread::sleep_for(200ms);
}

// A key pressed with Ctrl held (Ctrl+S saves an editor).
inline void CtrlKey(::Display* display, KeySym key) {
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, CurrentTime);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XFlush(display);
}

// A polygon drawn on a focused map canvas as the editors take it: W for the drawing mode, each
// corner a click with Ctrl held, Ctrl with the right button on the last corner to end it.
inline void DrawPolygonIn(::Display* display, ::Window window, const std::vector<std::pair<int, int>>& corners) {
    using namespace std::chrono_literals;
    if (corners.empty())
        return;
    PressKey(display, XK_w);
    std::this_thread::sleep_for(500ms);
    for (const auto& [x, y] : corners)
        CtrlClickIn(display, window, x, y);
    CtrlClickIn(display, window, corners.back().first, corners.back().second, 3);
}

// A rectangle of the given half sides around a point, corner by corner.
inline void DrawRectangleIn(::Display* display, ::Window window, int x, int y, int halfWidth, int halfHeight) {
    DrawPolygonIn(display, window,
                  {{x - halfWidth, y + halfHeight},
                   {x + halfWidth, y + halfHeight},
                   {x + halfWidth, y - halfHeight},
                   {x - halfWidth, y - halfHeight}});
}

// Keys for letters the keyboard lacks, on key codes it leaves unused, and UTF-8 text typed key
// by key with them. Set before the program under test starts: it reads the keyboard's map once.
class ExtraLetters {
public:
    ExtraLetters(::Display* display, const std::vector<KeySym>& letters) : m_display(display) {
        int low = 0, high = 0, per = 0;
        XDisplayKeycodes(display, &low, &high);
        KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(low), high - low + 1, &per);
        int code = high;
        for (const KeySym letter : letters) {
            if (XKeysymToKeycode(display, letter) != 0)
                continue;
            while (code >= low && !std::all_of(map + (code - low) * per, map + (code - low + 1) * per,
                                               [](KeySym symbol) { return symbol == NoSymbol; }))
                --code;
            if (code < low)
                break;
            KeySym both[2] = {letter, letter};
            XChangeKeyboardMapping(display, code, 2, both, 1);
            m_letters[letter] = static_cast<KeyCode>(code);
            --code;
        }
        XFree(map);
        XSync(display, False);
    }

    // The text typed, with Shift where the keyboard puts a letter on its second level.
    void Type(const std::string& text) {
        for (std::size_t i = 0; i < text.size();) {
            const auto byte = static_cast<unsigned char>(text[i]);
            const int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
            char32_t point = length == 1 ? byte : byte & (0x7F >> length);
            for (int k = 1; k < length; ++k)
                point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            i += static_cast<std::size_t>(length);
            const KeySym symbol = point < 0x100 ? point : 0x01000000 | point;
            // Xlib's copy of the map does not know the keys just set.
            const KeyCode code = m_letters.count(symbol) != 0 ? m_letters[symbol] : XKeysymToKeycode(m_display, symbol);
            ASSERT_NE(code, 0) << "no key for U+" << std::hex << static_cast<unsigned>(point);
            int per = 0;
            KeySym* levels = XGetKeyboardMapping(m_display, code, 1, &per);
            const bool shift = m_letters.count(symbol) == 0 && levels[0] != symbol;
            XFree(levels);
            PressKeyCode(m_display, code, shift);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    }

private:
    ::Display* m_display;
    std::map<KeySym, KeyCode> m_letters;
};

} // namespace ZrTesting

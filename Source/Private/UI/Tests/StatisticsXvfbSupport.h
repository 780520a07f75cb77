#pragma once

// The X server, the graphics device and the helpers of the statistics window, dialog and
// image viewer tests: pumping with alertable waits (posted tasks run there), clicks through
// XTest and a script of steps that runs inside a modal loop.

#include <Graphics/GraphicsWrappers.h>
#include <Outside/Gdi/Utf16.h>
#include <Outside/User/User.h>

#include <gtest/gtest.h>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include "GraphicsDeviceSuite.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace StatisticsTesting {

// Messages and posted tasks of the thread until the condition holds (thirty seconds at most).
using ZrTesting::PumpAlertably;

// Runs every message and task that is due now.
inline void Settle() {
    for (int i = 0; i < 5; ++i)
        PumpAlertably([i, start = std::chrono::steady_clock::now()] {
            return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(10);
        });
}

inline POINT OnScreen(HWND window, int x, int y) {
    POINT point{x, y};
    ClientToScreen(window, &point);
    return point;
}

inline std::u16string WindowText(HWND window) {
    char16_t buffer[512] = {};
    GetWindowTextW(window, buffer, 512);
    return buffer;
}

// The children of a window whose text is the given one, in creation order.
inline std::vector<HWND> ChildrenWithText(HWND parent, const std::u16string& text) {
    struct Search {
        std::u16string Text;
        std::vector<HWND> Found;
    } search{text, {}};
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM lParam) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lParam);
            if (WindowText(child) == s->Text)
                s->Found.push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

inline HWND ChildWithText(HWND parent, const std::u16string& text) {
    const auto found = ChildrenWithText(parent, text);
    return found.empty() ? nullptr : found.front();
}

// Whether the window with the focus lies under a point of the screen.
inline bool FocusIsAt(POINT screen) {
    RECT rect{};
    HWND focus = GetFocus();
    return focus != nullptr && GetWindowRect(focus, &rect) && screen.x >= rect.left && screen.x < rect.right &&
           screen.y >= rect.top && screen.y < rect.bottom;
}

// Steps that run one after another from a thread timer, also inside modal loops; a step that
// returns false is asked again on the next tick.
class Script {
public:
    static void Run(std::vector<std::function<bool()>> steps) {
        s_steps = std::move(steps);
        s_next = 0;
        s_busy = false;
        s_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        SetTimer(nullptr, 0, 15, &Tick);
    }
    static bool Done() { return s_next >= s_steps.size(); }

private:
    static void Tick(HWND, UINT, UINT_PTR id, DWORD) {
        if (s_busy)
            return;
        if (Done()) {
            KillTimer(nullptr, id);
            return;
        }
        if (std::chrono::steady_clock::now() > s_deadline) {
            // A step that never comes true: close what is open rather than wait for ever.
            ADD_FAILURE() << "step " << s_next << " of the script never completed";
            s_next = s_steps.size();
            KillTimer(nullptr, id);
            if (HWND open = GetForegroundWindow(); open != nullptr)
                PostMessageW(open, WM_CLOSE, 0, 0);
            return;
        }
        s_busy = true;
        const bool done = s_steps[s_next]();
        s_busy = false;
        if (done)
            ++s_next;
    }
    static inline std::vector<std::function<bool()>> s_steps;
    static inline std::size_t s_next = 0;
    static inline bool s_busy = false;
    static inline std::chrono::steady_clock::time_point s_deadline;
};

// One X server and graphics device for a suite.
class XvfbSuite : public UITesting::GraphicsDeviceSuite {
protected:
    using GraphicsDeviceSuite::GraphicsDeviceSuite;
    static void SetUpTestSuite() { StartXServer({.screen = "1280x1024x24", .fonts = ZR_TEST_FONTS_CONF}); }

    bool Mapped(HWND window) {
        const ::Window native = ZRUser_GetNativeWindow(window);
        return PumpAlertably([&] { return ZrTesting::Viewable(m_display, native); });
    }
    // A left click through XTest at a client point of a window, with Ctrl held on request.
    void Click(HWND window, int x, int y, bool control = false) {
        const POINT point = OnScreen(window, x, y);
        const KeyCode ctrl = XKeysymToKeycode(m_display, XK_Control_L);
        if (control)
            XTestFakeKeyEvent(m_display, ctrl, True, CurrentTime);
        ZrTesting::ClickAt(m_display, point.x, point.y);
        if (control)
            XTestFakeKeyEvent(m_display, ctrl, False, CurrentTime);
        XFlush(m_display);
    }
    // Keys through XTest to the focused window.
    void Type(const std::vector<KeySym>& keys) {
        for (KeySym sym : keys) {
            const KeyCode code = XKeysymToKeycode(m_display, sym);
            XTestFakeKeyEvent(m_display, code, True, CurrentTime);
            XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        }
        XFlush(m_display);
    }
    void Focus(HWND topLevel) {
        XSetInputFocus(m_display, ZRUser_GetNativeWindow(topLevel), RevertToParent, CurrentTime);
        XSync(m_display, False);
    }
};

} // namespace StatisticsTesting

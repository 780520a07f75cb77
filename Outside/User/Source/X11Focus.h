#pragma once

// The X server's keyboard as the X11 back end sees it: which of its windows holds it, as the
// focus events said, where it is now, and the back end's requests for it. Called with the
// back end's lock held.

#include "Backend.h"

#include <X11/Xlib.h>

#include <chrono>
#include <deque>
#include <functional>

namespace Outside::User {

class X11Focus {
public:
    // `ours`: whether a window is one of the program's top-level windows.
    X11Focus(Display* display, ::Window root, std::function<bool(::Window)> ours)
        : m_display(display), m_root(root), m_ours(std::move(ours)) {}

    // Where the keyboard is now, seen from the window: on it or inside it (a GL subwindow), on
    // another of the program's, on no program's window (none, the root, the pointer's root, the
    // manager's own check window, where openbox puts the keys when it gives them to no client),
    // or on another program's.
    Backend::Keyboard Now(::Window native) const;
    // The same, without asking the server when the events said the window holds it.
    Backend::Keyboard From(::Window native) const {
        return native == m_focused ? Backend::Keyboard::Here : Now(native);
    }

    // Asks for the keys for the window. The server gives them only to a viewable window: one
    // still being mapped (by a slow manager) takes them when it shows (Shown), within 30 s and
    // unless another program has taken them meanwhile.
    void Want(::Window native);
    // The window was mapped or exposed.
    void Shown(::Window native);
    // The window goes or is hidden: it holds the keys no more.
    void Gone(::Window native);

    // What a focus event on one of the program's windows says.
    enum class Moved {
        Nothing,
        In,         // the window took the keys
        Out,        // another program took them
        OutToNobody // no program's window took them: the program may ask for them back
    };
    Moved Changed(const XFocusChangeEvent& focus);

private:
    void Give(bool late);

    Display* m_display;
    ::Window m_root;
    std::function<bool(::Window)> m_ours;
    ::Window m_focused = 0; // the window of ours holding the keys, as the focus events said
    ::Window m_wanted = 0;  // asked for the keys before the server showed it
    std::chrono::steady_clock::time_point m_wantedUntil{};
    // When the keys were asked back from no program's window: a few times a second at most, so
    // that a manager that keeps moving them away is not fought.
    std::deque<std::chrono::steady_clock::time_point> m_askedBack;
    mutable ::Window m_seen = 0; // the focus window Now read last
};

} // namespace Outside::User

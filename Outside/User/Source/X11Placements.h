#pragma once

// The places the X11 back end asked for its top-level windows, and what the configure events
// that come back say of them. Called with the back end's lock held.
//
// Under a reparenting manager the server's own (real) events carry the window's true size, in
// the frame's coordinates; the manager's synthetic events carry its place on the screen and
// the size as the manager knows it, and may come late: after the answer to a newer placement
// of ours was already sent, or answering an older one.

#include "Backend.h"

#include <X11/Xlib.h>

#include <deque>
#include <optional>
#include <unordered_map>

namespace Outside::User {

class X11Placements {
public:
    X11Placements(Display* display, ::Window root) : m_display(display), m_root(root) {}

    // The window was made where it stands.
    void Created(::Window native, const RECT& rect);
    // The program asks for a place; `serial` is the first request that asks it.
    void Asked(::Window native, const RECT& rect, unsigned long serial);
    void Gone(::Window native);
    // The last place asked for, or the window's last known place.
    const RECT* Requested(::Window native) const;

    // The window's new place on the screen when the event is news to the program, else none.
    std::optional<RECT> Configured(const XConfigureEvent& event);

private:
    struct Placement {
        RECT Requested{};         // the last place asked for, or the last one taken
        std::deque<SIZE> Pending; // sizes asked for, not yet seen in a real event
        unsigned long Serial = 0; // the first request of the last placement
        bool Answered = true;     // the last placement's outcome is known
        SIZE Real{};              // the size of the last real event
    };

    std::optional<RECT> Real(Placement& placement, const XConfigureEvent& event);
    std::optional<RECT> Synthetic(Placement& placement, const XConfigureEvent& event);
    // Whether the manager holds the window to the size instead of the one asked for: in a
    // maximised or full-screen state, or by its size hints.
    bool HeldTo(::Window native, const RECT& asked, int width, int height);

    Display* m_display;
    ::Window m_root;
    std::unordered_map<::Window, Placement> m_placements;
};

} // namespace Outside::User

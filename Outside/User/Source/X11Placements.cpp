#include "X11Placements.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace Outside::User {

namespace {

// Whether the server made the event before it had the request of that serial (serials wrap).
bool Before(unsigned long serial, unsigned long request) { return static_cast<long>(serial - request) < 0; }

bool SizeIs(const RECT& rect, int width, int height) {
    return rect.right - rect.left == width && rect.bottom - rect.top == height;
}

bool HasAtom(const Atom* atoms, unsigned long count, Display* display, const char* name) {
    const Atom atom = XInternAtom(display, name, True);
    return atom != None && std::find(atoms, atoms + count, atom) != atoms + count;
}

// Takes the sizes asked for up to this one off the list; false where it was not asked for.
bool TakeAsked(std::deque<SIZE>& pending, int width, int height) {
    const auto asked = std::find_if(pending.begin(), pending.end(),
                                    [&](const SIZE& size) { return size.cx == width && size.cy == height; });
    if (asked == pending.end())
        return false;
    pending.erase(pending.begin(), asked + 1);
    return true;
}

// The size within the window's least and greatest sizes, where it has them.
int Limited(int size, bool limited, int least, int greatest, bool bounded) {
    if (bounded && greatest > 0)
        size = std::min(size, greatest);
    if (limited && least > 0)
        size = std::max(size, least);
    return size;
}

} // namespace

void X11Placements::Created(::Window native, const RECT& rect) {
    Placement& placement = m_placements[native];
    placement = {};
    placement.Requested = rect;
    placement.Real = {rect.right - rect.left, rect.bottom - rect.top};
}

void X11Placements::Asked(::Window native, const RECT& rect, unsigned long serial) {
    Placement& placement = m_placements[native];
    placement.Requested = rect;
    // Each placement comes back as a configure event, maybe after later ones were asked for.
    if (placement.Pending.size() >= 64)
        placement.Pending.pop_front();
    placement.Pending.push_back({rect.right - rect.left, rect.bottom - rect.top});
    placement.Serial = serial;
    placement.Answered = false;
}

void X11Placements::Gone(::Window native) { m_placements.erase(native); }

const RECT* X11Placements::Requested(::Window native) const {
    const auto found = m_placements.find(native);
    return found != m_placements.end() ? &found->second.Requested : nullptr;
}

std::optional<RECT> X11Placements::Configured(const XConfigureEvent& event) {
    Placement& placement = m_placements[event.window];
    return event.send_event ? Synthetic(placement, event) : Real(placement, event);
}

// Our own placements come back too, possibly after a newer one: only a size we did not ask
// for is news. The place is the frame's inside: the screen's is asked of the server.
std::optional<RECT> X11Placements::Real(Placement& placement, const XConfigureEvent& event) {
    placement.Real = {event.width, event.height};
    const bool ours = TakeAsked(placement.Pending, event.width, event.height);
    // Made before the server had our last placement, or a size still to come from our own
    // placements: not the window's size now.
    if (Before(event.serial, placement.Serial) || (ours && !placement.Pending.empty()))
        return std::nullopt;
    placement.Answered = true;
    if (SizeIs(placement.Requested, event.width, event.height))
        return std::nullopt;
    int x = 0, y = 0;
    ::Window child;
    XTranslateCoordinates(m_display, event.window, m_root, 0, 0, &x, &y, &child);
    placement.Requested = {x, y, x + event.width, y + event.height};
    return placement.Requested;
}

// A manager's event, in the screen's coordinates: news when it tells of the window after our
// last placement, with the size the window had when it was sent, and that size is the one we
// asked for, one the manager holds the window to, or our placement was already answered.
// Otherwise it is the late answer to an older placement (openbox answers a placement whose
// size its size hints already made with a synthetic event, which can come after we asked for
// the next).
std::optional<RECT> X11Placements::Synthetic(Placement& placement, const XConfigureEvent& event) {
    if (Before(event.serial, placement.Serial) || event.width != placement.Real.cx || event.height != placement.Real.cy)
        return std::nullopt;
    if (!placement.Answered && !SizeIs(placement.Requested, event.width, event.height)) {
        if (!HeldTo(event.window, placement.Requested, event.width, event.height))
            return std::nullopt;
        // The manager keeps the window at this size, whatever we asked for meanwhile.
        placement.Pending.clear();
    }
    // A placement that kept the size (a move) is answered by the manager alone.
    TakeAsked(placement.Pending, event.width, event.height);
    placement.Answered = true;
    placement.Requested = {event.x, event.y, event.x + event.width, event.y + event.height};
    return placement.Requested;
}

bool X11Placements::HeldTo(::Window native, const RECT& asked, int width, int height) {
    bool full = false, wide = false, tall = false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom state = XInternAtom(m_display, "_NET_WM_STATE", True);
    if (state != None &&
        XGetWindowProperty(m_display, native, state, 0, 32, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr && format == 32) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        full = HasAtom(atoms, count, m_display, "_NET_WM_STATE_FULLSCREEN");
        wide = HasAtom(atoms, count, m_display, "_NET_WM_STATE_MAXIMIZED_HORZ");
        tall = HasAtom(atoms, count, m_display, "_NET_WM_STATE_MAXIMIZED_VERT");
    }
    if (data != nullptr)
        XFree(data);
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(m_display, native, &hints, &supplied) == 0)
        hints.flags = 0;
    const bool least = (hints.flags & PMinSize) != 0, greatest = (hints.flags & PMaxSize) != 0;
    const int askedWidth = Limited(asked.right - asked.left, least, hints.min_width, hints.max_width, greatest);
    const int askedHeight = Limited(asked.bottom - asked.top, least, hints.min_height, hints.max_height, greatest);
    return (full || wide || width == askedWidth) && (full || tall || height == askedHeight);
}

} // namespace Outside::User

#include "X11Focus.h"

#include "X11Frames.h"

namespace Outside::User {

Backend::Keyboard X11Focus::Now(::Window native) const {
    ::Window& focus = m_seen;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == m_root)
        return Backend::Keyboard::Nobody;
    bool inOurs = false;
    ::Window at = focus;
    for (int depth = 0; depth < 8 && at != None && at != m_root; ++depth) {
        if (at == native)
            return Backend::Keyboard::Here;
        inOurs = inOurs || m_ours(at);
        ::Window top = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(m_display, at, &top, &parent, &children, &count) == 0)
            break;
        if (children != nullptr)
            XFree(children);
        at = parent;
    }
    if (inOurs)
        return Backend::Keyboard::Ours;
    const ::Window check = WindowManagerCheck(m_display, m_root);
    return check != 0 && focus == check ? Backend::Keyboard::Nobody : Backend::Keyboard::Elsewhere;
}

void X11Focus::Want(::Window native) {
    XRaiseWindow(m_display, native);
    m_wanted = native;
    m_wantedUntil = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    Give(false);
}

void X11Focus::Shown(::Window native) {
    if (native == m_wanted)
        Give(true);
}

void X11Focus::Gone(::Window native) {
    if (m_focused == native)
        m_focused = 0;
    if (m_wanted == native)
        m_wanted = 0;
}

void X11Focus::Give(bool late) {
    const ::Window native = m_wanted;
    if (native == 0)
        return;
    XWindowAttributes attributes{};
    if (std::chrono::steady_clock::now() > m_wantedUntil || !XGetWindowAttributes(m_display, native, &attributes)) {
        m_wanted = 0;
        return;
    }
    if (attributes.map_state != IsViewable)
        return;
    m_wanted = 0;
    if (late && Now(native) == Backend::Keyboard::Elsewhere)
        return;
    XSetInputFocus(m_display, native, RevertToParent, CurrentTime);
}

X11Focus::Moved X11Focus::Changed(const XFocusChangeEvent& focus) {
    if (focus.type == FocusIn) {
        // The manager's focus (a new window, a click on a frame, a switch of windows); the
        // pointer's focus of a PointerRoot server is none of ours. A focus already moved on (to
        // a box this program opened since) is not taken back.
        if ((focus.mode != NotifyNormal && focus.mode != NotifyWhileGrabbed) || focus.detail == NotifyPointer ||
            focus.detail == NotifyPointerRoot || focus.detail == NotifyDetailNone ||
            Now(focus.window) != Backend::Keyboard::Here)
            return Moved::Nothing;
        m_focused = focus.window;
        return Moved::In;
    }
    if (focus.mode != NotifyNormal || focus.detail == NotifyInferior)
        return Moved::Nothing;
    if (m_focused == focus.window)
        m_focused = 0;
    switch (Now(focus.window)) {
    case Backend::Keyboard::Here:
    case Backend::Keyboard::Ours: return Moved::Nothing;
    case Backend::Keyboard::Elsewhere: return Moved::Out;
    case Backend::Keyboard::Nobody: break;
    }
    // Only the manager's fallback to no client is asked back: the keys of a window hidden
    // without a manager revert to the root, and a program that drops them (none) means it.
    if (m_seen == None)
        return Moved::Nothing;
    if (m_seen == PointerRoot || m_seen == m_root)
        return Moved::Out;
    const auto now = std::chrono::steady_clock::now();
    while (!m_askedBack.empty() && now - m_askedBack.front() > std::chrono::seconds(1))
        m_askedBack.pop_front();
    if (m_askedBack.size() >= 4)
        return Moved::Out;
    m_askedBack.push_back(now);
    return Moved::OutToNobody;
}

} // namespace Outside::User

#include "Backend.h"
#include "X11Focus.h"
#include "X11Frames.h"
#include "X11Placements.h"
#include "X11Text.h"

#include <Outside/System/ThreadContext.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <cairo.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unordered_map>
#include <vector>

namespace Outside::User {
namespace {

// Errors of requests on windows that are gone or not yet viewable are expected
// (focus on a window being mapped); they must not end the process.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// Whether a request failed while this handler was in place (attaching shared memory).
std::atomic<bool> g_requestFailed{false};
int NoteError(Display*, XErrorEvent*) {
    g_requestFailed = true;
    return 0;
}

// A lost connection (the server went away) leaves the windows without a screen;
// the process goes on, the back end makes no more requests, and waits for window input
// end with an error. Xlib may find the loss inside any request, so the mark is set first.
std::atomic<bool> g_connectionLost{false};
int ConnectionLost(Display*) {
    g_connectionLost = true;
    return 0;
}
void ConnectionLostExit(Display*, void*) { g_connectionLost = true; }
// A display whose connection is lost is not closed (Xlib's state of it is broken); it stays
// reachable here.
Display* g_lostDisplay = nullptr;

// Window surfaces in shared memory: the key of their segment, and the back end that attached
// them while it lives (a surface may outlive it).
const cairo_user_data_key_t g_segmentKey{};
std::mutex g_segmentsMutex;
const void* g_liveBackend = nullptr;

// The back end's lock. A call made under it may read events off the socket into Xlib's
// queue, where the threads that wait on the socket do not see them: its release wakes them.
class DisplayLock {
public:
    explicit DisplayLock(Display* display) : m_display(display) {}
    void lock() { m_mutex.lock(); }
    void unlock() {
        m_mutex.unlock();
        // Only what Xlib holds already: no round trip.
        if (!g_connectionLost && XEventsQueued(m_display, QueuedAlready) > 0)
            ZRSystem_WakeInputThreads(ConnectionNumber(m_display));
    }

private:
    std::mutex m_mutex;
    Display* m_display;
};

class X11Backend final : public Backend {
public:
    explicit X11Backend(Display* display) : m_mutex(display), m_display(display) {
        {
            std::lock_guard live(g_segmentsMutex);
            g_liveBackend = this;
        }
        m_screen = DefaultScreen(display);
        m_root = RootWindow(display, m_screen);
        m_visual = DefaultVisual(display, m_screen);
        m_depth = DefaultDepth(display, m_screen);
        m_deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
        m_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
        m_netName = XInternAtom(display, "_NET_WM_NAME", False);
        m_utf8 = XInternAtom(display, "UTF8_STRING", False);
        m_opacity = XInternAtom(display, "_NET_WM_WINDOW_OPACITY", False);
        m_gc = XCreateGC(display, m_root, 0, nullptr);
        m_clipboardAtom = XInternAtom(display, "CLIPBOARD", False);
        m_targets = XInternAtom(display, "TARGETS", False);
        m_transfer = XInternAtom(display, "ZR_SELECTION", False);
        XSetWindowAttributes attributes{};
        m_clipboardWindow =
            XCreateWindow(display, m_root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, &attributes);
        // Held keys repeat as presses alone, as key-down messages with the repeat bit.
        XkbSetDetectableAutoRepeat(display, True, nullptr);
        m_dpi = ReadDpi(display);
        xcb_connection_t* xcb = XGetXCBConnection(display);
        m_context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (m_context != nullptr && xcb != nullptr &&
            xkb_x11_setup_xkb_extension(xcb, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                        XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
            const int32_t device = xkb_x11_get_core_keyboard_device_id(xcb);
            if (device >= 0)
                m_keymap = xkb_x11_keymap_new_from_device(m_context, xcb, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
        }
        if (m_keymap == nullptr && m_context != nullptr) {
            const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
            m_keymap = xkb_keymap_new_from_names(m_context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        }
    }

    ~X11Backend() override {
        {
            std::lock_guard live(g_segmentsMutex);
            g_liveBackend = nullptr;
        }
        if (g_connectionLost) {
            xkb_keymap_unref(m_keymap);
            xkb_context_unref(m_context);
            g_lostDisplay = m_display;
            return;
        }
        DropShared();
        for (auto& entry : m_cursors)
            XFreeCursor(m_display, entry.second);
        XFreeGC(m_display, m_gc);
        XDestroyWindow(m_display, m_clipboardWindow);
        xkb_keymap_unref(m_keymap);
        xkb_context_unref(m_context);
        XCloseDisplay(m_display);
    }

    const char* Name() const override { return "x11"; }

    unsigned long CreateTop(HWND window, const RECT& rect, const std::string& title, bool popup) override {
        std::lock_guard lock(m_mutex);
        if (g_connectionLost)
            return 0;
        const unsigned width = static_cast<unsigned>(std::max<LONG>(1, rect.right - rect.left));
        const unsigned height = static_cast<unsigned>(std::max<LONG>(1, rect.bottom - rect.top));
        XSetWindowAttributes attributes{};
        attributes.background_pixmap = None;
        attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                                PointerMotionMask | LeaveWindowMask | StructureNotifyMask | FocusChangeMask;
        attributes.bit_gravity = NorthWestGravity;
        // A pop-up without a caption (a drop-down list) is placed by us, not the window manager.
        attributes.override_redirect = popup ? True : False;
        const ::Window native =
            XCreateWindow(m_display, m_root, rect.left, rect.top, width, height, 0, m_depth, InputOutput, m_visual,
                          CWBackPixmap | CWEventMask | CWBitGravity | CWOverrideRedirect, &attributes);
        if (native == 0)
            return 0;
        XSetWMProtocols(m_display, native, &m_deleteWindow, 1);
        // A place asked of a window manager is the window's own, not its frame's: the frame
        // goes around the window where it stands (a resize does not move it by the title bar).
        if (!popup)
            WriteStaticGravity(m_display, native);
        WriteTitle(m_display, native, title, m_netName, m_utf8);
        if (!popup)
            WriteIdentity(m_display, native);
        m_windows[native] = window;
        m_placements.Created(
            native, {rect.left, rect.top, rect.left + static_cast<LONG>(width), rect.top + static_cast<LONG>(height)});
        XFlush(m_display);
        return native;
    }

    void SetDecorated(unsigned long native, bool decorated) override {
        std::lock_guard lock(m_mutex);
        if (g_connectionLost)
            return;
        X11Frame& frame = m_frames[native];
        frame.Decorated = decorated;
        WriteFrameHints(m_display, native, frame);
        XFlush(m_display);
    }

    void SetFrameOffer(unsigned long native, const FrameOffer& offer) override {
        std::lock_guard lock(m_mutex);
        if (g_connectionLost)
            return;
        X11Frame& frame = m_frames[native];
        frame.Fixed = offer.Fixed;
        frame.Resize = offer.Resize;
        frame.Minimize = offer.Minimize;
        frame.Maximize = offer.Maximize;
        frame.Close = offer.Close;
        WriteFrameHints(m_display, native, frame);
        WriteWindowType(m_display, native, offer.Fixed || (!offer.Minimize && !offer.Maximize));
        if (const RECT* requested = m_placements.Requested(native))
            WriteSizeLimits(m_display, native, frame, requested->right - requested->left,
                            requested->bottom - requested->top);
        XFlush(m_display);
    }

    void DestroyTop(unsigned long native) override {
        std::lock_guard lock(m_mutex);
        m_focus.Gone(native);
        m_windows.erase(native);
        m_placements.Gone(native);
        m_frames.erase(native);
        if (g_connectionLost)
            return;
        XDestroyWindow(m_display, native);
        XFlush(m_display);
    }

    void ShowTop(unsigned long native, bool show) override {
        std::vector<XConfigureEvent> configured;
        HWND window = nullptr;
        {
            std::lock_guard lock(m_mutex);
            if (g_connectionLost)
                return;
            if (!show) {
                m_focus.Gone(native);
                XUnmapWindow(m_display, native);
                XFlush(m_display);
                return;
            }
            XWindowAttributes attributes{};
            const bool unmapped =
                XGetWindowAttributes(m_display, native, &attributes) && attributes.map_state == IsUnmapped;
            XMapRaised(m_display, native);
            XFlush(m_display);
            // As on the platform, the window shows where it stands once this returns: under a
            // window manager its place is known only when the manager has mapped it.
            XWMHints* hints = XGetWMHints(m_display, native);
            const bool iconic =
                hints != nullptr && (hints->flags & StateHint) != 0 && hints->initial_state == IconicState;
            if (hints != nullptr)
                XFree(hints);
            if (!unmapped || iconic || !WaitMapped(native, configured))
                return;
            const auto found = m_windows.find(native);
            window = found != m_windows.end() ? found->second : nullptr;
        }
        if (window != nullptr)
            for (const XConfigureEvent& event : configured)
                Configured(window, event);
    }

    void PlaceTop(unsigned long native, const RECT& rect) override {
        std::lock_guard lock(m_mutex);
        if (g_connectionLost)
            return;
        m_placements.Asked(native,
                           {rect.left, rect.top, rect.left + std::max<LONG>(1, rect.right - rect.left),
                            rect.top + std::max<LONG>(1, rect.bottom - rect.top)},
                           NextRequest(m_display));
        const unsigned width = static_cast<unsigned>(std::max<LONG>(1, rect.right - rect.left));
        const unsigned height = static_cast<unsigned>(std::max<LONG>(1, rect.bottom - rect.top));
        // A place the program chose before the window maps is kept by a window manager as it
        // maps it (a mapped window is moved by the request itself).
        XWindowAttributes attributes{};
        const bool unmapped =
            XGetWindowAttributes(m_display, native, &attributes) && attributes.map_state == IsUnmapped;
        XSizeHints* hints = unmapped ? XAllocSizeHints() : nullptr;
        if (hints != nullptr) {
            long supplied = 0;
            XGetWMNormalHints(m_display, native, hints, &supplied);
            hints->flags |= PPosition | PSize;
            hints->x = rect.left;
            hints->y = rect.top;
            hints->width = static_cast<int>(width);
            hints->height = static_cast<int>(height);
            XSetWMNormalHints(m_display, native, hints);
            XFree(hints);
        }
        // A window of a fixed size takes the new one as its only size first: the manager holds
        // a request to the limits it knows.
        if (const auto frame = m_frames.find(native); frame != m_frames.end())
            WriteSizeLimits(m_display, native, frame->second, static_cast<long>(width), static_cast<long>(height));
        XMoveResizeWindow(m_display, native, rect.left, rect.top, width, height);
        XFlush(m_display);
    }

    bool ScreenRect(RECT& screen) override {
        std::lock_guard lock(m_mutex);
        if (g_connectionLost)
            return false;
        screen = {0, 0, DisplayWidth(m_display, m_screen), DisplayHeight(m_display, m_screen)};
        return true;
    }

    bool WorkArea(RECT& area) override {
        std::lock_guard lock(m_mutex);
        if (g_connectionLost)
            return false;
        area = {0, 0, DisplayWidth(m_display, m_screen), DisplayHeight(m_display, m_screen)};
        // A window manager publishes the area its panels leave free, one per desktop.
        const Atom workArea = XInternAtom(m_display, "_NET_WORKAREA", True);
        if (workArea == None || !WindowManagerRunning(m_display, m_root))
            return true;
        long values[4];
        if (ReadLongs(m_display, m_root, workArea, XA_CARDINAL, values, 4) && values[2] > 0 && values[3] > 0)
            area = {static_cast<LONG>(values[0]), static_cast<LONG>(values[1]),
                    static_cast<LONG>(values[0] + values[2]), static_cast<LONG>(values[1] + values[3])};
        return true;
    }

    bool FrameExtents(unsigned long native, RECT& extents) override {
        std::lock_guard lock(m_mutex);
        if (g_connectionLost || !WindowManagerRunning(m_display, m_root))
            return false;
        const Atom property = XInternAtom(m_display, "_NET_FRAME_EXTENTS", True);
        // Left, right, top, bottom (EWMH).
        long values[4];
        if (property == None || !ReadLongs(m_display, native, property, XA_CARDINAL, values, 4))
            return false;
        extents = {static_cast<LONG>(values[0]), static_cast<LONG>(values[2]), static_cast<LONG>(values[1]),
                   static_cast<LONG>(values[3])};
        return true;
    }

    void MaximizeTop(unsigned long native) override { SetMaximized(native, true); }
    void UnmaximizeTop(unsigned long native) override { SetMaximized(native, false); }

    void SetMaximized(unsigned long native, bool maximize) {
        std::lock_guard lock(m_mutex);
        if (g_connectionLost || !WindowManagerRunning(m_display, m_root))
            return;
        const Atom state = XInternAtom(m_display, "_NET_WM_STATE", False);
        const Atom maximized[2] = {XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                                   XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
        // An unmapped window carries the state into its mapping; a mapped one asks the manager.
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(m_display, native, &attributes) && attributes.map_state == IsUnmapped) {
            if (maximize)
                XChangeProperty(m_display, native, state, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(maximized), 2);
            else
                XDeleteProperty(m_display, native, state);
        } else {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = native;
            event.xclient.message_type = state;
            event.xclient.format = 32;
            event.xclient.data.l[0] = maximize ? 1 : 0; // add or remove
            event.xclient.data.l[1] = static_cast<long>(maximized[0]);
            event.xclient.data.l[2] = static_cast<long>(maximized[1]);
            event.xclient.data.l[3] = 1; // a normal application
            XSendEvent(m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        }
        XFlush(m_display);
    }

    void SetIconic(unsigned long native, bool iconic) override {
        std::lock_guard lock(m_mutex);
        if (g_connectionLost)
            return;
        XWindowAttributes attributes{};
        const bool unmapped =
            XGetWindowAttributes(m_display, native, &attributes) && attributes.map_state == IsUnmapped;
        if (iconic && !unmapped) {
            // ICCCM's WM_CHANGE_STATE request to the manager; without one nothing changes.
            XIconifyWindow(m_display, native, m_screen);
        } else {
            // The state the window takes when it maps next (a manager reads it then).
            XWMHints* hints = XGetWMHints(m_display, native);
            XWMHints fresh{};
            XWMHints* target = hints != nullptr ? hints : &fresh;
            target->flags |= StateHint;
            target->initial_state = iconic ? IconicState : NormalState;
            XSetWMHints(m_display, native, target);
            if (hints != nullptr)
                XFree(hints);
        }
        XFlush(m_display);
    }

    void SetIcons(unsigned long native, const std::vector<unsigned long>& icons) override {
        std::lock_guard lock(m_mutex);
        if (g_connectionLost)
            return;
        const Atom property = XInternAtom(m_display, "_NET_WM_ICON", False);
        if (icons.empty())
            XDeleteProperty(m_display, native, property);
        else
            XChangeProperty(m_display, native, property, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(icons.data()), static_cast<int>(icons.size()));
        XFlush(m_display);
    }

    void SetTitle(unsigned long native, const std::string& title) override {
        std::lock_guard lock(m_mutex);
        if (g_connectionLost)
            return;
        WriteTitle(m_display, native, title, m_netName, m_utf8);
        XFlush(m_display);
    }

    void SetOpacity(unsigned long native, std::uint8_t alpha) override {
        std::lock_guard lock(m_mutex);
        if (g_connectionLost)
            return;
        const unsigned long value = static_cast<unsigned long>(alpha) * 0x01010101ul;
        XChangeProperty(m_display, native, m_opacity, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
        XFlush(m_display);
    }

    void SetTransientFor(unsigned long native, unsigned long owner) override {
        std::lock_guard lock(m_mutex);
        if (g_connectionLost)
            return;
        if (owner != 0)
            XSetTransientForHint(m_display, native, owner);
        else
            XDeleteProperty(m_display, native, XA_WM_TRANSIENT_FOR);
        XFlush(m_display);
    }

    void StackBelow(unsigned long popup, unsigned long framed) override {
        std::lock_guard lock(m_mutex);
        if (g_connectionLost)
            return;
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(m_display, popup, &attributes) || !attributes.override_redirect ||
            attributes.map_state != IsViewable)
            return;
        const ::Window frame = FrameOf(framed);
        if (frame == framed)
            return; // no manager's frame: mapped raised, it is above already
        XWindowChanges changes{};
        changes.sibling = frame;
        changes.stack_mode = Below;
        XConfigureWindow(m_display, popup, CWSibling | CWStackMode, &changes);
        XFlush(m_display);
    }

    void Focus(unsigned long native) override {
        std::lock_guard lock(m_mutex);
        if (g_connectionLost)
            return;
        m_focus.Want(native);
        XFlush(m_display);
    }

    Keyboard KeyboardFrom(unsigned long native) override {
        std::lock_guard lock(m_mutex);
        return g_connectionLost ? Keyboard::Here : m_focus.From(native);
    }

    void SetCursor(unsigned long native, int cursorId) override {
        unsigned shape = XC_left_ptr;
        switch (cursorId) {
        case 32513: shape = XC_xterm; break;
        case 32514: shape = XC_watch; break;
        case 32515: shape = XC_crosshair; break;
        case 32516: shape = XC_sb_up_arrow; break;
        case 32642: shape = XC_bottom_right_corner; break;
        case 32643: shape = XC_bottom_left_corner; break;
        case 32644: shape = XC_sb_h_double_arrow; break;
        case 32645: shape = XC_sb_v_double_arrow; break;
        case 32646: shape = XC_fleur; break;
        case 32648: shape = XC_X_cursor; break;
        case 32649: shape = XC_hand2; break;
        default: break;
        }
        std::lock_guard lock(m_mutex);
        if (g_connectionLost)
            return;
        Cursor& cursor = m_cursors[shape];
        if (cursor == 0)
            cursor = XCreateFontCursor(m_display, shape);
        XDefineCursor(m_display, native, cursor);
        XFlush(m_display);
    }

    void Present(unsigned long native, cairo_surface_t* surface, const RECT& rect) override {
        std::lock_guard lock(m_mutex);
        if (g_connectionLost)
            return;
        const int width = cairo_image_surface_get_width(surface);
        const int height = cairo_image_surface_get_height(surface);
        const int left = std::max<int>(0, rect.left), top = std::max<int>(0, rect.top);
        const int right = std::min<int>(width, rect.right), bottom = std::min<int>(height, rect.bottom);
        if (right <= left || bottom <= top)
            return;
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* pixels = cairo_image_surface_get_data(surface);
        // A surface in a segment of its own goes to the server as it is.
        if (auto* own = static_cast<SurfaceSegment*>(cairo_surface_get_user_data(surface, &g_segmentKey))) {
            XImage* image =
                XShmCreateImage(m_display, m_visual, static_cast<unsigned>(m_depth), ZPixmap, own->info.shmaddr,
                                &own->info, static_cast<unsigned>(width), static_cast<unsigned>(height));
            if (image != nullptr && image->bytes_per_line == stride) {
                XShmPutImage(m_display, native, m_gc, image, left, top, left, top, static_cast<unsigned>(right - left),
                             static_cast<unsigned>(bottom - top), False);
                XDestroyImage(image);
                // The window's next drawing writes the segment: the server must be done with it.
                if (!g_connectionLost)
                    XSync(m_display, False);
                return;
            }
            if (image != nullptr)
                XDestroyImage(image);
        }
        // Through shared memory when the server offers it (a local server): the pixels do
        // not travel through the socket.
        if (XShmSegmentInfo* shared = SharedFor(static_cast<size_t>(right - left) * (bottom - top) * 4)) {
            XImage* image =
                XShmCreateImage(m_display, m_visual, static_cast<unsigned>(m_depth), ZPixmap, shared->shmaddr, shared,
                                static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top));
            if (image != nullptr) {
                for (int y = top; y < bottom; ++y)
                    std::memcpy(image->data + static_cast<size_t>(y - top) * image->bytes_per_line,
                                pixels + static_cast<size_t>(y) * stride + static_cast<size_t>(left) * 4,
                                static_cast<size_t>(right - left) * 4);
                XShmPutImage(m_display, native, m_gc, image, 0, 0, left, top, static_cast<unsigned>(right - left),
                             static_cast<unsigned>(bottom - top), False);
                XDestroyImage(image);
                // The segment is written again at the next present: the server must be done with it.
                if (!g_connectionLost)
                    XSync(m_display, False);
                return;
            }
        }
        XImage* image = XCreateImage(m_display, m_visual, static_cast<unsigned>(m_depth), ZPixmap, 0,
                                     reinterpret_cast<char*>(const_cast<unsigned char*>(pixels)),
                                     static_cast<unsigned>(width), static_cast<unsigned>(height), 32, stride);
        if (image == nullptr)
            return;
        XPutImage(m_display, native, m_gc, image, left, top, left, top, static_cast<unsigned>(right - left),
                  static_cast<unsigned>(bottom - top));
        image->data = nullptr; // the surface keeps its pixels
        XDestroyImage(image);
        XFlush(m_display);
    }

    void Pump() override {
        // Events are taken under the lock and routed after it, since routing takes the window lock.
        // Routing may wait for replies, and Xlib queues the events that come meanwhile:
        // read again until nothing is left.
        for (;;) {
            std::vector<XEvent> events;
            {
                std::lock_guard lock(m_mutex);
                while (!g_connectionLost && XPending(m_display) > 0) {
                    XEvent event;
                    XNextEvent(m_display, &event);
                    events.push_back(event);
                }
            }
            if (events.empty())
                return;
            for (std::size_t i = 0; i < events.size(); ++i) {
                m_batch = &events;
                m_batchNext = i + 1;
                Route(events[i]);
            }
            m_batch = nullptr;
        }
    }

    // The server's keys as the focus moves: those it holds no longer go up here, but for the keys
    // whose events are still to be routed (later in this batch, or queued since).
    void KeysHeld(HWND window) {
        std::bitset<256> down, pending;
        {
            std::lock_guard lock(m_mutex);
            if (g_connectionLost)
                return;
            char keys[32] = {};
            XQueryKeymap(m_display, keys);
            for (int code = 0; code < 256; ++code)
                down[code] = (keys[code / 8] & (1 << (code % 8))) != 0;
            // The reply came after every event made before it: those are queued by now.
            XEvent unused;
            XCheckIfEvent(m_display, &unused, &NoteKeyEvent, reinterpret_cast<XPointer>(&pending));
        }
        if (m_batch != nullptr)
            for (std::size_t i = m_batchNext; i < m_batch->size(); ++i)
                if (const XEvent& later = (*m_batch)[i]; later.type == KeyPress || later.type == KeyRelease)
                    pending[later.xkey.keycode & 0xFF] = true;
        RouteKeysHeld(window, down, pending);
    }
    // Looks at a queued event and leaves it there.
    static Bool NoteKeyEvent(Display*, XEvent* event, XPointer data) {
        if (event->type == KeyPress || event->type == KeyRelease)
            (*reinterpret_cast<std::bitset<256>*>(data))[event->xkey.keycode & 0xFF] = true;
        return False;
    }

    int Descriptor() const override { return g_connectionLost ? -1 : ConnectionNumber(m_display); }
    bool EventsQueued() override { return !g_connectionLost && XEventsQueued(m_display, QueuedAlready) > 0; }
    bool Lost() const override { return g_connectionLost; }
    unsigned SystemDpi() const override { return m_dpi; }
    xkb_keymap* Keymap() const override { return m_keymap; }

    void SetClipboard(const std::string& text) override {
        std::lock_guard lock(m_mutex);
        m_clipboard = text;
        if (g_connectionLost)
            return;
        XSetSelectionOwner(m_display, m_clipboardAtom, m_clipboardWindow, CurrentTime);
        XFlush(m_display);
    }

    std::string GetClipboard() override {
        std::lock_guard lock(m_mutex);
        if (g_connectionLost)
            return {};
        const ::Window owner = XGetSelectionOwner(m_display, m_clipboardAtom);
        if (owner == m_clipboardWindow)
            return m_clipboard;
        if (owner == 0)
            return {};
        XDeleteProperty(m_display, m_clipboardWindow, m_transfer);
        XConvertSelection(m_display, m_clipboardAtom, m_utf8, m_transfer, m_clipboardWindow, CurrentTime);
        XFlush(m_display);
        // The owner answers with SelectionNotify; a second is long enough for a live one.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        XEvent event;
        while (!XCheckTypedWindowEvent(m_display, m_clipboardWindow, SelectionNotify, &event)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || g_connectionLost)
                return {};
            pollfd p{ConnectionNumber(m_display), POLLIN, 0};
            poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
            XPending(m_display);
        }
        if (event.xselection.property == 0)
            return {};
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty(m_display, m_clipboardWindow, m_transfer, 0, 1 << 24, True, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success &&
            data != nullptr && format == 8 && (type == m_utf8 || type == XA_STRING))
            text.assign(reinterpret_cast<const char*>(data), count);
        if (data != nullptr)
            XFree(data);
        return text;
    }

private:
    // Another client asks for the clipboard we own: UTF8_STRING (or TARGETS).
    void AnswerSelection(const XSelectionRequestEvent& request) {
        std::lock_guard lock(m_mutex);
        if (g_connectionLost)
            return;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = m_display;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = 0;
        const Atom property = request.property != 0 ? request.property : request.target;
        if (request.selection == m_clipboardAtom && request.target == m_targets) {
            const Atom targets[] = {m_targets, m_utf8};
            XChangeProperty(m_display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(targets), 2);
            reply.xselection.property = property;
        } else if (request.selection == m_clipboardAtom && request.target == m_utf8) {
            XChangeProperty(m_display, request.requestor, property, m_utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(m_clipboard.data()),
                            static_cast<int>(m_clipboard.size()));
            reply.xselection.property = property;
        }
        XSendEvent(m_display, request.requestor, False, 0, &reply);
        XFlush(m_display);
    }

    void Configured(HWND window, const XConfigureEvent& event) {
        std::optional<RECT> placed;
        {
            std::lock_guard lock(m_mutex);
            if (!g_connectionLost)
                placed = m_placements.Configured(event);
        }
        if (placed)
            RouteConfigure(window, *placed);
    }

    // The root's child that holds the window: a window manager's frame, or the window itself
    // (with the lock held).
    ::Window FrameOf(::Window native) {
        ::Window window = native;
        for (int depth = 0; depth < 8; ++depth) {
            ::Window root = 0, parent = 0;
            ::Window* children = nullptr;
            unsigned count = 0;
            if (XQueryTree(m_display, window, &root, &parent, &children, &count) == 0)
                return native;
            if (children != nullptr)
                XFree(children);
            if (parent == root || parent == 0)
                return window;
            window = parent;
        }
        return native;
    }

    static Bool MapOrConfigureOf(Display*, XEvent* event, XPointer native) {
        return event->xany.window == *reinterpret_cast<::Window*>(native) &&
               (event->type == MapNotify || event->type == ConfigureNotify);
    }

    // Waits a little for a window that was asked to map to be mapped: a window manager frames it
    // first and may move and size it. The configure events that come before are taken out of
    // the queue, for the caller. False when it does not map in time (an iconic start).
    bool WaitMapped(::Window native, std::vector<XConfigureEvent>& configured) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (;;) {
            XEvent event;
            while (!g_connectionLost &&
                   XCheckIfEvent(m_display, &event, &MapOrConfigureOf, reinterpret_cast<XPointer>(&native))) {
                if (event.type == MapNotify)
                    return true;
                configured.push_back(event.xconfigure);
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || g_connectionLost)
                return false;
            pollfd p{ConnectionNumber(m_display), POLLIN, 0};
            poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
        }
    }

    X11Focus::Moved FocusMoved(const XFocusChangeEvent& focus) {
        std::lock_guard lock(m_mutex);
        return g_connectionLost ? X11Focus::Moved::Nothing : m_focus.Changed(focus);
    }

    HWND WindowOf(::Window native) {
        std::lock_guard lock(m_mutex);
        auto it = m_windows.find(native);
        return it == m_windows.end() ? nullptr : it->second;
    }

    void WatchExposures(unsigned long native, HWND window) override {
        std::lock_guard lock(m_mutex);
        if (window == nullptr) {
            m_drawables.erase(native);
            return;
        }
        m_drawables[native] = window;
        if (!g_connectionLost) {
            // Another client's window: this connection asks for its exposures alone.
            XSelectInput(m_display, native, ExposureMask);
            XFlush(m_display);
        }
    }

    HWND DrawableOf(::Window native) {
        std::lock_guard lock(m_mutex);
        auto it = m_drawables.find(native);
        return it == m_drawables.end() ? nullptr : it->second;
    }

    void Route(XEvent& event) {
        if (event.type == SelectionRequest) {
            AnswerSelection(event.xselectionrequest);
            return;
        }
        // A drawable over a window's client area keeps no picture of its own: what is
        // uncovered of it is painted again by its window, as the platform has the window
        // paint what another window uncovered.
        if (event.type == Expose) {
            if (HWND drawn = DrawableOf(event.xany.window)) {
                const RECT rect{event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                                event.xexpose.y + event.xexpose.height};
                InvalidateRect(drawn, &rect, TRUE);
                return;
            }
        }
        HWND window = WindowOf(event.xany.window);
        if (window == nullptr)
            return;
        if (event.type == MapNotify || event.type == Expose) {
            std::lock_guard lock(m_mutex);
            if (!g_connectionLost) {
                m_focus.Shown(event.xany.window);
                XFlush(m_display);
            }
        }
        switch (event.type) {
        case Expose: {
            const RECT rect{event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                            event.xexpose.y + event.xexpose.height};
            RouteExpose(window, rect);
            break;
        }
        case ButtonPress:
        case ButtonRelease: {
            const bool down = event.type == ButtonPress;
            UINT message = 0;
            int wheel = 0;
            switch (event.xbutton.button) {
            case Button1: message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
            case Button2: message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
            case Button3: message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
            case Button4:
                if (down) {
                    message = WM_MOUSEWHEEL;
                    wheel = WHEEL_DELTA;
                }
                break;
            case Button5:
                if (down) {
                    message = WM_MOUSEWHEEL;
                    wheel = -WHEEL_DELTA;
                }
                break;
            default: break;
            }
            if (message != 0)
                RouteMouse(window, message, event.xbutton.x, event.xbutton.y, wheel,
                           static_cast<DWORD>(event.xbutton.time));
            break;
        }
        case MotionNotify: RouteMouse(window, WM_MOUSEMOVE, event.xmotion.x, event.xmotion.y, 0); break;
        case LeaveNotify:
            // Crossings into a child of ours do not count; a grab's crossings neither.
            if (event.xcrossing.mode == NotifyNormal && event.xcrossing.detail != NotifyInferior)
                RoutePointerLeft(event.xcrossing.x_root, event.xcrossing.y_root);
            break;
        case KeyPress:
        case KeyRelease:
            RouteKey(window, event.xkey.keycode, event.type == KeyPress, static_cast<int>(event.xkey.state & 0xFF));
            break;
        case ConfigureNotify: Configured(window, event.xconfigure); break;
        case FocusIn:
        case FocusOut:
            if (event.type == FocusOut && event.xfocus.mode == NotifyGrab)
                RouteKeysGrabbed();
            KeysHeld(window);
            switch (FocusMoved(event.xfocus)) {
            case X11Focus::Moved::In: RouteFocusGained(window); break;
            case X11Focus::Moved::Out: RouteFocusLost(window); break;
            case X11Focus::Moved::OutToNobody: RouteFocusLost(window, true); break;
            case X11Focus::Moved::Nothing: break;
            }
            break;
        case ClientMessage:
            if (event.xclient.message_type == m_protocols &&
                static_cast<Atom>(event.xclient.data.l[0]) == m_deleteWindow)
                RouteClose(window);
            break;
        default: break;
        }
    }

    cairo_surface_t* MakeSurface(int width, int height) override {
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
        if (stride != width * 4 || m_visual == nullptr || m_visual->c_class != TrueColor)
            return nullptr;
        std::lock_guard lock(m_mutex);
        if (g_connectionLost || m_sharedRefused)
            return nullptr;
        auto segment = std::make_unique<SurfaceSegment>();
        if (!Attach(segment->info, static_cast<size_t>(stride) * static_cast<size_t>(height)))
            return nullptr;
        segment->owner = this;
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(segment->info.shmaddr), CAIRO_FORMAT_RGB24, width, height, stride);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
            cairo_surface_set_user_data(surface, &g_segmentKey, segment.get(), &DropSegment) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            XShmDetach(m_display, &segment->info);
            XSync(m_display, False);
            shmdt(segment->info.shmaddr);
            return nullptr;
        }
        segment.release();
        return surface;
    }

    // A window surface's segment, attached to the server until the surface goes.
    struct SurfaceSegment {
        XShmSegmentInfo info{};
        X11Backend* owner = nullptr;
    };
    static void DropSegment(void* data) {
        std::unique_ptr<SurfaceSegment> segment(static_cast<SurfaceSegment*>(data));
        std::lock_guard live(g_segmentsMutex);
        if (X11Backend* owner = segment->owner; owner != nullptr && g_liveBackend == owner) {
            std::lock_guard lock(owner->m_mutex);
            if (!g_connectionLost) {
                XShmDetach(owner->m_display, &segment->info);
                XSync(owner->m_display, False);
            }
        }
        shmdt(segment->info.shmaddr);
    }

    // Makes and attaches a segment of `bytes`; false when the server takes none (then none is
    // tried again). Under m_mutex.
    bool Attach(XShmSegmentInfo& info, size_t bytes) {
        if (!XShmQueryExtension(m_display)) {
            m_sharedRefused = true;
            return false;
        }
        info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (info.shmid < 0)
            return false;
        void* address = shmat(info.shmid, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(info.shmid, IPC_RMID, nullptr);
            return false;
        }
        info.shmaddr = static_cast<char*>(address);
        info.readOnly = True;
        g_requestFailed = false;
        XErrorHandler previous = XSetErrorHandler(&NoteError);
        const bool attached = XShmAttach(m_display, &info) && (XSync(m_display, False), !g_requestFailed);
        XSetErrorHandler(previous);
        // Gone once both sides have let go of it.
        shmctl(info.shmid, IPC_RMID, nullptr);
        if (!attached) {
            shmdt(info.shmaddr);
            info = {};
            m_sharedRefused = true;
            return false;
        }
        return true;
    }

    // A shared memory segment of at least `bytes` attached to the server, or null when the
    // server has none to offer; under m_mutex.
    XShmSegmentInfo* SharedFor(size_t bytes) {
        if (m_sharedRefused)
            return nullptr;
        if (m_shared.shmaddr != nullptr && m_sharedSize >= bytes)
            return &m_shared;
        DropShared();
        const size_t size = std::max<size_t>(bytes, 1 << 20);
        if (!Attach(m_shared, size)) {
            m_shared = {};
            m_sharedRefused = true;
            return nullptr;
        }
        m_sharedSize = size;
        return &m_shared;
    }
    void DropShared() {
        if (m_shared.shmaddr == nullptr)
            return;
        XShmDetach(m_display, &m_shared);
        XSync(m_display, False);
        shmdt(m_shared.shmaddr);
        m_shared = {};
        m_sharedSize = 0;
    }

    DisplayLock m_mutex;
    Display* m_display;
    XShmSegmentInfo m_shared{};
    size_t m_sharedSize = 0;
    bool m_sharedRefused = false;
    // The batch of events this thread routes, and the index after the one being routed.
    static inline thread_local const std::vector<XEvent>* m_batch = nullptr;
    static inline thread_local std::size_t m_batchNext = 0;
    int m_screen = 0;
    ::Window m_root = 0;
    Visual* m_visual = nullptr;
    int m_depth = 24;
    Atom m_clipboardAtom = 0, m_targets = 0, m_transfer = 0;
    ::Window m_clipboardWindow = 0;
    std::string m_clipboard;
    Atom m_deleteWindow = 0, m_protocols = 0, m_netName = 0, m_utf8 = 0, m_opacity = 0;
    GC m_gc = nullptr;
    unsigned m_dpi = 96;
    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;
    std::unordered_map<::Window, HWND> m_windows;
    std::unordered_map<::Window, HWND> m_drawables; // other libraries' windows over a client area
    X11Placements m_placements{m_display, RootWindow(m_display, DefaultScreen(m_display))};
    std::unordered_map<::Window, X11Frame> m_frames; // what the manager's frame offers
    std::unordered_map<unsigned, Cursor> m_cursors;
    X11Focus m_focus{m_display, RootWindow(m_display, DefaultScreen(m_display)),
                     [this](::Window w) { return m_windows.count(w) != 0; }};
};

} // namespace

std::unique_ptr<Backend> CreateX11Backend() {
    if (std::getenv("DISPLAY") == nullptr)
        return nullptr;
    XInitThreads();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return nullptr;
    // Surfaces are 32-bit x8r8g8b8; other visuals get the offscreen back end.
    if (DefaultDepth(display, DefaultScreen(display)) != 24) {
        XCloseDisplay(display);
        return nullptr;
    }
    XSetErrorHandler(&IgnoreError);
    XSetIOErrorHandler(&ConnectionLost);
    XSetIOErrorExitHandler(display, &ConnectionLostExit, nullptr);
    return std::make_unique<X11Backend>(display);
}

} // namespace Outside::User

#pragma once

#include <Outside/User/User.h>

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct xkb_keymap;
typedef struct _cairo_surface cairo_surface_t;

namespace Outside::User {

// Where top-level windows live: X11, or offscreen surfaces only.
class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* Name() const = 0;
    // Native window of a new top-level window at a screen rectangle; 0 when there is none.
    // A pop-up stands where it is put, outside the window manager's care.
    virtual unsigned long CreateTop(HWND window, const RECT& rect, const std::string& title, bool popup) = 0;
    virtual void DestroyTop(unsigned long native) = 0;
    virtual void ShowTop(unsigned long native, bool show) = 0;
    virtual void PlaceTop(unsigned long native, const RECT& rect) = 0;
    // The whole screen; false when there is none.
    virtual bool ScreenRect(RECT&) { return false; }
    // The screen less the window manager's panels; false when there is no screen.
    virtual bool WorkArea(RECT&) { return false; }
    // The thickness of the window manager's frame around a top-level window on each side
    // (its title bar in `top`); false while it frames the window not, or not yet.
    virtual bool FrameExtents(unsigned long /*native*/, RECT& /*extents*/) { return false; }
    // Asks the window manager, if there is one, to keep the window maximised.
    virtual void MaximizeTop(unsigned long) {}
    // Asks the window manager to keep it maximised no more (a placement of the program's own
    // follows).
    virtual void UnmaximizeTop(unsigned long) {}
    // Iconic: asks the window manager to iconify a mapped window, or marks an unmapped one to
    // map iconified; otherwise marks it to map in the normal state.
    virtual void SetIconic(unsigned long /*native*/, bool /*iconic*/) {}
    // The window's icons for the window manager (_NET_WM_ICON: width, height, then
    // non-premultiplied ARGB pixels, for each icon); empty removes them.
    virtual void SetIcons(unsigned long /*native*/, const std::vector<unsigned long>& /*icons*/) {}
    // Whether the window manager frames the window with a title bar and borders (a pop-up
    // without a caption has none).
    virtual void SetDecorated(unsigned long /*native*/, bool /*decorated*/) {}
    // What a captioned window's frame offers, from its styles: sizing (WS_THICKFRAME), the
    // minimise and maximise boxes, closing (WS_SYSMENU); a window with neither box is a
    // dialog. A fixed dialog (a message box) offers neither sizing nor the boxes and keeps its
    // size.
    struct FrameOffer {
        bool Resize = true;
        bool Minimize = true;
        bool Maximize = true;
        bool Close = true;
        bool Fixed = false;
    };
    virtual void SetFrameOffer(unsigned long /*native*/, const FrameOffer& /*offer*/) {}
    virtual void SetTitle(unsigned long native, const std::string& title) = 0;
    virtual void SetOpacity(unsigned long native, std::uint8_t alpha) = 0;
    // The native window of the window's owner (0: none), which the window manager keeps it above.
    virtual void SetTransientFor(unsigned long /*native*/, unsigned long /*owner*/) {}
    // Puts a pop-up below a framed window that has just been shown (a window manager stacks
    // its frames below every pop-up it does not manage).
    virtual void StackBelow(unsigned long /*popup*/, unsigned long /*framed*/) {}
    // Asks for the keyboard for a top-level window; one not shown yet takes it once the server
    // shows it.
    virtual void Focus(unsigned long native) = 0;
    // Where the server's keyboard is, seen from one of the program's top-level windows: on it
    // (or inside it), on another of the program's, on no program's window (none, the root, the
    // window manager's own), or on another program's window.
    enum class Keyboard { Here, Ours, Nobody, Elsewhere };
    virtual Keyboard KeyboardFrom(unsigned long /*native*/) { return Keyboard::Here; }
    virtual void SetCursor(unsigned long native, int cursorId) = 0;
    // A native window another library draws in over a window's client area (an OpenGL
    // drawable): what the server uncovers of it is invalidated in the window. A null window
    // forgets the native one.
    virtual void WatchExposures(unsigned long /*native*/, HWND /*window*/) {}
    // Copies a rectangle of the window's surface to the screen.
    virtual void Present(unsigned long native, cairo_surface_t* surface, const RECT& rect) = 0;
    // A new surface for a top-level window (RGB24); null when the back end has none of its own.
    virtual cairo_surface_t* MakeSurface(int /*width*/, int /*height*/) { return nullptr; }
    // Reads native events and hands them to the router; -1 when there is no descriptor.
    virtual void Pump() = 0;
    virtual int Descriptor() const = 0;
    // Events already read off the descriptor and not yet pumped.
    virtual bool EventsQueued() { return false; }
    // The connection to the display is gone: waits for window input end, nothing is drawn.
    virtual bool Lost() const { return false; }
    virtual unsigned SystemDpi() const = 0;
    virtual xkb_keymap* Keymap() const = 0;
    // The clipboard's text in UTF-8 (empty when it holds none).
    virtual void SetClipboard(const std::string& text) = 0;
    virtual std::string GetClipboard() = 0;
};

std::unique_ptr<Backend> CreateX11Backend(); // null when no display opens
std::unique_ptr<Backend> CreateOffscreenBackend();

// Input routing, called by the back ends with the window lock free.
// eventTime: the server's time of the event in milliseconds, or 0 where there is none (now).
void RouteMouse(HWND topLevel, UINT message, int x, int y, int wheelDelta, DWORD eventTime = 0);
// A message of the mouse being read goes to the window under its point now, or to the capture
// now, not to the one of when it was made: a click read after an earlier one enabled a button
// reaches that button, and a move read after the press that took the capture reaches the capture.
void ToPointNow(MSG& msg);
// The pointer left our windows for a point of the screen: GetCursorPos tells it from now on.
void RoutePointerLeft(int screenX, int screenY);
// serverModifiers: the X event's modifier state, or -1 where there is none (injected keys).
void RouteKey(HWND topLevel, std::uint32_t keycode, bool down, int serverModifiers = -1);
// A grab took the keyboard from the program's window (a manager's shortcut took a key): an Alt
// held meanwhile is no Alt alone when it goes up.
void RouteKeysGrabbed();
void RouteClose(HWND topLevel);
// The focus moved to or from a top-level window, and the server says which key codes are down
// now: the keys held here that it holds no longer went up where this program did not see them
// (under another program's window, or inside a grab such as the manager's Alt+Tab) and go up
// here, the thread's own key state once it has read what came before. Pending: key codes whose
// events are still to be routed, which tell for themselves.
void RouteKeysHeld(HWND topLevel, const std::bitset<256>& down, const std::bitset<256>& pending);
// The keyboard focus went to a window of another program: what holds the mouse lets go
// (menus and open drop-down lists close), as on Win32's loss of activation. Unclaimed: it went
// to no program's window (a window manager's fallback to none), and the thread's active window
// asks for it again.
void RouteFocusLost(HWND topLevel, bool unclaimed = false);
// The window manager gave the keyboard to a top-level window: it becomes its thread's active
// window (WM_ACTIVATE), which takes the focus unless one of its windows holds it. A disabled
// window hands it to the enabled window it owns (its modal box).
void RouteFocusGained(HWND topLevel);
void RouteExpose(HWND topLevel, const RECT& rect);
// The window manager moved or resized a top-level window (screen coordinates).
void RouteConfigure(HWND topLevel, const RECT& rect);

// Virtual key of a key's unshifted symbol.
UINT VirtualKeyFromKeysym(std::uint32_t keysym);
// PC scan code of an X key code, with 0x100 set for extended keys; 0 when it has none.
UINT ScanCodeOfKeycode(std::uint32_t keycode);

} // namespace Outside::User

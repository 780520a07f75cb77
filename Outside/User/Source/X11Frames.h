#pragma once

// What the X11 back end tells the window manager about a window's frame and reads of the
// manager. Called with the back end's lock held.

#include <X11/Xlib.h>

namespace Outside::User {

// What a window's frame offers.
struct X11Frame {
    bool Decorated = true;
    bool Fixed = false; // a dialog of a fixed size
    bool Resize = true;
    bool Minimize = true;
    bool Maximize = true;
    bool Close = true;
    bool Limited = false; // its size limits are set
};

// The Motif hints every window manager reads, from the frame.
void WriteFrameHints(Display* display, ::Window native, const X11Frame& frame);

// A dialog's type (the manager frames it as one, above its owner), else a normal window's.
void WriteWindowType(Display* display, ::Window native, bool dialog);

// A fixed window's least and greatest size are its size; a window that is no longer fixed
// loses the limits it had; other windows are left as they are.
void WriteSizeLimits(Display* display, ::Window native, X11Frame& frame, long width, long height);

// The window's places, asked of the manager, are its own top-left corner's (ICCCM's static
// gravity), with its frame around it.
void WriteStaticGravity(Display* display, ::Window native);

// Who the window belongs to, so that a desktop names and groups a program's windows: WM_CLASS
// (the program's file name and the same capitalised), the machine and the process id (EWMH's
// _NET_WM_PID).
void WriteIdentity(Display* display, ::Window native);

// The first `count` values of a window's 32-bit property of the type; false where it has fewer.
bool ReadLongs(Display* display, ::Window window, Atom property, Atom wanted, long* out, unsigned long count);

// Whether a window manager runs: it names its check window on the root and on the window
// itself (EWMH).
bool WindowManagerRunning(Display* display, ::Window root);
// The running manager's check window; 0 where none runs.
::Window WindowManagerCheck(Display* display, ::Window root);

} // namespace Outside::User

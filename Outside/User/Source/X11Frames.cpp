/*
 * Writes the window properties a window manager reads about a top-level window, and reads back the
 * ones that show whether a manager runs. The writers each replace a whole property, except that
 * the two which touch the normal size hints read the current hints first and change only their own
 * fields, so they can run in either order. The only state kept between calls is the frame's
 * Limited flag. The manager check is built on ReadLongs, and X11Focus uses its result to recognise
 * a focus that belongs to no program.
 */
#include "X11Frames.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>

#include <unistd.h>

namespace Outside::User {

void WriteIdentity(Display* display, ::Window native) {
    // The name the process was started by ("dalvo", "arborist"); the class the same, capitalised.
    std::string name = program_invocation_short_name != nullptr ? program_invocation_short_name : "";
    // The class is made by changing the first character, so the name must not be empty by then.
    if (name.empty())
        name = "program";
    std::string klass = name;
    klass[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(klass[0])));
    XClassHint hint{name.data(), klass.data()};
    XSetClassHint(display, native, &hint);
    char host[256] = {};
    // One byte less than the buffer is offered, so the last zero stays as terminator even if a
    // long host name is cut without one.
    if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
        XTextProperty machine{};
        char* list[] = {host};
        if (XStringListToTextProperty(list, 1, &machine) != 0) {
            XSetWMClientMachine(display, native, &machine);
            XFree(machine.value);
        }
    }
    // Xlib takes format 32 data as an array of C longs, even where a long has 64 bits; a pid_t
    // passed here would be read past its end.
    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(display, native, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
}

// Flags (1: functions given, 2: decorations given); functions (2: resize, 4: move, 8: minimise,
// 16: maximise, 32: close); decorations (1: all, 0: none; 2: border, 4: resize handles,
// 8: title, 16: window menu, 32: minimise box, 64: maximise box); input mode, status.
void WriteFrameHints(Display* display, ::Window native, const X11Frame& frame) {
    const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    long hints[5] = {2, 0, frame.Decorated ? 1 : 0, 0, 0};
    const bool resize = frame.Resize && !frame.Fixed, minimize = frame.Minimize && !frame.Fixed,
               maximize = frame.Maximize && !frame.Fixed;
    // With everything allowed, the functions stay unspecified and only the decorations are given.
    // One refusal means listing all that remains: a decorated fixed window with a close button
    // gets functions 4+32=36 and decorations 2+8+16=26.
    if (!resize || !minimize || !maximize || !frame.Close) {
        hints[0] = 1 | 2;
        hints[1] = 4 | (resize ? 2 : 0) | (minimize ? 8 : 0) | (maximize ? 16 : 0) | (frame.Close ? 32 : 0);
        hints[2] = frame.Decorated ? 2 | 8 | 16 | (resize ? 4 : 0) | (minimize ? 32 : 0) | (maximize ? 64 : 0) : 0;
    }
    XChangeProperty(display, native, motif, motif, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(hints),
                    5);
}

void WriteWindowType(Display* display, ::Window native, bool dialog) {
    const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom kind = XInternAtom(display, dialog ? "_NET_WM_WINDOW_TYPE_DIALOG" : "_NET_WM_WINDOW_TYPE_NORMAL", False);
    XChangeProperty(display, native, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&kind),
                    1);
}

void WriteSizeLimits(Display* display, ::Window native, X11Frame& frame, long width, long height) {
    // Limited remembers that an earlier call wrote limits, so the first call after Fixed is
    // cleared removes them and later calls return here.
    if (!frame.Fixed && !frame.Limited)
        return;
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr)
        return;
    long supplied = 0;
    // Setting the hints replaces the whole property, so the present ones are loaded first;
    // otherwise the gravity from WriteStaticGravity would be lost.
    XGetWMNormalHints(display, native, hints, &supplied);
    frame.Limited = frame.Fixed;
    if (frame.Fixed) {
        hints->flags |= PMinSize | PMaxSize;
        // A width or height of 0 or less becomes 1, since X windows cannot be empty.
        hints->min_width = hints->max_width = static_cast<int>(std::max(1L, width));
        hints->min_height = hints->max_height = static_cast<int>(std::max(1L, height));
    } else {
        hints->flags &= ~(PMinSize | PMaxSize);
    }
    XSetWMNormalHints(display, native, hints);
    XFree(hints);
}

void WriteStaticGravity(Display* display, ::Window native) {
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr)
        return;
    long supplied = 0;
    XGetWMNormalHints(display, native, hints, &supplied);
    hints->flags |= PWinGravity;
    hints->win_gravity = StaticGravity;
    XSetWMNormalHints(display, native, hints);
    XFree(hints);
}

bool ReadLongs(Display* display, ::Window window, Atom property, Atom wanted, long* out, unsigned long count) {
    Atom type = None;
    int format = 0;
    unsigned long found = 0, after = 0;
    unsigned char* data = nullptr;
    // A property that is absent or of another type still reads with Success but yields no items,
    // so the count decides; on failure `out` is left untouched.
    const bool read = XGetWindowProperty(display, window, property, 0, static_cast<long>(count), False, wanted, &type,
                                         &format, &found, &after, &data) == Success &&
                      data != nullptr && format == 32 && found >= count;
    if (read)
        std::copy_n(reinterpret_cast<const long*>(data), count, out);
    if (data != nullptr)
        XFree(data);
    return read;
}

bool WindowManagerRunning(Display* display, ::Window root) { return WindowManagerCheck(display, root) != 0; }

::Window WindowManagerCheck(Display* display, ::Window root) {
    // True looks the atom up without creating it: if no client has ever interned the name, no
    // manager can have set the property.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None)
        return 0;
    auto read = [&](::Window window, ::Window& out) {
        long value = 0;
        if (!ReadLongs(display, window, check, XA_WINDOW, &value, 1))
            return false;
        out = static_cast<::Window>(value);
        return true;
    };
    ::Window child = 0, again = 0;
    if (!read(root, child) || child == 0)
        return 0;
    // A stale property of a manager that has gone names a window that no longer exists
    // (the request's error is ignored like every other).
    return read(child, again) && again == child ? child : 0;
}

} // namespace Outside::User

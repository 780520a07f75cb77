"""A headless X server for a test or benchmark script, with openbox on it where asked, started
as the C++ tests start theirs (Testing/Include/ZrTesting/Xvfb.h): Xvfb picks a free display
itself (-displayfd), a start that fails is tried again, openbox counts as started once its start
has ended and the server says it manages the screen (the root window names its check window),
and what both said is kept in the caller's folder, quoted when the start fails.

    xvfb, display = start_xvfb(folder, "1400x800x24")   # (None, what Xvfb said) on failure
    manager = start_openbox(environment, folder)         # None on failure: said(folder, "openbox.txt")
    xvfb, manager, failure = start_desktop(folder, "1400x800x24", environment)  # both, DISPLAY set
"""
import ctypes
import os
import subprocess
import time

ATTEMPTS = 3
# A loaded machine can take long to start a server; the wait ends early when it exits.
START_SECONDS = 60


def said(folder, name):
    """What a server wrote to its file in the folder, its end where it is long."""
    try:
        with open(os.path.join(folder, name), errors="replace") as file:
            text = file.read()
    except OSError:
        text = ""
    if len(text) > 4000:
        text = text[:2000] + "\n...\n" + text[-2000:]
    return text or "(nothing)"


def _note(folder, name, line):
    with open(os.path.join(folder, name), "a") as file:
        file.write("[test] " + line + "\n")


def _read_display_number(read, xvfb):
    """The number Xvfb writes once it is ready, up to its newline; None if it ends or is too slow.
    A read end closed between the number and its newline would end the server at once."""
    number = b""
    end = time.monotonic() + START_SECONDS
    os.set_blocking(read, False)
    while not number.endswith(b"\n") and time.monotonic() < end:
        try:
            part = os.read(read, 32)
        except BlockingIOError:
            if xvfb.poll() is not None:
                return None
            time.sleep(0.05)
            continue
        if not part:
            return None
        number += part
    return number.decode().strip() if number.endswith(b"\n") and number.strip() else None


def start_xvfb(folder, screen="1400x800x24"):
    """A headless X server of the screen (WIDTHxHEIGHTxDEPTH) on a display it picks itself: its
    process and display name, or None and what it said after three failed starts."""
    log = "xvfb.txt"
    for _ in range(ATTEMPTS):
        read, write = os.pipe()
        with open(os.path.join(folder, log), "a") as output:
            try:
                xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", screen, "-nolisten",
                                         "tcp", "-noreset"], pass_fds=(write,), stdin=subprocess.DEVNULL,
                                        stdout=output, stderr=subprocess.STDOUT)
            except OSError as error:
                os.close(read)
                os.close(write)
                _note(folder, log, "Xvfb could not be run: %s" % error)
                continue
        os.close(write)
        number = _read_display_number(read, xvfb)
        os.close(read)
        if number is not None:
            return xvfb, ":" + number
        _note(folder, log, "Xvfb gave no display number")
        xvfb.kill()
        xvfb.wait()
    return None, said(folder, log)


class _Xlib:
    """The few Xlib calls that ask a server whether a window manager manages its screen."""
    _library = None

    @classmethod
    def get(cls):
        if cls._library is None:
            x = ctypes.CDLL("libX11.so.6")
            x.XOpenDisplay.restype = ctypes.c_void_p
            x.XOpenDisplay.argtypes = [ctypes.c_char_p]
            x.XCloseDisplay.argtypes = [ctypes.c_void_p]
            x.XInternAtom.restype = ctypes.c_ulong
            x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
            x.XDefaultRootWindow.restype = ctypes.c_ulong
            x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
            x.XGetWindowProperty.argtypes = [
                ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
                ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]
            x.XFree.argtypes = [ctypes.c_void_p]
            x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
            x.XSetErrorHandler.restype = ctypes.c_void_p
            x.XSetErrorHandler.argtypes = [ctypes.c_void_p]
            # A window that has gone answers BadWindow: an error of the check, not of the script.
            cls._ignore = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda *_: 0)
            cls._library = x
        return cls._library


def _check_window_of(x, display, window, check):
    """The window a window's _NET_SUPPORTING_WM_CHECK names; 0 where none, or the window is gone."""
    kind, form, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.POINTER(ctypes.c_ubyte)()
    xa_window = 33
    named = 0
    if x.XGetWindowProperty(display, window, check, 0, 1, 0, xa_window, ctypes.byref(kind), ctypes.byref(form),
                            ctypes.byref(count), ctypes.byref(after), ctypes.byref(data)) == 0 and data:
        if kind.value == xa_window and form.value == 32 and count.value == 1:
            named = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
        x.XFree(data)
    return named


def manages(display_name):
    """Whether a window manager manages the display's screen: the root window names a check window
    that names itself (one left by a manager that has ended names no live window)."""
    x = _Xlib.get()
    display = x.XOpenDisplay(display_name.encode())
    if not display:
        return False
    previous = x.XSetErrorHandler(ctypes.cast(_Xlib._ignore, ctypes.c_void_p))
    try:
        check = x.XInternAtom(display, b"_NET_SUPPORTING_WM_CHECK", 0)
        named = _check_window_of(x, display, x.XDefaultRootWindow(display), check)
        managed = named != 0 and _check_window_of(x, display, named, check) == named
        x.XSync(display, 0)
    finally:
        x.XSetErrorHandler(previous)
        x.XCloseDisplay(display)
    return managed


def start_openbox(environment, folder):
    """Openbox on the environment's DISPLAY, once its start has ended (it runs its start-up command,
    which marks a file) and the server says it manages the screen; three tries, then None (what it
    said: said(folder, "openbox.txt"))."""
    log = "openbox.txt"
    ready = os.path.join(folder, "openbox-ready")
    for _ in range(ATTEMPTS):
        if os.path.exists(ready):
            os.remove(ready)
        with open(os.path.join(folder, log), "a") as output:
            try:
                manager = subprocess.Popen(["openbox", "--sm-disable", "--startup", "touch " + ready], env=environment,
                                           stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT)
            except OSError as error:
                _note(folder, log, "openbox could not be run: %s" % error)
                continue
        end = time.monotonic() + START_SECONDS
        while manager.poll() is None and time.monotonic() < end:
            if os.path.exists(ready) and manages(environment["DISPLAY"]):
                return manager
            time.sleep(0.05)
        if manager.poll() is None:
            _note(folder, log, "openbox did not get ready in time")
            manager.kill()
        else:
            _note(folder, log, "openbox ended with status %d" % manager.returncode)
        manager.wait()
    return None


def start_desktop(folder, screen, environment):
    """Xvfb of the screen with openbox on it, as a test's desktop: sets the environment's DISPLAY
    and gives the server, the manager and None, or None, None and why it did not start (what the
    server or openbox said, for the test's failure)."""
    xvfb, display = start_xvfb(folder, screen)
    if xvfb is None:
        return None, None, "Xvfb did not start (scripts/packages.txt installs it); it said:\n" + display
    environment["DISPLAY"] = display
    manager = start_openbox(environment, folder)
    if manager is None:
        xvfb.terminate()
        xvfb.wait()
        return None, None, ("openbox did not start on %s (scripts/packages.txt installs it); it said:\n%s"
                            % (display, said(folder, "openbox.txt")))
    return xvfb, manager, None

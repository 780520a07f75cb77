#!/usr/bin/env python3
"""The program's start on the demo as its user runs it (scripts/arborist-standin), timed from
the Enter that signs in: to the main window mapped, to its ribbon drawn, and to the navigation
pane drawn (the viewer's button marked as chosen). Each run has a headless X server of its own
with openbox; the resident memory of the program is read once the pane is drawn.

    bench/arborist_start_bench.py [--runs N] [BUILD_FOLDER]

BUILD_FOLDER is build/release by default (built with `cmake --build build/release --target
arborist`); the script runs the program built there as it is. Prints one line per run and the
medians; the aim is under 1 s for both the window and the pane. ARBORIST_STANDIN_WRAPPER (see
scripts/arborist-standin --help) passes through, e.g. to take a heap profile of the same start.
"""
import ctypes
import ctypes.util
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "Testing", "Servers"))
from x_display import said, start_openbox, start_xvfb  # noqa: E402
# The launch window's account button and fields, the main window's chosen-pane mark (window
# coordinates at 96 DPI).
OTHER_ACCOUNT, USER_NAME, PASSWORD = (650, 202), (500, 202), (500, 252)
MARK, MARK_COLOUR = (5, 160), 0x0078D7
RIBBON = (6, 12)  # the application button, left of the first tab (the chosen tab is white)

x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
x11.XGetPixel.restype = ctypes.c_ulong
x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
x11.XDestroyImage.argtypes = [ctypes.c_void_p]
x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                      ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                      ctypes.POINTER(ctypes.c_ulong)]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]


def pixel(display, window, x, y):
    """The screen's pixel at a point of the window, 0xRRGGBB."""
    root = x11.XDefaultRootWindow(display)
    rx, ry, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
    x11.XTranslateCoordinates(display, window, root, x, y, ctypes.byref(rx), ctypes.byref(ry), ctypes.byref(child))
    image = x11.XGetImage(display, root, rx.value, ry.value, 1, 1, 0xFFFFFFFF, 2)
    if not image:
        return 0
    value = x11.XGetPixel(image, 0, 0) & 0xFFFFFF
    x11.XDestroyImage(image)
    return value


def wait_for(done, seconds, step=0.002):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = done()
        if value:
            return value
        time.sleep(step)
    return done()


def run_once(build):
    folder = tempfile.mkdtemp(prefix="start-bench-")
    runtime = os.path.join(folder, "run")
    os.makedirs(runtime, mode=0o700)
    xvfb, name = start_xvfb(folder, "1600x1000x24")
    if xvfb is None:
        shutil.rmtree(folder, ignore_errors=True)
        sys.exit("Xvfb did not start; it said:\n" + name)
    environment = {k: v for k, v in os.environ.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
    environment.update(DISPLAY=name, XDG_RUNTIME_DIR=runtime, LIBGL_ALWAYS_SOFTWARE="1",
                       ASAN_OPTIONS="intercept_tls_get_addr=0:detect_leaks=0",
                       FONTCONFIG_FILE=os.path.join(SOURCE, "Testing", "Data", "Gui", "fonts.conf"))
    manager = start_openbox(environment, folder)
    if manager is None:
        xvfb.terminate()
        xvfb.wait()
        text = said(folder, "openbox.txt")
        shutil.rmtree(folder, ignore_errors=True)
        sys.exit("openbox did not start on %s; it said:\n%s" % (name, text))
    output = open(os.path.join(folder, "standin.txt"), "w")
    first = subprocess.Popen([os.path.join(SOURCE, "scripts", "arborist-standin"), "--no-build", build],
                             env=environment, stdout=output, stderr=subprocess.STDOUT)
    display = x11.XOpenDisplay(name.encode())

    def xdotool(*arguments):
        return subprocess.run(["xdotool"] + list(arguments), env=environment, capture_output=True,
                              text=True).stdout

    result = None
    program = None
    try:
        launch = wait_for(lambda: xdotool("search", "--name", r"^Brambor for power systems - \(Različica"), 240, 0.1)
        window = int(launch.split()[0])
        wait_for(lambda: pixel(display, window, *OTHER_ACCOUNT) == 0xE1E1E1, 60, 0.05)
        xdotool("mousemove", "--window", str(window), *map(str, OTHER_ACCOUNT), "click", "1")
        time.sleep(1.0)
        xdotool("type", "--delay", "20", "demo")
        xdotool("mousemove", "--window", str(window), *map(str, PASSWORD), "click", "1")
        time.sleep(0.3)
        xdotool("type", "--delay", "20", "demo")
        started = time.monotonic()
        xdotool("key", "Return")
        main = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", r"^Brambor for power systems - \(TEST"),
                        60, 0.005)
        mapped = time.monotonic() - started
        main = int(main.split()[0])
        wait_for(lambda: pixel(display, main, *RIBBON) not in (0, 0xFFFFFF), 60)
        drawn = time.monotonic() - started
        wait_for(lambda: pixel(display, main, *MARK) == MARK_COLOUR, 60)
        pane = time.monotonic() - started
        session = json.load(open(os.path.join(runtime, "arborist-standin", "session.json")))
        placed = os.path.realpath(session["program"])
        for entry in os.listdir("/proc"):
            try:
                if entry.isdigit() and os.path.realpath("/proc/%s/exe" % entry) == placed:
                    program = int(entry)
            except OSError:
                pass
        time.sleep(2.0)
        resident = 0
        if program is not None:
            for line in open("/proc/%d/status" % program):
                if line.startswith("VmRSS:"):
                    resident = int(line.split()[1]) // 1024
        result = (mapped, drawn, pane, resident)
    finally:
        if program is not None:
            os.kill(program, signal.SIGTERM)
        try:
            first.wait(timeout=60)
        except subprocess.TimeoutExpired:
            first.kill()
            first.wait()
        x11.XCloseDisplay(display)
        manager.terminate()
        manager.wait()
        xvfb.terminate()
        xvfb.wait()
        output.close()
        shutil.rmtree(folder, ignore_errors=True)
    return result


def main(arguments):
    runs = 5
    if "--runs" in arguments:
        at = arguments.index("--runs")
        runs = int(arguments[at + 1])
        arguments = arguments[:at] + arguments[at + 2:]
    build = os.path.abspath(arguments[0] if arguments else os.path.join(SOURCE, "build", "release"))
    results = []
    for run in range(runs):
        mapped, drawn, pane, resident = run_once(build)
        print("run %d: window mapped %.3f s, ribbon drawn %.3f s, navigation pane drawn %.3f s, resident %d MiB"
              % (run + 1, mapped, drawn, pane, resident), flush=True)
        results.append((mapped, drawn, pane, resident))
    print("median: window mapped %.3f s, ribbon drawn %.3f s, navigation pane drawn %.3f s, resident %d MiB"
          % tuple(statistics.median(r[i] for r in results) for i in range(4)))


if __name__ == "__main__":
    main(sys.argv[1:])

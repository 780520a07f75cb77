#!/usr/bin/env python3
"""The program's start on the demo as its user runs it (scripts/arborist-standin), timed from
the Enter that signs in: to the main window mapped, to its ribbon drawn, and to the navigation
pane drawn (the viewer's button marked as chosen). Each run has a headless X server of its own
with openbox; the resident memory of the program is read once the pane is drawn.

    bench/arborist_start_bench.py [--runs N] [BUILD_FOLDER]
    bench/arborist_start_bench.py --heavy [--runs N] [BUILD_FOLDER]

BUILD_FOLDER is build/release by default (built with `cmake --build build/release --target
arborist`); the script runs the program built there as it is. Prints one line per run and the
medians; the aim is under 1 s for both the window and the pane. ARBORIST_STANDIN_WRAPPER (see
scripts/arborist-standin --help) passes through, e.g. to take a heap profile of the same start.

--heavy runs the heavy work after the start instead, on the tests' 1400x819 screen: every mode
visited, then a LAS import and a cross-section over it, the 3-D viewer of a span opened and
closed, and a growth forecast asked for; it prints the resident memory (VmRSS, once it settles)
after each, and its peak (VmHWM), and how long the 3-D viewer took from its click to its window
shown and to the span's terrain drawn at its centre. The aim is under 400 MiB after every one.
"""
import ctypes
import ctypes.util
import json
import os
import re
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
        end_run(program, first, display, manager, xvfb, output, folder)
    return result


def end_run(program, first, display, manager, xvfb, output, folder):
    """The program ended, then the stand-in, the desktop and the run's folder."""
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


def program_pid(program):
    for entry in os.listdir("/proc"):
        try:
            if entry.isdigit() and os.path.realpath("/proc/%s/exe" % entry) == program:
                return int(entry)
        except OSError:
            pass
    return None


def resident(pid):
    """The resident memory and its peak so far, in MiB."""
    values = {}
    for line in open("/proc/%d/status" % pid):
        if line.startswith(("VmRSS:", "VmHWM:")):
            values[line.split(":")[0]] = int(line.split()[1]) / 1024.0
    return values.get("VmRSS", 0.0), values.get("VmHWM", 0.0)


def settled(pid, seconds=40):
    """The resident memory once it moved less than 2 MiB over 3 s."""
    end = time.monotonic() + seconds
    previous = resident(pid)[0]
    while time.monotonic() < end:
        time.sleep(3)
        current = resident(pid)[0]
        if abs(current - previous) < 2:
            return current
        previous = current
    return previous


# The navigation pane's buttons (client coordinates of the maximised window on 1400x819), the
# viewer first; the planning mode's power line row, first span, network tab and its commands.
MODES = [("viewer", 160), ("lidar", 225), ("terrain", 289), ("canopy", 334), ("clearance", 379),
         ("restrictions", 444), ("preplanning", 489), ("postplanning", 534), ("growth", 579)]
LINE_ROW, FIRST_SPAN, NETWORK_TAB, VIEWER_3D, GROWTH_FORECAST = (580, 649), (900, 652), (508, 11), (1014, 76), (689, 55)
# The 3-D viewer's window (maximised): a point of its render area at the view's centre.
VIEWER_CENTRE = (700, 420)


def run_heavy(build):
    """The heavy work after the start: (step, resident MiB) in order, and the peak."""
    sys.path.insert(0, os.path.join(SOURCE, "Arborist", "Program", "Tests"))
    from arborist_standin_test import click, program_environment, sign_in, start_desktop, visible
    steps = []
    folder = tempfile.mkdtemp(prefix="heavy-bench-")
    runtime = os.path.join(folder, "run")
    os.makedirs(runtime, mode=0o700)
    environment = program_environment(runtime)
    xvfb, manager, failure = start_desktop(folder, "1400x819x24", environment)
    if failure:
        shutil.rmtree(folder, ignore_errors=True)
        sys.exit(failure)
    output_path = os.path.join(folder, "standin.txt")
    output = open(output_path, "w")
    first = subprocess.Popen([os.path.join(SOURCE, "scripts", "arborist-standin"), "--no-build", build],
                             env=environment, stdout=output, stderr=subprocess.STDOUT)
    display = x11.XOpenDisplay(environment["DISPLAY"].encode())
    program = None
    peak = 0.0
    shown = drawn = float("nan")

    def key(*names):
        subprocess.run(["xdotool", "key"] + list(names), env=environment, check=False)

    try:
        session_file = os.path.join(runtime, "arborist-standin", "session.json")
        session = wait_for(lambda: os.path.exists(session_file) and json.load(open(session_file)), 240, 0.2)
        launch = session and wait_for(lambda: visible(environment, "Brambor for power systems"), 120, 0.2)
        if not launch:
            sys.exit("the stand-in shows no launch window")
        main = sign_in(environment, launch)
        if not main:
            sys.exit("no main window after signing in")
        program = wait_for(lambda: program_pid(os.path.realpath(session["program"])), 30, 0.2)
        las = wait_for(lambda: re.search(r"a LAS file to import: (\S+)", open(output_path).read()), 10, 0.2)
        wait_for(lambda: pixel(display, int(main), *MARK) == MARK_COLOUR, 60)
        steps.append(("start", settled(program)))

        def mode(name, y):
            click(environment, main, 100, y)
            wait_for(lambda: pixel(display, int(main), MARK[0], y) == MARK_COLOUR, 60, 0.05)
            time.sleep(3)
            steps.append(("mode " + name, settled(program)))

        for name, y in MODES[1:] + MODES[:1]:
            mode(name, y)
        # "Upravljanje snemanj", its tab, "Uvozi .las" with the demo's file typed into the dialog.
        mode("lidar again", 225)
        click(environment, main, 538, 11)
        time.sleep(1.5)
        click(environment, main, 38, 61)
        if las and wait_for(lambda: visible(environment, "^Odpri lidar$"), 20, 0.2):
            time.sleep(1)
            subprocess.run(["xdotool", "type", "--delay", "10", las.group(1)], env=environment, check=False)
            key("Return")
            time.sleep(8)
            steps.append(("LAS import", settled(program)))
            # "Urejanje prečnih prerezov", "Vstavi objekt", a band drawn with Ctrl+clicks.
            click(environment, main, 681, 11)
            time.sleep(1.5)
            click(environment, main, 58, 61)
            time.sleep(1)
            subprocess.run(["xdotool", "mousemove", "--window", main, "1000", "281", "sleep", "0.3", "keydown", "ctrl",
                            "click", "1", "sleep", "0.5", "mousemove", "--window", main, "1200", "581", "sleep", "0.5",
                            "click", "1", "keyup", "ctrl", "sleep", "5"], env=environment, check=False)
            steps.append(("cross-section", settled(program)))
        # "Načrtovani posegi", the line, its first span, the network tab: the 3-D viewer, then closed.
        mode("preplanning again", 489)
        click(environment, main, *LINE_ROW)
        time.sleep(4)
        click(environment, main, *FIRST_SPAN)
        time.sleep(2)
        click(environment, main, *NETWORK_TAB)
        time.sleep(1.5)
        asked = time.monotonic()
        click(environment, main, *VIEWER_3D)
        viewer = wait_for(lambda: visible(environment, "^Vizualizacija$"), 60, 0.02)
        if viewer:
            shown = time.monotonic() - asked
            # The span's terrain drawn at the view's centre: neither the clear grey, the haze nor black
            # (a frame never drawn has no time).
            if wait_for(lambda: pixel(display, int(viewer), *VIEWER_CENTRE) not in (0, 0xF2F2F2, 0x1F324D), 60, 0.02):
                drawn = time.monotonic() - asked
            time.sleep(5)
            steps.append(("3-D viewer open", settled(program)))
            # The window manager's close (Alt+F4), as the user closes it.
            subprocess.run(["xdotool", "windowactivate", "--sync", viewer, "key", "alt+F4"], env=environment,
                           check=False)
            wait_for(lambda: not visible(environment, "^Vizualizacija$"), 30, 0.2)
            steps.append(("3-D viewer closed", settled(program)))
        # "Izvedi napoved rasti", "Da", the suggested year.
        click(environment, main, *GROWTH_FORECAST)
        if wait_for(lambda: visible(environment, "^Napoved rasti$"), 30, 0.2):
            time.sleep(1)
            key("Return")
            if wait_for(lambda: visible(environment, "^Input$"), 30, 0.2):
                time.sleep(1)
                key("Return")
                time.sleep(5)
                steps.append(("growth forecast", settled(program)))
        peak = resident(program)[1]
    finally:
        end_run(program, first, display, manager, xvfb, output, folder)
    return steps, peak, shown, drawn


def main_heavy(build, runs):
    rounds = []
    for run in range(runs):
        steps, peak, shown, drawn = run_heavy(build)
        print("run %d: " % (run + 1) + ", ".join("%s %d MiB" % step for step in steps) + ", peak %d MiB" % peak +
              "; 3-D viewer shown %.2f s, drawn %.2f s after its click" % (shown, drawn), flush=True)
        rounds.append((steps, peak, shown, drawn))
    names = [name for name, _ in rounds[0][0]]
    medians = [statistics.median(dict(r[0]).get(name, 0) for r in rounds) for name in names]
    print("median: " + ", ".join("%s %d MiB" % (n, m) for n, m in zip(names, medians)) +
          ", peak %d MiB" % statistics.median(r[1] for r in rounds) +
          "; 3-D viewer shown %.2f s, drawn %.2f s" % (statistics.median(r[2] for r in rounds),
                                                      statistics.median(r[3] for r in rounds)))
    print("most after a step: %d MiB (aim: under 400)" % max(medians))


def main(arguments):
    runs = 5
    if "--runs" in arguments:
        at = arguments.index("--runs")
        runs = int(arguments[at + 1])
        arguments = arguments[:at] + arguments[at + 2:]
    heavy = "--heavy" in arguments
    if heavy:
        arguments = [a for a in arguments if a != "--heavy"]
    build = os.path.abspath(arguments[0] if arguments else os.path.join(SOURCE, "build", "release"))
    if heavy:
        main_heavy(build, runs if "--runs" in sys.argv else 1)
        return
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

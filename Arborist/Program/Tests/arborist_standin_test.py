#!/usr/bin/env python3
"""scripts/arborist-standin as the README runs it: a first run on a headless X server of its own
(no desktop bus: the script's private keyring), then the README's second start with the link,
which must reach the first window and end at once; then the first program's end ends the first
run, which takes its session description away. Before the second start, "Pomoč" of the
application menu hands the demo's documentation address to the desktop's opener (an xdg-open
of the test's own that writes down what it is given). The X server has a window manager
(openbox), as every desktop does.

    arborist_standin_test.py [--no-build] BUILD_FOLDER

With --no-build the script runs the program of BUILD_FOLDER as it is (CTest runs it so on the
tests' own build); without, it builds what it runs, as the README's command does.
"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(SOURCE, "Testing", "Servers"))
from x_display import start_desktop  # noqa: E402
LINK = "brambor-test:view?extent=460000,100000,461000,101000"
# The documentation address of the demo documents (Testing/Data/Arborist/docs/system.json).
DOCUMENTATION = "https://docs.test.lan/"
# A line at these levels is an error a user of the demo would take for a fault.
ERROR_LEVELS = (":: ERROR:", ":: FATAL:")


def wait_for(done, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = done()
        if value:
            return value
        time.sleep(0.1)
    return done()


def stop_run(program, manager, xvfb, output, interrupt=False):
    """Ends a run of the script, then its window manager and X server. With `interrupt` the
    script gets SIGINT first, so its own clean-up stops the servers it started."""
    if program.poll() is None:
        if interrupt:
            program.send_signal(signal.SIGINT)
            try:
                program.wait(timeout=60)
            except subprocess.TimeoutExpired:
                pass
        if program.poll() is None:
            program.kill()
            program.wait()
    manager.terminate()
    manager.wait()
    xvfb.terminate()
    xvfb.wait()
    output.close()


def program_environment(runtime, asan_options=""):
    """The environment the suites run the script in: a runtime folder of the test's own, no
    desktop bus (the script's private keyring), software GL and the tests' fonts; start_desktop
    adds the display."""
    environment = {k: v for k, v in os.environ.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
    environment.update(XDG_RUNTIME_DIR=runtime, LIBGL_ALWAYS_SOFTWARE="1",
                       ASAN_OPTIONS="intercept_tls_get_addr=0:detect_leaks=0" + asan_options,
                       FONTCONFIG_FILE=os.path.join(SOURCE, "Testing", "Data", "Gui", "fonts.conf"))
    return environment


def xdotool(environment, *steps):
    for step in steps:
        subprocess.run(["xdotool"] + list(step), env=environment, check=True)


def click(environment, window, x, y):
    """An XTest click at a point of the window (the pointer is moved there first)."""
    xdotool(environment, ["mousemove", "--window", window, str(x), str(y)], ["click", "1"])


def visible(environment, title):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], env=environment,
                           capture_output=True, text=True).stdout.split()
    return found[0] if found else None


def sign_in(environment, launch):
    """Signs in as the README says, demo/demo typed into the launch window; the main window."""
    time.sleep(3)
    click(environment, launch, 650, 202)
    time.sleep(1.5)
    xdotool(environment, ["type", "--delay", "30", "demo"])
    click(environment, launch, 500, 252)
    time.sleep(0.5)
    xdotool(environment, ["type", "--delay", "30", "demo"], ["key", "Return"])
    return wait_for(lambda: visible(environment, r"^Brambor for power systems - \(TEST"), 180)


def main(build, options):
    failures = []
    with tempfile.TemporaryDirectory(prefix="standin-test-") as folder:
        runtime = os.path.join(folder, "run")
        os.makedirs(runtime, mode=0o700)
        environment = program_environment(runtime)
        opener = os.path.join(folder, "opener")
        opened = os.path.join(folder, "opened.txt")
        os.makedirs(opener)
        with open(os.path.join(opener, "xdg-open"), "w") as stub:
            stub.write('#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\n' % opened)
        os.chmod(os.path.join(opener, "xdg-open"), 0o755)
        environment["PATH"] = opener + os.pathsep + environment.get("PATH", "")
        xvfb, manager, failure = start_desktop(folder, "1400x800x24", environment)
        if failure:
            return [failure]
        script = os.path.join(SOURCE, "scripts", "arborist-standin")
        # Its output goes to a file: a pipe nobody reads would stop the program once full.
        output = open(os.path.join(folder, "first.txt"), "w")
        first = subprocess.Popen([script] + options + [build], env=environment, stdout=output, stderr=subprocess.STDOUT)
        session_file = os.path.join(runtime, "arborist-standin", "session.json")
        try:
            session = wait_for(lambda: os.path.exists(session_file) and json.load(open(session_file)), 240)
            if not session:
                failures.append("the first run wrote no session description")
                return failures
            launch = wait_for(lambda: subprocess.run(["xdotool", "search", "--name", "Brambor for power systems"],
                                                     env=environment, capture_output=True, text=True).stdout, 120)
            if not launch:
                failures.append("the first run shows no window")
                return failures
            # Signed in as the README says: demo/demo, typed into the launch window.
            window = launch.split()[0]
            time.sleep(3)
            for step in (["mousemove", "--window", window, "650", "202", "click", "1"], ["sleep", "1.5"],
                         ["type", "--delay", "30", "demo"], ["mousemove", "--window", window, "500", "252", "click", "1"],
                         ["sleep", "0.5"], ["type", "--delay", "30", "demo"], ["key", "Return"]):
                subprocess.run(["xdotool"] + step, env=environment, check=True)
            # Shown, its start-up loading done: the window that a second start hands its link to.
            if not wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                                    r"^Brambor for power systems - \(TEST"],
                                                   env=environment, capture_output=True, text=True).stdout, 180):
                failures.append("no main window after signing in")
            time.sleep(3)
            # Help: the application menu's button at the window's top left, then its third row.
            main_window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                          r"^Brambor for power systems - \(TEST"],
                                         env=environment, capture_output=True, text=True).stdout.split()
            if main_window:
                for step in (["mousemove", "--window", main_window[0], "30", "16", "click", "1"], ["sleep", "1"],
                             ["mousemove", "--window", main_window[0], "40", "79", "click", "1"]):
                    subprocess.run(["xdotool"] + step, env=environment, check=True)
                if not wait_for(lambda: os.path.exists(opened) and open(opened).read() == DOCUMENTATION + "\n", 10):
                    failures.append("Pomoč opened %r, not the documentation address" %
                                    (open(opened).read() if os.path.exists(opened) else None))
            # The README's second start: handed over, no server of its own, exit 0.
            started = time.monotonic()
            second = subprocess.run([script] + options + [build, "--", LINK], env=environment, capture_output=True, text=True,
                                    timeout=60)
            took = time.monotonic() - started
            print("the second start took %.2f s" % took)
            if second.returncode != 0 or second.stderr:
                failures.append("second start: exit %d, stderr %r" % (second.returncode, second.stderr))
            log = os.path.join(session["environment"]["XDG_DATA_HOME"], "arborist", "Log")
            received = wait_for(lambda: any("IPC Message: " + LINK in open(os.path.join(log, name)).read()
                                            for name in os.listdir(log)) if os.path.isdir(log) else False, 20)
            if not received:
                failures.append("the first program did not receive the link")
            # No error at all once the view of the link is drawn: the demo documents give what the
            # program asks for, and what a start may lack is said at a lower level.
            time.sleep(5)
            for name in os.listdir(log):
                for line in open(os.path.join(log, name), encoding="utf-8", errors="replace"):
                    if any(level in line for level in ERROR_LEVELS):
                        failures.append("the demo made the program log: " + line.strip())
            windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", r"^Brambor for power systems - \(TEST"],
                                     env=environment, capture_output=True, text=True).stdout.split()
            if len(windows) != 1:
                failures.append("%d main windows after the second start" % len(windows))
            # The first program's end ends the first run and its session.
            program = os.path.realpath(session["program"])
            for entry in os.listdir("/proc"):
                if entry.isdigit():
                    try:
                        if os.path.realpath("/proc/%s/exe" % entry) == program:
                            os.kill(int(entry), signal.SIGTERM)
                    except OSError:
                        pass
            first.wait(timeout=60)
            if os.path.exists(session_file):
                failures.append("the session description outlived its run")
        finally:
            stop_run(first, manager, xvfb, output)
    return failures


if __name__ == "__main__":
    flags = [argument for argument in sys.argv[1:] if argument == "--no-build"]
    folders = [argument for argument in sys.argv[1:] if argument != "--no-build"]
    if len(folders) != 1:
        sys.exit("usage: arborist_standin_test.py [--no-build] BUILD_FOLDER")
    found = main(os.path.abspath(folders[0]), flags)
    for failure in found:
        print("FAILED: " + failure)
    sys.exit(1 if found else 0)

#!/usr/bin/env python3
"""Every work mode visited as a user visits them, through scripts/arborist-standin under openbox
(signed in by typing, each mode's button clicked with XTest): what a mode holds for its map
while hidden is given back, so the program's resident memory after a visit to every mode and
back in the viewer stays near what it was in the viewer before, and a second round adds
nothing. A picture of each mode is kept.

    arborist_modes_memory_test.py BUILD_FOLDER [PICTURE_FOLDER]
"""
import json
import os
import subprocess
import sys
import tempfile
import time

from arborist_standin_test import SOURCE, click, program_environment, sign_in, start_desktop, visible, wait_for

WIDTH, HEIGHT = 1400, 800
# The navigation pane's buttons in the main window's client area, the viewer first; the screen
# row is the client's plus openbox's title bar.
VIEWER = 160
MODES = {"lidar": 225, "terrain": 289, "canopy": 334, "clearance": 379, "restrictions": 444, "preplanning": 489,
         "postplanning": 534, "growth": 579}
TITLE_BAR = 19
PRESSED_MARK_X, PRESSED_MARK = 5, (0x00, 0x78, 0xD7)
# What a visit to every mode may keep once the viewer shows again, on the sanitizer build: the
# modes' own data (layers, tiles) but not their window-sized drawing targets nor their overlay
# chains with the frames the window keeps (113 MiB of anonymous memory kept with the chains,
# 59 without).
KEPT_LIMIT_MIB = 90
# A second round finds every mode's data made: what it adds is noise, not a mode's worth.
SECOND_ROUND_LIMIT_MIB = 30


def screen_pixel(environment, x, y):
    raw = subprocess.run(["import", "-window", "root", "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "rgb:-"],
                         env=environment, capture_output=True).stdout
    return tuple(raw[:3]) if len(raw) >= 3 else None


def resident_mib(pid):
    """The process's anonymous resident memory: its heap and mappings of its own, not the pages of
    its files, which a loaded machine takes away and gives back."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("RssAnon:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def program_pid(program):
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.path.realpath("/proc/%s/exe" % entry) == program:
                    return int(entry)
            except OSError:
                pass
    return None


def settled_resident(pid, seconds=40):
    """The resident size once it moved less than 2 MiB over 4 s."""
    end = time.monotonic() + seconds
    previous = resident_mib(pid)
    while time.monotonic() < end:
        time.sleep(4)
        current = resident_mib(pid)
        if abs(current - previous) < 2:
            return current
        previous = current
    return previous


def main(build, pictures):
    failures = []
    with tempfile.TemporaryDirectory(prefix="modes-memory-") as folder:
        pictures = pictures or folder
        os.makedirs(pictures, exist_ok=True)
        runtime = os.path.join(folder, "run")
        os.makedirs(runtime, mode=0o700)
        # Freed memory goes back to the allocator at once, as without the sanitizer.
        environment = program_environment(runtime, ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0:"
                                                   "allocator_release_to_os_interval_ms=100")
        xvfb, manager, failure = start_desktop(folder, "%dx%dx24" % (WIDTH, HEIGHT), environment)
        if failure:
            return [failure]
        output = open(os.path.join(folder, "standin.txt"), "w")
        run = subprocess.Popen([os.path.join(SOURCE, "scripts", "arborist-standin"), "--no-build", build],
                               env=environment, stdout=output, stderr=subprocess.STDOUT)
        session_file = os.path.join(runtime, "arborist-standin", "session.json")
        try:
            session = wait_for(lambda: os.path.exists(session_file) and json.load(open(session_file)), 240)
            launch = session and wait_for(lambda: visible(environment, "Brambor for power systems"), 120)
            if not launch:
                return ["the stand-in shows no launch window"]
            window = sign_in(environment, launch)
            if not window:
                return ["no main window after signing in"]
            pid = program_pid(os.path.realpath(session["program"]))
            if pid is None:
                return ["the program's process is not found"]
            time.sleep(8)

            def show(name, y):
                click(environment, window, 100, y)
                if not wait_for(lambda: screen_pixel(environment, PRESSED_MARK_X, y + TITLE_BAR) == PRESSED_MARK, 60):
                    failures.append("the %s mode's button does not show pressed" % name)
                time.sleep(6)

            start = settled_resident(pid)
            rounds = []
            for round_number in (1, 2):
                for name, y in MODES.items():
                    show(name, y)
                    if round_number == 1:
                        subprocess.run(["import", "-window", "root", os.path.join(pictures, "mode-%s.png" % name)],
                                       env=environment)
                    print("round %d, %s: %.0f MiB" % (round_number, name, resident_mib(pid)))
                show("viewer", VIEWER)
                rounds.append(settled_resident(pid))
                print("round %d, back in the viewer: %.0f MiB" % (round_number, rounds[-1]))
            subprocess.run(["import", "-window", "root", os.path.join(pictures, "mode-viewer-again.png")],
                           env=environment)
            print("in the viewer before the visits: %.0f MiB" % start)
            if rounds[0] - start > KEPT_LIMIT_MIB:
                failures.append("a visit to every mode kept %.0f MiB (%.0f -> %.0f), more than %d" %
                                (rounds[0] - start, start, rounds[0], KEPT_LIMIT_MIB))
            if rounds[1] - rounds[0] > SECOND_ROUND_LIMIT_MIB:
                failures.append("a second visit to every mode added %.0f MiB (%.0f -> %.0f), more than %d" %
                                (rounds[1] - rounds[0], rounds[0], rounds[1], SECOND_ROUND_LIMIT_MIB))
        finally:
            if run.poll() is None:
                run.terminate()
                try:
                    run.wait(timeout=60)
                except subprocess.TimeoutExpired:
                    run.kill()
                    run.wait()
            manager.terminate()
            manager.wait()
            xvfb.terminate()
            xvfb.wait()
            output.close()
    return failures


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: arborist_modes_memory_test.py BUILD_FOLDER [PICTURE_FOLDER]")
    found = main(os.path.abspath(sys.argv[1]), sys.argv[2] if len(sys.argv) == 3 else None)
    for failure in found:
        print("FAILED: " + failure)
    sys.exit(1 if found else 0)

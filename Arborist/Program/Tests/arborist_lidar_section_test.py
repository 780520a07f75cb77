#!/usr/bin/env python3
"""The LiDAR cross-section over the demo as a user draws it: scripts/arborist-standin under
openbox on a headless X server, signed in by typing, "Upravljanje snemanj", "Uvozi .las" with the
demo's LAS file typed into the open dialog, then "Vstavi objekt" and a band drawn with two
Ctrl+clicks (XTest through xdotool). The points the section read, by class, are checked against
the LAS file read here with numpy (header and records by struct layout, the band by a crossing
test); plain clicks before the Ctrl+clicks draw nothing. Then "Prenos ugotovitev" of the planning
mode lists the demo's planned findings. The screenshots are left in the folder
given as the second argument, to be looked at.

    arborist_lidar_section_test.py BUILD_FOLDER [PICTURE_FOLDER]
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

import numpy

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from arborist_standin_test import program_environment, stop_run, wait_for  # noqa: E402
sys.path.insert(0, os.path.join(SOURCE, "Testing", "Servers"))
from x_display import start_desktop  # noqa: E402

MAIN = r"^Brambor for power systems - \(TEST"
BAND = re.compile(r"Section band \(([^)]*)\): (\d+) points from (\d+) files, by class((?: \d+:\d+)*)")


def read_las(path):
    """x, y, z and class of every record (LAS 1.0-1.4 legacy header fields)."""
    with open(path, "rb") as f:
        data = f.read()
    header = numpy.frombuffer(data, numpy.uint8)
    offset = int.from_bytes(data[96:100], "little")
    record_format = data[104] & 0x3F
    record_length = int.from_bytes(data[105:107], "little")
    count = int.from_bytes(data[107:111], "little")
    scale = numpy.frombuffer(data[131:155], "<f8")
    shift = numpy.frombuffer(data[155:179], "<f8")
    records = header[offset:offset + count * record_length].reshape(count, record_length)
    xyz = records[:, 0:12].copy().view("<i4").astype(numpy.float64) * scale + shift
    classes = records[:, 15] & (0xFF if record_format >= 6 else 0x1F)
    return xyz, classes


def inside(ring, x, y):
    """Points strictly inside or on the ring by the even-odd crossing rule."""
    result = numpy.zeros(x.shape, bool)
    for (ax, ay), (bx, by) in zip(ring, ring[1:] + ring[:1]):
        crosses = (ay > y) != (by > y)
        with numpy.errstate(divide="ignore", invalid="ignore"):
            at = ax + (y - ay) * (bx - ax) / (by - ay)
        result ^= crosses & (x < at)
    return result


def xdotool(environment, *steps):
    for step in steps:
        subprocess.run(["xdotool"] + list(step), env=environment, check=True)


def search(environment, pattern):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern], env=environment,
                          capture_output=True, text=True).stdout.split()


def band_lines(log):
    found = []
    if os.path.isdir(log):
        for name in sorted(os.listdir(log)):
            with open(os.path.join(log, name), encoding="utf-8", errors="replace") as f:
                found += [match for match in map(BAND.search, f) if match]
    return found


def transfer_offers_findings(environment, pictures):
    """"Načrtovani posegi", its tab "Omrežje", "Prenos ugotovitev": the dialog lists the demo's
    planned findings of the centre (rows of dark text under the list's heading)."""
    from PIL import Image
    xdotool(environment, ["mousemove", "100", "508", "click", "1"], ["sleep", "6"],
            ["mousemove", "508", "30", "click", "1"], ["sleep", "2"], ["mousemove", "328", "80", "click", "1"])
    dialog = wait_for(lambda: search(environment, "^Prenos ugotovitev v Orvex VEGETACIJA$"), 30)
    if not dialog:
        return ["Prenos ugotovitev showed no dialog"]
    time.sleep(2)
    picture = os.path.join(pictures, "findings-transfer.png")
    subprocess.run(["import", "-window", dialog[0], picture], env=environment, check=True)
    xdotool(environment, ["key", "Escape"])
    image = numpy.asarray(Image.open(picture).convert("RGB")).astype(int)
    # The span column of the list: below its heading and group row, above the buttons.
    rows = image[205:540, 10:290]
    dark = (rows.max(axis=2) < 90).sum(axis=1) > 3
    lines = int(numpy.count_nonzero(dark[1:] & ~dark[:-1]) + (1 if dark[0] else 0))
    print("findings transfer: %d bands of text" % lines)
    return [] if lines >= 1 else ["the findings transfer lists nothing on the demo"]


def main(build, pictures):
    failures = []
    with tempfile.TemporaryDirectory(prefix="lidar-section-test-") as folder:
        runtime = os.path.join(folder, "run")
        os.makedirs(runtime, mode=0o700)
        environment = program_environment(runtime)
        xvfb, manager, failure = start_desktop(folder, "1400x800x24", environment)
        if failure:
            return [failure]
        output_path = os.path.join(folder, "first.txt")
        output = open(output_path, "w")
        first = subprocess.Popen([os.path.join(SOURCE, "scripts", "arborist-standin"), "--no-build", build],
                                 env=environment, stdout=output, stderr=subprocess.STDOUT)
        try:
            launch = wait_for(lambda: search(environment, "Brambor for power systems"), 420)
            asked = wait_for(lambda: re.search(r"a LAS file to import: (\S+)", open(output_path).read()), 10)
            if not launch or not asked:
                return ["the stand-in shows no window"]
            las = asked.group(1)
            data_home = os.path.join(os.path.dirname(os.path.dirname(las)), "data")
            window = launch[0]
            time.sleep(3)
            xdotool(environment, ["mousemove", "--window", window, "650", "202", "click", "1"], ["sleep", "1.5"],
                    ["type", "--delay", "30", "demo"], ["mousemove", "--window", window, "500", "252", "click", "1"],
                    ["sleep", "0.5"], ["type", "--delay", "30", "demo"], ["key", "Return"])
            main_window = wait_for(lambda: search(environment, MAIN), 180)
            if not main_window:
                return ["no main window after signing in"]
            time.sleep(5)
            # "Upravljanje snemanj", its tab, "Uvozi .las" and the file typed into the dialog.
            xdotool(environment, ["mousemove", "100", "244", "click", "1"], ["sleep", "4"],
                    ["mousemove", "538", "30", "click", "1"], ["sleep", "1.5"],
                    ["mousemove", "38", "80", "click", "1"])
            if not wait_for(lambda: search(environment, "^Odpri lidar$"), 20):
                return ["no open dialog after Uvozi .las"]
            time.sleep(1)
            xdotool(environment, ["type", "--delay", "10", las], ["key", "Return"])
            time.sleep(8)
            # "Urejanje prečnih prerezov", "Vstavi objekt": plain clicks draw nothing.
            xdotool(environment, ["mousemove", "681", "30", "click", "1"], ["sleep", "1.5"],
                    ["mousemove", "58", "80", "click", "1"], ["sleep", "1"],
                    ["mousemove", "1000", "300", "click", "1"], ["sleep", "0.5"],
                    ["mousemove", "1200", "600", "click", "1"], ["sleep", "3"])
            log = os.path.join(data_home, "arborist", "Log")
            if band_lines(log):
                failures.append("plain clicks drew a band")
            subprocess.run(["import", "-window", "root", os.path.join(pictures, "lidar-section-drawing.png")],
                           env=environment, check=False)
            xdotool(environment, ["mousemove", "1000", "300"], ["sleep", "0.3"], ["keydown", "ctrl"],
                    ["click", "1"], ["sleep", "0.5"], ["mousemove", "1200", "600"], ["sleep", "0.5"], ["click", "1"],
                    ["keyup", "ctrl"], ["sleep", "5"], ["mousemove", "1300", "200"], ["sleep", "2"])
            subprocess.run(["import", "-window", "root", os.path.join(pictures, "lidar-section-band.png")],
                           env=environment, check=False)
            lines = band_lines(log)
            if not lines:
                failures.append("the band read no LAS file (no section line in the log)")
            else:
                match = lines[-1]
                ring = [tuple(float(v) for v in corner.split()) for corner in match.group(1).split(", ")]
                shown = {int(c): int(n) for c, n in (pair.split(":") for pair in match.group(4).split())}
                xyz, classes = read_las(las)
                chosen = inside(ring, xyz[:, 0], xyz[:, 1])
                expected = {int(c): int(n) for c, n in zip(*numpy.unique(classes[chosen], return_counts=True))}
                print("band %s: the program %s, numpy %s" % (ring, shown, expected))
                if int(match.group(3)) != 1:
                    failures.append("the section read %s files, not the one imported" % match.group(3))
                if not expected or sum(expected.values()) < 20:
                    failures.append("the drawn band holds only %d points of the file" % sum(expected.values()))
                # Points on the band's edge may fall either way: at most one a class differs.
                for code in sorted(set(shown) | set(expected)):
                    if abs(shown.get(code, 0) - expected.get(code, 0)) > 1:
                        failures.append("class %d: %d points shown, %d under the band" %
                                        (code, shown.get(code, 0), expected.get(code, 0)))
                if 2 not in shown:
                    failures.append("the band over the demo shows no ground: %s" % shown)
            failures += transfer_offers_findings(environment, pictures)
            program = os.path.join(os.path.dirname(os.path.dirname(las)), "program", "arborist")
            for entry in os.listdir("/proc"):
                if entry.isdigit():
                    try:
                        if os.readlink("/proc/%s/exe" % entry) == os.path.realpath(program):
                            os.kill(int(entry), signal.SIGTERM)
                    except OSError:
                        pass
            first.wait(timeout=120)
        finally:
            stop_run(first, manager, xvfb, output, interrupt=True)
    return failures


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: arborist_lidar_section_test.py BUILD_FOLDER [PICTURE_FOLDER]")
    target = sys.argv[2] if len(sys.argv) == 3 else tempfile.mkdtemp(prefix="lidar-section-pictures-")
    os.makedirs(target, exist_ok=True)
    found = main(os.path.abspath(sys.argv[1]), target)
    print("pictures in " + target)
    for failure in found:
        print("FAILED: " + failure)
    sys.exit(1 if found else 0)

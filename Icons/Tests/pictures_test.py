#!/usr/bin/python3
"""The command pictures: every picture the build made is its theme file's icon at its size and
not blank, every used cell of Dalvo's strips holds a picture, and a command without a row in
the table fails the build with the command's name.

Usage: pictures_test.py <source folder> <pictures folder> <theme>
"""
import os
import struct
import subprocess
import sys
import tempfile

source, pictures, theme = sys.argv[1:4]
sys.path.insert(0, os.path.join(source, "Icons"))
import zricons  # noqa: E402

TABLE = os.path.join(source, "Icons", "CommandIcons.table")
TOOL = os.path.join(source, "Icons", "zricons.py")
COMPILER = os.path.join(source, "Outside", "Resources", "Compiler", "zrrc.py")
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def covered(alphas, area):
    """The share of the area with visible pixels."""
    return sum(1 for a in alphas if a > 32) / area


def png_alphas(path):
    width, height, rows = zricons.read_png_pixels(path)
    return width, height, [row[4 * x + 3] for row in rows for x in range(width)]


# Every file of the manifests: its theme file is the table's icon, the size its name says,
# and something is drawn.
for program in ("arborist", "dalvo"):
    rows = zricons.read_table(TABLE, program)
    with open(os.path.join(pictures, program, "sources.txt"), encoding="utf-8") as f:
        manifest = [line.rstrip("\n").split("\t") for line in f if line.strip() and not line.startswith("#")]
    made = {name for name, _ in manifest}
    for key in rows:
        if key.startswith("icon:"):
            check(f"icon-{key[5:]}.ico" in made, f"{program}: no icon file for {key}")
        else:
            for suffix in (".16.png", ".32.png", ".16@2x.png", ".32@2x.png"):
                check(key + suffix in made, f"{program}: no {key}{suffix}")
    for name, origin in manifest:
        path = os.path.join(pictures, program, name)
        check(os.path.isfile(path), f"{program}: {name} is in the manifest but not made")
        if not name.endswith(".png"):
            continue
        key, size = name.split(".")[0], name.split(".")[1]
        key = key if not key.startswith("icon-") else "icon:" + key[5:]
        check(origin.startswith(theme + os.sep) and os.path.isfile(origin), f"{name}: {origin} is not a theme file")
        check(os.path.basename(origin) == rows[key][0] + ".svg", f"{name}: drawn from {origin}, not {rows[key][0]}")
        pixels = int(size.split("@")[0]) * (2 if "@2x" in size else 1)
        width, height, alphas = png_alphas(path)
        check((width, height) == (pixels, pixels), f"{name} is {width}x{height}, not {pixels}x{pixels}")
        check(covered(alphas, width * height) > 0.04, f"{name} is (nearly) blank")

# Dalvo's strips: every cell an element of its ribbon uses has a picture.
cells = zricons.strip_keys(os.path.join(source, "Dalvo", "Resources", "Ribbon.xml"))
for strip, size, name in (("INDEX_SMALL", 16, "ribbon-small.bmp"), ("INDEX_LARGE", 32, "ribbon-large.bmp")):
    with open(os.path.join(pictures, "dalvo", name), "rb") as f:
        data = f.read()
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    check(bits == 32 and height == size, f"{name}: {bits} bits, {height} rows")
    for index, users in cells[strip].items():
        alphas = [data[offset + (y * width + index * size + x) * 4 + 3] for y in range(size) for x in range(size)]
        check(covered(alphas, size * size) > 0.04, f"{name}: cell {index} of {users} is blank")

# A table without a command's row fails the build, naming the command: the ribbon markup's
# through the resource compiler, Dalvo's through its strips.
with tempfile.TemporaryDirectory() as folder:
    missing = {"arborist": ("IDC_CMD_SNAPLINE", "VIS_CMD_CAMERA_RESET"), "dalvo": ("303",)}
    table = os.path.join(folder, "CommandIcons.table")
    with open(TABLE, encoding="utf-8") as f, open(table, "w", encoding="utf-8") as out:
        for line in f:
            fields = line.split()
            if not (len(fields) == 3 and fields[1] in missing.get(fields[0], ())):
                out.write(line)
    made = subprocess.run(["/usr/bin/python3", TOOL, "pictures", table, theme, "arborist",
                           os.path.join(folder, "arborist")], capture_output=True, text=True)
    check(made.returncode == 0, f"the pictures of the shortened table: {made.stderr}")
    scripts = [("Arborist/Resources/Arborist.rc", "IDC_CMD_SNAPLINE"),
               ("Arborist/Components/Viewer3D/Resources/Viewer3D.rc", "VIS_CMD_CAMERA_RESET")]
    for script, command in scripts:
        run = subprocess.run(["/usr/bin/python3", COMPILER, os.path.join(source, script),
                              os.path.join(folder, "out.cpp"), "--pictures", folder], capture_output=True, text=True)
        check(run.returncode == 1 and f"the command {command} has no picture in the icon table" in run.stderr,
              f"{script} without {command}: {run.returncode} {run.stderr.strip()}")
    strips = subprocess.run(["/usr/bin/python3", TOOL, "strips", table, theme, "dalvo",
                             os.path.join(source, "Dalvo", "Resources", "Ribbon.xml"), os.path.join(folder, "s.bmp"),
                             os.path.join(folder, "l.bmp")], capture_output=True, text=True)
    check(strips.returncode == 1 and "the command 303 ('Zoom in') has no picture" in strips.stderr,
          f"Dalvo's strips without 303: {strips.returncode} {strips.stderr.strip()}")
    # A row naming an icon the theme lacks fails with the row's line.
    with open(table, "a", encoding="utf-8") as out:
        out.write("arborist  cmdNoSuchIcon  no-such-icon-in-breeze\n")
    made = subprocess.run(["/usr/bin/python3", TOOL, "pictures", table, theme, "arborist",
                           os.path.join(folder, "again")], capture_output=True, text=True)
    check(made.returncode == 1 and "has no icon no-such-icon-in-breeze" in made.stderr and "CommandIcons.table:" in
          made.stderr, f"an unknown icon: {made.returncode} {made.stderr.strip()}")

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)

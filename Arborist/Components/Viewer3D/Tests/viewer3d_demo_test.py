#!/usr/bin/env python3
"""The 3-D viewer on the demo, as a user opens it: scripts/arborist-standin on a headless X server
with openbox, signed in by typing, then Načrtovani posegi -> DV 110 kV Sever - Jug -> Razpetina 1/2
-> Omrežje -> 3D Vizualizacija, all with XTest clicks. The first settled frame is compared with what
the demo holds there, projected through the viewer's start camera (the area's centre from the
south and above): the terrain's colour where the ground is bare, vegetation where the demo's
canopy stands, the haze beside the area, "Naloženo" in the status bar; then "Prikaži konduktorje"
shows the conductors along the demo's lines and at the towers they hang from.

    viewer3d_demo_test.py [--no-build] BUILD_FOLDER [PICTURE_FOLDER]

The frames are written to PICTURE_FOLDER (default: the test's temporary folder, removed).
"""
import json
import math
import os
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))))
sys.path.insert(0, os.path.join(SOURCE, "Arborist", "Program", "Tests"))
sys.path.insert(0, os.path.join(SOURCE, "Testing", "Servers"))
import arborist_standin_test as standin  # noqa: E402
import x_display  # noqa: E402

WIDTH, HEIGHT = 1400, 800
# The main window's client area at 1400 x 781 under openbox: the pre-planning mode's button, the
# 110 kV line's row, the first unreviewed span's row (Razpetina 1/2; the spans with findings
# stand under the reviewed heading below), the contextual tab and its 3-D button.
PLANNING, LINE, SPAN, NETWORK_TAB, VIEWER_BUTTON = (104, 489), (580, 636), (900, 658), (508, 11), (1014, 76)
# The viewer's ribbon, in its window: "Prikaži konduktorje".
CONDUCTORS_BUTTON = (505, 59)
# The sky's haze (0.12, 0.195, 0.3), what the view shows around the area.
HAZE = (31, 50, 77)
FOV = math.radians(45.0)
NEAR, FAR = 0.0625, 2048.0


def xdotool(environment, *steps):
    for step in steps:
        subprocess.run(["xdotool"] + list(step), env=environment, check=True)


def click(environment, window, at):
    """An XTest click at a point of the window (the pointer is moved there first)."""
    xdotool(environment, ["mousemove", "--window", window, str(at[0]), str(at[1])], ["click", "1"])


def visible(environment, title):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], env=environment,
                           capture_output=True, text=True).stdout.split()
    return found[0] if found else None


def screen(environment):
    """The root window as rows of (r, g, b)."""
    import numpy
    raw = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], env=environment,
                         capture_output=True, check=True).stdout
    return numpy.frombuffer(raw, dtype=numpy.uint8).reshape(HEIGHT, WIDTH, 3).astype(int)


def settled(environment, seconds):
    """The screen once two pictures 2 s apart differ in few pixels (frames are slow on llvmpipe)."""
    end = time.monotonic() + seconds
    previous = screen(environment)
    while time.monotonic() < end:
        time.sleep(2)
        current = screen(environment)
        if (abs(current - previous).sum(axis=2) > 30).sum() < 200:
            return current
        previous = current
    return previous


def render_area(picture):
    """Top and bottom row of the render window: the haze at its left edge, under the ribbon."""
    rows = [y for y in range(HEIGHT) if all(abs(picture[y, 4, k] - HAZE[k]) <= 3 for k in range(3))]
    return (rows[0], rows[-1] + 1) if rows else None


class Camera:
    """The viewer's start camera for the area, as GLM's lookAtLH and perspectiveLH_ZO make it."""

    def __init__(self, box, ground, top, bottom):
        import numpy
        self.np = numpy
        self.min_x, self.min_y = numpy.float32(box[0]), numpy.float32(box[1])
        self.hx = float((numpy.float32(box[2]) - self.min_x) / 2)
        self.hz = float((numpy.float32(box[3]) - self.min_y) / 2)
        self.top, self.height = top, bottom - top
        distance = max(1.15 * max(self.hx, self.hz) / math.tan(FOV / 2), 50.0)
        target = numpy.array([0.0, ground, 0.0])
        eye = target + numpy.array([0.0, 2.0, -1.0]) / math.sqrt(5.0) * distance
        f = (target - eye) / numpy.linalg.norm(target - eye)
        s = numpy.cross([0.0, 1.0, 0.0], f)
        s /= numpy.linalg.norm(s)
        u = numpy.cross(f, s)
        view = numpy.identity(4)
        view[0, :3], view[1, :3], view[2, :3] = s, u, f
        view[:3, 3] = [-s.dot(eye), -u.dot(eye), -f.dot(eye)]
        aspect = WIDTH / self.height
        t = math.tan(FOV / 2)
        projection = numpy.zeros((4, 4))
        projection[0, 0], projection[1, 1] = 1 / (aspect * t), 1 / t
        projection[2, 2], projection[2, 3], projection[3, 2] = FAR / (FAR - NEAR), -FAR * NEAR / (FAR - NEAR), 1
        self.matrix = projection @ view

    def pixel(self, x, y, height):
        """The screen pixel of a map point at a height, or None behind the eye."""
        scene = self.np.array([x - float(self.min_x) - self.hx, height, y - float(self.min_y) - self.hz, 1.0])
        clip = self.matrix @ scene
        if clip[3] <= 0:
            return None
        return ((clip[0] / clip[3] + 1) / 2 * WIDTH, self.top + (1 - clip[1] / clip[3]) / 2 * self.height)


def demo_rasters(root, box):
    """The demo's rasters cut to the box as the stand-in cuts them: name -> (array, geotransform)."""
    from osgeo import gdal
    gdal.UseExceptions()
    cut = {}
    for name in ("vegetation_dtm", "vegetation_chm_HighVeg", "vegetation_chm_MidVeg", "vegetation_chm_LowVeg",
                 "vegetation_normals_dtm"):
        path = os.path.join(root, "files", "rawdata", "default", name + ".tif")
        data = gdal.Translate("/vsimem/cut.tif", path, projWin=[box[0], box[3], box[2], box[1]])
        bands = [data.GetRasterBand(b + 1).ReadAsArray().astype(float) for b in range(data.RasterCount)]
        no_data = data.GetRasterBand(1).GetNoDataValue()
        if no_data is not None:
            for band in bands:
                band[band == no_data] = float("nan")
        cut[name] = (bands, data.GetGeoTransform())
        data = None
        gdal.Unlink("/vsimem/cut.tif")
    return cut


def sample(cut, name, x, y, band=0):
    bands, (x0, dx, _, y0, _, dy) = cut[name]
    column, row = int((x - x0) / dx), int((y - y0) / dy)
    values = bands[band]
    if 0 <= row < values.shape[0] and 0 <= column < values.shape[1]:
        return values[row, column]
    return float("nan")


def window_of(picture, at, half):
    x, y = int(round(at[0])), int(round(at[1]))
    return picture[max(y - half, 0):y + half + 1, max(x - half, 0):x + half + 1]


def network(kind):
    """The demo's features of a network kind (Testing/Data/Arborist/docs/datasources.json)."""
    with open(os.path.join(SOURCE, "Testing", "Data", "Arborist", "docs", "datasources.json"), encoding="utf-8") as f:
        records = json.load(f)
    return [feature for record in records if record["sourceType"] == kind
            for feature in record["sourceConnection"]["features"]]


def check_frame(picture, camera, cut, box, failures):
    """Terrain where the ground is bare, vegetation where the canopy stands, haze beside the area."""
    dtm = lambda x, y: sample(cut, "vegetation_dtm", x, y)  # noqa: E731
    canopy = lambda x, y: max(sample(cut, n, x, y) for n in  # noqa: E731
                              ("vegetation_chm_HighVeg", "vegetation_chm_MidVeg", "vegetation_chm_LowVeg"))
    bare, wooded = [], []
    steps = 24
    for i in range(1, steps):
        for j in range(1, steps):
            x = box[0] + (box[2] - box[0]) * i / steps
            y = box[1] + (box[3] - box[1]) * j / steps
            # Away from the canopy's edge: nothing within 10 m, or tall trees all round.
            around = [canopy(x + dx, y + dy) for dx in (-10, 0, 10) for dy in (-10, 0, 10)]
            if math.isnan(dtm(x, y)) or any(math.isnan(v) for v in around):
                continue
            if max(around) == 0:
                bare.append((x, y))
            elif min(around) > 8:
                wooded.append((x, y))
    if len(bare) < 20 or len(wooded) < 5:
        failures.append("the demo box holds %d bare and %d wooded sample points" % (len(bare), len(wooded)))
        return
    terrain_misses = []
    for x, y in bare:
        at = camera.pixel(x, y, dtm(x, y))
        # The terrain's colour: its normal map's first channel r as 0.25 (r + r) + r (0.85, 0.95, 0.95).
        r = sample(cut, "vegetation_normals_dtm", x, y, 0) / 255.0
        expected = [255 * (0.5 * r + r * k) for k in (0.85, 0.95, 0.95)]
        pixels = window_of(picture, at, 1).reshape(-1, 3)
        if not any(all(abs(p[k] - expected[k]) <= 14 for k in range(3)) for p in pixels):
            terrain_misses.append("(%.0f %.0f) at %s: %s, expected %s" % (
                x, y, tuple(round(v) for v in at), pixels[len(pixels) // 2].tolist(), [round(v) for v in expected]))
    if len(terrain_misses) > len(bare) // 10:
        failures.append("%d of %d bare ground points do not show the terrain: %s" % (
            len(terrain_misses), len(bare), "; ".join(terrain_misses[:5])))
    vegetation_misses = []
    for x, y in wooded:
        at = camera.pixel(x, y, dtm(x, y) + canopy(x, y))
        pixels = window_of(picture, at, 4).reshape(-1, 3)
        # Sprites of the vegetation ramp: neither the terrain's grey nor the haze.
        coloured = sum(1 for p in pixels if max(p) - min(p) > 40)
        if coloured < len(pixels) // 3:
            vegetation_misses.append("(%.0f %.0f) at %s: %d of %d" % (
                x, y, tuple(round(v) for v in at), coloured, len(pixels)))
    if len(vegetation_misses) > len(wooded) // 10:
        failures.append("%d of %d points under the canopy show no vegetation: %s" % (
            len(vegetation_misses), len(wooded), "; ".join(vegetation_misses[:5])))
    # Beside the area, west of its western edge: the haze.
    for y in (box[1] + 0.25 * (box[3] - box[1]), box[1] + 0.75 * (box[3] - box[1])):
        edge = camera.pixel(box[0], y, dtm(box[0] + 1, y))
        beside = (edge[0] - 30, edge[1])
        pixel = window_of(picture, beside, 0)[0, 0]
        if any(abs(pixel[k] - HAZE[k]) > 3 for k in range(3)):
            failures.append("beside the area at %s: %s, not the haze" % (tuple(round(v) for v in beside), pixel.tolist()))


def conductor_pixels(camera, box):
    """Projected points along the demo's conductors inside the box, and at its towers."""
    along, towers = [], []
    for feature in network("Conductor"):
        line = feature["geometry"]["coordinates"]
        for (ax, ay, az), (bx, by, bz) in zip(line, line[1:]):
            for k in range(8):
                t = (k + 0.5) / 8
                x, y, z = ax + (bx - ax) * t, ay + (by - ay) * t, az + (bz - az) * t
                if box[0] + 5 < x < box[2] - 5 and box[1] + 5 < y < box[3] - 5:
                    along.append(camera.pixel(x, y, z))
    for feature in network("TransmissionTower"):
        x, y = feature["geometry"]["coordinates"][:2]
        if box[0] < x < box[2] and box[1] < y < box[3]:
            # The middle conductor hangs at the tower's point, at its highest there.
            heights = [p[2] for f in network("Conductor") for p in f["geometry"]["coordinates"]
                       if abs(p[0] - x) < 0.01 and abs(p[1] - y) < 0.01]
            if heights:
                towers.append(camera.pixel(x, y, max(heights)))
    return along, towers


def dark_share(picture, points, half=2):
    return sum(1 for at in points if (window_of(picture, at, half).max(axis=2) < 70).any()) / max(len(points), 1)


def main(build, options, pictures):
    import numpy  # noqa: F401  (missing, the test fails here rather than midway)
    failures = []
    with tempfile.TemporaryDirectory(prefix="viewer3d-demo-") as folder:
        pictures = pictures or folder
        os.makedirs(pictures, exist_ok=True)
        runtime = os.path.join(folder, "run")
        os.makedirs(runtime, mode=0o700)
        environment = {k: v for k, v in os.environ.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
        environment.update(XDG_RUNTIME_DIR=runtime, LIBGL_ALWAYS_SOFTWARE="1",
                           ASAN_OPTIONS="intercept_tls_get_addr=0:detect_leaks=0",
                           FONTCONFIG_FILE=os.path.join(SOURCE, "Testing", "Data", "Gui", "fonts.conf"))
        xvfb, manager, failure = x_display.start_desktop(folder, "%dx%dx24" % (WIDTH, HEIGHT), environment)
        if failure:
            return [failure]
        output = open(os.path.join(folder, "standin.txt"), "w")
        first = subprocess.Popen([os.path.join(SOURCE, "scripts", "arborist-standin")] + options + [build],
                                 env=environment, stdout=output, stderr=subprocess.STDOUT)
        session_file = os.path.join(runtime, "arborist-standin", "session.json")
        try:
            session = standin.wait_for(lambda: os.path.exists(session_file) and json.load(open(session_file)), 240)
            launch = session and standin.wait_for(lambda: visible(environment, "Brambor for power systems"), 120)
            if not launch:
                return ["the stand-in shows no launch window"]
            time.sleep(3)
            click(environment, launch, (650, 202))
            time.sleep(1.5)
            xdotool(environment, ["type", "--delay", "30", "demo"])
            click(environment, launch, (500, 252))
            time.sleep(0.5)
            xdotool(environment, ["type", "--delay", "30", "demo"], ["key", "Return"])
            main_window = standin.wait_for(lambda: visible(environment, r"^Brambor for power systems - \(TEST"), 180)
            if not main_window:
                return ["no main window after signing in"]
            # Each click once the one before it has drawn its answer: the planning lists, the
            # line's spans, the span's selection, the contextual tab (screen rows are the client's
            # plus the title bar's 19).
            # The start's own loading first, as the README's second start waits for it.
            time.sleep(8)
            steps = ((PLANNING, (520, 600, 760, 740)), (LINE, (840, 620, 1380, 740)), (SPAN, (840, 620, 1380, 740)),
                     (NETWORK_TAB, (0, 45, 1400, 130)))
            for at, (x0, y0, x1, y1) in steps:
                before = screen(environment)[y0 + 19:y1 + 19, x0:x1]
                click(environment, main_window, at)
                changed = lambda: (abs(screen(environment)[y0 + 19:y1 + 19, x0:x1] - before).sum(axis=2)  # noqa: E731
                                   > 60).sum() > 150
                if not standin.wait_for(changed, 60):
                    return ["nothing changed after the click at %s" % (at,)]
                time.sleep(2)
            click(environment, main_window, VIEWER_BUTTON)
            viewer = standin.wait_for(lambda: visible(environment, "^Vizualizacija$"), 60)
            if not viewer:
                return ["no 3-D viewer after 3D Vizualizacija"]
            home = os.path.dirname(session["environment"]["XDG_DATA_HOME"])
            root = os.path.join(home, "tarsel")

            def point_requests():
                with open(os.path.join(root, "requests.log"), encoding="utf-8") as log:
                    paths = [json.loads(line)["path"] for line in log if line.strip()]
                return [p for p in paths if p.startswith("/api/lidar/points?bbox=")]

            # The window is there from the start of the loading; the wire points come last.
            asked = standin.wait_for(lambda: len(point_requests()) >= 2 and point_requests(), 120) or point_requests()
            if len(asked) != 2:
                return ["the viewer asked for the wire points %d times, not twice" % len(asked)]
            box = [float(v) for v in asked[-1].split("bbox=")[1].split("&")[0].split(",")]
            first_frame = settled(environment, 120)
            save_part(first_frame, os.path.join(pictures, "viewer3d-demo-first-frame.png"))
            if visible(environment, "^3D vizualizacija$"):
                failures.append("the viewer said the heights are not available")
            area = render_area(first_frame)
            if area is None:
                return failures + ["no haze at the render window's left edge"]
            cut = demo_rasters(root, box)
            dtm = cut["vegetation_dtm"][0][0]
            ground = float(numpy_mean(dtm))
            rows, columns = dtm.shape
            # The camera's target is kept 5 m above the terrain under it, the area's centre.
            ground = max(ground, float(dtm[rows // 2, columns // 2]) + 5)
            camera = Camera(box, ground, *area)
            check_frame(first_frame, camera, cut, box, failures)
            # The status bar's first item reads "Naloženo" (its stored picture), not a share.
            status = first_frame[HEIGHT - 50:HEIGHT, 0:168]
            expected = read_picture(os.path.join(SOURCE, "Testing", "Data", "Viewer3D", "viewer-loaded.png"))
            if expected.shape != status.shape or (abs(expected - status).sum(axis=2) > 60).sum() > 40:
                save_part(status, os.path.join(pictures, "viewer3d-demo-status.png"))
                failures.append("the status bar does not say Naloženo (see viewer3d-demo-status.png)")
            along, towers = conductor_pixels(camera, box)
            if len(along) < 20 or not towers:
                failures.append("the demo box holds %d conductor points and %d towers" % (len(along), len(towers)))
            elif dark_share(first_frame, along) > 0.5:
                failures.append("conductors are drawn before Prikaži konduktorje")
            click(environment, viewer, CONDUCTORS_BUTTON)
            # The conductors come down from four times their height over 40 frames, slow ones here.
            standin.wait_for(lambda: dark_share(screen(environment), along) >= 0.8, 180)
            with_conductors = settled(environment, 60)
            save_part(with_conductors, os.path.join(pictures, "viewer3d-demo-conductors.png"))
            if along and dark_share(with_conductors, along) < 0.8:
                failures.append("only %.0f %% of the points along the conductors are dark" %
                                (100 * dark_share(with_conductors, along)))
            if towers and dark_share(with_conductors, towers) < 1:
                failures.append("the conductors do not reach every tower: %s" % towers)
            log = os.path.join(home, "data", "arborist", "Log")
            for name in os.listdir(log) if os.path.isdir(log) else []:
                for line in open(os.path.join(log, name), encoding="utf-8", errors="replace"):
                    if "Viewer3D" in line and any(level in line for level in standin.ERROR_LEVELS):
                        failures.append("the viewer logged: " + line.strip())
        finally:
            # The program's end ends the stand-in, which stops its servers.
            children = subprocess.run(["pgrep", "-P", str(first.pid)], capture_output=True, text=True).stdout
            for child in children.split():
                subprocess.run(["kill", "-TERM", child], check=False)
            for program in (first,):
                try:
                    program.wait(timeout=60)
                except subprocess.TimeoutExpired:
                    program.kill()
                    program.wait()
            output.close()
            manager.terminate()
            manager.wait()
            xvfb.terminate()
            xvfb.wait()
    return failures


def numpy_mean(values):
    import numpy
    held = values[numpy.isfinite(values) & (values != 0)]
    return held.mean() if held.size else 0.0


def read_picture(path):
    import numpy
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True, check=True)
    width, height = (int(v) for v in size.stdout.split())
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return numpy.frombuffer(raw, dtype=numpy.uint8).reshape(height, width, 3).astype(int)


def save_part(picture, path):
    height, width = picture.shape[:2]
    subprocess.run(["convert", "-size", "%dx%d" % (width, height), "-depth", "8", "rgb:-", path],
                   input=picture.astype("uint8").tobytes(), check=True)


if __name__ == "__main__":
    arguments = sys.argv[1:]
    options = [a for a in arguments if a == "--no-build"]
    rest = [a for a in arguments if a != "--no-build"]
    if len(rest) not in (1, 2):
        sys.exit("usage: viewer3d_demo_test.py [--no-build] BUILD_FOLDER [PICTURE_FOLDER]")
    found = main(os.path.abspath(rest[0]), options, rest[1] if len(rest) > 1 else None)
    for failure in found:
        print("FAILED: " + failure)
    sys.exit(1 if found else 0)

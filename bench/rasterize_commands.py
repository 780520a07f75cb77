#!/usr/bin/python3
"""`zrraster rasterize` against gdal_rasterize as whole commands, in turn in the same run.

    rasterize_commands.py ZRRASTER [--runs N] [--check]

Layers: the Debian packages' nc.shp (sf), world.shp and boston_tracts.shp (spData), and each
as GeoJSON that ogr2ogr writes at the start into a temporary folder (removed at the end).
Grids: 4000 x 4000, 1000 x 1000 and -ts 1 1 over each layer's extent, Float32. Each case runs
one warm-up pair, then N pairs (A B A B ...); printed: the median wall seconds of each command and the median of the
pair-by-pair ratios ours / gdal_rasterize. With --check the two outputs of each case are
compared pixel by pixel (exit 1 when they differ) instead of being timed.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Testing", "Servers"))
from real_data import real_data  # noqa: E402

LAYERS = [
    ("nc", "sf/shape/nc.shp", "BIR74", ["-84.4", "33.8", "-75.4", "36.6"]),
    ("world", "spData/shapes/world.shp", "pop", ["-180", "-90", "180", "84"]),
    # A layer the command was not tuned on.
    ("boston", "spData/shapes/boston_tracts.shp", "MEDV", ["-71.53", "42.0", "-70.63", "42.68"]),
]
GRIDS = [("4000x4000", ["4000", "4000"]), ("1000x1000", ["1000", "1000"]), ("1x1", ["1", "1"])]


def wall(command, output):
    if os.path.exists(output):
        os.remove(output)
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        raise SystemExit(f"{command[0]} failed ({done.returncode}): {done.stderr.decode(errors='replace')}")
    return seconds


def same_pixels(a, b):
    from osgeo import gdal
    import numpy

    ours, theirs = gdal.Open(a), gdal.Open(b)
    x, y = ours.GetRasterBand(1).ReadAsArray(), theirs.GetRasterBand(1).ReadAsArray()
    return x.shape == y.shape and bool(numpy.array_equal(x, y, equal_nan=True))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zrraster")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="rasterize-commands-")
    failed = False
    try:
        sources = []
        for name, relative, attribute, extent in LAYERS:
            shapefile = real_data(relative)
            geojson = os.path.join(folder, name + ".geojson")
            subprocess.run(["ogr2ogr", "-f", "GeoJSON", geojson, shapefile], check=True)
            sources += [(name + ".shp", shapefile, attribute, extent), (name + ".geojson", geojson, attribute, extent)]
        print(f"{'case':28} {'ours s':>8} {'gdal s':>8} {'ratio':>7}")
        for label, source, attribute, extent in sources:
            for grid, size in GRIDS:
                ours_out, gdal_out = os.path.join(folder, "ours.tif"), os.path.join(folder, "gdal.tif")
                tail = ["-a", attribute, "-te", *extent, "-ts", *size, "-ot", "Float32", source]
                ours = [args.zrraster, "rasterize", "-q", *tail, ours_out]
                gdal = ["gdal_rasterize", "-q", *tail, gdal_out]
                if args.check:
                    wall(ours, ours_out)
                    wall(gdal, gdal_out)
                    equal = same_pixels(ours_out, gdal_out)
                    failed |= not equal
                    print(f"{label + ' ' + grid:28} {'same pixels' if equal else 'PIXELS DIFFER'}")
                    continue
                wall(ours, ours_out)
                wall(gdal, gdal_out)
                a, b = [], []
                for _ in range(args.runs):
                    a.append(wall(ours, ours_out))
                    b.append(wall(gdal, gdal_out))
                ratio = statistics.median(x / y for x, y in zip(a, b))
                print(f"{label + ' ' + grid:28} {statistics.median(a):8.3f} {statistics.median(b):8.3f} {ratio:7.2f}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

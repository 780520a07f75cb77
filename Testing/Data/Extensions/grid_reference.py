"""Reference values for grid tests, from numpy, scikit-image and GDAL's gdaldem.

Usage: grid_reference.py KIND INPUT OUTPUT [ARGS...]
INPUT holds two little-endian int32 (width, height) then height x width float64, row 0 first
(row 0 lies at the grid's minimum y). OUTPUT receives float64 values as described per kind.
"""
import struct
import subprocess
import sys
import tempfile

import numpy as np


def read_grid(path):
    with open(path, "rb") as f:
        width, height = struct.unpack("<ii", f.read(8))
        return np.frombuffer(f.read(), dtype="<f8").reshape(height, width)


def stats(grid, out):
    v = grid.ravel()
    ddof = 1 if v.size > 1 else 0
    np.array([v.min(), v.max(), v.mean(), np.median(v), v.std(ddof=ddof)], dtype="<f8").tofile(out)


def planes(grid, out, radius, origin_x, origin_y, cell_x, cell_y):
    """Per cell nx, ny, nz, d, error of the PCA plane of the clipped window (points as float32)."""
    h, w = grid.shape
    cols, rows = np.meshgrid(np.arange(w), np.arange(h))
    pts = np.stack([cols * cell_x + origin_x, rows * cell_y + origin_y, grid], axis=-1).astype(np.float32)
    result = np.zeros((h, w, 5))
    for i in range(h):
        for j in range(w):
            win = pts[max(0, i - radius):i + radius + 1, max(0, j - radius):j + radius + 1].reshape(-1, 3)
            win = win.astype(np.float64)
            c = win.mean(axis=0)
            cov = (win - c).T @ (win - c) / len(win)
            _, vecs = np.linalg.eigh(cov)
            n = vecs[:, 0]
            if n[2] < 0:
                n = -n
            d = n @ c
            err = np.sqrt(np.mean((win @ n - d) ** 2))
            result[i, j] = [n[0], n[1], n[2], d, err]
    result.astype("<f8").tofile(out)


def closing(grid, out):
    from skimage.morphology import reconstruction
    padded = np.pad(grid, 7, mode="edge")
    dilated = np.lib.stride_tricks.sliding_window_view(padded, (15, 15)).max(axis=(2, 3))
    reconstruction(dilated, grid, method="erosion").astype("<f8").tofile(out)


def hillshade(grid, out, altitude, azimuth):
    from osgeo import gdal
    gdal.UseExceptions()
    h, w = grid.shape
    with tempfile.TemporaryDirectory() as folder:
        source = folder + "/grid.tif"
        target = folder + "/shade.tif"
        ds = gdal.GetDriverByName("GTiff").Create(source, w, h, 1, gdal.GDT_Float64)
        # North-up: the GeoTIFF's first row is the grid's last.
        ds.SetGeoTransform((0.0, 1.0, 0.0, float(h), 0.0, -1.0))
        ds.GetRasterBand(1).WriteArray(grid[::-1])
        ds = None
        subprocess.run(["gdaldem", "hillshade", "-q", "-alt", str(altitude), "-az", str(azimuth), source, target],
                       check=True)
        shade = gdal.Open(target).ReadAsArray().astype(np.float64)[::-1]
    shade.astype("<f8").tofile(out)


if __name__ == "__main__":
    kind, source, target = sys.argv[1:4]
    args = [float(a) for a in sys.argv[4:]]
    grid = read_grid(source)
    if kind == "stats":
        stats(grid, target)
    elif kind == "planes":
        planes(grid, target, int(args[0]), *args[1:])
    elif kind == "closing":
        closing(grid, target)
    elif kind == "hillshade":
        hillshade(grid, target, *args)
    else:
        sys.exit("unknown kind " + kind)

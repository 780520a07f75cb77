# The growth simulation's peer: GDAL writes the height rasters, numpy checks the fit and
# one prediction step.
#   make FOLDER                 past.tif and current.tif, 512 x 512, EPSG:3794
#   fit SAMPLES                 numpy.linalg.lstsq on the samples against their coefficients
#   step START OUT C0..C5 INTERVAL STEP
#                               one step with 121 shifted maxima against OUT
#   bench HEIGHTS SIDE          seconds of one such step on raw float32 heights
import math
import sys

import numpy as np
from osgeo import gdal, osr

SIZE = 512
ORIGIN = (460000.0, 101000.0)


def write(path, values):
    driver = gdal.GetDriverByName("GTiff")
    dataset = driver.Create(path, SIZE, SIZE, 1, gdal.GDT_Float32)
    dataset.SetGeoTransform((ORIGIN[0], 1.0, 0.0, ORIGIN[1], 0.0, -1.0))
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(3794)
    dataset.SetProjection(srs.ExportToWkt())
    dataset.GetRasterBand(1).WriteArray(values.astype(np.float32))
    dataset.FlushCache()


def make(folder):
    rng = np.random.default_rng(3794)
    y, x = np.mgrid[0:SIZE, 0:SIZE].astype(np.float64)
    past = np.zeros((SIZE, SIZE))
    # Crowns: rounded bumps of 2 to 25 m.
    for _ in range(900):
        cx, cy = rng.uniform(0, SIZE, 2)
        radius = rng.uniform(2.0, 9.0)
        top = rng.uniform(2.0, 25.0)
        d2 = (x - cx) ** 2 + (y - cy) ** 2
        past = np.maximum(past, top * np.clip(1.0 - d2 / radius**2, 0.0, None))
    # Bare ground keeps zero; a few holes of no measurement.
    holes = rng.random((SIZE, SIZE)) < 0.002
    growth = np.where(past > 0, 0.2 + 0.03 * past + rng.normal(0.0, 0.05, past.shape), 0.0)
    current = past + np.clip(growth, 0.0, None)
    past[holes] = np.nan
    write(f"{folder}/past.tif", past)
    write(f"{folder}/current.tif", current)


def fit(path):
    rows = []
    coefficients = None
    with open(path) as lines:
        for line in lines:
            parts = line.split()
            if parts[0] == "coefficients":
                coefficients = np.array([float(v) for v in parts[1:]])
            else:
                rows.append([float(v) for v in parts])
    data = np.array(rows)
    features, growth = data[:, :5], data[:, 5]
    matrix = np.hstack([features, np.ones((len(features), 1))])
    expected = np.linalg.lstsq(matrix, growth, rcond=None)[0]
    scale = np.abs(expected)
    error = np.abs(coefficients - expected) / scale
    print(f"examples {len(rows)}")
    print("numpy " + " ".join(f"{v:.9g}" for v in expected))
    print("ours  " + " ".join(f"{v:.9g}" for v in coefficients))
    print(f"largest relative difference {error.max():.3g}")
    return 0 if len(coefficients) == 6 and error.max() <= 1e-3 else 1


def read(path):
    dataset = gdal.Open(path)
    return dataset.GetRasterBand(1).ReadAsArray().astype(np.float32)


def rings():
    offsets = []
    for radius in range(1, 5):
        ring = []
        for dx in range(-radius, radius + 1):
            for dy in range(-radius, radius + 1):
                if abs(math.sqrt(dx * dx + dy * dy) - radius) <= 1.0:
                    ring.append((dx, dy))
        offsets.append(ring)
    return offsets


def shifted(values, dx, dy):
    # out[y, x] = values[y + dy, x + dx], NaN outside (never raises a maximum).
    out = np.full(values.shape, np.nan, dtype=np.float32)
    h, w = values.shape
    ys, yd = (slice(dy, h), slice(0, h - dy)) if dy >= 0 else (slice(0, h + dy), slice(-dy, h))
    xs, xd = (slice(dx, w), slice(0, w - dx)) if dx >= 0 else (slice(0, w + dx), slice(-dx, w))
    out[yd, xd] = values[ys, xs]
    return out


def predict(heights, c, interval, years):
    features = [heights]
    passes = 0
    for ring in rings():
        m = np.zeros(heights.shape, dtype=np.float32)
        for dx, dy in ring:
            v = shifted(heights, dx, dy)
            m = np.where(v > m, v, m)
            passes += 1
        features.append(m)
    with np.errstate(invalid="ignore"):
        positive = np.zeros(heights.shape, dtype=bool)
        for f in features:
            positive |= f > 0
        total = np.zeros(heights.shape, dtype=np.float64)
        for k, f in enumerate(features):
            total += (f * np.float32(c[k])).astype(np.float64)
        p = (total + np.float64(np.float32(c[5]))).astype(np.float32)
        growth = np.where(p < 0, np.float32(0), p)
        predicted = growth / np.float32(interval) * np.float32(years) + heights
    changed = positive & ~np.isnan(heights)
    return np.where(changed, predicted, heights), changed, passes


def step(start_path, out_path, c, interval, years):
    heights = read(start_path)
    ours = read(out_path)
    expected, changed, passes = predict(heights, c, interval, years)
    both = ~np.isnan(expected)
    if not np.array_equal(np.isnan(expected), np.isnan(ours)):
        print("not-a-number pixels differ")
        return 1
    error = np.abs(ours[both] - expected[both]) / np.maximum(1.0, np.abs(expected[both]))
    print(f"passes {passes} changed {int(changed.sum())} largest relative difference {error.max():.3g}")
    return 0 if passes == 121 and error.max() <= 2e-5 else 1


def bench(path, side):
    import time

    heights = np.fromfile(path, dtype=np.float32).reshape(side, side)
    c = [0.03, 0.002, -0.008, 0.0096, -0.0033, 0.2]
    begin = time.perf_counter()
    predict(heights, c, 3.0, 3.0)
    print(time.perf_counter() - begin)
    return 0


def main():
    command = sys.argv[1]
    if command == "make":
        make(sys.argv[2])
        return 0
    if command == "fit":
        return fit(sys.argv[2])
    if command == "step":
        c = [float(v) for v in sys.argv[4:10]]
        return step(sys.argv[2], sys.argv[3], c, float(sys.argv[10]), float(sys.argv[11]))
    if command == "bench":
        return bench(sys.argv[2], int(sys.argv[3]))
    print(f"unknown command {command}")
    return 2


if __name__ == "__main__":
    sys.exit(main())

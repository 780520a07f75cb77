#!/usr/bin/python3
"""The Sentinel-2 spectral indices in numpy, as the reference of the index tests.

  sentinel2_indices_numpy.py <bands.bin> <count> <output folder>
      bands.bin holds float32 planes of count values in the order of PLANES; writes one
      float32 file <NAME>.bin per index into the output folder
  sentinel2_indices_numpy.py harmonize <band.bin> <count> <offset> <scale> <output.bin>
      uint16 samples to reflectances: 0 is NaN, negative values become 0
  sentinel2_indices_numpy.py bench <red.bin> <nir.bin> <count> <offset> <scale>
      prints the seconds numpy takes to harmonise both uint16 bands and compute NDVI
"""
import os
import sys

import numpy as np

PLANES = ["B01", "B02", "B03", "B04", "B05", "B06", "B07", "B08", "B8A", "B09", "B11", "B12", "MSK_CLDPRB",
          "MSK_SNWPRB"]
f32 = np.float32


def nd(p, q):
    return (p - q) / (p + q)


def ndbsi(a, b, c, d, e):
    s = (c - b) * (f32(1) - (e - d) / (f32(3) * np.abs(d - c)))
    v = nd(e, a)
    return np.where(s > 0, v, np.where(s < 0, -np.abs(v), f32(0)))


def msavi2(b04, b08):
    t = 2.0 * b08.astype(np.float64) + 1.0
    radicand = t ** 2 - (f32(8) * (b08 - b04)).astype(np.float64)
    return ((t - np.sqrt(radicand)) * 0.5).astype(np.float32)


def landslide(b02, b03, b04, b08, b11, p):
    water = nd(b03, b08)
    vegetation = nd(b08, b04)
    soil = ((b04 + b11) - (b08 + b02)) / ((b08 + b02) + (b04 + b11)) * f32(3.5)
    conditions = [p.astype(np.float64) > 0.1, water > f32(0.15), b11 > f32(0.8),
                  vegetation.astype(np.float64) < 0.15, vegetation > f32(0.25)]
    choices = [np.full_like(p, np.nan), -water, np.full_like(p, 0.1), np.full_like(p, 0.1), np.zeros_like(p)]
    return np.select(conditions, choices, soil)


# Default coefficients as float32.
G, C1, C2, L, SAVI_L, GAMMA, Y, SATVI_L = (f32(v) for v in (2.5, 6, 7.5, 1, 0.428, 0.106, 0.16, 0.5))

INDICES = {
    "NDVI": (["B04", "B08"], lambda b4, b8: nd(b8, b4)),
    "NDMI1": (["B8A", "B11"], nd),
    "NDMI2": (["B8A", "B12"], nd),
    "GNDVI": (["B03", "B08"], lambda b3, b8: nd(b8, b3)),
    "EVI": (["B02", "B04", "B08"], lambda b2, b4, b8: (b8 - b4) / (C1 * b4 + b8 - C2 * b2 + L) * G),
    "AVI": (["B04", "B08"], lambda b4, b8: np.cbrt((f32(1) - b4) * b8 * (b8 - b4))),
    "SAVI": (["B04", "B08"], lambda b4, b8: (b8 - b4) / (b4 + b8 + SAVI_L) * (f32(1) + SAVI_L)),
    "MSI": (["B08", "B11"], lambda b8, b11: b11 / b8),
    "GCI": (["B03", "B09"], lambda b3, b9: b9 / b3 - f32(1)),
    "NBRI": (["B08", "B12"], nd),
    "NDWI": (["B03", "B08"], nd),
    "NDSI": (["B03", "B11"], nd),
    "NDGI": (["B03", "B04"], nd),
    "NDBSI": (["B02", "B03", "B04", "B08", "B11"], ndbsi),
    "NDRE1": (["B8A", "B05"], nd),
    "NDRE2": (["B8A", "B06"], nd),
    "NDRE3": (["B8A", "B07"], nd),
    "ARVI": (["B02", "B04", "B8A"],
             lambda b2, b4, b8a: (b8a - b4 - GAMMA * (b4 - b2)) / (b8a + b4 - GAMMA * (b4 - b2))),
    "SIPI1": (["B01", "B04", "B08"], lambda b1, b4, b8: (b8 - b1) / (b8 - b4)),
    "SIPI3": (["B02", "B04", "B08"], lambda b2, b4, b8: (b8 - b2) / (b8 - b4)),
    "BSI": (["B02", "B04", "B08", "B11"], lambda b2, b4, b8, b11: ((b4 + b11) - (b2 + b8)) / ((b2 + b8) + (b4 + b11))),
    "SI": (["B02", "B03", "B04"], lambda b2, b3, b4: np.cbrt((f32(1) - b3) * (f32(1) - b2) * (f32(1) - b4))),
    "NPCRI": (["B02", "B04"], lambda b2, b4: nd(b4, b2)),
    "MSAVI2": (["B04", "B08"], msavi2),
    "OSAVI": (["B04", "B08"], lambda b4, b8: (b8 - b4) / (b4 + b8 + Y) * (f32(1) + Y)),
    "EVI2": (["B05", "B09"], lambda b5, b9: (b9 - b5) / (b5 + b9 + f32(1)) * f32(2.4)),
    "SATVI": (["B04", "B11", "B12"],
              lambda b4, b11, b12: (b11 - b4) / (b4 + b11 + SATVI_L) * (f32(1) + SATVI_L) - f32(0.5) * b12),
    "LANDSLIDE": (["B02", "B03", "B04", "B08", "B11", "MSK_CLDPRB"], landslide),
    "CLOUD": (["MSK_CLDPRB", "MSK_SNWPRB"], lambda c, s: np.where(c >= s, c, s)),
    "NDBI": (["B11", "B8A"], nd),
}


def indices(path, count, folder):
    planes = np.fromfile(path, dtype=np.float32).reshape(len(PLANES), count)
    bands = dict(zip(PLANES, planes))
    with np.errstate(all="ignore"):
        for name, (inputs, formula) in INDICES.items():
            values = [bands[b] for b in inputs]
            result = np.asarray(formula(*values), dtype=np.float32)
            finite = np.logical_and.reduce([np.isfinite(v) for v in values])
            result = np.where(finite, result, np.float32(np.nan)).astype(np.float32)
            result.tofile(os.path.join(folder, name + ".bin"))


def harmonized(samples, offset, scale):
    with np.errstate(all="ignore"):
        values = ((samples.astype(np.int32) + offset) / scale).astype(np.float32)
        values = np.where(values > 0, values, np.float32(0))
        return np.where(samples == 0, np.float32(np.nan), values).astype(np.float32)


def harmonize(path, count, offset, scale, output):
    harmonized(np.fromfile(path, dtype=np.uint16, count=count), offset, scale).tofile(output)


def bench(red_path, nir_path, count, offset, scale):
    import time
    red = np.fromfile(red_path, dtype=np.uint16, count=count)
    nir = np.fromfile(nir_path, dtype=np.uint16, count=count)
    start = time.perf_counter()
    b04 = harmonized(red, offset, scale)
    b08 = harmonized(nir, offset, scale)
    with np.errstate(all="ignore"):
        finite = np.isfinite(b04) & np.isfinite(b08)
        ndvi = np.where(finite, nd(b08, b04), np.float32(np.nan))
    print(time.perf_counter() - start, ndvi.dtype)


def main():
    if sys.argv[1] == "bench":
        bench(sys.argv[2], sys.argv[3], int(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6]))
    elif sys.argv[1] == "harmonize":
        harmonize(sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5]), sys.argv[6])
    else:
        indices(sys.argv[1], int(sys.argv[2]), sys.argv[3])


if __name__ == "__main__":
    main()

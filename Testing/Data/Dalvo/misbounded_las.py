#!/usr/bin/python3
"""LAS files whose header bounds miss their points, written and counted with numpy alone.

    misbounded_las.py write PATH FORMAT SCALE OFFSET_X OFFSET_Y OFFSET_Z COUNT SEED MODE [SPAN]
    misbounded_las.py count PATH

write: COUNT random points of point FORMAT (0-5; LAS 1.2, or 1.3 for 4 and 5) over SPAN x SPAN
units (100 unless given) beside the offset, stored with SCALE, and a header whose bounds are
  exact      the points' own least and greatest coordinates;
  rounded    those rounded inwards past them to whole tens of scale steps (as writers print fewer decimals);
  stale      moved inwards by half a scale step (bounds left from before an edit);
  short50    exact, but the greatest X 50 units (feet in state-plane files) too small.
count: prints the header's point count, the points' box (min x y z, max x y z) from the records,
the number of points within the header's box, and the points per unit of area of their box.
"""

import struct
import sys

import numpy as np

LENGTHS = {0: 20, 1: 28, 2: 26, 3: 34, 4: 57, 5: 63}


def write(path, fmt, scale, offset, count, seed, mode, span):
    rng = np.random.default_rng(seed)
    world = np.column_stack(
        [
            offset[0] + 10 + rng.random(count) * span,
            offset[1] + 10 + rng.random(count) * span,
            offset[2] + 100 + rng.random(count) * 20,
        ]
    )
    ints = np.round((world - np.array(offset)) / scale).astype("<i4")
    coords = ints * scale + np.array(offset)
    low, high = coords.min(axis=0), coords.max(axis=0)
    if mode == "rounded":
        unit = 10 * scale
        low, high = np.floor(low / unit) * unit + unit, np.ceil(high / unit) * unit - unit
    elif mode == "stale":
        low, high = low + scale / 2, high - scale / 2
    elif mode == "short50":
        high = high.copy()
        high[0] -= 50
    elif mode != "exact":
        raise SystemExit("unknown mode " + mode)
    length = LENGTHS[fmt]
    minor = 3 if fmt >= 4 else 2
    header_size = 235 if minor == 3 else 227
    header = bytearray(header_size)
    header[0:4] = b"LASF"
    header[24], header[25] = 1, minor
    header[26:26 + 9] = b"misbounds"
    struct.pack_into("<HIIBHI", header, 94, header_size, header_size, 0, fmt, length, count)
    struct.pack_into("<5I", header, 111, count, 0, 0, 0, 0)
    struct.pack_into("<3d", header, 131, scale, scale, scale)
    struct.pack_into("<3d", header, 155, *offset)
    struct.pack_into("<6d", header, 179, high[0], low[0], high[1], low[1], high[2], low[2])
    records = np.zeros((count, length), dtype="u1")
    records[:, 0:12] = ints.view("u1").reshape(count, 12)
    records[:, 12:14] = (np.arange(count, dtype="<u2") * 7).view("u1").reshape(count, 2)
    records[:, 14] = 0x09  # return 1 of 1
    records[:, 15] = 2 + np.arange(count) % 3
    with open(path, "wb") as out:
        out.write(header)
        out.write(records.tobytes())


def count(path):
    data = open(path, "rb").read()
    header_size, offset_to_points = struct.unpack_from("<HI", data, 94)
    fmt, length, n = struct.unpack_from("<BHI", data, 104)
    scale = np.array(struct.unpack_from("<3d", data, 131))
    offset = np.array(struct.unpack_from("<3d", data, 155))
    max_x, min_x, max_y, min_y, max_z, min_z = struct.unpack_from("<6d", data, 179)
    records = np.frombuffer(data, dtype="u1", count=n * length, offset=offset_to_points).reshape(n, length)
    ints = np.ascontiguousarray(records[:, 0:12]).view("<i4").reshape(n, 3)
    coords = ints * scale + offset
    low, high = coords.min(axis=0), coords.max(axis=0)
    inside = np.count_nonzero(
        (coords[:, 0] >= min_x) & (coords[:, 0] <= max_x) & (coords[:, 1] >= min_y) & (coords[:, 1] <= max_y)
        & (coords[:, 2] >= min_z) & (coords[:, 2] <= max_z)
    )
    density = n / ((high[0] - low[0]) * (high[1] - low[1]))
    print(n, *("%.6f" % v for v in (*low, *high)), inside, "%.6f" % density)


def main():
    if sys.argv[1] == "write":
        path, fmt, scale = sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
        offset = [float(v) for v in sys.argv[5:8]]
        span = float(sys.argv[11]) if len(sys.argv) > 11 else 100.0
        write(path, fmt, scale, offset, int(sys.argv[8]), int(sys.argv[9]), sys.argv[10], span)
    else:
        count(sys.argv[2])


if __name__ == "__main__":
    main()

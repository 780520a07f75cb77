#!/usr/bin/python3
"""A LAS 1.2 file of format-1 points for Dalvo's benchmarks, written by the test data's LAS writer.

    dalvo_bench_las.py OUT.las POINTS SEED X0 Y0

The points are the writer's random points over 1000 x 1000 x 50 m from (X0, Y0, 300),
stored at scale 0.01 with the offset (X0, Y0, 0). They are made in chunks of 100,000 by
four processes and written after one header that counts them all.
"""

import multiprocessing
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Testing", "Data", "Las"))
import las_writer as lw  # noqa: E402

CHUNK = 100_000
SPAN = (1000.0, 1000.0, 50.0)


def chunk(job):
    count, seed, origin = job
    points = lw.random_points(count, point_format=1, seed=seed, origin=origin, span=SPAN)
    data = lw.build_las(points, version=(1, 2), point_format=1, scale=0.01, offset=(origin[0], origin[1], 0.0))
    values = struct.unpack_from("<5I6d", data, 111)
    by_return = values[:5]
    # max x, min x, max y, min y, max z, min z
    bounds = struct.unpack_from("<6d", data, 179)
    start = struct.unpack_from("<I", data, 96)[0]
    return data[start:], by_return, bounds


def main(argv):
    out, total, seed, x0, y0 = argv[1], int(argv[2]), int(argv[3]), float(argv[4]), float(argv[5])
    origin = (x0, y0, 300.0)
    jobs = [(min(CHUNK, total - first), seed * 100_000 + k, origin) for k, first in enumerate(range(0, total, CHUNK))]
    by_return = [0] * 5
    lo, hi = [float("inf")] * 3, [float("-inf")] * 3
    temporary = out + ".part"
    with open(temporary, "wb") as f, multiprocessing.Pool(4) as pool:
        f.write(b"\0" * lw.HEADER_SIZE[2])
        for records, returns, bounds in pool.imap(chunk, jobs):
            f.write(records)
            by_return = [a + b for a, b in zip(by_return, returns)]
            for axis in range(3):
                hi[axis] = max(hi[axis], bounds[2 * axis])
                lo[axis] = min(lo[axis], bounds[2 * axis + 1])
        header = lw.build_las(
            [],
            version=(1, 2),
            point_format=1,
            scale=0.01,
            offset=(x0, y0, 0.0),
            header_overrides={
                "legacy_point_count": total,
                "legacy_points_by_return": tuple(by_return),
                "max_x": hi[0], "min_x": lo[0], "max_y": hi[1], "min_y": lo[1], "max_z": hi[2], "min_z": lo[2],
            },
        )
        f.seek(0)
        f.write(header)
    os.replace(temporary, out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

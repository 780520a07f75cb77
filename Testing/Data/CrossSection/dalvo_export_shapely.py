#!/usr/bin/python3
"""The reference of the cross-section window's export, from numpy and shapely.

    dalvo_export_shapely.py LAS TX TY X0 Y0 X1 Y1 WIDTH LEFT TOP RIGHT BOTTOM UMIN UMAX ZMIN ZMAX POLYGON

LAS is read with numpy; TX, TY the view target; (X0, Y0)-(X1, Y1) the section line in view
coordinates along x (Y0 = Y1); WIDTH its half thickness; the plot rectangle and the shown
window; POLYGON the selection's vertices in client pixels as "x,y;x,y;...". Prints
"inside x y z" for every point of the slice whose plot position lies inside the polygon at
least two pixels from its edges, and "edge x y z" for those nearer an edge, each coordinate
with six decimals.
"""

import math
import sys

import numpy as np
from shapely.geometry import Point, Polygon


def main():
    path = sys.argv[1]
    tx, ty, x0, y0, x1, y1, width = (float(v) for v in sys.argv[2:9])
    left, top, right, bottom = (int(v) for v in sys.argv[9:13])
    umin, umax, zmin, zmax = (float(v) for v in sys.argv[13:17])
    polygon = Polygon([tuple(float(c) for c in p.split(",")) for p in sys.argv[17].split(";")])
    data = np.fromfile(path, dtype=np.uint8)
    offset = int(data[96:100].view("<u4")[0])
    length = int(data[105:107].view("<u2")[0])
    count = int(data[107:111].view("<u4")[0])
    scale = data[131:155].view("<f8")
    shift = data[155:179].view("<f8")
    records = data[offset : offset + length * count].reshape(count, length)
    xyz = records[:, 0:12].copy().view("<i4").reshape(count, 3).astype(np.float64) * scale + shift
    # The view's single-precision coordinates: the target taken off in double, then floats.
    gx = (xyz[:, 0] - tx).astype(np.float32)
    gy = (xyz[:, 1] - ty).astype(np.float32)
    gz = xyz[:, 2].astype(np.float32)
    lo, hi = min(x0, x1), max(x0, x1)
    taken = (np.abs(gy - y0) <= width) & (gx >= lo) & (gx <= hi)
    for i in np.nonzero(taken)[0]:
        u = -float(gx[i])
        z = float(gz[i])
        px = left + math.trunc((right - left) * ((u - umin) / (umax - umin)))
        py = bottom - math.trunc((bottom - top) * ((z - zmin) / (zmax - zmin)))
        at = Point(px, py)
        # The export's world coordinates, in double.
        line = " ".join(f"{float(v):.6f}" for v in xyz[i])
        if polygon.boundary.distance(at) < 2:
            print("edge", line)
        elif polygon.contains(at):
            print("inside", line)
    return 0


if __name__ == "__main__":
    sys.exit(main())

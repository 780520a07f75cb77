#!/usr/bin/python3
"""scipy.ndimage's answers for the grid toolkit's operations.

grid_scipy.py GRID OPERATION...

GRID is a text file: "rows entries", then one row of values per line. Each
operation prints one block: its name on a line, then one line per row.

  label              8-connected labels of the cells equal to 1
  dilate:R erode:R   maximum and minimum over the (2R+1) square; cells
                     outside the grid take no part
  open:R close:R     erosion then dilation, and the reverse
  cdt                chessboard distance of non-zero cells to the nearest zero
"""

import sys

import numpy as np
from scipy import ndimage


def show(name, grid):
    print(name)
    for row in grid:
        print(" ".join(repr(float(v)) if grid.dtype.kind == "f" else str(int(v)) for v in row))


def main():
    with open(sys.argv[1]) as f:
        rows, entries = (int(v) for v in f.readline().split())
        values = [f.readline().split() for _ in range(rows)]
    real = any("." in v or "e" in v for row in values for v in row)
    grid = np.array(values, dtype=float if real else np.int64).reshape(rows, entries)
    for op in sys.argv[2:]:
        name, _, r = op.partition(":")
        size = 2 * int(r or 0) + 1
        if name == "label":
            labels, _ = ndimage.label(grid == 1, structure=np.ones((3, 3), dtype=int))
            show(op, labels)
        elif name == "dilate":
            show(op, ndimage.grey_dilation(grid, size=(size, size), mode="nearest"))
        elif name == "erode":
            show(op, ndimage.grey_erosion(grid, size=(size, size), mode="nearest"))
        elif name == "open":
            e = ndimage.grey_erosion(grid, size=(size, size), mode="nearest")
            show(op, ndimage.grey_dilation(e, size=(size, size), mode="nearest"))
        elif name == "close":
            d = ndimage.grey_dilation(grid, size=(size, size), mode="nearest")
            show(op, ndimage.grey_erosion(d, size=(size, size), mode="nearest"))
        elif name == "cdt":
            show(op, ndimage.distance_transform_cdt(grid != 0, metric="chessboard"))
        else:
            sys.exit("unknown operation " + op)


if __name__ == "__main__":
    main()

"""The 1000-metre cells of the national grid that boxes touch, by numpy's floor arithmetic.

Usage: /usr/bin/python3 grid_numpy.py BOXES
BOXES holds one box a line (min x, min y, max x, max y). Prints the seconds of the
computation alone, then the number of cells.
"""

import sys
import time

import numpy as np

LEFT, BOTTOM, COLUMNS, ROWS, SIZE = 370000, 30000, 260, 170, 1000


def cells(boxes):
    x0 = np.clip(np.ceil((boxes[:, 0] - LEFT - SIZE) / SIZE), 0, None).astype(np.int64)
    y0 = np.clip(np.ceil((boxes[:, 1] - BOTTOM - SIZE) / SIZE), 0, None).astype(np.int64)
    x1 = np.clip(np.floor((boxes[:, 2] - LEFT) / SIZE), None, COLUMNS - 1).astype(np.int64)
    y1 = np.clip(np.floor((boxes[:, 3] - BOTTOM) / SIZE), None, ROWS - 1).astype(np.int64)
    keys = []
    for a, b, c, d in zip(x0, y0, x1, y1):
        if a <= c and b <= d:
            cols, rows = np.meshgrid(np.arange(a, c + 1), np.arange(b, d + 1))
            keys.append((rows * COLUMNS + cols).ravel())
    return np.unique(np.concatenate(keys)) if keys else np.empty(0, np.int64)


def main():
    boxes = np.loadtxt(sys.argv[1]).reshape(-1, 4)
    start = time.perf_counter()
    found = cells(boxes)
    print(time.perf_counter() - start)
    print(len(found))


if __name__ == "__main__":
    main()

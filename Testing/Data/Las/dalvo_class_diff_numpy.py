#!/usr/bin/python3
"""The records of two LAS files of one layout that differ, as numpy sees them.

    dalvo_class_diff_numpy.py BEFORE AFTER

prints one line "index class_before class_after" per point record whose bytes differ,
then "header same" or "header differs" (everything before the point records, and the
bytes after them), then "other bytes same" or "other bytes differ" (any byte of a
record outside its classification byte, offset 15 of formats 0 to 5).
"""

import sys

import numpy as np


def main():
    a = np.fromfile(sys.argv[1], dtype=np.uint8)
    b = np.fromfile(sys.argv[2], dtype=np.uint8)
    if a.size != b.size:
        print("sizes differ")
        return 1
    offset = int(a[96:100].view("<u4")[0])
    length = int(a[105:107].view("<u2")[0])
    count = int(a[107:111].view("<u4")[0])
    end = offset + length * count
    ra = a[offset:end].reshape(count, length)
    rb = b[offset:end].reshape(count, length)
    differing = np.nonzero((ra != rb).any(axis=1))[0]
    for i in differing:
        print(int(i), int(ra[i, 15]), int(rb[i, 15]))
    same = np.array_equal(a[:offset], b[:offset]) and np.array_equal(a[end:], b[end:])
    print("header same" if same else "header differs")
    mask = np.ones(length, dtype=bool)
    mask[15] = False
    print("other bytes same" if np.array_equal(ra[:, mask], rb[:, mask]) else "other bytes differ")
    return 0


if __name__ == "__main__":
    sys.exit(main())

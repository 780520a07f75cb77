# A model of Geometry::Point2Hash: prints "xbits ybits hash" (hexadecimal, the bits of the
# doubles) for random points, so the C++ hash can be compared line by line.
import random
import struct
import sys

MASK = (1 << 64) - 1


def fnv1a64(data):
    h = 0xCBF29CE484222325
    for byte in data:
        h = ((h ^ byte) * 0x100000001B3) & MASK
    return h


def point2_hash(x, y):
    seed = 0
    for v in (x, y):
        if v == 0.0:
            v = 0.0
        h = fnv1a64(struct.pack("<d", v))
        seed ^= (h + 0x9E3779B900000000 + ((seed << 6) & MASK) + (seed >> 2)) & MASK
    return seed


def bits(v):
    return struct.unpack("<Q", struct.pack("<d", v))[0]


def main():
    count = int(sys.argv[1])
    rng = random.Random(int(sys.argv[2]))
    for i in range(count):
        kind = i % 4
        if kind == 0:
            x, y = rng.uniform(-1e6, 1e6), rng.uniform(-1e6, 1e6)
        elif kind == 1:
            # Map coordinates of the national grid, in whole and half metres.
            x, y = rng.randrange(370000, 630000) / 2.0, rng.randrange(30000, 200000) / 2.0
        elif kind == 2:
            x, y = struct.unpack("<d", struct.pack("<Q", rng.getrandbits(62)))[0], -rng.random()
        else:
            x, y = rng.choice([0.0, -0.0, 1.0, -1.0]), rng.choice([0.0, -0.0, 2.0, 1e-310])
        print(f"{bits(x):016x} {bits(y):016x} {point2_hash(x, y):016x}")


if __name__ == "__main__":
    main()

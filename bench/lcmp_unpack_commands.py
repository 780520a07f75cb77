#!/usr/bin/python3
"""Unpacking an LCMP member against gzip -dc of the same LAS file, as whole commands in turn.

    lcmp_unpack_commands.py LCMPUNPACK_BENCH [--points 300000,1000000] [--runs N] [--seed S] [--busy K]

For each point count LcmpUnpack.Bench makes a scene (LAS file, its gzip and its LCMP archive,
written by the test data's own scene writer and encoder) in a temporary folder, removed at the
end. Then one warm-up pair and N pairs (A B A B ...) of
    LcmpUnpack.Bench unpack scene.lcmp scene.las OUT/      and      sh -c 'gzip -dc scene.las.gz > OUT/g.las'
Printed per size: the LAS size, each command's median wall seconds and MB/s (of the LAS
file), and the median of the pair-by-pair ratios ours / gzip. Every unpacked file is compared
with the scene; a difference ends the run with exit 1. With --busy K, K busy loops run beside
both commands (a loaded machine), started once the first scene is made and ended with the run.
"""
import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def wall(command):
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        raise SystemExit(f"{command[0]} failed ({done.returncode}): {done.stderr.decode(errors='replace')}")
    return seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench")
    parser.add_argument("--points", default="300000,1000000")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--seed", default="7")
    parser.add_argument("--busy", type=int, default=0)
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="lcmp-unpack-commands-")
    busy = []
    try:
        print(f"{'points':>9} {'LAS MB':>7} {'ours s':>7} {'MB/s':>6} {'gzip s':>7} {'MB/s':>6} {'ratio':>6}")
        for points in args.points.split(","):
            scene = os.path.join(folder, points)
            subprocess.run([args.bench, "make", scene, points, args.seed], check=True)
            if not busy:
                busy = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(args.busy)]
            las = os.path.join(scene, "scene.las")
            out = os.path.join(scene, "out")
            os.makedirs(out)
            ours = [args.bench, "unpack", os.path.join(scene, "scene.lcmp"), "scene.las", out + "/"]
            gzip = ["sh", "-c", 'gzip -dc "$0" > "$1"', las + ".gz", os.path.join(out, "g.las")]
            a, b = [], []
            for run in range(args.runs + 1):
                x, y = wall(ours), wall(gzip)
                if not filecmp.cmp(las, os.path.join(out, "scene.las"), shallow=False):
                    print("the unpacked scene differs from its LAS file", file=sys.stderr)
                    return 1
                if run > 0:
                    a.append(x)
                    b.append(y)
            megabytes = os.path.getsize(las) / 1e6
            ta, tb = statistics.median(a), statistics.median(b)
            ratio = statistics.median(x / y for x, y in zip(a, b))
            print(f"{points:>9} {megabytes:7.1f} {ta:7.3f} {megabytes / ta:6.1f} {tb:7.3f} {megabytes / tb:6.1f} "
                  f"{ratio:6.2f}")
            shutil.rmtree(scene)
    finally:
        for loop in busy:
            loop.kill()
            loop.wait()
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

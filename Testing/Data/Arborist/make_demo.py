#!/usr/bin/env python3
"""Writes what the demo's work modes ask of the Tarsel stand-in beside its documents into ROOT:

    make_demo.py ROOT [LAS_FILE]

the height rasters (make_rasters.py), the LiDAR acquisitions with their LAS files and products
(make_lidar.py; LAS_FILE: a copy of the newer LAS file to import) and the vector products and
risk packages (make_products.py), and the planned findings of its spans (make_findings.py). ROOT/docs and ROOT/files are the copies of the demo's own
folders beside this script.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_findings  # noqa: E402
import make_lidar  # noqa: E402
import make_products  # noqa: E402
import make_rasters  # noqa: E402

if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: make_demo.py ROOT [LAS_FILE]")
    make_rasters.main(sys.argv[1])
    make_lidar.main(*sys.argv[1:])
    make_products.main(sys.argv[1])
    make_findings.main(sys.argv[1])

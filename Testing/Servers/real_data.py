"""Real files made by other tools, for the Python peers of the tests.

The example data of Debian's R spatial packages (sf, spData, terra, stars), unpacked by
scripts/real-data into $ZR_REAL_DATA (/usr/local/share/zr-real-data by default).
"""
import os
import pathlib


def real_data_folder():
    return pathlib.Path(os.environ.get("ZR_REAL_DATA") or "/usr/local/share/zr-real-data")


def real_data(relative):
    """The path of one file, as "sf/shape/nc.shp"; a missing file is an error, not a skip."""
    path = real_data_folder() / relative
    if not path.is_file():
        raise FileNotFoundError(f"real data file {path} is missing: run scripts/install-deps")
    return path

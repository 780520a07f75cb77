#!/usr/bin/python3
"""Writes LAS files for the recording-time estimate and prints, per file, the POSIX seconds
Python's datetime gives for it: "<name> <seconds>", or "<name> error" when it has no time.

Usage: recording_time.py FOLDER

Adjusted standard GPS time (global encoding bit 0) is GPS time - 1e9; the estimate is the
median of the positive times of up to 1,001 evenly spaced points (index i * (n - 1) // 1000),
moved from 1980-01-06 by the leap seconds then in force. Otherwise the creation day and year.
"""

import datetime
import os
import random
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import las_writer as lw  # noqa: E402

UTC = datetime.timezone.utc
GPS_EPOCH = datetime.datetime(1980, 1, 6, tzinfo=UTC)
POSIX_EPOCH = datetime.datetime(1970, 1, 1, tzinfo=UTC)
# The first UTC day after each leap second.
LEAP_DAYS = ["1981-07-01", "1982-07-01", "1983-07-01", "1985-07-01", "1988-01-01", "1990-01-01",
             "1991-01-01", "1992-07-01", "1993-07-01", "1994-07-01", "1996-01-01", "1997-07-01",
             "1999-01-01", "2006-01-01", "2009-01-01", "2012-07-01", "2015-07-01", "2017-01-01"]


def utc_of_gps(gps):
    """The UTC datetime of a GPS time in seconds."""
    leap = 0
    for count, day in enumerate(LEAP_DAYS, start=1):
        start = datetime.datetime.fromisoformat(day).replace(tzinfo=UTC)
        if GPS_EPOCH + datetime.timedelta(seconds=gps - count) >= start:
            leap = count
    return GPS_EPOCH + datetime.timedelta(seconds=gps - leap)


def posix(moment):
    return (moment - POSIX_EPOCH) // datetime.timedelta(seconds=1)


def gps_expected(times):
    n = len(times)
    indexes = range(n) if n <= 1001 else [i * (n - 1) // 1000 for i in range(1001)]
    positive = [times[i] for i in indexes if times[i] > 0]
    return None if not positive else posix(utc_of_gps(statistics.median(positive) + 1e9))


def creation_expected(day, year):
    if year < 1990 or day < 1:
        return None
    moment = datetime.datetime(year, 1, 1, tzinfo=UTC) + datetime.timedelta(days=day - 1)
    return posix(moment) if moment.year == year else None


def points(times, seed):
    rnd = random.Random(seed)
    out = []
    for t in times:
        out.append({"x": 460000 + rnd.random() * 100, "y": 100000 + rnd.random() * 100,
                    "z": 300 + rnd.random() * 10, "classification": 2, "gps_time": t})
    return out


def main():
    folder = sys.argv[1]
    # GPS seconds (not adjusted) of 2016-12-31 23:59:59 UTC and the seconds after the leap second.
    leap_gps = (datetime.datetime(2017, 1, 1, tzinfo=UTC) - GPS_EPOCH).total_seconds() + 17
    cases = []
    # name, times (adjusted), format, version, global encoding, creation (day, year)
    for k, delta in enumerate([-3600.5, -1.0, 0.0, 0.25, 1.0, 86400.75]):
        t = leap_gps + delta - 1e9
        cases.append(("leap_%d" % k, [t - 2, t, t + 5], 1, (1, 2), 1, (200, 2015)))
    rnd = random.Random(7)
    many = [rnd.uniform(1.6e8, 1.7e8) for _ in range(4321)]
    cases.append(("many", many, 6, (1, 4), 1, (10, 2020)))
    cases.append(("zeros", [0.0, -5.0, 0.0, 1.2e8, 1.3e8, 0.0], 3, (1, 3), 1, (10, 2020)))
    cases.append(("even", [1.2e8, 1.4e8], 1, (1, 2), 1, (10, 2020)))
    cases.append(("week_time", [345600.5, 345700.5], 1, (1, 2), 0, (123, 2019)))
    cases.append(("format0", [0.0, 0.0], 0, (1, 2), 1, (366, 2020)))
    cases.append(("no_positive", [0.0, 0.0], 1, (1, 2), 1, (59, 2021)))
    cases.append(("old_year", [0.0], 0, (1, 2), 0, (10, 1989)))
    cases.append(("day_zero", [0.0], 0, (1, 2), 0, (0, 2020)))
    cases.append(("day_367", [0.0], 0, (1, 2), 0, (366, 2021)))
    for name, times, fmt, version, encoding, creation in cases:
        path = os.path.join(folder, name + ".las")
        lw.write_las(path, points(times, len(name)), version=version, point_format=fmt,
                     global_encoding=encoding, creation=creation, offset=(460000, 100000, 0))
        expected = None
        if encoding & 1 and fmt not in (0, 2):
            expected = gps_expected(times)
        if expected is None:
            expected = creation_expected(*creation)
        print(name, "error" if expected is None else expected)


if __name__ == "__main__":
    main()

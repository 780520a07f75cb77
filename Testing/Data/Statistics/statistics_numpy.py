"""Reference values of the statistics view from numpy, scipy and zoneinfo.

    statistics_numpy.py summary VALUES        the statistics of the doubles in VALUES (NaN skipped)
    statistics_numpy.py histograms VALUES CASES   np.histogram of VALUES for each (lo, hi, k) of CASES
    statistics_numpy.py labels ZONE INSTANTS  date-time labels of the POSIX seconds in INSTANTS

VALUES and CASES hold little-endian doubles; one result per line, floats as repr.
"""
import sys
from datetime import datetime, timezone
from zoneinfo import ZoneInfo

import numpy as np
import scipy.stats as st


def summary(path):
    x = np.fromfile(path, dtype="<f8")
    x = x[~np.isnan(x)]
    n = len(x)
    out = {
        "count": float(n),
        "variance": np.var(x, ddof=1),
        "skewness": st.skew(x, bias=True) * ((n - 1) / n) ** 1.5,
        "kurtosis": (st.kurtosis(x, bias=True) + 3) * ((n - 1) / n) ** 2 - 3,
        "distinct": float(len(np.unique(x))),
        "mode": st.mode(x, keepdims=False).mode,
        "minimum": x.min(),
        "maximum": x.max(),
    }
    for p in (0, 0.25, 0.5, 0.9, 1):
        out["percentile%g" % p] = np.percentile(x, 100 * p)
    for key, value in out.items():
        print(key, repr(float(value)))


def histograms(values, cases):
    x = np.fromfile(values, dtype="<f8")
    x = x[~np.isnan(x)]
    c = np.fromfile(cases, dtype="<f8").reshape(-1, 3)
    for lo, hi, k in c:
        counts, _ = np.histogram(x, bins=int(k), range=(lo, hi))
        print(" ".join(str(v) for v in counts))


def labels(zone, path):
    tz = ZoneInfo(zone)
    for seconds in np.fromfile(path, dtype="<f8"):
        utc = datetime.fromtimestamp(int(seconds), timezone.utc)
        local = utc.astimezone(tz)
        text = "%02d:%02d" % (local.hour, local.minute)
        if utc.hour == 0 and utc.minute == 0:
            text += "\\n%04d-%02d-%02d" % (local.year, local.month, local.day)
        print(text)


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "summary":
        summary(sys.argv[2])
    elif command == "histograms":
        histograms(sys.argv[2], sys.argv[3])
    elif command == "labels":
        labels(sys.argv[2], sys.argv[3])
    else:
        sys.exit("unknown command " + command)

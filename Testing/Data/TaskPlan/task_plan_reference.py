#!/usr/bin/python3
"""Reference run times of task recurrences, from dateutil's rrule.

Each input line: pattern amount repetitions bitfield start|- end|- windowstart windowend
(times as YYYY-MM-DDTHH:MM:SS, UTC). Each output line: the run times, blank-separated.
Supported: sub-day and daily units, weekday masks, day 31 (the month's last day) or a
day up to 28 without weekdays, a month, and repetitions without a day or month.
"""
import sys
from datetime import datetime

from dateutil.rrule import DAILY, HOURLY, MINUTELY, SECONDLY, rrule

FREQ = {-2: SECONDLY, -1: MINUTELY, 0: HOURLY}


def parse(text):
    return None if text == "-" else datetime.strptime(text, "%Y-%m-%dT%H:%M:%S")


def plan(pattern, amount, repetitions, bits, start, end, first, last):
    weekdays = [d for d in range(7) if bits & (1 << d)]
    day = (bits >> 7) & 0x1F
    month = (bits >> 12) & 0xF
    options = {}
    if weekdays:
        options["byweekday"] = weekdays
    if month:
        options["bymonth"] = min(month, 12)
    if day:
        options["bymonthday"] = -1 if day == 31 else day
    until = last if end is None else min(last, end)
    # Without a start the rule starts at 00:00:00 of the window's first day.
    begin = start or first.replace(hour=0, minute=0, second=0, microsecond=0)
    if begin > until:
        return []
    steps = list(rrule(FREQ.get(pattern, DAILY), dtstart=begin, until=until, **options))
    due = [t for t in steps[::amount] if first <= t <= last]
    if repetitions > 0:
        due = due[:repetitions]
    return due


for line in sys.stdin:
    fields = line.split()
    if not fields:
        continue
    p, a, r, b = (int(x) for x in fields[:4])
    s, e, f, t = (parse(x) for x in fields[4:])
    print(" ".join(x.strftime("%Y-%m-%dT%H:%M:%S") for x in plan(p, a, r, b, s, e, f, t)))

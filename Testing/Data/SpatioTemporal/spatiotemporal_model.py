#!/usr/bin/python3
"""Model of the spatio-temporal database: replays an operation log written by the
store's property test and compares the file the store saved (read with sqlite3).

Usage: spatiotemporal_model.py LOG DATABASE
Prints "OK" when the file holds what the model expects, else the differences.
"""
import copy
import datetime
import re
import sqlite3
import sys

EPOCH = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)
ISO = re.compile(r"^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)(?:\.(\d+))?Z$")


def iso_ms(text):
    if text is None:
        return None
    m = ISO.match(text)
    if not m:
        raise ValueError("not an ISO 8601 time: %r" % text)
    y, mo, d, h, mi, s = (int(g) for g in m.groups()[:6])
    fraction = (m.group(7) or "0").ljust(9, "0")
    when = datetime.datetime(y, mo, d, h, mi, s, tzinfo=datetime.timezone.utc)
    delta = when - EPOCH
    return (delta.days * 86400 + delta.seconds) * 1000 + int(fraction[:3])


class Model:
    def __init__(self):
        self.state = {"objects": {}, "properties": {}, "datastreams": {}, "locations": {},
                      "observations": {}, "objectlocations": {}}
        self.saved = copy.deepcopy(self.state)
        self.counters = {}
        self.reset_counters()
        self.errors = []

    def reset_counters(self):
        for name in ("objects", "properties", "datastreams", "locations", "observations"):
            keys = self.state[name].keys()
            self.counters[name] = max(keys) + 1 if keys else 1

    def take(self, name):
        key = self.counters[name]
        self.counters[name] += 1
        return key

    def expect(self, line, got, wanted):
        if got != wanted:
            self.errors.append("%s: store gave %r, model %r" % (line, got, wanted))

    def observe(self, ds, loc, ms, value):
        stream = self.state["datastreams"][ds]
        self.state["observations"][self.take("observations")] = (ds, loc, ms, value)
        stream["from"] = ms if stream["from"] is None else min(stream["from"], ms)
        stream["to"] = ms if stream["to"] is None else max(stream["to"], ms)

    def apply(self, line):
        op, *a = line.split(" ")
        s = self.state
        if op == "obj":
            got, ident, name = int(a[0]), a[1], a[2]
            found = [k for k, o in s["objects"].items() if o["ident"] == ident]
            if found:
                self.expect(line, got, found[0])
            else:
                key = self.take("objects")
                s["objects"][key] = {"ident": ident, "name": name}
                self.expect(line, got, key)
        elif op == "prop":
            got, name = int(a[0]), a[1]
            found = [k for k, p in s["properties"].items() if p["name"] == name]
            if found:
                self.expect(line, got, found[0])
            else:
                key = self.take("properties")
                s["properties"][key] = {"name": name, "desc": "description"}
                self.expect(line, got, key)
        elif op == "ds":
            got, obj, prop, ident = int(a[0]), int(a[1]), int(a[2]), a[3]
            found = [k for k, d in s["datastreams"].items()
                     if (d["obj"], d["prop"], d["ident"]) == (obj, prop, ident)]
            if found:
                self.expect(line, got, found[0])
            else:
                key = self.take("datastreams")
                s["datastreams"][key] = {"obj": obj, "prop": prop, "ident": ident, "from": None, "to": None}
                self.expect(line, got, key)
        elif op == "loc":
            got, point = int(a[0]), tuple(float(v) for v in a[1:4])
            found = [k for k, p in s["locations"].items() if p == point]
            if found:
                self.expect(line, got, found[0])
            else:
                key = self.take("locations")
                s["locations"][key] = point
                self.expect(line, got, key)
        elif op in ("obs", "obsnew"):
            ds, loc, ms, value = int(a[0]), int(a[1]), int(a[2]), float(a[3])
            latest = s["datastreams"][ds]["to"]
            if op == "obs" or latest is None or ms > latest:
                self.observe(ds, loc, ms, value)
        elif op == "setloc":
            s["objectlocations"][int(a[0])] = tuple(float(v) for v in a[1:4])
        elif op == "delloc":
            s["objectlocations"].pop(int(a[0]), None)
        elif op == "delds":
            ds = int(a[0])
            s["datastreams"].pop(ds, None)
            s["observations"] = {k: o for k, o in s["observations"].items() if o[0] != ds}
        elif op == "rename":
            s["objects"][int(a[0])]["name"] = a[1]
        elif op == "desc":
            s["properties"][int(a[0])]["desc"] = a[1]
        elif op == "save":
            self.saved = copy.deepcopy(s)
        elif op == "reopen":
            self.state = copy.deepcopy(self.saved)
            self.reset_counters()
        else:
            raise ValueError("unknown operation: " + line)

    def expected_rows(self):
        s = self.saved
        return {
            "Objects": sorted((k, o["ident"], o["name"]) for k, o in s["objects"].items()),
            "Properties": sorted((k, p["name"], p["desc"]) for k, p in s["properties"].items()),
            "Datastreams": sorted((k, d["obj"], d["prop"], d["ident"], d["from"], d["to"])
                                  for k, d in s["datastreams"].items()),
            "Locations": sorted((k,) + p for k, p in s["locations"].items()),
            "Observations": sorted((k,) + o for k, o in s["observations"].items()),
            "ObjectLocations": sorted((k,) + p for k, p in s["objectlocations"].items()),
        }


def stored_rows(path):
    db = sqlite3.connect(path)
    rows = {
        "Objects": db.execute("SELECT ObjectId, ObjectIdentifier, ObjectName FROM Objects").fetchall(),
        "Properties": db.execute("SELECT PropertyId, PropertyName, PropertyDescription FROM Properties").fetchall(),
        "Datastreams": [(r[0], r[1], r[2], r[3], iso_ms(r[4]), iso_ms(r[5])) for r in db.execute(
            "SELECT DatastreamId, ObjectId, PropertyId, StreamIdentifier, DateTimeFrom, DateTimeTo "
            "FROM Datastreams")],
        "Locations": db.execute("SELECT LocationId, Longitude, Latitude, Altitude FROM Locations").fetchall(),
        "Observations": db.execute("SELECT ObservationId, DatastreamId, LocationId, ObservedTimestamp, "
                                   "ObservedValue FROM Observations").fetchall(),
        "ObjectLocations": db.execute("SELECT ObjectId, Longitude, Latitude, Altitude FROM "
                                      "ObjectLocations").fetchall(),
    }
    integrity = db.execute("PRAGMA integrity_check").fetchone()[0]
    db.close()
    return {k: sorted(v) for k, v in rows.items()}, integrity


def main():
    model = Model()
    with open(sys.argv[1], encoding="utf-8") as log:
        for line in log:
            if line.strip():
                model.apply(line.rstrip("\n"))
    stored, integrity = stored_rows(sys.argv[2])
    errors = list(model.errors)
    if integrity != "ok":
        errors.append("integrity_check: " + integrity)
    expected = model.expected_rows()
    for table in expected:
        missing = [r for r in expected[table] if r not in stored[table]]
        extra = [r for r in stored[table] if r not in expected[table]]
        if missing or extra:
            errors.append("%s: missing %r, unexpected %r" % (table, missing[:5], extra[:5]))
    print("\n".join(errors[:20]) if errors else "OK")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the demo's planned findings into the Tarsel stand-in's store ROOT/activities.json:

    make_findings.py ROOT [YEAR]

one finding (type 1) in the planned state (internal status 1, what the findings transfer
offers) for every other span of the demo network (odd "SpanId"; the others stay unreviewed) (docs/datasources.json), for YEAR (this year by
default, the planning mode's year) and the year after, under the infrastructure centre whose
polygon holds the span's midpoint (its "ledra"), with the span's and line's asset-management
numbers. Keys are "k1", "k2", ...
"""
import datetime
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def layers():
    with open(os.path.join(HERE, "docs", "datasources.json"), encoding="utf-8") as f:
        records = json.load(f)
    return {record["sourceType"]: record["sourceConnection"]["features"] for record in records
            if record.get("sourceConnectionType") == "InlineGeoJson"}


def centre_of(centres, x, y):
    for centre in centres:
        ring = centre["geometry"]["coordinates"][0]
        xs, ys = [p[0] for p in ring], [p[1] for p in ring]
        if min(xs) <= x <= max(xs) and min(ys) <= y <= max(ys):
            return centre["properties"]["Name"]
    return centres[0]["properties"]["Name"]


def findings(year):
    kinds = layers()
    lines = {line["properties"]["Id"]: line["properties"] for line in kinds["PowerlineSystemAxis"]}
    result = []
    for planned in (year, year + 1):
        for span in kinds["Span"]:
            properties = span["properties"]
            if properties["SpanId"] % 2 == 0:
                continue
            (ax, ay), (bx, by) = [point[:2] for point in span["geometry"]["coordinates"][:2]]
            line = lines[properties["LineId"]]
            result.append({
                "year": planned, "powerlineId": properties["LineId"], "spanId": properties["SpanId"],
                "spanName": properties["Name"], "ledra": centre_of(kinds["InfrastructureCenter"], (ax + bx) / 2,
                                                                   (ay + by) / 2),
                "type": 1, "internalStatus": 1, "syncStatus": 0, "shortName": "Prirezovanje vegetacije",
                "description": "Vegetacija v varovalnem pasu razpetine %s" % properties["Name"],
                "mxAssetNum": properties["MxAssetNumber"], "mxLocation": line["MxLocation"],
                "mxSiteId": line["MxSiteId"], "costEstimate": 450.0, "durationEstimate": 4.0,
                "detectionDate": "%d-05-30T00:00:00Z" % (planned - 1), "solveOwnership": False,
                "key": "k%d" % (len(result) + 1)})
    return result


def main(root, year=None):
    records = findings(int(year) if year else datetime.date.today().year)
    with open(os.path.join(root, "activities.json"), "w", encoding="utf-8") as out:
        json.dump(records, out, ensure_ascii=False)
    return records


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: make_findings.py ROOT [YEAR]")
    main(*sys.argv[1:])

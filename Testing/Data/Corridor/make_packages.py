#!/usr/bin/env python3
"""Writes the planning network of the test corridor and each power line's risk package into a
folder: network.gpkg (EPSG:3794) with "centres" (polygons), "powerlines" (Name, Id, Voltage,
MxAssetNumber; a vertex at every tower) and "spans" (Id, Name, MxAssetNumber, PowerlineId), and
<id>.gpkg for the lines 4711 and 4712, written layer by layer by ogr2ogr: "Spans" (the network
span attributes and the risk ones), "RiskHighVeg" and "RiskMidVeg" (with "Estimates"),
"Restriction", "LandCadastre", "Clearances" and "Cost". spans.txt lists each package span:
line id, span id, name, 2-D length (shapely). Deterministic.

usage: make_packages.py <folder>
"""

import json
import os
import subprocess
import sys

from osgeo import ogr, osr
from shapely.geometry import LineString

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_corridor import LINES, towers_along  # noqa: E402

IDS = {LINES[0][0]: 4711, LINES[1][0]: 4712, LINES[2][0]: 4713, LINES[3][0]: 4714}
CENTRES = [("RTP Zahod", [(394500.0, 106500.0), (400500.0, 106500.0), (400500.0, 109500.0), (394500.0, 109500.0)]),
           ("RTP Vzhod", [(401000.0, 106500.0), (404000.0, 106500.0), (404000.0, 109500.0), (401000.0, 109500.0)])]
# The spans of line 4711 in order: names, states and flags (high, mid, restrictions, high year, mid year).
NAMES = ["R12", "AR1", "R21", "K4", "K5", "K6", "K7", "K8", "K9", "K10", "K11", "K12", "K13", "K14", "K15"]
STATES = ["Unchecked", "Checked", "InMaximo", "Done", "NotAtRisk", "Cancelled", "Unchecked", "Oddity"]
ESTIMATES = json.dumps([{"Date": "2027-06-01T00:00:00Z", "ChmVolume": 50.0, "ChmArea": 20.0, "ChmMaxHeight": 19.0,
                         "ChmMaxCX": 1.0, "ChmMaxCY": 2.0, "RiskVolume": 9.0, "RiskArea": 5.0, "RiskMaxHeight": 0.5,
                         "RiskMaxCX": 3.0, "RiskMaxCY": 4.0}])
CRS = {"type": "name", "properties": {"name": "EPSG:3794"}}


def ring(x0, y0, x1, y1):
    return [[[x0, y0], [x1, y0], [x1, y1], [x0, y1], [x0, y0]]]


def feature(geometry, properties):
    return {"type": "Feature", "properties": properties, "geometry": geometry}


def write_package(folder, line_id, layers):
    path = os.path.join(folder, "%d.gpkg" % line_id)
    if os.path.exists(path):
        os.remove(path)
    for index, (name, features) in enumerate(layers):
        source = os.path.join(folder, "%d-%s.geojson" % (line_id, name))
        with open(source, "w", encoding="utf-8") as f:
            json.dump({"type": "FeatureCollection", "crs": CRS, "features": features}, f)
        command = ["/usr/bin/ogr2ogr", "-f", "GPKG"] + (["-update"] if index else []) + [path, source, "-nln", name]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        os.remove(source)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(3794)
    network_path = os.path.join(folder, "network.gpkg")
    if os.path.exists(network_path):
        os.remove(network_path)
    data = ogr.GetDriverByName("GPKG").CreateDataSource(network_path)
    centres = data.CreateLayer("centres", srs, ogr.wkbPolygon)
    centres.CreateField(ogr.FieldDefn("Name", ogr.OFTString))
    for name, corners in CENTRES:
        f = ogr.Feature(centres.GetLayerDefn())
        f.SetField("Name", name)
        f.SetGeometry(ogr.CreateGeometryFromJson(json.dumps({"type": "Polygon", "coordinates": [
            [list(p) for p in corners + [corners[0]]]]})))
        centres.CreateFeature(f)
    lines = data.CreateLayer("powerlines", srs, ogr.wkbLineString)
    spans = data.CreateLayer("spans", srs, ogr.wkbLineString)
    for layer in (lines, spans):
        layer.CreateField(ogr.FieldDefn("Name", ogr.OFTString))
        layer.CreateField(ogr.FieldDefn("Id", ogr.OFTInteger64))
        layer.CreateField(ogr.FieldDefn("MxAssetNumber", ogr.OFTString))
    lines.CreateField(ogr.FieldDefn("Voltage", ogr.OFTInteger))
    spans.CreateField(ogr.FieldDefn("PowerlineId", ogr.OFTInteger64))
    listing = []
    packages = {}
    for name, voltage, points in LINES:
        line_id = IDS[name]
        towers = towers_along(points)
        f = ogr.Feature(lines.GetLayerDefn())
        f.SetField("Name", name)
        f.SetField("Id", line_id)
        f.SetField("Voltage", voltage)
        f.SetField("MxAssetNumber", "DV-%d" % line_id)
        f.SetGeometry(ogr.CreateGeometryFromWkt(LineString(towers).wkt))
        lines.CreateFeature(f)
        span_features = []
        for number, (a, b) in enumerate(zip(towers, towers[1:]), start=1):
            span_id = line_id * 100 + number
            span_name = NAMES[number - 1] if line_id == 4711 and number <= len(NAMES) else "S%d-%d" % (line_id, number)
            f = ogr.Feature(spans.GetLayerDefn())
            f.SetField("Name", span_name)
            f.SetField("Id", span_id)
            f.SetField("MxAssetNumber", "MX-%d" % span_id)
            f.SetField("PowerlineId", line_id)
            f.SetGeometry(ogr.CreateGeometryFromWkt(LineString([a, b]).wkt))
            spans.CreateFeature(f)
            state = STATES[number - 1] if number <= len(STATES) else "Unchecked"
            span_features.append(feature({"type": "LineString", "coordinates": [list(a), list(b)]}, {
                "Id": span_id, "Name": span_name, "MxAssetNumber": "MX-%d" % span_id, "PowerlineId": line_id,
                "SpanId": span_id, "SpanName": span_name, "ICName": "RTP Zahod", "State": state,
                "MxAssetNum": "MX-%d" % span_id, "HasHighVegRisk": number % 2 == 1, "HasMidVegRisk": number % 3 == 0,
                "HasRestrictions": number == 2, "HighVegMinYear": 2027 if number % 2 == 1 else 99999,
                "MidVegMinYear": 2029 if number % 3 == 0 else 99999}))
        if line_id == 4712:
            # One span of 1234.6 m.
            a, b = (396000.0, 107400.0), (397234.6, 107400.0)
            span_features.append(feature({"type": "LineString", "coordinates": [list(a), list(b)]}, {
                "Id": 471299, "Name": "Dolga", "MxAssetNumber": "MX-471299", "PowerlineId": line_id,
                "SpanId": 471299, "SpanName": "Dolga", "ICName": "RTP Zahod", "State": "Unchecked",
                "MxAssetNum": "MX-471299", "HasHighVegRisk": False, "HasMidVegRisk": False,
                "HasRestrictions": False, "HighVegMinYear": 99999, "MidVegMinYear": 99999}))
        for s in span_features:
            p = s["properties"]
            listing.append("%d\t%d\t%s\t%r" % (line_id, p["SpanId"], p["Name"],
                                               LineString(s["geometry"]["coordinates"]).length))
        packages[line_id] = (towers, span_features)
    data = None

    for line_id in (4711, 4712):
        towers, span_features = packages[line_id]
        high, mid = [], []
        for k, (a, b) in enumerate(zip(towers, towers[1:])):
            cx, cy = (a[0] + b[0]) / 2, (a[1] + b[1]) / 2
            values = {"MaxHeight": 20, "Diameter": 6.0, "DBH": 0.4, "ActualChmVolume": 40.0, "ActualChmArea": 20.0,
                      "ActualChmMaxHeight": 18.0, "ActualChmMaxCX": 0.0, "ActualChmMaxCY": 0.0,
                      "ActualChmMaxTime": "2021-06-01T00:00:00Z", "ActualRiskVolume": 8.0, "ActualRiskArea": 4.0,
                      "ActualRiskMaxHeight": -1.0, "ActualRiskMaxCX": 0.0, "ActualRiskMaxCY": 0.0,
                      "Estimates": ESTIMATES}
            if k % 2 == 0:
                high.append(feature({"type": "Polygon", "coordinates": ring(cx - 20, cy - 20, cx + 20, cy + 20)},
                                    values))
            if k % 3 == 2:
                mid.append(feature({"type": "Polygon", "coordinates": ring(cx + 30, cy - 10, cx + 60, cy + 10)},
                                   values))
        x0, y0 = towers[1]
        restriction = [feature({"type": "Polygon", "coordinates": ring(x0 - 80, y0 - 60, x0 + 90, y0 + 70)},
                               {"Name": "Omejitev 1", "SourceId": "R-1"}),
                       feature({"type": "Polygon", "coordinates": ring(x0 + 400, y0 - 50, x0 + 520, y0 + 50)},
                               {"Name": "Omejitev 2", "SourceId": "R-2"})]
        cadastre = [feature({"type": "Polygon", "coordinates": ring(395000 + 500 * c, 107000 + 1000 * r,
                                                                    395500 + 500 * c, 108000 + 1000 * r)},
                            {"Parcel": "%d/%d" % (c, r)}) for c in range(10) for r in range(2)]
        # The attributes the risk estimation reads of clearances and unit prices.
        clearances = [feature({"type": "Polygon", "coordinates": ring(x0 - 30, y0 - 30, x0 + 30, y0 + 30)},
                              {"Name": "Prirezovanje", "VegetationType": "Visoka", "Clearance": "Prirezovanje",
                               "Date": "2022-03-01T00:00:00Z"})]
        x1, y1 = towers[3]

        def prices(trimming):
            return {"ClearingMidVegMachine": 0.5, "ClearingMidVegManual": 0.2, "ClearingHighVegForestEdge": 0.3,
                    "WoodPulpExtraction": 10.0, "WoodPulpGrinding": 0.5, "Trimming": trimming}
        cost = [feature({"type": "Polygon", "coordinates": ring(x1 - 100, y1 - 100, x1 + 100, y1 + 100)},
                        prices(0.2)),
                feature({"type": "Polygon", "coordinates": ring(x1 + 300, y1 - 80, x1 + 450, y1 + 80)},
                        prices(0.4)),
                feature({"type": "Polygon", "coordinates": ring(x1 + 700, y1 - 80, x1 + 800, y1 + 80)},
                        prices(0.6))]
        write_package(folder, line_id, [("Spans", span_features), ("RiskHighVeg", high), ("RiskMidVeg", mid),
                                        ("Restriction", restriction), ("LandCadastre", cadastre),
                                        ("Clearances", clearances), ("Cost", cost)])
    with open(os.path.join(folder, "spans.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(listing) + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])

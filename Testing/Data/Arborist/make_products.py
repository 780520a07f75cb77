#!/usr/bin/env python3
"""Writes the demo's vector products into the Tarsel stand-in's folder ROOT (GDAL's OGR):

    make_products.py ROOT

  ROOT/files/shapes.bin       a GeoPackage with the layers "Timemap" (the 1 km cells around the
      demo box: "name", "newest", "oldest", the dates of their data) and "UpdateMap" ("x", "y",
      "status" of the same cells), what gis/<ds>/shapes/<name> answers;
  ROOT/files/risk_<id>.gpkg   the risk package of each demo power line (make_network.py): its
      "Spans" with the risk attributes, "RiskHighVeg" and "RiskMidVeg" (vegetation above the
      allowed height within 20 m of the line, from make_rasters.py's patches).
"""
import datetime
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_rasters  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def network():
    with open(os.path.join(HERE, "docs", "datasources.json"), encoding="utf-8") as f:
        return {record["sourceType"]: record["sourceConnection"]["features"] for record in json.load(f)
                if record["sourceConnectionType"] == "InlineGeoJson"}


def crs():
    from osgeo import osr
    reference = osr.SpatialReference()
    reference.ImportFromEPSG(3794)
    return reference


def create(path):
    from osgeo import ogr
    if os.path.exists(path):
        os.remove(path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    return ogr.GetDriverByName("GPKG").CreateDataSource(path)


def layer(data, name, geometry, fields):
    from osgeo import ogr
    created = data.CreateLayer(name, crs(), geometry)
    for field, kind in fields:
        created.CreateField(ogr.FieldDefn(field, kind))
    return created


def add(target, geometry, values):
    from osgeo import ogr
    feature = ogr.Feature(target.GetLayerDefn())
    for name, value in values.items():
        feature.SetField(name, value)
    feature.SetGeometry(ogr.CreateGeometryFromWkt(geometry))
    target.CreateFeature(feature)


def box(x0, y0, x1, y1):
    return "POLYGON ((%f %f,%f %f,%f %f,%f %f,%f %f))" % (x0, y0, x1, y0, x1, y1, x0, y1, x0, y0)


def write_shapes(path):
    from osgeo import ogr
    data = create(path)
    timemap = layer(data, "Timemap", ogr.wkbPolygon,
                    [("name", ogr.OFTString), ("newest", ogr.OFTDateTime), ("oldest", ogr.OFTDateTime)])
    update = layer(data, "UpdateMap", ogr.wkbPolygon,
                   [("x", ogr.OFTInteger), ("y", ogr.OFTInteger), ("status", ogr.OFTString)])
    for i, x in enumerate(range(459000, 462000, 1000)):
        for j, y in enumerate(range(99000, 102000, 1000)):
            # The demo box was flown in 2025; the cells around it earlier.
            year = 2025 if (x, y) == (460000, 100000) else 2019 + (i + j) % 5
            add(timemap, box(x, y, x + 1000, y + 1000),
                {"name": "%d_%d" % (x // 1000, y // 1000), "newest": "%d/05/30 00:00:00" % year,
                 "oldest": "%d/04/12 00:00:00" % (year - 4)})
            add(update, box(x, y, x + 1000, y + 1000),
                {"x": x // 1000, "y": y // 1000, "status": "Processing" if (i, j) == (2, 1) else "None"})


def risk_areas(axis):
    """Squares of 10 m along the axis where the high or middle canopy stands above the allowed
    height: (wkt, height over the allowed height, canopy height, centre) per kind."""
    dtm, (high, mid, _), allowed, _ = make_rasters.grids()
    found = {"RiskHighVeg": [], "RiskMidVeg": []}
    for (ax, ay), (bx, by) in zip(axis, axis[1:]):
        length = math.hypot(bx - ax, by - ay)
        for k in range(int(length / 10)):
            for side in (-15, -5, 5, 15):
                t = (k * 10 + 5) / length
                x = ax + (bx - ax) * t - (by - ay) / length * side
                y = ay + (by - ay) * t + (bx - ax) / length * side
                if not (make_rasters.X0 <= x < make_rasters.X1 and make_rasters.Y0 <= y < make_rasters.Y1):
                    continue
                row = int((make_rasters.Y1 - y) / make_rasters.PIXEL)
                column = int((x - make_rasters.X0) / make_rasters.PIXEL)
                for name, heights in (("RiskHighVeg", high), ("RiskMidVeg", mid)):
                    over = float(heights[row, column] - allowed[row, column])
                    if over > 0:
                        found[name].append((box(x - 5, y - 5, x + 5, y + 5), over, float(heights[row, column]), (x, y)))
    return found


def write_risk(path, line, spans, center_name):
    from osgeo import ogr
    data = create(path)
    now = datetime.datetime(2026, 1, 1).strftime("%Y/%m/%d %H:%M:%S")
    span_layer = layer(data, "Spans", ogr.wkbLineString, [
        ("Id", ogr.OFTInteger64), ("SpanId", ogr.OFTInteger64), ("Name", ogr.OFTString), ("LineId", ogr.OFTInteger64),
        ("MxAssetNumber", ogr.OFTString), ("SolveOwnership", ogr.OFTInteger), ("SpanName", ogr.OFTString),
        ("ICName", ogr.OFTString), ("State", ogr.OFTString), ("MxAssetNum", ogr.OFTString), ("MxWoNum", ogr.OFTString),
        ("MxActivityId", ogr.OFTString), ("HasHighVegRisk", ogr.OFTInteger), ("HasMidVegRisk", ogr.OFTInteger),
        ("HasRestrictions", ogr.OFTInteger), ("MidVegMinYear", ogr.OFTInteger), ("HighVegMinYear", ogr.OFTInteger),
        ("User", ogr.OFTString), ("Created", ogr.OFTDateTime), ("Modified", ogr.OFTDateTime)])
    areas = risk_areas(line["geometry"]["coordinates"])
    for name, found in areas.items():
        target = layer(data, name, ogr.wkbPolygon, [
            ("PowerlineId", ogr.OFTInteger64), ("User", ogr.OFTString), ("Created", ogr.OFTDateTime),
            ("Modified", ogr.OFTDateTime), ("ActualRiskMaxHeight", ogr.OFTReal), ("ActualRiskArea", ogr.OFTReal),
            ("ActualRiskVolume", ogr.OFTReal), ("ActualRiskMaxCX", ogr.OFTReal), ("ActualRiskMaxCY", ogr.OFTReal),
            ("ActualChmMaxHeight", ogr.OFTReal), ("ActualChmArea", ogr.OFTReal), ("ActualChmVolume", ogr.OFTReal),
            ("ActualChmMaxCX", ogr.OFTReal), ("ActualChmMaxCY", ogr.OFTReal), ("ActualRiskMaxTime", ogr.OFTDateTime),
            ("ActualChmMaxTime", ogr.OFTDateTime), ("Estimates", ogr.OFTString)]
            + ([("MaxHeight", ogr.OFTInteger64), ("RegionId", ogr.OFTInteger64), ("Diameter", ogr.OFTReal),
                ("DBH", ogr.OFTReal), ("Cancellation", ogr.OFTInteger)] if name == "RiskHighVeg" else []))
        for k, (wkt, over, height, (x, y)) in enumerate(found, 1):
            values = {"PowerlineId": line["properties"]["Id"], "User": "demo", "Created": now, "Modified": now,
                      "ActualRiskMaxHeight": over, "ActualRiskArea": 100.0, "ActualRiskVolume": 100.0 * over,
                      "ActualRiskMaxCX": x, "ActualRiskMaxCY": y, "ActualChmMaxHeight": height,
                      "ActualChmArea": 100.0, "ActualChmVolume": 100.0 * height, "ActualChmMaxCX": x,
                      "ActualChmMaxCY": y, "ActualRiskMaxTime": "2025/05/30 00:00:00",
                      "ActualChmMaxTime": "2025/05/30 00:00:00", "Estimates": "[]"}
            if name == "RiskHighVeg":
                values.update(MaxHeight=int(height), RegionId=k, Diameter=6.0, DBH=0.4, Cancellation=0)
            add(target, wkt, values)

    def near(span, found):
        (ax, ay), (bx, by) = span["geometry"]["coordinates"]
        return any(min(ax, bx) - 25 <= x <= max(ax, bx) + 25 and min(ay, by) - 25 <= y <= max(ay, by) + 25
                   for _, _, _, (x, y) in found)
    for span in spans:
        p = span["properties"]
        high, mid = near(span, areas["RiskHighVeg"]), near(span, areas["RiskMidVeg"])
        (ax, ay), (bx, by) = span["geometry"]["coordinates"]
        add(span_layer, "LINESTRING (%f %f,%f %f)" % (ax, ay, bx, by),
            {"Id": p["Id"], "SpanId": p["Id"], "Name": p["Name"], "LineId": p["LineId"],
             "MxAssetNumber": p["MxAssetNumber"], "SolveOwnership": 0, "SpanName": p["Name"], "ICName": center_name,
             "State": "Unchecked" if high or mid else "NotAtRisk", "MxAssetNum": p["MxAssetNumber"],
             "HasHighVegRisk": int(high), "HasMidVegRisk": int(mid), "HasRestrictions": 0,
             "MidVegMinYear": 2026 if mid else 99999, "HighVegMinYear": 2026 if high else 99999,
             "User": "demo", "Created": now, "Modified": now})


def main(root):
    from osgeo import gdal
    gdal.UseExceptions()
    files = os.path.join(root, "files")
    write_shapes(os.path.join(files, "shapes.bin"))
    layers = network()
    for line in layers["PowerlineSystemAxis"]:
        spans = [s for s in layers["Span"] if s["properties"]["LineId"] == line["properties"]["Id"]]
        write_risk(os.path.join(files, "risk_%d.gpkg" % line["properties"]["Id"]), line, spans, "Center Zahod")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_products.py ROOT")
    main(sys.argv[1])

#!/usr/bin/env python3
"""Writes docs/datasources.json of the demo data: the eight network kinds as inline GeoJSON layers
in EPSG:3794, two power lines across the box 460000..461000 x 100000..101000, with the attributes
the work modes read: a power line's "Id", "Name", "Voltage" (kV), "MxAssetNumber", "MxLocation"
and "MxSiteId"; a span's "Id", "SpanId", "Name", "LineId", "MxAssetNumber" and "SolveOwnership";
conductors at their height over the demo terrain (make_rasters.py); and the land cadastre's
parcels as the ArcGIS feature service docs/arcgis_Kataster.json that the stand-in serves."""
import os
import json
import sys
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_rasters import terrain_height  # noqa: E402
CRS = {"type": "name", "properties": {"name": "urn:ogc:def:crs:EPSG::3794"}}
def fc(features):
    return {"type": "FeatureCollection", "crs": CRS, "features": features}
def feat(props, geom):
    return {"type": "Feature", "properties": props, "geometry": geom}
def ring(x0, y0, x1, y1):
    return [[[x0, y0], [x1, y0], [x1, y1], [x0, y1], [x0, y0]]]
# Two lines across the demo extent 460000..461000 x 100000..101000.
lines = {
    "DV 110 kV Sever - Jug": [(459700, 100400), (460000, 100420), (460250, 100480), (460500, 100500),
                               (460750, 100520), (461000, 100580), (461300, 100600)],
    "DV 20 kV Vzhod": [(460500, 100500), (460560, 100700), (460620, 100900), (460700, 101100)],
}
axis, towers, spans, conductors, cspans, zones = [], [], [], [], [], []
tid = sid = cid = 0
voltages = {"DV 110 kV Sever - Jug": 110, "DV 20 kV Vzhod": 20}
# A conductor hangs 18 m over the terrain at the towers and 12 m at mid-span.
def conductor(a, b, dy, steps=8):
    points = []
    for k in range(steps + 1):
        t = k / steps
        x, y = a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t + dy
        points.append([round(x, 2), round(y, 2), round(terrain_height(x, y) + 12 + 24 * (t - 0.5) ** 2, 2)])
    return points
for li, (name, pts) in enumerate(lines.items(), 1):
    axis.append(feat({"Id": li, "Name": name, "Voltage": voltages[name], "MxAssetNumber": "DV-%04d" % li,
                      "MxLocation": "LOK-%04d" % li, "MxSiteId": "DEMO"},
                     {"type": "LineString", "coordinates": [list(p) for p in pts]}))
    for i, p in enumerate(pts):
        tid += 1
        towers.append(feat({"Id": tid, "Name": "SM %d/%d" % (li, i + 1), "LineId": li,
                            "MxAssetNumber": "SM-%04d" % tid},
                           {"type": "Point", "coordinates": list(p)}))
    for i in range(len(pts) - 1):
        sid += 1
        a, b = pts[i], pts[i + 1]
        spans.append(feat({"Id": sid, "SpanId": sid, "Name": "Razpetina %d/%d" % (li, i + 1), "LineId": li,
                           "MxAssetNumber": "RP-%04d" % sid, "SolveOwnership": 0},
                          {"type": "LineString", "coordinates": [list(a), list(b)]}))
        for k, dy in enumerate((-4, 0, 4), 1):
            cid += 1
            cspans.append(feat({"Id": cid, "SpanId": sid, "Phase": k},
                               {"type": "LineString", "coordinates": conductor(a, b, dy)}))
    for k, dy in enumerate((-4, 0, 4), 1):
        conductors.append(feat({"Id": 10 * li + k, "Name": "%s L%d" % (name, k), "LineId": li},
                               {"type": "LineString", "coordinates": [p for i in range(len(pts) - 1)
                                                                      for p in conductor(pts[i], pts[i + 1], dy)[
                                                                          (0 if i == 0 else 1):]]}))
    # The protected corridor: 20 m either side of each span.
    for i in range(len(pts) - 1):
        (ax, ay), (bx, by) = pts[i], pts[i + 1]
        dx, dy = bx - ax, by - ay
        n = (dx * dx + dy * dy) ** 0.5
        ox, oy = -dy / n * 20, dx / n * 20
        c = [[round(ax + ox, 2), round(ay + oy, 2)], [round(bx + ox, 2), round(by + oy, 2)],
             [round(bx - ox, 2), round(by - oy, 2)], [round(ax - ox, 2), round(ay - oy, 2)]]
        zones.append(feat({"Id": len(zones) + 1, "Name": "Varovalni pas %d/%d" % (li, i + 1)},
                          {"type": "Polygon", "coordinates": [c + [c[0]]]}))
substations = [feat({"Id": 1, "Name": "RTP Sever"}, {"type": "Polygon", "coordinates": ring(459640, 100360, 459700, 100440)}),
               feat({"Id": 2, "Name": "RTP Jug"}, {"type": "Polygon", "coordinates": ring(461300, 100560, 461360, 100640)})]
centers = [feat({"Id": 1, "Name": "Center Zahod"}, {"type": "Polygon", "coordinates": ring(459000, 99500, 460500, 101500)}),
           feat({"Id": 2, "Name": "Center Vzhod"}, {"type": "Polygon", "coordinates": ring(460500, 99500, 462000, 101500)})]
kinds = [("InfrastructureCenter", "Centri", centers), ("ElectricalSubstation", "RTP", substations),
         ("ExclusionZone", "Varovalni pasovi", zones), ("PowerlineSystemAxis", "Daljnovodi", axis),
         ("TransmissionTower", "Stojna mesta", towers), ("Span", "Razpetine", spans),
         ("Conductor", "Vodniki", conductors), ("ConductorSpan", "Razpetine vodnikov", cspans)]
records = []
for i, (kind, name, features) in enumerate(kinds, 10):
    records.append({"id": i, "name": name, "description": "Demo", "sourceType": kind,
                    "sourceConnectionType": "InlineGeoJson", "sourceConnection": fc(features),
                    "targetConnectionType": "None", "attributeMap": [], "isValid": True, "enabled": True,
                    "inserted": "2026-01-01T00:00:00Z", "updated": "2026-01-01T00:00:00Z", "userId": "demo"})
# The land cadastre: parcels of 100 m over the box 459000..462000 x 99500..101500, served by the
# stand-in as an ArcGIS feature service at its own address (@BASE@).
records.append({"id": 18, "name": "Zemljiški kataster", "description": "Demo", "sourceType": "LandCadastre",
                "sourceConnectionType": "ArcGisRestServices",
                "sourceConnection": {"serverUrl": "@BASE@arcgis/rest/services/Kataster/FeatureServer",
                                     "layerName": "Parcele"},
                "targetConnectionType": "None", "attributeMap": [], "isValid": True, "enabled": True,
                "inserted": "2026-01-01T00:00:00Z", "updated": "2026-01-01T00:00:00Z", "userId": "demo"})
parcels = []
for row in range(20):
    for column in range(30):
        x0, y0 = 459000 + column * 100, 99500 + row * 100
        parcels.append({"attributes": {"OBJECTID": len(parcels) + 1, "PARCELA": "%d/%d" % (100 + row, column + 1),
                                       "KO": "Demo", "POVRSINA": 9604.0},
                        "geometry": {"rings": [[[x0 + 2, y0 + 2], [x0 + 2, y0 + 98], [x0 + 98, y0 + 98],
                                                [x0 + 98, y0 + 2], [x0 + 2, y0 + 2]]]}})
cadastre_field = lambda name, kind, **extra: dict({"name": name, "type": kind, "alias": name}, **extra)
cadastre = {
    "catalogue": {"currentVersion": 11.1, "layers": [
        {"id": 0, "name": "Parcele", "parentLayerId": -1, "defaultVisibility": True, "type": "Feature Layer",
         "geometryType": "esriGeometryPolygon"}]},
    "itemInfo": {"culture": "sl-SI", "name": "Kataster", "title": "Zemljiški kataster", "type": "Feature Service"},
    "layers": {"0": {"info": {
        "id": 0, "name": "Parcele", "type": "Feature Layer", "geometryType": "esriGeometryPolygon",
        "sourceSpatialReference": {"wkid": 3794, "latestWkid": 3794},
        "extent": {"xmin": 459000, "ymin": 99500, "xmax": 462000, "ymax": 101500, "spatialReference": {"wkid": 3794}},
        "advancedQueryCapabilities": {"supportsPagination": True}, "maxRecordCount": 1000,
        "fields": [cadastre_field("OBJECTID", "esriFieldTypeOID"),
                   cadastre_field("PARCELA", "esriFieldTypeString", length=20),
                   cadastre_field("KO", "esriFieldTypeString", length=40),
                   cadastre_field("POVRSINA", "esriFieldTypeDouble"),
                   cadastre_field("SHAPE", "esriFieldTypeGeometry")]},
        "features": parcels}}}
folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "docs")
with open(os.path.join(folder, "datasources.json"), "w") as out:
    json.dump(records, out, ensure_ascii=False, separators=(",", ":"))
    out.write("\n")
with open(os.path.join(folder, "arcgis_Kataster.json"), "w") as out:
    json.dump(cadastre, out, ensure_ascii=False, separators=(",", ":"))
    out.write("\n")

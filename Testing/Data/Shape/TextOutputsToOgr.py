"""Reads shape text outputs and checks them with GDAL.

Each input line is: kind, the text we wrote, the expected geometry as WKT and, for
GML, the expected srsName, srsDimension and gml:id of the MultiSurface, separated by
tabs. Kinds: EWKT (an SRID prefix, then WKT that OGR reads) and GML (a MultiSurface
element with one surfaceMember per polygon). Prints one line per input: OK or the
reason it failed.
"""
import re
import sys
import xml.etree.ElementTree as ElementTree

from osgeo import ogr

ogr.UseExceptions()
GML = "http://www.opengis.net/gml/3.2"


def same(geometry, expected):
    if geometry is None:
        return "OGR read nothing"
    if geometry.CoordinateDimension() != expected.CoordinateDimension():
        return "dimension %d, expected %d" % (geometry.CoordinateDimension(), expected.CoordinateDimension())
    if not geometry.Equals(expected):
        return "geometry %s, expected %s" % (geometry.ExportToIsoWkt(), expected.ExportToIsoWkt())
    return None


def check_ewkt(text, expected):
    match = re.fullmatch(r"SRID=(-?\d+);(.*)", text, re.S)
    if not match:
        return "no SRID prefix"
    return same(ogr.CreateGeometryFromWkt(match.group(2)), expected)


def check_gml(text, expected, srs_name, dimension, identifier):
    wrapped = '<root xmlns:gml="%s">%s</root>' % (GML, text)
    root = ElementTree.fromstring(wrapped)
    surface = root[0]
    if surface.tag != "{%s}MultiSurface" % GML:
        return "root element %s" % surface.tag
    if surface.get("srsName") != srs_name or surface.get("srsDimension") != dimension:
        return "srsName %r, srsDimension %r" % (surface.get("srsName"), surface.get("srsDimension"))
    if surface.get("{%s}id" % GML) != identifier + ".geom":
        return "gml:id %r" % surface.get("{%s}id" % GML)
    members = surface.findall("{%s}surfaceMember" % GML)
    polygons = expected.GetGeometryCount() if expected.GetGeometryType() in (ogr.wkbMultiPolygon, ogr.wkbMultiPolygon25D) else 1
    if len(members) != polygons:
        return "%d surface members for %d polygons" % (len(members), polygons)
    for index, member in enumerate(members, 1):
        polygon = member.find("{%s}Polygon" % GML)
        if polygon is None or polygon.get("{%s}id" % GML) != "%s.geom.%d" % (identifier, index):
            return "polygon %d without its gml:id" % index
        if len(polygon.findall("{%s}exterior" % GML)) != 1:
            return "polygon %d without one exterior ring" % index
    # A MultiSurface reads as a multipolygon; compare it with the multi form.
    return same(ogr.CreateGeometryFromGML(text), ogr.ForceToMultiPolygon(expected.Clone()))


for line in open(sys.argv[1], encoding="utf-8"):
    fields = line.rstrip("\n").split("\t")
    if len(fields) < 3:
        continue
    try:
        expected = ogr.CreateGeometryFromWkt(fields[2])
        if fields[0] == "EWKT":
            failure = check_ewkt(fields[1], expected)
        else:
            failure = check_gml(fields[1], expected, fields[3], fields[4], fields[5])
    except Exception as error:  # the reason is the answer the test checks
        failure = "error: %s" % error
    print("OK" if failure is None else failure)

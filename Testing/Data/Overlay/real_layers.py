"""Real polygon layers (files other tools made) as layer files of random_layers.py.

Modes:
  write SOURCE OUT [EPSG]   the polygons of SOURCE's first layer, one line per polygon,
                            "id;outer;hole;..." (id the feature's index, rings closed, z 0),
                            reprojected to EPSG when given; prints the count of vertices
  buffered LAYER OUT DISTANCE
                            the layer file LAYER with every shape replaced by GEOS's buffer
                            of it by DISTANCE (round, GEOS's default quality); shapes it
                            empties left out
  shifted LAYER OUT BOTH    the layer file LAYER moved by 0.3 of its shapes' mean size (the
                            square root of their mean area) to the east and 0.2 of it to the
                            north into OUT, and LAYER with the moved shapes after its own
                            (ids after its last) into BOTH
  coarser LAYER OUT        the layer file LAYER with every shape simplified by GEOS
                            (topology kept) to 0.02 of the shapes' mean size: the layer at a
                            coarser scale, its outlines near the finer ones
  buffer LAYER DISTANCE     GEOS's round buffers of the layer file's shapes by DISTANCE at its
                            default quality: "area of the union, its vertices, the areas of
                            the shapes' buffers added, their vertices"
"""
import math
import sys

from osgeo import ogr, osr
from shapely import wkb
from shapely.geometry import MultiPolygon, Polygon
from shapely.affinity import translate
from shapely.ops import unary_union

from random_layers import read_layer

ogr.UseExceptions()
osr.UseExceptions()


def shapes(source, epsg=None):
    dataset = ogr.Open(source)
    layer = dataset.GetLayer(0)
    transform = None
    if epsg:
        target = osr.SpatialReference()
        target.ImportFromEPSG(int(epsg))
        target.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
        origin = layer.GetSpatialRef()
        origin.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
        transform = osr.CoordinateTransformation(origin, target)
    for feature in layer:
        geometry = feature.GetGeometryRef()
        if geometry is None:
            continue
        geometry = geometry.Clone()
        if transform is not None:
            geometry.Transform(transform)
        yield wkb.loads(bytes(geometry.ExportToIsoWkb()))


def polygons(shape):
    if isinstance(shape, Polygon):
        return [shape] if not shape.is_empty else []
    if isinstance(shape, MultiPolygon):
        return [p for p in shape.geoms if not p.is_empty]
    return []


def write(out, layer):
    vertices = 0
    with open(out, "w") as f:
        for index, shape in enumerate(layer):
            for polygon in polygons(shape):
                rings = [polygon.exterior] + list(polygon.interiors)
                vertices += sum(len(r.coords) for r in rings)
                f.write("%d;%s\n" % (index, ";".join(
                    ",".join("%r %r 0" % (x, y) for x, y in ((c[0], c[1]) for c in r.coords)) for r in rings)))
    print(vertices)


def main():
    mode = sys.argv[1]
    if mode == "write":
        write(sys.argv[3], shapes(sys.argv[2], sys.argv[4] if len(sys.argv) > 4 else None))
    elif mode == "buffered":
        distance = float(sys.argv[4])
        write(sys.argv[3], (s.buffer(distance) for s in read_layer(sys.argv[2])))
    elif mode == "shifted":
        layer = read_layer(sys.argv[2])
        size = math.sqrt(sum(s.area for s in layer) / max(1, len(layer)))
        moved = [translate(s, 0.3 * size, 0.2 * size) for s in layer]
        write(sys.argv[3], moved)
        write(sys.argv[4], layer + moved)
    elif mode == "coarser":
        layer = read_layer(sys.argv[2])
        size = math.sqrt(sum(s.area for s in layer) / max(1, len(layer)))
        write(sys.argv[3], (s.simplify(0.02 * size, preserve_topology=True) for s in layer))
    elif mode == "buffer":
        distance = float(sys.argv[3])
        each = [s.buffer(distance) for s in read_layer(sys.argv[2])]
        union = unary_union(each)
        count = lambda g: sum(len(r.coords) for p in polygons(g) for r in [p.exterior] + list(p.interiors))
        print(repr(union.area), count(union), repr(sum(g.area for g in each)), sum(count(g) for g in each))
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()

"""Forest stands beside a power line, as GeoJSON: star-shaped rings of 4 to 40 corners at
random over a 30 km square in EPSG:3794, a quarter with a hole and a sixth of two pieces,
overlapping one another, with a name, a class, a height and a survey date each. A generator
of its own, apart from the polygons of raster_fill_gdal.py.

    stand_polygons.py COUNT SEED OUT.geojson
"""
import json
import math
import random
import sys


def ring(rnd, cx, cy, r, corners, counter_clockwise):
    points = []
    for i in range(corners):
        a = 2 * math.pi * i / corners + rnd.uniform(-0.2, 0.2) / corners
        rr = r * rnd.uniform(0.6, 1.0)
        points.append([round(cx + rr * math.cos(a), 3), round(cy + rr * math.sin(a), 3)])
    if not counter_clockwise:
        points.reverse()
    points.append(points[0])
    return points


def main():
    count, seed, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    rnd = random.Random(seed)
    x0, y0, span = 460000.0, 95000.0, 30000.0
    features = []
    for i in range(count):
        cx, cy = x0 + rnd.uniform(0, span), y0 + rnd.uniform(0, span)
        r = rnd.uniform(3, 60)
        family = rnd.random()
        if family < 0.6:
            geometry = {"type": "Polygon", "coordinates": [ring(rnd, cx, cy, r, rnd.randint(4, 30), True)]}
        elif family < 0.85:
            geometry = {"type": "Polygon",
                        "coordinates": [ring(rnd, cx, cy, r, rnd.randint(8, 40), True),
                                        ring(rnd, cx, cy, r * 0.3, rnd.randint(3, 12), False)]}
        else:
            geometry = {"type": "MultiPolygon",
                        "coordinates": [[ring(rnd, cx, cy, r * 0.4, rnd.randint(4, 12), True)],
                                        [ring(rnd, cx + r, cy + r, r * 0.3, rnd.randint(4, 12), True)]]}
        properties = {"name": "stand-%d-%s" % (i, rnd.choice(["oak", "beech", "spruce", "pine", "ash"])),
                      "klass": rnd.randint(0, 9), "height": round(rnd.uniform(0.5, 45.0), 2),
                      "surveyed": "20%02d-%02d-%02d" % (rnd.randint(0, 26), rnd.randint(1, 12), rnd.randint(1, 28))}
        features.append({"type": "Feature", "properties": properties, "geometry": geometry})
    with open(out, "w") as stream:
        json.dump({"type": "FeatureCollection", "features": features}, stream)


if __name__ == "__main__":
    main()

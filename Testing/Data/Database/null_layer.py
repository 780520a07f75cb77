# Writes a GeoJSON file of 200 squares in EPSG:3794 whose attributes have NULLs in every
# column: i32 (integer), i64 (64-bit integer), r (real), s (text), flag (boolean).
import json
import random
import sys

random.seed(120)


def maybe(value):
    return None if random.random() < 0.2 else value


features = []
for i in range(200):
    x = 500000 + (i % 20) * 20
    y = 100000 + (i // 20) * 20
    ring = [[x, y], [x + 10, y], [x + 10, y + 10], [x, y + 10], [x, y]]
    features.append({
        "type": "Feature",
        "properties": {
            "i32": maybe(random.randint(-5, 5)),
            "i64": maybe(random.choice([-1, 1]) * random.randint(2**33, 2**40)),
            "r": maybe(random.choice([0.4, 2.5, -0.3, 1.0, 0.0, -1500.5, 999.25, 0.5])),
            "s": maybe(random.choice(["a", "b", "c"])),
            "flag": maybe(random.random() < 0.5),
        },
        "geometry": {"type": "Polygon", "coordinates": [ring]},
    })
with open(sys.argv[1], "w") as out:
    json.dump({"type": "FeatureCollection", "features": features}, out)

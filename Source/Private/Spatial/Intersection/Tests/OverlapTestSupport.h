#pragma once

// Helpers of the object-wise intersection and area overlap tests: raw layers, random
// polygons, captured log lines, a parallelism scope and the GEOS peer.
#include "OverlayTestSupport.h"

#include <Core/LogRecord.h>
#include <ZR/Spatial/Shape/Intersection/ParallelForEach.h>
#include <ZR/Spatial/Shape/Wkt.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <numbers>
#include <random>
#include <sstream>

namespace OverlapTest {

using namespace OverlayTest;

// A 10 m square less a notch open to the left (73 m²), and a 9 m² triangle in the notch
// whose three corners lie on the notch's outline: two pieces that touch at points.
inline std::vector<Feature> NotchAndTriangle() {
    return {{1,
             "notched",
             {{0, 0, 0},
              {10, 0, 0},
              {10, 10, 0},
              {0, 10, 0},
              {0, 7, 0},
              {3, 8, 0},
              {5, 7, 0},
              {6, 5, 0},
              {5, 3, 0},
              {3, 2, 0},
              {0, 3, 0},
              {0, 0, 0}},
             {}},
            {2, "triangle", {{3, 8, 0}, {3, 2, 0}, {6, 5, 0}, {3, 8, 0}}, {}}};
}

// A polygon layer whose shapes take the rings as they are (one outer part each).
inline Core::Ptr<ShapeLayerImpl> MakeRawLayer(const std::vector<Ring>& rings) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    layer->BeginShapeInsertion();
    for (const Ring& ring : rings)
        layer->InsertShapeObject()->Parts.emplace_back(ring);
    layer->EndShapeInsertion();
    return layer;
}

// Convex polygons with 5 to 9 corners on a 0.001 grid scattered over [0, 400)², every
// fifth with a hole; heights rise with x.
inline std::vector<Feature> RandomPolygons(int count, unsigned seed, double shift) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> position(0.0, 400.0), size(2.0, 12.0), turn(0.0, 1.0);
    std::uniform_int_distribution<int> corners(5, 9);
    auto polygon = [](double cx, double cy, double radius, int n, double angle0) {
        Ring ring;
        for (int k = 0; k < n; ++k) {
            const double angle = angle0 + 2.0 * std::numbers::pi * k / n;
            const double x = std::round((cx + radius * std::cos(angle)) * 1000.0) / 1000.0;
            const double y = std::round((cy + radius * std::sin(angle)) * 1000.0) / 1000.0;
            ring.push_back({x, y, x / 10.0});
        }
        ring.push_back(ring.front());
        return ring;
    };
    std::vector<Feature> features;
    for (int k = 0; k < count; ++k) {
        const double cx = position(random) + shift, cy = position(random), r = size(random);
        Feature& f = features.emplace_back(Feature{k + 1, "f" + std::to_string(k), {}, {}});
        f.outer = polygon(cx, cy, r, corners(random), turn(random));
        if (k % 5 == 0)
            f.holes.push_back(polygon(cx + 0.2, cy - 0.1, r / 3.0, 6, 0.3));
    }
    return features;
}

using ZrTesting::LogCapture;

class ParallelismScope {
public:
    explicit ParallelismScope(unsigned threads) { ZR::Spatial::Shape::Intersection::SetParallelism(threads); }
    ~ParallelismScope() { ZR::Spatial::Shape::Intersection::SetParallelism(0); }
    ParallelismScope(const ParallelismScope&) = delete;
    ParallelismScope& operator=(const ParallelismScope&) = delete;
};

// Every ring of every shape, in layer order.
inline std::vector<std::vector<Ring>> AllRings(ShapeLayerImpl& layer) {
    std::vector<std::vector<Ring>> rings;
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i)
        rings.push_back(Rings(layer.GetShapeObject(i)));
    return rings;
}

// Crossings are found on the clipping grid (0.0001 units unless fitted): an area differs
// from an exact one by at most the rings' length times the grid step.
inline double GridTolerance(const Feature& feature, double step = 1e-4) {
    double length = 0.0;
    auto add = [&](const Ring& ring) {
        for (std::size_t i = 1; i < ring.size(); ++i)
            length += std::hypot(ring[i].x - ring[i - 1].x, ring[i].y - ring[i - 1].y);
    };
    add(feature.outer);
    for (const Ring& hole : feature.holes)
        add(hole);
    return length * step;
}

inline std::string WriteFeatures(const std::filesystem::path& path, const std::vector<Feature>& features) {
    std::ofstream out(path);
    for (const Feature& f : features)
        out << f.id << ';' << f.name << ';' << Wkt(f) << '\n';
    return path.string();
}

// Per feature of A (by id) what GEOS gives against the union of B: "intersection"
// the area of the part inside B, "ratio" that area over A's area ("nan" for no area).
inline std::map<std::int64_t, double> GeosAreas(const std::string& mode, const std::vector<Feature>& a,
                                                const std::vector<Feature>& b) {
    ZrTesting::TempFolder folder;
    const std::string peer = std::string(ZR_OVERLAY_TEST_DATA) + "/overlap_peer.py";
    const auto result =
        ZrTesting::RunCommand({"/usr/bin/python3", peer, mode, WriteFeatures(folder.Path() / "a.txt", a),
                               WriteFeatures(folder.Path() / "b.txt", b)});
    EXPECT_EQ(result.status, 0) << result.output;
    std::map<std::int64_t, double> values;
    std::istringstream lines(result.output);
    std::int64_t id = 0;
    std::string value;
    while (lines >> id >> value)
        values[id] = std::stod(value);
    return values;
}

} // namespace OverlapTest

#include <Geometry/ClipRings.h>

#include <ZR/Spatial/Clipping/RingClipping.h>

#include <cmath>
#include <stdexcept>

namespace Geometry {

namespace {

// Clipper takes the ring: finite coordinates within its range after scaling.
bool Usable(const RingPoints& ring, const ZR::Spatial::Clipping::Grid& grid) {
    for (const Point3<double>& p : ring)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !grid.IsWithinRange(p.x) || !grid.IsWithinRange(p.y))
            return false;
    return true;
}

} // namespace

std::vector<RingPoints> ClipRings(const std::vector<RingPoints>& a, const std::vector<RingPoints>& b,
                                  const std::vector<RingPoints>& c, const std::vector<RingPoints>& d) {
    using namespace ZR::Spatial::Clipping;
    for (const RingPoints& ring : c) {
        if (ring.size() < 3)
            throw std::runtime_error("Expected at least 3 points");
        if (!(ring.front().x == ring.back().x && ring.front().y == ring.back().y))
            throw std::runtime_error("First and last point need to have same coordinates!");
    }
    const Grid grid;
    std::vector<InputRing> inputs;
    inputs.reserve(a.size() + b.size() + c.size() + d.size());
    // A and C share one orientation, B and D take the other: the hole flag orients a
    // ring against the others of its side.
    // New vertices take their heights from the subject rings alone: the clip rings
    // only cut them.
    auto add = [&](const std::vector<RingPoints>& rings, bool opposite, bool clip) {
        for (const RingPoints& ring : rings)
            if (ring.size() >= 3 && Usable(ring, grid))
                inputs.push_back({ring.data(), ring.size(), opposite, clip, !clip});
    };
    add(a, true, false);
    add(b, false, false);
    add(c, false, true);
    add(d, true, true);
    return ZR::Spatial::Clipping::ClipRings(Operation::Intersection, inputs, grid);
}

} // namespace Geometry

/*
 * Runs the exported union, difference and intersection on rings held in vectors and brings the
 * answer back as vectors, so that a test can compare points and areas. Apply turns ring sets into
 * sized pointers for ApplyRaw, which makes the call, checks that flag, container and error agree,
 * and copies the result out through ReadRings. The pointers borrow the rings' memory, so the rings
 * must stay alive and unchanged until the call returns. The checks are EXPECTs: a failed one marks
 * the test as failed but lets the helper run on.
 */
#pragma once

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Geometry/Point.h>
#include <ZR/Spatial/Exports.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace SpatialTests {

using Point = Geometry::Point3<double>;
using Ring = std::vector<Point>;
using Rings = std::vector<Ring>;

enum class Operation { Union, Difference, Intersect };

// The rings are filled only when ok is true; after a failure they stay empty and the error tells
// why.
struct Outcome {
    bool ok = false;
    Core::ErrorCode error;
    Rings rings;
};

// Sizes are in bytes, not points: a ring of five points gives 5 * sizeof(Point). An empty ring
// becomes null with size 0.
inline std::vector<Core::SizedPointer> Pointers(const Rings& rings) {
    std::vector<Core::SizedPointer> pointers;
    for (const Ring& ring : rings)
        pointers.push_back({ring.empty() ? nullptr : ring.data(), ring.size() * sizeof(Point)});
    return pointers;
}

// Reads every ring of a container through its interface.
inline Rings ReadRings(ZR::Interfaces::IPoint3dArrayContainer* container) {
    Rings rings;
    for (std::uint64_t i = 0; i < container->GetCount(); ++i) {
        Core::SizedPointer block{};
        Core::ErrorCode error;
        EXPECT_TRUE(container->GetArray(i, &block, error.GetAddressOf()));
        EXPECT_TRUE(error.IsEmpty());
        // A block must hold whole points, as the division below would silently drop a partial one.
        EXPECT_EQ(block.Size % sizeof(Point), 0u);
        const auto* first = static_cast<const Point*>(block.Data);
        // Copies the points, so the rings do not depend on the container's lifetime.
        rings.emplace_back(first, first + block.Size / sizeof(Point));
    }
    return rings;
}

inline Outcome ApplyRaw(Operation operation, const std::vector<Core::SizedPointer>& s1,
                      const std::vector<Core::SizedPointer>& s2, const std::vector<Core::SizedPointer>& s3,
                      const std::vector<Core::SizedPointer>& s4) {
    Outcome outcome;
    Core::Ptr<ZR::Interfaces::IPoint3dArrayContainer> container;
    // Union takes two sets only; whatever s3 and s4 hold is ignored there.
    switch (operation) {
    case Operation::Union:
        outcome.ok = ZRSpatial_Union(s1.data(), s1.size(), s2.data(), s2.size(), container.GetAddressOf(),
                                     outcome.error.GetAddressOf());
        break;
    case Operation::Difference:
        outcome.ok = ZRSpatial_Difference(s1.data(), s1.size(), s2.data(), s2.size(), s3.data(), s3.size(),
                                          s4.data(), s4.size(), container.GetAddressOf(),
                                          outcome.error.GetAddressOf());
        break;
    case Operation::Intersect:
        outcome.ok = ZRSpatial_Intersect(s1.data(), s1.size(), s2.data(), s2.size(), s3.data(), s3.size(),
                                         s4.data(), s4.size(), container.GetAddressOf(),
                                         outcome.error.GetAddressOf());
        break;
    }
    // A result always comes with a container and without an error; a failure with neither.
    EXPECT_EQ(outcome.ok, !container.IsEmpty());
    EXPECT_EQ(outcome.ok, outcome.error.IsEmpty());
    if (outcome.ok)
        outcome.rings = ReadRings(container.GetRaw());
    return outcome;
}

inline Outcome Apply(Operation operation, const Rings& s1, const Rings& s2 = {}, const Rings& s3 = {},
                   const Rings& s4 = {}) {
    // The temporary pointer vectors live until ApplyRaw has returned.
    return ApplyRaw(operation, Pointers(s1), Pointers(s2), Pointers(s3), Pointers(s4));
}

// Shoelace area, positive for a counter-clockwise ring (y up).
inline double SignedArea(const Ring& ring) {
    double sum = 0.0;
    for (std::size_t i = 0; i + 1 < ring.size(); ++i)
        sum += ring[i].x * ring[i + 1].y - ring[i + 1].x * ring[i].y;
    // The closing edge. It adds nothing when the ring repeats its first point, so open and closed
    // rings give the same area.
    if (!ring.empty())
        sum += ring.back().x * ring.front().y - ring.front().x * ring.back().y;
    return sum / 2.0;
}

// Area of a result: outer rings and holes come with opposite orientations.
inline double Area(const Rings& rings) {
    // The signs do the subtraction: a 4 by 4 outer ring (+16) with a 2 by 2 hole (-4) gives 12.
    double sum = 0.0;
    for (const Ring& ring : rings)
        sum += SignedArea(ring);
    return std::fabs(sum);
}

// Axis-aligned rectangle as a closed, counter-clockwise ring with a constant z.
inline Ring Rectangle(double x0, double y0, double x1, double y1, double z = 0.0) {
    // Counter-clockwise only while x0 < x1 and y0 < y1; swapping one of the pairs turns the ring
    // round.
    return {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}, {x0, y0, z}};
}

inline Ring Reversed(Ring ring) {
    std::reverse(ring.begin(), ring.end());
    return ring;
}

inline Rings Concat(Rings a, const Rings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace SpatialTests

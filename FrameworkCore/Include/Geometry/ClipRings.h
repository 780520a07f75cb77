#pragma once

// Intersection of rings through the Clipper library (implemented in ZR.Spatial.Clipping).

#include <Geometry/Point.h>

#include <vector>

namespace Geometry {

using RingPoints = std::vector<Point3<double>>;

// Subject rings A and B (B oriented opposite to A) intersected with clip rings C and D (D
// opposite to C) under the non-zero rule, on integer paths of coordinates times 10000,
// truncated. Every ring of C needs at least 3 points ("Expected at least 3 points") and
// the same x and y first and last ("First and last point need to have same coordinates!").
// Rings of A, B and D are not checked: a ring of fewer than 3 points, or one that Clipper
// cannot take (a coordinate that is not finite or out of its range), adds nothing. The
// result rings are closed; input vertices come back with their heights, new ones get
// heights from the subject edges they lie on.
std::vector<RingPoints> ClipRings(const std::vector<RingPoints>& a, const std::vector<RingPoints>& b,
                                  const std::vector<RingPoints>& c, const std::vector<RingPoints>& d);

} // namespace Geometry

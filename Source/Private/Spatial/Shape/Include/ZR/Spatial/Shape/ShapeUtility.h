#pragma once

#include <Geometry/Point.h>

#include <vector>

namespace ZR::Spatial::Shape {

namespace impl {
class ShapeObjectImpl;
} // namespace impl

// A centre point and whether it is defined.
struct Centroid {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    bool valid = false;
};

// Measures of shapes that the editors and their overlays use.
class ShapeUtility {
public:
    // The centroid of the shape's first part taken as a polygon ring; a shape without
    // parts logs "Invalid part index: [%d/%d]" at ERROR and gives an invalid result.
    static Centroid ComputeCentroid(const impl::ShapeObjectImpl& shape);
    // The centroid of a point list taken as a ring (closed or not): the centre of its
    // area; a ring without area gives the length-weighted centre of its edges, one
    // without length its point; an empty list gives none. z is the mean height of the
    // ring's vertices (a closing point counted once).
    static Centroid ComputeRingCentroid(const std::vector<Geometry::Point3<double>>& points);
};

} // namespace ZR::Spatial::Shape

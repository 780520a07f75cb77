#pragma once

#include <ZR/Spatial/Drawing/DrawingReferences.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ZR::Spatial::Drawing {

// The measures of the geometry being drawn, as the preview last showed them.
struct MeasureInfo {
    // The layer under edit's name.
    std::u16string layerName;
    // Points of the previewed part minus 1.
    std::int32_t pointCount = 0;
    // The snapped pointer position.
    DrawingPoint coordinate{0.0, 0.0, 0.0};
    // From the last fixed point to the snapped position.
    double distance2D = 0.0;
    double distance3D = 0.0;
    // Length of the previewed line, or of the ring with its closing edge.
    double perimeter = 0.0;
    // Degrees: the turn at the last fixed point, and for polygons at the snapped position
    // towards the first point.
    double angle = 0.0;
    double angleEnd = 0.0;
    // Slope of the last segment.
    double inclinePercent = 0.0;
    double inclineDegrees = 0.0;
    double area = 0.0;
};

namespace Measure {

// The constant the measures use for pi, as the texts have always shown it.
inline constexpr double Pi = 3.14159265358979;

double PlanDistance(const DrawingPoint& a, const DrawingPoint& b);
double SpaceDistance(const DrawingPoint& a, const DrawingPoint& b);
// Sum of the segment lengths (plan).
double Length(const std::vector<DrawingPoint>& points);
// Half the absolute shoelace sum of a closed ring of more than 2 points; 0 otherwise.
double RingArea(const std::vector<DrawingPoint>& ring);
// Slope of the segment from a to b in degrees and in percent. A segment without plan
// length has 0 %, and +-90 degrees (0 when it has no height difference either).
void Incline(const DrawingPoint& a, const DrawingPoint& b, double& degrees, double& percent);
// With fewer than n points the direction of a to b; otherwise the turn at point m - 2
// (m = size - k) between the edges from m - 3 and to m - 1, signed by its side.
double TurnAngle(const DrawingPoint& a, const DrawingPoint& b, const std::vector<DrawingPoint>& points, std::size_t n,
                 std::size_t k);

} // namespace Measure

} // namespace ZR::Spatial::Drawing

#pragma once

#include <Geometry/Point.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZR::Spatial::Shape {

// Per-point flags: 0 point of a hole ring, 1 and 2 selection marks, 3 default 1,
// 4 height-order violation.
using PointFlags = std::array<std::uint8_t, 5>;
inline constexpr PointFlags DefaultPointFlags{0, 0, 0, 1, 0};

// One part of a shape: a point list with one flag record per point, an index list,
// a counter and the ring role (1 for a hole of the polygon opened by the nearest
// preceding part with role 0, else 0). Copied by value.
class ShapePart {
public:
    using Point = Geometry::Point3<double>;

    ShapePart() = default;
    ShapePart(const Point* points, std::size_t count) { SetPoints(points, count); }
    explicit ShapePart(const std::vector<Point>& points) { SetPoints(points.data(), points.size()); }

    // Replaces the points; one default flag record each; index list and counter reset.
    void SetPoints(const Point* points, std::size_t count);
    // Appends points with default flag records; index list and counter reset.
    void AppendPoints(const Point* points, std::size_t count);
    // Ring role and the first flag byte of every point.
    void MarkHole(std::int32_t value);

    std::size_t Size() const noexcept { return Points.size(); }

    std::vector<Point> Points;
    std::vector<PointFlags> Flags;
    std::vector<std::int32_t> Indexes;
    std::int32_t Counter = 0;
    std::int32_t Hole = 0;
};

} // namespace ZR::Spatial::Shape

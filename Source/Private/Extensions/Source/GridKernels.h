#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZR::Extensions::impl {

// Columns of rows: cell (c, r) is [c][r].
using ColumnArray = std::vector<std::vector<double>>;
// Rows of columns: cell (c, r) is [r][c].
using RowArray = std::vector<std::vector<double>>;

// Horn 3 x 3 gradient in value units per cell; a neighbour outside the grid takes the centre value.
void ComputeSlopeAspect(const ColumnArray& z, ColumnArray& slope, ColumnArray& aspect);
void ComputeHillShade(const ColumnArray& z, ColumnArray& out, double zenith, double azimuth);

// Closing by reconstruction with a 15 x 15 square; works on any grid with at least one cell.
void CloseByReconstruction(RowArray& grid);

struct Point3f {
    float x, y, z;
};
struct LocalPlane {
    double nx = 0, ny = 0, nz = 1, d = 0;
};
using PointRows = std::vector<std::vector<Point3f>>;
using PlaneRows = std::vector<std::vector<LocalPlane>>;

// Principal-component plane of the points; (0, 0, 1) for coincident points. A window with a value that is
// not finite gives a plane and error of NaN.
LocalPlane FitPlane(std::size_t count, const std::array<double, 3>* points);
void FitLocalPlanes(const PointRows& points, std::int32_t radius, PlaneRows& planes, RowArray& errors);
void RefineLocalPlanes(const PointRows& points, std::int32_t radius, PlaneRows& planes, RowArray& errors);

} // namespace ZR::Extensions::impl

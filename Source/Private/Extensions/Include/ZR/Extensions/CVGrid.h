#pragma once

#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>
#include <ZR/Interfaces/IRasterObject.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <tuple>
#include <vector>

namespace ZR::Extensions {

// Minimum, maximum, mean, median and standard deviation of grid cells; count is the number of cells.
struct GridStatistics {
    double min = 0;
    double max = 0;
    double mean = 0;
    double median = 0;
    double stdDev = 0;
    std::int32_t reserved = 0;
    std::int32_t count = 0;
};

class CVGrid;

// The grids of a local plane fit: normals (three channels), plane constants and fit errors.
using LofsResult = std::tuple<CVGrid, CVGrid, CVGrid>;

// A georeferenced grid of doubles held in an OpenCV matrix. Cell (column c, row r) lies at ground
// x = c * cellSize.x + extent.min.x, y = r * cellSize.y + extent.min.y (rows grow with y).
// The analyses work on one-channel grids only and refuse the others.
class CVGrid {
public:
    enum GridType : std::int32_t { Vec1d = 0, Vec2d = 1, Vec3d = 2, Vec4d = 3 };
    using Extent = Geometry::BoundingBox<Geometry::Point2<double>>;

    CVGrid();
    // Every cell 0.
    CVGrid(std::int32_t width, std::int32_t height, const Extent& extent, const Geometry::Point3<double>& cellSize,
           std::int32_t type = Vec1d);
    // The first channel of the object's image, its extent and pixel size.
    explicit CVGrid(ZR::Interfaces::IRasterObject* object);

    // A zero grid with this geometry, of this type or of another.
    CVGrid ZeroLike() const { return ZeroLike(gridType); }
    CVGrid ZeroLike(std::int32_t type) const;
    // A deep copy.
    CVGrid Clone() const;

    // Sets the cell under the ground point; ignored outside the grid.
    void SetValue(double x, double y, double z);
    double& At(std::int32_t column, std::int32_t row);
    double At(std::int32_t column, std::int32_t row) const;

    std::vector<cv::Point2f> ToCvPoint2f(double threshold) const;
    Geometry::Point3<double> ToCoordinates(std::int32_t column, std::int32_t row) const;
    void ApplyHillShade(double zenith, double azimuth);
    void TransformDistances(CVGrid& output, const CVGrid& other) const;
    GridStatistics GetStatistics2() const;
    // Raises std::out_of_range for a row outside the grid.
    GridStatistics GetRowStatistics(std::int32_t row) const;
    std::vector<GridStatistics> GetRowsStatistics() const;
    void ToGridData(std::vector<std::vector<double>>& rows) const;
    void ClosingByReconstruction();
    // Normals, constants, errors.
    LofsResult LofsNormals(std::int32_t fitRadius, std::int32_t refinementRadius) const;

    cv::Mat matrix;
    Extent extent{{0, 0}, {0, 0}};
    Geometry::Point3<double> cellSize{0, 0, 0};
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t gridType = Vec1d;

private:
    void CheckVec1d(const char* function) const;
};

} // namespace ZR::Extensions

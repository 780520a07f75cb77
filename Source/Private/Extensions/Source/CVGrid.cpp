/*
 * Keeps a raster as an OpenCV matrix together with its extent and cell size, and runs terrain
 * analyses on it. Callers address cells as (column, row) while the matrix is indexed row first; At
 * does the swap. The analyses first check that a cell is a single double. Hill shading, closing
 * and plane fitting then copy the cells into nested vectors, pass them to the functions of
 * GridKernels.h and store what comes back; statistics and distances are computed here. A plain
 * copy of a grid shares its cells, because cv::Mat counts references to one buffer, so results
 * that need their own storage go through Clone or ZeroLike.
 */
#include <ZR/Extensions/CVGrid.h>

#include "GridKernels.h"

#include <Core/LogRecord.h>
#include <Core/Ptr.h>
#include <Pixmill/Interfaces.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace ZR::Extensions {

namespace {

// Maps the grid type to a matrix of doubles with one to four channels; any other number throws, so
// a grid cannot be built with a type the matrix does not match.
int CvType(std::int32_t type) {
    switch (type) {
    case CVGrid::Vec1d: return CV_64FC1;
    case CVGrid::Vec2d: return CV_64FC2;
    case CVGrid::Vec3d: return CV_64FC3;
    case CVGrid::Vec4d: return CV_64FC4;
    default: throw std::invalid_argument("Unknown grid type " + std::to_string(type));
    }
}

// The doubles become NaN rather than 0, so that an empty grid cannot be mistaken for one whose
// values are all zero.
GridStatistics EmptyStatistics() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan, nan, nan, nan, 0, 0};
}

// Minimum, maximum, mean and standard deviation (divided by count - 1) of the values.
GridStatistics Summarise(const double* values, std::size_t count) {
    if (count == 0)
        return EmptyStatistics();
    GridStatistics s;
    s.min = std::numeric_limits<double>::max();
    s.max = std::numeric_limits<double>::lowest();
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // A NaN fails both comparisons, so it leaves minimum and maximum alone, but it does turn
        // the sum, and with it mean and deviation, into NaN.
        s.min = values[i] < s.min ? values[i] : s.min;
        s.max = values[i] > s.max ? values[i] : s.max;
        sum += values[i];
    }
    s.mean = sum / static_cast<double>(count);
    double squares = 0;
    for (std::size_t i = 0; i < count; ++i)
        squares += (values[i] - s.mean) * (values[i] - s.mean);
    // A single value gives 0 / 0, hence a deviation of NaN. For 3 and 8 the mean is 5.5, the
    // squares add up to 12.5 and the result is sqrt(12.5 / 1), about 3.54. The median is left to
    // the callers.
    s.stdDev = std::sqrt(squares / static_cast<double>(count - 1));
    s.count = static_cast<std::int32_t>(count);
    return s;
}

} // namespace

CVGrid::CVGrid() = default;

// Negative sizes count as 0 and give an empty grid. The matrix takes rows before columns, the
// reverse of this parameter list, and starts with zero in each channel.
CVGrid::CVGrid(std::int32_t columns, std::int32_t rows, const Extent& gridExtent, const Geometry::Point3<double>& size,
               std::int32_t type)
    : matrix(std::max(rows, 0), std::max(columns, 0), CvType(type), cv::Scalar::all(0)), extent(gridExtent),
      cellSize(size), width(std::max(columns, 0)), height(std::max(rows, 0)), gridType(type) {}

// Copies the first sample of each pixel into a Vec1d grid. The image, its transform and 32-bit
// samples held in memory are required, and lacking one of them throws; a missing extent is
// tolerated and leaves the member at its default.
CVGrid::CVGrid(ZR::Interfaces::IRasterObject* object) {
    if (object == nullptr)
        throw std::invalid_argument("Raster object must not be null");
    Pixmill::ITiffImage* image = object->GetImage();
    if (image == nullptr)
        throw std::runtime_error("Raster object has no image");
    Core::Ptr<Pixmill::ITransform> transform;
    if (!image->GetTransform(transform.GetAddressOf()) || !transform)
        throw std::runtime_error(std::string("Null pointer exception! Interface is not accessible: ") +
                                 typeid(Pixmill::ITransform).name());
    double scale[3], origin[3], rotation[3];
    transform->GetParameters(scale, origin, rotation);
    cellSize = {scale[0], scale[1], scale[2]};
    Core::Ptr<ZR::Interfaces::IBoundingBox2d> box;
    if (object->GetExtent(box.GetAddressOf()) && box)
        extent = *box->GetBox();
    width = image->GetWidth();
    height = image->GetHeight();
    gridType = Vec1d;
    matrix = cv::Mat(height, width, CV_64FC1, cv::Scalar::all(0));
    if (image->GetBitsPerSample() != 32 || image->GetData(0, 0) == nullptr)
        throw std::runtime_error("Raster object image is not held as 32-bit floats in memory");
    // Samples of one pixel lie side by side, so the step between pixels is the sample count, taken
    // as at least 1. With width 4 and 3 samples, cell (2, 1) is read from index (1 * 4 + 2) * 3 =
    // 18. The index is computed in size_t so that large images do not overflow 32 bits.
    const auto samples = static_cast<std::size_t>(std::max(image->GetSamplesPerPixel(), 1));
    const auto* data = reinterpret_cast<const float*>(image->GetData(0, 0));
    for (std::int32_t r = 0; r < height; ++r)
        for (std::int32_t c = 0; c < width; ++c)
            matrix.at<double>(r, c) = data[(static_cast<std::size_t>(r) * width + c) * samples];
}

CVGrid CVGrid::ZeroLike(std::int32_t type) const { return CVGrid(width, height, extent, cellSize, type); }

// The member-wise copy still points at the same cells; replacing its matrix by a deep copy is what
// separates the two grids.
CVGrid CVGrid::Clone() const {
    CVGrid copy = *this;
    copy.matrix = matrix.clone();
    return copy;
}

// At reads a cell as one double, which would pick wrong elements from a matrix with several
// channels. Methods that rely on At call this first; the failure is logged as fatal and thrown
// with the same message.
void CVGrid::CheckVec1d(const char* function) const {
    if (gridType == Vec1d)
        return;
    Platform::Logger::LogRecord record(Platform::Logger::LevelFatal, function, __FILE__, __LINE__,
                                       "This method can only be called on Vec1d type");
    throw std::runtime_error(record.Message);
}

// Neither overload tests the range itself, and OpenCV checks it in debug builds only, so callers
// must pass a cell inside the grid.
double& CVGrid::At(std::int32_t column, std::int32_t row) { return matrix.at<double>(row, column); }
double CVGrid::At(std::int32_t column, std::int32_t row) const { return matrix.at<double>(row, column); }

void CVGrid::SetValue(double x, double y, double z) {
    CheckVec1d(__func__);
    // Truncation goes towards zero, so positions less than one cell before the minimum edge still
    // land in column or row 0: with minimum 100 and cell size 2, x = 99 gives -0.5 and then column
    // 0.
    const double c = std::trunc((x - extent.min.x) / cellSize.x);
    const double r = std::trunc((y - extent.min.y) / cellSize.y);
    // The test runs on doubles because converting an out-of-range double to an integer is
    // undefined. Written as a negation it also rejects NaN. Positions outside are ignored without
    // an error.
    if (!(c >= 0 && c < width && r >= 0 && r < height))
        return;
    At(static_cast<std::int32_t>(c), static_cast<std::int32_t>(r)) = z;
}

std::vector<cv::Point2f> CVGrid::ToCvPoint2f(double threshold) const {
    CheckVec1d(__func__);
    std::vector<cv::Point2f> points;
    // Columns form the outer loop, so the points come out ordered by column and then by row.
    for (std::int32_t c = 0; c < width; ++c)
        for (std::int32_t r = 0; r < height; ++r) {
            const double v = At(c, r);
            // Both comparisons are strict: a threshold of 0 lists every cell that is neither zero
            // nor NaN.
            if (v > threshold || v < -threshold)
                points.emplace_back(static_cast<float>(c), static_cast<float>(r));
        }
    return points;
}

// Returns the corner of the cell nearest the extent's minimum, not its centre. Indices outside the
// grid still get coordinates, with z set to 0.
Geometry::Point3<double> CVGrid::ToCoordinates(std::int32_t column, std::int32_t row) const {
    CheckVec1d(__func__);
    const bool inside = column >= 0 && column < width && row >= 0 && row < height;
    return {column * cellSize.x + extent.min.x, row * cellSize.y + extent.min.y, inside ? At(column, row) : 0.0};
}

// Replaces the elevations by shade values, so a second call would shade the shading. Both angles
// are in degrees. The kernel wants columns of rows, hence z[c][r], and the cell size plays no part
// in the slope.
void CVGrid::ApplyHillShade(double zenith, double azimuth) {
    CheckVec1d(__func__);
    impl::ColumnArray z(width, std::vector<double>(height));
    for (std::int32_t c = 0; c < width; ++c)
        for (std::int32_t r = 0; r < height; ++r)
            z[c][r] = At(c, r);
    impl::ColumnArray out;
    impl::ComputeHillShade(z, out, zenith, azimuth);
    for (std::int32_t c = 0; c < width; ++c)
        for (std::int32_t r = 0; r < height; ++r)
            At(c, r) = out[c][r];
}

// Weights each cell by the inverse distance, in cells, to the nearest non-zero cell of the other
// grid. Grids of different size leave the output all zero. The search visits every listed cell for
// each output cell, so the cost grows with the product of both counts.
void CVGrid::TransformDistances(CVGrid& output, const CVGrid& other) const {
    CheckVec1d(__func__);
    output = ZeroLike();
    if (width != other.width || height != other.height)
        return;
    const std::vector<cv::Point2f> cells = other.ToCvPoint2f(0);
    for (std::int32_t i = 0; i < height; ++i)
        for (std::int32_t j = 0; j < width; ++j) {
            // With no cell listed this start value stays, and the weight becomes 1 / 2147483647,
            // practically zero.
            double best = std::numeric_limits<std::int32_t>::max();
            for (const auto& cell : cells) {
                const double d = std::hypot(cell.x - j, cell.y - i);
                if (d < best)
                    best = d;
            }
            // A cell that is itself listed has distance 0 and takes weight 1 instead of dividing
            // by zero. For a value of 0.5, 0 in the other grid and a distance of 3 the result is
            // (0.5 * 0 + 0.5) / 3, about 0.167.
            const double w = best == 0 ? 1.0 : 1.0 / best;
            const double value = (At(j, i) * other.At(j, i) + At(j, i)) * w;
            output.At(j, i) = std::min(1.0, value);
        }
}

GridStatistics CVGrid::GetStatistics2() const {
    CheckVec1d(__func__);
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::int32_t r = 0; r < height; ++r)
        for (std::int32_t c = 0; c < width; ++c)
            values.push_back(At(c, r));
    GridStatistics s = Summarise(values.data(), values.size());
    if (values.empty())
        return s;
    // Sorting works on the copied values, so the grid keeps its order. An even count averages the
    // two middle values: 1, 2, 3, 4 gives 2.5.
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    s.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return s;
}

GridStatistics CVGrid::GetRowStatistics(std::int32_t row) const {
    CheckVec1d(__func__);
    if (row < 0 || row >= height)
        throw std::out_of_range("Row " + std::to_string(row) + " is outside the grid of " + std::to_string(height) +
                                " rows");
    std::vector<double> values(width);
    for (std::int32_t c = 0; c < width; ++c)
        values[c] = At(c, row);
    GridStatistics s = Summarise(values.data(), values.size());
    // Rows report a fixed median of 0 instead of a computed one; a grid without columns keeps the
    // NaN from Summarise.
    if (!values.empty())
        s.median = 0;
    return s;
}

std::vector<GridStatistics> CVGrid::GetRowsStatistics() const {
    CheckVec1d(__func__);
    std::vector<GridStatistics> rows;
    for (std::int32_t r = 0; r < height; ++r)
        rows.push_back(GetRowStatistics(r));
    return rows;
}

void CVGrid::ToGridData(std::vector<std::vector<double>>& rows) const {
    CheckVec1d(__func__);
    rows.assign(height, std::vector<double>(width));
    for (std::int32_t r = 0; r < height; ++r)
        for (std::int32_t c = 0; c < width; ++c)
            rows[r][c] = At(c, r);
}

// Works on a copy in rows-of-columns order and overwrites the cells with the closed surface, in
// which narrow pits are filled.
void CVGrid::ClosingByReconstruction() {
    CheckVec1d(__func__);
    impl::RowArray grid;
    ToGridData(grid);
    impl::CloseByReconstruction(grid);
    for (std::int32_t r = 0; r < height; ++r)
        for (std::int32_t c = 0; c < width; ++c)
            At(c, r) = grid[r][c];
}

// Fits a plane around each cell, optionally lets cells adopt a better plane from their neighbours,
// and returns normals, plane constants and fit errors as three grids of the same geometry.
LofsResult CVGrid::LofsNormals(std::int32_t fitRadius, std::int32_t refinementRadius) const {
    CheckVec1d(__func__);
    if (fitRadius < 0 || refinementRadius < 0)
        throw std::invalid_argument("Plane fit radii must not be negative");
    impl::PointRows points(height, std::vector<impl::Point3f>(width));
    for (std::int32_t i = 0; i < height; ++i)
        for (std::int32_t j = 0; j < width; ++j) {
            const auto p = ToCoordinates(j, i);
            points[i][j] = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
        }
    impl::PlaneRows planes;
    impl::RowArray errors;
    impl::FitLocalPlanes(points, fitRadius, planes, errors);
    // Refinement needs the planes and errors of the first fit as its input, so the order of the
    // two calls is fixed.
    if (refinementRadius != 0)
        impl::RefineLocalPlanes(points, refinementRadius, planes, errors);
    CVGrid normals = ZeroLike(Vec3d);
    // Constants and errors each need a buffer of their own; a plain copy would make the two
    // results overwrite each other.
    CVGrid constants = Clone();
    constants.matrix.setTo(cv::Scalar::all(0));
    CVGrid fitErrors = constants.Clone();
    for (std::int32_t i = 0; i < height; ++i)
        for (std::int32_t j = 0; j < width; ++j) {
            impl::LocalPlane p = planes[i][j];
            // The fit leaves the sign of the normal open, so it is turned to point upwards. The
            // constant must change sign too, or the plane would move: (0.6, 0, -0.8) with d = -4
            // becomes (-0.6, 0, 0.8) with d = 4. NaN planes fail the test and pass through.
            if (p.nz < 0)
                p = {-p.nx, -p.ny, -p.nz, -p.d};
            normals.matrix.at<cv::Vec3d>(i, j) = cv::Vec3d(p.nx, p.ny, p.nz);
            constants.At(j, i) = p.d;
            fitErrors.At(j, i) = errors[i][j];
        }
    return {normals, constants, fitErrors};
}

} // namespace ZR::Extensions

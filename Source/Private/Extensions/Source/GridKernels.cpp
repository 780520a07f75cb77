/*
 * Computes hill shading, morphological closing and local plane fits on nested vectors, without
 * knowing about grids or OpenCV. Shading derives slope and aspect first and combines them with the
 * light direction. Closing negates the values, erodes them and rebuilds the surface by dilation,
 * with all steps sharing one Workspace. Plane fitting runs a principal-component fit per window,
 * and the refinement step then reads the planes and errors this produced, so it has to come
 * second.
 */
#include "GridKernels.h"

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <utility>

namespace ZR::Extensions::impl {

namespace {

constexpr double Radians = 0.017453292519943295;

// When an operand is NaN the comparison is false and the first argument is returned, so the order
// of arguments decides whether a NaN survives.
double Min(double a, double b) { return a > b ? b : a; }

} // namespace

// Fills slope and aspect in radians, with aspect in the range from 0 up to a full turn. The row
// limit is taken from the current column, so all columns must have the same length.
void ComputeSlopeAspect(const ColumnArray& z, ColumnArray& slope, ColumnArray& aspect) {
    const auto columns = static_cast<std::int64_t>(z.size());
    slope.assign(z.size(), {});
    aspect.assign(z.size(), {});
    for (std::int64_t c = 0; c < columns; ++c) {
        const auto rows = static_cast<std::int64_t>(z[c].size());
        slope[c].assign(z[c].size(), 0.0);
        aspect[c].assign(z[c].size(), 0.0);
        for (std::int64_t r = 0; r < rows; ++r) {
            const double centre = z[c][r];
            // Replacing a missing neighbour by the centre halves the gradient across a border on
            // an even slope instead of reading outside the array.
            auto at = [&](std::int64_t column, std::int64_t row) {
                if (column < 0 || column >= columns || row < 0 || row >= rows)
                    return centre;
                return z[column][row];
            };
            const double z1 = at(c - 1, r - 1), z2 = at(c - 1, r), z3 = at(c - 1, r + 1);
            const double z4 = at(c, r - 1), z6 = at(c, r + 1);
            const double z7 = at(c + 1, r - 1), z8 = at(c + 1, r), z9 = at(c + 1, r + 1);
            // p is the change along rows and q, below, the change along columns. The weights 1, 2,
            // 1 add up to 4 and the sides lie two cells apart, hence the factor 1/8. For z = 2 * c
            // an inner cell gets q = (8 * (c + 1) - 8 * (c - 1)) / 8 = 2.
            const double p = ((z3 + 2 * z6 + z9) - (z1 + 2 * z4 + z7)) * 0.125;
            const double q = ((z7 + 2 * z8 + z9) - (z1 + 2 * z2 + z3)) * 0.125;
            const double s = std::atan(std::sqrt(p * p + q * q));
            // A NaN fails this comparison and so stays in the slope.
            slope[c][r] = 0 > s ? 0 : s;
            double a;
            if (slope[c][r] > 0) {
                a = std::atan2(q, -p);
                if (a < 0)
                    a += 6.283185307179586;
            } else if (q > 0) {
                // The slope can be 0 although q is not, because the square of a tiny q underflows:
                // 1e-200 squared is 0. The direction is then taken from the sign of q alone.
                a = 1.5707963267948966;
            } else if (q < 0) {
                a = 4.71238898038469;
            } else {
                a = 0;
            }
            // A NaN window keeps its NaN.
            aspect[c][r] = std::isnan(s) ? s : a;
        }
    }
}

// Evaluates cos(slope) * cos(Z) + sin(slope) * sin(Z) * cos(A - aspect) per cell. The result is
// not clipped and is negative for cells turned far enough from the light.
void ComputeHillShade(const ColumnArray& z, ColumnArray& out, double zenith, double azimuth) {
    ColumnArray slope, aspect;
    ComputeSlopeAspect(z, slope, aspect);
    const double A = azimuth * Radians;
    // The negated zenith leaves the cosine as it is and flips the sine, so an aspect equal to the
    // azimuth darkens the cell. With a slope, zenith and angle difference of 45, 45 and 0 degrees
    // the shade is 0.5 - 0.5 = 0, while a flat cell gets cos(zenith).
    const double Z = -zenith * Radians;
    out.assign(z.size(), {});
    for (std::size_t c = 0; c < z.size(); ++c) {
        out[c].resize(z[c].size());
        for (std::size_t r = 0; r < z[c].size(); ++r) {
            double h = std::cos(A - aspect[c][r]);
            h = std::sin(slope[c][r]) * std::sin(Z) * h;
            h = std::cos(slope[c][r]) * std::cos(Z) + h;
            out[c][r] = h;
        }
    }
}

namespace {

// M is the surface being eroded and then rebuilt, K the untouched values that limit the
// rebuilding, and S the scratch rows of the erosion. All three must have the same shape.
struct Workspace {
    RowArray M, K, S;
};

void ScaleCells(RowArray& array, double factor) {
    for (auto& row : array)
        for (double& value : row)
            value *= factor;
}

// Takes the minimum over a 3 x 3 square in two passes, first along each row into S, then across
// rows back into M. The second pass overwrites M, so the first has to be complete by then. Windows
// are clipped at the border, so no outside value enters.
void ErodeSquare3x3(Workspace& w) {
    const std::size_t rows = w.M.size();
    for (std::size_t r = 0; r < rows; ++r) {
        const auto& m = w.M[r];
        auto& s = w.S[r];
        const std::size_t columns = m.size();
        // With one column there is no m[1] to compare with, so the row is passed on unchanged.
        if (columns == 1) {
            s[0] = m[0];
            continue;
        }
        s[0] = Min(m[0], m[1]);
        for (std::size_t k = 1; k + 1 < columns; ++k)
            s[k] = Min(Min(m[k - 1], m[k]), m[k + 1]);
        s[columns - 1] = Min(m[columns - 2], m[columns - 1]);
    }
    for (std::size_t r = 0; r < rows; ++r) {
        // The first and last row stand in for their missing neighbour, which does not alter the
        // minimum.
        const auto& up = w.S[r == 0 ? r : r - 1];
        const auto& down = w.S[r + 1 == rows ? r : r + 1];
        for (std::size_t k = 0; k < w.M[r].size(); ++k)
            w.M[r][k] = Min(up[k], Min(w.S[r][k], down[k]));
    }
}

struct QueueEntry {
    std::int32_t row;
    std::int32_t column;
    double value;
    // std::priority_queue puts the largest element on top, so this order serves the highest value
    // first.
    bool operator<(const QueueEntry& other) const { return value < other.value; }
};

constexpr std::int32_t NeighbourRows[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
constexpr std::int32_t NeighbourColumns[8] = {-1, 0, 1, 1, 1, 0, -1, -1};

using Labels = std::vector<std::vector<std::int32_t>>;
using Stack = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Flood fill over the 8-connected cells with exactly the same value as the start. Cells are
// labelled before they are pushed, so each enters the stack once, and the explicit stack keeps
// large plateaus from exhausting the call stack. The label must not be 0, which means unlabelled.
void LabelPlateau(Stack& stack, const RowArray& M, std::int32_t row, std::int32_t column, Labels& labels,
                  std::int32_t label) {
    const auto rows = static_cast<std::int32_t>(M.size());
    const auto columns = static_cast<std::int32_t>(M[0].size());
    const double value = M[row][column];
    labels[row][column] = label;
    stack.emplace_back(row, column);
    while (!stack.empty()) {
        const auto [r, c] = stack.back();
        stack.pop_back();
        for (int n = 0; n < 8; ++n) {
            const std::int32_t nr = r + NeighbourRows[n], nc = c + NeighbourColumns[n];
            if (nr < 0 || nc < 0 || nr >= rows || nc >= columns)
                continue;
            if (M[nr][nc] == value && labels[nr][nc] != label) {
                labels[nr][nc] = label;
                stack.emplace_back(nr, nc);
            }
        }
    }
}

void ClearPlateau(Stack& stack, Labels& labels, std::int32_t row, std::int32_t column) {
    const auto rows = static_cast<std::int32_t>(labels.size());
    const auto columns = static_cast<std::int32_t>(labels[0].size());
    // The label has to be read before the start cell is cleared, since the fill recognises the
    // rest of the plateau by it.
    const std::int32_t label = labels[row][column];
    labels[row][column] = 0;
    stack.emplace_back(row, column);
    while (!stack.empty()) {
        const auto [r, c] = stack.back();
        stack.pop_back();
        for (int n = 0; n < 8; ++n) {
            const std::int32_t nr = r + NeighbourRows[n], nc = c + NeighbourColumns[n];
            if (nr < 0 || nc < 0 || nr >= rows || nc >= columns)
                continue;
            if (labels[nr][nc] == label) {
                labels[nr][nc] = 0;
                stack.emplace_back(nr, nc);
            }
        }
    }
}

// Calls f(row, column) for the clipped 3 x 3 window, rows first.
template <class F>
void ForWindow(std::int32_t row, std::int32_t column, std::int32_t rows, std::int32_t columns, F f) {
    // The centre cell is visited too; callers use tests that it cannot satisfy or mark it
    // beforehand.
    for (std::int32_t r = std::max(0, row - 1); r <= std::min(rows - 1, row + 1); ++r)
        for (std::int32_t c = std::max(0, column - 1); c <= std::min(columns - 1, column + 1); ++c)
            f(r, c);
}

// Raises M as far as its peaks can spread without exceeding K. It finds the regional maxima of M
// and then floods downwards from their edges in order of height. M must not exceed K at the start
// and must have at least one cell.
void ReconstructByDilation(Workspace& w) {
    auto& M = w.M;
    const auto& K = w.K;
    const auto rows = static_cast<std::int32_t>(M.size());
    const auto columns = static_cast<std::int32_t>(M[0].size());
    Labels labels(rows, std::vector<std::int32_t>(columns, 0));
    Stack stack;
    std::int32_t next = 1;
    for (std::int32_t r = 0; r < rows; ++r)
        for (std::int32_t c = 0; c < columns; ++c)
            if (labels[r][c] == 0)
                LabelPlateau(stack, M, r, c, labels, next++);
    // A plateau touching a higher cell is no maximum, and clearing it as a whole means that the
    // cells still labelled afterwards belong to regional maxima.
    for (std::int32_t r = 0; r < rows; ++r)
        for (std::int32_t c = 0; c < columns; ++c) {
            if (labels[r][c] == 0)
                continue;
            bool higher = false;
            ForWindow(r, c, rows, columns, [&](std::int32_t nr, std::int32_t nc) { higher |= M[nr][nc] > M[r][c]; });
            if (higher)
                ClearPlateau(stack, labels, r, c);
        }
    std::vector<QueueEntry> storage;
    storage.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
    for (std::int32_t r = 0; r < rows; ++r)
        for (std::int32_t c = 0; c < columns; ++c) {
            if (labels[r][c] == 0)
                continue;
            // Only cells at the edge of a maximum can spread to lower ones, so the inner cells are
            // left out. A constant surface has no edge at all: the queue stays empty and M is
            // already the result.
            bool border = false;
            ForWindow(r, c, rows, columns, [&](std::int32_t nr, std::int32_t nc) { border |= labels[nr][nc] == 0; });
            if (border)
                storage.push_back({r, c, M[r][c]});
        }
    // From here on the labels have a new meaning: 1 marks a cell that has been reached.
    for (auto& row : labels)
        std::fill(row.begin(), row.end(), 0);
    std::priority_queue<QueueEntry, std::vector<QueueEntry>> queue(std::less<QueueEntry>(), std::move(storage));
    while (!queue.empty()) {
        const QueueEntry entry = queue.top();
        queue.pop();
        labels[entry.row][entry.column] = 1;
        ForWindow(entry.row, entry.column, rows, columns, [&](std::int32_t nr, std::int32_t nc) {
            // Entries leave from the highest down, so the first one to reach a cell offers the
            // highest level and later ones can be skipped. A seed may be raised before its own
            // entry comes up; that older, lower entry then finds its neighbours already marked.
            if (labels[nr][nc] != 0)
                return;
            // The level is capped by K: an entry of -1 reaching a cell with M = -5 and K = -3
            // lifts it to -3, and the spreading goes on from there.
            if (entry.value > M[nr][nc])
                M[nr][nc] = Min(entry.value, K[nr][nc]);
            queue.push({nr, nc, M[nr][nc]});
            labels[nr][nc] = 1;
        });
    }
}

} // namespace

// Negating the values turns pits into peaks, so erosion followed by dilation closes the original
// surface. A lone 1 among 4s becomes -1 among -4s, is eroded to -4 and comes back as 4.
void CloseByReconstruction(RowArray& grid) {
    if (grid.empty() || grid[0].empty())
        return;
    Workspace w{grid, grid, grid};
    ScaleCells(w.M, -1);
    ScaleCells(w.K, -1);
    // Each pass widens the square by one cell on every side, so seven passes reach 7 cells and
    // cover 15 x 15. K is not eroded, which lets surviving shapes regain their exact outline.
    for (int pass = 0; pass < 7; ++pass)
        ErodeSquare3x3(w);
    ReconstructByDilation(w);
    ScaleCells(w.M, -1);
    grid = std::move(w.M);
}

// Needs at least one point. The normal is the direction in which the points scatter least, with
// its sign left open, and the plane is the set of positions whose product with the normal equals
// d.
LocalPlane FitPlane(std::size_t count, const std::array<double, 3>* points) {
    double sx = 0, sy = 0, sz = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sx += points[i][0];
        sy += points[i][1];
        sz += points[i][2];
    }
    const double f = 1.0 / static_cast<double>(count);
    const double cx = f * sx, cy = f * sy, cz = f * sz;
    // One value that is not finite spoils its sum, so testing the centroid covers all points
    // before the solver sees them.
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(cz)) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan, nan, nan};
    }
    Eigen::Matrix3d C = Eigen::Matrix3d::Zero();
    for (std::size_t i = 0; i < count; ++i) {
        const Eigen::Vector3d d(points[i][0] - cx, points[i][1] - cy, points[i][2] - cz);
        C += d * d.transpose();
    }
    C *= f;
    // Finite points can still overflow when their differences are squared, so the matrix is
    // checked separately.
    if (!C.allFinite()) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan, nan, nan};
    }
    LocalPlane plane;
    // Coincident points, including a single one, give an exactly zero matrix with no preferred
    // direction; the default upward normal is then kept.
    if (!C.isZero(0.0)) {
        // Eigenvalues come in increasing order: the first vector is the normal.
        Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(C);
        if (solver.info() != Eigen::Success) {
            const double nan = std::numeric_limits<double>::quiet_NaN();
            return {nan, nan, nan, nan};
        }
        const Eigen::Vector3d n = solver.eigenvectors().col(0).normalized();
        plane.nx = n.x();
        plane.ny = n.y();
        plane.nz = n.z();
    }
    // The constant is chosen so that the plane passes through the centroid.
    plane.d = cx * plane.nx + cy * plane.ny + cz * plane.nz;
    return plane;
}

// The error is the root mean square distance of the window's points from their plane. Radius 0
// fits each point alone, giving an upward normal, d equal to its z and an error of 0. The radius
// must not be negative.
void FitLocalPlanes(const PointRows& points, std::int32_t radius, PlaneRows& planes, RowArray& errors) {
    const auto rows = static_cast<std::int32_t>(points.size());
    const auto columns = rows == 0 ? 0 : static_cast<std::int32_t>(points[0].size());
    const std::size_t side = 2 * static_cast<std::size_t>(radius) + 1;
    // One buffer for the full window is reused for all cells; w counts the filled part, as windows
    // are clipped at the border. With radius 2 it holds 25 points, of which a corner cell uses 9.
    std::vector<std::array<double, 3>> window(side * side);
    planes.assign(rows, std::vector<LocalPlane>(columns));
    errors.assign(rows, std::vector<double>(columns, 0.0));
    for (std::int32_t i = 0; i < rows; ++i)
        for (std::int32_t j = 0; j < columns; ++j) {
            std::size_t w = 0;
            for (std::int32_t r = std::max(0, i - radius); r <= std::min(rows - 1, i + radius); ++r)
                for (std::int32_t c = std::max(0, j - radius); c <= std::min(columns - 1, j + radius); ++c) {
                    const Point3f& p = points[r][c];
                    window[w++] = {p.x, p.y, p.z};
                }
            const LocalPlane plane = FitPlane(w, window.data());
            double sum = 0;
            for (std::size_t k = 0; k < w; ++k) {
                const double e = plane.nx * window[k][0] + plane.ny * window[k][1] + plane.nz * window[k][2] - plane.d;
                sum += e * e;
            }
            planes[i][j] = plane;
            errors[i][j] = std::sqrt(sum / static_cast<double>(w));
        }
}

// Lets each cell take over the plane of a neighbour that explains it with a lower estimated error.
// Since replacement requires a lower value, errors do not grow.
void RefineLocalPlanes(const PointRows& points, std::int32_t radius, PlaneRows& planes, RowArray& errors) {
    // With radius 0, N would be 1 and the old error would drop out of the estimate below.
    if (radius == 0)
        return;
    // Candidates are read from copies, otherwise a plane adopted early would travel on and the
    // result would depend on the scan order.
    const PlaneRows P0 = planes;
    const RowArray E0 = errors;
    const auto rows = static_cast<std::int32_t>(points.size());
    const auto columns = rows == 0 ? 0 : static_cast<std::int32_t>(points[0].size());
    const double N = static_cast<double>((2 * radius + 1)) * static_cast<double>((2 * radius + 1));
    for (std::int32_t i = 0; i < rows; ++i)
        for (std::int32_t j = 0; j < columns; ++j) {
            const Point3f& p = points[i][j];
            for (std::int32_t r = std::max(0, i - radius); r <= std::min(rows - 1, i + radius); ++r)
                for (std::int32_t c = std::max(0, j - radius); c <= std::min(columns - 1, j + radius); ++c) {
                    const LocalPlane& q = P0[r][c];
                    const double e = q.nx * p.x + q.ny * p.y + q.nz * p.z - q.d;
                    // Treats the neighbour's error as that of N - 1 points and adds this point's
                    // distance as the last one. For radius 1, a neighbour error of 0.3 and
                    // distance 0 it gives sqrt(8 * 0.09 / 9), about 0.283. N is the full window
                    // size even at the border.
                    const double F = std::sqrt(((N - 1) * E0[r][c] * E0[r][c] + e * e) / N);
                    // Comparisons with NaN are false, so a NaN candidate is not adopted and a cell
                    // whose own error is NaN keeps it.
                    if (F < errors[i][j]) {
                        planes[i][j] = q;
                        errors[i][j] = F;
                    }
                }
        }
}

} // namespace ZR::Extensions::impl

/*
 * Rewrites, converts, labels and filters the terrain grids cell by cell. Each operation first has
 * GridShape check that the rows agree in length, which throws before a cell is written, so the
 * loops can rely on one row length. Simple edits go through ForEachCell, conversions size their
 * target or demand a matching one, and labelling and the edge filter write back into the caller's
 * grid.
 */
#include "GridOperations.h"

#include <algorithm>
#include <cmath>
#include <limits>

using GridShape::Entries;

namespace {

// The clamp has to come before the cast, because casting a double outside the int range is
// undefined: -3.7 gives -3 and 1e12 gives 2147483647. NaN is caught first, since the comparisons
// in clamp would let it through.
std::int32_t TruncateToInt(double value) {
    if (std::isnan(value))
        return 0;
    constexpr double low = std::numeric_limits<std::int32_t>::min();
    constexpr double high = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(std::trunc(value), low, high));
}

template <class Grid, class Change>
std::size_t ForEachCell(Grid& grid, Change change) {
    Entries(grid);
    for (auto& row : grid)
        for (auto& cell : row)
            change(cell);
    return grid.size();
}

} // namespace

std::size_t InvertMask(IntGrid& grid) {
    return ForEachCell(grid, [](std::int32_t& v) { v = v == 0 ? 1 : 0; });
}

std::size_t FillIntGrid(IntGrid& grid, std::int32_t value) {
    return ForEachCell(grid, [value](std::int32_t& v) { v = value; });
}

std::size_t FillDoubleGrid(DoubleGrid& grid, double value) {
    return ForEachCell(grid, [value](double& v) { v = value; });
}

std::size_t NegateGrid(DoubleGrid& grid) {
    return ForEachCell(grid, [](double& v) { v *= -1; });
}

std::size_t TruncateToIntGrid(const DoubleGrid& grid, IntGrid& out) {
    GridShape::Reshape(out, grid, 0);
    for (std::size_t i = 0; i < grid.size(); ++i)
        for (std::size_t j = 0; j < grid[i].size(); ++j)
            out[i][j] = TruncateToInt(grid[i][j]);
    return grid.size();
}

std::size_t HeightsToCells(const DoubleGrid& heights, CellGrid& cells) {
    GridShape::RequireSameShape(heights, cells);
    for (std::size_t i = 0; i < heights.size(); ++i)
        for (std::size_t j = 0; j < heights[i].size(); ++j)
            cells[i][j].z = static_cast<float>(heights[i][j]);
    return heights.size();
}

std::size_t CellsToHeights(const CellGrid& cells, DoubleGrid& heights) {
    GridShape::Reshape(heights, cells, 0.0);
    for (std::size_t i = 0; i < cells.size(); ++i)
        for (std::size_t j = 0; j < cells[i].size(); ++j)
            heights[i][j] = cells[i][j].z;
    return cells.size();
}

// With n = 10 and the cells 2, 4 and 7 the scale is 2 and the levels are 0, 4 and 10, so the
// largest cell lands on n itself, not on n - 1.
std::size_t ScaleToLevels(const DoubleGrid& grid, DoubleGrid& out, double n) {
    GridShape::Reshape(out, grid, 0.0);
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const auto& row : grid)
        for (double v : row) {
            // The running bound comes first in min and max, so a NaN cell fails the comparison and
            // leaves the range as it was.
            low = std::min(low, v);
            high = std::max(high, v);
        }
    // A flat grid has no scale: one level.
    const double scale = high > low ? n / (high - low) : 0.0;
    for (std::size_t i = 0; i < grid.size(); ++i)
        for (std::size_t j = 0; j < grid[i].size(); ++j)
            out[i][j] = scale == 0.0 ? 0.0 : std::trunc(scale * (grid[i][j] - low));
    return grid.size();
}

// Labels start at 2 because 1 still marks an unvisited cell; the last pass moves them down by one.
// The row 1 0 1 becomes 2 0 3, then 1 0 2, and the result is 3. The stack should come in empty, as
// pairs already on it would be expanded with the first component.
std::int32_t LabelComponents(LabelStack& stack, IntGrid& grid) {
    const std::size_t entries = Entries(grid);
    const auto rows = static_cast<std::int32_t>(grid.size());
    const auto columns = static_cast<std::int32_t>(entries);
    std::int32_t next = 2;
    for (std::int32_t i = 0; i < rows; ++i)
        for (std::int32_t j = 0; j < columns; ++j) {
            if (grid[i][j] != 1)
                continue;
            // Flood fill with barrier 0. A cell is painted as it is pushed, which paints
            // the same cells as painting on pop and keeps the stack within the grid's size.
            const std::int32_t fill = next;
            grid[i][j] = fill;
            stack.emplace_back(i, j);
            while (!stack.empty()) {
                const auto [r, c] = stack.back();
                stack.pop_back();
                for (const auto& offset : NeighbourOffsets) {
                    const std::int32_t u = r + offset[0], v = c + offset[1];
                    if (u < 0 || u >= rows || v < 0 || v >= columns)
                        continue;
                    std::int32_t& cell = grid[u][v];
                    if (cell == 0 || cell == fill)
                        continue;
                    cell = fill;
                    stack.emplace_back(u, v);
                }
            }
            ++next;
        }
    // The smallest int stays as it is, since lowering it would overflow.
    for (auto& row : grid)
        for (auto& cell : row)
            if (cell != 0 && cell != std::numeric_limits<std::int32_t>::min())
                cell -= 1;
    return next - 1;
}

std::int32_t LabelComponents(IntGrid& grid) {
    LabelStack stack;
    return LabelComponents(stack, grid);
}

// Kernels k and k + 4 are negatives of each other, so for ordinary finite cells the strongest sum
// is at least 0 and clipping from above is enough. Where each row of the neighbourhood reads 0 10
// 10, the fourth kernel wins with 40: dir becomes 4 and g the smaller of 40 and maxValue.
void CompassEdgeResponse(DoubleGrid& g, IntGrid& dir, double maxValue) {
    GridShape::RequireSameShape(g, dir);
    static constexpr int Kernels[8][3][3] = {
        {{2, 1, 0}, {1, 0, -1}, {0, -1, -2}}, {{1, 2, 1}, {0, 0, 0}, {-1, -2, -1}},
        {{0, 1, 2}, {-1, 0, 1}, {-2, -1, 0}}, {{-1, 0, 1}, {-2, 0, 2}, {-1, 0, 1}},
        {{-2, -1, 0}, {-1, 0, 1}, {0, 1, 2}}, {{-1, -2, -1}, {0, 0, 0}, {1, 2, 1}},
        {{0, -1, -2}, {1, 0, -1}, {2, 1, 0}}, {{1, 0, -1}, {2, 0, -2}, {1, 0, -1}},
    };
    const std::size_t rows = g.size();
    const std::size_t entries = Entries(g);
    // Results are collected apart from g, because later cells still need the unfiltered values of
    // their neighbours.
    DoubleGrid response(rows, std::vector<double>(entries, 0.0));
    for (std::size_t i = 1; i + 1 < rows; ++i)
        for (std::size_t j = 1; j + 1 < entries; ++j) {
            double values[8];
            for (int k = 0; k < 8; ++k) {
                double sum = 0;
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b)
                        sum += Kernels[k][a][b] * g[i - 1 + a][j - 1 + b];
                values[k] = sum;
            }
            // A tie between the first two goes to direction 2, later ties to the lower direction;
            // a neighbourhood of equal 5s gives response 0 and direction 2.
            int winner = values[0] > values[1] ? 1 : 2;
            double strongest = values[winner - 1];
            for (int k = 2; k < 8; ++k)
                if (values[k] > strongest) {
                    strongest = values[k];
                    winner = k + 1;
                }
            dir[i][j] = winner;
            response[i][j] = strongest;
        }
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < entries; ++j)
            g[i][j] = std::min(response[i][j], maxValue);
    // Entries are copied before rows, so that a corner receives the nearest interior response:
    // g[0][0] ends up with g[1][1].
    if (entries >= 2)
        for (auto& row : g) {
            row[0] = row[1];
            row[entries - 1] = row[entries - 2];
        }
    if (rows >= 2) {
        g[0] = g[1];
        g[rows - 1] = g[rows - 2];
    }
}

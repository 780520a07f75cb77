#pragma once

#include "GridTypes.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

// Whole-grid operations, connected-component labelling and the compass edge filter
// of the terrain tools. Every grid is a vector of rows of one length; a grid whose
// rows differ in length is refused with std::invalid_argument.

// The eight neighbours as (row offset, entry offset), in the order the tools visit them.
inline constexpr int NeighbourOffsets[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}};

// Scratch stack of (row, entry) pairs for labelling; empty again on return.
using LabelStack = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Each returns the number of rows.
std::size_t InvertMask(IntGrid& grid);
std::size_t FillIntGrid(IntGrid& grid, std::int32_t value);
std::size_t FillDoubleGrid(DoubleGrid& grid, double value);
std::size_t NegateGrid(DoubleGrid& grid);
// The int grid takes the double grid's shape; values are truncated toward zero
// (and saturated at the int range, NaN gives 0).
std::size_t TruncateToIntGrid(const DoubleGrid& grid, IntGrid& out);
// Cell z = height narrowed to float; the cell grid must have the heights' shape.
std::size_t HeightsToCells(const DoubleGrid& heights, CellGrid& cells);
// The height grid takes the cells' shape; height = cell z.
std::size_t CellsToHeights(const CellGrid& cells, DoubleGrid& heights);
// out = trunc(n / (max - min) * (v - min)), out taking the grid's shape; a grid whose
// cells are all equal gives level 0 everywhere.
std::size_t ScaleToLevels(const DoubleGrid& grid, DoubleGrid& out, double n);

// Relabels the 8-connected components of cells equal to 1 as 1, 2, ... in the scan
// order of their first cell (other non-zero cells they touch join them; every other
// non-zero cell is lowered by 1); returns the number of components plus 1.
std::int32_t LabelComponents(LabelStack& stack, IntGrid& grid);
std::int32_t LabelComponents(IntGrid& grid);

// The strongest of eight 3 x 3 compass kernels at every interior cell: dir receives
// the winning direction 1 to 8 (border cells are not written), g the response clipped
// to maxValue, its border copied from the neighbouring row or column.
void CompassEdgeResponse(DoubleGrid& g, IntGrid& dir, double maxValue);

namespace GridShape {
// Entries per row (the first row's length; 0 without rows); throws
// std::invalid_argument when the rows differ in length.
template <class Grid>
std::size_t Entries(const Grid& grid) {
    const std::size_t entries = grid.empty() ? 0 : grid.front().size();
    for (const auto& row : grid)
        if (row.size() != entries)
            throw std::invalid_argument("grid rows differ in length");
    return entries;
}
// Throws std::invalid_argument unless both grids have the same shape.
template <class A, class B>
void RequireSameShape(const A& a, const B& b) {
    if (a.size() != b.size() || Entries(a) != Entries(b))
        throw std::invalid_argument("grids differ in shape");
}
// Resizes out to the shape of grid, with value in every new cell.
template <class Out, class Grid, class Value>
void Reshape(Out& out, const Grid& grid, const Value& value) {
    const std::size_t entries = Entries(grid);
    out.resize(grid.size());
    for (auto& row : out)
        row.resize(entries, value);
}
} // namespace GridShape

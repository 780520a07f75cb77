#pragma once

#include <cstdint>
#include <vector>

// The terrain tools' in-memory grids: a vector of rows of equal length. The row
// index i runs along X, the entry index j along Y.

// One cell point of a terrain model: x, y, z as 32-bit floats.
struct CellPoint {
    float x = 0, y = 0, z = 0;
};

using IntGrid = std::vector<std::vector<std::int32_t>>;
using DoubleGrid = std::vector<std::vector<double>>;
using CellGrid = std::vector<std::vector<CellPoint>>;

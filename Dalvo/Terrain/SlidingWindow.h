#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

namespace TerrainWindows {

// Moving maximum (or minimum) of width 2r + 1 over values, one pass with a monotonic
// queue. Positions outside the values take no part, or count as pad when one is given.
template <bool maximum, class T>
void SlidingExtreme(const std::vector<T>& values, std::vector<T>& out, std::ptrdiff_t r, std::optional<T> pad) {
    const auto n = static_cast<std::ptrdiff_t>(values.size());
    out.resize(values.size());
    auto better = [](const T& a, const T& b) { return maximum ? !(a < b) : !(b < a); };
    std::deque<std::ptrdiff_t> window;
    std::ptrdiff_t entered = 0;
    for (std::ptrdiff_t c = 0; c < n; ++c) {
        const std::ptrdiff_t last = r >= n ? n - 1 : std::min(c + r, n - 1);
        for (; entered <= last; ++entered) {
            while (!window.empty() && better(values[entered], values[window.back()]))
                window.pop_back();
            window.push_back(entered);
        }
        while (window.front() < c - r)
            window.pop_front();
        T value = values[window.front()];
        if (pad && (c - r < 0 || c + r > n - 1))
            value = maximum ? std::max(value, *pad) : std::min(value, *pad);
        out[c] = value;
    }
}

// The same over the square window of side 2r + 1: along the entries of every row,
// then along the rows of every entry.
template <bool maximum, class T>
std::vector<std::vector<T>> SquareExtreme(const std::vector<std::vector<T>>& grid, std::ptrdiff_t r,
                                          std::optional<T> pad) {
    const std::size_t rows = grid.size();
    const std::size_t entries = rows == 0 ? 0 : grid.front().size();
    std::vector<std::vector<T>> along(rows);
    for (std::size_t i = 0; i < rows; ++i)
        SlidingExtreme<maximum>(grid[i], along[i], r, pad);
    std::vector<std::vector<T>> out(rows, std::vector<T>(entries));
    std::vector<T> column(rows), result;
    for (std::size_t j = 0; j < entries; ++j) {
        for (std::size_t i = 0; i < rows; ++i)
            column[i] = along[i][j];
        SlidingExtreme<maximum>(column, result, r, pad);
        for (std::size_t i = 0; i < rows; ++i)
            out[i][j] = result[i];
    }
    return out;
}

} // namespace TerrainWindows

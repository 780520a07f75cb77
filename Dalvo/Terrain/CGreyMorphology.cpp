#include "CGreyMorphology.h"

#include "GridOperations.h"

#include <algorithm>
#include <deque>
#include <stdexcept>

namespace {

// Moving extreme of width 2r + 1 over values[0 .. n), the positions outside counting
// as pad; one pass with a monotonic queue.
template <bool maximum>
void SlidingExtreme(const std::vector<double>& values, std::vector<double>& out, std::ptrdiff_t r, double pad) {
    const auto n = static_cast<std::ptrdiff_t>(values.size());
    out.resize(values.size());
    auto better = [](double a, double b) { return maximum ? a >= b : a <= b; };
    std::deque<std::ptrdiff_t> window;
    std::ptrdiff_t entered = 0;
    for (std::ptrdiff_t c = 0; c < n; ++c) {
        const std::ptrdiff_t last = std::min(c + r, n - 1);
        for (; entered <= last; ++entered) {
            while (!window.empty() && better(values[entered], values[window.back()]))
                window.pop_back();
            window.push_back(entered);
        }
        while (window.front() < c - r)
            window.pop_front();
        double value = values[window.front()];
        // The window reaches past the grid on either side.
        if (c - r < 0 || c + r > n - 1)
            value = maximum ? std::max(value, pad) : std::min(value, pad);
        out[c] = value;
    }
}

} // namespace

void CGreyMorphology::Prepare() {
    m_copy = m_image;
    m_output = m_image;
}

template <bool maximum>
void CGreyMorphology::Filter(std::int32_t r) {
    if (r < 0)
        throw std::invalid_argument("CGreyMorphology - negative window radius");
    const double pad = maximum ? OutsideLow : OutsideHigh;
    const std::size_t rows = m_image.size();
    const std::size_t entries = GridShape::Entries(m_image);
    // The square window is the row window of the column window: along the entries of
    // each row first, then along the rows of each entry.
    DoubleGrid along(rows);
    for (std::size_t i = 0; i < rows; ++i)
        SlidingExtreme<maximum>(m_image[i], along[i], r, pad);
    m_output.assign(rows, std::vector<double>(entries));
    std::vector<double> column(rows), result;
    for (std::size_t j = 0; j < entries; ++j) {
        for (std::size_t i = 0; i < rows; ++i)
            column[i] = along[i][j];
        SlidingExtreme<maximum>(column, result, r, pad);
        for (std::size_t i = 0; i < rows; ++i)
            m_output[i][j] = result[i];
    }
    m_image = m_output;
}

void CGreyMorphology::Erode(std::int32_t r) { Filter<false>(r); }

void CGreyMorphology::Dilate(std::int32_t r) { Filter<true>(r); }

void CGreyMorphology::Open(std::int32_t r) {
    Erode(r);
    Dilate(r);
}

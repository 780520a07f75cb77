/*
 * Runs square-window filters and component operations on m_image. Dilate and Erode put their
 * result back into m_image, so calls chain, as in Open and Close. Both share Filter, which takes
 * only the side length from m_element. DistanceTransform is the exception: it leaves the image
 * alone and writes to its argument.
 */
#include "CBinaryMorphology.h"

#include "GridOperations.h"
#include "SlidingWindow.h"

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <utility>

void CBinaryMorphology::SetStructuringElement(std::int32_t r) {
    if (r < 0 || r > 4096)
        throw std::invalid_argument("CBinaryMorphology::SetStructuringElement - radius out of range");
    // The side is odd so that the square has a centre cell; r = 2 gives 5, and Filter gets r back
    // as 5 / 2 = 2.
    const auto side = static_cast<std::size_t>(2 * r + 1);
    m_element.assign(side, std::vector<std::int32_t>(side, 1));
}

void CBinaryMorphology::Prepare() {
    m_copy = m_image;
    m_work.clear();
    GridShape::Reshape(m_work, m_image, 0);
}

template <bool dilate>
void CBinaryMorphology::Filter() {
    GridShape::Entries(m_image);
    // Without a structuring element the image stays as it is.
    if (m_element.empty()) {
        m_work = m_image;
        return;
    }
    // The element is a square of ones: the filter is the square window's extreme, cells
    // outside the grid taking no part.
    const auto r = static_cast<std::ptrdiff_t>(m_element.size() / 2);
    m_work = TerrainWindows::SquareExtreme<dilate>(m_image, r, std::optional<std::int32_t>());
    // Zero cells are put back to 0 after the minimum, which matters where a zero cell's window
    // could give another value, as with negative cells.
    if (!dilate)
        for (std::size_t i = 0; i < m_image.size(); ++i)
            for (std::size_t j = 0; j < m_image[i].size(); ++j)
                if (m_image[i][j] == 0)
                    m_work[i][j] = 0;
    m_image = m_work;
}

void CBinaryMorphology::Dilate() { Filter<true>(); }

void CBinaryMorphology::Erode() { Filter<false>(); }

void CBinaryMorphology::Open() {
    Erode();
    Dilate();
}

void CBinaryMorphology::Close() {
    Dilate();
    Erode();
}

void CBinaryMorphology::RemoveSmallComponents(std::int64_t n) {
    IntGrid labels = m_image;
    const std::int32_t count = LabelComponents(labels);
    std::vector<std::int64_t> cells(static_cast<std::size_t>(count), 0);
    for (const auto& row : labels)
        for (std::int32_t label : row)
            if (label > 0 && label < count)
                ++cells[static_cast<std::size_t>(label)];
    for (std::size_t i = 0; i < labels.size(); ++i)
        for (std::size_t j = 0; j < labels[i].size(); ++j) {
            const std::int32_t label = labels[i][j];
            // Only the components of ones carry labels 1 .. count - 1 here.
            if (label > 0 && label < count && cells[static_cast<std::size_t>(label)] < n)
                m_image[i][j] = 0;
        }
}

// In an image of zeros and ones this leaves 1 just in the ones that have a zero among their
// neighbours. It replaces the stored image and leaves the 3 x 3 element set for later calls.
std::size_t CBinaryMorphology::InnerBoundary(IntGrid& g) {
    m_image = g;
    Prepare();
    SetStructuringElement(1);
    Erode();
    for (std::size_t i = 0; i < g.size(); ++i)
        for (std::size_t j = 0; j < g[i].size(); ++j)
            g[i][j] -= m_image[i][j];
    return g.size();
}

// A breadth-first search from all cells beside a zero at once. They start at 1 and the queue hands
// out distances in rising order, so the first value a cell gets is its smallest. The single row 0
// 1 1 1 0 becomes 0 1 2 1 0.
void CBinaryMorphology::DistanceTransform(IntGrid& out) const {
    const auto rows = static_cast<std::int32_t>(m_image.size());
    const auto entries = static_cast<std::int32_t>(GridShape::Entries(m_image));
    out.assign(m_image.size(), std::vector<std::int32_t>(static_cast<std::size_t>(entries), 0));
    std::deque<std::pair<std::int32_t, std::int32_t>> queue;
    for (std::int32_t r = 0; r < rows; ++r)
        for (std::int32_t c = 0; c < entries; ++c) {
            if (m_image[r][c] == 0)
                continue;
            bool touchesZero = false;
            for (std::int32_t u = std::max(r - 1, 0); u <= std::min(r + 1, rows - 1) && !touchesZero; ++u)
                for (std::int32_t v = std::max(c - 1, 0); v <= std::min(c + 1, entries - 1); ++v)
                    if (m_image[u][v] == 0) {
                        touchesZero = true;
                        break;
                    }
            if (touchesZero) {
                out[r][c] = 1;
                queue.emplace_back(r, c);
            }
        }
    while (!queue.empty()) {
        const auto [r, c] = queue.front();
        queue.pop_front();
        for (const auto& offset : NeighbourOffsets) {
            const std::int32_t u = r + offset[0], v = c + offset[1];
            // A non-zero out value marks a cell as visited, so no cell is queued twice and the
            // loop ends.
            if (u < 0 || u >= rows || v < 0 || v >= entries || out[u][v] != 0 || m_image[u][v] == 0)
                continue;
            out[u][v] = out[r][c] + 1;
            queue.emplace_back(u, v);
        }
    }
}

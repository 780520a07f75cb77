#pragma once

#include "GridTypes.h"

#include <cstddef>
#include <cstdint>

// Morphology on an int image with a square structuring element of ones: the caller
// sets the image, calls Prepare and reads the result from the image.
class CBinaryMorphology {
public:
    CBinaryMorphology() = default;

    IntGrid& Image() { return m_image; }
    const IntGrid& Image() const { return m_image; }
    void SetImage(const IntGrid& image) { m_image = image; }

    // Square of side 2r + 1, all ones.
    void SetStructuringElement(std::int32_t r);
    // Copy and work grids of the image's shape; copy = image.
    void Prepare();
    // Maximum filter over the structuring element.
    void Dilate();
    // Minimum filter over the structuring element at non-zero cells; cells outside
    // the grid take no part, so the border does not erode.
    void Erode();
    void Open();
    void Close();
    // Sets to 0 every cell of a component of ones with fewer than n cells.
    void RemoveSmallComponents(std::int64_t n);
    // image = 3 x 3 erosion of g; g -= image; returns the number of rows.
    std::size_t InnerBoundary(IntGrid& g);
    // out = chessboard distance of every non-zero cell to the nearest zero cell (0 in
    // regions that touch no zero cell).
    void DistanceTransform(IntGrid& out) const;

private:
    template <bool dilate>
    void Filter();

    IntGrid m_image;
    IntGrid m_copy;
    IntGrid m_work;
    IntGrid m_element;
};

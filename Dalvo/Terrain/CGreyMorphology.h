#pragma once

#include "GridTypes.h"

#include <cstdint>

// Moving minimum and maximum of a double image over square windows: the caller sets
// the image, calls Prepare and reads the result from the image.
class CGreyMorphology {
public:
    // What window cells outside the grid count as: they never win against real heights.
    static constexpr double OutsideLow = -100000.0;
    static constexpr double OutsideHigh = 100000.0;

    CGreyMorphology() = default;

    DoubleGrid& Image() { return m_image; }
    const DoubleGrid& Image() const { return m_image; }
    void SetImage(const DoubleGrid& image) { m_image = image; }

    // copy = image; output = image.
    void Prepare();
    // image = moving minimum over the window of side 2r + 1 centred on each cell.
    void Erode(std::int32_t r);
    // image = moving maximum over the same window.
    void Dilate(std::int32_t r);
    void Open(std::int32_t r);

private:
    template <bool maximum>
    void Filter(std::int32_t r);

    DoubleGrid m_image;
    DoubleGrid m_copy;
    DoubleGrid m_output;
};

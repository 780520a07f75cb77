/*
 * Runs the moving minimum and maximum through one template that writes its result back to the
 * image, so successive calls chain.
 */
#include "CGreyMorphology.h"

#include "GridOperations.h"
#include "SlidingWindow.h"

#include <algorithm>
#include <stdexcept>

void CGreyMorphology::Prepare() {
    m_copy = m_image;
    m_output = m_image;
}

template <bool maximum>
void CGreyMorphology::Filter(std::int32_t r) {
    if (r < 0)
        throw std::invalid_argument("CGreyMorphology - negative window radius");
    GridShape::Entries(m_image);
    m_output =
        TerrainWindows::SquareExtreme<maximum>(m_image, r, std::optional<double>(maximum ? OutsideLow : OutsideHigh));
    m_image = m_output;
}

void CGreyMorphology::Erode(std::int32_t r) { Filter<false>(r); }

void CGreyMorphology::Dilate(std::int32_t r) { Filter<true>(r); }

// The minimum removes peaks narrower than the window; the maximum then restores the extent of what
// is left.
void CGreyMorphology::Open(std::int32_t r) {
    Erode(r);
    Dilate(r);
}

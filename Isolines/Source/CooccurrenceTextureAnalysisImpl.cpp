/*
 * Measures texture by counting how often two grey levels lie next to each other in a window of an
 * image. SetImage and SetQuantizer may come in either order: each stores its part and calls
 * Quantize, which fills the level matrices once both are there. The two window methods then count
 * pairs from those levels, divide by pair numbers estimated for the whole image and replace
 * m_cooccurrence. The feature getters read that matrix, so they describe the last window that
 * succeeded or the matrix that was set by hand.
 */
#include "CooccurrenceTextureAnalysisImpl.h"

#include "CooccurrenceFeatures.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Algorithms {

void CooccurrenceTextureAnalysisCommonImpl::SetImage(IMatrix* image) {
    // Stored before the copying below because Quantize tests m_image; a null image also makes both
    // window methods return false.
    m_image = image;
    try {
        if (image == nullptr)
            throw std::runtime_error("Nullptr");
        DenseMatrix copy;
        if (auto* eigen = dynamic_cast<EigenMatrix*>(image)) {
            // Levels are taken from this private copy, so later changes to the caller's matrix
            // reach them only through another SetImage.
            copy = eigen->Values();
        } else {
            copy.resize(image->GetRowCount(), image->GetColumnCount());
            if (!image->CopyTo(copy.data(), static_cast<std::uint64_t>(copy.size())))
                throw std::runtime_error("The image cannot be copied");
        }
        m_imageCopy = std::move(copy);
        Quantize();
    } catch (...) {
    }
}

void CooccurrenceTextureAnalysisCommonImpl::SetQuantizer(IQuantizer* quantizer) {
    m_quantizer = quantizer;
    if (quantizer == nullptr)
        return;
    std::int32_t count = static_cast<std::int32_t>(quantizer->GetLimitCount());
    // The plain analyser's SetLevelCount zeroes its matrix, so an unchanged count skips it and
    // keeps the last result.
    if (count != m_levelCount)
        SetLevelCount(count);
    // A new quantiser may place the same number of limits elsewhere.
    Quantize();
}

// Fills two row-major forms of the same levels, doubles in m_quantized and integers in m_levels.
// Both are built in locals and moved in at the end, so a throw on the way leaves the earlier pair
// in step with m_levelsVersion.
bool CooccurrenceTextureAnalysisCommonImpl::Quantize() {
    if (!m_image || !m_quantizer)
        return false;
    DenseMatrix levels(m_imageCopy.rows(), m_imageCopy.cols());
    std::vector<std::uint32_t> integers(static_cast<std::size_t>(m_imageCopy.size()));
    const double* in = m_imageCopy.data();
    double* out = levels.data();
    for (Eigen::Index i = 0; i < m_imageCopy.size(); ++i) {
        std::uint32_t level = m_quantizer->Quantize(in[i]);
        integers[static_cast<std::size_t>(i)] = level;
        out[i] = static_cast<double>(level);
    }
    m_quantized = std::move(levels);
    m_levels = std::move(integers);
    ++m_levelsVersion;
    return true;
}

// The estimate depends on the image's size and not on the window. For 4 rows, 5 columns and
// distance 1 it gives 4 * 4 = 16 at 0 degrees, 5 * 3 = 15 at 90 and about 16.46 on the diagonals.
double CooccurrenceTextureAnalysisCommonImpl::PairCount(std::int32_t angle) const {
    double rows = m_image ? m_image->GetRowCount() : 0.0;
    double columns = m_image ? m_image->GetColumnCount() : 0.0;
    double d = m_distance;
    switch (angle) {
    case 0: return rows * (columns - d);
    case 90: return columns * (rows - d);
    case 45:
    case 135: return rows * (columns - d / std::sqrt(2.0)) - d / std::sqrt(2.0);
    default: return 0.0;
    }
}

// Like the getters below, this passes the current matrix on at every call; no result is cached
// here.
double CooccurrenceTextureAnalysisImpl::GetAngularSecondMoment() {
    return Features::AngularSecondMoment(m_cooccurrence->Values());
}
double CooccurrenceTextureAnalysisImpl::GetContrast() { return Features::Contrast(m_cooccurrence->Values()); }
double CooccurrenceTextureAnalysisImpl::GetHomogeneity() { return Features::Homogeneity(m_cooccurrence->Values()); }
double CooccurrenceTextureAnalysisImpl::GetEntropy() { return Features::Entropy(m_cooccurrence->Values()); }
double CooccurrenceTextureAnalysisImpl::GetCorrelation() { return Features::Correlation(m_cooccurrence->Values()); }
double CooccurrenceTextureAnalysisImpl::GetSumAverage() { return Features::SumAverage(m_cooccurrence->Values()); }
double CooccurrenceTextureAnalysisImpl::GetDifferenceAverage() {
    return Features::DifferenceAverage(m_cooccurrence->Values());
}
double CooccurrenceTextureAnalysisImpl::GetSumEntropy() { return Features::SumEntropy(m_cooccurrence->Values()); }
double CooccurrenceTextureAnalysisImpl::GetDifferenceEntropy() {
    return Features::DifferenceEntropy(m_cooccurrence->Values());
}
double CooccurrenceTextureAnalysisImpl::GetDissimilarity() { return Features::Dissimilarity(m_cooccurrence->Values()); }

// A negative count becomes 0. All counts are lost, so a window has to be computed again before the
// features are read.
void CooccurrenceTextureAnalysisImpl::SetLevelCount(std::int32_t levelCount) {
    m_levelCount = std::max(levelCount, 0);
    for (auto& direction : m_directions)
        direction = DenseMatrix::Zero(m_levelCount, m_levelCount);
    m_cooccurrence->Values() = DenseMatrix::Zero(m_levelCount, m_levelCount);
}

bool CooccurrenceTextureAnalysisImpl::SetCooccurrenceMatrix(IMatrix* matrix) {
    try {
        // Rows and columns both stand for levels, hence the square shape.
        if (matrix == nullptr || matrix->GetRowCount() != matrix->GetColumnCount())
            return false;
        DenseMatrix values(matrix->GetRowCount(), matrix->GetColumnCount());
        if (!matrix->CopyTo(values.data(), static_cast<std::uint64_t>(values.size())))
            return false;
        // Replaced only once the copy has succeeded, so a refused matrix leaves the old one. Its
        // size becomes the level count for later windows.
        m_cooccurrence->Values() = std::move(values);
        m_levelCount = static_cast<std::int32_t>(matrix->GetRowCount());
        return true;
    } catch (...) {
        return false;
    }
}

// Pairs are directed: a row of levels 1 2 2 at offset (0, 1) adds one to (1, 2) and one to (2, 2),
// but nothing to (2, 1). On false, counts may be partly filled and must not be used.
bool CooccurrenceTextureAnalysisImpl::Count(std::int32_t rowOffset, std::int32_t columnOffset, std::int32_t row0,
                                            std::int32_t col0, std::int32_t row1, std::int32_t col1,
                                            DenseMatrix& counts) const {
    const Eigen::Index rows = m_quantized.rows(), columns = m_quantized.cols();
    const Eigen::Index n = counts.rows();
    // Window clamped to the image: the start raised to 0, the end lowered to the last index, then raised to 0.
    Eigen::Index r0 = std::max<Eigen::Index>(row0, 0), c0 = std::max<Eigen::Index>(col0, 0);
    Eigen::Index r1 = std::max<Eigen::Index>(std::min<Eigen::Index>(row1, rows - 1), 0);
    Eigen::Index c1 = std::max<Eigen::Index>(std::min<Eigen::Index>(col1, columns - 1), 0);
    // The second test is needed for an image without rows, where the clamped end is still 0. A
    // window that starts past the image counts nothing and still succeeds.
    for (Eigen::Index r = r0; r <= r1 && r < rows; ++r) {
        Eigen::Index rq = r + rowOffset;
        if (rq < 0 || rq >= rows)
            continue;
        const double* levels = m_quantized.data() + r * columns;
        const double* neighbours = m_quantized.data() + rq * columns;
        for (Eigen::Index c = c0; c <= c1 && c < columns; ++c) {
            Eigen::Index cq = c + columnOffset;
            // Only the image limits the neighbour: the first pixel lies in the window, while the
            // second may lie just outside it.
            if (cq < 0 || cq >= columns)
                continue;
            auto first = static_cast<Eigen::Index>(levels[c]);
            auto second = static_cast<Eigen::Index>(neighbours[cq]);
            // Levels index the matrix directly, so one not below the level count has to stop the
            // counting.
            if (first < 0 || first >= n || second < 0 || second >= n)
                return false;
            counts(first, second) += 1.0;
        }
    }
    return true;
}

bool CooccurrenceTextureAnalysisImpl::ComputeForWindow(std::int32_t angle, std::int32_t row0, std::int32_t col0,
                                                       std::int32_t row1, std::int32_t col1) {
    // Angle -1 stands for the mean of all four directions.
    if (angle == -1)
        return ComputeForWindowInvariant(0, row0, col0, row1, col1);
    m_distance = 1.0;
    m_angle = angle;
    if (!m_image || !m_quantizer)
        return false;
    std::int32_t rowOffset = 0, columnOffset = 1;
    switch (angle) {
    case 0: break;
    case 45:
        rowOffset = 1;
        columnOffset = 1;
        break;
    case 90:
        rowOffset = 1;
        columnOffset = 0;
        break;
    case 135:
        rowOffset = 1;
        columnOffset = -1;
        break;
    default: return false; // no pair count: the matrix would be infinities and NaN
    }
    DenseMatrix counts = DenseMatrix::Zero(m_levelCount, m_levelCount);
    if (!Count(rowOffset, columnOffset, row0, col0, row1, col1, counts))
        return false;
    counts *= 1.0 / PairCount(angle);
    // The counts were gathered in a local matrix, so a failure above keeps the previous result.
    m_cooccurrence->Values() = std::move(counts);
    return true;
}

bool CooccurrenceTextureAnalysisImpl::ComputeForWindowInvariant(std::int32_t type, std::int32_t row0, std::int32_t col0,
                                                                std::int32_t row1, std::int32_t col1) {
    if (!m_image || !m_quantizer)
        return false;
    static constexpr std::int32_t angles[4] = {0, 45, 90, 135};
    double pairs[4];
    for (int k = 0; k < 4; ++k)
        pairs[k] = PairCount(angles[k]);
    double meanPairs = (pairs[0] + pairs[1] + pairs[2] + pairs[3]) / 4;
    for (int k = 0; k < 4; ++k) {
        m_directions[static_cast<std::size_t>(k)] = DenseMatrix::Zero(m_levelCount, m_levelCount);
        const auto& offset = m_offsets[static_cast<std::size_t>(k)];
        // m_offsets holds the column offset first, whereas Count takes the row offset first.
        if (!Count(offset[1], offset[0], row0, col0, row1, col1, m_directions[static_cast<std::size_t>(k)]))
            return false;
    }
    const auto& m = m_directions;
    switch (type) {
    // Four times the mean is the estimated number of pairs over all directions together.
    case 0: m_cooccurrence->Values() = (m[0] + m[1] + m[2] + m[3]) / (4 * meanPairs); break;
    // Each direction is divided by its own pair number before comparing, since these differ. With
    // the minimum an entry is above zero only if the pair occurs in all four directions; with the
    // maximum, one direction is enough.
    case 1:
        m_cooccurrence->Values() =
            (m[0] / pairs[0]).cwiseMin(m[1] / pairs[1]).cwiseMin(m[2] / pairs[2]).cwiseMin(m[3] / pairs[3]);
        break;
    case 2:
        m_cooccurrence->Values() =
            (m[0] / pairs[0]).cwiseMax(m[1] / pairs[1]).cwiseMax(m[2] / pairs[2]).cwiseMax(m[3] / pairs[3]);
        break;
    // Stretches the summed entries so that the smallest becomes 0 and the largest 1: with low 0
    // and high 0.4, an entry of 0.1 becomes 0.25.
    case 3: {
        DenseMatrix sum = (m[0] + m[1] + m[2] + m[3]) / meanPairs;
        double low = sum.size() > 0 ? sum.minCoeff() : 0.0, high = sum.size() > 0 ? sum.maxCoeff() : 0.0;
        m_cooccurrence->Values() = (sum.array() - low) / (high - low);
        break;
    }
    default: break;
    }
    return true;
}

} // namespace Algorithms

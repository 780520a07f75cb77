/*
 * Answers texture feature queries for an image window, doing the work only when a feature asks for
 * it. The ComputeForWindow methods store the window and mark earlier results stale; a matrix
 * feature then reaches Rebuild through Matrix(), which counts level pairs in PairCounts and drains
 * them into a sparse matrix. PixelPairs takes another route and sums three features straight from
 * the pixel levels. Flags and version numbers tell when the cached matrix, distributions and pixel
 * sums are out of date. Template argument A picks one direction (0) or four (1), and B says how
 * the four are combined.
 */
#include "CooccurrenceTextureAnalysisFastFeaturesImpl.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Algorithms {

namespace {

// Room kept in each column of the sparse matrix; a column that needs more grows.
constexpr std::int32_t MaximumRoomPerColumn = 256;

// Natural logarithm over the first count entries; count must not exceed the size. Zeros are
// skipped because 0 * log(0) is NaN.
double NegatedEntropy(const std::vector<double>& distribution, std::size_t count) {
    double sum = 0.0;
    for (std::size_t k = 0; k < count; ++k)
        if (distribution[k] > 0)
            sum += distribution[k] * std::log(distribution[k]);
    return -sum;
}

} // namespace

// Prepares for one window, where pairs is an upper bound on the distinct level pairs. Few levels
// get a dense table with one entry per cell; more levels get a hash table, whose size follows the
// pairs that can occur instead of the square of the level count.
void PairCounts::Reserve(std::uint64_t pairs, std::uint32_t levels) {
    if (levels <= MaximumDirectLevels) {
        const std::size_t cells = std::size_t{levels} * levels;
        // Dense counts are 0 between windows; the table leaves its counts behind.
        if (!m_direct || m_counts.size() < cells)
            m_counts.assign(std::max(cells, m_counts.size()), {0.0, 0.0, 0.0, 0.0});
        m_direct = true;
        m_levels = levels;
        // One bit per cell, rounded up to whole 64-bit words: 64 levels have 4096 cells and need
        // 64 words.
        m_bits.assign((cells + 63) / 64, 0);
        return;
    }
    // Dropping the keys makes the size test below fail, so the table is set up afresh after dense
    // use.
    if (m_direct) {
        m_direct = false;
        m_keys.clear();
    }
    std::uint64_t capacity = 16;
    unsigned bits = 4;
    // The capacity is a power of two and at least twice the pairs, so the table is at most half
    // full and probing always meets an empty slot. For 1000 pairs it is 2048 with bits = 11, and
    // the shift becomes 53.
    while (capacity < 2 * pairs) {
        capacity *= 2;
        ++bits;
    }
    // A larger table from an earlier window stays, together with the shift that belongs to its
    // size.
    if (capacity <= m_keys.size())
        return;
    m_keys.assign(static_cast<std::size_t>(capacity), Empty);
    // Counts left over in these slots do no harm, because AddKey clears a slot when it claims it.
    m_counts.resize(static_cast<std::size_t>(capacity));
    m_used.reserve(static_cast<std::size_t>(capacity));
    m_shift = 64 - bits;
}

// Linear probing: starts at the slot given by the top bits of the product and steps on, wrapping
// at the end, until it finds the key or an empty slot. The search ends only because Reserve keeps
// slots free, so the bound given there must hold.
void PairCounts::AddKey(std::uint64_t key, std::size_t direction) {
    const std::size_t mask = m_keys.size() - 1;
    std::size_t slot = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> m_shift);
    while (m_keys[slot] != key) {
        if (m_keys[slot] == Empty) {
            m_keys[slot] = key;
            m_counts[slot] = {0.0, 0.0, 0.0, 0.0};
            // Remembers the slot, so that the occupied entries can be found without scanning the
            // whole table.
            m_used.push_back(slot);
            break;
        }
        slot = (slot + 1) & mask;
    }
    m_counts[slot][direction] += 1.0;
}

// Gives out a dense copy, so later changes to the sparse matrix do not show in it. m_view holds
// the copy until the next call replaces it.
template <int A, int B>
IMatrix* CooccurrenceTextureAnalysisFastFeaturesImpl<A, B>::GetCooccurrenceMatrix() {
    DenseMatrix dense = m_matrix.toDense();
    m_view = Core::MakeObject<EigenMatrix>(std::move(dense));
    return m_view.GetRaw();
}

// Both ends are inclusive. With 100 rows, -3 to 120 becomes 0 to 99. The start has no upper clamp,
// so 150 to 160 becomes 150 to 99, an empty window that yields no pairs.
template <int A, int B>
void CooccurrenceTextureAnalysisFastFeaturesImpl<A, B>::StoreWindow(std::int32_t row0, std::int32_t col0,
                                                                    std::int32_t row1, std::int32_t col1) {
    const auto rows = static_cast<std::int64_t>(m_quantized.rows());
    const auto columns = static_cast<std::int64_t>(m_quantized.cols());
    m_row0 = std::max(row0, 0);
    m_col0 = std::max(col0, 0);
    m_row1 = static_cast<std::int32_t>(std::max<std::int64_t>(std::min<std::int64_t>(row1, rows - 1), 0));
    m_col1 = static_cast<std::int32_t>(std::max<std::int64_t>(std::min<std::int64_t>(col1, columns - 1), 0));
}

// One factor per direction, in the order 0, 45, 90, 135 degrees that m_offsets and the four counts
// of a pair also follow. PixelPairs multiplies by these where the matrix divides by m_normaliser.
template <int A, int B>
void CooccurrenceTextureAnalysisFastFeaturesImpl<A, B>::SetWeights() {
    static constexpr std::int32_t angles[4] = {0, 45, 90, 135};
    for (std::size_t k = 0; k < 4; ++k)
        m_weights[k] = 1.0 / PairCount(angles[k]);
}

// Only notes the window and the direction; pairs are not counted until a feature is asked for. The
// classes with A = 1 refuse, since they have no single direction, and so does an object without an
// image or a quantizer.
template <int A, int B>
bool CooccurrenceTextureAnalysisFastFeaturesImpl<A, B>::ComputeForWindow(std::int32_t angle, std::int32_t row0,
                                                                         std::int32_t col0, std::int32_t row1,
                                                                         std::int32_t col1) {
    if constexpr (A != 0)
        return false;
    if (!m_image || !m_quantizer)
        return false;
    StoreWindow(row0, col0, row1, col1);
    std::int32_t direction = 0;
    switch (angle) {
    case 0: direction = 0; break;
    case 45: direction = 1; break;
    case 90: direction = 2; break;
    case 135: direction = 3; break;
    // -1 and every angle without a direction: the estimate would be 0 and the matrix infinite.
    default: return false;
    }
    m_distance = 1.0;
    m_angle = angle;
    m_normaliser = PairCount(angle);
    m_direction = direction;
    SetWeights();
    // The matrix and the sums of PixelPairs are refreshed separately, so each has its own flag to
    // clear.
    m_current = false;
    m_pixelPairsCurrent = false;
    return true;
}

// The first argument is ignored: the way of combining is fixed by B when the object is created.
template <int A, int B>
bool CooccurrenceTextureAnalysisFastFeaturesImpl<A, B>::ComputeForWindowInvariant(std::int32_t, std::int32_t row0,
                                                                                  std::int32_t col0, std::int32_t row1,
                                                                                  std::int32_t col1) {
    if constexpr (A != 1)
        return false;
    if (!m_image || !m_quantizer)
        return false;
    StoreWindow(row0, col0, row1, col1);
    // One divisor for all four directions, the mean of their estimates. Rebuild applies it for B =
    // 0 to 2; for B = 3 it divides by the total instead.
    m_normaliser = (PairCount(0) + PairCount(45) + PairCount(90) + PairCount(135)) / 4;
    SetWeights();
    m_current = false;
    m_pixelPairsCurrent = false;
    return true;
}

// A negative count becomes 0. The new version number makes Distributions compute again.
template <int A, int B>
void CooccurrenceTextureAnalysisFastFeaturesImpl<A, B>::SetLevelCount(std::int32_t levelCount) {
    m_levelCount = std::max(levelCount, 0);
    ++m_matrixVersion;
    m_matrix = SparseMatrix(m_levelCount, m_levelCount);
    // Reserving per column puts the matrix in uncompressed mode, where each column has spare room
    // and cells can be added without shifting the others. With 300 levels each column starts with
    // room for 256 cells.
    m_matrix.reserve(Eigen::VectorXi::Constant(m_levelCount, std::min(m_levelCount, MaximumRoomPerColumn)));
}

// Takes over the values of a square matrix as they are. Null, a matrix that is not square, a
// failed copy or an exception gives false.
template <int A, int B>
bool CooccurrenceTextureAnalysisFastFeaturesImpl<A, B>::SetCooccurrenceMatrix(IMatrix* matrix) {
    try {
        if (matrix == nullptr || matrix->GetRowCount() != matrix->GetColumnCount())
            return false;
        DenseMatrix values;
        // An EigenMatrix is read directly; any other implementation has to copy its values through
        // the interface.
        if (auto* eigen = dynamic_cast<EigenMatrix*>(matrix)) {
            values = eigen->Values();
        } else {
            values.resize(matrix->GetRowCount(), matrix->GetColumnCount());
            if (!matrix->CopyTo(values.data(), static_cast<std::uint64_t>(values.size())))
                return false;
        }
        // Cells that are exactly 0 are left out.
        m_matrix = values.sparseView();
        m_levelCount = static_cast<std::int32_t>(matrix->GetRowCount());
        ++m_matrixVersion;
        // Marked current so that Matrix() returns these values instead of counting pixels over
        // them.
        m_current = true;
        return true;
    } catch (...) {
        return false;
    }
}

// Removes all cells but leaves the matrix uncompressed with room in its columns, as the fast
// insertion in Rebuild needs.
template <int A, int B>
void CooccurrenceTextureAnalysisFastFeaturesImpl<A, B>::EmptyMatrix() {
    const auto n = static_cast<std::int32_t>(m_matrix.outerSize());
    // Compressed storage, which sparseView produces, has no spare room or per-column counts, so
    // the room is reserved anew.
    if (m_matrix.isCompressed()) {
        m_matrix.setZero();
        m_matrix.reserve(Eigen::VectorXi::Constant(n, std::min(n, MaximumRoomPerColumn)));
    } else {
        // The room of every column stays.
        std::fill(m_matrix.innerNonZeroPtr(), m_matrix.innerNonZeroPtr() + n, 0);
    }
}

// Counts the level pairs of the stored window and turns the counts into matrix cells. A pair
// counts only if both of its pixels lie in the window.
template <int A, int B>
void CooccurrenceTextureAnalysisFastFeaturesImpl<A, B>::Rebuild() {
    ++m_rebuilds;
    ++m_matrixVersion;
    // Set before the early returns below, so an empty window leaves a valid empty matrix that is
    // not rebuilt at each query.
    m_current = true;
    EmptyMatrix();

    const std::int64_t rows = m_quantized.rows(), columns = m_quantized.cols();
    // The stored window may be of an earlier, larger image.
    const std::int64_t r0 = m_row0, c0 = m_col0;
    const std::int64_t r1 = std::min<std::int64_t>(m_row1, rows - 1), c1 = std::min<std::int64_t>(m_col1, columns - 1);
    const auto n = static_cast<std::uint32_t>(m_matrix.rows());
    // The levels must cover exactly rows * columns pixels, because they are indexed as r * columns
    // + c.
    if (r0 > r1 || c0 > c1 || n == 0 || m_levels.size() != static_cast<std::size_t>(rows * columns))
        return;
    const auto pixels = static_cast<std::uint64_t>((r1 - r0 + 1) * (c1 - c0 + 1));
    // There cannot be more distinct pairs than pixels times directions, nor more than n * n cells;
    // the smaller bound keeps the hash table small.
    m_pairs.Reserve(std::min<std::uint64_t>(pixels * (A == 0 ? 1 : 4), std::uint64_t{n} * n), n);
    const std::size_t first = A == 0 ? static_cast<std::size_t>(m_direction) : 0;
    const std::size_t last = A == 0 ? first : 3;
    for (std::int64_t r = r0; r <= r1; ++r) {
        const std::uint32_t* levels = m_levels.data() + r * columns;
        for (std::int64_t c = c0; c <= c1; ++c) {
            const std::uint32_t g1 = levels[c];
            for (std::size_t k = first; k <= last; ++k) {
                const std::int64_t nc = c + m_offsets[k][0], nr = r + m_offsets[k][1];
                // No test for nr < r0, so this relies on offsets that never step to an earlier
                // row.
                if (nr > r1 || nc < c0 || nc > c1)
                    continue;
                const std::uint32_t g2 = levels[(nr - r) * columns + nc];
                // Levels at or above N have no cell.
                if (g1 >= n || g2 >= n)
                    continue;
                m_pairs.Add(g1, g2, k);
            }
        }
    }

    double total = 0.0;
    // The order alone is not enough: compressed storage has no per-column counts for the test
    // below to read.
    const bool ordered = m_pairs.Ordered() && !m_matrix.isCompressed();
    // For counts 2, 4, 6, 8 and a normaliser of 100, B = 0 gives 20 / 400 = 0.05, B = 1 gives
    // 0.02, B = 2 gives 0.08, and B = 3 holds 20 until the division by the total. With B = 1 a
    // pair absent in one direction is stored as an explicit 0.
    m_pairs.Drain([&](std::uint32_t g1, std::uint32_t g2, const std::array<double, 4>& counts) {
        double value = 0.0;
        if constexpr (A == 0) {
            value = counts[static_cast<std::size_t>(m_direction)] / m_normaliser;
        } else if constexpr (B == 0) {
            value = (counts[0] + counts[1] + counts[2] + counts[3]) / (4 * m_normaliser);
        } else if constexpr (B == 1) {
            value = std::min({counts[0], counts[1], counts[2], counts[3]}) / m_normaliser;
        } else if constexpr (B == 2) {
            value = std::max({counts[0], counts[1], counts[2], counts[3]}) / m_normaliser;
        } else {
            value = counts[0] + counts[1] + counts[2] + counts[3];
            total += value;
        }
        // In column order each cell goes behind the last one of its column, into the room kept there.
        const int* starts = m_matrix.outerIndexPtr();
        // insertBackUncompressed neither searches nor grows, so it needs both rising rows and a
        // free place in the column; insert handles the rest.
        if (ordered && m_matrix.innerNonZeroPtr()[g2] < starts[g2 + 1] - starts[g2])
            m_matrix.insertBackUncompressed(g1, g2) = value;
        else
            m_matrix.insert(g1, g2) = value;
    });
    if constexpr (A == 1 && B == 3) {
        // Without any pairs the total is 0 and there is nothing to scale.
        if (total > 0)
            for (Eigen::Index j = 0; j < m_matrix.outerSize(); ++j)
                for (SparseMatrix::InnerIterator it(m_matrix, j); it; ++it)
                    it.valueRef() /= total;
    }
}

// The matrix features come through here, so pairs are counted at most once per window however many
// features are read.
template <int A, int B>
const typename CooccurrenceTextureAnalysisFastFeaturesImpl<A, B>::SparseMatrix&
CooccurrenceTextureAnalysisFastFeaturesImpl<A, B>::Matrix() {
    if (!m_current)
        Rebuild();
    return m_matrix;
}

// Summing a function of the level difference over pixel pairs gives the same as summing it over
// matrix cells, so no matrix is needed. The result is kept until the window changes or the levels
// get a new version.
template <int A, int B>
const std::array<double, 3>& CooccurrenceTextureAnalysisFastFeaturesImpl<A, B>::PixelPairs() {
    if (m_pixelPairsCurrent && m_pixelPairsVersion == m_levelsVersion)
        return m_pixelPairs;
    // Per direction: contrast, homogeneity, dissimilarity.
    std::array<std::array<double, 3>, 4> values{};
    const std::int64_t rows = m_quantized.rows(), columns = m_quantized.cols();
    const std::int64_t r0 = m_row0, c0 = m_col0;
    const std::int64_t r1 = std::min<std::int64_t>(m_row1, rows - 1), c1 = std::min<std::int64_t>(m_col1, columns - 1);
    const std::size_t first = A == 0 ? static_cast<std::size_t>(m_direction) : 0;
    const std::size_t last = A == 0 ? first : 3;
    if (m_levels.size() == static_cast<std::size_t>(rows * columns)) {
        for (std::int64_t r = r0; r <= r1; ++r) {
            const std::uint32_t* levels = m_levels.data() + r * columns;
            for (std::int64_t c = c0; c <= c1; ++c) {
                // A double, so that the difference below can be negative; subtracting two unsigned
                // levels would wrap.
                const double g1 = levels[c];
                for (std::size_t k = first; k <= last; ++k) {
                    const std::int64_t nc = c + m_offsets[k][0], nr = r + m_offsets[k][1];
                    if (nr > r1 || nc < c0 || nc > c1)
                        continue;
                    const double difference = g1 - m_levels[static_cast<std::size_t>(nr * columns + nc)];
                    const double weight = m_weights[k];
                    // Levels 2 and 5 with weight 0.01 add 0.09 to contrast, 0.001 to homogeneity
                    // and 0.03 to dissimilarity.
                    values[k][0] += difference * difference * weight;
                    values[k][1] += 1.0 / (1.0 + difference * difference) * weight;
                    values[k][2] += std::abs(difference) * weight;
                }
            }
        }
    }
    // Here the directions are combined after each was weighted by its own estimate. Values 1, 2,
    // 3, 4 give 2.5 for B = 0, 1 for B = 1, 4 for B = 2 and (10 - 1) / (4 - 1) = 3 for B = 3.
    for (std::size_t f = 0; f < 3; ++f) {
        if constexpr (A == 0) {
            m_pixelPairs[f] = values[first][f];
        } else {
            const double sum = values[0][f] + values[1][f] + values[2][f] + values[3][f];
            const double least = std::min({values[0][f], values[1][f], values[2][f], values[3][f]});
            const double largest = std::max({values[0][f], values[1][f], values[2][f], values[3][f]});
            if constexpr (B == 0)
                m_pixelPairs[f] = sum * 0.25;
            else if constexpr (B == 1)
                m_pixelPairs[f] = least;
            else if constexpr (B == 2)
                m_pixelPairs[f] = largest;
            else
                m_pixelPairs[f] = (sum - least) / (largest - least);
        }
    }
    m_pixelPairsCurrent = true;
    m_pixelPairsVersion = m_levelsVersion;
    return m_pixelPairs;
}

// Cells that are not stored are 0 and add nothing, so visiting the stored ones is enough.
template <int A, int B>
double CooccurrenceTextureAnalysisFastFeaturesImpl<A, B>::GetAngularSecondMoment() {
    const auto& p = Matrix();
    double sum = 0.0;
    for (Eigen::Index j = 0; j < p.outerSize(); ++j)
        for (SparseMatrix::InnerIterator it(p, j); it; ++it)
            sum += it.value() * it.value();
    return sum;
}

template <int A, int B>
double CooccurrenceTextureAnalysisFastFeaturesImpl<A, B>::GetEntropy() {
    const auto& p = Matrix();
    double sum = 0.0;
    // The test for > 0 matters even in a sparse matrix, because B = 1 can store zeros.
    for (Eigen::Index j = 0; j < p.outerSize(); ++j)
        for (SparseMatrix::InnerIterator it(p, j); it; ++it)
            if (it.value() > 0)
                sum += it.value() * (std::log(it.value()) / 0.6931471805599453);
    return -sum;
}

// One pass over the stored cells gives both marginal sums, from which means and variances follow;
// a second pass gives the covariance. A single n serves rows and columns because the matrix is
// square. With no cells the result is 0 / 0, which is NaN.
template <int A, int B>
double CooccurrenceTextureAnalysisFastFeaturesImpl<A, B>::GetCorrelation() {
    const auto& p = Matrix();
    const auto n = static_cast<std::size_t>(p.rows());
    m_rowSums.assign(n, 0.0);
    m_columnSums.assign(n, 0.0);
    for (Eigen::Index j = 0; j < p.outerSize(); ++j)
        for (SparseMatrix::InnerIterator it(p, j); it; ++it) {
            m_rowSums[static_cast<std::size_t>(it.row())] += it.value();
            m_columnSums[static_cast<std::size_t>(it.col())] += it.value();
        }
    double muX = 0, muY = 0;
    for (std::size_t i = 0; i < n; ++i) {
        muX += static_cast<double>(i) * m_rowSums[i];
        muY += static_cast<double>(i) * m_columnSums[i];
    }
    double varianceX = 0, varianceY = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i);
        varianceX += (x - muX) * (x - muX) * m_rowSums[i];
        varianceY += (x - muY) * (x - muY) * m_columnSums[i];
    }
    double covariance = 0.0;
    for (Eigen::Index j = 0; j < p.outerSize(); ++j)
        for (SparseMatrix::InnerIterator it(p, j); it; ++it)
            covariance += (static_cast<double>(it.row()) - muX) * (static_cast<double>(it.col()) - muY) * it.value();
    return covariance / (std::sqrt(varianceX) * std::sqrt(varianceY));
}

// Fills both distributions in one pass, shared by the four sum and difference features.
template <int A, int B>
void CooccurrenceTextureAnalysisFastFeaturesImpl<A, B>::Distributions() {
    // Must come before the version test: a rebuild raises m_matrixVersion, and testing first would
    // accept distributions of the previous window.
    const auto& p = Matrix();
    if (m_distributionsVersion == m_matrixVersion)
        return;
    m_distributionsVersion = m_matrixVersion;
    const auto n = static_cast<std::size_t>(p.rows());
    m_sums.assign(n > 0 ? 2 * n - 1 : 0, 0.0);
    m_differences.assign(n, 0.0);
    // The diagonal counts twice in both.
    for (Eigen::Index j = 0; j < p.outerSize(); ++j)
        for (SparseMatrix::InnerIterator it(p, j); it; ++it) {
            // A value of 0.2 at (1, 3) adds 0.2 to m_sums[4] and m_differences[2]; at (2, 2) it
            // adds 0.4 to m_sums[4] and m_differences[0].
            const auto row = static_cast<std::size_t>(it.row()), column = static_cast<std::size_t>(it.col());
            const double value = row == column ? 2 * it.value() : it.value();
            m_sums[row + column] += value;
            // The indices are unsigned, so the smaller is taken from the larger to avoid wrapping.
            m_differences[row > column ? row - column : column - row] += value;
        }
}

template <int A, int B>
double CooccurrenceTextureAnalysisFastFeaturesImpl<A, B>::GetSumAverage() {
    Distributions();
    double total = 0.0;
    for (std::size_t k = 0; k < m_sums.size(); ++k)
        total += static_cast<double>(k) * m_sums[k];
    return total;
}

// The doubled diagonal lands at k = 0 and so does not change this mean.
template <int A, int B>
double CooccurrenceTextureAnalysisFastFeaturesImpl<A, B>::GetDifferenceAverage() {
    Distributions();
    double total = 0.0;
    for (std::size_t k = 0; k < m_differences.size(); ++k)
        total += static_cast<double>(k) * m_differences[k];
    return total;
}

template <int A, int B>
double CooccurrenceTextureAnalysisFastFeaturesImpl<A, B>::GetSumEntropy() {
    Distributions();
    return NegatedEntropy(m_sums, m_sums.size());
}

template <int A, int B>
double CooccurrenceTextureAnalysisFastFeaturesImpl<A, B>::GetDifferenceEntropy() {
    Distributions();
    return NegatedEntropy(m_differences, m_differences.size());
}

// The member templates are defined in this source file, so each combination used elsewhere has to
// be instantiated here. B plays no part when A is 0.
template class CooccurrenceTextureAnalysisFastFeaturesImpl<0, 0>;
template class CooccurrenceTextureAnalysisFastFeaturesImpl<1, 0>;
template class CooccurrenceTextureAnalysisFastFeaturesImpl<1, 1>;
template class CooccurrenceTextureAnalysisFastFeaturesImpl<1, 2>;
template class CooccurrenceTextureAnalysisFastFeaturesImpl<1, 3>;

// The new object belongs to the caller. The type is ignored unless invariant is set; an unknown
// type then gives null, which the caller must check. Another type needs a case here and its own
// branches for B in Rebuild and PixelPairs, where the last else would otherwise treat it as 3.
ICooccurrenceAnalysis* NewFastCooccurrenceAnalysis(bool invariant, std::int32_t type) {
    if (!invariant)
        return new CooccurrenceTextureAnalysisFastFeaturesImpl<0, 0>();
    switch (type) {
    case 0: return new CooccurrenceTextureAnalysisFastFeaturesImpl<1, 0>();
    case 1: return new CooccurrenceTextureAnalysisFastFeaturesImpl<1, 1>();
    case 2: return new CooccurrenceTextureAnalysisFastFeaturesImpl<1, 2>();
    case 3: return new CooccurrenceTextureAnalysisFastFeaturesImpl<1, 3>();
    default: return nullptr;
    }
}

} // namespace Algorithms

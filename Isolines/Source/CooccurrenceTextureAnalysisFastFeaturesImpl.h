#pragma once

#include "CooccurrenceTextureAnalysisImpl.h"

#include <Eigen/SparseCore>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Algorithms {

// Pair counts of one window per direction, by grey-level pair. Up to 256 levels the counts
// are a dense array of every pair with a bitmap of the pairs that occurred (visited in
// column-major order); beyond, an open-addressing table keyed by the pair (first level in
// the upper 32 bits). Both grow for a larger window or more levels and are otherwise
// reused, so counting a window allocates nothing.
class PairCounts {
public:
    // Room for `pairs` distinct pairs of levels below `levels`; only while empty.
    void Reserve(std::uint64_t pairs, std::uint32_t levels);
    void Add(std::uint32_t first, std::uint32_t second, std::size_t direction) {
        if (m_direct) {
            std::size_t cell = std::size_t{second} * m_levels + first;
            m_bits[cell >> 6] |= std::uint64_t{1} << (cell & 63);
            m_counts[cell][direction] += 1.0;
        } else {
            AddKey((std::uint64_t{first} << 32) | second, direction);
        }
    }
    // True when Drain visits the pairs by second level, then first level, ascending.
    bool Ordered() const { return m_direct; }
    // Calls visit(first, second, counts) for every pair that occurred, then forgets them.
    template <class F>
    void Drain(F&& visit);

private:
    static constexpr std::uint64_t Empty = ~std::uint64_t{0};
    static constexpr std::uint32_t MaximumDirectLevels = 256;

    void AddKey(std::uint64_t key, std::size_t direction);

    bool m_direct = true;
    std::uint32_t m_levels = 0;
    std::vector<std::uint64_t> m_bits;
    std::vector<std::uint64_t> m_keys;
    std::vector<std::array<double, 4>> m_counts;
    // Occupied slots of the table in the order the keys came.
    std::vector<std::size_t> m_used;
    unsigned m_shift = 64;
};

template <class F>
void PairCounts::Drain(F&& visit) {
    if (m_direct) {
        for (std::size_t word = 0; word < m_bits.size(); ++word) {
            for (std::uint64_t bits = m_bits[word]; bits != 0; bits &= bits - 1) {
                std::size_t cell = word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
                visit(static_cast<std::uint32_t>(cell % m_levels), static_cast<std::uint32_t>(cell / m_levels),
                      m_counts[cell]);
                m_counts[cell] = {0.0, 0.0, 0.0, 0.0};
            }
            m_bits[word] = 0;
        }
        return;
    }
    for (std::size_t slot : m_used) {
        visit(static_cast<std::uint32_t>(m_keys[slot] >> 32), static_cast<std::uint32_t>(m_keys[slot] & 0xFFFFFFFFu),
              m_counts[slot]);
        m_keys[slot] = Empty;
    }
    m_used.clear();
}

// The fast analysers: a sparse matrix of the pairs whose both pixels lie in the window,
// rebuilt at most once per window by the first matrix feature asked; contrast, homogeneity
// and dissimilarity straight from the window's pixel pairs. A = 0 analyses the direction
// of the angle given with the window; A = 1 all four, combined by rule B (0 mean, 1 least,
// 2 largest, 3 normalised sum).
template <int A, int B>
class CooccurrenceTextureAnalysisFastFeaturesImpl final : public CooccurrenceTextureAnalysisCommonImpl {
    static_assert((A == 0 && B == 0) || (A == 1 && B >= 0 && B <= 3));

public:
    IMatrix* GetCooccurrenceMatrix() override;
    double GetAngularSecondMoment() override;
    double GetContrast() override { return PixelPairs()[0]; }
    double GetHomogeneity() override { return PixelPairs()[1]; }
    double GetEntropy() override;
    double GetCorrelation() override;
    double GetSumAverage() override;
    double GetDifferenceAverage() override;
    double GetSumEntropy() override;
    double GetDifferenceEntropy() override;
    double GetDissimilarity() override { return PixelPairs()[2]; }
    bool SetCooccurrenceMatrix(IMatrix* matrix) override;
    bool ComputeForWindow(std::int32_t angle, std::int32_t row0, std::int32_t col0, std::int32_t row1,
                          std::int32_t col1) override;
    bool ComputeForWindowInvariant(std::int32_t type, std::int32_t row0, std::int32_t col0, std::int32_t row1,
                                   std::int32_t col1) override;
    void SetLevelCount(std::int32_t levelCount) override;

    // Matrix rebuilds so far (one per window at most).
    std::uint64_t GetRebuildCount() const { return m_rebuilds; }

private:
    using SparseMatrix = Eigen::SparseMatrix<double>;

    void StoreWindow(std::int32_t row0, std::int32_t col0, std::int32_t row1, std::int32_t col1);
    void SetWeights();
    // The matrix of the current window.
    const SparseMatrix& Matrix();
    void Rebuild();
    void EmptyMatrix();
    // Contrast, homogeneity and dissimilarity of the current window, computed once per window.
    const std::array<double, 3>& PixelPairs();
    // p_plus (2N - 1 entries) and p_minus (N entries) of the matrix, computed once per matrix.
    void Distributions();

    std::int32_t m_row0 = 0, m_col0 = 0, m_row1 = 0, m_col1 = 0;
    double m_normaliser = 0.0;
    std::int32_t m_direction = 0;
    std::array<double, 4> m_weights{};
    SparseMatrix m_matrix;
    Core::Ptr<EigenMatrix> m_view;
    PairCounts m_pairs;
    bool m_current = false;
    std::uint64_t m_rebuilds = 0;
    // Changes with every change of the matrix.
    std::uint64_t m_matrixVersion = 1;
    std::uint64_t m_distributionsVersion = 0;

    std::array<double, 3> m_pixelPairs{};
    bool m_pixelPairsCurrent = false;
    std::uint64_t m_pixelPairsVersion = 0;
    std::vector<double> m_sums, m_differences, m_rowSums, m_columnSums;
};

extern template class CooccurrenceTextureAnalysisFastFeaturesImpl<0, 0>;
extern template class CooccurrenceTextureAnalysisFastFeaturesImpl<1, 0>;
extern template class CooccurrenceTextureAnalysisFastFeaturesImpl<1, 1>;
extern template class CooccurrenceTextureAnalysisFastFeaturesImpl<1, 2>;
extern template class CooccurrenceTextureAnalysisFastFeaturesImpl<1, 3>;

// Instance 0, 0 for invariant false, else 1, type; null for a type outside 0 to 3.
ICooccurrenceAnalysis* NewFastCooccurrenceAnalysis(bool invariant, std::int32_t type);

} // namespace Algorithms

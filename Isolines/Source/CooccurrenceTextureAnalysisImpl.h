#pragma once

#include "EigenMatrix.h"

#include <Algorithms/Interfaces.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>

#include <array>
#include <cstdint>
#include <vector>

namespace Algorithms {

// What every co-occurrence analyser shares: the image, its quantised levels and the quantiser.
class CooccurrenceTextureAnalysisCommonImpl : public Core::impl::ObjectImpl<ICooccurrenceAnalysis> {
public:
    IMatrix* GetImage() override { return m_image.GetRaw(); }
    IQuantizer* GetQuantizer() override { return m_quantizer.GetRaw(); }
    double GetDistance() const override { return m_distance; }
    void SetImage(IMatrix* image) override;
    void SetQuantizer(IQuantizer* quantizer) override;
    void Reserved() override {}

protected:
    // Levels of the image copy; false without image or quantiser.
    bool Quantize();
    // Pairs of the whole image at the angle, as estimated for normalising.
    double PairCount(std::int32_t angle) const;

    Core::Ptr<IMatrix> m_image;
    Core::Ptr<IQuantizer> m_quantizer;
    DenseMatrix m_imageCopy;
    DenseMatrix m_quantized;
    // The same levels as integers, and a number that changes whenever they are recomputed.
    std::vector<std::uint32_t> m_levels;
    std::uint64_t m_levelsVersion = 0;
    std::int32_t m_angle = 0;
    double m_distance = 1.0;
    std::int32_t m_levelCount = 0;
    // (column offset, row offset) of 0, 45, 90 and 135 degrees; rows grow downwards.
    static constexpr std::array<std::array<std::int32_t, 2>, 4> m_offsets{{{1, 0}, {1, 1}, {0, 1}, {-1, 1}}};
    std::array<DenseMatrix, 4> m_directions;
};

// The plain analyser: a dense co-occurrence matrix recounted for every window.
class CooccurrenceTextureAnalysisImpl final : public CooccurrenceTextureAnalysisCommonImpl {
public:
    CooccurrenceTextureAnalysisImpl() : m_cooccurrence(Core::MakeObject<EigenMatrix>()) {}

    IMatrix* GetCooccurrenceMatrix() override { return m_cooccurrence.GetRaw(); }
    double GetAngularSecondMoment() override;
    double GetContrast() override;
    double GetHomogeneity() override;
    double GetEntropy() override;
    double GetCorrelation() override;
    double GetSumAverage() override;
    double GetDifferenceAverage() override;
    double GetSumEntropy() override;
    double GetDifferenceEntropy() override;
    double GetDissimilarity() override;
    bool SetCooccurrenceMatrix(IMatrix* matrix) override;
    bool ComputeForWindow(std::int32_t angle, std::int32_t row0, std::int32_t col0, std::int32_t row1,
                          std::int32_t col1) override;
    bool ComputeForWindowInvariant(std::int32_t type, std::int32_t row0, std::int32_t col0, std::int32_t row1,
                                   std::int32_t col1) override;
    void SetLevelCount(std::int32_t levelCount) override;

private:
    // Counts the window's pairs at one offset into counts; false when a level lies outside it.
    bool Count(std::int32_t rowOffset, std::int32_t columnOffset, std::int32_t row0, std::int32_t col0,
               std::int32_t row1, std::int32_t col1, DenseMatrix& counts) const;

    Core::Ptr<EigenMatrix> m_cooccurrence;
};

} // namespace Algorithms

#pragma once

#include "EigenMatrix.h"

#include <Algorithms/Interfaces.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Pixmill/ImageBase.h>

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace Algorithms {

// Co-occurrence feature images: a fast analyser slides a square window over the image and
// pixel (i, j) of a feature image holds the feature of the window whose top-left pixel is
// input pixel (i, j). Feature images are georeferenced on the window centres.
class TextureAnalysisImpl final : public Core::impl::ObjectImpl<IFeatureExtraction> {
public:
    bool GetFeatureImage(std::uint32_t feature, Pixmill::ITiffImage** out) override;
    void SetGreyLevelCount(std::int32_t count) override { m_levelCount = count; }
    bool ComputeFeatures(Pixmill::ITiffImage* image, std::int32_t mode, std::int32_t angleOrType,
                         std::int32_t radius) override;
    bool ComputeFeature(Pixmill::ITiffImage* image, std::int32_t mode, std::int32_t angleOrType, std::int32_t feature,
                        std::int32_t radius, Pixmill::ITiffImage** out) override;

    // The analyser of the last computation (none before the first).
    ICooccurrenceAnalysis* GetAnalysis() const { return m_analysis.GetRaw(); }
    IQuantizer* GetQuantizer() const { return m_quantizer.GetRaw(); }
    std::int32_t GetWindowSize() const { return m_windowSize; }

private:
    // Checks the arguments, then creates the analyser and quantiser and loads the image.
    // False, with nothing changed, for a bad mode, type, image or window.
    bool Prepare(Pixmill::ITiffImage* image, std::int32_t mode, std::int32_t angleOrType, std::int32_t radius);
    void RegisterFeatures(ICooccurrenceAnalysis* analysis);
    void LoadImage(Pixmill::ITiffImage* image, std::int32_t radius);
    // Fills one result matrix per feature number; false when the analyser refuses the windows.
    bool Pass(std::int32_t mode, std::int32_t angleOrType, const std::vector<std::int32_t>& features,
              std::vector<DenseMatrix>& results);
    Pixmill::ImageBase MakeFeatureImage(const DenseMatrix& values) const;

    Core::Ptr<ICooccurrenceAnalysis> m_analysis;
    Core::Ptr<IQuantizer> m_quantizer;
    Core::Ptr<EigenMatrix> m_imageMatrix;
    Pixmill::ImageBase m_sourceImage;
    std::unordered_map<std::int32_t, std::function<double()>> m_features;
    std::int32_t m_windowSize = 1;
    std::int32_t m_levelCount = 64;
    std::unordered_map<std::uint32_t, Pixmill::ImageBase> m_featureImages;
};

} // namespace Algorithms

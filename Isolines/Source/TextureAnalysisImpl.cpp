/*
 * Computes texture feature images by sliding a square window over a one-sample TIFF and asking a
 * co-occurrence analyser for its features at each position. Both compute methods run Prepare, then
 * Pass, then MakeFeatureImage; Prepare has to come first because it fills the analyser, quantiser,
 * pixel matrix and getter table that the later steps read from members. ComputeFeatures stores its
 * images for GetFeatureImage, while ComputeFeature hands its single image straight to the caller
 * and stores none. A refusal or an exception on the way comes back as false.
 */
#include "TextureAnalysisImpl.h"

#include "CooccurrenceTextureAnalysisFastFeaturesImpl.h"
#include "QuantizerImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace Algorithms {

namespace {

// One-sample pixels are read as the numbers they hold: 32-bit floats through the float
// view, other widths and formats by their own type.
bool Readable(Pixmill::ITiffImage* image) {
    if (image->GetSamplesPerPixel() != 1)
        return false;
    // ReadSample treats each width other than 8, 16 and 32 as 64 bits, so this list must stay in
    // step with its switch.
    switch (image->GetBitsPerSample()) {
    case 8:
    case 16:
    case 32:
    case 64: return true;
    default: return false;
    }
}

template <class T>
double Sample(const std::uint8_t* address) {
    // Copying the bytes works at any alignment, where a cast pointer would need an aligned
    // address.
    T value;
    std::memcpy(&value, address, sizeof value);
    return static_cast<double>(value);
}

// Format 3 selects floating point and 2 signed integers; other formats read as unsigned. 64-bit
// integers beyond 2^53 are rounded when they become doubles.
double ReadSample(const std::uint8_t* address, std::int32_t bits, std::uint16_t format) {
    const bool floating = format == 3, isSigned = format == 2;
    switch (bits) {
    case 8: return isSigned ? Sample<std::int8_t>(address) : Sample<std::uint8_t>(address);
    case 16: return isSigned ? Sample<std::int16_t>(address) : Sample<std::uint16_t>(address);
    case 32:
        return floating   ? Sample<float>(address)
               : isSigned ? Sample<std::int32_t>(address)
                          : Sample<std::uint32_t>(address);
    default:
        return floating   ? Sample<double>(address)
               : isSigned ? Sample<std::int64_t>(address)
                          : static_cast<double>(Sample<std::uint64_t>(address));
    }
}

} // namespace

bool TextureAnalysisImpl::GetFeatureImage(std::uint32_t feature, Pixmill::ITiffImage** out) {
    if (out == nullptr)
        return false;
    auto found = m_featureImages.find(feature);
    if (found == m_featureImages.end() || found->second.IsEmpty())
        return false;
    Pixmill::ITiffImage* image = found->second.GetImage().GetRaw();
    // The caller gets a reference of its own, so the image outlives a later computation that
    // replaces the stored one.
    image->AddReference();
    *out = image;
    return true;
}

bool TextureAnalysisImpl::Prepare(Pixmill::ITiffImage* image, std::int32_t mode, std::int32_t angleOrType,
                                  std::int32_t radius) {
    if (mode != 0 && mode != 1)
        return false;
    if (image == nullptr || !Readable(image))
        return false;
    // Every window position must fit: an image smaller than the window has none.
    const std::int64_t window = 2 * std::abs(std::int64_t{radius}) + 1;
    // Radius 2 and radius -2 both give a window of 5. The 64-bit arithmetic keeps the extreme
    // radius values from overflowing before they are compared.
    if (image->GetWidth() < window || image->GetHeight() < window)
        return false;
    Core::Ptr<ICooccurrenceAnalysis> analysis =
        Core::Ptr<ICooccurrenceAnalysis>::Adopt(NewFastCooccurrenceAnalysis(mode == 1, angleOrType));
    if (!analysis)
        return false;
    // The refusals lie above and touched only locals; from here on the state of the previous
    // computation is replaced.
    m_quantizer = Core::MakeObject<QuantizerImpl>();
    analysis->SetQuantizer(m_quantizer.GetRaw());
    // Has to run before the move below, which leaves the local pointer empty.
    RegisterFeatures(analysis.GetRaw());
    m_analysis = std::move(analysis);
    // Uses both m_quantizer and m_analysis, and makes the matrix that SetImage passes on next.
    LoadImage(image, radius);
    m_analysis->SetImage(m_imageMatrix.GetRaw());
    return true;
}

void TextureAnalysisImpl::RegisterFeatures(ICooccurrenceAnalysis* analysis) {
    using Getter = double (ICooccurrenceAnalysis::*)();
    // The order is the public numbering: feature 1 is the first entry, 5 the correlation, 10 the
    // dissimilarity. Reordering the table would renumber the features for callers.
    static constexpr Getter getters[10] = {
        &ICooccurrenceAnalysis::GetAngularSecondMoment, &ICooccurrenceAnalysis::GetContrast,
        &ICooccurrenceAnalysis::GetHomogeneity,         &ICooccurrenceAnalysis::GetEntropy,
        &ICooccurrenceAnalysis::GetCorrelation,         &ICooccurrenceAnalysis::GetSumAverage,
        &ICooccurrenceAnalysis::GetDifferenceAverage,   &ICooccurrenceAnalysis::GetSumEntropy,
        &ICooccurrenceAnalysis::GetDifferenceEntropy,   &ICooccurrenceAnalysis::GetDissimilarity};
    for (std::int32_t number = 1; number <= 10; ++number) {
        Getter getter = getters[number - 1];
        // The lambda holds a bare pointer, valid only while m_analysis owns that analyser. Each
        // Prepare overwrites all ten entries, so none is left pointing at the one before.
        m_features[number] = [analysis, getter] { return (analysis->*getter)(); };
    }
}

void TextureAnalysisImpl::LoadImage(Pixmill::ITiffImage* image, std::int32_t radius) {
    m_sourceImage = Pixmill::ImageBase(Core::Ptr<Pixmill::IImage>(image));
    const std::int32_t width = m_sourceImage.Width(), height = m_sourceImage.Height();
    const std::int32_t bits = image->GetBitsPerSample();
    const std::uint16_t format = image->GetSampleFormat();
    DenseMatrix values(height, width);
    if (bits == 32 && format == 3) {
        Pixmill::TiffImage<float> floats{Core::Ptr<Pixmill::IImage>(image)};
        // The matrix is indexed row first, the image column first.
        for (std::int32_t r = 0; r < height; ++r)
            for (std::int32_t c = 0; c < width; ++c)
                values(r, c) = static_cast<double>(floats.GetPixel(c, r));
    } else {
        for (std::int32_t r = 0; r < height; ++r)
            for (std::int32_t c = 0; c < width; ++c)
                values(r, c) = ReadSample(m_sourceImage.GetPixelAddress(c, r), bits, format);
    }
    // Limits from the least to the greatest value; NaN pixels take no part.
    double least = std::numeric_limits<double>::quiet_NaN(), greatest = least;
    for (Eigen::Index i = 0; i < values.size(); ++i) {
        double v = values.data()[i];
        if (std::isnan(v))
            continue;
        // NaN stands for no value seen yet, so the first number becomes both least and greatest.
        if (std::isnan(least) || v < least)
            least = v;
        if (std::isnan(greatest) || v > greatest)
            greatest = v;
    }
    m_imageMatrix = Core::MakeObject<EigenMatrix>(std::move(values));
    // With values from 0 to 128 and 64 levels the limits are 0, 2, 4 up to 126; the value 5 then
    // falls into level 3.
    m_quantizer->SetUniformLimits(least, greatest, m_levelCount);
    // The analyser first received the quantiser while it was still empty; it is handed over again
    // now that the limits are in.
    m_analysis->SetQuantizer(m_quantizer.GetRaw());
    m_windowSize = static_cast<std::int32_t>(2 * std::abs(std::int64_t{radius}) + 1);
}

bool TextureAnalysisImpl::Pass(std::int32_t mode, std::int32_t angleOrType, const std::vector<std::int32_t>& features,
                               std::vector<DenseMatrix>& results) {
    const std::int32_t w = m_windowSize;
    // One row for each position of the window: 5 pixel rows and a window of 3 leave 3. Prepare
    // refused images smaller than the window, so both sizes are at least 1.
    const auto rows = static_cast<std::int32_t>(m_imageMatrix->Values().rows()) - w + 1;
    const auto columns = static_cast<std::int32_t>(m_imageMatrix->Values().cols()) - w + 1;
    std::vector<const std::function<double()>*> getters;
    results.clear();
    for (std::int32_t number : features) {
        // The stored addresses stay good because nothing is added to m_features during the pass;
        // an unknown number makes at() throw.
        getters.push_back(&m_features.at(number));
        results.emplace_back(rows, columns);
    }
    for (std::int32_t i = 0; i < rows; ++i)
        for (std::int32_t j = 0; j < columns; ++j) {
            // The last row and column are inclusive: with w = 3 and i = 2 the window covers rows 2
            // to 4.
            bool selected = mode == 0 ? m_analysis->ComputeForWindow(angleOrType, i, j, i + w - 1, j + w - 1)
                                      : m_analysis->ComputeForWindowInvariant(angleOrType, i, j, i + w - 1, j + w - 1);
            // Refused windows (an angle without a direction) would show another window's matrix.
            if (!selected)
                return false;
            // Read before the next selection, since the analyser holds just one window at a time.
            for (std::size_t f = 0; f < getters.size(); ++f)
                results[f](i, j) = (*getters[f])();
        }
    return true;
}

Pixmill::ImageBase TextureAnalysisImpl::MakeFeatureImage(const DenseMatrix& values) const {
    Pixmill::TiffImage<float> image(static_cast<std::int32_t>(values.cols()), static_cast<std::int32_t>(values.rows()),
                                    3);
    const Core::Ptr<Pixmill::ITiffImage>& source = m_sourceImage.GetImage();
    Core::Ptr<Pixmill::ITransform> transform;
    // The coordinate system is copied only along with a transform; without one the feature image
    // carries neither.
    if (source->HasTransform() && source->GetTransform(transform.GetAddressOf()) && transform) {
        // The origin is about to move, so this works on a clone and leaves the source image's
        // transform as it was.
        Core::Ptr<Pixmill::ITransform> copy;
        if (!transform->Clone(copy.GetAddressOf()) || !copy)
            throw std::runtime_error("The transform cannot be copied");
        // Feature pixel (0, 0) lies on the centre pixel of the first window.
        const double r = (m_windowSize - 1) / 2;
        double x = 0, y = 0, z = 0;
        // For a window of 5, r is 2: the world position of source pixel (2, 2) becomes the origin.
        // The window size is odd, so the integer halving loses nothing.
        copy->PixelToWorld(r, r, &x, &y, &z);
        copy->SetOrigin(x, y, z);
        image.GetImage()->SetTransform(copy.GetRaw());
        if (source->GetEpsg() > 0)
            image.GetImage()->SetEpsg(source->GetEpsg());
        else if (const auto* from = dynamic_cast<const Pixmill::ITiffImage2*>(source.GetRaw());
                 from != nullptr && from->GetCrsWkt() != nullptr && *from->GetCrsWkt() != '\0') {
            // A system without an EPSG code goes over as its WKT.
            if (auto* to = dynamic_cast<Pixmill::ITiffImage2*>(image.GetImage().GetRaw()))
                to->SetCrsWkt(from->GetCrsWkt());
        }
    }
    for (Eigen::Index r = 0; r < values.rows(); ++r)
        for (Eigen::Index c = 0; c < values.cols(); ++c)
            image.SetPixel(static_cast<std::int32_t>(c), static_cast<std::int32_t>(r),
                           static_cast<float>(values(r, c)));
    return image;
}

bool TextureAnalysisImpl::ComputeFeatures(Pixmill::ITiffImage* image, std::int32_t mode, std::int32_t angleOrType,
                                          std::int32_t radius) {
    try {
        if (!Prepare(image, mode, angleOrType, radius))
            return false;
        std::vector<std::int32_t> numbers;
        for (const auto& entry : m_features)
            numbers.push_back(entry.first);
        // The hash map yields its keys in no fixed order; sorting makes the order of the results
        // predictable.
        std::sort(numbers.begin(), numbers.end());
        std::vector<DenseMatrix> results;
        if (!Pass(mode, angleOrType, numbers, results))
            return false;
        // Collected in a local map first, so an exception in one image leaves the stored feature
        // images of the last successful run untouched.
        std::unordered_map<std::uint32_t, Pixmill::ImageBase> images;
        for (std::size_t f = 0; f < numbers.size(); ++f)
            images[static_cast<std::uint32_t>(numbers[f])] = MakeFeatureImage(results[f]);
        for (auto& [number, made] : images)
            m_featureImages[number] = std::move(made);
        return true;
    } catch (...) {
        return false;
    }
}

bool TextureAnalysisImpl::ComputeFeature(Pixmill::ITiffImage* image, std::int32_t mode, std::int32_t angleOrType,
                                         std::int32_t feature, std::int32_t radius, Pixmill::ITiffImage** out) {
    try {
        if (out == nullptr || !Prepare(image, mode, angleOrType, radius))
            return false;
        // Checked here because Pass would throw on a number that is not registered.
        if (m_features.find(feature) == m_features.end())
            return false;
        std::vector<DenseMatrix> results;
        if (!Pass(mode, angleOrType, {feature}, results))
            return false;
        Pixmill::ImageBase made = MakeFeatureImage(results.front());
        Pixmill::ITiffImage* result = made.GetImage().GetRaw();
        // The local image gives up its reference at the end of the block; this one keeps the
        // result alive for the caller.
        result->AddReference();
        *out = result;
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace Algorithms

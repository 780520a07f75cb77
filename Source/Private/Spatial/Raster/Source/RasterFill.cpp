/*
 * Resamples source rasters, or plain images wrapped as layers, onto the pixels of a target raster.
 * FillRasterObjectWithImage turns its images into raster objects and hands them to
 * FillRasterObjectWithRaster, which does the sampling and the writing. There the target is read
 * first, for its no-data value and, in Mask mode, for its old pixels; the samples then gather in a
 * separate buffer, and the target is written last.
 */
#include <ZR/Spatial/Raster/RasterFill.h>

#include "RasterSampling.h"

#include <Core/TypeName.h>
#include <ZR/Interfaces/IRasterLayer.h>
#include <ZR/Spatial/Raster/RasterLayer.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace ZR::Spatial::Raster::RasterUtils {

// Every target pixel is overwritten: one that gets no sample, or that the mask rules out, ends as
// NaN and does not keep its former value.
void FillRasterObjectWithRaster(const Core::Ptr<ZR::Interfaces::IRasterObject>& target,
                                const std::vector<Core::Ptr<ZR::Interfaces::IRasterObject>>& sources, int type) {
    Pixmill::ITiffImage* image = detail::WritableImage(target.GetRaw());
    Pixmill::TiffImage<float> view{Core::Ptr<Pixmill::IImage>(image)};
    bool hasNoData = false;
    double noData = 0.0;
    detail::ReadNoData(image, hasNoData, noData);
    const std::int32_t W = image->GetWidth(), H = image->GetHeight();
    // The sides are widened before they are multiplied, since 70000 x 70000 pixels would not fit
    // in 32 bits.
    const std::uint64_t pixels = W > 0 && H > 0 ? std::uint64_t(W) * std::uint64_t(H) : 0;

    // Mask: the pixels that held a valid non-zero value, read before anything is written.
    std::vector<bool> mask;
    if (type == Mask) {
        mask.resize(pixels);
        for (std::uint64_t k = 0; k < pixels; ++k) {
            const float v = view.GetPixel(k);
            mask[k] = !(v == 0.0f || (hasNoData && v == noData) || std::isnan(v));
        }
    }

    // Computed apart and written at the end, so that a failure leaves the target whole.
    std::vector<float> result(pixels, std::numeric_limits<float>::quiet_NaN());
    const auto records = detail::CollectSources(sources);
    detail::SamplingOptions options;
    // A Mask run samples as Max; the mask then decides which samples are kept.
    options.mode = type == Mask ? Max : type;
    options.skip = hasNoData;
    options.skipValue = noData;
    detail::SampleOntoTarget(target.GetRaw(), records, options,
                             [&](std::int32_t row0, std::int32_t row1, const std::vector<float>& values) {
                                 // values starts at row0 but result at row 0: with W = 100 and
                                 // row0 = 3, values[0] goes to result[300]. row1 is exclusive.
                                 const std::uint64_t first = std::uint64_t(row0) * std::uint64_t(W);
                                 const std::uint64_t count = std::uint64_t(row1 - row0) * std::uint64_t(W);
                                 for (std::uint64_t k = 0; k < count; ++k)
                                     if (mask.empty() || mask[first + k])
                                         result[first + k] = values[k];
                             });
    for (std::uint64_t k = 0; k < pixels; ++k)
        view.SetPixel(k, result[k]);
}

void FillRasterObjectWithImage(const Core::Ptr<ZR::Interfaces::IRasterObject>& target,
                               const std::vector<Core::Ptr<Pixmill::IImage>>& images, int type) {
    if (!target)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IRasterObject>());
    ZR::Interfaces::IRasterLayer* targetLayer = target->GetRasterLayer();
    if (targetLayer == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IRasterLayer>());
    std::vector<Core::Ptr<impl::RasterLayer>> layers;
    std::vector<Core::Ptr<ZR::Interfaces::IRasterObject>> sources;
    for (const auto& image : images) {
        auto* tiff = Core::PtrCast<Pixmill::ITiffImage>(image);
        auto layer = Core::MakeObject<impl::RasterLayer>();
        layer->LoadFromImage(tiff, "", false);
        layer->SetTargetCrs(targetLayer->GetTargetCrs());
        if (layer->GetRasterObjectCount() > 0)
            sources.emplace_back(layer->GetRasterObject(0));
        // Holds each layer until the fill returns, so that no object in sources outlives the layer
        // it came from.
        layers.push_back(std::move(layer));
    }
    FillRasterObjectWithRaster(target, sources, type);
}

} // namespace ZR::Spatial::Raster::RasterUtils

#include <ZR/Spatial/Raster/RasterMosaic.h>

#include "RasterSampling.h"

#include <Pixmill/ImageBase.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace ZR::Spatial::Raster {

void MosaicIntoRasterObject(const Core::Ptr<ZR::Interfaces::IRasterObject>& target,
                            const std::vector<Core::Ptr<ZR::Interfaces::IRasterObject>>& sources) {
    Pixmill::ITiffImage* image = RasterUtils::detail::WritableImage(target.GetRaw());
    Pixmill::TiffImage<float> view{Core::Ptr<Pixmill::IImage>(image)};
    const std::int32_t W = image->GetWidth(), H = image->GetHeight();
    const std::uint64_t pixels = W > 0 && H > 0 ? std::uint64_t(W) * std::uint64_t(H) : 0;
    const auto records = RasterUtils::detail::CollectSources(sources);

    std::vector<float> result(pixels, std::numeric_limits<float>::quiet_NaN());
    RasterUtils::detail::SamplingOptions options;
    options.mode = 1;
    RasterUtils::detail::SampleOntoTarget(target.GetRaw(), records, options,
                                          [&](std::int32_t row0, std::int32_t row1, const std::vector<float>& values) {
                                              const std::uint64_t first = std::uint64_t(row0) * std::uint64_t(W);
                                              const std::uint64_t count = std::uint64_t(row1 - row0) * std::uint64_t(W);
                                              for (std::uint64_t k = 0; k < count; ++k)
                                                  result[first + k] = values[k];
                                          });
    // Not-a-number marks the pixels no source gave a value.
    for (std::uint64_t k = 0; k < pixels; ++k)
        if (!std::isnan(result[k]))
            view.SetPixel(k, result[k]);
}

} // namespace ZR::Spatial::Raster

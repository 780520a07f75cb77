#include <ZR/Spatial/Raster/RasterMosaic.h>

#include "RasterSampling.h"

#include <ZR/Spatial/Raster/RowParallelism.h>

#include <Pixmill/ImageBase.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace ZR::Spatial::Raster {

void MosaicIntoRasterObject(const Core::Ptr<ZR::Interfaces::IRasterObject>& target,
                            const std::vector<Core::Ptr<ZR::Interfaces::IRasterObject>>& sources) {
    Pixmill::ITiffImage* image = RasterUtils::detail::WritableImage(target.GetRaw());
    Pixmill::TiffImage<float> view{Core::Ptr<Pixmill::IImage>(image)};
    const std::int32_t W = image->GetWidth(), H = image->GetHeight();
    const std::uint64_t pixels = W > 0 && H > 0 ? std::uint64_t(W) * std::uint64_t(H) : 0;
    const auto records = RasterUtils::detail::CollectSources(sources);

    // Every pixel is written by the block that holds it.
    const auto result = std::make_unique_for_overwrite<float[]>(pixels);
    RasterUtils::detail::SamplingOptions options;
    options.mode = 1;
    RasterUtils::detail::SampleOntoTarget(target.GetRaw(), records, options,
                                          [&](std::int32_t row0, std::int32_t row1, const std::vector<float>& values) {
                                              const std::uint64_t first = std::uint64_t(row0) * std::uint64_t(W);
                                              const std::uint64_t count = std::uint64_t(row1 - row0) * std::uint64_t(W);
                                              for (std::uint64_t k = 0; k < count; ++k)
                                                  result[first + k] = values[k];
                                          });
    // Not-a-number marks the pixels no source gave a value. Written in rows on the pool; in
    // an image held in memory each value is stored as SetPixel stores it.
    auto* memory = dynamic_cast<Pixmill::MemoryPixelAccessor*>(view.GetAccessor());
    ForEachRow(pixels == 0 ? 0 : static_cast<std::size_t>(H), [&](std::size_t row) {
        const std::uint64_t end = (std::uint64_t(row) + 1) * std::uint64_t(W);
        for (std::uint64_t k = std::uint64_t(row) * std::uint64_t(W); k < end; ++k) {
            const float value = result[k];
            if (std::isnan(value))
                continue;
            if (memory == nullptr) {
                view.SetPixel(k, value);
                continue;
            }
            std::uint8_t* address = memory->data + k * memory->pixelBytes;
            std::memset(address, 0, memory->pixelBytes);
            std::memcpy(address, &value, std::min<std::uint64_t>(memory->pixelBytes, sizeof value));
        }
    });
}

} // namespace ZR::Spatial::Raster

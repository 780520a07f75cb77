/*
 * Builds layers and small in-memory TIFF images for the raster tests and reads their samples back.
 * A test typically makes an image, gives it a transform and an EPSG code, hands it to a layer and
 * compares what comes out.
 */
#pragma once

#include <Core/LogRecord.h>
#include <Core/Ptr.h>
#include <Pixmill/Exports.h>
#include <Pixmill/ImageBase.h>
#include <ZR/Spatial/Raster/RasterLayer.h>

#include <ZrTesting/LogCapture.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace RasterTesting {

using ZR::Spatial::Raster::impl::RasterLayer;

inline Core::Ptr<RasterLayer> NewLayer() { return Core::MakeObject<RasterLayer>(); }
inline Core::Ptr<RasterLayer> NewLayer(double minX, double minY, double maxX, double maxY) {
    return Core::MakeObject<RasterLayer>(minX, minY, maxX, maxY);
}

// An interleaved image with the given samples, filled from bytes.
inline Core::Ptr<Pixmill::ITiffImage> MakeImage(std::int32_t width, std::int32_t height, std::int32_t sampleFormat,
                                                std::int32_t samples, std::int32_t bits, const void* bytes) {
    Core::Ptr<Pixmill::ITiffImage> image;
    Core::Ptr<Core::IErrorCode> error;
    if (!Pixmill_CreateMultiChannelTiffImage(width, height, sampleFormat, samples, bits, image.GetAddressOf(),
                                             error.GetAddressOf()))
        throw std::runtime_error(error ? error->GetMessage() : "image");
    // The caller's buffer must hold this many bytes: a 2 by 1 image of four 8-bit samples takes 2
    // * 1 * 4 * 1 = 8. With null bytes nothing is copied.
    std::size_t size = std::size_t(width) * std::size_t(height) * std::size_t(samples) * std::size_t(bits / 8);
    if (bytes != nullptr)
        std::memcpy(image->GetData(0, 0), bytes, size);
    return image;
}

inline void Georeference(Pixmill::ITiffImage* image, double sx, double sy, double ox, double oy, std::int32_t epsg) {
    Core::Ptr<Pixmill::ITransform> transform;
    // A failed assertion returns from this helper only; the calling test goes on with the image
    // left as it was.
    ASSERT_TRUE(CreateTransformFromParams(sx, sy, ox, oy, 0, 0, transform.GetAddressOf()));
    image->SetTransform(transform.GetRaw());
    image->SetEpsg(epsg);
}

// Copies width times height floats, so the image must have one 32-bit float sample per pixel.
inline std::vector<float> Values(Pixmill::ITiffImage* image) {
    const auto* data = reinterpret_cast<const float*>(image->GetData(0, 0));
    return std::vector<float>(data, data + std::size_t(image->GetWidth()) * std::size_t(image->GetHeight()));
}

using ZrTesting::LogCapture;

} // namespace RasterTesting

/*
 * Keeps an image whole in one heap block and serves pixel addresses, region copies and GeoTIFF
 * saves from it. Both factories go through AllocateImage, which checks the size before allocating.
 * CopyRegion and the two saves turn exceptions into false plus SetLastError, while the factories
 * and Window let them through to their caller.
 */
#include "MemoryImage.h"

#include "Gdal.h"

#include <cstring>
#include <stdexcept>

namespace Pixmill::impl {

Core::Ptr<MemoryImageImpl> AllocateImage(ImageProperties properties, bool zero) {
    // Must run before the allocation it guards and before `properties` is moved from.
    std::uint64_t bytes =
        CheckWholeImage(properties.width, properties.height, properties.samplesPerPixel, properties.bitsPerSample);
    // The block has to come from malloc or calloc, since the image's deleter calls std::free.
    void* pixels = zero ? std::calloc(bytes, 1) : std::malloc(bytes);
    if (pixels == nullptr)
        throw std::bad_alloc();
    return Core::Ptr<MemoryImageImpl>::Adopt(
        new MemoryImageImpl(std::move(properties), static_cast<std::uint8_t*>(pixels)));
}

namespace {

bool StoreImage(Core::Ptr<MemoryImageImpl> image, ITiffImage** out) {
    // A non-null *out is refused, not overwritten, as that would lose the reference it may hold;
    // the copy is then released with `image`.
    if (out == nullptr || *out != nullptr)
        return false;
    *out = image.Detach();
    return true;
}

} // namespace

Core::Ptr<MemoryImageImpl> MemoryImageImpl::Create(ImageProperties properties) {
    return AllocateImage(std::move(properties), true);
}

Core::Ptr<MemoryImageImpl> MemoryImageImpl::CreateUninitialised(ImageProperties properties) {
    return AllocateImage(std::move(properties), false);
}

std::uint8_t* MemoryImageImpl::GetData(std::int32_t x, std::int32_t y) {
    if (x < 0 || y < 0 || x >= m_properties.width || y >= m_properties.height)
        return nullptr;
    // Widened to 64 bits before multiplying. With rows of 100 RGB pixels of 8 bits, (2, 1) lies at
    // 1 * 300 + 2 * 3 = 306.
    return m_pixels.get() + static_cast<std::uint64_t>(y) * m_properties.RowBytes() +
           static_cast<std::uint64_t>(x) * m_properties.PixelBytes();
}

Core::Ptr<MemoryImageImpl> MemoryImageImpl::Window(std::int32_t x, std::int32_t y, std::int32_t width,
                                                   std::int32_t height) const {
    // Left unzeroed because the loop overwrites every row of the copy.
    auto copy = CreateUninitialised(m_properties.ForWindow(x, y, width, height));
    std::uint64_t rowBytes = copy->m_properties.RowBytes();
    for (std::int32_t row = 0; row < height; ++row)
        std::memcpy(copy->m_pixels.get() + static_cast<std::uint64_t>(row) * rowBytes,
                    m_pixels.get() + static_cast<std::uint64_t>(y + row) * m_properties.RowBytes() +
                        static_cast<std::uint64_t>(x) * m_properties.PixelBytes(),
                    rowBytes);
    return copy;
}

bool MemoryImageImpl::CopyRegion(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                 ITiffImage** out) {
    try {
        // Summed in 64 bits: x = 2147483647 with width 1 would overflow 32 bits.
        if (x < 0 || y < 0 || width <= 0 || height <= 0 || std::int64_t{x} + width > m_properties.width ||
            std::int64_t{y} + height > m_properties.height)
            throw std::runtime_error("The region lies outside the image");
        return StoreImage(Window(x, y, width, height), out);
    } catch (const std::exception& e) {
        SetLastError(e.what());
        return false;
    }
}

bool MemoryImageImpl::SaveToFile(const char* path) {
    try {
        if (path == nullptr || *path == '\0')
            throw std::runtime_error("Invalid file path");
        WriteGeoTiff(m_properties, m_pixels.get(), path);
        return true;
    } catch (const std::exception& e) {
        SetLastError(e.what());
        return false;
    }
}

bool MemoryImageImpl::SaveWhileFilled(const char* path, const PixelFiller& fill) {
    try {
        if (path == nullptr || *path == '\0')
            throw std::runtime_error("Invalid file path");
        if (WriteGeoTiffWhileFilled(m_properties, m_pixels.get(), path, fill))
            return true;
        SetLastError("The image was not filled: nothing was saved");
    } catch (const std::exception& e) {
        SetLastError(e.what());
    }
    return false;
}

bool MemoryImageImpl::Prepare() {
    // A sample format the samples cannot carry is read as unsigned.
    auto& format = m_properties.sampleFormat;
    // Format 3 needs 32 or 64 bits, so a 16-bit image marked 3 becomes 1. PrepareImage runs
    // afterwards and sees the corrected value.
    std::int32_t bits = m_properties.bitsPerSample;
    if (format < 1 || format > 3 || (format == 3 && bits != 32 && bits != 64))
        format = 1;
    return PrepareImage();
}

} // namespace Pixmill::impl

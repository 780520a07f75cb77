/*
 * Splits an image into a list of named planes of 32-bit floats. ExtractPlanesF32 at the end picks
 * the path from the pixel data type, sample format and sample size: colour planes, a single float
 * plane, named float bands, one integer plane or numbered channels. New planes take size and
 * georeference from the source and are mostly filled through one pixel walker that hides whether
 * the image is tiled; colour images in memory have a quicker path by rows. An image that fits no
 * path gives an empty list and a log entry, while unreadable data or a failed copy throws.
 */
#include <ZR/Spatial/Raster/Limits.h>
#include <ZR/Spatial/Raster/RasterUtils.h>
#include <ZR/Spatial/Raster/RowParallelism.h>

#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Data/Xml/XmlNode.h>
#include <Pixmill/Exports.h>
#include <Pixmill/ImageBase.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZR::Spatial::Raster::RasterUtils {

namespace {

// A copy of the whole image in memory; one that cannot be made (a large tiled image) is
// refused with its size and the image library's reason.
Pixmill::TiffImage<float> MemoryCopy(const Pixmill::TiffImage<float>& view) {
    Core::Ptr<Pixmill::ITiffImage> copy;
    Pixmill::ITiffImage* image = view.GetImage().GetRaw();
    if (!image->CopyRegion(0, 0, view.Width(), view.Height(), copy.GetAddressOf()) || !copy) {
        // Stands in when the library reports no error text of its own.
        std::string reason = "not enough memory";
        Core::Ptr<Core::IErrorCode> error;
        if (Pixmill_GetLastError(error.GetAddressOf()) && error && error->GetLength() > 0)
            reason.assign(error->GetMessage(), error->GetLength());
        throw std::runtime_error(Core::StringFormat("The %d x %d pixel image cannot be copied into memory: %s",
                                                    view.Width(), view.Height(), reason.c_str()));
    }
    return Pixmill::TiffImage<float>{Core::Ptr<Pixmill::IImage>(copy)};
}

using Planes = std::vector<std::pair<std::string, Pixmill::ImageBase>>;
constexpr const char* kFunction = "ZR::Spatial::Raster::RasterUtils::ExtractPlanesF32";

// File and line logged are those of this function, so the message has to tell the cases apart.
void LogError(const char* message) { Platform::Logger::Log(6, kFunction, __FILE__, __LINE__, message); }

// A new zero-filled float plane with the source's size, transform and reference system.
struct Plane {
    Pixmill::TiffImage<float> view;
    // Points into the pixel buffer of the image that view holds. It owns nothing and is valid only
    // as long as that image lives.
    float* values = nullptr;

    Plane(std::int32_t width, std::int32_t height, Pixmill::ITiffImage* source) : view(width, height, 3) {
        Pixmill::ITiffImage* image = view.GetImage().GetRaw();
        image->SetSampleFormat(3);
        Core::Ptr<Pixmill::ITransform> transform;
        // Without a source, or with one that has no transform, the plane keeps the transform it
        // was created with.
        if (source != nullptr && source->GetTransform(transform.GetAddressOf()) && transform)
            image->SetTransform(transform.GetRaw());
        CopyImageCrs(source, image);
        values = reinterpret_cast<float*>(image->GetData(0, 0));
        // An image without pixels may have no buffer, so a null pointer is an error only when
        // there is something to store.
        if (values == nullptr && width > 0 && height > 0)
            throw std::runtime_error("Unsupported PixelDataType specified!");
    }
};

// Calls f(index, pixel bytes) for every pixel; tiled images are read tile by tile.
template <class F>
void ForEachPixel(const Pixmill::ImageBase& source, F&& f) {
    // Index is y * width + x on both paths, so callers can write to a plane without knowing the
    // layout. Just the order of the calls differs: tile by tile, or straight through the rows.
    Pixmill::PixelAccessor* accessor = source.GetAccessor();
    const std::int64_t width = accessor->width;
    const std::int64_t height = accessor->height;
    if (width <= 0 || height <= 0)
        return;
    // A tile is finished before the next begins, so successive reads stay in the same tile. Tiles
    // at the right and lower edges are clipped to the image: with a width of 600 and tiles of 256,
    // the third starts at 512 and gives 88 columns.
    if (auto* tiles = dynamic_cast<Pixmill::TilePixelAccessor*>(accessor)) {
        const std::int64_t tileWidth = tiles->tileWidth;
        const std::int64_t tileHeight = tiles->tileHeight;
        for (std::int64_t ty = 0; ty < height; ty += tileHeight)
            for (std::int64_t tx = 0; tx < width; tx += tileWidth)
                for (std::int64_t y = ty; y < std::min(height, ty + tileHeight); ++y)
                    for (std::int64_t x = tx; x < std::min(width, tx + tileWidth); ++x)
                        f(static_cast<std::uint64_t>(y * width + x),
                          tiles->GetPixelAddress(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)));
        return;
    }
    // The pointer runs through the whole image in steps of one pixel, which relies on rows
    // following each other without padding.
    const std::uint8_t* pixel = accessor->data;
    if (pixel == nullptr)
        throw std::runtime_error("Image format not yet supported!");
    const std::uint64_t count = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    const std::uint64_t stride = accessor->pixelBytes;
    for (std::uint64_t i = 0; i < count; ++i, pixel += stride)
        f(i, pixel);
}

// Copies the bytes because a sample's address need not be aligned for T; reading through a cast
// pointer would be undefined.
template <class T>
T Load(const std::uint8_t* address) {
    T value;
    std::memcpy(&value, address, sizeof(T));
    return value;
}

// One integer sample as a double: sign-extended for signed samples, zero-extended otherwise.
double IntegerSample(const std::uint8_t* address, std::int32_t bytes, bool isSigned) {
    // The byte 0xFF gives -1 when signed and 255 otherwise. Widths other than 1, 2 and 4 are read
    // as eight bytes, so that many must be present at the address. A 64-bit sample beyond 2^53 may
    // be rounded.
    switch (bytes) {
    case 1: return isSigned ? double(Load<std::int8_t>(address)) : double(Load<std::uint8_t>(address));
    case 2: return isSigned ? double(Load<std::int16_t>(address)) : double(Load<std::uint16_t>(address));
    case 4: return isSigned ? double(Load<std::int32_t>(address)) : double(Load<std::uint32_t>(address));
    default: return isSigned ? double(Load<std::int64_t>(address)) : double(Load<std::uint64_t>(address));
    }
}

// The colour samples of rows of an image in memory, converted to float plane by plane.
// Integer samples of up to 32 bits convert exactly through double, so the direct
// conversion gives the same floats.
template <class T>
void SplitColourRows(const Pixmill::PixelAccessor& accessor, float* r, float* g, float* b, float* a, bool hasAlpha,
                     float opaque) {
    // Each row writes just its own range of the four planes, from first to first + width, so rows
    // do not depend on each other and can be handled in any order or at the same time.
    const std::uint64_t width = static_cast<std::uint64_t>(accessor.width);
    const std::uint64_t stride = accessor.pixelBytes;
    const std::uint8_t* data = accessor.data;
    ForEachRow(static_cast<std::size_t>(accessor.height), [&](std::size_t y) {
        const std::uint64_t first = std::uint64_t(y) * width;
        // Samples are interleaved as red, green, blue and perhaps alpha, and rows are packed
        // without padding.
        const std::uint8_t* pixel = data + first * stride;
        float* red = r + first;
        float* green = g + first;
        float* blue = b + first;
        for (std::uint64_t x = 0; x < width; ++x, pixel += stride) {
            red[x] = static_cast<float>(Load<T>(pixel));
            green[x] = static_cast<float>(Load<T>(pixel + sizeof(T)));
            blue[x] = static_cast<float>(Load<T>(pixel + 2 * sizeof(T)));
        }
        float* alpha = a + first;
        if (hasAlpha) {
            // Starts again at the row's fourth sample, 6 bytes into the pixel for 16-bit samples.
            pixel = data + first * stride + 3 * sizeof(T);
            for (std::uint64_t x = 0; x < width; ++x, pixel += stride)
                alpha[x] = static_cast<float>(Load<T>(pixel));
        } else {
            std::fill(alpha, alpha + width, opaque);
        }
    });
}

// Returns four planes in fixed order, red, green, blue and alpha, even when the image has no
// alpha; then that plane holds a constant. Codes 4 to 6 have alpha and 7 to 9 do not.
Planes ColourPlanes(const Pixmill::ImageBase& source, Pixmill::ITiffImage* tiff, std::int32_t code,
                    std::uint16_t sampleFormat) {
    const bool hasAlpha = code >= 4 && code <= 6;
    const std::int32_t width = source.Width();
    const std::int32_t height = source.Height();
    Plane r(width, height, tiff), g(width, height, tiff), b(width, height, tiff), a(width, height, tiff);
    // Within each group of codes the sample size rises: 4 and 7 have 8 bits, 5 and 8 have 16, 6
    // and 9 have 32.
    const std::int32_t bits = code == 4 || code == 7 ? 8 : code == 5 || code == 8 ? 16 : 32;
    // Formats other than 1 (unsigned) and 2 (signed) are read as floating point, which is
    // supported for 32-bit samples only.
    const bool isFloat = sampleFormat != 1 && sampleFormat != 2;
    if (isFloat && bits != 32)
        throw std::runtime_error("Unsupported sample format");
    const bool isSigned = sampleFormat == 2;
    const std::int32_t bytes = bits / 8;
    Pixmill::PixelAccessor* accessor = source.GetAccessor();
    const std::int32_t sourceBits = accessor->bitsPerSample;
    // The constant for images without alpha: 1 for float samples, otherwise 2^bits - 1, such as
    // 255 for 8 bits. An unknown bit count falls back to 1.
    const float opaque = isFloat ? 1.0f : sourceBits < 1 ? 1.0f : float(std::ldexp(1.0, sourceBits) - 1.0);
    // The row path needs one contiguous buffer. Tiled images go through ForEachPixel, which also
    // throws for an image that is not tiled and has no data.
    const bool inMemory = dynamic_cast<Pixmill::TilePixelAccessor*>(accessor) == nullptr && accessor->data != nullptr;
    if (inMemory && width > 0 && height > 0) {
        // The argument's value is unused; its type selects the template instance.
        auto split = [&](auto sample) {
            SplitColourRows<decltype(sample)>(*accessor, r.values, g.values, b.values, a.values, hasAlpha, opaque);
        };
        if (isFloat)
            split(float{});
        else if (bytes == 1)
            isSigned ? split(std::int8_t{}) : split(std::uint8_t{});
        else if (bytes == 2)
            isSigned ? split(std::int16_t{}) : split(std::uint16_t{});
        else
            isSigned ? split(std::int32_t{}) : split(std::uint32_t{});
    } else {
        // The sample type is decided per sample here, where the row path settles it once for the
        // image.
        auto sample = [&](const std::uint8_t* pixel, std::int32_t index) -> float {
            const std::uint8_t* address = pixel + index * bytes;
            return isFloat ? Load<float>(address) : float(IntegerSample(address, bytes, isSigned));
        };
        ForEachPixel(source, [&](std::uint64_t i, const std::uint8_t* pixel) {
            r.values[i] = sample(pixel, 0);
            g.values[i] = sample(pixel, 1);
            b.values[i] = sample(pixel, 2);
            a.values[i] = hasAlpha ? sample(pixel, 3) : opaque;
        });
    }
    Planes planes;
    planes.emplace_back("Red", r.view);
    planes.emplace_back("Green", g.view);
    planes.emplace_back("Blue", b.view);
    planes.emplace_back("Alpha", a.view);
    return planes;
}

// std::stoll's reading, cut to 32 bits.
std::int32_t ParseSample(const std::string& text) {
    // strtoll sets errno on overflow but does not clear it, so an old ERANGE would be mistaken for
    // a new one.
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str())
        throw std::invalid_argument("invalid stoll argument");
    if (errno == ERANGE)
        throw std::out_of_range("stoll argument out of range");
    // Keeps the low 32 bits: 4294967297 becomes 1.
    return static_cast<std::int32_t>(value);
}

// Band names from GDAL's metadata: an Item's text names the band of its "sample"; a
// band description (name "DESCRIPTION" or role "description") wins over other items.
std::map<std::int32_t, std::string> BandNames(Pixmill::ITiffImage* tiff) {
    auto* image2 = Core::PtrCast<Pixmill::ITiffImage2>(static_cast<Pixmill::IImage*>(tiff));
    const char* metadata = image2->GetGdalMetadata();
    std::string text = metadata != nullptr ? metadata : "";
    std::map<std::int32_t, std::string> names;
    // Metadata that is not a well-formed document names no band.
    std::unique_ptr<::Data::Xml::XmlDocument> document;
    try {
        document = std::make_unique<::Data::Xml::XmlDocument>(text, RasterLimits::ImageMetadata,
                                                              ::Data::Xml::XmlCheck::WellFormed);
    } catch (const ::Data::Xml::XmlParseError&) {
        return names;
    } catch (const ::Data::Xml::XmlLimitError& e) {
        // Nesting that is too deep is treated like malformed text and names no band; other
        // exceeded limits are passed on to the caller.
        if (e.Which != ::Data::Xml::XmlLimitError::Kind::Depth)
            throw;
        return names;
    }
    const ::Data::Xml::XmlNode root = document->Root();
    if (root.IsEmpty())
        throw std::runtime_error("XML document is not valid!");
    std::map<std::int32_t, bool> isDescription;
    for (const ::Data::Xml::XmlNode& item : root.Children("Item")) {
        const std::optional<std::string> sample = item.FirstAttributeText("sample");
        if (!sample)
            continue;
        // Items without a "sample" are skipped above, but one whose text does not start with a
        // number throws.
        std::int32_t band = ParseSample(*sample);
        const std::optional<std::string> name = item.FirstAttributeText("name");
        const std::optional<std::string> role = item.FirstAttributeText("role");
        bool description = name == "DESCRIPTION" || role == "description";
        // The lookup creates a false entry for a new band, so its first item is always taken.
        // After a description, plain items are ignored; between items of the same kind the later
        // one wins.
        if (isDescription[band] && !description)
            continue;
        isDescription[band] = description;
        names[band] = item.TextOr({});
    }
    return names;
}

// Takes pixels of interleaved 32-bit floats, a size that the caller has to check, and gives each
// band its own plane. Names that the metadata holds for bands beyond the sample count go unused.
Planes NamedBands(const Pixmill::ImageBase& source, Pixmill::ITiffImage* tiff) {
    std::map<std::int32_t, std::string> names = BandNames(tiff);
    const std::int32_t width = source.Width();
    const std::int32_t height = source.Height();
    const std::int32_t bands = source.GetAccessor()->samplesPerPixel;
    std::vector<Plane> planes;
    planes.reserve(static_cast<std::size_t>(bands));
    for (std::int32_t band = 0; band < bands; ++band)
        planes.emplace_back(width, height, tiff);
    ForEachPixel(source, [&](std::uint64_t i, const std::uint8_t* pixel) {
        // One walk over the image fills the planes of all bands together, so a tiled image is not
        // read again for each band.
        for (std::int32_t band = 0; band < bands; ++band)
            planes[static_cast<std::size_t>(band)].values[i] = Load<float>(pixel + band * 4);
    });
    Planes result;
    for (std::int32_t band = 0; band < bands; ++band) {
        auto found = names.find(band);
        // Bands count from zero, so a first band without a name is "Band 0".
        result.emplace_back(found != names.end() ? found->second : "Band " + std::to_string(band),
                            planes[static_cast<std::size_t>(band)].view);
    }
    return result;
}

// One integer band, or the first sample of an 8-bit two-sample image; no-data becomes NaN.
Planes Levels(const Pixmill::ImageBase& source, Pixmill::ITiffImage* tiff, std::uint16_t sampleFormat,
              std::int32_t bytes) {
    Plane plane(source.Width(), source.Height(), tiff);
    bool hasNoData = false;
    double noData = 0;
    if (auto* image2 = dynamic_cast<Pixmill::ITiffImage2*>(tiff); image2 != nullptr && image2->HasNoData()) {
        double value = image2->GetNoData();
        // No integer sample can equal NaN or infinity, so such a no-data value is ignored. A
        // fraction is cut off to make a match possible: 255.7 marks the samples of 255.
        hasNoData = std::isfinite(value);
        noData = std::trunc(value);
    }
    const bool isSigned = sampleFormat == 2;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ForEachPixel(source, [&](std::uint64_t i, const std::uint8_t* pixel) {
        // Compared as double, before narrowing to float. With a no-data value of 16777216, a
        // sample of 16777217 is still kept apart, although both become the same float. Reading at
        // the pixel's start takes its first sample.
        double v = IntegerSample(pixel, bytes, isSigned);
        plane.values[i] = hasNoData && v == noData ? nan : float(v);
    });
    Planes planes;
    planes.emplace_back("Levels", plane.view);
    return planes;
}

// Gives each integer sample of the pixel a plane of its own, "Channel 0" onwards. Unlike in
// Levels, no-data values stay ordinary numbers.
Planes Channels(const Pixmill::ImageBase& source, Pixmill::ITiffImage* tiff, std::uint16_t sampleFormat,
                std::int32_t bytes) {
    const std::int32_t width = source.Width();
    const std::int32_t height = source.Height();
    const std::int32_t channels = source.GetAccessor()->samplesPerPixel;
    const bool isSigned = sampleFormat == 2;
    std::vector<Plane> planes;
    planes.reserve(static_cast<std::size_t>(channels));
    for (std::int32_t c = 0; c < channels; ++c)
        planes.emplace_back(width, height, tiff);
    ForEachPixel(source, [&](std::uint64_t i, const std::uint8_t* pixel) {
        for (std::int32_t c = 0; c < channels; ++c)
            planes[static_cast<std::size_t>(c)].values[i] = float(IntegerSample(pixel + c * bytes, bytes, isSigned));
    });
    Planes result;
    for (std::int32_t c = 0; c < channels; ++c)
        result.emplace_back("Channel " + std::to_string(c), planes[static_cast<std::size_t>(c)].view);
    return result;
}

// An image that is not TIFF has no code of its own, so the sample count stands in for one. Three
// and four samples map to 7 and 4, which ColourPlanes reads as 8-bit colour without and with
// alpha.
std::int32_t PixelDataTypeOf(Pixmill::IImage* image, Pixmill::ITiffImage* tiff) {
    if (tiff != nullptr)
        return tiff->GetPixelDataType();
    switch (image->GetSamplesPerPixel()) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 7;
    case 4: return 4;
    default: return 0;
    }
}

} // namespace

// The order of the tests matters: colour codes are taken first whatever their sample format, then
// float images, and what is left is read as integers. Sharing concerns only untiled float images
// with codes 1 to 3. Their plane is a view of the source's own pixels, so a write to it changes
// the image; the other paths fill new buffers.
Planes ExtractPlanesF32(Core::Ptr<Pixmill::IImage> image, bool share) {
    if (!image) {
        LogError("pImage == nullptr");
        return {};
    }
    // Taken from the image as passed in, before ImageBase wraps it, since the type and format must
    // describe the original. Without a TIFF image the samples count as unsigned.
    auto* sourceTiff = dynamic_cast<Pixmill::ITiffImage*>(image.GetRaw());
    const std::int32_t code = PixelDataTypeOf(image.GetRaw(), sourceTiff);
    const std::uint16_t sampleFormat = sourceTiff != nullptr ? sourceTiff->GetSampleFormat() : 1;
    // Raw pixel bytes, without changing the source's sample format.
    Pixmill::ImageBase source(image);
    Pixmill::ITiffImage* tiff = source.GetImage().GetRaw();
    // A converted image takes the place of the source from here on; its georeference
    // and EPSG code only when the source was a TIFF image.
    Pixmill::ITiffImage* georeference = sourceTiff != nullptr ? tiff : nullptr;

    if (code >= 4 && code <= 9)
        return ColourPlanes(source, georeference, code, sampleFormat);

    if (sourceTiff != nullptr && sampleFormat == 3) {
        if (code >= 1 && code <= 3) {
            Pixmill::TiffImage<float> view{Core::Ptr<Pixmill::IImage>(tiff)};
            Planes planes;
            // A tiled image is copied even when sharing is allowed, so the caller gets a plane
            // that lies in memory.
            if (tiff->IsTiled() || !share) {
                planes.emplace_back("Values", MemoryCopy(view));
            } else {
                Core::PtrCast<Pixmill::ITiffImage2>(static_cast<Pixmill::IImage*>(tiff))->Prepare();
                planes.emplace_back("Values", view);
            }
            return planes;
        }
        // One 64-bit float per pixel, narrowed to 32 bits; this needs a new plane whatever share
        // says.
        if (code == 10) {
            Plane plane(source.Width(), source.Height(), georeference);
            ForEachPixel(source, [&](std::uint64_t i, const std::uint8_t* pixel) {
                plane.values[i] = float(Load<double>(pixel));
            });
            Planes planes;
            planes.emplace_back("Values", plane.view);
            return planes;
        }
        // NamedBands reads four bytes per sample, hence the test for 32 bits.
        if (code == 0 && source.GetAccessor()->bitsPerSample == 32)
            return NamedBands(source, tiff);
    }

    const std::int32_t bits = source.GetAccessor()->bitsPerSample;
    const std::int32_t samples = source.GetAccessor()->samplesPerPixel;
    const std::int32_t bytes = bits / 8;
    // TIFF images with these codes and float samples have returned above.
    if (code >= 1 && code <= 3)
        return Levels(source, georeference, sampleFormat, bytes);
    if (bits == 8 && samples == 2) {
        Planes planes = Levels(source, georeference, sampleFormat, 1);
        // Grey and alpha: the alpha sample is a plane of its own, as the colour images' is.
        if (tiff != nullptr && tiff->GetExtraSampleCount() == 1 && tiff->GetExtraSample(0) != 0) {
            Plane alpha(source.Width(), source.Height(), georeference);
            // The samples are single bytes here, so the second byte of the pixel is the alpha.
            ForEachPixel(source,
                         [&](std::uint64_t i, const std::uint8_t* pixel) { alpha.values[i] = float(pixel[1]); });
            planes.emplace_back("Alpha", alpha.view);
        }
        return planes;
    }
    // Samples below 8 bits give zero bytes and are refused, as are 64-bit ones.
    if (samples < 1 || code != 0 || (bytes != 1 && bytes != 2 && bytes != 4)) {
        LogError("Image format not yet supported!");
        return {};
    }
    return Channels(source, georeference, sampleFormat, bytes);
}

} // namespace ZR::Spatial::Raster::RasterUtils

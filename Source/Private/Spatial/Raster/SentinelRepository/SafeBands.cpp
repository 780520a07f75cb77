/*
 * Serves the bands of one product: it opens band files, resamples and crops them to a box, scales
 * integer samples to physical floats and feeds them to index formulas. GetBandsOrIndices is the
 * centre: it resolves names to file keys, reads through GetBandImageResampled, converts with
 * HarmonizeValues and hands the images to CalculateIndex in the order the index table sets. The
 * overloads taking C strings and out-pointers wrap these methods for callers across the interface
 * and keep exceptions from leaving. The product's file maps, transform, scales, offsets and
 * baseline are only read here, so they must be filled before the first call. Nothing read is kept
 * between calls; the caches live inside one GetBandsOrIndices call.
 */
#include "SentinelInternal.h"

#include <ZR/Spatial/Raster/FloatImage.h>
#include <ZR/Spatial/Raster/Sentinel/SafeImpl.h>
#include <ZR/Spatial/Raster/Sentinel/SentinelRepository.h>

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Pixmill/Exports.h>
#include <Pixmill/ImageBase.h>
#include <Platform/AppResult.h>
#include <Platform/Fatal.h>
#include <Platform/File.h>
#include <Platform/Logger.h>
#include <Platform/Streams/Stream.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZR::Spatial::Raster::Sentinel::impl {

namespace {

using ZR::Api::Spatial::Raster::Sentinel::BandFeatures::Band;
namespace Bands = ZR::Api::Spatial::Raster::Sentinel::BandFeatures;

// The Win32 FILE_FLAG_SEQUENTIAL_SCAN bit, a caching hint for files read front to back; it has no
// effect on the bytes read.
constexpr std::uint32_t FileFlagSequentialScan = 0x08000000u;

// One derived product: the bands in the order they are read and in the order the
// formula takes them, and whether it gets the caller's coefficients.
struct IndexEntry {
    // Matched in full and with case by FindIndex. A name must not occur inside a known band key,
    // because callers test for a band first and would never reach the index.
    const char* name;
    // Selects the formula in CalculateIndex, so it must agree with the order in passed.
    Band band;
    float resolution;
    // Sets only the order of reading and conversion; NDVI reads B08 before B04 but passes B04
    // first.
    std::vector<const char*> read;
    // Every name here must also stand in read, since the inputs are looked up with at(), which
    // throws for a missing one. The first band gives the result its size and georeference.
    std::vector<const char*> passed;
    // When false, CalculateIndex gets default parameters and whatever the caller supplied is
    // ignored for this index.
    bool callerParams;
};

// Built once on first use, which C++ makes safe against concurrent first calls. The vector is
// constant afterwards, so the entry pointers that FindIndex returns stay valid until the program
// ends.
const std::vector<IndexEntry>& IndexTable() {
    static const std::vector<IndexEntry> table = {
        {"NDVI", Bands::NDVI, 10, {"B08", "B04"}, {"B04", "B08"}, false},
        {"GNDVI", Bands::GNDVI, 10, {"B08", "B03"}, {"B03", "B08"}, false},
        {"NDMI1", Bands::NDMI1, 20, {"B8A", "B11"}, {"B8A", "B11"}, false},
        {"NDMI2", Bands::NDMI2, 20, {"B8A", "B12"}, {"B8A", "B12"}, false},
        {"NDBI", Bands::NDBI, 20, {"B11", "B8A"}, {"B11", "B8A"}, false},
        {"EVI", Bands::EVI, 10, {"B02", "B04", "B08"}, {"B02", "B04", "B08"}, true},
        {"AVI", Bands::AVI, 10, {"B04", "B08"}, {"B04", "B08"}, false},
        {"SAVI", Bands::SAVI, 10, {"B04", "B08"}, {"B04", "B08"}, true},
        {"MSI", Bands::MSI, 10, {"B08", "B11"}, {"B08", "B11"}, false},
        {"GCI", Bands::GCI, 10, {"B03", "B09"}, {"B03", "B09"}, false},
        {"NBRI", Bands::NBRI, 10, {"B08", "B12"}, {"B08", "B12"}, false},
        {"NDWI", Bands::NDWI, 10, {"B03", "B08"}, {"B03", "B08"}, false},
        {"NDSI", Bands::NDSI, 10, {"B03", "B11"}, {"B03", "B11"}, false},
        {"NDGI", Bands::NDGI, 10, {"B03", "B04"}, {"B03", "B04"}, false},
        {"ARVI", Bands::ARVI, 10, {"B02", "B04", "B8A"}, {"B02", "B04", "B8A"}, true},
        {"SIPI1", Bands::SIPI1, 10, {"B01", "B04", "B08"}, {"B01", "B04", "B08"}, false},
        {"SIPI3", Bands::SIPI3, 10, {"B02", "B04", "B08"}, {"B02", "B04", "B08"}, false},
        {"BSI", Bands::BSI, 10, {"B02", "B04", "B08", "B11"}, {"B02", "B04", "B08", "B11"}, false},
        {"NDBSI", Bands::NDBSI, 10, {"B02", "B03", "B04", "B08", "B11"}, {"B02", "B03", "B04", "B08", "B11"}, false},
        {"SI", Bands::SI, 10, {"B02", "B03", "B04"}, {"B02", "B03", "B04"}, false},
        {"NPCRI", Bands::NPCRI, 10, {"B02", "B04"}, {"B02", "B04"}, false},
        {"NDRE1", Bands::NDRE1, 10, {"B8A", "B05"}, {"B8A", "B05"}, false},
        {"NDRE2", Bands::NDRE2, 10, {"B8A", "B06"}, {"B8A", "B06"}, false},
        {"NDRE3", Bands::NDRE3, 10, {"B8A", "B07"}, {"B8A", "B07"}, false},
        {"MSAVI2", Bands::MSAVI2, 10, {"B04", "B08"}, {"B04", "B08"}, false},
        {"OSAVI", Bands::OSAVI, 10, {"B04", "B08"}, {"B04", "B08"}, true},
        {"EVI2", Bands::EVI2, 20, {"B05", "B09"}, {"B05", "B09"}, false},
        {"SATVI", Bands::SATVI, 10, {"B04", "B11", "B12"}, {"B04", "B11", "B12"}, true},
        {"LANDSLIDE",
         Bands::LANDSLIDE,
         20,
         {"B02", "B03", "B04", "B08", "B11", "MSK_CLDPRB"},
         {"B02", "B03", "B04", "B08", "B11", "MSK_CLDPRB"},
         true},
        {"CLOUD", Bands::CLOUD, 20, {"MSK_CLDPRB", "MSK_SNWPRB"}, {"MSK_CLDPRB", "MSK_SNWPRB"}, true},
    };
    return table;
}

// Compares whole names, so "SI" does not pick up "SIPI1". Returns null for an unknown name, and a
// caller must have ruled that out before it uses the entry.
const IndexEntry* FindIndex(const std::string& name) {
    for (const IndexEntry& entry : IndexTable())
        if (name == entry.name)
            return &entry;
    return nullptr;
}

// Searching backwards from position 0 can only match at the start, so the rest of the text is not
// scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A box of zero width or height still counts as valid. The inverted box that ToBox makes for "no
// box" fails, and so does one with a NaN corner, because comparisons with NaN are false.
bool IsValid(const SafeImpl::Box& box) { return box[0] <= box[2] && box[1] <= box[3]; }

// Corner order is minimum x, minimum y, maximum x, maximum y, which all index arithmetic on Box
// relies on. A missing box becomes an inverted one, so that IsValid can tell it from a real box
// without a separate flag.
SafeImpl::Box ToBox(ZR::Interfaces::IBoundingBox2d* box) {
    SafeImpl::Box values{DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
    if (box == nullptr || box->GetBox() == nullptr)
        return values;
    const auto* b = box->GetBox();
    return {b->min.x, b->min.y, b->max.x, b->max.y};
}

void CheckResamplingMethod(std::int32_t method) {
    if (method != 0 && method != 1)
        Platform::Logger::Fatal("ZR::Spatial::Raster::Sentinel::impl::CheckResamplingMethod", __FILE__, __LINE__,
                                "ResamplingMethod is not supported!");
}

// The negated comparison also catches NaN, and the second test catches infinity. The value is used
// as a divisor and as a pixel size later, so it has to pass here first.
void CheckResolution(double resolution) {
    if (!(resolution > 0) || !std::isfinite(resolution))
        Platform::Logger::Fatal("ZR::Spatial::Raster::Sentinel::impl::CheckResolution", __FILE__, __LINE__,
                                "Resolution must be a positive value!");
}

[[noreturn]] void ThrowNoTransform() {
    throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                             Core::TypeName<Pixmill::ITransform>());
}

// Treats a failed call and a null result alike, so callers can use the returned transform without
// checking it.
Core::Ptr<Pixmill::ITransform> TransformOf(Pixmill::ITiffImage* image) {
    Core::Ptr<Pixmill::ITransform> transform;
    if (!image->GetTransform(transform.GetAddressOf()) || !transform)
        ThrowNoTransform();
    return transform;
}

// Builds the text from pointer and length, so it does not depend on a terminating NUL. The
// fallback serves calls that failed without supplying an error object.
std::string LibraryError(const Core::Ptr<Core::IErrorCode>& error, const char* fallback) {
    return error ? std::string(error->GetMessage(), error->GetLength()) : std::string(fallback);
}

// A pixel coordinate clamped into 0 ... last before it becomes an integer.
std::int32_t ClampPixel(double value, std::int32_t last) {
    // Written as a negation so that NaN goes to 0 together with negative values. Converting NaN or
    // an out-of-range double to an integer is undefined, so both bounds are tested before the
    // cast.
    if (!(value > 0))
        return 0;
    if (value > last)
        return last;
    return static_cast<std::int32_t>(value);
}

// Both ends are inclusive: the width is x1 - x0 + 1, and a window of a single pixel has x0 equal
// to x1.
struct Window {
    std::int32_t x0, y0, x1, y1;
};

// The inclusive pixel window of a box: the smaller coordinates rounded up, the larger
// down, one pixel more on each side when widened, clamped to the image.
Window PixelWindow(Pixmill::ITiffImage* image, const SafeImpl::Box& box, bool widen) {
    // Rows usually grow as y falls, so the lower corner of the box can give the larger row; min
    // and max sort the two corners whatever the sign of the scale. Corner columns 2.5 and 10 give
    // the window 3 to 10, or 2 to 11 when widened.
    Core::Ptr<Pixmill::ITransform> transform = TransformOf(image);
    double c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    transform->WorldToPixel(box[0], box[1], 0, &c0, &r0);
    transform->WorldToPixel(box[2], box[3], 0, &c1, &r1);
    double grow = widen ? 1.0 : 0.0;
    std::int32_t lastX = image->GetWidth() - 1, lastY = image->GetHeight() - 1;
    return {
        ClampPixel(std::ceil(std::min(c0, c1)) - grow, lastX), ClampPixel(std::ceil(std::min(r0, r1)) - grow, lastY),
        ClampPixel(std::floor(std::max(c0, c1)) + grow, lastX), ClampPixel(std::floor(std::max(r0, r1)) + grow, lastY)};
}

// An output side of size / resolution pixels, at least 1, refused above the limit.
std::int32_t OutputSide(double pixels) {
    // NaN and anything below one pixel become 1, so a zero-sized box still yields an image.
    if (!(pixels >= 1))
        return 1;
    // Must come before the cast, which is undefined for values outside the integer range. The
    // product of both sides is left to CheckOutputSize.
    if (pixels > static_cast<double>(INT32_MAX))
        Platform::Logger::Fatal(
            "ZR::Spatial::Raster::Sentinel::impl::OutputSide", __FILE__, __LINE__,
            Core::StringFormat("Output image is above the limit of %llu pixels",
                               static_cast<unsigned long long>(SentinelLimits::MaximumOutputPixels)));
    // Truncates, so a partial pixel is dropped: 105 m at 10 m gives 10 pixels. Callers that expect
    // a whole number up to rounding noise round first.
    return static_cast<std::int32_t>(pixels);
}

void CheckOutputSize(std::int32_t width, std::int32_t height) {
    // Multiplied in 64 bits because two valid sides can overflow 32. A square of 16384 pixels is
    // exactly 2 to the power 28 and still passes. Both sides must be positive, as a negative one
    // would turn into a huge unsigned value.
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > SentinelLimits::MaximumOutputPixels)
        Platform::Logger::Fatal(
            "ZR::Spatial::Raster::Sentinel::impl::CheckOutputSize", __FILE__, __LINE__,
            Core::StringFormat("Output image of %d x %d pixels is above the limit of %llu pixels", width, height,
                               static_cast<unsigned long long>(SentinelLimits::MaximumOutputPixels)));
}

// A window start whose pixel edge lies a whole number of output pixels from the box's edge,
// so that the box's pixels fall on the resampled grid.
std::int32_t AlignedStart(std::int32_t first, double origin, double pixel, double anchor, double resolution) {
    // Walks back at most 64 pixels and never below 0, so the window only grows and still covers
    // what it covered. Example: origin 600000, 20 m pixels, box edge 600240, output 60 m, first 8.
    // Pixel 8 starts 80 m before the box edge (1.33 steps), pixel 7 starts 100 m before it (1.67),
    // and pixel 6 starts 120 m before it, exactly 2 steps, so 6 is returned.
    for (std::int32_t start = first; start >= 0 && start >= first - 64; --start) {
        double steps = std::fabs(anchor - (origin + start * pixel)) / resolution;
        // The tolerance absorbs floating-point error in the division; an exact comparison would
        // miss edges that do line up.
        if (std::fabs(steps - std::round(steps)) < 1e-6)
            return start;
    }
    // Signals no failure of its own. The caller has to test the returned start again to learn
    // whether it is aligned.
    return first;
}

// Source pixels that cover a whole number of output pixels where the ratio allows it.
std::int32_t WholeOutputSpan(std::int32_t first, std::int32_t last, std::int32_t limit, double pixel,
                             double resolution) {
    // Extends the end by at most 64 pixels and never past limit, the last pixel of the band. With
    // first 6, last 10, 20 m pixels and 60 m output, 5 pixels make 1.67 output pixels, while end
    // 11 makes 6 pixels and exactly 2.
    for (std::int32_t end = last; end <= limit && end <= last + 64; ++end) {
        double output = (end - first + 1) * pixel / resolution;
        if (std::fabs(output - std::round(output)) < 1e-6)
            return end;
    }
    // Reached for instance when the band ends before a whole number is found; the caller then
    // rounds the output count.
    return last;
}

// The same values as 32-bit floats (the product's masks are 8-bit).
Core::Ptr<Pixmill::ITiffImage> AsFloatImage(Pixmill::ITiffImage* image) {
    // Sample format 3 is IEEE floating point in TIFF, 2 is signed and 1 unsigned integer. A 32-bit
    // float image is returned as it is, not copied, so the result may share its pixels with the
    // argument and must not be written to.
    if (image->GetSampleFormat() == 3 && image->GetBitsPerSample() == 32)
        return Core::Ptr<Pixmill::ITiffImage>(image);
    std::int32_t width = image->GetWidth(), height = image->GetHeight();
    // Checked before the allocation, so an oversized image is refused without reserving memory for
    // it.
    CheckOutputSize(width, height);
    Pixmill::TiffImage<float> result = CreateFloatImage(width, height);
    Pixmill::ImageBase source{Core::Ptr<Pixmill::IImage>(image)};
    std::int32_t bits = image->GetBitsPerSample();
    std::uint16_t format = image->GetSampleFormat();
    // The new image is filled as one run of width x height floats, row after row, so out[i]
    // matches pixel i of the source.
    float* out = reinterpret_cast<float*>(result.GetImage()->GetData(0, 0));
    std::uint64_t count = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    for (std::uint64_t i = 0; i < count; ++i) {
        // Asks for the address of each pixel instead of stepping through a buffer, so the source
        // need not lie in one piece. Only the first sample of a pixel is read.
        const std::uint8_t* p = source.GetPixelAddress(i);
        float value = 0;
        if (bits == 8)
            value = format == 2 ? float(static_cast<std::int8_t>(p[0])) : float(p[0]);
        else if (bits == 16) {
            // Copied with memcpy because the address need not be aligned for the type.
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            value = format == 2 ? float(static_cast<std::int16_t>(v)) : float(v);
        } else if (bits == 32) {
            // Integers only, since 32-bit floats have already returned above. Magnitudes over 2 to
            // the power 24 may lose their lowest digits as a float.
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            value = format == 2 ? float(static_cast<std::int32_t>(v)) : float(v);
        } else if (bits == 64) {
            double v;
            std::memcpy(&v, p, 8);
            value = static_cast<float>(v);
        }
        out[i] = value;
    }
    Core::Ptr<Pixmill::ITransform> transform;
    // A missing transform is accepted here, unlike in TransformOf; the result then simply gets
    // none from the source.
    if (image->GetTransform(transform.GetAddressOf()) && transform)
        result.GetImage()->SetTransform(transform.GetRaw());
    result.GetImage()->SetEpsg(image->GetEpsg());
    return result.GetImage();
}

// Computes (sample + offset) / scale for count pixels that lie stride bytes apart. With offset
// -1000 and scale 10000, a sample of 3000 becomes 0.2, while 500 gives -0.05 and is raised to 0.
// The stride may exceed the sample size, in which case the remaining bytes of the pixel are
// skipped.
template <class Sample>
void HarmonizePixels(const std::uint8_t* source, std::uint64_t stride, std::uint64_t count, double offset, double scale,
                     float* out) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (std::uint64_t i = 0; i < count; ++i) {
        Sample sample;
        std::memcpy(&sample, source + i * stride, sizeof(Sample));
        std::int32_t v = static_cast<std::int32_t>(sample);
        float value = static_cast<float>((v + offset) / scale);
        // Tests the raw sample, not the scaled value: 0 marks a pixel without data and becomes
        // NaN, whereas a sample of 1000 with offset -1000 is a measured 0 and stays 0.
        out[i] = v == 0 ? nan : (value > 0 ? value : 0.0f);
    }
}

} // namespace

bool SafeImpl::HasBandFile(const std::string& key) const { return bandFiles.count(key) != 0; }

// Accepts an exact file key or any part of a known key whose file is present. Resolution plays no
// role here, so a name can pass and ResolveBandName can still reject it for a coarse resolution.
bool SafeImpl::ContainsBand(const std::string& name) const {
    if (HasBandFile(name))
        return true;
    for (const std::string& key : KnownBandKeys())
        if (key.find(name) != std::string::npos && HasBandFile(key))
            return true;
    return false;
}

// Turns a loose band name into the key of a file. Among several matching keys the first in
// KnownBandKeys wins, so the order of that list decides which resolution is preferred.
std::string SafeImpl::ResolveBandName(const std::string& requested, std::int32_t resolution) const {
    // An exact key skips the substitution and the resolution rules below, so a caller can force a
    // particular file.
    if (HasBandFile(requested))
        return requested;
    // For anything coarser than 10 m, B8A stands in for B08, whose native resolution is 10 m. The
    // error message further down therefore names B8A in that case.
    std::string name = requested == "B08" && resolution > 10 ? std::string("B8A") : requested;
    for (const std::string& key : KnownBandKeys()) {
        if (key.find(name) == std::string::npos)
            continue;
        // The size test comes first because size() - 3 would wrap around for a shorter key.
        auto endsWith = [&key](const char* suffix) {
            return key.size() >= 3 && key.compare(key.size() - 3, 3, suffix) == 0;
        };
        // Passes over files finer than needed: from 20 m on the 10 m files, from 60 m on the 20 m
        // files too. At 15 m nothing is skipped. There is no return to a skipped key, so a band
        // present only at 10 m is not found for 20 m.
        if ((endsWith("10m") && resolution >= 20) || (endsWith("20m") && resolution >= 60))
            continue;
        if (HasBandFile(key))
            return key;
    }
    Platform::Logger::Fatal("ZR::Spatial::Raster::Sentinel::impl::SafeImpl::ResolveBandName", __FILE__, __LINE__,
                            Core::StringFormat("Band does not exists [%s] in the current dataset!", name.c_str()));
}

// Takes an exact key; loose names have to go through ResolveBandName first.
Core::Ptr<Pixmill::ITiffImage> SafeImpl::OpenBandImage(const std::string& key) const {
    auto file = bandFiles.find(key);
    if (file == bandFiles.end())
        Platform::Logger::Fatal("ZR::Spatial::Raster::Sentinel::impl::SafeImpl::OpenBandImage", __FILE__, __LINE__,
                                Core::StringFormat("Band does not exists [%s] in the current dataset!", key.c_str()));
    // Sharing for read and delete lets other processes read, rename or remove the file while it is
    // open here, but not open it for writing.
    Platform::IO::FileResult opened = Platform::IO::OpenOrCreateFile(
        file->second.c_str(), Platform::IO::GenericRead, Platform::IO::FileShareRead | Platform::IO::FileShareDelete,
        Platform::IO::OpenExisting, FileFlagSequentialScan);
    // An error object and a missing file handle both count as failure, and the message falls back
    // to a fixed text when only the handle is missing.
    if (opened.second || !opened.first)
        Platform::Logger::Fatal("ZR::Spatial::Raster::Sentinel::impl::SafeImpl::OpenBandImage", __FILE__, __LINE__,
                                LibraryError(opened.second, "Failed to open or create file"));
    Platform::IO::Stream stream = Platform::IO::CreateFileStream(opened.first.GetRaw());
    Core::Ptr<Pixmill::ITiffImage> image;
    Core::Ptr<Core::IErrorCode> error;
    if (!Pixmill_CreateImageFromStream(stream.GetInterface().GetRaw(), image.GetAddressOf(), error.GetAddressOf()) ||
        !image)
        Platform::Logger::Fatal("ZR::Spatial::Raster::Sentinel::impl::SafeImpl::OpenBandImage", __FILE__, __LINE__,
                                LibraryError(error, "The band image cannot be read"));
    // Moves the band to the product's origin but keeps its own pixel size, so bands of different
    // resolutions share one upper-left corner. Scale and rotation are fetched only because the
    // call returns all three.
    if (transform) {
        double scale[3] = {}, origin[3] = {}, rotation[3] = {};
        transform->GetParameters(scale, origin, rotation);
        Core::Ptr<Pixmill::ITransform> own = TransformOf(image.GetRaw());
        own->SetOrigin(origin[0], origin[1], origin[2]);
        // Set back explicitly, so the new origin holds even if GetTransform handed out a separate
        // object.
        image->SetTransform(own.GetRaw());
    }
    return image;
}

// Loads an index image that already exists as a file, by exact name; nothing is computed here. The
// generic image is then converted, because callers work with the TIFF interface.
Core::Ptr<Pixmill::ITiffImage> SafeImpl::OpenIndexImage(const std::string& name) const {
    auto file = indexFiles.find(name);
    if (file == indexFiles.end())
        Platform::Logger::Fatal("ZR::Spatial::Raster::Sentinel::impl::SafeImpl::OpenIndexImage", __FILE__, __LINE__,
                                Core::StringFormat("Index does not exists [%s] in the current dataset!", name.c_str()));
    Core::Ptr<Pixmill::IImage> image;
    if (!OpenImageA(file->second.c_str(), image.GetAddressOf()) || !image)
        Platform::Logger::Fatal("ZR::Spatial::Raster::Sentinel::impl::SafeImpl::OpenIndexImage", __FILE__, __LINE__,
                                "Invalid file!");
    Core::Ptr<Pixmill::ITiffImage> tiff;
    if (!ConvertImageToTiffImage(image.GetRaw(), tiff.GetAddressOf()) || !tiff)
        Platform::Logger::Fatal("ZR::Spatial::Raster::Sentinel::impl::SafeImpl::OpenIndexImage", __FILE__, __LINE__,
                                "Invalid file!");
    return tiff;
}

namespace {

// The box's grid at the resolution, each pixel the band pixel under its centre (0 outside the band).
Core::Ptr<Pixmill::ITiffImage> NearestBoxPixels(Pixmill::ITiffImage* band, Pixmill::ITransform* own,
                                                const SafeImpl::Box& box, double resolution, std::int32_t outWidth,
                                                std::int32_t outHeight) {
    constexpr const char* function = "ZR::Spatial::Raster::Sentinel::impl::SafeImpl::GetBandImageResampled";
    Pixmill::ImageBase source{Core::Ptr<Pixmill::IImage>(band)};
    const std::int32_t samples = band->GetSamplesPerPixel(), bits = band->GetBitsPerSample();
    Core::Ptr<Pixmill::ITiffImage> output;
    Core::Ptr<Core::IErrorCode> error;
    // Same sample format, channel count and bit depth as the band, because the loop below copies
    // raw pixel bytes without converting them.
    if (!Pixmill_CreateMultiChannelTiffImage(outWidth, outHeight, band->GetSampleFormat(), samples, bits,
                                             output.GetAddressOf(), error.GetAddressOf()) ||
        !output)
        Platform::Logger::Fatal(function, __FILE__, __LINE__,
                                LibraryError(error, "The band image cannot be resampled"));
    Core::Ptr<Pixmill::ITransform> grid;
    // The grid starts at the upper-left corner of the box, minimum x and maximum y; the negative y
    // scale makes rows run downwards.
    if (!CreateTransformFromParams(resolution, -resolution, box[0], box[3], 0, 0, grid.GetAddressOf()) || !grid)
        Platform::Logger::Fatal(function, __FILE__, __LINE__, "The band image cannot be resampled");
    output->SetTransform(grid.GetRaw());
    output->SetEpsg(band->GetEpsg());
    const std::uint64_t pixelBytes = std::uint64_t(samples) * std::uint64_t(bits / 8);
    // Advances by one pixel in every step of the inner loop, including pixels outside the band;
    // otherwise later pixels would shift.
    std::uint8_t* out = output->GetData(0, 0);
    const std::int32_t width = band->GetWidth(), height = band->GetHeight();
    for (std::int32_t row = 0; row < outHeight; ++row)
        for (std::int32_t column = 0; column < outWidth; ++column, out += pixelBytes) {
            double c = 0, r = 0;
            // The half pixel moves from the corner to the centre. If the box starts 5 m inside
            // column 10 of a 20 m band and the output is 20 m, the first centre lies 15 m into
            // that column, at 10.75, and takes column 10.
            own->WorldToPixel(box[0] + (column + 0.5) * resolution, box[3] - (row + 0.5) * resolution, 0, &c, &r);
            // Compared as doubles before the cast, since -0.5 would otherwise truncate to column
            // 0. NaN fails as well and leads to the zero fill, which HarmonizePixels later turns
            // into NaN.
            if (c >= 0 && r >= 0 && c < width && r < height)
                std::memcpy(out, source.GetPixelAddress(static_cast<std::int32_t>(c), static_cast<std::int32_t>(r)),
                            pixelBytes);
            else
                std::memset(out, 0, pixelBytes);
        }
    return output;
}

} // namespace

// Returns the band cut to the box at the given resolution. It resamples a larger, grid-aligned
// window and crops that, or falls back to NearestBoxPixels where the grids cannot meet. Without a
// valid box the band comes back unresampled. The key must be exact.
Core::Ptr<Pixmill::ITiffImage> SafeImpl::GetBandImageResampled(const std::string& key, double resolution,
                                                               const Box& box) const {
    CheckResolution(resolution);
    if (!HasBandFile(key))
        Platform::Logger::Fatal("ZR::Spatial::Raster::Sentinel::impl::SafeImpl::GetBandImageResampled", __FILE__,
                                __LINE__, "Band not found in dataset!");
    const bool valid = IsValid(box);
    // The box's own pixels at the resolution, anchored at its upper-left corner; refused
    // above the size limit before the band is read.
    const std::int32_t outWidth = valid ? OutputSide((box[2] - box[0]) / resolution) : 1;
    // A box of 1000 x 500 m at 20 m gives 50 x 25 pixels; without a box the placeholder of 1 lets
    // the size check pass.
    const std::int32_t outHeight = valid ? OutputSide((box[3] - box[1]) / resolution) : 1;
    CheckOutputSize(outWidth, outHeight);
    Core::Ptr<Pixmill::ITiffImage> image = OpenBandImage(key);
    std::int32_t width = image->GetWidth(), height = image->GetHeight();
    // Taken after OpenBandImage, so it already includes the product's origin where there is one.
    Core::Ptr<Pixmill::ITransform> own = TransformOf(image.GetRaw());
    double scale[3] = {}, origin[3] = {}, rotation[3] = {};
    own->GetParameters(scale, origin, rotation);
    constexpr const char* function = "ZR::Spatial::Raster::Sentinel::impl::SafeImpl::GetBandImageResampled";

    if (!valid) {
        // No box: the band at its native size.
        std::int32_t nativeWidth = std::min(OutputSide(width * std::fabs(scale[0]) / resolution), width);
        std::int32_t nativeHeight = std::min(OutputSide(height * std::fabs(scale[1]) / resolution), height);
        // Only the log uses these two sizes; the image returned keeps its own pixels.
        Platform::Logger::Log(1, function, __FILE__, __LINE__,
                              Core::StringFormat("%s: %d %d", key.c_str(), nativeWidth, nativeHeight).c_str());
        return image;
    }

    Platform::Logger::Log(1, function, __FILE__, __LINE__,
                          Core::StringFormat("%s: %d %d", key.c_str(), outWidth, outHeight).c_str());

    // Resample a window around the box (60 map units more on each side), whose pixels
    // cover whole output pixels, then cut the box's pixels out of it.
    const Box widened{box[0] - 60, box[1] - 60, box[2] + 60, box[3] + 60};
    // The margin gives the resampler real neighbours beyond the edge of the box, and gives
    // AlignedStart room to find a matching edge. At the border of the band the window is clamped
    // and the margin shrinks.
    Window window = PixelWindow(image.GetRaw(), widened, true);
    // The starts have to be settled before the ends, because WholeOutputSpan counts its pixels
    // from the start.
    window.x0 = AlignedStart(window.x0, origin[0], scale[0], box[0], resolution);
    // Rows are anchored at the top of the box, its maximum y. The scale keeps its sign here to
    // locate an edge, while the lengths below need its absolute value.
    window.y0 = AlignedStart(window.y0, origin[1], scale[1], box[3], resolution);
    window.x1 = WholeOutputSpan(window.x0, window.x1, width - 1, std::fabs(scale[0]), resolution);
    window.y1 = WholeOutputSpan(window.y0, window.y1, height - 1, std::fabs(scale[1]), resolution);
    // Where no band pixel edge lies a whole number of output pixels from the box's edge (30 m
    // from a 20 m band), the resampled grid would not start at the box: each output pixel then
    // takes the band pixel under its centre.
    auto onGrid = [resolution](double anchor, double edge) {
        // The same test and tolerance as in AlignedStart, repeated because that function returns
        // its first pixel unchanged when it finds no match.
        const double steps = std::fabs(anchor - edge) / resolution;
        return std::fabs(steps - std::round(steps)) < 1e-6;
    };
    // A 20 m band, 20 m output and a box shifted by 5 m is such a case: the distances are 5, 25,
    // 45 m and so on, never a multiple of 20.
    if (!onGrid(box[0], origin[0] + window.x0 * scale[0]) || !onGrid(box[3], origin[1] + window.y0 * scale[1]))
        return NearestBoxPixels(image.GetRaw(), own.GetRaw(), box, resolution, outWidth, outHeight);
    // Rounded before OutputSide, which truncates: a quotient of 1.9999999 would otherwise give 1
    // pixel instead of 2. Columns 6 to 11 of a 20 m band at 60 m are 120 m, hence 2 pixels.
    std::int32_t spanWidth = OutputSide(std::round((window.x1 - window.x0 + 1) * std::fabs(scale[0]) / resolution));
    std::int32_t spanHeight = OutputSide(std::round((window.y1 - window.y0 + 1) * std::fabs(scale[1]) / resolution));
    // Checked again because the widened window can exceed the limit even if the box itself passed.
    CheckOutputSize(spanWidth, spanHeight);
    Core::Ptr<Pixmill::ITiffImage> resampled;
    Core::Ptr<Core::IErrorCode> error;
    if (!Pixmill_ResampleImageLocal(image.GetRaw(), window.x0, window.y0, window.x1, window.y1, spanWidth, spanHeight,
                                    resampled.GetAddressOf(), error.GetAddressOf()) ||
        !resampled)
        Platform::Logger::Fatal("ZR::Spatial::Raster::Sentinel::impl::SafeImpl::GetBandImageResampled", __FILE__,
                                __LINE__, LibraryError(error, "The band image cannot be resampled"));
    // Drops this reference to the full band before the crop is allocated, so both need not be held
    // at once.
    image = nullptr;

    Core::Ptr<Pixmill::ITransform> grid = TransformOf(resampled.GetRaw());
    double column = 0, row = 0;
    grid->WorldToPixel(box[0], box[3], 0, &column, &row);
    // On the aligned grid the corner falls on a whole pixel apart from floating-point noise;
    // rounding keeps 2.9999999 from becoming 2 and shifting the image by one pixel.
    std::int32_t x0 = ClampPixel(std::round(column), spanWidth - 1);
    std::int32_t y0 = ClampPixel(std::round(row), spanHeight - 1);
    Core::Ptr<Pixmill::ITiffImage> cropped;
    // The end coordinates are inclusive, hence the - 1: 50 pixels from column 3 run to column 52.
    if (!Pixmill_CropImageLocal(resampled.GetRaw(), x0, y0, x0 + outWidth - 1, y0 + outHeight - 1,
                                cropped.GetAddressOf(), error.GetAddressOf()) ||
        !cropped)
        Platform::Logger::Fatal("ZR::Spatial::Raster::Sentinel::impl::SafeImpl::GetBandImageResampled", __FILE__,
                                __LINE__, LibraryError(error, "The band image cannot be cropped"));
    return cropped;
}

// Converts integer samples to physical floats, with scale and offset chosen by the name. Names
// that do not start with AOT, B or WVP, such as the masks, return the same image with no copy
// made.
Core::Ptr<Pixmill::ITiffImage> SafeImpl::HarmonizeValues(const std::string& name, Pixmill::ITiffImage* image) const {
    constexpr const char* function = "ZR::Spatial::Raster::Sentinel::impl::SafeImpl::HarmonizeValues";
    Core::CheckNotNull(image);
    const bool aot = StartsWith(name, "AOT"), boa = StartsWith(name, "B"), wvp = StartsWith(name, "WVP");
    if (!aot && !boa && !wvp)
        return Core::Ptr<Pixmill::ITiffImage>(image);
    // The name decides the scaling, so it has to belong to this product even though the image is
    // supplied by the caller.
    if (!ContainsBand(name)) {
        Platform::Logger::AppResult result(7, function, __FILE__, __LINE__,
                                           "Band identifier %s is invalid and harmonization is not supported for it!",
                                           name.c_str());
        throw std::runtime_error(result.Message);
    }
    // Floating-point samples are taken as already converted, which keeps offset and scale from
    // being applied twice.
    if (image->GetSampleFormat() == 3) {
        Platform::Logger::AppResult result(7, function, __FILE__, __LINE__, "%s", "Band is already harmonized!");
        throw std::runtime_error(result.Message);
    }
    std::int32_t width = image->GetWidth(), height = image->GetHeight();
    CheckOutputSize(width, height);
    Pixmill::TiffImage<float> result = CreateFloatImage(width, height);
    result.GetImage()->SetEpsg(image->GetEpsg());
    Core::Ptr<Pixmill::ITransform> transform;
    // Size, EPSG code and transform are carried over, so the result covers the same ground as the
    // input; a missing transform is tolerated.
    if (image->GetTransform(transform.GetAddressOf()) && transform)
        result.GetImage()->SetTransform(transform.GetRaw());

    const double scale = aot ? aotScale : (boa ? boaScale : wvpScale);
    double offset = 0;
    // Offsets apply only from processing baseline 4 on and are keyed by the first three
    // characters, so "B02" and any longer name starting with it share one entry. Without an entry
    // the offset stays 0.
    if (auto found = addOffsets.find(name.substr(0, 3)); baselineMajor >= 4 && found != addOffsets.end())
        offset = found->second;

    Pixmill::ImageBase source{Core::Ptr<Pixmill::IImage>(image)};
    const std::uint64_t count = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    float* out = reinterpret_cast<float*>(result.GetImage()->GetData(0, 0));
    const std::uint64_t pixelBytes = source.GetAccessor()->pixelBytes;
    const std::uint8_t* data = image->GetData(0, 0);
    // With the data in one run, the whole image is converted in a single call; the pixel size
    // picks the sample type.
    if (data != nullptr && pixelBytes == 1)
        HarmonizePixels<std::uint8_t>(data, 1, count, offset, scale, out);
    else if (data != nullptr && pixelBytes == 2)
        HarmonizePixels<std::uint16_t>(data, 2, count, offset, scale, out);
    else if (data != nullptr && pixelBytes >= 4)
        HarmonizePixels<std::uint32_t>(data, pixelBytes, count, offset, scale, out);
    else {
        // Tiled images and odd pixel sizes: the sample's bytes, up to 32 bits, little-endian.
        const std::uint64_t bytes = std::min<std::uint64_t>(pixelBytes, 4);
        for (std::uint64_t i = 0; i < count; ++i) {
            // Zeroed for each pixel, so the high bytes of a short sample are 0: the three bytes
            // 0x10, 0x27, 0x00 read as 10000.
            std::uint32_t sample = 0;
            std::memcpy(&sample, source.GetPixelAddress(i), bytes);
            HarmonizePixels<std::uint32_t>(reinterpret_cast<const std::uint8_t*>(&sample), 4, 1, offset, scale,
                                           out + i);
        }
    }
    return result.GetImage();
}

// Returns one image per name, in the order of the names and with duplicates kept. Bands come back
// raw or harmonised as the flag says; indices are computed from harmonised bands either way. An
// empty list returns at once, before method and resolution are checked.
std::vector<Core::Ptr<Pixmill::ITiffImage>> SafeImpl::GetBandsOrIndices(const std::vector<std::string>& names,
                                                                        const Box& box, std::int32_t method,
                                                                        double resolution, bool harmonize,
                                                                        const IndexParams& params) const {
    std::vector<Core::Ptr<Pixmill::ITiffImage>> images;
    if (names.empty())
        return images;
    CheckResamplingMethod(method);
    CheckResolution(resolution);
    // Every name is known before anything is read.
    for (const std::string& name : names)
        if (!ContainsBand(name) && FindIndex(name) == nullptr)
            Platform::Logger::Fatal("ZR::Spatial::Raster::Sentinel::impl::SafeImpl::GetBandsOrIndices", __FILE__,
                                    __LINE__, "Band or index with " + name + " does not exists!");

    // Capped first because casting a larger double is undefined. The fraction is dropped, so 20.9
    // m picks files as 20 m does, while the resampling still uses the exact value.
    const std::int32_t metres = static_cast<std::int32_t>(std::min(resolution, double(INT32_MAX)));
    // Keyed by the name as asked for, not by the resolved file key. Holds images as read, so a
    // band can be returned raw and also serve as input to an index.
    std::map<std::string, Core::Ptr<Pixmill::ITiffImage>> read;
    // Kept apart from the raw images, so that a band used by several indices is converted once.
    std::map<std::string, Core::Ptr<Pixmill::ITiffImage>> harmonised;
    auto readBand = [&](const std::string& name) {
        auto found = read.find(name);
        if (found != read.end())
            return found->second;
        Core::Ptr<Pixmill::ITiffImage> image = GetBandImageResampled(ResolveBandName(name, metres), resolution, box);
        read[name] = image;
        return image;
    };
    // Reads the requested bands before any index is computed, so an unreadable one fails early.
    // The next loop depends on this, as its read.at(name) would throw for a band not yet read.
    for (const std::string& name : names)
        if (ContainsBand(name))
            readBand(name);

    const IndexParams defaults;
    for (const std::string& name : names) {
        // A band takes precedence over an index of the same name.
        if (ContainsBand(name)) {
            Core::Ptr<Pixmill::ITiffImage> image = read.at(name);
            // The stored copy spares later indices the conversion: for the names B04 and NDVI with
            // this flag set, NDVI reuses B04 and has only B08 left to read.
            if (harmonize) {
                image = HarmonizeValues(name, image.GetRaw());
                harmonised[name] = image;
            }
            images.push_back(image);
            continue;
        }
        // Cannot be null, because the check at the top admits only names that are a band or an
        // index.
        const IndexEntry* index = FindIndex(name);
        std::map<std::string, Core::Ptr<Pixmill::ITiffImage>> inputs;
        for (const char* band : index->read) {
            std::string b = band;
            if (auto found = harmonised.find(b); found != harmonised.end()) {
                inputs[b] = found->second;
                continue;
            }
            Core::Ptr<Pixmill::ITiffImage> image = readBand(b);
            if (StartsWith(b, "AOT") || StartsWith(b, "WVP")) {
                inputs[b] = image;
            } else if (StartsWith(b, "B")) {
                // Produces a new image, so a raw band already placed in the results is not
                // altered.
                image = HarmonizeValues(b, image.GetRaw());
                harmonised[b] = image;
                inputs[b] = image;
            } else {
                // Masks carry no scale or offset, but the formulas take 32-bit floats, so only the
                // sample type changes.
                inputs[b] = AsFloatImage(image.GetRaw());
            }
        }
        std::vector<Pixmill::ImageBase> bands;
        // Follows the formula's order rather than the reading order; a swap here would flip the
        // sign of a normalised difference such as NDVI.
        for (const char* band : index->passed)
            bands.emplace_back(Core::Ptr<Pixmill::IImage>(inputs.at(band).GetRaw()));
        Pixmill::ImageBase result =
            CalculateIndex(index->band, std::move(bands), index->callerParams ? params : defaults);
        images.push_back(result.GetImage());
    }
    return images;
}

// Answers false for a null key and for any exception, since no error can be reported. The explicit
// std::string selects the other overload; passing the pointer on would make this one call itself
// without end.
bool SafeImpl::HasBandFile(const char* key) {
    try {
        return key != nullptr && HasBandFile(std::string(key));
    } catch (...) {
        return false;
    }
}

bool SafeImpl::ContainsBand(const char* name) {
    try {
        return name != nullptr && ContainsBand(std::string(name));
    } catch (...) {
        return false;
    }
}

// Looks only among the index files of the product; an index that could be computed but has no file
// gives false.
bool SafeImpl::HasIndexFile(const char* name) {
    try {
        return name != nullptr && indexFiles.count(name) != 0;
    } catch (...) {
        return false;
    }
}

// Resolves as for 10 m, where no key is skipped and B08 stays B08. Failure shows only as false,
// with no reason given. The string is detached, so the caller receives the reference and has to
// release it.
bool SafeImpl::ResolveBandName(const char* name, Data::Interfaces::IString** out) {
    try {
        Core::CheckNotNull(name);
        Core::CheckOutPointer(out);
        *out = MakeString(ResolveBandName(std::string(name), 10)).Detach();
        return true;
    } catch (...) {
        return false;
    }
}

// The qualified call reaches the free function; the bare name would find this member instead. The
// value 0 stands for a failed call.
float SafeImpl::GetIndexResolution(const char* name, Core::IErrorCode** error) {
    return Core::CallBoundary(
        error,
        [&] {
            Core::CheckNotNull(name);
            return Sentinel::GetIndexResolution(name);
        },
        0.0f);
}

// Expects an exact file key, while GetBandImageByName also accepts a loose name. The image keeps
// its native size, and its reference passes to the caller.
bool SafeImpl::GetBandImage(const char* key, Pixmill::ITiffImage** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(key);
        Core::CheckOutPointer(out);
        *out = OpenBandImage(key).Detach();
        return true;
    });
}

bool SafeImpl::GetIndexImage(const char* name, Pixmill::ITiffImage** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckOutPointer(out);
        *out = OpenIndexImage(name).Detach();
        return true;
    });
}

// Resolving for 10 m considers files of every resolution, so the order of the known keys decides.
bool SafeImpl::GetBandImageByName(const char* name, Pixmill::ITiffImage** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckOutPointer(out);
        *out = OpenBandImage(ResolveBandName(std::string(name), 10)).Detach();
        return true;
    });
}

// The name is used directly as a file key, without ResolveBandName, so a loose name ends in "Band
// not found in dataset!". Without a box the native image is returned.
bool SafeImpl::GetResampledBandImage(const char* name, std::int32_t method, double resolution,
                                     ZR::Interfaces::IBoundingBox2d* box, Pixmill::ITiffImage** out,
                                     Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckOutPointer(out);
        CheckResamplingMethod(method);
        *out = GetBandImageResampled(name, resolution, ToBox(box)).Detach();
        return true;
    });
}

// A band is cropped at its native resolution, without resampling or harmonising. An index is
// computed at the resolution GetIndexResolution reports, which throws for an unknown name.
bool SafeImpl::GetBandOrIndexImage(const char* name, ZR::Interfaces::IBoundingBox2d* box, const IndexParams* params,
                                   Pixmill::ITiffImage** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckOutPointer(out);
        const std::string text = name;
        const Box values = ToBox(box);
        if (ContainsBand(text)) {
            Core::Ptr<Pixmill::ITiffImage> image = OpenBandImage(ResolveBandName(text, 10));
            // Not widened, so pixels only partly inside the box are left out. Without a box the
            // extreme corners from ToBox clamp to the borders, and the crop spans the whole image.
            Window window = PixelWindow(image.GetRaw(), values, false);
            Core::Ptr<Pixmill::ITiffImage> cropped;
            Core::Ptr<Core::IErrorCode> cropError;
            if (!Pixmill_CropImageLocal(image.GetRaw(), window.x0, window.y0, window.x1, window.y1,
                                        cropped.GetAddressOf(), cropError.GetAddressOf()) ||
                !cropped)
                Platform::Logger::Fatal("ZR::Spatial::Raster::Sentinel::impl::SafeImpl::GetBandOrIndexImage", __FILE__,
                                        __LINE__, LibraryError(cropError, "The band image cannot be cropped"));
            *out = cropped.Detach();
            return true;
        }
        const IndexParams defaults;
        // One name gives exactly one image, so front() is valid below.
        auto images = GetBandsOrIndices({text}, values, 1, Sentinel::GetIndexResolution(text), false,
                                        params != nullptr ? *params : defaults);
        *out = images.front().Detach();
        return true;
    });
}

// Needs no boundary of its own, because the method it forwards to has one; bands come back with
// their raw samples.
bool SafeImpl::GetImage(const char* name, ZR::Interfaces::IBoundingBox2d* box, std::int32_t method, double resolution,
                        const IndexParams* params, Pixmill::ITiffImage** out, Core::IErrorCode** error) {
    return GetImageWithOptions(name, box, method, resolution, false, params, out, error);
}

bool SafeImpl::GetImageWithOptions(const char* name, ZR::Interfaces::IBoundingBox2d* box, std::int32_t method,
                                   double resolution, bool harmonize, const IndexParams* params,
                                   Pixmill::ITiffImage** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckOutPointer(out);
        CheckResamplingMethod(method);
        const IndexParams defaults;
        auto images = GetBandsOrIndices({std::string(name)}, ToBox(box), method, resolution, harmonize,
                                        params != nullptr ? *params : defaults);
        *out = images.front().Detach();
        return true;
    });
}

// Opens the band to obtain the transform, so the origin is the product's where one is set. A band
// without a transform is no failure: the call returns true and assigns nothing to the out-pointer.
bool SafeImpl::GetBandTransform(const char* key, Pixmill::ITransform** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(key);
        Core::CheckOutPointer(out);
        Core::Ptr<Pixmill::ITiffImage> image = OpenBandImage(key);
        Core::Ptr<Pixmill::ITransform> transform;
        if (image->GetTransform(transform.GetAddressOf()))
            *out = transform.Detach();
        return true;
    });
}

// Works on an image the caller already holds. For names that are not harmonised the out-pointer
// receives the input image itself, with a reference of its own to release.
bool SafeImpl::HarmonizeImage(const char* name, Pixmill::ITiffImage* image, Pixmill::ITiffImage** out,
                              Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckNotNull(image);
        Core::CheckOutPointer(out);
        *out = HarmonizeValues(name, image).Detach();
        return true;
    });
}

// The list version of GetImageWithOptions: asking for several names in one call shares the bands
// read and harmonised between them, which separate calls cannot do.
bool SafeImpl::GetImages(Data::Interfaces::IObjectList* names, ZR::Interfaces::IBoundingBox2d* box, std::int32_t method,
                         double resolution, bool harmonize, const IndexParams* params,
                         Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(names);
        Core::CheckOutPointer(out);
        CheckResamplingMethod(method);
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < names->GetCount(); ++i) {
            // The text is copied into a std::string, because the string object is held only for
            // this round of the loop. A null entry stops the whole call.
            Core::Ptr<Data::Interfaces::IString> text(names->GetAt(i));
            if (!text)
                throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                         Core::TypeName<Data::Interfaces::IString>());
            const char* utf8 = text->GetUtf8();
            texts.emplace_back(utf8 != nullptr ? utf8 : "");
        }
        const IndexParams defaults;
        auto images =
            GetBandsOrIndices(texts, ToBox(box), method, resolution, harmonize, params != nullptr ? *params : defaults);
        auto list = MakeObjectList();
        // Keeps the order of the names, so entry i of the result belongs to name i; an empty input
        // list gives an empty result list.
        for (const auto& image : images)
            list->Add(image.GetRaw());
        *out = list.Detach();
        return true;
    });
}

} // namespace ZR::Spatial::Raster::Sentinel::impl

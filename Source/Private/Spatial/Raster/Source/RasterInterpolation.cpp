/*
 * Fills no-data pixels from their neighbours by inverse distance weighting, and reads images at
 * fractional positions with bilinear and bicubic kernels. InterpolateImage picks the path by pixel
 * layout: 32-bit float images are filled in place, other single-band images go through a float
 * view and are written back, and RGBA images yield a new image. Both fillers list the gaps first
 * and compute them in parallel from the unfilled pixels, so that one filled gap does not feed
 * another. The two kernel readers stand apart from this and share Position and Read.
 */
#include <ZR/Spatial/Raster/RasterInterpolation.h>

#include <Core/Ptr.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Platform/Logger.h>
#include <Platform/Threading/ParallelFor.h>
#include <ZR/Spatial/Raster/RasterUtils.h>
#include <ZR/Spatial/Raster/RowParallelism.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace ZR::Spatial::Raster::RasterUtils {

namespace {

using Pixmill::PixelDataRGBA8;

struct Gap {
    std::int32_t column;
    std::int32_t row;
};

// value means something only when found is true; a gap without a result keeps its no-data pixel.
struct GapResult {
    float value = 0.0f;
    bool found = false;
};

// Gaps of a single-channel image are computed in parallel above this count.
constexpr std::size_t kSerialGaps = 50;

// The NaN test is needed beside the comparison, because NaN equals nothing, itself included. NaN
// therefore counts as missing even when noData is an ordinary number.
bool IsMissing(float value, float noData) { return value == noData || std::isnan(value); }

// A colour sample's fill value truncated to an integer; a value within rounding error of
// an integer (a mean of 50s computed as 49.999...) counts as that integer.
std::int64_t TruncateSample(double value) {
    const double nearest = std::round(value);
    // The tolerance grows with the value but is at least 1e-9. Near 50 it is 5e-8, so 49.99 still
    // truncates to 49.
    if (std::fabs(value - nearest) <= 1e-9 * std::max(1.0, std::fabs(nearest)))
        return static_cast<std::int64_t>(nearest);
    return static_cast<std::int64_t>(value);
}

// The z the transform returns is dropped, so distances between samples are measured in x and y
// only.
void PixelToWorld(const Pixmill::ITransform* transform, double column, double row, double& x, double& y) {
    if (transform == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Pixmill::ITransform>());
    double z = 0.0;
    transform->PixelToWorld(column, row, &x, &y, &z);
}

// One gap of a single-channel image. The window grows from the minimum radius; each row
// remembers the columns already read in it, so that every pixel is read once unless its
// row was cut short (then it is read again at the next radius).
GapResult FillGap(const Pixmill::TiffImage<float>& image, const Pixmill::ITransform* transform, const Gap& gap,
                  float noData, std::int32_t minimumRadius, std::int32_t maximumRadius, double threshold) {
    GapResult result;
    const std::int32_t width = image.Width(), height = image.Height();
    // Beyond the image's larger side the clipped window stops growing, and so does the result.
    const std::int64_t largest = std::max(width, height);
    const std::int64_t lastRadius = std::min<std::int64_t>(maximumRadius, largest);
    std::int64_t radius = std::max<std::int32_t>(minimumRadius, 0);
    // A negative maximumRadius also leaves here, so lastRadius is at least 0 when it sizes the
    // table of rows below.
    if (radius > lastRadius)
        return result;
    // The columns first to last, both inclusive, already read in one row. The initial 1 and 0 form
    // an empty range, which no column matches.
    struct Read {
        std::int64_t first = 1;
        std::int64_t last = 0;
    };
    // Rows from gap.row - lastRadius.
    std::vector<Read> read(static_cast<std::size_t>(2 * lastRadius + 1));
    std::vector<InterpolationSample> samples;
    // Starts at -1 because the gap lies in its own window and is counted as missing too; once it
    // is read, the count covers its neighbours alone.
    std::int64_t noDataCount = -1;
    for (; radius <= lastRadius; ++radius) {
        const std::int64_t x0 = std::max<std::int64_t>(0, gap.column - radius);
        const std::int64_t x1 = std::min<std::int64_t>(width - 1, gap.column + radius);
        const std::int64_t y0 = std::max<std::int64_t>(0, gap.row - radius);
        const std::int64_t y1 = std::min<std::int64_t>(height - 1, gap.row + radius);
        // The number of missing neighbours the clipped window may hold. With a threshold of 0.375,
        // a full 3 x 3 window gives 3.375 and so allows three, while a 2 x 2 window in an image
        // corner gives 1.5 and allows one.
        const double limit = double(y1 - y0 + 1) * double(x1 - x0 + 1) * threshold;
        bool cut = false;
        for (std::int64_t y = y0; y <= y1 && !cut; ++y) {
            // The table starts at gap.row - lastRadius, which may lie above the image: for gap.row
            // = 5 and lastRadius = 2, rows 3 to 7 use entries 0 to 4.
            Read& row = read[static_cast<std::size_t>(y - (gap.row - lastRadius))];
            for (std::int64_t x = x0; x <= x1; ++x) {
                if (x >= row.first && x <= row.last)
                    continue;
                const float value = image.GetPixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
                if (IsMissing(value, noData)) {
                    ++noDataCount;
                } else if (double(noDataCount) <= limit) {
                    samples.push_back({double(x), double(y), double(value)});
                } else {
                    cut = true;
                    break;
                }
            }
            if (!cut) {
                // An empty range must take x0 outright. Its placeholder first of 1 would otherwise
                // win over an x0 of 4 and mark columns 1 to 3 as read, though they were not.
                row.first = std::min(row.first > row.last ? x0 : row.first, x0);
                row.last = std::max(row.last, x1);
            }
        }
        // Two samples are the least a gap is filled from. With fewer, or with too many missing
        // pixels, the next radius is tried, and the gap stays open once lastRadius is passed.
        if (double(noDataCount) <= limit && samples.size() >= 2) {
            std::vector<InterpolationSample> world(samples.size());
            // Samples are kept in pixel coordinates while the window grows and are converted only
            // when they are used. Weighting then follows world distances, so pixels that are not
            // square are weighted by their true spacing.
            for (std::size_t i = 0; i < samples.size(); ++i) {
                world[i].value = samples[i].value;
                PixelToWorld(transform, samples[i].x, samples[i].y, world[i].x, world[i].y);
            }
            double x = 0.0, y = 0.0, value = 0.0;
            PixelToWorld(transform, gap.column, gap.row, x, y);
            if (InverseDistanceWeighting(world, x, y, value)) {
                result.value = static_cast<float>(value);
                result.found = true;
            }
            return result;
        }
    }
    return result;
}

template <class T>
void StoreRounded(std::uint8_t* at, float value) {
    T sample{};
    if constexpr (std::is_floating_point_v<T>) {
        sample = static_cast<T>(value);
    } else {
        const double low = double(std::numeric_limits<T>::lowest()), high = double(std::numeric_limits<T>::max());
        // Rounds halves away from zero and clamps to the sample type's range: for an 8-bit
        // unsigned sample 2.5 becomes 3, 300 becomes 255 and -4 becomes 0.
        sample = static_cast<T>(std::clamp(std::round(double(value)), low, high));
    }
    // Copied as bytes, since the address need not be aligned for T.
    std::memcpy(at, &sample, sizeof sample);
}

// Writes the values of the pixels `filled` tells into the single-band image in its own
// sample type; the others keep the image's pixel.
template <class Filled>
void WriteBackValues(const Pixmill::TiffImage<float>& values, Pixmill::ITiffImage* image, Filled filled) {
    // Must succeed before GetData is used; when it fails, nothing has been written yet.
    if (!image->PrepareImage())
        throw std::runtime_error("Pixels of a tiled image cannot be written!");
    std::uint8_t* data = image->GetData(0, 0);
    const std::int32_t bits = image->GetBitsPerSample();
    const std::uint16_t format = image->GetSampleFormat();
    const std::uint64_t count = std::uint64_t(image->GetWidth()) * std::uint64_t(image->GetHeight());
    if (data == nullptr)
        throw std::runtime_error("The image's pixels are not held in memory");
    const std::uint64_t bytes = std::uint64_t(bits / 8);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!filled(i))
            continue;
        const float value = values.GetPixel(i);
        // Pixels are taken to follow one another without padding between rows, so pixel i starts i
        // * bytes after the first.
        std::uint8_t* at = data + i * bytes;
        // Format 3 is floating point and 2 is signed integer; what matches neither is stored as
        // unsigned by its width. Images of 32-bit floats do not come here from InterpolateImage,
        // which fills them in place.
        if (format == 3 && bits == 64)
            StoreRounded<double>(at, value);
        else if (format == 2 && bits == 8)
            StoreRounded<std::int8_t>(at, value);
        else if (format == 2 && bits == 16)
            StoreRounded<std::int16_t>(at, value);
        else if (format == 2 && bits == 32)
            StoreRounded<std::int32_t>(at, value);
        else if (format == 2 && bits == 64)
            StoreRounded<std::int64_t>(at, value);
        else if (bits == 8)
            StoreRounded<std::uint8_t>(at, value);
        else if (bits == 16)
            StoreRounded<std::uint16_t>(at, value);
        else if (bits == 32)
            StoreRounded<std::uint32_t>(at, value);
        else if (bits == 64)
            StoreRounded<std::uint64_t>(at, value);
        else
            throw std::runtime_error("Image type not yet supported!");
    }
}

[[noreturn]] void ThrowUnsupported() {
    const char* message = "Image type not yet supported!";
    Platform::Logger::Log(7, "ZR::Spatial::Raster::RasterUtils::InterpolateImage", __FILE__, 644, message);
    Platform::Logger::LogStackTrace();
    throw std::runtime_error(message);
}

// Packs the four channels into one number so that a pixel is compared with the no-data value in
// one step. The number depends on the machine's byte order, except for patterns such as 0, which
// InterpolateImage passes: it matches only a pixel with all four channels zero, so opaque black is
// no gap.
std::uint32_t Pattern(const PixelDataRGBA8& pixel) {
    std::uint32_t value = 0;
    std::memcpy(&value, &pixel, sizeof value);
    return value;
}

// Read clamps indexes to the range 0 to side - 1, which is a valid range only when both sides are
// at least 1.
void CheckPixels(std::int32_t width, std::int32_t height) {
    if (width < 1 || height < 1)
        throw std::runtime_error("The image has no pixels");
}

} // namespace

// Weights each sample by one over its squared distance and normalises by the total. Values 10 at
// distance 1 and 20 at distance 2 get weights 1 and 0.25, hence 0.8 * 10 + 0.2 * 20 = 12. Without
// samples it returns false and leaves value as it was.
bool InverseDistanceWeighting(const std::vector<InterpolationSample>& samples, double x, double y, double& value) {
    if (samples.empty())
        return false;
    constexpr double epsilon = std::numeric_limits<double>::epsilon();
    std::vector<double> inverse(samples.size());
    double total = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double dx = x - samples[i].x, dy = y - samples[i].y;
        // The floor avoids a division by zero for a sample lying on the target point; its weight
        // is then so large that it decides the result.
        const double distance = std::max(std::sqrt(dx * dx + dy * dy), epsilon);
        inverse[i] = 1.0 / (distance * distance);
        total += inverse[i];
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        sum += inverse[i] / total * samples[i].value;
    value = sum;
    return true;
}

FillReport InterpolateNoData(Pixmill::TiffImage<float>& image, float noDataValue, std::int32_t minimumRadius,
                             std::int32_t maximumRadius, double threshold) {
    const std::int32_t width = image.Width(), height = image.Height();
    // Only a NaN no-data value makes NaN pixels gaps. With an ordinary one they are left unfilled,
    // though FillGap still counts them as missing neighbours.
    const bool nanIsNoData = std::isnan(noDataValue);
    std::vector<Gap> gaps;
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            const float value = image.GetPixel(x, y);
            if (value == noDataValue || (nanIsNoData && std::isnan(value)))
                gaps.push_back({x, y});
        }
    FillReport report;
    report.gaps = gaps.size();
    if (gaps.empty())
        return report;
    Core::Ptr<Pixmill::ITransform> transform;
    image.GetImage()->GetTransform(transform.GetAddressOf());
    std::vector<GapResult> results(gaps.size());
    // Workers only read the image, and each writes its own element of results. The pixels are set
    // after the loop, so the outcome does not depend on the order or number of threads.
    auto body = [&](std::size_t i) {
        results[i] = FillGap(image, transform.GetRaw(), gaps[i], noDataValue, minimumRadius, maximumRadius, threshold);
    };
    // A tiled image's accessor keeps one tile at a time and is read by one thread only.
    const bool parallel = gaps.size() > kSerialGaps && !image.GetAccessor()->readOnly;
    Platform::Threading::ParallelFor(gaps.size(), parallel ? GetRowParallelism() : 1u, body);
    for (std::size_t i = 0; i < gaps.size(); ++i)
        if (results[i].found) {
            image.SetPixel(gaps[i].column, gaps[i].row, results[i].value);
            ++report.filled;
        }
    return report;
}

// Fills from the 3 x 3 window alone, with no growing radius, and gives the result in a clone.
// Reads go to the original image and writes to output.
Pixmill::TiffImage<PixelDataRGBA8> InterpolateNoDataRgba(const Pixmill::TiffImage<PixelDataRGBA8>& image,
                                                         std::uint32_t noData, double threshold, FillReport* report) {
    const std::int32_t width = image.Width(), height = image.Height();
    std::vector<Gap> gaps;
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            if (Pattern(image.GetPixel(x, y)) == noData)
                gaps.push_back({x, y});
    Pixmill::TiffImage<PixelDataRGBA8> output = image.Clone();
    Core::Ptr<Pixmill::ITransform> transform;
    // An image without a transform gets one made from fixed parameters, so its gaps can still be
    // weighted by distance.
    if (!image.GetImage()->GetTransform(transform.GetAddressOf()) || !transform) {
        transform = nullptr;
        if (!CreateTransformFromParams(1, 1, 0, 0, 0, 0, transform.GetAddressOf()) || !transform)
            Core::detail::ThrowNull(Core::TypeName<Pixmill::ITransform>());
    }
    const std::size_t hardware = std::max(1u, GetRowParallelism());
    // Adds a thread only per kSerialGaps gaps. With 101 gaps and 8 hardware threads, 101 / 50
    // gives 2 threads and chunks of 50; rounding up makes 3 chunks, the last with one gap. Without
    // gaps there are 0 chunks and the clone is returned unchanged.
    const std::size_t threads = std::min(hardware, std::max<std::size_t>(1, gaps.size() / kSerialGaps));
    const std::size_t chunk = std::max<std::size_t>(1, gaps.size() / threads);
    const std::size_t chunks = (gaps.size() + chunk - 1) / chunk;
    const Core::Ptr<Pixmill::ITiffImage> sourceImage = image.GetImage();
    std::atomic<std::uint64_t> filled{0};
    auto body = [&](std::size_t index) {
        // Each chunk reads through its own accessor, so tiled sources are safe too.
        Pixmill::TiffImage<PixelDataRGBA8> source;
        source.SetImage(sourceImage);
        const std::size_t end = std::min(gaps.size(), (index + 1) * chunk);
        std::vector<InterpolationSample> lists[4];
        for (std::size_t g = index * chunk; g < end; ++g) {
            const Gap gap = gaps[g];
            for (auto& list : lists)
                list.clear();
            // Starts at -1 to offset the gap itself, as in FillGap.
            std::int64_t count = -1;
            const std::int32_t x0 = std::max(0, gap.column - 1), x1 = std::min(width - 1, gap.column + 1);
            const std::int32_t y0 = std::max(0, gap.row - 1), y1 = std::min(height - 1, gap.row + 1);
            for (std::int32_t x = x0; x <= x1; ++x)
                for (std::int32_t y = y0; y <= y1; ++y) {
                    const PixelDataRGBA8 pixel = source.GetPixel(x, y);
                    if (Pattern(pixel) == noData) {
                        ++count;
                        continue;
                    }
                    double wx = 0, wy = 0;
                    PixelToWorld(transform.GetRaw(), x, y, wx, wy);
                    const std::uint8_t values[4] = {pixel.r, pixel.g, pixel.b, pixel.a};
                    for (int s = 0; s < 4; ++s)
                        lists[s].push_back({wx, wy, double(values[s])});
                }
            const double cells = double(y1 - y0 + 1) * double(x1 - x0 + 1);
            // The comparison is strict here, where FillGap also accepts equality. At 0.375 a full
            // window passes with three missing neighbours (3 / 9) and fails with four (4 / 9). One
            // valid neighbour can be enough, as in an image of two pixels, where FillGap asks for
            // two.
            if (!(double(count) / cells < threshold))
                continue;
            double tx = 0, ty = 0;
            PixelToWorld(transform.GetRaw(), gap.column, gap.row, tx, ty);
            std::uint8_t bytes[4];
            bool all = true;
            for (int s = 0; s < 4 && all; ++s) {
                double value = 0;
                // Fails only when the window held no valid pixel, as in a 1 x 1 image; the gap
                // then keeps its pattern.
                all = InverseDistanceWeighting(lists[s], tx, ty, value);
                bytes[s] = static_cast<std::uint8_t>(TruncateSample(value) & 0xFF);
            }
            if (all) {
                output.SetPixel(gap.column, gap.row, PixelDataRGBA8{bytes[0], bytes[1], bytes[2], bytes[3]});
                // Relaxed order is enough, as this is a plain count that is read after the loop
                // has ended.
                filled.fetch_add(1, std::memory_order_relaxed);
            }
        }
    };
    Platform::Threading::ParallelFor(chunks, static_cast<unsigned>(threads), body);
    if (report != nullptr)
        *report = {gaps.size(), filled.load()};
    return output;
}

Pixmill::TiffImage<float> FloatValues(Pixmill::ITiffImage* image) {
    if (image == nullptr)
        throw std::runtime_error("pImage = null");
    // A 32-bit float image is wrapped directly, so writing to the result changes the caller's
    // image. Other layouts give separate float values, taken from the first plane only.
    if (image->GetSamplesPerPixel() == 1 && image->GetSampleFormat() == 3 && image->GetBitsPerSample() == 32)
        return Pixmill::TiffImage<float>(Core::Ptr<Pixmill::IImage>(image));
    auto planes = ExtractPlanesF32(Core::Ptr<Pixmill::IImage>(image), false);
    if (planes.empty())
        throw std::runtime_error(Core::StringFormat("The pixels of an image of %d samples of %d bits (sample format "
                                                    "%d) cannot be read as values",
                                                    image->GetSamplesPerPixel(), image->GetBitsPerSample(),
                                                    int(image->GetSampleFormat())));
    Pixmill::TiffImage<float> values;
    values.SetImage(planes.front().second.GetImage());
    return values;
}

// Single-band images are changed in place and returned; an RGBA image is left alone and the filled
// one is new, so callers must use the returned pointer. The report is not written when an
// exception leaves this function.
Core::Ptr<Pixmill::ITiffImage> InterpolateImage(Pixmill::ITiffImage* image, FillReport* report) {
    FillReport done;
    const auto told = [&] {
        if (report != nullptr)
            *report = done;
    };
    if (image == nullptr)
        throw std::runtime_error("pImage = null");
    // The layout is read from the image itself, which leaves its sample format as it is.
    const std::int32_t samples = image->GetSamplesPerPixel();
    const std::int32_t bits = image->GetBitsPerSample();
    const Core::Ptr<Pixmill::ITiffImage> held(image);
    if (samples == 1 && image->GetSampleFormat() == 3 && bits == 32) {
        // The gaps are the image's declared no-data pixels, else the not-a-number ones.
        float noData = std::numeric_limits<float>::quiet_NaN();
        if (auto* image2 = dynamic_cast<Pixmill::ITiffImage2*>(image); image2 != nullptr && image2->HasNoData())
            noData = static_cast<float>(image2->GetNoData());
        Pixmill::TiffImage<float> view{Core::Ptr<Pixmill::IImage>(held)};
        // Radius 1 and 0.375 allow three missing neighbours in a full window, so one call closes
        // small holes only. In a 3 x 3 hole the four corners are filled, having three missing
        // neighbours each, while the edge pixels have five and stay open.
        done = InterpolateNoData(view, noData, 1, 1, 0.375);
        told();
        return held;
    }
    if (samples == 1) {
        // Other single-band images are filled through their values as floats (no-data
        // pixels not a number) and written back in their own type, rounded and clamped.
        Pixmill::TiffImage<float> values = FloatValues(image);
        float noData = std::numeric_limits<float>::quiet_NaN();
        if (auto* image2 = dynamic_cast<Pixmill::ITiffImage2*>(image);
            image2 != nullptr && image2->HasNoData() && image->GetSampleFormat() == 3)
            noData = static_cast<float>(image2->GetNoData());
        const auto isGap = [noData](float value) { return std::isnan(value) || value == noData; };
        const std::uint64_t count = std::uint64_t(values.Width()) * std::uint64_t(values.Height());
        // The gaps must be noted before the fill, which overwrites the values that mark them.
        std::vector<bool> gaps(count);
        for (std::uint64_t i = 0; i < count; ++i)
            gaps[i] = isGap(values.GetPixel(i));
        done = InterpolateNoData(values, noData, 1, 1, 0.375);
        told();
        // Writes only pixels that were gaps and now hold a value. The others must not pass through
        // float: a 32-bit 16777217 would come back as 16777216.
        WriteBackValues(values, image, [&](std::uint64_t i) { return gaps[i] && !isGap(values.GetPixel(i)); });
        return held;
    }
    if (samples == 4 && bits == 8) {
        Pixmill::TiffImage<PixelDataRGBA8> view{Core::Ptr<Pixmill::IImage>(held)};
        return InterpolateNoDataRgba(view, 0, 0.375, report).GetImage();
    }
    ThrowUnsupported();
}

namespace {

// The base pixel, which is the upper left of the four nearest, and the fractions from 0 to 1
// towards the next column and row.
struct KernelPosition {
    std::int32_t column;
    std::int32_t row;
    double tx;
    double ty;
};

// Clamps the coordinates to the image and splits them into a base pixel and fractions.
// The base stays one pixel from the last column and row, where there is one; the fraction is
// then taken from that base and held at 1, so the last column and row read their own pixels.
KernelPosition Position(std::int32_t width, std::int32_t height, double x, double y) {
    const double cx = x > width ? double(width) : (x < 0 ? 0.0 : x);
    const double cy = y > height ? double(height) : (y < 0 ? 0.0 : y);
    auto base = [](double value, std::int32_t side) {
        // For a width of 4 the base is at most 2: x = 3 gives base 2 and fraction 1, which reads
        // column 3, and x = 4 gives the same. A side of one pixel has base 0, and Read turns its
        // missing neighbour into that same pixel.
        const double upper = double(std::max(side - 2, 0));
        return static_cast<std::int32_t>(std::clamp(std::trunc(value), 0.0, upper));
    };
    auto fraction = [](double value, std::int32_t index) { return std::min(value - double(index), 1.0); };
    const std::int32_t column = base(cx, width), row = base(cy, height);
    return {column, row, fraction(cx, column), fraction(cy, row)};
}

// Indexes outside the image read the nearest edge pixel, so the kernels can ask for neighbours
// beyond the border.
float Read(const Pixmill::TiffImage<float>& image, std::int32_t column, std::int32_t row) {
    return image.GetPixel(std::clamp(column, 0, image.Width() - 1), std::clamp(row, 0, image.Height() - 1));
}

// Cubic through four evenly spaced values, giving p1 at t = 0 and p2 at t = 1. Between them it can
// leave the range of its inputs: 0, 0, 0, 100 at t = 0.5 gives -6.25.
double Cubic(double p0, double p1, double p2, double p3, double t) {
    return t * t * (p0 - 2.5 * p1 + 2 * p2 - 0.5 * p3) + t * t * t * (1.5 * p1 - 0.5 * p0 - 1.5 * p2 + 0.5 * p3) +
           t * (0.5 * p2 - 0.5 * p0) + p1;
}

} // namespace

// Blends along the two rows, then between them: 10 and 20 above 30 and 40, with tx = 0.5 and ty =
// 0.25, give 15 and 35, then 20. No-data is not looked for: a declared value is blended like any
// other, and a NaN neighbour makes the result NaN even at zero weight.
float BilinearInterpolate(const Pixmill::TiffImage<float>& image, double x, double y) {
    const std::int32_t width = image.Width(), height = image.Height();
    CheckPixels(width, height);
    if (std::isnan(x) || std::isnan(y))
        return std::numeric_limits<float>::quiet_NaN();
    const KernelPosition p = Position(width, height, x, y);
    const double p00 = Read(image, p.column, p.row), p10 = Read(image, p.column + 1, p.row);
    const double p01 = Read(image, p.column, p.row + 1), p11 = Read(image, p.column + 1, p.row + 1);
    const double top = p00 + p.tx * (p10 - p00);
    const double bottom = p01 + p.tx * (p11 - p01);
    return static_cast<float>(top + p.ty * (bottom - top));
}

float BicubicInterpolate(const Pixmill::TiffImage<float>& image, double x, double y) {
    const std::int32_t width = image.Width(), height = image.Height();
    CheckPixels(width, height);
    // Clamping lets NaN through, and Position could not convert it to a pixel index.
    if (std::isnan(x) || std::isnan(y))
        return std::numeric_limits<float>::quiet_NaN();
    const KernelPosition p = Position(width, height, x, y);
    double q[4];
    // Reduces rows p.row - 1 to p.row + 2 to one value each at tx, then runs the same cubic down
    // those four at ty.
    for (std::int32_t j = 0; j < 4; ++j) {
        const std::int32_t row = p.row - 1 + j;
        q[j] = Cubic(Read(image, p.column - 1, row), Read(image, p.column, row), Read(image, p.column + 1, row),
                     Read(image, p.column + 2, row), p.tx);
    }
    return static_cast<float>(Cubic(q[0], q[1], q[2], q[3], p.ty));
}

} // namespace ZR::Spatial::Raster::RasterUtils

/*
 * Renders raster values as images of four-byte pixels, either for one raster object or for a whole
 * layer. An object's values are optionally equalised, scaled between limits and coloured through a
 * palette, a single channel, a fixed colour or a callback; its constructor already does this. A
 * layer is drawn when Visualize is called: it either packs its channel objects into the bytes of
 * one image or renders its visible objects one by one and blends them in layer order. Values are
 * read through FloatValues and finished pixels go out through PixelWriter, so both routes share
 * the same handling of pixel sizes and tiled images. Hidden pixels keep their colour bytes and
 * lose just their alpha, which is what blending weighs by.
 */
#include <ZR/Spatial/Raster/RasterVisualization.h>

#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <ZR/Data/ColorMap.h>
#include <ZR/Spatial/Raster/RasterUtils.h>
#include <ZR/Spatial/Raster/RowParallelism.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace ZR::Spatial::Raster {

namespace {

// Range scans start with the minimum at the largest float and the maximum at the lowest, so a scan
// that accepts no value ends with minimum above maximum.
constexpr float kFloatMax = std::numeric_limits<float>::max();
constexpr float kFloatLowest = std::numeric_limits<float>::lowest();
// Measured in pixels: a computed column of 2.9999999999 becomes 3.0000000009 and truncates to 3
// instead of 2.
constexpr double kEdgeSlack = 1e-9;
constexpr const char* kObjectFunction = "ZR::Spatial::Raster::RasterObjectVisualization::Visualize";

std::uint64_t PixelCount(const Pixmill::ImageBase& image) {
    // Negative sizes count as zero, and the product is formed in 64 bits so that large images do
    // not overflow it.
    return std::uint64_t(std::max(image.Width(), 0)) * std::uint64_t(std::max(image.Height(), 0));
}

// A colour component (0 to 1, scaled by 255) as a byte: truncated, and held within
// 0..255 so that components outside 0..1 or not numbers never wrap.
std::uint8_t ToByte(float scaled) {
    // The negated comparison also catches NaN, whose conversion to an integer would be undefined.
    // In the normal range 127.5 becomes 127.
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<std::uint8_t>(static_cast<int>(scaled));
}

// Red takes the lowest byte and alpha the highest. Opaque red is 0xFF0000FF, or 0xFFFF0000 with
// red and blue swapped.
std::uint32_t Pack(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a, bool swap) {
    if (swap)
        std::swap(r, b);
    return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 | std::uint32_t(a) << 24;
}

// Writes whole pixels of an RGBA output image: the pixel is cleared and the first
// min(pixel size, 4) bytes of the value copied.
class PixelWriter {
public:
    // The accessor is borrowed from the image, which must outlive the writer. Refusing read-only
    // pixels here means no loop starts writing and then stops halfway.
    explicit PixelWriter(const Pixmill::ImageBase& image) : accessor(image.GetAccessor()) {
        if (accessor->readOnly)
            throw std::runtime_error("Pixels of a tiled image cannot be written!");
        copied = std::min<std::uint64_t>(accessor->pixelBytes, 4);
    }
    void Write(std::uint64_t index, std::uint32_t value) const {
        std::uint8_t* address = accessor->GetPixelAddress(index);
        // A four-byte pixel is fully overwritten by the copy below, so clearing is needed just for
        // other sizes.
        if (accessor->pixelBytes != 4)
            std::memset(address, 0, accessor->pixelBytes);
        std::memcpy(address, &value, copied);
    }
    // Bytes the pixel does not have read as zero, so a three-byte pixel reports alpha 0.
    std::uint32_t Read(std::uint64_t index) const {
        std::uint32_t value = 0;
        std::memcpy(&value, accessor->GetPixelAddress(index), copied);
        return value;
    }

private:
    Pixmill::PixelAccessor* accessor;
    std::uint64_t copied = 4;
};

// The first sample of every pixel as a float: the image's own buffer when it is a
// float image in memory, else a copy.
class FloatValues {
public:
    explicit FloatValues(const Pixmill::ImageBase& image) : count(PixelCount(image)) {
        Pixmill::PixelAccessor* accessor = image.GetAccessor();
        // In this case nothing is copied and the values are the image's own memory, so the image
        // must stay alive and unchanged in size while they are read.
        if (!accessor->readOnly && accessor->data != nullptr && accessor->pixelBytes == 4) {
            values = reinterpret_cast<const float*>(accessor->data);
            return;
        }
        const std::uint64_t bytes = std::min<std::uint64_t>(accessor->pixelBytes, 4);
        copy.assign(count, 0.0f);
        for (std::uint64_t i = 0; i < count; ++i)
            std::memcpy(&copy[i], accessor->GetPixelAddress(i), bytes);
        values = copy.data();
    }
    explicit FloatValues(std::vector<float> owned) : copy(std::move(owned)) {
        count = copy.size();
        values = copy.data();
    }
    float operator[](std::uint64_t i) const { return values[i]; }
    const float* Data() const { return values; }
    std::uint64_t Size() const { return count; }

private:
    std::vector<float> copy;
    // Points into the image or into the vector above. Moving the object keeps it valid, because a
    // moved vector hands over its buffer; a copied object would still point into the buffer of the
    // one it was copied from.
    const float* values = nullptr;
    std::uint64_t count = 0;
};

// Images get their own copy: a transform can be changed in place.
Core::Ptr<Pixmill::ITransform> CloneTransform(const Core::Ptr<Pixmill::ITransform>& transform) {
    Core::Ptr<Pixmill::ITransform> copy;
    if (!transform->Clone(copy.GetAddressOf()) || !copy)
        throw std::runtime_error("Invalid transform!");
    return copy;
}

// The comparison is exact. Transforms that differ by a rounding error count as different grids,
// and ComposeChannels then maps positions pixel by pixel.
bool SameParameters(Pixmill::ITransform* a, Pixmill::ITransform* b) {
    double pa[9] = {}, pb[9] = {};
    a->GetParameters(pa, pa + 3, pa + 6);
    b->GetParameters(pb, pb + 3, pb + 6);
    return a->GetTransformType() == b->GetTransformType() && std::equal(pa, pa + 9, pb);
}

struct NoData {
    // The value below has meaning just when this is set.
    bool declared = false;
    float value = 0.0f;
};

NoData ReadNoData(Pixmill::ITiffImage* image) {
    auto* image2 = Core::PtrCast<Pixmill::ITiffImage2>(image);
    NoData result;
    result.declared = image2->HasNoData();
    // Narrowed to float because it is compared with float pixels: a declared 0.1 would never equal
    // a pixel holding 0.1f if it stayed a double.
    if (result.declared)
        result.value = static_cast<float>(image2->GetNoData());
    return result;
}

// Histogram equalisation of the values: scaled into the bins, replaced by the
// cumulative share of their bin. The source stays untouched.
std::vector<float> Equalize(const FloatValues& source, const NoData& noData, double cutoff, bool showZeroValues) {
    float maximum = kFloatLowest, minimum = kFloatMax;
    const std::uint64_t count = source.Size();
    // No-data is matched by whole part here, so a declared -9999 also keeps -9999.5 out of the
    // range. Such values are left out of the range but are still scaled and counted below.
    const double noDataWhole = std::trunc(double(noData.value));
    for (std::uint64_t i = 0; i < count; ++i) {
        const float v = source[i];
        // Values that are not finite would make the range, and every scaled value, undefined.
        if (!std::isfinite(v))
            continue;
        if (noData.declared && std::trunc(double(v)) == noDataWhole)
            continue;
        maximum = std::max(maximum, v);
        minimum = std::min(minimum, v);
    }
    const float width = maximum - minimum;
    // A range of 0 to 254 gets 256 bins, one of 0 to 255 already gets 65536. Without any accepted
    // value the width is negative infinity, which ends up flat.
    const std::size_t bins = width < 255.0f ? 256 : 65536;
    // A range of zero width (or none at all) puts every value at the bottom of the scale.
    const bool flat = !(width > 0.0f) || !std::isfinite(width);
    // The range is spread over bin positions: with minimum 10, width 100 and 256 bins, the value
    // 60 becomes 127.5 and falls into bin 127.
    std::vector<float> scaled(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const float v = source[i];
        if (std::isnan(v))
            scaled[i] = v;
        else
            scaled[i] = flat ? 0.0f : (v - minimum) / width * float(bins - 1);
    }
    // Infinite values were left out of the range but reach this point, so the position is limited
    // before the cast; positive infinity lands in the last bin, negative infinity and NaN in bin
    // 0.
    auto binOf = [bins](float value) -> std::size_t {
        if (!(value > 0.0f))
            return 0;
        const double whole = std::trunc(double(value));
        return whole >= double(bins - 1) ? bins - 1 : static_cast<std::size_t>(whole);
    };
    std::vector<double> cdf(bins, 0.0);
    for (std::uint64_t i = 0; i < count; ++i)
        cdf[binOf(scaled[i])] += 1.0;
    // Turns counts into running shares of the pixel count. Four pixels in bins 0, 1, 1 and 3 give
    // 0.25, 0.75, 0.75 and 1. Missing values were counted in bin 0 and so are part of the total.
    double sum = 0.0;
    for (double& entry : cdf) {
        sum += count > 0 ? entry / double(count) : 0.0;
        entry = sum;
    }
    // A cutoff of zero or less switches this off. With shares 0.25, 0.75, 0.75, 1 and a cutoff of
    // 0.8, bin 3 drops to 0; bin 0 is exempt.
    if (cutoff > 0.0)
        for (std::size_t j = 1; j < bins; ++j)
            if (cdf[j] > cutoff)
                cdf[j] = 0.0;
    for (std::uint64_t i = 0; i < count; ++i) {
        // Missing values stay missing.
        if (std::isnan(scaled[i]))
            continue;
        const std::size_t bin = binOf(scaled[i]);
        // When zeros are to be hidden, bin 0 keeps its scaled value instead of its share. The
        // minimum therefore stays exactly 0, which the zero test in Visualize can recognise.
        if (bin != 0 || showZeroValues)
            scaled[i] = static_cast<float>(cdf[bin]);
    }
    return scaled;
}

} // namespace

// Throws when the object or its image is absent. Size, transform and reference system are set
// before Visualize runs, so a custom callback receives an output image that is already
// georeferenced.
RasterObjectVisualization::RasterObjectVisualization(Core::Ptr<ZR::Interfaces::IRasterObject> object, bool swapRedBlue)
    : rasterObject(std::move(object)), swapRedBlue(swapRedBlue) {
    if (!rasterObject)
        Core::detail::ThrowNotAccessible(Core::TypeName<ZR::Interfaces::IRasterObject>());
    Pixmill::ITiffImage* source = rasterObject->GetImage();
    if (source == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<Pixmill::ITiffImage>());
    Pixmill::ImageBase sourceImage{Core::Ptr<Pixmill::IImage>(source)};
    outputImage = Pixmill::ImageBase(sourceImage.Width(), sourceImage.Height(), 4);
    Core::Ptr<Pixmill::ITransform> transform;
    if (source->GetTransform(transform.GetAddressOf()) && transform)
        outputImage.GetImage()->SetTransform(CloneTransform(transform).GetRaw());
    CopyImageCrs(source, outputImage.GetImage().GetRaw());
    Visualize();
}

void RasterObjectVisualization::Visualize() {
    ZR::Interfaces::IRasterObject* object = rasterObject.GetRaw();
    Pixmill::ITiffImage* source = object->GetImage();
    if (source == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<Pixmill::ITiffImage>());
    Pixmill::ImageBase sourceImage{Core::Ptr<Pixmill::IImage>(source)};
    const NoData noData = ReadNoData(source);
    const PixelWriter output(outputImage);
    // The source is fetched anew on each run, so the smaller count keeps the loops inside both
    // images if its size has changed since construction.
    const std::uint64_t count = std::min(PixelCount(sourceImage), PixelCount(outputImage));
    const bool showZeroValues = object->IsShowZeroValues();

    if (auto callback = object->GetCustomColorMapCallback()) {
        // The callback supplies the colours, and the pass after it replaces whatever alpha it
        // wrote: 0 for hidden pixels, the object's opacity for the others.
        callback(object, outputImage.GetImage().GetRaw(), object->GetCustomColorMapContext());
        const FloatValues values(sourceImage);
        const float opacity = static_cast<float>(object->GetOpacity());
        const std::uint8_t opaque = ToByte(opacity * 255.0f);
        for (std::uint64_t i = 0; i < count; ++i) {
            const float v = values[i];
            // Infinite values are hidden on this route, whereas the palette route below clamps
            // them to the limits and hides NaN.
            const bool hidden =
                (v == 0.0f && !showZeroValues) || !std::isfinite(v) || (noData.declared && v == noData.value);
            std::uint32_t pixel = output.Read(i);
            std::uint8_t bytes[4];
            std::memcpy(bytes, &pixel, 4);
            bytes[3] = hidden ? 0 : opaque;
            // The callback is not told about the swap, so red and blue are exchanged after it has
            // finished.
            if (swapRedBlue)
                std::swap(bytes[0], bytes[2]);
            std::memcpy(&pixel, bytes, 4);
            output.Write(i, pixel);
        }
        return;
    }

    Core::Ptr<ZR::Interfaces::IColorMap> map;
    if (!object->GetColorMap(map.GetAddressOf()) || !map)
        Core::detail::ThrowNotAccessible(Core::TypeName<ZR::Interfaces::IColorMap>());
    const ZR::Data::ColorMap palette(map.GetRaw());
    // The table holds four runs of n floats: reds, greens, blues, alphas. With n = 3, entry 1 is
    // made of elements 1, 4, 7 and 10.
    const std::vector<float>& table = palette.GetTable();
    const auto n = static_cast<std::size_t>(palette.GetLength());

    const bool equalize = object->IsHistogramEqualizationEnabled();
    const FloatValues values =
        equalize
            ? FloatValues(Equalize(FloatValues(sourceImage), noData, object->GetHistogramCdfCutoff(), showZeroValues))
            : FloatValues(sourceImage);

    const float* staticColor = object->GetStaticColorValue();
    const std::int32_t coloring = object->GetRasterColoring();
    const bool absolute = object->IsAbsoluteValues();
    const float opacity = static_cast<float>(object->GetOpacity());
    float minimum = static_cast<float>(object->GetMinValueLimit());
    float maximum = static_cast<float>(object->GetMaxValueLimit());
    // Equal limits stand for none set. After equalisation the object's limits no longer fit
    // either, as they refer to the original values, so the range is taken from the values
    // themselves.
    if (object->GetMinValueLimit() == object->GetMaxValueLimit() || equalize) {
        minimum = kFloatMax;
        maximum = kFloatLowest;
        for (std::uint64_t i = 0; i < count; ++i) {
            float v = absolute ? std::fabs(values[i]) : values[i];
            // Zeros do not widen the range: values 0, 5 and 10 give limits 5 and 10, and a zero
            // that is shown is clamped to 5.
            if (v == 0.0f || !std::isfinite(v) || (noData.declared && v == noData.value))
                continue;
            maximum = std::max(maximum, v);
            minimum = std::min(minimum, v);
        }
    }
    Platform::Logger::Log(1, kObjectFunction, __FILE__, __LINE__,
                          Core::StringFormat("Image limits: %.2f, %.2f", double(minimum), double(maximum)).c_str());
    Platform::Logger::Log(1, kObjectFunction, __FILE__, __LINE__,
                          Core::StringFormat("Image size: %d, %d", sourceImage.Width(), sourceImage.Height()).c_str());

    const double low = minimum, high = maximum;
    const bool equalLimits = low == high;
    // Maps a value to 0..1 between the limits, which may be reversed to invert the scale: with low
    // 10 and high 0, the value 2.5 gives (2.5 - 10) / (0 - 10) = 0.75.
    auto normalised = [&](float v) {
        double clamped = v;
        if (high >= low)
            clamped = std::max(low, std::min(high, clamped));
        else
            clamped = std::min(low, std::max(high, clamped));
        const double t = (clamped - low) / (high - low);
        // Equal limits, or a value that is not a number, sit at the bottom of the scale.
        return std::isnan(t) ? 0.0 : t;
    };
    // With n = 256, t = 0.5 gives floor(127.5) = 127, and the last entry is reached at t = 1. The
    // checks keep the index inside the table before the cast.
    auto paletteIndex = [&](double t) -> std::size_t {
        if (t == 0.0 || equalLimits)
            return 0;
        const double k = std::floor(double(n - 1) * t);
        if (!(k > 0.0))
            return 0;
        return k >= double(n - 1) ? n - 1 : static_cast<std::size_t>(k);
    };
    // The palette as finished pixels: colour bytes and the alpha of an opaque value.
    std::vector<std::uint32_t> entries(n);
    for (std::size_t k = 0; k < n; ++k) {
        // Alpha colouring ignores the palette's own alpha run, so the object's opacity alone
        // decides how opaque its entries are.
        const float factor = coloring == Alpha ? 1.0f : table[3 * n + k];
        entries[k] = Pack(ToByte(table[k] * 255.0f), ToByte(table[n + k] * 255.0f), ToByte(table[2 * n + k] * 255.0f),
                          ToByte(factor * opacity * 255.0f), swapRedBlue);
    }
    const std::uint32_t alphaMask = std::uint32_t(0xFF) << 24;
    const std::uint8_t opaque = ToByte(opacity * 255.0f);
    const std::uint32_t staticPixel = Pack(ToByte(staticColor[0] * 255.0f), ToByte(staticColor[1] * 255.0f),
                                           ToByte(staticColor[2] * 255.0f), opaque, swapRedBlue);
    // Zero is hidden as an empty value just when the scale starts at 0 or above. On a range of -5
    // to 5 it is an ordinary middle value and stays visible.
    const bool hideZeros = !showZeroValues && minimum >= 0.0f;

    for (std::uint64_t i = 0; i < count; ++i) {
        const float v = absolute ? std::fabs(values[i]) : values[i];
        bool transparent = std::isnan(v) || (hideZeros && v == 0.0f) || (noData.declared && v == noData.value);
        std::uint32_t pixel;
        switch (coloring) {
        case Indexed: {
            const float* c = object->GetIndexedColor(v);
            // An indexed colour with alpha 0 hides the pixel. Other alpha values of the index are
            // not used; the object's opacity applies instead.
            transparent = transparent || c[3] == 0.0f;
            pixel = Pack(ToByte(c[0] * 255.0f), ToByte(c[1] * 255.0f), ToByte(c[2] * 255.0f), opaque, swapRedBlue);
            break;
        }
        case Colormap:
        case Alpha: pixel = entries[paletteIndex(normalised(v))]; break;
        case Red:
        case Green:
        case Blue: {
            const float t = equalLimits ? 0.0f : static_cast<float>(normalised(v));
            std::uint8_t channels[3] = {0, 0, 0};
            // Relies on Red, Green and Blue having consecutive values in that order, so that the
            // difference is 0, 1 or 2.
            channels[coloring - Red] = ToByte(t * 255.0f);
            pixel = Pack(channels[0], channels[1], channels[2], opaque, swapRedBlue);
            break;
        }
        default: pixel = staticPixel; break;
        }
        if (transparent)
            pixel &= ~alphaMask;
        output.Write(i, pixel);
    }
}

// Unlike the object's constructor, this one just stores the layer; the output image is made by a
// call to Visualize.
RasterLayerVisualization::RasterLayerVisualization(Core::Ptr<ZR::Interfaces::IRasterLayer> layer)
    : rasterLayer(std::move(layer)) {
    if (!rasterLayer)
        Core::detail::ThrowNotAccessible(Core::TypeName<ZR::Interfaces::IRasterLayer>());
}

void RasterLayerVisualization::Visualize() {
    ZR::Interfaces::IRasterLayer* layer = rasterLayer.GetRaw();
    ZR::Interfaces::IRasterObject* red = layer->GetRedChannelObject();
    ZR::Interfaces::IRasterObject* green = layer->GetGreenChannelObject();
    ZR::Interfaces::IRasterObject* blue = layer->GetBlueChannelObject();
    // Channel mode needs all three colour objects but just one of them visible. Hidden ones then
    // contribute zero bytes.
    const bool composeChannels = rgbMode && red != nullptr && green != nullptr && blue != nullptr &&
                                 (red->IsVisible() || green->IsVisible() || blue->IsVisible());
    if (composeChannels)
        ComposeChannels();
    else
        outputImage = ComposeVisibleObjects();
}

// Works in three steps: choose the output size and grid, determine the stretch of each visible
// channel, then fill the rows. The order matters, because the stretches are tied to the chosen
// grid and the row pass reads both without changing them.
void RasterLayerVisualization::ComposeChannels() {
    ZR::Interfaces::IRasterLayer* layer = rasterLayer.GetRaw();
    ZR::Interfaces::IRasterObject* alphaObject = layer->GetAlphaChannelObject();
    // The position in this array is also the byte position in the output pixel (shift 8 * i), so
    // exchanging the first and third objects is enough to swap red and blue.
    std::array<ZR::Interfaces::IRasterObject*, 4> entries = {
        layer->GetRedChannelObject(), layer->GetGreenChannelObject(), layer->GetBlueChannelObject(),
        alphaObject != nullptr && alphaObject->IsVisible() ? alphaObject : nullptr};
    if (swapRedBlue)
        std::swap(entries[0], entries[2]);

    struct Entry {
        Pixmill::ImageBase image;
        Core::Ptr<Pixmill::ITransform> transform;
        float minimum = 0.0f, maximum = 0.0f;
    };
    // Holds the images and transforms until the method ends; the stretches below borrow pixel
    // buffers and raw transform pointers from here.
    std::array<Entry, 4> channels;
    std::int32_t width = 0, height = 0;
    Core::Ptr<Pixmill::ITransform> outputTransform;
    Pixmill::ITiffImage* systemImage = nullptr;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ZR::Interfaces::IRasterObject* object = entries[i];
        if (object == nullptr)
            continue;
        Pixmill::ITiffImage* image = object->GetImage();
        if (image == nullptr)
            Core::detail::ThrowNotAccessible(Core::TypeName<Pixmill::ITiffImage>());
        Entry& entry = channels[i];
        entry.image = Pixmill::ImageBase(Core::Ptr<Pixmill::IImage>(image));
        image->GetTransform(entry.transform.GetAddressOf());
        // A hidden channel affects neither the output size nor the choice of grid.
        if (!object->IsVisible())
            continue;
        width = std::max(width, entry.image.Width());
        height = std::max(height, entry.image.Height());
        if (!entry.transform)
            continue;
        double scale[3] = {}, model[3] = {}, rotation[3] = {};
        entry.transform->GetParameters(scale, model, rotation);
        double chosen[3] = {}, chosenModel[3] = {}, chosenRotation[3] = {};
        if (outputTransform)
            outputTransform->GetParameters(chosen, chosenModel, chosenRotation);
        // The transform with the smallest first scale value wins, and the first one is kept on a
        // tie: of channels with scales 20 and 10, the second sets the grid and also supplies the
        // reference system.
        if (!outputTransform || scale[0] < chosen[0]) {
            outputTransform = entry.transform;
            systemImage = image;
        }
    }
    // Without a visible channel that has pixels, the output image is left as it was.
    if (width <= 0 || height <= 0)
        return;

    outputImage = Pixmill::ImageBase(width, height, 4);
    if (outputTransform)
        outputImage.GetImage()->SetTransform(CloneTransform(outputTransform).GetRaw());
    CopyImageCrs(systemImage, outputImage.GetImage().GetRaw());
    // Without a visible alpha object every pixel is opaque: a hidden alpha channel
    // counts as none rather than hiding the whole image.
    const std::uint32_t initial = entries[3] == nullptr ? std::uint32_t(0xFF) << 24 : 0;

    // The visible channels with their values and stretch.
    struct Stretch {
        FloatValues values;
        float minimum, maximum;
        // A range of zero width taken from the values: every value is the same and is kept
        // as it is, so a constant channel (a plain image's alpha of 255) keeps its level.
        bool constant;
        std::int32_t width, height;
        Pixmill::ITransform* transform;
        unsigned shift;
    };
    std::vector<Stretch> stretches;
    stretches.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ZR::Interfaces::IRasterObject* object = entries[i];
        if (object == nullptr)
            continue;
        if (!object->IsVisible())
            continue;
        Entry& entry = channels[i];
        FloatValues values(entry.image);
        float minimum = kFloatMax, maximum = kFloatLowest;
        bool constant = false;
        const bool objectLimits = useObjectLimits && object->GetMinValueLimit() != object->GetMaxValueLimit();
        if (objectLimits) {
            maximum = static_cast<float>(object->GetMaxValueLimit());
            minimum = static_cast<float>(object->GetMinValueLimit());
        } else {
            // Equal object limits would stretch nothing: the values' own range is used then.
            // Row ranges joined in row order keep the first of equal extremes, as one pass would.
            const std::int32_t rowWidth = std::max(entry.image.Width(), 1);
            // Rounded up so that a partial last row is covered: 10 values at width 4 make 3 rows.
            // The width is at least 1 to avoid dividing by zero.
            const std::uint64_t rows = (values.Size() + std::uint64_t(rowWidth) - 1) / std::uint64_t(rowWidth);
            std::vector<std::pair<float, float>> ranges(rows, {kFloatMax, kFloatLowest});
            // Each row writes just its own slot of ranges, so rows need no locking between them.
            ForEachRow(rows, [&](std::size_t row) {
                const std::uint64_t first = std::uint64_t(row) * std::uint64_t(rowWidth);
                const std::uint64_t last = std::min(values.Size(), first + std::uint64_t(rowWidth));
                float low = kFloatMax, high = kFloatLowest;
                for (std::uint64_t k = first; k < last; ++k) {
                    const float v = values[k];
                    if (std::isnan(v))
                        continue;
                    high = std::max(high, v);
                    low = std::min(low, v);
                }
                ranges[row] = {low, high};
            });
            for (const auto& [low, high] : ranges) {
                maximum = std::max(maximum, high);
                minimum = std::min(minimum, low);
            }
            // A channel made up of NaN does not count as constant, because its minimum stays above
            // its maximum; its pixels then stretch to 0.
            constant = minimum == maximum;
        }
        const std::int32_t entryWidth = entry.image.Width(), entryHeight = entry.image.Height();
        // An empty image must be dropped, since the row pass clamps to the last row and column and
        // these would be -1.
        if (entryWidth <= 0 || entryHeight <= 0)
            continue;
        const bool sameGrid =
            !entry.transform || !outputTransform || SameParameters(entry.transform.GetRaw(), outputTransform.GetRaw());
        // A null transform tells the row pass that pixels correspond one to one and need no
        // mapping through world coordinates.
        stretches.push_back({std::move(values), minimum, maximum, constant, entryWidth, entryHeight,
                             sameGrid ? nullptr : entry.transform.GetRaw(), unsigned(8 * i)});
    }

    // A value stretched between the limits, as a byte.
    auto stretched = [](float value, float minimum, float maximum, bool constant) -> std::uint32_t {
        if (constant)
            return ToByte(value);
        // With limits 10 and 50, the value 30 gives 0.5 * 255 = 127.5 and is stored as 127. NaN
        // fails both comparisons and ends as 0.
        const float s = (value - minimum) / (maximum - minimum) * 255.0f;
        if (s > 255.0f)
            return 255;
        if (s > 0.0f)
            return std::uint32_t(static_cast<int>(s));
        return 0;
    };
    Pixmill::PixelAccessor* accessor = outputImage.GetAccessor();
    // An in-memory output of four-byte pixels is filled in place; otherwise each row is built in
    // its own buffer and written through PixelWriter.
    const bool direct = !accessor->readOnly && accessor->data != nullptr && accessor->pixelBytes == 4;
    const PixelWriter output(outputImage);
    ForEachRow(std::size_t(height), [&](std::size_t rowIndex) {
        const auto y = static_cast<std::int32_t>(rowIndex);
        const std::uint64_t first = std::uint64_t(y) * std::uint64_t(width);
        std::vector<std::uint32_t> buffer;
        std::uint32_t* pixels;
        if (direct) {
            pixels = reinterpret_cast<std::uint32_t*>(accessor->data) + first;
        } else {
            buffer.resize(std::size_t(width));
            pixels = buffer.data();
        }
        // Channels are merged with OR, so their bytes must start at zero. The alpha byte starts at
        // 255 when no alpha object takes part.
        std::fill(pixels, pixels + width, initial);
        for (const Stretch& channel : stretches) {
            const float minimum = channel.minimum, maximum = channel.maximum;
            const bool constant = channel.constant;
            const unsigned shift = channel.shift;
            if (channel.transform == nullptr) {
                // The same grid: column x and row y, the last ones repeated past the channel's edges.
                const std::uint64_t row = std::uint64_t(std::min(y, channel.height - 1));
                const float* values = channel.values.Data() + row * std::uint64_t(channel.width);
                const std::int32_t inside = std::min(width, channel.width);
                for (std::int32_t x = 0; x < inside; ++x)
                    pixels[x] |= stretched(values[x], minimum, maximum, constant) << shift;
                if (inside < width) {
                    // A channel 3 columns wide in an output of 5 repeats its column 2 in columns 3
                    // and 4.
                    const std::uint32_t edge = stretched(values[channel.width - 1], minimum, maximum, constant)
                                               << shift;
                    for (std::int32_t x = inside; x < width; ++x)
                        pixels[x] |= edge;
                }
                continue;
            }
            for (std::int32_t x = 0; x < width; ++x) {
                double wx = 0, wy = 0, wz = 0, column = x, row = y;
                // The output position goes to world coordinates and from there into the channel's
                // own grid. With scales 10 and 20 and a shared origin, output column 5 lies at 50,
                // which is channel column 2.5 and reads pixel 2.
                outputTransform->PixelToWorld(x, y, &wx, &wy, &wz);
                channel.transform->WorldToPixel(wx, wy, wz, &column, &row);
                // A position a rounding error short of a pixel edge belongs to that pixel;
                // clamped before the truncation, so that far or undefined positions stay defined.
                column = std::isnan(column) ? 0.0 : std::clamp(column + kEdgeSlack, 0.0, double(channel.width - 1));
                row = std::isnan(row) ? 0.0 : std::clamp(row + kEdgeSlack, 0.0, double(channel.height - 1));
                const std::uint64_t source = std::uint64_t(row) * std::uint64_t(channel.width) + std::uint64_t(column);
                pixels[x] |= stretched(channel.values[source], minimum, maximum, constant) << shift;
            }
        }
        if (!direct)
            for (std::int32_t x = 0; x < width; ++x)
                output.Write(first + std::uint64_t(x), pixels[x]);
    });
}

// Later objects in the layer are drawn over earlier ones. The result is empty when no object is
// visible with an opacity other than 0.
Pixmill::ImageBase RasterLayerVisualization::ComposeVisibleObjects() {
    ZR::Interfaces::IRasterLayer* layer = rasterLayer.GetRaw();
    Pixmill::ImageBase result;
    const std::size_t count = layer->GetRasterObjectCount();
    // Beside other visible objects (a grey band), a visible alpha object is their alpha,
    // not an image of its own.
    ZR::Interfaces::IRasterObject* alpha = layer->GetAlphaChannelObject();
    if (alpha != nullptr && !alpha->IsVisible())
        alpha = nullptr;
    bool others = false;
    for (std::size_t i = 0; i < count && alpha != nullptr; ++i) {
        ZR::Interfaces::IRasterObject* object = layer->GetRasterObject(i);
        // Decides the role of the alpha object: beside a visible grey band it acts as that band's
        // alpha, while on its own it is drawn like any other object.
        others = others || (object != nullptr && object != alpha && object->IsVisible() && object->GetOpacity() != 0.0);
    }
    if (!others)
        alpha = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        ZR::Interfaces::IRasterObject* object = layer->GetRasterObject(i);
        if (object == nullptr)
            Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IRasterObject>());
        if (!object->IsVisible() || object->GetOpacity() == 0.0 || object == alpha)
            continue;
        // Constructing this renders the object at its own image size, and BlendOver throws if that
        // differs from the first object's size.
        RasterObjectVisualization visualization(Core::Ptr<ZR::Interfaces::IRasterObject>(object), swapRedBlue);
        // The image is new and held by nothing else, so it becomes the result itself.
        if (result.IsEmpty())
            result = visualization.GetImage();
        else
            BlendOver(result, visualization.GetImage());
    }
    if (alpha != nullptr && !result.IsEmpty()) {
        const Pixmill::ImageBase alphaImage{Core::Ptr<Pixmill::IImage>(alpha->GetImage())};
        // Alpha is applied pixel by pixel without any mapping, so an alpha image of another size
        // is left out.
        if (alphaImage.Width() == result.Width() && alphaImage.Height() == result.Height()) {
            const FloatValues values(alphaImage);
            const PixelWriter target(result);
            for (std::uint64_t i = 0; i < values.Size(); ++i) {
                const float v = values[i];
                // The value is taken directly as a level from 0 to 255, without a stretch. NaN
                // becomes transparent, and clamping before the cast keeps it defined.
                const std::uint32_t level = std::isnan(v) ? 0u : std::uint32_t(std::clamp(v, 0.0f, 255.0f));
                const std::uint32_t pixel = target.Read(i);
                // The smaller alpha wins, so a pixel that is already hidden stays hidden: alpha
                // 200 with level 128 gives 128, and alpha 0 stays 0.
                target.Write(i, (pixel & 0x00FFFFFFu) | (std::min(pixel >> 24, level) << 24));
            }
        }
    }
    return result;
}

// Pixels are paired by index and transforms are not consulted, so both images must share a grid as
// well as a size. The destination is changed in place.
void BlendOver(Pixmill::ImageBase& destination, const Pixmill::ImageBase& source) {
    if (source.Width() != destination.Width())
        throw std::runtime_error("Width must be same");
    if (source.Height() != destination.Height())
        throw std::runtime_error("Height must be same");
    const PixelWriter target(destination);
    Pixmill::PixelAccessor* from = source.GetAccessor();
    const std::uint64_t bytes = std::min<std::uint64_t>(from->pixelBytes, 4);
    const std::uint64_t count = PixelCount(destination);
    for (std::uint64_t i = 0; i < count; ++i) {
        // Bytes the source pixel lacks stay zero. A source without a fourth byte therefore has
        // alpha 0 and leaves the destination as it is.
        std::uint8_t s[4] = {0, 0, 0, 0}, d[4];
        std::memcpy(s, from->GetPixelAddress(i), bytes);
        const std::uint32_t below = target.Read(i);
        std::memcpy(d, &below, 4);
        // Colours are mixed by the source's alpha: 200 with alpha 128 over 100 gives about 150.2,
        // stored as 150.
        const double alpha = s[3] / 255.0;
        for (int c = 0; c < 3; ++c)
            d[c] = static_cast<std::uint8_t>(static_cast<int>(s[c] * alpha + d[c] * (1.0 - alpha)));
        // The larger alpha is kept rather than accumulated, so 128 over 128 stays 128.
        d[3] = std::max(s[3], d[3]);
        std::uint32_t pixel;
        std::memcpy(&pixel, d, 4);
        target.Write(i, pixel);
    }
}

} // namespace ZR::Spatial::Raster

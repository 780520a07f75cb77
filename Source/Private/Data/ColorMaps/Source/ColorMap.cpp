/*
 * Builds a colour lookup table from stops and reads single colours, colour bars and legends from
 * the result. Presets, user-defined maps and copies all end in Build, the one place that fills the
 * table; evenly spaced colours get their stop values first. A lookup goes from GetColor through
 * GetIndex to GetSlot. Colour bars use that lookup, while legends read the stored stops directly,
 * and both draw through PixelWriter.
 */
#include <ZR/Data/ColorMap.h>

#include <Core/StringFunctions.h>

#include <Pixmill/ImageBase.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace ZR::Data {

namespace {

// Used for null or empty text and for a length other than 4, 7 or 9, the leading # included.
constexpr const char* TextLengthMessage = "String length is invalid. Only RGB, RRGGBB or RRGGBBAA is supported";

// One digit group read as stoul would: it must start with a digit and stops at the
// first character that is not one.
unsigned ReadHex(std::string_view group) {
    // Only the first character can make the group fail, so "G1" throws.
    if (group.empty() || Core::HexDigitValue(group.front()) < 0)
        throw std::invalid_argument("invalid stoul argument");
    unsigned value = 0;
    for (char c : group) {
        const int digit = Core::HexDigitValue(c);
        // A later bad character just ends the number: "1G" reads as 1, not as 16.
        if (digit < 0)
            break;
        // Groups are at most two characters long here, so the value stays within 255.
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

// For channels written as 0 to 255; the colour is opaque, as it is from Rgb below, which takes
// channels already in 0 to 1.
Color Rgb255(float r, float g, float b) { return {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f}; }
Color Rgb(float r, float g, float b) { return {r, g, b, 1.0f}; }
Color Hex(std::string_view text) { return ParseColorText(text.data(), text.size()); }

// The four pixel bytes of a colour: the low 8 bits of channel maximum times the channel,
// truncated. Values beyond the integer range are clamped first (no undefined conversion).
std::uint8_t ChannelByte(float maximum, float channel) noexcept {
    const float product = maximum * channel;
    // Only NaN differs from itself. It has to leave here, because clamp would pass it on to the
    // integer conversion.
    if (!(product == product))
        return 0;
    // The upper bound is the largest float below 2^31; the largest 32-bit integer itself would
    // round up to 2^31 as a float and no longer fit.
    const float clamped = std::clamp(product, -2147483648.0f, 2147483520.0f);
    // Out-of-range channels wrap instead of saturating. With a maximum of 255, 0.5 gives 127, 1.0
    // gives 255, and 2.0 gives 510, whose low 8 bits are 254.
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(clamped)) & 0xFFu);
}

// Fills whole rows or columns of one image with a single colour; it keeps the scale and the
// channel order, so the drawing methods pass only positions and colours.
struct PixelWriter {
    Pixmill::ImageBase image;
    float maximum;
    bool swap;

    // The position must lie inside the image; Row and Column ensure this for one coordinate, their
    // callers for the other.
    void Write(std::int32_t x, std::int32_t y, const std::uint8_t (&bytes)[4]) const {
        Pixmill::PixelAccessor* accessor = image.GetAccessor();
        std::uint8_t* address = accessor->GetPixelAddress(x, y);
        const std::uint64_t size = accessor->pixelBytes;
        // Clears the full pixel first, so that any bytes beyond the four copied hold 0; a pixel
        // narrower than four bytes gets only the leading ones.
        std::memset(address, 0, size);
        std::memcpy(address, bytes, size < 4 ? size : 4);
    }

    void Bytes(const Color& c, std::uint8_t (&bytes)[4]) const noexcept {
        const std::uint8_t r = ChannelByte(maximum, c.r);
        const std::uint8_t b = ChannelByte(maximum, c.b);
        // Swapping exchanges bytes 0 and 2; green and alpha keep their places.
        bytes[0] = swap ? b : r;
        bytes[1] = ChannelByte(maximum, c.g);
        bytes[2] = swap ? r : b;
        bytes[3] = ChannelByte(maximum, c.a);
    }

    void Row(std::int32_t y, std::int32_t width, const Color& c) const {
        // The colour is converted once, as every pixel of the row gets the same four bytes.
        std::uint8_t bytes[4];
        Bytes(c, bytes);
        for (std::int32_t x = 0; x < width; ++x)
            Write(x, y, bytes);
    }

    void Column(std::int32_t x, std::int32_t height, const Color& c) const {
        std::uint8_t bytes[4];
        Bytes(c, bytes);
        for (std::int32_t y = 0; y < height; ++y)
            Write(x, y, bytes);
    }
};

PixelWriter NewImage(std::int32_t width, std::int32_t height, std::int32_t channelMaximum, bool swap) {
    return PixelWriter{Pixmill::ImageBase(width, height, 4), static_cast<float>(channelMaximum), swap};
}

// The stop a legend shows at step i of size steps: i / size * (count - 1), rounded
// half away from zero.
std::size_t LegendStop(std::int32_t i, std::int32_t size, std::size_t count) {
    // With size 10 and 3 stops, steps 0 to 2 show stop 0, steps 3 to 7 stop 1, and steps 8 and 9
    // stop 2. The count must be at least 1, since count - 1 is unsigned; callers test for empty
    // stops first.
    const double position = static_cast<double>(i) / static_cast<double>(size) * static_cast<double>(count - 1);
    return std::min(static_cast<std::size_t>(std::round(position)), count - 1);
}

} // namespace

Color ParseColorText(const char* text, std::size_t length) {
    if (text == nullptr || length == 0)
        throw std::runtime_error(TextLengthMessage);
    const std::string_view view(text, length);
    // Tested before the length, so text such as "FFF0" is reported for its missing # even though
    // its length is accepted.
    if (view.front() != '#')
        throw std::runtime_error("String must start with #");
    // Alpha stays at 255, fully opaque, unless the nine-character form supplies it.
    std::uint32_t r = 0, g = 0, b = 0, a = 255;
    if (length == 4) {
        r = ReadHex(view.substr(1, 1));
        g = ReadHex(view.substr(2, 1));
        b = ReadHex(view.substr(3, 1));
        // Doubles the single digit, so F becomes FF and 8 becomes 88: "#F80" gives 255, 136, 0,
        // the same as "#FF8800".
        r |= r << 4;
        g |= g << 4;
        b |= b << 4;
    } else if (length == 7 || length == 9) {
        r = ReadHex(view.substr(1, 2));
        g = ReadHex(view.substr(3, 2));
        b = ReadHex(view.substr(5, 2));
        if (length == 9)
            a = ReadHex(view.substr(7, 2));
    } else {
        throw std::runtime_error(TextLengthMessage);
    }
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f,
            static_cast<float>(a) / 255.0f};
}

ColorMap::ColorMap(ColorMapType type) { BuildPreset(static_cast<std::int32_t>(type)); }

ColorMap::ColorMap(std::string name, std::string group, std::vector<ColorMapStop> stops, bool interpolated)
    : name(std::move(name)), group(std::move(group)), userDefined(true) {
    // Here stops is the parameter, which hides the member of that name; Build stores it in the
    // member.
    Build(std::move(stops), interpolated);
}

ColorMap::ColorMap(Interfaces::IColorMap* other) {
    Core::CheckNotNull(other);
    const char* otherName = other->GetName();
    const char* otherGroup = other->GetGroup();
    // A std::string must not be built from a null pointer, so a missing name or group becomes
    // empty text.
    name = otherName != nullptr ? otherName : "";
    group = otherGroup != nullptr ? otherGroup : "";
    userDefined = other->IsUserDefined();
    Core::Ptr<::Data::Interfaces::IArray> values;
    Core::Ptr<::Data::Interfaces::IArray> colors;
    std::int32_t count = 0;
    Core::Ptr<Core::IErrorCode> error;
    // A failed read ends construction with the other map's message, or with a fixed text if no
    // error object was stored.
    if (!other->GetValues(values.GetAddressOf(), colors.GetAddressOf(), &count, error.GetAddressOf()))
        throw std::runtime_error(error ? std::string(error->GetMessage(), error->GetLength()) : "Uncaught exception");
    std::vector<ColorMapStop> copied;
    if (count > 0 && values && colors) {
        // Takes no more stops than the count claims and both arrays really hold. If the count is 5
        // but the colours fill only 4 entries, 4 stops are copied; an incomplete last entry is
        // dropped by the division.
        const std::uint64_t n = std::min<std::uint64_t>(
            {static_cast<std::uint64_t>(count), values->GetSize() / sizeof(float), colors->GetSize() / sizeof(Color)});
        copied.resize(n);
        const auto* v = static_cast<const std::uint8_t*>(values->GetData());
        const auto* c = static_cast<const std::uint8_t*>(colors->GetData());
        for (std::uint64_t i = 0; i < n; ++i) {
            // Copying bytes makes no demand on the alignment of the array's buffer.
            std::memcpy(&copied[i].value, v + i * sizeof(float), sizeof(float));
            std::memcpy(&copied[i].color, c + i * sizeof(Color), sizeof(Color));
        }
    }
    // With no stops copied this still gives a full-sized table, filled with zeros.
    Build(std::move(copied), other->IsInterpolated());
}

// The table stays empty until a Build method runs. A length of at least 1 is what Build, GetIndex
// and GetSlot rely on when they compute the last slot as length - 1.
ColorMap::ColorMap(std::int32_t length, std::int32_t reserved) : length(length), reserved(reserved) {
    if (length <= 0)
        throw std::runtime_error("Length must be greater than 0!");
}

void ColorMap::Build(std::vector<ColorMapStop> given, bool interpolate) {
    // Runs before any member changes, so a rejected stop leaves the map as it was. A NaN would
    // also break the ordering that the sort needs.
    for (const ColorMapStop& stop : given)
        if (!std::isfinite(stop.value))
            throw std::runtime_error("Colour map stop values must be finite numbers!");
    // Only this copy is sorted; the member keeps the given order, which the legends and GetStops
    // show.
    std::vector<ColorMapStop> sorted = given;
    // Stability decides hard edges. With green and then blue both at 0.5 between stops at 0 and 1,
    // slots below 128 blend towards green, blue then overwrites slot 128, and the next stretch
    // starts from blue.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ColorMapStop& a, const ColorMapStop& b) { return a.value < b.value; });
    stops = std::move(given);
    interpolated = interpolate;

    const auto n = static_cast<std::size_t>(length);
    // Without stops this is the final content: every channel is 0, alpha included.
    table.assign(4 * n, 0.0f);
    if (sorted.empty())
        return;
    const float minimum = sorted.front().value;
    const float maximum = sorted.back().value;
    // A single stop, or stops that all share one value, would lead to 0 / 0 below; the first given
    // colour fills the whole table instead.
    if (minimum == maximum) {
        const Color& c = stops.front().color;
        for (std::size_t i = 0; i < n; ++i) {
            table[i] = c.r;
            table[n + i] = c.g;
            table[2 * n + i] = c.b;
            table[3 * n + i] = c.a;
        }
        return;
    }

    std::vector<Color> working(n, Color{0.0f, 0.0f, 0.0f, 1.0f});
    std::size_t previous = 0;
    const float range = maximum - minimum;
    for (const ColorMapStop& stop : sorted) {
        // The position lies in [0, 1] (or is 0 when the range overflows), so the
        // product is within [0, N] and its truncation is defined.
        float position = (stop.value - minimum) / range;
        // The test is negated so that it also catches NaN. Stops at -3e38 and 3e38 have an
        // infinite range, and infinity divided by infinity is NaN, which becomes position 0.
        if (!(position >= 0.0f))
            position = 0.0f;
        const float scaled = std::min(position * static_cast<float>(length), static_cast<float>(length));
        // With length 256, position 0.5 lands in slot 128; position 1 gives 256, which is pulled
        // back to 255, the last slot.
        const std::size_t f = std::min(static_cast<std::size_t>(scaled), n - 1);
        working[f] = stop.color;
        const Color h = working[previous];
        // Stops in the same or in neighbouring slots leave nothing between them to fill.
        if (f > previous + 1) {
            const float step = 1.0f / static_cast<float>(f - previous);
            float w = 1.0f;
            // Walks down from the new stop with a falling weight. From slot 0 to slot 4 the step
            // is 0.25, so slot 3 gets weight 1 and already has the new stop's colour, slot 2 gets
            // 0.75 and slot 1 gets 0.5. Without interpolation these slots repeat the lower stop.
            for (std::size_t i = f - 1; i > previous; --i) {
                if (interpolate)
                    working[i] = {h.r + w * (stop.color.r - h.r), h.g + w * (stop.color.g - h.g),
                                  h.b + w * (stop.color.b - h.b), h.a + w * (stop.color.a - h.a)};
                else
                    working[i] = h;
                w -= step;
            }
        }
        previous = f;
    }
    // Spreads each colour over the four channel blocks: with length 256, slot 10 goes to entries
    // 10, 266, 522 and 778.
    for (std::size_t i = 0; i < n; ++i) {
        table[i] = working[i].r;
        table[n + i] = working[i].g;
        table[2 * n + i] = working[i].b;
        table[3 * n + i] = working[i].a;
    }
}

void ColorMap::BuildEvenlySpaced(const std::vector<Color>& colors, bool interpolate) {
    std::vector<ColorMapStop> spaced;
    spaced.reserve(colors.size());
    // The last value stays one step below 1, but Build stretches lowest to highest over the table.
    // Four colours at 0, 0.25, 0.5 and 0.75 therefore land in slots 0, 85, 170 and 255.
    const float step = 1.0f / static_cast<float>(colors.size());
    float value = 0.0f;
    for (const Color& c : colors) {
        spaced.push_back({value, c});
        value += step;
    }
    Build(std::move(spaced), interpolate);
}

std::int32_t ColorMap::GetIndex(double value, double minimum, double maximum) const noexcept {
    // The bounds may come reversed, and clamp needs them in order.
    const double low = std::min(minimum, maximum);
    const double high = std::max(minimum, maximum);
    const double clamped = std::clamp(value, low, high);
    if (minimum == maximum)
        return 0;
    // Uses the bounds as given, so reversed ones flip the scale: with length 256, value 2.5 gives
    // slot 63 between 0 and 10, but slot 191 between 10 and 0.
    const double t = (clamped - minimum) / (maximum - minimum);
    // NaN (of the value or the bounds) and 0 both give slot 0.
    if (!(t > 0.0))
        return 0;
    // Rounding down means that the last slot is normally reached only at the upper end itself; t =
    // 0.5 gives 127 of 255.
    const double index = std::floor(static_cast<double>(length - 1) * t);
    // Keeps the conversion below in range, and covers length 1, where the only slot is 0.
    if (!(index < static_cast<double>(length - 1)))
        return length - 1;
    return static_cast<std::int32_t>(index);
}

Color ColorMap::GetSlot(std::int32_t index) const noexcept {
    const auto n = static_cast<std::size_t>(length);
    // An index outside the table gives the nearest end: -5 reads slot 0, and 300 reads slot 255 of
    // 256.
    const auto i = static_cast<std::size_t>(std::clamp(index, 0, length - 1));
    // A map whose table has not been built gives transparent black instead of a read past its end.
    if (table.size() < 4 * n)
        return Color{0.0f, 0.0f, 0.0f, 0.0f};
    return {table[i], table[n + i], table[2 * n + i], table[3 * n + i]};
}

Color ColorMap::GetColor(double value, double minimum, double maximum) const noexcept {
    return GetSlot(GetIndex(value, minimum, maximum));
}

Core::Ptr<Pixmill::ITiffImage> ColorMap::CreateVerticalColorBar(std::int32_t width, std::int32_t height,
                                                                bool swapRedBlue) const {
    PixelWriter writer = NewImage(width, height, channelMaximum, swapRedBlue);
    // Row 0 is the top, so low values are drawn at the bottom. The step never reaches the height:
    // at height 100 the top row has t = 0.99, slot 252 of 256.
    for (std::int32_t i = 0; i < height; ++i)
        writer.Row(height - 1 - i, width, GetColor(i, 0.0, height));
    return writer.image.GetImage();
}

Core::Ptr<Pixmill::ITiffImage> ColorMap::CreateHorizontalColorBar(std::int32_t width, std::int32_t height,
                                                                  bool swapRedBlue) const {
    PixelWriter writer = NewImage(width, height, channelMaximum, swapRedBlue);
    // Low values are at the left; the scale ends at the width, which the last column stays just
    // below.
    for (std::int32_t i = 0; i < width; ++i)
        writer.Column(i, height, GetColor(i, 0.0, width));
    return writer.image.GetImage();
}

Core::Ptr<Pixmill::ITiffImage> ColorMap::CreateVerticalLegend(std::int32_t width, std::int32_t height,
                                                              bool swapRedBlue) const {
    PixelWriter writer = NewImage(width, height, channelMaximum, swapRedBlue);
    // Without stops nothing is drawn and the image is returned as created. Otherwise the first
    // given stop is at the bottom, and the stops' values play no part in how much space each gets.
    if (!stops.empty())
        for (std::int32_t i = 0; i < height; ++i)
            writer.Row(height - 1 - i, width, stops[LegendStop(i, height, stops.size())].color);
    return writer.image.GetImage();
}

Core::Ptr<Pixmill::ITiffImage> ColorMap::CreateHorizontalLegend(std::int32_t width, std::int32_t height,
                                                                bool swapRedBlue) const {
    PixelWriter writer = NewImage(width, height, channelMaximum, swapRedBlue);
    // Same selection as in the vertical legend, with the first given stop at the left.
    if (!stops.empty())
        for (std::int32_t i = 0; i < width; ++i)
            writer.Column(i, height, stops[LegendStop(i, width, stops.size())].color);
    return writer.image.GetImage();
}

// Each preset takes one of two ways: it fills s and breaks to the common end, or it returns
// through even, which does the whole build itself.
void ColorMap::BuildPreset(std::int32_t type) {
    using T = ColorMapType;
    std::vector<ColorMapStop> s;
    bool interpolate = true;
    const char* presetName = "Gray";
    const char* presetGroup = "Grayscale colormaps";
    // Captures by reference, so a case must set its name and group before calling it. Passing true
    // for steps turns blending off.
    auto even = [&](std::vector<Color> colors, bool steps = false) {
        name = presetName;
        group = presetGroup;
        BuildEvenlySpaced(colors, !steps);
    };
    auto eighths = [](std::initializer_list<Color> colors) {
        std::vector<ColorMapStop> result;
        float value = 0.0f;
        for (const Color& c : colors) {
            result.push_back({value, c});
            // 0.125 is exact in binary, so nine colours run from 0 to exactly 1 without rounding
            // drift.
            value += 0.125f;
        }
        return result;
    };
    constexpr const char* sequential = "Sequential colormaps";
    constexpr const char* misc = "Miscellaneous colormaps";
    constexpr const char* uniform = "Perceptually uniform colormaps";
    constexpr const char* cyclic = "Cyclic colormaps";
    constexpr const char* diverging = "Diverging colormaps";
    constexpr const char* qualitative = "Qualitative colormaps";
    switch (static_cast<T>(type)) {
    case T::Spring:
        presetName = "Spring", presetGroup = sequential;
        s = {{0.0f, Rgb(1, 0, 1)}, {1.0f, Rgb(1, 1, 0)}};
        break;
    case T::Summer:
        presetName = "Summer", presetGroup = sequential;
        s = {{0.0f, Rgb255(1, 127, 103)}, {1.0f, Rgb255(242, 253, 103)}};
        break;
    case T::Autumn:
        presetName = "Autumn", presetGroup = sequential;
        s = {{0.0f, Rgb(1, 0, 0)}, {1.0f, Rgb(1, 1, 0)}};
        break;
    case T::Winter:
        presetName = "Winter", presetGroup = sequential;
        s = {{0.0f, Rgb(0, 0, 1)}, {1.0f, Rgb(0, 1, 0.5f)}};
        break;
    case T::Jet:
        presetName = "Jet", presetGroup = misc;
        // The stops are unevenly spaced; at length 256 they fall in slots 0, 25, 102, 153, 230 and
        // 255.
        s = {{0.0f, Rgb(0, 0, 0.5f)}, {0.1f, Rgb(0, 0, 1)}, {0.4f, Rgb(0, 1, 1)},
             {0.6f, Rgb(1, 1, 0)},    {0.9f, Rgb(1, 0, 0)}, {1.0f, Rgb(0.5f, 0, 0)}};
        break;
    case T::Hot:
        presetName = "Hot", presetGroup = sequential;
        return even({Rgb255(0, 0, 0), Rgb255(255, 0, 0), Rgb255(255, 255, 0), Rgb255(255, 235, 255)});
    case T::Cool:
        presetName = "Cool", presetGroup = sequential;
        s = {{0.0f, Rgb(0, 1, 1)}, {1.0f, Rgb(1, 0, 1)}};
        break;
    case T::Binary:
        presetName = "Binary", presetGroup = "Grayscale colormaps";
        s = {{0.0f, Rgb(1, 1, 1)}, {1.0f, Rgb(0, 0, 0)}};
        break;
    case T::Rainbow:
        presetName = "Rainbow", presetGroup = misc;
        s = {{0.0f, Rgb(0.5f, 0, 1)},
             {0.25f, Rgb(0, 0.7f, 0.92f)},
             {0.5f, Rgb(0.47f, 1, 0.72f)},
             {0.75f, Rgb(1, 0.66f, 0.35f)},
             {1.0f, Rgb(1, 0, 0)}};
        break;
    case T::Turbo:
        presetName = "Turbo", presetGroup = misc;
        s = eighths({Rgb255(48, 18, 59), Rgb255(70, 107, 227), Rgb255(41, 187, 236), Rgb255(48, 241, 153),
                     Rgb255(163, 253, 61), Rgb255(237, 208, 58), Rgb255(251, 128, 35), Rgb255(210, 49, 4),
                     Rgb255(122, 5, 3)});
        break;
    case T::Terrain:
        presetName = "Terrain", presetGroup = misc;
        s = {{0.0f, Rgb(0.2f, 0.2f, 0.6f)},     {0.175f, Rgb(0, 0.58f, 0.99f)},
             {0.26f, Rgb(0, 0.796f, 0.4f)},     {0.5f, Rgb(0.933f, 0.984f, 0.584f)},
             {0.76f, Rgb(0.5f, 0.36f, 0.333f)}, {1.0f, Rgb(0.929f, 0.905f, 0.901f)}};
        break;
    case T::Viridis:
        presetName = "Viridis", presetGroup = uniform;
        s = {{0.0f, Rgb(0.27f, 0, 0.22f)},
             {0.1f, Rgb(0.28f, 0.09f, 0.41f)},
             {0.5f, Rgb(0.12f, 0.57f, 0.54f)},
             {0.95f, Rgb(0.89f, 0.89f, 0.09f)},
             {1.0f, Rgb(1, 0.9f, 0.14f)}};
        break;
    case T::Inferno:
        presetName = "Inferno", presetGroup = uniform;
        s = {{0.0f, Rgb(0, 0, 0)},
             {0.125f, Rgb(0.12f, 0.05f, 0.29f)},
             {0.25f, Rgb(0.34f, 0.05f, 0.43f)},
             {0.5f, Rgb(0.75f, 0.22f, 0.31f)},
             {0.75f, Rgb(0.98f, 0.584f, 0.02f)},
             {1.0f, Rgb(1, 1, 0.64f)}};
        break;
    case T::Cividis:
        presetName = "Cividis", presetGroup = uniform;
        s = {{0.0f, Rgb(0, 0.13f, 0.3f)},
             {0.1f, Rgb(0, 0.19f, 0.44f)},
             {0.5f, Rgb(0.5f, 0.49f, 0.47f)},
             {1.0f, Rgb(1, 0.9f, 0.21f)}};
        break;
    case T::Twilight:
        presetName = "Twilight", presetGroup = cyclic;
        s = eighths({Rgb255(225, 216, 226), Rgb255(150, 181, 198), Rgb255(98, 118, 186), Rgb255(89, 43, 144),
                     Rgb255(51, 17, 55), Rgb255(129, 35, 80), Rgb255(182, 94, 84), Rgb255(207, 175, 153),
                     Rgb255(225, 216, 225)});
        break;
    case T::Hsv:
        presetName = "Hsv", presetGroup = cyclic;
        // Red stands at both ends, so the lowest and the highest value look the same.
        return even({Rgb255(255, 0, 0), Rgb255(255, 255, 0), Rgb255(0, 255, 0), Rgb255(0, 255, 255), Rgb255(0, 0, 255),
                     Rgb255(255, 0, 255), Rgb255(255, 0, 0)});
    case T::Spectral:
        presetName = "Spectral", presetGroup = diverging;
        return even({Rgb255(160, 3, 66), Rgb255(219, 72, 76), Rgb255(247, 134, 78), Rgb255(253, 208, 125),
                     Rgb255(254, 254, 190), Rgb255(192, 231, 158), Rgb255(129, 204, 164), Rgb255(53, 139, 187),
                     Rgb255(94, 79, 162)});
    case T::Coolwarm:
        presetName = "Coolwarm", presetGroup = diverging;
        return even({Rgb255(59, 77, 193), Rgb255(135, 170, 252), Rgb255(221, 220, 219), Rgb255(242, 147, 117),
                     Rgb255(179, 3, 38)});
    case T::Seismic:
        presetName = "Seismic", presetGroup = diverging;
        return even(
            {Rgb255(0, 0, 78), Rgb255(0, 0, 255), Rgb255(255, 255, 255), Rgb255(255, 0, 0), Rgb255(127, 0, 255)});
    case T::Paired:
        presetName = "Paired", presetGroup = qualitative;
        // Steps instead of blends: twelve colours leave eleven intervals, so the second starts at
        // slot 23 and the first fills slots 0 to 22.
        return even({Rgb255(166, 206, 227), Rgb255(31, 120, 180), Rgb255(178, 223, 138), Rgb255(51, 160, 44),
                     Rgb255(251, 154, 153), Rgb255(227, 26, 28), Rgb255(253, 191, 111), Rgb255(255, 127, 0),
                     Rgb255(202, 178, 214), Rgb255(106, 61, 154), Rgb255(255, 255, 153), Rgb255(177, 89, 40)},
                    true);
    case T::Accent:
        presetName = "Accent", presetGroup = qualitative;
        return even({Rgb255(127, 201, 127), Rgb255(190, 174, 212), Rgb255(253, 192, 134), Rgb255(255, 255, 153),
                     Rgb255(56, 108, 176), Rgb255(240, 2, 127), Rgb255(191, 91, 22), Rgb255(102, 102, 102)},
                    true);
    case T::Light:
        presetName = "Light", presetGroup = qualitative;
        return even({Hex("#E65252"), Hex("#E5E252"), Hex("#94E251"), Hex("#46C3BE"), Hex("#9396FF"), Hex("#E953BB"),
                     Hex("#FF9059"), Hex("#9CFF54"), Hex("#52B8FF"), Hex("#F4F4F4"), Hex("#FF861C"), Hex("#FF7E7E"),
                     Hex("#D4FF7E"), Hex("#7CFFAF"), Hex("#7CDFFF"), Hex("#7DA8FF"), Hex("#E67DFF"), Hex("#9DFF7B")},
                    true);
    case T::Dark:
        presetName = "Dark", presetGroup = qualitative;
        return even({Hex("#602222"), Hex("#6D6C27"), Hex("#3B5A20"), Hex("#1E5953"), Hex("#1F2159"), Hex("#511D41"),
                     Hex("#6A3C25"), Hex("#375A1E"), Hex("#1F4560"), Hex("#0F0F0F"), Hex("#66350A"), Hex("#6B3535"),
                     Hex("#4B5A2C"), Hex("#2C5A3E"), Hex("#2C4F5A"), Hex("#3A4E76"), Hex("#6A3976"), Hex("#497639")},
                    true);
    case T::RedYellowGreen:
        presetName = "RedYellowGreen", presetGroup = diverging;
        // Yellow falls exactly halfway between the ends, in slot 128.
        return even({Rgb(1, 0, 0), Rgb(1, 1, 0), Rgb(0, 1, 0)});
    case T::LightAlternative:
        presetName = "Light alternative", presetGroup = qualitative;
        return even({Hex("#a53f4e"), Hex("#ccab3a"), Hex("#9bb941"), Hex("#3fb8ed"), Hex("#6e75d8"), Hex("#b975ba"),
                     Hex("#ff9e5c"), Hex("#45a526"), Hex("#6e819b"), Hex("#3f3f3f"), Hex("#ca9a80"), Hex("#615e6c"),
                     Hex("#dc497a"), Hex("#694b9b"), Hex("#679d9e"), Hex("#ef655a"), Hex("#997271"), Hex("#3f489b")},
                    true);
    case T::YlOrRd:
        presetName = "YlOrRd", presetGroup = sequential;
        return even({Hex("#FFFFB2"), Hex("#FECC5C"), Hex("#FD8D3C"), Hex("#F03B20"), Hex("#BD0026")});
    case T::Gray:
    // Numbers without a case of their own arrive here too, so 99 builds the same map as Gray.
    default:
        presetName = "Gray", presetGroup = "Grayscale colormaps";
        s = {{0.0f, Rgb(0, 0, 0)}, {1.0f, Rgb(1, 1, 1)}};
        break;
    }
    // Reached only by the cases that break; those that return have already set both texts and
    // built the table.
    name = presetName;
    group = presetGroup;
    Build(std::move(s), interpolate);
}

} // namespace ZR::Data

/*
 * Makes the colour maps for vegetation and terrain layers, and the legend labels that go with some
 * of them. Named ramps pass through CreateColorMapFromStops when colours sit at given values, or
 * CreateColorMapFromColors when only their order is given; both end in UserDefined, which hands
 * the data to the library as arrays. Preset maps take a separate path by type number. Failures of
 * the library calls are thrown.
 */
#include <Tarsel/Modules/Vegetation/ColorMaps.h>

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <ZR/Data/ColorMap.h>
#include <ZR/Data/Exports.h>

#include <Core/TypeName.h>

#include <charconv>
#include <cstring>
#include <stdexcept>

namespace Tarsel::Modules::Vegetation {

namespace {

constexpr std::int32_t TableLength = 256;
constexpr std::int32_t Opacity = 255;

// Scales channels from 0-255 to 0-1 with full opacity: 134 becomes about 0.525.
Color Rgb255(float r, float g, float b) { return Color{r / 255.0f, g / 255.0f, b / 255.0f, 1.0f}; }

Color FromText(const char* text) { return ZR::Data::ParseColorText(text, std::strlen(text)); }

// Copies count elements of elementSize bytes, so data has to be contiguous and of that element
// type. With a count of 0 nothing is assigned and the array stays as created.
Core::Ptr<Data::Interfaces::IArray> ArrayOf(const void* data, std::uint64_t elementSize, std::uint64_t count) {
    Core::Ptr<Data::Interfaces::IArray> array;
    if (!Data_CreateArray(array.GetAddressOf()) || array.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<Data::Interfaces::IArray>());
    if (count > 0)
        array->Assign(data, elementSize, count);
    return array;
}

// A null values pointer means colours without positions. When values are given, there has to be
// one for each colour, since only the number of colours is passed on as the count.
Core::Ptr<ZR::Interfaces::IColorMap> UserDefined(const std::string& name, const std::string& group,
                                                 const std::vector<float>* values, const std::vector<Color>& colors,
                                                 bool interpolate) {
    const Core::Ptr<Data::Interfaces::IArray> colorArray = ArrayOf(colors.data(), sizeof(Color), colors.size());
    // Stays empty without values, so the library call below receives a null pointer instead of an
    // array of length zero.
    Core::Ptr<Data::Interfaces::IArray> valueArray;
    if (values != nullptr)
        valueArray = ArrayOf(values->data(), sizeof(float), values->size());
    Core::Ptr<ZR::Interfaces::IColorMap> map;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRData_CreateUserDefinedColorMap(name.c_str(), group.c_str(), static_cast<int>(colors.size()),
                                                valueArray.GetRaw(), colorArray.GetRaw(), TableLength, interpolate,
                                                map.GetAddressOf(), error);
    });
    return map;
}

// "{:.0f}": the value rounded to a whole number, without the locale.
std::string WholeNumber(double value) {
    // Large enough for any double in fixed notation: the largest has 309 digits before the point,
    // plus a sign.
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 0);
    if (error != std::errc())
        throw std::runtime_error("Number cannot be written");
    return std::string(buffer, end);
}

} // namespace

// The type is the integer value of a ZR::Data::ColorMapType, as CreateChmRamp shows.
Core::Ptr<ZR::Interfaces::IColorMap> CreatePresetColorMap(std::int32_t type) {
    Core::Ptr<ZR::Interfaces::IColorMap> map;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRData_CreateColorMapFromType(type, TableLength, Opacity, map.GetAddressOf(), error);
    });
    return map;
}

Core::Ptr<ZR::Interfaces::IColorMap> CreateColorMapFromStops(const std::string& name, const std::string& group,
                                                             const std::vector<ColorStop>& stops, bool interpolate) {
    std::vector<float> values;
    std::vector<Color> colors;
    values.reserve(stops.size());
    colors.reserve(stops.size());
    // Splits the stops into two lists of equal length and order, so values[i] stays with
    // colors[i].
    for (const auto& [value, color] : stops) {
        values.push_back(value);
        colors.push_back(color);
    }
    return UserDefined(name, group, &values, colors, interpolate);
}

Core::Ptr<ZR::Interfaces::IColorMap> CreateColorMapFromColors(const std::string& name, const std::string& group,
                                                              const std::vector<Color>& colors) {
    return UserDefined(name, group, nullptr, colors, true);
}

Core::Ptr<ZR::Interfaces::IColorMap> CreateRedYellowGreenRamp() {
    return CreateColorMapFromColors("RedYellowGreen", "Custom",
                                    {Color{1, 0, 0, 1}, Color{1, 1, 0, 1}, Color{0, 1, 0, 1}});
}

// The stops mirror each other around black at 0, and those at -0.05 and 0.05 keep the dark part
// narrow.
Core::Ptr<ZR::Interfaces::IColorMap> CreateRedBlackGreenRamp() {
    return CreateColorMapFromStops("RedBlackGreen", "Custom",
                                   {{-1.0f, Rgb255(255, 93, 196)},
                                    {-0.5f, Rgb255(255, 0, 21)},
                                    {-0.05f, Rgb255(64, 0, 21)},
                                    {0.0f, Rgb255(0, 0, 0)},
                                    {0.05f, Rgb255(0, 64, 0)},
                                    {0.5f, Rgb255(134, 255, 117)},
                                    {1.0f, Rgb255(255, 239, 0)}},
                                   true);
}

Core::Ptr<ZR::Interfaces::IColorMap> CreateChmMidVegRamp() {
    // The last stop is given twice, as the legend has seven entries.
    return CreateColorMapFromStops("ChmMidVeg", "Vegetation",
                                   {{0.0f, FromText("#1a964100")},
                                    {1.0f, FromText("#1a9641ff")},
                                    {2.0f, FromText("#a6d96a")},
                                    {3.0f, FromText("#ffffbf")},
                                    {4.0f, FromText("#fdae61")},
                                    {5.0f, FromText("#d7191c")},
                                    {5.0f, FromText("#d7191c")}},
                                   false);
}

Core::Ptr<ZR::Interfaces::IColorMap> CreateDtmColorRamp() {
    return CreateColorMapFromColors("DtmColor", "Custom",
                                    {FromText("#D7D7D7"), FromText("#B1B1B1"), FromText("#5A5A5A")});
}

Core::Ptr<ZR::Interfaces::IColorMap> CreateNormalsColorRamp() {
    return CreateColorMapFromColors("NormalsColor", "Custom",
                                    {FromText("#5AC5E3"), FromText("#7984FE"), FromText("#D227A9")});
}

Core::Ptr<ZR::Interfaces::IColorMap> CreateChmRamp() {
    return CreatePresetColorMap(static_cast<std::int32_t>(ZR::Data::ColorMapType::Viridis));
}

// Seven entries, as many as the stops of CreateChmMidVegRamp; the empty texts keep the places of
// entries without a label. A change to the number of stops needs one here too.
std::vector<std::string> GetChmMidVegLabels() { return {"1 m", "", "2 m", "3 m", "4 m", "", "5 m"}; }

// Five labels, from zero to the full height in quarters. Each is rounded on its own, so gaps can
// differ: 10.4 gives 0 m, 3 m, 5 m, 8 m and 10 m.
std::vector<std::string> GetHeightLabels(double height) {
    std::vector<std::string> labels{"0 m"};
    for (const double part : {0.25, 0.5, 0.75, 1.0})
        labels.push_back(WholeNumber(height * part) + " m");
    return labels;
}

// Three labels, the same number as the colours of CreateNormalsColorRamp.
std::vector<std::string> GetDirectionLabels() {
    // U+2B68, U+2B63 and U+2B66.
    return {"\xE2\xAD\xA8", "\xE2\xAD\xA3", "\xE2\xAD\xA6"};
}

} // namespace Tarsel::Modules::Vegetation

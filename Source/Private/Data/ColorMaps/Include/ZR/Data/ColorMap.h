#pragma once

#include <Core/Ptr.h>
#include <Geometry/Color4.h>
#include <ZR/Interfaces/IColorMap.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ZR::Data {

using Color = Geometry::Color4<float>;

// A position on the map's scale and its colour; only relative positions matter.
struct ColorMapStop {
    float value = 0.0f;
    Color color;
};

// The built-in colour maps, in the numbering callers store.
enum class ColorMapType : std::int32_t {
    Spring = 0,
    Summer = 1,
    Autumn = 2,
    Winter = 3,
    Gray = 4,
    Jet = 5,
    Hot = 6,
    Cool = 7,
    Binary = 8,
    Rainbow = 9,
    Turbo = 10,
    Terrain = 11,
    Viridis = 12,
    Inferno = 13,
    Cividis = 14,
    Twilight = 15,
    Hsv = 16,
    Spectral = 17,
    Coolwarm = 18,
    Seismic = 19,
    Paired = 20,
    Accent = 21,
    Light = 22,
    Dark = 23,
    RedYellowGreen = 24,
    LightAlternative = 25,
    YlOrRd = 26,
};

inline constexpr std::int32_t ColorMapTypeCount = 27;

// "#RGB", "#RRGGBB" or "#RRGGBBAA" as a colour of channels 0 to 1.
Color ParseColorText(const char* text, std::size_t length);

// A lookup table of colours built from stops. The table is stored by channel: the
// reds of all slots, then the greens, the blues and the alphas.
class ColorMap {
public:
    // A preset (any number outside 0-26 builds "Gray"), length 256.
    explicit ColorMap(ColorMapType type);
    // A user-defined map of length 256 from stops in the given order.
    ColorMap(std::string name, std::string group, std::vector<ColorMapStop> stops, bool interpolated);
    // A copy of another map's name, group, flags and stops, rebuilt with length 256.
    explicit ColorMap(Interfaces::IColorMap* other);
    // An empty map of the given length (greater than 0) for the factories to build.
    ColorMap(std::int32_t length, std::int32_t reserved);

    // Builds the preset's stops, flag, name and group into this map.
    void BuildPreset(std::int32_t type);
    // Stores the stops (in the given order) and rebuilds the table from them. Stop
    // values must be finite.
    void Build(std::vector<ColorMapStop> stops, bool interpolated);
    // Stops at 0, 1/n, 2/n, ... for the colours, then Build.
    void BuildEvenlySpaced(const std::vector<Color>& colors, bool interpolated);

    // The colour of the value within [minimum, maximum]; a NaN value gives slot 0.
    Color GetColor(double value, double minimum, double maximum) const noexcept;
    // The slot a value falls in, 0 to length - 1.
    std::int32_t GetIndex(double value, double minimum, double maximum) const noexcept;
    Color GetSlot(std::int32_t index) const noexcept;

    Core::Ptr<Pixmill::ITiffImage> CreateVerticalColorBar(std::int32_t width, std::int32_t height,
                                                          bool swapRedBlue) const;
    Core::Ptr<Pixmill::ITiffImage> CreateHorizontalColorBar(std::int32_t width, std::int32_t height,
                                                            bool swapRedBlue) const;
    Core::Ptr<Pixmill::ITiffImage> CreateVerticalLegend(std::int32_t width, std::int32_t height,
                                                        bool swapRedBlue) const;
    Core::Ptr<Pixmill::ITiffImage> CreateHorizontalLegend(std::int32_t width, std::int32_t height,
                                                          bool swapRedBlue) const;

    const std::vector<float>& GetTable() const noexcept { return table; }
    std::int32_t GetLength() const noexcept { return length; }
    std::int32_t GetReserved() const noexcept { return reserved; }
    const std::string& GetName() const noexcept { return name; }
    const std::string& GetGroup() const noexcept { return group; }
    bool IsUserDefined() const noexcept { return userDefined; }
    bool IsInterpolated() const noexcept { return interpolated; }
    const std::vector<ColorMapStop>& GetStops() const noexcept { return stops; }

    void SetName(std::string text) { name = std::move(text); }
    void SetGroup(std::string text) { group = std::move(text); }
    void SetUserDefined(bool value) noexcept { userDefined = value; }

private:
    std::vector<float> table;
    std::int32_t length = 256;
    std::int32_t reserved = 255;
    std::int32_t channelMaximum = 255;
    std::string name;
    std::string group;
    bool userDefined = false;
    bool interpolated = true;
    std::vector<ColorMapStop> stops;
};

// The map as an IColorMap.
Core::Ptr<ZR::Interfaces::IColorMap> CreateColorMap(ColorMap map);

} // namespace ZR::Data

#pragma once

// The colour maps with which the program shows its raster products and the data-currency
// layer, and the texts of their legends. Every map operation makes a new map of 256 colours.

#include <Core/Ptr.h>
#include <Geometry/Color4.h>
#include <ZR/Interfaces/IColorMap.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Tarsel::Modules::Vegetation {

using Color = Geometry::Color4<float>;
// A stop: the value and its colour.
using ColorStop = std::pair<float, Color>;

// The data library's preset of the type (0 to 26), 256 colours, alpha 255. A failing export
// is raised with its error text.
Core::Ptr<ZR::Interfaces::IColorMap> CreatePresetColorMap(std::int32_t type);
// A user-defined map at the stop values, in the given order, interpolated or stepped.
Core::Ptr<ZR::Interfaces::IColorMap> CreateColorMapFromStops(const std::string& name, const std::string& group,
                                                             const std::vector<ColorStop>& stops, bool interpolate);
// The colours spread evenly and interpolated.
Core::Ptr<ZR::Interfaces::IColorMap> CreateColorMapFromColors(const std::string& name, const std::string& group,
                                                              const std::vector<Color>& colors);

// "RedYellowGreen", "Custom": red, yellow, green.
Core::Ptr<ZR::Interfaces::IColorMap> CreateRedYellowGreenRamp();
// "RedBlackGreen", "Custom": from -1 to 1 with black at 0.
Core::Ptr<ZR::Interfaces::IColorMap> CreateRedBlackGreenRamp();
// "ChmMidVeg", "Vegetation": stepped, transparent below 1 m, red from 5 m.
Core::Ptr<ZR::Interfaces::IColorMap> CreateChmMidVegRamp();
// "DtmColor", "Custom": light to dark grey.
Core::Ptr<ZR::Interfaces::IColorMap> CreateDtmColorRamp();
// "NormalsColor", "Custom".
Core::Ptr<ZR::Interfaces::IColorMap> CreateNormalsColorRamp();
// The preset "Viridis" (type 12).
Core::Ptr<ZR::Interfaces::IColorMap> CreateChmRamp();

// "1 m", "", "2 m", "3 m", "4 m", "", "5 m".
std::vector<std::string> GetChmMidVegLabels();
// "0 m" and a quarter, a half, three quarters and the whole of the height, rounded to
// whole metres ("{:.0f} m").
std::vector<std::string> GetHeightLabels(double height);
// The arrows U+2B68, U+2B63 and U+2B66 in UTF-8.
std::vector<std::string> GetDirectionLabels();

} // namespace Tarsel::Modules::Vegetation

#pragma once

// What the raster identification dialog plots, computed from the identified features before
// any window exists.

#include <Geometry/Color4.h>
#include <Geometry/Point.h>
#include <ZR/Api/Spatial/Shape.h>
#include <ZR/UI/Components/CanvasControls.h>
#include <ZR/UI/Components/StatusBarD2D.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Arb::Controls::impl {

inline constexpr const char* LayerNameAttribute = "Interno ime sloja";
inline constexpr const char* ValueAttribute = "Vrednost (m)";
inline constexpr const char* DateAttribute = "Datum";
inline constexpr const char* MapAttribute = "Karta";

// One product value at the point.
struct IdentifiedValue {
    std::int64_t Ticks = 0;
    std::int32_t Year = 0;
    double Value = 0.0;
    std::string Map;
};

// The features of one product in date order. A value that is not a number (no data at the
// point) is left out with a warning; a date or value of another type throws.
std::vector<IdentifiedValue> ProductValues(const ZR::Spatial::Shape::ShapeLayer& layer, const std::string& name);

// (first year, 0), every (year, value), (last year, 0); empty without values.
std::vector<Geometry::Point2<double>> AreaPoints(const std::vector<IdentifiedValue>& values);
// Every (year, value).
std::vector<Geometry::Point2<double>> LinePoints(const std::vector<IdentifiedValue>& values);
// (0, v) and (3000, v) with the earliest value; empty without values.
std::vector<Geometry::Point2<double>> LevelPoints(const std::vector<IdentifiedValue>& values);
// (year, 1) labelled "%.0f" for the years current - 10 to current + 10.
std::vector<std::pair<Geometry::Point2<double>, std::string>> YearLabels(std::int32_t currentYear);

// The increments between consecutive values in centimetres, at x 1..n-1, each labelled with
// its two years; from the high values, or the medium ones when there are fewer than 2 high.
struct GrowthBars {
    std::string Name;
    std::vector<std::pair<Geometry::Point2<double>, std::string>> Bars;
    std::size_t Count = 0;
};
GrowthBars ComputeGrowth(const std::vector<IdentifiedValue>& high, const std::vector<IdentifiedValue>& medium);

// A colour as 0xRRGGBB for the status bar, components as ColorToText takes them.
std::uint32_t PackedRgb(const Geometry::Color4<float>& color);

// The features dialog's columns (the layer's attribute names in header order) and the text of
// one cell; a row or attribute the layer lacks gives the empty text.
std::vector<std::string> FeatureColumns(const ZR::Spatial::Shape::ShapeLayer& layer);
std::string FeatureCellText(const ZR::Spatial::Shape::ShapeLayer& layer, const std::string& column, int row);

// The hover text "{label}: {value:.2f} {unit}".
std::string ReadOut(const std::string& label, double value, const std::string& unit);

// The hover read-out of a plot at a cursor position in the window's pixels: the nearest
// plotted point, or with the flag the cursor's own value; outside the plot area it clears.
bool OnPlotMouseMove(const ZR::UI::Components::PlotControl& control, int x, int y, bool cursorReadOut);

// The dialog's parts, handed to the hook just before its modal loop (tests drive it).
struct RasterIdentificationProbe {
    HWND Dialog = nullptr;
    ZR::UI::Components::PlotControl Prediction;
    ZR::UI::Components::PlotControl Growth;
    ZR::UI::Components::StatusBarD2D StatusBar;
};
void SetRasterIdentificationHook(std::function<void(const RasterIdentificationProbe&)> hook);

// The year the dialog counts from: the clock's, or a fixed one (tests pin it, so that stored
// pictures do not change with the year).
void SetIdentificationYear(std::optional<std::int32_t> year);
std::int32_t IdentificationYear();

} // namespace Arb::Controls::impl

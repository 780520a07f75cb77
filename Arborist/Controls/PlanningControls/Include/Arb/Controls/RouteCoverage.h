#pragma once

// How much of the routes' 150 m corridor the LiDAR acquisitions cover, per acquisition year,
// and how the coverage window shows it.

#include <Geometry/Color4.h>
#include <ZR/Api/Spatial/Shape.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Graphics::Canvas::PieChart::impl {
class PieChartImpl;
}
namespace ZR::UI::Components {
class StatusBarD2D;
}

namespace Arb::Controls {

// Areas in square metres of the layers' projected CRS.
struct CoverageResult {
    // (year, area of the corridor inside that year's acquisitions), ascending by year; every
    // year of the acquisitions is listed, also those that miss the corridor.
    std::vector<std::pair<std::int32_t, double>> PerYearAreas;
    // The union of the routes' corridors.
    double CorridorArea = 0.0;
    // The corridor inside the acquisitions near it, after a closing of 10 m.
    double CoveredArea = 0.0;
};

// The corridor is every route buffered by 75 m with square corners and ends. Only reads the
// two layers (one thread per layer at a time: box queries build the layers' indexes); every
// acquisition must carry the date-time "Acquired", else the reading error is thrown.
CoverageResult ComputeRouteCoverage(const ZR::Spatial::Shape::ShapeLayer& acquisitions,
                                    const ZR::Spatial::Shape::ShapeLayer& routes);

// One slice of the coverage chart.
struct CoverageSlice {
    std::string Label;
    float Value = 0.0f;
    std::int32_t Year = 0; // 0 for the uncovered slice
    // Grey for "Brez", the years on the red-yellow-green ramp from the first to the last year.
    Geometry::Color4<float> Color;
};

// "Brez" with (A - C) / A, then every year with its share of the summed year areas times C / A
// (0 when the years cover nothing); no slice when the corridor area A is 0.
std::vector<CoverageSlice> CoverageSlices(const std::vector<std::pair<std::int32_t, double>>& perYearAreas,
                                          double corridorArea, double coveredArea);

// Replaces the chart's slices by those of CoverageSlices, each with the description
// "Površina snemanj LiDAR po letih".
void ShowCoveragePie(Graphics::Canvas::PieChart::impl::PieChartImpl& chart,
                     const std::vector<std::pair<std::int32_t, double>>& perYearAreas, double corridorArea,
                     double coveredArea);

// "⚡ {name}" in "route" and the length (m) and area (m²) in "routeStats", both shown.
void ShowRouteStats(const ZR::UI::Components::StatusBarD2D& statusBar, const std::string& name, double length,
                    double area);

} // namespace Arb::Controls

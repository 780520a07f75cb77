/*
 * Turns coverage figures into labelled, coloured chart slices and fills the pie chart with them,
 * and separately puts one route's figures into the status bar. The slices are computed without
 * touching the chart, so the same split can be used without a window.
 */
#include "CoverageRun.h"

#include <Arb/Controls/RouteCoverage.h>

#include <Graphics/Canvas/PieChart/PieChartImpl.h>
#include <Tarsel/Modules/Vegetation/ColorMaps.h>
#include <ZR/Data/ColorMap.h>
#include <ZR/UI/Components/StatusBarD2D.h>

#include <Core/ObjectImpl.h>
#include <Core/StringFormat.h>

#include <algorithm>

namespace Arb::Controls {

namespace {

constexpr const char* SliceDescription = "Površina snemanj LiDAR po letih";

} // namespace

std::vector<CoverageSlice> CoverageSlices(const std::vector<std::pair<std::int32_t, double>>& perYearAreas,
                                          double corridorArea, double coveredArea) {
    // The test below is negated so that a NaN area also returns no slices; past it, dividing by
    // corridorArea cannot divide by zero.
    std::vector<CoverageSlice> slices;
    // Without a corridor there is nothing to split.
    if (!(corridorArea > 0.0))
        return slices;
    std::int32_t first = 0, last = 0;
    if (!perYearAreas.empty()) {
        // Pairs compare by year first, so this finds the earliest and latest year whatever the
        // order of the input.
        const auto [low, high] = std::minmax_element(perYearAreas.begin(), perYearAreas.end());
        first = low->first;
        last = high->first;
    }
    const ZR::Data::ColorMap ramp(Tarsel::Modules::Vegetation::CreateRedYellowGreenRamp().GetRaw());
    // Keeps the uncovered part from going negative when the covered area comes out larger than the
    // corridor.
    const double covered = std::clamp(coveredArea, 0.0, corridorArea);
    const double uncovered = corridorArea - covered;
    slices.push_back({Core::StringFormat("Brez (%.2f km²)", uncovered / 1000000.0),
                      static_cast<float>(uncovered / corridorArea), 0,
                      Geometry::Color4<float>{0.85f, 0.85f, 0.85f, 1.0f}});
    // The years share the covered part in proportion to their areas (which may overlap), so
    // that the chart's slices add up to the corridor.
    double sum = 0.0;
    for (const auto& entry : perYearAreas)
        sum += std::max(entry.second, 0.0);
    for (const auto& [year, area] : perYearAreas) {
        // With a corridor of 4 km², 3 km² covered and years of 2 and 4 km², the values are 2/6 *
        // 0.75 = 0.25 and 4/6 * 0.75 = 0.5, and "Brez" takes the other 0.25. The labels still show
        // the full 2.00 and 4.00 km².
        const double share = sum > 0.0 ? std::max(area, 0.0) / sum : 0.0;
        slices.push_back({Core::StringFormat("%d (%.2f km²)", year, area / 1000000.0),
                          static_cast<float>(share * (covered / corridorArea)), year,
                          ramp.GetColor(year, first, last)});
    }
    return slices;
}

void ShowCoveragePie(Graphics::Canvas::PieChart::impl::PieChartImpl& chart,
                     const std::vector<std::pair<std::int32_t, double>>& perYearAreas, double corridorArea,
                     double coveredArea) {
    // Cleared first, so a corridor area of 0 leaves the chart empty rather than showing the
    // previous slices.
    chart.ClearSeries();
    for (const CoverageSlice& slice : CoverageSlices(perYearAreas, corridorArea, coveredArea)) {
        chart.AddSeries(Core::MakeObject<Graphics::Canvas::PieChart::impl::PieChartSeriesImpl>(
                            slice.Label, slice.Value, slice.Color, SliceDescription)
                            .GetRaw());
    }
}

void ShowRouteStats(const ZR::UI::Components::StatusBarD2D& statusBar, const std::string& name, double length,
                    double area) {
    statusBar.SetItemText("route", "⚡ " + name);
    statusBar.SetItemText("routeStats", impl::RouteStatsText(length, area));
    statusBar.SetItemVisible("route", true);
    statusBar.SetItemVisible("routeStats", true);
    // Rendered once, after both texts and both visibilities are set.
    statusBar.Render();
}

} // namespace Arb::Controls

#pragma once

// The catalogues that bind the ribbon's product toggles to the server's products: each raster
// command with its products and their legends, each vector command with its layer group.
// Built anew on every request, so that changed processing parameters show at once.

#include <Arb/Components/VegetationModuleInstance.h>
#include <ZR/Data/ColorMap.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace Arb {

// The legend of one product: colour bar, labels from the low to the high end (an empty label
// leaves a gap) and title.
struct ProductVisualization {
    ZR::Data::ColorMap colorMap{ZR::Data::ColorMapType::Gray};
    std::vector<std::string> legendLabels;
    std::string legendTitle;
};

// One product of a toggle: its legend, whether it exists only as a growth prediction, and the
// product name (also the name of the raster layer that carries it).
struct ProductVisualizationEntry {
    ProductVisualization visualization;
    bool prediction = false;
    std::string productName;
};

using RasterProductCommand = std::pair<int, std::vector<ProductVisualizationEntry>>;
using VectorProductCommand = std::pair<int, std::string>;

// The raster catalogue at the moment `now` (the data-currency labels count back from its UTC
// year). Reads "Lidar.Visualization.MaxChmHeight", "Assessment.SpatialFilter.OuterRadius" and
// "Vegetation.TimeMap.Years" of the processing parameters; their getters' errors leave it.
std::vector<RasterProductCommand> BuildRasterProductCommands(const VegetationModuleInstance& instance,
                                                             std::chrono::system_clock::time_point now);
// The product names of one raster command's entries, in order, without their legends (none for
// a command not in the catalogue).
std::vector<std::string> BuildRasterProductNames(const VegetationModuleInstance& instance, int command);
// The vector catalogue: command id and layer-group name.
std::vector<VectorProductCommand> BuildVectorProductCommands();

// The three data-currency labels: the calendar years of now - N, now - N/2 and now (UTC).
std::vector<std::string> DataCurrencyLabels(std::int32_t years, std::chrono::system_clock::time_point now);

} // namespace Arb

#pragma once

#include <optional>
#include <string>

namespace ZR::Spatial::Raster::RasterUtils {

// Copies the zoom folders of a tile pyramid into outputFolder/name as level folders, the
// finest zoom as level 0, each tile name stamped with the suffix when one is given (an
// ingestion date, year-month-day). The copy is made in a new working folder beside the
// mosaic, which is removed after; folders that were there before are never removed.
void CreateMosaicPluginStructure(const std::string& name, const std::string& pyramidFolder,
                                 const std::string& outputFolder, const std::optional<std::string>& suffix);

// Writes the index shapefile, the property file and the projection file of every level
// folder of outputFolder/name (tiles z_x_y[_suffix].tif in EPSG 3857), and the pyramid's
// own property and projection files. With time, a suffix year-month-day of a tile name
// becomes its "ingestion" date.
void CreateMosaicShapeFile(const std::string& name, const std::string& outputFolder, bool timeEnabled);

} // namespace ZR::Spatial::Raster::RasterUtils

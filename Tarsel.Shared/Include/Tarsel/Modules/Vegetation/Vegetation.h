#pragma once

// Vegetation rasters by area: the download of a bounding box's rasters with a local cache,
// and the national tiling grid with the 1000-metre cells that boxes and shapes touch.

#include <Core/Ptr.h>
#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>
#include <Pixmill/Interfaces.h>
#include <Tarsel/IModuleInstance.h>
#include <Tarsel/Modules/ProcessingCommands.h>
#include <ZR/Interfaces/IShapeLayer.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Tarsel::Modules::Vegetation {

using Box2 = Geometry::BoundingBox<Geometry::Point2<double>>;

// The national extent in metres of the national system: x 370000 to 630000, y 30000 to 200000.
inline constexpr std::int64_t GridLeft = 370000;
inline constexpr std::int64_t GridBottom = 30000;
inline constexpr std::int64_t GridRight = 630000;
inline constexpr std::int64_t GridTop = 200000;

// One raster per layer name, in order, from the server's snapshot for the box (in the system
// the CRS text names, "EPSG:<code>"), through the cache folder "<temporary folder>vegetation":
// a cached file younger than 24 hours is opened instead of asking the server; downloads run
// together and are written to the cache. Throws "Tile not found. Snapshot ..." for the first
// layer the server does not give, "Invalid file!" for an unreadable cached file.
std::vector<Core::Ptr<Pixmill::IImage>> DownloadRastersFromBoundingBox(IModuleInstance* instance, const Box2& box,
                                                                       const std::vector<std::string>& layers,
                                                                       const std::string& snapshot,
                                                                       const std::string& crs);

// "<snapshot>_<layer>_<min x>_<min y>_<max x>_<max y>_<EPSG code>.tif", the coordinates
// truncated to whole numbers. Snapshot and layer hold only letters, digits, ".", "_" and "-"
// (and are not "." or ".."), and the CRS text is "EPSG:<code>"; other texts are refused.
std::string RasterCacheFileName(const std::string& snapshot, const std::string& layer, const Box2& box,
                                const std::string& crs);

// Square cells of the size over the national extent, rows (from the bottom) outer and
// columns inner; with boxes only the cells that touch one (edges count). A polygon layer
// named by the size with the Int64 attributes "cellsize", "row" (the cell's bottom) and
// "col" (its left edge). A size of 0 or less is refused.
Core::Ptr<ZR::Interfaces::IShapeLayer> CreateNationalGridLayer(std::int32_t cellSize, const std::vector<Box2>& boxes);

// The lower-left corners of the 1000-metre cells that touch the boxes (every cell for no
// boxes); a box with a NaN coordinate touches none.
CellSet GetGridCellsForBoxes(const std::vector<Box2>& boxes);
// The cells of the bounding boxes of the layer's shapes.
CellSet GetGridCellsForShapes(ZR::Interfaces::IShapeLayer* layer);
// The cells of the bounding boxes of the layer's modified shapes.
CellSet GetGridCellsForModifiedShapes(ZR::Interfaces::IShapeLayer* layer);

} // namespace Tarsel::Modules::Vegetation

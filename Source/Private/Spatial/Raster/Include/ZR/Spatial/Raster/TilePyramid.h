#pragma once

#include <Pixmill/Interfaces.h>
#include <ZR/Interfaces/IRasterLayer.h>
#include <ZR/Interfaces/IRasterObject.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace ZR::Spatial::Raster {

// Progress of a pyramid: tiles done, total tiles, zoom level, and a flag that stops the
// generation after the current tile when set.
using TilePyramidProgress = std::function<void(std::int64_t done, std::int64_t total, std::int32_t zoom, bool& cancel)>;

// Writes the XYZ web-map tiles (spherical Web Mercator, EPSG 3857) of a georeferenced
// image in WGS 84 longitude/latitude as folder/z/z_x_y<extension> GeoTIFF files, for the
// zoom levels from the deepest one whose single tile holds the image down to the one
// that matches its resolution. Existing tiles keep their pixels and gain the empty ones.
// An image without georeference reports 0 of 0 to the progress callable, and is an error
// without one.
void WriteTilePyramid(const std::string& extension, Pixmill::ITiffImage* image, std::int32_t tileSize,
                      const std::filesystem::path& folder, const TilePyramidProgress& progress);

// The longitude of the west edge of tile column x and the latitude of the north edge of
// tile row y, at a zoom level of n = 2^z tiles a side.
double TileLongitude(double x, double n);
double TileLatitude(double y, double n);

namespace RasterUtils {

// The object's image (or its display image when visualise is set), reprojected to WGS 84,
// gaps filled, as a tile pyramid in the folder.
void GenerateTiles(ZR::Interfaces::IRasterObject* object, bool visualise, const std::filesystem::path& folder);
// The same for the display image of the layer's visible objects.
void GenerateTiles(ZR::Interfaces::IRasterLayer* layer, const std::filesystem::path& folder);

} // namespace RasterUtils

} // namespace ZR::Spatial::Raster

#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/IArray.h>
#include <Geometry/Point.h>
#include <Pixmill/ImageBase.h>
#include <Pixmill/Interfaces.h>
#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IEpsg.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ZR::Spatial::Raster {

// How the values of a raster object become colours.
enum RasterColoring : std::int32_t {
    Static = 0,
    Indexed = 1,
    Colormap = 2,
    Red = 3,
    Green = 4,
    Blue = 5,
    Alpha = 6,
};

// minX, minY, maxX, maxY.
using Extent = std::array<double, 4>;
using Corners = std::array<Geometry::Point3<double>, 4>;

// (+max, +max, -max, -max).
Extent EmptyExtent() noexcept;
bool IsEmptyExtent(const double* extent) noexcept;
void ExtendExtent(double* extent, double x, double y) noexcept;
// (minX, minY), (minX, maxY), (maxX, maxY), (maxX, minY), z = 0.
Corners ExtentCorners(const double* extent) noexcept;
// The bounding box of the corners.
Extent CornersExtent(const Corners& corners) noexcept;
// A new box object holding the extent.
Core::Ptr<ZR::Interfaces::IBoundingBox2d> CreateBoundingBox(const Extent& extent);
// The corners and the first again as one little-endian ISO WKB Polygon Z (133 bytes).
Core::Ptr<::Data::Interfaces::IArray> CreateOutlineWkb(const Corners& corners);

// The projection library's EPSG registry of the calling thread, made on first use.
ZR::Interfaces::IEpsg* GetDefaultEpsg();

// Transforms the four corners of the extent and returns their bounding box.
Extent TransformBoundingBox(const ZR::Spatial::Shape::CrsTransformationChoice& transformation, double minX, double minY,
                            double maxX, double maxY);

// The reference system an image declares: its EPSG code's, else the one its WKT defines
// (through Pixmill::ITiffImage2); none when it declares neither. A code or WKT that no
// system can be built from throws the reason.
Core::Ptr<ZR::Interfaces::ICrs> ImageCrs(Pixmill::ITiffImage* image);
// Declares the system on the image: its EPSG code, else its WKT; null clears both.
void SetImageCrs(Pixmill::ITiffImage* image, ZR::Interfaces::ICrs* crs);
// Gives `to` the system `from` declares, EPSG code or WKT, as it stands.
void CopyImageCrs(Pixmill::ITiffImage* from, Pixmill::ITiffImage* to);

namespace RasterUtils {

// Named single-band float planes of an image: "Red", "Green", "Blue", "Alpha" for colour
// images, "Values" for one float band, "Levels" for one integer band, GDAL band names
// (else "Band N") for float bands and "Channel N" for integer bands. Empty when nothing
// could be extracted. With share, a single-band in-memory float TIFF image may be
// returned itself.
std::vector<std::pair<std::string, Pixmill::ImageBase>> ExtractPlanesF32(Core::Ptr<Pixmill::IImage> image, bool share);

} // namespace RasterUtils

} // namespace ZR::Spatial::Raster

#pragma once

// A product raster cut to one overlap area: the area's bounding box on the product's pixel
// size, NaN where the pixel's square does not meet the area's polygon.

#include <Arb/ShapeClasses.h>
#include <Core/Ptr.h>
#include <Geometry/BoundingBox.h>
#include <ZR/Interfaces/IRasterObject.h>
#include <ZR/Spatial/Raster/RasterLayer.h>

#include <utility>

namespace Arb::Components {

// The box of all the area's points, empty without points.
Geometry::BoundingBox<Geometry::Point2<double>> BoxOf(ZR::Interfaces::IShapeObject* area);

// The pixel size of an object's image, x positive and y negative (north up); throws
// "Raster object has no georeference!" without one.
std::pair<double, double> PixelSize(ZR::Interfaces::IRasterObject* object);

// One object per object of the product, each resampled by nearest pixel onto the area's box
// with its own pixel size and colouring, NaN outside the area. The mask is rasterised from a
// copy of the area in a layer of the structure's layout.
Core::Ptr<ZR::Spatial::Raster::impl::RasterLayer> ClipProductToArea(ZR::Spatial::Raster::impl::RasterLayer& product,
                                                                    ShapeLayerClass& structure,
                                                                    ZR::Interfaces::IShapeObject* area);

} // namespace Arb::Components

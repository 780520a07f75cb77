#pragma once

#include <Core/Ptr.h>
#include <Pixmill/Interfaces.h>
#include <ZR/Interfaces/IRasterObject.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Spatial/Algorithm/GeometryUtility.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ZR::Spatial::Raster::RasterUtils {

// How rasterising and filling combine the values that meet at a pixel.
enum RasterizationType : std::int32_t {
    Min = 0,
    Max = 1,
    Mask = 2,
    Count = 3,
};

// Burns the shapes' triangles into every pixel of the target: lowest or highest surface
// height at the pixel centre, a mask of pixels whose square meets a triangle, or the count
// of such triangles. 3-D point layers are triangulated as one surface.
void FillRasterObjectWithGeometry(const Core::Ptr<ZR::Interfaces::IRasterObject>& target,
                                  const std::vector<Core::Ptr<ZR::Interfaces::IShapeLayer>>& layers, int type);
// The lowest or highest value of a numerical attribute among the shapes covering each
// pixel centre; Mask and Count are refused.
void FillRasterObjectWithAttributes(const Core::Ptr<ZR::Interfaces::IRasterObject>& target,
                                    const std::vector<Core::Ptr<ZR::Interfaces::IShapeLayer>>& layers,
                                    std::string attributeName, int type);
// The same, with the value that pixels no shape covers take instead of 0 (a no-data value,
// not-a-number among them).
void FillRasterObjectWithAttributes(const Core::Ptr<ZR::Interfaces::IRasterObject>& target,
                                    const std::vector<Core::Ptr<ZR::Interfaces::IShapeLayer>>& layers,
                                    std::string attributeName, int type, float uncovered);
// Fills every pixel of the target from the indexed triangles.
void RasterizeTriangles(const Core::Ptr<ZR::Interfaces::IRasterObject>& target,
                        const std::vector<Geometry::Triangle<Geometry::Point3<double>>>& triangles,
                        const Geometry::Utility::TriangleIndex& index, int type);

// Resamples the sources by nearest pixel onto the target's grid and combines them by
// minimum or maximum; Mask takes the maximum only where the target held a valid non-zero
// value. Pixels that no source covers become not-a-number. The result is computed apart
// and written at the end, so a failure leaves the target as it was.
void FillRasterObjectWithRaster(const Core::Ptr<ZR::Interfaces::IRasterObject>& target,
                                const std::vector<Core::Ptr<ZR::Interfaces::IRasterObject>>& sources, int type);
// The same from loose images, each wrapped into a temporary raster layer.
void FillRasterObjectWithImage(const Core::Ptr<ZR::Interfaces::IRasterObject>& target,
                               const std::vector<Core::Ptr<Pixmill::IImage>>& images, int type);

} // namespace ZR::Spatial::Raster::RasterUtils

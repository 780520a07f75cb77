#pragma once

// The LiDAR acquisitions as a whole: their areas (the operator's table "dbo::Lidar"), the
// areas flown in more than one year, and the legend of classified points.

#include <Core/Ptr.h>
#include <ZR/Data/ColorMapDescription.h>
#include <ZR/Interfaces/IShapeLayer.h>

#include <string>
#include <vector>

namespace Tarsel {
struct IModuleInstance;
}

namespace Tarsel::Modules::Lidar {

// The name of the overlap layer.
inline constexpr const char* OverlapLayerName = "Lidar Overlaps";

// The acquisition areas: with data access mode 1 the operator database's table read whole,
// otherwise the server's WFS features of "dbo::Lidar". Failures of either road are thrown.
Core::Ptr<ZR::Interfaces::IShapeLayer> GetLidarAcquisitions(IModuleInstance* instance);

// The intersections of every year's areas with those of each earlier year, later year first
// (attributes "New_..." and "Old_..."), in one layer named "Lidar Overlaps"; an empty layer of
// geometry type 0 with fewer than two years. Each area's year is that of its "Acquired".
Core::Ptr<ZR::Interfaces::IShapeLayer> GetLidarOverlaps(IModuleInstance* instance);

// The legend "Lidar" of classified points: the colours of ground, high vegetation,
// buildings, roads, conductors and towers, without interpolation, and their labels.
ZR::Data::ColorMapDescription GetClassificationColorMap();
std::vector<std::string> GetClassificationLabels();

namespace Internal {

// The WFS features of "dbo::Lidar"; a failed request throws its error, and a document that is
// no JSON "Json document is not valid!".
Core::Ptr<ZR::Interfaces::IShapeLayer> GetLidarAcquisitionsFromServer(IModuleInstance* instance);

// The overlaps of an acquisition layer, as GetLidarOverlaps computes them.
Core::Ptr<ZR::Interfaces::IShapeLayer> ComputeLidarOverlaps(ZR::Interfaces::IShapeLayer* acquisitions);

} // namespace Internal

} // namespace Tarsel::Modules::Lidar

#pragma once

// The data-currency layer: LiDAR acquisition footprints and clearance polygons coloured by the
// month of their data, from red (as old as the configured years) to green (this month).

#include <Core/Ptr.h>
#include <Data/Interfaces/IDateTime.h>
#include <Geometry/Point.h>
#include <ZR/Interfaces/IShapeLayer.h>

#include <Tarsel/IModuleInstance.h>

#include <cstdint>
#include <span>

namespace Tarsel::Modules::Vegetation {

// Parts below this area (square units of the layer) are dropped.
inline constexpr double MinimumPartArea = 40.0;

// The absolute shoelace area of a closed ring (more than two points, the last equal to the
// first in x, y and z); 0 for any other ring.
double GetRingArea(std::span<const Geometry::Point3<double>> ring);

// The layer from the two sources: one shape per source shape (acquisitions by "Acquired",
// then clearances by "Date", each a date-time) with its parts of at least MinimumPartArea and
// its "YearMonth" (year x 100 + month), in ascending YearMonth; one group per YearMonth whose
// colour runs on the red-yellow-green map from (y - years) x 100 + m to y x 100 + m, y and m
// the year and month of now. A date that is missing or of another type raises the value's
// conversion error.
Core::Ptr<ZR::Interfaces::IShapeLayer> GroupShapesByYearMonth(ZR::Interfaces::IShapeLayer* acquisitions,
                                                              ZR::Interfaces::IShapeLayer* clearances,
                                                              std::int32_t years, Data::Interfaces::IDateTime* now);

// The data-currency layer of the module instance: "Vegetation.TimeMap.Years" of its processing
// parameters, its LiDAR acquisitions and its internal Clearances layer, coloured as of now.
// A missing parameter or a layer that cannot be read raises.
Core::Ptr<ZR::Interfaces::IShapeLayer> GroupShapesByYearMonth(IModuleInstance* instance);

} // namespace Tarsel::Modules::Vegetation

#pragma once

// The exported functions of ZR.Spatial.

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Core/SizedPointer.h>
#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Interfaces/IPoint3dArrayContainer.h>

#include <cstdint>

// Bounding boxes: a new, empty (inverted) box; false when the out-parameter is null or occupied.
ZR_EXPORT bool ZRSpatial_CreateBoundingBox2d(ZR::Interfaces::IBoundingBox2d** out);
ZR_EXPORT bool ZRSpatial_CreateBoundingBox3d(ZR::Interfaces::IBoundingBox3d** out);
ZR_EXPORT bool ZRSpatial_CreateBoundingBox3i64(ZR::Interfaces::IBoundingBox3i64** out);

// Polygon set operations. Each ring is a Core::SizedPointer over Geometry::Point3<double>
// points; the sets are: 1 outer rings and 2 holes of the first polygon set, 3 outer rings
// and 4 holes of the second.
ZR_EXPORT bool ZRSpatial_Union(const Core::SizedPointer* outerRings1, std::uint64_t outerCount1,
                               const Core::SizedPointer* holeRings1, std::uint64_t holeCount1,
                               ZR::Interfaces::IPoint3dArrayContainer** out, Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatial_Difference(const Core::SizedPointer* outerRings1, std::uint64_t outerCount1,
                                    const Core::SizedPointer* holeRings1, std::uint64_t holeCount1,
                                    const Core::SizedPointer* outerRings2, std::uint64_t outerCount2,
                                    const Core::SizedPointer* holeRings2, std::uint64_t holeCount2,
                                    ZR::Interfaces::IPoint3dArrayContainer** out, Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatial_Intersect(const Core::SizedPointer* outerRings1, std::uint64_t outerCount1,
                                   const Core::SizedPointer* holeRings1, std::uint64_t holeCount1,
                                   const Core::SizedPointer* outerRings2, std::uint64_t outerCount2,
                                   const Core::SizedPointer* holeRings2, std::uint64_t holeCount2,
                                   ZR::Interfaces::IPoint3dArrayContainer** out, Core::IErrorCode** error);

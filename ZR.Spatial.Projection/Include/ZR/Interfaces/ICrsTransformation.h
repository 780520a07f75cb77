#pragma once

#include <Core/IObject.h>
#include <ZR/Interfaces/ICrs.h>

#include <cstdint>

namespace ZR::Interfaces {

// A transformation of coordinates from a source to a target reference system.
// Geographic coordinates are (longitude, latitude) in degrees, projected ones
// (easting, northing). A point that cannot be transformed becomes infinite
// (HUGE_VAL) in x and y, and the call returns false.
struct ZR_INTERFACE ICrsTransformation : Core::IObject {
    // Borrowed: no reference is added; null for a no-op transformation made without one.
    virtual ICrs* GetSourceCrs() const = 0;
    virtual ICrs* GetTargetCrs() const = 0;
    // Transforms count point records of four doubles (x, y, z and a fourth value
    // that is neither read nor written) in place.
    virtual bool TransformPoints(std::int64_t count, double* points) = 0;
    // Transforms three separate arrays in place. pointOffset is the distance in
    // doubles between consecutive values (0 and 1 both mean packed); z may be null.
    virtual bool TransformArrays(std::int64_t count, std::int32_t pointOffset, double* x, double* y, double* z) = 0;
};

} // namespace ZR::Interfaces

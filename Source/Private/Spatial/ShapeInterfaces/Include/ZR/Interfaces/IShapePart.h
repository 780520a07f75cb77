#pragma once

#include <Core/IObject.h>
#include <Geometry/Point.h>

#include <cstdint>

namespace ZR::Interfaces {

// One point list of a shape as an object of its own (a copy, not a view).
struct ZR_INTERFACE IShapePart : Core::IObject {
    virtual bool IsInnerRing() const = 0;
    virtual bool SetInnerRing(bool value) = 0;
    virtual Geometry::Point3<double>* GetPoints() = 0;
    virtual const Geometry::Point3<double>* GetPointsConst() const = 0;
    virtual std::uint64_t GetPointCount() const = 0;
    // Coordinates are x, y, z triples; doubleCount counts doubles.
    virtual void AddPoints(const double* coordinates, std::int32_t doubleCount) = 0;
    virtual void InsertPoints(std::int32_t index, const double* coordinates, std::int32_t doubleCount) = 0;
    virtual std::int32_t RemovePoints(std::int32_t index, std::int32_t count) = 0;
    virtual void Clear() = 0;
};

} // namespace ZR::Interfaces

#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Core/SizedPointer.h>

#include <cstdint>

namespace ZR::Interfaces {

// Read-only list of rings of Geometry::Point3<double>, the result of a polygon set operation.
struct ZR_INTERFACE IPoint3dArrayContainer : Core::IObject {
    // Address and byte size of ring `index`; the memory lives as long as the container.
    virtual bool GetArray(std::uint64_t index, Core::SizedPointer* ring, Core::IErrorCode** error) const = 0;
    virtual std::uint64_t GetCount() const = 0;
};

} // namespace ZR::Interfaces

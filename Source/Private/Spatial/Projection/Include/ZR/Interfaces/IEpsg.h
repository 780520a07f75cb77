#pragma once

#include <Core/IObject.h>
#include <ZR/Interfaces/ICrs.h>

#include <cstdint>

namespace ZR::Interfaces {

// The EPSG registry of reference systems. One per thread is enough: it keeps
// the systems it made and hands them out again.
struct ZR_INTERFACE IEpsg : Core::IObject {
    // The system of an EPSG code. False, with *out left null, for an unknown
    // code or an out-parameter that is null or already holds an object.
    virtual bool CreateCrs(std::int32_t code, ICrs** out) = 0;
};

} // namespace ZR::Interfaces

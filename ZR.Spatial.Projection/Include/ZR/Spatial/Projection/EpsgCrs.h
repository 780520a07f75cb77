#pragma once

// Reference systems by EPSG code for code that holds them in Core::Ptr: the one home of
// the lookup, over the calling thread's registry (ZRSpatialProjection_CreateCrsFromEpsg).

#include <Core/IErrorCode.h>
#include <Core/Ptr.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Spatial/Projection/Exports.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace ZR::Spatial::Projection {

// The system of the code, or none for a code the registry does not know.
inline Core::Ptr<ZR::Interfaces::ICrs> CrsFromEpsg(std::int32_t code) {
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    if (!ZRSpatialProjection_CreateCrsFromEpsg(code, crs.GetAddressOf()))
        return nullptr;
    return crs;
}

// The system of the code; an unknown code throws "No coordinate reference system with
// the EPSG code N".
inline Core::Ptr<ZR::Interfaces::ICrs> RequireCrsFromEpsg(std::int32_t code) {
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    Core::Ptr<Core::IErrorCode> error;
    if (!ZRSpatialProjection_CreateCrsFromEpsg(code, crs.GetAddressOf(), error.GetAddressOf()) || crs.IsEmpty())
        throw std::runtime_error(error ? std::string(error->GetMessage())
                                       : "No coordinate reference system with the EPSG code " + std::to_string(code));
    return crs;
}

} // namespace ZR::Spatial::Projection

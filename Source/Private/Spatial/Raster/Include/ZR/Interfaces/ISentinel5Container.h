#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <ZR/Interfaces/INetCdfContainer.h>

namespace ZR::Interfaces {

// Sentinel-5P products grouped by product short name, one netCDF container each.
struct ZR_INTERFACE ISentinel5Container : Core::IObject {
    virtual bool Add(const char* path, Core::IErrorCode** error) = 0;
    virtual bool TryAdd(const char* path, Core::IErrorCode** error) = 0;
    virtual bool GetContainer(const char* productShortName, INetCdfContainer** out, Core::IErrorCode** error) = 0;
    virtual bool Contains(const char* productShortName) = 0;
};

} // namespace ZR::Interfaces

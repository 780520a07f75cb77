#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IObjectList.h>
#include <ZR/Interfaces/INetCdf.h>

#include <cstdint>

namespace ZR::Interfaces {

// netCDF products in the order added, with the time span they cover together.
struct ZR_INTERFACE INetCdfContainer : Core::IObject {
    virtual bool AddFile(const char* path, Core::IErrorCode** error) = 0;
    virtual bool Add(INetCdf* product, Core::IErrorCode** error) = 0;
    // As AddFile, but a missing or refused file only gives false.
    virtual bool TryAdd(const char* path) = 0;
    virtual bool GetTimeRange(::Data::Interfaces::IDateTime** start, ::Data::Interfaces::IDateTime** end,
                              Core::IErrorCode** error) = 0;
    virtual bool GetProductsAt(::Data::Interfaces::IDateTime* time, ::Data::Interfaces::IObjectList** out,
                               Core::IErrorCode** error) = 0;
    virtual bool GetProducts(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
    virtual bool ContainsTime(::Data::Interfaces::IDateTime* time) = 0;
    virtual void SetName(const char* name) = 0;
    virtual const char* GetName() = 0;
    virtual std::uint64_t GetCount() = 0;
};

} // namespace ZR::Interfaces

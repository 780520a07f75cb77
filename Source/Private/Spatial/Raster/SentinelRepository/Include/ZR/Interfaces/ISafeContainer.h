#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IObjectList.h>
#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/ISafe.h>
#include <ZR/Interfaces/IShapeLayer.h>

#include <cstddef>

namespace ZR::Interfaces {

// Sentinel-2 products by identifier and acquisition day (00:00 UTC), with a layer of their
// footprints. Lists are new and hold their own references; GetProduct and GetFootprints
// hand out borrowed pointers. The order of the operations is part of the interface.
struct ZR_INTERFACE ISafeContainer : Core::IObject {
    // Adds the folder's product without checking it.
    virtual bool Add(const char* folder, Core::IErrorCode** error) = 0;
    // False without an error for a folder without metadata document or an identifier already held.
    virtual bool TryAdd(const char* folder, Core::IErrorCode** error) = 0;
    virtual bool GetDates(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
    virtual bool GetProductsAtDate(::Data::Interfaces::IDateTime* day, ::Data::Interfaces::IObjectList** out,
                                   Core::IErrorCode** error) = 0;
    virtual bool GetProducts(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
    virtual ISafe* GetProduct(const char* identifier, Core::IErrorCode** error) = 0;
    virtual bool HasDate(::Data::Interfaces::IDateTime* day) = 0;
    virtual void SetName(const char* name) = 0;
    virtual const char* GetName() = 0;
    // "Sentinel2 Footprints", built when needed; null on failure.
    virtual IShapeLayer* GetFootprints() = 0;
    virtual std::size_t GetCount() = 0;
    // The latest footprint day not after the date among those meeting the area; none leaves the result null.
    virtual bool FindLatestDate(::Data::Interfaces::IDateTime* date, IBoundingBox2d* area, ICrs* crs,
                                ::Data::Interfaces::IDateTime** result, Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces

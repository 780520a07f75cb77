#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IObjectList.h>
#include <ZR/Interfaces/H5/IFile.h>
#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IShapeLayer.h>

namespace ZR::Interfaces {

// One netCDF-4 product (a Sentinel-5P Level-2 granule): its metadata, time range and
// footprint box; its datasets are read from the file on request. Slot order is part
// of the interface; the Reserved slots are kept for it.
struct ZR_INTERFACE INetCdf : Core::IObject {
    virtual const char* GetName() = 0;
    virtual const char* GetProductShortName() = 0;
    virtual const char* GetSummary() = 0;
    virtual bool ReservedQuery() = 0;
    virtual const char* ReservedText1() = 0;
    virtual const char* ReservedText2() = 0;
    virtual void ReservedHook1() = 0;
    virtual void ReservedHook2() = 0;
    virtual void ReservedHook3() = 0;
    virtual void ReservedHook4() = 0;
    virtual bool GetFile(H5::IFile** out, Core::IErrorCode** error) = 0;
    virtual bool HasDataset(const char* path) = 0;
    virtual bool OpenDataset(const char* path, H5::IDataset** out, Core::IErrorCode** error) = 0;
    virtual bool GetVariableNames(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
    virtual bool GetDatasetNames(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
    virtual Core::IObject* ReservedObject1() = 0;
    virtual Core::IObject* ReservedObject2() = 0;
    virtual ICrs* GetCrs() = 0;
    // One polygon per ground pixel with its scanline, observation time and one value
    // per variable; box, from and to are optional filters. True with out left null
    // when the filters exclude the product or no variable is found.
    virtual bool CreatePixelLayer(::Data::Interfaces::IObjectList* variables, IBoundingBox2d* box,
                                  ::Data::Interfaces::IDateTime* from, ::Data::Interfaces::IDateTime* to,
                                  IShapeLayer** out, Core::IErrorCode** error) = 0;
    virtual bool GetBoundingBox(IBoundingBox2d** out, Core::IErrorCode** error) = 0;
    virtual bool ReservedCall1() = 0;
    virtual bool GetTimeRange(::Data::Interfaces::IDateTime** start, ::Data::Interfaces::IDateTime** end,
                              Core::IErrorCode** error) = 0;
    virtual bool ReservedCall2() = 0;
    virtual bool ContainsTime(::Data::Interfaces::IDateTime* time, Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces

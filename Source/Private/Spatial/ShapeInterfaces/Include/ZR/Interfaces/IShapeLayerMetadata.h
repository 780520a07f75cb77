#pragma once

#include <Core/IObject.h>
#include <Data/Interfaces/IObjectList.h>
#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Interfaces/ICrs.h>

#include <cstdint>

namespace ZR::Interfaces {

// The description of a layer in a file, table or service, read without its shapes.
// Texts and the CRS are borrowed; out-parameters receive new objects.
struct ZR_INTERFACE IShapeLayerMetadata : Core::IObject {
    virtual std::int32_t GetBaseGeometryType() = 0;
    virtual std::int32_t GetGeometryType() = 0;
    virtual std::int64_t GetFeatureCount() = 0;
    virtual bool GetExtent(IBoundingBox3d** out) = 0;
    virtual ICrs* GetCrs() = 0;
    // The attribute headers (ZR::Interfaces::IAttributeHeader) in column order.
    virtual bool GetAttributeHeaders(::Data::Interfaces::IObjectList** out) = 0;
    virtual const char* GetName() = 0;
};

} // namespace ZR::Interfaces

#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/ISchema.h>
#include <ZR/Interfaces/IAttributeHeader.h>
#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IShapeStyle.h>

#include <cstdint>

namespace ZR::Interfaces {

// The read-only view of a layer's information record, shared by the layer and its
// shapes. Texts and interfaces returned are borrowed.
struct ZR_INTERFACE IShapeHeader : Core::IObject {
    virtual bool GetExtent(IBoundingBox3d** out) = 0;
    virtual std::int32_t GetBaseGeometryType() const = 0;
    virtual std::int32_t GetGeometryType() const = 0;
    virtual std::int32_t GetAttributeCount() const = 0;
    virtual ICrs* GetSpareCrs() const = 0;
    virtual ICrs* GetSourceCrs() const = 0;
    virtual ICrs* GetTargetCrs() const = 0;
    // By name ignoring letter case, else by alias exactly; null when none.
    virtual IAttributeHeader* GetAttributeHeader(const char* name) const = 0;
    virtual bool GetAttributeHeaders(::Data::Interfaces::IObjectList** out) const = 0;
    // By name ignoring letter case; aliases are not consulted.
    virtual bool ContainsAttribute(const char* name) const = 0;
    virtual bool CreateSchema(::Data::Interfaces::ISchema** out, Core::IErrorCode** error) const = 0;
    virtual bool GetSchema(::Data::Interfaces::ISchema** out) const = 0;
    virtual const char* GetName() const = 0;
    virtual const char* GetLayerKind() const = 0;
    virtual const char* GetUuidText() const = 0;
    virtual const char* GetIdentifierName() const = 0;
    virtual IShapeStyle* GetStyle() const = 0;
};

} // namespace ZR::Interfaces

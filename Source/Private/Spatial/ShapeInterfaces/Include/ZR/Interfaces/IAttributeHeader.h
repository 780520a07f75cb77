#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IVariantList.h>
#include <Data/Structures/Variant.h>
#include <ZR/Interfaces/IColorMap.h>

#include <cstdint>

namespace ZR::Interfaces {

// An attribute column of a layer.
struct ZR_INTERFACE IAttributeHeader : Core::IObject {
    virtual const char* GetName() const = 0;
    virtual const char* GetLowerCaseName() const = 0;
    // A Data value type code.
    virtual std::int32_t GetDataType() const = 0;
    virtual void ClearProperties() = 0;
    // key, value, key, value ...: texts and 32-bit integers.
    virtual bool SetProperties(::Data::Interfaces::IVariantList* pairs, Core::IErrorCode** error) = 0;
    virtual bool GetProperties(::Data::Interfaces::IVariantList** out, Core::IErrorCode** error) = 0;
    virtual bool GetRangeMinimum(::Data::Structures::_VARIANT* out, Core::IErrorCode** error) = 0;
    virtual bool SetRangeMinimum(const ::Data::Structures::_VARIANT* value, Core::IErrorCode** error) = 0;
    virtual bool GetRangeMaximum(::Data::Structures::_VARIANT* out, Core::IErrorCode** error) = 0;
    virtual bool SetRangeMaximum(const ::Data::Structures::_VARIANT* value, Core::IErrorCode** error) = 0;
    // Borrowed; null when none.
    virtual IColorMap* GetColorMap() = 0;
    virtual void SetColorMap(IColorMap* colorMap) = 0;
};

} // namespace ZR::Interfaces

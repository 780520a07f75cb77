#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IString.h>
#include <Data/Interfaces/IVariantList.h>
#include <Data/Structures/Variant.h>

#include <cstdint>

namespace Data::Interfaces {

// A set of named, typed, described values. A property exists from its
// registration on; names match without regard to ASCII letter case and are
// listed in registration order. Stored values are converted to the property's
// value type.
struct ZR_INTERFACE IProperties : Core::IObject {
    virtual bool GetNames(IVariantList** names, Core::IErrorCode** error) = 0;
    virtual bool SetValue(const char* name, const Structures::_VARIANT* value, Core::IErrorCode** error) = 0;
    virtual bool GetValue(const char* name, Structures::_VARIANT* value, Core::IErrorCode** error) = 0;
    virtual bool GetRawValue(const char* name, Structures::_VARIANT* value, Core::IErrorCode** error) = 0;
    virtual bool GetDescription(const char* name, IString** text, Core::IErrorCode** error) = 0;
    // The value-type code; 0 (Unknown) on failure.
    virtual std::int32_t GetValueType(const char* name, Core::IErrorCode** error) = 0;
    virtual bool GetClassType(const char* name, IString** text, Core::IErrorCode** error) = 0;
    virtual bool GetInterfaceType(const char* name, IString** text, Core::IErrorCode** error) = 0;
    virtual bool Exists(const char* name) = 0;
    virtual bool RegisterProperty(const char* name, const char* description, std::int32_t valueType,
                                  const char* classType, const char* interfaceType, bool isRequired,
                                  Core::IErrorCode** error) = 0;
    virtual bool Clone(IProperties** copy, Core::IErrorCode** error) = 0;
    virtual bool IsRequired(const char* name, Core::IErrorCode** error) = 0;
    // Stores the value as it is: no type check, no conversion, no required check.
    virtual bool SetRawValue(const char* name, const Structures::_VARIANT* value, Core::IErrorCode** error) = 0;
};

} // namespace Data::Interfaces

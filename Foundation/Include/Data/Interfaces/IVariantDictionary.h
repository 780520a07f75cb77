#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Structures/Variant.h>

#include <cstddef>

namespace Data::Interfaces {

struct IVariantList;

// Hash map from a value to a value; text keys are compared without regard to case.
struct ZR_INTERFACE IVariantDictionary : Core::IObject {
    virtual bool GetValue(const Structures::_VARIANT* key, Structures::_VARIANT* out, Core::IErrorCode** error) = 0;
    virtual bool Contains(const Structures::_VARIANT* key, Core::IErrorCode** error) = 0;
    // Keeps the stored value when the key is already present.
    virtual bool Add(const Structures::_VARIANT* key, const Structures::_VARIANT* value, Core::IErrorCode** error) = 0;
    virtual bool IsEmpty() const = 0;
    virtual bool Clear() = 0;
    virtual std::size_t GetCount() const = 0;
    virtual bool GetKeys(IVariantList** out, Core::IErrorCode** error) = 0;
    // The stored value itself, valid until its entry is removed; null for a missing key.
    virtual const Structures::_VARIANT* GetValuePointer(const Structures::_VARIANT* key, Core::IErrorCode** error) = 0;
    // Inserts or replaces; a null value stands for the all-zero record.
    virtual bool SetValue(const Structures::_VARIANT* key, const Structures::_VARIANT* value,
                          Core::IErrorCode** error) = 0;
    virtual bool Remove(const Structures::_VARIANT* key, Core::IErrorCode** error) = 0;
};

} // namespace Data::Interfaces

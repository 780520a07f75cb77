#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Structures/Variant.h>

#include <cstddef>

namespace Data::Interfaces {

// Ordered list of value pairs (a row's names and values); duplicates allowed.
struct ZR_INTERFACE IVariantPairList : Core::IObject {
    virtual bool GetAt(std::size_t index, Structures::_VARIANT* first, Structures::_VARIANT* second,
                       Core::IErrorCode** error) = 0;
    virtual bool Add(const Structures::_VARIANT* first, const Structures::_VARIANT* second,
                     Core::IErrorCode** error) = 0;
    virtual bool IsEmpty() const = 0;
    virtual bool Clear() = 0;
    virtual std::size_t GetCount() const = 0;
};

} // namespace Data::Interfaces

#pragma once

#include <Core/IErrorCode.h>
#include <Data/Interfaces/IObjectList.h>

#include <cstddef>
#include <cstdint>

namespace Data::Interfaces {

// A choice among a fixed list of named options, with one current selection.
struct ZR_INTERFACE IEnum : Core::IObject {
    virtual std::int32_t GetIndex() const = 0;
    virtual bool SetIndex(std::int32_t index, Core::IErrorCode** error) = 0;
    // Text of the selected option, valid while the enumeration lives.
    virtual const char* GetValue() const = 0;
    virtual bool SetValue(const char* text, Core::IErrorCode** error) = 0;
    virtual std::size_t GetCount() const = 0;
    // A new list with a new string object per option.
    virtual bool GetOptions(IObjectList** out, Core::IErrorCode** error) = 0;
};

} // namespace Data::Interfaces

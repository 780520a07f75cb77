#pragma once

#include <Core/IObject.h>
#include <Data/Structures/Variant.h>

#include <cstddef>

namespace Data::Interfaces {

// Ordered list of values; every stored copy of a counted reference owns one reference.
struct ZR_INTERFACE IVariantList : Core::IObject {
    // Copies the value into out (over whatever it held); false past the end.
    virtual bool GetAt(std::size_t index, Structures::_VARIANT* out) = 0;
    // A null value stands for the all-zero record.
    virtual void Add(const Structures::_VARIANT* value) = 0;
    virtual bool IsEmpty() const = 0;
    virtual void Clear() = 0;
    virtual std::size_t GetCount() const = 0;
    virtual bool SetAt(std::size_t index, const Structures::_VARIANT* value) = 0;
    // Shrinking drops values; growing appends Null values.
    virtual void Resize(std::size_t count) = 0;
};

} // namespace Data::Interfaces

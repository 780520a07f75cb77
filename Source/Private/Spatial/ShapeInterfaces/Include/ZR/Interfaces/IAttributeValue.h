#pragma once

#include <Core/IObject.h>
#include <Data/Structures/Variant.h>
#include <ZR/Interfaces/IAttributeHeader.h>

#include <cstdint>

namespace ZR::Interfaces {

// A snapshot of one attribute value of a shape: setting it changes only the snapshot.
struct ZR_INTERFACE IAttributeValue : Core::IObject {
    // Borrowed.
    virtual IAttributeHeader* GetAttributeHeader() = 0;
    virtual std::uint16_t GetValueType() const = 0;
    virtual bool GetValue(::Data::Structures::_VARIANT* out) const = 0;
    virtual void SetValue(const ::Data::Structures::_VARIANT* value) = 0;
};

} // namespace ZR::Interfaces

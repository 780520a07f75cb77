#pragma once

#include <Core/IErrorCode.h>
#include <Data/Structures/Variant.h>

namespace Data::Interfaces {

// A value kept inside an inclusive minimum and maximum of the same value type.
struct ZR_INTERFACE IConstrainedValue : Core::IObject {
    // Replaces both bounds, then clamps the value.
    virtual bool SetConstraints(const Structures::_VARIANT* minimum, const Structures::_VARIANT* maximum,
                                Core::IErrorCode** error) = 0;
    // Replaces the value, then clamps it.
    virtual bool SetValue(const Structures::_VARIANT* value, Core::IErrorCode** error) = 0;
    // Copies out without releasing what the targets held; a counted value gets a
    // reference the caller owns. A null target throws "Cannot be nullptr!".
    virtual void GetConstraints(Structures::_VARIANT* minimum, Structures::_VARIANT* maximum) const = 0;
    virtual void GetValue(Structures::_VARIANT* value) const = 0;
};

} // namespace Data::Interfaces

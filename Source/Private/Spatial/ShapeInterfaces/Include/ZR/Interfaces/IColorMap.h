#pragma once

#include <Core/IObject.h>
#include <ZR/Structures/Style.h>

namespace ZR::Interfaces {

// A colour map of the data library. Attribute headers hold and hand it out; the shape
// model only looks colours up when colouring by an attribute.
struct ZR_INTERFACE IColorMap : Core::IObject {
    // Writes the colour of the value within [minimum, maximum] to out (nothing when
    // out is null); always true.
    virtual bool GetColor(double value, double minimum, double maximum, Structures::_COLOR* out) = 0;
};

} // namespace ZR::Interfaces

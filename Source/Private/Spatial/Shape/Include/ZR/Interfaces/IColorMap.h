#pragma once

#include <Core/IObject.h>

namespace ZR::Interfaces {

// A colour map of the data library. Attribute headers hold and hand it out; the
// shape model calls none of its operations.
struct ZR_INTERFACE IColorMap : Core::IObject {};

} // namespace ZR::Interfaces

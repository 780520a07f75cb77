#pragma once

namespace ZR::Structures {

// A colour of four single-precision components in this order, each nominally 0 to 1.
struct _COLORF {
    float r;
    float g;
    float b;
    float a;
};

static_assert(sizeof(_COLORF) == 16, "four floats, no padding");

} // namespace ZR::Structures

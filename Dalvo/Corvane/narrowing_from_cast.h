#pragma once

#include <stdexcept>

namespace Corvane {

// A 64-bit count or index that does not fit the 32 bits it is narrowed to.
class narrowing_from_cast : public std::range_error {
public:
    narrowing_from_cast() : std::range_error("narrowing_from_cast") {}
};

} // namespace Corvane

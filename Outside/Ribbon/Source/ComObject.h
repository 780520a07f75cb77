#pragma once

// A counted object of the ribbon layer.

#include <Outside/Com/ComCounted.h>

namespace Outside::Ribbon {

template <class... Interfaces>
using ComObject = Outside::Com::Counted<Interfaces...>;

} // namespace Outside::Ribbon

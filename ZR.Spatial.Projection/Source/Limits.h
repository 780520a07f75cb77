#pragma once

#include <cstddef>

namespace ZR::Spatial::Projection::impl {

// The longest definition text (WKT, PROJ string, PROJJSON) accepted from outside.
inline constexpr std::size_t MaxDefinitionLength = 1u << 20;

} // namespace ZR::Spatial::Projection::impl

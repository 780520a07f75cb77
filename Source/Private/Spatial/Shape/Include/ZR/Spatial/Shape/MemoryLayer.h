#pragma once

#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <type_traits>

namespace ZR::Spatial::Shape {

// The in-memory shape layer behind a layer interface or object of another library, or null
// for any other layer (and for null): the one named way from outside the shape model to its
// implementation. A const pointer gives a const layer.
template <class From>
auto AsMemoryLayer(From* from) noexcept {
    using Layer = std::conditional_t<std::is_const_v<From>, const impl::ShapeLayerImpl, impl::ShapeLayerImpl>;
    return dynamic_cast<Layer*>(from);
}

} // namespace ZR::Spatial::Shape

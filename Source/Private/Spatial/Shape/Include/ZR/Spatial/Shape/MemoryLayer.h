#pragma once

#include <Core/DownCast.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

namespace ZR::Spatial::Shape {

// The in-memory shape layer behind a layer interface or object of another library, or null
// for any other layer (and for null): the one named way from outside the shape model to its
// implementation. A const pointer gives a const layer.
template <class From>
auto AsMemoryLayer(From* from) noexcept {
    return Core::DownCast<impl::ShapeLayerImpl>(from);
}

// The in-memory shape behind a shape interface or object of another library, or null for any
// other shape (and for null), in the same way.
template <class From>
auto AsMemoryShape(From* from) noexcept {
    return Core::DownCast<impl::ShapeObjectImpl>(from);
}

} // namespace ZR::Spatial::Shape

#pragma once

// In-memory layers that the shape library's exports make or load.

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Core/TypeName.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Spatial/Shape/Exports.h>

#include <cstdint>

namespace Tarsel::Modules {

// The layer that make(out, error) hands out; its error is thrown, and so is a success that
// hands out no layer (the null text of the layer interface).
template <class Make>
Core::Ptr<ZR::Interfaces::IShapeLayer> MadeLayer(Make&& make) {
    Core::Ptr<ZR::Interfaces::IShapeLayer> layer;
    Core::CallChecked([&](Core::IErrorCode** error) { return make(layer.GetAddressOf(), error); });
    if (layer.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeLayer>());
    return layer;
}

// A new layer without shapes or columns of the geometry type.
inline Core::Ptr<ZR::Interfaces::IShapeLayer> EmptyLayer(std::int32_t geometryType) {
    return MadeLayer([&](ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error) {
        return ZRSpatialShape_CreateShapeLayer(geometryType, out, error);
    });
}

} // namespace Tarsel::Modules

// Layers made inside this library, handed out as ZR::Interfaces::IShapeLayer.
#include <Core/Export.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

ZR_EXPORT bool ZRTestShape_CreateShapeLayer(std::int32_t geometryType, ZR::Interfaces::IShapeLayer** out) {
    if (out == nullptr || *out != nullptr)
        return false;
    *out = ZR::Spatial::Shape::impl::CreateShapeLayer(geometryType).Detach();
    return true;
}

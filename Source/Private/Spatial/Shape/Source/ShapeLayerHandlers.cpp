// Removal of a layer's event handlers by the ids the layer handed out.
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

namespace ZR::Spatial::Shape::impl {

void ShapeLayerImpl::RemoveHandler(std::uint64_t id) {
    ShapeChangedHandlers.Remove(id);
    PointChangedHandlers.Remove(id);
    ShapeRemovingHandlers.Remove(id);
    AttributeChangedHandlers.Remove(id);
    AttributeChangingHandlers.Remove(id);
    StyleChangedHandlers.Remove(id);
    VisibilityHandlers.Remove(id);
}

} // namespace ZR::Spatial::Shape::impl

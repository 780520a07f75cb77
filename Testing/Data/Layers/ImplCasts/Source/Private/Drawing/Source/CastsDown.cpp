#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

namespace ZR::Drawing {

int PartsOf(ZR::Interfaces::IShapeObject* shape) {
    const int unused = 0;
    (void)unused;
    auto* own = dynamic_cast<const ZR::Spatial::Shape::impl::ShapeObjectImpl*>(shape);
    return own != nullptr ? own->Parts() : 0;
}

int PublishedPartsOf(ZR::Interfaces::IShapeObject* shape) {
    // ShapeObjectImpl is the shape model's published type.
    auto* own = dynamic_cast<ZR::Spatial::Shape::impl::ShapeObjectImpl*>(shape);
    return own != nullptr ? own->Parts() : 0;
}

} // namespace ZR::Drawing

namespace ZR::Drawing {

int CoreCastPartsOf(ZR::Interfaces::IShapeObject* shape) {
    auto* own = Core::DownCast<ZR::Spatial::Shape::impl::ShapeObjectImpl>(shape);
    return own != nullptr ? own->Parts() : 0;
}

} // namespace ZR::Drawing

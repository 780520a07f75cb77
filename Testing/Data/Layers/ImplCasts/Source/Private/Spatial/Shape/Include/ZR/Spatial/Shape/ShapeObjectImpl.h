#pragma once

namespace ZR::Spatial::Shape::impl {

class ShapeObjectImpl final : public ZR::Interfaces::IShapeObject {
public:
    int Parts() const;
};

// The shape model's own cast stays.
inline ShapeObjectImpl* Own(ZR::Interfaces::IShapeObject* shape) { return dynamic_cast<ShapeObjectImpl*>(shape); }

} // namespace ZR::Spatial::Shape::impl

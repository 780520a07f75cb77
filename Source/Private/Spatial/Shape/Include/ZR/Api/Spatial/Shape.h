#pragma once

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Variant.h>
#include <ZR/Interfaces/IAttributeValue.h>
#include <ZR/Interfaces/IShapeHeader.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeObject.h>

#include <array>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Value wrappers over the shape interfaces: each holds one counted reference, calls
// one interface operation and turns a reported error into a runtime error.

namespace ZR::Api::Spatial::Shape {

// One attribute value of a shape (a snapshot).
class AttributeValue {
public:
    AttributeValue() = default;
    explicit AttributeValue(Core::Ptr<ZR::Interfaces::IAttributeValue> value) : m_value(std::move(value)) {}

    ZR::Interfaces::IAttributeValue* operator->() const { return m_value.operator->(); }
    const Core::Ptr<ZR::Interfaces::IAttributeValue>& GetInterface() const noexcept { return m_value; }
    ZR::Interfaces::IAttributeValue** GetAddressOf() { return m_value.GetAddressOf(); }
    bool IsEmpty() const noexcept { return m_value.IsEmpty(); }

    // The value; an empty wrapper throws the null-interface error.
    ::Data::Variant GetValue() const {
        ::Data::Variant value;
        m_value->GetValue(&value);
        return value;
    }

    // The value, Null for an empty wrapper.
    ::Data::Variant ToVariant() const { return m_value.IsEmpty() ? ::Data::Variant() : GetValue(); }

private:
    Core::Ptr<ZR::Interfaces::IAttributeValue> m_value;
};

// The information record of a layer.
class ShapeHeader {
public:
    ShapeHeader() = default;
    explicit ShapeHeader(Core::Ptr<ZR::Interfaces::IShapeHeader> header) : m_header(std::move(header)) {}

    ZR::Interfaces::IShapeHeader* operator->() const { return m_header.operator->(); }
    const Core::Ptr<ZR::Interfaces::IShapeHeader>& GetInterface() const noexcept { return m_header; }
    bool IsEmpty() const noexcept { return m_header.IsEmpty(); }

    std::string GetName() const {
        const char* name = m_header->GetName();
        return name != nullptr ? std::string(name) : std::string();
    }

    // Number of attribute columns.
    std::int32_t GetCount() const { return m_header->GetAttributeCount(); }

private:
    Core::Ptr<ZR::Interfaces::IShapeHeader> m_header;
};

// One shape of a layer.
class ShapeObject {
public:
    ShapeObject() = default;
    explicit ShapeObject(Core::Ptr<ZR::Interfaces::IShapeObject> shape) : m_shape(std::move(shape)) {}
    explicit ShapeObject(ZR::Interfaces::IShapeObject* shape) : m_shape(shape) {}

    ZR::Interfaces::IShapeObject* operator->() const { return m_shape.operator->(); }
    const Core::Ptr<ZR::Interfaces::IShapeObject>& GetInterface() const noexcept { return m_shape; }
    ZR::Interfaces::IShapeObject** GetAddressOf() { return m_shape.GetAddressOf(); }
    bool IsEmpty() const noexcept { return m_shape.IsEmpty(); }

    // The owning layer (borrowed).
    ZR::Interfaces::IShapeLayer* GetShapeLayer() const {
        ZR::Interfaces::IShapeLayer* layer = m_shape->GetShapeLayer();
        if (layer == nullptr)
            throw std::runtime_error("Parent ShapeLayer does not exists anymore! ShapeLayer lifetime already ended "
                                     "before this ShapeObject");
        return layer;
    }

    // The layer information record; empty when the shape has none.
    ShapeHeader GetHeader() const {
        return ShapeHeader(Core::Ptr<ZR::Interfaces::IShapeHeader>(m_shape->GetShapeHeader()));
    }

    std::uint64_t CountParts() const { return m_shape->CountParts(); }

    // The value of a column (the layer's own column, else the column of that name).
    AttributeValue GetAttributeValue(ZR::Interfaces::IAttributeHeader* header) const {
        ZR::Interfaces::IShapeObject* shape = m_shape.operator->();
        AttributeValue result;
        ZR::Interfaces::IAttributeValue** out = result.GetAddressOf();
        Core::CallChecked([&](Core::IErrorCode** error) { shape->GetAttributeValueByHeader(header, out, error); });
        return result;
    }

    AttributeValue GetAttributeValueByNameOrAlias(const std::string& name) const {
        ZR::Interfaces::IShapeObject* shape = m_shape.operator->();
        AttributeValue result;
        ZR::Interfaces::IAttributeValue** out = result.GetAddressOf();
        Core::CallChecked(
            [&](Core::IErrorCode** error) { shape->GetAttributeValueByNameOrAlias(name.c_str(), out, error); });
        return result;
    }

    // The attribute value object of a name or alias.
    AttributeValue GetAttribute(const std::string& name) const { return GetAttributeValueByNameOrAlias(name); }

    // The value of a name, or the default when the layer has no such column.
    ::Data::Variant GetAttributeValue(const std::string& name, const ::Data::Variant& defaultValue) const {
        ShapeHeader header = GetHeader();
        if (header.IsEmpty() || !header->ContainsAttribute(name.c_str()))
            return defaultValue;
        return GetAttribute(name).ToVariant();
    }

    // min x, y, z, max x, y, z.
    std::array<double, 6> GetBoundingBox() const {
        constexpr double largest = std::numeric_limits<double>::max();
        std::array<double, 6> box{largest, largest, largest, -largest, -largest, -largest};
        Core::Ptr<ZR::Interfaces::IBoundingBox3d> extent;
        m_shape->GetBoundingBox(extent.GetAddressOf());
        const ZR::Interfaces::IBoundingBox3d::Box* value = extent->GetBox();
        box = {value->min.x, value->min.y, value->min.z, value->max.x, value->max.y, value->max.z};
        return box;
    }

private:
    Core::Ptr<ZR::Interfaces::IShapeObject> m_shape;
};

// A vector layer.
class ShapeLayer {
public:
    ShapeLayer() = default;
    explicit ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer> layer) : m_layer(std::move(layer)) {}
    explicit ShapeLayer(ZR::Interfaces::IShapeLayer* layer) : m_layer(layer) {}

    ZR::Interfaces::IShapeLayer* operator->() const { return m_layer.operator->(); }
    const Core::Ptr<ZR::Interfaces::IShapeLayer>& GetInterface() const noexcept { return m_layer; }
    ZR::Interfaces::IShapeLayer** GetAddressOf() { return m_layer.GetAddressOf(); }
    bool IsEmpty() const noexcept { return m_layer.IsEmpty(); }

    // The columns in order; none for a layer without columns.
    std::vector<Core::Ptr<ZR::Interfaces::IAttributeHeader>> GetAttributeHeaders() const {
        ZR::Interfaces::IShapeLayer* layer = m_layer.operator->();
        Core::Ptr<::Data::Interfaces::IObjectList> list;
        layer->GetAttributeHeaders(list.GetAddressOf());
        std::vector<Core::Ptr<ZR::Interfaces::IAttributeHeader>> headers;
        if (!list)
            return headers;
        headers.reserve(list->GetCount());
        for (std::size_t i = 0; i < list->GetCount(); ++i)
            headers.push_back(Core::Ptr<Core::IObject>(list->GetAt(i)).Cast<ZR::Interfaces::IAttributeHeader>());
        return headers;
    }

    // The shapes meeting a 2-D box.
    std::vector<ShapeObject> GetObjectsInBox(double minX, double minY, double maxX, double maxY) const {
        ZR::Interfaces::IShapeLayer* layer = m_layer.operator->();
        Core::Ptr<::Data::Interfaces::IObjectList> list;
        layer->GetShapeObjectsInBoundingBox(minX, minY, maxX, maxY, list.GetAddressOf());
        return ToShapes(list);
    }

    // The closest shapes to a point within the distances dx, dy, dz.
    std::vector<ShapeObject> GetObjectsNear(double x, double y, double z, double dx, double dy, double dz) const {
        auto* layer = Core::PtrCast<ZR::Interfaces::IShapeLayer2>(m_layer);
        Core::Ptr<::Data::Interfaces::IObjectList> list;
        ::Data::Interfaces::IObjectList** out = list.GetAddressOf();
        Core::CallChecked([&](Core::IErrorCode** error) { layer->GetClosestShapes(x, y, z, dx, dy, dz, out, error); });
        return ToShapes(list);
    }

    // Inserts a copy of each shape in order inside one insertion and returns the copies;
    // the first failure ends the insertion and is then thrown with its text.
    std::vector<ShapeObject> InsertShapeObjectCopies(const std::vector<ShapeObject>& shapes) const {
        ZR::Interfaces::IShapeLayer* layer = m_layer.operator->();
        Core::CallChecked([&](Core::IErrorCode** error) { return layer->BeginShapeInsertion(error); });
        std::vector<ShapeObject> copies;
        copies.reserve(shapes.size());
        std::string failure;
        for (const ShapeObject& shape : shapes) {
            ZR::Interfaces::IShapeObject* copy = layer->AddShapeObjectCopy(shape.GetInterface().GetRaw());
            if (copy == nullptr) {
                failure = "Shape copy could not be inserted into the layer";
                break;
            }
            copies.emplace_back(Core::Ptr<ZR::Interfaces::IShapeObject>(copy));
        }
        Core::CallChecked([&](Core::IErrorCode** error) { return layer->EndShapeInsertion(error); });
        if (!failure.empty())
            throw std::runtime_error(failure);
        return copies;
    }

private:
    static std::vector<ShapeObject> ToShapes(const Core::Ptr<::Data::Interfaces::IObjectList>& list) {
        std::vector<ShapeObject> shapes;
        if (!list)
            return shapes;
        shapes.reserve(list->GetCount());
        for (std::size_t i = 0; i < list->GetCount(); ++i)
            shapes.emplace_back(Core::Ptr<Core::IObject>(list->GetAt(i)).Cast<ZR::Interfaces::IShapeObject>());
        return shapes;
    }

    Core::Ptr<ZR::Interfaces::IShapeLayer> m_layer;
};

// The read side of a layer; the same value as ShapeLayer.
using ShapeLayerBase = ShapeLayer;

} // namespace ZR::Api::Spatial::Shape

// The module's own code names the same wrappers in its namespace.
namespace ZR::Spatial::Shape {
using AttributeValue = Api::Spatial::Shape::AttributeValue;
using ShapeObject = Api::Spatial::Shape::ShapeObject;
using ShapeLayer = Api::Spatial::Shape::ShapeLayer;
using ShapeLayerBase = Api::Spatial::Shape::ShapeLayerBase;
} // namespace ZR::Spatial::Shape

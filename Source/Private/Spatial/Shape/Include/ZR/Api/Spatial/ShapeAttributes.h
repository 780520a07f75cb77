#pragma once

#include <Core/ErrorCode.h>
#include <Data/Variant.h>
#include <ZR/Interfaces/IShapeHeader.h>
#include <ZR/Interfaces/IShapeObject.h>

#include <optional>
#include <string>

// A shape's attribute values read through the shape interface alone.

namespace ZR::Api::Spatial::Shape {

// The value of a column by name (ignoring letter case) or alias; none while the shape is in no
// layer or when its layer has no such column. A failure the shape reports is thrown.
inline std::optional<::Data::Variant> FindAttributeValue(ZR::Interfaces::IShapeObject& shape, const std::string& name) {
    if (shape.GetShapeLayer() == nullptr)
        return std::nullopt;
    ZR::Interfaces::IShapeHeader* header = shape.GetShapeHeader();
    ZR::Interfaces::IAttributeHeader* column = header == nullptr ? nullptr : header->GetAttributeHeader(name.c_str());
    if (column == nullptr)
        return std::nullopt;
    ::Data::Variant value;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shape.GetAttributeVariantByHeader(column, &value, error); });
    return value;
}

} // namespace ZR::Api::Spatial::Shape

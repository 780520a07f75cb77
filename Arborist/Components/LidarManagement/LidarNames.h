#pragma once

// How the LiDAR work mode reads and compares acquisition names and attribute texts.

#include <Core/StringFunctions.h>
#include <ZR/Api/Spatial/ShapeAttributes.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Arb::Components::impl::LidarNames {

// The name two acquisitions are matched by: lowered, every ".las" removed.
inline std::string MatchName(std::string_view name) {
    std::string lowered = Core::ToLower(name);
    for (std::size_t at = lowered.find(".las"); at != std::string::npos; at = lowered.find(".las", at))
        lowered.erase(at, 4);
    return lowered;
}

// The file name of a container entry, whose "Name" may be the path the file was opened by.
inline std::string FileNameOf(std::string_view name) {
    return std::filesystem::path(std::string(name)).filename().string();
}

// An attribute as text; empty when the layer has no such attribute or the value is null.
inline std::string Text(ZR::Interfaces::IShapeObject& shape, std::string_view name) {
    const std::optional<Data::Variant> value = ZR::Api::Spatial::Shape::FindAttributeValue(shape, std::string(name));
    return !value || value->GetType() == Data::Structures::ValueType::Null ? std::string() : value->ToString();
}

// Sets an attribute the shape's layer has; false when it has none of that name. Without
// telling the layer's attribute handlers, which the shape interface's writes call.
inline bool SetIfPresent(ZR::Spatial::Shape::impl::ShapeObjectImpl& shape, std::string_view name,
                         const Data::Variant& value) {
    ZR::Spatial::Shape::impl::ShapeLayerImpl* layer = shape.GetLayer();
    ZR::Spatial::Shape::impl::AttributeHeader* header = layer == nullptr ? nullptr : layer->GetHeaderObject(name);
    if (header == nullptr)
        return false;
    shape.SetAttributeValue(header, value, false);
    return true;
}

} // namespace Arb::Components::impl::LidarNames

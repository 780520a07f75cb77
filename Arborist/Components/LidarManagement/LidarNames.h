#pragma once

// How the LiDAR work mode reads and compares acquisition names and attribute texts.

#include <Core/ErrorCode.h>
#include <Core/StringFunctions.h>
#include <ZR/Api/Spatial/ShapeAttributes.h>
#include <ZR/Interfaces/IShapeLayer.h>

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

// Sets an attribute the shape's layer has; false when it has none of that name. The write
// leaves the modified marks of shape and layer as they are.
inline bool SetIfPresent(ZR::Interfaces::IShapeObject& shape, std::string_view name, const Data::Variant& value) {
    const std::string column(name);
    ZR::Interfaces::IShapeLayer* layer = shape.GetShapeLayer();
    auto* writable = dynamic_cast<ZR::Interfaces::IShapeObject2*>(&shape);
    if (layer == nullptr || writable == nullptr || layer->GetAttributeHeader(column.c_str()) == nullptr)
        return false;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return writable->SetAttributeValueUnmarked(column.c_str(), &value, error); });
    return true;
}

} // namespace Arb::Components::impl::LidarNames

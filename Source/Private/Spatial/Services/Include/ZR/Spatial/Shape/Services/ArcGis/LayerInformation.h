#pragma once

#include <Data/Structures/ValueType.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace ZR::Spatial::Shape::Services::ArcGis {

// One entry of a layer's "fields".
struct FieldInfo {
    std::string Name;
    std::string Alias;
    std::string DomainName;
    std::string DomainDescription;
    std::string Type; // ArcGIS field type, e.g. "esriFieldTypeOID"
    std::int32_t Length = 0;
    std::vector<std::string> CodedValueNames;
    std::vector<std::string> CodedValueCodes;
};

// The description an ArcGIS feature layer gives of itself.
struct FeatureLayerInfo {
    std::string RendererType;
    std::string DefaultSymbolType;
    std::string RenderDescription;
    std::int32_t Wkid = 0;
    std::int32_t LatestWkid = 0;
    std::string Description;
    std::string Name;
    std::string Id;
    bool DefaultVisibility = false;
    std::string GeometryType;
    std::string IdAttributeName;
    std::int32_t UnnamedNumber = -1;
    bool HasZ = false;
    std::vector<FieldInfo> Fields;
    bool SupportsPagination = false;
    double XMin = std::numeric_limits<double>::max();
    double YMin = std::numeric_limits<double>::max();
    double XMax = std::numeric_limits<double>::lowest();
    double YMax = std::numeric_limits<double>::lowest();
    std::int32_t MaxRecordCount = 0;
};

// Reads a layer resource's JSON. Every member is checked for the type it is read as;
// a wrong type fails with a message naming the member.
FeatureLayerInfo ReadFeatureLayerInfo(std::string_view json);

// 3 for texts with "Polygon", 2 with "Polyline", 1 with "Point" (later tests win), else 0.
std::int32_t GeometryTypeFromText(std::string_view text);
// The attribute type (ZR::Api::Spatial::AttributeTypes) of an ArcGIS field type text.
std::int32_t AttributeTypeFromText(std::string_view text);
// The value type of an attribute type: Bool, Int64, Double, String, DateTime; Null otherwise.
::Data::Structures::ValueType ValueTypeOfAttributeType(std::int32_t attributeType);
// The ArcGIS field type that names a value type.
std::string ArcGisFieldTypeOf(::Data::Structures::ValueType type);

} // namespace ZR::Spatial::Shape::Services::ArcGis

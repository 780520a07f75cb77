#pragma once

#include <Core/Ptr.h>
#include <ZR/Spatial/Shape/Services/ArcGis/LayerInformation.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ZR::Spatial::Shape::Services::ArcGis {

// An empty layer for a download: geometry type from the text, one attribute per field
// of a known type ("shape"/"SHAPE" left out), the CRS of the WKID and the id attribute.
Core::Ptr<impl::ShapeLayerImpl> CreateFeatureLayer(const std::string& name, const std::string& geometryType,
                                                   const std::vector<FieldInfo>& fields, std::int32_t wkid,
                                                   const std::string& idAttributeName);

// Adds the features of one query answer (an ESRI JSON feature set) to the layer.
// Polygon rings are sorted into outer rings and holes by their orientation.
void AddFeatures(const std::string& name, const std::vector<FieldInfo>& fields, std::string_view answer,
                 impl::ShapeLayerImpl& layer);

} // namespace ZR::Spatial::Shape::Services::ArcGis

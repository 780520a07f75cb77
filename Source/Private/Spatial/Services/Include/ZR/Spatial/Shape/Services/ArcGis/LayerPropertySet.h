#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/IProperties.h>
#include <Data/Interfaces/ISchema.h>
#include <ZR/Spatial/Shape/Services/ArcGis/LayerInformation.h>
#include <ZR/Spatial/Shape/Services/ArcGis/MapServer.h>

#include <string>
#include <vector>

namespace ZR::Spatial::Shape::Services::ArcGis {

// The property sets of the server and layer objects. A property is declared once (value
// type, empty description) and then set, so a later load writes over the earlier values.

// The item information: "Culture" ... "LicenseInfo" as texts, "Tags" and "TypeKeywords"
// as string lists when the server sent them.
Core::Ptr<::Data::Interfaces::IProperties> MakeInformationProperties(const ServerInformation& information);

// A catalogue entry: "DefaultVisibility", and "MinScale"/"MaxScale" when the entry had them.
Core::Ptr<::Data::Interfaces::IProperties> MakeCatalogueProperties(const LayerProperties& properties);

// Writes a layer's information ("HasZ" ... "Extent.Max.Y", then "Schema") into its set.
void WriteLayerInformation(::Data::Interfaces::IProperties* properties, const FeatureLayerInfo& information);

// What a download reads back from a layer's set: id attribute, WKID, page size, paging,
// extent and the field list rebuilt from "Schema" (the id attribute as the OID).
FeatureLayerInfo ReadLayerInformation(::Data::Interfaces::IProperties* properties, const std::string& layerName);

// The attribute schema of a field list: one column per field of a known type ("shape" and
// "SHAPE" left out) with its value type and default value.
Core::Ptr<::Data::Interfaces::ISchema> BuildFieldSchema(const std::vector<FieldInfo>& fields);

} // namespace ZR::Spatial::Shape::Services::ArcGis

#pragma once

#include "PropertyModel.h"

#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/IObjectList.h>
#include <ZR/Interfaces/IShapeLayer.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ZR::Api::Extensions::Internal {

// One shape from inline EWKT, in a new layer that the keep-alive list holds.
bool ResolveShapeObjectProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                                const ResolvePropertiesOptions& options, KeepAlive& keepAlive);

// A layer from inline GeoJSON, a GeoPackage, Shapefile or GeoJSON file, or a download.
bool ResolveShapeLayerProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                               const ResolvePropertiesOptions& options);

// The shape library's loader for the file's extension (".gpkg", ".shp", ".json", ".geojson").
Core::Ptr<ZR::Interfaces::IShapeLayer> LoadShapeLayerFromFile(const std::string& path, const std::string& table);

using GeoJsonLoader = bool (*)(const char*, std::uint64_t, std::uint64_t, Data::Interfaces::IObjectList*,
                               ZR::Interfaces::IShapeLayer**, Core::IErrorCode**);
// Boxes are minimum x, minimum y, maximum x, maximum y.
Core::Ptr<ZR::Interfaces::IShapeLayer> LoadShapeLayerWithBoundingBoxes(GeoJsonLoader loader, const std::string& text,
                                                                       std::int64_t count,
                                                                       const std::vector<std::array<double, 4>>& boxes);
Core::Ptr<ZR::Interfaces::IShapeLayer> LoadShapeLayerFromJsonDocument(Data::Interfaces::IJsonDocument& document);

} // namespace ZR::Api::Extensions::Internal

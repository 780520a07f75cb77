#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/ISchema.h>
#include <Data/Table.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <cstdint>
#include <string>

// Shape layers built from in-memory tables: one shape per row, one attribute per
// column that does not hold the geometry. Every loader throws std::runtime_error.

namespace ZR::Spatial::Shape {

// Layer code of an ISO WKB/WKT type code (1-6 with the offsets 1000, 2000, 3000); 0 otherwise.
std::int32_t LayerTypeFromIsoCode(std::int32_t code);
// Layer code of a WKB type word (ISO or with the high Z bit); curves map to lines and surfaces.
std::int32_t LayerTypeFromWkbCode(std::uint32_t code);

Core::Ptr<impl::ShapeLayerImpl> CreateShapeLayerFromXYTable(const ::Data::Table& table, const std::string& xColumn,
                                                            const std::string& yColumn, std::int32_t epsg);
Core::Ptr<impl::ShapeLayerImpl> CreateShapeLayerFromWktTable(const ::Data::Table& table,
                                                             const std::string& geometryColumn, std::int32_t epsg);
Core::Ptr<impl::ShapeLayerImpl> CreateShapeLayerFromWkbTable(const ::Data::Table& table,
                                                             const std::string& geometryColumn, std::int32_t epsg);
Core::Ptr<impl::ShapeLayerImpl> CreateShapeLayerFromGeopackageTable(const ::Data::Table& table,
                                                                    const std::string& geometryColumn);
Core::Ptr<impl::ShapeLayerImpl> CreateShapeLayerFromShapeObjectTable(const ::Data::Table& table,
                                                                     const std::string& geometryColumn);
Core::Ptr<impl::ShapeLayerImpl> CreateShapeLayerFromTableWithNoGeometry(const ::Data::Table& table);

// Adds the schema's columns as attributes (existing ones kept, an unset type taken
// over), stores the schema and names the identifier attribute after it.
void ApplySchemaToLayer(impl::ShapeLayerImpl& layer, ::Data::Interfaces::ISchema* schema);

} // namespace ZR::Spatial::Shape

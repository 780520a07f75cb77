#pragma once

#include <ZR/Api/Data/Filter.h>
#include <ZR/Api/Database/DatabaseObject.h>
#include <ZR/Database/DbLayerBaseImpl.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IEpsg.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/Ptr.h>
#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>
#include <Platform/Threading/Threading.h>

#include <cstdint>
#include <string>
#include <vector>

// The spatial select and count of every connection kind over its database layer.

namespace ZR::Database::Helpers {

using SpatialBox = Geometry::BoundingBox<Geometry::Point2<double>>;

// This thread's EPSG registry, made on its first use and kept until the thread ends.
ZR::Interfaces::IEpsg* DefaultEpsg();

// The table's child objects, each a column.
std::vector<ZR::Api::Database::DatabaseObject> GetColumns(const ZR::Api::Database::DatabaseObject& table);
// A new empty layer whose attributes are the table's columns but the geometry, its
// primary key the identifier.
Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> CreateLayerForTable(const ZR::Api::Database::DatabaseObject& table);
// All shapes of the layer in layer order.
std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> GetShapeObjects(ZR::Interfaces::IShapeLayer* layer);

// Loads the rows that meet any box (each row once, by the layer's identifier) and pass
// the filter into the layer's shape layer, which becomes the task's result. Offset and
// count apply to each box; without boxes one page by the filter alone.
void SelectSpatial(ZR::Database::impl::DbLayerBaseImpl* layer, const std::string& database,
                   Platform::Threading::impl::TaskContextImpl* task, const std::vector<SpatialBox>& boxes,
                   Core::Ptr<ZR::Interfaces::ICrs> crs, ZR::Api::Data::Filter filter, std::uint64_t offset,
                   std::uint64_t count);
// The number of rows that meet any box (each row once) and pass the filter, as the
// task's UInt64 result.
void CountSpatial(ZR::Database::impl::DbLayerBaseImpl* layer, Platform::Threading::impl::TaskContextImpl* task,
                  const std::vector<SpatialBox>& boxes, Core::Ptr<ZR::Interfaces::ICrs> crs,
                  ZR::Api::Data::Filter filter);

} // namespace ZR::Database::Helpers

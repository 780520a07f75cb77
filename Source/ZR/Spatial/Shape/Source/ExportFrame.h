#pragma once

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Geometry/BoundingBox.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/ISchema.h>
#include <ZR/Interfaces/IShapeLayer.h>

#include <vector>

namespace ZR::Spatial::Shape {

// A new layer of the geometry type with the schema's columns as attributes; throws
// when the schema is null.
Core::Ptr<impl::ShapeLayerImpl> CreateShapeLayerWithSchema(std::int32_t geometryType,
                                                           ::Data::Interfaces::ISchema* schema);

} // namespace ZR::Spatial::Shape

namespace ZR::Spatial::Shape::Exports {

// Installs what the exports need (rule hooks, every file back end) on the first call.
void EnsureSetUp();

// The boundary of every export: one-time setup, then the body; any exception becomes
// an error object and false.
template <class F>
bool Run(Core::IErrorCode** error, F&& body) noexcept {
    return Core::CallBoundary(error, [&]() -> bool {
        EnsureSetUp();
        return body();
    });
}

// The 2-D boxes of a list of bounding-box objects; null or empty gives none.
std::vector<Geometry::BoundingBox<Geometry::Point2<double>>> GetBoundingBoxes(::Data::Interfaces::IObjectList* boxes);

// The in-memory layer behind a layer interface.
impl::ShapeLayerImpl& LayerImplOf(ZR::Interfaces::IShapeLayer* layer);
// The layer itself when it is in memory, else an in-memory copy of it (a cached file layer
// of a GeoPackage or Shapefile): what the writers read.
Core::Ptr<impl::ShapeLayerImpl> InMemoryLayerOf(ZR::Interfaces::IShapeLayer* layer);

} // namespace ZR::Spatial::Shape::Exports

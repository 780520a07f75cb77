#pragma once

// The shape model's classes, named once for the whole program. Everything else reaches shapes
// through the interfaces (IShapeLayer, IShapeLayer2/3, IShapeObject, IShapeObject2); the classes
// are the working type only where a library or an entry the program uses takes or hands out the
// class and no interface carries what is needed:
// - the map engine: LayerRenderer::CreateLayerObject, ShapeAttributeRenderer::SetLayers and
//   ZoomToLayer take the class;
// - the shape view's handler (IShapeViewControlHandler) and the cross-section view hand out and
//   take the classes;
// - the editors join the layer's handler tables (PointChangedHandlers, AttributeChangedHandlers)
//   and edit parts in place;
// - bulk insertion copies a shape as the class's InsertShapeObject does (properties, values by
//   column), which IShapeLayer::AddShapeObjectCopy does not.

#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

namespace Arb {

using ShapeLayerClass = ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ShapeObjectClass = ZR::Spatial::Shape::impl::ShapeObjectImpl;
// Begins a bulk insertion into a layer of the class and always ends it.
using ShapeInsertionScope = ZR::Spatial::Shape::impl::ShapeInsertionScope;

} // namespace Arb

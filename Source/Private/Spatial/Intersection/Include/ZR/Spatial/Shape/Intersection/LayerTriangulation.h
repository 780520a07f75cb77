#pragma once

#include <ZR/Spatial/Shape/Intersection/Intersection.h>

// Triangles and Voronoi cells of whole layers. Both return a new layer and leave the
// input unchanged.
namespace ZR::Spatial::Shape::Intersection {

// A polygon layer shape by shape (one shape of triangle parts per input shape, with its
// values); any other layer but a line layer as one point set (one multi-polygon shape of
// the Delaunay triangles of all its points). No layer for a line layer.
ResultLayer TriangulateLayer(ZR::Interfaces::IShapeLayer* layer);
// One polygon per Voronoi cell of the points of a point layer, with the values of the
// shape that owns the cell's point; throws for other layers and for fewer than two
// distinct points.
ResultLayer GenerateVoronoiDiagram(ZR::Interfaces::IShapeLayer* layer);

} // namespace ZR::Spatial::Shape::Intersection

#pragma once

#include <Core/Ptr.h>
#include <Geometry/Point.h>
#include <ZR/Renderers/Georeference/WorldGeoreferencer.h>
#include <ZR/Renderers/GraphicsEngine/Camera.h>
#include <ZR/Spatial/Shape/ShapePart.h>
#include <ZR/Structures/Style.h>

#include <vector>

namespace ZR::Spatial::Shape::impl {
class ShapeLayerImpl;
}

namespace ZR::Renderers::Shape {

// What a build reads of the layer itself, under the layer's lock with its shapes.
struct LayerSnapshot {
    ZR::Structures::_STYLE Style;
    std::int32_t ShapeCount = 0;
    std::int32_t BaseGeometryType = 0;
};

// The drawable parts of the layer's shapes in the current view, in the layer's order and
// camera-relative scene units: lines thinned to what the zoom shows; polygon rings snapped
// to a grid (PolygonSnapGrid) anchored at the scene's origin, so that neighbours keep their
// shared borders alike, then clipped to the view and triangulated. Appends to the three vectors (each part's
// style points into styleRecords). False, with nothing built, when the layer is locked
// elsewhere or hidden. The snapshot, when given, takes the layer's style and shape count.
bool BuildLayerGeometry(const Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl>& layer,
                        const Core::Ptr<Georeference::WorldGeoreferencer>& georeferencer,
                        const Core::Ptr<GraphicsEngine::impl::Camera>& camera, int dpi,
                        const Geometry::Point3<double>& referencePosition,
                        std::vector<ZR::Spatial::Shape::ShapePart>& parts,
                        std::vector<ZR::Structures::_STYLE*>& partStyles,
                        std::vector<ZR::Structures::_STYLE>& styleRecords, LayerSnapshot* snapshot = nullptr);

// The thinning tolerance in scene units: (DPI / 96 * 0.09, in single precision) * |z| / 32.
double ThinningTolerance(int dpi, double cameraZ) noexcept;

// The snapping grid of polygon rings for a thinning tolerance, in scene units: the power of
// two at or below the tolerance / 2.88 (half a pixel at 96 DPI); 0 (no snapping) for a
// tolerance that is not above 0.
double PolygonSnapGrid(double tolerance) noexcept;

// Keeps the first and last point and each point at least the tolerance (in x and y) from
// the last one kept; a part of fewer than two points keeps none. The flags follow.
void ThinPart(ZR::Spatial::Shape::ShapePart& part, double tolerance);

} // namespace ZR::Renderers::Shape

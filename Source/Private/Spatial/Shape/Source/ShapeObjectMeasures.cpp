#include <ZR/Spatial/Shape/ShapeGeometry.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

namespace ZR::Spatial::Shape::impl {

void ShapeObjectImpl::Simplify(double tolerance) {
    const std::int32_t kind = LayerBaseKind();
    if (kind != 2 && kind != 3)
        return;
    for (ShapePart& part : Parts) {
        std::vector<Point> list = SimplifyPointList(part.Points, tolerance);
        if (kind == 3 && list.size() > 3) {
            const std::size_t n = list.size();
            if (tolerance >= PerpendicularDistance(list[0], list[n - 2], list[n - 1]))
                list.pop_back();
            if (tolerance >= PerpendicularDistance(list[1], list.back(), list[0]))
                list.erase(list.begin());
            list.push_back(list.front());
        }
        if (list.size() <= 1)
            continue;
        part.SetPoints(list.data(), list.size());
        // The ring role stays; hole points keep their hole mark.
        if (part.Hole == 1)
            part.MarkHole(1);
    }
    const bool indexed = Layer != nullptr && !Layer->IsInsertionInProgress();
    if (indexed)
        Layer->RemoveFromSpatialIndex(this);
    UpdateBoundingBox();
    if (indexed)
        Layer->InsertIntoSpatialIndex(this);
    GeometryDirty = 1;
    MarkModifiedAndUpdate();
    NotifyGeometryChanged(-1);
}

} // namespace ZR::Spatial::Shape::impl

/*
 * Chooses the integer grid for clipping: fitted to the coordinates' extent for layers in degrees,
 * fixed for others.
 */
#include <ZR/Spatial/Shape/Intersection/LayerGrid.h>

#include <ZR/Interfaces/ICrs.h>

#include <algorithm>
#include <cmath>

namespace ZR::Spatial::Shape::Intersection {

bool IsGeographic(ZR::Interfaces::IShapeLayer* layer) {
    if (layer == nullptr)
        return false;
    // The source system decides; the target counts only when there is no source.
    ZR::Interfaces::ICrs* crs = layer->GetSourceCrs();
    if (crs == nullptr)
        crs = layer->GetTargetCrs();
    return crs != nullptr && crs->IsGeographic();
}

double WidenExtent(double extent, const Geometry::Point3<double>* points, std::size_t count) noexcept {
    // Points with a non-finite x or y are passed over, so they can't spoil the maximum.
    for (std::size_t i = 0; i < count; ++i)
        if (std::isfinite(points[i].x) && std::isfinite(points[i].y))
            extent = std::max({extent, std::fabs(points[i].x), std::fabs(points[i].y)});
    return extent;
}

Clipping::Grid GridOf(bool geographic, double extent) noexcept {
    return geographic ? Clipping::GridForExtent(extent) : Clipping::Grid();
}

} // namespace ZR::Spatial::Shape::Intersection

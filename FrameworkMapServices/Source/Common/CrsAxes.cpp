/*
 * Looks up the axis order of an EPSG code; when the projection library reports failure, the
 * defaults of CrsAxes stand.
 */
#include <Common/CrsAxes.h>

#include <ZR/Spatial/Projection/Exports.h>

namespace MapServices {

CrsAxes GetEpsgAxes(int code) {
    ZRSpatialProjection_AxisOrder order;
    CrsAxes axes;
    if (ZRSpatialProjection_GetEpsgAxisOrder(code, &order)) {
        axes.NorthFirst = order.NorthFirst;
        axes.Degrees = order.Degrees;
    }
    return axes;
}

} // namespace MapServices

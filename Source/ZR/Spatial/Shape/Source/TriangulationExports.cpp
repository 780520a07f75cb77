// Operation exports of the triangulation and the Voronoi diagram of a layer.
#include "ExportFrame.h"

#include <ZR/Spatial/Shape/Exports.h>

#include <Core/Ptr.h>
#include <ZR/Spatial/Shape/Intersection/LayerTriangulation.h>

namespace Exports = ZR::Spatial::Shape::Exports;
namespace Intersection = ZR::Spatial::Shape::Intersection;

namespace {

// Checks of the layer and the out-parameter, the operation on the held layer, and the
// hand-out of its result (nothing for no layer).
template <class Operation>
bool RunLayerOperation(ZR::Interfaces::IShapeLayer* layer, ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error,
                       Operation&& operation) {
    return Exports::Run(error, [&] {
        Core::CheckNotNull(layer);
        Core::CheckOutPointer(out);
        const Core::Ptr<ZR::Interfaces::IShapeLayer> held(layer);
        Core::Ptr<ZR::Interfaces::IShapeLayer> result(operation(layer));
        result.MoveTo(out);
        return true;
    });
}

} // namespace

ZR_EXPORT bool ZRSpatialShapeOperations_TriangulateLayer(ZR::Interfaces::IShapeLayer* layer,
                                                         ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error) {
    return RunLayerOperation(layer, out, error, &Intersection::TriangulateLayer);
}

ZR_EXPORT bool ZRSpatialShapeOperations_GenerateVoronoiDiagram(ZR::Interfaces::IShapeLayer* layer,
                                                               ZR::Interfaces::IShapeLayer** out,
                                                               Core::IErrorCode** error) {
    return RunLayerOperation(layer, out, error, &Intersection::GenerateVoronoiDiagram);
}

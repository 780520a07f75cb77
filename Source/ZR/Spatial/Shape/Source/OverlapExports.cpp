/*
 * Exported overlap operations that work on API value wrappers instead of raw interface pointers:
 * the intersection of two layers, and an area evaluation in one form for a list of shapes and
 * another for three layers. Each export wraps its arguments and calls the Intersection namespace.
 * Where a layer results, it goes through HandOutAfterWork, so a bad out-parameter is noticed only
 * once the computation is finished.
 */
#include "ExportFrame.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/ObjectList.h>
#include <ZR/Spatial/Shape/Exports.h>
#include <ZR/Spatial/Shape/Intersection/ObjectIntersection.h>

#include <vector>

namespace {

namespace Intersection = ZR::Spatial::Shape::Intersection;
using LayerValue = ZR::Api::Spatial::Shape::ShapeLayer;

// Hands a result out after the work; the out-parameter is checked only now, and an
// empty result leaves it null.
bool HandOutAfterWork(Intersection::ResultLayer result, ZR::Interfaces::IShapeLayer** out) {
    Core::Ptr<ZR::Interfaces::IShapeLayer> handed(std::move(result));
    handed.MoveTo(out);
    return true;
}

} // namespace

ZR_EXPORT bool ZRSpatialShapeOperations_Intersect(ZR::Interfaces::IShapeLayer* layerA,
                                                  ZR::Interfaces::IShapeLayer* layerB, bool newLayer, bool link,
                                                  ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error) {
    return ZR::Spatial::Shape::Exports::Run(error, [&] {
        Core::CheckNotNull(layerA);
        Core::CheckNotNull(layerB);
        // The wrappers are locals of the lambda, so they last until the result has been handed
        // out.
        const LayerValue a(layerA);
        const LayerValue b(layerB);
        return HandOutAfterWork(Intersection::Intersect(a, b, newLayer, link), out);
    });
}

ZR_EXPORT bool ZRSpatialShapeOperations_EvaluateAreaIntersect(Data::Interfaces::IObjectList* shapes,
                                                              ZR::Interfaces::IShapeLayer* cover,
                                                              Core::IErrorCode** error) {
    return ZR::Spatial::Shape::Exports::Run(error, [&] {
        Core::CheckNotNull(shapes);
        const ::Data::ObjectList list{Core::Ptr<Data::Interfaces::IObjectList>(shapes)};
        std::vector<ZR::Api::Spatial::Shape::ShapeObject> values;
        // Each shape is moved into its value wrapper, so the reference changes hands instead of
        // being taken again. The order of the list is kept, and an empty list gives an empty
        // vector.
        for (auto& shape : list.ToVector<ZR::Interfaces::IShapeObject>())
            values.emplace_back(std::move(shape));
        // This form hands back no layer; the caller learns only whether the call succeeded.
        Intersection::EvaluateAreaIntersect(values, LayerValue(cover));
        return true;
    });
}

ZR_EXPORT bool ZRSpatialShapeOperations_EvaluateAreaIntersect1(ZR::Interfaces::IShapeLayer* layerA,
                                                               ZR::Interfaces::IShapeLayer* layerB,
                                                               ZR::Interfaces::IShapeLayer* layerC,
                                                               ZR::Interfaces::IShapeLayer** out,
                                                               Core::IErrorCode** error) {
    return ZR::Spatial::Shape::Exports::Run(error, [&] {
        Core::CheckNotNull(layerA);
        Core::CheckNotNull(layerC);
        const LayerValue a(layerA);
        // layerB is not among the pointers checked above; it goes to the wrapper as given, null
        // included.
        const LayerValue b(layerB);
        const LayerValue c(layerC);
        return HandOutAfterWork(Intersection::EvaluateAreaIntersect(a, b, c), out);
    });
}

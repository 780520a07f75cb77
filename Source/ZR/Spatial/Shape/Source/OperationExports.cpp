/*
 * Exported geometry and attribute operations on layers and shape lists, such as intersection,
 * union, difference, buffering and expression evaluation. Each export holds its layer arguments
 * and converts its lists to vectors, then calls a function of the Intersection namespace with raw
 * pointers or texts. Except for the attribute transfer, which returns no layer, the result goes to
 * the caller through HandOut. The order of the argument checks differs between the exports and
 * decides which failure is reported when several arguments are bad.
 */
#include "ExportFrame.h"
#include "ObjectListConversion.h"

#include <ZR/Spatial/Shape/Exports.h>

#include <ZR/Spatial/Shape/Intersection/AttributeOperations.h>
#include <ZR/Spatial/Shape/Intersection/Intersection.h>

#include <Core/TypeName.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace Exports = ZR::Spatial::Shape::Exports;
namespace Intersection = ZR::Spatial::Shape::Intersection;
using ZR::Interfaces::IShapeLayer;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;

namespace {

// Writes the result with one reference for the caller; an empty result leaves the
// out-parameter null.
bool HandOut(Core::Ptr<ShapeLayerImpl> layer, IShapeLayer** out) {
    // An empty layer still counts as success: the function returns true although the caller
    // receives null.
    Core::Ptr<IShapeLayer> handed(std::move(layer));
    handed.MoveTo(out);
    return true;
}

// The returned pointer must stay in a local until the operation is over, because the exports go on
// passing the raw pointer and rely on this one to keep the layer referenced.
Core::Ptr<IShapeLayer> Hold(IShapeLayer* layer) {
    Core::CheckNotNull(layer);
    return Core::Ptr<IShapeLayer>(layer);
}

} // namespace

ZR_EXPORT bool ZRSpatialShapeOperations_IntersectLayers(Data::Interfaces::IObjectList* shapes,
                                                        Data::Interfaces::IObjectList* layers, IShapeLayer** out,
                                                        Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        Core::CheckNotNull(shapes);
        Core::CheckNotNull(layers);
        Core::CheckOutPointer(out);
        // The layers first: a bad element in both lists is reported from the layers.
        const auto heldLayers = Exports::ToShapeLayers(layers);
        const auto heldShapes = Exports::ToShapeObjects(shapes);
        // RawPointers takes no references of its own, so heldShapes and heldLayers have to outlive
        // this call. The shapes are passed first although the layers were converted first.
        return HandOut(
            Intersection::IntersectLayers(Exports::RawPointers(heldShapes), Exports::RawPointers(heldLayers)), out);
    });
}

ZR_EXPORT bool ZRSpatialShapeOperations_IntersectWithLayer(double x1, double y1, double x2, double y2,
                                                           IShapeLayer* layer, IShapeLayer** out,
                                                           Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        const Core::Ptr<IShapeLayer> held = Hold(layer);
        Core::CheckOutPointer(out);
        // The box of the two corners, so that they may come in any order.
        double minX = std::numeric_limits<double>::max(), minY = std::numeric_limits<double>::max();
        // lowest() is needed here because min() of a double is the smallest positive normal value,
        // which would be a wrong start for negative corners.
        double maxX = std::numeric_limits<double>::lowest(), maxY = std::numeric_limits<double>::lowest();
        // Corners (5, 1) and (2, 8) give the minimum (2, 1) and the maximum (5, 8). A NaN
        // coordinate loses both comparisons, so the other corner alone then sets that side.
        for (const auto& [x, y] : {std::pair{x1, y1}, std::pair{x2, y2}}) {
            minX = std::min(minX, x);
            minY = std::min(minY, y);
            maxX = std::max(maxX, x);
            maxY = std::max(maxY, y);
        }
        // The four corners run counter-clockwise from the lower left, with y pointing up, and the
        // first is repeated to close the ring. Two equal corners give a ring without area, which
        // is still passed on.
        const std::vector<Intersection::Point> ring{
            {minX, minY, 0.0}, {maxX, minY, 0.0}, {maxX, maxY, 0.0}, {minX, maxY, 0.0}, {minX, minY, 0.0}};
        return HandOut(Intersection::IntersectWithLayer(ring, layer), out);
    });
}

ZR_EXPORT bool ZRSpatialShapeOperations_Union(Data::Interfaces::IObjectList* shapes, IShapeLayer** out,
                                              Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        Core::CheckNotNull(shapes);
        Core::CheckOutPointer(out);
        const auto held = Exports::ToShapeObjects(shapes);
        // An empty list is not intercepted here; UnionShapes then receives an empty vector.
        return HandOut(Intersection::UnionShapes(Exports::RawPointers(held)), out);
    });
}

ZR_EXPORT bool ZRSpatialShapeOperations_DifferenceLayers(IShapeLayer* first, IShapeLayer* second, IShapeLayer** out,
                                                         Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        // The arguments are checked in the order first, second, out. Each layer is held on its
        // own, so the same layer may be given for both.
        const Core::Ptr<IShapeLayer> heldFirst = Hold(first);
        const Core::Ptr<IShapeLayer> heldSecond = Hold(second);
        Core::CheckOutPointer(out);
        return HandOut(Intersection::DifferenceLayers(first, second), out);
    });
}

ZR_EXPORT bool ZRSpatialShapeOperations_FilterLayer(IShapeLayer* layer, double distance, std::int32_t joinType,
                                                    std::int32_t endType, IShapeLayer** out, Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        const Core::Ptr<IShapeLayer> held = Hold(layer);
        Core::CheckOutPointer(out);
        // Buffers twice, by distance and then by its negative: 2.0 is followed by -2.0. By the
        // usual sign convention this grows the shapes and shrinks them back, which closes narrow
        // gaps; a negative distance swaps the two steps.
        Core::Ptr<ShapeLayerImpl> first = Intersection::BufferLayer(layer, distance, joinType, endType);
        // An empty intermediate layer is an error because the second pass needs a layer to read.
        // An empty final result is accepted and reaches the caller as null.
        if (!first)
            Core::detail::ThrowNotAccessible(Core::TypeName<ShapeLayerImpl>());
        Core::Ptr<ShapeLayerImpl> result = Intersection::BufferLayer(first.GetRaw(), -distance, joinType, endType);
        // Nothing below reads the intermediate layer, so its reference is dropped before the
        // hand-out.
        first.Reset();
        return HandOut(std::move(result), out);
    });
}

ZR_EXPORT bool ZRSpatialShapeOperations_CleanLayer(IShapeLayer* layer, double distance, IShapeLayer** out,
                                                   Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        // The out-parameter is checked before the layer.
        Core::CheckOutPointer(out);
        const Core::Ptr<IShapeLayer> held = Hold(layer);
        return HandOut(Intersection::CleanLayer(layer, distance), out);
    });
}

ZR_EXPORT bool ZRSpatialShapeOperations_BufferLayer(IShapeLayer* layer, double distance, std::int32_t joinType,
                                                    std::int32_t endType, bool perShape, IShapeLayer** out,
                                                    Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        const Core::Ptr<IShapeLayer> held = Hold(layer);
        Core::CheckOutPointer(out);
        // Without perShape this is the same BufferLayer call that FilterLayer makes twice.
        // joinType and endType are forwarded as given, with no range check here.
        return HandOut(perShape ? Intersection::BufferShapes(layer, distance, joinType, endType)
                                : Intersection::BufferLayer(layer, distance, joinType, endType),
                       out);
    });
}

ZR_EXPORT bool ZRSpatialShapeOperations_FixOverlaps(IShapeLayer* layer, IShapeLayer** out, Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        const Core::Ptr<IShapeLayer> held = Hold(layer);
        Core::CheckOutPointer(out);
        return HandOut(Intersection::FixOverlaps(layer), out);
    });
}

ZR_EXPORT bool ZRSpatialShapeOperations_TransferAttributes(IShapeLayer* source, IShapeLayer* target,
                                                           Data::Interfaces::IObjectList* names,
                                                           Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        const Core::Ptr<IShapeLayer> heldSource = Hold(source);
        const Core::Ptr<IShapeLayer> heldTarget = Hold(target);
        Core::CheckNotNull(names);
        // The whole list is converted although one name is enough, so an element of another kind
        // further down also fails the call, before any attribute is transferred.
        const std::vector<std::string> texts = Exports::ToTexts(names);
        // Only the first name is used.
        if (texts.empty())
            throw std::out_of_range("invalid vector subscript");
        Intersection::TransferAttributes(source, target, texts.front());
        return true;
    });
}

ZR_EXPORT bool ZRSpatialShapeOperations_EvaluateExpressions(IShapeLayer* layer,
                                                            Data::Interfaces::IObjectList* expressions,
                                                            IShapeLayer** out, Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        const Core::Ptr<IShapeLayer> held = Hold(layer);
        Core::CheckNotNull(expressions);
        // All expressions are converted before the evaluation starts, so a bad element ends the
        // call before any work on the layer.
        const std::vector<std::string> texts = Exports::ToTexts(expressions);
        // The out-parameter is checked at hand-out, after the work.
        return HandOut(Intersection::EvaluateExpressions(layer, texts), out);
    });
}

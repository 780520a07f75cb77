/*
 * Exposes layer intersection, ECQL and expression filters, style properties and processing grids
 * as functions with out pointers. Each body runs inside Exports::Run, so a failure is thrown here
 * and reaches the caller as an error object with the result false. A typical body checks its
 * arguments, holds a reference on the layers it was given, calls the library and moves the result
 * into the out pointer. The ECQL functions return their errors as part of the result, and
 * ThrowError brings those onto the same path. The style exports hand nothing out, because they
 * change the caller's layer itself.
 */
#include "ExportFrame.h"

#include <ZR/Spatial/Shape/Exports.h>

#include <Core/StringFunctions.h>
#include <Data/ObjectList.h>
#include <ZR/Spatial/Exports.h>
#include <ZR/Spatial/Rules/RuleSolver.h>
#include <ZR/Spatial/Shape/Ecql/Ecql.h>
#include <ZR/Spatial/Shape/Intersection/Intersection.h>
#include <ZR/Spatial/Shape/ProcessingGrid.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>
#include <ZR/Spatial/Shape/StyleProperties.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace Exports = ZR::Spatial::Shape::Exports;
namespace Ecql = ZR::Spatial::Shape::Ecql;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;

namespace {

// Turns an error returned as a value into an exception, which Run makes into the caller's error
// object. The text is built from pointer and length, so it does not rely on a terminating zero.
[[noreturn]] void ThrowError(const Core::Ptr<Core::IErrorCode>& error) {
    throw std::runtime_error(std::string(error->GetMessage(), error->GetLength()));
}

// The out slot takes an interface pointer, so the layer is converted before its reference moves
// out. The result is the constant true so that a body can end with this call.
bool HandOut(Core::Ptr<ShapeLayerImpl> layer, ZR::Interfaces::IShapeLayer** out) {
    Core::Ptr<ZR::Interfaces::IShapeLayer> handed(std::move(layer));
    handed.MoveTo(out);
    return true;
}

// Runs a change of the layer in place while holding a reference on it.
template <class Change>
bool ChangeLayer(ZR::Interfaces::IShapeLayer* layer, Change&& change) {
    // Null is refused before the reference is taken. LayerImplOf gives the layer behind the
    // interface and not a copy, so the caller sees the change in its own layer.
    Core::CheckNotNull(layer);
    const Core::Ptr<ZR::Interfaces::IShapeLayer> held(layer);
    change(Exports::LayerImplOf(layer));
    return true;
}

} // namespace

ZR_EXPORT bool ZRSpatialShape_IntersectShapeLayers(ZR::Interfaces::IShapeLayer* layerA,
                                                   ZR::Interfaces::IShapeLayer* layerB,
                                                   ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        // The two inputs have the same type, so the message names the parameter that was null; the
        // plain null check used elsewhere could not tell them apart.
        const std::string prefix =
            "Pointer of " + Core::TypeName<ZR::Interfaces::IShapeLayer>() + " must not be null! ";
        if (layerA == nullptr)
            throw std::runtime_error(prefix + "Param layerA");
        if (layerB == nullptr)
            throw std::runtime_error(prefix + "Param layerB");
        Core::CheckOutPointer(out);
        const Core::Ptr<ZR::Interfaces::IShapeLayer> heldA(layerA);
        const Core::Ptr<ZR::Interfaces::IShapeLayer> heldB(layerB);
        // These are plain pointers without references of their own; heldA keeps layer A alive
        // while they are in use.
        std::vector<ZR::Interfaces::IShapeObject*> shapes;
        const std::int32_t count = layerA->GetShapeObjectCount();
        // A negative count is clamped first: -1 cast to an unsigned size would ask for a huge
        // reserve and throw. The loop below then runs zero times.
        shapes.reserve(static_cast<std::size_t>(std::max(count, 0)));
        for (std::int32_t i = 0; i < count; ++i)
            shapes.push_back(layerA->GetShapeObject(i));
        // The inputs are not treated alike: A goes in as a list of its shapes, B as the single
        // entry of a list of layers.
        return HandOut(ZR::Spatial::Shape::Intersection::IntersectLayers(shapes, {layerB}), out);
    });
}

ZR_EXPORT bool ZRSpatialShape_FilterShapeLayerByEcql(ZR::Interfaces::IShapeLayer* layer, const char* ecql,
                                                     Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        Core::CheckNotNull(layer);
        Core::CheckNotNull(ecql);
        Core::CheckOutPointer(out);
        const Core::Ptr<ZR::Interfaces::IShapeLayer> held(layer);
        const Ecql::FilteredShapes result = Ecql::FilterShapeLayer(Exports::LayerImplOf(layer), ecql);
        // The error is tested before the shapes are read, so a failed filter never passes as a
        // filter without matches. No match without an error hands out an empty list, not null.
        if (!result.error.IsEmpty())
            ThrowError(result.error);
        ::Data::ObjectList list;
        for (ZR::Spatial::Shape::impl::ShapeObjectImpl* shape : result.shapes)
            list.GetInterface()->Add(static_cast<ZR::Interfaces::IShapeObject*>(shape));
        Core::Ptr<Data::Interfaces::IObjectList> handed = list.GetInterface();
        handed.MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool ZRSpatialShape_CreateFilterFromEcql(const char* ecql, ZR::Interfaces::IFilter** filter,
                                                   ZR::Interfaces::IBoundingBox2d** box, ZR::Interfaces::ICrs** crs,
                                                   Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        Core::CheckNotNull(ecql);
        Ecql::EcqlFilterResult result = Ecql::CreateFilterFromEcql(ecql);
        // Nothing has been written to the three out pointers at this point, so text that cannot be
        // read leaves them untouched.
        if (!result.error.IsEmpty())
            ThrowError(result.error);
        result.filter.MoveTo(filter);
        Core::Ptr<ZR::Interfaces::IBoundingBox2d> boxObject;
        if (!ZRSpatial_CreateBoundingBox2d(boxObject.GetAddressOf()) || boxObject.IsEmpty())
            Core::detail::ThrowNotAccessible(Core::TypeName<ZR::Interfaces::IBoundingBox2d>());
        // The four numbers are the two corners in turn: a box of 1, 2, 3, 4 becomes the corners
        // (1, 2) and (3, 4).
        const ZR::Interfaces::IBoundingBox2d::Box corners{{result.box[0], result.box[1]},
                                                          {result.box[2], result.box[3]}};
        boxObject->SetBox(&corners);
        boxObject.MoveTo(box);
        result.crs.MoveTo(crs);
        return true;
    });
}

ZR_EXPORT bool ZRSpatialShape_CreateFilterFromExpression(const char* expression, ZR::Interfaces::IFilter** out,
                                                         Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        Core::CheckNotNull(expression);
        // Trimmed, line breaks removed, apostrophes read as double quotes.
        std::string text = Core::Trim(expression);
        // Erased characters leave no blank behind. Together with the next steps, name = 'a'
        // followed by a line break reaches the solver as name = "a".
        std::erase(text, '\r');
        std::erase(text, '\n');
        std::replace(text.begin(), text.end(), '\'', '"');
        Core::Ptr<ZR::Interfaces::IFilter> filter = ZR::Spatial::Shape::RuleSolver(text).ToFilter();
        filter.MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool ZRSpatialShape_InsertStyleProperties(ZR::Interfaces::IShapeLayer* layer, Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        return ChangeLayer(layer, [](ShapeLayerImpl& own) { ZR::Spatial::Shape::InsertStyleProperties(own); });
    });
}

ZR_EXPORT bool ZRSpatialShape_ClearStyleProperties(ZR::Interfaces::IShapeLayer* layer, Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        return ChangeLayer(layer, [](ShapeLayerImpl& own) { ZR::Spatial::Shape::ClearStyleProperties(own); });
    });
}

ZR_EXPORT bool ZRSpatialShape_ApplyStyleProperties(ZR::Interfaces::IShapeLayer* layer, Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        return ChangeLayer(layer, [](ShapeLayerImpl& own) { ZR::Spatial::Shape::ApplyStyleProperties(own); });
    });
}

ZR_EXPORT bool ZRSpatialShape_CreateProcessingGrid(double x1, double y1, double x2, double y2, double size,
                                                   double resolution, bool snap, ZR::Interfaces::IShapeLayer** out,
                                                   Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        // The out pointer is checked before the grid is built, so a bad one fails without that
        // work. The numbers go on as given; no range is checked here.
        Core::CheckOutPointer(out);
        return HandOut(ZR::Spatial::Shape::impl::CreateProcessingGrid(x1, y1, x2, y2, size, resolution, snap), out);
    });
}

ZR_EXPORT bool ZRSpatialShape_CreateProcessingGridFromPolygonLayer(ZR::Interfaces::IShapeLayer* layer, double size,
                                                                   double resolution, bool snap,
                                                                   ZR::Interfaces::IShapeLayer** out,
                                                                   Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        Core::CheckNotNull(layer);
        Core::CheckOutPointer(out);
        const Core::Ptr<ZR::Interfaces::IShapeLayer> held(layer);
        // The polygon layer is passed as a plain pointer to the in-memory object, and held keeps
        // it alive until the grid is finished.
        return HandOut(ZR::Spatial::Shape::impl::CreateProcessingGridFromPolygonLayer(&Exports::LayerImplOf(layer),
                                                                                      size, resolution, snap),
                       out);
    });
}

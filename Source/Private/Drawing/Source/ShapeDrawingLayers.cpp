// The shape drawing's renderers kept in step: layer refresh, support layers, draw
// order, the display CRS, the restriction manager and the snap of selected vertices.
#include <ZR/Spatial/Drawing/ShapeDrawingImpl.h>

#include <Core/LogRecord.h>
#include <Core/ObjectLock.h>
#include <Platform/Logger.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>
#include <ZR/Structures/Style.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

namespace ZR::Spatial::Drawing::impl {

using Platform::Logger::AppResult;
using ZR::Renderers::Shape::LayerRenderer;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;

namespace {

constexpr const char* SourceFile = "Source/Private/Drawing/ShapeDrawingLayers";

ShapeLayerImpl* LayerImpl(const Core::Ptr<ZR::Interfaces::IShapeLayer>& layer) {
    return ZR::Spatial::Shape::AsMemoryLayer(layer.Get());
}

} // namespace

// Brings one layer up to date in each renderer. A renderer that already holds an object for the
// layer keeps it and only has ClearPending called on it; one without gets a new object, so the
// call also serves to introduce a layer. A null layer is ignored, which lets UpdateAllLayers pass
// overlays that have not been made yet.
void ShapeDrawingImpl::UpdateLayer(const LayerPtr& layer) {
    if (!layer)
        return;
    ShapeLayerImpl* impl = LayerImpl(layer);
    for (const Core::Ptr<LayerRenderer>& renderer : Renderers()) {
        if (ZR::Renderers::Shape::LayerObject* object = renderer.Get()->FindLayerObject(impl)) {
            object->ClearPending();
        } else {
            // The renderer reads the layer under the layer's own lock.
            renderer->CreateLayerObject(impl);
        }
    }
}

void ShapeDrawingImpl::UpdateAllLayers() {
    // A copy: a refresh must not meet a list that changes.
    const LayerList copy = layers;
    for (const LayerPtr& layer : copy)
        UpdateLayer(layer);
    // These members are filled when their overlay is first shown, so each may still be null here.
    UpdateLayer(centroidLayer);
    UpdateLayer(widthLayer);
    UpdateLayer(secondaryWidthLayer);
    UpdateLayer(attributeControlLayer);
}

void ShapeDrawingImpl::AddSupportLayer(const LayerPtr& layer) {
    if (!layer) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                    "ZR::Spatial::Drawing::impl::ShapeDrawingImpl::AddSupportLayer", SourceFile,
                                    __LINE__, "%s", "Layer is null!");
        return;
    }
    RegisterLayer(layer, true);
}

// Moves layer1 to the index layer2 holds, in the list and in each renderer, so that both keep one
// draw order. With A B C D, moving D to B gives A D B C and two steps up; moving A to C gives B C
// A D and two steps down. A null argument throws; the same layer twice, or a layer missing from
// the list, changes nothing.
void ShapeDrawingImpl::PositionBefore(const LayerPtr& layer1, const LayerPtr& layer2) {
    if (!layer1 || !layer2) {
        static constexpr const char* message = "layer1 must not be nullptr";
        Platform::Logger::LogRecord(Platform::Logger::LevelFatal,
                                    "ZR::Spatial::Drawing::impl::ShapeDrawingImpl::PositionBefore", SourceFile,
                                    __LINE__, "%s", message);
        Platform::Logger::LogStackTrace(2, 64);
        throw std::runtime_error(message);
    }
    const std::int32_t i1 = IndexOfLayer(layer1);
    const std::int32_t i2 = IndexOfLayer(layer2);
    if (layer1 == layer2 || i1 < 0 || i2 < 0)
        return;
    ShapeLayerImpl* moved = LayerImpl(layer1);
    // i1 lies behind i2 here, so erasing first leaves i2 pointing at layer2.
    if (i2 < i1) {
        layers.erase(layers.begin() + i1);
        layers.insert(layers.begin() + i2, layer1);
        for (const Core::Ptr<LayerRenderer>& renderer : Renderers())
            for (std::int32_t step = 0; step < i1 - i2; ++step)
                renderer.Get()->MoveLayerUp(moved);
    } else {
        // Inserting behind layer2 first keeps i1 valid, since it lies in front of the new entry.
        // The erase then closes the gap and layer1 lands on index i2.
        layers.insert(layers.begin() + i2 + 1, layer1);
        layers.erase(layers.begin() + i1);
        for (const Core::Ptr<LayerRenderer>& renderer : Renderers())
            for (std::int32_t step = 0; step < i2 - i1; ++step)
                renderer.Get()->MoveLayerDown(moved);
    }
    UpdateAllLayers();
}

void ShapeDrawingImpl::RemoveAllShapeLayers() {
    // The loop walks a copy, so it stays valid when RemoveShapeLayer shortens the list.
    const LayerList copy = layers;
    for (const LayerPtr& layer : copy)
        RemoveShapeLayer(layer);
}

// The selection and the selected points are dropped before the layers receive the new CRS, so a
// selection made under the old one is not carried over.
void ShapeDrawingImpl::SetTargetCrs(const Core::Ptr<ZR::Interfaces::ICrs>& crs) {
    targetCrs = crs;
    ClearSelection(true);
    ClearSelectedPoints();
    for (const LayerPtr& layer : layers)
        layer->SetTargetCrs(crs.GetRaw());
}

void ShapeDrawingImpl::SetRestrictionManager(
    const Core::Ptr<ZR::Spatial::Shape::impl::RestrictionManagerImpl>& manager) {
    // The action manager keeps its own reference, so both are set together; setting one alone
    // would leave the drawing and its actions working with different managers.
    restrictionManager = manager;
    actionManager.restrictionManager = manager;
}

// Sizes the direction symbol of the line sketch at three times the value, so 2.0 gives 6.0. The
// style record is edited in place, hence the layer's lock. Without a line sketch layer the call
// does nothing.
void ShapeDrawingImpl::SetDirectionMarkerSize(double value) {
    ShapeLayerImpl* line = LayerImpl(lineSketchLayer);
    if (line == nullptr)
        return;
    Core::ObjectLock<ShapeLayerImpl> hold(line);
    auto& marker = line->GetStyleRecord()->Symbols[ZR::Structures::_STYLE::LineDirection];
    marker.Size = static_cast<float>(value * 3.0);
    marker.Flag = false;
}

void ShapeDrawingImpl::ShowDirectionMarker(bool show) {
    ShapeLayerImpl* line = LayerImpl(lineSketchLayer);
    if (line == nullptr)
        return;
    // The layer's loader copies the style on its own thread, under this lock.
    Core::ObjectLock<ShapeLayerImpl> hold(line);
    line->GetStyleRecord()->Symbols[ZR::Structures::_STYLE::LineDirection].Show = show;
}

// Moves the selected vertices onto the first one and records this as one undo step. With vertices
// at (1,1), (4,2) and (5,5), the last two go to (1,1). Fewer than two selected vertices give a
// message and leave the geometry as it is.
AppResult ShapeDrawingImpl::SnapSelectedPoints() {
    auto multi = std::make_shared<ZR::Spatial::Shape::MultiAction>();
    LayerList touched = GetLayersOfSelectedShapes();
    // A copy, so the loop does not depend on selectedPoints while the objects are edited.
    const std::vector<PointRef> points = selectedPoints;
    if (points.size() < 2)
        return AppResult(Platform::Logger::LevelInfo,
                         "ZR::Spatial::Drawing::impl::ShapeDrawingImpl::SnapSelectedPoints", SourceFile, __LINE__,
                         "Need two points to be selected! (%d)", static_cast<std::int32_t>(points.size()));
    const DrawingPoint target = points.front().GetPosition();
    for (std::size_t i = 1; i < points.size(); ++i) {
        const PointRef& ref = points[i];
        auto* object = ZR::Spatial::Shape::AsMemoryShape(ref.object.Get());
        if (object == nullptr)
            continue;
        ShapeLayerImpl* layer = object->GetLayer();
        // The object is committed before its vertex is written, so the undo step holds the former
        // geometry.
        multi->Commit(object, layer, ZR::Spatial::Shape::ActionKinds::GeometryModified);
        if (!PassesEditGuards(object))
            continue;
        ref.GetPosition() = target;
        object->AfterPointsMoved(ref.part, ref.point);
        // The layers of the moved points are refreshed too: in point selection the
        // objects themselves are usually not selected.
        const LayerPtr owner(static_cast<ZR::Interfaces::IShapeLayer*>(layer));
        if (std::find(touched.begin(), touched.end(), owner) == touched.end())
            touched.push_back(owner);
    }
    CommitMultiAction(std::move(multi));
    for (const LayerPtr& layer : touched)
        UpdateLayer(layer);
    if (onChanged)
        onChanged();
    return AppResult(true);
}

// Lists each layer once, in the order its first selected object comes up: the set rejects repeats
// and the vector keeps the order.
ShapeDrawingImpl::LayerList ShapeDrawingImpl::GetLayersOfSelectedShapes() const {
    LayerList found;
    std::unordered_set<const ZR::Interfaces::IShapeLayer*> seen;
    for (const ObjectPtr& object : GetSelectedObjects()) {
        ZR::Interfaces::IShapeLayer* layer = object->GetShapeLayer();
        if (layer != nullptr && seen.insert(layer).second)
            found.emplace_back(layer);
    }
    return found;
}

} // namespace ZR::Spatial::Drawing::impl

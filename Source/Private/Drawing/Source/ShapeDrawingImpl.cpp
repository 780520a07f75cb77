// The shape drawing: construction, the layer list, the layer under edit, modes,
// selection state and the undo steps its owner calls.
#include <ZR/Spatial/Drawing/ShapeDrawingImpl.h>

#include <Core/LogRecord.h>
#include <Core/ObjectLock.h>
#include <Core/StringFunctions.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Rules/LayerRules.h>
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
using ZR::Structures::_STYLE;

namespace {

constexpr const char* SourceFile = "Source/Private/Drawing/ShapeDrawingImpl";

// Gives null for a null layer or one that is not a memory layer; callers test for it and pass such
// layers over.
ShapeLayerImpl* LayerImpl(const Core::Ptr<ZR::Interfaces::IShapeLayer>& layer) {
    return ZR::Spatial::Shape::AsMemoryLayer(layer.Get());
}

ShapeObjectImpl* ShapeOf(ZR::Interfaces::IShapeObject* object) { return ZR::Spatial::Shape::AsMemoryShape(object); }

// _stricmp in the C locale: ASCII letters fold, every other byte compares as it is.
bool EqualsIgnoringAsciiCase(const char* a, const std::string& b) {
    // A missing name equals just the empty string.
    return a == nullptr ? b.empty() : Core::EqualsIgnoreCase(a, b);
}

constexpr ZR::Structures::_COLOR SketchColour{240.0f / 255.0f, 15.0f / 255.0f, 55.0f / 255.0f, 1.0f};

// The four symbol groups of a sketch: point symbols (the point and vertex symbols),
// lines, fill and direction markers.
void SetSymbol(_STYLE& style, int symbol, bool show, float size) {
    const bool points = symbol == _STYLE::Point;
    // Point also sets the Breakpoint symbol. For the other groups both entries are the same index,
    // so the second pass repeats the same values.
    for (int k : {symbol, points ? static_cast<int>(_STYLE::Breakpoint) : symbol}) {
        style.Symbols[k].Enable = true;
        style.Symbols[k].Show = show;
        style.Symbols[k].Size = size;
    }
}

// A sketch style: every symbol in the sketch colour and hidden until a group is shown.
_STYLE SketchStyle() {
    _STYLE style;
    for (auto& symbol : style.Symbols) {
        symbol.Color = SketchColour;
        symbol.Show = false;
    }
    return style;
}

// Under the layer's lock: the layer loader reads the style while it builds.
void ApplyStyle(const Core::Ptr<ZR::Interfaces::IShapeLayer>& layer, const _STYLE& style) {
    if (ShapeLayerImpl* impl = LayerImpl(layer)) {
        Core::ObjectLock<ShapeLayerImpl> hold(impl);
        impl->SetStyleRecord(style);
    }
}

} // namespace

// ---------------------------------------------------------------- construction

ShapeDrawingImpl::ShapeDrawingImpl() {
    // The sketch layers have to exist before ApplySketchStyles, which writes into them. Nothing is
    // being drawn yet, so they start with the default looks.
    pointSketchLayer = LayerPtr(Spatial::Shape::impl::CreateShapeLayer(0x1001));
    lineSketchLayer = LayerPtr(Spatial::Shape::impl::CreateShapeLayer(0x1002));
    polygonSketchLayer = LayerPtr(Spatial::Shape::impl::CreateShapeLayer(0x1003));
    ApplySketchStyles();
    // EPSG 3857 is Web Mercator, the system the drawing uses until another one is set.
    SetTargetCrs(ZR::Spatial::Projection::CrsFromEpsg(3857));
}

ShapeDrawingImpl::~ShapeDrawingImpl() {
    // Recorded actions refer to objects and their layers, so both chains go before the layers do.
    actionManager.ClearUndoChain();
    actionManager.ClearRedoChain();
    layers.clear();
}

void ShapeDrawingImpl::ApplySketchStyles() {
    _STYLE point = SketchStyle();
    SetSymbol(point, _STYLE::Point, true, 5.0f);
    ApplyStyle(pointSketchLayer, point);

    // While an object is being drawn, the sketch borrows from the style of its layer. Without one
    // the defaults below apply, which is how FinishObject brings them back.
    ShapeObjectImpl* drawn = ShapeOf(drawnObject.GetRaw());
    ShapeLayerImpl* drawnLayer = drawn != nullptr ? drawn->GetLayer() : nullptr;
    _STYLE line = SketchStyle();
    SetSymbol(line, _STYLE::Outline, true, 1.0f);
    // The direction markers take their size from the drawn object's layer, or 2 if there is none.
    SetSymbol(line, _STYLE::LineDirection, true,
              drawnLayer != nullptr ? drawnLayer->GetStyleRecord()->Symbols[_STYLE::LineDirection].Size : 2.0f);
    ApplyStyle(lineSketchLayer, line);

    _STYLE polygon = SketchStyle();
    if (drawnLayer == nullptr) {
        SetSymbol(polygon, _STYLE::Outline, true, 1.0f);
        SetSymbol(polygon, _STYLE::Fill, true, polygon.Symbols[_STYLE::Fill].Size);
    } else {
        // This is a copy, so hiding the direction markers and changing the opacity leave the real
        // layer's style alone.
        polygon = *drawnLayer->GetStyleRecord();
        polygon.Symbols[_STYLE::LineDirection].Show = false;
    }
    // The fill's opacity is its colour's alpha.
    polygon.Symbols[_STYLE::Fill].Color.a = 0.2f;
    ApplyStyle(polygonSketchLayer, polygon);
}

// ---------------------------------------------------------------- set-up and layers

std::vector<Core::Ptr<LayerRenderer>> ShapeDrawingImpl::Renderers() const {
    // Builds a typed list on each call, so loops over it are unaffected by later changes to
    // layerRenderers.
    std::vector<Core::Ptr<LayerRenderer>> renderers;
    renderers.reserve(layerRenderers.size());
    for (const Core::Ptr<Core::IObject>& renderer : layerRenderers)
        renderers.emplace_back(renderer.GetRaw());
    return renderers;
}

void ShapeDrawingImpl::Initialize(const std::vector<Core::Ptr<Core::IObject>>& renderers) {
    // A second call throws once renderers are stored. Initialize registers just the sketch layers,
    // so it has to run before AddShapeLayer for added layers to reach the renderers.
    if (!layerRenderers.empty())
        throw std::runtime_error("Initialization already done");
    layerRenderers.insert(layerRenderers.end(), renderers.begin(), renderers.end());
    for (const LayerPtr* sketch : {&polygonSketchLayer, &pointSketchLayer, &lineSketchLayer})
        if (*sketch)
            RegisterLayer(*sketch, true);
}

void ShapeDrawingImpl::AddShapeLayer(const LayerPtr& layer) {
    if (!layer)
        return;
    // The renderers read the layer under its lock themselves: their list lock is never taken
    // under a layer's lock.
    RegisterLayer(layer, false);
    Core::ObjectLock<ZR::Interfaces::IShapeLayer> guard(layer.GetRaw());
    // A drawing without a system of its own leaves the layer's as they are.
    if (targetCrs) {
        // A layer without a source system is taken to be in the drawing's own; one that has a
        // source system keeps it.
        if (layer->GetSourceCrs() == nullptr)
            layer->SetSourceCrs(targetCrs.GetRaw());
        layer->SetTargetCrs(targetCrs.GetRaw());
    }
    layers.push_back(layer);
}

AppResult ShapeDrawingImpl::RemoveShapeLayer(const LayerPtr& layer) {
    // Deselecting comes first: it finishes an object still being drawn and takes the layer out of
    // the renderers' foreground while they still know it.
    if (layer && layer == selectedLayer)
        SelectLayer(nullptr);
    // The lists are emptied whole, for other layers as well, and also when the call then ends in
    // an error.
    selectedPoints.clear();
    hoverPoints.clear();
    hoverSegments.clear();
    const auto found = std::find(layers.begin(), layers.end(), layer);
    if (!layer || found == layers.end())
        return AppResult(Platform::Logger::LevelError, "ZR::Spatial::Drawing::impl::ShapeDrawingImpl::RemoveShapeLayer",
                         SourceFile, __LINE__, "ShapeLayer doesn't belong to the drawing layer");
    if (ShapeLayerImpl* impl = LayerImpl(layer)) {
        // Copies: unregistering must not meet a list that changes.
        std::vector<LayerPtr> linked;
        for (const auto& link : impl->GetLayerLinks())
            linked.emplace_back(link.Layer.GetRaw());
        for (const LayerPtr& link : linked)
            UnregisterLayer(link);
    }
    // The linked layers have already left the renderers. They are not erased from the list here,
    // just the layer itself is.
    UnregisterLayer(layer);
    // Erasing comes last, because the caller may have passed a reference to this very entry.
    layers.erase(found);
    return AppResult(true);
}

void ShapeDrawingImpl::Reset() {
    // The recorded steps refer to objects of the layers about to go, so the chains are emptied
    // first.
    actionManager.ClearRedoChain();
    actionManager.ClearUndoChain();
    // RemoveShapeLayer erases from layers, which would upset a loop over the list itself.
    const LayerList copy = layers;
    for (const LayerPtr& layer : copy)
        RemoveShapeLayer(layer);
}

void ShapeDrawingImpl::RegisterLayer(const LayerPtr& layer, bool support) {
    ShapeLayerImpl* impl = LayerImpl(layer);
    for (const Core::Ptr<LayerRenderer>& renderer : Renderers()) {
        // A renderer that creates no object for the layer is passed over, and is not asked to
        // treat it as a support layer either.
        ZR::Renderers::Shape::LayerObject* object = renderer.Get()->CreateLayerObject(impl);
        if (object == nullptr)
            continue;
        if (support)
            renderer->ChangeToSupportLayer(impl);
        object->ClearPending();
    }
}

void ShapeDrawingImpl::UnregisterLayer(const LayerPtr& layer) {
    ShapeLayerImpl* impl = LayerImpl(layer);
    for (const Core::Ptr<LayerRenderer>& renderer : Renderers())
        renderer.Get()->RemoveLayerObject(impl);
}

std::int32_t ShapeDrawingImpl::IndexOfLayer(const LayerPtr& layer) const {
    // Returns -1 for a layer that is not in the list; positions shift down when an earlier layer
    // is removed.
    const auto found = std::find(layers.begin(), layers.end(), layer);
    return found == layers.end() ? -1 : static_cast<std::int32_t>(found - layers.begin());
}

ShapeDrawingImpl::LayerPtr ShapeDrawingImpl::GetLayerAt(std::int32_t index) const {
    // An index out of range gives an empty pointer instead of an exception.
    if (index < 0 || index >= GetLayerCount())
        return {};
    return layers[static_cast<std::size_t>(index)];
}

ShapeDrawingImpl::LayerPtr ShapeDrawingImpl::FindLayerByName(const std::string& name) const {
    // The first match in list order wins, with ASCII case ignored; the result is empty if there is
    // none.
    for (const LayerPtr& layer : layers)
        if (EqualsIgnoringAsciiCase(layer->GetName(), name))
            return layer;
    return {};
}

ShapeDrawingImpl::LayerList ShapeDrawingImpl::FindLayersByName(const std::string& name) const {
    LayerList found;
    // The argument is compared with the layer's kind, not its name as in FindLayerByName. All
    // matches are returned in list order.
    for (const LayerPtr& layer : layers)
        if (EqualsIgnoringAsciiCase(layer->GetLayerKind(), name))
            found.push_back(layer);
    return found;
}

ShapeDrawingImpl::LayerList ShapeDrawingImpl::GetVisibleLayers() const {
    LayerList visible;
    // A layer that is not a memory layer is left out, since its visibility cannot be read here.
    for (const LayerPtr& layer : layers)
        if (ShapeLayerImpl* impl = LayerImpl(layer); impl != nullptr && impl->IsVisible())
            visible.push_back(layer);
    return visible;
}

// ---------------------------------------------------------------- layer under edit

void ShapeDrawingImpl::SelectLayer(const LayerPtr& layer) {
    // The object being drawn is finished while selectedLayer still names the old layer.
    FinishObject();
    selectedLayer = layer;
    ShapeLayerImpl* impl = LayerImpl(layer);
    // An empty layer passes null on, which leaves the renderers without a foreground layer.
    for (const Core::Ptr<LayerRenderer>& renderer : Renderers())
        renderer.Get()->SetForegroundLayer(impl);
    if (!IsEditedLayer(layer))
        return;
    // The overlays that are on follow the layer under edit.
    if (attributeControlVisible)
        ToggleAttributeControlLayerVisualization(true);
    if (centroidsVisible)
        ToggleCentroidVisualization();
    if (widthVisible)
        ShowWidthVisualization();
}

// An index out of range selects the empty layer, so it clears the current selection.
void ShapeDrawingImpl::SelectLayerAt(std::int32_t index) { SelectLayer(GetLayerAt(index)); }

AppResult ShapeDrawingImpl::DeselectLayer() {
    Platform::Logger::LogRecord(Platform::Logger::LevelDebug,
                                "ZR::Spatial::Drawing::impl::ShapeDrawingImpl::DeselectLayer", SourceFile, __LINE__,
                                "%s", "Method Not Implemented!");
    AppResult result(false);
    result.Function = "ZR::Spatial::Drawing::impl::ShapeDrawingImpl::DeselectLayer";
    return result;
}

// ---------------------------------------------------------------- modes

void ShapeDrawingImpl::SetDrawingMode(std::int32_t mode) {
    // Works in three stages: set the old selection aside, adjust snapping and transforming for the
    // new mode, then convert the selection between modes 2 and 3. Mode 2 works with whole objects
    // and mode 3 with single points.
    std::vector<ObjectPtr> selectedObjects;
    std::vector<PointRef> setAside;
    if (drawingMode == 2 || drawingMode == 3) {
        // Both selections are saved before the clearing calls below empty them.
        selectedObjects = GetSelectedObjects();
        setAside = selectedPoints;
        ClearSelectedPoints();
        ClearSelection(true);
    }
    if (mode == 2 || mode == 3) {
        FinishObject();
        transformMode = 0;
        // Snapping carries over just from mode 1. Coming from mode 4 with snapMode 3 it drops to 0
        // and then rises to 1, while from mode 1 a value of 3 stays.
        if (drawingMode != 1)
            snapMode = 0;
        if (snapMode == 0)
            snapMode = 1;
    } else if (mode == 4 || mode == 5) {
        FinishObject();
        snapMode = 3;
        transformMode = 0;
    } else if (mode == 0 || mode == 1) {
        FinishObject();
        transformMode = 0;
        if (drawingMode != 1)
            snapMode = 0;
    }
    // Each selected object turns into references to all its points: two parts with 5 and 4 points
    // give 9 entries.
    if (drawingMode == 2 && mode == 3) {
        for (const ObjectPtr& object : selectedObjects) {
            const auto parts = static_cast<std::int32_t>(object->CountParts());
            for (std::int32_t part = 0; part < parts; ++part) {
                const auto points = static_cast<std::int32_t>(object->CountPartPoints(part));
                for (std::int32_t point = 0; point < points; ++point)
                    selectedPoints.push_back({object, part, point});
            }
        }
    }
    if (drawingMode == 3 && mode == 2) {
        // Several selected points can belong to one object; the set makes sure it is selected
        // once.
        std::unordered_set<const ZR::Interfaces::IShapeObject*> seen;
        for (const PointRef& ref : setAside) {
            ShapeObjectImpl* object = ShapeOf(ref.object.Get());
            if (object == nullptr || object->GetLayer() == nullptr || !seen.insert(object).second)
                continue;
            object->GetLayer()->SelectShapeObject(object, false);
        }
    }
    // Stored at the end, because the branches above compare the old mode with the new one.
    drawingMode = mode;
    ClearSketch();
}

void ShapeDrawingImpl::SetTransformMode(std::int32_t mode) {
    transformMode = mode;
    // A transform needs snapping: with snapMode 0, asking for mode 2 sets snapMode to 1. Switching
    // the transform off returns snapMode to 0, except in drawing mode 1.
    if (snapMode == 0 && mode != 0) {
        snapMode = 1;
        drawingMode = 0;
        ClearSelectedPoints();
    }
    if (transformMode != 0) {
        drawingMode = 0;
        ClearSelectedPoints();
    } else if (drawingMode != 1) {
        snapMode = 0;
    }
}

void ShapeDrawingImpl::SetSnapMode(std::int32_t mode) {
    // Holds the same rule from the other side: snapping cannot be switched off while a transform
    // is active.
    if (transformMode != 0 && mode == 0)
        snapMode = 1;
    else
        snapMode = mode;
}

// ---------------------------------------------------------------- selection and state

void ShapeDrawingImpl::ClearSelection(bool clearHover) {
    if (clearHover)
        ClearHover();
    // Goes through hidden layers as well, so no selection is left behind in them.
    for (const LayerPtr& layer : layers)
        if (ShapeLayerImpl* impl = LayerImpl(layer))
            impl->DeselectAllShapeObjects();
}

void ShapeDrawingImpl::ClearHover() {
    // The hover flags sit in the shape objects, so they are taken back one by one before the lists
    // that name the objects are emptied.
    for (const SegmentRef& segment : hoverSegments) {
        segment.SetHovered(false);
        if (ShapeObjectImpl* object = ShapeOf(segment.object.Get())) {
            object->SetHover(false);
            object->HoverPart(segment.part, false);
        }
    }
    for (const PointRef& point : hoverPoints) {
        if (ShapeObjectImpl* object = ShapeOf(point.object.Get())) {
            object->SetHover(false);
            object->HoverPart(point.part, false);
        }
    }
    for (const ObjectPtr& highlighted : highlightedObjects)
        if (ShapeObjectImpl* object = ShapeOf(highlighted.Get()))
            object->SetHover(false);
    hoverSegments.clear();
    hoverPoints.clear();
    highlightedObjects.clear();
}

void ShapeDrawingImpl::ClearSelectedPoints() {
    for (const PointRef& point : selectedPoints) {
        if (ShapeObjectImpl* object = ShapeOf(point.object.Get())) {
            // These setters take the point before the part, the reverse of the order in which a
            // PointRef is filled.
            object->SetPointSelected(static_cast<std::size_t>(point.point), static_cast<std::size_t>(point.part),
                                     false);
            object->SetPointHover(static_cast<std::size_t>(point.point), static_cast<std::size_t>(point.part), false);
        }
    }
    selectedPoints.clear();
}

void ShapeDrawingImpl::ClearSketch() {
    infoText.clear();
    for (const LayerPtr* sketch : {&pointSketchLayer, &lineSketchLayer, &polygonSketchLayer})
        if (*sketch) {
            // Held for each layer in turn, just while its objects are removed.
            Core::ObjectLock<ZR::Interfaces::IShapeLayer> hold(sketch->GetRaw());
            (*sketch)->ClearShapeObjects();
        }
}

void ShapeDrawingImpl::UpdateSketchLayers() {
    UpdateLayer(pointSketchLayer);
    UpdateLayer(lineSketchLayer);
    UpdateLayer(polygonSketchLayer);
}

void ShapeDrawingImpl::FinishObject() {
    // Safe to call with nothing being drawn: the sketch is then cleared, the default styles return
    // and onChanged still fires.
    ClearSketch();
    if (drawnObject) {
        // Keeps the object alive for the callback once drawnObject is reset.
        const ObjectPtr object = drawnObject;
        if (ShapeObjectImpl* impl = ShapeOf(object.Get())) {
            // Box and index again, reported to the layer's point-changed handlers as a
            // change of the whole object.
            Core::ObjectLock<ShapeLayerImpl> guard(impl->GetLayer());
            impl->AfterPointsMoved(-1, -1);
            impl->ApplyDefaultValues();
        }
        // Checked after the box, index and default values are up to date, and after the layer's
        // lock has been released at the end of the block.
        PostEdit(object.GetRaw());
        // Reset before the callback, so a call to FinishObject from inside it does not finish the
        // same object twice.
        drawnObject = nullptr;
        if (onObjectFinished)
            onObjectFinished(object);
    }
    drawnObject = nullptr;
    // With no drawn object left, this puts the default sketch looks back.
    ApplySketchStyles();
    if (onChanged)
        onChanged();
}

std::uint64_t ShapeDrawingImpl::GetSelectedObjectCount() const {
    std::uint64_t count = 0;
    // Hidden layers count too, so the number can exceed the size of the list from
    // GetSelectedObjects.
    for (const LayerPtr& layer : layers)
        if (ShapeLayerImpl* impl = LayerImpl(layer))
            count += impl->GetSelectedShapeObjectCount();
    return count;
}

std::vector<ShapeDrawingImpl::ObjectPtr> ShapeDrawingImpl::GetSelectedObjects() const {
    std::vector<ObjectPtr> objects;
    // Takes visible layers only, in list order.
    for (const LayerPtr& layer : GetVisibleLayers())
        if (ShapeLayerImpl* impl = LayerImpl(layer))
            for (ShapeObjectImpl* object : impl->GetSelectedShapeObjects())
                objects.emplace_back(object);
    return objects;
}

// ---------------------------------------------------------------- edits called by the owner

void ShapeDrawingImpl::Undo() {
    // A half-drawn object is finished before the chain is touched, so the step does not run in the
    // middle of a drawing.
    FinishObject();
    // The result is not passed on: with an empty chain the sketch is still cleared and the layers
    // updated. An exception from the step skips all that follows.
    actionManager.Undo();
    for (const LayerPtr* sketch : {&lineSketchLayer, &pointSketchLayer, &polygonSketchLayer})
        if (*sketch)
            (*sketch)->ClearShapeObjects();
    if (onChanged)
        onChanged();
    UpdateAllLayers();
}

void ShapeDrawingImpl::Redo() {
    // Follows the same order as Undo, with the step taken from the redo chain.
    FinishObject();
    actionManager.Redo();
    for (const LayerPtr* sketch : {&lineSketchLayer, &pointSketchLayer, &polygonSketchLayer})
        if (*sketch)
            (*sketch)->ClearShapeObjects();
    if (onChanged)
        onChanged();
    UpdateAllLayers();
}

void ShapeDrawingImpl::CommitMultiAction(std::shared_ptr<ZR::Spatial::Shape::MultiAction> action) {
    actionManager.CommitMultiAction(std::move(action));
}

void ShapeDrawingImpl::DuplicateSelectedObjects() {
    ShapeLayerImpl* layer = LayerImpl(selectedLayer);
    if (layer == nullptr)
        return;
    // The list is stored before the loop, which changes the layer's selection as it goes.
    const std::vector<ShapeObjectImpl*> selected = layer->GetSelectedShapeObjects();
    Core::ObjectLock<ShapeLayerImpl> guard(layer);
    for (ShapeObjectImpl* object : selected) {
        // The selection passes from the original to its copy, so a following move affects the
        // copies. If no copy can be made, the original still ends up deselected.
        layer->DeselectShapeObject(object);
        if (auto* copy = ZR::Spatial::Shape::AsMemoryShape(layer->AddShapeObjectCopy(object)))
            layer->SelectShapeObject(copy, false);
    }
}

void ShapeDrawingImpl::PostEdit(ZR::Interfaces::IShapeObject* object) {
    ShapeObjectImpl* impl = ShapeOf(object);
    // Without a memory shape, a rule manager or the validation switch, the edit goes unchecked.
    if (impl == nullptr || restrictionManager.Get() == nullptr || !automaticValidation)
        return;
    ShapeLayerImpl* layer = impl->GetLayer();
    if (layer == nullptr)
        return;
    const auto rules = restrictionManager->GetRules();
    std::vector<Core::Ptr<ZR::Spatial::Shape::IRestrictionRule>> applicable;
    // The distance 5.0 equals NeighbourDistance in ActionManager; the two have to match for
    // drawing and undo to check the same neighbours.
    if (ZR::Spatial::Shape::SelectApplicableRules(*layer, rules, applicable))
        ZR::Spatial::Shape::EvaluateRulesWithNeighbours(*impl, applicable, 5.0);
}

ZR::Renderers::Georeference::MapViewFitter
MakeMapViewFitter(Core::Ptr<ZR::Renderers::GraphicsEngine::impl::Camera> camera,
                  ZR::Renderers::Georeference::WorldGeoreferencer* georeferencer, Core::Ptr<ShapeDrawingImpl> drawing) {
    // The callback owns a reference to the drawing, so it keeps the drawing alive as long as it
    // exists. An empty drawing makes it do nothing. The georeferencer is a plain pointer, and no
    // ownership is taken here.
    return {std::move(camera), georeferencer, [drawing = std::move(drawing)] {
                if (drawing)
                    drawing->UpdateAllLayers();
            }};
}

} // namespace ZR::Spatial::Drawing::impl

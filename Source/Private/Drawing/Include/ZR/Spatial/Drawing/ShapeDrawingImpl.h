#pragma once

#include <Core/IObject.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Platform/AppResult.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Renderers/Georeference/WorldGeoreferencer.h>
#include <ZR/Renderers/Shape/LayerRenderer.h>
#include <ZR/Spatial/Drawing/ActionManager.h>
#include <ZR/Spatial/Drawing/DrawingReferences.h>
#include <ZR/Spatial/Drawing/MeasureInfo.h>
#include <ZR/Spatial/Rules/RestrictionManagerImpl.h>
#include <ZR/Spatial/Shape/Action.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ZR::Spatial::Drawing::impl {

// The editing core behind a map view: the shape layers under edit, the layer under edit,
// three sketch layers for construction feedback, the interaction modes, the vertices and
// segments near the pointer, the undo history and the owner's hooks. It draws nothing
// itself: every layer it shows goes to the map's shape layer renderers. Used on the
// thread of the owner's window; it takes no lock of its own.
class ShapeDrawingImpl : public Core::impl::ObjectImpl<Core::IObject> {
public:
    using AppResult = Platform::Logger::AppResult;
    using LayerPtr = Core::Ptr<ZR::Interfaces::IShapeLayer>;
    using ObjectPtr = Core::Ptr<ZR::Interfaces::IShapeObject>;
    using LayerList = std::vector<LayerPtr>;

    // The pick tolerance of every drawing, in map units; owners set it, drawings read it.
    static inline double pickTolerance = 3000.0;

    ShapeDrawingImpl();
    ShapeDrawingImpl(const ShapeDrawingImpl&) = delete;
    ShapeDrawingImpl& operator=(const ShapeDrawingImpl&) = delete;

    // ---- set-up and layers
    // Takes the renderers and shows the sketch layers in each as support layers; a second
    // call once renderers are given throws "Initialization already done".
    void Initialize(const std::vector<Core::Ptr<Core::IObject>>& renderers);
    void AddShapeLayer(const LayerPtr& layer);
    AppResult RemoveShapeLayer(const LayerPtr& layer);
    // Both chains cleared, every layer removed.
    void Reset();
    void RegisterLayer(const LayerPtr& layer, bool support);
    void UnregisterLayer(const LayerPtr& layer);
    std::int32_t IndexOfLayer(const LayerPtr& layer) const;
    // The layer at the index; empty outside the list.
    LayerPtr GetLayerAt(std::int32_t index) const;
    std::int32_t GetLayerCount() const noexcept { return static_cast<std::int32_t>(layers.size()); }
    bool IsEditedLayer(const LayerPtr& layer) const { return IndexOfLayer(layer) >= 0; }
    // By name, ASCII letters folded.
    LayerPtr FindLayerByName(const std::string& name) const;
    // By layer kind (the header's second name), ASCII letters folded, in list order.
    LayerList FindLayersByName(const std::string& name) const;
    LayerList GetVisibleLayers() const;
    LayerList::const_iterator LayersBegin() const noexcept { return layers.begin(); }
    LayerList::const_iterator LayersEnd() const noexcept { return layers.end(); }

    // ---- layer under edit
    void SelectLayer(const LayerPtr& layer);
    void SelectLayerAt(std::int32_t index);
    LayerPtr GetSelectedLayer() const { return selectedLayer; }
    AppResult DeselectLayer();

    // ---- modes
    void SetDrawingMode(std::int32_t mode);
    std::int32_t GetDrawingMode() const noexcept { return drawingMode; }
    bool IsInsertObjectMode() const noexcept { return drawingMode == 1; }
    bool IsSelectObjectsMode() const noexcept { return drawingMode == 2; }
    bool IsSelectPointsMode() const noexcept { return drawingMode == 3; }
    bool IsInsertPointMode() const noexcept { return drawingMode == 4; }
    void SetTransformMode(std::int32_t mode);
    std::int32_t GetTransformMode() const noexcept { return transformMode; }
    bool IsMovePointsMode() const noexcept { return transformMode == 1; }
    bool IsMoveObjectMode() const noexcept { return transformMode == 3; }
    bool IsRotateObjectMode() const noexcept { return transformMode == 4; }
    void SetSnapMode(std::int32_t mode);
    std::int32_t GetSnapMode() const noexcept { return snapMode; }

    // ---- selection and state
    void ClearSelection(bool clearHover);
    void ClearHover();
    void ClearSelectedPoints();
    void ClearSketch();
    void UpdateSketchLayers();
    // Ends the object under construction (default values, restriction check, the hooks).
    void FinishObject();
    ObjectPtr GetDrawnObject() const { return drawnObject; }
    bool IsDrawnObjectEmpty() const noexcept { return drawnObject.IsEmpty(); }
    std::uint64_t GetSelectedObjectCount() const;
    std::vector<ObjectPtr> GetSelectedObjects() const;
    const std::vector<PointRef>& GetSelectedPoints() const noexcept { return selectedPoints; }
    const std::vector<PointRef>& GetHoverPoints() const noexcept { return hoverPoints; }
    const std::vector<SegmentRef>& GetHoverSegments() const noexcept { return hoverSegments; }
    const std::u16string& GetInfoText() const noexcept { return infoText; }
    LayerPtr GetPointSketchLayer() const { return pointSketchLayer; }
    LayerPtr GetLineSketchLayer() const { return lineSketchLayer; }
    LayerPtr GetPolygonSketchLayer() const { return polygonSketchLayer; }
    ActionManager& GetActionManager() noexcept { return actionManager; }

    // ---- edits called by the owner
    // The object under construction ends first, so no press edits an object whose
    // insertion was undone.
    void Undo();
    void Redo();
    void CommitMultiAction(std::shared_ptr<ZR::Spatial::Shape::MultiAction> action);
    void DuplicateSelectedObjects();
    void PostEdit(ZR::Interfaces::IShapeObject* object);

    // ---- refresh, support layers, draw order
    void UpdateLayer(const LayerPtr& layer);
    void UpdateAllLayers();
    void AddSupportLayer(const LayerPtr& layer);
    void PositionBefore(const LayerPtr& layer1, const LayerPtr& layer2);
    // Every layer removed; the undo and redo chains stay.
    void RemoveAllShapeLayers();
    void SetTargetCrs(const Core::Ptr<ZR::Interfaces::ICrs>& crs);
    Core::Ptr<ZR::Interfaces::ICrs> GetTargetCrs() const { return targetCrs; }
    void SetRestrictionManager(const Core::Ptr<ZR::Spatial::Shape::impl::RestrictionManagerImpl>& manager);
    void SetDirectionMarkerSize(double value);

    // ---- selection-based edits
    AppResult SnapSelectedPoints();
    LayerList GetLayersOfSelectedShapes() const;

    // ---- pointer and keys (map points in the display CRS, Windows mouse key flags)
    void OnMouseMove(std::uint32_t flags, const DrawingPoint& point);
    void OnLeftButtonDown(std::uint32_t flags, const DrawingPoint& point);
    void OnRightButtonDown();
    // The context handler's answer for the object and layer under the pointer; false
    // without a handler.
    bool OnRightButtonUp(std::uint32_t flags, const DrawingPoint& point);
    void OnKeyDown(std::uint32_t key);
    void OnKeyUp(std::uint32_t key);
    using Rectangle = ZR::Spatial::Shape::impl::ShapeLayerImpl::Box2;
    // Without replace the rectangle toggles: what it holds and was selected is deselected.
    void SelectObjectsInRectangle(const Rectangle& rectangle, bool replace);
    void SelectPointsInRectangle(const Rectangle& rectangle, bool replace);
    const std::vector<PointRef>& GetAttachedPoints() const noexcept { return attachedPoints; }
    const std::vector<ObjectPtr>& GetHighlightedObjects() const noexcept { return highlightedObjects; }

    // ---- preview and measures of the object being drawn
    void UpdateInfoText();
    const MeasureInfo& GetInfoValues() const noexcept { return infoValues; }

    // ---- overlays of the layer under edit and automatic validation
    AppResult ToggleAttributeControlLayerVisualization(bool show);
    // Rebuilds and shows the centroid overlay; there is no switching off.
    AppResult ToggleCentroidVisualization();
    // Both width overlays ("WidthVisualizationAttribute", "WidthVisualizationAttributeSecondary")
    // on the layer under edit; they follow it from then on.
    void ShowWidthVisualization();
    AppResult ToggleAutomaticValidation(bool on);
    bool IsAutomaticValidation() const noexcept { return automaticValidation; }
    bool IsAttributeControlVisible() const noexcept { return attributeControlVisible; }
    bool IsCentroidsVisible() const noexcept { return centroidsVisible; }
    bool IsWidthVisible() const noexcept { return widthVisible; }
    LayerPtr GetCentroidLayer() const { return centroidLayer; }
    LayerPtr GetAttributeControlLayer() const { return attributeControlLayer; }
    LayerPtr GetWidthLayer() const { return widthLayer; }
    LayerPtr GetSecondaryWidthLayer() const { return secondaryWidthLayer; }
    // The link functions of the overlays: one overlay shape for a source shape, or none.
    static ZR::Spatial::Shape::impl::ShapeObjectImpl*
    MakeCentroidPoint(ZR::Spatial::Shape::impl::ShapeObjectImpl* source,
                      ZR::Spatial::Shape::impl::ShapeLayerImpl* overlay);
    static ZR::Spatial::Shape::impl::ShapeObjectImpl*
    MakeWidthOutline(const std::string& property, ZR::Spatial::Shape::impl::ShapeObjectImpl* source,
                     ZR::Spatial::Shape::impl::ShapeLayerImpl* overlay);
    static ZR::Spatial::Shape::impl::ShapeObjectImpl*
    MakeControlShape(ZR::Spatial::Shape::impl::ShapeObjectImpl* source,
                     ZR::Spatial::Shape::impl::ShapeLayerImpl* overlay);

    // ---- hooks, assigned by the owner
    std::function<bool(ShapeDrawingImpl*, ZR::Interfaces::IShapeObject*, ZR::Interfaces::IShapeLayer*)> contextHandler;
    std::function<void()> onChanged;
    std::function<void(ObjectPtr)> onObjectFinished;

protected:
    ~ShapeDrawingImpl() override;

    void ApplySketchStyles();
    // Each renderer as the shape layer renderer it is; a dead one raises Core::Ptr's error.
    std::vector<Core::Ptr<ZR::Renderers::Shape::LayerRenderer>> Renderers() const;

    // Pointer internals.
    void FindNearestVertices(const DrawingPoint& point, std::int32_t snap, double tolerance,
                             std::vector<PointRef>& out) const;
    void FindHoverPoints();
    void FindHoverSegments();
    void ClearHoverSegments();
    void UpdateHoverObjects();
    void MoveHoverPoints(const DrawingPoint& offset);
    void MoveHoverSegments(const DrawingPoint& offset);
    void MoveHoverObjects(const DrawingPoint& offset);
    void RotateHoverObjects();
    void ScaleHoverObjects(const DrawingPoint& offset, bool uniform);
    void RecordUndoBeforeDrag();
    void InsertPointsOnHoverSegments();
    void ShowSketchPoint(const DrawingPoint& point, bool replace);
    void ShowSketchSegment(const DrawingPoint& from, const DrawingPoint& to, bool replace);
    // Shows or hides the line sketch's direction marker, under the sketch layer's lock.
    void ShowDirectionMarker(bool show);
    void SplitAtPress();
    // The distinct objects of the hovered vertices.
    std::vector<ObjectPtr> HoveredObjects() const;
    // Overlay internals.
    AppResult ToggleWidthVisualization(LayerPtr& overlay, const std::string& property);
    void TakeOverlayOff(LayerPtr& overlay, bool keepAttributes);
    LayerPtr MakeOverlayLayer(std::int32_t geometryType, const char* name, bool copyStyle);

    LayerList layers;
    std::vector<Core::Ptr<Core::IObject>> layerRenderers;
    LayerPtr selectedLayer;
    LayerPtr pointSketchLayer;
    LayerPtr lineSketchLayer;
    LayerPtr polygonSketchLayer;
    LayerPtr centroidLayer;
    LayerPtr attributeControlLayer;
    LayerPtr widthLayer;
    LayerPtr secondaryWidthLayer;
    ObjectPtr drawnObject;
    std::vector<PointRef> hoverPoints;
    std::vector<PointRef> selectedPoints;
    std::vector<SegmentRef> hoverSegments;
    std::vector<PointRef> attachedPoints;
    std::vector<ObjectPtr> highlightedObjects;
    std::int32_t drawingMode = 0;
    std::int32_t snapMode = 0;
    std::int32_t transformMode = 0;
    DrawingPoint lastPointer{0.0, 0.0, 0.0};
    DrawingPoint pointer{0.0, 0.0, 0.0};
    bool automaticValidation = false;
    bool attributeControlVisible = false;
    bool centroidsVisible = false;
    bool widthVisible = false;
    ActionManager actionManager;
    Core::Ptr<ZR::Spatial::Shape::impl::RestrictionManagerImpl> restrictionManager;
    Core::Ptr<ZR::Interfaces::ICrs> targetCrs;
    std::u16string infoText;
    MeasureInfo infoValues;
};

// A fitter for a map view whose refresh brings the drawing's layers up to date
// (UpdateAllLayers) after every fit.
ZR::Renderers::Georeference::MapViewFitter
MakeMapViewFitter(Core::Ptr<ZR::Renderers::GraphicsEngine::impl::Camera> camera,
                  ZR::Renderers::Georeference::WorldGeoreferencer* georeferencer, Core::Ptr<ShapeDrawingImpl> drawing);

} // namespace ZR::Spatial::Drawing::impl

#include <Arb/Components/PlanningComponentBase.h>

#include <Core/ObjectLock.h>
#include <Tarsel/Keys.h>
#include <Tarsel/Modules/Assessment/Risk/RiskPackage.h>
#include <Tarsel/PipelineConfiguration.h>
#include <ZR/Spatial/Algorithm/GeometryUtility.h>
#include <ZR/Spatial/Shape/Intersection/Intersection.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>
#include <ZR/UI/Components/ColorFromHex.h>

#include <algorithm>
#include <functional>
#include <unordered_set>

namespace Arb::Components::impl {

namespace {

using Point = Geometry::Point3<double>;
using ZR::Structures::_STYLE;

static_assert(sizeof(Point) == 3 * sizeof(double), "points pass as x, y, z triplets");

constexpr int JoinRound = 1;
constexpr int JoinMitre = 2;
constexpr int EndButt = 2;
constexpr int EndRound = 4;

void SetFill(_STYLE& style, const Geometry::Color4<float>& color, float opacity) {
    style.SetColor(color.r, color.g, color.b);
    style.Symbols[_STYLE::Fill].Enable = true;
    style.Symbols[_STYLE::Fill].Show = true;
    style.Symbols[_STYLE::Fill].Color.a = opacity;
    style.Symbols[_STYLE::Point].Show = false;
}

// Every part of the source added to the target as an outer ring; the target's part
// handling turns those inside its outer ring into holes.
void CutParts(MapUIComponentBaseImpl::ShapeObject& target, const MapUIComponentBaseImpl::ShapeObject& source) {
    const auto parts = static_cast<std::int32_t>(source.CountParts());
    for (std::int32_t p = 0; p < parts; ++p) {
        const Point* points = source.GetPartPointsConst(p);
        const auto count = static_cast<std::int32_t>(points == nullptr ? 0 : source.CountPartPoints(p));
        if (count >= 3)
            target.AddPartPoints(points, count, false);
    }
    target.ClassifyPolygonParts();
}

std::vector<MapUIComponentBaseImpl::ShapeObject*> ObjectsOf(MapUIComponentBaseImpl::ShapeLayer& layer) {
    std::vector<MapUIComponentBaseImpl::ShapeObject*> objects;
    const std::int32_t count = layer.GetShapeObjectCount();
    for (std::int32_t i = 0; i < count; ++i)
        if (auto* object = layer.GetShapeObjectAt(static_cast<std::uint64_t>(i)))
            objects.push_back(object);
    return objects;
}

// The objects of the layer within the first ring of the buffer object.
std::vector<MapUIComponentBaseImpl::ShapeObject*> QueryFirstRing(MapUIComponentBaseImpl::ShapeLayer& layer,
                                                                 const MapUIComponentBaseImpl::ShapeObject& polygon) {
    if (polygon.CountParts() == 0)
        return {};
    const Point* ring = polygon.GetPartPointsConst(0);
    const std::uint64_t count = ring == nullptr ? 0 : polygon.CountPartPoints(0);
    if (count < 3)
        return {};
    return layer.GetShapesInPolygon(&ring[0].x, count);
}

} // namespace

void PlanningComponentBaseImpl::CreateOverlayLayers() {
    CenterOutlineLayer = Core::MakeObject<ShapeLayer>(2);
    AreaOverlayLayer = Core::MakeObject<ShapeLayer>(3);
    FocusMaskLayer = Core::MakeObject<ShapeLayer>(3);
    const auto renderer = GetShapeRenderer();
    for (const LayerPtr& layer : {FocusMaskLayer, AreaOverlayLayer, CenterOutlineLayer}) {
        renderer->CreateLayerObject(layer.GetRaw());
        renderer->ChangeToSupportLayer(layer.GetRaw());
    }
}

void PlanningComponentBaseImpl::SetOverlayStyles() {
    {
        // The loader copies a layer's style under the layer's lock.
        const Core::ObjectLock<ShapeLayer> maskLock(FocusMaskLayer.GetRaw());
        const Core::ObjectLock<ShapeLayer> areaLock(AreaOverlayLayer.GetRaw());
        const Core::ObjectLock<ShapeLayer> outlineLock(CenterOutlineLayer.GetRaw());
        if (_STYLE* style = FocusMaskLayer->GetStyleRecord())
            SetFill(*style, ZR::UI::Components::ColorFromHex("#000000"), 0.5f);
        if (_STYLE* style = AreaOverlayLayer->GetStyleRecord())
            SetFill(*style, ZR::UI::Components::ColorFromHex("#7F7F7F"), 0.1f);
        if (_STYLE* style = CenterOutlineLayer->GetStyleRecord()) {
            const Geometry::Color4<float> color = ZR::UI::Components::ColorFromHex("#F0F182");
            style->SetColor(color.r, color.g, color.b);
            style->Symbols[_STYLE::Outline].Enable = true;
            style->Symbols[_STYLE::Outline].Show = true;
            style->Symbols[_STYLE::Outline].Size = 3.0f;
            style->Symbols[_STYLE::Point].Show = false;
        }
    }
    for (const LayerPtr& layer : {FocusMaskLayer, AreaOverlayLayer, CenterOutlineLayer})
        layer->NotifyStyleChanged(0xFFFFFFFFu);
}

double PlanningComponentBaseImpl::ReadOuterRadius() {
    return Tarsel::GetPipelineValue<double>(GetModuleInstance()->GetParameters(),
                                            Tarsel::Keys::AssessmentSpatialFilterOuterRadius());
}

MapUIComponentBaseImpl::ShapeObject* PlanningComponentBaseImpl::AddMask() {
    return FocusMaskLayer->AddShapeObjectFromWkt(MaskPolygonText);
}

void PlanningComponentBaseImpl::RedrawOverlay(const LayerPtr& layer) {
    // A handful of polygons: rebuilt at once rather than on the loader's next pass.
    const auto renderer = GetShapeRenderer();
    auto* object = renderer->FindLayerObject(layer.GetRaw());
    if (object == nullptr)
        return;
    object->ClearPending();
    const Core::ObjectLock<ShapeRenderer> lock(renderer.GetRaw());
    object->Rebuild();
    object->CommitBuffers(255);
}

PlanningComponentBaseImpl::LayerPtr PlanningComponentBaseImpl::BufferSelectedSpans(int joinType, int endType) {
    const double radius = ReadOuterRadius();
    const LayerPtr selected = SelectedPowerlineSpans ? SelectedPowerlineSpans->CloneLayout() : LayerPtr();
    if (!selected)
        return Core::MakeObject<ShapeLayer>(3);
    for (ShapeObject* span : SelectedPowerlineSpans->GetSelectedShapeObjects())
        selected->AddShapeObject(span);
    if (selected->GetShapeObjectCount() == 0)
        return Core::MakeObject<ShapeLayer>(3);
    LayerPtr buffer = ZR::Spatial::Shape::Intersection::BufferLayer(selected.GetRaw(), radius, joinType, endType);
    return buffer ? buffer : Core::MakeObject<ShapeLayer>(3);
}

void PlanningComponentBaseImpl::UpdateFocusOverlay() {
    // A layer loader reads the overlay's shapes under each layer's lock while it holds the
    // renderer's: the shapes are replaced under the layers' locks, and the view moves and
    // the overlay is redrawn (both take the renderer's lock) once they are released.
    std::vector<std::function<void()>> zooms;
    {
        const Core::ObjectLock<ShapeLayer> maskLock(FocusMaskLayer.GetRaw());
        const Core::ObjectLock<ShapeLayer> outlineLock(CenterOutlineLayer.GetRaw());
        FocusMaskLayer->RemoveAllShapeObjects();
        CenterOutlineLayer->RemoveAllShapeObjects();
        // Without a centre (an empty network) nothing is darkened.
        if (SelectedCenter) {
            const bool keepDistance = !AutoZoom;
            if (SelectedPowerline) {
                const double radius = ReadOuterRadius();
                const _STYLE base = *FocusMaskLayer->GetStyleRecord();
                _STYLE light = base;
                SetFill(light, {0.0f, 0.0f, 0.0f, 1.0f}, 0.1f);
                _STYLE tint = base;
                SetFill(tint, {204.0f / 255.0f, 140.0f / 255.0f, 36.0f / 255.0f, 1.0f}, 0.2f);

                ShapeObject* lightMask = AddMask();
                lightMask->SetStyle(ZR::Spatial::Shape::CreateStyleObject(light));

                const LayerPtr single =
                    PowerlineLayer ? PowerlineLayer->CloneLayout() : Core::MakeObject<ShapeLayer>(2);
                single->AddShapeObject(SelectedPowerline.GetRaw());
                const LayerPtr corridor =
                    ZR::Spatial::Shape::Intersection::BufferLayer(single.GetRaw(), radius + 5.0, JoinRound, EndRound);
                const bool spansSelected =
                    SelectedPowerlineSpans && SelectedPowerlineSpans->GetSelectedShapeObjectCount() > 0;
                for (ShapeObject* area : corridor ? ObjectsOf(*corridor) : std::vector<ShapeObject*>()) {
                    CutParts(*lightMask, *area);
                    if (spansSelected) {
                        ShapeObject* tinted = FocusMaskLayer->AddShapeObject(area);
                        tinted->SetStyle(ZR::Spatial::Shape::CreateStyleObject(tint));
                        const LayerPtr spans = BufferSelectedSpans(JoinRound, EndButt);
                        for (ShapeObject* cut : ObjectsOf(*spans))
                            CutParts(*tinted, *cut);
                        zooms.emplace_back([this, spans, keepDistance] { ZoomToShapeLayer(spans, keepDistance); });
                    } else {
                        zooms.emplace_back([this, corridor, object = ObjectPtr(area), keepDistance] {
                            ZoomToShapeObject(object, keepDistance);
                        });
                    }
                }
            } else {
                zooms.emplace_back(
                    [this, centre = SelectedCenter, keepDistance] { ZoomToShapeObject(centre, keepDistance); });
            }
            ShapeObject* strongMask = AddMask();
            CutParts(*strongMask, *SelectedCenter);
            CenterOutlineLayer->AddShapeObject(SelectedCenter.GetRaw());
        }
    }
    for (const auto& zoom : zooms)
        zoom();
    for (const LayerPtr& layer : {FocusMaskLayer, CenterOutlineLayer, AreaOverlayLayer})
        RedrawOverlay(layer);
}

void PlanningComponentBaseImpl::SelectRiskObjectsNearSpans() {
    const LayerPtr buffer = BufferSelectedSpans(JoinMitre, EndButt);
    const std::vector<ShapeObject*> areas = ObjectsOf(*buffer);
    ShowRiskObjects({});
    std::vector<ZR::UI::Components::ShapeViewControl::Shape*> shown;
    const auto drawing = GetShapeDrawing();
    for (std::int32_t i = 0; i < drawing->GetLayerCount(); ++i) {
        // The ring query and the risk view take the shape model's layer and shapes.
        auto* layer = ZR::Spatial::Shape::AsMemoryLayer(drawing->GetLayerAt(i).GetRaw());
        if (layer == nullptr)
            continue;
        layer->DeselectAllShapeObjects();
        for (ShapeObject* area : areas)
            for (ShapeObject* found : QueryFirstRing(*layer, *area))
                if (!layer->IsSelected(found))
                    layer->SelectShapeObject(found, false);
        for (ShapeObject* selected : layer->GetSelectedShapeObjects())
            shown.push_back(selected);
    }
    ShowRiskObjects(std::move(shown));
    OnShapeSelectionChanged();
    RequestLayoutUpdate();
}

void PlanningComponentBaseImpl::ShowRiskObjects(std::vector<ZR::UI::Components::ShapeViewControl::Shape*> objects) {
    struct Filling {
        bool& Flag;
        explicit Filling(bool& flag) : Flag(flag) { Flag = true; }
        ~Filling() { Flag = false; }
    } filling(m_riskViewFilling);
    RiskShapeView.Clear();
    if (!objects.empty())
        RiskShapeView.ShowShapes(std::move(objects), true);
}

PlanningComponentBaseImpl::Objects PlanningComponentBaseImpl::GetLayerObjectsNearSpans(const std::string& name) {
    const LayerPtr buffer = BufferSelectedSpans(JoinMitre, EndButt);
    // The ring query and the layer order are those of the shape model's layer class.
    auto* layer = ZR::Spatial::Shape::AsMemoryLayer(GetShapeDrawing()->FindLayerByName(name).GetRaw());
    if (layer == nullptr || buffer->GetShapeObjectCount() == 0)
        return {};
    // Every polygon of the buffer, so that spans far apart each give their objects; each
    // object once, in layer order.
    std::unordered_set<const ShapeObject*> seen;
    std::vector<std::pair<std::int64_t, ShapeObject*>> found;
    for (ShapeObject* area : ObjectsOf(*buffer))
        for (ShapeObject* object : QueryFirstRing(*layer, *area))
            if (seen.insert(object).second)
                found.emplace_back(layer->PositionOf(object), object);
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Objects objects;
    objects.reserve(found.size());
    for (const auto& [position, object] : found)
        objects.emplace_back(object);
    return objects;
}

PlanningComponentBaseImpl::LayerPtr PlanningComponentBaseImpl::CreateSelectedSpanCorridors() {
    const LayerPtr corridors =
        SelectedPowerlineSpans ? SelectedPowerlineSpans->CloneLayout() : Core::MakeObject<ShapeLayer>(2);
    corridors->SetGeometryType(3);
    corridors->BeginShapeInsertion();
    try {
        const std::vector<ShapeObject*> spans =
            SelectedPowerlineSpans ? SelectedPowerlineSpans->GetSelectedShapeObjects() : std::vector<ShapeObject*>();
        for (ShapeObject* span : spans) {
            ShapeObject* corridor = corridors->InsertShapeObject(static_cast<ZR::Interfaces::IShapeObject*>(span));
            corridor->RemoveAllParts();
            if (span->CountParts() == 0)
                continue;
            const Point* points = span->GetPartPointsConst(0);
            const std::uint64_t count = points == nullptr ? 0 : span->CountPartPoints(0);
            const Geometry::Utility::PointList line(points, points + count);
            const Geometry::Utility::PointList ring = Geometry::Utility::BuildCorridorRing(line, SpanCorridorHalfWidth);
            if (ring.size() >= 4)
                corridor->AddPartPoints(ring.data(), static_cast<std::int32_t>(ring.size()), false);
        }
    } catch (...) {
        corridors->EndShapeInsertion();
        throw;
    }
    corridors->EndShapeInsertion();
    if (corridors->ContainsAttribute(Tarsel::Keys::SpanName()))
        Tarsel::Modules::Assessment::Risk::SetSpanNameAsDisplayAttribute(
            ZR::Spatial::Shape::ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(corridors)));
    return corridors;
}

} // namespace Arb::Components::impl

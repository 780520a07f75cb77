// The shape drawing's pointer and key handlers: picking of vertices and segments, new
// objects, inserted vertices, split lines, selections, moves, rotations and scaling, and
// the undo steps they record.
#include <ZR/Spatial/Drawing/ShapeDrawingImpl.h>

#include <Core/ObjectLock.h>
#include <ZR/Spatial/Algorithm/ShapeGeometry.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>
#include <ZR/Spatial/Shape/ShapeUtility.h>
#include <ZR/Structures/Style.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <unordered_set>

namespace ZR::Spatial::Drawing::impl {

using ZR::Spatial::Shape::MultiAction;
using ZR::Spatial::Shape::ShapePart;
using ZR::Spatial::Shape::ShapeUtility;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;
namespace Kinds = ZR::Spatial::Shape::ActionKinds;
using Box2 = ShapeLayerImpl::Box2;

namespace {

// LeftButton and ShiftKey are bits to be tested in the flags of the mouse handlers, where several
// may be set at once. ControlKey is a whole key code that the key handlers compare for equality,
// so it must not be used as a mask.
constexpr std::uint32_t LeftButton = 0x1;
constexpr std::uint32_t ShiftKey = 0x4;
constexpr std::uint32_t ControlKey = 17;

ShapeLayerImpl* LayerImpl(const Core::Ptr<ZR::Interfaces::IShapeLayer>& layer) {
    return ZR::Spatial::Shape::AsMemoryLayer(layer.Get());
}

ShapeObjectImpl* ShapeOf(const Core::Ptr<ZR::Interfaces::IShapeObject>& object) {
    return ZR::Spatial::Shape::AsMemoryShape(object.Get());
}

Core::Ptr<ZR::Interfaces::IShapeObject> AsObject(ShapeObjectImpl* shape) {
    return Core::Ptr<ZR::Interfaces::IShapeObject>(static_cast<ZR::Interfaces::IShapeObject*>(shape));
}

Core::Ptr<ZR::Interfaces::IShapeLayer> AsLayer(ShapeLayerImpl* layer) {
    return Core::Ptr<ZR::Interfaces::IShapeLayer>(static_cast<ZR::Interfaces::IShapeLayer*>(layer));
}

// Gives 0 for a null shape or one without a layer. The callers test for 2 and 3, so such a shape
// fails their tests without a separate null check.
std::int32_t BaseKindOf(const ShapeObjectImpl* shape) {
    return shape != nullptr && shape->GetLayer() != nullptr ? shape->GetLayer()->Information().BaseKind : 0;
}

// Without space the height is left out, so two points above each other are at distance 0. Both
// picking routines measure with this function.
double Distance(const DrawingPoint& a, const DrawingPoint& b, bool space) {
    const double dx = a.x - b.x, dy = a.y - b.y;
    if (!space)
        return std::hypot(dx, dy);
    const double dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The point of segment a-b nearest p, in plan or in space; z follows the segment.
DrawingPoint NearestOnSegment(const DrawingPoint& a, const DrawingPoint& b, const DrawingPoint& p, bool space) {
    // t is the place of p's projection along the segment, held to 0..1. For a (0,0), b (10,0) and
    // p (4,3), t is 40 / 100 = 0.4 and the result (4,0); for p (12,5), t would be 1.2 and is cut
    // to 1, giving b. A segment of no length keeps t at 0 and gives a, which avoids a division by
    // zero.
    const double dx = b.x - a.x, dy = b.y - a.y, dz = space ? b.z - a.z : 0.0;
    const double squared = dx * dx + dy * dy + dz * dz;
    double t = 0.0;
    if (squared > 0.0)
        t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy + (space ? (p.z - a.z) * dz : 0.0)) / squared, 0.0, 1.0);
    return {a.x + t * dx, a.y + t * dy, a.z + t * (b.z - a.z)};
}

// Callers use this to decide whether a shape can be hit by its inside: without a shown fill only
// its vertices react.
bool StyleShowsFill(ShapeLayerImpl* layer) {
    const ZR::Structures::_STYLE* style = layer->GetStyleRecord();
    return style != nullptr && style->Symbols[ZR::Structures::_STYLE::Fill].Show;
}

Box2 PlanBox(const ShapeObjectImpl& shape) {
    return Box2{{shape.Box.min.x, shape.Box.min.y}, {shape.Box.max.x, shape.Box.max.y}};
}

// Every point of the object offset; the object re-indexed, its links remade.
void Translate(ShapeObjectImpl& shape, const DrawingPoint& offset) {
    // The points are all moved before the two calls below, so the index and the linked shapes see
    // the final position and are updated once.
    for (ShapePart& part : shape.Parts) {
        for (DrawingPoint& p : part.Points) {
            p.x += offset.x;
            p.y += offset.y;
            p.z += offset.z;
        }
    }
    shape.AfterPointsMoved(-1, -1);
    shape.UpdateLinkedShapes();
}

// Every point of the object turned in plan about the centre.
void Rotate(ShapeObjectImpl& shape, double cx, double cy, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    for (ShapePart& part : shape.Parts) {
        for (DrawingPoint& p : part.Points) {
            // Both coordinates are taken before p.x is overwritten, since the new y needs the old
            // x. A quarter turn about (1,1) takes (3,1) to (1,3): x is 2 and y is 0, which gives 0
            // + 1 and 2 + 1. Positive angles turn from the x axis towards the y axis; z stays as
            // it is.
            const double x = p.x - cx, y = p.y - cy;
            p.x = x * c - y * s + cx;
            p.y = y * c + x * s + cy;
        }
    }
    shape.AfterPointsMoved(-1, -1);
    shape.UpdateLinkedShapes();
}

// The old box grown by half the offset on each side; uniform takes the larger component.
Box2 GrownBox(const Box2& box, const DrawingPoint& offset, bool uniform) {
    // The centre of the box stays in place and a negative component shrinks it. A box (0,0)-(10,4)
    // with offset (2,-1) becomes (-1,0.5)-(11,3.5). With uniform both axes take 2 and the result
    // is (-1,-1)-(11,5): the same amount on each axis, not the same ratio.
    double dx = offset.x, dy = offset.y;
    if (uniform) {
        // The sizes are compared without sign but the signed value is kept, so a drag with a
        // larger negative component still shrinks the box.
        const double m = std::fabs(dx) >= std::fabs(dy) ? dx : dy;
        dx = m;
        dy = m;
    }
    return Box2{{box.min.x - dx / 2.0, box.min.y - dy / 2.0}, {box.max.x + dx / 2.0, box.max.y + dy / 2.0}};
}

// The edges count as inside, so a rectangle without extent still contains its own point.
bool InRectangle(const Box2& box, const DrawingPoint& p) {
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y;
}

// The angle the pointer turned about the centre since the last step.
double TurnAbout(double cx, double cy, const DrawingPoint& pointer, const DrawingPoint& last) {
    // The result is in radians and may be off by a full turn where atan2 jumps: from 170 to -170
    // degrees it gives -340 instead of 20. Rotate uses only the sine and cosine, for which the two
    // are the same.
    return std::atan2(pointer.y - cy, pointer.x - cx) - std::atan2(last.y - cy, last.x - cx);
}

} // namespace

// ---------------------------------------------------------------- picking

void ShapeDrawingImpl::FindNearestVertices(const DrawingPoint& point, std::int32_t snap, double tolerance,
                                           std::vector<PointRef>& out) const {
    // Collects every vertex at the smallest distance, not just one, so vertices that several
    // shapes share at one place are picked together and can be moved together. Snap mode 2
    // measures in space, the others in plan. Results are appended; out is not cleared here.
    const bool space = snap == 2;
    // Each layer adds its candidate shapes and may lower best. With nearest vertices at 0.3 in one
    // layer and 0.7 in another and a tolerance of 1.0, best ends at 0.3 and the shapes of the
    // second layer drop out in the comparison below.
    double best = tolerance;
    std::vector<ShapeObjectImpl*> candidates;
    for (const LayerPtr& layer : GetVisibleLayers())
        if (ShapeLayerImpl* impl = LayerImpl(layer))
            best = std::min(best, impl->GetClosestShapeFast(point, candidates, space, tolerance));
    // Sorting brings repeated pointers together for unique. Without this a shape listed twice
    // would have its vertices reported twice.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (ShapeObjectImpl* shape : candidates) {
        for (std::size_t part = 0; part < shape->Parts.size(); ++part) {
            const auto& points = shape->Parts[part].Points;
            // The comparison is exact, so a vertex is taken only when Distance gives the very
            // value that best holds. A change to how either side computes distances has to keep
            // them equal to the last bit.
            for (std::size_t i = 0; i < points.size(); ++i)
                if (Distance(point, points[i], space) == best)
                    out.push_back({AsObject(shape), static_cast<std::int32_t>(part), static_cast<std::int32_t>(i)});
        }
    }
}

// Replaces the hovered vertices by those nearest to the pointer. The order matters: old marks are
// removed while the old list still names them, the selected vertices are marked again, and only
// then is the new list filled and marked.
void ShapeDrawingImpl::FindHoverPoints() {
    for (const PointRef& hover : hoverPoints) {
        hover.SetPartSelected(false);
        if (ShapeObjectImpl* shape = ShapeOf(hover.object))
            shape->SetHover(false);
    }
    // The reset above works on whole parts and shapes, so the marks of the selected vertices are
    // set again here.
    for (const PointRef& selected : selectedPoints)
        if (ShapeObjectImpl* shape = ShapeOf(selected.object))
            shape->SetPointSelected(static_cast<std::size_t>(selected.point), static_cast<std::size_t>(selected.part),
                                    true);
    hoverPoints.clear();
    FindNearestVertices(pointer, snapMode, pickTolerance, hoverPoints);
    for (const PointRef& hover : hoverPoints)
        if (ShapeObjectImpl* shape = ShapeOf(hover.object))
            shape->SetPointHover(static_cast<std::size_t>(hover.point), static_cast<std::size_t>(hover.part), true);
}

// Removes the marks before the list that names them is emptied. The attached points go too,
// because they were derived from these segments and would otherwise be moved along with the next
// pick.
void ShapeDrawingImpl::ClearHoverSegments() {
    for (const SegmentRef& segment : hoverSegments) {
        if (ShapeObjectImpl* shape = ShapeOf(segment.object)) {
            shape->SelectPart(segment.part, false);
            shape->SetHover(false);
        }
    }
    hoverSegments.clear();
    attachedPoints.clear();
}

// Picks the segments nearest to the pointer, then the vertices of other shapes that lie on their
// ends. MoveHoverSegments moves both, so that neighbours which share only a corner with the
// segment stay joined to it.
void ShapeDrawingImpl::FindHoverSegments() {
    ClearHoverSegments();
    const double tolerance = pickTolerance;
    const bool space = snapMode == 2;
    // Every segment within the tolerance has an extent that meets the box of that
    // half-size around the pointer, so the index answers with exactly the candidates that
    // can be hovered.
    const Box2 box{{pointer.x - tolerance, pointer.y - tolerance}, {pointer.x + tolerance, pointer.y + tolerance}};
    std::vector<SegmentRef> found;
    double best = tolerance;
    for (const LayerPtr& layer : GetVisibleLayers()) {
        ShapeLayerImpl* impl = LayerImpl(layer);
        if (impl == nullptr)
            continue;
        const std::int32_t kind = impl->Information().BaseKind;
        if (kind != 2 && kind != 3)
            continue;
        // A polygon part needs three points and a line part two; shorter parts offer no segment to
        // pick.
        const std::size_t minimum = kind == 3 ? 3 : 2;
        for (ShapeObjectImpl* shape : impl->GetShapesByExtent(box)) {
            for (std::size_t part = 0; part < shape->Parts.size(); ++part) {
                const auto& points = shape->Parts[part].Points;
                if (points.size() < minimum)
                    continue;
                for (std::size_t i = 1; i < points.size(); ++i) {
                    const DrawingPoint nearest = NearestOnSegment(points[i - 1], points[i], pointer, space);
                    const double distance = Distance(pointer, nearest, space);
                    // best only shrinks, and equal distances are gathered. With a tolerance of 5
                    // and distances 4, 2, 2 and 3, the first is taken, the second empties the
                    // list, the third joins it and the fourth is skipped. An edge that two
                    // polygons share is found in both this way.
                    if (distance > best)
                        continue;
                    if (distance < best) {
                        found.clear();
                        best = distance;
                    }
                    found.push_back({AsObject(shape), static_cast<std::int32_t>(part), static_cast<std::int32_t>(i - 1),
                                     static_cast<std::int32_t>(i), nearest});
                }
            }
        }
    }
    hoverSegments = std::move(found);
    // Shapes that own a picked segment are left out of the attached points: their ends already
    // move with the segment, and a second entry would move them by twice the offset.
    std::unordered_set<const ZR::Interfaces::IShapeObject*> segmentObjects;
    for (const SegmentRef& segment : hoverSegments)
        segmentObjects.insert(segment.object.GetRaw());
    for (const SegmentRef& segment : hoverSegments) {
        segment.SetHovered(true);
        ShapeObjectImpl* shape = ShapeOf(segment.object);
        const auto& points = shape->Parts[static_cast<std::size_t>(segment.part)].Points;
        for (std::int32_t end : {segment.start, segment.end}) {
            std::vector<PointRef> coincident;
            // The search starts at the segment's end itself, where the distance is 0, so only
            // vertices exactly on that end are returned and the tolerance plays no part. In plan
            // this includes vertices at another height; in snap mode 2 the height must agree too.
            FindNearestVertices(points[static_cast<std::size_t>(end)], snapMode, tolerance, coincident);
            for (PointRef& vertex : coincident) {
                if (segmentObjects.count(vertex.object.GetRaw()) != 0)
                    continue;
                // The ends of two picked segments can fall together, so a vertex may be found more
                // than once; it is kept once to be moved once.
                if (std::find(attachedPoints.begin(), attachedPoints.end(), vertex) == attachedPoints.end())
                    attachedPoints.push_back(std::move(vertex));
            }
        }
    }
}

// Highlights whole shapes: those with a vertex near the pointer and, in layers with a shown fill,
// those found at the pointer itself. The former highlights are removed first, through the list
// kept from the last call.
void ShapeDrawingImpl::UpdateHoverObjects() {
    for (const ObjectPtr& object : highlightedObjects)
        if (ShapeObjectImpl* shape = ShapeOf(object))
            shape->SetHover(false);
    highlightedObjects.clear();
    FindHoverPoints();
    std::vector<ShapeObjectImpl*> collected;
    for (const PointRef& hover : hoverPoints)
        if (ShapeObjectImpl* shape = ShapeOf(hover.object))
            collected.push_back(shape);
    // A box without extent stands for the pointer position.
    const Box2 at{{pointer.x, pointer.y}, {pointer.x, pointer.y}};
    for (const LayerPtr& layer : GetVisibleLayers()) {
        ShapeLayerImpl* impl = LayerImpl(layer);
        if (impl == nullptr || !StyleShowsFill(impl))
            continue;
        std::vector<ShapeObjectImpl*> inside;
        impl->GetShapesInBoundingBox(at, inside, false);
        collected.insert(collected.end(), inside.begin(), inside.end());
    }
    // A shape can be found by a vertex and by its fill, or by several vertices. After sorting and
    // unique it is highlighted and listed once. The resulting order follows addresses and has no
    // meaning of its own.
    std::sort(collected.begin(), collected.end());
    collected.erase(std::unique(collected.begin(), collected.end()), collected.end());
    for (ShapeObjectImpl* shape : collected) {
        shape->SetHover(true);
        highlightedObjects.push_back(AsObject(shape));
    }
}

// Reduces the hovered vertices to their shapes, each listed once in the order of first appearance.
// The move, turn and scale methods rely on this: a shape with two hovered vertices would otherwise
// be changed twice in one step.
std::vector<ShapeDrawingImpl::ObjectPtr> ShapeDrawingImpl::HoveredObjects() const {
    std::vector<ObjectPtr> objects;
    for (const PointRef& hover : hoverPoints)
        if (std::find(objects.begin(), objects.end(), hover.object) == objects.end())
            objects.push_back(hover.object);
    return objects;
}

// ---------------------------------------------------------------- sketches

namespace {

// Counts over all shapes of the layer, so MoveSketch can tell one sketched shape from several that
// were added with replace set to false.
std::size_t PointsOf(ShapeLayerImpl& layer) {
    std::size_t total = 0;
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i)
        if (ShapeObjectImpl* shape = layer.GetShapeObjectAt(static_cast<std::uint64_t>(i)))
            for (const ShapePart& part : shape->Parts)
                total += part.Points.size();
    return total;
}

// Moves the first points of the layer's only object to the positions when the layer
// holds exactly that many points; false otherwise.
bool MoveSketch(ShapeLayerImpl& layer, std::span<const DrawingPoint> positions) {
    // The total over the layer and the size of the first part must both match, which rules out
    // further shapes or parts with points. A layer holding two single points is therefore not
    // reused for one point, and the caller clears and refills it.
    if (layer.GetShapeObjectCount() == 0 || PointsOf(layer) != positions.size())
        return false;
    ShapeObjectImpl* shape = layer.GetShapeObjectAt(std::uint64_t{0});
    if (shape == nullptr || shape->Parts.empty() || shape->Parts[0].Points.size() != positions.size())
        return false;
    std::copy(positions.begin(), positions.end(), shape->Parts[0].Points.begin());
    shape->AfterPointsMoved(-1, -1);
    return true;
}

} // namespace

// With replace the sketch is moved in place where its shape fits, otherwise cleared and made anew.
// Without replace the point is added to what is there, which is how OnMouseMove shows both ends of
// a segment: the first call replaces and the second adds.
void ShapeDrawingImpl::ShowSketchPoint(const DrawingPoint& point, bool replace) {
    ShapeLayerImpl* layer = LayerImpl(pointSketchLayer);
    if (layer == nullptr)
        return;
    // The layer loader reads the sketch on its own thread: moved, cleared and refilled under
    // the layer's lock.
    Core::ObjectLock<ShapeLayerImpl> guard(layer);
    const DrawingPoint positions[1] = {point};
    if (replace && MoveSketch(*layer, positions))
        return;
    if (replace)
        layer->ClearShapeObjects();
    layer->AddShapeObject(std::span<const DrawingPoint>(positions));
}

// Works as ShowSketchPoint does, with two positions: an existing sketch is moved only if the layer
// holds exactly two points in one part.
void ShapeDrawingImpl::ShowSketchSegment(const DrawingPoint& from, const DrawingPoint& to, bool replace) {
    ShapeLayerImpl* layer = LayerImpl(lineSketchLayer);
    if (layer == nullptr)
        return;
    // The layer loader reads the sketch on its own thread: moved, cleared and refilled under
    // the layer's lock.
    Core::ObjectLock<ShapeLayerImpl> guard(layer);
    const DrawingPoint positions[2] = {from, to};
    if (replace && MoveSketch(*layer, positions))
        return;
    if (replace)
        layer->ClearShapeObjects();
    layer->AddShapeObject(std::span<const DrawingPoint>(positions));
}

// ---------------------------------------------------------------- moves

void ShapeDrawingImpl::MoveHoverPoints(const DrawingPoint& offset) {
    // Moves the hovered vertices by one drag step. Shapes are noted once and handled after the
    // loop, so PostEdit and the linked shapes see all vertices of a shape in place and run once
    // for it.
    std::vector<ShapeObjectImpl*> moved;
    // Snap mode 4 takes only the first vertex, which pulls it away from others at the same place;
    // the other modes move the whole group. RecordUndoBeforeDrag limits itself in the same way,
    // and the two must agree or a moved shape would lack an undo step.
    const std::size_t count = snapMode == 4 ? std::min<std::size_t>(1, hoverPoints.size()) : hoverPoints.size();
    for (std::size_t i = 0; i < count; ++i) {
        const PointRef& vertex = hoverPoints[i];
        ShapeObjectImpl* shape = ShapeOf(vertex.object);
        if (shape == nullptr)
            continue;
        // The vertex changes from hovered to selected on the first step. The step of zero length
        // from RecordUndoBeforeDrag uses this to show the change as soon as the button is pressed.
        shape->SetPointHover(static_cast<std::size_t>(vertex.point), static_cast<std::size_t>(vertex.part), false);
        shape->SetPointSelected(static_cast<std::size_t>(vertex.point), static_cast<std::size_t>(vertex.part), true);
        vertex.Move(offset.x, offset.y, offset.z);
        if (std::find(moved.begin(), moved.end(), shape) == moved.end())
            moved.push_back(shape);
    }
    for (ShapeObjectImpl* shape : moved) {
        PostEdit(shape);
        shape->UpdateLinkedShapes();
    }
}

// Moves the picked segments and the vertices attached to their ends, then finishes each shape
// once, as MoveHoverPoints does.
void ShapeDrawingImpl::MoveHoverSegments(const DrawingPoint& offset) {
    std::vector<ShapeObjectImpl*> moved;
    auto collect = [&](ShapeObjectImpl* shape) {
        if (shape != nullptr && std::find(moved.begin(), moved.end(), shape) == moved.end())
            moved.push_back(shape);
    };
    const std::size_t count = snapMode == 4 ? std::min<std::size_t>(1, hoverSegments.size()) : hoverSegments.size();
    for (std::size_t i = 0; i < count; ++i) {
        const SegmentRef& segment = hoverSegments[i];
        ShapeObjectImpl* shape = ShapeOf(segment.object);
        if (shape == nullptr)
            continue;
        segment.SetHovered(false);
        shape->SetPointSelected(static_cast<std::size_t>(segment.start), static_cast<std::size_t>(segment.part), true);
        shape->SetPointSelected(static_cast<std::size_t>(segment.end), static_cast<std::size_t>(segment.part), true);
        segment.Move(offset.x, offset.y, offset.z);
        collect(shape);
    }
    // In snap mode 4 a segment is torn off its neighbours, so the attached vertices stay where
    // they are.
    if (snapMode != 4) {
        for (const PointRef& vertex : attachedPoints) {
            vertex.Move(offset.x, offset.y, offset.z);
            collect(ShapeOf(vertex.object));
        }
    }
    for (ShapeObjectImpl* shape : moved) {
        shape->SetModified(true);
        PostEdit(shape);
        shape->UpdateLinkedShapes();
    }
}

// Moves whole shapes picked by a vertex. The marks are changed for each hovered vertex first; the
// move itself runs over HoveredObjects so that it reaches a shape once. A shape that fails the
// edit guards keeps its place.
void ShapeDrawingImpl::MoveHoverObjects(const DrawingPoint& offset) {
    for (const PointRef& hover : hoverPoints) {
        if (ShapeObjectImpl* shape = ShapeOf(hover.object)) {
            shape->SetHover(false);
            shape->SelectPart(hover.part, true);
        }
    }
    for (const ObjectPtr& object : HoveredObjects()) {
        ShapeObjectImpl* shape = ShapeOf(object);
        if (shape == nullptr || !PassesEditGuards(shape))
            continue;
        Translate(*shape, offset);
        PostEdit(shape);
    }
}

// Turns each shape about the centroid of its own first part, whereas selected shapes turn about
// one common centre in OnMouseMove. A shape without a valid centroid is left alone.
void ShapeDrawingImpl::RotateHoverObjects() {
    for (const ObjectPtr& object : HoveredObjects()) {
        ShapeObjectImpl* shape = ShapeOf(object);
        if (shape == nullptr || shape->Parts.empty() || !PassesEditGuards(shape))
            continue;
        const ZR::Spatial::Shape::Centroid centre = ShapeUtility::ComputeRingCentroid(shape->Parts[0].Points);
        if (!centre.valid)
            continue;
        // lastPointer must still hold the position of the previous step here; OnMouseMove moves it
        // on only after this method has returned.
        Rotate(*shape, centre.x, centre.y, TurnAbout(centre.x, centre.y, pointer, lastPointer));
        shape->SetModified(true);
        PostEdit(shape);
    }
}

void ShapeDrawingImpl::ScaleHoverObjects(const DrawingPoint& offset, bool uniform) {
    for (const ObjectPtr& object : HoveredObjects()) {
        ShapeObjectImpl* shape = ShapeOf(object);
        if (shape == nullptr || shape->Parts.empty() || !PassesEditGuards(shape))
            continue;
        // The old box is taken as a copy before ScaleBy, which needs both boxes to map the points
        // from one to the other.
        const Box2 old = PlanBox(*shape);
        shape->ScaleBy(old, GrownBox(old, offset, uniform));
        shape->UpdateLinkedShapes();
        shape->SetModified(true);
        PostEdit(shape);
    }
}

// ---------------------------------------------------------------- undo steps

void ShapeDrawingImpl::RecordUndoBeforeDrag() {
    // Stores the shapes a drag is about to change, before the first change, as one undo step for
    // the whole drag. The drag steps in OnMouseMove record nothing themselves.
    auto multi = std::make_shared<MultiAction>();
    // Transform modes 3, 4 and 5 act on the selected shapes when there are some, so these are
    // stored. In the other cases the drag works on what is hovered.
    if (GetSelectedObjectCount() > 0 && (transformMode == 3 || transformMode == 4 || transformMode == 5)) {
        for (const ObjectPtr& object : GetSelectedObjects())
            if (ShapeObjectImpl* shape = ShapeOf(object))
                multi->Commit(shape, shape->GetLayer(), Kinds::GeometryModified);
        CommitMultiAction(std::move(multi));
    } else {
        std::vector<ShapeObjectImpl*> objects;
        auto collect = [&](const ObjectPtr& object) {
            ShapeObjectImpl* shape = ShapeOf(object);
            if (shape != nullptr && std::find(objects.begin(), objects.end(), shape) == objects.end())
                objects.push_back(shape);
        };
        // Mirrors the choice of the move methods: in snap mode 4 only the first vertex or segment
        // and no attached vertices, otherwise all of them. Each shape is stored once even if
        // several of its vertices are hovered.
        const bool detached = snapMode == 4;
        for (std::size_t i = 0; i < hoverPoints.size() && (!detached || i < 1); ++i)
            collect(hoverPoints[i].object);
        for (std::size_t i = 0; i < hoverSegments.size() && (!detached || i < 1); ++i)
            collect(hoverSegments[i].object);
        if (!detached)
            for (const PointRef& vertex : attachedPoints)
                collect(vertex.object);
        for (ShapeObjectImpl* shape : objects)
            multi->Commit(shape, shape->GetLayer(), Kinds::GeometryModified);
        CommitMultiAction(std::move(multi));
        // A move by nothing leaves the coordinates as they are but changes the marks from hovered
        // to selected. It comes after the commit, so what is stored is the state before the drag.
        const DrawingPoint zero{0.0, 0.0, 0.0};
        if (transformMode == 1) {
            MoveHoverPoints(zero);
            MoveHoverSegments(zero);
        } else if (transformMode == 3) {
            MoveHoverObjects(zero);
        }
    }
    if (onChanged)
        onChanged();
}

// Adds a vertex at the nearest position on each picked segment, in one undo step. Where shapes
// share an edge, each of them gets the new vertex, so the edge keeps matching points on both
// sides.
void ShapeDrawingImpl::InsertPointsOnHoverSegments() {
    auto multi = std::make_shared<MultiAction>();
    for (const SegmentRef& segment : hoverSegments) {
        ShapeObjectImpl* shape = ShapeOf(segment.object);
        if (shape == nullptr)
            continue;
        // The shape is committed before InsertPoint changes it, so undo returns to the part
        // without the new vertex.
        multi->Commit(shape, shape->GetLayer(), Kinds::GeometryModified);
        segment.InsertPoint(segment.nearest);
        PostEdit(shape);
    }
    CommitMultiAction(std::move(multi));
}

// ---------------------------------------------------------------- handlers

void ShapeDrawingImpl::OnMouseMove(std::uint32_t flags, const DrawingPoint& point) {
    // Transform modes are handled first and return, so the drawing modes further down run only
    // when the transform mode is none of 1, 3, 4 and 5. While no button is held the handler only
    // picks and shows; geometry changes only during a drag.
    pointer = point;
    const bool dragging = (flags & LeftButton) != 0;
    // The offset runs from the last handled position. lastPointer is set by the button press and
    // after each drag step, so the steps of a drag add up to its whole path. It is not moved on
    // without the button, and the offset is not used then.
    const DrawingPoint offset{pointer.x - lastPointer.x, pointer.y - lastPointer.y, pointer.z - lastPointer.z};
    switch (transformMode) {
    case 1: {
        // The old sketch goes on each move; what is picked now is drawn again below, and during a
        // drag nothing is.
        if (ShapeLayerImpl* layer = LayerImpl(pointSketchLayer))
            layer->ClearShapeObjects();
        if (ShapeLayerImpl* layer = LayerImpl(lineSketchLayer))
            layer->ClearShapeObjects();
        if (!dragging) {
            FindHoverPoints();
            if (!hoverPoints.empty()) {
                // A hovered vertex wins: no segment stays picked from an earlier move.
                ClearHoverSegments();
                ShowSketchPoint(hoverPoints.front().GetPosition(), true);
            } else {
                // Segments are looked for only when no vertex is near, so close to a corner the
                // vertex is what a press will grab.
                FindHoverSegments();
                if (!hoverSegments.empty()) {
                    const SegmentRef& first = hoverSegments.front();
                    const auto& points = ShapeOf(first.object)->Parts[static_cast<std::size_t>(first.part)].Points;
                    const DrawingPoint start = points[static_cast<std::size_t>(first.start)];
                    const DrawingPoint end = points[static_cast<std::size_t>(first.end)];
                    // The picked segment is shown as a line with a point at each end, without the
                    // direction symbol. The first point replaces the old sketch and the second is
                    // added to it.
                    ShowDirectionMarker(false);
                    ShowSketchSegment(start, end, true);
                    ShowSketchPoint(start, true);
                    ShowSketchPoint(end, false);
                }
            }
        } else {
            // During a drag the pick from before the press stays fixed; no new search runs, so the
            // grabbed vertex cannot change when the pointer passes others.
            if (!hoverPoints.empty())
                MoveHoverPoints(offset);
            else if (!hoverSegments.empty())
                MoveHoverSegments(offset);
            lastPointer = pointer;
        }
        return;
    }
    case 3:
        if (dragging) {
            // A selection takes precedence over what is hovered. For the same reason hovering is
            // not updated while something is selected.
            if (GetSelectedObjectCount() > 0) {
                for (const ObjectPtr& object : GetSelectedObjects()) {
                    ShapeObjectImpl* shape = ShapeOf(object);
                    if (shape == nullptr || !PassesEditGuards(shape))
                        continue;
                    Translate(*shape, offset);
                    PostEdit(shape);
                }
            } else {
                MoveHoverObjects(offset);
            }
            lastPointer = pointer;
        } else if (GetSelectedObjectCount() == 0) {
            UpdateHoverObjects();
        }
        return;
    case 4:
        if (dragging) {
            const std::vector<ObjectPtr> selected = GetSelectedObjects();
            if (!selected.empty()) {
                // The common centre is the plain mean of the centroids of all parts, without
                // weighting by size. Centroids at (0,0) and (10,4) give (5,2). All selected shapes
                // turn about this one point, so they keep their places relative to each other.
                double sx = 0.0, sy = 0.0;
                std::size_t centres = 0;
                for (const ObjectPtr& object : selected) {
                    ShapeObjectImpl* shape = ShapeOf(object);
                    if (shape == nullptr)
                        continue;
                    for (const ShapePart& part : shape->Parts) {
                        const ZR::Spatial::Shape::Centroid centre = ShapeUtility::ComputeRingCentroid(part.Points);
                        if (!centre.valid)
                            continue;
                        sx += centre.x;
                        sy += centre.y;
                        ++centres;
                    }
                }
                // Without a centre there is nothing to turn about.
                if (centres > 0) {
                    const double cx = sx / static_cast<double>(centres), cy = sy / static_cast<double>(centres);
                    // One angle is computed for the step and applied to each shape.
                    const double angle = TurnAbout(cx, cy, pointer, lastPointer);
                    for (const ObjectPtr& object : selected) {
                        ShapeObjectImpl* shape = ShapeOf(object);
                        if (shape == nullptr || !PassesEditGuards(shape))
                            continue;
                        Rotate(*shape, cx, cy, angle);
                        shape->SetModified(true);
                        PostEdit(shape);
                    }
                }
            } else {
                RotateHoverObjects();
            }
            lastPointer = pointer;
        } else if (GetSelectedObjectCount() == 0) {
            UpdateHoverObjects();
        }
        return;
    case 5:
        if (dragging) {
            const std::vector<ObjectPtr> selected = GetSelectedObjects();
            const bool uniform = (flags & ShiftKey) != 0;
            if (!selected.empty()) {
                // The boxes of the selected shapes are joined, and each shape is scaled by the
                // same pair of boxes. Gaps between the shapes therefore grow or shrink along with
                // them. Shapes without a valid box do not widen the joined box.
                Box2 old = Box2::Empty();
                for (const ObjectPtr& object : selected)
                    if (ShapeObjectImpl* shape = ShapeOf(object); shape != nullptr && shape->HasValidBox()) {
                        old.Extend(PlanBox(*shape).min);
                        old.Extend(PlanBox(*shape).max);
                    }
                // The joined box is computed anew on each step from the current shapes, so it fits
                // the offset since the last step, not the one since the press.
                const Box2 grown = GrownBox(old, offset, uniform);
                for (const ObjectPtr& object : selected) {
                    ShapeObjectImpl* shape = ShapeOf(object);
                    if (shape == nullptr || !PassesEditGuards(shape))
                        continue;
                    shape->ScaleBy(old, grown);
                    shape->UpdateLinkedShapes();
                    PostEdit(shape);
                }
            } else {
                ScaleHoverObjects(offset, uniform);
            }
            lastPointer = pointer;
        } else if (GetSelectedObjectCount() == 0) {
            UpdateHoverObjects();
        }
        return;
    default: break;
    }

    // From here on the pointer only prepares the next press: the hover lists filled now are what
    // OnLeftButtonDown and SplitAtPress read.
    switch (drawingMode) {
    case 1:
    case 2:
    case 3:
        switch (snapMode) {
        // Without snapping nothing may stay picked, or the next press could act on vertices from
        // an earlier snap mode. The marks go before the list is emptied.
        case 0:
            for (const PointRef& hover : hoverPoints)
                if (ShapeObjectImpl* shape = ShapeOf(hover.object))
                    shape->SetHover(false);
            hoverPoints.clear();
            if (drawingMode == 1)
                ShowSketchPoint(pointer, true);
            break;
        case 1:
        case 2:
            // Object selection highlights whole shapes; UpdateHoverObjects runs FindHoverPoints
            // itself, so the vertex list is filled on both branches.
            if (drawingMode == 2)
                UpdateHoverObjects();
            else
                FindHoverPoints();
            if (drawingMode == 1) {
                if (!hoverSegments.empty())
                    ShowSketchPoint(pointer, true);
                else if (ShapeLayerImpl* layer = LayerImpl(pointSketchLayer))
                    layer->ClearShapeObjects();
            }
            break;
        case 3:
            FindHoverSegments();
            // The sketch point slides along the nearest segment and shows where a vertex would go.
            // With no segment in reach it disappears.
            if (!hoverSegments.empty())
                ShowSketchPoint(hoverSegments.front().nearest, true);
            else if (ShapeLayerImpl* layer = LayerImpl(pointSketchLayer))
                layer->ClearShapeObjects();
            break;
        default: break;
        }
        if (drawingMode == 1)
            UpdateInfoText();
        break;
    case 4:
    case 5: {
        // Inserting and splitting both work on a segment, so the segment is picked first and its
        // mark is taken off again; a sketch point shows the place instead.
        FindHoverSegments();
        for (const SegmentRef& segment : hoverSegments) {
            segment.SetHovered(false);
            DrawingPoint projected{0.0, 0.0, 0.0};
            if (snapMode == 2 || snapMode == 3)
                projected = segment.nearest;
            else if (snapMode == 1)
                FindHoverPoints();
            // Split positions are previewed only on lines, in keeping with SplitAtPress, which
            // passes over shapes of another base kind when it splits at a segment.
            const bool lineLayer = BaseKindOf(ShapeOf(segment.object)) == 2;
            if (drawingMode == 5 && lineLayer) {
                if (snapMode == 1 && !hoverPoints.empty())
                    ShowSketchPoint(hoverPoints.front().GetPosition(), true);
                else if (snapMode == 3)
                    ShowSketchPoint(projected, true);
            }
            if (drawingMode == 4 && snapMode == 3)
                ShowSketchPoint(projected, true);
        }
        // Without a segment the loop has not run, so a sketch point from an earlier move is
        // removed here.
        if (hoverSegments.empty())
            if (ShapeLayerImpl* layer = LayerImpl(pointSketchLayer))
                layer->ClearShapeObjects();
        break;
    }
    default: break;
    }
}

void ShapeDrawingImpl::OnLeftButtonDown(std::uint32_t flags, const DrawingPoint& point) {
    // Both positions start at the press, so the first drag step measures from here and not from
    // where an earlier drag ended.
    pointer = point;
    lastPointer = point;
    if (transformMode == 1 || transformMode == 3 || transformMode == 4) {
        RecordUndoBeforeDrag();
        return;
    }
    switch (drawingMode) {
    case 1: {
        ShapeLayerImpl* layer = LayerImpl(selectedLayer);
        if (layer != nullptr && layer->IsVisible()) {
            Core::ObjectLock<ShapeLayerImpl> guard(layer);
            // The new vertex takes the snapped position if there is one, otherwise the pointer.
            // The position is a copy, so it stays valid when the segments it came from are changed
            // below.
            DrawingPoint position = pointer;
            bool onSegment = false;
            if ((snapMode == 1 || snapMode == 2) && !hoverPoints.empty()) {
                position = hoverPoints.front().GetPosition();
            } else if (snapMode == 3 && !hoverSegments.empty()) {
                position = hoverSegments.front().nearest;
                onSegment = true;
            }
            ShapeObjectImpl* shape = ShapeOf(drawnObject);
            if (shape == nullptr) {
                // A polygon starts with two equal points, which makes its ring closed from the
                // first press; other kinds start with one.
                const bool polygon = layer->Information().BaseKind == 3;
                const DrawingPoint ring[2] = {position, position};
                shape = layer->AddShapeObject(std::span<const DrawingPoint>(ring, polygon ? 2 : 1));
                if (shape != nullptr) {
                    drawnObject = AsObject(shape);
                    // A new shape is committed after it was made, as an insertion. The other
                    // branch commits before AddPoint, as a geometry change, so that undo takes
                    // back the last point only.
                    actionManager.CommitShapeObject(shape, Kinds::ShapeObjectInsert);
                    // When the vertex was snapped to a segment, the segment gets a vertex at the
                    // same position, and the drawn object then meets its neighbour in a common
                    // point.
                    if (onSegment)
                        InsertPointsOnHoverSegments();
                    ApplySketchStyles();
                    PostEdit(shape);
                }
            } else {
                actionManager.CommitShapeObject(shape, Kinds::GeometryModified);
                shape->AddPoint(position);
                if (onSegment)
                    InsertPointsOnHoverSegments();
                PostEdit(shape);
            }
            if (shape != nullptr) {
                shape->AfterPointsMoved(-1, -1);
                shape->SetModified(true);
                // A point object is complete after one press, so it is selected and finished at
                // once; other kinds stay open until the right button ends them.
                if (layer->Information().BaseKind == 1) {
                    layer->SelectShapeObject(shape, false);
                    FinishObject();
                }
            }
        }
        ClearSketch();
        return;
    }
    case 2: {
        // Without Shift the old selection is dropped in all layers of the drawing, including those
        // that are not visible now.
        if ((flags & ShiftKey) == 0)
            for (const LayerPtr& layer : layers)
                if (ShapeLayerImpl* impl = LayerImpl(layer))
                    impl->DeselectAllShapeObjects();
        for (const PointRef& hover : hoverPoints) {
            ShapeObjectImpl* shape = ShapeOf(hover.object);
            if (shape == nullptr || shape->GetLayer() == nullptr)
                continue;
            shape->SetHover(false);
            shape->GetLayer()->SelectShapeObject(shape, false);
        }
        // Shapes picked by a vertex win: the test of filled areas runs only if no vertex was near.
        // If no layer is selected yet, that of the first picked shape becomes the selected one.
        if (!hoverPoints.empty()) {
            if (!selectedLayer)
                if (ShapeObjectImpl* first = ShapeOf(hoverPoints.front().object))
                    SelectLayer(AsLayer(first->GetLayer()));
            return;
        }
        const Box2 at{{pointer.x, pointer.y}, {pointer.x, pointer.y}};
        for (const LayerPtr& layer : GetVisibleLayers()) {
            ShapeLayerImpl* impl = LayerImpl(layer);
            if (impl == nullptr || !StyleShowsFill(impl))
                continue;
            std::vector<ShapeObjectImpl*> inside;
            impl->GetShapesInBoundingBox(at, inside, false);
            for (ShapeObjectImpl* shape : inside)
                impl->SelectShapeObject(shape, false);
        }
        return;
    }
    case 3: {
        // The marks of the old selection are removed while the list still names it. After the list
        // has been replaced, vertices no longer in it could not be reached to clear them.
        for (const PointRef& selected : selectedPoints) {
            if (ShapeObjectImpl* shape = ShapeOf(selected.object)) {
                shape->SetPointHover(static_cast<std::size_t>(selected.point), static_cast<std::size_t>(selected.part),
                                     false);
                shape->SetPointSelected(static_cast<std::size_t>(selected.point),
                                        static_cast<std::size_t>(selected.part), false);
            }
        }
        // Shift adds the hovered vertices to the list without repeats; a plain press replaces the
        // list. A press away from any vertex thus clears the selection, unless Shift is held.
        if ((flags & ShiftKey) != 0) {
            for (const PointRef& hover : hoverPoints)
                if (std::find(selectedPoints.begin(), selectedPoints.end(), hover) == selectedPoints.end())
                    selectedPoints.push_back(hover);
        } else {
            for (const LayerPtr& layer : layers)
                if (ShapeLayerImpl* impl = LayerImpl(layer))
                    impl->DeselectAllShapeObjects();
            selectedPoints = hoverPoints;
        }
        // The whole list is marked, not just the new entries, since all marks were taken off
        // above.
        for (const PointRef& selected : selectedPoints) {
            if (ShapeObjectImpl* shape = ShapeOf(selected.object)) {
                shape->SetPointHover(static_cast<std::size_t>(selected.point), static_cast<std::size_t>(selected.part),
                                     false);
                shape->SetPointSelected(static_cast<std::size_t>(selected.point),
                                        static_cast<std::size_t>(selected.part), true);
            }
        }
        if (!selectedPoints.empty() && !selectedLayer)
            if (ShapeObjectImpl* first = ShapeOf(selectedPoints.front().object))
                SelectLayer(AsLayer(first->GetLayer()));
        return;
    }
    case 4:
        if (snapMode == 3)
            InsertPointsOnHoverSegments();
        return;
    case 5: SplitAtPress(); return;
    default: return;
    }
}

// Splits shapes at the hovered vertices in snap mode 1, or at the nearest position on the picked
// segments in snap mode 3. The shortened shape and the added one go into the same undo step, so
// they are taken back together.
void ShapeDrawingImpl::SplitAtPress() {
    if (snapMode != 1 && snapMode != 3)
        return;
    auto multi = std::make_shared<MultiAction>();
    if (snapMode == 1) {
        // Copies: splitting adds objects to the layers the references point into.
        const std::vector<PointRef> vertices = hoverPoints;
        for (const PointRef& vertex : vertices) {
            ShapeObjectImpl* shape = ShapeOf(vertex.object);
            if (shape == nullptr || vertex.part != 0 || shape->Parts.empty() || shape->GetLayer() == nullptr)
                continue;
            ShapeLayerImpl* layer = shape->GetLayer();
            multi->Commit(shape, layer, Kinds::GeometryModified);
            // The points are copied because the shape's first part is replaced below, while both
            // halves are still cut from the full list.
            const std::vector<DrawingPoint> points = shape->Parts[0].Points;
            const auto i = static_cast<std::size_t>(vertex.point);
            // Both ends are ruled out by position, since a cut there would leave a half with one
            // point. In a closed part this covers the start and the end alike.
            if (i >= points.size() || points[i] == points.front() || points[i] == points.back())
                continue;
            Core::ObjectLock<ShapeLayerImpl> guard(layer);
            // Both halves keep the split point. Points A B C D cut at index 1 give A B and B C D,
            // which still touch at B.
            const std::vector<DrawingPoint> first(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            const std::vector<DrawingPoint> second(points.begin() + static_cast<std::ptrdiff_t>(i), points.end());
            shape->Parts[0] = ShapePart(first);
            shape->AfterPointsMoved(-1, -1);
            ShapeObjectImpl* added = layer->AddShapeObject(std::span<const DrawingPoint>(second));
            if (added == nullptr)
                continue;
            // The new half starts out with the attributes of the shape it was cut from, and is
            // committed only once it has them.
            added->CopyAttributesFrom(shape);
            added->UpdateBoundingBox();
            multi->Commit(added, layer, Kinds::ShapeObjectInsert);
            PostEdit(shape);
            PostEdit(added);
        }
    } else {
        std::vector<SegmentRef> segments = hoverSegments;
        for (SegmentRef& segment : segments) {
            ShapeObjectImpl* shape = ShapeOf(segment.object);
            if (shape == nullptr || BaseKindOf(shape) != 2)
                continue;
            ShapeLayerImpl* layer = shape->GetLayer();
            Core::ObjectLock<ShapeLayerImpl> guard(layer);
            multi->Commit(shape, layer, Kinds::GeometryModified);
            // The shape is committed before Split shortens it; the added half is committed as an
            // insertion once it exists. A split that gives no new shape is passed over.
            const ObjectPtr created = segment.Split(segment.nearest);
            ShapeObjectImpl* added = ShapeOf(created);
            shape->SetModified(true);
            if (added == nullptr)
                continue;
            added->AfterPointsMoved(-1, -1);
            added->SetModified(true);
            multi->Commit(added, layer, Kinds::ShapeObjectInsert);
            PostEdit(shape);
            PostEdit(added);
        }
        // The part and point indexes in these lists were taken before the split and no longer fit
        // the shapes, so the lists are emptied until the next move picks anew.
        hoverSegments.clear();
        attachedPoints.clear();
    }
    CommitMultiAction(std::move(multi));
}

// Ends the object being drawn. The shape is fetched before the selection is cleared and is
// selected before FinishObject runs. Without an open object the press only clears the selection.
void ShapeDrawingImpl::OnRightButtonDown() {
    if (drawingMode != 1)
        return;
    ShapeObjectImpl* shape = ShapeOf(drawnObject);
    ClearSelection(true);
    if (shape != nullptr) {
        shape->SetHover(false);
        if (shape->GetLayer() != nullptr)
            shape->GetLayer()->SelectShapeObject(shape, false);
        FinishObject();
    }
}

// Finds the shape and the layer under the pointer and hands them to the context handler, whose
// answer is returned; without a handler the result is false. Either pointer passed on may be null
// when nothing was found.
bool ShapeDrawingImpl::OnRightButtonUp(std::uint32_t, const DrawingPoint& point) {
    const double tolerance = pickTolerance;
    std::vector<ZR::Spatial::Shape::impl::ClosestShapeInfo> vertices;
    std::vector<ShapeObjectImpl*> polygons;
    ShapeLayerImpl* underPointer = nullptr;
    for (const LayerPtr& layer : GetVisibleLayers()) {
        ShapeLayerImpl* impl = LayerImpl(layer);
        if (impl == nullptr)
            continue;
        const std::size_t before = vertices.size();
        impl->GetClosestShapes(point, vertices, false, tolerance);
        // The fallback for polygon layers without a vertex in reach: shapes whose extent holds the
        // pointer become candidates, so a click well inside a large polygon still finds it.
        if (vertices.size() == before && impl->Information().BaseKind == 3) {
            const Box2 at{{point.x, point.y}, {point.x, point.y}};
            for (ShapeObjectImpl* shape : impl->GetShapesByExtent(at))
                polygons.push_back(shape);
        }
        const Box2 extent = impl->GetExtent();
        // Later layers overwrite earlier ones, so the last visible layer whose extent contains the
        // pointer is reported. This does not depend on which shape is found.
        if (InRectangle(extent, point))
            underPointer = impl;
    }
    ShapeObjectImpl* underObject = nullptr;
    double best = std::numeric_limits<double>::max();
    // Keeps the candidate nearest in plan. Squared distances order the same way as distances, so
    // no root is needed: 3 and 5 away compare as 9 and 25. At equal distance the earlier candidate
    // stays.
    auto consider = [&](ShapeObjectImpl* shape, const DrawingPoint& at) {
        const double dx = at.x - point.x, dy = at.y - point.y;
        const double squared = dx * dx + dy * dy;
        if (squared < best) {
            best = squared;
            underObject = shape;
        }
    };
    for (const auto& hit : vertices) {
        ShapeObjectImpl* shape = hit.Shape;
        if (shape == nullptr || hit.PartIndex >= shape->Parts.size())
            continue;
        const auto& part = shape->Parts[hit.PartIndex].Points;
        // A polygon's vertex counts only if the pointer lies inside that part. At a corner shared
        // by two polygons this picks the one that was clicked.
        if (BaseKindOf(shape) == 3 && !ZR::Spatial::Shape::PolygonContainsPoint(part, point, false))
            continue;
        consider(shape, part[hit.PointIndex]);
    }
    for (ShapeObjectImpl* shape : polygons) {
        if (shape->Parts.empty() || shape->Parts[0].Points.empty())
            continue;
        if (BaseKindOf(shape) == 3) {
            // Polygons compete by the distance to the centroid of their first part, measured on
            // the same scale as the vertices, so where extents overlap the one with the nearer
            // centre is taken.
            const ZR::Spatial::Shape::Centroid centre = ShapeUtility::ComputeRingCentroid(shape->Parts[0].Points);
            if (centre.valid)
                consider(shape, {centre.x, centre.y, centre.z});
        } else {
            consider(shape, shape->Parts[0].Points[0]);
        }
    }
    if (!contextHandler)
        return false;
    return contextHandler(this, underObject, underPointer);
}

// Control matters only while an object is drawn. Its release is handled in each mode, so a sketch
// does not stay behind when the mode changed while the key was held.
void ShapeDrawingImpl::OnKeyDown(std::uint32_t key) {
    if (key == ControlKey && drawingMode == 1) {
        UpdateInfoText();
        UpdateSketchLayers();
    }
}

void ShapeDrawingImpl::OnKeyUp(std::uint32_t key) {
    if (key == ControlKey) {
        ClearSketch();
        UpdateSketchLayers();
    }
}

void ShapeDrawingImpl::SelectObjectsInRectangle(const Rectangle& rectangle, bool replace) {
    if (replace)
        ClearSelection(true);
    for (const LayerPtr& layer : GetVisibleLayers())
        if (ShapeLayerImpl* impl = LayerImpl(layer))
            impl->SelectShapesInBoundingBox(rectangle, !replace);
}

// Selects the vertices in the rectangle. With replace they become the whole selection; without it
// those already selected inside are switched off and the others added. With A and B selected and a
// rectangle over B and C, the result is A and C. Selected objects are cleared in both cases.
void ShapeDrawingImpl::SelectPointsInRectangle(const Rectangle& rectangle, bool replace) {
    ClearSelection(true);
    std::vector<PointRef> toggled;
    if (replace) {
        ClearSelectedPoints();
    } else {
        // The vertices to switch off are noted before the search adds new ones; afterwards old and
        // new could not be told apart, and the fresh ones would be removed too.
        for (const PointRef& selected : selectedPoints)
            if (ShapeOf(selected.object) != nullptr && InRectangle(rectangle, selected.GetPosition()))
                toggled.push_back(selected);
    }
    for (const LayerPtr& layer : GetVisibleLayers()) {
        ShapeLayerImpl* impl = LayerImpl(layer);
        if (impl == nullptr)
            continue;
        // The extent search only narrows the shapes down: a shape may reach into the rectangle
        // with some of its vertices outside, so each point is tested on its own.
        for (ShapeObjectImpl* shape : impl->GetShapesByExtent(rectangle)) {
            for (std::size_t part = 0; part < shape->Parts.size(); ++part) {
                const auto& points = shape->Parts[part].Points;
                for (std::size_t i = 0; i < points.size(); ++i) {
                    if (!InRectangle(rectangle, points[i]))
                        continue;
                    PointRef vertex{AsObject(shape), static_cast<std::int32_t>(part), static_cast<std::int32_t>(i)};
                    // A vertex selected earlier is not entered twice; this also keeps the toggled
                    // ones single until they are removed below.
                    if (std::find(selectedPoints.begin(), selectedPoints.end(), vertex) == selectedPoints.end())
                        selectedPoints.push_back(std::move(vertex));
                }
            }
        }
    }
    // The mark is taken off together with the entry, since the last loop reaches only vertices
    // that remain in the list.
    for (const PointRef& vertex : toggled) {
        if (ShapeObjectImpl* shape = ShapeOf(vertex.object))
            shape->SetPointSelected(static_cast<std::size_t>(vertex.point), static_cast<std::size_t>(vertex.part),
                                    false);
        selectedPoints.erase(std::remove(selectedPoints.begin(), selectedPoints.end(), vertex), selectedPoints.end());
    }
    for (const PointRef& vertex : selectedPoints)
        if (ShapeObjectImpl* shape = ShapeOf(vertex.object))
            shape->SetPointSelected(static_cast<std::size_t>(vertex.point), static_cast<std::size_t>(vertex.part),
                                    true);
}

} // namespace ZR::Spatial::Drawing::impl

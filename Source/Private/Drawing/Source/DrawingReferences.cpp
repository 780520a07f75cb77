/*
 * Gives handles to one vertex or one segment of a shape object, addressed by part and point index,
 * and carries out edits through them. Moves first pass the edit guards, then change the points in
 * place and tell the shape, which informs its layer. Segment moves also keep a polygon's
 * duplicated end point in step, and Split divides one part between the old object and a new one.
 * The handles store plain indices, so a change in the number of points can make other handles
 * refer to different vertices.
 */
#include <ZR/Spatial/Drawing/DrawingReferences.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>

#include <Core/ObjectLock.h>

#include <algorithm>
#include <span>
#include <vector>

namespace ZR::Spatial::Drawing {

using ZR::Spatial::Shape::ShapePart;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;

namespace {

ShapeObjectImpl* ImplOf(const Core::Ptr<ZR::Interfaces::IShapeObject>& object) {
    return ZR::Spatial::Shape::AsMemoryShape(object.Get());
}

bool IsPolygon(const ShapeObjectImpl& object) { return object.Information().BaseKind == 3; }

} // namespace

// An object outside a layer counts as not editable, and either flag alone is enough to block the
// edit.
bool PassesEditGuards(const ShapeObjectImpl* object) {
    if (object == nullptr || object->GetLayer() == nullptr)
        return false;
    const auto& flags = object->GetLayer()->GetEditFlags();
    return !flags.ReadOnly && !flags.ModificationLock;
}

// ---------------------------------------------------------------- vertices

DrawingPoint& PointRef::GetPosition() const {
    // A reference has to be returned even without a shape, so the calls share this static point.
    // It is set back to zero each time, because an earlier caller may have written to it.
    static DrawingPoint zero{0.0, 0.0, 0.0};
    ShapeObjectImpl* shape = ImplOf(object);
    if (shape == nullptr) {
        zero = {0.0, 0.0, 0.0};
        return zero;
    }
    // Both lookups throw std::out_of_range for a bad index; a negative one turns into a huge
    // unsigned value and throws too.
    return shape->Parts.at(static_cast<std::size_t>(part)).Points.at(static_cast<std::size_t>(point));
}

void PointRef::Move(double dx, double dy, double dz) const {
    ShapeObjectImpl* shape = ImplOf(object);
    if (!PassesEditGuards(shape))
        return;
    // The guards have ruled out a null shape, so this is the real vertex and not the shared zero
    // point.
    DrawingPoint& p = GetPosition();
    p.x += dx;
    p.y += dy;
    p.z += dz;
    shape->AfterPointsMoved(part, point);
}

void PointRef::SetPartSelected(bool flag) const {
    ShapeObjectImpl* shape = ImplOf(object);
    if (shape == nullptr)
        return;
    // While the whole object is selected in its layer, a single part cannot be deselected.
    if (!flag && shape->GetLayer() != nullptr && shape->GetLayer()->IsSelected(shape))
        return;
    shape->SelectPart(part, flag);
}

// ---------------------------------------------------------------- segments

void SegmentRef::SetHovered(bool flag) const {
    ShapeObjectImpl* shape = ImplOf(object);
    if (shape == nullptr)
        return;
    shape->SetPointHover(static_cast<std::size_t>(start), static_cast<std::size_t>(part), flag);
    shape->SetPointHover(static_cast<std::size_t>(end), static_cast<std::size_t>(part), flag);
}

void SegmentRef::Move(double dx, double dy, double dz) const {
    ShapeObjectImpl* shape = ImplOf(object);
    if (!PassesEditGuards(shape))
        return;
    auto& points = shape->Parts.at(static_cast<std::size_t>(part)).Points;
    for (std::int32_t index : {start, end}) {
        DrawingPoint& p = points.at(static_cast<std::size_t>(index));
        p.x += dx;
        p.y += dy;
        p.z += dz;
    }
    // Needs the same offsets as the loop above, since it moves the duplicate of an end point that
    // has just moved.
    KeepRingClosed(dx, dy, dz);
    shape->AfterPointsMoved(part, end);
}

void SegmentRef::KeepRingClosed(double dx, double dy, double dz) const {
    ShapeObjectImpl* shape = ImplOf(object);
    if (!PassesEditGuards(shape))
        return;
    auto& points = shape->Parts.at(static_cast<std::size_t>(part)).Points;
    const auto n = static_cast<std::int32_t>(points.size());
    auto shift = [&](DrawingPoint& p) {
        p.x += dx;
        p.y += dy;
        p.z += dz;
    };
    // A closed ring stores its first point again at the end. With five points, moving segment 0-1
    // also shifts point 4, and moving segment 3-4 also shifts point 0; otherwise the ring would
    // open.
    if (IsPolygon(*shape) && n > 0) {
        if (start == 0 || end == 0)
            shift(points.back());
        else if (start == n - 1 || end == n - 1)
            shift(points.front());
    }
    shape->MarkGeometryModified();
    if (ShapeLayerImpl* layer = shape->GetLayer())
        layer->PointChangedHandlers.Invoke(shape, part, -1);
}

void SegmentRef::InsertPoint(const DrawingPoint& point) const {
    ShapeObjectImpl* shape = ImplOf(object);
    if (shape == nullptr)
        return;
    // The new point takes the higher index, which puts it between the two ends: on segment 2-3 it
    // becomes point 3 and the old point 3 becomes point 4.
    shape->InsertPoint(static_cast<std::size_t>(part), static_cast<std::size_t>(std::max(start, end)), point);
    shape->MarkGeometryModified();
}

Core::Ptr<ZR::Interfaces::IShapeObject> SegmentRef::Split(const DrawingPoint& point) {
    ShapeObjectImpl* shape = ImplOf(object);
    if (shape == nullptr)
        return {};
    ShapeLayerImpl* layer = shape->GetLayer();
    Core::ObjectLock<ShapeLayerImpl> guard(layer);
    // With points A, B, C, D and segment 1-2, k is 2 and the insertion gives A, B, P, C, D. The
    // first half is A, B, P and the second P, C, D, so both contain the split point.
    const std::size_t k = static_cast<std::size_t>(std::max(start, end));
    const auto index = static_cast<std::size_t>(part);
    shape->InsertPoint(index, k, point);
    const std::vector<DrawingPoint>& points = shape->Parts.at(index).Points;
    // Both halves are copied out before the part is replaced, because points refers into that
    // part.
    const std::vector<DrawingPoint> first(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(k) + 1);
    const std::vector<DrawingPoint> second(points.begin() + static_cast<std::ptrdiff_t>(k), points.end());
    shape->Parts[index] = ShapePart(first);
    Core::Ptr<ZR::Interfaces::IShapeObject> created;
    if (layer != nullptr) {
        ShapeObjectImpl* added = layer->AddShapeObject(std::span<const DrawingPoint>(second));
        if (added != nullptr) {
            added->CopyAttributesFrom(shape);
            created = Core::Ptr<ZR::Interfaces::IShapeObject>(static_cast<ZR::Interfaces::IShapeObject*>(added));
        }
    }
    // The first half has k + 1 points, so last equals k and the handle now spans its old lower end
    // and the inserted point.
    const auto last = static_cast<std::int32_t>(first.size()) - 1;
    start = std::min(start, last);
    end = std::min(end, last);
    // The split object shrank: its box and index entry follow (the notification is for
    // the whole object).
    shape->AfterPointsMoved(-1, -1);
    return created;
}

} // namespace ZR::Spatial::Drawing

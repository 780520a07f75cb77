// The point marks and small geometry edits of the shape drawing: hover and selected
// marks, part marks, scaling between boxes, appended and inserted points, the
// bookkeeping after points moved in place, and moving a shape into a layer.
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <Core/LogRecord.h>
#include <Core/ObjectLock.h>

#include <stdexcept>
#include <utility>

namespace ZR::Spatial::Shape::impl {

using Platform::Logger::AppResult;

namespace {

constexpr const char* SourceFile = "Source/Private/Spatial/Shape/ShapeObjectMarks";
// Positions of the hover and selected marks inside a point's flag record, so one mark can change
// without touching the other.
constexpr std::size_t HoverByte = 1;
constexpr std::size_t SelectedByte = 2;

// Needs at least two points, because a single point would equal itself and pass as closed.
bool IsClosedRing(const ShapePart& part) {
    return part.Points.size() >= 2 && part.Points.front() == part.Points.back();
}

// Logs the message and then throws it. SetParent calls it only before its first change, so a
// refused shape keeps its layer and values.
[[noreturn]] void Refuse(std::int32_t level, std::int32_t line, const char* message) {
    Platform::Logger::LogRecord(level, "ZR::Spatial::Shape::impl::ShapeObjectImpl::SetParent", SourceFile, line, "%s",
                                message);
    throw std::runtime_error(message);
}

} // namespace

namespace {

// Sets one byte of a point's record, and of the ring partner of a first or last point.
void SetMark(ShapePart& part, std::size_t point, std::size_t byte, bool on, bool polygon) {
    // A point past the end is ignored without a report, which lets the callers pass indices
    // straight through.
    if (point >= part.Points.size())
        return;
    const auto value = static_cast<std::uint8_t>(on ? 1 : 0);
    // Written only where the mark changes, so that unmarked parts keep one shared record.
    auto write = [&](std::size_t index) {
        // The comparison reads through the const overload; the mutable one is used only when the
        // byte really changes.
        if (std::as_const(part.Flags)[index][byte] != value)
            part.Flags[index][byte] = value;
    };
    // The records may lag behind the points. They are brought to the same count first, so that
    // both writes below stay in range.
    if (part.Flags.size() != part.Points.size())
        part.Flags.resize(part.Points.size(), DefaultPointFlags);
    write(point);
    // A closed ring stores its first vertex twice, so both copies must carry the same mark. In a
    // ring of 5 points, marking point 0 also marks point 4, and the reverse.
    if (polygon && IsClosedRing(part)) {
        const std::size_t last = part.Points.size() - 1;
        if (point == 0)
            write(last);
        else if (point == last)
            write(0);
    }
}

// Every record of the part gets the byte, so no separate step for the ring partner is needed here.
void SetPartByte(ShapePart& part, std::size_t byte, bool on) {
    if (part.Flags.size() != part.Points.size())
        part.Flags.resize(part.Points.size(), DefaultPointFlags);
    part.Flags.SetByte(byte, static_cast<std::uint8_t>(on ? 1 : 0));
}

} // namespace

// An unknown part is silently ignored, while HoverPart and HoverPoint report it as an error.
void ShapeObjectImpl::SetPointHover(std::size_t point, std::size_t part, bool on) {
    if (part < Parts.size())
        SetMark(Parts[part], point, HoverByte, on, LayerBaseKind() == 3);
}

void ShapeObjectImpl::SetPointSelected(std::size_t point, std::size_t part, bool on) {
    if (part < Parts.size())
        SetMark(Parts[part], point, SelectedByte, on, LayerBaseKind() == 3);
}

void ShapeObjectImpl::SetHover(bool on) {
    for (ShapePart& part : Parts)
        SetPartByte(part, HoverByte, on);
}

AppResult ShapeObjectImpl::HoverPart(std::int32_t part, bool on) {
    if (part < 0 || static_cast<std::size_t>(part) >= Parts.size())
        return AppResult(Platform::Logger::LevelError, "ZR::Spatial::Shape::impl::ShapeObjectImpl::HoverPart",
                         SourceFile, __LINE__, "Part index out of bounds!");
    SetPartByte(Parts[static_cast<std::size_t>(part)], HoverByte, on);
    return AppResult(true);
}

// Only switches the hover mark on; clearing goes through SetPointHover, HoverPart or SetHover.
// GetPointInfo checks both indices, so they can be used directly once it has succeeded.
AppResult ShapeObjectImpl::HoverPoint(std::int32_t point, std::int32_t part) {
    PointInfo info;
    // Negative indices wrap to sizes no part has, so the read refuses them.
    AppResult read = GetPointInfo(
        static_cast<std::size_t>(static_cast<std::uint32_t>(point)) | (point < 0 ? ~std::size_t{0} : 0),
        static_cast<std::size_t>(static_cast<std::uint32_t>(part)) | (part < 0 ? ~std::size_t{0} : 0), info);
    if (!read.Success)
        return read;
    ShapePart& target = Parts[static_cast<std::size_t>(part)];
    if (info.Flags[HoverByte] == 0)
        SetMark(target, static_cast<std::size_t>(point), HoverByte, true, false);
    const std::size_t count = target.Points.size();
    // In a polygon part the hover mark is carried between the two end points in either direction,
    // without comparing their coordinates. SetMark is therefore called with its own partner
    // handling turned off.
    if (LayerBaseKind() == 3 && count > 1) {
        const std::size_t last = count - 1;
        if (std::as_const(target.Flags)[0][HoverByte] != 0)
            SetMark(target, last, HoverByte, true, false);
        if (std::as_const(target.Flags)[last][HoverByte] != 0)
            SetMark(target, 0, HoverByte, true, false);
    }
    return AppResult(true);
}

AppResult ShapeObjectImpl::SelectPart(std::int32_t part, bool on) {
    if (part < 0 || static_cast<std::size_t>(part) >= Parts.size())
        return AppResult(Platform::Logger::LevelError, "ZR::Spatial::Shape::impl::ShapeObjectImpl::SelectPart",
                         SourceFile, __LINE__, "Part index out of bounds!");
    SetPartByte(Parts[static_cast<std::size_t>(part)], SelectedByte, on);
    return AppResult(true);
}

// Maps each point linearly from one box to the other and leaves z alone. With x from 0..10 to
// 100..120 the factor is 2, so x = 3 becomes 100 + 3 * 2 = 106.
void ShapeObjectImpl::ScaleBy(const Box2& from, const Box2& to) {
    const double fromWidth = from.max.x - from.min.x;
    const double fromHeight = from.max.y - from.min.y;
    // A source box without width or height gets the factor 1, which avoids a division by zero and
    // merely shifts the points on that axis.
    const double sx = fromWidth > 0.0 ? (to.max.x - to.min.x) / fromWidth : 1.0;
    const double sy = fromHeight > 0.0 ? (to.max.y - to.min.y) / fromHeight : 1.0;
    {
        // The inner block ends this lock before AfterPointsMoved runs the bookkeeping and the
        // handlers.
        const Core::ObjectLock<ShapeLayerImpl> hold(Layer);
        for (ShapePart& part : Parts) {
            for (Point& point : part.Points) {
                point.x = to.min.x + (point.x - from.min.x) * sx;
                point.y = to.min.y + (point.y - from.min.y) * sy;
            }
        }
    }
    // No single part or point moved, hence -1 for both.
    AfterPointsMoved(-1, -1);
}

// Appends to the last part and creates one if the shape has none. A point equal to an existing one
// is logged as an error but still added.
void ShapeObjectImpl::AddPoint(const Point& point) {
    Core::ObjectLock<ShapeLayerImpl> guard(Layer);
    if (Parts.empty())
        Parts.emplace_back();
    ShapePart& part = Parts.back();
    for (const Point& existing : part.Points) {
        if (existing == point) {
            Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                        "ZR::Spatial::Shape::impl::ShapeObjectImpl::AddPoint", SourceFile, __LINE__,
                                        "Point {%f, %f, %f} snaps on the object itself.", point.x, point.y, point.z);
            break;
        }
    }
    const std::size_t n = part.Points.size();
    // In a polygon the new point goes before the last one, so the closing point stays last: A B C
    // A with D added becomes A B C D A, with D at index 3.
    const std::size_t at = LayerBaseKind() == 3 && n >= 2 ? n - 1 : n;
    InsertPoint(Parts.size() - 1, at, point);
    AfterPointsMoved(static_cast<std::int32_t>(Parts.size() - 1), static_cast<std::int32_t>(at));
}

// Throws for an unknown part, but an index past the end just appends. It does no bookkeeping and
// tells no handler; AddPoint calls AfterPointsMoved for that.
void ShapeObjectImpl::InsertPoint(std::size_t part, std::size_t index, const Point& point) {
    if (part >= Parts.size())
        throw std::out_of_range("Part index out of bounds!");
    ShapePart& target = Parts[part];
    // Records and points must have equal counts before the insertion, since both are shifted at
    // the same index; otherwise later points would take over their neighbours' marks.
    if (target.Flags.size() != target.Points.size())
        target.Flags.resize(target.Points.size(), DefaultPointFlags);
    index = std::min(index, target.Points.size());
    target.Points.insert(target.Points.begin() + static_cast<std::ptrdiff_t>(index), point);
    target.Flags.Insert(index, 1, DefaultPointFlags);
}

// The bookkeeping comes first, so handlers are invoked after it has run. A shape without a layer
// has no handlers to tell.
void ShapeObjectImpl::AfterPointsMoved(std::int32_t part, std::int32_t point) {
    GeometryBookkeeping();
    if (Layer != nullptr)
        Layer->PointChangedHandlers.Invoke(this, part, point);
}

void ShapeObjectImpl::ReplaceParts(std::vector<ShapePart> parts) {
    {
        const Core::ObjectLock<ShapeLayerImpl> hold(Layer);
        // While the layer is still inserting, its spatial index is left alone here. The answer is
        // kept so that removal and insertion always come as a pair.
        const bool indexed = Layer != nullptr && !Layer->IsInsertionInProgress();
        // The shape leaves the index while it still has its old points and box, and returns once
        // UpdateBoundingBox has run on the new ones. Swapping the parts first would have the
        // removal work with a box that no longer matches the entry.
        if (indexed)
            Layer->RemoveFromSpatialIndex(this);
        Parts = std::move(parts);
        UpdateBoundingBox();
        if (indexed)
            Layer->InsertIntoSpatialIndex(this);
        GeometryDirty = true;
    }
    // Runs after the lock's block, as do the notifications, which go out once per new part; an
    // empty list sends none.
    MarkModifiedAndUpdate();
    for (std::size_t i = 0; i < Parts.size(); ++i)
        NotifyGeometryChanged(static_cast<std::int32_t>(i));
}

// Moves the shape into another layer. All checks come first, then the removal from the old layer,
// the switch of layer and information, the transfer of values by name, and last the registration
// with the new layer.
void ShapeObjectImpl::SetParent(ShapeLayerImpl* layer) {
    if (layer == nullptr)
        Refuse(Platform::Logger::LevelFatal, __LINE__,
               "Layer cannot be nullptr. Store reference of the object and remove the object from the layer then "
               "you'll have ShapeObject without a parent");
    // Must come before the removal below, or setting the same layer again would take the shape out
    // and append it anew.
    if (layer == Layer)
        return;
    if (layer->Information().BaseKind != Information().BaseKind)
        Refuse(Platform::Logger::LevelError, __LINE__, "Layers are not of same type!");
    if (layer->GetAttributeCount() != static_cast<std::int32_t>(Information().Attributes.GetHeaders().size()))
        Refuse(Platform::Logger::LevelError, __LINE__, "Attribute count does not match the layers!");
    // The previous layer releases its reference; this one keeps the shape alive meanwhile.
    const Core::Ptr<ShapeObjectImpl> keep(this);
    if (Layer != nullptr)
        Layer->RemoveShapeObject(this);
    Core::ObjectLock<ShapeLayerImpl> guard(layer);
    // Values follow the new layer's columns by name.
    std::vector<std::pair<std::string, ::Data::Variant>> values;
    // Names and values are copied now because the slots' headers belong to the old columns, and
    // mapping to the new layer follows. Slots without a header have no name to match and are left
    // out.
    values.reserve(Values.size());
    for (const AttributeValueSlot& slot : Values)
        if (slot.Header)
            values.emplace_back(slot.Header->GetName(), slot.Value);
    // Compared before the assignment below, after which the two would always be equal. With shared
    // information the columns are the same and the values can stay as they are.
    const bool sameInformation = LayerInformation.GetRaw() == layer->m_information.GetRaw();
    Layer = layer;
    LayerInformation = layer->m_information;
    if (!sameInformation) {
        layer->MapAttributeHeaders(this, false);
        AttributeObject& table = Information().Attributes;
        // A value whose column name the new table lacks is dropped. Equal column counts, checked
        // above, do not imply equal names.
        for (const auto& [name, value] : values)
            if (AttributeHeader* header = table.FindAttribute(name))
                SetAttributeValue(header, value, false);
    }
    // Counts the layer's hold on the shape, which has to outlast the local pointer that kept it
    // alive during the move.
    AddReference();
    layer->AppendShape(this);
    layer->RegisterShapeObject(this);
    RefreshStyle();
    layer->CreateLinkedObjects(this);
    layer->MarkModified();
}

// Collects what the spatial index finds for the box. An inverted box gives an empty list, while
// one with equal corners is still searched. The result holds plain pointers and adds no references
// to the shapes.
std::vector<ShapeObjectImpl*> ShapeLayerImpl::GetShapesByExtent(const Box2& box) {
    std::vector<ShapeObjectImpl*> shapes;
    if (box.min.x > box.max.x || box.min.y > box.max.y)
        return shapes;
    const double low[2] = {box.min.x, box.min.y};
    const double high[2] = {box.max.x, box.max.y};
    Index().Search(low, high, [&](ShapeObjectImpl* const& shape) {
        shapes.push_back(shape);
        return true;
    });
    return shapes;
}

} // namespace ZR::Spatial::Shape::impl

/*
 * Holds a shape's parts and keeps the values derived from them in step: the 2-D box, the entry in
 * the layer's spatial index, the modified marks and the change notifications. An edit such as
 * RemovePart locks the layer, takes the shape out of the index, changes the points, recomputes the
 * box and puts the shape back, then runs update expressions and handlers after releasing that
 * lock. While the layer has an insertion in progress the index steps are skipped. Geometry type,
 * area, heights and box tests are computed from the parts on each call, with the base kind from
 * the layer information choosing the rule. The layer pointer may be null once the layer has ended,
 * and locking the shape then throws.
 */
#include <Data/TextForms.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <ZR/Spatial/Shape/ShapeHooks.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/ObjectLock.h>
#include <Data/Exports.h>
#include <Geometry/RingArea.h>
#include <ZR/Spatial/Algorithm/GeometryCore.h>
#include <ZR/Spatial/Exports.h>
#include <ZR/Spatial/Shape/GeometryInstance.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapePartImpl.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

namespace ZR::Spatial::Shape::impl {

using Platform::Logger::AppResult;

namespace {

constexpr const char* SourceFile = "Source/Private/Spatial/Shape/ShapeObjectImpl";
// Start value for the minimum searches, and negated for the maximum searches; numeric_limits::min
// would not do for the latter, as it is the smallest positive normal double.
constexpr double Largest = std::numeric_limits<double>::max();

bool InRange(std::int32_t index, std::size_t count) {
    // The sign test is needed beside the unsigned one: -1 becomes 4294967295, which a large enough
    // 64-bit count would still exceed.
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(index)) < count && index >= 0;
}

// 2-D segments for the box test.
struct Segment {
    double ax, ay, bx, by;
};

bool SegmentsMeet(const Segment& a, const Segment& b) {
    return Geometry::SegmentsMeet({a.ax, a.ay}, {a.bx, a.by}, {b.ax, b.ay}, {b.bx, b.by});
}

// A point on a vertex or an edge counts as inside.
bool RingContainsPoint(const std::vector<Geometry::Point3<double>>& ring, double px, double py) {
    return Algorithm::RingContainsPoint(ring, {px, py}, Algorithm::BoundaryRule::Inside);
}

bool InBox(const ShapeObjectImpl::Box2& box, double x, double y) {
    return x >= box.min.x && x <= box.max.x && y >= box.min.y && y <= box.max.y;
}

// A ring meets the box: a box corner inside the ring, a ring vertex inside the box, or
// a ring edge crossing the box outline.
bool RingMeetsBox(const std::vector<Geometry::Point3<double>>& ring, const ShapeObjectImpl::Box2& box) {
    // The corners run round the box, so side k joins corner k to corner (k + 1) % 4 and side 3
    // closes back to corner 0.
    const double corners[4][2] = {
        {box.min.x, box.min.y}, {box.max.x, box.min.y}, {box.max.x, box.max.y}, {box.min.x, box.max.y}};
    // Catches a box lying wholly inside the ring, where no edge crosses and no ring vertex is in
    // the box.
    for (const auto& corner : corners) {
        if (RingContainsPoint(ring, corner[0], corner[1]))
            return true;
    }
    for (const auto& point : ring) {
        if (InBox(box, point.x, point.y))
            return true;
    }
    // Needed when neither shape holds a corner of the other: a ring over x 0 to 10, y 4 to 6 and a
    // box over x 4 to 6, y 0 to 10 form a cross. Edges join consecutive points without wrapping,
    // so a closing edge is tested here if the ring repeats its first point at the end.
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        const Segment edge{ring[i].x, ring[i].y, ring[i + 1].x, ring[i + 1].y};
        for (int k = 0; k < 4; ++k) {
            const Segment side{corners[k][0], corners[k][1], corners[(k + 1) % 4][0], corners[(k + 1) % 4][1]};
            if (SegmentsMeet(edge, side))
                return true;
        }
    }
    return false;
}

} // namespace

// The layer is kept as a plain pointer, while the layer information is held by a counted one, so
// the geometry type and style stay readable after Layer has become null.
ShapeObjectImpl::ShapeObjectImpl(ShapeLayerImpl* layer, Core::Ptr<MutableShapeLayerInformationImpl> information,
                                 Core::Ptr<ZR::Interfaces::IShapeStyle> style)
    : Style(std::move(style)), Layer(layer), LayerInformation(std::move(information)) {}

ShapeObjectImpl::~ShapeObjectImpl() = default;

// As a destroying delete this runs in place of the usual destructor call, so it must call the
// destructor itself. The block pointer is read first because the member is gone afterwards. A
// shape placed in a block gives back its hold on the block; one without a block frees its own
// memory.
void ShapeObjectImpl::operator delete(ShapeObjectImpl* shape, std::destroying_delete_t) noexcept {
    ObjectBlock* block = shape->m_block;
    shape->~ShapeObjectImpl();
    if (block != nullptr)
        block->Release();
    else
        ::operator delete(static_cast<void*>(shape), sizeof(ShapeObjectImpl));
}

// The slot's memory must be large enough and aligned for a shape. Recording the block is what
// makes the later delete release the block instead of passing a pointer from its middle to the
// global operator delete.
ShapeObjectImpl* ShapeObjectImpl::MakeIn(std::pair<void*, ObjectBlock*> slot, ShapeLayerImpl* layer,
                                         Core::Ptr<MutableShapeLayerInformationImpl> information,
                                         Core::Ptr<ZR::Interfaces::IShapeStyle> style) noexcept {
    auto* shape = new (slot.first) ShapeObjectImpl(layer, std::move(information), std::move(style));
    shape->m_block = slot.second;
    return shape;
}

// Makes the extras on first use. Readers test m_extras instead of calling this, so that merely
// asking for a name or the rule violations allocates nothing.
ShapeObjectImpl::Extras& ShapeObjectImpl::GetExtras() {
    if (!m_extras)
        m_extras = std::make_unique<Extras>();
    return *m_extras;
}

void ShapeObjectImpl::KeepOnlyProperties() {
    if (!m_extras)
        return;
    // The local pointer keeps the properties alive across the reset. SetProperties then makes new
    // extras if there are properties to keep; with none, the shape ends up without extras.
    Core::Ptr<::Data::Interfaces::IProperties> properties = std::move(m_extras->Properties);
    m_extras.reset();
    SetProperties(properties.GetRaw());
}

void ShapeObjectImpl::SetGroup(ShapeGroup* group) {
    // Clearing the group of a shape without extras is already true, so nothing is allocated for
    // it. SetProperties follows the same rule.
    if (group != nullptr || m_extras)
        GetExtras().Group = group;
}

// The reference points either at a shared empty string or into the extras, and in the latter case
// it dies when KeepOnlyProperties drops them.
const std::string& ShapeObjectImpl::GetName() const noexcept {
    static const std::string none;
    return m_extras ? m_extras->Name : none;
}

const std::vector<RuleViolation>& ShapeObjectImpl::GetRuleViolations() const noexcept {
    static const std::vector<RuleViolation> none;
    return m_extras ? m_extras->RuleViolations : none;
}

void ShapeObjectImpl::SetProperties(::Data::Interfaces::IProperties* properties) {
    // An explicit set, even to null, cancels the pending id; otherwise the next GetProperties
    // would build a properties object over the value just set.
    m_pendingId.store(0, std::memory_order_release);
    if (properties != nullptr || m_extras)
        GetExtras().Properties = properties;
}

::Data::Interfaces::IProperties* ShapeObjectImpl::GetProperties() {
    // A nonzero pending id stands for a properties object not made yet, so shapes whose properties
    // are not asked for do not pay for one. The first call builds the object with a single Int32
    // property "id" holding that number.
    if (m_pendingId.load(std::memory_order_acquire) != 0) {
        // Not the shape's own lock, which is its layer's: a shape may outlive its layer.
        static std::mutex making;
        const std::lock_guard lock(making);
        // Tested again under the mutex, since another thread may have built the object while this
        // one waited.
        if (const std::int32_t id = m_pendingId.load(std::memory_order_acquire); id != 0) {
            Core::Ptr<::Data::Interfaces::IProperties> properties;
            if (!Data_CreateProperties(properties.GetAddressOf(), nullptr) || !properties)
                throw std::runtime_error("Cannot create the properties of a shape");
            const auto type = static_cast<std::int32_t>(::Data::Structures::ValueType::Int32);
            properties->RegisterProperty("id", "", type, "", "", false, nullptr);
            const ::Data::Variant value(id);
            properties->SetValue("id", &value, nullptr);
            GetExtras().Properties = properties;
            // Cleared last and with release order: a thread that reads 0 with acquire also sees
            // the finished properties. If creation throws before this, the id stays pending and a
            // later call tries again.
            m_pendingId.store(0, std::memory_order_release);
        }
    }
    return m_extras ? m_extras->Properties.GetRaw() : nullptr;
}

void ShapeObjectImpl::AddReference() noexcept { m_count.fetch_add(1, std::memory_order_relaxed); }

void ShapeObjectImpl::Release() noexcept {
    // The count before the subtraction is compared, so 1 means this was the last reference. The
    // acquire-release order makes writes from threads that released earlier visible before the
    // shape is destroyed. The delete goes through the destroying operator delete above.
    if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

// A shape has no lock of its own: locking it locks its whole layer, and so excludes edits to the
// layer's other shapes as well.
void ShapeObjectImpl::Lock() {
    if (Layer == nullptr) {
        static constexpr const char* message =
            "Standalone ShapeObject cannot be locked! ShapeLayer lifetime already ended";
        Platform::Logger::LogRecord(Platform::Logger::LevelFatal, "ZR::Spatial::Shape::impl::ShapeObjectImpl::Lock",
                                    SourceFile, __LINE__, "%s", message);
        throw std::runtime_error(message);
    }
    Layer->Lock();
}

// Without a layer this reports failure, where Lock and Unlock log a fatal record and throw.
bool ShapeObjectImpl::TryLock() { return Layer != nullptr && Layer->TryLock(); }

void ShapeObjectImpl::Unlock() {
    if (Layer == nullptr) {
        static constexpr const char* message =
            "Standalone ShapeObject cannot be unlocked! ShapeLayer lifetime already ended! If you see this message "
            "then application is already beyond reliable state and should be terminated!";
        Platform::Logger::LogRecord(Platform::Logger::LevelFatal, "ZR::Spatial::Shape::impl::ShapeObjectImpl::Unlock",
                                    SourceFile, __LINE__, "%s", message);
        throw std::runtime_error(message);
    }
    Layer->Unlock();
}

// Throws when the shape has no layer information. LayerBaseKind rests on this, and so do the
// geometry type, IsMulti, GetArea and the later stage of IntersectsBoundingBox.
MutableShapeLayerInformationImpl& ShapeObjectImpl::Information() const {
    if (!LayerInformation)
        Core::detail::ThrowNotAccessible(Core::TypeName<ShapeLayerInformationImpl>());
    return *LayerInformation;
}

std::int32_t ShapeObjectImpl::LayerBaseKind() const {
    return Api::Spatial::GeometryTypes::BaseKindOf(Information().GeometryType);
}

// ---------------------------------------------------------------- parts

ZR::Interfaces::IShapeLayer* ShapeObjectImpl::GetShapeLayer() { return Layer; }

// The caller's pointer must be null on entry, so that an object it already holds is not
// overwritten and leaked; on failure it is left as it was.
bool ShapeObjectImpl::GetPart(std::int32_t index, ZR::Interfaces::IShapePart** out) {
    if (out == nullptr || *out != nullptr || !InRange(index, Parts.size()))
        return false;
    *out = new ShapePartImpl(Parts[static_cast<std::size_t>(index)]);
    return true;
}

const ShapeObjectImpl::Point* ShapeObjectImpl::GetPartPoints(std::int32_t index) { return GetPartPointsConst(index); }

bool ShapeObjectImpl::IsOuterPart(std::int32_t index) const {
    return InRange(index, Parts.size()) && Parts[static_cast<std::size_t>(index)].Hole != 1;
}

// The pointer leads straight into the part's vector, so changing that part's points or erasing
// parts can invalidate it. Null means either a bad index or an empty part, and CountPartPoints
// gives 0 for both.
const ShapeObjectImpl::Point* ShapeObjectImpl::GetPartPointsConst(std::int32_t index) const {
    if (!InRange(index, Parts.size()))
        return nullptr;
    const auto& points = Parts[static_cast<std::size_t>(index)].Points;
    return points.empty() ? nullptr : points.data();
}

std::uint64_t ShapeObjectImpl::CountPartPoints(std::int32_t index) const {
    return InRange(index, Parts.size()) ? Parts[static_cast<std::size_t>(index)].Points.size() : 0;
}

bool ShapeObjectImpl::AddPartPoints(const Point* points, std::int32_t count, bool innerRing) {
    if (points == nullptr || count < 1)
        return false;
    if (Layer != nullptr)
        Layer->MarkModified();
    ShapePart part(points, static_cast<std::size_t>(count));
    if (innerRing)
        part.MarkHole(1);
    // During an insertion the part is just appended under the lock: box, index, update expressions
    // and change handlers are left alone. Otherwise AddPart does all of that for each part.
    if (Layer != nullptr && Layer->IsInsertionInProgress()) {
        const Core::ObjectLock<ShapeLayerImpl> hold(Layer);
        Parts.push_back(std::move(part));
        Layer->MarkModified();
        return true;
    }
    AddPart(part);
    return true;
}

bool ShapeObjectImpl::SetPartPoints(std::int32_t partIndex, const Point* points, std::int32_t n3DPoints,
                                    Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        // The cast turns a negative index into a huge one, so a single comparison rejects both
        // ends; the message then shows -1 as 4294967295.
        if (static_cast<std::uint32_t>(partIndex) >= Parts.size())
            throw std::runtime_error(Core::StringFormat("Part index %u out of bounds %zu",
                                                        static_cast<std::uint32_t>(partIndex), Parts.size()));
        if (n3DPoints <= 0)
            throw std::runtime_error(Core::StringFormat("n3DPoints %d must be positive", n3DPoints));
        Core::CheckNotNull(points);
        const Core::ObjectLock<ShapeLayerImpl> hold(Layer);
        const bool indexed = Layer != nullptr && !Layer->IsInsertionInProgress();
        // The shape leaves the index while Box still has the old bounds and returns once Box
        // matches the new points. The checks above come before this, so a rejected call leaves the
        // index untouched.
        if (indexed)
            Layer->RemoveFromSpatialIndex(this);
        ShapePart& part = Parts[static_cast<std::size_t>(partIndex)];
        part.SetPoints(points, static_cast<std::size_t>(n3DPoints));
        // Box and index follow the new points.
        UpdateBoundingBox();
        if (indexed)
            Layer->InsertIntoSpatialIndex(this);
        if (Layer != nullptr)
            Layer->MarkModified();
        return true;
    });
}

bool ShapeObjectImpl::AddPartObject(ZR::Interfaces::IShapePart* part) {
    Core::CheckNotNull(part);
    return AddPartPoints(part->GetPointsConst(), static_cast<std::int32_t>(part->GetPointCount()), part->IsInnerRing());
}

bool ShapeObjectImpl::RemovePart(std::int32_t index) {
    // A negative index is mapped to Parts.size(), the first invalid one, so the overload below
    // rejects it with its usual error result instead of receiving a wrapped number.
    if (index < 0)
        return RemovePart(static_cast<std::size_t>(Parts.size())).Success;
    return RemovePart(static_cast<std::size_t>(index)).Success;
}

AppResult ShapeObjectImpl::RemovePart(std::size_t index) {
    if (index >= Parts.size())
        return AppResult(Platform::Logger::LevelError, "ZR::Spatial::Shape::impl::ShapeObjectImpl::RemovePart",
                         SourceFile, __LINE__, "Index out of bounds!");
    {
        const Core::ObjectLock<ShapeLayerImpl> hold(Layer);
        const bool indexed = Layer != nullptr && !Layer->IsInsertionInProgress();
        if (indexed)
            Layer->RemoveFromSpatialIndex(this);
        Parts.erase(Parts.begin() + static_cast<std::ptrdiff_t>(index));
        UpdateBoundingBox();
        if (indexed)
            Layer->InsertIntoSpatialIndex(this);
    }
    MarkModifiedAndUpdate();
    // Later parts move down by one after the erase, so no single part index describes the change
    // and -1 is sent. AddPart can name the new last part, because existing indexes stay as they
    // were.
    NotifyGeometryChanged(-1);
    return AppResult(true);
}

void ShapeObjectImpl::AddPart(const ShapePart& part) {
    {
        const Core::ObjectLock<ShapeLayerImpl> hold(Layer);
        Parts.push_back(part);
    }
    // Called after the lock scope of the push has closed; GeometryBookkeeping takes the layer lock
    // again for itself.
    GeometryBookkeeping();
    NotifyGeometryChanged(static_cast<std::int32_t>(Parts.size() - 1));
}

void ShapeObjectImpl::GeometryBookkeeping() {
    {
        const Core::ObjectLock<ShapeLayerImpl> hold(Layer);
        const bool indexed = Layer != nullptr && !Layer->IsInsertionInProgress();
        // The parts may have changed by now, but Box has not, so the removal still sees the bounds
        // from before the edit. UpdateBoundingBox must therefore not run earlier.
        if (indexed)
            Layer->RemoveFromSpatialIndex(this);
        UpdateBoundingBox();
        if (indexed)
            Layer->InsertIntoSpatialIndex(this);
        GeometryDirty = true;
    }
    MarkModifiedAndUpdate();
}

// Callers in this file run this after their own lock scope has closed. Update expressions are
// applied when AutoUpdate is set and Computing is not.
void ShapeObjectImpl::MarkModifiedAndUpdate() {
    Modified = true;
    if (Layer != nullptr)
        Layer->MarkModified();
    if (AutoUpdate && !Computing)
        ApplyUpdateExpressions();
}

void ShapeObjectImpl::RemoveAllParts() {
    {
        const Core::ObjectLock<ShapeLayerImpl> hold(Layer);
        // Removal comes before Box is emptied, as in the other edits. With no points left the
        // shape is not put back; an AddPart outside an insertion enters it again through
        // GeometryBookkeeping.
        if (Layer != nullptr && !Layer->IsInsertionInProgress())
            Layer->RemoveFromSpatialIndex(this);
        Box = Box3::Empty();
        Parts.clear();
    }
    MarkModifiedAndUpdate();
}

bool ShapeObjectImpl::HasPoints() const noexcept {
    for (const ShapePart& part : Parts) {
        if (!part.Points.empty())
            return true;
    }
    return false;
}

// Kind 0 counts points whose first flag is zero, kind 1 those where it is nonzero and kind 2 all
// points; other kinds give 0. First flags of 0, 1, 1 give 1, 2 and 3.
std::size_t ShapeObjectImpl::CountPointsOfKind(std::int32_t kind) const {
    if (kind < 0 || kind > 2)
        return 0;
    std::size_t count = 0;
    for (const ShapePart& part : Parts) {
        if (kind == 2) {
            count += part.Points.size();
            continue;
        }
        for (const PointFlags& flags : part.Flags) {
            if ((flags[0] != 0) == (kind == 1))
                ++count;
        }
    }
    return count;
}

bool ShapeObjectImpl::MarkHeightProfileViolations(bool descending) {
    constexpr double tolerance = static_cast<double>(0.01f);
    bool marked = false;
    for (ShapePart& part : Parts) {
        if (part.Points.size() < 2)
            continue;
        // The reference is the last height that kept the profile, not simply the previous one, so
        // one outlier does not shift the comparison. Descending heights 10, 12, 11 mark both 12
        // and 11, as each is compared with 10. The first point is the start value and its mark is
        // not touched.
        double reference = part.Points[0].z;
        for (std::size_t i = 1; i < part.Points.size(); ++i) {
            const double z = part.Points[i].z;
            const bool keeps = descending ? z <= reference + tolerance : z >= reference + tolerance;
            // Written only where the mark changes, so that unmarked parts keep one shared record.
            const std::uint8_t mark = keeps ? 0 : 1;
            if (std::as_const(part.Flags)[i][4] != mark)
                part.Flags[i][4] = mark;
            if (keeps)
                reference = z;
            else
                marked = true;
        }
    }
    return marked;
}

void ShapeObjectImpl::UpdateBoundingBox() {
    // Starting inverted lets the first point set all four bounds: (2, 5) and (4, 1) give min (2,
    // 1) and max (4, 5). Without points the box stays inverted, with min above max. Z is held at
    // 0, so heights must be read through GetMinZ and GetMaxZ.
    Box.min = {Largest, Largest, 0.0};
    Box.max = {-Largest, -Largest, 0.0};
    for (const ShapePart& part : Parts) {
        for (const Point& point : part.Points) {
            if (point.x < Box.min.x)
                Box.min.x = point.x;
            if (point.y < Box.min.y)
                Box.min.y = point.y;
            if (point.x > Box.max.x)
                Box.max.x = point.x;
            if (point.y > Box.max.y)
                Box.max.y = point.y;
        }
    }
    // The box's bounds are the points' own, compared as the extent compares them.
    if (Layer != nullptr)
        Layer->ExtendExtentByBox({{Box.min.x, Box.min.y}, {Box.max.x, Box.max.y}});
}

// A cheap test that can say yes but not a final no: either the shape's whole box lies in the query
// box, or some point does. An edge passing through without a point inside is left to
// IntersectsBoundingBox.
bool ShapeObjectImpl::QuickIntersectsBoundingBox(const Box2& box) const {
    if (InBox(box, Box.min.x, Box.min.y) && InBox(box, Box.max.x, Box.max.y))
        return true;
    for (const ShapePart& part : Parts) {
        for (const Point& point : part.Points) {
            if (InBox(box, point.x, point.y))
                return true;
        }
    }
    return false;
}

bool ShapeObjectImpl::IntersectsBoundingBox(const Box2& box) const {
    if (QuickIntersectsBoundingBox(box))
        return true;
    const std::int32_t kind = LayerBaseKind();
    if (kind == 3) {
        const Structures::_SYMBOL& fill = Information().Style->GetStyleRecord()->Symbols[Structures::_STYLE::Fill];
        // The interior counts only if the fill is enabled and shown; an unfilled polygon is met by
        // its outline alone, through the edge test further down.
        if (fill.Enable && fill.Show) {
            bool found = false;
            bool holeCovers = false;
            for (const ShapePart& part : Parts) {
                if (part.Hole != 1) {
                    if (RingMeetsBox(part.Points, box))
                        found = true;
                } else if (RingContainsPoint(part.Points, box.min.x, box.min.y) &&
                           RingContainsPoint(part.Points, box.max.x, box.min.y) &&
                           RingContainsPoint(part.Points, box.max.x, box.max.y) &&
                           RingContainsPoint(part.Points, box.min.x, box.max.y)) {
                    // All four corners in one hole mean the box sees no fill there. With an outer
                    // ring over 0 to 100, a hole over 40 to 60 and a box over 45 to 55, the outer
                    // ring is met but the hole cancels it.
                    holeCovers = true;
                    break;
                }
            }
            if (found && !holeCovers)
                return true;
        }
    }
    if (kind == 2 || kind == 3) {
        // The four sides and both diagonals of the box. Polygons reach this test too, so a box
        // inside a hole still meets the shape when it touches the hole's edge.
        const Segment tests[6] = {
            {box.min.x, box.min.y, box.max.x, box.min.y}, {box.min.x, box.min.y, box.max.x, box.max.y},
            {box.min.x, box.min.y, box.min.x, box.max.y}, {box.min.x, box.max.y, box.max.x, box.max.y},
            {box.min.x, box.max.y, box.max.x, box.min.y}, {box.max.x, box.min.y, box.max.x, box.max.y}};
        for (const ShapePart& part : Parts) {
            for (std::size_t i = 0; i + 1 < part.Points.size(); ++i) {
                const Segment edge{part.Points[i].x, part.Points[i].y, part.Points[i + 1].x, part.Points[i + 1].y};
                for (const Segment& test : tests) {
                    if (SegmentsMeet(edge, test))
                        return true;
                }
            }
        }
    }
    return false;
}

void ShapeObjectImpl::NotifyGeometryChanged(std::int32_t partIndex) {
    if (Layer != nullptr)
        Layer->PointChangedHandlers.Invoke(this, partIndex, -1);
}

void ShapeObjectImpl::NotifyShapeInserted() {
    if (Layer != nullptr)
        Layer->ShapeChangedHandlers.Invoke(this);
}

// ---------------------------------------------------------------- measures and types

std::uint32_t ShapeObjectImpl::GetGeometryType() const {
    const bool multi = IsMulti();
    // The multi form is the single form plus 3, and an unknown base kind gives 0.
    switch (LayerBaseKind()) {
    case 1: return multi ? 4 : 1;
    case 2: return multi ? 5 : 2;
    case 3: return multi ? 6 : 3;
    default: return 0;
    }
}

std::uint32_t ShapeObjectImpl::GetZFlag() const {
    const double maxZ = GetMaxZ(), minZ = GetMinZ();
    // Both ends are needed: heights from -2 to 0 have a maximum of 0, yet the minimum shows there
    // is a Z. The flag is added to the type, so a single polygon with heights gives 0x1003.
    return !(maxZ == 0.0) || !(minZ == 0.0) ? 0x1000u : 0u;
}

std::uint32_t ShapeObjectImpl::GetGeometryTypeWithZ() const { return GetGeometryType() + GetZFlag(); }

// What counts as several depends on the kind: points are counted over all parts, polygons by their
// outer rings, and the rest by parts. A polygon with one outer ring and two holes is therefore
// single although it has three parts.
bool ShapeObjectImpl::IsMulti() const {
    switch (LayerBaseKind()) {
    case 1: {
        std::size_t points = 0;
        for (const ShapePart& part : Parts)
            points += part.Points.size();
        return points > 1;
    }
    case 3: {
        std::size_t outer = 0;
        for (const ShapePart& part : Parts)
            outer += part.Hole != 1 ? 1 : 0;
        return outer > 1;
    }
    default: return Parts.size() > 1;
    }
}

double ShapeObjectImpl::GetArea() const {
    if (LayerBaseKind() != 3)
        return 0.0;
    double area = 0.0;
    for (const ShapePart& part : Parts) {
        const auto& p = part.Points;
        // Only closed rings of more than two points count.
        if (p.size() <= 2 || !(p.front() == p.back()))
            continue;
        // Taken about the first point: far from the origin (degrees, national grids) the
        // products would otherwise cancel away the digits of a small ring's area.
        const double ring = Geometry::RingArea(p.data(), p.size(), true);
        // Rings with Hole 0 add and the others subtract, so a 10 by 10 outer ring with a 2 by 2
        // hole gives 100 - 4 = 96. The roles must be set beforehand, since nesting is not examined
        // here.
        area += part.Hole == 0 ? ring : -ring;
    }
    return area;
}

double ShapeObjectImpl::GetMaxZ() const {
    // The first part alone decides whether there are heights: if it is empty the result is 0,
    // whatever later parts hold. GetMinZ and GetMeanZ share this rule.
    if (Parts.empty() || Parts[0].Points.empty())
        return 0.0;
    double value = -Largest;
    for (const ShapePart& part : Parts) {
        for (const Point& point : part.Points) {
            if (point.z > value)
                value = point.z;
        }
    }
    return value;
}

double ShapeObjectImpl::GetMinZ() const {
    if (Parts.empty() || Parts[0].Points.empty())
        return 0.0;
    double value = Largest;
    for (const ShapePart& part : Parts) {
        for (const Point& point : part.Points) {
            if (point.z < value)
                value = point.z;
        }
    }
    return value;
}

double ShapeObjectImpl::GetMeanZ() const {
    if (Parts.empty() || Parts[0].Points.empty())
        return 0.0;
    double sum = 0.0;
    std::size_t count = 0;
    for (const ShapePart& part : Parts) {
        for (const Point& point : part.Points)
            sum += point.z;
        count += part.Points.size();
    }
    // The check on the first part guarantees a count of at least 1. The mean is per stored point,
    // so the repeated closing point of a ring weighs twice: heights 3, 0, 0, 3 give 1.5.
    return sum / static_cast<double>(count);
}

std::int32_t ShapeObjectImpl::GetIndex() const {
    // A shape without a layer has no position and gives -1.
    return Layer == nullptr ? -1 : static_cast<std::int32_t>(Layer->PositionOf(this));
}

// No exception leaves this call; a bad out pointer or a failed creation gives false. The caller's
// pointer is set as the last step, and Detach hands over the reference, which the caller must
// release.
bool ShapeObjectImpl::GetBoundingBox(ZR::Interfaces::IBoundingBox3d** out) {
    try {
        Core::CheckOutPointer(out);
        Core::Ptr<ZR::Interfaces::IBoundingBox3d> box;
        if (!ZRSpatial_CreateBoundingBox3d(box.GetAddressOf()) || !box)
            return false;
        box->SetBox(&Box);
        *out = box.Detach();
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace ZR::Spatial::Shape::impl

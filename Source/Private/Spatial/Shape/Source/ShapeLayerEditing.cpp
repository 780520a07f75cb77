// Removal of shapes and layer links, geometry type change and cropping, copies,
// emptying and the attribute export of the in-memory layer.
#include <ZR/Spatial/Algorithm/ShapeGeometry.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>

#include <Core/LogRecord.h>
#include <Core/ReplaceFile.h>
#include <Data/Exports.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace ZR::Spatial::Shape::impl {

using Platform::Logger::AppResult;
namespace GeometryTypes = Api::Spatial::GeometryTypes;

namespace {

constexpr const char* SourceFile = "Source/Private/Spatial/Shape/ShapeLayerEditing";

std::string FunctionName(const char* operation) {
    return std::string("ZR::Spatial::Shape::impl::ShapeLayerImpl::") + operation;
}

// The caller passes its own __LINE__, so the result names the place of the failure and not this
// helper. The pointer taken from FunctionName() is valid only until the AppResult constructor
// returns.
template <class... Args>
AppResult Failure(std::int32_t level, const char* operation, std::int32_t line, const char* format,
                  const Args&... args) {
    return AppResult(level, FunctionName(operation).c_str(), SourceFile, line, format, args...);
}

void Log(std::int32_t level, const char* operation, std::int32_t line, const std::string& message) {
    Platform::Logger::LogRecord(level, FunctionName(operation).c_str(), SourceFile, line, "%s", message);
}

// Edges count as inside, so a point that CropShapeObject() has clamped onto an edge lies in the
// box. A NaN coordinate fails the comparisons and counts as outside.
bool InBox(const ShapeLayerImpl::Box2& box, double x, double y) {
    return x >= box.min.x && x <= box.max.x && y >= box.min.y && y <= box.max.y;
}

// Erases every occurrence of a shape from a list.
void EraseAll(std::vector<ShapeObjectImpl*>& list, const ShapeObjectImpl* shape) {
    list.erase(std::remove(list.begin(), list.end(), shape), list.end());
}

// Height at a new position from two points, weighted by inverse planar distance; a
// point at the position gives its own height.
double InverseDistanceHeight(const Geometry::Point3<double>& a, const Geometry::Point3<double>& b, double x, double y) {
    const double da = std::hypot(a.x - x, a.y - y);
    const double db = std::hypot(b.x - x, b.y - y);
    if (da == 0.0)
        return a.z;
    if (db == 0.0)
        return b.z;
    // Heights 10 at distance 1 and 20 at distance 3 give (10/1 + 20/3) / (1/1 + 1/3) = 12.5. The
    // two tests above keep the divisors from being zero.
    return (a.z / da + b.z / db) / (1.0 / da + 1.0 / db);
}

// One field of the attribute export: quoted when it holds the separator, a quote or
// a line break, quotes doubled.
std::string CsvField(const std::string& text) {
    // The text a;b becomes "a;b" with quotes around it, and 5" pipe becomes "5"" pipe". Text
    // without special characters is returned as it is.
    if (text.find_first_of(";\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// The property list is flat: key, value, key, value. Turned into a map, a repeated key keeps its
// last value. A header whose properties cannot be read gives an empty map.
std::unordered_map<std::string, std::int32_t> PropertiesOf(AttributeHeader* header) {
    std::unordered_map<std::string, std::int32_t> properties;
    Core::Ptr<::Data::Interfaces::IVariantList> list;
    if (!header->GetProperties(list.GetAddressOf(), nullptr) || !list)
        return properties;
    // The test on i + 1 drops a key without a value: of 5 entries the pairs 0/1 and 2/3 are read
    // and entry 4 is ignored. It also works for a count of 0, where an unsigned count - 1 would
    // wrap around.
    for (std::uint64_t i = 0; i + 1 < list->GetCount(); i += 2) {
        ::Data::Variant key, value;
        list->GetAt(i, &key);
        list->GetAt(i + 1, &value);
        properties[key.ToString()] = static_cast<std::int32_t>(value.ToInt64());
    }
    return properties;
}

// Adds to the target key by key; properties that the source lacks stay as they are in the target.
void CopyProperties(AttributeHeader* source, AttributeHeader* target) {
    for (const auto& [key, value] : PropertiesOf(source))
        target->SetProperty(key, value);
}

} // namespace

// ---------------------------------------------------------------- layer links

AppResult ShapeLayerImpl::AddNewShapeLink(ShapeLayerImpl* layer, LinkInsertHandler onInsert) {
    // The handler makes the counterpart of a shape in the dependent layer, and the link stores the
    // create, update and remove actions that later edits go through. Null, the layer itself and an
    // empty handler are refused before anything changes.
    if (layer == nullptr)
        return Failure(Platform::Logger::LevelError, "AddNewShapeLink", __LINE__, "Nullptr!");
    if (layer == this)
        return Failure(Platform::Logger::LevelError, "AddNewShapeLink", __LINE__,
                       "Cannot link shape layer with itself!");
    if (!onInsert)
        return Failure(Platform::Logger::LevelError, "AddNewShapeLink", __LINE__, "OnGeometryInsert not implemented!");
    LayerLink link;
    link.Layer = Core::Ptr<ShapeLayerImpl>(layer);
    link.Create = onInsert;
    // An update replaces the linked object instead of editing it: the old one is removed and a new
    // one is created from the source. The target layer is read first, since the removal may
    // release linked.
    link.Update = [this](ShapeObjectImpl* source, ShapeObjectImpl* linked) {
        ShapeLayerImpl* target = linked != nullptr ? linked->Layer : nullptr;
        if (target == nullptr)
            return;
        // Held over both steps, so that other threads taking this lock do not find the target
        // without the counterpart. RemoveShapeObject() takes the same lock again on this thread,
        // so m_lock has to be recursive.
        std::lock_guard guard(target->m_lock);
        ExecuteOnGeometryRemove(source, linked);
        ExecuteOnGeometryInsert(source, target);
    };
    // Works on the layer the object is in at the time of the call. An object that has already been
    // detached has no layer and is left alone.
    link.Remove = [](ShapeObjectImpl* linked) {
        if (linked == nullptr || linked->Layer == nullptr)
            return;
        ShapeLayerImpl* target = linked->Layer;
        std::lock_guard guard(target->m_lock);
        target->RemoveShapeObject(linked);
    };
    layer->m_parentLayer = this;
    // A dependent layer that already has shapes is linked without creating objects.
    if (layer->m_shapes.empty()) {
        for (ShapeObjectImpl* shape : m_shapes) {
            // The handler may return null, and the shape then simply has no counterpart. Otherwise
            // both directions are recorded, because ExecuteOnGeometryRemove() checks LinkSource
            // before it removes anything.
            if (ShapeObjectImpl* created = onInsert(shape, layer)) {
                created->GetExtras().LinkSource = shape;
                shape->GetExtras().LinkedShapes.push_back(created);
            }
        }
    }
    m_links.push_back(std::move(link));
    Log(Platform::Logger::LevelInfo, "AddNewShapeLink", __LINE__,
        Core::StringFormat("%s linked with %s", Information().Name, layer->Information().Name));
    return AppResult(true);
}

AppResult ShapeLayerImpl::RemoveLayerLink(ShapeLayerImpl* layer) {
    if (layer == nullptr)
        return Failure(Platform::Logger::LevelError, "RemoveLayerLink", __LINE__, "Nullptr!");
    if (m_links.empty())
        return Failure(Platform::Logger::LevelError, "RemoveLayerLink", __LINE__,
                       "No links exist for current layer [%s], Link layer: [%s]!", Information().Name,
                       layer->Information().Name);
    auto found = std::find_if(m_links.begin(), m_links.end(),
                              [&](const LayerLink& link) { return link.Layer.GetRaw() == layer; });
    if (found == m_links.end())
        return Failure(Platform::Logger::LevelError, "RemoveLayerLink", __LINE__,
                       "Link [%s] does not exist in current layer [%s]!", layer->Information().Name,
                       Information().Name);
    // The dependent layer keeps its shapes; what goes is its parent pointer and the entries for
    // its objects in the shapes of this layer. The layer is used before the link is erased,
    // because the link's Ptr might hold the last reference to it.
    layer->m_parentLayer = nullptr;
    for (ShapeObjectImpl* shape : m_shapes) {
        if (shape->FindExtras() == nullptr)
            continue;
        auto& linked = shape->GetExtras().LinkedShapes;
        linked.erase(std::remove_if(linked.begin(), linked.end(),
                                    [&](const ShapeObjectImpl* object) { return object->Layer == layer; }),
                     linked.end());
    }
    m_links.erase(found);
    return AppResult(true);
}

// Runs the create handler of the link to one given layer, for a shape of this layer. A layer
// without a link is no error: nothing is created and the call still succeeds.
AppResult ShapeLayerImpl::ExecuteOnGeometryInsert(ShapeObjectImpl* shape, ShapeLayerImpl* layer) {
    if (shape == nullptr)
        return Failure(Platform::Logger::LevelError, "ExecuteOnGeometryInsert", __LINE__, "pObject nullptr!");
    if (shape->Layer != this)
        return Failure(Platform::Logger::LevelError, "ExecuteOnGeometryInsert", __LINE__,
                       "Invalid object! Doesn't belong to current layer!");
    for (const LayerLink& link : m_links) {
        if (link.Layer.GetRaw() != layer || !link.Create)
            continue;
        if (ShapeObjectImpl* created = link.Create(shape, layer)) {
            created->GetExtras().LinkSource = shape;
            shape->GetExtras().LinkedShapes.push_back(created);
        }
    }
    return AppResult(true);
}

// Removes one counterpart of a shape. The checks demand that linked names shape as its source and
// that this layer has no parent itself, so the call works only from the top of a chain of links.
AppResult ShapeLayerImpl::ExecuteOnGeometryRemove(ShapeObjectImpl* shape, ShapeObjectImpl*& linked) {
    if (shape == nullptr)
        return Failure(Platform::Logger::LevelError, "ExecuteOnGeometryRemove", __LINE__, "pObject nullptr!");
    if (linked == nullptr)
        return Failure(Platform::Logger::LevelError, "ExecuteOnGeometryRemove", __LINE__, "pObjectLink nullptr!");
    if (linked->GetLinkSource() != shape)
        return Failure(Platform::Logger::LevelError, "ExecuteOnGeometryRemove", __LINE__,
                       "pObject is not linked with pObjectLink!");
    if (m_parentLayer != nullptr)
        return Failure(Platform::Logger::LevelError, "ExecuteOnGeometryRemove", __LINE__,
                       "Function call is only valid on parent layers!");
    // The entry goes before the object does, or LinkedShapes would be left with a pointer to a
    // released shape.
    EraseAll(shape->GetExtras().LinkedShapes, linked);
    // Only the link of the layer that holds the object removes it: once removed, the
    // object may be gone, and no other link may touch it.
    ShapeLayerImpl* owner = linked->Layer;
    for (const LayerLink& link : m_links) {
        if (link.Layer.GetRaw() == owner && link.Layer->m_parentLayer == this && link.Remove) {
            link.Remove(linked);
            break;
        }
    }
    return AppResult(true);
}

// ---------------------------------------------------------------- removal

AppResult ShapeLayerImpl::RemoveShapeObject(std::int32_t index, bool renumber) {
    // The range check also catches the -1 that the pointer overload passes for a shape it did not
    // find. With renumber false, the shapes behind the removed one keep outdated positions until
    // the caller renumbers them.
    std::lock_guard guard(m_lock);
    if (index < 0 || static_cast<std::size_t>(index) >= m_shapes.size())
        return Failure(Platform::Logger::LevelError, "RemoveShapeObject", __LINE__, "Index out of bounds");
    return DetachShapeAt(static_cast<std::size_t>(index), true, renumber, true);
}

// Takes one shape out of the layer's records: index, list, selection, paste lists, links and
// group. The caller holds m_lock and passes a valid position. With erase false the entry stays in
// m_shapes and the caller has to close the gap; with unindex false the caller has to clear or
// rebuild the spatial index. A missing counterpart shows in the result, but the shape is removed
// all the same.
AppResult ShapeLayerImpl::DetachShapeAt(std::size_t position, bool erase, bool renumber, bool unindex,
                                        std::vector<ShapeObjectImpl*>* detached) {
    ShapeObjectImpl* shape = m_shapes[position];
    MarkStructureChanged();
    if (shape->Layer != nullptr) {
        // Handlers run first, while the shape still has its layer, its position and its place in
        // the list.
        shape->Layer->ShapeRemovingHandlers.Invoke(shape);
        // Nothing selected and no one else holding the shape: its marks die with it.
        if (!shape->Layer->m_selection.Empty() || !shape->HasOneReference())
            shape->Layer->DeselectShapeObject(shape);
    }
    if (shape->FindExtras() != nullptr)
        shape->GetExtras().LinkedShapes.clear();
    if (unindex && !shape->Parts.empty())
        RemoveFromSpatialIndex(shape);
    if (erase)
        m_shapes.erase(m_shapes.begin() + static_cast<std::ptrdiff_t>(position));
    shape->Position = ShapeObjectImpl::NoPosition;
    // Erasing position 2 of 5 moves the shapes at 3 and 4 down to 2 and 3, so numbering from
    // position onward covers all that moved.
    if (erase && renumber)
        Renumber(position);
    if (m_selection.Contains(shape)) {
        Log(Platform::Logger::LevelWarn, "RemoveShapeObject", __LINE__,
            Core::StringFormat("Item was removed from selection [%s]!", Information().Name));
        m_selection.Remove(shape);
    }
    // The paste lists hold plain pointers, so the shape has to leave them before its reference is
    // released below. EraseAll() also covers a shape that is listed more than once.
    if (std::find(m_copyList.begin(), m_copyList.end(), shape) != m_copyList.end()) {
        Log(Platform::Logger::LevelWarn, "RemoveShapeObject", __LINE__,
            Core::StringFormat("Item was removed from copy operation and it won't be pasted on paste operation [%s]!",
                               Information().Name));
        EraseAll(m_copyList, shape);
    }
    if (std::find(m_cutList.begin(), m_cutList.end(), shape) != m_cutList.end()) {
        Log(Platform::Logger::LevelWarn, "RemoveShapeObject", __LINE__,
            Core::StringFormat("Item was removed from cut operation and it won't be pasted on paste operation [%s]!",
                               Information().Name));
        EraseAll(m_cutList, shape);
    }
    AppResult result(true);
    // Copies: a remove handler may change the link list.
    const std::vector<LayerLink> links = m_links;
    for (const LayerLink& link : links) {
        ShapeObjectImpl* linked = shape->GetLinkObject(link.Layer.GetRaw());
        if (linked == nullptr) {
            // The failure is kept for the return value, and the remaining links are still handled.
            result = Failure(Platform::Logger::LevelError, "RemoveShapeObject", __LINE__,
                             "ShapeLayer linking: Index out of bounds!");
            continue;
        }
        if (link.Remove)
            link.Remove(linked);
        // An object the handler left in place no longer names the removed shape.
        if (ShapeObjectImpl* left = shape->GetLinkObject(link.Layer.GetRaw()))
            left->GetExtras().LinkSource = nullptr;
    }
    if (shape->GetGroup() != nullptr)
        shape->GetGroup()->RemoveShapeFromGroup(shape);
    // From here on the shape belongs to no layer. The layer's reference either passes to the
    // caller through detached, and the caller then has to release it, or it is dropped here, after
    // which the shape may no longer exist.
    shape->Layer = nullptr;
    if (detached != nullptr)
        detached->push_back(shape);
    else
        shape->Release();
    m_modified = 1;
    return result;
}

// Searches the list itself, so the result does not depend on the position stored in the shape. A
// shape that is not in the list gives -1 and with it the out-of-bounds failure.
AppResult ShapeLayerImpl::RemoveShapeObject(ShapeObjectImpl* shape) {
    std::lock_guard guard(m_lock);
    const auto found = std::find(m_shapes.begin(), m_shapes.end(), shape);
    const std::int32_t index = found == m_shapes.end() ? -1 : static_cast<std::int32_t>(found - m_shapes.begin());
    AppResult result = RemoveShapeObject(index, true);
    m_modified = 1;
    return result;
}

void ShapeLayerImpl::RemoveShapeObjects(const std::vector<ShapeObjectImpl*>& shapes) {
    RemoveShapeObjects(shapes, IndexAfterRemoval::Packed);
}

void ShapeLayerImpl::RemoveShapeObjects(const std::vector<ShapeObjectImpl*>& shapes, IndexAfterRemoval index) {
    RemoveShapeObjects(shapes, index, nullptr);
}

// The removed shapes are not released in this form: each entry added to detached carries the
// layer's reference over to the caller.
void ShapeLayerImpl::RemoveShapeObjects(const std::vector<ShapeObjectImpl*>& shapes, IndexAfterRemoval index,
                                        std::vector<ShapeObjectImpl*>& detached) {
    RemoveShapeObjects(shapes, index, &detached);
}

// Positions are read up front and worked off from highest to lowest, so erasing one entry does not
// shift those still to come: 2, 5, 7 are removed as 7, 5, 2. Null entries and shapes of other
// layers get -1, end up last and are skipped.
void ShapeLayerImpl::RemoveShapeObjects(const std::vector<ShapeObjectImpl*>& shapes, IndexAfterRemoval index,
                                        std::vector<ShapeObjectImpl*>* detached) {
    std::lock_guard guard(m_lock);
    std::vector<std::pair<std::int64_t, ShapeObjectImpl*>> ordered;
    ordered.reserve(shapes.size());
    // A shape of another layer has no position here: its own layer's position could equal one
    // of ours and make ours look listed twice.
    for (ShapeObjectImpl* shape : shapes)
        ordered.emplace_back(shape != nullptr && shape->Layer == this ? PositionOf(shape) : -1, shape);
    // Callers often list shapes in layer order: strictly rising positions are reversed.
    if (std::adjacent_find(ordered.begin(), ordered.end(),
                           [](const auto& a, const auto& b) { return a.first >= b.first; }) == ordered.end())
        std::reverse(ordered.begin(), ordered.end());
    else
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
    // Without remove listeners or links nothing looks at the layer between two removals:
    // the list closes its gaps once and, for many shapes, the index is packed anew.
    const bool together = ShapeRemovingHandlers.Empty() && m_links.empty();
    // In a layer of 1000 shapes, 125 removals reach the limit (125 * 8 = 1000) and the index is
    // packed anew, while with 124 each shape is taken out of it singly. Cleared avoids the single
    // removals at any count, provided that nothing listens and no links exist.
    const bool repack = together && (index == IndexAfterRemoval::Cleared || shapes.size() * 8 >= m_shapes.size());
    std::vector<bool> removed(together ? m_shapes.size() : 0, false);
    ForgetListedShapes(ordered);
    std::int64_t previous = -1;
    for (const auto& [position, shape] : ordered) {
        // A shape listed twice is removed once (its second entry would name a freed shape or,
        // after the list closed up, its neighbour).
        if (position >= 0 && position == previous)
            continue;
        previous = position;
        if (shape == nullptr || shape->Layer != this || position < 0) {
            Failure(Platform::Logger::LevelError, "RemoveShapeObjects", __LINE__,
                    "Object does not belong to the current layer!");
            continue;
        }
        // When the removals run together, the entry stays in m_shapes and is only marked in
        // removed. Taking the shape out of the index is left out when the whole index is cleared
        // or rebuilt afterwards.
        DetachShapeAt(static_cast<std::size_t>(position), !together, false, !repack, detached);
        if (together)
            removed[static_cast<std::size_t>(position)] = true;
    }
    if (together) {
        // Moves the kept pointers forward in one pass and in their old order: with position 1 of
        // a, b, c, d removed, c and d move to 1 and 2 and the size becomes 3. An entry is never
        // written behind the one being read, so no second list is needed.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < m_shapes.size(); ++i)
            if (!removed[i])
                m_shapes[kept++] = m_shapes[i];
        m_shapes.resize(kept);
    }
    // DetachShapeAt() ran without renumbering, so the positions are outdated up to this point.
    Renumber(0);
    // During a bulk insertion the index is rebuilt at its end.
    if (repack && (m_inserting || index == IndexAfterRemoval::Cleared))
        ClearSpatialIndex();
    else if (repack)
        RebuildSpatialIndex();
    m_modified = 1;
}

// Sends the shapes through the single removal path, so remove handlers and links run for each of
// them. The groups are emptied first.
void ShapeLayerImpl::RemoveShapeObjectsOneByOne() {
    m_groups.ForEach([](ShapeGroup& group) {
        // Iterates over a copy, so that RemoveShapeFromGroup() may change Members meanwhile.
        for (ShapeObjectImpl* member : std::vector<ShapeObjectImpl*>(group.Members))
            group.RemoveShapeFromGroup(member);
    });
    // The starting count bounds the loop even if a handler inserts shapes, and the test for an
    // empty list covers a handler that removes further ones.
    const std::size_t count = m_shapes.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (m_shapes.empty())
            break;
        RemoveShapeObject(m_shapes.front());
    }
}

// ---------------------------------------------------------------- geometry type change and cropping

AppResult ShapeLayerImpl::ChangeShapeTypeTo(std::int32_t code) {
    MutableShapeLayerInformationImpl& information = Information();
    const std::int32_t old = information.GeometryType;
    // Asking for the present type counts as a failure, though only at info level, and leaves the
    // layer untouched.
    if (code == old)
        return Failure(Platform::Logger::LevelInfo, "ChangeShapeType", __LINE__, "ShapeLayer is already the same type");
    Log(Platform::Logger::LevelInfo, "ChangeShapeType", __LINE__,
        Core::StringFormat("Changing geometry type from [%s] to [%s]", GeometryTypeNameWithFlags(old),
                           GeometryTypeNameWithFlags(code)));
    // Depends on the old BaseKind, so it has to run before the fields below are changed. A square
    // stored as 5 points, the last equal to the first, keeps 4 when the layer changes to another
    // kind. A type change within kind 3 leaves the rings closed.
    if (GeometryTypes::BaseKindOf(old) != GeometryTypes::BaseKindOf(code) && information.BaseKind == 3) {
        // Rings lose their closing point; points are never added.
        for (ShapeObjectImpl* shape : m_shapes) {
            for (ShapePart& part : shape->Parts) {
                if (part.Points.empty())
                    continue;
                part.Points.pop_back();
                if (!part.Flags.empty())
                    part.Flags.pop_back();
            }
            shape->GeometryDirty = true;
        }
    }
    // The two fields have to change together: CropShapeObject() decides by BaseKind whether a part
    // is a closed ring.
    information.GeometryType = code;
    information.BaseKind = GeometryTypes::BaseKindOf(code);
    m_modified = 1;
    return AppResult(true);
}

AppResult ShapeLayerImpl::IsGeometryStrictlyInBoundingBox(const Box2& box, std::vector<ShapeObjectImpl*>& inside,
                                                          std::vector<ShapeObjectImpl*>& outside,
                                                          std::vector<ShapeObjectImpl*>& crossing) {
    // Sorts the shapes by how many of their points lie in the box. Success means that nothing lies
    // outside, and the three lists are then possibly all empty, because the extent test returns
    // before filling them. A failure at info level means that outside or crossing has entries.
    inside.clear();
    outside.clear();
    crossing.clear();
    // This shortcut relies on the stored extent being current, which is why CropGeometry()
    // recalculates it before the call.
    const Box2& extent = Information().LayerExtent;
    if (InBox(box, extent.min.x, extent.min.y) && InBox(box, extent.max.x, extent.max.y))
        return AppResult(true);
    for (ShapeObjectImpl* shape : m_shapes) {
        const auto& b = shape->Box;
        // The box test settles shapes that are clearly apart without looking at their points.
        // Boxes that only share an edge go on to the count.
        if (box.max.x < b.min.x || b.max.x < box.min.x || box.max.y < b.min.y || b.max.y < box.min.y ||
            shape->Parts.empty()) {
            outside.push_back(shape);
            continue;
        }
        std::size_t in = 0, all = 0;
        for (const ShapePart& part : shape->Parts) {
            for (const Point& point : part.Points)
                in += InBox(box, point.x, point.y) ? 1 : 0;
            all += part.Points.size();
        }
        // Tested before in == all, because a shape whose parts have no points has 0 for both and
        // belongs with the outside ones. For a box from 0 to 10, the points (5,5) and (15,5) give
        // 1 of 2, so that shape is crossing.
        if (in == 0)
            outside.push_back(shape);
        else if (in == all)
            inside.push_back(shape);
        else
            crossing.push_back(shape);
    }
    if (!outside.empty() || !crossing.empty())
        return Failure(Platform::Logger::LevelInfo, "IsGeometryStrictlyInBoundingBox", __LINE__,
                       "Number of objects outside of BB(%d); Number of objects intersecting BB(%d); Number of "
                       "objects in BB(%d)",
                       static_cast<int>(outside.size()), static_cast<int>(crossing.size()),
                       static_cast<int>(inside.size()));
    return AppResult(true);
}

AppResult ShapeLayerImpl::CropShapeObject(ShapeObjectImpl* shape, const Box2& box) {
    // Pulls the ends of each run of outside points onto the box and drops the points between them,
    // part by part. With a box from 0 to 10 and a ring going from (5,5) through (15,5), (20,6) and
    // (15,8) back inside, (15,5) and (15,8) become (10,5) and (10,8), and (20,6) is dropped.
    if (shape == nullptr)
        return Failure(Platform::Logger::LevelError, "CropShapeObject", __LINE__, "Nullptr!");
    const bool polygon = Information().BaseKind == 3;
    // Out of the index under its old box before the points change (a shape without
    // points is never looked for there).
    ShapeLayerImpl* owner = shape->Layer;
    // Decided once for both ends of the method, so that taking the shape out of the index and
    // putting it back stay paired.
    const bool indexed = owner != nullptr && !owner->IsInsertionInProgress();
    if (indexed)
        owner->RemoveFromSpatialIndex(shape);
    for (ShapePart& part : shape->Parts) {
        auto& points = part.Points;
        auto& flags = part.Flags;
        // Points and flags are removed in step from here on, so there has to be one flag per point
        // first.
        if (flags.size() != points.size())
            flags.resize(points.size(), DefaultPointFlags);
        // The closing point is set aside, since the neighbour search below wraps from the last
        // point to the first and needs them to be distinct. It is added again at the end from the
        // new first point, which cropping may have moved.
        if (polygon && !points.empty()) {
            points.pop_back();
            flags.pop_back();
        }
        const std::size_t n = points.size();
        std::vector<bool> isInside(n);
        std::vector<std::size_t> outsideIndices;
        for (std::size_t i = 0; i < n; ++i) {
            isInside[i] = InBox(box, points[i].x, points[i].y);
            if (!isInside[i])
                outsideIndices.push_back(i);
        }
        const std::size_t m = outsideIndices.size();
        std::vector<bool> marked(m, false);
        // Ends of the runs of consecutive outside points.
        for (std::size_t j = 1; j < m; ++j) {
            // A gap in the indices ends one run and starts the next. Outside indices 1, 2, 3, 7
            // mark 3 and 7 here, and the step after the loop adds the outer ends 1 and 7, so only
            // 2 is dropped.
            if (outsideIndices[j] != outsideIndices[j - 1] + 1)
                marked[j] = marked[j - 1] = true;
        }
        // If both the first and the last point are outside, their runs meet across the seam of the
        // ring and neither point is an end. The same test leaves a part that is wholly outside
        // without marks, so it loses all its points.
        if (m > 0 && !(outsideIndices.front() == 0 && outsideIndices.back() == n - 1))
            marked[0] = marked[m - 1] = true;
        for (std::size_t j = 0; j < m; ++j) {
            if (!marked[j])
                continue;
            const std::size_t k = outsideIndices[j];
            // Neighbours wrap around the ends of the part. The check below uses isInside, which
            // describes the points before cropping, so neighbours that have already been moved do
            // not affect it.
            const std::size_t previous = k == 0 ? n - 1 : k - 1;
            const std::size_t next = k == n - 1 ? 0 : k + 1;
            if (!isInside[previous] && !isInside[next]) {
                Log(Platform::Logger::LevelDebug, "CropShapeObject", __LINE__, "Crop Algorithm Error!");
                continue;
            }
            const Point before = points[k];
            // Each coordinate is clamped by itself: for a box from 0 to 10, (15,5) goes to the
            // edge at (10,5) and (15,12) to the corner (10,10).
            const double x = std::clamp(before.x, box.min.x, box.max.x);
            const double y = std::clamp(before.y, box.min.y, box.max.y);
            points[k] = {x, y, InverseDistanceHeight(before, points[previous], x, y)};
        }
        // Runs from the back so that the indices still to be erased stay valid. With j-- > 0 the
        // body runs down to index 0, and not at all when m is 0.
        for (std::size_t j = m; j-- > 0;) {
            if (marked[j])
                continue;
            points.erase(points.begin() + static_cast<std::ptrdiff_t>(outsideIndices[j]));
            flags.Erase(outsideIndices[j], 1);
        }
        if (polygon && !points.empty()) {
            points.push_back(points.front());
            flags.push_back(flags.front());
        }
    }
    // A part with no point left is dropped.
    auto& parts = shape->Parts;
    parts.erase(std::remove_if(parts.begin(), parts.end(), [](const ShapePart& part) { return part.Points.empty(); }),
                parts.end());
    // The shape returns to the index under its new box, so the box has to be updated first.
    shape->UpdateBoundingBox();
    if (indexed)
        owner->InsertIntoSpatialIndex(shape);
    shape->GeometryDirty = true;
    return AppResult(true);
}

// With crop false, shapes that cross the box stay whole and only those classed as outside are
// removed.
AppResult ShapeLayerImpl::CropGeometry(const Box2& box, bool crop) {
    RecalculateExtent();
    std::vector<ShapeObjectImpl*> inside, outside, crossing;
    // Success here means that no shape needs to be cut or removed, so it turns into a failure at
    // info level and the layer's shapes stay unchanged.
    if (IsGeometryStrictlyInBoundingBox(box, inside, outside, crossing).Success)
        return Failure(Platform::Logger::LevelInfo, "CropGeometry", __LINE__,
                       "No layer geometry found outside the BoundingBox!");
    // After this call the pointers in outside may name released shapes, so only the size of that
    // list is used below.
    RemoveShapeObjects(outside);
    if (crop) {
        for (ShapeObjectImpl* shape : crossing)
            CropShapeObject(shape, box);
    }
    Log(Platform::Logger::LevelInfo, "CropGeometry", __LINE__,
        Core::StringFormat(
            "Layer cropped succeesfully :: Number of removed objects(%d); Number of cropped objects(%d); "
            "Number of non-changed geometry(%d)",
            static_cast<int>(outside.size()), static_cast<int>(crossing.size()), static_cast<int>(inside.size())));
    m_modified = 1;
    // Shapes may have gone or shrunk, so the extent taken at the start may no longer fit.
    RecalculateExtent();
    return AppResult(true);
}

// ---------------------------------------------------------------- heights

AppResult ShapeLayerImpl::SetPointHeightsFromTheAttribute(std::string_view name, bool onlySelected) {
    AttributeHeader* header = Information().Attributes.FindAttribute(name);
    if (header == nullptr)
        return Failure(Platform::Logger::LevelError, "SetPointHeightsFromTheAttribute", __LINE__,
                       "Attribute %s doesn't exist!", std::string(name));
    // A column of another type is refused before the first point is touched, so a failure does not
    // leave part of the shapes changed.
    if (ValueTypeToAttributeType(header->GetDataType()) != 3)
        return Failure(Platform::Logger::LevelError, "SetPointHeightsFromTheAttribute", __LINE__,
                       "Attribute type doesn't match type 'Double' [Name: %s]", std::string(name));
    m_modified = 1;
    // A copy of the list, so that a handler may change the selection or the layer's list without
    // upsetting the loop.
    const std::vector<ShapeObjectImpl*> shapes = onlySelected ? m_selection.Shapes() : m_shapes;
    for (ShapeObjectImpl* shape : shapes) {
        shape->SetPointHeightsFromTheAttribute(name);
        PointChangedHandlers.Invoke(shape, -1, -1);
    }
    return AppResult(true);
}

// ---------------------------------------------------------------- copies and emptying

Core::Ptr<ShapeLayerImpl> ShapeLayerImpl::Clone(bool copyShapes) {
    // The order matters: columns come before shapes, so that inserted shapes find them, and groups
    // come before the final loop, so that they are in place when the shapes are assigned. Without
    // copyShapes the result still has the columns, aliases, style and groups.
    MutableShapeLayerInformationImpl& information = Information();
    Core::Ptr<ShapeLayerImpl> copy = CreateShapeLayer(information.GeometryType);
    AttributeObject& table = information.Attributes;
    AttributeObject& copyTable = copy->Information().Attributes;
    for (const Core::Ptr<AttributeHeader>& header : table.GetHeaders()) {
        AttributeHeader* added = copy->AddHeaderObject(header->GetName(), header->GetDataType());
        CopyProperties(header.GetRaw(), added);
    }
    for (const std::string& alias : table.GetAliases()) {
        // A header belongs to one table, so the alias is followed to its header here and from
        // there, by name, to the matching header of the copy.
        AttributeHeader* header = table.FindAttribute(alias);
        AttributeHeader* target = header != nullptr ? copyTable.FindAttribute(header->GetName()) : nullptr;
        if (target != nullptr)
            copyTable.AddAlias(target, alias.c_str());
    }
    copy->SetSourceCrs(information.SourceCrs.GetRaw());
    copy->SetTargetCrs(information.TargetCrs.GetRaw());
    if (copyShapes) {
        // The scope closes before the remaining setup, so the bulk insertion is over by the time
        // the shapes are grouped.
        ShapeInsertionScope scope(*copy);
        for (ShapeObjectImpl* shape : m_shapes) {
            ShapeObjectImpl* added = copy->InsertShapeObject(static_cast<ZR::Interfaces::IShapeObject*>(shape));
            if (!shape->GetName().empty())
                added->GetExtras().Name = shape->GetName();
        }
    }
    MutableShapeLayerInformationImpl& copyInformation = copy->Information();
    copyInformation.Name = information.Name;
    copyInformation.LayerKind = information.LayerKind;
    copyInformation.LayerCategory = information.LayerCategory;
    copy->SetIdentifierName(information.IdentifierName.c_str());
    copy->m_flags = m_flags;
    copy->SetStyleRecord(*GetStyleRecord());
    std::vector<AttributeHeader*> groupBy;
    // Grouping columns are matched by name as well, and one that the copy lacks is left out.
    for (AttributeHeader* header : m_groups.GroupBy()) {
        if (AttributeHeader* target = copyTable.FindAttribute(header->GetName()))
            groupBy.push_back(target);
    }
    copy->m_groups.SetGroupBy(std::move(groupBy));
    for (const auto& [key, group] : m_groups.ByKey()) {
        // A group's style is built from its style record rather than taken over as the same
        // object. The layer's record stands in for a group without a style.
        Core::Ptr<ZR::Interfaces::IShapeStyle> style =
            CreateStyleObject(group->Style ? *group->Style->GetStyleRecord() : *GetStyleRecord());
        copy->m_groups.Put(key, std::make_unique<ShapeGroup>(key, std::move(style)));
    }
    for (ShapeObjectImpl* shape : copy->m_shapes)
        copy->GroupObject(shape);
    return copy;
}

// Carries over the geometry type and the columns with their properties. Shapes, aliases, name,
// reference systems, style and groups are not copied.
Core::Ptr<ShapeLayerImpl> ShapeLayerImpl::CreateEmptyCopy() {
    Core::Ptr<ShapeLayerImpl> copy = CreateShapeLayer(Information().GeometryType);
    AttributeObject& copyTable = copy->Information().Attributes;
    for (const Core::Ptr<AttributeHeader>& header : Information().Attributes.GetHeaders()) {
        // The value type makes a round trip through the attribute type, so a copied column gets
        // the value type that its attribute type maps back to, which can differ from the source's.
        const std::int32_t type = AttributeTypeToValueType(ValueTypeToAttributeType(header->GetDataType()));
        AttributeHeader* added = copyTable.AddHeaderObject(header->GetName(), type);
        CopyProperties(header.GetRaw(), added);
    }
    return copy;
}

// Empties the layer in one go. The shapes do not pass through DetachShapeAt(), so its call of
// ShapeRemovingHandlers for each shape does not take place.
void ShapeLayerImpl::ClearShapeObjects() {
    std::lock_guard guard(m_lock);
    MarkStructureChanged();
    const Core::Ptr<ZR::Interfaces::IShapeStyle> layerStyle = Information().Style;
    m_groups.ForEach([&](ShapeGroup& group) {
        for (ShapeObjectImpl* member : group.Members) {
            // A shape that uses its group's style falls back to the layer style, while one with
            // another style keeps it. This matters for shapes that someone else still holds after
            // the release.
            if (member->Style.GetRaw() == group.Style.GetRaw())
                member->Style = layerStyle;
            member->SetGroup(nullptr);
        }
        group.Members.clear();
    });
    ClearLayerLinks();
    m_selection.Clear();
    // The paste lists would otherwise point at released shapes.
    m_copyList.clear();
    m_cutList.clear();
    ClearSpatialIndex();
    std::vector<ShapeObjectImpl*> shapes;
    // The member list is empty before the first Release(), so nothing reached from there can meet
    // a half-released list. Position and layer are cleared for holders that keep a shape alive.
    shapes.swap(m_shapes);
    for (ShapeObjectImpl* shape : shapes) {
        shape->Position = ShapeObjectImpl::NoPosition;
        shape->Layer = nullptr;
        shape->Release();
    }
    m_modified = 1;
}

// ---------------------------------------------------------------- attribute export

bool ShapeLayerImpl::ExportAttributeTable(const std::string& path) {
    // Builds the whole table in memory before a file is touched: one line with the column names,
    // then one line per shape, with semicolons between the fields.
    const auto& headers = Information().Attributes.GetHeaders();
    auto line = [](const std::vector<std::string>& fields) {
        std::string text;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i != 0)
                text += ';';
            text += CsvField(fields[i]);
        }
        text += '\n';
        return text;
    };
    std::vector<std::string> fields;
    for (const Core::Ptr<AttributeHeader>& header : headers)
        fields.emplace_back(header->GetName());
    std::string text = line(fields);
    for (ShapeObjectImpl* shape : m_shapes) {
        fields.clear();
        for (std::size_t i = 0; i < headers.size(); ++i) {
            // A null or missing value becomes an empty field, so each line has one field per
            // header: the values 3, null and a;b give 3;;"a;b".
            if (i < shape->Values.size() && shape->Values[i].Value.GetType() != ::Data::Structures::ValueType::Null)
                fields.push_back(shape->Values[i].Value.ToString());
            else
                fields.emplace_back();
        }
        text += line(fields);
    }
    // Written beside the target and renamed over it, so a failure keeps the old file.
    try {
        Core::ReplaceFile(std::filesystem::path(path), text);
    } catch (const std::exception&) {
        // The cause is dropped here; the caller only sees false.
        return false;
    }
    return true;
}

} // namespace ZR::Spatial::Shape::impl

// Selection of shapes and the colour of shape groups.
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/LogRecord.h>

#include <algorithm>
#include <unordered_set>

namespace ZR::Spatial::Shape::impl {

using Platform::Logger::AppResult;

namespace {

constexpr const char* SourceFile = "Source/Private/Spatial/Shape/ShapeLayerSelection";

// Selection is shown through byte 2 of each part's flags, so a shape without parts is selected
// without any mark.
void MarkSelected(ShapeObjectImpl* shape) {
    for (ShapePart& part : shape->Parts)
        part.Flags.SetByte(2, 1);
}

// Resets byte 1 as well as byte 2, so it clears more than MarkSelected sets.
void ClearMarks(ShapeObjectImpl* shape) {
    for (ShapePart& part : shape->Parts) {
        part.Flags.SetByte(1, 0);
        part.Flags.SetByte(2, 0);
    }
}

} // namespace

// Writes the colour into four symbols of the group's style record and returns that same record.
// Just r, g and b are written, so anything else in the colour keeps its value.
Structures::_STYLE* ShapeGroup::SetGroupColour(float red, float green, float blue) {
    Structures::_STYLE* record = Style->GetStyleRecord();
    for (const auto index : {Structures::_STYLE::Point, Structures::_STYLE::Breakpoint, Structures::_STYLE::Outline,
                             Structures::_STYLE::Fill}) {
        auto& colour = record->Symbols[index].Color;
        colour.r = red;
        colour.g = green;
        colour.b = blue;
    }
    return record;
}

AppResult ShapeLayerImpl::SelectShapeObject(ShapeObjectImpl* shape, bool toggle) {
    // The marks are the shapes' point flags, which the layer loader reads under this lock.
    std::lock_guard guard(m_lock);
    // A null shape means "select nothing". DeselectAllShapeObjects takes m_lock again while it is
    // held here, so the lock has to be re-entrant.
    if (shape == nullptr) {
        DeselectAllShapeObjects();
        return AppResult(Platform::Logger::LevelInfo, "ZR::Spatial::Shape::impl::ShapeLayerImpl::SelectShapeObject",
                         SourceFile, __LINE__, "Nullptr, deselecting all shapes!");
    }
    // Membership is checked before the selection is touched, so a shape from another layer leaves
    // it unchanged.
    if (PositionOf(shape) < 0)
        return AppResult(Platform::Logger::LevelError, "ZR::Spatial::Shape::impl::ShapeLayerImpl::SelectShapeObject",
                         SourceFile, __LINE__, "Shape does not belong in this layer!");
    // A shape already selected is taken out when toggle is set. Otherwise it stays, and its parts
    // are marked again so that marks and selection agree.
    if (m_selection.Contains(shape)) {
        if (toggle) {
            m_selection.Remove(shape);
            ClearMarks(shape);
        } else {
            MarkSelected(shape);
        }
        return AppResult(true);
    }
    m_selection.Add(shape);
    MarkSelected(shape);
    return AppResult(true);
}

// Passes toggle as false, so selecting the same index twice leaves the shape selected.
AppResult ShapeLayerImpl::SelectShapeObject(std::uint64_t index) {
    if (index >= m_shapes.size())
        return AppResult(Platform::Logger::LevelError, "ZR::Spatial::Shape::impl::ShapeLayerImpl::SelectShapeObject",
                         SourceFile, __LINE__, "Index out of bounds!");
    return SelectShapeObject(m_shapes[index], false);
}

void ShapeLayerImpl::ForgetListedShapes(const std::vector<std::pair<std::int64_t, ShapeObjectImpl*>>& leaving) {
    // The selection and the copy and cut lists lose the leaving shapes in one pass each, so
    // that removing a large selection is not a search of the selection per shape.
    std::unordered_set<const ShapeObjectImpl*> gone;
    // A negative position means the shape is not listed here. From (4, a) and (-1, b) just a is
    // forgotten, and b keeps its place in the lists.
    for (const auto& [position, shape] : leaving)
        if (position >= 0)
            gone.insert(shape);
    if (gone.empty())
        return;
    const auto forget = [&](std::vector<ShapeObjectImpl*>& list) {
        // The kept shapes move to the front in their old order. The count is taken before erase,
        // which invalidates the iterators it is computed from.
        const auto end = std::remove_if(list.begin(), list.end(),
                                        [&](const ShapeObjectImpl* shape) { return gone.count(shape) != 0; });
        const auto count = list.end() - end;
        list.erase(end, list.end());
        return count;
    };
    m_selection.RemoveAll(gone, [](ShapeObjectImpl* shape) { ClearMarks(shape); });
    // One warning is logged for each dropped entry, and it names the layer, not the shape.
    for (auto count = forget(m_copyList); count > 0; --count)
        Platform::Logger::LogRecord(
            Platform::Logger::LevelWarn, "ZR::Spatial::Shape::impl::ShapeLayerImpl::RemoveShapeObject", SourceFile,
            __LINE__, "Item was removed from copy operation and it won't be pasted on paste operation [%s]!",
            Information().Name);
    for (auto count = forget(m_cutList); count > 0; --count)
        Platform::Logger::LogRecord(
            Platform::Logger::LevelWarn, "ZR::Spatial::Shape::impl::ShapeLayerImpl::RemoveShapeObject", SourceFile,
            __LINE__, "Item was removed from cut operation and it won't be pasted on paste operation [%s]!",
            Information().Name);
}

AppResult ShapeLayerImpl::DeselectShapeObject(ShapeObjectImpl* shape) {
    static constexpr const char* function = "ZR::Spatial::Shape::impl::ShapeLayerImpl::DeselectShapeObject";
    if (shape == nullptr)
        return AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__, "Nullptr!");
    if (PositionOf(shape) < 0)
        return AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                         "Shape does not belong in this layer!");
    // Whether the shape was selected is not checked. Its marks are cleared and the call succeeds
    // either way.
    m_selection.Remove(shape);
    ClearMarks(shape);
    return AppResult(true);
}

AppResult ShapeLayerImpl::DeselectShapeObject(std::uint64_t index) {
    if (index >= m_shapes.size())
        return AppResult(Platform::Logger::LevelError, "ZR::Spatial::Shape::impl::ShapeLayerImpl::DeselectShapeObject",
                         SourceFile, __LINE__, "Index out of bounds!");
    return DeselectShapeObject(m_shapes[index]);
}

// Goes through each shape's own Layer with toggle false, so shapes that are already selected stay
// selected.
void ShapeLayerImpl::SelectAllShapeObjects() {
    for (ShapeObjectImpl* shape : m_shapes)
        shape->Layer->SelectShapeObject(shape, false);
}

void ShapeLayerImpl::DeselectAllShapeObjects() {
    std::lock_guard guard(m_lock);
    // The loop needs its own copy, since m_selection is cleared next and DeselectShapeObject
    // removes from it again. Shapes without a layer have left the selection by then and are
    // skipped below.
    const std::vector<ShapeObjectImpl*> selected = m_selection.Shapes();
    m_selection.Clear();
    for (ShapeObjectImpl* shape : selected) {
        if (shape->Layer != nullptr)
            shape->Layer->DeselectShapeObject(shape);
    }
}

// Returns the number of shapes that intersect the box, not the number selected afterwards. With
// toggle set and three hits, one of them selected before, it returns 3 while two of the three end
// up selected. An inverted box gives 0, but one of zero width or height is still searched.
std::uint64_t ShapeLayerImpl::SelectShapesInBoundingBox(const Box2& box, bool toggle) {
    if (box.min.x > box.max.x || box.min.y > box.max.y)
        return 0;
    std::vector<ShapeObjectImpl*> candidates;
    const double low[3] = {box.min.x, box.min.y, 0.0};
    const double high[3] = {box.max.x, box.max.y, 0.0};
    // The index delivers candidates, and IntersectsBoundingBox makes the final decision below.
    // They are collected first so that selecting starts after the search has ended.
    Index().Search(low, high, [&](ShapeObjectImpl* const& shape) {
        candidates.push_back(shape);
        return true;
    });
    std::uint64_t count = 0;
    for (ShapeObjectImpl* shape : candidates) {
        if (!shape->IntersectsBoundingBox(box))
            continue;
        SelectShapeObject(shape, toggle);
        ++count;
    }
    return count;
}

ShapeObjectImpl* ShapeLayerImpl::SelectShapeNearPoint(const Point& point, bool additive) {
    std::vector<ShapeObjectImpl*> near;
    GetClosestShapeObjects(point, near, false, 30.0);
    if (near.empty())
        return nullptr;
    ShapeObjectImpl* shape = near.front();
    // The old selection is cleared after a hit is certain, so a click on empty space leaves it as
    // it was.
    if (!additive)
        DeselectAllShapeObjects();
    SelectShapeObject(shape, false);
    return shape;
}

// Appends to out without clearing it and returns the selection's size. If out holds 2 shapes and 3
// are selected, out ends with 5 and the result is 3.
std::uint64_t ShapeLayerImpl::GetSelectedShapeObjects(std::vector<ShapeObjectImpl*>& out) const {
    out.insert(out.end(), m_selection.Shapes().begin(), m_selection.Shapes().end());
    return m_selection.Size();
}

// Walks m_shapes, so the result follows the layer's order.
std::vector<ShapeObjectImpl*> ShapeLayerImpl::GetUnselectedShapeObjects() const {
    std::vector<ShapeObjectImpl*> unselected;
    for (ShapeObjectImpl* shape : m_shapes) {
        if (!m_selection.Contains(shape))
            unselected.push_back(shape);
    }
    return unselected;
}

} // namespace ZR::Spatial::Shape::impl

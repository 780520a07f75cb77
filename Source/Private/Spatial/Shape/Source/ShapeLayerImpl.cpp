/*
 * Holds the shapes of one layer together with what is derived from them: extent, attribute values,
 * groups, style and a spatial index. A registered shape first grows its box and the layer's
 * extent, then enters the index and its group, and last hears of its insertion. Wholesale geometry
 * changes only empty the index and mark it stale; Index() packs it again at the next query.
 * Changing a coordinate system copies the geometry, runs two transformations and puts the copy
 * back if one throws. Several methods take m_lock and then call others that take it too, so the
 * lock has to be re-entrant.
 */
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/StringFunctions.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IString.h>
#include <Platform/Fatal.h>
#include <ZR/Spatial/Algorithm/ShapeGeometry.h>
#include <ZR/Spatial/Exports.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>
#include <ZR/Spatial/Shape/Wkb.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace ZR::Spatial::Shape::impl {

using Platform::Logger::AppResult;
namespace GeometryTypes = Api::Spatial::GeometryTypes;

namespace {

constexpr const char* SourceFile = "Source/Private/Spatial/Shape/ShapeLayerImpl";
// Ends in "::" so that FunctionName can append the bare method name and get a fully qualified one.
constexpr const char* ClassName = "ZR::Spatial::Shape::impl::ShapeLayerImpl::";

std::string FunctionName(const char* operation) { return std::string(ClassName) + operation; }

// Constructing or assigning a std::string from a null pointer is undefined, so null text becomes
// an empty string before it reaches one.
const char* TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

} // namespace

// ---------------------------------------------------------------- groups

AppResult ShapeGroup::RemoveShapeFromGroup(ShapeObjectImpl* shape) {
    static constexpr const char* function = "ZR::Spatial::Shape::impl::ShapeGroup::RemoveShapeFromGroup";
    if (shape == nullptr)
        return AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__, "Nullptr!");
    // The search is linear in the size of the group, so emptying a large group shape by shape
    // costs quadratic time.
    auto found = std::find(Members.begin(), Members.end(), shape);
    if (found == Members.end())
        return AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                         "Shape object does not belong to this group!");
    Members.erase(found);
    // The group pointer has to be cleared before RefreshStyle, so that the style is worked out for
    // a shape without a group.
    shape->SetGroup(nullptr);
    shape->RefreshStyle();
    return AppResult(true);
}

AppResult ShapeGroup::AddShapeToGroup(ShapeObjectImpl* shape) {
    static constexpr const char* function = "ZR::Spatial::Shape::impl::ShapeGroup::AddShapeToGroup";
    if (shape == nullptr)
        return AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__, "Nullptr!");
    // A shape belongs to at most one group. It leaves the former one first, otherwise that group
    // would keep a pointer to a shape that no longer points back.
    if (shape->GetGroup() != nullptr && shape->GetGroup() != this)
        shape->GetGroup()->RemoveShapeFromGroup(shape);
    shape->SetGroup(this);
    // Adding a shape twice leaves a single entry, which matters because RemoveShapeFromGroup
    // erases just the first match.
    if (std::find(Members.begin(), Members.end(), shape) == Members.end())
        Members.push_back(shape);
    shape->RefreshStyle();
    return AppResult(true);
}

// ---------------------------------------------------------------- construction

Core::Ptr<ShapeLayerImpl> CreateShapeLayer(std::int32_t geometryType) {
    // The layer is reference counted and deletes itself in Release, so it has to live on the heap.
    return Core::Ptr<ShapeLayerImpl>::Adopt(new ShapeLayerImpl(geometryType));
}

// ResetInformation has to come first: it creates the style object whose symbol sizes are set
// below, and it zeroes BaseKind. Calling it later would throw these defaults away.
ShapeLayerImpl::ShapeLayerImpl(std::int32_t geometryType)
    : m_spatialIndex(std::make_unique<SpatialIndex>()),
      m_information(Core::Ptr<MutableShapeLayerInformationImpl>::Adopt(new MutableShapeLayerInformationImpl())) {
    ResetInformation();
    MutableShapeLayerInformationImpl& information = Information();
    information.GeometryType = geometryType;
    information.BaseKind = GeometryTypes::BaseKindOf(geometryType);
    Structures::_STYLE& style = StyleRecordOf(information.Style);
    auto& point = style.Symbols[Structures::_STYLE::Point];
    auto& breakpoint = style.Symbols[Structures::_STYLE::Breakpoint];
    auto& outline = style.Symbols[Structures::_STYLE::Outline];
    // Default symbol sizes per base kind. Kind 2 alone leaves the breakpoint's Show flag as the
    // style created it; kinds 1 and 3 turn it off. A kind outside 1 to 3 keeps the sizes of the
    // fresh style.
    switch (information.BaseKind) {
    case 1:
        point.Size = 3.0f;
        breakpoint.Size = 3.0f;
        breakpoint.Show = false;
        break;
    case 2:
        point.Size = 1.0f;
        breakpoint.Size = 3.0f;
        outline.Size = 1.0f;
        break;
    case 3:
        point.Size = 1.0f;
        breakpoint.Size = 1.0f;
        breakpoint.Show = false;
        outline.Size = 1.0f;
        break;
    default: break;
    }
}

ShapeLayerImpl::~ShapeLayerImpl() {
    // A destructor is noexcept by default, so an exception leaving it would end the process.
    // Whatever the cleanup throws is dropped here.
    try {
        RemoveAllShapeObjects();
    } catch (...) {
    }
}

// Relaxed order is enough for taking a reference, since the caller already holds one and nothing
// else is published through the counter.
void ShapeLayerImpl::AddReference() noexcept { m_count.fetch_add(1, std::memory_order_relaxed); }

void ShapeLayerImpl::Release() noexcept {
    // fetch_sub returns the count before the subtraction, so 1 means that this was the last
    // reference. The acquire-release order makes writes done by other holders visible before the
    // delete.
    if (m_count.fetch_sub(1, std::memory_order_acq_rel) < 2)
        delete this;
}

void ShapeLayerImpl::Lock() { m_lock.lock(); }

bool ShapeLayerImpl::TryLock() { return m_lock.try_lock(); }

void ShapeLayerImpl::Unlock() { m_lock.unlock(); }

MutableShapeLayerInformationImpl& ShapeLayerImpl::Information() const {
    // Every access to the record goes through this check, so a missing record shows up as an
    // exception and not as a null dereference.
    if (!m_information)
        Core::detail::ThrowNotAccessible(Core::TypeName<MutableShapeLayerInformationImpl>());
    return *m_information;
}

void ShapeLayerImpl::Fatal(const char* function, const char* message) const {
    Platform::Logger::Fatal(FunctionName(function).c_str(), SourceFile, __LINE__, message,
                            Platform::Logger::StackTrace::Omitted);
}

// ---------------------------------------------------------------- layer core

void ShapeLayerImpl::ResetInformation() {
    // GeometryType, the attribute table and the coordinate systems are not touched here; the
    // constructor sets GeometryType itself afterwards.
    MutableShapeLayerInformationImpl& information = Information();
    information.BaseKind = 0;
    information.Name.clear();
    ::Data::Structures::_UUID uuid{};
    Data_NewUuid(&uuid);
    Core::Ptr<::Data::Interfaces::IString> text;
    // When the conversion fails, UuidText keeps the value it had before.
    if (Data_UuidToString(&uuid, text.GetAddressOf()) && text)
        information.UuidText = text->GetUtf8();
    information.LayerExtent = Box2::Empty();
    information.Style = CreateStyleObject(Structures::_STYLE(RandomOpaqueColor(), 1.0f, 1.0f));
}

void ShapeLayerImpl::RemoveAllShapeObjects() {
    // Under the lock the map's layer loader reads the shapes with; no handler runs here.
    std::lock_guard guard(m_lock);
    // The order matters from here on: links, selection, copy and cut lists, groups and index let
    // go of the shapes while they are still alive, because the Release calls at the end may
    // destroy them.
    MarkStructureChanged();
    // Has to run before m_shapes is emptied, since it walks that list to clear the linked shapes
    // of each one.
    ClearLayerLinks();
    m_selection.Clear();
    m_copyList.clear();
    m_cutList.clear();
    m_groups.ClearMembers();
    ClearSpatialIndex();
    std::vector<ShapeObjectImpl*> shapes;
    // Swapping first means that the layer already counts as empty while the shapes are released
    // one by one.
    shapes.swap(m_shapes);
    for (ShapeObjectImpl* shape : shapes) {
        // A shape may outlive the layer if someone else holds a reference, so its position, layer
        // and group are reset and it cannot point back into this layer.
        shape->Position = ShapeObjectImpl::NoPosition;
        shape->Layer = nullptr;
        shape->SetGroup(nullptr);
        shape->Release();
    }
    m_modified = 1;
}

// Returns whether a side moved. With an extent of 0 to 10 on both axes, the point (12, 5) moves
// only max.x to 12. Minimum and maximum are tested separately, because one point can move both
// when the extent is inverted. A NaN coordinate fails every comparison and changes nothing.
bool ShapeLayerImpl::ExtendExtentByPoint(const Geometry::Point2<double>& point) {
    Box2& extent = Information().LayerExtent;
    bool moved = false;
    if (point.x < extent.min.x) {
        extent.min.x = point.x;
        moved = true;
    }
    if (point.y < extent.min.y) {
        extent.min.y = point.y;
        moved = true;
    }
    if (point.x > extent.max.x) {
        extent.max.x = point.x;
        moved = true;
    }
    if (point.y > extent.max.y) {
        extent.max.y = point.y;
        moved = true;
    }
    return moved;
}

// Only ever widens the extent. After shapes have moved or gone, RecalculateExtent is what can make
// it smaller.
bool ShapeLayerImpl::ExtendExtentByBox(const Box2& box) {
    Box2& extent = Information().LayerExtent;
    bool moved = false;
    if (box.min.x < extent.min.x) {
        extent.min.x = box.min.x;
        moved = true;
    }
    if (box.min.y < extent.min.y) {
        extent.min.y = box.min.y;
        moved = true;
    }
    if (box.max.x > extent.max.x) {
        extent.max.x = box.max.x;
        moved = true;
    }
    if (box.max.y > extent.max.y) {
        extent.max.y = box.max.y;
        moved = true;
    }
    return moved;
}

// Widens the shape's box from its present state and does not reset it, so points that were removed
// still count. A shape without points keeps its box as it is.
void ShapeLayerImpl::GrowBoxAndExtent(ShapeObjectImpl* shape) {
    auto& box = shape->Box;
    for (const ShapePart& part : shape->Parts) {
        for (const Point& point : part.Points) {
            // The box is 2-D: its z stays 0, as when the shape computes it itself.
            box.min.z = box.max.z = 0.0;
            if (point.x < box.min.x)
                box.min.x = point.x;
            if (point.y < box.min.y)
                box.min.y = point.y;
            if (point.x > box.max.x)
                box.max.x = point.x;
            if (point.y > box.max.y)
                box.max.y = point.y;
            // The extent that grows is that of the layer the shape points to, which need not be
            // the layer this method was called on.
            if (shape->Layer != nullptr)
                shape->Layer->ExtendExtentByPoint({point.x, point.y});
        }
    }
}

// The box has to be grown before the index insertion, which skips shapes without a valid box. The
// notification comes last, so that whoever receives it finds the shape indexed and grouped.
void ShapeLayerImpl::RegisterShapeObject(ShapeObjectImpl* shape) {
    GrowBoxAndExtent(shape);
    // GrowBoxAndExtent has served only the layer the shape points to. If that is another one, or
    // none yet, this layer's extent is widened here.
    if (shape->Layer != this) {
        for (const ShapePart& part : shape->Parts) {
            for (const Point& point : part.Points)
                ExtendExtentByPoint({point.x, point.y});
        }
    }
    InsertIntoSpatialIndex(shape);
    GroupObject(shape);
    shape->NotifyShapeInserted();
}

bool ShapeLayerImpl::SetVisible(bool visible) {
    // The handlers run before the flag is stored: they receive the new value as an argument while
    // the layer still holds the old one. Setting the same value again does not call them.
    if (visible != m_visible)
        VisibilityHandlers.Invoke(this, nullptr, visible);
    {
        // The map's layer loader reads the flag under the lock; the handlers run without it.
        std::lock_guard guard(m_lock);
        m_visible = visible;
    }
    // Linked layers are told even when this layer's own flag did not change, which brings a layer
    // that was switched separately back in line.
    for (const LayerLink& link : m_links) {
        if (link.Layer)
            link.Layer->SetVisible(visible);
    }
    return m_visible;
}

Core::Ptr<ZR::Interfaces::IShapeStyle> ShapeLayerImpl::GetStyleObject() const { return Information().Style; }

// The pointer leads to the live record. Writing through it skips the change notification and the
// reset of the text visibility that SetStyleRecord performs.
Structures::_STYLE* ShapeLayerImpl::GetStyleRecord() { return &StyleRecordOf(Information().Style); }

const Structures::_STYLE* ShapeLayerImpl::GetStyleRecord() const { return &StyleRecordOf(Information().Style); }

Structures::_STYLE* ShapeLayerImpl::SetStyleRecord(const Structures::_STYLE& record) {
    const Core::Ptr<ZR::Interfaces::IShapeStyle>& style = Information().Style;
    // The changes have to be worked out before the record is overwritten; afterwards both sides
    // would be equal and the mask would report nothing.
    const std::uint32_t mask = Structures::SymbolChanges(record, StyleRecordOf(style));
    Structures::_STYLE copy(record);
    *style->GetStyleRecord() = copy;
    // The record has just been replaced as a whole by a copy, so its owner references are
    // refreshed before a handler gets to see it.
    style->GetStyleRecord()->RefreshOwners();
    NotifyStyleChanged(mask);
    InvalidateTextVisibility();
    return style->GetStyleRecord();
}

void ShapeLayerImpl::NotifyStyleChanged(std::uint32_t mask) {
    StyleChangedHandlers.Invoke(this, nullptr, nullptr, mask);
}

// Looks for visible text from cheap to costly: the layer's style, then the group styles, then the
// shapes' own styles. The first two are read anew on each call; only the answer for the shapes is
// kept in m_textVisible.
bool ShapeLayerImpl::IsTextVisible() {
    auto shows = [](const Structures::_STYLE& style) {
        const auto& text = style.Symbols[Structures::_STYLE::Text];
        // Both flags are needed: an enabled text symbol that is not shown does not count.
        return text.Enable && text.Show;
    };
    if (shows(*GetStyleRecord()))
        return true;
    for (const auto& entry : m_groups.ByKey()) {
        if (entry.second->Style && shows(*entry.second->Style->GetStyleRecord()))
            return true;
    }
    if (m_textVisibilityStale)
        UpdateTextVisibility();
    return m_textVisible;
}

void ShapeLayerImpl::UpdateTextVisibility() {
    for (ShapeObjectImpl* shape : m_shapes) {
        // Shapes without a style of their own are covered by the layer and group checks in
        // IsTextVisible.
        if (!shape->HasOwnStyle() || !shape->Style)
            continue;
        const auto& text = shape->Style->GetStyleRecord()->Symbols[Structures::_STYLE::Text];
        if (text.Enable && text.Show) {
            m_textVisible = true;
            m_textVisibilityStale = false;
            return;
        }
    }
    m_textVisible = false;
}

// Starts again from an empty box, which is how the extent can shrink. The work grows with the
// number of shapes, and with their points where a box is no longer valid.
void ShapeLayerImpl::RecalculateExtent() {
    Information().LayerExtent = Box2::Empty();
    for (ShapeObjectImpl* shape : m_shapes) {
        if (!shape->HasValidBox())
            shape->UpdateBoundingBox();
        ExtendExtentByBox({{shape->Box.min.x, shape->Box.min.y}, {shape->Box.max.x, shape->Box.max.y}});
    }
}

// The mean runs over points and not over shapes, so a shape with 1000 points weighs a hundred
// times as much as one with 10. A layer without points gives 0.0 / 0.0, which is NaN.
double ShapeLayerImpl::GetAverageHeight() const {
    double sum = 0.0;
    std::uint64_t count = 0;
    for (const ShapeObjectImpl* shape : m_shapes) {
        for (const ShapePart& part : shape->Parts) {
            for (const Point& point : part.Points)
                sum += point.z;
            count += part.Points.size();
        }
    }
    return sum / static_cast<double>(count);
}

std::uint64_t ShapeLayerImpl::CountPoints(std::int32_t mode) const {
    std::uint64_t count = 0;
    for (const ShapeObjectImpl* shape : m_shapes)
        count += shape->CountPointsOfKind(mode);
    return count;
}

// An index past the end is reported and gives null, so callers have to test the result. The
// pointer is the layer's own and no reference is added for the caller.
ShapeObjectImpl* ShapeLayerImpl::GetShapeObject(std::uint64_t index) {
    if (index >= m_shapes.size()) {
        // The sizes are cast to int because the message formats them with %d.
        AppResult(Platform::Logger::LevelError, "ZR::Spatial::Shape::impl::ShapeLayerImpl::GetShapeObject", SourceFile,
                  __LINE__, "Index out of bounds! (%d out of %d)", static_cast<int>(index),
                  static_cast<int>(m_shapes.size()));
        return nullptr;
    }
    return m_shapes[index];
}

bool ShapeLayerImpl::RefreshShapeObjects() {
    for (ShapeObjectImpl* shape : m_shapes)
        shape->NotifyGeometryChanged(-1);
    return true;
}

void ShapeLayerImpl::ClearLayerLinks() {
    for (const LayerLink& link : m_links) {
        if (link.Layer) {
            // The child's pointer to its parent has to go before the link does, otherwise it would
            // go on naming a layer that no longer lists it.
            link.Layer->m_parentLayer = nullptr;
            for (ShapeObjectImpl* shape : m_shapes) {
                if (shape->FindExtras() != nullptr)
                    shape->GetExtras().LinkedShapes.clear();
            }
        }
    }
    m_links.clear();
}

void ShapeLayerImpl::AddLayerLink(LayerLink link) {
    // Has to come before the move below, after which link.Layer may be empty. A layer keeps one
    // parent, so linking it a second time replaces the earlier one.
    if (link.Layer)
        link.Layer->m_parentLayer = this;
    m_links.push_back(std::move(link));
}

std::int64_t ShapeLayerImpl::PositionOf(const ShapeObjectImpl* shape) const {
    // The stored position is a hint and is checked against the list. A shape of another layer with
    // Position 2 passes the range test in a layer of five shapes, but m_shapes[2] is a different
    // object, so the result is -1.
    if (shape == nullptr || shape->Position >= m_shapes.size() || m_shapes[shape->Position] != shape)
        return -1;
    return shape->Position;
}

// ---------------------------------------------------------------- information record

void ShapeLayerImpl::SetLayerCategory(const char* category) { Information().LayerCategory = TextOrEmpty(category); }
const char* ShapeLayerImpl::GetLayerCategory() const { return Information().LayerCategory.c_str(); }
std::int32_t ShapeLayerImpl::GetFirstInteger() const { return Information().FirstInteger; }
std::int32_t ShapeLayerImpl::GetSecondInteger() const { return Information().SecondInteger; }
void ShapeLayerImpl::SetFirstInteger(std::int32_t value) { Information().FirstInteger = value; }
void ShapeLayerImpl::SetSecondInteger(std::int32_t value) { Information().SecondInteger = value; }

void ShapeLayerImpl::SetGeometryType(std::int32_t code) {
    MutableShapeLayerInformationImpl& information = Information();
    // Codes 1 to 3 and 4 to 6 are two families over the same three base kinds, so 2 and 5 both
    // give kind 2. Any other code gives kind 0.
    switch (code) {
    case 1:
    case 4: information.BaseKind = 1; break;
    case 2:
    case 5: information.BaseKind = 2; break;
    case 3:
    case 6: information.BaseKind = 3; break;
    default: information.BaseKind = 0; break;
    }
    // The two bits 0x3000 are the ones SetDimensionFlags writes, and they survive a change of
    // type. From 0x1002, code 6 gives 0x1006. The code is OR-ed in unmasked, so it should not
    // carry those bits itself.
    information.GeometryType = (information.GeometryType & 0x3000) | code;
}

void ShapeLayerImpl::SetBaseGeometryType(std::int32_t kind) {
    MutableShapeLayerInformationImpl& information = Information();
    const std::int32_t old = information.GeometryType;
    const std::int32_t plain = old & ~0x3000;
    std::int32_t type = 0;
    // Stays within the family of the present type: 0x2005 with kind 3 becomes 0x2006, while 0x2002
    // with kind 3 becomes 0x2003. A kind outside 1 to 3 gives type 0, though BaseKind still stores
    // it as passed.
    if (kind >= 1 && kind <= 3)
        type = (plain >= 4 && plain <= 6) ? kind + 3 : kind;
    information.BaseKind = kind;
    information.GeometryType = (old & 0x3000) | type;
}

void ShapeLayerImpl::SetDimensionFlags(std::int32_t flags) {
    MutableShapeLayerInformationImpl& information = Information();
    // Replaces both bits and keeps the type code: 0x1003 with flags 0x2000 becomes 0x2003. Bits
    // outside 0x3000 are not filtered and would alter the code.
    information.GeometryType = (information.GeometryType & ~0x3000) | flags;
}

ShapeLayerImpl::Box2 ShapeLayerImpl::GetExtent() const { return Information().LayerExtent; }

void ShapeLayerImpl::GetExtentAsFloats(float out[4]) const {
    const Box2& extent = Information().LayerExtent;
    // The order is min x, min y, max x, max y. A float holds about seven digits, so 5000000.3
    // arrives as 5000000.5; exact work needs the double version.
    out[0] = static_cast<float>(extent.min.x);
    out[1] = static_cast<float>(extent.min.y);
    out[2] = static_cast<float>(extent.max.x);
    out[3] = static_cast<float>(extent.max.y);
}

void ShapeLayerImpl::GetExtent(Box2& out) const { out = Information().LayerExtent; }

// ---------------------------------------------------------------- attribute columns

AttributeHeader* ShapeLayerImpl::AddHeaderObject(std::string_view name, std::int32_t valueType) {
    std::lock_guard guard(m_lock);
    AttributeObject& table = Information().Attributes;
    if (AttributeHeader* existing = table.FindAttribute(name);
        existing != nullptr && table.Contains(std::string(name))) {
        // A column that exists is returned as it is, with one exception: if its type is still
        // Null, it takes on the requested type. Otherwise the caller may get a column of another
        // type than it asked for.
        if (existing->GetDataType() == static_cast<std::int32_t>(::Data::Structures::ValueType::Null) &&
            valueType != existing->GetDataType())
            ModifyHeaderObjectDataType(existing->GetName(), ValueTypeToAttributeType(valueType));
        return existing;
    }
    m_modified = 1;
    MarkStructureChanged();
    // Each shape gets one new value at the end, in step with the new column. Other methods find a
    // value by the column's index, so Values has to keep the column order.
    AttributeHeader* header = table.AddHeaderObject(name, valueType);
    for (ShapeObjectImpl* shape : m_shapes)
        shape->Values.emplace_back(header);
    return header;
}

AppResult ShapeLayerImpl::RemoveHeaderObject(std::string_view name) {
    std::lock_guard guard(m_lock);
    MarkStructureChanged();
    MutableShapeLayerInformationImpl& information = Information();
    AttributeObject& table = information.Attributes;
    const std::string text(name);
    // The identifier column is protected, and the comparison ignores case. An empty IdentifierName
    // means that no column is marked.
    if (!information.IdentifierName.empty() && Core::ToLower(information.IdentifierName) == Core::ToLower(text))
        return AppResult(Platform::Logger::LevelError, "ZR::Spatial::Shape::impl::ShapeLayerImpl::RemoveHeaderObject",
                         SourceFile, __LINE__, "Attribute is marked as ID. Cannot remove! %s",
                         information.IdentifierName);
    AttributeHeader* header = table.Contains(text) ? table.At(text).GetRaw() : nullptr;
    if (header != nullptr) {
        // The index has to be taken before the table drops the header, since it tells which value
        // to erase from each shape.
        const auto index = static_cast<std::size_t>(table.IndexOf(header));
        for (ShapeObjectImpl* shape : m_shapes) {
            // A shape may hold fewer values than there are columns; it then has nothing to erase.
            if (index < shape->Values.size())
                shape->Values.erase(shape->Values.begin() + static_cast<std::ptrdiff_t>(index));
        }
        // The grouping refers to columns by header pointer, so it has to let go of this one before
        // the table removes it.
        m_groups.ForgetColumn(header);
    }
    // Also a name that does not exist marks the layer modified.
    m_modified = 1;
    return table.RemoveHeaderObject(name);
}

AppResult ShapeLayerImpl::RenameHeaderObject(const std::string& oldName, const std::string& newName) {
    std::lock_guard guard(m_lock);
    MarkStructureChanged();
    MutableShapeLayerInformationImpl& information = Information();
    AppResult result = information.Attributes.RenameHeaderObject(oldName, newName);
    // A failed rename throws, whereas removing a column or changing its type returns the failed
    // result. The identifier names and the modified flag are then left alone.
    if (!result.Success)
        throw std::runtime_error(result.Message);
    // The identifier and feature id are stored by name, so they have to follow the rename or they
    // would name a column that is gone. Case is ignored: an IdentifierName of "ID" follows a
    // rename of "id".
    if (Core::ToLower(information.IdentifierName) == Core::ToLower(oldName))
        information.IdentifierName = newName;
    if (Core::ToLower(information.FeatureIdName) == Core::ToLower(oldName))
        information.FeatureIdName = newName;
    m_modified = 1;
    return result;
}

AppResult ShapeLayerImpl::ModifyHeaderObjectDataType(const std::string& name, std::int32_t dataType) {
    std::lock_guard guard(m_lock);
    AttributeObject& table = Information().Attributes;
    AppResult result = table.ModifyHeaderObjectDataType(name, dataType);
    // The table decides first; if it refuses the type, no shape value has been touched.
    if (!result.Success)
        return result;
    AttributeHeader* header = table.At(name).GetRaw();
    const auto index = static_cast<std::size_t>(table.IndexOf(header));
    for (ShapeObjectImpl* shape : m_shapes) {
        if (index < shape->Values.size()) {
            // A copy is needed because Set overwrites the value, and the old one is still used for
            // the comparison and the message.
            const ::Data::Variant old = shape->Values[index].Value;
            shape->Values[index].Set(old);
            // A value the new type rejects becomes Null; each such value is reported.
            if (old.GetType() != ::Data::Structures::ValueType::Null &&
                shape->Values[index].Value.GetType() == ::Data::Structures::ValueType::Null)
                AppResult(Platform::Logger::LevelWarn, FunctionName("ModifyHeaderObjectDataType").c_str(), SourceFile,
                          __LINE__, "Value [%s] of shape %d cannot be converted for attribute %s; it is now Null",
                          old.ToString(), static_cast<std::int32_t>(PositionOf(shape)), name);
        }
    }
    m_modified = 1;
    return result;
}

// ---------------------------------------------------------------- groups

void ShapeLayerImpl::SetGroupByAttributes(std::vector<AttributeHeader*> attributes) {
    // The new columns have to be in place before the loop, because GroupObject sorts each shape by
    // them. Each shape leaves its old group first. The loop runs over m_shapes and not over a
    // group's members, so erasing members does not disturb it.
    m_groups.SetGroupBy(std::move(attributes));
    for (ShapeObjectImpl* shape : m_shapes) {
        if (shape->GetGroup() != nullptr)
            shape->GetGroup()->RemoveShapeFromGroup(shape);
        GroupObject(shape);
    }
}

// ---------------------------------------------------------------- spatial index and transformation

void ShapeLayerImpl::InsertIntoSpatialIndex(ShapeObjectImpl* shape) {
    // A repack that is due takes every shape's box as it is then.
    if (m_indexStale.load(std::memory_order_acquire) || !shape->HasPoints() || !shape->HasValidBox())
        return;
    const double low[2] = {shape->Box.min.x, shape->Box.min.y};
    const double high[2] = {shape->Box.max.x, shape->Box.max.y};
    m_spatialIndex->Insert(low, high, shape);
}

void ShapeLayerImpl::RemoveFromSpatialIndex(ShapeObjectImpl* shape) {
    // Skips under the same conditions as InsertIntoSpatialIndex, so a shape that was never put in
    // is not looked for. The box used is the current one, so removal belongs before a change of
    // the points.
    if (m_indexStale.load(std::memory_order_acquire) || !shape->HasPoints() || !shape->HasValidBox())
        return;
    const double low[2] = {shape->Box.min.x, shape->Box.min.y};
    const double high[2] = {shape->Box.max.x, shape->Box.max.y};
    m_spatialIndex->Remove(low, high, shape);
}

// Packs nothing itself. It empties the tree and marks it stale, so several changes in a row cost a
// single pack at the next query.
void ShapeLayerImpl::RebuildSpatialIndex() {
    std::lock_guard guard(m_lock);
    m_spatialIndex->RemoveAll();
    m_indexStale.store(true, std::memory_order_release);
}

// The first test avoids the lock when the tree is ready. Its acquire pairs with the release store
// at the end, so a thread that sees the flag cleared also sees the packed tree.
ShapeLayerImpl::SpatialIndex& ShapeLayerImpl::Index() {
    if (!m_indexStale.load(std::memory_order_acquire))
        return *m_spatialIndex;
    // Under the layer's lock, as its shapes change: readers that come here together pack once.
    std::lock_guard guard(m_lock);
    // Tested again because another thread may have packed while this one waited. Relaxed order is
    // enough here, since the mutex already orders the accesses.
    if (m_indexStale.load(std::memory_order_relaxed)) {
        // Packed in one pass: much faster than inserting a million boxes one by one, and
        // better filled nodes answer queries faster too.
        std::vector<SpatialIndex::Entry> entries;
        entries.reserve(m_shapes.size());
        for (ShapeObjectImpl* shape : m_shapes) {
            // Shapes without points or a valid box stay out of the tree, so no spatial query finds
            // them.
            if (!shape->HasPoints() || !shape->HasValidBox())
                continue;
            entries.push_back({{shape->Box.min.x, shape->Box.min.y}, {shape->Box.max.x, shape->Box.max.y}, shape});
        }
        m_spatialIndex->BulkLoad(std::move(entries));
        // Has to come after BulkLoad; cleared earlier, the flag would let other threads search a
        // half-built tree.
        m_indexStale.store(false, std::memory_order_release);
    }
    return *m_spatialIndex;
}

void ShapeLayerImpl::ClearSpatialIndex() {
    std::lock_guard guard(m_lock);
    // Unlike RebuildSpatialIndex this leaves the flag cleared: the empty tree counts as up to date
    // and later insertions go straight into it. That fits only when the layer loses its shapes as
    // well.
    m_spatialIndex->RemoveAll();
    m_indexStale.store(false, std::memory_order_release);
}

void ShapeLayerImpl::IndexAppendedShapes(std::size_t from, std::vector<SpatialIndex::Entry> entries) {
    // A stale tree needs nothing here, because the next call of Index() reads all of m_shapes, the
    // new ones included.
    if (m_indexStale.load(std::memory_order_acquire))
        return;
    // Packed anew, as RebuildSpatialIndex packs, when the new shapes are as many as those before.
    if (m_shapes.size() - from < from) {
        for (const SpatialIndex::Entry& entry : entries)
            m_spatialIndex->Insert(entry.m_low, entry.m_high, entry.m_item);
        return;
    }
    std::vector<SpatialIndex::Entry> all;
    all.reserve(from + entries.size());
    // Collects only the older shapes, since entries already holds the boxes of the new ones.
    for (std::size_t i = 0; i < from; ++i) {
        ShapeObjectImpl* shape = m_shapes[i];
        if (!shape->HasPoints() || !shape->HasValidBox())
            continue;
        all.push_back({{shape->Box.min.x, shape->Box.min.y}, {shape->Box.max.x, shape->Box.max.y}, shape});
    }
    all.insert(all.end(), entries.begin(), entries.end());
    m_spatialIndex->BulkLoad(std::move(all));
}

std::size_t ShapeLayerImpl::GetShapesInBoundingBox(const Box2& box, std::vector<ShapeObjectImpl*>& out, bool) {
    // An inverted box returns before out is cleared, so the vector then keeps what it held.
    if (box.min.x > box.max.x || box.min.y > box.max.y)
        return 0;
    out.clear();
    if (m_shapes.empty())
        return 0;
    const double low[2] = {box.min.x, box.min.y};
    const double high[2] = {box.max.x, box.max.y};
    // A box without width and height is a point query, which tests the geometry itself and not
    // just the boxes.
    const bool point = box.min.x == box.max.x && box.min.y == box.max.y;
    const std::int32_t kind = Information().BaseKind;
    Index().Search(low, high, [&](ShapeObjectImpl* const& shape) {
        if (!point) {
            // The tree hands over candidates by their boxes; this test decides for boxes with an
            // area or a length.
            if (shape->IntersectsBoundingBox(box))
                out.push_back(shape);
            return true;
        }
        const double px = box.min.x, py = box.min.y;
        bool hit = false;
        // Vertices are compared exactly, without tolerance. For kinds 0 and 1 this is the only
        // test; for lines it also finds parts of a single point, which have no segment.
        if (kind <= 2) {
            for (const ShapePart& part : shape->Parts) {
                for (const Point& p : part.Points)
                    hit = hit || (p.x == px && p.y == py);
            }
        }
        // A line is met on its segments; a polygon inside any of its rings, each ring
        // tested on its own (so a point in a hole finds the polygon too).
        for (std::size_t i = 0; !hit && kind == 2 && i < shape->Parts.size(); ++i) {
            const auto& points = shape->Parts[i].Points;
            // Written as k + 1 < size because size() - 1 would wrap around to a huge number for an
            // empty part.
            for (std::size_t k = 0; !hit && k + 1 < points.size(); ++k)
                hit = IsPointOnSegment({{points[k].x, points[k].y}, {points[k + 1].x, points[k + 1].y}}, {px, py});
        }
        for (std::size_t i = 0; !hit && kind == 3 && i < shape->Parts.size(); ++i)
            hit = PolygonContainsPoint(shape->Parts[i].Points, {px, py, 0.0}, false);
        if (hit)
            out.push_back(shape);
        return true;
    });
    return out.size();
}

std::vector<ShapeObjectImpl*> ShapeLayerImpl::GetShapesInBoundingBox(const Box2& box) {
    std::vector<ShapeObjectImpl*> shapes;
    // The vector starts empty, so an inverted box gives an empty result here.
    GetShapesInBoundingBox(box, shapes, false);
    return shapes;
}

// Points is nested by shape, part and point, in the order of m_shapes. A snapshot therefore fits
// only as long as no shape is added, removed or moved in the list. The two pointers keep the
// former coordinate systems alive while a setter replaces them.
struct ShapeLayerImpl::GeometrySnapshot {
    std::vector<std::vector<std::vector<Point>>> Points;
    std::vector<ShapeObjectImpl::Box3> Boxes;
    Box2 Extent;
    Core::Ptr<ZR::Interfaces::ICrs> Source;
    Core::Ptr<ZR::Interfaces::ICrs> Target;
};

// Copies each point of the layer, so the memory use for coordinates doubles while the snapshot
// lives.
ShapeLayerImpl::GeometrySnapshot ShapeLayerImpl::TakeSnapshot() const {
    GeometrySnapshot snapshot;
    snapshot.Points.reserve(m_shapes.size());
    snapshot.Boxes.reserve(m_shapes.size());
    for (const ShapeObjectImpl* shape : m_shapes) {
        auto& parts = snapshot.Points.emplace_back();
        parts.reserve(shape->Parts.size());
        for (const ShapePart& part : shape->Parts)
            parts.push_back(part.Points);
        snapshot.Boxes.push_back(shape->Box);
    }
    const MutableShapeLayerInformationImpl& information = Information();
    snapshot.Extent = information.LayerExtent;
    snapshot.Source = information.SourceCrs;
    snapshot.Target = information.TargetCrs;
    return snapshot;
}

// Moves the points out of the snapshot, so it can be used once. Boxes and extent come back as
// saved and are not computed again.
void ShapeLayerImpl::RestoreSnapshot(GeometrySnapshot& snapshot) {
    std::lock_guard guard(m_lock);
    for (std::size_t i = 0; i < m_shapes.size() && i < snapshot.Points.size(); ++i) {
        ShapeObjectImpl* shape = m_shapes[i];
        for (std::size_t p = 0; p < shape->Parts.size() && p < snapshot.Points[i].size(); ++p)
            shape->Parts[p].Points = std::move(snapshot.Points[i][p]);
        shape->Box = snapshot.Boxes[i];
    }
    MutableShapeLayerInformationImpl& information = Information();
    information.LayerExtent = snapshot.Extent;
    information.SourceCrs = snapshot.Source;
    information.TargetCrs = snapshot.Target;
    // The tree may have been packed or emptied in between, so it is marked for packing from the
    // restored boxes.
    RebuildSpatialIndex();
}

// Transforms every point into new buffers first and commits only when all succeeded,
// so a failure leaves every shape as it was.
void ShapeLayerImpl::TransformShapes(const CrsTransformationChoice& transformation) {
    std::vector<std::vector<std::vector<Point>>> transformed;
    transformed.reserve(m_shapes.size());
    for (const ShapeObjectImpl* shape : m_shapes) {
        auto& parts = transformed.emplace_back();
        parts.reserve(shape->Parts.size());
        for (const ShapePart& part : shape->Parts) {
            std::vector<Point> points = part.Points;
            // Either the whole part goes to the transformation as one range, or each point is put
            // through TransformPlanar on its own.
            if (m_wholePartTransformation) {
                transformation.Transform(points.data(), points.data() + points.size());
            } else {
                for (Point& point : points)
                    transformation.TransformPlanar(point);
            }
            parts.push_back(std::move(points));
        }
    }
    std::lock_guard guard(m_lock);
    // From here on the points are only moved into place. The buffers are matched by index, so
    // m_shapes must be the same list as in the loop above.
    for (std::size_t i = 0; i < m_shapes.size(); ++i) {
        ShapeObjectImpl* shape = m_shapes[i];
        for (std::size_t p = 0; p < shape->Parts.size(); ++p)
            shape->Parts[p].Points = std::move(transformed[i][p]);
        // Has to come before RecalculateExtent, which trusts a box that is marked valid and would
        // otherwise add up the old ones.
        shape->UpdateBoundingBox();
    }
    RecalculateExtent();
    RebuildSpatialIndex();
}

void ShapeLayerImpl::TransformToSource() {
    MutableShapeLayerInformationImpl& information = Information();
    if (!information.SourceCrs || !information.TargetCrs || m_shapes.empty())
        return;
    std::lock_guard guard(m_lock);
    Platform::Logger::LogRecord(Platform::Logger::LevelDebug, FunctionName("TransformToSource").c_str(), SourceFile,
                                __LINE__, "Transforming geometry [%s] Source: %d <- Target: %d", information.Name,
                                information.SourceCrs->GetSrsId(), information.TargetCrs->GetSrsId());
    const CrsTransformationChoice transformation =
        CreateCrsTransformation(information.TargetCrs.GetRaw(), information.SourceCrs.GetRaw());
    TransformShapes(transformation);
}

void ShapeLayerImpl::TransformToTarget() {
    MutableShapeLayerInformationImpl& information = Information();
    if (!information.SourceCrs || !information.TargetCrs || m_shapes.empty())
        return;
    std::lock_guard guard(m_lock);
    Platform::Logger::LogRecord(
        Platform::Logger::LevelDebug, FunctionName("TransformToTarget").c_str(), SourceFile, __LINE__,
        "Transforming geometry [%s] Source: %d (%s) -> Target: %d (%s)", information.Name,
        information.SourceCrs->GetSrsId(), std::string(TextOrEmpty(information.SourceCrs->GetDescription())),
        information.TargetCrs->GetSrsId(), std::string(TextOrEmpty(information.TargetCrs->GetDescription())));
    const CrsTransformationChoice transformation =
        CreateCrsTransformation(information.SourceCrs.GetRaw(), information.TargetCrs.GetRaw());
    // Without a usable transformation the failure is reported and the points stay as they are.
    // This path does not throw, so a calling setter does not restore its snapshot.
    if (!transformation.HasTransformation()) {
        AppResult(Platform::Logger::LevelError, FunctionName("TransformToTarget").c_str(), SourceFile, __LINE__,
                  "Failed to transform. Invalid projection?");
        return;
    }
    TransformShapes(transformation);
}

void ShapeLayerImpl::SetSourceCrs(ZR::Interfaces::ICrs* crs) {
    MutableShapeLayerInformationImpl& information = Information();
    // Compares the objects and not their ids, so another object with the same id goes through the
    // full change.
    if (crs == information.SourceCrs.GetRaw())
        return;
    std::lock_guard guard(m_lock);
    // Without a target system the shapes stay as they are: no copy of them to restore.
    if (!information.TargetCrs || m_shapes.empty()) {
        information.SourceCrs = crs;
        return;
    }
    GeometrySnapshot snapshot = TakeSnapshot();
    try {
        // The way leads through the target system: the first step still needs the old source, the
        // second reads the new one, so the assignment has to sit between them. With a null source
        // the second step does nothing.
        TransformToTarget();
        information.SourceCrs = crs;
        TransformToSource();
    } catch (...) {
        // The second step can fail after the first has already been committed, so undoing it takes
        // the saved copy and not just the old pointer.
        RestoreSnapshot(snapshot);
        throw;
    }
}

void ShapeLayerImpl::SetTargetCrs(ZR::Interfaces::ICrs* crs) {
    MutableShapeLayerInformationImpl& information = Information();
    if (crs == information.TargetCrs.GetRaw())
        return;
    // A different object with the same id changes nothing, and the layer keeps the one it has.
    if (crs != nullptr && information.TargetCrs && crs->GetSrsId() == information.TargetCrs->GetSrsId())
        return;
    // A first target equal to the source needs no transformation, so it is only stored.
    if (crs != nullptr && information.SourceCrs && information.SourceCrs->GetSrsId() == crs->GetSrsId() &&
        !information.TargetCrs) {
        information.TargetCrs = crs;
        return;
    }
    std::lock_guard guard(m_lock);
    // Without a source system or shapes there is nothing to convert, so the snapshot is spared.
    if (!information.SourceCrs || m_shapes.empty()) {
        information.TargetCrs = crs;
        return;
    }
    GeometrySnapshot snapshot = TakeSnapshot();
    try {
        // Goes back with the old target before it is replaced, then forward with the new one. If
        // there was no target yet, the first step does nothing; if the new one is null, the second
        // does nothing and the points stay in the source system.
        TransformToSource();
        information.TargetCrs = crs;
        TransformToTarget();
    } catch (...) {
        RestoreSnapshot(snapshot);
        throw;
    }
}

} // namespace ZR::Spatial::Shape::impl

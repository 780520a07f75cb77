// Grouping shapes by attribute values and colouring the groups.
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/Ptr.h>
#include <Core/TypeName.h>
#include <Data/Interfaces/IDateTime.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <stdexcept>

namespace ZR::Spatial::Shape::impl {

using Platform::Logger::AppResult;
namespace AttributeTypes = Api::Spatial::AttributeTypes;

namespace {

// Sorts a layer's shapes into groups keyed by the text of their attribute values, and styles and
// colours those groups. The group-by attributes and the groups live in m_groups; grouping turns a
// shape's values into a key, finds or makes the group for it and joins the shape to it. Colouring
// looks groups up by key text again, so both sides must write a value the same way. Shapes hold
// raw pointers to their groups and have to be detached before the groups are cleared. The grouping
// methods take no lock themselves, while the colouring ones work under m_lock.
constexpr const char* SourceFile = "Source/Private/Spatial/Shape/ShapeLayerGroups";
constexpr const char* ColorizeName = "ZR::Spatial::Shape::impl::ShapeLayerImpl::ColorizeShapes";
// GroupObject reaches this key through KeyText and GetNullGroup uses it directly, so both end up
// at the same group.
constexpr const char* NullKey = "<__NULL__>";

// A reference variant without an object counts as null too, although its type is not Null.
bool IsNullValue(const ::Data::Variant& value) {
    return value.GetType() == ::Data::Structures::ValueType::Null ||
           (value.GetKind() == ::Data::Structures::ValueKind::Reference && value.GetObject() == nullptr);
}

std::string KeyText(const ::Data::Variant& value) { return IsNullValue(value) ? NullKey : value.ToString(); }

// The shape's value of a column; null when the shape has no value for it.
const ::Data::Variant* ValueOf(ShapeObjectImpl* shape, AttributeObject& table, const AttributeHeader* header) {
    const std::int32_t index = table.IndexOf(header);
    // A shape may carry fewer values than the table has columns; the missing ones read as no value
    // at all, which callers treat apart from a null value.
    if (index < 0 || static_cast<std::size_t>(index) >= shape->Values.size())
        return nullptr;
    return &shape->Values[static_cast<std::size_t>(index)].Value;
}

::Data::Variant Bound(AttributeHeader* header, bool upper) {
    ::Data::Variant value;
    // Callers test the result with IsNullValue; a null bound means that the attribute sets no
    // limit on that side.
    if (upper)
        header->GetRangeMaximum(&value, nullptr);
    else
        header->GetRangeMinimum(&value, nullptr);
    return value;
}

// Joins the shape to the group once, binds the group's style and hides nothing.
void JoinGroup(ShapeObjectImpl* shape, ShapeGroup* group) {
    // Leaves the old group first, so that the shape is never a member of two groups.
    if (shape->GetGroup() != nullptr && shape->GetGroup() != group)
        shape->GetGroup()->RemoveShapeFromGroup(shape);
    shape->SetGroup(group);
    if (std::find(group->Members.begin(), group->Members.end(), shape) == group->Members.end())
        group->Members.push_back(shape);
    // Has to follow SetGroup, because the style is taken from the group the shape is in at this
    // moment.
    shape->RefreshStyle();
}

} // namespace

// The key joins the texts of all group-by attributes in their order: values "A" and 7 give "A7",
// and "A" with a null gives "A<__NULL__>". A column the shape has no value for adds nothing.
AppResult ShapeLayerImpl::GroupObject(ShapeObjectImpl* shape) {
    if (shape == nullptr)
        return AppResult(Platform::Logger::LevelError, "ZR::Spatial::Shape::impl::ShapeLayerImpl::GroupObject",
                         SourceFile, __LINE__, "Nullptr!");
    AttributeObject& table = Information().Attributes;
    std::string key;
    for (AttributeHeader* header : m_groups.GroupBy())
        if (const ::Data::Variant* value = ValueOf(shape, table, header))
            key += KeyText(*value);
    // Reached when the layer has no group-by attribute, or when the shape's values are missing or
    // empty texts. The shape then keeps the group it had.
    if (key.empty())
        return AppResult(false);
    // A new group starts from the layer's style record; an existing one keeps the style and colour
    // it already has.
    ShapeGroup* group = m_groups.FindOrMake(
        key, [&] { return std::make_unique<ShapeGroup>(key, CreateStyleObject(*GetStyleRecord())); });
    JoinGroup(shape, group);
    return AppResult(true);
}

// An empty or unknown name leaves the group-by list empty after the ungrouping. Each shape then
// yields an empty key, so the call amounts to UngroupShapes.
void ShapeLayerImpl::GroupShapesBy(const std::string& name) {
    UngroupShapes();
    if (!name.empty())
        if (AttributeHeader* header = Information().Attributes.FindAttribute(name))
            m_groups.SetGroupBy({header});
    for (ShapeObjectImpl* shape : m_shapes)
        GroupObject(shape);
}

void ShapeLayerImpl::UngroupShapes() {
    m_groups.ClearGroupBy();
    m_groups.ForEach([](ShapeGroup& group) {
        for (ShapeObjectImpl* member : group.Members) {
            // Compared before the shape leaves its group. A member with a style other than the
            // group's keeps it and is not refreshed.
            const bool bound = member->Style.GetRaw() == group.Style.GetRaw();
            member->SetGroup(nullptr);
            // Rebinds the layer's style and reports the changed symbols.
            if (bound)
                member->RefreshStyle();
        }
    });
    // Comes last: until the loop has run, members still point to these groups.
    m_groups.Clear();
}

// Joins the shapes to groups by the present group-by attributes without clearing the existing
// groups, so groups prepared beforehand are filled rather than replaced.
void ShapeLayerImpl::RegroupShapes() {
    // An empty layer returns before the check below and does not throw, even without a group-by
    // attribute.
    if (m_shapes.empty())
        return;
    if (m_groups.GroupBy().empty())
        throw std::out_of_range("The layer has no group-by attribute");
    AttributeObject& table = Information().Attributes;
    for (ShapeObjectImpl* shape : m_shapes) {
        // Only the first group-by attribute decides visibility. A shape with a null there is
        // hidden but still gets a group, since a null has a key text.
        const ::Data::Variant* value = ValueOf(shape, table, m_groups.GroupBy().front());
        shape->SetVisible(value != nullptr && !IsNullValue(*value));
    }
    for (ShapeObjectImpl* shape : m_shapes)
        GroupObject(shape);
}

ShapeGroup* ShapeLayerImpl::GetNullGroup() {
    ShapeGroup* group = m_groups.FindOrMake(
        NullKey, [&] { return std::make_unique<ShapeGroup>(NullKey, CreateStyleObject(Structures::_STYLE())); });
    Structures::_STYLE* record = group->Style ? group->Style->GetStyleRecord() : nullptr;
    if (record == nullptr)
        throw std::runtime_error("Style not accessible!");
    // Done on each call and not just for a new group: GroupObject may have made the group under
    // this key with the layer's visible symbols.
    for (const int index : {Structures::_STYLE::Point, Structures::_STYLE::Outline, Structures::_STYLE::Fill})
        record->Symbols[index].Show = false;
    return group;
}

// Returns null for an unknown attribute or a value with empty text. The style serves a new group
// only. The key is the text of this one value, which is what GroupObject builds while the layer is
// grouped by a single attribute.
ShapeGroup* ShapeLayerImpl::GetOrCreateGroup(const std::string& name, const ::Data::Variant& value,
                                             const Structures::_STYLE& style) {
    AttributeHeader* header = Information().Attributes.FindAttribute(name);
    if (header == nullptr)
        return nullptr;
    // The attribute joins the group-by list before the key is checked, so it stays there even when
    // the call returns null for an empty text.
    m_groups.AddGroupBy(header);
    const std::string key = KeyText(value);
    if (key.empty())
        return nullptr;
    return m_groups.FindOrMake(key, [&] { return std::make_unique<ShapeGroup>(key, CreateStyleObject(style)); });
}

// The names come in the order in which GroupObject joins the key; the result is empty for an
// ungrouped layer.
std::vector<std::string> ShapeLayerImpl::GetGroupByAttributeNames() const {
    std::vector<std::string> names;
    for (const AttributeHeader* header : m_groups.GroupBy())
        names.emplace_back(header->GetName());
    return names;
}

// Numbers and dates are coloured by value, strings by how often they occur. An attribute of any
// other type leaves the groups as they are.
void ShapeLayerImpl::ColorizeShapes(const std::string& name) {
    std::lock_guard guard(m_lock);
    AttributeObject& table = Information().Attributes;
    AttributeHeader* header = table.FindAttribute(name);
    if (header == nullptr) {
        AppResult(Platform::Logger::LevelError, ColorizeName, SourceFile, __LINE__, "Attribute %s does not exists!",
                  name.c_str());
        return;
    }
    // A missing map throws only when a group is about to be coloured; by then the shapes are
    // already regrouped.
    ZR::Interfaces::IColorMap* colorMap = header->GetColorMap();
    const ::Data::Variant lower = Bound(header, false);
    const ::Data::Variant upper = Bound(header, true);
    const std::int32_t dataType = ValueTypeToAttributeType(header->GetDataType());

    // Colours the group of the key when it exists.
    auto colour = [&](const std::string& key, double value, double minimum, double maximum) {
        const auto& groups = m_groups.ByKey();
        auto found = groups.find(key);
        // A key that differs from the group's in a single character is skipped silently, and the
        // group keeps its colour.
        if (found == groups.end())
            return;
        if (colorMap == nullptr)
            Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IColorMap>());
        if (!found->second)
            throw std::runtime_error("Bug in the application!");
        Geometry::Color4<float> rgba{0.0f, 0.0f, 0.0f, 1.0f};
        colorMap->GetColor(value, minimum, maximum, &rgba);
        found->second->SetGroupColour(rgba.r, rgba.g, rgba.b);
    };

    if (dataType == AttributeTypes::Integer || dataType == AttributeTypes::Double ||
        dataType == AttributeTypes::Boolean) {
        GroupShapesBy(name);
        // Fetched after GroupShapesBy, which clears all groups; an earlier pointer would dangle.
        ShapeGroup* nullGroup = GetNullGroup();
        std::vector<double> values;
        for (ShapeObjectImpl* shape : m_shapes) {
            const ::Data::Variant* value = ValueOf(shape, table, header);
            if (value == nullptr || IsNullValue(*value)) {
                // Also catches shapes without any value, which GroupObject left ungrouped because
                // their key was empty.
                JoinGroup(shape, nullGroup);
                shape->SetVisible(false);
            } else {
                values.push_back(value->ToDouble());
            }
        }
        double minimum = std::numeric_limits<double>::max();
        double maximum = std::numeric_limits<double>::lowest();
        for (double v : values) {
            minimum = std::min(minimum, v);
            maximum = std::max(maximum, v);
        }
        // A limit set on the attribute replaces the one found in the data: values 3 to 8 with a
        // lower limit of 0 and no upper one are coloured over 0 to 8.
        if (!IsNullValue(lower))
            minimum = lower.ToDouble();
        if (!IsNullValue(upper))
            maximum = upper.ToDouble();
        for (double v : values) {
            std::string key;
            if (dataType == AttributeTypes::Double) {
                char text[512];
                // Six decimals, so 2.5 looks up "2.500000". The longest finite double takes 317
                // characters in this form, which fits the buffer.
                std::snprintf(text, sizeof text, "%f", v);
                key = text;
            } else if (dataType == AttributeTypes::Integer) {
                key = std::to_string(static_cast<std::int64_t>(v));
            } else {
                key = v != 0.0 ? "true" : "false";
            }
            colour(key, v, minimum, maximum);
        }
    } else if (dataType == AttributeTypes::String) {
        std::map<std::string, std::uint64_t> counts;
        for (ShapeObjectImpl* shape : m_shapes) {
            const ::Data::Variant* value = ValueOf(shape, table, header);
            // Nulls, missing values and empty strings share the empty key. They count towards the
            // extent but are not coloured: five "A", two "B" and one null give an extent of 1 to
            // 5, with "A" coloured at 5 and "B" at 2.
            ++counts[value == nullptr || IsNullValue(*value) ? std::string() : value->ToString()];
        }
        double minimum = std::numeric_limits<double>::max();
        double maximum = std::numeric_limits<double>::lowest();
        for (const auto& [text, count] : counts) {
            minimum = std::min(minimum, static_cast<double>(count));
            maximum = std::max(maximum, static_cast<double>(count));
        }
        GroupShapesBy(name);
        for (const auto& [text, count] : counts)
            if (!text.empty())
                colour(text, static_cast<double>(count), minimum, maximum);
    } else if (dataType == AttributeTypes::DateTime) {
        std::map<std::string, std::uint64_t> ticks;
        for (ShapeObjectImpl* shape : m_shapes) {
            const ::Data::Variant* value = ValueOf(shape, table, header);
            ::Data::Interfaces::IDateTime* date = value != nullptr ? value->GetDateTime() : nullptr;
            // A single shape without a date ends the call here, before GroupShapesBy, so the
            // existing grouping survives.
            if (date == nullptr)
                Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IDateTime>());
            ticks[value->ToString()] = static_cast<std::uint64_t>(date->GetTicks());
        }
        // The extent is found in whole ticks and converted only for the colour map, as a double
        // holds integers exactly only up to 2^53.
        std::uint64_t minimum = std::numeric_limits<std::uint64_t>::max();
        std::uint64_t maximum = 0;
        for (const auto& [text, count] : ticks) {
            minimum = std::min(minimum, count);
            maximum = std::max(maximum, count);
        }
        if (!IsNullValue(lower))
            minimum = lower.ToUInt64();
        if (!IsNullValue(upper))
            maximum = upper.ToUInt64();
        GroupShapesBy(name);
        for (const auto& [text, count] : ticks)
            colour(text, static_cast<double>(count), static_cast<double>(minimum), static_cast<double>(maximum));
    }
}

void ShapeLayerImpl::ColorizeShapes(const std::string& name, ZR::Interfaces::IColorMap* colorMap) {
    AttributeHeader* header = Information().Attributes.FindAttribute(name);
    if (header == nullptr) {
        AppResult(Platform::Logger::LevelError, ColorizeName, SourceFile, __LINE__, "Attribute %s does not exists!",
                  name.c_str());
        return;
    }
    // The map goes to the attribute's header because the overload called next reads it from there.
    header->SetColorMap(colorMap);
    ColorizeShapes(name);
}

// Makes the listed groups first and lets the shapes join afterwards. Values that are not listed
// get a group in the layer's style, and shapes without a value are hidden by RegroupShapes.
void ShapeLayerImpl::ColorizeShapes(const std::string& name,
                                    const std::vector<std::pair<::Data::Variant, Structures::_COLOR>>& colours) {
    std::lock_guard guard(m_lock);
    AttributeHeader* header = Information().Attributes.FindAttribute(name);
    if (header == nullptr) {
        AppResult(Platform::Logger::LevelError, ColorizeName, SourceFile, __LINE__, "Attribute %s does not exists!",
                  name.c_str());
        return;
    }
    UngroupShapes();
    m_groups.SetGroupBy({header});
    // Made before the shapes are regrouped, so that null values land in a group whose symbols are
    // off.
    GetNullGroup();
    for (const auto& [value, rgba] : colours) {
        if (IsNullValue(value))
            continue;
        const std::string key = value.ToString();
        bool made = false;
        ShapeGroup* group = m_groups.FindOrMake(
            key, [&] { return std::make_unique<ShapeGroup>(key, CreateStyleObject(*GetStyleRecord())); }, &made);
        // The first entry for a value wins: 5 as red followed by 5 as blue stays red.
        if (!made)
            continue;
        group->SetGroupColour(rgba.r, rgba.g, rgba.b);
    }
    RegroupShapes();
}

} // namespace ZR::Spatial::Shape::impl

/*
 * Copies shape styles into named attribute columns, reads such columns back into styles, and drops
 * them again. The layer's base geometry type (1, 2 or 3) picks the column names, and other types
 * have none. Insertion first adds the absent columns and then writes one value per styled shape,
 * because writing needs the column to exist. Applying goes the other way: it looks the columns up
 * once, then rebuilds the style of each shape from its values. Colours travel as "#rrggbb" text
 * and their alpha as a separate opacity number, which is why colour has to be applied before
 * opacity.
 */
#include <ZR/Spatial/Shape/StyleProperties.h>

#include <Core/StringFormat.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace ZR::Spatial::Shape {

using ::Data::Structures::ValueType;

namespace {

// "#rrggbb": each component times 255, clamped and truncated; the alpha is left out.
std::string ColorText(const Structures::_COLOR& color) {
    // Truncation makes 0.5 come out as 127 (7f), not 128. The test for greater than zero also
    // sends NaN to 0, so the cast to unsigned gets a value from 0 to 255.
    const auto component = [](float value) {
        const float scaled = value * 255.0f;
        return static_cast<unsigned>(scaled > 0.0f ? std::min(scaled, 255.0f) : 0.0f);
    };
    // All four components are formatted and the cut at seven characters keeps '#' and three pairs:
    // "#ff7f0080" becomes "#ff7f00".
    return Core::StringFormat("#%02x%02x%02x%02x", component(color.r), component(color.g), component(color.b),
                              component(color.a))
        .substr(0, 7);
}

// Writes one cell and throws when the column is absent or the shape refuses the value, so callers
// must have added the column beforehand.
void SetValue(impl::ShapeObjectImpl& shape, impl::ShapeLayerImpl& layer, const char* name,
              const ::Data::Variant& value) {
    impl::AttributeHeader* header = layer.Information().Attributes.FindAttribute(name);
    if (header == nullptr || !shape.SetAttributeValue(header, value, true))
        throw std::runtime_error(std::string("Cannot set the attribute value of ") + name);
}

} // namespace

// Insertion and removal both work from this list, so a name added here is created by the one and
// deleted by the other. An unlisted kind gives an empty list, which turns both loops over the
// names into no-ops.
std::vector<std::pair<std::string, ValueType>> GetStylePropertyKeys(std::int32_t baseKind) {
    switch (baseKind) {
    case 1:
        return {{"marker-color", ValueType::String},
                {"marker-size", ValueType::String},
                {"marker-symbol", ValueType::String},
                {"opacity", ValueType::Double}};
    case 2:
        return {{"color", ValueType::String},
                {"opacity", ValueType::Double},
                {"stroke-width", ValueType::Double},
                {"weight", ValueType::Double}};
    case 3:
        return {{"fill", ValueType::String},
                {"color", ValueType::String},
                {"fill-opacity", ValueType::Double},
                {"opacity", ValueType::Double},
                {"weight", ValueType::Double}};
    default: return {};
    }
}

// Existing columns of the same name are reused with the type they already have, and their cells
// are overwritten for styled shapes. A failed write throws out of the loop, leaving the columns
// and the cells written so far in place.
void InsertStyleProperties(impl::ShapeLayerImpl& layer) {
    const std::int32_t kind = layer.GetBaseGeometryType();
    impl::AttributeObject& table = layer.Information().Attributes;
    for (const auto& [name, type] : GetStylePropertyKeys(kind)) {
        if (table.FindAttribute(name) == nullptr)
            layer.AddHeaderObject(name, static_cast<std::int32_t>(type));
    }
    for (std::int32_t i = 0, n = layer.GetShapeObjectCount(); i < n; ++i) {
        impl::ShapeObjectImpl& shape = *layer.GetShapeObjectAt(static_cast<std::uint64_t>(i));
        // A shape without a style gets nothing written, so a column that was there before keeps
        // its old value for that shape.
        if (!shape.Style)
            continue;
        const Structures::_STYLE record = *shape.Style->GetStyleRecord();
        const auto& point = record.Symbols[Structures::_STYLE::Point];
        const auto& line = record.Symbols[Structures::_STYLE::Outline];
        const auto& fill = record.Symbols[Structures::_STYLE::Fill];
        switch (kind) {
        case 1:
            SetValue(shape, layer, "marker-color", ::Data::Variant::FromString(ColorText(point.Color)));
            SetValue(shape, layer, "marker-size", ::Data::Variant::FromString("medium"));
            SetValue(shape, layer, "marker-symbol", ::Data::Variant::FromString("circle"));
            // The alpha goes in its own column because ColorText drops it from the colour text.
            SetValue(shape, layer, "opacity", ::Data::Variant(point.Color.a));
            break;
        case 2:
            SetValue(shape, layer, "color", ::Data::Variant::FromString(ColorText(line.Color)));
            SetValue(shape, layer, "opacity", ::Data::Variant(line.Color.a));
            SetValue(shape, layer, "stroke-width", ::Data::Variant(line.Size));
            break;
        case 3:
            SetValue(shape, layer, "fill", ::Data::Variant::FromString(ColorText(fill.Color)));
            SetValue(shape, layer, "color", ::Data::Variant::FromString(ColorText(line.Color)));
            SetValue(shape, layer, "fill-opacity", ::Data::Variant(fill.Color.a));
            SetValue(shape, layer, "opacity", ::Data::Variant(line.Color.a));
            SetValue(shape, layer, "weight", ::Data::Variant(line.Size));
            break;
        default: break;
        }
    }
}

// Rebuilds each shape's style from the columns that exist; absent columns leave their part of the
// style as it was. Marker size and symbol are not read back. A colour cell that cannot be parsed
// throws, and the shapes before it then already have their new style.
void ApplyStyleProperties(impl::ShapeLayerImpl& layer) {
    const std::int32_t kind = layer.GetBaseGeometryType();
    // (attribute, what it sets) in the order the values are applied.
    enum class Role { PointColor, PointAlpha, LineColor, LineAlpha, LineWidth, FillColor, FillAlpha };
    // Order matters within each list: ParseHexColor returns a whole colour with its own alpha, so
    // an opacity applied earlier would be lost. With "#ff0000" and opacity 0.4, the colour first
    // sets alpha to 1 and the opacity then lowers it to 0.4.
    std::vector<std::pair<const char*, Role>> keys;
    switch (kind) {
    case 1: keys = {{"marker-color", Role::PointColor}, {"opacity", Role::PointAlpha}}; break;
    case 2: keys = {{"color", Role::LineColor}, {"opacity", Role::LineAlpha}, {"stroke-width", Role::LineWidth}}; break;
    case 3:
        keys = {{"fill", Role::FillColor},
                {"color", Role::LineColor},
                {"fill-opacity", Role::FillAlpha},
                {"opacity", Role::LineAlpha},
                {"weight", Role::LineWidth}};
        break;
    default: return;
    }
    impl::AttributeObject& table = layer.Information().Attributes;
    // Column positions are resolved once for the layer, since each shape keeps its values in the
    // same order as the table's headers.
    std::vector<std::pair<std::size_t, Role>> found;
    for (const auto& [name, role] : keys) {
        if (impl::AttributeHeader* header = table.FindAttribute(name))
            found.emplace_back(static_cast<std::size_t>(table.IndexOf(header)), role);
    }
    for (std::int32_t i = 0, n = layer.GetShapeObjectCount(); i < n; ++i) {
        impl::ShapeObjectImpl& shape = *layer.GetShapeObjectAt(static_cast<std::uint64_t>(i));
        // Starting from the shape's present style keeps the fields that no column covers.
        Structures::_STYLE record = StyleRecordOf(shape.Style);
        auto& point = record.Symbols[Structures::_STYLE::Point];
        auto& line = record.Symbols[Structures::_STYLE::Outline];
        auto& fill = record.Symbols[Structures::_STYLE::Fill];
        for (const auto& [index, role] : found) {
            // A shape with fewer values than the table has columns yields an empty variant here
            // instead of a read past the end.
            const ::Data::Variant value = index < shape.Values.size() ? shape.Values[index].Value : ::Data::Variant();
            switch (role) {
            case Role::PointColor: point.Color = ParseHexColor(value.ToString()); break;
            case Role::LineColor: line.Color = ParseHexColor(value.ToString()); break;
            case Role::FillColor: fill.Color = ParseHexColor(value.ToString()); break;
            case Role::PointAlpha: point.Color.a = value.ToFloat(); break;
            case Role::LineAlpha: line.Color.a = value.ToFloat(); break;
            case Role::FillAlpha: fill.Color.a = value.ToFloat(); break;
            case Role::LineWidth: line.Size = value.ToFloat(); break;
            }
        }
        shape.SetStyle(CreateStyleObject(record));
    }
}

// Accepts "#rgb", "#rrggbb" and "#rrggbbaa", and throws for anything of another length or without
// the '#'. Alpha is 1 unless the text has nine characters.
Structures::_COLOR ParseHexColor(std::string_view text) {
    static constexpr const char* lengthError = "String length is invalid. Only RGB, RRGGBB or RRGGBBAA is supported";
    if (text.empty())
        throw std::runtime_error(lengthError);
    if (text.front() != '#')
        throw std::runtime_error("String must start with #");
    // One digit per component applies to the four-character form alone. Other lengths
    // provisionally get two, and the next check throws out those that are neither 7 nor 9.
    const std::size_t digits = text.size() == 4 ? 1 : 2;
    if (text.size() != 4 && text.size() != 7 && text.size() != 9)
        throw std::runtime_error(lengthError);
    // For "#336699", index 1 takes the two characters from position 3, "66", which is 102 and
    // gives 0.4. Parsing stops at the first character that is not a hex digit, and a group throws
    // when not even its first character is one.
    const auto component = [&](std::size_t index) -> float {
        const std::string_view group = text.substr(1 + index * digits, digits);
        unsigned value = 0;
        const auto result = std::from_chars(group.data(), group.data() + group.size(), value, 16);
        if (result.ptr == group.data())
            throw std::runtime_error("invalid stoul argument");
        // Multiplying by 17 doubles the digit: f becomes 15 * 17 = 255 and 8 becomes 136, the same
        // as "88".
        if (digits == 1)
            value *= 17;
        return static_cast<float>(value) / 255.0f;
    };
    Structures::_COLOR color{component(0), component(1), component(2), 1.0f};
    if (text.size() == 9)
        color.a = component(3);
    return color;
}

// Removal goes by name, so a column that existed before InsertStyleProperties ran is deleted as
// well. The names come from a separate list, which lets the header table shrink during the loop.
void ClearStyleProperties(impl::ShapeLayerImpl& layer) {
    for (const auto& [name, type] : GetStylePropertyKeys(layer.GetBaseGeometryType())) {
        if (layer.Information().Attributes.FindAttribute(name) != nullptr)
            layer.RemoveHeaderObject(name);
    }
}

} // namespace ZR::Spatial::Shape

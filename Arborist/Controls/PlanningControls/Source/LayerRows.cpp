/*
 * Turns a shape layer into plain rows so that one unreadable attribute costs a single field and
 * not the whole list. ReadLayerRows walks the layer once and fetches each attribute through
 * ValueOf, then hands it to IntegerOf or TextOf. All three helpers turn a std::exception into an
 * empty result.
 */
#include "LayerRows.h"

#include <exception>

namespace Arb::Controls::impl {

namespace {

Data::Variant ValueOf(const ZR::Spatial::Shape::ShapeObject& shape, const char* name) {
    try {
        return shape.GetAttributeValue(name, Data::Variant());
    } catch (const std::exception&) {
        return Data::Variant();
    }
}

std::optional<std::int64_t> IntegerOf(const Data::Variant& value) {
    if (!value.IsNumeric())
        return std::nullopt;
    try {
        return value.ToInt64();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string TextOf(const Data::Variant& value) {
    try {
        // Relies on the order of ValueType: types up to and including Null give an empty text
        // without a conversion.
        return static_cast<int>(value.GetType()) <= static_cast<int>(Data::Structures::ValueType::Null)
                   ? std::string()
                   : value.ToString();
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

std::vector<LayerRow> ReadLayerRows(const ZR::Spatial::Shape::ShapeLayer& layer) {
    std::vector<LayerRow> rows;
    if (layer.IsEmpty())
        return rows;
    const std::int32_t count = layer->GetShapeObjectCount();
    for (std::int32_t i = 0; i < count; ++i) {
        const ZR::Spatial::Shape::ShapeObject shape(layer->GetShapeObjectAt(i));
        LayerRow row;
        // An empty shape still adds a blank row, so row i stays shape i of the layer.
        if (!shape.IsEmpty()) {
            row.Name = TextOf(ValueOf(shape, "Name"));
            const Data::Variant id = ValueOf(shape, "Id");
            row.Id = IntegerOf(id);
            // Tests whether an integer was read, not its value, so an Id of 0 becomes "0".
            row.IdText = row.Id ? std::to_string(*row.Id) : TextOf(id);
            row.Voltage = IntegerOf(ValueOf(shape, "Voltage"));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace Arb::Controls::impl

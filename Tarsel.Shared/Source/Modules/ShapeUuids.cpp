/*
 * Moves between shapes and the text of their "uuid" attribute, in both directions.
 * CollectShapeUuids turns a list of shapes into texts, while FindShapeByUuid goes from a text back
 * to the first shape of a layer that carries it. Both work on the attribute's text form.
 */
#include <Tarsel/Modules/ShapeUuids.h>

namespace Tarsel::Modules {

namespace {

constexpr const char* UuidAttribute = "uuid";

bool HasUuid(const ZR::Spatial::Shape::ShapeObject& shape) {
    const ZR::Api::Spatial::Shape::ShapeHeader header = shape.GetHeader();
    return !header.IsEmpty() && header->ContainsAttribute(UuidAttribute);
}

std::string UuidOf(const ZR::Spatial::Shape::ShapeObject& shape) {
    return shape.GetAttribute(UuidAttribute).ToVariant().ToString();
}

} // namespace

// Empty shapes and shapes without the attribute are skipped, so positions in the result need not
// match positions in the input.
std::vector<std::string> CollectShapeUuids(const std::vector<ZR::Spatial::Shape::ShapeObject>& shapes) {
    std::vector<std::string> uuids;
    uuids.reserve(shapes.size());
    for (const ZR::Spatial::Shape::ShapeObject& shape : shapes)
        if (!shape.IsEmpty() && HasUuid(shape))
            uuids.push_back(UuidOf(shape));
    return uuids;
}

ZR::Spatial::Shape::ShapeObject FindShapeByUuid(const ZR::Spatial::Shape::ShapeLayer& layer, std::string_view uuid) {
    if (layer.IsEmpty() || !layer->ContainsAttribute(UuidAttribute))
        return {};
    const std::int32_t count = layer->GetShapeObjectCount();
    // A linear scan on every call; with duplicates the lowest index wins.
    for (std::int32_t i = 0; i < count; ++i) {
        ZR::Spatial::Shape::ShapeObject shape(layer->GetShapeObjectAt(i));
        if (!shape.IsEmpty() && UuidOf(shape) == uuid)
            return shape;
    }
    return {};
}

} // namespace Tarsel::Modules

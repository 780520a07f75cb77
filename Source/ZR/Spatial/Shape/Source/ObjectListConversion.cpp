/*
 * Turns the object lists received by the exports into typed vectors by wrapping each list in a
 * Data::ObjectList and using its conversions.
 */
#include "ObjectListConversion.h"

#include <Data/ObjectList.h>

namespace ZR::Spatial::Shape::Exports {

namespace {

::Data::ObjectList Wrap(::Data::Interfaces::IObjectList* list) {
    // Null is refused before the wrapper is built, so the three converters need no check of their
    // own.
    Core::CheckNotNull(list);
    return ::Data::ObjectList(Core::Ptr<::Data::Interfaces::IObjectList>(list));
}

} // namespace

std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> ToShapeObjects(::Data::Interfaces::IObjectList* list) {
    return Wrap(list).ToVector<ZR::Interfaces::IShapeObject>();
}

std::vector<Core::Ptr<ZR::Interfaces::IShapeLayer>> ToShapeLayers(::Data::Interfaces::IObjectList* list) {
    return Wrap(list).ToVector<ZR::Interfaces::IShapeLayer>();
}

std::vector<std::string> ToTexts(::Data::Interfaces::IObjectList* list) { return Wrap(list).ToStringVector(); }

} // namespace ZR::Spatial::Shape::Exports

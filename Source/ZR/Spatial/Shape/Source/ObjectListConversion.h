#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/IObjectList.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeObject.h>

#include <string>
#include <vector>

// Object lists handed to the exports, converted element by element in list order; the
// first null element or element of another kind ends the call with the core's message.
namespace ZR::Spatial::Shape::Exports {

std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> ToShapeObjects(::Data::Interfaces::IObjectList* list);
std::vector<Core::Ptr<ZR::Interfaces::IShapeLayer>> ToShapeLayers(::Data::Interfaces::IObjectList* list);
// Every element must be a string object (its UTF-8 text).
std::vector<std::string> ToTexts(::Data::Interfaces::IObjectList* list);

// The borrowed pointers of held references, for the layer operations.
template <class T>
std::vector<T*> RawPointers(const std::vector<Core::Ptr<T>>& items) {
    std::vector<T*> pointers;
    pointers.reserve(items.size());
    for (const Core::Ptr<T>& item : items)
        pointers.push_back(item.GetRaw());
    return pointers;
}

} // namespace ZR::Spatial::Shape::Exports

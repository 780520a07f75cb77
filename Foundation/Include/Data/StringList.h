#pragma once

#include <Data/ObjectList.h>
#include <Data/Variant.h>

#include <string>
#include <utility>
#include <vector>

namespace Data {

// An object list whose items are string objects.
class StringList : public ObjectList {
public:
    // A new empty list.
    StringList() = default;
    explicit StringList(Core::Ptr<Interfaces::IObjectList> list) noexcept : ObjectList(std::move(list)) {}
    // A new list of string objects made from UTF-8 texts.
    explicit StringList(const std::vector<std::string>& texts) : ObjectList(FromStrings(texts)) {}

    // A StringList value holding this list with its own reference.
    Variant ToVariant() const;
};

} // namespace Data

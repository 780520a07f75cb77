#pragma once

#include <Core/Ptr.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IString.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Data {

// Value wrapper of an object list; copies share the list object.
class ObjectList {
public:
    // A new empty list. A failed creation surfaces at the first access.
    ObjectList() { Data_CreateObjectList(m_list.GetAddressOf()); }
    explicit ObjectList(Core::Ptr<Interfaces::IObjectList> list) noexcept : m_list(std::move(list)) {}

    const Core::Ptr<Interfaces::IObjectList>& GetInterface() const noexcept { return m_list; }

    std::size_t GetCount() const { return m_list->GetCount(); }

    // The item at an index with its own reference; entries may be null.
    Core::Ptr<Core::IObject> GetAt(std::size_t index) const { return Core::Ptr<Core::IObject>(m_list->GetAt(index)); }

    // The items cast to T, one reference each, in list order.
    template <class T>
    std::vector<Core::Ptr<T>> ToVector() const;

    // A new list holding one reference per element; a null element throws.
    template <class T>
    static ObjectList FromVector(const std::vector<Core::Ptr<T>>& items);

    // The items' UTF-8 texts; every item must be a string object.
    std::vector<std::string> ToStringVector() const;

    // A new list of string objects made from UTF-8 texts.
    static ObjectList FromStrings(const std::vector<std::string>& texts);

    // The item at an index as a string object, or empty when it is no string.
    Core::Ptr<Interfaces::IString> GetString(std::int32_t index) const;

private:
    Core::Ptr<Interfaces::IObjectList> m_list;
};

template <class T>
std::vector<Core::Ptr<T>> ObjectList::ToVector() const {
    Interfaces::IObjectList* list = m_list.operator->();
    std::vector<Core::Ptr<T>> result(list->GetCount());
    // The count is read again at every step: a list that shrank ends the walk.
    for (std::size_t i = 0; i < list->GetCount() && i < result.size(); ++i) {
        Core::IObject* item = list->GetAt(i);
        if (item == nullptr)
            Core::detail::ThrowNull(Core::TypeName<Core::IObject>());
        Core::Ptr<Core::IObject> held(item);
        if constexpr (std::is_same_v<T, Core::IObject>)
            result[i] = std::move(held);
        else
            result[i] = held.Cast<T>();
    }
    return result;
}

template <class T>
ObjectList ObjectList::FromVector(const std::vector<Core::Ptr<T>>& items) {
    ObjectList result;
    Interfaces::IObjectList* list = result.m_list.operator->();
    for (const auto& item : items) {
        if (item.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<T>());
        list->Add(static_cast<Core::IObject*>(item.GetRaw()));
    }
    return result;
}

} // namespace Data

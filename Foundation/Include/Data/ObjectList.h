#pragma once

#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IObjectList.h>

#include <cstddef>
#include <utility>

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

private:
    Core::Ptr<Interfaces::IObjectList> m_list;
};

} // namespace Data

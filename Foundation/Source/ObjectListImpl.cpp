#include "ObjectListImpl.h"

#include <algorithm>

namespace Data::impl {

ObjectListImpl::~ObjectListImpl() {
    ReleaseAll();
}

Core::IObject* ObjectListImpl::GetAt(std::size_t index) {
    if (index >= m_items.size())
        return nullptr;
    // An empty entry raises the null-pointer error of Core::IObject.
    return m_items[index].operator->();
}

void ObjectListImpl::Add(Core::IObject* object) {
    // Grow by half of the capacity, as the list always has.
    if (m_items.size() == m_items.capacity())
        m_items.reserve(std::max(m_items.capacity() + m_items.capacity() / 2, m_items.size() + 1));
    m_items.emplace_back(object);
}

void ObjectListImpl::Clear() {
    ReleaseAll();
}

void ObjectListImpl::ReleaseAll() noexcept {
    // First to last; the capacity is kept.
    for (auto& item : m_items)
        item.Reset();
    m_items.clear();
}

} // namespace Data::impl

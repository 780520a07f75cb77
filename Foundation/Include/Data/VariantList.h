#pragma once

#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IVariantList.h>
#include <Data/Uuid.h>
#include <Data/Variant.h>

#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace Data {

// Value wrapper of a variant list; copies share the list object.
class VariantList {
public:
    // Walks the list by index; every step reads the count again and throws
    // "ObjectList index out of bounds" when the list shrank below the index.
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Variant;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Variant;

        Iterator(Interfaces::IVariantList* list, std::size_t index) noexcept : m_list(list), m_index(index) {}

        Variant operator*() const;
        Iterator& operator++() noexcept {
            ++m_index;
            return *this;
        }
        Iterator operator++(int) noexcept {
            Iterator before = *this;
            ++m_index;
            return before;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) noexcept { return a.m_index == b.m_index; }

    private:
        Interfaces::IVariantList* m_list;
        std::size_t m_index;
    };

    // A new empty list. A failed creation surfaces at the first access.
    VariantList() { Data_CreateVariantList(m_list.GetAddressOf()); }
    explicit VariantList(Core::Ptr<Interfaces::IVariantList> list) noexcept : m_list(std::move(list)) {}

    const Core::Ptr<Interfaces::IVariantList>& GetInterface() const noexcept { return m_list; }

    std::size_t GetCount() const { return m_list->GetCount(); }

    // A copy of the value at an index with its own reference; Null past the end.
    Variant GetAt(std::size_t index) const;

    // The items in order, each with its own reference.
    std::vector<Variant> ToVector() const {
        std::vector<Variant> items;
        const std::size_t count = GetCount();
        items.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            items.push_back(GetAt(i));
        return items;
    }

    // Uuid, Int128 and UInt128 items as identifiers; any other item throws.
    std::vector<Uuid> ToUuidVector() const;

    Iterator begin() const { return Iterator(m_list.operator->(), 0); }
    Iterator end() const { return Iterator(m_list.operator->(), m_list->GetCount()); }

private:
    Core::Ptr<Interfaces::IVariantList> m_list;
};

} // namespace Data

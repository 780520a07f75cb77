/*
 * Reads variants out of a list interface, by index or through an iterator, and copies a list of
 * 128-bit values into a vector of Uuid.
 */
#include <Data/VariantList.h>

#include <cstring>
#include <stdexcept>

namespace Data {

Variant VariantList::Iterator::operator*() const {
    // The count is asked for at each dereference, so an iterator at the end, or one left behind by
    // a shrinking list, throws instead of reading.
    if (m_index >= m_list->GetCount())
        throw std::runtime_error("ObjectList index out of bounds");
    Variant value;
    m_list->GetAt(m_index, &value);
    return value;
}

Variant VariantList::GetAt(std::size_t index) const {
    // The list writes over the Null value without releasing it.
    Variant value;
    m_list->GetAt(index, &value);
    return value;
}

std::vector<Uuid> VariantList::ToUuidVector() const {
    std::vector<Uuid> result;
    for (std::size_t i = 0; i < GetCount(); ++i) {
        Variant value = GetAt(i);
        // In a reference or pointer record the value bytes hold an address, so the kind is checked
        // before they are copied.
        if (value.GetKind() != Structures::ValueKind::Value)
            throw std::runtime_error("Must be value type!");
        switch (value.GetType()) {
        case Structures::ValueType::Uuid:
        case Structures::ValueType::Int128:
        case Structures::ValueType::UInt128: {
            Structures::_UUID uuid;
            static_assert(sizeof uuid == sizeof value.Value);
            // The bytes are taken as they lie, with no reordering, for all three types.
            std::memcpy(&uuid, value.Value, sizeof uuid);
            result.emplace_back(uuid);
            break;
        }
        default:
            // One unsuitable item fails the whole conversion; no partial vector is returned.
            throw std::runtime_error("Cannot cast to Uuid! Conversion not implemented");
        }
    }
    return result;
}

} // namespace Data

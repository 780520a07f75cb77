#include "VariantListImpl.h"

#include <stdexcept>
#include <utility>

namespace Data::impl {

Variant StoredCopy(const Structures::_VARIANT* value) {
    if (value == nullptr) {
        Structures::_VARIANT zero{};
        return Variant(&zero);
    }
    // The record constructor refuses undefined type codes.
    return Variant(value);
}

void CopyVariantTo(const Variant& stored, Structures::_VARIANT* out) {
    stored.CopyTo(out);
}

bool VariantListImpl::GetAt(std::size_t index, Structures::_VARIANT* out) {
    if (index >= m_values.size())
        return false;
    CopyVariantTo(m_values[index], out);
    return true;
}

void VariantListImpl::Add(const Structures::_VARIANT* value) {
    m_values.push_back(StoredCopy(value));
}

bool VariantListImpl::SetAt(std::size_t index, const Structures::_VARIANT* value) {
    if (index >= m_values.size())
        return false;
    // Checked before the old value goes, so a refused record changes nothing.
    Variant incoming = StoredCopy(value);
    m_values[index] = std::move(incoming);
    return true;
}

void VariantListImpl::Resize(std::size_t count) {
    // Growing appends Null values: the default Variant.
    m_values.resize(count);
}

} // namespace Data::impl

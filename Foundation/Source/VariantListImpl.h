#pragma once

#include <Core/ObjectImpl.h>
#include <Data/Interfaces/IVariantList.h>
#include <Data/Variant.h>

#include <cstddef>
#include <vector>

namespace Data::impl {

// A stored copy of a caller's record: null stands for the all-zero record, a type
// code beyond Reserved is refused, and a counted reference gets its own reference.
Variant StoredCopy(const Structures::_VARIANT* value);

// Writes a stored value over the caller's record without releasing what it held.
void CopyVariantTo(const Variant& stored, Structures::_VARIANT* out);

// Ordered list of values in insertion order.
class VariantListImpl final : public Core::impl::ObjectImpl<Interfaces::IVariantList> {
public:
    VariantListImpl() = default;

    bool GetAt(std::size_t index, Structures::_VARIANT* out) override;
    void Add(const Structures::_VARIANT* value) override;
    bool IsEmpty() const override { return m_values.empty(); }
    void Clear() override { m_values.clear(); }
    std::size_t GetCount() const override { return m_values.size(); }
    bool SetAt(std::size_t index, const Structures::_VARIANT* value) override;
    void Resize(std::size_t count) override;

private:
    std::vector<Variant> m_values;
};

} // namespace Data::impl

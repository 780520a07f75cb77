/*
 * Declares a list that owns copies of value pairs and can be appended to, read by index and
 * cleared, but not changed in place. Pairs may repeat, since no key lookup takes place.
 */
#pragma once

#include <Core/ObjectImpl.h>
#include <Data/Interfaces/IVariantPairList.h>
#include <Data/Variant.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace Data::impl {

// Ordered list of value pairs in insertion order.
class VariantPairListImpl final : public Core::impl::ObjectImpl<Interfaces::IVariantPairList> {
public:
    VariantPairListImpl() = default;

    bool GetAt(std::size_t index, Structures::_VARIANT* first, Structures::_VARIANT* second,
               Core::IErrorCode** error) override;
    bool Add(const Structures::_VARIANT* first, const Structures::_VARIANT* second, Core::IErrorCode** error) override;
    bool IsEmpty() const override { return m_pairs.empty(); }
    bool Clear() override;
    std::size_t GetCount() const override { return m_pairs.size(); }

private:
    // A pair's index is its position here, so it stays the same until Clear.
    std::vector<std::pair<Variant, Variant>> m_pairs;
};

} // namespace Data::impl

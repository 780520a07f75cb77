/*
 * Keeps pairs of variants in a vector, copying records in through StoredCopy and out through
 * CopyVariantTo, with failures raised inside CallBoundary.
 */
#include "VariantPairListImpl.h"
#include "VariantListImpl.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>

#include <stdexcept>

namespace Data::impl {

bool VariantPairListImpl::GetAt(std::size_t index, Structures::_VARIANT* first, Structures::_VARIANT* second,
                                Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(first);
        Core::CheckNotNull(second);
        // Checked before either copy, so a bad index leaves both records untouched; with 2 pairs,
        // index 2 is already refused.
        if (index >= m_pairs.size())
            throw std::out_of_range("Index out of bounds!");
        const auto& pair = m_pairs[index];
        CopyVariantTo(pair.first, first);
        CopyVariantTo(pair.second, second);
        return true;
    });
}

bool VariantPairListImpl::Add(const Structures::_VARIANT* first, const Structures::_VARIANT* second,
                              Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(first);
        Core::CheckNotNull(second);
        // Both copies exist before the vector grows, so a refused second value cannot leave half a
        // pair.
        Variant storedFirst = StoredCopy(first);
        Variant storedSecond = StoredCopy(second);
        m_pairs.emplace_back(std::move(storedFirst), std::move(storedSecond));
        return true;
    });
}

bool VariantPairListImpl::Clear() {
    m_pairs.clear();
    return true;
}

} // namespace Data::impl

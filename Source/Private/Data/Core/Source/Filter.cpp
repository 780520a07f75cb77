/*
 * Gives callers a value-style wrapper over an IFilter, turning its error slots into exceptions and
 * its lists into standard containers. Conditions are combined, read and copied through the held
 * interface, and table filtering is passed on to FilterImpl.
 */
#include <ZR/Api/Data/Filter.h>

#include <ZR/Data/FilterImpl.h>

#include <Core/ErrorCode.h>

namespace ZR::Api::Data {

Filter& Filter::Add(Filter other) {
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return (*m_filter).AddAndFilter(other.m_filter.GetRaw(), error); });
    return *this;
}

::Data::Variant Filter::GetValue() const {
    ::Data::Variant value;
    (*m_filter).GetValue(&value);
    return value;
}

std::unordered_set<::Data::Variant> Filter::GetValueSet() const {
    Core::Ptr<::Data::Interfaces::IVariantList> list;
    Core::CallChecked([&](Core::IErrorCode** error) { return (*m_filter).GetValues(list.GetAddressOf(), error); });
    std::unordered_set<::Data::Variant> values;
    // A missing list counts as empty. The set has no order, so the order of the filter's values is
    // lost here.
    const std::size_t count = list.IsEmpty() ? 0 : list->GetCount();
    for (std::size_t i = 0; i < count; ++i) {
        ::Data::Variant value;
        if (!list->GetAt(i, &value))
            throw std::runtime_error("ObjectList index out of bounds");
        values.insert(std::move(value));
    }
    return values;
}

void Filter::Duplicate(Core::Ptr<ZR::Interfaces::IFilter>& target, const Core::Ptr<ZR::Interfaces::IFilter>& source) {
    // The new node has its own condition and child lists, but the child filters themselves are
    // shared with source.
    target = Core::MakeObject<ZR::Data::impl::FilterImpl>(Filter(source));
}

} // namespace ZR::Api::Data

namespace Data {

Table CopyFilteredTable(const Table& source, const ZR::Api::Data::Filter& filter) {
    return ZR::Data::impl::FilterImpl::FilterTable(source.GetInterface(), filter.GetInterface());
}

} // namespace Data

#pragma once

#include <ZR/Interfaces/IFilter.h>

#include <Core/Ptr.h>
#include <Data/Table.h>
#include <Data/Variant.h>

#include <unordered_set>

namespace ZR::Api::Data {

// Value wrapper of one filter reference.
class Filter {
public:
    Filter() noexcept = default;
    Filter(Core::Ptr<ZR::Interfaces::IFilter> filter) noexcept : m_filter(std::move(filter)) {}

    const Core::Ptr<ZR::Interfaces::IFilter>& GetInterface() const noexcept { return m_filter; }
    ZR::Interfaces::IFilter* operator->() const { return m_filter.operator->(); }
    bool IsEmpty() const noexcept { return m_filter.IsEmpty(); }

    // Adds the other filter as an AND child; returns this filter for chaining.
    Filter& Add(Filter other);
    ::Data::Variant GetValue() const;
    std::unordered_set<::Data::Variant> GetValueSet() const;

    // A new plain filter copied from the source into the target.
    static void Duplicate(Core::Ptr<ZR::Interfaces::IFilter>& target, const Core::Ptr<ZR::Interfaces::IFilter>& source);

private:
    Core::Ptr<ZR::Interfaces::IFilter> m_filter;
};

} // namespace ZR::Api::Data

namespace Data {

// The table's rows that the filter passes, through the data library's export.
Table FilterTable(Table table, ZR::Api::Data::Filter filter);
// The same, built here: a clone of the source's columns and name with copies of the rows.
Table CopyFilteredTable(const Table& source, const ZR::Api::Data::Filter& filter);

} // namespace Data

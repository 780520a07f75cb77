#pragma once

#include <ZR/Interfaces/IFilter.h>

#include <Core/DownCast.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IRow.h>
#include <Data/Interfaces/ITable.h>
#include <Data/Table.h>
#include <Data/Variant.h>

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace ZR::Api::Data {
class Filter;
}

namespace ZR::Data::impl {

// The attribute filter. Derived filters (shape-side tests) replace EvaluateNode or
// CompareValue; the fields stay reachable for them. The class keeps default
// visibility so that a filter made in one library casts to it in another.
class ZR_INTERFACE FilterImpl : public Core::impl::ObjectImpl<ZR::Interfaces::IFilter> {
public:
    FilterImpl(const std::string& field, std::int32_t op, const ::Data::Variant& value);
    // A Contains filter over the values (duplicates collapse, first one kept).
    FilterImpl(const std::string& field, const std::vector<::Data::Variant>& values);
    // A copy of any filter, read through its interface; children are shared.
    explicit FilterImpl(const ZR::Api::Data::Filter& filter);

    // Text to code for "=", ">", "<", ">=", "<=", "<>"; others throw "Unsupported operator".
    static std::int32_t ParseOperator(const char* text);
    // Code to text; codes without text throw "Unsupported operator".
    static const char* OperatorText(std::int32_t code);

    const char* GetFieldName() const override { return m_fieldName.c_str(); }
    void GetValue(::Data::Structures::_VARIANT* out) const override;
    bool GetValues(::Data::Interfaces::IVariantList** out, Core::IErrorCode** error) override;
    std::int32_t GetOperator() const override { return m_operator; }
    const char* GetOperatorText() const override { return OperatorText(m_operator); }
    bool GetOrFilters(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) override;
    bool GetAndFilters(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) override;
    bool EvaluatePairs(::Data::Interfaces::IVariantPairList* row, Core::IErrorCode** error) override;
    bool MatchPairs(::Data::Interfaces::IVariantPairList* row, Core::IErrorCode** error) override;
    bool IsEmpty() const override;
    bool AddOrFilter(ZR::Interfaces::IFilter* child, Core::IErrorCode** error) override;
    bool AddAndFilter(ZR::Interfaces::IFilter* child, Core::IErrorCode** error) override;
    void ClearFilters() override;
    bool CreateNegatedCopy(ZR::Interfaces::IFilter** out, Core::IErrorCode** error) override;
    bool IsNegated() const override { return m_negated; }
    bool Evaluate(::Data::Interfaces::IVariantDictionary* row, Core::IErrorCode** error) override;
    bool Negate(Core::IErrorCode** error) override;
    bool EvaluateNode(::Data::Interfaces::IVariantDictionary* row) override;
    bool CompareValue(const ::Data::Structures::_VARIANT* value) override;

    // Replaces the comparison value.
    void SetValue(const ::Data::Variant& value) { m_value = value; }
    const ::Data::Variant& Value() const noexcept { return m_value; }
    const std::vector<::Data::Variant>& ValueList() const noexcept { return m_valueList; }
    const std::vector<Core::Ptr<ZR::Interfaces::IFilter>>& OrFilters() const noexcept { return m_orFilters; }
    const std::vector<Core::Ptr<ZR::Interfaces::IFilter>>& AndFilters() const noexcept { return m_andFilters; }
    // Empty and not negated: passes every row without being asked.
    bool PassesEverything() const { return IsEmpty() && !m_negated; }

    // The table's rows that pass the filter, in table order (all of them for an
    // empty filter).
    static std::vector<Core::Ptr<::Data::Interfaces::IRow>>
    SelectRows(const Core::Ptr<::Data::Interfaces::ITable>& table, const Core::Ptr<ZR::Interfaces::IFilter>& filter);
    // A new table with the source's name and columns and copies of the passing rows.
    static ::Data::Table FilterTable(const Core::Ptr<::Data::Interfaces::ITable>& table,
                                     const Core::Ptr<ZR::Interfaces::IFilter>& filter);

protected:
    ~FilterImpl() override;

    void AddValue(const ::Data::Variant& value);
    void AddChild(std::vector<Core::Ptr<ZR::Interfaces::IFilter>>& list, ZR::Interfaces::IFilter* child);
    // Makes this node the negation of what it was, given the negations of its old
    // OR and AND children.
    void NegateNode(std::vector<Core::Ptr<ZR::Interfaces::IFilter>> negatedOr,
                    std::vector<Core::Ptr<ZR::Interfaces::IFilter>> negatedAnd);
    std::vector<Core::Ptr<ZR::Interfaces::IFilter>>
    NegatedCopies(const std::vector<Core::Ptr<ZR::Interfaces::IFilter>>& children) const;

    std::string m_fieldName;
    ::Data::Variant m_fieldKey;
    ::Data::Variant m_value;
    // The value set: insertion order beside the hash set used for lookups.
    std::vector<::Data::Variant> m_valueList;
    std::unordered_set<::Data::Variant> m_valueSet;
    bool m_nullInValues = false;
    std::int32_t m_operator = 0;
    bool m_negated = false;
    std::vector<Core::Ptr<ZR::Interfaces::IFilter>> m_orFilters;
    std::vector<Core::Ptr<ZR::Interfaces::IFilter>> m_andFilters;
};

} // namespace ZR::Data::impl

namespace ZR::Data {

// The attribute filter behind a filter interface, or null for any other (and for null): the one
// named way from another library to its implementation. A const pointer gives a const one.
template <class From>
auto AsFilterImpl(From* from) noexcept {
    return Core::DownCast<impl::FilterImpl>(from);
}

} // namespace ZR::Data

#pragma once

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IVariantDictionary.h>
#include <Data/Interfaces/IVariantList.h>
#include <Data/Interfaces/IVariantPairList.h>
#include <Data/Structures/Variant.h>

#include <cstdint>

namespace ZR::Interfaces {

// A node of an attribute filter tree: its own condition (field, operator, value or
// value set), a negation flag on that condition, and children joined by OR and by AND.
struct ZR_INTERFACE IFilter : Core::IObject {
    virtual const char* GetFieldName() const = 0;
    // Copies the comparison value (a counted reference gains a reference).
    virtual void GetValue(::Data::Structures::_VARIANT* out) const = 0;
    // The value set of Contains, in insertion order.
    virtual bool GetValues(::Data::Interfaces::IVariantList** out, Core::IErrorCode** error) = 0;
    virtual std::int32_t GetOperator() const = 0;
    virtual const char* GetOperatorText() const = 0;
    virtual bool GetOrFilters(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
    virtual bool GetAndFilters(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
    virtual bool EvaluatePairs(::Data::Interfaces::IVariantPairList* row, Core::IErrorCode** error) = 0;
    virtual bool MatchPairs(::Data::Interfaces::IVariantPairList* row, Core::IErrorCode** error) = 0;
    virtual bool IsEmpty() const = 0;
    virtual bool AddOrFilter(IFilter* child, Core::IErrorCode** error) = 0;
    virtual bool AddAndFilter(IFilter* child, Core::IErrorCode** error) = 0;
    virtual void ClearFilters() = 0;
    virtual bool CreateNegatedCopy(IFilter** out, Core::IErrorCode** error) = 0;
    virtual bool IsNegated() const = 0;
    virtual bool Evaluate(::Data::Interfaces::IVariantDictionary* row, Core::IErrorCode** error) = 0;
    virtual bool Negate(Core::IErrorCode** error) = 0;
    // The node's own condition on a row, and on one value: what derived filters replace.
    virtual bool EvaluateNode(::Data::Interfaces::IVariantDictionary* row) = 0;
    virtual bool CompareValue(const ::Data::Structures::_VARIANT* value) = 0;
};

} // namespace ZR::Interfaces

/*
 * Exports C++ filter functions from a separate library so that tests can pass filters across the
 * library boundary in both directions. One function hands out a filter class private to this file,
 * and the other two cast whatever filter they are given.
 */
#include <FilterProbe/FilterProbe.h>

#include <ZR/Data/FilterImpl.h>

#include <Core/Ptr.h>
#include <Data/Variant.h>

namespace {

// Replaces the node test, as the shape-side filters do.
class EvenFilter final : public ZR::Data::impl::FilterImpl {
public:
    // The operator and the null value only satisfy the base constructor; EvaluateNode doesn't read
    // them.
    explicit EvenFilter(const std::string& field)
        : FilterImpl(field, static_cast<std::int32_t>(Data::ComparisonOperator::Equal), Data::Variant()) {}

    bool EvaluateNode(Data::Interfaces::IVariantDictionary* row) override {
        const Data::Variant key = Data::Variant::FromString(m_fieldName);
        const Data::Structures::_VARIANT* value = row->GetValuePointer(&key, nullptr);
        // A missing field and an empty cell both fail the condition.
        if (value == nullptr || Data::Structures::IsNullOrEmpty(*value))
            return false;
        const Data::Variant cell(value);
        // Comparing the remainder with 0 also works for negatives, as -3 % 2 is -1.
        return cell.IsNumeric() && cell.ToInt64() % 2 == 0;
    }
};

} // namespace

ZR_EXPORT bool FilterProbe_CreateEvenFilter(const char* field, ZR::Interfaces::IFilter** out) {
    // A non-null *out is refused so that a pointer already held there isn't overwritten.
    if (field == nullptr || out == nullptr || *out != nullptr)
        return false;
    try {
        *out = new EvenFilter(field);
        return true;
    } catch (...) {
        return false;
    }
}

ZR_EXPORT std::int32_t FilterProbe_Classify(ZR::Interfaces::IFilter* filter) {
    // A null filter also ends here, since dynamic_cast of null gives null.
    if (dynamic_cast<ZR::Data::impl::FilterImpl*>(filter) == nullptr)
        return 0;
    return dynamic_cast<EvenFilter*>(filter) != nullptr ? 2 : 1;
}

ZR_EXPORT std::int32_t FilterProbe_OperatorThroughImpl(ZR::Interfaces::IFilter* filter) {
    try {
        Core::Ptr<ZR::Interfaces::IFilter> held(filter);
        return Core::PtrCast<ZR::Data::impl::FilterImpl>(held)->GetOperator();
    } catch (...) {
        return -1;
    }
}

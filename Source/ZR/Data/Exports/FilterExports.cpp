/*
 * Creates filters from a field and one or more values, and applies a filter to a table. The four
 * creating functions differ in where the operator comes from: DefaultOperator derives it from the
 * value, ParseOperator reads it from text, the enum form takes a number, and the list form passes
 * none. They build a FilterImpl and give it out through HandOut, while ZRData_FilterTable leaves
 * the work to FilterImpl::FilterTable.
 */
#include <ZR/Data/Exports.h>

#include <ZR/Data/FilterImpl.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Structures/ValueType.h>
#include <Data/Variant.h>

namespace {

using ::Data::Variant;
using ZR::Data::impl::FilterImpl;

// Takes the filter by value, so the caller's reference moves through to out, and returns true so
// that it can end a CallBoundary body.
bool HandOut(Core::Ptr<ZR::Interfaces::IFilter> filter, ZR::Interfaces::IFilter** out) {
    filter.MoveTo(out);
    return true;
}

// Numbers (Int16 to SByte, Double, Float, Bool), nulls and date-times compare by
// value, everything else (identifiers included) by pattern.
std::int32_t DefaultOperator(const Variant& value) {
    const auto code = static_cast<std::uint16_t>(value.GetType());
    // The range test relies on the order of the ValueType codes: a type numbered between Int16 and
    // SByte counts as a number. Double, Float and Bool are named separately. So a Double of 2.5
    // gives Equal, while a text value gives Like.
    const bool numeric = (code >= static_cast<std::uint16_t>(::Data::Structures::ValueType::Int16) &&
                          code <= static_cast<std::uint16_t>(::Data::Structures::ValueType::SByte)) ||
                         value.GetType() == ::Data::Structures::ValueType::Double ||
                         value.GetType() == ::Data::Structures::ValueType::Float ||
                         value.GetType() == ::Data::Structures::ValueType::Bool;
    if (numeric || value.IsDateTime() || ::Data::Structures::IsNullOrEmpty(value))
        return static_cast<std::int32_t>(::Data::ComparisonOperator::Equal);
    return static_cast<std::int32_t>(::Data::ComparisonOperator::Like);
}

} // namespace

ZR_EXPORT bool ZRData_CreateFilterWithValue(const char* field, const Data::Structures::_VARIANT* value,
                                            ZR::Interfaces::IFilter** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(field);
        Core::CheckNotNull(value);
        // The same copy selects the operator and goes into the filter. A null pointer is refused
        // above, but a variant that holds null is accepted and compared with Equal.
        const Variant copy(value);
        auto filter = Core::MakeObject<FilterImpl>(field, DefaultOperator(copy), copy);
        return HandOut(std::move(filter), out);
    });
}

ZR_EXPORT bool ZRData_CreateFilterWithValues(const char* field, Data::Interfaces::IVariantList* values,
                                             ZR::Interfaces::IFilter** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(field);
        Core::CheckNotNull(values);
        std::vector<Variant> items;
        const std::size_t count = values->GetCount();
        items.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            Variant item;
            // One unreadable item stops the whole call, so no filter is made from part of the
            // list. An empty list skips the loop and reaches FilterImpl with no items.
            if (!values->GetAt(i, &item))
                throw std::runtime_error("VariantList index out of bounds");
            items.push_back(std::move(item));
        }
        auto filter = Core::MakeObject<FilterImpl>(field, items);
        return HandOut(std::move(filter), out);
    });
}

ZR_EXPORT bool ZRData_CreateFilterStringOperator(const char* field, const char* operatorText,
                                                 const Data::Structures::_VARIANT* value, ZR::Interfaces::IFilter** out,
                                                 Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(field);
        Core::CheckNotNull(operatorText);
        Core::CheckNotNull(value);
        // Runs inside the boundary, so an exception from parsing the text is handled like one from
        // the checks above.
        const std::int32_t code = FilterImpl::ParseOperator(operatorText);
        auto filter = Core::MakeObject<FilterImpl>(field, code, Variant(value));
        return HandOut(std::move(filter), out);
    });
}

ZR_EXPORT bool ZRData_CreateFilterEnumOperator(const char* field, int operatorCode,
                                               const Data::Structures::_VARIANT* value, ZR::Interfaces::IFilter** out,
                                               Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(field);
        Core::CheckNotNull(value);
        // The code is passed on as it came, with no range check at this point.
        auto filter = Core::MakeObject<FilterImpl>(field, static_cast<std::int32_t>(operatorCode), Variant(value));
        return HandOut(std::move(filter), out);
    });
}

ZR_EXPORT bool ZRData_FilterTable(Data::Interfaces::ITable* table, ZR::Interfaces::IFilter* filter,
                                  Data::Interfaces::ITable** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(table);
        Core::CheckNotNull(filter);
        Core::CheckOutPointer(out);
        ::Data::Table result = FilterImpl::FilterTable(Core::Ptr<Data::Interfaces::ITable>(table),
                                                       Core::Ptr<ZR::Interfaces::IFilter>(filter));
        Core::Ptr<Data::Interfaces::ITable> handed = result.GetInterface();
        handed.MoveTo(out);
        return true;
    });
}

// The argument is ignored and a call changes nothing; the log front end is installed by a
// constructor function when the library loads.
ZR_EXPORT void ZRData_SetLogger(void*) {}

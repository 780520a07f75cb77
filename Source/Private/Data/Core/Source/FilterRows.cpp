/*
 * Picks the rows of a table that pass a filter and copies them into a new table. SelectRows
 * returns the rows straight away when the filter lets everything through; otherwise it loads one
 * row at a time into a variant dictionary keyed by column name and has the filter evaluate that
 * dictionary. FilterTable starts from a clone of the source, adds one row per selected row and
 * copies the cells by column index. A failure while rows are evaluated discards the selection and
 * surfaces as an exception.
 */
#include <ZR/Data/FilterImpl.h>

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IColumn.h>

#include <cstring>
#include <stdexcept>

namespace ZR::Data::impl {

namespace {

using ::Data::Variant;
using ::Data::Structures::_VARIANT;

// Built from pointer and length, so the message may itself contain a NUL without being cut short.
std::string MessageOf(const Core::Ptr<Core::IErrorCode>& error) {
    return std::string(error->GetMessage(), error->GetLength());
}

} // namespace

// One dictionary serves every row: its value slots borrow the row's cells bit for
// bit (no reference taken) and are zeroed again before it is released.
std::vector<Core::Ptr<::Data::Interfaces::IRow>>
FilterImpl::SelectRows(const Core::Ptr<::Data::Interfaces::ITable>& table,
                       const Core::Ptr<ZR::Interfaces::IFilter>& filter) {
    ::Data::Interfaces::ITable& source = *table;
    std::vector<Core::Ptr<::Data::Interfaces::IRow>> selected;
    auto* plain = dynamic_cast<FilterImpl*>(filter.GetRaw());
    // A null filter is tested first, because the second half dereferences it. A filter that is not
    // a FilterImpl is judged through the interface: it must be empty and not negated, since a
    // negated empty filter still has to go through Evaluate.
    if (filter.IsEmpty() ||
        (plain != nullptr ? plain->PassesEverything() : (filter->IsEmpty() && !filter->IsNegated()))) {
        const std::int64_t count = source.GetRowCount();
        for (std::int64_t i = 0; i < count; ++i)
            selected.emplace_back(source.GetRow(i, nullptr));
        return selected;
    }

    Core::Ptr<::Data::Interfaces::IVariantDictionary> dictionary;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return Data_CreateVariantDictionary(dictionary.GetAddressOf(), error); });
    if (dictionary.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IVariantDictionary>());

    const std::int64_t columnCount = source.GetColumnCount();
    std::vector<_VARIANT*> slots;
    // Slots are collected in column order, so slots[c] belongs to column c and can be filled from
    // GetCell(c) without looking up a name for each row.
    for (std::int64_t i = 0; i < columnCount; ++i) {
        ::Data::Interfaces::IColumn* column = Core::CallChecked(
            [&](Core::IErrorCode** error) { return source.GetColumnAt(static_cast<std::int32_t>(i), error); });
        if (column == nullptr)
            Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IColumn>());
        const Variant key = Variant::FromString(column->GetName());
        const Variant null;
        // The key has to exist before GetValuePointer can return the address of its value, so a
        // null value is stored first.
        Core::CallChecked([&](Core::IErrorCode** error) { return dictionary->SetValue(&key, &null, error); });
        const _VARIANT* slot = dictionary->GetValuePointer(&key, nullptr);
        if (slot == nullptr)
            throw std::runtime_error("Pointer of " + Core::TypeName<_VARIANT>() + " must not be null!");
        // The row loop writes through these addresses, behind the dictionary's back. No key may be
        // added or removed until the slots have been zeroed at the end.
        slots.push_back(const_cast<_VARIANT*>(slot));
    }

    // An error inside the loop is parked here instead of being thrown, so that control still
    // reaches the zeroing of the slots. Throwing directly would destroy the dictionary while it
    // holds borrowed cell words.
    Core::Ptr<Core::IErrorCode> failure;
    // The row count is asked for again on each pass, so a table that shrinks meanwhile ends the
    // loop early.
    for (std::int64_t i = 0; i < source.GetRowCount(); ++i) {
        try {
            Core::Ptr<::Data::Interfaces::IRow> row(source.GetRow(i, nullptr));
            if (row.IsEmpty()) {
                failure = Core::MakeError(Core::ErrorCodeMessage, "Row was null. This shouldn't happen unless input "
                                                                  "table is being modified from another thread");
                break;
            }
            for (std::size_t c = 0; c < slots.size(); ++c) {
                const _VARIANT* cell = row->GetCell(static_cast<std::int32_t>(c));
                // A missing cell must overwrite the slot too; otherwise the filter would see the
                // value of the previous row in that column.
                if (cell != nullptr)
                    std::memcpy(static_cast<void*>(slots[c]), cell, sizeof(_VARIANT));
                else
                    std::memset(static_cast<void*>(slots[c]), 0, sizeof(_VARIANT));
            }
            Core::Ptr<Core::IErrorCode> error;
            const bool passes = filter->Evaluate(dictionary.GetRaw(), error.GetAddressOf());
            // The error is looked at before the result: when one was reported, the value of passes
            // is not used and the row is not selected.
            if (error) {
                failure = std::move(error);
                break;
            }
            if (passes)
                selected.push_back(std::move(row));
        } catch (const std::exception& e) {
            failure = Core::MakeError(Core::ErrorCodeMessage, e.what());
            break;
        }
    }
    // The slots held borrowed words: zero them so the dictionary releases nothing of the rows.
    for (_VARIANT* slot : slots)
        std::memset(static_cast<void*>(slot), 0, sizeof(_VARIANT));
    // Thrown only now, after the slots are cleared. The rows selected before the failure are
    // dropped with the vector.
    if (failure)
        throw std::runtime_error(MessageOf(failure));
    return selected;
}

::Data::Table FilterImpl::FilterTable(const Core::Ptr<::Data::Interfaces::ITable>& table,
                                      const Core::Ptr<ZR::Interfaces::IFilter>& filter) {
    ::Data::Interfaces::ITable& source = *table;
    Core::Ptr<::Data::Interfaces::ITable> result;
    Core::CallChecked([&](Core::IErrorCode** error) { return source.Clone(false, result.GetAddressOf(), error); });
    if (result.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::ITable>());
    const char* name = source.GetName();
    // A null name is passed on as the empty string, so SetName does not receive a null pointer.
    Core::CallChecked([&](Core::IErrorCode** error) { return result->SetName(name != nullptr ? name : "", error); });

    const std::int64_t columnCount = source.GetColumnCount();
    for (const Core::Ptr<::Data::Interfaces::IRow>& row : SelectRows(table, filter)) {
        Core::Ptr<::Data::Interfaces::IRow> added(result->AddRow());
        if (added.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IRow>());
        // The index of the source cell is also used for the new row, which relies on the clone
        // having the same columns in the same order.
        for (std::int32_t c = 0; c < columnCount; ++c) {
            const _VARIANT* cell = row->GetCell(c);
            // A missing cell is not written, so the added row keeps whatever AddRow put there.
            if (cell == nullptr)
                continue;
            Core::CallChecked([&](Core::IErrorCode** error) { return added->SetValueAt(c, cell, error); });
        }
    }
    return ::Data::Table(result);
}

} // namespace ZR::Data::impl

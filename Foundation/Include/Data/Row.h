#pragma once

#include <Core/Ptr.h>
#include <Data/Column.h>
#include <Data/Interfaces/IRow.h>
#include <Data/Variant.h>

#include <cstdint>
#include <string>
#include <utility>

namespace Data {

// Value wrapper of a table row; copies share the row object. Failures reported by
// the row are thrown as runtime errors with the row's message.
class Row {
public:
    Row() noexcept = default;
    explicit Row(Core::Ptr<Interfaces::IRow> row) noexcept : m_row(std::move(row)) {}

    const Core::Ptr<Interfaces::IRow>& GetInterface() const noexcept { return m_row; }

    // The cell of a column object (a column of another table addresses the cell of
    // the same name).
    Variant GetValue(const Column& column) const;
    // The cell of the column of that exact name; an unknown name throws.
    Variant GetValue(const std::string& name) const;
    // As above, but a Null cell or an empty reference gives the default.
    Variant GetValue(const std::string& name, const Variant& defaultValue) const;
    Variant GetValueOr(const std::string& name, Variant defaultValue) const;
    Variant GetValueAt(std::int32_t index) const;
    bool ValueEquals(const Column& column, Variant value) const;

    // Throws "Error while setting cell value" when the row refuses the value.
    const Row& SetValue(const Column& column, const Structures::_VARIANT& value) const;

private:
    Core::Ptr<Interfaces::IRow> m_row;
};

} // namespace Data

#pragma once

#include "ColumnImpl.h"
#include "RowImpl.h"

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IValue.h>

namespace Data::impl {

class TableImpl;

// View of one cell. It holds its row and column with counted references, so it stays
// safe after either leaves the table; the table link is cleared when the table drops
// the view from its cache.
class ValueImpl final : public Core::impl::ObjectImpl<Interfaces::IValue> {
public:
    ValueImpl(TableImpl* table, RowImpl* row, ColumnImpl* column) noexcept
        : m_table(table), m_row(row), m_column(column) {}

    bool GetValue(Structures::_VARIANT* out, Core::IErrorCode** error) override;
    bool SetValue(const Structures::_VARIANT* value, Core::IErrorCode** error) override;
    Interfaces::IColumn* GetColumn() override { return m_column.GetRaw(); }
    std::int32_t GetColumnIndex() override { return m_column->GetIndex(); }
    std::int32_t GetRowIndex() override { return m_row->GetIndex(); }

    void DetachTable() noexcept { m_table = nullptr; }
    TableImpl* Table() const noexcept { return m_table; }

private:
    TableImpl* m_table;
    Core::Ptr<RowImpl> m_row;
    Core::Ptr<ColumnImpl> m_column;
};

} // namespace Data::impl

#include "ColumnImpl.h"

#include "TableHeaderImpl.h"
#include "TableImpl.h"
#include "VariantListImpl.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>

#include <stdexcept>

namespace Data::impl {

ColumnImpl::ColumnImpl(std::string name, TableImpl* table, TableHeaderImpl* header)
    : m_name(std::move(name)), m_table(table), m_header(header) {}

TableImpl& ColumnImpl::LiveTable() const {
    if (m_table == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Interfaces::ITable>());
    return *m_table;
}

TableHeaderImpl& ColumnImpl::LiveHeader() const {
    if (m_header == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Interfaces::ITableHeader>());
    return *m_header;
}

bool ColumnImpl::SetName(const char* name, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        TableImpl& table = LiveTable();
        if (table.HasColumn(name))
            throw std::runtime_error(Core::StringFormat("Column with name [%s] already exists!", name));
        table.Header().Rename(this, name);
        return true;
    });
}

std::size_t ColumnImpl::GetValues(Interfaces::IVariantList** out) {
    if (out == nullptr || m_table == nullptr)
        return 0;
    auto list = Core::MakeObject<VariantListImpl>();
    const Variant null;
    for (std::size_t i = 0; i < m_table->RowCount(); ++i) {
        // A row that lost this cell (it cannot while it is in the table) gives Null.
        RowImpl* row = m_table->RowAt(static_cast<std::int64_t>(i));
        if (m_index >= 0 && m_index < row->GetCount())
            list->Add(&row->CellAt(m_index));
        else
            list->Add(&null);
    }
    std::size_t count = list->GetCount();
    *out = list.Detach();
    return count;
}

bool ColumnImpl::GetValue(std::int64_t rowIndex, Structures::_VARIANT* out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        TableImpl& table = LiveTable();
        RowImpl* row = table.RowAt(rowIndex);
        if (row == nullptr)
            throw std::runtime_error(Core::StringFormat("Row index out of range [%lld/%lld]!",
                                                        static_cast<long long>(rowIndex),
                                                        static_cast<long long>(table.RowCount())));
        Variant value(&row->CellOf(this));
        if (out == nullptr)
            throw std::runtime_error("Cannot be nullptr!");
        value.CopyTo(out);
        return true;
    });
}

Interfaces::IColumn* ColumnImpl::GetNextColumn() {
    if (m_header == nullptr || m_index < 0)
        return nullptr;
    return m_header->At(static_cast<std::size_t>(m_index) + 1);
}

Interfaces::IColumn* ColumnImpl::GetPreviousColumn() {
    if (m_header == nullptr || m_index < 1)
        return nullptr;
    return m_header->At(static_cast<std::size_t>(m_index) - 1);
}

std::int32_t ColumnImpl::GetValueType() {
    if (m_valueType != 2 || m_table == nullptr)
        return m_valueType;
    RowImpl* first = m_table->RowAt(0);
    if (first == nullptr || m_index < 0 || m_index >= first->GetCount())
        return m_valueType;
    return Structures::TypeOf(first->CellAt(m_index));
}

Interfaces::ITable* ColumnImpl::GetTable(Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> Interfaces::ITable* { return &LiveTable(); });
}

bool ColumnImpl::BelongsToTable(Interfaces::ITable* table) {
    return table != nullptr && m_table != nullptr && static_cast<Interfaces::ITable*>(m_table) == table;
}

Interfaces::ITableHeader* ColumnImpl::GetHeader(Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> Interfaces::ITableHeader* {
        if (m_header == nullptr)
            return nullptr;
        return m_header;
    });
}

void ColumnImpl::RecordStore(std::uint16_t type) noexcept {
    constexpr std::uint16_t null = 2;
    if (type == null)
        m_hasNullValues = true;
    if (m_valueType == null || type != null)
        m_valueType = type;
}

} // namespace Data::impl

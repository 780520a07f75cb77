#include "RowImpl.h"

#include "ColumnImpl.h"
#include "ObjectListImpl.h"
#include "TableHeaderImpl.h"
#include "TableImpl.h"
#include "VariantListImpl.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>

#include <algorithm>
#include <stdexcept>

namespace Data::impl {

namespace {

[[noreturn]] void ThrowUnknownName() {
    // The text of a failed keyed lookup, as callers know it.
    throw std::runtime_error("invalid unordered_map<K, T> key");
}

void CopyOut(const Variant& cell, Structures::_VARIANT* out) {
    if (out == nullptr)
        throw std::runtime_error("Cannot be nullptr!");
    cell.CopyTo(out);
}

} // namespace

RowImpl::RowImpl(TableImpl* table, TableHeaderImpl* header, const std::vector<Variant>& values)
    : m_table(table), m_header(header) {
    const std::size_t count = header->Count();
    if (count == 0)
        throw std::runtime_error(Core::StringFormat(
            "Table %s must contain at least one column before you insert new row!", header->Name()));
    m_cells.resize(count);
    const std::size_t given = std::min(count, values.size());
    for (std::size_t i = 0; i < given; ++i) {
        m_cells[i] = values[i];
        header->At(i)->RecordStore(Structures::TypeOf(m_cells[i]));
    }
}

RowImpl::~RowImpl() = default;

std::size_t RowImpl::CheckedPosition(std::int64_t index) const {
    if (index < 0 || static_cast<std::uint64_t>(index) >= m_cells.size())
        throw std::runtime_error(Core::StringFormat("Column index out of range [%lld/%lld]!",
                                                    static_cast<long long>(index),
                                                    static_cast<long long>(m_cells.size())));
    return static_cast<std::size_t>(index);
}

std::optional<std::size_t> RowImpl::FindName(const char* name) const {
    if (name == nullptr)
        return std::nullopt;
    if (m_layout) {
        for (std::size_t i = 0; i < m_layout->size(); ++i)
            if ((*m_layout)[i] == name)
                return i;
        return std::nullopt;
    }
    ColumnImpl* column = m_header->Find(name);
    if (column == nullptr || column->GetIndex() < 0)
        return std::nullopt;
    return static_cast<std::size_t>(column->GetIndex());
}

std::size_t RowImpl::PositionOfName(const char* name) const {
    Core::CheckNotNull(name);
    std::optional<std::size_t> position = FindName(name);
    if (!position)
        ThrowUnknownName();
    return CheckedPosition(static_cast<std::int64_t>(*position));
}

std::size_t RowImpl::PositionOf(Interfaces::IColumn* column) const {
    Core::CheckNotNull(column);
    if (m_table != nullptr && column->BelongsToTable(m_table))
        return CheckedPosition(column->GetIndex());
    // A column of another table addresses the cell of the same name here.
    std::optional<std::size_t> position = FindName(column->GetName());
    if (!position)
        ThrowUnknownName();
    return CheckedPosition(static_cast<std::int64_t>(*position));
}

std::size_t RowImpl::OwnColumnPosition(Interfaces::IColumn* column) const {
    Core::CheckNotNull(column);
    const auto& columns = m_header->Columns();
    bool listed = std::any_of(columns.begin(), columns.end(), [&](const Core::Ptr<ColumnImpl>& candidate) {
        return static_cast<Interfaces::IColumn*>(candidate.GetRaw()) == column;
    });
    if (!listed)
        throw std::runtime_error("Column does not belong to the current table!");
    if (m_layout)
        return PositionOfName(column->GetName());
    return CheckedPosition(column->GetIndex());
}

const Variant& RowImpl::CellAt(std::int64_t index) const {
    return m_cells[CheckedPosition(index)];
}

const Variant& RowImpl::CellOf(Interfaces::IColumn* column) const {
    return m_cells[PositionOf(column)];
}

void RowImpl::Store(std::size_t position, const Structures::_VARIANT* value) {
    // The record constructor refuses undefined type codes before anything changes.
    Variant incoming(value);
    const std::uint16_t type = Structures::TypeOf(incoming);
    m_cells[position] = std::move(incoming);
    // The column facts belong to the table: a row that left it keeps them out.
    if (ColumnImpl* column = m_layout ? nullptr : m_header->At(position))
        column->RecordStore(type);
    m_modified = true;
}

bool RowImpl::GetValueByName(const char* name, Structures::_VARIANT* out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        CopyOut(m_cells[PositionOfName(name)], out);
        return true;
    });
}

bool RowImpl::TryGetValue(const char* name, Structures::_VARIANT* out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        std::optional<std::size_t> position = FindName(name);
        if (!position) {
            CopyOut(Variant(), out);
            return true;
        }
        CopyOut(m_cells[CheckedPosition(static_cast<std::int64_t>(*position))], out);
        return true;
    });
}

bool RowImpl::GetValueAt(std::int32_t index, Structures::_VARIANT* out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        CopyOut(m_cells[CheckedPosition(index)], out);
        return true;
    });
}

bool RowImpl::GetValue(Interfaces::IColumn* column, Structures::_VARIANT* out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        CopyOut(m_cells[PositionOf(column)], out);
        return true;
    });
}

std::int32_t RowImpl::GetCellTag(Interfaces::IColumn* column, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        const std::size_t position = OwnColumnPosition(column);
        return m_tags ? (*m_tags)[position] : 0;
    });
}

bool RowImpl::ValueEquals(Interfaces::IColumn* column, const Structures::_VARIANT* value) {
    if (column == nullptr)
        return false;
    try {
        const Variant& cell = m_cells[PositionOf(column)];
        Structures::_VARIANT zero{};
        return cell == Variant(value != nullptr ? value : &zero);
    } catch (...) {
        // No error out here: a column or value that cannot be compared is not equal.
        return false;
    }
}

bool RowImpl::SetValueByName(const char* name, const Structures::_VARIANT* value, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckNotNull(value);
        Store(PositionOfName(name), value);
        return true;
    });
}

bool RowImpl::SetValueAt(std::int32_t index, const Structures::_VARIANT* value, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(value);
        Store(CheckedPosition(index), value);
        return true;
    });
}

bool RowImpl::SetValue(Interfaces::IColumn* column, const Structures::_VARIANT* value, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(value);
        Store(PositionOf(column), value);
        return true;
    });
}

bool RowImpl::SetCellTag(Interfaces::IColumn* column, std::int32_t tag, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        const std::size_t position = OwnColumnPosition(column);
        if (!m_tags) {
            if (tag == 0)
                return true;
            m_tags = std::make_unique<std::vector<std::int32_t>>(m_cells.size(), 0);
        }
        (*m_tags)[position] = tag;
        return true;
    });
}

std::size_t RowImpl::GetSelectedValues(Interfaces::IObjectList* columns, Interfaces::IVariantList** out) {
    if (columns == nullptr || out == nullptr)
        return 0;
    try {
        std::vector<Variant> selected;
        for (std::size_t i = 0; i < columns->GetCount(); ++i) {
            Core::Ptr<Interfaces::IColumn> column(columns->GetAt(i));
            std::int64_t index = column->GetIndex();
            if (m_layout) {
                std::optional<std::size_t> position = FindName(column->GetName());
                index = position ? static_cast<std::int64_t>(*position) : -1;
            }
            if (index < 0 || static_cast<std::size_t>(index) >= m_cells.size())
                continue;
            selected.push_back(m_cells[static_cast<std::size_t>(index)]);
        }
        auto list = Core::MakeObject<VariantListImpl>();
        for (const Variant& value : selected)
            list->Add(&value);
        *out = list.Detach();
        return selected.size();
    } catch (...) {
        // No error out here: a list element that is not a column yields nothing.
        return 0;
    }
}

std::size_t RowImpl::GetValues(Interfaces::IVariantList** out) {
    if (out == nullptr)
        return 0;
    auto list = Core::MakeObject<VariantListImpl>();
    for (const Variant& value : m_cells)
        list->Add(&value);
    *out = list.Detach();
    return m_cells.size();
}

Interfaces::IRow* RowImpl::GetNext() {
    if (m_table == nullptr || m_index < 0)
        return nullptr;
    return m_table->RowAt(static_cast<std::int64_t>(m_index) + 1);
}

Interfaces::IRow* RowImpl::GetPrevious() {
    if (m_table == nullptr || m_index < 1)
        return nullptr;
    return m_table->RowAt(static_cast<std::int64_t>(m_index) - 1);
}

std::int32_t RowImpl::GetColumns(Interfaces::IObjectList** out) {
    if (m_table == nullptr)
        return 0;
    return m_table->GetColumns(out);
}

Interfaces::ITable* RowImpl::GetTable(Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> Interfaces::ITable* {
        if (m_table == nullptr)
            Core::detail::ThrowNull(Core::TypeName<Interfaces::ITable>());
        return m_table;
    });
}

Structures::_VARIANT* RowImpl::GetCell(std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_cells.size())
        return nullptr;
    return &m_cells[static_cast<std::size_t>(index)];
}

Interfaces::ITableHeader* RowImpl::GetHeader() {
    return m_header.GetRaw();
}

void RowImpl::InsertCell(Interfaces::IColumn* column) {
    Core::CheckNotNull(column);
    ColumnImpl* own = m_header->Find(column->GetName());
    if (own == nullptr)
        ThrowUnknownName();
    std::int32_t index = own->GetIndex();
    if (index < 0 || static_cast<std::size_t>(index) > m_cells.size())
        throw std::runtime_error(Core::StringFormat("Column index out of range [%d/%lld]!", index,
                                                    static_cast<long long>(m_cells.size())));
    // Room first, so the two inserts cannot fail half-way.
    m_cells.reserve(m_cells.size() + 1);
    if (m_tags)
        m_tags->reserve(m_tags->size() + 1);
    m_cells.insert(m_cells.begin() + index, Variant());
    if (m_tags)
        m_tags->insert(m_tags->begin() + index, 0);
    own->RecordStore(static_cast<std::uint16_t>(Structures::ValueType::Null));
    m_modified = true;
}

void RowImpl::RemoveCell(std::size_t position) noexcept {
    if (position < m_cells.size()) {
        m_cells.erase(m_cells.begin() + static_cast<std::ptrdiff_t>(position));
        if (m_tags)
            m_tags->erase(m_tags->begin() + static_cast<std::ptrdiff_t>(position));
    }
}

} // namespace Data::impl

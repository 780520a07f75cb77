#include <Data/Table.h>

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <Data/ExportsTables.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IVariantList.h>
#include <Data/ObjectList.h>

#include <cstring>
#include <stdexcept>

namespace Data {

Table::Table() {
    Core::CallChecked([&](Core::IErrorCode** error) { return Data_CreateTable(m_table.GetAddressOf(), error); });
}

Table Table::FromVariant(const Variant& value) {
    void* address;
    std::memcpy(&address, value.Value, sizeof address);
    const bool isNull = value.GetType() == Structures::ValueType::Null;
    switch (value.GetKind()) {
    case Structures::ValueKind::Reference:
        if (address == nullptr || isNull)
            return Table();
        return Table(Core::Ptr<Interfaces::ITable>(static_cast<Core::IObject*>(address)));
    case Structures::ValueKind::Pointer:
        if (address == nullptr || isNull)
            return Table();
        break;
    default:
        if (isNull)
            return Table();
        break;
    }
    throw std::runtime_error("Must be reference type! Must implement Core::IObject interface!");
}

Column Table::AddColumn(const std::string& name, Structures::ValueType type) const {
    Interfaces::IColumn* column = m_table->AddColumn(name.c_str());
    if (column == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IColumn>());
    column->SetValueType(static_cast<std::int32_t>(type));
    column->SetNullable(false);
    column->SetMarked(true);
    return Column(Core::Ptr<Interfaces::IColumn>(column));
}

std::vector<Core::Ptr<Interfaces::IColumn>> Table::GetColumns() const {
    Core::Ptr<Interfaces::IObjectList> list;
    m_table->GetColumns(list.GetAddressOf());
    if (!list)
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IObjectList>());
    return ObjectList(list).ToVector<Interfaces::IColumn>();
}

std::vector<Core::Ptr<Interfaces::IRow>> Table::GetRows() const {
    Core::Ptr<Interfaces::IObjectList> list;
    m_table->GetRows(list.GetAddressOf());
    if (!list)
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IObjectList>());
    return ObjectList(list).ToVector<Interfaces::IRow>();
}

Row Table::GetRow(std::int64_t index) const {
    Interfaces::ITable* table = m_table.operator->();
    Interfaces::IRow* row =
        Core::CallChecked([&](Core::IErrorCode** error) { return table->GetRow(index, error); });
    return Row(Core::Ptr<Interfaces::IRow>(row));
}

Row Table::AddRow(const std::vector<Variant>& values) const {
    Interfaces::ITable* table = m_table.operator->();
    Core::Ptr<Interfaces::IVariantList> list;
    Data_CreateVariantList(list.GetAddressOf());
    if (!list)
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IVariantList>());
    for (const Variant& value : values)
        list->Add(&value);
    Interfaces::IRow* row = table->AddRowWithValues(list.GetRaw());
    if (row == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IRow>());
    return Row(Core::Ptr<Interfaces::IRow>(row));
}

std::int64_t Table::GetRowCount() const {
    return m_table->GetRowCount();
}

std::vector<Core::Ptr<Interfaces::IRow>> Table::FindRows(const Column& column, const Variant& value) const {
    Interfaces::ITable* table = m_table.operator->();
    Core::Ptr<Interfaces::IObjectList> list;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return table->FindRows(column.GetInterface().GetRaw(), &value, list.GetAddressOf(), error);
    });
    return ObjectList(list).ToVector<Interfaces::IRow>();
}

std::vector<Core::Ptr<Interfaces::IRow>> Table::AddRows(const std::vector<Core::Ptr<Interfaces::IRow>>& rows) const {
    Interfaces::ITable* table = m_table.operator->();
    std::vector<Core::Ptr<Interfaces::IRow>> added;
    added.reserve(rows.size());
    for (const auto& row : rows)
        added.emplace_back(table->AddRowFrom(row.GetRaw()));
    return added;
}

void Table::RemoveRow(const Row& row) const {
    Interfaces::ITable* table = m_table.operator->();
    Interfaces::IRow* target = row.GetInterface().operator->();
    const std::int64_t index = target->GetIndex();
    // The position alone would remove whatever row of this table sits there.
    Core::Ptr<Core::IErrorCode> error;
    if (index < 0 || index >= table->GetRowCount() || table->GetRow(index, error.GetAddressOf()) != target)
        throw std::runtime_error("Row does not belong to the table!");
    Core::CallChecked([&](Core::IErrorCode** e) { return table->RemoveRow(index, e); });
}

Table Table::Clone(bool withRows) const {
    Interfaces::ITable* table = m_table.operator->();
    Core::Ptr<Interfaces::ITable> copy;
    Core::CallChecked([&](Core::IErrorCode** error) { return table->Clone(withRows, copy.GetAddressOf(), error); });
    return Table(std::move(copy));
}

void Table::SetName(const std::string& name) const {
    Interfaces::ITable* table = m_table.operator->();
    Core::CallChecked([&](Core::IErrorCode** error) { return table->SetName(name.c_str(), error); });
}

std::string Table::GetName() const {
    const char* name = m_table->GetName();
    return name != nullptr ? std::string(name) : std::string();
}

} // namespace Data

#pragma once

#include "ColumnImpl.h"

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/ISchema.h>
#include <Data/Interfaces/ITableHeader.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Data::impl {

// Columns of a table in order with a lookup by exact name, the table's name, key
// column name, identifier and linked layer schema. The table edits the columns.
class TableHeaderImpl final : public Core::impl::ObjectImpl<Interfaces::ITableHeader1> {
public:
    // Throws when the default schema cannot be built.
    TableHeaderImpl();
    ~TableHeaderImpl() override;

    Interfaces::IColumn* GetColumnAt(std::int32_t index, Core::IErrorCode** error) override;
    Interfaces::IColumn* GetColumn(const char* name) override;
    std::int64_t GetColumnCount() override { return static_cast<std::int64_t>(m_columns.size()); }
    void GetColumns(Interfaces::IObjectList** out) override;
    bool HasColumn(const char* name) override;
    bool SetName(const char* name, Core::IErrorCode** error) override;
    const char* GetName() override { return m_name.c_str(); }
    void SetKeyColumnName(const char* name, Core::IErrorCode** error) override;
    const char* GetKeyColumnName() override { return m_keyColumnName.c_str(); }
    bool GetUuid(Structures::_UUID* out, Core::IErrorCode** error) override;
    bool SetUuid(const Structures::_UUID* id, Core::IErrorCode** error) override;
    bool GetSchema(Interfaces::ISchema** out, Core::IErrorCode** error) override;
    bool SetSchema(Interfaces::ISchema* schema, Core::IErrorCode** error) override;
    bool CreateSchema(void* out, Core::IErrorCode** error) override;

    // Column list and map, kept by the table.
    std::size_t Count() const noexcept { return m_columns.size(); }
    ColumnImpl* At(std::size_t position) const noexcept {
        return position < m_columns.size() ? m_columns[position].GetRaw() : nullptr;
    }
    ColumnImpl* Find(const std::string& name) const noexcept;
    // Appends or inserts a new column and renumbers the columns behind it.
    void InsertColumn(Core::Ptr<ColumnImpl> column, std::size_t position);
    // Takes the column out of the list and the map, renumbers and detaches it.
    void RemoveColumn(std::size_t position);
    // Moves a column's map entry to its new name.
    void Rename(ColumnImpl* column, const std::string& newName);
    void ClearColumns() noexcept;
    const std::vector<Core::Ptr<ColumnImpl>>& Columns() const noexcept { return m_columns; }
    const std::string& Name() const noexcept { return m_name; }

private:
    std::vector<Core::Ptr<ColumnImpl>> m_columns;
    std::unordered_map<std::string, Core::Ptr<ColumnImpl>> m_map;
    std::string m_name = "unnamed";
    std::string m_keyColumnName;
    Structures::_UUID m_uuid{};
    Core::Ptr<Interfaces::ISchema> m_schema;
};

} // namespace Data::impl

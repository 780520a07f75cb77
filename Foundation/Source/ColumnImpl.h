#pragma once

#include <Core/ObjectImpl.h>
#include <Data/Interfaces/IColumn.h>

#include <cstdint>
#include <string>

namespace Data::impl {

class TableImpl;
class TableHeaderImpl;

// A column of an in-memory table. The links to the table and the header are not
// counted: the table clears them when the column leaves it or the table goes, so a
// column kept by a caller never reaches a destroyed table.
class ColumnImpl final : public Core::impl::ObjectImpl<Interfaces::IColumn> {
public:
    ColumnImpl(std::string name, TableImpl* table, TableHeaderImpl* header);

    const char* GetName() override { return m_name.c_str(); }
    bool SetName(const char* name, Core::IErrorCode** error) override;
    std::size_t GetValues(Interfaces::IVariantList** out) override;
    bool GetValue(std::int64_t rowIndex, Structures::_VARIANT* out, Core::IErrorCode** error) override;
    std::int32_t GetIndex() override { return m_index; }
    void SetIntTag1(std::int32_t tag) override { m_tag1 = tag; }
    void SetIntTag2(std::int32_t tag) override { m_tag2 = tag; }
    std::int32_t GetIntTag1() override { return m_tag1; }
    std::int32_t GetIntTag2() override { return m_tag2; }
    Interfaces::IColumn* GetNextColumn() override;
    Interfaces::IColumn* GetPreviousColumn() override;
    std::int32_t GetValueType() override;
    void SetValueType(std::int32_t type) override { m_valueType = type; }
    void SetNullable(bool nullable) override { m_nullable = nullable; }
    bool IsNullable() override { return m_nullable; }
    bool HasNullValues() override { return m_hasNullValues; }
    Interfaces::ITable* GetTable(Core::IErrorCode** error) override;
    bool BelongsToTable(Interfaces::ITable* table) override;
    Interfaces::ITableHeader* GetHeader(Core::IErrorCode** error) override;
    void SetMarked(bool marked) override { m_marked = marked; }
    bool IsMarked() override { return m_marked; }

    // Kept by the table and the header.
    void SetIndex(std::int32_t index) noexcept { m_index = index; }
    void DetachTable() noexcept { m_table = nullptr; }
    void Detach() noexcept {
        m_table = nullptr;
        m_header = nullptr;
    }
    const std::string& Name() const noexcept { return m_name; }
    std::int32_t RecordedValueType() const noexcept { return m_valueType; }
    void SetNameUnchecked(std::string name) noexcept { m_name = std::move(name); }
    TableImpl* Table() const noexcept { return m_table; }
    TableImpl& LiveTable() const;
    TableHeaderImpl& LiveHeader() const;

    // Bookkeeping of a store of a value of this type into one of the column's cells.
    void RecordStore(std::uint16_t type) noexcept;

private:
    std::string m_name;
    TableImpl* m_table;
    TableHeaderImpl* m_header;
    std::int32_t m_index = -1;
    std::int32_t m_tag1 = 0;
    std::int32_t m_tag2 = 0;
    std::int32_t m_valueType = 2; // Null
    bool m_hasNullValues = false;
    bool m_nullable = false;
    bool m_marked = false;
};

} // namespace Data::impl

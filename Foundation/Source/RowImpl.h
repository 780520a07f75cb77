#pragma once

#include <Core/LazyLockObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IRow.h>
#include <Data/Variant.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Data::impl {

class ColumnImpl;
class TableImpl;
class TableHeaderImpl;

// A row of an in-memory table: one cell and one tag per column. The table link is
// not counted; the table clears it when the row leaves the table or the table goes.
// The header is held with a reference, so lookups by name keep working afterwards.
class RowImpl final : public Core::impl::LazyLockObjectImpl<Interfaces::IRow> {
public:
    // Cells from the given values (extra values are refused by the table before this).
    RowImpl(TableImpl* table, TableHeaderImpl* header, const std::vector<Variant>& values);
    // Cells kept packed (numbers, texts and plain dates as bytes, other values as their
    // records) until an operation needs them as values: for tables read in bulk, whose
    // rows are mostly only written out again. The values are taken over.
    // The bytes are built in the scratch vector when one is given (a table reading rows in
    // bulk keeps one), else in a vector of their own.
    // Rows packed away from their table record what each column stored here instead
    // of in the columns, which take it in when the rows join the table; they hold the
    // header from then on (AttachTable): threads packing rows at once would contend for
    // its reference count.
    struct PackedStores {
        std::vector<std::uint16_t> Last; // the last type other than Null, Null while none
        std::vector<bool> Nulls;
    };
    struct PackedTag {
        std::vector<unsigned char>* Scratch = nullptr;
        PackedStores* Stores = nullptr;
    };
    RowImpl(TableImpl* table, TableHeaderImpl* header, std::vector<Variant>&& values, PackedTag);
    ~RowImpl() override;

    bool GetValueByName(const char* name, Structures::_VARIANT* out, Core::IErrorCode** error) override;
    bool TryGetValue(const char* name, Structures::_VARIANT* out, Core::IErrorCode** error) override;
    bool GetValueAt(std::int32_t index, Structures::_VARIANT* out, Core::IErrorCode** error) override;
    bool GetValue(Interfaces::IColumn* column, Structures::_VARIANT* out, Core::IErrorCode** error) override;
    std::int32_t GetCellTag(Interfaces::IColumn* column, Core::IErrorCode** error) override;
    bool ValueEquals(Interfaces::IColumn* column, const Structures::_VARIANT* value) override;
    bool SetValueByName(const char* name, const Structures::_VARIANT* value, Core::IErrorCode** error) override;
    bool SetValueAt(std::int32_t index, const Structures::_VARIANT* value, Core::IErrorCode** error) override;
    bool SetValue(Interfaces::IColumn* column, const Structures::_VARIANT* value, Core::IErrorCode** error) override;
    bool SetCellTag(Interfaces::IColumn* column, std::int32_t tag, Core::IErrorCode** error) override;
    std::int32_t GetIndex() override { return m_index; }
    std::int32_t GetCount() override { return static_cast<std::int32_t>(CellCount()); }
    std::size_t GetSelectedValues(Interfaces::IObjectList* columns, Interfaces::IVariantList** out) override;
    std::size_t GetValues(Interfaces::IVariantList** out) override;
    Interfaces::IRow* GetNext() override;
    Interfaces::IRow* GetPrevious() override;
    bool IsModified() override { return m_modified; }
    void SetModified(bool modified) override { m_modified = modified; }
    std::int32_t GetColumns(Interfaces::IObjectList** out) override;
    Interfaces::ITable* GetTable(Core::IErrorCode** error) override;
    Structures::_VARIANT* GetCell(std::int32_t index) override;
    Interfaces::ITableHeader* GetHeader() override;

    // Kept by the table.
    void SetIndex(std::int32_t index) noexcept { m_index = index; }
    void DetachTable() noexcept { m_table = nullptr; }
    void AttachTable(TableImpl* table, TableHeaderImpl* header) noexcept;
    // The row leaves a table that goes on: it keeps the column names its cells had,
    // since the table's columns may change after it left.
    using Layout = std::shared_ptr<const std::vector<std::string>>;
    void LeaveTable(Layout layout) noexcept {
        m_table = nullptr;
        m_layout = std::move(layout);
    }
    TableImpl* Table() const noexcept { return m_table; }
    // A Null cell and a 0 tag at the new column's position.
    void InsertCell(Interfaces::IColumn* column);
    // The row must be unpacked first.
    void RemoveCell(std::size_t position) noexcept;
    // Packed cells become values, for good; nothing to do for other rows.
    void Unpack() const;

    // The cell at a column position; throws outside the cells.
    const Variant& CellAt(std::int64_t index) const;
    // The cell of a column object, resolved as every by-column operation does.
    const Variant& CellOf(Interfaces::IColumn* column) const;
    // The cells for reading them in order, without unpacking a packed row for good:
    // the row's own cells, or the scratch vector filled with their values.
    const Variant* ReadCells(std::vector<Variant>& scratch) const;
    std::size_t CellCount() const noexcept;

private:
    // Cell position of a column name: the header's while in a table, else the layout's.
    std::optional<std::size_t> FindName(const char* name) const;
    std::size_t PositionOf(Interfaces::IColumn* column) const;
    std::size_t PositionOfName(const char* name) const;
    std::size_t CheckedPosition(std::int64_t index) const;
    std::size_t OwnColumnPosition(Interfaces::IColumn* column) const;
    void Store(std::size_t position, const Structures::_VARIANT* value);
    // The cells as values; a packed row is unpacked first, once.
    std::vector<Variant>& Cells() const;

    TableImpl* m_table;
    Core::Ptr<TableHeaderImpl> m_header;
    Layout m_layout;
    mutable std::vector<Variant> m_cells;
    // Packed cells, owned; null once unpacked (or never packed).
    mutable std::atomic<unsigned char*> m_packed{nullptr};
    std::unique_ptr<std::vector<std::int32_t>> m_tags; // none while every tag is 0: most rows never get one
    std::int32_t m_index = -1;
    bool m_modified = true;
};

} // namespace Data::impl

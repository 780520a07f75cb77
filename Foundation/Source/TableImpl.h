#pragma once

#include "ColumnImpl.h"
#include "RowImpl.h"
#include "TableHeaderImpl.h"
#include "ValueImpl.h"

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/ITableChanges.h>

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Data::impl {

// Rows packed for a table away from it, on any thread, to join it later in their order
// (Data_CreatePackedRows). The table's columns stay as they were in between.
struct PackedRowsImpl {
    Core::Ptr<TableHeaderImpl> Header;
    std::vector<Core::Ptr<RowImpl>> Rows;
    RowImpl::PackedStores Stores;
    std::vector<unsigned char> Scratch;
    std::vector<Variant> Cells;

    // Packs a row of the values of a record array, taken over (each left Null).
    void Add(Structures::_VARIANT* values, std::size_t count);
};

// In-memory table. Rows and columns that leave it, and the cell views it hands out,
// get their links to it cleared, so none of them can reach a destroyed table.
// Cached cell views and indexes are keyed by positions: every operation that moves
// rows or columns drops them.
class TableImpl final : public Core::impl::ObjectImpl<Interfaces::ITable2> {
public:
    // Throws when the header's default schema cannot be built.
    TableImpl();
    ~TableImpl() override;

    Interfaces::IColumn* AddColumn(const char* name) override;
    Interfaces::IColumn* InsertColumn(const char* name, std::int32_t position) override;
    bool RemoveColumn(const char* name, Core::IErrorCode** error) override;
    Interfaces::IColumn* GetColumnAt(std::int32_t position, Core::IErrorCode** error) override;
    Interfaces::IColumn* GetColumn(const char* name, Core::IErrorCode** error) override;
    std::int64_t GetColumnCount() override { return static_cast<std::int64_t>(m_header->Count()); }
    std::int32_t GetColumns(Interfaces::IObjectList** out) override;
    bool HasColumn(const char* name) override;
    Interfaces::IRow* AddRowFrom(Interfaces::IRow* source) override;
    Interfaces::IRow* AddRowWithValues(Interfaces::IVariantList* values) override;
    Interfaces::IRow* AddRow() override;
    Interfaces::IRow* GetRow(std::int64_t position, Core::IErrorCode** error) override;
    bool RemoveRow(std::int64_t position, Core::IErrorCode** error) override;
    std::int64_t GetRowCount() override { return static_cast<std::int64_t>(m_rows.size()); }
    std::int64_t GetRows(Interfaces::IObjectList** out) override;
    bool SetValue(std::int64_t row, Interfaces::IColumn* column, const Structures::_VARIANT* value,
                  Core::IErrorCode** error) override;
    Interfaces::IValue* GetValue(std::int64_t row, Interfaces::IColumn* column, Core::IErrorCode** error) override;
    Interfaces::IValue* GetValue(std::int64_t row, std::int32_t column, Core::IErrorCode** error) override;
    bool GetValue(std::int64_t row, Interfaces::IColumn* column, Structures::_VARIANT* out,
                  Core::IErrorCode** error) override;
    bool CreateIndex(Interfaces::IColumn* column, Core::IErrorCode** error) override;
    Interfaces::IRow* FindRow(Interfaces::IColumn* column, const Structures::_VARIANT* value,
                              Core::IErrorCode** error) override;
    bool FindRows(Interfaces::IColumn* column, const Structures::_VARIANT* value, Interfaces::IObjectList** out,
                  Core::IErrorCode** error) override;
    void Clear() override;
    void ClearRows() override;
    void ClearCaches() override;
    bool Clone(bool withRows, Interfaces::ITable** out, Core::IErrorCode** error) override;
    bool SetName(const char* name, Core::IErrorCode** error) override;
    const char* GetName() override { return m_header->GetName(); }
    void SetKeyColumnName(const char* name, Core::IErrorCode** error) override;
    const char* GetKeyColumnName() override { return m_header->GetKeyColumnName(); }
    bool Sort(const char* columnName, bool descending, Core::IErrorCode** error) override;
    bool Join(const char* leftKey, const char* rightKey, Interfaces::ITable* right, std::int32_t mode,
              Interfaces::ITable** out, Core::IErrorCode** error) override;
    Interfaces::ITableHeader* GetHeader() override { return m_header.GetRaw(); }
    bool HasIndex(Interfaces::IColumn* column, Core::IErrorCode** error) override;
    bool DropIndex(Interfaces::IColumn* column, Core::IErrorCode** error) override;
    std::uint64_t GetChangeCount() override { return m_changes; }
    // A cell of one of its rows was written.
    void NoteChange() noexcept { ++m_changes; }
    // Called by the column operations only: every row gets a Null cell for the column.
    virtual void OnColumnAdded(Interfaces::IColumn* column);

    // For the rows and columns of this table.
    std::size_t RowCount() const noexcept { return m_rows.size(); }
    RowImpl* RowAt(std::int64_t position) const noexcept {
        return position >= 0 && static_cast<std::size_t>(position) < m_rows.size()
                   ? m_rows[static_cast<std::size_t>(position)].GetRaw()
                   : nullptr;
    }
    TableHeaderImpl& Header() const noexcept { return *m_header; }
    // A row of the values (taken over), its cells kept packed until used as values:
    // for tables read in bulk. More values than columns are refused.
    RowImpl* AppendPackedRow(std::vector<Variant>&& values);
    // The same for the values of a record array, taken over (each left Null); the row is
    // not marked modified.
    RowImpl* AppendPackedRow(Structures::_VARIANT* values, std::size_t count);
    // Rows packed for this table join it in their order, unmodified; `rows` is left empty.
    // Refused when the table's columns changed since the rows were packed.
    void AppendPackedRows(PackedRowsImpl& rows);
    // An empty set of rows to pack for this table.
    PackedRowsImpl NewPackedRows(std::size_t expected) const;

private:
    // Row positions in row order, grouped by the hash of the indexed value; lookups
    // check every candidate against the row's current cell.
    using ColumnIndex = std::unordered_map<std::uint64_t, std::vector<std::uint64_t>>;

    struct CellKeyHash {
        std::size_t operator()(const std::pair<std::int64_t, std::int64_t>& key) const noexcept;
    };

    ColumnImpl* OwnColumn(Interfaces::IColumn* column) const noexcept;
    RowImpl& CheckedRow(std::int64_t position) const;
    RowImpl* AppendRow(const std::vector<Variant>& values);
    void DropCache() noexcept;
    void RenumberRows() noexcept;
    void DetachRows() noexcept;
    // Column names in order, for rows that leave the table.
    RowImpl::Layout CurrentLayout() const;
    std::vector<std::uint64_t> Matches(Interfaces::IColumn* column, const Structures::_VARIANT* value,
                                       bool firstOnly);

    std::unordered_map<std::pair<std::int64_t, std::int64_t>, Core::Ptr<ValueImpl>, CellKeyHash> m_cache;
    std::unordered_map<Interfaces::IColumn*, ColumnIndex> m_indexes;
    Core::Ptr<TableHeaderImpl> m_header;
    std::vector<Core::Ptr<RowImpl>> m_rows;
    std::uint64_t m_changes = 0;
    // Scratch room of the rows appended packed, one after another.
    std::vector<unsigned char> m_packedBytes;
    std::vector<Variant> m_packedCells;
};

} // namespace Data::impl

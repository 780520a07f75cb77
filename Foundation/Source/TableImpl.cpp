/*
 * Holds a table as a header of columns plus a list of rows, and keeps row numbers, cached cell
 * views and hash indexes in step with both. Rows enter one by one, as packed values, or as a set
 * packed elsewhere and attached later; lookups go through an index when the column has one and
 * scan the rows otherwise. Views are keyed by row and column position, indexes by column pointer
 * with row positions inside. An operation that moves positions therefore has to drop whichever of
 * the two it makes stale, and rows are told to leave before the list lets go of them.
 */
#include "TableImpl.h"

#include "ObjectListImpl.h"
#include "TableJoin.h"
#include "TableSortKey.h"
#include "VariantListImpl.h"

#include <Core/ErrorCode.h>
#include <Core/Fnv.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace Data::impl {

namespace {

// Position 7 in a table of 5 rows reads "Row index out of range [7/5]!".
[[noreturn]] void ThrowRowRange(std::int64_t position, std::size_t count) {
    throw std::runtime_error(Core::StringFormat("Row index out of range [%lld/%lld]!", static_cast<long long>(position),
                                                static_cast<long long>(count)));
}

// The name must not be null, as it is joined into a std::string; callers check it first.
[[noreturn]] void ThrowNoColumn(const char* name) {
    throw std::runtime_error(std::string("Column ") + name + " does not exists");
}

// Leaves the scratch cells Null whatever happens.
struct ScratchEmptied {
    // A reference, so the guard empties whatever the vector holds at scope exit, including cells
    // filled before a throw. It has to be declared before the cells are filled.
    std::vector<Variant>& Cells;
    ~ScratchEmptied() {
        for (Variant& cell : Cells)
            cell = Variant();
    }
};

// Takes the values over into the scratch cells with their references, one cell a column: a
// date-time held only there packs as its ticks.
void TakeValues(std::vector<Variant>& cells, Structures::_VARIANT* values, std::size_t count, std::size_t columns,
                const TableHeaderImpl& header) {
    // Checked before any value is taken, so a refused record still holds all its values.
    if (count > columns)
        throw std::runtime_error(Core::StringFormat("Row has %lld values but the table %s has %lld columns!",
                                                    static_cast<long long>(count), header.Name(),
                                                    static_cast<long long>(columns)));
    // A record shorter than the table is padded: 2 values for 4 columns fill cells 0 and 1 and
    // leave cells 2 and 3 Null. The cells must come in Null, because the raw assignment below
    // releases nothing they might hold.
    cells.resize(columns);
    for (std::size_t i = 0; i < count; ++i) {
        // Assigned as the plain struct, so the reference inside moves over without being counted
        // again. Blanking the source right after leaves one owner; without it both sides would
        // release the same value.
        static_cast<Structures::_VARIANT&>(cells[i]) = values[i];
        values[i] = static_cast<const Structures::_VARIANT&>(Variant());
    }
}

} // namespace

std::size_t TableImpl::CellKeyHash::operator()(const std::pair<std::int64_t, std::int64_t>& key) const noexcept {
    // The factor 31 weights the row against the column, so that swapped pairs such as (1, 2) and
    // (2, 1) do not simply add up to the same sum. Unsigned overflow wraps and is harmless here.
    return static_cast<std::size_t>(16337u + 31u * Core::Fnv1a64(static_cast<std::uint64_t>(key.first)) +
                                    Core::Fnv1a64(static_cast<std::uint64_t>(key.second)));
}

TableImpl::TableImpl() : m_header(Core::MakeObject<TableHeaderImpl>()) {
    m_cache.max_load_factor(1.0f);
    m_indexes.max_load_factor(1.0f);
}

TableImpl::~TableImpl() {
    // Rows, columns and cell views kept by callers must not reach this table any more.
    DetachRows();
    for (const auto& column : m_header->Columns())
        column->DetachTable();
    DropCache();
}

// Only cuts the links; the rows stay in the list. Rows that go on living outside use LeaveTable
// instead, which also hands them the column names.
void TableImpl::DetachRows() noexcept {
    for (auto& row : m_rows)
        row->DetachTable();
}

RowImpl::Layout TableImpl::CurrentLayout() const {
    // A shared list, so that many rows leaving together can hold one copy. It must be built while
    // the header still has its columns.
    auto names = std::make_shared<std::vector<std::string>>();
    names->reserve(m_header->Count());
    for (const auto& column : m_header->Columns())
        names->push_back(column->Name());
    return names;
}

void TableImpl::DropCache() noexcept {
    // Every operation that moves or drops rows or columns comes here.
    ++m_changes;
    // Callers may still hold a view, so clearing the map alone would leave such a view pointing at
    // this table.
    for (auto& entry : m_cache)
        entry.second->DetachTable();
    m_cache.clear();
}

void TableImpl::RenumberRows() noexcept {
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        m_rows[i]->SetIndex(static_cast<std::int32_t>(i));
}

// Goes by identity, not by name, and never dereferences the pointer passed in, so a column of
// another table simply gives null. The list entry is cast to the interface first so that both
// sides of the comparison are the same kind of pointer.
ColumnImpl* TableImpl::OwnColumn(Interfaces::IColumn* column) const noexcept {
    if (column == nullptr)
        return nullptr;
    for (const auto& own : m_header->Columns())
        if (static_cast<Interfaces::IColumn*>(own.GetRaw()) == column)
            return own.GetRaw();
    return nullptr;
}

// Throwing form of RowAt, for use inside Core::CallBoundary. The reference holds only as long as
// something keeps the row alive, usually the row list.
RowImpl& TableImpl::CheckedRow(std::int64_t position) const {
    RowImpl* row = RowAt(position);
    if (row == nullptr)
        ThrowRowRange(position, m_rows.size());
    return *row;
}

// --- columns ---

Interfaces::IColumn* TableImpl::AddColumn(const char* name) {
    if (name == nullptr)
        return nullptr;
    // Names are unique in a table: adding a known name gives back the column already there and
    // changes nothing.
    if (ColumnImpl* existing = m_header->Find(name))
        return existing;
    auto column = Core::MakeObject<ColumnImpl>(name, this, m_header.GetRaw());
    m_header->InsertColumn(column, m_header->Count());
    // Comes after the header has taken the column, so its place is settled when the rows add their
    // cell. The pointer returned below is kept alive by the header's own reference.
    OnColumnAdded(column.GetRaw());
    return column.GetRaw();
}

Interfaces::IColumn* TableImpl::InsertColumn(const char* name, std::int32_t position) {
    if (name == nullptr)
        return nullptr;
    // Comes before the position checks, so a known name returns its column wherever it stands,
    // even when the position is out of range.
    if (ColumnImpl* existing = m_header->Find(name))
        return existing;
    if (position < 0)
        throw std::runtime_error(Core::StringFormat("Column index < 0 [%d]!", position));
    const std::size_t count = m_header->Count();
    // The position just behind the last column is allowed: with 3 columns, 3 appends through
    // AddColumn and 4 throws.
    if (static_cast<std::size_t>(position) > count)
        throw std::runtime_error(Core::StringFormat("Column index out of range [%d/%lld]!", position,
                                                    static_cast<long long>(count)));
    // Appending moves no existing column, so the cached views can stay.
    if (static_cast<std::size_t>(position) == count)
        return AddColumn(name);
    auto column = Core::MakeObject<ColumnImpl>(name, this, m_header.GetRaw());
    // Indexes survive the insertion: they are keyed by the column pointer and hold row positions,
    // neither of which changes here. Matches asks the column for its current position on each
    // lookup.
    m_header->InsertColumn(column, static_cast<std::size_t>(position));
    // Columns behind it moved: cached views are keyed by position.
    DropCache();
    OnColumnAdded(column.GetRaw());
    return column.GetRaw();
}

void TableImpl::OnColumnAdded(Interfaces::IColumn* column) {
    for (auto& row : m_rows)
        row->InsertCell(column);
}

bool TableImpl::RemoveColumn(const char* name, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        ColumnImpl* column = m_header->Find(name);
        if (column == nullptr)
            ThrowNoColumn(name);
        // Read before the header renumbers; the same position is used for every row and for the
        // header, so cells and columns stay aligned.
        const auto position = static_cast<std::size_t>(column->GetIndex());
        for (auto& row : m_rows)
            row->Unpack(); // may fail: before anything changes
        DropCache();
        // The index goes while the column is certainly alive. Its key is a bare pointer, and a
        // later column could be created at the same address and inherit the old entries.
        m_indexes.erase(column);
        for (auto& row : m_rows)
            row->RemoveCell(position);
        // Compared by content and settled before the removal, because the caller may have passed
        // the column's own name pointer. Nothing below may read the name again.
        const bool wasKey = m_header->GetKeyColumnName() == std::string_view(name);
        m_header->RemoveColumn(position); // may release the column, and with it the name
        if (wasKey)
            m_header->SetKeyColumnName("", nullptr);
        return true;
    });
}

Interfaces::IColumn* TableImpl::GetColumnAt(std::int32_t position, Core::IErrorCode** error) {
    return m_header->GetColumnAt(position, error);
}

Interfaces::IColumn* TableImpl::GetColumn(const char* name, Core::IErrorCode**) {
    return m_header->GetColumn(name);
}

std::int32_t TableImpl::GetColumns(Interfaces::IObjectList** out) {
    // Returns 0 and leaves the parameter alone when it is null or already holds a list.
    if (out == nullptr || *out != nullptr)
        return 0;
    m_header->GetColumns(out);
    return *out != nullptr ? static_cast<std::int32_t>(m_header->Count()) : 0;
}

bool TableImpl::HasColumn(const char* name) {
    return m_header->HasColumn(name);
}

// --- rows ---

RowImpl* TableImpl::AppendPackedRow(std::vector<Variant>&& values) {
    // The limit applies only once the table has columns; with none, the values are passed on to
    // the row unchecked.
    const std::size_t columns = m_header->Count();
    if (columns != 0 && values.size() > columns)
        throw std::runtime_error(Core::StringFormat("Row has %lld values but the table %s has %lld columns!",
                                                    static_cast<long long>(values.size()), m_header->Name(),
                                                    static_cast<long long>(columns)));
    // The row packs through the table's one byte buffer, so rows can be appended this way only one
    // after another.
    auto row =
        Core::MakeObject<RowImpl>(this, m_header.GetRaw(), std::move(values), RowImpl::PackedTag{&m_packedBytes});
    row->SetIndex(static_cast<std::int32_t>(m_rows.size()));
    m_rows.push_back(row);
    return row.GetRaw();
}

RowImpl* TableImpl::AppendPackedRow(Structures::_VARIANT* values, std::size_t count) {
    // Set up before the values are taken, so a refused or failed row leaves no reference behind in
    // the shared cells.
    const ScratchEmptied emptied{m_packedCells};
    TakeValues(m_packedCells, values, count, m_header->Count(), *m_header);
    RowImpl* row = AppendPackedRow(std::move(m_packedCells));
    // Rows read in bulk count as unchanged data, unlike those added through AppendRow, where the
    // flag is left as the row sets it.
    row->SetModified(false);
    return row;
}

PackedRowsImpl TableImpl::NewPackedRows(std::size_t expected) const {
    PackedRowsImpl rows;
    // Shares the table's header object, which keeps it alive and lets AppendPackedRows recognise
    // the set as its own.
    rows.Header = m_header;
    const std::size_t columns = m_header->Count();
    // One entry a column: the type last stored that was not Null, and whether a Null was stored.
    // The length also serves Add as the column count, so it must not be changed by hand.
    rows.Stores.Last.assign(columns, static_cast<std::uint16_t>(Structures::ValueType::Null));
    rows.Stores.Nulls.assign(columns, false);
    rows.Rows.reserve(expected);
    return rows;
}

void PackedRowsImpl::Add(Structures::_VARIANT* values, std::size_t count) {
    const std::size_t columns = Stores.Last.size();
    const ScratchEmptied emptied{Cells};
    TakeValues(Cells, values, count, columns, *Header);
    // The row has no table yet and notes its stores in the set's own records, not in the columns.
    // Table and columns are therefore left untouched until AppendPackedRows.
    Rows.push_back(
        Core::MakeObject<RowImpl>(nullptr, Header.GetRaw(), std::move(Cells), RowImpl::PackedTag{&Scratch, &Stores}));
    Cells.resize(columns);
}

void TableImpl::AppendPackedRows(PackedRowsImpl& rows) {
    // Tested before anything moves: a set packed for 4 columns is refused whole once the table has
    // 5, and the set keeps its rows.
    if (rows.Header != m_header || rows.Stores.Last.size() != m_header->Count())
        throw std::runtime_error(
            Core::StringFormat("The rows were packed for other columns than those of the table %s!", m_header->Name()));
    // The columns' bookkeeping as if the rows had been stored one by one.
    for (std::size_t i = 0; i < rows.Stores.Last.size(); ++i) {
        // The Null is reported first, so the last store each column sees is its last real type. A
        // column that got nothing at all is not reported.
        if (rows.Stores.Nulls[i])
            m_header->At(i)->RecordStore(static_cast<std::uint16_t>(Structures::ValueType::Null));
        if (rows.Stores.Last[i] != static_cast<std::uint16_t>(Structures::ValueType::Null))
            m_header->At(i)->RecordStore(rows.Stores.Last[i]);
    }
    // Room for all rows is made up front, so the list cannot run out of memory halfway through the
    // loop with the set partly moved.
    m_rows.reserve(m_rows.size() + rows.Rows.size());
    for (Core::Ptr<RowImpl>& row : rows.Rows) {
        row->AttachTable(this, m_header.GetRaw());
        // Taken before the row is added, so it is the row's own position: with 10 rows present,
        // the set's first row becomes 10 and the next 11.
        row->SetIndex(static_cast<std::int32_t>(m_rows.size()));
        row->SetModified(false);
        m_rows.push_back(std::move(row));
    }
    // The moved pointers are empty by now. Resetting the stores as well lets the set be filled
    // again without reporting the old ones a second time.
    rows.Rows.clear();
    std::fill(rows.Stores.Last.begin(), rows.Stores.Last.end(),
              static_cast<std::uint16_t>(Structures::ValueType::Null));
    std::fill(rows.Stores.Nulls.begin(), rows.Stores.Nulls.end(), false);
}

// Does not compare the number of values with the columns; a caller passing values has to do that
// first.
RowImpl* TableImpl::AppendRow(const std::vector<Variant>& values) {
    auto row = Core::MakeObject<RowImpl>(this, m_header.GetRaw(), values);
    row->SetIndex(static_cast<std::int32_t>(m_rows.size()));
    m_rows.push_back(row);
    return row.GetRaw();
}

Interfaces::IRow* TableImpl::AddRowFrom(Interfaces::IRow* source) {
    if (source == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IRow>());
    // The row is filled on the side and joins the list only after every cell has been written, so
    // a failure in between adds no row.
    auto row = Core::MakeObject<RowImpl>(this, m_header.GetRaw(), std::vector<Variant>{});
    for (std::size_t i = 0; i < m_header->Count(); ++i) {
        ColumnImpl* column = m_header->At(i);
        Variant value;
        Core::Ptr<Core::IErrorCode> readError;
        // Values are matched by column name, so the source may order its columns differently. Only
        // an error object counts as failure; the returned flag is ignored, and a value left
        // untouched is written as Null.
        source->TryGetValue(column->GetName(), &value, readError.GetAddressOf());
        if (readError)
            throw std::runtime_error(std::string(readError->GetMessage(), readError->GetLength()));
        Core::Ptr<Core::IErrorCode> writeError;
        if (!row->SetValueAt(static_cast<std::int32_t>(i), &value, writeError.GetAddressOf()) || writeError)
            throw std::runtime_error("Error while setting cell value");
    }
    row->SetIndex(static_cast<std::int32_t>(m_rows.size()));
    m_rows.push_back(row);
    return row.GetRaw();
}

Interfaces::IRow* TableImpl::AddRowWithValues(Interfaces::IVariantList* values) {
    if (values == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IVariantList>());
    std::vector<Variant> read(values->GetCount());
    for (std::size_t i = 0; i < read.size(); ++i)
        values->GetAt(i, &read[i]);
    const std::size_t columns = m_header->Count();
    // More values than columns would lose data: refused rather than cut.
    if (columns != 0 && read.size() > columns)
        throw std::runtime_error(Core::StringFormat("Row has %lld values but the table %s has %lld columns!",
                                                    static_cast<long long>(read.size()), m_header->Name(),
                                                    static_cast<long long>(columns)));
    return AppendRow(read);
}

Interfaces::IRow* TableImpl::AddRow() {
    return AppendRow({});
}

Interfaces::IRow* TableImpl::GetRow(std::int64_t position, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> Interfaces::IRow* { return &CheckedRow(position); });
}

bool TableImpl::RemoveRow(std::int64_t position, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        // Rows behind it move up: views and index entries keyed by position go.
        DropCache();
        // Indexes hold row positions, so even those on other columns would point one row too far
        // after the removal.
        m_indexes.clear();
        RowImpl& row = CheckedRow(position);
        // Must come before the erase, which may release the last reference to the row. The layout
        // gives the row the column names it can no longer ask the table for.
        row.LeaveTable(CurrentLayout());
        m_rows.erase(m_rows.begin() + position);
        // Only the rows behind the gap change: removing row 2 of 5 turns rows 3 and 4 into 2 and
        // 3.
        for (std::size_t i = static_cast<std::size_t>(position); i < m_rows.size(); ++i)
            m_rows[i]->SetIndex(static_cast<std::int32_t>(i));
        return true;
    });
}

std::int64_t TableImpl::GetRows(Interfaces::IObjectList** out) {
    // Also returns 0 for an empty table, which does produce a list; only the parameter tells the
    // two apart.
    if (out == nullptr || *out != nullptr)
        return 0;
    auto list = Core::MakeObject<ObjectListImpl>();
    for (const auto& row : m_rows)
        list->Add(row.GetRaw());
    *out = list.Detach();
    return static_cast<std::int64_t>(m_rows.size());
}

// --- cells ---

bool TableImpl::SetValue(std::int64_t row, Interfaces::IColumn* column, const Structures::_VARIANT* value,
                         Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(column);
        RowImpl& target = CheckedRow(row);
        return Core::CallChecked([&](Core::IErrorCode** e) { return target.SetValue(column, value, e); });
    });
}

bool TableImpl::GetValue(std::int64_t row, Interfaces::IColumn* column, Structures::_VARIANT* out,
                         Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        RowImpl& source = CheckedRow(row);
        return Core::CallChecked([&](Core::IErrorCode** e) { return source.GetValue(column, out, e); });
    });
}

Interfaces::IValue* TableImpl::GetValue(std::int64_t row, std::int32_t column, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> Interfaces::IValue* {
        const std::size_t rows = m_rows.size();
        const std::size_t columns = m_header->Count();
        if (row < 0 || static_cast<std::size_t>(row) >= rows || column < 0 ||
            static_cast<std::size_t>(column) >= columns)
            throw std::runtime_error(Core::StringFormat("Index out of range (%lld, %d) [%lld, %lld]!",
                                                        static_cast<long long>(row), column,
                                                        static_cast<long long>(rows), static_cast<long long>(columns)));
        // Asking twice for the same cell gives the same view object until the cache is dropped.
        // The cache owns the reference, so a caller who keeps the view longer needs one of its
        // own.
        const std::pair<std::int64_t, std::int64_t> key(row, column);
        auto found = m_cache.find(key);
        if (found != m_cache.end())
            return found->second.GetRaw();
        auto view = Core::MakeObject<ValueImpl>(this, RowAt(row), m_header->At(static_cast<std::size_t>(column)));
        m_cache.emplace(key, view);
        return view.GetRaw();
    });
}

Interfaces::IValue* TableImpl::GetValue(std::int64_t row, Interfaces::IColumn* column, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> Interfaces::IValue* {
        Core::CheckNotNull(column);
        // Found by name, so a column of another table works here as long as this table has one of
        // that name.
        const char* name = column->GetName();
        ColumnImpl* own = name != nullptr ? m_header->Find(name) : nullptr;
        if (own == nullptr)
            throw std::runtime_error("invalid unordered_map<K, T> key");
        return Core::CallChecked([&](Core::IErrorCode** e) { return GetValue(row, own->GetIndex(), e); });
    });
}

// --- indexes and lookups ---

bool TableImpl::CreateIndex(Interfaces::IColumn* column, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        // Needs the very column object of this table; one of the same name from another table is
        // refused, although lookups would accept it.
        ColumnImpl* own = OwnColumn(column);
        if (own == nullptr)
            throw std::runtime_error("Invalid column!");
        // Built aside: a value that cannot be hashed leaves any previous index as it was.
        ColumnIndex index;
        index.max_load_factor(1.0f);
        // Rows are visited in order, so each bucket lists its positions ascending: values A, B, A
        // give 0 and 2 under the hash of A. Matches relies on this to return rows in table order.
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            index[m_rows[i]->CellOf(own).Hash()].push_back(i);
        // Replaces an earlier index on the same column, so calling this again rebuilds it from the
        // current cells.
        m_indexes[own] = std::move(index);
        return true;
    });
}

bool TableImpl::HasIndex(Interfaces::IColumn* column, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        if (column == nullptr || !column->BelongsToTable(this))
            throw std::runtime_error("Column does not exist");
        return m_indexes.find(column) != m_indexes.end();
    });
}

bool TableImpl::DropIndex(Interfaces::IColumn* column, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        if (column == nullptr || !column->BelongsToTable(this))
            throw std::runtime_error("Column does not exist");
        m_indexes.erase(column);
        return true;
    });
}

std::vector<std::uint64_t> TableImpl::Matches(Interfaces::IColumn* column, const Structures::_VARIANT* value,
                                              bool firstOnly) {
    Core::CheckNotNull(column);
    std::vector<std::uint64_t> found;
    // A column of another table stands for the column of the same name here.
    ColumnImpl* own = OwnColumn(column);
    if (own == nullptr) {
        const char* name = column->GetName();
        own = name != nullptr ? m_header->Find(name) : nullptr;
        if (own == nullptr)
            return found;
    }
    // The same copy serves for hashing and for comparing, so both paths below look for the same
    // value.
    const Variant key = StoredCopy(value);
    const auto position = static_cast<std::size_t>(own->GetIndex());
    // Confirms one candidate row. Needed with an index too, since different values can share a
    // hash; a missing row or one too short for the column is no match.
    auto equals = [&](std::uint64_t row) {
        RowImpl* candidate = RowAt(static_cast<std::int64_t>(row));
        if (candidate == nullptr || position >= static_cast<std::size_t>(candidate->GetCount()))
            return false;
        try {
            return candidate->CellAt(static_cast<std::int64_t>(position)) == key;
        } catch (const std::exception&) {
            return false; // values that cannot be compared are not equal
        }
    };
    auto indexed = m_indexes.find(own);
    if (indexed != m_indexes.end()) {
        // Candidates are checked against the current cell, so a changed cell is never
        // reported for its old value.
        auto bucket = indexed->second.find(key.Hash());
        if (bucket == indexed->second.end())
            return found;
        for (std::uint64_t row : bucket->second) {
            if (equals(row)) {
                found.push_back(row);
                if (firstOnly)
                    break;
            }
        }
        return found;
    }
    // Without an index each row is compared. It runs in row order, so with firstOnly the lowest
    // matching position wins, as it does through a bucket.
    for (std::uint64_t row = 0; row < m_rows.size(); ++row) {
        if (equals(row)) {
            found.push_back(row);
            if (firstOnly)
                break;
        }
    }
    return found;
}

Interfaces::IRow* TableImpl::FindRow(Interfaces::IColumn* column, const Structures::_VARIANT* value,
                                     Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> Interfaces::IRow* {
        std::vector<std::uint64_t> rows = Matches(column, value, true);
        // No match is a null row without an error; the row returned remains owned by the table.
        return rows.empty() ? nullptr : RowAt(static_cast<std::int64_t>(rows.front()));
    });
}

bool TableImpl::FindRows(Interfaces::IColumn* column, const Structures::_VARIANT* value,
                         Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        // An occupied out-parameter would be overwritten and its list leaked.
        Core::CheckOutPointer(out);
        std::vector<std::uint64_t> rows = Matches(column, value, false);
        auto list = Core::MakeObject<ObjectListImpl>();
        for (std::uint64_t row : rows)
            list->Add(RowAt(static_cast<std::int64_t>(row)));
        *out = list.Detach();
        return true;
    });
}

// --- clearing, cloning, naming ---

void TableImpl::Clear() {
    // Rows go first: they take the column names along when they leave, and the header has none
    // left after ClearColumns. This also drops the indexes while the columns they are keyed by
    // still exist.
    ClearRows();
    m_header->ClearColumns();
}

void TableImpl::ClearRows() {
    ClearCaches();
    if (!m_rows.empty()) {
        // Built once and given to all rows, instead of a new list of names for each.
        RowImpl::Layout layout = CurrentLayout();
        for (auto& row : m_rows)
            row->LeaveTable(layout);
    }
    m_rows.clear();
}

void TableImpl::ClearCaches() {
    m_indexes.clear();
    DropCache();
}

bool TableImpl::Clone(bool withRows, Interfaces::ITable** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        auto copy = Core::MakeObject<TableImpl>();
        // Columns come before rows because AddRowFrom matches cells by the copy's column names.
        // The copy gets its own columns and rows, and no indexes.
        for (const auto& column : m_header->Columns()) {
            Interfaces::IColumn* added = copy->AddColumn(column->GetName());
            added->SetValueType(column->RecordedValueType());
            added->SetNullable(column->IsNullable());
        }
        if (withRows)
            for (const auto& row : m_rows)
                copy->AddRowFrom(row.GetRaw());
        // The result is handed out only after the names are set as well; on a failure before that
        // the local pointer releases the half-built copy and the parameter stays null.
        Core::CallChecked([&](Core::IErrorCode** e) { return copy->SetName(GetName(), e); });
        Core::CallChecked([&](Core::IErrorCode** e) { copy->SetKeyColumnName(GetKeyColumnName(), e); });
        *out = copy.Detach();
        return true;
    });
}

bool TableImpl::SetName(const char* name, Core::IErrorCode** error) {
    return m_header->SetName(name, error);
}

void TableImpl::SetKeyColumnName(const char* name, Core::IErrorCode** error) {
    m_header->SetKeyColumnName(name, error);
}

bool TableImpl::Join(const char* leftKey, const char* rightKey, Interfaces::ITable* right, std::int32_t mode,
                     Interfaces::ITable** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        // Checked like every out-parameter: a null one would crash, an occupied one leak.
        Core::CheckOutPointer(out);
        Core::CheckNotNull(right);
        // The join builds a new table, and its reference passes to the caller.
        JoinTables(*this, leftKey, rightKey, *right, mode).MoveTo(out);
        return true;
    });
}

// --- sorting ---

bool TableImpl::Sort(const char* columnName, bool descending, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(columnName);
        ColumnImpl* column = m_header->Find(columnName);
        if (column == nullptr)
            ThrowNoColumn(columnName);
        // The order is worked out on the side; the rows move only when it succeeded.
        std::vector<const Variant*> cells;
        cells.reserve(m_rows.size());
        // These point into the rows' own cells, so no row may change until the order is known.
        for (const auto& row : m_rows)
            cells.push_back(&row->CellOf(column));
        std::vector<std::size_t> order = SortedRowOrder(cells, descending);
        std::vector<Core::Ptr<RowImpl>> sorted;
        sorted.reserve(m_rows.size());
        // Each entry is an old position: with an order of 1, 2, 0, old row 1 comes first and old
        // row 0 last. Every position must occur exactly once, as a second move from the same slot
        // would yield an empty pointer. The room is reserved beforehand, so nothing fails once
        // rows begin to move.
        for (std::size_t position : order)
            sorted.push_back(std::move(m_rows[position]));
        m_rows = std::move(sorted);
        // The rows still carry their old numbers after the move and would otherwise report the
        // wrong position.
        RenumberRows();
        // Views and index entries are keyed by row position.
        DropCache();
        m_indexes.clear();
        return true;
    });
}

} // namespace Data::impl

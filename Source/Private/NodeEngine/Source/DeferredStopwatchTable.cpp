/*
 * Puts off building a run's stopwatch table until something uses it, then forwards each table call
 * to the built one. Table() is the single way in: it builds under a mutex on first use and
 * afterwards reads an atomic flag without locking. The graph pointer is needed only until the
 * build and is dropped there. Before its records change or go away, the graph calls Detach to have
 * the rows built from them, or Abandon to give them up.
 */
#include "DeferredStopwatchTable.h"

#include <ZR/NodeEngine/NodeGraph.h>

#include <Data/Table.h>

#include <stdexcept>

namespace ZR::NodeEngine::impl {

// The caller must hold m_buildMutex, as Table() and Detach() do. If the build throws, the flag and
// the graph pointer are unchanged, so the next call tries again.
void DeferredStopwatchTable::BuildLocked() {
    // Relaxed is enough, because the flag is only set under the mutex held here. The test is
    // needed since another thread may have finished the build while this one waited for the lock.
    if (m_built.load(std::memory_order_relaxed))
        return;
    // A table the graph let go of unbuilt is read by nobody; it still has its columns.
    const Data::Table table =
        m_graph != nullptr ? m_graph->BuildStopwatchTable(m_graphRecords) : NodeGraphImpl::EmptyStopwatchTable();
    // ITable1 adds the index operations that the forwarders need, so a table without them is
    // refused here and not at the first index call.
    auto* rows = dynamic_cast<Data::Interfaces::ITable1*>(table.GetInterface().GetRaw());
    if (rows == nullptr)
        throw std::runtime_error("[NODE GRAPH] The stopwatch table has no index operations.");
    m_table = Core::Ptr<Data::Interfaces::ITable1>(rows);
    m_graph = nullptr;
    // Set last: the release store pairs with the acquire load in Table(), so a thread that sees
    // true also sees m_table filled in. Setting it earlier would let a reader dereference an empty
    // pointer.
    m_built.store(true, std::memory_order_release);
}

Data::Interfaces::ITable1& DeferredStopwatchTable::Table() {
    // The fast path after the build takes no lock. m_table is not assigned again once the flag is
    // true, so the reference stays good as long as this object lives.
    if (!m_built.load(std::memory_order_acquire)) {
        std::lock_guard lock(m_buildMutex);
        BuildLocked();
    }
    return *m_table;
}

// Must run while the graph and its records are still intact, since it may read them. Once it
// returns, later calls no longer touch the graph. On a table already built it does nothing.
void DeferredStopwatchTable::Detach() {
    std::lock_guard lock(m_buildMutex);
    BuildLocked();
}

void DeferredStopwatchTable::Abandon() noexcept {
    // Waits for a build in progress on another thread, so the graph is not in use by it once this
    // returns. A table already built keeps its rows; an unbuilt one will come out empty if it is
    // used later.
    std::lock_guard lock(m_buildMutex);
    m_graph = nullptr;
}

// This and the methods below act on the built table, so the first call to any of them, even a mere
// query, pays for the build. An exception from the build passes straight through to the caller and
// is not put into an error argument.
Data::Interfaces::IColumn* DeferredStopwatchTable::AddColumn(const char* name) { return Table().AddColumn(name); }

Data::Interfaces::IColumn* DeferredStopwatchTable::InsertColumn(const char* name, std::int32_t position) {
    return Table().InsertColumn(name, position);
}

bool DeferredStopwatchTable::RemoveColumn(const char* name, Core::IErrorCode** error) {
    return Table().RemoveColumn(name, error);
}

// The column returned belongs to the built table, not to this wrapper; Built() gives the table to
// compare it with.
Data::Interfaces::IColumn* DeferredStopwatchTable::GetColumnAt(std::int32_t position, Core::IErrorCode** error) {
    return Table().GetColumnAt(position, error);
}

Data::Interfaces::IColumn* DeferredStopwatchTable::GetColumn(const char* name, Core::IErrorCode** error) {
    return Table().GetColumn(name, error);
}

// Counting columns builds the rows as well, since there is no separate path for the header.
std::int64_t DeferredStopwatchTable::GetColumnCount() { return Table().GetColumnCount(); }

std::int32_t DeferredStopwatchTable::GetColumns(Data::Interfaces::IObjectList** out) { return Table().GetColumns(out); }

bool DeferredStopwatchTable::HasColumn(const char* name) { return Table().HasColumn(name); }

// Added rows go into the built table only; the graph's records are read through a const pointer
// and stay as they are.
Data::Interfaces::IRow* DeferredStopwatchTable::AddRowFrom(Data::Interfaces::IRow* source) {
    return Table().AddRowFrom(source);
}

Data::Interfaces::IRow* DeferredStopwatchTable::AddRowWithValues(Data::Interfaces::IVariantList* values) {
    return Table().AddRowWithValues(values);
}

Data::Interfaces::IRow* DeferredStopwatchTable::AddRow() { return Table().AddRow(); }

Data::Interfaces::IRow* DeferredStopwatchTable::GetRow(std::int64_t position, Core::IErrorCode** error) {
    return Table().GetRow(position, error);
}

bool DeferredStopwatchTable::RemoveRow(std::int64_t position, Core::IErrorCode** error) {
    return Table().RemoveRow(position, error);
}

std::int64_t DeferredStopwatchTable::GetRowCount() { return Table().GetRowCount(); }

std::int64_t DeferredStopwatchTable::GetRows(Data::Interfaces::IObjectList** out) { return Table().GetRows(out); }

bool DeferredStopwatchTable::SetValue(std::int64_t row, Data::Interfaces::IColumn* column,
                                      const Data::Structures::_VARIANT* value, Core::IErrorCode** error) {
    return Table().SetValue(row, column, value, error);
}

Data::Interfaces::IValue* DeferredStopwatchTable::GetValue(std::int64_t row, Data::Interfaces::IColumn* column,
                                                           Core::IErrorCode** error) {
    return Table().GetValue(row, column, error);
}

Data::Interfaces::IValue* DeferredStopwatchTable::GetValue(std::int64_t row, std::int32_t column,
                                                           Core::IErrorCode** error) {
    return Table().GetValue(row, column, error);
}

bool DeferredStopwatchTable::GetValue(std::int64_t row, Data::Interfaces::IColumn* column,
                                      Data::Structures::_VARIANT* out, Core::IErrorCode** error) {
    return Table().GetValue(row, column, out, error);
}

// The index lives in the built table, where FindRow, FindRows, HasIndex and DropIndex reach the
// same one.
bool DeferredStopwatchTable::CreateIndex(Data::Interfaces::IColumn* column, Core::IErrorCode** error) {
    return Table().CreateIndex(column, error);
}

Data::Interfaces::IRow* DeferredStopwatchTable::FindRow(Data::Interfaces::IColumn* column,
                                                        const Data::Structures::_VARIANT* value,
                                                        Core::IErrorCode** error) {
    return Table().FindRow(column, value, error);
}

bool DeferredStopwatchTable::FindRows(Data::Interfaces::IColumn* column, const Data::Structures::_VARIANT* value,
                                      Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Table().FindRows(column, value, out, error);
}

// Builds first if need be and then clears. As the built flag stays set, the run's records do not
// come back on the next call.
void DeferredStopwatchTable::Clear() { Table().Clear(); }

void DeferredStopwatchTable::ClearRows() { Table().ClearRows(); }

void DeferredStopwatchTable::ClearCaches() { Table().ClearCaches(); }

// Builds the full table even when withRows is false.
bool DeferredStopwatchTable::Clone(bool withRows, Data::Interfaces::ITable** out, Core::IErrorCode** error) {
    return Table().Clone(withRows, out, error);
}

bool DeferredStopwatchTable::SetName(const char* name, Core::IErrorCode** error) {
    return Table().SetName(name, error);
}

const char* DeferredStopwatchTable::GetName() { return Table().GetName(); }

void DeferredStopwatchTable::SetKeyColumnName(const char* name, Core::IErrorCode** error) {
    Table().SetKeyColumnName(name, error);
}

const char* DeferredStopwatchTable::GetKeyColumnName() { return Table().GetKeyColumnName(); }

// Sorts the built table itself, so row positions that a caller kept from before may point to other
// rows.
bool DeferredStopwatchTable::Sort(const char* columnName, bool descending, Core::IErrorCode** error) {
    return Table().Sort(columnName, descending, error);
}

// Only this very object is swapped for its built table; another table, deferred or not, is passed
// on as it is.
bool DeferredStopwatchTable::Join(const char* leftKey, const char* rightKey, Data::Interfaces::ITable* right,
                                  std::int32_t mode, Data::Interfaces::ITable** out, Core::IErrorCode** error) {
    // A join with itself joins the built table with itself.
    Data::Interfaces::ITable* other = right == this ? &Table() : right;
    return Table().Join(leftKey, rightKey, other, mode, out, error);
}

Data::Interfaces::ITableHeader* DeferredStopwatchTable::GetHeader() { return Table().GetHeader(); }

bool DeferredStopwatchTable::HasIndex(Data::Interfaces::IColumn* column, Core::IErrorCode** error) {
    return Table().HasIndex(column, error);
}

bool DeferredStopwatchTable::DropIndex(Data::Interfaces::IColumn* column, Core::IErrorCode** error) {
    return Table().DropIndex(column, error);
}

} // namespace ZR::NodeEngine::impl

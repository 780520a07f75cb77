#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/ITable.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace ZR::NodeEngine::impl {

class NodeGraphImpl;

// The stopwatch table of a finished run, built from the graph's records when it is
// first used: a run that nobody reads the table of builds no rows. The graph keeps its
// records as they were until it calls Detach (which builds the table) or Abandon.
class DeferredStopwatchTable final : public Core::impl::ObjectImpl<Data::Interfaces::ITable1> {
public:
    // The table holds the first graphRecords graph-level records and the component
    // states' lists of the run.
    DeferredStopwatchTable(const NodeGraphImpl* graph, std::size_t graphRecords) noexcept
        : m_graph(graph), m_graphRecords(graphRecords) {}

    // Builds the table now, if it is not built, and forgets the graph.
    void Detach();
    // Forgets the graph unbuilt: nobody but the graph holds the table.
    void Abandon() noexcept;
    // The built table, a table of its own: for readers that compare a column's table
    // with the table they were given.
    Core::Ptr<Data::Interfaces::ITable1> Built() { return Core::Ptr<Data::Interfaces::ITable1>(&Table()); }
    // Whether references other than the given number are held.
    bool HeldBeyond(std::int32_t known) const noexcept { return GetReferenceCount() > known; }

    Data::Interfaces::IColumn* AddColumn(const char* name) override;
    Data::Interfaces::IColumn* InsertColumn(const char* name, std::int32_t position) override;
    bool RemoveColumn(const char* name, Core::IErrorCode** error) override;
    Data::Interfaces::IColumn* GetColumnAt(std::int32_t position, Core::IErrorCode** error) override;
    Data::Interfaces::IColumn* GetColumn(const char* name, Core::IErrorCode** error) override;
    std::int64_t GetColumnCount() override;
    std::int32_t GetColumns(Data::Interfaces::IObjectList** out) override;
    bool HasColumn(const char* name) override;
    Data::Interfaces::IRow* AddRowFrom(Data::Interfaces::IRow* source) override;
    Data::Interfaces::IRow* AddRowWithValues(Data::Interfaces::IVariantList* values) override;
    Data::Interfaces::IRow* AddRow() override;
    Data::Interfaces::IRow* GetRow(std::int64_t position, Core::IErrorCode** error) override;
    bool RemoveRow(std::int64_t position, Core::IErrorCode** error) override;
    std::int64_t GetRowCount() override;
    std::int64_t GetRows(Data::Interfaces::IObjectList** out) override;
    bool SetValue(std::int64_t row, Data::Interfaces::IColumn* column, const Data::Structures::_VARIANT* value,
                  Core::IErrorCode** error) override;
    Data::Interfaces::IValue* GetValue(std::int64_t row, Data::Interfaces::IColumn* column,
                                       Core::IErrorCode** error) override;
    Data::Interfaces::IValue* GetValue(std::int64_t row, std::int32_t column, Core::IErrorCode** error) override;
    bool GetValue(std::int64_t row, Data::Interfaces::IColumn* column, Data::Structures::_VARIANT* out,
                  Core::IErrorCode** error) override;
    bool CreateIndex(Data::Interfaces::IColumn* column, Core::IErrorCode** error) override;
    Data::Interfaces::IRow* FindRow(Data::Interfaces::IColumn* column, const Data::Structures::_VARIANT* value,
                                    Core::IErrorCode** error) override;
    bool FindRows(Data::Interfaces::IColumn* column, const Data::Structures::_VARIANT* value,
                  Data::Interfaces::IObjectList** out, Core::IErrorCode** error) override;
    void Clear() override;
    void ClearRows() override;
    void ClearCaches() override;
    bool Clone(bool withRows, Data::Interfaces::ITable** out, Core::IErrorCode** error) override;
    bool SetName(const char* name, Core::IErrorCode** error) override;
    const char* GetName() override;
    void SetKeyColumnName(const char* name, Core::IErrorCode** error) override;
    const char* GetKeyColumnName() override;
    bool Sort(const char* columnName, bool descending, Core::IErrorCode** error) override;
    bool Join(const char* leftKey, const char* rightKey, Data::Interfaces::ITable* right, std::int32_t mode,
              Data::Interfaces::ITable** out, Core::IErrorCode** error) override;
    Data::Interfaces::ITableHeader* GetHeader() override;
    bool HasIndex(Data::Interfaces::IColumn* column, Core::IErrorCode** error) override;
    bool DropIndex(Data::Interfaces::IColumn* column, Core::IErrorCode** error) override;

private:
    // The built table.
    Data::Interfaces::ITable1& Table();
    void BuildLocked();

    std::mutex m_buildMutex;
    std::atomic<bool> m_built{false};
    Core::Ptr<Data::Interfaces::ITable1> m_table;
    const NodeGraphImpl* m_graph;
    std::size_t m_graphRecords;
};

} // namespace ZR::NodeEngine::impl

#pragma once

#include <ZR/Api/Data/Filter.h>
#include <ZR/Data/Sql/SqlStatements.h>
#include <ZR/Data/Sql/TableDescriptor.h>

#include <Core/IObject.h>
#include <Core/ObjectImpl.h>
#include <Data/Row.h>
#include <Data/Table.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ZR::Database::impl {

// The table object one work item opens over one database table: edits write
// statements into a batch that ExecuteBatch sends in one piece, selections replace
// the held table by the rows they read. The dialect of the kind writes every
// statement; the kinds run them.
class DbTableBaseImpl : public Core::impl::ObjectImpl<Core::IObject> {
public:
    using TableInfo = ZR::Data::Sql::TableDescriptor;

    virtual void DropTable();
    virtual void CreateTable();
    virtual void CreateSpatialIndex(const std::string& column);
    virtual void CreateIndex(const std::string& column);
    virtual void UpdateRows(const std::vector<::Data::Row>& rows);
    virtual void UpdateRow(::Data::Row row);
    virtual bool UpdateChangedRows();
    virtual void InsertRows(const std::vector<::Data::Row>& rows);
    virtual void InsertRow(::Data::Row row);
    virtual void InsertAllRows();
    virtual void DeleteRows(const std::vector<::Data::Row>& rows);
    virtual void DeleteRow(::Data::Row row);
    virtual void DeleteAllRows();
    virtual void Select(const ZR::Api::Data::Filter& filter);
    virtual void Select(std::uint64_t offset, std::uint64_t count, const ZR::Api::Data::Filter& filter);
    virtual void Select(std::uint64_t offset, std::uint64_t count);
    virtual void SelectAll();
    // A page of rows through the selects above: the whole table (with the filter where it has
    // one) when the page starts at the first row without a limit (0 or NoLimit).
    void SelectPage(std::uint64_t offset, std::uint64_t count, const ZR::Api::Data::Filter& filter);
    // Whether a page is the whole table: from the first row, without a limit.
    static bool IsWhole(std::uint64_t offset, std::uint64_t count);
    // Runs the query and replaces the held table by its rows.
    virtual void LoadCustom(const std::string& sql) = 0;
    // The number of rows of the database table.
    virtual std::uint64_t Count() = 0;
    // Sends the batch as one text and empties it; a failed send keeps it.
    virtual void ExecuteBatch() = 0;
    virtual ::Data::Table GetTable();

    const TableInfo& GetInfo() const noexcept { return m_info; }
    // The statements not yet sent, each followed by a line feed.
    const std::string& GetBatch() const noexcept { return m_batch; }

protected:
    // A table object without rows or description (test doubles).
    DbTableBaseImpl();
    // Name from the table, schema "public", key column from the table's description
    // or "id"; an empty table fails.
    explicit DbTableBaseImpl(::Data::Table table);
    DbTableBaseImpl(::Data::Table table, const std::string& schema);
    // The table may be empty.
    DbTableBaseImpl(::Data::Table table, const TableInfo& info);
    ~DbTableBaseImpl() override;

    ZR::Data::Sql::SqlStatements& Dialect() const;
    void SetDialect(std::unique_ptr<ZR::Data::Sql::SqlStatements> dialect) noexcept { m_dialect = std::move(dialect); }
    ::Data::Table& HeldTable() noexcept { return m_table; }
    void SetHeldTable(::Data::Table table) noexcept { m_table = std::move(table); }
    void ClearBatch() noexcept { m_batch.clear(); }
    // Appends one statement and its line feed.
    void Append(const std::string& statement);

    // The load steps every kind's LoadCustom shares: the held table becomes an empty
    // copy of itself filled by column name from the result; result columns it lacks
    // are dropped. The column-count warning names the kind's function; the PostgreSQL
    // kind writes it only for a result with rows.
    void LoadResult(const ::Data::Table& result, const char* function, bool warnOnlyWithRows, bool clearChanged);

private:
    ::Data::Table m_table{Core::Ptr<::Data::Interfaces::ITable>()};
    TableInfo m_info;
    std::string m_batch;
    std::unique_ptr<ZR::Data::Sql::SqlStatements> m_dialect;
};

} // namespace ZR::Database::impl

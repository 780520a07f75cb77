#pragma once

#include <ZR/Database/DbTableBaseImpl.h>

#include <ZR/Data/SQLite/SQLite.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ZR::Database::impl {

// The table object of the SQLite and GeoPackage kinds. Row edits run at once as
// prepared statements with bound values; table-level statements (drop, create,
// indexes, delete all) wait in the batch. A row edit first runs what the batch holds,
// so that statements reach the database in call order.
class SqliteDbTableImpl final : public DbTableBaseImpl {
public:
    SqliteDbTableImpl(::Data::Table table, ZR::Data::SQLite::SQLite sqlite, bool typedValues);
    SqliteDbTableImpl(::Data::Table table, const std::string& schema, ZR::Data::SQLite::SQLite sqlite,
                      bool typedValues);
    // The held table gets the database table's columns (no rows).
    SqliteDbTableImpl(const TableInfo& info, ZR::Data::SQLite::SQLite sqlite, bool typedValues);

    void UpdateRows(const std::vector<::Data::Row>& rows) override;
    void UpdateRow(::Data::Row row) override;
    bool UpdateChangedRows() override;
    void InsertRows(const std::vector<::Data::Row>& rows) override;
    void InsertRow(::Data::Row row) override;
    void InsertAllRows() override;
    void DeleteRows(const std::vector<::Data::Row>& rows) override;
    void DeleteRow(::Data::Row row) override;
    void LoadCustom(const std::string& sql) override;
    std::uint64_t Count() override;
    // Runs the batch statement by statement, then empties it; a failure keeps the
    // statements that did not run.
    void ExecuteBatch() override;

    // Runs one statement at once.
    void ExecuteStatement(const std::string& sql);

private:
    ~SqliteDbTableImpl() override;

    Core::Ptr<ZR::Data::SQLite::impl::SQLiteStatementImpl> Prepare(const std::string& sql, bool typedValues) const;
    ::Data::Table FromTable();
    // The rows' writes, each with its statement prepared once.
    void UpdateEach(const std::vector<::Data::Row>& rows);
    void InsertEach(const std::vector<::Data::Row>& rows, const Core::Ptr<::Data::Interfaces::ITableHeader>& header);
    void DeleteEach(const std::vector<::Data::Row>& rows);

    ZR::Data::SQLite::SQLite m_sqlite;
    bool m_typedValues;
};

} // namespace ZR::Database::impl

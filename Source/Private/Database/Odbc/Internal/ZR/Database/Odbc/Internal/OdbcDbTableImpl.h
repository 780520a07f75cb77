#pragma once

#include <ZR/Database/DbTableBaseImpl.h>

#include <Outside/Odbc/Odbc.h>

#include <cstdint>
#include <string>

namespace ZR::Database::impl {

// The table object of the ODBC kind: runs its statements on the ODBC connection of the
// work item (a handle that shares it), written in the dialect of its database system. Selections
// list the database table's columns with the long ones and those of unlimited size last.
class OdbcDbTableImpl final : public DbTableBaseImpl {
public:
    OdbcDbTableImpl(::Data::Table table, nanodbc::connection connection);
    OdbcDbTableImpl(::Data::Table table, const std::string& schema, nanodbc::connection connection);
    // The held table takes the database table's columns (FromTable).
    OdbcDbTableImpl(const TableInfo& info, nanodbc::connection connection);

    void Select(const ZR::Api::Data::Filter& filter) override;
    void Select(std::uint64_t offset, std::uint64_t count, const ZR::Api::Data::Filter& filter) override;
    void Select(std::uint64_t offset, std::uint64_t count) override;
    void SelectAll() override;
    void LoadCustom(const std::string& sql) override;
    std::uint64_t Count() override;
    void ExecuteBatch() override;

private:
    ~OdbcDbTableImpl() override = default;
    // The database table's columns (no rows), ordered by their reading cost.
    ::Data::Table FromTable();

    nanodbc::connection m_connection;
};

} // namespace ZR::Database::impl

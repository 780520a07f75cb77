#pragma once

#include <ZR/Database/DatabaseType.h>
#include <ZR/Database/DbTableBaseImpl.h>

#include <ZR/Services/DirectDatabaseAccessServices.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ZR::Database::impl {

// The table object of a database behind the direct database access service. It runs
// no SQL itself: every write becomes a pending statement that ExecuteBatch sends in
// one request, and each read is one request; batch answers are checked with
// Helpers::HandleErrors. The dialect is that of the server database's kind.
class RemoteDbTableImpl final : public DbTableBaseImpl {
public:
    using Client = ZR::Api::Services::DirectDatabaseAccessServices;
    using Statement = ZR::Api::Services::DdaStatement;

    RemoteDbTableImpl(DatabaseType databaseType, ::Data::Table table, Client client, const std::string& databaseName);
    RemoteDbTableImpl(DatabaseType databaseType, ::Data::Table table, const std::string& schema, Client client,
                      const std::string& databaseName);
    // The held table gets the database table's columns (at most one row is read). The
    // service answers date-times as text; the cells of dateTimeColumns are read as date-times.
    RemoteDbTableImpl(DatabaseType databaseType, const TableInfo& info, Client client, const std::string& databaseName,
                      std::vector<std::string> dateTimeColumns = {});

    void DropTable() override;
    void CreateTable() override;
    void CreateSpatialIndex(const std::string& column) override;
    void CreateIndex(const std::string& column) override;
    void UpdateRow(::Data::Row row) override;
    void InsertRow(::Data::Row row) override;
    void DeleteRow(::Data::Row row) override;
    void DeleteAllRows() override;
    void LoadCustom(const std::string& sql) override;
    std::uint64_t Count() override;
    // Sends every pending statement (also none) through the write operation; a failed
    // request or statement keeps them.
    void ExecuteBatch() override;

    // The pending statements, in the order they were added.
    std::vector<Statement>& GetStatements() noexcept { return m_statements; }
    DatabaseType GetDatabaseType() const noexcept { return m_databaseType; }
    const std::string& GetDatabaseName() const noexcept { return m_databaseName; }

private:
    ~RemoteDbTableImpl() override;

    void Add(std::string query);
    ::Data::Table ReadResult(const std::string& sql);
    ::Data::Table FromTable();

    Client m_client;
    DatabaseType m_databaseType;
    std::string m_databaseName;
    std::vector<Statement> m_statements;
    std::vector<std::string> m_dateTimeColumns;
};

// The date-time text cells of the named columns through the ISO 8601 reader: a time with a
// zone ("Z", "+05:30", "-03:30") at its instant, one without as written. A text that is no
// date-time stays Null. The columns become date-time columns.
void ReadDateTimeTexts(::Data::Table& table, const std::vector<std::string>& names);

// The text cells of the named columns through a reader of date-time texts (Null for a text
// that is none); the columns become date-time columns and the rows stay unmodified.
void ConvertDateTimeTexts(::Data::Table& table, const std::vector<std::string>& names,
                          ::Data::Variant (*read)(const std::string& text));

} // namespace ZR::Database::impl

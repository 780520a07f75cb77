#pragma once

#include <ZR/Database/DbTableBaseImpl.h>
#include <ZR/Database/Postgres/Internal/PgTypes.h>

#include <pqxx/pqxx>

#include <cstdint>
#include <functional>
#include <string>

namespace ZR::Database::impl {

// The table object of the PostgreSQL kind: runs its statements in the work item's
// transaction or nontransaction (exactly one of them), which it does not own.
class PgDbTableImpl final : public DbTableBaseImpl {
public:
    PgDbTableImpl(PgTypes types, ::Data::Table table, pqxx::connection_base* connection,
                  pqxx::transaction_base* transaction, pqxx::transaction_base* nontransaction);
    PgDbTableImpl(PgTypes types, ::Data::Table table, const std::string& schema, pqxx::connection_base* connection,
                  pqxx::transaction_base* transaction, pqxx::transaction_base* nontransaction);
    // The held table takes the database table's columns (FromTable).
    PgDbTableImpl(PgTypes types, const TableInfo& info, pqxx::connection_base* connection,
                  pqxx::transaction_base* transaction, pqxx::transaction_base* nontransaction);

    // Filtered selects bind the filter's texts as parameters of the statement.
    void Select(const ZR::Api::Data::Filter& filter) override;
    void Select(std::uint64_t offset, std::uint64_t count, const ZR::Api::Data::Filter& filter) override;
    using DbTableBaseImpl::Select;
    void LoadCustom(const std::string& sql) override;
    std::uint64_t Count() override;
    void ExecuteBatch() override;

    pqxx::result Exec(const std::string& sql);

private:
    ~PgDbTableImpl() override = default;
    void Init();
    pqxx::transaction_base* Work() const noexcept {
        return m_transaction != nullptr ? m_transaction : m_nontransaction;
    }
    ::Data::Table FromTable();
    // Runs the statement build writes, its filter values bound, into the held table.
    void LoadBound(const std::function<std::string()>& build);
    std::string QualifiedName() const;

    PgTypes m_types;
    pqxx::connection_base* m_connection;
    pqxx::transaction_base* m_transaction;
    pqxx::transaction_base* m_nontransaction;
};

} // namespace ZR::Database::impl

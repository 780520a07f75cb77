/*
 * Runs SQL for one PostgreSQL table over a libpqxx connection and keeps the rows in a held data
 * table. Selects are built by the dialect with bound values, while custom SQL, counts and batches
 * go to the server as finished text. Loads pass through the query helpers, which turn the result
 * into a table that LoadResult takes over. Everything depends on the dialect set during
 * construction and on the work item from Work().
 */
#include <ZR/Database/Postgres/Internal/PgDbTableImpl.h>

#include <ZR/Database/Postgres/Internal/PgQuery.h>
#include <ZR/Database/Postgres/PostgresStatements.h>

#include <Core/TypeName.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>

#include <memory>
#include <stdexcept>

namespace ZR::Database::impl {

namespace {
// Select reports under this name too, since LoadBound passes it on.
constexpr const char* LoadFunction = "ZR::Database::impl::PgDbTableImpl::LoadCustom";
}

PgDbTableImpl::PgDbTableImpl(PgTypes types, ::Data::Table table, pqxx::connection_base* connection,
                             pqxx::transaction_base* transaction, pqxx::transaction_base* nontransaction)
    : DbTableBaseImpl(std::move(table)), m_types(std::move(types)), m_connection(connection),
      m_transaction(transaction), m_nontransaction(nontransaction) {
    Init();
}

PgDbTableImpl::PgDbTableImpl(PgTypes types, ::Data::Table table, const std::string& schema,
                             pqxx::connection_base* connection, pqxx::transaction_base* transaction,
                             pqxx::transaction_base* nontransaction)
    : DbTableBaseImpl(std::move(table), schema), m_types(std::move(types)), m_connection(connection),
      m_transaction(transaction), m_nontransaction(nontransaction) {
    Init();
}

PgDbTableImpl::PgDbTableImpl(PgTypes types, const TableInfo& info, pqxx::connection_base* connection,
                             pqxx::transaction_base* transaction, pqxx::transaction_base* nontransaction)
    : DbTableBaseImpl(::Data::Table(Core::Ptr<::Data::Interfaces::ITable>()), info), m_types(std::move(types)),
      m_connection(connection), m_transaction(transaction), m_nontransaction(nontransaction) {
    Init();
    // Must follow Init: FromTable quotes names through the dialect and queries the server, so this
    // constructor needs a work item and throws without one. Until here the held table has an empty
    // interface.
    SetHeldTable(FromTable());
}

void PgDbTableImpl::Init() {
    // Both being null passes here; the error then comes with the first statement.
    if (m_transaction != nullptr && m_nontransaction != nullptr)
        throw std::runtime_error("One of transaction or nontransaction item must be null!");
    SetDialect(std::make_unique<ZR::Database::PostgresStatements>());
}

pqxx::result PgDbTableImpl::Exec(const std::string& sql) {
    pqxx::transaction_base* work = Work();
    if (work == nullptr)
        throw std::runtime_error("Work item not specified!");
    return work->exec(sql);
}

void PgDbTableImpl::LoadCustom(const std::string& sql) {
    pqxx::transaction_base* work = Work();
    if (work == nullptr) {
        Platform::Logger::Fatal(LoadFunction, __FILE__, __LINE__, "Work item not specified!");
    }
    LoadResult(Helpers::ExecuteQuery(sql, m_types, work), LoadFunction, true, false);
}

void PgDbTableImpl::Select(const ZR::Api::Data::Filter& filter) {
    // The statement is passed as a callable, so LoadBound can check the table's interface before
    // the lambda dereferences it.
    LoadBound([&] { return Dialect().SelectSql(HeldTable().GetInterface(), GetInfo(), filter); });
}

void PgDbTableImpl::Select(std::uint64_t offset, std::uint64_t count, const ZR::Api::Data::Filter& filter) {
    LoadBound([&] { return Dialect().SelectSql(HeldTable().GetInterface(), GetInfo(), offset, count, filter); });
}

void PgDbTableImpl::LoadBound(const std::function<std::string()>& build) {
    if (HeldTable().GetInterface().IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<::Data::Interfaces::ITable>());
    pqxx::transaction_base* work = Work();
    if (work == nullptr) {
        Platform::Logger::Fatal(LoadFunction, __FILE__, __LINE__, "Work item not specified!");
    }
    // The cast holds only while the dialect is the PostgresStatements that Init set.
    const auto& dialect = static_cast<const ZR::Database::PostgresStatements&>(Dialect());
    ZR::Data::Sql::SqlParameters values;
    const std::string sql = dialect.WriteBound(build, values);
    // ExecuteBound numbers the marks in order, so "a = ? AND b = ?" is sent with $1 and $2, and it
    // throws if their count differs from the number of values.
    LoadResult(Helpers::ResultToTable(Helpers::ExecuteBound(sql, values, work, LoadFunction), m_types), LoadFunction,
               true, false);
}

std::uint64_t PgDbTableImpl::Count() {
    // The where clause of an empty filter is empty: the text ends in a blank and the semicolon.
    const pqxx::result result = Exec("SELECT COUNT(*) FROM " + QualifiedName() + " ;");
    // COUNT without grouping yields exactly one row, even for an empty table, so the first cell
    // exists.
    return result.at(0).at(0).as<std::uint64_t>();
}

void PgDbTableImpl::ExecuteBatch() {
    Exec(GetBatch());
    // Reached only if Exec did not throw; after a failure the batch text is still there.
    ClearBatch();
}

std::string PgDbTableImpl::QualifiedName() const {
    // Each part is quoted separately, so a dot inside a name isn't taken for the separator.
    return Dialect().QuoteIdentifier(GetInfo().SchemaName) + "." + Dialect().QuoteIdentifier(GetInfo().TableName);
}

::Data::Table PgDbTableImpl::FromTable() {
    // The columns come from the result's description, so a table without rows has them too.
    const pqxx::result result = Exec("SELECT * FROM " + QualifiedName() + " LIMIT 1 OFFSET 0;");
    ::Data::Table table;
    // Only the column names are taken over; a fetched row is dropped.
    for (pqxx::row::size_type i = 0; i < static_cast<pqxx::row::size_type>(result.columns()); ++i)
        table.GetInterface()->AddColumn(result.column_name(i));
    table.SetName(GetInfo().TableName);
    table.GetInterface()->SetKeyColumnName(GetInfo().IdColumn.c_str(), nullptr);
    return table;
}

} // namespace ZR::Database::impl
